// Tests of ShortString and the substring search.
#include "common/short_string.h"

#include <gtest/gtest.h>

#include <string>

namespace zarf::internal {
namespace {

// Checks that ShortString cuts at its declared capacity, keeps its unused cells and compares by
// content, and that Pos counts from 1. Each test builds its own strings, so their order is free.
TEST(ShortStringTest, AssignKeepsWhatFits) {
  ShortString<4> ext(".ARXE");
  EXPECT_EQ(ext.view(), ".ARX");
  ShortString<> full(std::string(300, 'x'));
  EXPECT_EQ(full.size(), 255u);
  ext.Assign("");
  EXPECT_TRUE(ext.empty());
}

TEST(ShortStringTest, CellsBeyondTheLengthStayZeroAndSurviveSetLength) {
  ShortString<> s;
  for (std::size_t pos = 1; pos <= s.capacity(); ++pos) EXPECT_EQ(s.ByteAt(pos), 0) << pos;
  s.Assign("abc");
  // Assign wrote three cells only; the longer length exposes cells 4 and 5, still 0 from
  // construction.
  s.SetLength(5);
  // The explicit length 5 keeps the two zero bytes, where a plain literal would end at the first.
  EXPECT_EQ(s.view(), std::string_view("abc\0\0", 5));
}

TEST(ShortStringTest, EqualityComparesLengthAndBytes) {
  EXPECT_TRUE(ShortString<>("unbekannt") == ShortString<80>("unbekannt"));
  EXPECT_FALSE(ShortString<>("unbekannt") == ShortString<>("Unbekannt"));
  EXPECT_FALSE(ShortString<>("ab") == ShortString<>("abc"));
}

TEST(PosTest, FirstOccurrenceOneBased) {
  struct Case {
    std::string_view pattern, text;
    std::size_t expected;
  } cases[] = {
      {"PK", "PK\x03\x04", 1},
      {"b", "abcb", 2},    // the first occurrence counts
      {"cd", "abc", 0},    // would run past the end
      {"abcd", "abc", 0},  // longer than the text
      {"", "abc", 0},      // empty pattern
      {"a", "", 0},
      {"pk", "PK", 0},  // case matters
      {std::string_view("\0\0", 2), std::string_view("a\0\0", 3), 2},
  };
  // Pos adds 1 to the index found, so "b" in "abcb" gives 2 and 0 is left to mean no match.
  for (const Case& c : cases) EXPECT_EQ(Pos(c.pattern, c.text), c.expected) << c.pattern;
}

}  // namespace
}  // namespace zarf::internal
