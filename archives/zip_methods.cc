// ZIP's methods of the PKZIP 0.9 and 1.x era: shrink (1), reduce (2 to 5) and implode (6).
#include <algorithm>
#include <array>

#include "archives/decoders.h"
#include "archives/sinks.h"

namespace zarf::archives {
namespace {

using internal::LsbBits;
using internal::OutSink;

/// A byte `distance` back, or 0 before the start of the output (the window starts zeroed).
std::uint8_t BackOrZero(const OutSink& sink, std::size_t distance) {
  return distance <= sink.size() ? sink.Back(distance) : 0;
}

/// A Shannon-Fano code as implode stores it: lengths 1 to 16 for every symbol, codes given from
/// the longest length down (within a length, the highest symbol first), each stored from its
/// most significant bit in a stream read least significant bit first.
template <std::size_t N>
class ShannonFano {
 public:
  /// Reads the packed lengths (a byte of count - 1, then bytes of repeat - 1 and length - 1);
  /// false unless they cover exactly N symbols and fit the code space.
  bool Read(std::span<const std::uint8_t> in, std::size_t& pos) {
    if (pos >= in.size()) return false;
    const std::size_t bytes = in[pos++] + 1u;
    if (in.size() - pos < bytes) return false;
    std::array<std::uint8_t, N> lengths{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      const std::uint8_t b = in[pos++];
      const std::size_t repeat = (b >> 4) + 1u;
      if (repeat > N - n) return false;
      std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(n), repeat,
                  static_cast<std::uint8_t>((b & 15) + 1));
      n += repeat;
    }
    if (n != N) return false;
    // Symbols by length, then by value; codes are handed out from the end of that order.
    counts_.fill(0);
    for (const std::uint8_t l : lengths) ++counts_[l];
    std::array<std::uint16_t, 18> at{};
    for (std::size_t l = 1; l <= 16; ++l)
      at[l + 1] = static_cast<std::uint16_t>(at[l] + counts_[l]);
    starts_ = at;
    for (std::size_t s = 0; s < N; ++s) symbols_[at[lengths[s]]++] = static_cast<std::uint16_t>(s);
    // The first (lowest) code of each length, as the codes are given from the longest down:
    // code 0 to the last symbol, each next code one step of its length higher.
    std::uint32_t code = 0;  // in 16-bit units
    std::uint32_t step = 0;
    for (std::size_t l = 16; l >= 1; --l) {
      if (counts_[l] == 0) continue;
      code += step;  // the step of the longer length before it
      step = 1u << (16 - l);
      first_[l] = code >> (16 - l);
      code += step * (counts_[l] - 1u);
      if (code > 0xFFFF) return false;
    }
    return true;
  }
  /// The next symbol, or -1 when the bits run out or match no code.
  int Decode(LsbBits& bits) const {
    std::uint32_t v = 0;
    for (std::size_t l = 1; l <= 16; ++l) {
      const int bit = bits.Get(1);
      if (bit < 0) return -1;
      v = v << 1 | static_cast<std::uint32_t>(bit);
      if (counts_[l] != 0 && v >= first_[l] && v - first_[l] < counts_[l]) {
        // Higher codes go to lower symbols of the length.
        const std::size_t index = starts_[l] + counts_[l] - 1u - (v - first_[l]);
        return index < N ? symbols_[index] : -1;
      }
    }
    return -1;
  }

 private:
  std::array<std::uint16_t, 17> counts_{};
  std::array<std::uint16_t, 18> starts_{};
  std::array<std::uint32_t, 17> first_{};
  std::array<std::uint16_t, N> symbols_{};
};

}  // namespace

DecodeResult Unshrink(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  constexpr int kCodes = 1 << 13;
  constexpr std::int16_t kFree = -1;
  OutSink sink(out);
  if (out.empty()) return {ReadStatus::kOk, 0};
  std::array<std::int16_t, kCodes> parent{};
  std::array<std::uint8_t, kCodes> value{};
  std::array<std::uint8_t, kCodes + 1> stack{};
  parent.fill(kFree);
  for (int c = 0; c < 256; ++c) {
    parent[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(c);  // a root: its own
    value[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
  }
  parent[256] = 256;  // the control code is never free
  const auto free_slot = [&](int from) {
    while (from < kCodes && parent[static_cast<std::size_t>(from)] != kFree) ++from;
    return from;
  };
  LsbBits bits(in);
  int width = 9;
  int next_free = 257;
  int prev = bits.Get(width);
  if (prev < 0 || prev > 255) return sink.Result();
  if (!sink.Put(static_cast<std::uint8_t>(prev))) return sink.Result();
  for (;;) {
    int code = bits.Get(width);
    if (code < 0) return sink.Result();
    if (code == 256) {
      const int control = bits.Get(width);
      if (control == 1 && width < 13) {
        ++width;
      } else if (control == 2) {
        // Partial clear: free every entry that is no other entry's prefix.
        std::array<bool, kCodes> is_prefix{};
        for (int c = 257; c < kCodes; ++c) {
          const std::int16_t p = parent[static_cast<std::size_t>(c)];
          if (p != kFree && p > 256) is_prefix[static_cast<std::size_t>(p)] = true;
        }
        for (int c = 257; c < kCodes; ++c) {
          if (!is_prefix[static_cast<std::size_t>(c)]) parent[static_cast<std::size_t>(c)] = kFree;
        }
        next_free = free_slot(257);
      } else {
        return sink.Result();  // damaged: no such control
      }
      continue;
    }
    std::size_t depth = 0;
    int walk = code;
    // A code of the entry about to be made: prev's string and its own first byte, which goes
    // to the bottom of the stack once the walk has found it.
    const bool not_yet = parent[static_cast<std::size_t>(code)] == kFree;
    if (not_yet) {
      if (code != next_free) return sink.Result();  // damaged: a code not in the table
      walk = prev;
      ++depth;
    }
    // Each entry's chain ends at a byte; a chain as long as the table is damaged.
    while (walk > 255) {
      if (depth >= stack.size() - 1 || parent[static_cast<std::size_t>(walk)] == kFree) {
        return sink.Result();
      }
      stack[depth++] = value[static_cast<std::size_t>(walk)];
      walk = parent[static_cast<std::size_t>(walk)];
    }
    const auto first = static_cast<std::uint8_t>(walk);
    stack[depth++] = first;
    if (not_yet) stack[0] = first;
    while (depth > 0) {
      if (!sink.Put(stack[--depth])) return sink.Result();
    }
    if (next_free < kCodes) {
      parent[static_cast<std::size_t>(next_free)] = static_cast<std::int16_t>(prev);
      value[static_cast<std::size_t>(next_free)] = first;
      next_free = free_slot(next_free + 1);
    }
    prev = code;
  }
}

DecodeResult Unreduce(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, int factor) {
  if (factor < 1 || factor > 4) return {ReadStatus::kUnsupported, 0};
  OutSink sink(out);
  if (out.empty()) return {ReadStatus::kOk, 0};
  LsbBits bits(in);
  // Follower sets, from byte 255 down to 0.
  std::array<std::array<std::uint8_t, 32>, 256> followers{};
  std::array<std::uint8_t, 256> count{};
  for (int j = 255; j >= 0; --j) {
    const int n = bits.Get(6);
    if (n < 0 || n > 32) return sink.Result();
    count[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(n);
    for (int i = 0; i < n; ++i) {
      const int b = bits.Get(8);
      if (b < 0) return sink.Result();
      followers[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(b);
    }
  }
  const auto index_bits = [](int n) {  // bits that hold n - 1, at least 1
    int b = 1;
    while ((1 << b) < n) ++b;
    return b;
  };
  const int mask = (1 << (8 - factor)) - 1;
  int last = 0;
  int state = 0;
  int v = 0;
  int length = 0;
  for (;;) {
    int c;
    const int n = count[static_cast<std::size_t>(last)];
    if (n == 0) {
      c = bits.Get(8);
    } else {
      const int literal = bits.Get(1);
      if (literal < 0) return sink.Result();
      if (literal == 1) {
        c = bits.Get(8);
      } else {
        const int i = bits.Get(index_bits(n));
        if (i < 0 || i >= n) return sink.Result();
        c = followers[static_cast<std::size_t>(last)][static_cast<std::size_t>(i)];
      }
    }
    if (c < 0) return sink.Result();
    last = c;
    switch (state) {
      case 0:
        if (c == 144) {
          state = 1;
        } else if (!sink.Put(static_cast<std::uint8_t>(c))) {
          return sink.Result();
        }
        break;
      case 1:
        if (c == 0) {
          state = 0;
          if (!sink.Put(144)) return sink.Result();
        } else {
          v = c;
          length = c & mask;
          state = length == mask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default: {
        const auto distance = static_cast<std::size_t>((v >> (8 - factor)) * 256 + c + 1);
        for (int k = 0; k < length + 3; ++k) {
          if (!sink.Put(BackOrZero(sink, distance))) return sink.Result();
        }
        state = 0;
        break;
      }
    }
  }
}

DecodeResult Explode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                     std::uint16_t flags) {
  OutSink sink(out);
  if (out.empty()) return {ReadStatus::kOk, 0};
  const bool big_window = (flags & 2) != 0;
  const bool literal_tree = (flags & 4) != 0;
  ShannonFano<256> literals;
  ShannonFano<64> lengths;
  ShannonFano<64> distances;
  std::size_t pos = 0;
  if ((literal_tree && !literals.Read(in, pos)) || !lengths.Read(in, pos) ||
      !distances.Read(in, pos)) {
    return sink.Result();
  }
  LsbBits bits(in.subspan(pos));
  const int low_bits = big_window ? 7 : 6;
  const int min_match = literal_tree ? 3 : 2;
  for (;;) {
    const int kind = bits.Get(1);
    if (kind < 0) return sink.Result();
    if (kind == 1) {
      const int c = literal_tree ? literals.Decode(bits) : bits.Get(8);
      if (c < 0 || !sink.Put(static_cast<std::uint8_t>(c))) return sink.Result();
      continue;
    }
    const int low = bits.Get(low_bits);
    const int high = distances.Decode(bits);
    int length = lengths.Decode(bits);
    if (low < 0 || high < 0 || length < 0) return sink.Result();
    if (length == 63) {
      const int more = bits.Get(8);
      if (more < 0) return sink.Result();
      length += more;
    }
    length += min_match;
    const auto distance = static_cast<std::size_t>((high << low_bits | low) + 1);
    for (int k = 0; k < length; ++k) {
      if (!sink.Put(BackOrZero(sink, distance))) return sink.Result();
    }
  }
}

}  // namespace zarf::archives
