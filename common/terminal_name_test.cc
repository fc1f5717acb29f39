// Tests of the terminal form of file names.
#include "common/terminal_name.h"

#include <gtest/gtest.h>

#include <string>

namespace zarf::internal {
namespace {

// A name is shown as the locale's text, but none of its bytes may act as a control.
TEST(TerminalNameTest, NoByteOfANameActsAsAControl) {
  struct Case {
    const char* name;
    std::string bytes;
    bool utf8;
    std::string shown;
  } cases[] = {
      // UTF-8 locale.
      {"UTF-8 letters as they are", "M\xC3\xBCll \xE2\x82\xAC.zip", true,
       "M\xC3\xBCll \xE2\x82\xAC.zip"},
      {"4-byte sequence", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"Latin-1 byte is invalid UTF-8", "M\xFCll.zip", true, "M\\xFCll.zip"},
      {"controls below 20", std::string("a\tb\rc\nd\a\b\x01\0", 11), true,
       "a\\x09b\\x0Dc\\x0Ad\\x07\\x08\\x01\\x00"},
      {"ESC sequence and DEL", "\x1B[2J\x7F", true, "\\x1B[2J\\x7F"},
      {"8-bit CSI byte", "\2332J", true, "\\x9B2J"},  // \233: the byte 9B
      {"8-bit control code points", "\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0", true,
       "\\xC2\\x80\\xC2\\x9B\\xC2\\x9F\xC2\xA0"},
      {"bidi controls and their neighbours",
       "\xE2\x80\xA9\xE2\x80\xAA\xE2\x80\xAE\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xA6\xE2\x81\xA9\xE2"
       "\x81\xAA",
       true,
       "\xE2\x80\xA9\\xE2\\x80\\xAA\\xE2\\x80\\xAE\xE2\x80\xAF\xE2\x81\xA5\\xE2\\x81\\xA6"
       "\\xE2\\x81\\xA9\xE2\x81\xAA"},
      {"overlong forms", "\xC0\xAF\xE0\x80\xAF", true, "\\xC0\\xAF\\xE0\\x80\\xAF"},
      {"surrogate", "\xED\xA0\x80", true, "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", true, "\\xF4\\x90\\x80\\x80"},
      {"cut sequence, then a letter", "\xE2\x82x", true, "\\xE2\\x82x"},
      {"cut sequence at the end", "a\xC3", true, "a\\xC3"},
      {"backslash passes", "a\\b", true, "a\\b"},
      // Any other locale: the bytes as they are, but the controls below 20, DEL and 80 to 9F.
      {"single-byte letters", "M\xFCll \xA0\xFF", false, "M\xFCll \xA0\xFF"},
      {"80 to 9F", "\x80\x9B\x9F", false, "\\x80\\x9B\\x9F"},
      {"a UTF-8 8-bit control in a single-byte locale", "\xC2\x9B", false, "\xC2\\x9B"},
      {"controls and DEL", "\x1B[0m\r\x7F", false, "\\x1B[0m\\x0D\\x7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalName(c.bytes, c.utf8), c.shown) << c.name;
}

}  // namespace
}  // namespace zarf::internal
