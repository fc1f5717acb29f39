// The header sample (the first bytes of a file, or those behind an EXE load image), the file
// checks, and the name helpers of the extension tests.
#ifndef ZARF_DETECT_HEADER_SAMPLE_H_
#define ZARF_DETECT_HEADER_SAMPLE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/file.h"
#include "common/short_string.h"
#include "detect/exe_header.h"

namespace zarf::internal {

/// The file's first bytes, read once for the tests that look at them: the first 255, or the
/// whole file when it is shorter.
struct FileHead {
  bool taken = false;   // the read was tried
  bool opened = false;  // the file opened; `size` is what the open saw
  bool whole = false;   // the read gave every byte asked for, without a failure
  std::int64_t size = 0;
  ShortString<> bytes;
};

/// What the classification of one file works on: where its bytes come from, its name (the
/// extension rows look at it), and the header sample once it is taken.
struct FileContext {
  FileContext(FileSource& source_in, std::string_view name_in) : source(source_in), name(name_in) {}

  FileSource& source;
  std::string_view name;
  /// Up to 255 bytes from the start of the file or from behind its load image; cells the read
  /// did not reach stay 00.
  ShortString<> headerSample;
  /// True when headerSample was taken from behind an EXE load image.
  bool sfxFlag = false;
  /// The file offset of the sample's first byte: the end of the load image, or 0.
  std::int64_t sampleStart = 0;
  /// The file's size as the sample's look found it; 0 before it.
  std::int64_t fileSize = 0;
  /// Filled by HeadOf and ExeImageOf on first use: each is read once per file.
  FileHead head;
  std::optional<ExeImageWords> imageWords;
};

/// The file's first bytes when one read gave them all, else nothing: a test then reads the file
/// itself, so that its answer is the one its own read gives. Reads the file on the first call.
/// Nothing, and no read, for a source whose opens are not alike (FileSource::OpensAlike): there
/// every routine reads the file as it is at its own open.
const ShortString<>* HeadOf(FileContext& context);

/// The file's EXE image words (ReadExeImageWords): taken once per file from a clean head, else
/// read for each call.
ExeImageWords ExeImageOf(FileContext& context);

/// Fills headerSample, sfxFlag, sampleStart and fileSize; false when the file cannot be opened or
/// has under 20 bytes.
bool ReadHeaderSample(FileContext& context);

/// 1-based position of the last `c` in `text`, 0 if there is none.
std::size_t LastCharPos(char c, std::string_view text);

/// The last component of `path`, after the last "/", "\" or ":".
std::string_view FileNameOf(std::string_view path);

/// The file name's extension from its last dot, at most 4 characters; empty when there is none.
ShortString<4> ExtensionOf(std::string_view path);

}  // namespace zarf::internal

#endif  // ZARF_DETECT_HEADER_SAMPLE_H_
