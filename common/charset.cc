// Windows-1252 program texts as Unicode.
#include "common/charset.h"

#include <algorithm>

namespace zarf::internal {

namespace {

// Unicode code points of the bytes 80 to 9F hex; A0 to FF are Latin-1.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0x00FC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87 (81: cp437 ü)
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x00EC, 0x017D, 0x00C5,  // 88..8F (8D ì, 8F Å)
    0x00C9, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97 (90: cp437 É)
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x00A5, 0x017E, 0x0178,  // 98..9F (9D: cp437 ¥)
};

}  // namespace

std::uint32_t Windows1252CodePoint(unsigned char b) {
  return b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : b;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Windows1252ToUtf8(std::string_view text) {
  // ASCII is the same in both: most texts are copied as they are.
  const auto beyond_ascii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  const auto first = std::find_if(text.begin(), text.end(), beyond_ascii);
  std::string out(text.begin(), first);
  if (first == text.end()) return out;
  out.reserve(text.size() + 8);
  for (auto c = first; c != text.end(); ++c) {
    AppendUtf8(out, Windows1252CodePoint(static_cast<unsigned char>(*c)));
  }
  return out;
}

}  // namespace zarf::internal
