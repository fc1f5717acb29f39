// Tests of the message formatter: every conversion, the width, the flags and the selector.
#include "common/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarf::internal {
namespace {

// Runs FormatText over a table of patterns, arguments and expected texts, each into a 255-byte
// result that already holds other text, so a formatter that appended instead of replacing would
// fail. Two more tests format a 400-byte name, once into a std::string and once into a
// ShortString, and show that the length limit comes from the result's type.
struct FormatCase {
  const char* pattern;
  std::vector<FormatArg> args;
  std::string expected;
};

TEST(FormatTextTest, Conversions) {
  const std::string long_value(300, 'v');
  // A width is exact, not a minimum: "abcdef" under %3s keeps its last three characters, under
  // %-3s its first three. Zeros go in front of a minus sign, so -42 under %05d gives "00-42". The
  // selector before # counts from 0, an empty one means 0, and later conversions go on from the
  // chosen argument.
  const FormatCase cases[] = {
      {"plain text", {}, "plain text"},
      {"100%%", {}, "100%"},
      {"ends in %", {}, "ends in "},
      {"unfinished %5", {}, "unfinished "},
      {"unfinished %-", {}, "unfinished "},
      {"unfinished %0", {}, "unfinished "},
      {"%s", {TextArg("ab")}, "ab"},
      {"%S", {TextArg("ab")}, "ab"},
      {"[%5s]", {TextArg("ab")}, "[   ab]"},
      {"[%-5s]", {TextArg("ab")}, "[ab   ]"},
      {"[%3s]", {TextArg("abcdef")}, "[def]"},
      {"[%-3s]", {TextArg("abcdef")}, "[abc]"},
      {"[%2s]", {TextArg("ab")}, "[ab]"},
      {"[%05s]", {TextArg("ab")}, "[000ab]"},
      {"[%-05s]", {TextArg("ab")}, "[ab   ]"},
      {"%05d", {NumberArg(42)}, "00042"},
      {"%05d", {NumberArg(-42)}, "00-42"},
      {"%-5d|", {NumberArg(-42)}, "-42  |"},
      {"%d", {NumberArg(-1)}, "-1"},
      {"%d", {NumberArg(0)}, "0"},
      {"%D", {NumberArg(2147483647)}, "2147483647"},
      {"%d", {NumberArg(-2147483647 - 1)}, "-2147483648"},
      {"%x", {NumberArg(-1)}, "FFFFFFFF"},
      {"%x", {NumberArg(255)}, "FF"},
      {"%X", {NumberArg(0)}, "0"},
      {"%x", {NumberArg(0x1A2B)}, "1A2B"},
      {"%2x", {NumberArg(0x1A2B)}, "2B"},
      {"%c", {NumberArg(65)}, "A"},
      {"%c", {NumberArg(0x141)}, "A"},  // only the low 8 bits
      {"[%3c]", {NumberArg('z')}, "[  z]"},
      {"%1#%s %0#%s", {TextArg("A"), TextArg("B")}, "B A"},
      {"%#%s%s", {TextArg("A"), TextArg("B")}, "AB"},
      {"%s%#%s", {TextArg("A"), TextArg("B")}, "AA"},
      {"%-3#%s", {TextArg("A"), TextArg("B"), TextArg("C"), TextArg("D")}, "D"},
      {"[%s]", {TextArg({})}, "[]"},
      {"[%4s]", {TextArg({})}, "[    ]"},
      {"[%5q]%s", {TextArg("A"), TextArg("B")}, "[     ]B"},
      {"[%q]%s", {TextArg("A"), TextArg("B")}, "[]B"},
      {"%0-5s", {TextArg("A")}, "5s"},
      {"[%s]", {}, "[]"},  // a conversion beyond the cells reads an empty cell
      {"%d|%s", {NumberArg(7), TextArg("x")}, "7|x"},
      {"%s", {TextArg(long_value)}, std::string(255, 'v')},
      {"[%300s]", {TextArg("ab")}, "[" + std::string(253, ' ') + "ab]"},
  };
  for (const FormatCase& c : cases) {
    ShortString<> result("stale contents");
    FormatText(result, c.pattern, c.args);
    // Rows may spell out more than the result holds. [%300s] lists 1 + 253 + 2 + 1 = 257 bytes,
    // because the width stops at 255; cut here, the text ends in "a".
    std::string expected = c.expected.substr(0, 255);
    EXPECT_EQ(result.view(), expected) << c.pattern;
  }
}

TEST(FormatTextTest, UnlimitedResultKeepsEverything) {
  const std::string name(400, 'n');
  const FormatArg args[] = {TextArg(name), TextArg("ZIP")};
  std::string result = "stale";
  FormatText(result, " \"%s\" %s.", args);
  EXPECT_EQ(result, " \"" + name + "\" ZIP.");
}

TEST(FormatTextTest, ShortResultIsCutAt255) {
  const std::string name(400, 'n');
  const FormatArg args[] = {TextArg(name)};
  ShortString<> result;
  FormatText(result, "<%s>", args);
  // "<" and 254 letters fill the 255 bytes, so the closing ">" is dropped.
  EXPECT_EQ(result.view(), "<" + std::string(254, 'n'));
}

}  // namespace
}  // namespace zarf::internal
