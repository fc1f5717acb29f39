// POSIX file sources: by name for every routine, or one descriptor with cached windows.
#include "platform/file_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// ThreadSanitizer follows descriptors through the run-time's calls, which it intercepts.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZARF_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZARF_THREAD_SANITIZER 1
#endif
#if defined(__linux__) && defined(__LP64__) && !defined(ZARF_THREAD_SANITIZER)
#define ZARF_DIRECT_FILE_CALLS 1
#include <sys/syscall.h>
#endif

namespace zarf::internal {

// Sizes and offsets beyond 4 GiB need a 64-bit off_t; the build asks for one on 32-bit targets
// with _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8);

namespace {

// The open, positioned read and close of each file, as the system calls themselves on Linux on
// a 64-bit target (the offset in one register). They are cancellation points, and in a process
// with threads the run-time's wrappers mark the thread cancellable around each call: a cost on
// every file that buys nothing, as the collection scanner never cancels its threads (a library
// caller's thread that is cancelled is so at its next cancellation point outside these calls).
// Elsewhere, and under ThreadSanitizer, the run-time's own calls.
#if defined(ZARF_DIRECT_FILE_CALLS)
int OpenAt(int at, const char* name, int flags) {
  return static_cast<int>(::syscall(SYS_openat, at, name, flags));
}
ssize_t PositionedRead(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::syscall(SYS_pread64, fd, buffer, count, offset);
}
int CloseFd(int fd) { return static_cast<int>(::syscall(SYS_close, fd)); }
#else
int OpenAt(int at, const char* name, int flags) { return ::openat(at, name, flags); }
ssize_t PositionedRead(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
int CloseFd(int fd) { return ::close(fd); }
#endif

// The look at `name` (relative to the directory `at`), links followed.
PathKind LookAt(int at, const char* name, int& err) {
  struct stat st;
  if (::fstatat(at, name, &st, 0) != 0) {
    err = errno;
    return err == ENOENT || err == ENOTDIR ? PathKind::kMissing : PathKind::kFailed;
  }
  err = 0;
  return S_ISREG(st.st_mode) ? PathKind::kRegular : PathKind::kOther;
}

// A name with a NUL byte in it (a line of a list) names no file: the system would take its
// bytes before the NUL for it, another file's name.
bool HoldsNul(const std::string& name) { return name.find('\0') != std::string::npos; }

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

// Looks at `name` and opens it read-only only if it is a regular file: opening a device or FIFO
// is not harmless (it releases a FIFO's waiting writer, allocates a pseudo-terminal, arms a
// watchdog, rewinds a tape on close). `kind` is what the look found. -1 with `code` and `err`
// (errno, 0 for a file of another kind) set otherwise. The fstat after the open guards against a
// file replaced since the look; the open never blocks and never takes a terminal. With `listed`
// (a directory listing said the name is a regular file) the look is left out; an open that fails
// then is done again with the look, so that the answer is the one the look would have given.
// `at` and `entry` (the name inside the directory `at`) look and open relative to the
// directory's descriptor; whatever fails then is done again by `name` whole, so that a failure
// is always answered as the whole name answers it.
int OpenRegular(const std::string& name, int& code, int& err, std::int64_t& size,
                std::int64_t& modified, PathKind& kind, bool listed = false, int at = AT_FDCWD,
                const char* entry = nullptr) {
  if (HoldsNul(name)) {
    kind = PathKind::kFailed;
    err = EINVAL;
    code = kIoPathNotFound;
    return -1;
  }
  const bool relative = entry != nullptr;
  kind = listed ? PathKind::kRegular : LookAt(at, relative ? entry : name.c_str(), err);
  if (kind != PathKind::kRegular) {
    if (relative) return OpenRegular(name, code, err, size, modified, kind);
    code = kind == PathKind::kOther ? kIoAccessDenied : OpenErrorCode(err);
    return -1;
  }
  // O_NONBLOCK keeps the open of a FIFO put in the file's place from waiting for a writer.
  int fd =
      OpenAt(at, relative ? entry : name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (listed || relative) return OpenRegular(name, code, err, size, modified, kind);
    err = errno;
    code = OpenErrorCode(err);
    return -1;
  }
  struct stat st;
  bool looked = ::fstat(fd, &st) == 0;
  if (!looked || !S_ISREG(st.st_mode)) {
    err = looked ? 0 : errno;
    [[maybe_unused]] int closed = CloseFd(fd);  // read-only, never read: nothing to lose
    code = kIoAccessDenied;
    return -1;
  }
  err = 0;
  size = static_cast<std::int64_t>(st.st_size);
  modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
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
  int err = 0;
  PathKind kind;
  std::int64_t modified = 0;
  file.fd = OpenRegular(name_, code, err, file.size, modified, kind);
  file.offset = 0;
  return code;
}

std::int64_t PathSource::Read(OpenFile& file, void* buffer, std::size_t count) {
  // Read until the count is reached, the file ends or a read fails: file systems over a network
  // or in user space may deliver less than asked before the end. Within the size seen at the
  // open, ask for no more than it holds, so that the end costs no call of its own; a read at or
  // past that end is one call, as the run-time makes it, and its failure counts.
  std::int64_t left = file.size - file.offset;
  if (left > 0 && static_cast<std::uint64_t>(left) < count) count = static_cast<std::size_t>(left);
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = ::read(file.fd, out + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // the end, or cut since the open
    done += static_cast<std::size_t>(got);
    if (left <= 0) break;  // past the end: the one call's answer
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
  if (HoldsNul(name)) {
    err = EINVAL;
    return PathKind::kFailed;
  }
  return LookAt(AT_FDCWD, name.c_str(), err);
}

OpenedFile::~OpenedFile() {
  if (fd >= 0) CloseFd(fd);
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd(other.fd),
      kind(other.kind),
      code(other.code),
      err(other.err),
      size(other.size),
      modified(other.modified) {
  other.fd = -1;
}

OpenedFile OpenRegularFile(const std::string& name, int directory, std::size_t entryAt) {
  OpenedFile file;
  const char* entry = directory >= 0 ? name.c_str() + entryAt : nullptr;
  file.fd = OpenRegular(name, file.code, file.err, file.size, file.modified, file.kind, false,
                        directory >= 0 ? directory : AT_FDCWD, entry);
  return file;
}

OpenedFile OpenListedFile(const std::string& name, int directory, std::size_t entryAt) {
  OpenedFile file;
  const char* entry = directory >= 0 ? name.c_str() + entryAt : nullptr;
  file.fd = OpenRegular(name, file.code, file.err, file.size, file.modified, file.kind, true,
                        directory >= 0 ? directory : AT_FDCWD, entry);
  return file;
}

std::int64_t ReadAtOffset(int fd, std::int64_t offset, void* buffer, std::size_t count,
                          int& error) {
  for (;;) {
    ssize_t got = PositionedRead(fd, buffer, count, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

DescriptorSource::~DescriptorSource() {
  // Only read from: a close has no data to lose, and Linux releases the number whatever it says.
  if (fd_ >= 0 && owned_) {
    [[maybe_unused]] int closed = CloseFd(fd_);
  }
}

int DescriptorSource::OpenPath(const std::string& name, int& err) {
  int code = kIoOk;
  std::int64_t modified = 0;
  fd_ = OpenRegular(name, code, err, size_, modified, kind_);
  return code;
}

std::int64_t DescriptorSource::Fetch(std::int64_t offset, void* buffer, std::size_t count,
                                     int& error) {
  if (fd_ < 0) {
    error = EBADF;
    return -1;
  }
  return ReadAtOffset(fd_, offset, buffer, count, error);
}

std::uint64_t DescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

}  // namespace zarf::internal
