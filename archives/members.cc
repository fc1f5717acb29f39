// What the member readers share: little-endian fields, DOS times, and decoding a member into the
// caller's bound with its CRC-16 checked.
#include "archives/members_internal.h"

namespace zarf::archives {

std::int64_t DosTimeToUnix(std::uint16_t date, std::uint16_t time) {
  const std::int64_t year = 1980 + (date >> 9);
  const unsigned m = std::clamp((date >> 5) & 15u, 1u, 12u);
  const unsigned day = std::max(1u, date & 31u);
  // Days from 1970-01-01 to the civil date, by eras of 400 years from a March 1st.
  const std::int64_t y = year - (m <= 2 ? 1 : 0);
  const std::int64_t era = y / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + doe - 719468;
  const std::int64_t seconds = (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2;
  return days * 86400 + seconds;
}

namespace internal {

DecodeResult DecodeChecked(std::span<const std::uint8_t> data, std::uint64_t size,
                           std::uint16_t crc, Decoder decoder, std::span<std::uint8_t> out) {
  const bool limited = size > out.size();
  const auto want = static_cast<std::size_t>(limited ? out.size() : size);
  DecodeResult r = decoder(data, out.first(want));
  if (r.status != ReadStatus::kOk) return r;
  if (limited) return {ReadStatus::kLimit, r.produced};
  if (Crc16(out.first(r.produced)) != crc) r.status = ReadStatus::kDamaged;
  return r;
}

DecodeResult Store(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  const std::size_t n = std::min(in.size(), out.size());
  std::copy_n(in.begin(), n, out.begin());
  return {n == out.size() ? ReadStatus::kOk : ReadStatus::kDamaged, n};
}

}  // namespace internal
}  // namespace zarf::archives
