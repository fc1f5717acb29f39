// What the DOS archive member readers (ARJ, LZH) give: a member's header and the outcome of
// reading its bytes into a buffer of the caller's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarf::dos {

// The outcome of reading one member.
enum class ReadStatus : std::uint8_t {
  kOk,           // every byte of the member, and its CRC matches
  kDamaged,      // the packed data is malformed, ends early, or the CRC does not match
  kUnsupported,  // a method the reader does not decode, or a garbled (encrypted) member
  kLimit,        // the member is larger than the buffer: the buffer holds its first bytes
};

struct ReadResult {
  ReadStatus status = ReadStatus::kDamaged;
  // Bytes written to the buffer: for kOk the member's whole size, for kLimit the buffer's; for
  // kDamaged those written before the damage showed (none where a decoder met it), not to trust.
  std::size_t bytes = 0;
};

struct MemberHeader {
  std::string
      name;  // the stored name's bytes (LZH: its path parts joined by '/', as liblhasa does)
  std::uint64_t size = 0;    // declared (uncompressed) size
  std::uint64_t packed = 0;  // bytes of packed data in the archive
  std::string method;        // the format's own method id: "0".."4" for ARJ, "-lh5-" for LZH
  std::int64_t time = 0;     // modification time, Unix seconds (a DOS time read as UTC)
  bool directory = false;
  bool encrypted = false;       // garbled: listed, never read
  bool supported = false;       // Read can decode it (a method of the reader's, not encrypted)
  bool continued_from = false;  // a multi-volume part: begins in the previous volume
  bool continues_in = false;    // a multi-volume part: goes on in the next volume
  std::uint64_t offset = 0;     // ARJ: where its packed data starts in the bytes (LZH: 0)
};

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A DOS date and time (the date in the high half) as Unix seconds, read as UTC: the archive
// does not say its zone, and the answer must not hang on the machine's. 0 for an impossible date.
constexpr std::int64_t DosTimeToUnix(std::uint32_t stamp) {
  const unsigned date = stamp >> 16, time = stamp & 0xFFFF;
  const unsigned month = (date >> 5) & 15, day = date & 31;
  if (month < 1 || month > 12 || day < 1) return 0;
  return DaysFromCivil(1980 + (date >> 9), month, day) * 86400 + (time >> 11) * 3600 +
         ((time >> 5) & 63) * 60 + (time & 31) * 2;
}

}  // namespace zarf::dos
