// The library's entry points: a file by path, bytes in memory or a reader, classified by the
// same report code as the command-line program, and the answer as a Result.
#include <cerrno>
#include <string>
#include <utility>

#include "common/file.h"
#include "decide/decision.h"
#include "detect/exe_header.h"
#include "detect/header_sample.h"
#include "lib/identify_file.h"
#include "platform/file_posix.h"
#include "zarf/zarf.h"

namespace zarf {

namespace {

using internal::FileSource;
using internal::OpenFile;

// A file that is never opened: missing, or not a regular file, or one whose open failed. Every
// routine's open fails as it would for the program, so the report says what `zarf` says.
class UnopenedSource final : public FileSource {
 public:
  explicit UnopenedSource(bool exists) : exists_(exists) {}
  bool Exists() override { return exists_; }
  int Open(OpenFile&) override {
    return exists_ ? internal::kIoAccessDenied : internal::kIoFileNotFound;
  }
  std::int64_t Read(OpenFile&, void*, std::size_t) override { return -1; }
  bool Seek(OpenFile&, std::int64_t) override { return false; }
  bool Close(OpenFile&) override { return true; }

 private:
  bool exists_;
};

// The caller's reader as a file; its reads fill the cached windows.
class ReaderSource final : public internal::WindowedSource {
 public:
  explicit ReaderSource(const Reader& reader) : reader_(reader) {}

 protected:
  std::int64_t SizeOf() override {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(reader_.size, std::uint64_t{INT64_MAX}));
  }
  std::int64_t Fetch(std::int64_t offset, void* buffer, std::size_t count, int& error) override {
    if (!reader_.readAt) return -1;
    std::int64_t got = reader_.readAt(static_cast<std::uint64_t>(offset), buffer, count, error);
    return got < 0 ? -1 : got;
  }

 private:
  const Reader& reader_;
};

Result Classify(FileSource& source, std::string_view name) {
  internal::FileContext context(source, name);
  internal::Report report = internal::BuildReport(context);
  if (report.stop) report.result.state = FileState::kReadFailed;
  // The program a DOS EXE holds names its PRONOM format; the report never shows it, so `zarf`
  // does without this read.
  if (report.result.exe) report.result.exeKind = internal::ExeKindOf(source);
  return std::move(report.result);
}

// The file behind `source` read through its windows: any read of it that failed, where the
// program stops or not, is the failure the answer carries. Only an answer from bytes that were
// all read is a clean one.
Result ClassifyRead(internal::WindowedSource& source, std::string_view name) {
  Result result = Classify(source, name);
  if (result.state == FileState::kReadFailed || source.first_error() != 0) {
    result.state = FileState::kReadFailed;
    result.error = source.first_error();
  }
  return result;
}

Result ClassifyUnopened(std::string_view name, bool exists, FileState state, int error) {
  UnopenedSource source(exists);
  Result result = Classify(source, name);
  result.state = state;
  result.error = error;
  return result;
}

}  // namespace

const char* Version() { return ZARF_VERSION_STRING; }

Result Identify(const std::filesystem::path& path) {
  // One look and at most one open: only a regular file is opened.
  const std::string& name = path.native();
  return internal::IdentifyFile(name, internal::OpenRegularFile(name));
}

Result Identify(std::span<const std::byte> bytes, std::string_view name) {
  internal::MemorySource source(
      {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
  return Classify(source, name);
}

Result Identify(const Reader& reader, std::string_view name) {
  ReaderSource source(reader);
  return ClassifyRead(source, name);
}

std::string_view StateCode(FileState state) {
  switch (state) {
    case FileState::kRead:
      return "";
    case FileState::kNotFound:
      return "not-found";
    case FileState::kNotRegular:
      return "not-regular";
    case FileState::kOpenFailed:
      return "open-failed";
    case FileState::kReadFailed:
      return "read-failed";
  }
  return "";
}

}  // namespace zarf

namespace zarf::internal {

Result IdentifyFile(const std::string& name, const OpenedFile& file) {
  if (file.code != kIoOk) {
    switch (file.kind) {
      case PathKind::kMissing:
      case PathKind::kFailed:
        // The program's look fails alike and says the file is not found.
        return ClassifyUnopened(name, false, FileState::kNotFound, file.err);
      case PathKind::kOther:
        return ClassifyUnopened(name, true, FileState::kNotRegular, 0);
      case PathKind::kRegular:
        break;
    }
    // Replaced by a special file since the look, or refused (EACCES and the like).
    FileState state = file.err == 0 ? FileState::kNotRegular : FileState::kOpenFailed;
    return ClassifyUnopened(name, true, state, file.err);
  }
  DescriptorSource source(file);
  return ClassifyRead(source, name);
}

}  // namespace zarf::internal
