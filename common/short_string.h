// ShortString, the length-carrying byte string of at most 255 bytes that holds every
// text, pattern and the header sample, and Pos, the substring search over it.
#ifndef ZARF_COMMON_SHORT_STRING_H_
#define ZARF_COMMON_SHORT_STRING_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zarf::internal {

/// Largest capacity a ShortString can declare.
inline constexpr std::size_t kShortStringMax = 255;

/// A byte string with a declared capacity. Assigning a longer value keeps only its first
/// `Capacity` bytes. Character positions are 1-based. All cells start as 00, and cells beyond
/// the length keep whatever they held, which SetLength relies on.
template <std::size_t Capacity = kShortStringMax>
class ShortString {
  static_assert(Capacity >= 1 && Capacity <= kShortStringMax);

 public:
  constexpr ShortString() = default;
  constexpr ShortString(std::string_view text) { Assign(text); }  // NOLINT: implicit on purpose

  /// Replaces the contents by the first `Capacity` bytes of `text`.
  constexpr void Assign(std::string_view text) {
    length_ = text.size() < Capacity ? text.size() : Capacity;
    for (std::size_t i = 0; i < length_; ++i) cells_[i] = text[i];
  }

  /// Appends one byte; a full string stays as it is.
  constexpr void Append(char c) {
    if (length_ < Capacity) cells_[length_++] = c;
  }

  /// Sets the length without touching any cell. REQUIRES: n <= Capacity.
  constexpr void SetLength(std::size_t n) { length_ = n; }

  static constexpr std::size_t capacity() { return Capacity; }
  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }

  /// Byte at 1-based position `pos`. REQUIRES: 1 <= pos <= Capacity.
  constexpr std::uint8_t ByteAt(std::size_t pos) const {
    return static_cast<std::uint8_t>(cells_[pos - 1]);
  }

  /// All `Capacity` cells, for reading a block straight into the string.
  constexpr char* cells() { return cells_.data(); }

  constexpr std::string_view view() const { return {cells_.data(), length_}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT

  /// Equal when the lengths and the bytes are the same, whatever the capacities.
  template <std::size_t Other>
  constexpr bool operator==(const ShortString<Other>& other) const {
    return view() == other.view();
  }
  constexpr bool operator==(std::string_view other) const { return view() == other; }

 private:
  std::size_t length_ = 0;
  std::array<char, Capacity> cells_{};
};

/// 1-based position of the first occurrence of `pattern` in `text`, or 0. The whole pattern must
/// lie within the text; an empty pattern gives 0. Bytes compare exactly.
constexpr std::size_t Pos(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return 0;
  std::size_t found = text.find(pattern);
  return found == std::string_view::npos ? 0 : found + 1;
}

}  // namespace zarf::internal

#endif  // ZARF_COMMON_SHORT_STRING_H_
