// ARC's methods: run coding (3), squeezing (4), crunching (5 to 8) and squashing (9), and the
// CRC-16 that ARC and ZOO keep.
#include <algorithm>
#include <array>
#include <cstring>

#include "archives/decoders.h"
#include "archives/dos_crc.h"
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

/// The string table of ARC's older crunching: 4096 slots, each string placed by a hash of its
/// prefix code and last byte; a slot taken sends it along that slot's chain, then 101 slots on
/// and forward to the first free one.
class HashedTable {
 public:
  static constexpr std::uint16_t kNoPrefix = 0xFFFF;
  static constexpr std::size_t kSlots = 4096;

  explicit HashedTable(bool new_hash) : new_hash_(new_hash) {
    for (unsigned c = 0; c < 256; ++c) Add(kNoPrefix, static_cast<std::uint8_t>(c));
  }
  bool used(std::size_t code) const { return used_[code]; }
  std::uint16_t prefix(std::size_t code) const { return prefix_[code]; }
  std::uint8_t last(std::size_t code) const { return last_[code]; }

  /// Adds a string while a slot is free (each loop below ends: chains never close on themselves,
  /// and a free slot exists).
  void Add(std::uint16_t prefix, std::uint8_t last) {
    if (count_ == kSlots) return;
    std::size_t slot = Hash(prefix, last);
    if (used_[slot]) {
      for (std::size_t steps = 0; next_[slot] != 0 && steps < kSlots; ++steps) slot = next_[slot];
      std::size_t free = (slot + 101) & 0xFFF;
      while (used_[free]) free = (free + 1) & 0xFFF;
      next_[slot] = static_cast<std::uint16_t>(free);
      slot = free;
    }
    used_[slot] = true;
    next_[slot] = 0;
    prefix_[slot] = prefix;
    last_[slot] = last;
    ++count_;
  }

 private:
  std::size_t Hash(std::uint16_t prefix, std::uint8_t last) const {
    const std::uint32_t sum = (prefix + last) & 0xFFFFu;
    if (new_hash_) return (sum * 15073u) & 0xFFF;
    const std::uint32_t mid = (sum | 0x0800u) & 0xFFFFu;
    return ((mid * mid) >> 6) & 0xFFF;  // the middle bits of the square
  }

  bool new_hash_;
  std::size_t count_ = 0;
  std::array<bool, kSlots> used_{};
  std::array<std::uint16_t, kSlots> next_{};
  std::array<std::uint16_t, kSlots> prefix_{};
  std::array<std::uint8_t, kSlots> last_{};
};

/// ARC's older crunching into `sink`: 12-bit codes, two in three bytes, most significant first.
template <typename Sink>
void HashedLzw(std::span<const std::uint8_t> in, bool new_hash, Sink& sink) {
  HashedTable table(new_hash);
  std::array<std::uint8_t, HashedTable::kSlots + 1> stack{};
  std::size_t pos = 0;
  int nibble = -1;  // the low half of a pair's middle byte, once its first code is read
  const auto next_code = [&]() -> int {
    if (nibble >= 0) {
      if (pos == in.size()) return -1;
      const int code = nibble << 8 | in[pos++];
      nibble = -1;
      return code;
    }
    if (in.size() - pos < 2) return -1;
    const int code = in[pos] << 4 | in[pos + 1] >> 4;
    nibble = in[pos + 1] & 15;
    pos += 2;
    return code;
  };
  int old_code = next_code();
  if (old_code < 0 || table.prefix(static_cast<std::size_t>(old_code)) != HashedTable::kNoPrefix) {
    return;  // damaged: the first code is a byte
  }
  std::uint8_t fin_char = table.last(static_cast<std::size_t>(old_code));
  if (!sink.Put(fin_char)) return;
  for (;;) {
    const int in_code = next_code();
    if (in_code < 0) return;
    auto code = static_cast<std::size_t>(in_code);
    std::size_t depth = 0;
    if (!table.used(code)) {  // the string about to be added: the last one and its first byte
      stack[depth++] = fin_char;
      code = static_cast<std::size_t>(old_code);
    }
    while (table.prefix(code) != HashedTable::kNoPrefix) {
      if (depth == stack.size() - 1) return;
      stack[depth++] = table.last(code);
      code = table.prefix(code);
      if (!table.used(code)) return;  // damaged
    }
    fin_char = table.last(code);
    stack[depth++] = fin_char;
    while (depth > 0) {
      if (!sink.Put(stack[--depth])) return;
    }
    table.Add(static_cast<std::uint16_t>(old_code), fin_char);
    old_code = in_code;
  }
}

}  // namespace

DecodeResult UnCrunch5(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  OutSink sink(out);
  if (out.empty()) return {ReadStatus::kOk, 0};
  HashedLzw(in, false, sink);
  return sink.Result();
}

DecodeResult UnCrunch6(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  OutSink sink(out);
  if (out.empty()) return {ReadStatus::kOk, 0};
  Rle90Sink rle(sink);
  HashedLzw(in, false, rle);
  return sink.Result();
}

DecodeResult UnCrunch7(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  OutSink sink(out);
  if (out.empty()) return {ReadStatus::kOk, 0};
  Rle90Sink rle(sink);
  HashedLzw(in, true, rle);
  return sink.Result();
}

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
  return dos::Crc16(crc, bytes);
}

}  // namespace zarf::archives
