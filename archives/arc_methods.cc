// ARC's methods: run coding (3), squeezing (4), crunching (8) and squashing (9), and the CRC-16
// that ARC and ZOO keep.
#include <algorithm>
#include <array>
#include <cstring>

#include "archives/decoders.h"
#include "archives/sinks.h"

namespace zarf::archives {
namespace {

using internal::LsbBits;
using internal::OutSink;
using internal::Rle90Sink;

/// The codes of ARC's LZW as the compress program groups them: a group of n_bits bytes holds
/// eight codes, and when the width grows or a clear code comes the rest of the group is skipped.
class GroupedCodes {
 public:
  GroupedCodes(std::span<const std::uint8_t> in, int max_bits)
      : in_(in), max_bits_(max_bits), max_max_code_(1 << max_bits) {}
  int width() const { return n_bits_; }
  void Clear() { clear_ = true; }
  /// The next code for a table whose next free entry is `free_entry`, or -1 at the end.
  int Get(int free_entry) {
    if (clear_ || offset_ >= size_ || free_entry > max_code_) {
      if (free_entry > max_code_ && n_bits_ < max_bits_) {
        ++n_bits_;
        max_code_ = n_bits_ == max_bits_ ? max_max_code_ : (1 << n_bits_) - 1;
      }
      if (clear_) {
        n_bits_ = 9;
        max_code_ = (1 << 9) - 1;
        clear_ = false;
      }
      const std::size_t take = std::min(static_cast<std::size_t>(n_bits_), in_.size() - pos_);
      if (take == 0) return -1;
      std::memset(group_.data(), 0, group_.size());
      std::memcpy(group_.data(), in_.data() + pos_, take);
      pos_ += take;
      offset_ = 0;
      size_ = static_cast<int>(take) * 8 - (n_bits_ - 1);
      if (size_ <= 0) return -1;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < n_bits_; ++i) {
      const int bit = offset_ + i;
      value |=
          static_cast<std::uint32_t>((group_[static_cast<std::size_t>(bit >> 3)] >> (bit & 7)) & 1)
          << i;
    }
    offset_ += n_bits_;
    return static_cast<int>(value);
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::array<std::uint8_t, 16> group_{};
  int offset_ = 0;
  int size_ = 0;
  int n_bits_ = 9;
  int max_bits_;
  int max_code_ = (1 << 9) - 1;
  int max_max_code_;
  bool clear_ = false;
};

/// ARC's dynamic LZW (9 to max_bits bits, code 256 clears the table) into `sink`, until the
/// input ends, the sink fills or a code is out of place.
template <typename Sink>
void ArcLzw(std::span<const std::uint8_t> in, int max_bits, Sink& sink) {
  constexpr int kClear = 256;
  constexpr int kFirst = 257;
  std::array<std::uint16_t, 1 << 13> prefix{};
  std::array<std::uint8_t, 1 << 13> suffix{};
  std::array<std::uint8_t, (1 << 13) + 1> stack{};
  for (int c = 0; c < 256; ++c) suffix[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
  const int max_max_code = 1 << max_bits;
  GroupedCodes codes(in, max_bits);
  int free_entry = kFirst;
  int old_code = codes.Get(free_entry);
  if (old_code < 0) return;
  if (old_code >= 256) return;  // damaged: nothing to repeat yet
  std::uint8_t fin_char = static_cast<std::uint8_t>(old_code);
  if (!sink.Put(fin_char)) return;
  for (;;) {
    int code = codes.Get(free_entry);
    if (code < 0) return;
    if (code == kClear) {
      codes.Clear();
      free_entry = kFirst - 1;
      code = codes.Get(free_entry);
      if (code < 0) return;
    }
    const int in_code = code;
    std::size_t depth = 0;
    if (code >= free_entry) {
      if (code > free_entry) return;  // damaged: a code not yet defined
      stack[depth++] = fin_char;
      code = old_code;
    }
    while (code >= 256) {
      if (depth == stack.size() - 1) return;
      stack[depth++] = suffix[static_cast<std::size_t>(code)];
      code = prefix[static_cast<std::size_t>(code)];
    }
    fin_char = static_cast<std::uint8_t>(code);
    stack[depth++] = fin_char;
    while (depth > 0) {
      if (!sink.Put(stack[--depth])) return;
    }
    if (free_entry < max_max_code) {
      prefix[static_cast<std::size_t>(free_entry)] = static_cast<std::uint16_t>(old_code);
      suffix[static_cast<std::size_t>(free_entry)] = fin_char;
      ++free_entry;
    }
    old_code = in_code;
  }
}

}  // namespace

DecodeResult UnRle90(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  OutSink sink(out);
  Rle90Sink rle(sink);
  for (std::size_t i = 0; i < in.size() && !sink.Full(); ++i) rle.Put(in[i]);
  return sink.Result();
}

DecodeResult Unsqueeze(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  OutSink sink(out);
  if (out.empty()) return {ReadStatus::kOk, 0};
  if (in.size() < 2) return {ReadStatus::kDamaged, 0};
  constexpr int kEnd = 256;  // the code that ends the stream
  const int nodes = in[0] | in[1] << 8;
  if (nodes > 256 || in.size() < 2 + 4 * static_cast<std::size_t>(nodes)) {
    return {ReadStatus::kDamaged, 0};
  }
  std::array<std::array<int, 2>, 256> tree{};
  tree[0] = {-(kEnd + 1), -(kEnd + 1)};  // an empty tree: the end code alone
  for (int n = 0; n < nodes; ++n) {
    for (int side = 0; side < 2; ++side) {
      const std::size_t at =
          2 + 4 * static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(side);
      const int v = static_cast<std::int16_t>(in[at] | in[at + 1] << 8);
      if (v >= nodes || v < -(kEnd + 1)) return {ReadStatus::kDamaged, 0};
      tree[static_cast<std::size_t>(n)][static_cast<std::size_t>(side)] = v;
    }
  }
  LsbBits bits(in.subspan(2 + 4 * static_cast<std::size_t>(nodes)));
  Rle90Sink rle(sink);
  for (;;) {
    int node = 0;
    while (node >= 0) {  // each step takes a bit
      const int bit = bits.Get(1);
      if (bit < 0) return sink.Result();
      node = tree[static_cast<std::size_t>(node)][static_cast<std::size_t>(bit)];
    }
    const int value = -(node + 1);
    if (value == kEnd || !rle.Put(static_cast<std::uint8_t>(value))) return sink.Result();
  }
}

DecodeResult UnCrunch(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  OutSink sink(out);
  if (out.empty()) return {ReadStatus::kOk, 0};
  if (in.empty()) return {ReadStatus::kDamaged, 0};
  if (in[0] != 12) return {ReadStatus::kUnsupported, 0};  // ARC writes 12 bits alone
  Rle90Sink rle(sink);
  ArcLzw(in.subspan(1), 12, rle);
  return sink.Result();
}

DecodeResult UnSquash(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  OutSink sink(out);
  if (out.empty()) return {ReadStatus::kOk, 0};
  ArcLzw(in, 13, sink);
  return sink.Result();
}

std::uint16_t Crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  static constexpr auto kTable = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
      t[i] = static_cast<std::uint16_t>(c);
    }
    return t;
  }();
  for (const std::uint8_t b : bytes) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ b) & 0xFFu]);
  }
  return crc;
}

}  // namespace zarf::archives
