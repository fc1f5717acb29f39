// The header sample and the file checks before classification, and the name helpers of the
// extension tests.
#include "detect/header_sample.h"

#include <algorithm>
#include <cstdint>

#include "common/file.h"
#include "detect/exe_header.h"

namespace zarf::internal {

namespace {

constexpr std::int64_t kMinSampleFileSize = 20;  // smaller files are never classified

}  // namespace

bool ReadHeaderSample(FileContext& context) {
  ReadOnlyFile file(context.source);
  if (!file.Open()) {
    file.TakeError();
    return false;
  }
  std::int64_t size = file.Size();
  file.Close();
  file.TakeError();
  context.fileSize = size;
  if (size < kMinSampleFileSize) return false;

  // Behind the load image of an EXE, else from the start.
  std::int64_t start = ExeImageStart(context.source);
  context.sfxFlag = start > 0;
  context.sampleStart = start;

  if (!file.Open()) {
    file.TakeError();
    return false;
  }
  // The length follows the whole file's size, also behind an image; what the read does not
  // reach stays 00 and takes part in the tests like any other byte.
  std::size_t count = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(ShortString<>::capacity()), size));
  ShortString<>& sample = context.headerSample;
  sample = ShortString<>();
  if (start != 0) file.Seek(start);
  file.ReadCounted(sample.cells(), count);
  sample.SetLength(count);
  file.Close();
  file.TakeError();  // a short read is no failure here
  return true;
}

std::size_t LastCharPos(char c, std::string_view text) {
  std::size_t found = text.rfind(c);
  return found == std::string_view::npos ? 0 : found + 1;
}

std::string_view FileNameOf(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\' && path[start - 1] != ':') {
    --start;
  }
  return path.substr(start);
}

ShortString<4> ExtensionOf(std::string_view path) {
  std::string_view file_name = FileNameOf(path);
  std::size_t dot = LastCharPos('.', file_name);
  if (dot == 0) return {};
  return ShortString<4>(file_name.substr(dot - 1));  // keeps the first 4
}

}  // namespace zarf::internal
