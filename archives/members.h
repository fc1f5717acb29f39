// The members of ARC/PAK and ZOO archives over the archive's bytes in memory: each member's
// header as data, and its bytes decoded into the caller's bounded buffer.
// A reader is not safe to share between threads; separate readers (over the same bytes, which
// they only read) are.
#ifndef ZARF_ARCHIVES_MEMBERS_H_
#define ZARF_ARCHIVES_MEMBERS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archives/decoders.h"

namespace zarf::archives {

/// One member as its directory entry declares it.
struct MemberHeader {
  std::string name;          // the stored name's bytes (ZOO: directory, '/', long name)
  std::uint64_t size = 0;    // declared uncompressed size
  std::uint64_t packed = 0;  // bytes of compressed data
  std::uint64_t offset = 0;  // where the compressed data starts in the archive
  std::uint8_t method = 0;   // the format's own method number
  std::int64_t time = 0;     // the DOS date and time as Unix seconds, taken as UTC
  bool encrypted = false;    // ARC and ZOO headers carry no such mark: always false
  bool supported = false;    // Read can decode the method
};

/// Why a listing ended.
enum class ListEnd : std::uint8_t {
  kNotYet,     // Next has not returned nullopt
  kEnd,        // the archive's end mark
  kTruncated,  // the bytes ended inside a header or member
  kDamaged,    // a header that no archiver writes
  kLoop,       // a ZOO entry pointing back to one seen before
};

/// Lists the members in order. Both calls do work bounded by the archive's size, and Next moves
/// forward through the bytes on every member, so a listing ends.
class MemberReader {
 public:
  virtual ~MemberReader() = default;
  /// The next member's header, or nullopt at the end (see end()).
  virtual std::optional<MemberHeader> Next() = 0;
  /// Decodes the member that Next last returned into `out`, up to out.size() bytes: kOk with the
  /// whole member when it fits and its CRC matches, kLimit with the first out.size() bytes when
  /// the member is larger, kDamaged on a short stream or a CRC mismatch, kUnsupported for a
  /// method or encryption not decoded (nothing written). Before any Next: kDamaged.
  virtual DecodeResult Read(std::span<std::uint8_t> out) = 0;
  virtual ListEnd end() const = 0;
};

/// A reader over `bytes` (which must outlive it) when they begin as an ARC or PAK archive
/// (a first header of a known method with a terminated name), or nullptr.
std::unique_ptr<MemberReader> OpenArc(std::span<const std::uint8_t> bytes);
/// A reader over `bytes` when they begin as a ZOO archive (its tag and a first entry's offset).
std::unique_ptr<MemberReader> OpenZoo(std::span<const std::uint8_t> bytes);

/// A DOS date and time (FAT layout) as seconds since 1970 with no zone applied. Months past 12
/// count as 12, month and day 0 as 1; hours, minutes and seconds past their range are added as
/// they come.
std::int64_t DosTimeToUnix(std::uint16_t date, std::uint16_t time);

}  // namespace zarf::archives

#endif  // ZARF_ARCHIVES_MEMBERS_H_
