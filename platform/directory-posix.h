// Directories on POSIX, for the collection scanner's walk: a directory's entries with the types
// the system gives them, and what a path is.
#ifndef ZARF_PLATFORM_DIRECTORY_POSIX_H_
#define ZARF_PLATFORM_DIRECTORY_POSIX_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zarf::internal {

/// What an entry or a path is. kUnknown: the listing did not say (some file systems leave it to a
/// look of its own), or the look failed.
enum class EntryType : unsigned char { kUnknown, kDirectory, kLink, kRegular, kOther };

struct DirectoryEntry {
  std::string name;
  EntryType type = EntryType::kUnknown;
};

/// A directory's identity on the system: the same directory reached by two paths has one.
struct DirectoryId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const DirectoryId&) const = default;
};

/// A directory's descriptor for opening its entries relative to it (openat); closes itself.
class OpenDirectory {
 public:
  explicit OpenDirectory(int fd) : fd_(fd) {}
  ~OpenDirectory();
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct DirectoryListing {
  int openError = 0;  // errno when the directory could not be opened; then nothing else is set
  DirectoryId id;
  std::vector<DirectoryEntry> entries;  // all but "." and "..", in the system's order
  int readError = 0;  // errno when the listing broke off; `entries` holds those read before
  int keptFd = -1;    // with `keep`: a descriptor of the directory for OpenDirectory, or -1
};

/// Lists the directory `path` (a link to one is followed): one open, one fstat, the reads of
/// its entries, one close; with `keep`, a copy of the descriptor (one more call) stays open
/// in keptFd. Safe to call from several threads at once.
DirectoryListing ListDirectory(const std::string& path, bool keep = false);

/// A descriptor of the directory `path` (a link to one is followed) for looking at and opening
/// its entries relative to it, for OpenDirectory; nothing is read through it. -1 when the
/// directory cannot be had so.
int OpenDirectoryForEntries(const std::string& path);

/// Gives the calling thread a descriptor table of its own, a copy of the process's (Linux:
/// unshare), so that its opens and closes take no lock the other threads take; false, and the
/// table stays shared, where the system has no such thing.
bool UsePrivateDescriptorTable();

/// What `path` is, without opening it: links followed when `followLinks`, else a link is kLink.
EntryType LookAt(const std::string& path, bool followLinks);

}  // namespace zarf::internal

#endif  // ZARF_PLATFORM_DIRECTORY_POSIX_H_
