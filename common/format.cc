// The message formatter. One pass over the pattern; numbers are built backwards in a buffer of
// 12 characters (a sign and ten digits fit).
#include "common/format.h"

#include <cstddef>

namespace zarf::internal {

namespace {

constexpr std::size_t kMaxWidth = kShortStringMax;
constexpr std::size_t kDigitBufferSize = 12;

struct Digits {
  char buffer[kDigitBufferSize];
  std::size_t start = kDigitBufferSize;

  std::string_view view() const { return {buffer + start, kDigitBufferSize - start}; }
  void Prepend(char c) { buffer[--start] = c; }
};

Digits Decimal(std::int32_t value) {
  Digits d;
  // Work on the magnitude as unsigned so that -2147483648 comes out whole.
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    d.Prepend(static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) d.Prepend('-');
  return d;
}

Digits Hex(std::uint32_t value) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  Digits d;
  do {
    d.Prepend(kHexDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return d;
}

// Appends to `out` while it holds fewer than `limit` bytes.
template <class Out>
void Put(Out& out, char c, std::size_t limit) {
  if (out.size() < limit) out.push_back(c);
}

// Appends as much of `text` as fits below `limit`, in one piece: names run to hundreds of bytes.
template <class Out>
void PutRun(Out& out, std::string_view text, std::size_t limit) {
  std::size_t room = out.size() < limit ? limit - out.size() : 0;
  out.append(text.substr(0, room));
}

template <class Out>
void Format(Out& out, std::string_view pattern, FormatArgs args, std::size_t limit) {
  std::size_t cursor = 0;
  std::size_t i = 0;
  const std::size_t n = pattern.size();
  while (i < n) {
    if (pattern[i] != '%') {
      std::size_t next = pattern.find('%', i);
      if (next == std::string_view::npos) next = n;
      PutRun(out, pattern.substr(i, next - i), limit);
      i = next;
      continue;
    }
    ++i;
    if (i == n) return;  // a lone % at the end writes nothing
    if (pattern[i] == '%') {
      Put(out, '%', limit);
      ++i;
      continue;
    }
    char fill = ' ';
    bool left = false;
    if (pattern[i] == '0') {
      fill = '0';  // not consumed: it is the width's first digit too
    } else if (pattern[i] == '-') {
      left = true;
      ++i;
    }
    std::size_t width = 0;
    while (i < n && pattern[i] >= '0' && pattern[i] <= '9') {
      width = width * 10 + static_cast<std::size_t>(pattern[i] - '0');
      if (width > kMaxWidth) width = kMaxWidth;
      ++i;
    }
    if (i == n) return;  // an unfinished conversion writes nothing
    char letter = pattern[i++];
    if (letter == '#') {
      cursor = width;
      continue;
    }
    FormatArg cell = cursor < args.size() ? args[cursor] : FormatArg{};
    ++cursor;
    Digits digits;
    char single;
    std::string_view value;
    switch (letter | 0x20) {  // the letter's case does not matter
      case 's':
        value = cell.text;
        break;
      case 'd':
        digits = Decimal(cell.number);
        value = digits.view();
        break;
      case 'x':
        digits = Hex(static_cast<std::uint32_t>(cell.number));
        value = digits.view();
        break;
      case 'c':
        single = static_cast<char>(cell.number & 0xFF);
        value = {&single, 1};
        break;
      default:
        break;  // unknown letter: an empty value, only the fill is written
    }
    if (width != 0 && value.size() > width) {
      value = left ? value.substr(0, width) : value.substr(value.size() - width);
    }
    std::size_t pad = width > value.size() ? width - value.size() : 0;
    if (!left)
      for (std::size_t k = 0; k < pad; ++k) Put(out, fill, limit);
    PutRun(out, value, limit);
    if (left)
      for (std::size_t k = 0; k < pad; ++k) Put(out, fill, limit);
  }
}

// Adapts ShortString to the push_back interface used above.
struct ShortStringOut {
  ShortString<>& s;
  std::size_t size() const { return s.size(); }
  void push_back(char c) { s.Append(c); }
  void append(std::string_view text) {
    for (char c : text) s.Append(c);
  }
};

}  // namespace

void FormatText(ShortString<>& result, std::string_view pattern, FormatArgs args) {
  result.SetLength(0);
  ShortStringOut out{result};
  Format(out, pattern, args, kShortStringMax);
}

void FormatText(std::string& result, std::string_view pattern, FormatArgs args) {
  result.clear();
  Format(result, pattern, args, std::string::npos);
}

}  // namespace zarf::internal
