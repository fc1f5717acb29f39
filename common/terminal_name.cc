// File names on a terminal, with every byte that could act as a control written as \xNN.
#include "common/terminal_name.h"

#include <cstddef>
#include <cstdint>

namespace zarf::internal {

std::size_t Utf8Sequence(std::string_view bytes, std::uint32_t& cp) {
  auto b0 = static_cast<unsigned char>(bytes[0]);
  std::size_t length;
  std::uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, min = 0x80, cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, min = 0x800, cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, min = 0x10000, cp = b0 & 0x07u;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    auto b = static_cast<unsigned char>(bytes[k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

namespace {

// The 8-bit controls U+0080 to U+009F, and the bidirectional embeddings, overrides and
// isolates that would reorder what follows the name.
bool IsHiddenControl(std::uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

bool ActsAsControl(std::uint32_t cp) { return cp < 0x20 || cp == 0x7F || IsHiddenControl(cp); }

namespace {

void AppendEscaped(std::string& out, unsigned char b) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0x0F]);
}

}  // namespace

std::string TerminalName(std::string_view nameBytes, bool utf8Locale) {
  std::string out;
  out.reserve(nameBytes.size());
  std::size_t i = 0;
  while (i < nameBytes.size()) {
    auto b = static_cast<unsigned char>(nameBytes[i]);
    std::size_t length = 1;
    bool shown;
    if (b < 0x20 || b == 0x7F) {
      shown = false;
    } else if (b < 0x80) {
      shown = true;
    } else if (!utf8Locale) {
      shown = b >= 0xA0;
    } else {
      std::uint32_t cp = 0;
      length = Utf8Sequence(nameBytes.substr(i), cp);
      shown = length > 0 && !IsHiddenControl(cp);
      if (length == 0) length = 1;  // an invalid sequence: escape this byte, then look again
    }
    if (shown) {
      out.append(nameBytes.substr(i, length));
    } else {
      for (std::size_t k = i; k < i + length; ++k) {
        AppendEscaped(out, static_cast<unsigned char>(nameBytes[k]));
      }
    }
    i += length;
  }
  return out;
}

}  // namespace zarf::internal
