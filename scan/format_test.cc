// The output formats: each quoting rule as a table of cases with its near misses, then whole
// rows in every format and both languages, written out by hand.
#include "scan/format.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "common/terminal_name.h"

namespace zarf::scan {
namespace {

// The backslash has to be escaped along with the controls, or a name that holds the two characters
// \t as text could not be told from one that holds a tab. Comma, quotes and ESC pass unchanged:
// hiding control bytes belongs to the terminal style of AppendRow, not to this function.
TEST(FormatTest, TsvFieldEscapesTabNewlineCarriageReturnAndBackslash) {
  const struct {
    std::string_view text, field;
  } cases[] = {
      {"", ""},
      {"plain name.zip", "plain name.zip"},
      {"a\tb", "a\\tb"},
      {"line\nnext\r", "line\\nnext\\r"},
      {"back\\slash", "back\\\\slash"},
      {"\\t as text", "\\\\t as text"},  // stays apart from an escaped tab
      {"comma, \"quotes\" and \x1B", "comma, \"quotes\" and \x1B"},
  };
  for (const auto& c : cases) EXPECT_EQ(TsvField(c.text), c.field) << c.text;
}

// Quoting is triggered by comma, quote, CR or LF; a tab or a trailing space does not trigger it. A
// lone quote becomes four: the opening one, the doubled one and the closing one. Line breaks
// inside the quotes stay raw.
TEST(FormatTest, CsvFieldQuotesAsRfc4180Says) {
  const struct {
    std::string_view text, field;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"tab\tand space ", "tab\tand space "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\n", "\"lf\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

// The prefixes of "foobar" run through each remainder of the length by three, so two, one and no
// padding characters all occur. The last case gives its length, because a view made from the
// literal alone would end at the NUL after two bytes; its output also uses the alphabet's '/'.
TEST(FormatTest, Base64AsRfc4648Says) {
  const struct {
    std::string_view bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string_view("\xFF\xFE\x00\x80", 4), "//4AgA=="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64(c.bytes), c.text) << c.bytes;
}

// Replacement goes byte by byte, not by sequence: the truncated pair E2 82 gives two U+FFFD, and
// an encoded surrogate gives three. The text after a bad byte is kept, as in "\xE4name".
TEST(FormatTest, InvalidUtf8IsFoundAndEachBadByteReplaced) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    std::string_view bytes;
    bool valid;
    // An owning string, since several expected values are concatenated in the initializer; a view
    // would dangle once those temporaries are gone.
    std::string replaced;
  } cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xC3\xA4\xE2\x82\xAC\xF0\x9D\x84\x9E", true, "\xC3\xA4\xE2\x82\xAC\xF0\x9D\x84\x9E"},
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last code point
      // Near misses.
      {"a\x80z", false, "a" + kReplacement + "z"},                          // a lone continuation
      {"\xFF", false, kReplacement},                                        // never in UTF-8
      {"\xC0\x80", false, kReplacement + kReplacement},                     // overlong NUL
      {"\xE0\x9F\xBF", false, kReplacement + kReplacement + kReplacement},  // overlong
      {"\xED\xA0\x80", false, kReplacement + kReplacement + kReplacement},  // a surrogate
      {"\xF4\x90\x80\x80", false,
       kReplacement + kReplacement + kReplacement + kReplacement},  // beyond U+10FFFF
      {"\xE2\x82", false, kReplacement + kReplacement},             // cut short
      {"\xE4name", false, kReplacement + "name"},                   // Latin-1 ä
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUtf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(ReplaceInvalidUtf8(c.bytes), c.replaced) << c.bytes;
  }
}

TEST(FormatTest, Headers) {
  EXPECT_EQ(Header(Format::kTsv),
            "path\terrorlevel\ttype\tunpacker\texe\tpacker\terror\tpath_b64\n");
  EXPECT_EQ(Header(Format::kCsv), "path,errorlevel,type,unpacker,exe,packer,error,path_b64\r\n");
  EXPECT_EQ(Header(Format::kJsonl), "");
}

// A packed EXE whose name holds every byte that needs quoting somewhere, and one that is not
// valid UTF-8.
Row PackedExe() {
  Row row;
  // The 0xFF cannot be shown as UTF-8, so the shown path loses it and path_b64 must appear. The
  // tab, comma, quotes and LF each trigger a rule in at least one format.
  row.path = "d/a\tb,\"c\"\n\xFF.exe";
  row.result.errorlevel = 200;
  row.result.archive = Archive::kUnknown;
  row.result.exe = true;
  // Two packers, to show how a list is written: joined by " | " in TSV and CSV, an array in JSON.
  row.result.packer = {{Packer::kPklite, "1.15"}, {Packer::kProtect, "4.0"}};
  return row;
}

// The baseline for a row with an error. Its name is plain ASCII, so path_b64 stays empty, and size
// and time are left unset. Other tests replace the path or add a chain and keep the rest.
Row Missing() {
  Row row;
  row.path = "gone.zip";
  row.result.errorlevel = 210;
  row.result.archive = Archive::kNotFound;
  row.error = RowError::kNotFound;
  row.errnum = 2;
  return row;
}

std::string Line(const Row& row, Format format, Language language, bool terminal = false) {
  std::string out;
  // The Style is filled by position: format, language, terminal, utf8Locale. The locale is fixed
  // at UTF-8 and no digests are asked for, so a test of another locale or of digests has to call
  // AppendRow with a Style of its own.
  AppendRow(out, row, {format, language, terminal, true});
  return out;
}

TEST(FormatTest, RowsInEachFormat) {
  const std::string kB64 = "ZC9hCWIsImMiCv8uZXhl";  // base64 of the packed EXE's path
  EXPECT_EQ(Line(PackedExe(), Format::kTsv, Language::kEnglish),
            "d/a\\tb,\"c\"\\n\xEF\xBF\xBD.exe\t200\tunknown\tnone or unknown\ttrue\t"
            "Packed with PKLITE 1.15 | Protected with Protect version 4.0\t\t" +
                kB64 + "\n");
  EXPECT_EQ(Line(PackedExe(), Format::kCsv, Language::kGerman),
            "\"d/a\tb,\"\"c\"\"\n\xEF\xBF\xBD.exe\",200,unbekannt,Keiner oder Unbekannt,true,"
            "Komprimiert mit PKLITE 1.15 | Gesch\xC3\xBCtzt mit Protect Version 4.0,," +
                kB64 + "\r\n");
  EXPECT_EQ(Line(PackedExe(), Format::kJsonl, Language::kGerman),
            "{\"path\":\"d/a\\tb,\\\"c\\\"\\n\xEF\xBF\xBD.exe\",\"errorlevel\":200,"
            "\"type\":\"unbekannt\",\"unpacker\":\"Keiner oder Unbekannt\",\"exe\":true,"
            "\"packer\":[\"Komprimiert mit PKLITE 1.15\",\"Gesch\xC3\xBCtzt mit Protect Version "
            "4.0\"],\"error\":null,\"errno\":null,\"path_b64\":\"" +
                kB64 + "\"}\n");

  EXPECT_EQ(Line(Missing(), Format::kTsv, Language::kEnglish),
            "gone.zip\t210\tfile not found\tnone or unknown\tfalse\t\tnot-found\t\n");
  EXPECT_EQ(Line(Missing(), Format::kCsv, Language::kGerman),
            "gone.zip,210,Datei nicht gefunden.,Keiner oder Unbekannt,false,,not-found,\r\n");
  EXPECT_EQ(Line(Missing(), Format::kJsonl, Language::kEnglish),
            "{\"path\":\"gone.zip\",\"errorlevel\":210,\"type\":\"file not found\","
            "\"unpacker\":\"none or unknown\",\"exe\":false,\"packer\":[],\"error\":\"not-found\","
            "\"errno\":2}\n");
}

TEST(FormatTest, AContainerMemberCarriesItsChainInJson) {
  Row row = Missing();
  row.container = {"outer.zip", "inner\xFF.tar"};
  row.member = "dir/m.arj";
  EXPECT_EQ(Line(row, Format::kJsonl, Language::kEnglish),
            "{\"path\":\"gone.zip\",\"errorlevel\":210,\"type\":\"file not found\","
            "\"unpacker\":\"none or unknown\",\"exe\":false,\"packer\":[],\"error\":\"not-found\","
            "\"errno\":2,\"container\":[\"outer.zip\",\"inner\xEF\xBF\xBD.tar\"],"
            "\"member\":\"dir/m.arj\"}\n");
  EXPECT_EQ(Line(row, Format::kTsv, Language::kEnglish),
            Line(Missing(), Format::kTsv, Language::kEnglish));
}

// A member that could not be read, decoded or held was never classified: no texts. A file that
// failed its read was, up to the failure.
TEST(FormatTest, AMemberNeverClassifiedShowsNoTexts) {
  Row member;
  member.path = "a.zip//b.arj";
  member.container = {"a.zip"};
  member.member = "b.arj";
  for (RowError error : {RowError::kUnsupported, RowError::kLimit, RowError::kReadFailed}) {
    member.error = error;
    EXPECT_EQ(Line(member, Format::kTsv, Language::kEnglish),
              "a.zip//b.arj\t200\t\t\tfalse\t\t" + std::string(RowErrorCode(error)) + "\t\n");
    EXPECT_EQ(RowTypeText(member, Language::kGerman), "");
  }
  Row file;
  file.path = "c.exe";
  file.error = RowError::kReadFailed;
  EXPECT_EQ(RowTypeText(file, Language::kGerman), "unbekannt");
}

TEST(FormatTest, OnATerminalANameShowsNoControlByte) {
  Row row = Missing();
  // ESC, DEL, the 8-bit CSI in UTF-8, then a backslash as text.
  row.path = "a\x1B[2J\x7F\xC2\x9B\\x.zip";
  const std::string kB64 = "YRtbMkp/wptceC56aXA=";  // base64 of the path
  EXPECT_EQ(Line(row, Format::kTsv, Language::kEnglish, true),
            "a\\x1B[2J\\x7F\\xC2\\x9B\\\\x.zip\t210\tfile not found\tnone or unknown\tfalse\t\t"
            "not-found\t" + kB64 + "\n");
  EXPECT_EQ(Line(row, Format::kCsv, Language::kEnglish, true),
            "a\\x1B[2J\\x7F\\xC2\\x9B\\x.zip,210,file not found,none or unknown,false,,"
            "not-found," + kB64 + "\r\n");
  // JSON escapes keep it JSON, on a terminal and off it alike.
  const std::string json =
      "{\"path\":\"a\\u001b[2J\\u007f\\u009b\\\\x.zip\",\"errorlevel\":210,"
      "\"type\":\"file not found\",\"unpacker\":\"none or unknown\",\"exe\":false,"
      "\"packer\":[],\"error\":\"not-found\",\"errno\":2}\n";
  EXPECT_EQ(Line(row, Format::kJsonl, Language::kEnglish, true), json);
  EXPECT_EQ(Line(row, Format::kJsonl, Language::kEnglish), json);
  // Off a terminal TSV and CSV keep the bytes.
  EXPECT_EQ(Line(row, Format::kTsv, Language::kEnglish),
            "a\x1B[2J\x7F\xC2\x9B\\\\x.zip\t210\tfile not found\tnone or unknown\tfalse\t\t"
            "not-found\t\n");
}

// The bytes of RFC 4648 base64, decoded here so that no expected value comes from the encoder.
std::string FromBase64(std::string_view text) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    // The position in the alphabet is the six-bit value. The text must hold only alphabet
    // characters and padding, since find's npos would fill the word with ones.
    bits = (bits << 6) | static_cast<std::uint32_t>(kAlphabet.find(c));
    count += 6;
    // At most 12 bits are pending here, so older ones may fall off the top of the word. For
    // "Zg==", 25 and 32 join to 1632; shifted right by 4 that is 102, 'f', and the four bits left
    // over are dropped at the padding.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// The fields of a TSV or CSV line, split at the separator outside CSV's quotes.
std::vector<std::string> Split(std::string line, char separator) {
  // Starting with one field makes the count one more than the separators, so empty fields at the
  // end of a row are kept.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    // A doubled quote flips the state twice and so leaves it as it was. The quotes stay in the
    // field, which lets the caller compare it with CsvField's output: "a,b",c splits into "a,b"
    // with its quotes, and c.
    if (separator == ',' && c == '"') quoted = !quoted;
    if (c == separator && !quoted) {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

TEST(FormatTest, OnATerminalEveryFormatIsInertAndLosesNoByteOfAName) {
  const std::string_view names[] = {
      "plain.zip",     "a\x1B[2J.zip",  "del\x7F.zip",     "csi\xC2\x9B.zip", "rlo\xE2\x80\xAE.zip",
      "lri\xE2\x81\xA6", "tab\tline\n",  "bad\xFF\x9B.zip", "\xC3\xA4\xC4\x80.arj",
      "back\\x41.zip", "ok \"q\",c.zip", "nbsp\xC2\xA0\xE2\x80\xA8"};
  for (std::string_view name : names) {
    for (bool utf8 : {true, false}) {
      Row row = Missing();
      row.path = std::string(name);
      for (Format format : {Format::kTsv, Format::kCsv, Format::kJsonl}) {
        std::string line;
        AppendRow(line, row, {format, Language::kEnglish, true, utf8});
        const std::string where = std::string(name) + (utf8 ? " utf8 " : " other ") +
                                  std::to_string(static_cast<int>(format));
        // Inert: no byte acts as a control but the separators and the line end.
        std::string body = line.substr(0, line.find_last_not_of("\r\n") + 1);
        std::string bare = body;
        for (char& c : bare) c = c == '\t' ? ' ' : c;
        EXPECT_EQ(internal::TerminalName(bare, utf8), bare) << where;
        EXPECT_EQ(body.find_first_of("\r\n"), std::string::npos) << where;
        if (format == Format::kJsonl) {
          nlohmann::json j = nlohmann::json::parse(body);
          std::string bytes = j.contains("path_b64") ? FromBase64(j["path_b64"].get<std::string>())
                                                     : j["path"].get<std::string>();
          EXPECT_EQ(bytes, name) << where;
          continue;
        }
        std::vector<std::string> fields = Split(body, format == Format::kCsv ? ',' : '\t');
        ASSERT_EQ(fields.size(), 8u) << where;
        // The path shown as it is, in the format's own quoting, or its bytes in path_b64.
        std::string quoted = format == Format::kCsv ? CsvField(name) : TsvField(name);
        if (fields[0] != quoted) {
          EXPECT_EQ(FromBase64(fields[7]), name) << where;
        } else {
          EXPECT_EQ(fields[7], "") << where;
        }
      }
    }
  }
  // A name that is plain text on the terminal needs no base64.
  Row row = Missing();
  row.path = "\xC3\xA4.zip";
  EXPECT_EQ(Line(row, Format::kCsv, Language::kEnglish, true),
            "\xC3\xA4.zip,210,file not found,none or unknown,false,,not-found,\r\n");
  // JSON on a terminal of another locale: every character beyond ASCII an escape.
  std::string line;
  AppendRow(line, row, {Format::kJsonl, Language::kEnglish, true, false});
  EXPECT_EQ(line.substr(0, 21), "{\"path\":\"\\u00e4.zip\",");
}

// The direct JSON writer against the general one (nlohmann-json) on random rows: hostile path,
// chain and member bytes (invalid UTF-8, controls, quotes, backslashes), every row error, errno.
TEST(FormatTest, DirectJsonRowsEqualTheGeneralWriters) {
  std::mt19937 random(1222);
  auto bytes = [&] {
    static constexpr char kPicks[] = "\"\\\x01\x1b\x7f\xc2\x9b\xe2\x80\xae\xff\xc3\xbc/.a";
    std::string out(random() % 20, '\0');
    for (char& c : out) c = kPicks[random() % (sizeof kPicks - 1)];
    return out;
  };
  for (int round = 0; round < 3000; ++round) {
    Row row = round % 2 == 0 ? PackedExe() : Missing();
    row.path = bytes();
    row.error = static_cast<RowError>(random() % (static_cast<unsigned>(RowError::kLimit) + 1));
    row.errnum = static_cast<int>(random() % 3) * 7;
    if (random() % 3 == 0) {
      row.container = {bytes(), bytes()};
      row.member = bytes();
    }
    for (bool terminal : {false, true}) {
      for (Language language : {Language::kEnglish, Language::kGerman}) {
        const Style style{Format::kJsonl, language, terminal, random() % 2 == 0};
        std::string direct, general;
        AppendRow(direct, row, style);
        AppendRowDocument(general, row, style);
        ASSERT_EQ(direct, general) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace zarf::scan
