// POSIX file sources: by name for every routine, or one descriptor with cached windows.
#include "platform/file-posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zarf::internal {

namespace {

int OpenErrorCode(int err) {
  switch (err) {
    case ENOENT:
      return kIoFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kIoPathNotFound;
    default:
      return kIoAccessDenied;
  }
}

// Opens a regular file read-only, never blocking and never taking a terminal; -1 with `code`
// (and errno) set otherwise. The fstat guards against a file replaced since the caller looked.
int OpenRegular(const std::string& name, int& code, std::int64_t& size) {
  // O_NONBLOCK keeps the open of a FIFO put in the file's place from waiting for a writer.
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    code = OpenErrorCode(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    ::close(fd);
    errno = err;
    code = kIoAccessDenied;
    return -1;
  }
  size = static_cast<std::int64_t>(st.st_size);
  code = kIoOk;
  return fd;
}

}  // namespace

bool PathSource::Exists() {
  // Any kind of file counts, a directory too; stat follows symbolic links.
  struct stat st;
  return ::stat(name_.c_str(), &st) == 0;
}

int PathSource::Open(OpenFile& file) {
  int code = kIoOk;
  file.fd = OpenRegular(name_, code, file.size);
  file.offset = 0;
  return code;
}

std::int64_t PathSource::Read(OpenFile& file, void* buffer, std::size_t count) {
  // Read until the count is reached, the file ends or a read fails: file systems over a network
  // or in user space may deliver less than asked before the end. A read that reaches the size
  // seen at the open is the end, without a further call to see it.
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = ::read(file.fd, out + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
    if (file.offset + static_cast<std::int64_t>(done) >= file.size) break;
  }
  file.offset += static_cast<std::int64_t>(done);
  return static_cast<std::int64_t>(done);
}

bool PathSource::Seek(OpenFile& file, std::int64_t offset) {
  if (::lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  file.offset = offset;
  return true;
}

bool PathSource::Close(OpenFile& file) {
  int fd = file.fd;
  file.fd = -1;
  return ::close(fd) == 0 || errno == EINTR;
}

PathKind LookAtPath(const std::string& name, int& err) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    err = errno;
    return err == ENOENT || err == ENOTDIR ? PathKind::kMissing : PathKind::kFailed;
  }
  err = 0;
  return S_ISREG(st.st_mode) ? PathKind::kRegular : PathKind::kOther;
}

DescriptorSource::~DescriptorSource() {
  if (fd_ >= 0) ::close(fd_);
}

int DescriptorSource::OpenPath(const std::string& name, int& err) {
  int code = kIoOk;
  fd_ = OpenRegular(name, code, size_);
  err = fd_ < 0 ? errno : 0;
  return code;
}

std::int64_t DescriptorSource::ReadFull(std::int64_t offset, void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset) +
                                                             static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      if (read_errno_ == 0) read_errno_ = errno;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t DescriptorSource::ReadAt(std::int64_t offset, void* buffer, std::size_t count) {
  if (fd_ < 0) return -1;
  if (count > kWindowSize) return ReadFull(offset, buffer, count);
  auto end = offset + static_cast<std::int64_t>(count);
  for (const Window& w : windows_) {
    if (w.start >= 0 && offset >= w.start &&
        end <= w.start + static_cast<std::int64_t>(w.length)) {
      std::memcpy(buffer, w.bytes + (offset - w.start), count);
      return static_cast<std::int64_t>(count);
    }
  }
  // A miss loads a whole window: the start of the file, its end (the trailer tests look at the
  // last bytes from several offsets), or the place asked for (the data behind an EXE image).
  constexpr auto kSpan = static_cast<std::int64_t>(kWindowSize);
  int slot;
  std::int64_t start;
  if (end <= kSpan) {
    slot = 0;
    start = 0;
  } else if (offset >= size_ - kSpan) {
    slot = kWindows - 1;
    start = std::max<std::int64_t>(0, size_ - kSpan);
  } else {
    slot = 1;
    start = offset;
  }
  Window& w = windows_[slot];
  std::int64_t got = ReadFull(start, w.bytes, static_cast<std::size_t>(
                                                  std::min<std::int64_t>(kSpan, size_ - start)));
  if (got < 0) {
    w.start = -1;
    return -1;
  }
  w.start = start;
  w.length = static_cast<std::size_t>(got);
  std::int64_t have = std::clamp<std::int64_t>(w.start + got - offset, 0,
                                               static_cast<std::int64_t>(count));
  if (have > 0) std::memcpy(buffer, w.bytes + (offset - w.start), static_cast<std::size_t>(have));
  return have;
}

}  // namespace zarf::internal
