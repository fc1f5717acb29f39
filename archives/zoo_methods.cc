// ZOO's methods: LZW of 9 to 13 bits (1) and -lh5- (2), LZ77 of an 8 KiB window with static
// Huffman blocks as LHA writes it too.
#include <array>

#include "archives/decoders.h"
#include "archives/sinks.h"

namespace zarf::archives {
namespace {

using internal::LsbBits;
using internal::MsbBits;
using internal::OutSink;

/// Canonical Huffman codes, most significant bit first, from code lengths (0 = unused), decoded a
/// bit at a time: each step of Decode takes a bit, so a decode ends within 16 bits.
template <std::size_t N>
class Huffman {
 public:
  /// False when the lengths over-subscribe the code space or exceed 16.
  bool Build(const std::array<std::uint8_t, N>& lengths, std::size_t count) {
    single_ = -1;
    counts_.fill(0);
    for (std::size_t i = 0; i < count; ++i) {
      if (lengths[i] > 16) return false;
      ++counts_[lengths[i]];
    }
    counts_[0] = 0;
    int left = 1;
    for (int len = 1; len <= 16; ++len) {
      left = left * 2 - counts_[static_cast<std::size_t>(len)];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, 17> offsets{};
    for (std::size_t len = 1; len < 16; ++len)
      offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + counts_[len]);
    for (std::size_t i = 0; i < count; ++i) {
      if (lengths[i] != 0) symbols_[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
    }
    return true;
  }
  /// A table of one symbol and no bits.
  void Single(int symbol) { single_ = symbol; }
  /// The next symbol, or -1 for bits that no code starts.
  int Decode(MsbBits& bits) const {
    if (single_ >= 0) return single_;
    int code = 0;
    int first = 0;
    int index = 0;
    for (std::size_t len = 1; len <= 16; ++len) {
      code |= static_cast<int>(bits.Get(1));
      const int count = counts_[len];
      if (code - first < count) return symbols_[static_cast<std::size_t>(index + code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  std::array<std::uint16_t, 17> counts_{};
  std::array<std::uint16_t, N> symbols_{};
  int single_ = -1;
};

constexpr int kCodes = 510;  // 256 bytes and 254 match lengths (3 to 256)
constexpr int kLengthCodes = 19;
constexpr int kPositions = 14;  // a window of 2^13: distance classes 0 to 13

/// The lengths of the code-length code (nn of them, counts in nbit bits; after the third, two
/// bits of zero lengths when `special` is 3) or of the position code.
template <std::size_t N>
bool ReadPtLengths(MsbBits& bits, int nn, int nbit, int special, Huffman<N>& table) {
  std::array<std::uint8_t, N> lengths{};
  const int n = static_cast<int>(bits.Get(nbit));
  if (n == 0) {
    const int c = static_cast<int>(bits.Get(nbit));
    if (c >= nn) return false;
    table.Single(c);
    return true;
  }
  if (n > nn) return false;
  int i = 0;
  while (i < n) {
    int c = static_cast<int>(bits.Peek(3));
    if (c == 7) {
      std::uint32_t mask = 1u << 12;
      const std::uint32_t peek = bits.Peek(16);
      while ((peek & mask) != 0 && c < 17) {
        mask >>= 1;
        ++c;
      }
      if (c > 16) return false;
      bits.Skip(c - 3);
    } else {
      bits.Skip(3);
    }
    lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(c);
    if (i == special) {
      int zeros = static_cast<int>(bits.Get(2));
      while (zeros-- > 0 && i < n) lengths[static_cast<std::size_t>(i++)] = 0;
    }
  }
  return table.Build(lengths, static_cast<std::size_t>(nn));
}

bool ReadCodeLengths(MsbBits& bits, const Huffman<kLengthCodes>& pt, Huffman<kCodes>& table) {
  std::array<std::uint8_t, kCodes> lengths{};
  const int n = static_cast<int>(bits.Get(9));
  if (n == 0) {
    const int c = static_cast<int>(bits.Get(9));
    if (c >= kCodes) return false;
    table.Single(c);
    return true;
  }
  if (n > kCodes) return false;
  int i = 0;
  while (i < n) {
    const int c = pt.Decode(bits);
    if (c < 0 || bits.Overrun()) return false;
    if (c <= 2) {
      int zeros = c == 0   ? 1
                  : c == 1 ? static_cast<int>(bits.Get(4)) + 3
                           : static_cast<int>(bits.Get(9)) + 20;
      if (zeros > n - i) return false;
      while (zeros-- > 0) lengths[static_cast<std::size_t>(i++)] = 0;
    } else {
      lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(c - 2);
    }
  }
  return table.Build(lengths, kCodes);
}

}  // namespace

DecodeResult UnZooLzw(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  constexpr int kClear = 256;
  constexpr int kEnd = 257;
  constexpr int kFirstFree = 258;
  constexpr int kMaxBits = 13;
  OutSink sink(out);
  if (out.empty()) return {ReadStatus::kOk, 0};
  std::array<std::uint16_t, 1 << kMaxBits> prefix{};
  std::array<std::uint8_t, 1 << kMaxBits> suffix{};
  std::array<std::uint8_t, (1 << kMaxBits) + 1> stack{};
  LsbBits bits(in);
  int width = 9;
  int max_code = 512;
  int free_code = kFirstFree;
  int old_code = -1;  // none after a clear
  std::uint8_t fin_char = 0;
  for (;;) {
    const int code = bits.Get(width);
    if (code < 0 || code == kEnd) return sink.Result();
    if (code == kClear) {
      width = 9;
      max_code = 512;
      free_code = kFirstFree;
      old_code = -1;
      continue;
    }
    if (old_code < 0) {  // the first code after a clear is a byte
      if (code > 255) return sink.Result();
      old_code = code;
      fin_char = static_cast<std::uint8_t>(code);
      if (!sink.Put(fin_char)) return sink.Result();
      continue;
    }
    int cur = code;
    std::size_t depth = 0;
    if (cur >= free_code) {
      if (cur > free_code) return sink.Result();  // damaged: not yet defined
      stack[depth++] = fin_char;
      cur = old_code;
    }
    while (cur > 255) {
      if (depth == stack.size() - 1) return sink.Result();
      stack[depth++] = suffix[static_cast<std::size_t>(cur)];
      cur = prefix[static_cast<std::size_t>(cur)];
    }
    fin_char = static_cast<std::uint8_t>(cur);
    stack[depth++] = fin_char;
    while (depth > 0) {
      if (!sink.Put(stack[--depth])) return sink.Result();
    }
    if (free_code < (1 << kMaxBits)) {
      prefix[static_cast<std::size_t>(free_code)] = static_cast<std::uint16_t>(old_code);
      suffix[static_cast<std::size_t>(free_code)] = fin_char;
      ++free_code;
      if (free_code >= max_code && width < kMaxBits) {
        ++width;
        max_code <<= 1;
      }
    }
    old_code = code;
  }
}

DecodeResult UnLh5(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  OutSink sink(out);
  if (out.empty()) return {ReadStatus::kOk, 0};
  MsbBits bits(in);
  Huffman<kLengthCodes> pt;
  Huffman<kCodes> codes;
  Huffman<kLengthCodes> positions;
  while (!sink.Full()) {
    std::uint32_t block = bits.Get(16);
    if (bits.Overrun() || block == 0) return sink.Result();
    if (!ReadPtLengths(bits, kLengthCodes, 5, 3, pt) || !ReadCodeLengths(bits, pt, codes) ||
        !ReadPtLengths(bits, kPositions, 4, -1, positions) || bits.Overrun()) {
      return sink.Result();
    }
    for (; block > 0; --block) {  // each symbol writes a byte at least
      const int c = codes.Decode(bits);
      if (c < 0 || bits.Overrun()) return sink.Result();
      if (c < 256) {
        if (!sink.Put(static_cast<std::uint8_t>(c))) return sink.Result();
        continue;
      }
      int length = c - 256 + 3;
      int p = positions.Decode(bits);
      if (p < 0) return sink.Result();
      if (p > 1) p = (1 << (p - 1)) + static_cast<int>(bits.Get(p - 1));
      const auto distance = static_cast<std::size_t>(p) + 1;
      if (bits.Overrun() || distance > sink.size()) return sink.Result();
      while (length-- > 0) {
        if (!sink.Put(sink.Back(distance))) return sink.Result();
      }
    }
  }
  return sink.Result();
}

}  // namespace zarf::archives
