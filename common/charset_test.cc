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
      {"Ben\xF6tigter", "Ben\xC3\xB6tigter"},              // ö, Latin-1
      {"Gesch\x81tzt", "Gesch\xC3\xBCtzt"},                // 81: the code page 437 ü
      {"\x80\x8D\x8F\x90\x9D", "\xE2\x82\xAC\xC3\xAC\xC3\x85\xC3\x89\xC2\xA5"},  // € ì Å É ¥
      {"\x9F\xA0\xFF", "\xC5\xB8\xC2\xA0\xC3\xBF"},        // Ÿ, no-break space, ÿ
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Windows1252ToUtf8(c.text), c.utf8) << c.text;
}

}  // namespace
}  // namespace zarf::internal
