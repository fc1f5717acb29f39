// The streaming JSON writer against nlohmann-json's compact dump of the same values.
#include "rows/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "rows/writer.h"

namespace zarf::scan {
namespace {

using Json = nlohmann::ordered_json;

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Strings without the characters that act as controls only on a terminal: as nlohmann writes them.
TEST(JsonWriterTest, StringsAsNlohmannWritesThem) {
  const std::string cases[] = {
      "",
      "plain.zip",
      "quote\" backslash\\ slash/",
      std::string("nul\0byte", 8),
      "\x01\x07\x08\x09\x0a\x0b\x0c\x0d\x1b\x1f",
      "latin \xc2\xa0\xc3\xbc bom\xef\xbb\xbf zwj\xe2\x80\x8d lrm\xe2\x80\x8e",
      "\xf0\x9f\x98\x80 \xc3\xbc"
      "ber",
      "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf",  // U+D7FF, U+E000, U+10FFFF
  };
  for (const std::string& text : cases) {
    std::string out;
    AppendJsonString(out, text);
    EXPECT_EQ(out, Dump(Json(text))) << text;
    out.clear();
    AppendJsonString(out, text, JsonText::kAscii);
    EXPECT_EQ(out, Json(text).dump(-1, ' ', true)) << text;
  }
}

// DEL, U+0080 to U+009F and the bidirectional controls are escapes, in both modes; their
// neighbours are not.
TEST(JsonWriterTest, TerminalControlsAreEscapes) {
  const struct {
    std::string_view text, utf8, ascii;
  } cases[] = {
      {"a\"b\\c\x01\x1f", "\"a\\\"b\\\\c\\u0001\\u001f\"", "\"a\\\"b\\\\c\\u0001\\u001f\""},
      {"\x7f", "\"\\u007f\"", "\"\\u007f\""},
      {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\"\\u0080\\u009b\\u009f\xc2\xa0\"",
       "\"\\u0080\\u009b\\u009f\\u00a0\""},
      {"\xe2\x80\xa9\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf",
       "\"\xe2\x80\xa9\\u202a\\u202e\xe2\x80\xaf\"", "\"\\u2029\\u202a\\u202e\\u202f\""},
      {"\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa",
       "\"\xe2\x81\xa5\\u2066\\u2069\xe2\x81\xaa\"", "\"\\u2065\\u2066\\u2069\\u206a\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\"", "\"\\ud83d\\ude00\""},
  };
  for (const auto& c : cases) {
    std::string utf8, ascii;
    AppendJsonString(utf8, c.text);
    AppendJsonString(ascii, c.text, JsonText::kAscii);
    EXPECT_EQ(utf8, c.utf8) << c.text;
    EXPECT_EQ(ascii, c.ascii) << c.text;
  }
}

// Plain bytes are skipped eight at a time: each byte that needs a look must stop the skip wherever
// it sits, in a word or in the tail behind the words, in runs of one word and of two.
TEST(JsonWriterTest, EachByteAtEachPlaceOfARun) {
  for (std::size_t run : {1, 3, 8, 9, 16, 19}) {
    for (unsigned c = 0; c < 0x7F; ++c) {
      for (std::size_t at = 0; at < run; ++at) {
        std::string text(run, 'a');
        text[at] = static_cast<char>(c);
        std::string out;
        AppendJsonString(out, text);
        EXPECT_EQ(out, Dump(Json(text))) << c << " at " << at;
      }
    }
    for (std::size_t at = 0; at < run; ++at) {
      const std::string before(at, 'a'), after(run - at, 'a');
      std::string del, umlaut, umlaut_ascii;
      AppendJsonString(del, before + "\x7f" + after);
      EXPECT_EQ(del, "\"" + before + "\\u007f" + after + "\"");
      AppendJsonString(umlaut, before + "\xc3\xbc" + after);
      EXPECT_EQ(umlaut, "\"" + before + "\xc3\xbc" + after + "\"");
      AppendJsonString(umlaut_ascii, before + "\xc3\xbc" + after, JsonText::kAscii);
      EXPECT_EQ(umlaut_ascii, "\"" + before + "\\u00fc" + after + "\"");
    }
  }
}

// Random rows of the scanner's shape: strings of random bytes made valid UTF-8, numbers at
// their edges, nulls, booleans, an array of strings, a nested object.
TEST(JsonWriterTest, RandomRowsAsNlohmannWritesThem) {
  std::mt19937_64 random(20261222);
  auto text = [&] {
    std::string bytes(random() % 24, '\0');
    for (char& c : bytes) {
      // Mostly the bytes that need care: controls, quotes, backslashes, high bytes.
      // The terminal's own controls are left to the row test against the general writer.
      static constexpr char kPicks[] = "\"\\\x01\x1f\xc3\xa0\xe2\x82\xac\xf0\x9f\xff/a";
      c = random() % 3 == 0 ? static_cast<char>(random() % 0x7F)
                            : kPicks[random() % (sizeof kPicks - 1)];
    }
    return ReplaceInvalidUtf8(bytes);
  };
  const std::int64_t numbers[] = {0,
                                  1,
                                  -1,
                                  200,
                                  210,
                                  std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min()};
  for (int round = 0; round < 2000; ++round) {
    Json j = Json::object();
    std::string out;
    JsonWriter w(out);
    w.BeginObject();
    const int fields = static_cast<int>(random() % 8);
    for (int i = 0; i < fields; ++i) {
      std::string key = text();
      if (j.contains(key)) continue;  // a document keeps one value per key
      w.Key(key);
      switch (random() % 6) {
        case 0: {
          std::string value = text();
          w.String(value);
          j[key] = value;
          break;
        }
        case 1: {
          std::int64_t value = numbers[random() % std::size(numbers)];
          w.Int(value);
          j[key] = value;
          break;
        }
        case 2:
          w.Null();
          j[key] = nullptr;
          break;
        case 3: {
          bool value = random() % 2 == 0;
          w.Bool(value);
          j[key] = value;
          break;
        }
        case 4: {
          Json array = Json::array();
          w.BeginArray();
          for (int k = static_cast<int>(random() % 4); k > 0; --k) {
            std::string value = text();
            w.String(value);
            array.push_back(value);
          }
          w.EndArray();
          j[key] = array;
          break;
        }
        default: {
          Json inner = Json::object();
          w.BeginObject();
          w.Key("n");
          w.Int(round);
          inner["n"] = round;
          w.EndObject();
          j[key] = inner;
        }
      }
    }
    w.EndObject();
    ASSERT_EQ(out, Dump(j)) << "round " << round;
  }
}

}  // namespace
}  // namespace zarf::scan
