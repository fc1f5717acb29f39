// The ARJ member reader: finds an archive (also behind a self-extractor's stub), lists its
// members and decodes their bytes (stored, methods 1 to 3 and 4) into a buffer of the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "archives/dos_member.h"

namespace zarf::dos {

// How far FindArj looks for a main header: self-extractor stubs are far smaller.
inline constexpr std::size_t kArjSearchLimit = 1u << 20;

// The offset of the first ARJ main header in the first kArjSearchLimit bytes: the id 0x60 0xEA,
// a basic header of at most 2600 bytes that fits, and its CRC-32 valid. Each candidate costs at
// most 2600 bytes of CRC.
std::optional<std::size_t> FindArj(std::span<const std::uint8_t> bytes);

// Reads the ARJ archive whose main header starts at bytes[0] (FindArj's offset). The reader keeps
// a view of bytes, which must outlive it; it allocates nothing but the names of the headers it
// gives. Not safe to share between threads; separate readers (even over the same bytes) are.
class ArjReader {
 public:
  explicit ArjReader(std::span<const std::uint8_t> bytes);

  // A valid main header at bytes[0]; when false, Next gives nothing.
  bool valid() const { return next_ != kNone; }
  // The main header marks the archive as one volume of several.
  bool multi_volume() const { return multi_volume_; }

  // The next member's header, or nullopt at the end of the archive or at a header that is
  // damaged (damaged() then says so). Each call consumes at least one header's bytes.
  std::optional<MemberHeader> Next();
  bool damaged() const { return damaged_; }

  // Decodes the member Next gave last into out, at most out.size() bytes, never more than the
  // member's declared size. A member that continues in the next volume is read as far as this
  // volume holds it (its part is packed on its own, with its own size and CRC). Bounded: every
  // step consumes input or writes output; no allocation.
  ReadResult Read(std::span<std::uint8_t> out) const;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = kNone;  // the next local header's offset
  bool multi_volume_ = false;
  bool damaged_ = false;
  // The current member, for Read.
  std::optional<MemberHeader> current_;
  std::uint32_t crc_ = 0;
  std::uint8_t method_ = 0;
};

}  // namespace zarf::dos
