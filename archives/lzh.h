// The LZH/LHA member reader over Debian's liblhasa: lists the members of an archive in a byte
// span (every header level, 0 to 3) and decodes them into a buffer of the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "archives/dos_member.h"

namespace zarf::dos {

// Reads the LZH archive in bytes (liblhasa also steps over a self-extractor's stub of up to
// 64 KiB). The reader keeps a view of bytes, which must outlive it. Methods: every one liblhasa
// decodes (-lh0-, -lh1-, -lh4- to -lh7-, -lhx-, LArc's -lz4-/-lz5-/-lzs-, PMarc's -pm0- to
// -pm2-); the others (-lh2-, -lh3-, ...) are listed with supported false.
// Names: '/' between the parts of a path (as liblhasa makes them), letters in their stored case.
// liblhasa allocates: a header grows with the header bytes it reads from the span (one extended
// header at most 1 MiB ahead of the data that fills it), so a header costs at most the span's
// size plus 1 MiB; a member's decoder has a fixed window (at most 64 KiB) and is freed at the
// next member. Times: levels 2 and 3 store Unix seconds; levels 0 and 1 a DOS time, read as UTC.
// Not safe to share between threads; separate readers (even over the same bytes) are.
class LzhReader {
 public:
  explicit LzhReader(std::span<const std::uint8_t> bytes);
  ~LzhReader();
  LzhReader(const LzhReader&) = delete;
  LzhReader& operator=(const LzhReader&) = delete;

  // The next member's header, or nullopt at the end of the archive or at a header liblhasa
  // cannot read (a damaged one, or no archive at all: liblhasa does not tell them apart). Each
  // call consumes a header's bytes.
  std::optional<MemberHeader> Next();

  // Decodes the member Next gave last into out, at most out.size() bytes: kLimit when the
  // member is larger (out then holds its first bytes), kOk when its length and CRC-16 match.
  // Once per member; a second call gives kDamaged with no bytes.
  ReadResult Read(std::span<std::uint8_t> out);

  struct Stream;  // the byte span behind liblhasa's input stream callbacks

 private:
  std::unique_ptr<Stream> stream_;
  struct Lhasa;
  std::unique_ptr<Lhasa> lhasa_;
  std::optional<MemberHeader> current_;
  std::uint16_t crc_ = 0;
  bool read_ = false;
};

}  // namespace zarf::dos
