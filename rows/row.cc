// The row's error codes and its measure.
#include "rows/row.h"

#include <cerrno>

namespace zarf::scan {

// Turns a finished scan result into a row and gives the row's failure its text code. RowOf has
// RowErrorOf sort the file state and errno into a RowError, which RowErrorCode later maps to a
// string; MemberPath and RowBytes serve rows of container members and the measure of a row's size.
std::string_view RowErrorCode(RowError error) {
  switch (error) {
    // A file's own state has the library's code, so that the two never part.
    case RowError::kNone:
      return StateCode(FileState::kRead);
    case RowError::kNotFound:
      return StateCode(FileState::kNotFound);
    case RowError::kNotRegular:
      return StateCode(FileState::kNotRegular);
    case RowError::kOpenFailed:
      return StateCode(FileState::kOpenFailed);
    case RowError::kReadFailed:
      return StateCode(FileState::kReadFailed);
    case RowError::kTooLong:
      return "too-long";
    case RowError::kUnreadableDir:
      return "unreadable-directory";
    case RowError::kLinkLoop:
      return "link-loop";
    case RowError::kUnsupported:
      return "unsupported";
    case RowError::kLimit:
      return "limit";
    case RowError::kContainerFailed:
      return "container-failed";
    case RowError::kPermissionDenied:
      return "permission-denied";
  }
  // The switch has no default: only a value outside the listed enumerators gets here, and its code
  // is empty.
  return "";
}

// Unreadable directories, limits, unsupported and failed containers never come from here; their
// rows must have failure set elsewhere.
RowError RowErrorOf(const Result& result) {
  const bool tooLong = result.error == ENAMETOOLONG;
  switch (result.state) {
    case FileState::kRead:
      return RowError::kNone;
    case FileState::kNotFound:
      // The look failed: say why, where it was not the path's absence.
      if (tooLong) return RowError::kTooLong;
      if (result.error == EACCES || result.error == EPERM) return RowError::kPermissionDenied;
      if (result.error == ELOOP) return RowError::kLinkLoop;
      return RowError::kNotFound;
    case FileState::kNotRegular:
      return RowError::kNotRegular;
    case FileState::kOpenFailed:
      // EACCES stays open-failed here, unlike in a failed look; the row's errnum still tells them
      // apart.
      return tooLong ? RowError::kTooLong : RowError::kOpenFailed;
    case FileState::kReadFailed:
      return RowError::kReadFailed;
  }
  return RowError::kNone;
}

Row RowOf(std::string path, Result result) {
  Row row;
  row.path = std::move(path);
  row.failure = RowErrorOf(result);
  row.errnum = result.error;
  // Moved last, since the failure and errnum above are read from it.
  row.result = std::move(result);
  return row;
}

// The chain {"/a.zip", "b.zip"} with member "c" gives "/a.zip//b.zip//c"; an empty chain gives the
// member alone.
std::string MemberPath(const std::vector<std::string>& chain, std::string_view member) {
  std::string path;
  for (const std::string& part : chain) path.append(part).append("//");
  return path.append(member);
}

// Counts sizes, not capacities, so it is an estimate; sizeof(Row) already holds the string and
// vector objects themselves, but not their elements.
std::size_t RowBytes(const Row& row) {
  std::size_t bytes = sizeof(Row) + row.path.size() + row.member.size();
  for (const std::string& part : row.container) bytes += sizeof(std::string) + part.size();
  for (const std::string& hash : row.hashes) bytes += sizeof(std::string) + hash.size();
  bytes += row.result.packer.size() * sizeof(PackerFinding);
  return bytes;
}

}  // namespace zarf::scan
