// DROID's URI, FILE_PATH, NAME and EXT columns for members, as DROID's own code makes them: the
// rules are quoted beside the cases.
#include "rows/droid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zarf::scan {
namespace {

Row File(std::string path, Archive archive, bool exe = false) {
  Row row;
  row.path = std::move(path);
  row.result.archive = archive;
  row.result.errorlevel = archive == Archive::kUnknown ? 200 : static_cast<int>(archive);
  row.result.exe = exe;
  return row;
}

Row MemberOf(std::vector<std::string> chain, std::string member) {
  Row row = File(MemberPath(chain, member), Archive::kUnknown);
  row.container = std::move(chain);
  row.member = std::move(member);
  return row;
}

// The export's lines of `rows`, each as its fields ID|PARENT_ID|URI|FILE_PATH|NAME|TYPE|EXT.
std::vector<std::string> Shapes(std::vector<Row> rows) {
  DroidWriter writer({}, "/cwd", Style{});
  std::string out;
  writer.Start(out);
  for (Row& row : rows) writer.Append(out, std::move(row));
  writer.End(out);
  std::vector<std::string> shapes;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    for (std::size_t at = 1; at < line.size(); at = line.find(",\"", at) + 2) {
      fields.push_back(line.substr(at, line.find("\",", at) - at));
      if (line.find(",\"", at) == std::string::npos) break;
    }
    shapes.push_back(fields[0] + "|" + fields[1] + "|" + fields[2] + "|" + fields[3] + "|" +
                     fields[4] + "|" + fields[8] + "|" + fields[9]);
  }
  return shapes;
}

TEST(DroidWriterTest, MemberUrisAndPathsAsDroidMakesThem) {
  const struct {
    const char* why;
    std::vector<Row> rows;
    std::vector<std::string> want;
  } cases[] = {
      // DroidUrlFormat: "file:" and each component as URLEncoder encodes it ("+" for a space
      // made "%20"; only letters, digits and ".-*_" kept). ArchiveFileUtils.toUri: a member's
      // URI is new URI(TYPE:PARENT-SCHEME, PARENT-SSP + "!/" + ENTRY), which quotes only what a
      // URI cannot hold (a space, "#", "%"); toFilePath decodes it with URLDecoder (a "+" a
      // space) and drops "file://". NodeMetaData: EXT lower case.
      {"a ZIP file's member",
       {File("d/my zip (1)~.ZIP", Archive::kZip), MemberOf({"d/my zip (1)~.ZIP"}, "a b+c#%.TXT")},
       {"1||file:/cwd/d/my%20zip%20%281%29%7E.ZIP|/cwd/d/my zip (1)~.ZIP|my zip (1)~.ZIP|"
        "Container|zip",
        "2|1|zip:file:///cwd/d/my%20zip%20(1)~.ZIP!/a%20b+c%23%25.TXT|"
        "zip:/cwd/d/my zip (1)~.ZIP!/a b c#%.TXT|a b+c#%.TXT|File|txt"}},
      // toFilePath: "sevenz:" at the start is "7z:"; the URI keeps "sevenz:".
      {"a 7z archive's member",
       {File("/a.7z", Archive::kUnknown), MemberOf({"/a.7z"}, "x")},
       {"1||file:/a.7z|/a.7z|a.7z|Container|7z", "2|1|sevenz:file:///a.7z!/x|7z:/a.7z!/x|x|File|"}},
      // Nested: TYPE:PARENT-SCHEME, the parent's own URI its scheme-specific part.
      {"a ZIP file in a ZIP file",
       {File("/a.zip", Archive::kZip), MemberOf({"/a.zip"}, "b.zip"),
        MemberOf({"/a.zip", "b.zip"}, "c")},
       {"1||file:/a.zip|/a.zip|a.zip|Container|zip",
        "2|1|zip:file:///a.zip!/b.zip|zip:/a.zip!/b.zip|b.zip|Container|zip",
        "3|2|zip:zip:file:///a.zip!/b.zip!/c|zip:zip:/a.zip!/b.zip!/c|c|File|"}},
      // toGZipUri: a gzip file's stream is its member, named by GzipUtils; a tar inside is
      // opened again, its members under "tar:gzip:".
      {"a gzip file and a tar in one",
       {File("/t.txt.gz", Archive::kGzip), MemberOf({"/t.txt.gz"}, "t.txt"),
        File("/s.tgz", Archive::kGzip), MemberOf({"/s.tgz"}, "in/x")},
       {"1||file:/t.txt.gz|/t.txt.gz|t.txt.gz|Container|gz",
        "2|1|gzip:file:///t.txt.gz!/t.txt|gzip:/t.txt.gz!/t.txt|t.txt|File|txt",
        "3||file:/s.tgz|/s.tgz|s.tgz|Container|tgz",
        "4|3|gzip:file:///s.tgz!/s.tar|gzip:/s.tgz!/s.tar|s.tar|Container|tar",
        "5|4|tar:gzip:file:///s.tgz!/s.tar!/in/x|tar:gzip:/s.tgz!/s.tar!/in/x|x|File|"}},
      // Containers DROID does not open have no "zip:" scheme of DROID's: their own name's.
      {"CAB, LHA, xz and an SFX",
       {File("/k.cab", Archive::kUnknown), MemberOf({"/k.cab"}, "m"), File("/l.lzh", Archive::kLzh),
        MemberOf({"/l.lzh"}, "m"), File("/x.xz", Archive::kUnknown), MemberOf({"/x.xz"}, "x"),
        File("/s.exe", Archive::kZip, true), MemberOf({"/s.exe"}, "m")},
       {"1||file:/k.cab|/k.cab|k.cab|Container|cab",
        "2|1|cab:file:///k.cab!/m|cab:/k.cab!/m|m|File|",
        "3||file:/l.lzh|/l.lzh|l.lzh|Container|lzh",
        "4|3|lha:file:///l.lzh!/m|lha:/l.lzh!/m|m|File|", "5||file:/x.xz|/x.xz|x.xz|Container|xz",
        "6|5|xz:file:///x.xz!/x|xz:/x.xz!/x|x|File|", "7||file:/s.exe|/s.exe|s.exe|Container|exe",
        "8|7|sfx:file:///s.exe!/m|sfx:/s.exe!/m|m|File|"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Shapes(c.rows), c.want) << c.why;
}

}  // namespace
}  // namespace zarf::scan
