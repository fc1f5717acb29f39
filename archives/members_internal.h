// The member readers' shared parts. Internal to archives/.
#ifndef ZARF_ARCHIVES_MEMBERS_INTERNAL_H_
#define ZARF_ARCHIVES_MEMBERS_INTERNAL_H_

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

/// The bytes of a name field up to its first NUL.
inline std::string Terminated(std::span<const std::uint8_t> field) {
  std::size_t n = 0;
  while (n < field.size() && field[n] != 0) ++n;
  return std::string(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(n));
}

using Decoder = DecodeResult (*)(std::span<const std::uint8_t>, std::span<std::uint8_t>);

/// Stored bytes: a copy, damaged when the input is shorter than the output.
DecodeResult Store(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

/// Decodes a member of declared `size` into the first min(size, out.size()) bytes of `out`:
/// kLimit when the bound cut it, else its CRC-16 compared with `crc`.
DecodeResult DecodeChecked(std::span<const std::uint8_t> data, std::uint64_t size,
                           std::uint16_t crc, Decoder decoder, std::span<std::uint8_t> out);

/// What the ARC and ZOO readers share: the member that Next last returned (its data, declared
/// size, CRC-16 and decoder, nullptr for a method not decoded) and why the listing ended.
class CheckedReader : public MemberReader {
 public:
  DecodeResult Read(std::span<std::uint8_t> out) final {
    if (!current_) return {ReadStatus::kDamaged, 0};
    if (current_->decoder == nullptr) return {ReadStatus::kUnsupported, 0};
    return DecodeChecked(current_->data, current_->size, current_->crc, current_->decoder, out);
  }
  ListEnd end() const final { return end_; }

 protected:
  struct Current {
    std::span<const std::uint8_t> data;
    std::uint64_t size;
    std::uint16_t crc;
    Decoder decoder;
  };
  std::nullopt_t Stop(ListEnd why) {
    end_ = why;
    return std::nullopt;
  }

  ListEnd end_ = ListEnd::kNotYet;
  std::optional<Current> current_;
};

}  // namespace zarf::archives::internal

#endif  // ZARF_ARCHIVES_MEMBERS_INTERNAL_H_
