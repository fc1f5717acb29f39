// Tests of the Windows-1252 to UTF-8 conversion of the program's texts.
#include "common/charset.h"

#include <gtest/gtest.h>

namespace zarf::internal {
namespace {

TEST(CharsetTest, ProgramTextsAsUtf8) {
  const struct {
    std::string_view text;
    std::string_view utf8;
  } cases[] = {
      {"ZIP", "ZIP"},
      {"Ben\xF6tigter", "Ben\xC3\xB6tigter"},  // ö, Latin-1
      {"Gesch\x81tzt", "Gesch\xC3\xBCtzt"},    // 81: the code page 437 ü
      {"\x80\x8D\x8F\x90\x9D", "\xE2\x82\xAC\xC3\xAC\xC3\x85\xC3\x89\xC2\xA5"},  // € ì Å É ¥
      {"\x9F\xA0\xFF", "\xC5\xB8\xC2\xA0\xC3\xBF"},  // Ÿ, no-break space, ÿ
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Windows1252ToUtf8(c.text), c.utf8) << c.text;
}

// Every code of the table: 80 to 9F as Windows-1252 assigns them, the five open codes as code
// page 437 has them (81 u-umlaut, 8D i-grave, 8F A-ring, 90 E-acute, 9D yen); below 80 and from
// A0 up a byte is its own code point (ASCII and Latin-1).
TEST(CharsetTest, EveryCodePoint) {
  const std::uint32_t high[32] = {
      0x20AC, 0x00FC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x00EC, 0x017D, 0x00C5,  // 88..8F
      0x00C9, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x00A5, 0x017E, 0x0178,  // 98..9F
  };
  for (int b = 0; b < 256; ++b) {
    std::uint32_t expected = b >= 0x80 && b < 0xA0 ? high[b - 0x80] : static_cast<std::uint32_t>(b);
    EXPECT_EQ(Windows1252CodePoint(static_cast<unsigned char>(b)), expected) << std::hex << b;
  }
}

}  // namespace
}  // namespace zarf::internal
