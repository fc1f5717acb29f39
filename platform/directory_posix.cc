// Directory listings and looks at paths on POSIX, for the collection scanner.
#include "platform/directory_posix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace zarf::internal {

namespace {

EntryType TypeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  if (S_ISLNK(mode)) return EntryType::kLink;
  if (S_ISREG(mode)) return EntryType::kRegular;
  return EntryType::kOther;
}

EntryType TypeOfDirent(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryType::kDirectory;
    case DT_LNK:
      return EntryType::kLink;
    case DT_REG:
      return EntryType::kRegular;
    case DT_UNKNOWN:
      return EntryType::kUnknown;
    default:
      return EntryType::kOther;  // FIFO, socket, device
  }
}

// A directory is only read: its close has nothing to lose, and Linux releases the descriptor
// whatever close says.
void Release(int fd) { [[maybe_unused]] int closed = ::close(fd); }

}  // namespace

OpenDirectory::~OpenDirectory() { Release(fd_); }

#if defined(__SANITIZE_THREAD__)
#define ZARF_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZARF_THREAD_SANITIZER 1
#endif
#endif

bool UsePrivateDescriptorTable() {
  // ThreadSanitizer follows descriptors as one table for the process, and would take the same
  // number in two tables for one file shared without a lock: under it, the table stays shared.
#if defined(__linux__) && defined(CLONE_FILES) && !defined(ZARF_THREAD_SANITIZER)
  if (::unshare(CLONE_FILES) != 0) return false;
  // The copies of the process's descriptors go from the new table at once, so that a file the
  // process closes is closed, whatever this thread does; standard input, output and error stay
  // for the messages of the run-time and the sanitizers.
  [[maybe_unused]] int closed = ::close_range(3, ~0U, 0);
  return true;
#else
  return false;
#endif
}

std::unique_ptr<OpenDirectory> OpenDirectoryForEntries(const std::string& path) {
#ifdef O_PATH
  // Only a handle to look up names in: no read permission needed, and no open of the directory's
  // contents. The lookups through it check search permission as a whole path would.
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
#endif
  return fd < 0 ? nullptr : std::make_unique<OpenDirectory>(fd);
}

DirectoryListing ListDirectory(const std::string& path) {
  DirectoryListing listing;
  // O_NONBLOCK: a FIFO put in the directory's place since the look must not hold the walk.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    listing.openError = errno;
    return listing;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    listing.openError = errno;
    Release(fd);
    return listing;
  }
  listing.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    listing.openError = errno;
    Release(fd);
    return listing;
  }
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      listing.readError = errno;
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    listing.entries.push_back({std::string(name), TypeOfDirent(e->d_type)});
  }
  [[maybe_unused]] int closed = ::closedir(dir);  // as Release
  return listing;
}

EntryType LookAt(const std::string& path, bool followLinks) {
  // A NUL byte ends the name the system sees: such a path is none it can look at.
  if (path.find('\0') != std::string::npos) return EntryType::kUnknown;
  struct stat st;
  int got = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return got == 0 ? TypeOfMode(st.st_mode) : EntryType::kUnknown;
}

}  // namespace zarf::internal
