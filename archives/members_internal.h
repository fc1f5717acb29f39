// The member readers' shared parts. Internal to archives/.
#ifndef ZARF_ARCHIVES_MEMBERS_INTERNAL_H_
#define ZARF_ARCHIVES_MEMBERS_INTERNAL_H_

#include <algorithm>
#include <cstdint>
#include <span>

#include "archives/decoders.h"
#include "archives/members.h"

namespace zarf::archives::internal {

inline std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(Le16(b, at)) | static_cast<std::uint32_t>(Le16(b, at + 2))
                                                       << 16;
}

using Decoder = DecodeResult (*)(std::span<const std::uint8_t>, std::span<std::uint8_t>);

/// Stored bytes: a copy, damaged when the input is shorter than the output.
DecodeResult Store(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

/// Decodes a member of declared `size` into the first min(size, out.size()) bytes of `out`:
/// kLimit when the bound cut it, else its CRC-16 compared with `crc`.
DecodeResult DecodeChecked(std::span<const std::uint8_t> data, std::uint64_t size,
                           std::uint16_t crc, Decoder decoder, std::span<std::uint8_t> out);

}  // namespace zarf::archives::internal

#endif  // ZARF_ARCHIVES_MEMBERS_INTERNAL_H_
