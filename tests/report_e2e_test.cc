// End-to-end tests of the result report on the built binary: the exact report line and exit
// code for each archive type, self-extracting archives, the EXE packer lines of plain EXE files,
// and the files that are missing, nameless in the table, too long to name or too short to read.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/packer_fixtures.h"
#include "tests/report_lines.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using namespace std::string_literals;
using testing::Bytes;
using testing::ReportLine;
using testing::RunResult;
using testing::RunZarf;
using testing::ScratchDir;
using namespace testing::packer;  // the packer marks and lines

constexpr std::string_view kNoHint = "Keiner oder Unbekannt";
constexpr std::string_view kExeMark = testing::kExeMarkText;

std::string Word(std::uint16_t value) { return Bytes({value & 0xFF, value >> 8}); }

// `head` followed by 00 bytes up to `size`.
std::string Padded(std::string head, std::size_t size = 64) {
  if (head.size() < size) head.resize(size, '\0');
  return head;
}

struct Patch {
  std::size_t offset;
  std::string bytes;
};

std::string Patched(std::string file, const std::vector<Patch>& patches) {
  for (const Patch& p : patches) {
    if (file.size() < p.offset + p.bytes.size()) file.resize(p.offset + p.bytes.size(), '\0');
    file.replace(p.offset, p.bytes.size(), p.bytes);
  }
  return file;
}

// Header word offsets.
constexpr std::size_t kLastPageBytesAt = 2;
constexpr std::size_t kPageCountAt = 4;
constexpr std::size_t kHeaderParagraphsAt = 8;
constexpr std::size_t kInitialIpAt = 20;
constexpr std::size_t kInitialCsAt = 22;
constexpr std::size_t kRelocationTableAt = 24;
constexpr std::size_t kPageSize = 512;

// A DOS EXE file of `size` bytes whose load image is `image` bytes long (the whole file unless
// said otherwise), then the patches.
std::string Exe(std::size_t size, const std::vector<Patch>& patches, std::size_t image = 0) {
  if (image == 0) image = size;
  std::size_t pages = (image + kPageSize - 1) / kPageSize;
  std::string file(size, '\0');
  file = Patched(file, {{0, "MZ"},
                        {kLastPageBytesAt, Word(static_cast<std::uint16_t>(image % kPageSize))},
                        {kPageCountAt, Word(static_cast<std::uint16_t>(pages))}});
  return Patched(file, patches);
}

// An EXE image of `image` bytes with `archive` behind it. Its header would make the packer
// identification say "TINYPROG", so a hand-off would show.
std::string Sfx(std::size_t image, const std::string& archive) {
  return Exe(image + archive.size(), {{kHeaderParagraphsAt, Word(2)}, {image, archive}}, image);
}

struct Case {
  const char* name;
  std::string file_name;  // inside the scratch folder
  std::string bytes;
  std::string_view type;
  std::string_view hint;
  int exit_code;
  std::string_view mark = {};
  std::vector<std::string_view> packer_lines = {};
};

void RunCases(const std::vector<Case>& cases) {
  ScratchDir dir;
  for (const Case& c : cases) {
    std::string path = dir.Write(c.file_name, c.bytes);
    RunResult run = RunZarf({path});
    std::string expected = ReportLine(path, c.type, c.mark, c.hint);
    for (std::string_view line : c.packer_lines) expected.append(line).append("\r\n");
    EXPECT_EQ(run.out, expected) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
  }
}

TEST(ReportE2eTest, ZipLineByteForByte) {
  ScratchDir dir;
  std::string zip = dir.Write("a.zip", Padded("PK\x03\x04"));
  RunResult run = RunZarf({zip});
  EXPECT_EQ(run.out,
            " Archiv \"" + zip +
                "\" ist vom Type: ZIP  \r\n\n Ben\xF6tigter Entpacker z.B.: PKUNZIP.EXE \r\n");
  EXPECT_EQ(run.exit_code, 3);

  std::string sfx = dir.Write("a.exe", Sfx(64, Padded("PK\x03\x04")));
  run = RunZarf({sfx});
  EXPECT_EQ(run.out, " Archiv \"" + sfx +
                         "\" ist vom Type: ZIP   -EXEDATEI\r\n\n Ben\xF6tigter Entpacker z.B.: "
                         "PKUNZIP.EXE \r\n");
  EXPECT_EQ(run.exit_code, 3);
}

// Every row of the archive type table, in the table's order. The row for the UC self-extractor
// is the one left out: no classifier row names it.
TEST(ReportE2eTest, EveryArchiveType) {
  const std::string cru_at_30 = ".CRU";  // opens the CRUSH gate at positions 24 to 39
  RunCases({
      {"ARJ", "a.arj", Padded("\x60\xEA\x26\x00"), "ARJ", "ARJ.EXE", 4},
      {"ZIP", "a.zip", Padded("PK\x03\x04\x14\x00"), "ZIP", "PKUNZIP.EXE", 3},
      {"UC", "a.uc2", Padded("UC2\x1A"), "UC", "UC.EXE", 2},
      {"LZH", "a.lzh", Padded("\x25\x7A-lh5-"), "LZH", "LHA.EXE", 1},
      {"RAR", "a.rar", Padded("Rar!\x1A\x07\x00"), "RAR", "RAR.EXE", 5},
      {"RAR, old mark", "b.rar", Padded("RE~^"), "RAR", "RAR.EXE", 5},
      {"Arc", "a.arc", Padded("\x1A\x08", 29 + 29), "Arc", "PAK.EXE", 6},
      {"SQZ", "a.sqz", Padded("HLSQZ1"), "SQZ", "SQZ.EXE", 10},
      {"HAP", "a.hap", Padded("\x91\x33HF"), "HAP", "PAH3.EXE", 11},
      {"ZOO", "a.zoo", Padded("ZOO 2.10 Archive.\x1A\0\0\xDC\xA7\xC4\xFD"s), "ZOO", "ZOO.EXE", 8},
      {"no archive", "a.txt", "Dies ist nur Text, kein Archiv.\r\n", "unbekannt", kNoHint, 200},
      {"BSA", "a.bsa",
       Padded("\xFF"
              "BSG"),
       "BSA", "BSA.EXE", 12},
      {"PAK", "a.pak", Padded("\x1A\x0A", 29), "PAK", "PAK.EXE", 7},
      {"SQWEZ", "a.sqw", Padded("SQWEZ"), "SQWEZ", "SQWEZ", 9},
      {"MDCD", "a.md", Padded("MDmd"), "MDCD", "MDCD.EXE", 13},
      {"Arc+", "b.arc", Padded("\x1A\x14", 29), "Arc+", "ARC.EXE", 14},
      {"LIM", "a.lim", Padded("LM\x1A\x08\x00"s), "LIM", "LIMIT.EXE", 15},
      {"ACB", "a.acb", Padded("\x01\x82\x10\x00"s), "ACB", "ACB.EXE", 16},
      {"HPACK", "a.hpk", Padded("HPAK"), "HPACK", "HPACK.EXE", 17},
      {"PUTGET", "a.put", Padded("\x25\x7A-lZ5-"), "PUTGET", "GET.EXE", 18},
      {"MAR", "a.mar", Padded("\x25\x7A-ah0-"), "MAR", "MAR.EXE", 19},
      {"JRC", "a.jrc", Padded("JRchive"), "JRC", "JRCE.EXE", 20},
      {"HA", "a.ha", Padded("HA\x02\x00"s), "HA", "HA.EXE", 21},
      {"BS2", "a.bs2", Padded("\xD4\x03SB \x00"s), "BS2/BSarc", "BS2.EXE", 22},
      {"CRUSH", "a.cru", Padded("CRUSH"), "CRUSH", "UNCRUSH.EXE", 23},
      {"CRUSH with ZIP", "b.cru", Patched(Padded("PK\x03\x04"), {{29, cru_at_30}}), "CRUSH",
       "UNCRUSH.EXE", 23},
      {"CRUSH with ARJ", "c.cru", Patched(Padded("\x60\xEA"), {{29, cru_at_30}}), "CRUSH",
       "UNCRUSH.EXE", 23},
      {"CRUSH with LZH", "d.cru", Patched(Padded("\x25\x7A-lh5-"), {{29, cru_at_30}}), "CRUSH",
       "UNCRUSH.EXE", 23},
      {"CRUSH with ZOO", "e.cru", Patched(Padded("ZOO 2.10"), {{29, cru_at_30}}), "CRUSH",
       "UNCRUSH.EXE", 23},
      {"CRUSH with HA", "f.cru", Patched(Padded("HA", 100), {{81, ".cru"}}), "CRUSH", "UNCRUSH.EXE",
       23},
      {"CRUSH gate, nothing inside", "g.cru", Patched(Padded("x"), {{29, cru_at_30}}), "unbekannt",
       kNoHint, 200},
      {"WWP at the start", "a.wwp", Padded("WWP"), "unbekannt", kNoHint, 200},
      {"WWP at 28", "b.wwp", Patched(Padded(""), {{28, "WWP"}}), "unbekannt", kNoHint, 200},
      {"HYPER", "a.hyp", Padded("\x1A\x48", 29), "HYPER", "HYPER.EXE", 24},
      {"ReSof", "a.sof", Padded("PK\x03\x06"), "ReSof", "DESOF.EXE", 45},
      {"YAC", "a.yc", Patched(Padded(""), {{14, "YC"}}), "YAC", "YAC.EXE", 26},
      {"QUARK", "a.qrk", Padded("\x37\x04"), "QUARK", "QuArk.EXE", 27},
      {"QUATUM", "a.paq", Padded("DS\x00"s), "QUATUM", "UNPAQ.EXE", 28},
      {"DWC", "a.dwc", Padded("") + "DWC", "DWC", "DWC.EXE", 29},
      {"AMG", "a.amg", Padded("\xAD\x36\x22"), "AMG", "AMG.EXE oder AMGC.EXE", 30},
      {"SAR", "a.sar", Padded("\0\0\0LH5"s), "SAR", "SAR.EXE", 31},
      {"NULIB", "a.shk", Padded("\x4E\xF5\x46\xE9\x6C\xE5"), "NULIB", "NULIB.EXE", 32},
      {"PLLTYPE", "a.pll", Padded("LEOLZW"), "PLLTYPE", "UNPAKLEO.EXE", 33},
      {"X1", "a.x1", Padded("X1"), "X1", "X1.EXE", 34},
      {"X1, XhDr", "b.x1", Padded("XhDr"), "X1", "X1.EXE", 34},
      {"ARX by its mark", "a.arx", Patched(Padded(""), {{5, "$ARX"}}), "ARX", "ARX.EXE", 35},
      {"ARX by its name", "b.ARX", Padded("\x25\x7A-lh1-"), "ARX", "ARX.EXE", 35},
      {"CHARC", "a.chz", Padded("SChF"), "CHARC", "CHARC.EXE", 36},
      {"X1-TGZ", "a.tgz", Padded("\x1F\x8B\x08\x00"s), "X1-TGZ", "X1.EXE", 37},
      {"ZIP-ZAR", "a.zar", Padded("") + "PT!", "ZIP-ZAR", "ZIP.EXE", 38},
      {"AIN", "a.ain", Padded("\x21\x12"), "AIN", "AIN.EXE", 39},
      {"GZIP", "a.gz", Padded("\x1F\x8B\x08\x08name\0"s), "GZIP", "GZIP.EXE", 40},
      {"GZIP, compress", "a.Z", Padded("\x1F\x9D\x90"), "GZIP", "GZIP.EXE", 40},
      {"CPZ", "a.CPZ", Padded("\x01"), "CPZ", "CPSHRINK.EXE", 41},
      {"CPZ bytes, lower-case name", "b.cpz", Padded("\x01"), "unbekannt", kNoHint, 200},
      {"LBR", "a.lbr", Padded("\0           \0\0\x01"s), "LBR", "LU.COM", 42},
      {"PSA", "a.psa", Padded("PSA"), "PSA", "PSA.EXE", 43},
      {"JAR", "a.jar", Padded("JARCS"), "JAR", "UNJAR.EXE", 44},
      {"LZW", "a.lzw", Padded("\x35\xA6\xBB"), "LZW", "LZWUNC.EXE", 46},
      {"COMPRESS", "a.ex_", Padded("SZDD\x88\xF0\x27\x33"), "COMPRESS", "EXPAND.EXE", 47},
      {"SPL", "a.spl", Padded("\x93\xB9"), "SPL", "SPLINT.EXE", 48},
      // Signatures that name no type: the starting "Unbekannt" stays.
      {"AIN at 32", "b.ain", Patched(Padded(""), {{32, "AIN"}}), "Unbekannt", kNoHint, 200},
      {"76 FF 32", "a.76", Padded("\x76\xFF\x32"), "Unbekannt", kNoHint, 200},
      // The name goes into the line as a value, never as a pattern.
      {"name with %s", "zu 100%s.zip", Padded("PK\x03\x04"), "ZIP", "PKUNZIP.EXE", 3},
  });
}

// An EXE image with an archive behind it: the archive's type, the EXE mark behind the two
// spaces, and no packer identification. So do the files that carry a mark in the EXE itself.
TEST(ReportE2eTest, SelfExtractingAndOtherExeFiles) {
  const std::string tinyprog = Word(2);  // headerParagraphs 2, the rest 0
  RunCases({
      {"ZIP behind 64 bytes", "zip.exe", Sfx(64, Padded("PK\x03\x04")), "ZIP", "PKUNZIP.EXE", 3,
       kExeMark},
      {"ARJ behind 1040 bytes", "arj.exe", Sfx(1040, Padded("\x60\xEA\x26\x00")), "ARJ", "ARJ.EXE",
       4, kExeMark},
      {"LZH behind 512 bytes", "lzh.exe", Sfx(512, Padded("\x25\x7A-lh5-")), "LZH", "LHA.EXE", 1,
       kExeMark},
      {"Arc blocks behind 64 bytes", "arc.exe", Sfx(64, Padded("\x1A\x08", 29)), "Arc", "PAK.EXE",
       6, kExeMark},
      {"RAR by RSFX at 28", "rar.exe", Exe(200, {{kHeaderParagraphsAt, tinyprog}, {28, "RSFX"}}),
       "RAR", "RAR.EXE", 5, kExeMark},
      // Signatures without a type: "Unbekannt" is not the table's "unbekannt", so even an
      // EXE file is not handed on.
      {"EXE with AIN at 32", "ain.exe", Exe(200, {{kHeaderParagraphsAt, tinyprog}, {32, "AIN"}}),
       "Unbekannt", kNoHint, 200, kExeMark},
      {"76 FF 32 behind 64 bytes", "76.exe", Sfx(64, Padded("\x76\xFF\x32")), "Unbekannt", kNoHint,
       200, kExeMark},
      // "MZ" with an empty image is no EXE file.
      {"MZ, image size 0", "zero.exe", Patched(Padded("MZ"), {{kHeaderParagraphsAt, tinyprog}}),
       "unbekannt", kNoHint, 200},
  });
}

// A plain EXE file of 200 bytes, its image the whole file, with the patches.
std::string PlainExe(const std::vector<Patch>& patches) { return Exe(200, patches); }

Case Packed(const char* name, std::string bytes, std::vector<std::string_view> lines) {
  return {name,    "packed.exe", std::move(bytes), "unbekannt",
          kNoHint, 200,          kExeMark,         std::move(lines)};
}

// Plain EXE files: "unbekannt" with the EXE mark, then the lines of the packer identification.
// Each packer's own cases are the unit table's; here the hand-off, the order of the lines and the
// tail rule, on the binary.
TEST(ReportE2eTest, PackedExeFiles) {
  RunCases({
      Packed("nothing found", PlainExe({}), {}),
      Packed("WWPACK mark removed", PlainExe({{16, kWwpackB}, {28, "WWX"}, {32, "\x0A"}}),
             {kWw300, kMarkSmall}),
      Packed("PKLITE 1.5 at 48 and 112", PlainExe({{48, kPklite150}, {112, kPklite150}}),
             {kPk150, kPk150, kMarkCapital}),
      // Order: the first header test decides, and none runs after a pattern was found.
      Packed("LZEXE 0.91 before Protect",
             PlainExe({{kInitialIpAt, Word(0x0E)},
                       {kInitialCsAt, Word(0x0E10)},
                       {kRelocationTableAt, Word(0x1C)}}),
             {kLzexe091}),
      Packed("WWPACK and PKLITE",
             PlainExe({{16, kWwpackA}, {28, "WWP"}, {32, "\x0C"}, {47, kPklite115}}),
             {kWw301, kPk115, kMarkCapital}),
      // The tail test runs whatever came before; only the last 14 bytes count.
      Packed("UCEXE after PKLITE and WWPACK",
             Exe(200, {{16, kWwpackA}, {32, "\x0F"}, {112, kPklite150}, {186, kUcexeTail}}),
             {kWw302, kMarkSmall, kPk150, kUcexe}),
      Packed("UCEXE and one byte more", Exe(200, {{185, kUcexeTail + "\n"}}), {}),
  });
}

TEST(ReportE2eTest, ExeTooShortForTheHeaderRead) {
  // Both have a load image and a TINYPROG header; only the one with all 28 header bytes is
  // identified.
  RunCases({
      Packed("24 bytes", Exe(24, {{kHeaderParagraphsAt, Word(2)}}), {}),
      Packed("19 bytes", Exe(19, {{kHeaderParagraphsAt, Word(2)}}), {}),
      Packed("28 bytes", Exe(28, {{kHeaderParagraphsAt, Word(2)}}), {kTinyprog}),
  });
}

TEST(ReportE2eTest, MissingFile) {
  ScratchDir dir;
  std::string path = dir.path() + "/fehlt.zip";
  RunResult run = RunZarf({path});
  EXPECT_EQ(run.out, ReportLine(path, "Datei nicht gefunden.", "", kNoHint));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 210);
}

TEST(ReportE2eTest, LongPathIsShownWhole) {
  ScratchDir dir;
  std::string folder = dir.path() + "/" + std::string(100, 'd') + "/" + std::string(100, 'e');
  std::filesystem::create_directories(folder);
  std::string path =
      dir.Write(folder.substr(dir.path().size() + 1) + "/" + std::string(80, 'f') + ".exe",
                Exe(200, {{kHeaderParagraphsAt, Word(2)}}));
  ASSERT_GT(path.size(), 290u);
  RunResult run = RunZarf({path});
  EXPECT_EQ(run.out,
            ReportLine(path, "unbekannt", kExeMark, kNoHint) + std::string(kTinyprog) + "\r\n");
  EXPECT_EQ(run.exit_code, 200);

  std::string missing = folder + "/" + std::string(200, 'g') + ".zip";
  run = RunZarf({missing});
  EXPECT_EQ(run.out, ReportLine(missing, "Datei nicht gefunden.", "", kNoHint));
  EXPECT_EQ(run.exit_code, 210);
}

}  // namespace
}  // namespace zarf::internal
