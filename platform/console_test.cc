// Tests of the console queue and of the terminal rendering.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

namespace zarf::internal {
namespace {

// Checks the output queue and the terminal rendering against fixed byte strings. The queue
// outlives a single test, so its test empties it before the first write and again at the end. The
// rendering is asked case by case from a table, with the locale passed in as a flag.
TEST(ConsoleTest, QueuesBytesWithCrLfLineEnds) {
  ConsoleDiscard();
  ConsoleWrite("a\n");
  ConsoleWriteLine("b");
  EXPECT_EQ(ConsolePending(), "a\nb\r\n");
  ConsoleWriteName("\x1B\x9B\xC3\xBC");  // a name is queued as its bytes
  EXPECT_EQ(ConsolePending(), "a\nb\r\n\x1B\x9B\xC3\xBC");
  ConsoleDiscard();
  EXPECT_EQ(ConsolePending(), "");
}

TEST(RenderForTerminalTest, ShowsWhatTheConsoleWindowShows) {
  struct Case {
    const char* name;
    // A std::string built with a length keeps a NUL inside it. The count 10 in the case of the
    // other controls takes in the literal's closing NUL after nine written bytes.
    std::string bytes;
    bool utf8;
    std::string shown;
  } cases[] = {
      {"CR LF is one line end", "ab\r\ncd\r\n", true, "ab\ncd\n"},
      {"LF alone is dropped", "\n   x\n\r\n", true, "   x\n"},
      {"report line's CR LF LF", "x\r\n\n y \r\n", true, "x\n y \n"},
      {"BS takes back a character", "abc\bd", true, "abd"},
      {"BS at column 1 does nothing", "a\r\bb", true, "a\nb"},
      {"BS takes back a whole UTF-8 letter", "G\xFC\b!", true, "G!"},
      {"BS in a single-byte locale", "Ga\x81\b!", false, "Ga!"},
      {"BEL passes", "\a", true, "\a"},
      {"other controls are dropped", std::string("a\x01\x1B[31m\t\x7F", 10), true, "a[31m"},
      {"NUL is dropped", std::string("a\0b", 3), true, "ab"},
      {"Latin-1 letters", "Ben\xF6tigter", true, "Ben\xC3\xB6tigter"},
      {"Windows-1252 euro", "\x80", true, "\xE2\x82\xAC"},
      {"81 shows the code page 437 u-umlaut", "Gesch\x81tzt", true, "Gesch\xC3\xBCtzt"},
      {"8D 8F 90 9D as code page 437", "\x8D\x8F\x90\x9D", true,
       "\xC3\xAC\xC3\x85\xC3\x89\xC2\xA5"},
      {"9F", "\x9F", true, "\xC5\xB8"},
      {"FF", "\xFF", true, "\xC3\xBF"},
      {"single-byte locale passes high bytes", "Ben\xF6tigter \x81", false, "Ben\xF6tigter \x81"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch; the name tells which case it was.
  for (const Case& c : cases) EXPECT_EQ(RenderForTerminal(c.bytes, c.utf8), c.shown) << c.name;
}

}  // namespace
}  // namespace zarf::internal
