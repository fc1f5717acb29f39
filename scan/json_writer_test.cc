// The streaming JSON writer against nlohmann-json's compact dump of the same values.
#include "scan/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "scan/format.h"

namespace zarf::scan {
namespace {

using Json = nlohmann::ordered_json;

// Indent -1 gives the compact one-line form, and false keeps characters beyond ASCII as UTF-8. The
// replace handler substitutes invalid bytes where the default would throw.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonWriterTest, HostileStringsAsNlohmannWritesThem) {
  // The NUL case passes its length, since a plain literal would end at the NUL. The literal before
  // "ber" is split because b and e are hex digits and would join the \xbc escape.
  const std::string cases[] = {
      "",
      "plain.zip",
      "quote\" backslash\\ slash/",
      std::string("nul\0byte", 8),
      "\x01\x07\x08\x09\x0a\x0b\x0c\x0d\x1b\x1f",
      "del\x7f c1\xc2\x9b rlo\xe2\x80\xae bom\xef\xbb\xbf",
      "\xf0\x9f\x98\x80 \xc3\xbc" "ber",
      "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf",  // U+D7FF, U+E000, U+10FFFF
  };
  for (const std::string& text : cases) {
    std::string out;
    AppendJsonString(out, text);
    EXPECT_EQ(out, Dump(Json(text))) << text;
  }
}

TEST(JsonWriterTest, LiteralEscapes) {
  std::string out;
  // Eight bytes fill exactly one word, so AppendJsonString meets them in its word check first and
  // must then fall back to single bytes.
  AppendJsonString(out, std::string("a\"b\\c\x01\x1f\x7f", 8));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\u0001\\u001f\x7f\"");
}

// Random rows of the scanner's shape: strings of random bytes made valid UTF-8, numbers at
// their edges, nulls, booleans, an array of strings, a nested object.
TEST(JsonWriterTest, RandomRowsAsNlohmannWritesThem) {
  // The fixed seed repeats the same rows on each run, so a failing round can be reproduced.
  std::mt19937_64 random(20261222);
  auto text = [&] {
    std::string bytes(random() % 24, '\0');
    for (char& c : bytes) {
      // Mostly the bytes that need care: controls, quotes, backslashes, high bytes.
      static constexpr char kPicks[] = "\"\\\x01\x1f\x7f\xc2\x9b\xe2\x80\xae\xf0\x9f\xff/a";
      // The size less one leaves out the literal's terminating NUL.
      c = random() % 3 == 0 ? static_cast<char>(random()) : kPicks[random() % (sizeof kPicks - 1)];
    }
    return ReplaceInvalidUtf8(bytes);
  };
  const std::int64_t numbers[] = {0, 1, -1, 200, 210, std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min()};
  for (int round = 0; round < 2000; ++round) {
    Json j = Json::object();
    std::string out;
    JsonWriter w(out);
    w.BeginObject();
    const int fields = static_cast<int>(random() % 8);
    for (int i = 0; i < fields; ++i) {
      std::string key = text();
      // Checked before Key, because the writer cannot take back a key it has appended.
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
        // Zero to three strings, so empty arrays occur too. In the writer the row uses bit 0 of
        // has_items_ and this array bit 1; a later array or inner object in the row reuses bit 1,
        // so Open must clear it or the first item would get a comma.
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
    // Stops at the first differing round.
    ASSERT_EQ(out, Dump(j)) << "round " << round;
  }
}

}  // namespace
}  // namespace zarf::scan
