// Tests of the type table as zarf-scan lists it: the header, rows of each kind, every format.
#include "rows/type_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zarf::scan {
namespace {

// Returns only the pieces that `end` closes: "a\nb\n" gives a and b, but "a\nb" gives a alone. A
// last row without its line end would thus show up in the tests as a wrong count.
std::vector<std::string> LinesOf(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  // `next` starts without a value; the loop's condition sets it before anything reads it.
  for (std::size_t at = 0, next; (next = text.find(end, at)) != std::string::npos;
       at = next + end.size()) {
    lines.push_back(text.substr(at, next - at));
  }
  return lines;
}

TEST(TypeListTest, TsvHasAHeaderAndARowPerType) {
  std::vector<std::string> lines = LinesOf(TypeList(Format::kTsv, Language::kEnglish), "\n");
  // The header, the 48 types and three rows more: unknown, not found and the plain DOS executable.
  // With the header at index 0, the row of type N is at index N, up to 48.
  ASSERT_EQ(lines.size(), 1u + 48 + 3);
  EXPECT_EQ(lines[0], "code\texe\tid\tname\ttype\tunpacker\tpuid\tmime\textensions");
  EXPECT_EQ(lines[1],
            "1\tfalse\tzarf-type/1\tLZH\tLZH\tLHA.EXE\tfmt/626\tapplication/x-lha\tlzh;lha");
  // Empty lists still keep their tabs, so the number of columns does not change.
  EXPECT_EQ(lines[2], "2\tfalse\tzarf-type/2\tUC\tUC\tUC.EXE\t\t\t");
  EXPECT_EQ(lines[5],
            "5\tfalse\tzarf-type/5\tRAR\tRAR\tRAR.EXE\tx-fmt/264;fmt/411;fmt/613\t"
            "application/vnd.rar\trar");
  EXPECT_EQ(lines[30], "30\tfalse\tzarf-type/30\tAMG\tAMG\tAMG.EXE or AMGC.EXE\t\t\t");
  EXPECT_EQ(lines[40],
            "40\tfalse\tzarf-type/40\tGZIP\tGZIP\tGZIP.EXE\tx-fmt/266;fmt/1671\t"
            "application/gzip;application/x-compress\tgz;z");
  // From here the index is no longer the code: the last three rows follow the types in table
  // order.
  EXPECT_EQ(lines[49], "200\tfalse\t\tunknown\tunknown\tnone or unknown\t\t\t");
  EXPECT_EQ(lines[50], "210\tfalse\t\tnot-found\tfile not found\tnone or unknown\t\t\t");
  // Shares code 200 with the unknown row; the exe column tells them apart. Its MIME types repeat,
  // which shows that the joined list keeps duplicates.
  EXPECT_EQ(lines[51],
            "200\ttrue\t\tdos-exe\tunknown\tnone or unknown\tx-fmt/409;x-fmt/410;fmt/899;fmt/900\t"
            "application/x-dosexec;application/x-dosexec;"
            "application/vnd.microsoft.portable-executable;"
            "application/vnd.microsoft.portable-executable\texe");
}

TEST(TypeListTest, GermanCsvShowsTheReportsTexts) {
  // Splitting at CR LF also checks the line ends: rows ending in a bare LF would not be cut apart,
  // and the count would fail.
  std::vector<std::string> lines = LinesOf(TypeList(Format::kCsv, Language::kGerman), "\r\n");
  ASSERT_EQ(lines.size(), 1u + 48 + 3);
  EXPECT_EQ(lines[0], "code,exe,id,name,type,unpacker,puid,mime,extensions");
  EXPECT_EQ(
      lines[25],
      "25,false,zarf-type/25,UC-SFX,UC-SFX,Selbstendpackend,x-fmt/409,application/x-dosexec,exe");
  // The empty id between the commas stays an empty field, without quotes.
  EXPECT_EQ(lines[50], "210,false,,not-found,Datei nicht gefunden.,Keiner oder Unbekannt,,,");
}

TEST(TypeListTest, JsonLinesAreData) {
  std::vector<std::string> lines = LinesOf(TypeList(Format::kJsonl, Language::kEnglish), "\n");
  // No header is counted here, so type N is at index N - 1: ZIP, code 3, is lines[2].
  ASSERT_EQ(lines.size(), 48u + 3);
  EXPECT_EQ(lines[2],
            "{\"code\":3,\"exe\":false,\"id\":\"zarf-type/"
            "3\",\"name\":\"ZIP\",\"type\":\"ZIP\",\"unpacker\":"
            "\"PKUNZIP.EXE\",\"puid\":[\"x-fmt/263\"],\"mime\":[\"application/zip\"],"
            "\"extensions\":[\"zip\"]}");
  // UC has no PUIDs, MIME types or extensions: the keys stay, with empty arrays instead of null.
  EXPECT_EQ(lines[1],
            "{\"code\":2,\"exe\":false,\"id\":\"zarf-type/"
            "2\",\"name\":\"UC\",\"type\":\"UC\",\"unpacker\":\"UC.EXE\","
            "\"puid\":[],\"mime\":[],\"extensions\":[]}");
  for (const std::string& line : lines) {
    // The parser throws on text that is not valid JSON, which fails the test, so each line is also
    // checked as a document of its own.
    nlohmann::json row = nlohmann::json::parse(line);
    EXPECT_TRUE(row["code"].is_number_integer()) << line;
    EXPECT_TRUE(row["puid"].is_array()) << line;
  }
}

// A row's MIME type is one the list gives its type: one table answers both.
TEST(TypeListTest, EveryMimeARowGetsIsListedForItsType) {
  std::vector<std::string> lines = LinesOf(TypeList(Format::kJsonl, Language::kEnglish), "\n");
  for (int code = 1; code <= 48; ++code) {
    const nlohmann::json listed = nlohmann::json::parse(lines[static_cast<std::size_t>(code - 1)]);
    // The signature is varied because one type can list several MIME types, as GZIP does with
    // application/gzip and application/x-compress.
    for (Signature signature : {Signature::kMain, Signature::kCompress}) {
      Result result;
      result.archive = static_cast<Archive>(code);
      result.signature = signature;
      const std::string mime(FormatOf(result).mime);
      // Some types, such as UC, list no MIME type, so an empty answer has nothing to be looked up.
      if (mime.empty()) continue;
      EXPECT_NE(std::find(listed["mime"].begin(), listed["mime"].end(), mime), listed["mime"].end())
          << code << " " << mime;
    }
  }
}

}  // namespace
}  // namespace zarf::scan
