// The one interface the container walk reads members through: a container opened on its bytes,
// its headers in turn, each member's data in pieces. libarchive is one reader behind it.
#ifndef ZARF_WALK_MEMBER_READER_H_
#define ZARF_WALK_MEMBER_READER_H_

#include <zarf/zarf.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zarf::scan {

/// A container's bytes as a reader opens them: held in memory (`reader` null) or behind a
/// seekable Reader, the archive beginning at `start` (the offset of a self-extractor's archive).
struct ContainerInput {
  std::span<const std::byte> bytes{};
  const Reader* reader = nullptr;
  std::uint64_t start = 0;

  /// The bytes held in memory, from `start`.
  std::span<const std::byte> Held() const {
    return bytes.subspan(static_cast<std::size_t>(std::min<std::uint64_t>(start, bytes.size())));
  }
};

/// One member as its header states it.
struct MemberHeader {
  std::string name;                   // as stored; UTF-8 where the archive says so
  std::optional<std::uint64_t> size;  // the declared (uncompressed) size, where stated
  std::optional<std::int64_t> time;   // modified, Unix seconds, where stated
  bool data = true;                   // a file (or a hard link), not a folder, link or device
  std::optional<std::string> link;    // the path a hard link names
  bool encrypted = false;             // listed, never read
};

/// What a header read gave.
enum class HeaderStep {
  kEntry,   // a header (its name may be stored unconverted)
  kFailed,  // a broken header, its name where one was read; the next may be fine
  kRetry,   // nothing this time; asking again may give the header
  kEnd,     // the container's end
  kBroken,  // nothing more can be read
};

/// Where a reader stands: its header's offset and the input it has consumed. A broken header
/// answered again at the same place and name would be answered so forever.
struct ReaderPlace {
  std::int64_t header = 0;
  std::int64_t consumed = 0;
  bool operator==(const ReaderPlace&) const = default;
};

/// A piece of a member's data, or why there is none.
struct DataPiece {
  enum class Kind {
    kBytes,        // `size` bytes at the front of the buffer given
    kEnd,          // the member's end
    kDamaged,      // its data cannot be read (a bad check value, a truncated stream)
    kUnsupported,  // its method (or encryption) is not decoded
    kNoMemory,     // its decoder could not allocate its memory
  };
  Kind kind = Kind::kEnd;
  std::size_t size = 0;
  bool ends = false;  // nothing more of the container can be read
  int errnum = 0;     // an errno behind the failure, 0 when none
};

/// The members of one container in archive order. A reader is used by one thread at a time.
class MemberReader {
 public:
  /// How the container holds what it holds: members under their names, or one file compressed
  /// alone (its member named as the container without its suffix), which may be empty.
  enum class Shape { kArchive, kCompressed, kCompressedEmpty };

  virtual ~MemberReader() = default;
  virtual Shape shape() const { return Shape::kArchive; }
  /// The next header into `header` (the first call: the first header).
  virtual HeaderStep Next(MemberHeader& header) = 0;
  virtual ReaderPlace Place() const = 0;
  /// The errno behind the last failed header, 0 when none.
  virtual int HeaderErrno() const = 0;
  /// The next piece of the member Next gave last, at most out.size() bytes.
  virtual DataPiece Read(std::span<char> out) = 0;
};

}  // namespace zarf::scan

#endif  // ZARF_WALK_MEMBER_READER_H_
