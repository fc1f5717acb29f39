// Directories on POSIX, for the collection scanner's walk: a directory's entries with the types
// the system gives them, and what a path is.
#ifndef ZARF_PLATFORM_DIRECTORY_POSIX_H_
#define ZARF_PLATFORM_DIRECTORY_POSIX_H_

#include <cstdint>
#include <memory>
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
};

/// Lists the directory `path` (a link to one is followed): one open, one fstat, the reads of
/// its entries, one close. Safe to call from several threads at once.
DirectoryListing ListDirectory(const std::string& path);

/// The directory `path` (a link to one is followed), opened for looking at and opening its
/// entries relative to it; nothing is read through it. Null when it cannot be opened so.
std::unique_ptr<OpenDirectory> OpenDirectoryForEntries(const std::string& path);

/// Gives the calling thread a descriptor table of its own (Linux: unshare), so that its opens
/// and closes take no lock the other threads take. The table holds the process's standard
/// input, output and error, and nothing else of the process's: the thread may use no descriptor
/// another thread opened. False, and the table stays shared, where the system has no such thing.
bool UsePrivateDescriptorTable();

/// What `path` is, without opening it: links followed when `followLinks`, else a link is kLink.
EntryType LookAt(const std::string& path, bool followLinks);

}  // namespace zarf::internal

#endif  // ZARF_PLATFORM_DIRECTORY_POSIX_H_
