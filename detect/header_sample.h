// The header sample (the first bytes of a file, or those behind an EXE load image), the file
// checks, and the name helpers of the extension tests.
#ifndef ZARF_DETECT_HEADER_SAMPLE_H_
#define ZARF_DETECT_HEADER_SAMPLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file.h"
#include "common/short_string.h"

namespace zarf::internal {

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
};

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
