// The CRCs of the DOS archive members: CRC-32 (ARJ, its headers too) and CRC-16 (LZH), both the
// reflected forms, from tables made at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zarf::dos {

namespace crc_detail {
template <typename T, T kPolynomial>
constexpr std::array<T, 256> MakeTable() {
  std::array<T, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    T c = static_cast<T>(i);
    for (int k = 0; k < 8; ++k) c = static_cast<T>((c & 1) ? (c >> 1) ^ kPolynomial : c >> 1);
    table[i] = c;
  }
  return table;
}
inline constexpr auto kCrc32 = MakeTable<std::uint32_t, 0xEDB88320u>();
inline constexpr auto kCrc16 = MakeTable<std::uint16_t, 0xA001u>();
}  // namespace crc_detail

// Running CRC-32: start from 0, feed the bytes in pieces, the value is the usual one.
inline std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  crc = ~crc;
  for (std::uint8_t b : bytes) crc = crc_detail::kCrc32[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Running CRC-16 (polynomial 0x8005 reflected, start 0), as LZH archives store it.
inline std::uint16_t Crc16(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes)
    crc = static_cast<std::uint16_t>(crc_detail::kCrc16[(crc ^ b) & 0xFF] ^ (crc >> 8));
  return crc;
}

}  // namespace zarf::dos
