// Tests of the banner descrambler and its stored constants.
#include "tools/zarf/descramble.h"

#include <gtest/gtest.h>

#include <string>

namespace zarf::internal {
namespace {

// The stored form: the key character added on the alphabet 31..254 at the same key position.
std::string Scramble(std::string_view plain, std::string_view key) {
  std::string out;
  for (std::size_t i = 1; i <= plain.size(); ++i) {
    int p = static_cast<unsigned char>(plain[i - 1]);
    int k = static_cast<unsigned char>(key[i % key.size()]);
    out.push_back(static_cast<char>(((p - 31) + (k - 31)) % 224 + 31));
  }
  return out;
}

TEST(DescrambleTest, KeyPositionsAndAlphabetEdges) {
  struct Case {
    const char* name;
    std::string key, source, expected;
  } cases[] = {
      {"empty source", "KEY", "", ""},
      {"equal to its key character gives 31", "ab", "b", "\x1F"},
      {"one above gives 32", "ab", "c", " "},
      {"one below gives 254", "ab", "a", "\xFE"},
      {"a one-character key serves every position", "!", "\"#$", "\x20\x21\x22"},
      // Key "AB": source 1 uses the key's 2nd character, source 2 its 1st.
      {"cycle of two", "AB", "BBAA", "\x1F\x20\xFE\x1F"},
      // In decimal: (0 - 31) - (255 - 31) + 224 = -31; its remainder by 224 is -31; + 31 = 0.
      {"outside the alphabet, remainder keeps the dividend's sign", "\xFF\xFF",
       std::string(1, '\0'), std::string(1, '\0')},
      // (255 - 31) - (31 - 31) + 224 = 448; 448 % 224 = 0; + 31 = 31: one above the top wraps.
      {"above the alphabet wraps to its bottom", "\x1F\x1F", "\xFF", "\x1F"},
      {"empty key is refused", "", "abc", ""},
  };
  for (const Case& c : cases) {
    DescrambleKey.Assign(c.key);
    EXPECT_EQ(Descramble(c.source).view(), c.expected) << c.name;
  }
}

TEST(DescrambleTest, FourteenCharacterKeyCycles) {
  DescrambleKey.Assign("ABCDEFGHIJKLMN");
  // Position 1 uses the key's 2nd character, 13 its 14th, 14 its 1st, and so on: each source
  // character here is the key character it uses, so each gives 31.
  EXPECT_EQ(Descramble("BCDEFGHIJKLMNABCDEFGHIJKLMNAB").view(), std::string(29, '\x1F'));
  // One position off: each key character one below the one used gives 32, the space.
  EXPECT_EQ(Descramble("CDEFGHIJKLMNOBCDEFGHIJKLMNOB").view(), std::string(28, ' '));
}

TEST(DescrambleTest, OnlyTheFirst80CharactersTakePart) {
  DescrambleKey.Assign("k");
  EXPECT_EQ(Descramble(std::string(100, 'k')).size(), 80u);
}

TEST(DescrambleTest, RoundTripsEveryAlphabetText) {
  const std::string key(BannerKey);
  std::string plain;
  for (int c = 31; c <= 254 && plain.size() < 80; c += 3) plain.push_back(static_cast<char>(c));
  for (std::size_t n = 0; n <= plain.size(); ++n) {
    std::string text = plain.substr(0, n);
    EXPECT_EQ(DescrambleConst(Scramble(text, key)).view(), text) << n;
  }
  std::string top(80, '\xFE');
  EXPECT_EQ(DescrambleConst(Scramble(top, key)).view(), top);
}

TEST(DescrambleTest, StoredConstantsGiveTheBannerTexts) {
  EXPECT_EQ(DescrambleConst(ScrambledVersion).view(), "1.0");
  EXPECT_EQ(DescrambleConst(ScrambledCredit).view(), "21.12.2026");
  DescrambleKey.Assign("x");  // DescrambleConst loads its key itself
  EXPECT_EQ(DescrambleConst(ScrambledVersion).view(), "1.0");
}

}  // namespace
}  // namespace zarf::internal
