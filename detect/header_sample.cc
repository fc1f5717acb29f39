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

const ShortString<>* HeadOf(FileContext& context) {
  FileHead& head = context.head;
  if (!head.taken && context.source.OpensAlike()) {
    head.taken = true;
    ReadOnlyFile file(context.source);
    if (file.Open()) {
      head.opened = true;
      head.size = file.Size();
      const std::size_t count = static_cast<std::size_t>(std::clamp<std::int64_t>(
          head.size, 0, static_cast<std::int64_t>(ShortString<>::capacity())));
      const std::size_t got = file.ReadCounted(head.bytes.cells(), count);
      head.bytes.SetLength(got);
      head.whole = file.TakeError() == kIoOk && got == count;
      file.Close();
    }
    file.TakeError();
  }
  return head.whole ? &head.bytes : nullptr;
}

ExeImageWords ExeImageOf(FileContext& context) {
  // Only words from a clean head are kept: without one each look reads the file, as it did.
  if (!context.imageWords) {
    const ShortString<>* head = HeadOf(context);
    if (head == nullptr) return ReadExeImageWords(context.source);
    context.imageWords = ExeImageWordsIn(head->view());
  }
  return *context.imageWords;
}

bool ReadHeaderSample(FileContext& context) {
  const ShortString<>* head = HeadOf(context);
  std::int64_t size = 0;
  if (context.head.taken) {  // the head's open looked at the size
    if (!context.head.opened) return false;
    size = context.head.size;
  } else {
    ReadOnlyFile file(context.source);
    if (!file.Open()) {
      file.TakeError();
      return false;
    }
    size = file.Size();
    file.Close();
    file.TakeError();
  }
  context.fileSize = size;
  if (size < kMinSampleFileSize) return false;

  // Behind the load image of an EXE, else from the start.
  std::int64_t start = ExeImageOf(context).Start();
  context.sfxFlag = start > 0;
  context.sampleStart = start;

  // The length follows the whole file's size, also behind an image; what the read does not
  // reach stays 00 and takes part in the tests like any other byte.
  std::size_t count = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(ShortString<>::capacity()), size));
  ShortString<>& sample = context.headerSample;
  sample = ShortString<>();
  if (head != nullptr && start == 0) {
    sample = *head;  // the same count of bytes from the same place
    return true;
  }
  ReadOnlyFile file(context.source);
  if (!file.Open()) {
    file.TakeError();
    return false;
  }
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
