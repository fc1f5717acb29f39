// POSIX implementation of the read-only file access layer.
#include "common/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarf {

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

}  // namespace

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ReadOnlyFile::Fail(int code) {
  // The first failure is the one worth reporting; later ones follow from it.
  if (pending_ == kIoOk) pending_ = code;
}

bool ReadOnlyFile::Open(const std::string& name) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; such files are refused below.
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    Fail(OpenErrorCode(errno));
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(kIoAccessDenied);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::int64_t>(st.st_size);
  return true;
}

std::size_t ReadOnlyFile::ReadCounted(void* buffer, std::size_t count) {
  if (fd_ < 0) {
    Fail(kIoNotOpen);
    return 0;
  }
  // A regular file delivers fewer bytes than asked only at its end, so one read suffices.
  ssize_t got;
  do {
    got = ::read(fd_, buffer, count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    Fail(kIoReadError);
    return 0;
  }
  return static_cast<std::size_t>(got);
}

void ReadOnlyFile::Read(void* buffer, std::size_t count) {
  if (ReadCounted(buffer, count) < count) Fail(kIoReadError);
}

std::uint16_t ReadOnlyFile::ReadWord() {
  unsigned char bytes[2] = {0, 0};
  Read(bytes, sizeof bytes);
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

void ReadOnlyFile::Seek(std::int64_t offset) {
  if (fd_ < 0) {
    Fail(kIoNotOpen);
    return;
  }
  if (offset < 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) Fail(kIoReadError);
}

std::int64_t ReadOnlyFile::Size() {
  if (fd_ < 0) {
    Fail(kIoNotOpen);
    return 0;
  }
  return size_;
}

void ReadOnlyFile::Close() {
  if (fd_ < 0) {
    Fail(kIoNotOpen);
    return;
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail(kIoReadError);
}

int ReadOnlyFile::TakeError() {
  int code = pending_;
  pending_ = kIoOk;
  return code;
}

}  // namespace zarf
