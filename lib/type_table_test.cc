// Tests of the type table against the published facts of each format (PRONOM, the shared MIME
// database, libmagic), and of the facts drawn from it for a Result.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "zarf/zarf.h"

namespace zarf {
namespace {

// Checks the type table and the lookups built on it by comparing them with literal copies of the
// expected values, so a changed value has to be changed here too. The first tests walk the table
// row by row, matching each row's lists as one string that Joined makes with ";" between the
// items; an empty list gives an empty string. Later tests take single rows, PRONOM records and,
// through Results built by Found, the answers of FormatOf and ExtensionMismatch. The tests share
// only constant data, so they may run in any order.
std::string Joined(std::span<const std::string_view> items) {
  std::string out;
  for (std::string_view item : items) out.append(out.empty() ? "" : ";").append(item);
  return out;
}

// One line per row, as the format facts list them: code, name, PUIDs, MIME types (one for each
// PUID where there are several), extensions.
struct Facts {
  // Kept as a plain number, not an enumerator, so that renumbering the Archive enum fails the test
  // instead of passing unnoticed.
  int code;
  // Tells apart the two rows with code 200, "unknown" and "dos-exe"; the code alone does not
  // identify a row.
  bool plainExe;
  std::string_view name;
  // Several values stand in one string with ";" between them, in the order the row holds them, so
  // a reordered list counts as a difference.
  std::string_view puids;
  std::string_view mime;
  std::string_view extensions;
};

// The order is part of the expectation: the test pairs entry i with row i of TypeTable(), so a new
// type has to go in at the same position in both. The plain EXE comes last, after the two rows for
// no archive and no file.
constexpr Facts kFacts[] = {
    {1, false, "LZH", "fmt/626", "application/x-lha", "lzh;lha"},
    {2, false, "UC", "", "", ""},
    {3, false, "ZIP", "x-fmt/263", "application/zip", "zip"},
    {4, false, "ARJ", "fmt/610", "application/x-arj", "arj"},
    {5, false, "RAR", "x-fmt/264;fmt/411;fmt/613", "application/vnd.rar", "rar"},
    {6, false, "Arc", "", "application/x-arc", "arc"},
    {7, false, "PAK", "", "application/x-arc", ""},
    {8, false, "ZOO", "x-fmt/269", "application/x-zoo", "zoo"},
    {9, false, "SQWEZ", "", "", ""},
    {10, false, "SQZ", "", "", "sqz"},
    {11, false, "HAP", "", "", ""},
    {12, false, "BSA", "", "", ""},
    {13, false, "MDCD", "", "", ""},
    {14, false, "Arc+", "", "application/x-arc", ""},
    {15, false, "LIM", "", "", ""},
    {16, false, "ACB", "", "", ""},
    {17, false, "HPACK", "", "", "hpk"},
    {18, false, "PUTGET", "", "", ""},
    {19, false, "MAR", "", "", ""},
    {20, false, "JRC", "", "", ""},
    {21, false, "HA", "", "", "ha"},
    {22, false, "BS2/BSarc", "", "", ""},
    {23, false, "CRUSH", "", "", ""},
    {24, false, "HYPER", "", "application/x-arc", ""},
    {25, false, "UC-SFX", "x-fmt/409", "application/x-dosexec", "exe"},
    {26, false, "YAC", "", "", ""},
    {27, false, "QUARK", "", "", ""},
    {28, false, "QUATUM", "", "", ""},
    {29, false, "DWC", "", "", "dwc"},
    {30, false, "AMG", "", "", ""},
    {31, false, "SAR", "", "", ""},
    {32, false, "NULIB", "fmt/850", "", "shk;sdk;bxy"},
    {33, false, "PLLTYPE", "", "", ""},
    {34, false, "X1", "", "", ""},
    {35, false, "ARX", "", "", ""},
    {36, false, "CHARC", "", "", ""},
    {37, false, "X1-TGZ", "x-fmt/266", "application/gzip", "gz;z;tgz"},
    {38, false, "ZIP-ZAR", "", "", ""},
    {39, false, "AIN", "", "", "ain"},
    {40, false, "GZIP", "x-fmt/266;fmt/1671", "application/gzip;application/x-compress", "gz;z"},
    {41, false, "CPZ", "", "", ""},
    {42, false, "LBR", "", "", "lbr"},
    {43, false, "PSA", "", "", ""},
    {44, false, "JAR", "", "application/x-compress-jar", "jar;j"},
    {45, false, "ReSof", "", "", ""},
    {46, false, "LZW", "", "", ""},
    {47, false, "COMPRESS", "fmt/462", "application/x-ms-compress-szdd", "??_"},
    {48, false, "SPL", "", "", ""},
    {200, false, "unknown", "", "", ""},
    {210, false, "not-found", "", "", ""},
    {200, true, "dos-exe", "x-fmt/409;x-fmt/410;fmt/899;fmt/900",
     "application/x-dosexec;application/x-dosexec;application/vnd.microsoft.portable-executable;"
     "application/vnd.microsoft.portable-executable",
     "exe"},
};

TEST(TypeTableTest, EveryRowHoldsItsFormatsFacts) {
  std::span<const TypeInfo> table = TypeTable();
  // ASSERT, not EXPECT: the loop runs to the table's size and indexes kFacts with the same number,
  // so a longer table would read past the end of kFacts.
  ASSERT_EQ(table.size(), std::size(kFacts));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const TypeInfo& row = table[i];
    const Facts& want = kFacts[i];
    // The failure message shows the expected name, since a bare index or code would not tell which
    // format is off.
    EXPECT_EQ(static_cast<int>(row.archive), want.code) << want.name;
    EXPECT_EQ(row.plainExe, want.plainExe) << want.name;
    EXPECT_EQ(row.name, want.name) << want.code;
    EXPECT_EQ(Joined(row.puids), want.puids) << want.name;
    EXPECT_EQ(Joined(row.mimes), want.mime) << want.name;
    // The single mime field has to equal the first entry of mimes, or be empty when there is none.
    // For GZIP that is "application/gzip", not the "application/x-compress" behind it.
    EXPECT_EQ(row.mime, row.mimes.empty() ? "" : row.mimes[0]) << want.name;
    EXPECT_EQ(Joined(row.extensions), want.extensions) << want.name;
    // Only the codes up to 48 have an id of their own: 3 gives "zarf-type/3", while 200 and 210
    // give an empty one. The plain EXE shares code 200 and so has none either.
    const std::string id = want.code <= 48 ? "zarf-type/" + std::to_string(want.code) : "";
    EXPECT_EQ(row.id, id) << want.name;
    // Describe finds each type's row; the plain EXE has its own.
    const TypeInfo& found =
        want.plainExe ? DescribePlainExe() : Describe(static_cast<Archive>(want.code));
    // Compares addresses, not contents: both lookups must return a reference into the table
    // itself. It also shows that Describe with code 200 gives the "unknown" row and not the plain
    // EXE's, which has the same code.
    EXPECT_EQ(&found, &row) << want.name;
  }
  // A value that names no type gets the unknown row.
  EXPECT_EQ(Describe(static_cast<Archive>(99)).name, "unknown");
  // 99 lies in the gap between 48 and 200, and 0 lies below the first code; both must fall back to
  // a row and not index outside the table.
  EXPECT_EQ(Describe(static_cast<Archive>(0)).name, "unknown");
}

// The identifiers and MIME types go into the scanner's JSON as they are, unescaped: printable
// ASCII, no space, no quote, no backslash.
TEST(TypeTableTest, IdsPuidsAndMimeTypesArePlainAscii) {
  // An empty text passes, because all_of is true for an empty range. That is needed here: many
  // rows have no MIME type, and some have no id.
  auto plain = [](std::string_view text) {
    // The two bounds together shut out bytes from 0x80 up on any platform: where char is signed
    // they are negative and fail the first test, where it is unsigned they fail the second.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c > ' ' && c < 0x7F && c != '"' && c != '\\'; });
  };
  for (const TypeInfo& row : TypeTable()) {
    EXPECT_TRUE(plain(row.id)) << row.name;
    EXPECT_TRUE(plain(row.mime)) << row.name;
    for (std::string_view puid : row.puids) EXPECT_TRUE(plain(puid)) << row.name;
    for (std::string_view mime : row.mimes) EXPECT_TRUE(plain(mime)) << row.name;
  }
}

// Readers of identification output take any match of demystify's PUID pattern in an id as a
// PRONOM PUID ("(x-)?fmt\\/[0-9]+", searched anywhere in the text): ZARF's own ids must match
// no PRONOM record so.
TEST(TypeTableTest, OwnIdsAreNoPuids) {
  // The pattern is not anchored, so an id fails as soon as "fmt/" and a digit stand anywhere in
  // it. "zarf-type/3" has no "fmt/" and passes; "zarf-fmt/3" would be taken for "fmt/3".
  const std::regex puid("(x-)?fmt\\/[0-9]+");
  for (const TypeInfo& row : TypeTable()) {
    // The id is copied to a std::string because regex_search has no overload for string_view.
    EXPECT_FALSE(std::regex_search(std::string(row.id), puid)) << row.id;
  }
}

// The texts for people are separate from the row's name: for kNotFound the name is "not-found",
// but the English text is "file not found". Archive formats keep the same type name in both
// languages, while the unpacker text may differ, as "oder" and "or" do for AMG.
TEST(TypeTableTest, TextsInBothLanguages) {
  const struct {
    Archive archive;
    std::string_view german_type;
    std::string_view english_type;
    std::string_view german_unpacker;
    std::string_view english_unpacker;
  } cases[] = {
      {Archive::kZip, "ZIP", "ZIP", "PKUNZIP.EXE", "PKUNZIP.EXE"},
      {Archive::kBs2, "BS2/BSarc", "BS2/BSarc", "BS2.EXE", "BS2.EXE"},
      {Archive::kLbr, "LBR", "LBR", "LU.COM", "LU.COM"},
      {Archive::kUcSfx, "UC-SFX", "UC-SFX", "Selbstendpackend", "self-extracting"},
      {Archive::kAmg, "AMG", "AMG", "AMG.EXE oder AMGC.EXE", "AMG.EXE or AMGC.EXE"},
      {Archive::kUnknown, "unbekannt", "unknown", "Keiner oder Unbekannt", "none or unknown"},
      {Archive::kNotFound, "Datei nicht gefunden.", "file not found", "Keiner oder Unbekannt",
       "none or unknown"},
  };
  for (const auto& c : cases) {
    const TypeInfo& row = Describe(c.archive);
    EXPECT_EQ(row.typeName.german, c.german_type) << int(c.archive);
    EXPECT_EQ(row.typeName.english, c.english_type) << int(c.archive);
    EXPECT_EQ(row.unpacker.german, c.german_unpacker) << int(c.archive);
    EXPECT_EQ(row.unpacker.english, c.english_unpacker) << int(c.archive);
  }
}

// PRONOM's records of the table's PUIDs, as the signature files name them.
TEST(TypeTableTest, EveryPuidHasItsPronomRecord) {
  // A row that stops after the kind leaves mime at its default, and the record must match that.
  // The record's MIME type is not the type table's: fmt/1671 has none here, although the table
  // pairs it with "application/x-compress".
  const PronomFormat kRecords[] = {
      {"fmt/626", "LHA File Format", "", "Aggregate"},
      {"x-fmt/263", "ZIP Format", "", "Aggregate", "application/zip"},
      {"fmt/610", "ARJ File Format", "", "Aggregate"},
      {"x-fmt/264", "RAR Archive", "2.0", "", "application/vnd.rar"},
      {"fmt/411", "RAR Archive", "2.9", "", "application/vnd.rar"},
      {"fmt/613", "RAR Archive", "5.0", "Aggregate", "application/vnd.rar"},
      {"x-fmt/269", "ZOO Compressed Archive", "", "Aggregate"},
      {"x-fmt/409", "MS-DOS Executable", "", ""},
      {"x-fmt/410", "Windows New Executable", "", ""},
      {"fmt/899", "Windows Portable Executable", "32 bit", "",
       "application/vnd.microsoft.portable-executable"},
      {"fmt/900", "Windows Portable Executable", "64 bit", "",
       "application/vnd.microsoft.portable-executable"},
      {"fmt/850", "NuFile Exchange Archival Library", "", "Aggregate"},
      {"x-fmt/266", "GZIP Format", "", "Aggregate", "application/gzip"},
      {"fmt/1671", "Z Compressed Data", "", "Aggregate"},
      {"fmt/462", "MS-DOS Compression Format (SZDD Variant)", "", "Aggregate"},
  };
  for (const PronomFormat& want : kRecords) {
    const PronomFormat* got = DescribePuid(want.puid);
    // Stops the test on a missing record, since the next lines read through the pointer.
    ASSERT_NE(got, nullptr) << want.puid;
    EXPECT_EQ(got->name, want.name) << want.puid;
    EXPECT_EQ(got->version, want.version) << want.puid;
    EXPECT_EQ(got->kind, want.kind) << want.puid;
    EXPECT_EQ(got->mime, want.mime) << want.puid;
  }
  // Not the DOS formats of the same name: the Internet Archive's ARC, FreeArc, the Java JAR.
  for (std::string_view other : {"x-fmt/219", "fmt/410", "fmt/1096", "x-fmt/412", "fmt/1558", ""}) {
    // The list ends with an empty PUID, which is what FormatOf gives for a type without one;
    // looking it up must find nothing.
    EXPECT_EQ(DescribePuid(other), nullptr) << other;
  }
  // The other direction: every PUID a row names must have a record, so adding one to the table
  // alone fails here.
  for (const TypeInfo& row : TypeTable()) {
    for (std::string_view puid : row.puids) EXPECT_NE(DescribePuid(puid), nullptr) << puid;
  }
}

// Builds the Result of a scan by hand. The defaults describe a bare archive found by its main
// signature; kind matters to the cases only together with exe.
Result Found(Archive archive, bool exe = false, Signature signature = Signature::kMain,
             ExeKind kind = ExeKind::kDos) {
  Result r;
  r.archive = archive;
  r.errorlevel = static_cast<int>(archive);
  r.exe = exe;
  // An EXE counts as self-extracting only when an archive was found in it: kZip with exe set is an
  // SFX, kUnknown with exe set is a plain EXE.
  r.sfx = exe && archive != Archive::kUnknown;
  r.signature = signature;
  r.exeKind = kind;
  return r;
}

// The outside wins over the archive: a RAR 2.9 in a PE32 gives fmt/899, not fmt/411. Without an
// EXE the signature picks among a type's PUIDs. For GZIP the main signature means x-fmt/266, but
// for RAR it leaves the version open, so the PUID stays empty while the MIME type is still given.
TEST(FormatOfTest, ThePuidFollowsTheSignatureAndTheOutside) {
  const struct {
    const char* what;
    Result result;
    std::string_view puid;
    std::string_view mime;
  } cases[] = {
      {"zip", Found(Archive::kZip), "x-fmt/263", "application/zip"},
      {"gzip", Found(Archive::kGzip), "x-fmt/266", "application/gzip"},
      {"compress", Found(Archive::kGzip, false, Signature::kCompress), "fmt/1671",
       "application/x-compress"},
      {"zip sfx", Found(Archive::kZip, true), "x-fmt/409", "application/x-dosexec"},
      {"plain exe", Found(Archive::kUnknown, true), "x-fmt/409", "application/x-dosexec"},
      {"lha sfx", Found(Archive::kLzh, true), "x-fmt/409", "application/x-dosexec"},
      {"rar, version not told", Found(Archive::kRar), "", "application/vnd.rar"},
      {"rar 2.0", Found(Archive::kRar, false, Signature::kRar20), "x-fmt/264",
       "application/vnd.rar"},
      {"rar 2.9", Found(Archive::kRar, false, Signature::kRar29), "fmt/411", "application/vnd.rar"},
      {"rar 5", Found(Archive::kRar, false, Signature::kRar50), "fmt/613", "application/vnd.rar"},
      // Any EXE by its program, an SFX too; PRONOM has no record of LE and LX.
      {"ne", Found(Archive::kUnknown, true, Signature::kMain, ExeKind::kNe), "x-fmt/410",
       "application/x-dosexec"},
      {"pe32", Found(Archive::kUnknown, true, Signature::kMain, ExeKind::kPe32), "fmt/899",
       "application/vnd.microsoft.portable-executable"},
      {"pe64", Found(Archive::kUnknown, true, Signature::kMain, ExeKind::kPe64), "fmt/900",
       "application/vnd.microsoft.portable-executable"},
      {"rar sfx in a pe", Found(Archive::kRar, true, Signature::kRar29, ExeKind::kPe32), "fmt/899",
       "application/vnd.microsoft.portable-executable"},
      {"le", Found(Archive::kUnknown, true, Signature::kMain, ExeKind::kLe), "x-fmt/409",
       "application/x-dosexec"},
      {"lx", Found(Archive::kUnknown, true, Signature::kMain, ExeKind::kLx), "x-fmt/409",
       "application/x-dosexec"},
      {"arc: a MIME type, no PUID", Found(Archive::kArc), "", "application/x-arc"},
      {"nulib: a PUID, no MIME type", Found(Archive::kNulib), "fmt/850", ""},
      {"szdd", Found(Archive::kCompress), "fmt/462", "application/x-ms-compress-szdd"},
      {"hap: nothing", Found(Archive::kHap), "", ""},
      {"unknown", Found(Archive::kUnknown), "", ""},
      {"not found", Found(Archive::kNotFound), "", ""},
  };
  for (const auto& c : cases) {
    // The PUID and the MIME type are checked apart because either may be empty without the other,
    // as for Arc and NULIB.
    FormatId id = FormatOf(c.result);
    EXPECT_EQ(id.puid, c.puid) << c.what;
    EXPECT_EQ(id.mime, c.mime) << c.what;
  }
}

TEST(ExtensionMismatchTest, OnlyWhereTheTableListsExtensions) {
  const struct {
    Result result;
    std::string_view name;
    bool mismatch;
  } cases[] = {
      {Found(Archive::kZip), "demo.zip", false},
      {Found(Archive::kZip), "DEMO.ZIP", false},  // case does not count
      {Found(Archive::kZip), "dir.zip/demo.arj", true},
      {Found(Archive::kZip), "demo", true},  // no extension where one is usual
      {Found(Archive::kZip), "demo.zip.bak", true},
      {Found(Archive::kLzh), "a.lha", false},
      {Found(Archive::kGzip), "old.Z", false},
      {Found(Archive::kCompress), "readme.tx_", false},  // any two, then "_"
      {Found(Archive::kCompress), "readme.t_", true},
      {Found(Archive::kCompress), "readme.txt", true},
      {Found(Archive::kHap), "a.xyz", false},  // no extension listed: never a mismatch
      {Found(Archive::kUnknown), "a.zip", false},
      {Found(Archive::kNotFound), "a.zip", false},
      // The outside decides: an SFX and a plain EXE are EXE files.
      {Found(Archive::kZip, true), "setup.exe", false},
      {Found(Archive::kZip, true), "setup.zip", true},
      {Found(Archive::kHap, true), "setup.EXE", false},
      {Found(Archive::kUnknown, true), "game.exe", false},
      {Found(Archive::kUnknown, true), "game.com", true},
  };
  for (const auto& c : cases) {
    // The message adds "in an EXE" because the same archive code appears with and without one,
    // with opposite results for the same extension.
    EXPECT_EQ(ExtensionMismatch(c.result, c.name), c.mismatch)
        << c.name << " as " << int(c.result.archive) << (c.result.exe ? " in an EXE" : "");
  }
}

}  // namespace
}  // namespace zarf
