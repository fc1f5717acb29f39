// The DOS-era compression methods as pure decoders with a bounded output: ARC's and PAK's
// packing, squeezing, crunching and squashing, ZOO's LZW and -lh5-, ZIP's shrink, reduce, implode.
// Every function is safe to call from several threads at once: it keeps its state on the stack.
#ifndef ZARF_ARCHIVES_DECODERS_H_
#define ZARF_ARCHIVES_DECODERS_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace zarf::archives {

/// How a decode ended. kOk: `out` is full with the member's bytes. kDamaged: the input ended
/// early or held a code that no encoder writes (or, for a member, its check value differed).
/// kUnsupported: a method or variant this library does not decode. kLimit: the member is larger
/// than the caller's bound (the first bound bytes are in `out`).
enum class ReadStatus : std::uint8_t { kOk, kDamaged, kUnsupported, kLimit };

struct DecodeResult {
  ReadStatus status = ReadStatus::kOk;
  std::size_t produced = 0;  // bytes written to the front of `out`
  bool operator==(const DecodeResult&) const = default;
};

// Each decoder reads `in` and writes exactly out.size() bytes (the member's declared size, or the
// caller's bound below it) unless the input runs out first or holds a code out of place
// (kDamaged, with the bytes decoded so far). It allocates nothing (its fixed tables, at most
// 40 KiB, are on the stack; the output is its window), and each of its loops consumes input or
// produces output.

/// ARC method 3: runs of a byte coded as 0x90 and a count (0x90 0 is 0x90 itself).
DecodeResult UnRle90(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
/// ARC method 4: a Huffman tree of up to 256 nodes, then codes for the run-coded bytes.
DecodeResult Unsqueeze(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
/// ARC methods 5 to 7: LZW of 12-bit codes whose table places each string by a hash (5 and 6:
/// the older hash, 7: the faster one), over run-coded bytes in 6 and 7.
DecodeResult UnCrunch5(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
DecodeResult UnCrunch6(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
DecodeResult UnCrunch7(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
/// ARC method 8: a byte of the code width (12; any other is kUnsupported), then LZW of 9 to 12
/// bits over run-coded bytes.
DecodeResult UnCrunch(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
/// ARC method 9: LZW of 9 to 13 bits, no run coding.
DecodeResult UnSquash(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
/// ZOO method 1: LZW of 9 to 13 bits with a clear and an end code.
DecodeResult UnZooLzw(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
/// ZOO method 2 (-lh5-): LZ77 of an 8 KiB window with static Huffman blocks.
DecodeResult UnLh5(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
/// ZIP method 1 (shrink): LZW of 9 to 13 bits with partial clearing.
DecodeResult Unshrink(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
/// ZIP methods 2 to 5 (reduce with factor 1 to 4): follower sets, then run and distance codes.
DecodeResult Unreduce(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, int factor);
/// ZIP method 6 (implode). The flags are the general-purpose bits of the local header: bit 1
/// an 8 KiB window (else 4 KiB), bit 2 three Shannon-Fano trees (literals coded, else two).
DecodeResult Explode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                     std::uint16_t flags);

/// The CRC-16 (polynomial 0xA001, reflected, start 0) that ARC and ZOO keep of a member.
std::uint16_t Crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

}  // namespace zarf::archives

#endif  // ZARF_ARCHIVES_DECODERS_H_
