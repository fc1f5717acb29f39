// The output formats: each quoting rule as a table of cases with its near misses, then whole
// rows in every format and both languages, written out by hand.
#include "rows/writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/terminal_name.h"
#include "tests/row_document.h"

namespace zarf::scan {
namespace {

// The backslash is itself escaped, so a field can be undone: a real tab becomes two characters,
// while the text backslash-t becomes three. The last case pins what passes through unchanged, ESC
// among it; hiding control bytes belongs to the terminal form, tested further down.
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

// Tabs and a trailing space do not trigger quoting. A lone quote becomes four: it is doubled, then
// wrapped in a pair. Line breaks stay raw inside the quotes, so one CSV row may span several
// physical lines.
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

// The inputs of one to six bytes pass through each padding length twice. The last case gives its
// length explicitly, because a view built from the bare literal would stop at the NUL after two
// bytes; it also reaches the slash of the alphabet.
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

// Replacement goes byte by byte, not once per broken sequence: the three bytes of an overlong form
// or a surrogate give three U+FFFD. In the Latin-1 case E4 announces a three-byte sequence, but
// the n after it is no continuation byte, so E4 alone is replaced and "name" survives.
TEST(FormatTest, InvalidUtf8IsFoundAndEachBadByteReplaced) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    std::string_view bytes;
    bool valid;
    // An owning string, unlike the views beside it: the expected values are concatenated from
    // temporaries, and a view of one would dangle once the table is initialised.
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

// Pins the sixteen columns and their order, which the literal rows below rely on, as does the
// terminal test that reads path_b64 as field 7 counted from zero. The CSV header ends in CR LF
// like its rows.
TEST(FormatTest, Headers) {
  EXPECT_EQ(Header(Format::kTsv),
            "path\terrorlevel\ttype\tunpacker\texe\tpacker\terror\tpath_b64\tsize\tmodified\tid\t"
            "puid\tmime\toffset\tbasis\twarning\n");
  EXPECT_EQ(Header(Format::kCsv),
            "path,errorlevel,type,unpacker,exe,packer,error,path_b64,size,modified,id,puid,mime,"
            "offset,basis,warning\r\n");
  // JSON Lines needs no header because each row carries its own key names.
  EXPECT_EQ(Header(Format::kJsonl), "");
}

// A packed EXE whose name holds every byte that needs quoting somewhere, and one that is not
// valid UTF-8.
Row PackedExe() {
  Row row;
  row.path = "d/a\tb,\"c\"\n\xFF.exe";
  row.result.errorlevel = 200;
  row.result.archive = Archive::kUnknown;
  // With no archive type found, this flag is what still gives the row a PUID and MIME type: the
  // expected lines show x-fmt/409 while id, offset and basis stay empty.
  row.result.exe = true;
  // Two entries, so that the separator shows: TSV and CSV join the packer texts with " | ", JSON
  // keeps them as separate array elements.
  row.result.packer = {{Packer::kPklite, "1.15"}, {Packer::kProtect, "4.0"}};
  return row;
}

Row Missing() {
  Row row;
  row.path = "gone.zip";
  row.result.errorlevel = 210;
  row.result.archive = Archive::kNotFound;
  row.failure = RowError::kNotFound;
  // Shows up in JSON alone, as "errno":2; TSV and CSV have no column for it and carry just the
  // error code "not-found".
  row.errnum = 2;
  return row;
}

std::string Line(const Row& row, Format format, Language language, bool terminal = false) {
  std::string out;
  // The style is filled by position: format, language, terminal, utf8Locale, with no hashes. The
  // last two are both bool, so reordering the fields of Style would still compile and silently
  // change what these tests ask for.
  AppendRow(out, row, {format, language, terminal, true});
  return out;
}

TEST(FormatTest, RowsInEachFormat) {
  // The path is not valid UTF-8, so the text column loses the FF byte to U+FFFD and this column
  // carries the exact bytes. Its 15 bytes make 20 characters with no padding.
  const std::string kB64 = "ZC9hCWIsImMiCv8uZXhl";  // base64 of the packed EXE's path
  // Absent values keep their place as empty fields: the four tabs after the base64 enclose an
  // empty size, modified and id before the PUID. Quotes and commas in the path stay as they are in
  // TSV.
  EXPECT_EQ(Line(PackedExe(), Format::kTsv, Language::kEnglish),
            "d/a\\tb,\"c\"\\n\xEF\xBF\xBD.exe\t200\tunknown\tnone or unknown\ttrue\t"
            "Packed with PKLITE 1.15 | Protected with Protect version 4.0\t\t" +
                kB64 + "\t\t\t\tx-fmt/409\tapplication/x-dosexec\t\t\t\n");
  EXPECT_EQ(Line(PackedExe(), Format::kCsv, Language::kGerman),
            "\"d/a\tb,\"\"c\"\"\n\xEF\xBF\xBD.exe\",200,unbekannt,Keiner oder Unbekannt,true,"
            "Komprimiert mit PKLITE 1.15 | Gesch\xC3\xBCtzt mit Protect Version 4.0,," +
                kB64 + ",,,,x-fmt/409,application/x-dosexec,,,\r\n");
  // An errnum left unset is written as null, and so are the absent size, time, id, offset and
  // basis, but the warning is an empty string.
  EXPECT_EQ(
      Line(PackedExe(), Format::kJsonl, Language::kGerman),
      "{\"path\":\"d/a\\tb,\\\"c\\\"\\n\xEF\xBF\xBD.exe\",\"errorlevel\":200,"
      "\"type\":\"unbekannt\",\"unpacker\":\"Keiner oder Unbekannt\",\"exe\":true,"
      "\"packer\":[\"Komprimiert mit PKLITE 1.15\",\"Gesch\xC3\xBCtzt mit Protect Version "
      "4.0\"],\"error\":null,\"errno\":null,\"path_b64\":\"" +
          kB64 +
          "\",\"size\":null,\"modified\":null,\"id\":null,\"puid\":\"x-fmt/409\","
          "\"mime\":\"application/x-dosexec\",\"offset\":null,\"basis\":null,\"warning\":\"\"}\n");

  EXPECT_EQ(
      Line(Missing(), Format::kTsv, Language::kEnglish),
      "gone.zip\t210\tfile not found\tnone or unknown\tfalse\t\tnot-found\t\t\t\t\t\t\t\t\t\n");
  EXPECT_EQ(
      Line(Missing(), Format::kCsv, Language::kGerman),
      "gone.zip,210,Datei nicht gefunden.,Keiner oder Unbekannt,false,,not-found,,,,,,,,,\r\n");
  // No packers give an empty array, not null. The path_b64 key is missing altogether here, since
  // the path is valid UTF-8; in TSV and CSV the column stays and is empty.
  EXPECT_EQ(Line(Missing(), Format::kJsonl, Language::kEnglish),
            "{\"path\":\"gone.zip\",\"errorlevel\":210,\"type\":\"file not found\","
            "\"unpacker\":\"none or unknown\",\"exe\":false,\"packer\":[],\"error\":\"not-found\","
            "\"errno\":2,\"size\":null,\"modified\":null,\"id\":null,\"puid\":null,\"mime\":null,"
            "\"offset\":null,\"basis\":null,\"warning\":\"\"}\n");
}

// The writers as a scan drives them: the workers' text of each batch, then the end. The
// Siegfried document's records get their commas between them however the batches fall, the
// first batches empty among them; a line format's bytes are its header and its lines.
TEST(FormatTest, WritersJoinTheBatchesTheWorkersFormatted) {
  const Row rows[] = {PackedExe(), Missing(), PackedExe()};
  const std::span<const Row> none;
  for (Format format : {Format::kTsv, Format::kJsonl, Format::kSiegfried}) {
    const Style style{format, Language::kEnglish};
    std::unique_ptr<RowWriter> writer;
    if (format == Format::kSiegfried) {
      writer = std::make_unique<SiegfriedWriter>(style, "2027-01-02T03:04:05Z");
    } else {
      writer = std::make_unique<LineWriter>(style);
    }
    // The loop below hands Rows text that Format made beforehand, which is the protocol of a
    // parallel writer alone. A writer that returned false would be given empty text, so the test
    // must stop here.
    ASSERT_TRUE(writer->Parallel());
    std::string out;
    writer->Start(out);
    // An empty batch ahead of any record must not count as the first one; otherwise the Siegfried
    // document would open its list with a stray comma and fail to parse below.
    writer->Rows(none, "", out);
    // Batches of one, none and two rows put one comma between batches, across an empty one, and
    // one inside a batch, where text holds two records run together. The run-time forms first(1)
    // and last(2) have the same type as none, as the braced list requires.
    for (std::span<const Row> batch : {std::span(rows).first(1), none, std::span(rows).last(2)}) {
      std::string text;
      for (const Row& row : batch) writer->Format(row, text);
      writer->Rows(batch, text, out);
    }
    writer->End(out);
    std::string lines;
    for (const Row& row : rows) lines += Line(row, format, Language::kEnglish);
    if (format != Format::kSiegfried) {
      EXPECT_EQ(out, std::string(Header(format)) + lines);
      continue;
    }
    // The record separators are checked through the parser: a missing or doubled comma makes parse
    // throw, which fails the test. The line formats above are compared byte for byte instead.
    const nlohmann::json document = nlohmann::json::parse(out);
    EXPECT_EQ(document["scandate"], "2027-01-02T03:04:05Z");
    // An assertion that stops the test, because the loop below indexes the array and a const json
    // array must not be read past its end.
    ASSERT_EQ(document["files"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(document["files"][i],
                nlohmann::json::parse(Line(rows[i], format, Language::kEnglish)));
    }
    // The parser ignores white space after the document, so the closing brackets and the final
    // line end are checked on the raw bytes.
    EXPECT_EQ(out.substr(out.size() - 3), "]}\n");
  }
}

TEST(FormatTest, AContainerMemberCarriesItsChainInJson) {
  Row row = Missing();
  row.container = {"outer.zip", "inner\xFF.tar"};
  row.member = "dir/m.arj";
  // The chain comes between errno and size, outermost container first. An invalid byte in it
  // becomes U+FFFD, yet no path_b64 appears: that key depends on the path, which is plain here.
  EXPECT_EQ(Line(row, Format::kJsonl, Language::kEnglish),
            "{\"path\":\"gone.zip\",\"errorlevel\":210,\"type\":\"file not found\","
            "\"unpacker\":\"none or unknown\",\"exe\":false,\"packer\":[],\"error\":\"not-found\","
            "\"errno\":2,\"container\":[\"outer.zip\",\"inner\xEF\xBF\xBD.tar\"],"
            "\"member\":\"dir/"
            "m.arj\",\"size\":null,\"modified\":null,\"id\":null,\"puid\":null,\"mime\":null,"
            "\"offset\":null,\"basis\":null,\"warning\":\"\"}\n");
  // TSV has no columns for the chain, so the row must equal the one without a container.
  EXPECT_EQ(Line(row, Format::kTsv, Language::kEnglish),
            Line(Missing(), Format::kTsv, Language::kEnglish));
}

// A member that could not be read, decoded or held was never classified: it is unknown, as every
// other row without an answer. A file that failed its read was classified, up to the failure.
TEST(FormatTest, AMemberNeverClassifiedIsUnknown) {
  Row member;
  member.path = "a.zip//b.arj";
  member.container = {"a.zip"};
  member.member = "b.arj";
  // The result is left at its defaults, and the line still has to show 200 and the unknown texts.
  // Only the error column may change with the failure.
  for (RowError error : {RowError::kUnsupported, RowError::kLimit, RowError::kReadFailed}) {
    member.failure = error;
    EXPECT_EQ(Line(member, Format::kTsv, Language::kEnglish),
              "a.zip//b.arj\t200\tunknown\tnone or unknown\tfalse\t\t" +
                  std::string(RowErrorCode(error)) + "\t\t\t\t\t\t\t\t\t\n");
    EXPECT_EQ(RowTypeText(member, Language::kGerman), "unbekannt");
    EXPECT_EQ(RowUnpackerText(member, Language::kGerman), "Keiner oder Unbekannt");
  }
  Row file;
  file.path = "c.exe";
  file.failure = RowError::kReadFailed;
  EXPECT_EQ(RowTypeText(file, Language::kGerman), "unbekannt");
}

TEST(FormatTest, OnATerminalANameShowsNoControlByte) {
  Row row = Missing();
  // ESC, DEL, the 8-bit CSI in UTF-8, then a backslash as text.
  row.path = "a\x1B[2J\x7F\xC2\x9B\\x.zip";
  const std::string kB64 = "YRtbMkp/wptceC56aXA=";  // base64 of the path
  // The control bytes are escaped once, with a single backslash, while the backslash of the name
  // itself is doubled. C2 9B is shown as two escaped bytes, not as one character.
  EXPECT_EQ(Line(row, Format::kTsv, Language::kEnglish, true),
            "a\\x1B[2J\\x7F\\xC2\\x9B\\\\x.zip\t210\tfile not found\tnone or unknown\tfalse\t\t"
            "not-found\t" +
                kB64 + "\t\t\t\t\t\t\t\t\n");
  // CSV does not double the name's own backslash, so an escape and the same characters as text
  // look alike here; path_b64 is what tells them apart.
  EXPECT_EQ(Line(row, Format::kCsv, Language::kEnglish, true),
            "a\\x1B[2J\\x7F\\xC2\\x9B\\x.zip,210,file not found,none or unknown,false,,"
            "not-found," +
                kB64 + ",,,,,,,,\r\n");
  // JSON escapes keep it JSON, on a terminal and off it alike.
  const std::string json =
      "{\"path\":\"a\\u001b[2J\\u007f\\u009b\\\\x.zip\",\"errorlevel\":210,"
      "\"type\":\"file not found\",\"unpacker\":\"none or unknown\",\"exe\":false,"
      "\"packer\":[],\"error\":\"not-found\",\"errno\":2,\"size\":null,\"modified\":null,\"id\":"
      "null,\"puid\":null,\"mime\":null,\"offset\":null,\"basis\":null,\"warning\":\"\"}\n";
  // JSON string escapes lose nothing, so the path is recoverable from its own key and path_b64 is
  // not added, on a terminal or off it.
  EXPECT_EQ(Line(row, Format::kJsonl, Language::kEnglish, true), json);
  EXPECT_EQ(Line(row, Format::kJsonl, Language::kEnglish), json);
  // Off a terminal TSV and CSV keep the bytes.
  EXPECT_EQ(Line(row, Format::kTsv, Language::kEnglish),
            "a\x1B[2J\x7F\xC2\x9B\\\\x.zip\t210\tfile not found\tnone or unknown\tfalse\t\t"
            "not-found\t\t\t\t\t\t\t\t\t\n");
}

// The vocabulary of every type, as the type facts list them: ZARF's id, PRONOM's PUID (none where
// the test cannot tell several apart), the MIME type, and the warning for a name with another
// extension where usual ones are listed.
TEST(FormatTest, EveryTypesVocabulary) {
  const struct {
    int code;
    std::string_view id, puid, mime, usualName;
    bool listsExtensions;
  } cases[] = {
      {1, "zarf-type/1", "fmt/626", "application/x-lha", "f.lzh", true},
      {2, "zarf-type/2", "", "", "f.x", false},
      {3, "zarf-type/3", "x-fmt/263", "application/zip", "f.zip", true},
      {4, "zarf-type/4", "fmt/610", "application/x-arj", "f.arj", true},
      {5, "zarf-type/5", "", "application/vnd.rar", "f.rar", true},
      {6, "zarf-type/6", "", "application/x-arc", "f.arc", true},
      {7, "zarf-type/7", "", "application/x-arc", "f.x", false},
      {8, "zarf-type/8", "x-fmt/269", "application/x-zoo", "f.zoo", true},
      {9, "zarf-type/9", "", "", "f.x", false},
      {10, "zarf-type/10", "", "", "f.sqz", true},
      {11, "zarf-type/11", "", "", "f.x", false},
      {12, "zarf-type/12", "", "", "f.x", false},
      {13, "zarf-type/13", "", "", "f.x", false},
      {14, "zarf-type/14", "", "application/x-arc", "f.x", false},
      {15, "zarf-type/15", "", "", "f.x", false},
      {16, "zarf-type/16", "", "", "f.x", false},
      {17, "zarf-type/17", "", "", "f.hpk", true},
      {18, "zarf-type/18", "", "", "f.x", false},
      {19, "zarf-type/19", "", "", "f.x", false},
      {20, "zarf-type/20", "", "", "f.x", false},
      {21, "zarf-type/21", "", "", "f.ha", true},
      {22, "zarf-type/22", "", "", "f.x", false},
      {23, "zarf-type/23", "", "", "f.x", false},
      {24, "zarf-type/24", "", "application/x-arc", "f.x", false},
      {25, "zarf-type/25", "x-fmt/409", "application/x-dosexec", "f.exe", true},
      {26, "zarf-type/26", "", "", "f.x", false},
      {27, "zarf-type/27", "", "", "f.x", false},
      {28, "zarf-type/28", "", "", "f.x", false},
      {29, "zarf-type/29", "", "", "f.dwc", true},
      {30, "zarf-type/30", "", "", "f.x", false},
      {31, "zarf-type/31", "", "", "f.x", false},
      {32, "zarf-type/32", "fmt/850", "", "f.shk", true},
      {33, "zarf-type/33", "", "", "f.x", false},
      {34, "zarf-type/34", "", "", "f.x", false},
      {35, "zarf-type/35", "", "", "f.x", false},
      {36, "zarf-type/36", "", "", "f.x", false},
      {37, "zarf-type/37", "x-fmt/266", "application/gzip", "f.gz", true},
      {38, "zarf-type/38", "", "", "f.x", false},
      {39, "zarf-type/39", "", "", "f.ain", true},
      {40, "zarf-type/40", "x-fmt/266", "application/gzip", "f.gz", true},
      {41, "zarf-type/41", "", "", "f.x", false},
      {42, "zarf-type/42", "", "", "f.lbr", true},
      {43, "zarf-type/43", "", "", "f.x", false},
      {44, "zarf-type/44", "", "application/x-compress-jar", "f.jar", true},
      {45, "zarf-type/45", "", "", "f.x", false},
      {46, "zarf-type/46", "", "", "f.x", false},
      {47, "zarf-type/47", "fmt/462", "application/x-ms-compress-szdd", "f.ex_", true},
      {48, "zarf-type/48", "", "", "f.x", false},
  };
  for (const auto& c : cases) {
    Row row;
    row.result.errorlevel = c.code;
    // The codes 1 to 48 double as the values of Archive, so one number sets both fields and they
    // agree, as VocabularyOf needs for a meaningful row.
    row.result.archive = static_cast<Archive>(c.code);
    row.result.basis = Basis{2, 5};
    row.path = std::string("d/") + std::string(c.usualName);
    Vocabulary v = VocabularyOf(row);
    EXPECT_EQ(v.id, c.id) << c.code;
    EXPECT_EQ(v.puid, c.puid) << c.code;
    EXPECT_EQ(v.mime, c.mime) << c.code;
    // The row sets no offset, so its default of 0 shows through. It is present because a type was
    // found; a row without a type gives no offset at all.
    EXPECT_EQ(v.offset, std::optional<std::uint64_t>(0)) << c.code;
    EXPECT_EQ(v.basis, "byte match at 2, 5") << c.code;
    EXPECT_EQ(v.warning, "") << c.code;
    // The directory carries a dot of its own. Were the extension taken from it, ZIP's row would
    // see .zip and give no warning, so this also pins that the last path component decides. Types
    // that list no extensions cannot mismatch.
    row.path = "d.zip/f.QQQ";
    EXPECT_EQ(VocabularyOf(row).warning, c.listsExtensions ? "extension mismatch" : "") << c.code;
  }
}

// The outside decides for a DOS EXE; gzip's type takes the PUID of the signature that matched;
// unknown and not found name nothing. Size and time come from the row.
TEST(FormatTest, VocabularyOfExesCompressAndNothingFound) {
  Row sfx;
  sfx.path = "a.arj";
  sfx.result.errorlevel = 4;
  sfx.result.archive = Archive::kArj;
  // With the EXE flag set, id still names the archive inside while puid and mime describe the EXE
  // outside. The warning follows the outside too: .arj would suit ARJ, but not an EXE.
  sfx.result.exe = sfx.result.sfx = true;
  sfx.result.offset = 12345;
  sfx.result.basis = Basis{12345, 2};
  sfx.size = 40000;
  sfx.modified = 1700000000;
  Vocabulary v = VocabularyOf(sfx);
  EXPECT_EQ(v.size, std::optional<std::int64_t>(40000));
  EXPECT_EQ(v.modified, "2023-11-14T22:13:20Z");
  EXPECT_EQ(v.id, "zarf-type/4");
  EXPECT_EQ(v.puid, "x-fmt/409");
  EXPECT_EQ(v.mime, "application/x-dosexec");
  EXPECT_EQ(v.offset, std::optional<std::uint64_t>(12345));
  EXPECT_EQ(v.basis, "byte match at 12345, 2");
  EXPECT_EQ(v.warning, "extension mismatch");
  // The basis text holds a comma, so it is the one field of this row that CSV puts in quotes.
  EXPECT_EQ(Line(sfx, Format::kCsv, Language::kEnglish),
            "a.arj,4,ARJ,ARJ.EXE,true,,,,40000,2023-11-14T22:13:20Z,zarf-type/4,x-fmt/409,"
            "application/x-dosexec,12345,\"byte match at 12345, 2\",extension mismatch\r\n");
  const std::string json = Line(sfx, Format::kJsonl, Language::kEnglish);
  // Adding one skips the comma that was searched for, so the comparison starts at the size key and
  // covers the vocabulary up to the line end.
  EXPECT_EQ(json.substr(json.find(",\"size\"") + 1),
            "\"size\":40000,\"modified\":\"2023-11-14T22:13:20Z\",\"id\":\"zarf-type/4\","
            "\"puid\":\"x-fmt/409\",\"mime\":\"application/x-dosexec\",\"offset\":12345,"
            "\"basis\":\"byte match at 12345, 2\",\"warning\":\"extension mismatch\"}\n");

  Row plain = PackedExe();
  plain.path = "p.com";
  v = VocabularyOf(plain);
  EXPECT_EQ(v.id, "");
  EXPECT_EQ(v.puid, "x-fmt/409");
  EXPECT_EQ(v.offset, std::nullopt);
  EXPECT_EQ(v.warning, "extension mismatch");

  Row compress;
  compress.path = "c.Z";
  compress.result.errorlevel = 40;
  compress.result.archive = Archive::kGzip;
  // The signature refines the type: the same archive type gives x-fmt/266 and application/gzip
  // elsewhere, and here the values for compress, with .Z accepted as a fitting extension.
  compress.result.signature = Signature::kCompress;
  v = VocabularyOf(compress);
  EXPECT_EQ(v.puid, "fmt/1671");
  EXPECT_EQ(v.mime, "application/x-compress");
  EXPECT_EQ(v.warning, "");

  Row unknown;
  unknown.path = "u.zip";
  // Zero and minus one are real values here, not marks for absence: an empty file has size 0, and
  // -1 is the second before 1970. The .zip name earns no warning, because there is no type to
  // compare it with.
  unknown.size = 0;
  unknown.modified = -1;
  v = VocabularyOf(unknown);
  EXPECT_EQ(v.size, std::optional<std::int64_t>(0));
  EXPECT_EQ(v.modified, "1969-12-31T23:59:59Z");
  EXPECT_EQ(v.id, "");
  EXPECT_EQ(v.puid, "");
  EXPECT_EQ(v.mime, "");
  EXPECT_EQ(v.offset, std::nullopt);
  EXPECT_EQ(v.basis, "");
  EXPECT_EQ(v.warning, "");
  EXPECT_EQ(VocabularyOf(Missing()).id, "");
}

// Negative times need division that rounds down: -1 belongs to the last second of the previous
// day, not to day zero. Years outside 0 to 9999 are still written, 10000 with five digits and the
// year before 0 as -001, the sign counting towards the width of four.
TEST(FormatTest, Rfc3339InUtc) {
  const struct {
    std::int64_t seconds;
    std::string_view text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {4102444799, "2099-12-31T23:59:59Z"},
      {-62167219200, "0000-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      {-62167219201, "-001-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rfc3339(c.seconds), c.text) << c.seconds;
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
    // Each character adds its index in the alphabet as six bits, and count holds how many low bits
    // are not yet written. For "Zg==", Z is 25 and g is 32, giving 1632 with count 12; taking
    // eight leaves 4, and 1632 >> 4 is 102, the letter f. Older bits above are masked off or
    // shifted out. The text may hold only alphabet characters and padding.
    bits = (bits << 6) | static_cast<std::uint32_t>(kAlphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// The fields of a TSV or CSV line, split at the separator outside CSV's quotes.
std::vector<std::string> Split(std::string line, char separator) {
  // Starts with one empty field, so back() is valid from the first character and n separators give
  // n + 1 fields, trailing empty ones included.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    // A doubled quote inside a field flips the state twice and so leaves it as it was. The quotes
    // stay in the field, which lets the caller compare it directly with the output of CsvField.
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
      "plain.zip",       "a\x1B[2J.zip",        "del\x7F.zip",
      "csi\xC2\x9B.zip", "rlo\xE2\x80\xAE.zip", "lri\xE2\x81\xA6",
      "tab\tline\n",     "bad\xFF\x9B.zip",     "\xC3\xA4\xC4\x80.arj",
      "back\\x41.zip",   "ok \"q\",c.zip",      "nbsp\xC2\xA0\xE2\x80\xA8"};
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
        // Tabs are legitimate separators in TSV, but TerminalName would escape them, so they
        // become spaces before the check.
        for (char& c : bare) c = c == '\t' ? ' ' : c;
        // TerminalName serves as the judge: if it finds nothing to change in the finished line,
        // nothing in the line needed escaping for that locale.
        EXPECT_EQ(internal::TerminalName(bare, utf8), bare) << where;
        EXPECT_EQ(body.find_first_of("\r\n"), std::string::npos) << where;
        if (format == Format::kJsonl) {
          nlohmann::json j = nlohmann::json::parse(body);
          // Whichever key carries the exact bytes is used: path_b64 where the row has it,
          // otherwise the path after the parser has undone its escapes.
          std::string bytes = j.contains("path_b64") ? FromBase64(j["path_b64"].get<std::string>())
                                                     : j["path"].get<std::string>();
          EXPECT_EQ(bytes, name) << where;
          continue;
        }
        std::vector<std::string> fields = Split(body, format == Format::kCsv ? ',' : '\t');
        // Stops before fields[7] is read, and shows that no separator inside a name leaked out as
        // an extra column.
        ASSERT_EQ(fields.size(), 16u) << where;
        // The path shown as it is, in the format's own quoting, or its bytes in path_b64.
        std::string quoted = format == Format::kCsv ? CsvField(name) : TsvField(name);
        // Checks both directions: a path shown in altered form must be recoverable from path_b64,
        // and a path shown unaltered must leave that column empty.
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
            "\xC3\xA4.zip,210,file not found,none or unknown,false,,not-found,,,,,,,,,\r\n");
  // JSON on a terminal of another locale: every character beyond ASCII an escape.
  std::string line;
  AppendRow(line, row, {Format::kJsonl, Language::kEnglish, true, false});
  // The first 21 characters are exactly the path member with its comma: 9 up to the opening quote
  // of the value, 6 for the escape, 4 for ".zip" and 2 for the closing quote and comma.
  EXPECT_EQ(line.substr(0, 21), "{\"path\":\"\\u00e4.zip\",");
}

// The direct JSON writer against the general one (nlohmann-json) on random rows: hostile path,
// chain and member bytes (invalid UTF-8, controls, quotes, backslashes), every row error, errno.
TEST(FormatTest, DirectJsonRowsEqualTheGeneralWriters) {
  // A fixed seed, and the standard fixes the sequence of mt19937, so the round number in a failure
  // message is enough to reach the same row again.
  std::mt19937 random(1222);
  auto bytes = [&] {
    static constexpr char kPicks[] = "\"\\\x01\x1b\x7f\xc2\x9b\xe2\x80\xae\xff\xc3\xbc/.a";
    std::string out(random() % 20, '\0');
    // Subtracting one leaves out the literal's terminating NUL. The picks include the pieces of
    // multi-byte characters, so random order yields whole characters, cut ones and stray
    // continuation bytes. Lengths run from 0 to 19.
    for (char& c : out) c = kPicks[random() % (sizeof kPicks - 1)];
    return out;
  };
  for (int round = 0; round < 3000; ++round) {
    Row row = round % 2 == 0 ? PackedExe() : Missing();
    row.path = bytes();
    // The added one makes kLimit itself a possible draw.
    row.failure = static_cast<RowError>(random() % (static_cast<unsigned>(RowError::kLimit) + 1));
    // Gives 0, 7 or 14, so that about a third of the rows take the path where errno is null.
    row.errnum = static_cast<int>(random() % 3) * 7;
    if (random() % 2 == 0) {
      row.size = static_cast<std::int64_t>(random());
      row.modified = static_cast<std::int64_t>(random()) - 1000000;
    }
    if (random() % 2 == 0) {
      row.result.errorlevel = static_cast<int>(random() % 48 + 1);
      row.result.archive = static_cast<Archive>(row.result.errorlevel);
      row.result.offset = random();
      // Braces evaluate their elements from left to right, so the two draws happen in a fixed
      // order; as function arguments their order would be unspecified and the rows could differ
      // between compilers.
      row.result.basis = Basis{random(), random() % 100};
    }
    if (random() % 3 == 0) {
      row.container = {bytes(), bytes()};
      row.member = bytes();
    }
    // Digests asked for, and a member's row that holds fewer of them than were asked for.
    std::vector<HashAlgorithm> hashes;
    if (random() % 2 == 0) hashes = {HashAlgorithm::kSha256, HashAlgorithm::kCrc32};
    // Draws from none up to as many digests as were asked for, so the writer also meets algorithms
    // that have no digest in the row.
    row.hashes.assign(random() % (hashes.size() + 1), "0f1e");
    for (bool terminal : {false, true}) {
      for (Language language : {Language::kEnglish, Language::kGerman}) {
        const Style style{Format::kJsonl, language, terminal, random() % 2 == 0, hashes};
        std::string direct;
        AppendRow(direct, row, style);
        // Compares the bytes, not parsed values, so key order, escapes and the line end must match
        // as well. The assertion ends the test at the first difference instead of repeating it
        // over thousands of rows.
        ASSERT_EQ(direct, testing::RowDocument(row, style)) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace zarf::scan
