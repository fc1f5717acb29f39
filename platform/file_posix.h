// File sources on POSIX: one that opens the file by name for every routine, and one that serves
// every routine from a single descriptor.
#ifndef ZARF_PLATFORM_FILE_POSIX_H_
#define ZARF_PLATFORM_FILE_POSIX_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/file.h"

namespace zarf::internal {

/// Opens the named file afresh for every routine, the bytes of the name unchanged. Only regular
/// files open: a directory, FIFO, socket or device fails at once, and is not even opened.
class PathSource final : public FileSource {
 public:
  explicit PathSource(std::string name) : name_(std::move(name)) {}

  bool Exists() override;
  int Open(OpenFile& file) override;
  std::int64_t Read(OpenFile& file, void* buffer, std::size_t count) override;
  bool Seek(OpenFile& file, std::int64_t offset) override;
  bool Close(OpenFile& file) override;

 private:
  std::string name_;
};

/// What a look at a path (stat, links followed) says before anything is opened.
enum class PathKind { kRegular, kMissing, kOther, kFailed };

/// Looks at `name` without opening it; `err` gets errno when the look fails. A name with a NUL
/// byte in it names no file: kFailed with EINVAL, here and in every open below.
PathKind LookAtPath(const std::string& name, int& err);

/// A regular file opened once for reading: looked at (stat), opened without waiting
/// (O_NONBLOCK, so that a FIFO put in its place never blocks the open and a file that would block
/// fails its read with EAGAIN), and checked again on the descriptor (fstat). Closes itself.
struct OpenedFile {
  int fd = -1;                        // -1 when not open
  PathKind kind = PathKind::kFailed;  // what the look found: kRegular also when the open failed
  int code = kIoOk;                   // kIoOk, or the code of the failure
  int err = 0;                        // errno of the failure; 0 for a file of another kind
  std::int64_t size = 0;              // from the fstat of the descriptor
  std::int64_t modified = 0;          // its modification time, seconds since 1970 (UTC)

  OpenedFile() = default;
  ~OpenedFile();
  OpenedFile(OpenedFile&& other) noexcept;
  OpenedFile& operator=(OpenedFile&&) = delete;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
};

/// Opens `name` as OpenedFile says. A file of another kind than regular is never opened. With
/// `directory` (a descriptor of the directory that holds it, else -1) the look and the open are
/// relative to it, of the entry's name, the bytes of `name` from `entryAt` on; a look or open
/// that fails so is done again by `name`, so that every answer is the one `name` gets.
OpenedFile OpenRegularFile(const std::string& name, int directory = -1, std::size_t entryAt = 0);

/// Opens `name`, which a directory listing gave as a regular file (DT_REG), without the look
/// before: open, then the fstat that guards. Only an open that fails looks (stat) and opens
/// again by `name`, so that every answer is OpenRegularFile's. With `directory` (a descriptor of
/// the listed directory, else -1) the open is relative to it, of the entry's name, the bytes of
/// `name` from `entryAt` on.
OpenedFile OpenListedFile(const std::string& name, int directory = -1, std::size_t entryAt = 0);

/// One read of up to `count` bytes at `offset` of `fd` (pread, again when interrupted): the
/// bytes read, 0 at the end, or -1 with `error` set.
std::int64_t ReadAtOffset(int fd, std::int64_t offset, void* buffer, std::size_t count, int& error);

/// Serves every routine from one descriptor opened once, with reads at offsets (pread). A file
/// that changes meanwhile is answered from what this open saw.
class DescriptorSource final : public WindowedSource {
 public:
  DescriptorSource() = default;
  /// Serves `file`, opened by the caller, which keeps it open for the source's life.
  explicit DescriptorSource(const OpenedFile& file)
      : fd_(file.fd), kind_(file.kind), size_(file.size), owned_(false) {}
  ~DescriptorSource() override;
  DescriptorSource(const DescriptorSource&) = delete;
  DescriptorSource& operator=(const DescriptorSource&) = delete;

  /// Looks at `name` and opens it if it is a regular file; kIoOk, or the code of the failure with
  /// `err` set (0 for a file of another kind). A file of another kind is never opened.
  int OpenPath(const std::string& name, int& err);

  /// What OpenPath's look found: kRegular also when the open after it failed.
  PathKind kind() const { return kind_; }

 protected:
  std::int64_t SizeOf() override { return size_; }
  std::int64_t Fetch(std::int64_t offset, void* buffer, std::size_t count, int& error) override;

 private:
  int fd_ = -1;
  PathKind kind_ = PathKind::kFailed;
  std::int64_t size_ = 0;
  bool owned_ = true;
};

/// The descriptors this process may have open at once (RLIMIT_NOFILE's soft limit); UINT64_MAX
/// when unlimited.
std::uint64_t DescriptorLimit();

}  // namespace zarf::internal

#endif  // ZARF_PLATFORM_FILE_POSIX_H_
