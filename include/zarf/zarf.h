// ZARF's library: tells which archiver made a file, the same answers as the `zarf` program.
// Every function here is safe to call from any number of threads at once.
#ifndef ZARF_ZARF_H_
#define ZARF_ZARF_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarf/version.h"

namespace zarf {

/// The library's version, "MAJOR.MINOR.PATCH", the same as ZARF_VERSION_STRING.
const char* Version();

/// The archive types. The value of each is the exit code `zarf` gives for it, and is stable.
enum class Archive : std::uint8_t {
  kLzh = 1,
  kUc = 2,
  kZip = 3,
  kArj = 4,
  kRar = 5,
  kArc = 6,
  kPak = 7,
  kZoo = 8,
  kSqwez = 9,
  kSqz = 10,
  kHap = 11,
  kBsa = 12,
  kMdcd = 13,
  kArcPlus = 14,
  kLim = 15,
  kAcb = 16,
  kHpack = 17,
  kPutget = 18,
  kMar = 19,
  kJrc = 20,
  kHa = 21,
  kBs2 = 22,
  kCrush = 23,
  kHyper = 24,
  kUcSfx = 25,
  kYac = 26,
  kQuark = 27,
  kQuantum = 28,
  kDwc = 29,
  kAmg = 30,
  kSar = 31,
  kNulib = 32,
  kPll = 33,
  kX1 = 34,
  kArx = 35,
  kCharc = 36,
  kX1Tgz = 37,
  kZipZar = 38,
  kAin = 39,
  kGzip = 40,
  kCpz = 41,
  kLbr = 42,
  kPsa = 43,
  kJar = 44,
  kResof = 45,
  kLzw = 46,
  kCompress = 47,
  kSpl = 48,
  kUnknown = 200,   // no archive type recognised
  kNotFound = 210,  // no such file
};

/// What a packer finding names; kNotExe says the header lacks the "MZ" signature.
enum class Packer : std::uint8_t {
  kNotExe,
  kWwpack,
  kPklite,
  kDiet,
  kPktiny,
  kLzexe,
  kTinyprog,
  kAinexe,
  kProtect,
  kExepack,
  kUcexe,
};

/// One finding of the EXE packer identification, in the order the report lists them.
struct PackerFinding {
  Packer packer;
  std::string version;       // "3.02", "1.15", "Unbekannt"; empty when the line names none
  bool markRemoved = false;  // the packer's mark has been removed from the file
};

/// How the file itself fared, apart from the verdict.
enum class FileState : std::uint8_t {
  kRead,        // opened and read without a failure that would stop `zarf`
  kNotFound,    // no such file (or a path that cannot be looked up; `error` says why)
  kNotRegular,  // a directory, FIFO, socket or device: never opened
  kOpenFailed,  // a regular file that could not be opened; `error` holds errno
  kReadFailed,  // a read failed where `zarf` stops with "Runtime error 100"; see `stopSite`
};

/// The answer for one file. Texts are the report's own: Windows-1252 bytes, German.
struct Result {
  /// The exit code of `zarf` for the verdict: 1 to 48, 200 unknown, 210 not found. Never a
  /// fatal error number; a stop shows in `state`.
  int errorlevel = 200;
  Archive archive = Archive::kUnknown;
  std::string typeName;  // "ZIP", "unbekannt", "Datei nicht gefunden.", as the report shows it
  std::string unpacker;  // the unpacker hint, "PKUNZIP.EXE" or "Keiner oder Unbekannt"
  bool exe = false;      // the file is a DOS EXE with a load image (the report's EXE mark)
  std::vector<PackerFinding> packer;     // the packer findings, for a plain EXE file
  std::vector<std::string> packerLines;  // their lines as the report prints them, no line ends
  /// The exact bytes `zarf FILE` writes to a pipe or file: Windows-1252, CR LF line ends. On a
  /// read failure, the lines written before the stop.
  std::string report;

  FileState state = FileState::kRead;
  int error = 0;  // errno of the failed look, open or read; 0 when none failed
  /// Where `zarf` stops on a read failure: the "SSSS:OOOO" of its message, as two numbers.
  std::uint16_t stopSegment = 0;
  std::uint16_t stopOffset = 0;
};

/// Classifies the file at `path`: one look (stat) and, for a regular file, one open. Links are
/// followed. The name's bytes also decide the rows that look at the extension.
Result Identify(const std::filesystem::path& path);

/// Classifies `bytes` as a file named `name` (the extension rows look at the name). The bytes
/// are only read during the call.
Result Identify(std::span<const std::byte> bytes, std::string_view name);

/// A random-access view of a file that is not on the local file system: its size, and a read
/// of up to `count` bytes at `offset` into `buffer` that returns how many it delivered (fewer
/// only at the end) or -1 on failure, with errno or another number in `error`. It is called
/// from the calling thread only, and only during Identify.
struct Reader {
  std::uint64_t size = 0;
  std::function<std::int64_t(std::uint64_t offset, void* buffer, std::size_t count, int& error)>
      readAt;
};

/// Classifies the file behind `reader` as a file named `name`. Reads ask for at most a few KiB
/// each, near the start, behind the EXE image, along the block walk and at the end.
Result Identify(const Reader& reader, std::string_view name);

/// The languages of the texts.
enum class Language : std::uint8_t { kGerman, kEnglish };

/// A text of a result (typeName, unpacker, a packer line) in `language`, as UTF-8. German gives
/// the report's text converted from Windows-1252; English translates the report's phrases and
/// keeps names such as "ZIP" or "PKUNZIP.EXE" as they are.
std::string Text(std::string_view reportText, Language language);

/// The stable English code of a result's state, as the scanner writes it: "" for kRead,
/// "not-found", "not-regular", "open-failed", "read-failed".
std::string_view StateCode(FileState state);

}  // namespace zarf

#endif  // ZARF_ZARF_H_
