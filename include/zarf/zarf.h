// ZARF's library: tells which archiver made a file, the same answers as the `zarf` program.
// Every function here is safe to call from any number of threads at once. Needs C++20 (std::span,
// defaulted comparisons); `pkg-config --cflags zarf` and the CMake target zarf::zarf ask for it.
#ifndef ZARF_ZARF_H_
#define ZARF_ZARF_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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
  /// The version the finding names ("3.02", "1.15", "1.02 - 1.10a"); absent when the finding
  /// names none (PKTINY, TINYPROG, EXEPACK, UCEXE, kNotExe) or the version is unknown (WWPACK
  /// with a version byte of no known release).
  std::optional<std::string> version{};
  bool markRemoved = false;  // the packer's mark has been removed from the file
  friend bool operator==(const PackerFinding&, const PackerFinding&) = default;
};

/// How the file itself fared, apart from the verdict.
enum class FileState : std::uint8_t {
  kRead,        // opened and read without a failure
  kNotFound,    // no such file (or a path that cannot be looked up; `error` says why)
  kNotRegular,  // a directory, FIFO, socket or device: never opened
  kOpenFailed,  // a regular file that could not be opened; `error` holds errno
  /// A read of the file failed: where `zarf` stops with its runtime error 100, or anywhere else
  /// (a damaged medium). The verdict is what `zarf` answers from the bytes it reads; `error`
  /// holds the first failure's errno.
  kReadFailed,
};

/// The bytes the deciding test looked at: `length` bytes from the file offset `offset`.
struct Basis {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const Basis&, const Basis&) = default;
};

/// Which of a type's signatures matched, where the type's PRONOM identifier follows it.
enum class Signature : std::uint8_t {
  kMain,      // the type's signature (every type but the ones below)
  kCompress,  // kGzip: Unix compress data (1F 9D), not gzip
  /// kRar, by the version its header names: a 1.5-4 header ("Rar!" 1A 07 00) whose first file
  /// needs version 2.0 or 2.9 to unpack (the byte at 44: 20 or 29), or a RAR 5 header ("Rar!"
  /// 1A 07 01 00). Any other RAR header is kMain.
  kRar20,
  kRar29,
  kRar50,
};

/// What program a DOS EXE holds, by the new-executable header its MZ header points to: the
/// double word at 3C names its place, where the relocation table offset at 18 is 40 or more.
enum class ExeKind : std::uint8_t {
  kDos,   // no new-executable header: a DOS program
  kNe,    // "NE": 16-bit Windows or OS/2 1.x
  kLe,    // "LE": a DOS-extended program or a Windows VxD
  kLx,    // "LX": 32-bit OS/2
  kPe32,  // "PE" 00 00, its optional header's magic 10B: 32-bit Windows
  kPe64,  // "PE" 00 00, its optional header's magic 20B: 64-bit Windows
};

/// The answer for one file, as data: enums and numbers, no text. The texts, in German or
/// English, come from Describe and the functions below; the report's bytes from Report.
struct Result {
  /// The exit code of `zarf` for the verdict: 1 to 48, 200 unknown, 210 not found; the value
  /// of `archive`. Never a fatal error number; a stop shows in `state`.
  int errorlevel = 200;
  Archive archive = Archive::kUnknown;
  /// A signature matched that names no type (76 FF 32, "AIN" at 32): the verdict is kUnknown,
  /// the report names it "Unbekannt" with a capital U, and no packer identification runs.
  bool untyped = false;
  bool exe = false;  // the file is a DOS EXE with a load image (the report's EXE mark)
  /// An archive type (1 to 48) was found in a DOS EXE: a self-extracting archive.
  bool sfx = false;
  /// Where the archive starts: behind the load image when the deciding test read there (the
  /// header sample and the block walk of an SFX), else 0 (also for an SFX known by a mark in
  /// the EXE itself, such as RAR's "RSFX" at 28, whose archive's place is not looked for).
  std::uint64_t offset = 0;
  /// The bytes of the file the deciding test looked at; absent when no test decided a type
  /// (errorlevel 200 or 210: nothing matched, a signature that names no type, the file is
  /// missing or under 20 bytes). Only bytes the file has: a test that took the header sample's
  /// 00 cells past the end as bytes names the part before the end.
  std::optional<Basis> basis{};
  Signature signature = Signature::kMain;
  /// For a DOS EXE (exe): the program its new-executable header makes it; kDos otherwise.
  ExeKind exeKind = ExeKind::kDos;
  std::vector<PackerFinding> packer;  // the packer findings, for a plain EXE file

  FileState state = FileState::kRead;
  int error = 0;  // errno of the failed look, open or read; 0 when none failed
  friend bool operator==(const Result&, const Result&) = default;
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

/// A text in both languages. German is the report's own bytes (Windows-1252), English ASCII.
struct Texts {
  std::string_view german;
  std::string_view english;
};

/// `texts` in `language` as UTF-8: German converted from Windows-1252.
std::string Text(const Texts& texts, Language language);

/// One row of the type table: what ZARF knows of a type, from its own tables and PRONOM's.
struct TypeInfo {
  Archive archive;  // the type; kUnknown for the plain DOS EXE row too
  /// The plain DOS EXE row: no archive type, but the EXE mark.
  bool plainExe = false;
  /// A stable short name, ASCII: the type's name for 1 to 48 ("ZIP", "BS2/BSarc"), "unknown",
  /// "not-found", "dos-exe".
  std::string_view name;
  /// ZARF's own stable identifier of the type, "zarf-type/CODE" for 1 to 48; empty for the others.
  std::string_view id;
  Texts typeName;  // as the report names the type: "ZIP", "unbekannt"/"unknown"
  Texts unpacker;  // the unpacker hint: "PKUNZIP.EXE", "Keiner oder Unbekannt"/"none or unknown"
  /// PRONOM's identifiers for the type, most general first; empty where PRONOM has none.
  std::span<const std::string_view> puids{};
  /// The MIME type of the type's main signature, mimes' first; empty where none is registered
  /// or in use.
  std::string_view mime{};
  /// The usual extensions, lowercase and without the dot ("??_": any two, then "_"); empty
  /// where no source names one.
  std::span<const std::string_view> extensions{};
  /// Every MIME type a file of the type gets; where there are several, one for each of puids,
  /// which the signature that matched picks (type 40: gzip's, then Unix compress data's).
  std::span<const std::string_view> mimes{};
};

/// The row of `archive`; for a value that names no type, the row of kUnknown.
const TypeInfo& Describe(Archive archive);

/// The row of the plain DOS EXE: an EXE with a load image in which no archive type was found.
const TypeInfo& DescribePlainExe();

/// Every row: the types 1 to 48 in order, then unknown, not found and the plain DOS EXE.
std::span<const TypeInfo> TypeTable();

/// What PRONOM says of one of its formats, as its record gives it.
struct PronomFormat {
  std::string_view puid;     // "x-fmt/263"
  std::string_view name;     // "ZIP Format"
  std::string_view version;  // "2.9"; empty where the record names none
  std::string_view kind;     // PRONOM's class, "Aggregate"; empty where the record has none
  /// PRONOM's own MIME type, "application/zip"; empty where the record gives none (ARJ, LHA,
  /// the DOS EXE, ...), where the type table's own may still name one.
  std::string_view mime = {};
};

/// PRONOM's record of `puid`, for every PUID of the type table; nullptr for any other.
const PronomFormat* DescribePuid(std::string_view puid);

/// The PRONOM identifier and MIME type of what a Result found: the outside decides, so a DOS
/// EXE (an SFX or a plain one) is the program its exeKind names: x-fmt/409 MS-DOS Executable,
/// application/x-dosexec (also LE and LX, which PRONOM has no record of), x-fmt/410 for NE,
/// fmt/899 and fmt/900 for 32- and 64-bit PE, application/vnd.microsoft.portable-executable; a
/// type with several PUIDs takes the one of the signature that matched (kGzip: gzip x-fmt/266,
/// compress fmt/1671; kRar: x-fmt/264 2.0, fmt/411 2.9, fmt/613 5.0), and none where the bytes
/// name no version PRONOM has a record of (a RAR 1.5 archive, one before 1.5). Empty strings where
/// there is none (most DOS types, unknown, not found).
struct FormatId {
  std::string_view puid;
  std::string_view mime;
};
FormatId FormatOf(const Result& result);

/// True when the table lists usual extensions for what `result` found (for any DOS EXE, the
/// outside: "exe") and the extension of `name` (after the last "." of its last component,
/// compared without case) is none of them. False where the table lists none.
bool ExtensionMismatch(const Result& result, std::string_view name);

/// The type name of `result` as the report shows it ("ZIP", "unbekannt", "Datei nicht
/// gefunden."), in `language`, as UTF-8.
std::string TypeText(const Result& result, Language language);

/// The unpacker hint of `result` in `language`, as UTF-8.
std::string UnpackerText(const Result& result, Language language);

/// The lines of the packer findings as the report prints them (a finding whose mark was
/// removed adds a second line), in `language`, as UTF-8.
std::vector<std::string> PackerTexts(const Result& result, Language language);

/// The exact bytes `zarf NAME` writes to a pipe or file for the file `result` answers, with
/// `name` as the name the file was identified by: Windows-1252, CR LF line ends. On a read
/// failure, the lines written before the stop. Rendered from the data, on request only.
std::string Report(const Result& result, std::string_view name);

/// The stable English code of a result's state, as the scanner writes it: "" for kRead,
/// "not-found", "not-regular", "open-failed", "read-failed".
std::string_view StateCode(FileState state);

}  // namespace zarf

#endif  // ZARF_ZARF_H_
