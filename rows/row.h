// One answer of the scanner as every face shows it: the Row, why it holds no clean answer
// (RowError), and the digests it may carry. Plain data and pure functions, safe to call from
// several threads at once.
#ifndef ZARF_ROWS_ROW_H_
#define ZARF_ROWS_ROW_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarf/zarf.h"

namespace zarf::scan {

/// Why a row carries no clean answer. The names are stable: scripts read them.
enum class RowError : unsigned char {
  kNone,
  kNotFound,          // "not-found": no such file, or a dangling link
  kNotRegular,        // "not-regular": a FIFO, socket or device (never opened)
  kOpenFailed,        // "open-failed"
  kReadFailed,        // "read-failed"
  kTooLong,           // "too-long": a path longer than the system takes
  kUnreadableDir,     // "unreadable-directory": a directory that cannot be listed
  kLinkLoop,          // "link-loop": a directory link that leads back into its own walk, or a
                      // path whose links lead round in a circle (ELOOP)
  kUnsupported,       // "unsupported": a container member that cannot be decoded
  kLimit,             // "limit": a container's walk ended at a limit (expansion, memory, time)
  kContainerFailed,   // "container-failed": the process walking a container died
  kPermissionDenied,  // "permission-denied": the path may not be looked at (EACCES, EPERM)
};

/// The stable English code of `error`: "" for kNone, else the name beside it above.
std::string_view RowErrorCode(RowError error);

/// The row's error for what Identify says of a path: its state; and for a path that could not be
/// looked at, what stopped the look: kTooLong for a path the system refuses as too long,
/// kPermissionDenied for a folder on the way that may not be searched, kLinkLoop for links that
/// lead round in a circle.
RowError RowErrorOf(const Result& result);

/// The digests a scan may make of each file, in the order their columns and keys come.
enum class HashAlgorithm : std::uint8_t { kMd5, kSha1, kSha256, kSha512, kCrc32 };

/// The stable lowercase name of `algorithm`, the name of its key and column: "md5", "sha1",
/// "sha256", "sha512", "crc32".
constexpr std::string_view HashName(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::kMd5:
      return "md5";
    case HashAlgorithm::kSha1:
      return "sha1";
    case HashAlgorithm::kSha256:
      return "sha256";
    case HashAlgorithm::kSha512:
      return "sha512";
    case HashAlgorithm::kCrc32:
      return "crc32";
  }
  return "";
}

/// One file's answer, as the scanner's formats and the Python module show it.
struct Row {
  std::string path;  // the path's bytes as given or as walked ("DIR/NAME")
  Result result;     // the library's answer
  /// Why the row holds no clean answer, and the errno behind it (0 when none): the file's state
  /// as Identify gave it (RowErrorOf), or what the walk found of the path.
  RowError failure = RowError::kNone;
  int errnum = 0;
  /// For a member of a container: the chain of container paths, the top-level file first,
  /// and the member's path inside the innermost one. Empty for a file on disk.
  std::vector<std::string> container;
  std::string member;
  /// The file's size in bytes, from the fstat of its one open (a member: its bytes); absent for
  /// a file that was not opened or a member that was not read.
  std::optional<std::int64_t> size;
  /// The file's modification time, seconds since 1970 (UTC), from the same fstat; absent where
  /// size is. A member's is the one its archive keeps for it, absent where it keeps none.
  std::optional<std::int64_t> modified;
  /// The digests of the file's bytes, lowercase hex, one per algorithm the scan was asked for
  /// (in their order); empty when none were asked or the file was not read.
  std::vector<std::string> hashes;
  /// The path was an argument or a line of the list, not an entry found by the walk.
  bool given = false;
  /// Of a names-only walk's row (scan::Options::namesOnly): the directory's listing called the
  /// entry a regular file, so that a scan given the path may open it without a look before.
  bool listed = false;
};

/// The row of `result`, what Identify says of the file or member at `path`: the row's failure and
/// errno as the result's state gives them. Every face makes its rows from a Result so.
Row RowOf(std::string path, Result result);

/// The path of a member's row: the container chain and the member joined by "//".
std::string MemberPath(const std::vector<std::string>& chain, std::string_view member);

/// About what `row` holds of memory: itself and its strings. For bounds on rows that wait.
std::size_t RowBytes(const Row& row);

}  // namespace zarf::scan

#endif  // ZARF_ROWS_ROW_H_
