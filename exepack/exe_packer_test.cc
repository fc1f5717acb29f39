// Tests of the EXE packer identification over small EXE fixtures: the lines it queues for each
// pattern, window and header condition, and their order when several are found.
#include "exepack/exe_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "detect/test_fixtures.h"
#include "lib/text.h"
#include "tests/packer_fixtures.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using namespace std::string_literals;
using testing::Bytes;
using testing::ScratchDir;
using namespace testing::packer;  // the packer marks and lines

// Header word offsets.
constexpr std::size_t kHeaderParagraphsAt = 8;
// Each offset is twice the word's index in HeaderOf: 18 / 2 = 9, so a patch here comes back as
// w[9], the checksum.
constexpr std::size_t kChecksumAt = 18;
constexpr std::size_t kInitialIpAt = 20;
constexpr std::size_t kInitialCsAt = 22;
constexpr std::size_t kRelocationTableAt = 24;

// Low byte first, as EXE header words are stored: Word(0x899D) gives the bytes 9D 89.
std::string Word(std::uint16_t value) { return Bytes({value & 0xFF, value >> 8}); }

// Bytes to lay over an image at a fixed file offset. A value with a 00 inside must arrive as a
// counted string, because a plain literal would end at that 00.
struct Patch {
  std::size_t offset;
  std::string bytes;
};

// An EXE file of `size` bytes: "MZ", zeros, then the patches (which may lengthen it).
std::string Image(std::size_t size, const std::vector<Patch>& patches) {
  // `size` must be at least 2, since the signature is written by index before a patch can lengthen
  // the string.
  std::string file(size, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  // Patches apply in list order after the signature, so a later one overwrites an earlier one, and
  // one at offset 0 can replace "MZ", as the "ZM" fixture does.
  for (const Patch& p : patches) {
    // Growing comes first because replace throws when its position lies past the end. Image(112,
    // {{112, kPklite150}}) thus becomes 112 + 15 = 127 bytes, and any gap before a patch is filled
    // with 00.
    if (file.size() < p.offset + p.bytes.size()) file.resize(p.offset + p.bytes.size(), '\0');
    file.replace(p.offset, p.bytes.size(), p.bytes);
  }
  return file;
}

// The header words of `bytes` (missing bytes count as 00), as the report decodes them.
ExeHeader HeaderOf(std::string_view bytes) {
  // 14 words are the 28 header bytes that IdentifyExePacker expects its caller to have decoded.
  std::uint16_t w[14] = {};
  for (std::size_t i = 0; i < 14; ++i) {
    auto at = [&](std::size_t k) {
      // The cast to unsigned char keeps bytes from 80 up positive; a sign-extended 9D would set
      // all the higher bits and spoil the high byte of the word.
      return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u;
    };
    // With 9D at offset 18 and 89 at 19, i = 9 gives 0x9D | 0x8900 = 0x899D.
    w[i] = static_cast<std::uint16_t>(at(2 * i) | (at(2 * i + 1) << 8));
  }
  // The words are matched to the fields by position, so this list must follow the order in which
  // ExeHeader declares them.
  return {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13]};
}

// The console bytes of `lines`, each ended by CR LF.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) out.append(line).append("\r\n");
  return out;
}

// The lines the identification gives for the file `path` with `header`, as the console shows
// them; through both file sources.
std::string Identified(const ExeHeader& header, const std::string& path) {
  // The callback builds its own string on every call, so the text from one source cannot run into
  // that of the other.
  return testing::OnFile(path, [&](FileSource& source) {
    std::string out;
    // Only the findings become text; `report.stop` takes no part in the comparison.
    PackerReport report = IdentifyExePacker(header, source);
    // A finding whose mark is gone yields two lines, so the number of lines can exceed the number
    // of findings. The expected constants are the German texts.
    for (std::string_view line : PackerLines(report.findings, Language::kGerman)) {
      out.append(line).append("\r\n");
    }
    return out;
  });
}

// One row of a table test: the file's bytes go to disk, and `expected` is the whole console text,
// so an additional line fails the case just as a missing one does.
struct Case {
  const char* name;
  std::string file;
  std::string expected;
  std::string header = {};  // when set, the header handed over instead of the file's own
};

class IdentifyExePackerTest : public ::testing::Test {
 protected:
  // All cases of a table reuse one file name, so each file must be written and identified before
  // the next is written.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::string path = dir_.Write("case.exe", c.file);
      // The header is decoded from the same bytes that went to disk unless the case brings its
      // own. EXPECT_EQ lets the remaining cases run after a failure, and the name tells which row
      // it was.
      EXPECT_EQ(Identified(HeaderOf(c.header.empty() ? c.file : c.header), path), c.expected)
          << c.name;
    }
  }

  ScratchDir dir_;
};

// The signature is tested before the file is opened, which is why a path that does not exist still
// yields the "Keine Exedatei" line. With "MZ" the same path gets as far as the open, which fails
// and leaves the findings empty.
TEST_F(IdentifyExePackerTest, GuardNeedsTheMzSignature) {
  std::string missing = dir_.path() + "/missing.exe";
  // The WWPACK header at 16 would be a finding under "MZ"; here it shows that a wrong signature
  // ends the identification before any pattern is looked at.
  std::string zm = dir_.Write("zm.exe", Image(64, {{0, "ZM"}, {16, kWwpackA}}));
  // Case always writes its file, so it cannot describe a missing one; these rows carry a path
  // instead, and a two-byte header that HeaderOf fills up with zeros.
  struct GuardCase {
    const char* name;
    std::string header;
    std::string path;
    std::string expected;
  };
  const GuardCase cases[] = {
      // The file is not opened: a missing one still gets the line.
      {"ZM, missing file", "ZM", missing, Lines({"Keine Exedatei"})},
      {"ZM over a WWPACK file", "ZM", zm, Lines({"Keine Exedatei"})},
      {"zeros", std::string(2, '\0'), missing, Lines({"Keine Exedatei"})},
      {"Mz", "Mz", missing, Lines({"Keine Exedatei"})},
      {"MZ, missing file", "MZ", missing, ""},  // an open that fails says nothing
  };
  for (const GuardCase& c : cases) {
    EXPECT_EQ(Identified(HeaderOf(c.header), c.path), c.expected) << c.name;
  }
}

// "MZ" passes the signature test, so the empty answer has to come from the failed open.
TEST_F(IdentifyExePackerTest, UnopenableFileSaysNothing) {
  EXPECT_EQ(Identified(HeaderOf("MZ"), dir_.path()), "");  // a directory is not opened
}

TEST_F(IdentifyExePackerTest, Wwpack) {
  // `mark` is a std::string so that a row can pass a leading 00: "\0WWP"s fills 28 to 31, which
  // moves the mark to 29 and still leaves the version byte at 32 alone.
  auto wwpack = [](const std::string& header, std::string mark, int version) {
    return Image(64, {{16, header}, {28, mark}, {32, Bytes({version})}});
  };
  // The look starts at 16, so a file of N bytes leaves N - 16 of them, up to 17. 33 bytes give 17
  // and reach the version byte at index 16; 32 give 16 and lose it; 31 give 15, just enough for
  // the mark at 12 to 14; 30 give 14 and the mark counts as removed; 25 give 9, exactly the
  // header; 24 give 8 and no finding. The near misses print nothing because their header words
  // meet no header condition either: "A at 17" reads as initialIP 0x0100, but PKTINY also wants 2
  // header paragraphs, and here they are 0.
  Check({
      {"A 0A", wwpack(kWwpackA, "WWP", 0x0A), Lines({kWw300})},
      {"A 0C", wwpack(kWwpackA, "WWP", 0x0C), Lines({kWw301})},
      {"A 0F", wwpack(kWwpackA, "WWP", 0x0F), Lines({kWw302})},
      {"A 12", wwpack(kWwpackA, "WWP", 0x12), Lines({kWw303})},
      {"A 13", wwpack(kWwpackA, "WWP", 0x13), Lines({kWw303})},
      {"B 0F", wwpack(kWwpackB, "WWP", 0x0F), Lines({kWw302})},
      {"A 11", wwpack(kWwpackA, "WWP", 0x11), Lines({kWwUnknown})},
      {"A 0B", wwpack(kWwpackA, "WWP", 0x0B), Lines({kWwUnknown})},
      {"A 00", wwpack(kWwpackA, "WWP", 0x00), Lines({kWwUnknown})},
      {"B mark WWX", wwpack(kWwpackB, "WWX", 0x0A), Lines({kWw300, kMarkSmall})},
      {"A mark wwp", wwpack(kWwpackA, "wwp", 0x0C), Lines({kWw301, kMarkSmall})},
      {"A mark one on", wwpack(kWwpackA, "\0WWP"s, 0x0C), Lines({kWw301, kMarkSmall})},
      // The file ends before the version byte, then inside the mark.
      {"33 bytes", Image(33, {{16, kWwpackA}, {28, "WWP"}, {32, "\x12"}}), Lines({kWw303})},
      {"32 bytes", Image(32, {{16, kWwpackA}, {28, "WWP"}}), Lines({kWwUnknown})},
      {"31 bytes", Image(31, {{16, kWwpackA}, {28, "WWP"}}), Lines({kWwUnknown})},
      {"30 bytes", Image(30, {{16, kWwpackA}, {28, "WW"}}), Lines({kWwUnknown, kMarkSmall})},
      {"25 bytes", Image(25, {{16, kWwpackA}}), Lines({kWwUnknown, kMarkSmall})},
      // Near misses of the header.
      {"A cut short", Image(24, {{16, kWwpackA.substr(0, 8)}}), ""},
      {"A at 17", Image(64, {{17, kWwpackA}, {28, "WWP"}, {32, "\x0F"}}), ""},
      {"A at 15", Image(64, {{15, kWwpackA}, {28, "WWP"}, {32, "\x0F"}}), ""},
      {"A ending 1D", wwpack(kWwpackA.substr(0, 8) + "\x1D", "WWP", 0x0F), ""},
      {"SP 0160", wwpack(Bytes({0x60, 0x01}) + kWwpackA.substr(2), "WWP", 0x0F), ""},
  });
}

// The findings as data: a version only where the finding names a known one.
TEST_F(IdentifyExePackerTest, VersionsAreAbsentWhenUnknownOrNamedByNone) {
  // These rows compare the findings themselves, so an absent version is told apart from an empty
  // text, and `markRemoved` is checked directly and not through its additional line.
  const struct {
    const char* name;
    std::string file;
    PackerFinding finding;
  } cases[] = {
      {"WWPACK 3.02",
       Image(64, {{16, kWwpackA}, {28, "WWP"}, {32, "\x0F"}}),
       {Packer::kWwpack, "3.02", false}},
      {"WWPACK of no known release",
       Image(64, {{16, kWwpackA}, {28, "WWP"}, {32, "\x11"}}),
       {Packer::kWwpack, std::nullopt, false}},
      {"WWPACK ending before its version",
       Image(30, {{16, kWwpackA}, {28, "WW"}}),
       {Packer::kWwpack, std::nullopt, true}},
      {"UCEXE", Image(64, {{50, "EXE corrupted$"}}), {Packer::kUcexe, std::nullopt, false}},
  };
  for (const auto& c : cases) {
    std::string path = dir_.Write("case.exe", c.file);
    std::vector<PackerFinding> found = testing::OnFile(path, [&](FileSource& source) {
      return IdentifyExePacker(HeaderOf(c.file), source).findings;
    });
    // The expected vector holds exactly one element, so a second finding fails the case too.
    EXPECT_EQ(found, std::vector<PackerFinding>{c.finding}) << c.name;
  }
}

TEST_F(IdentifyExePackerTest, PkliteWindows) {
  // The furthest pattern ends at 137 + 15 = 152, so at 200 bytes every window sees its pattern in
  // full, and the end of the file plays no part unless a row sets a smaller size.
  const std::size_t kSize = 200;
  // Findings follow kPkliteWindows, not the file: patterns at 47, 73 and 112 print as 1.5 (112),
  // 1.15 (47), 1.12 (73). The line for a removed mark differs by version: kMarkCapital after 1.5
  // and 1.15, kMarkSmall after 1.12, as after WWPACK. The zeroed header meets no header condition,
  // so a near miss prints nothing. The last row swaps two bytes for two, which keeps the pattern
  // at 15 bytes and leaves the way out as its only difference.
  Check({
      {"1.5 at 112", Image(kSize, {{112, kPklite150}}), Lines({kPk150})},
      {"1.5 at 48", Image(kSize, {{48, kPklite150}}), Lines({kPk150, kMarkCapital})},
      {"1.15 at 111", Image(kSize, {{111, kPklite115}}), Lines({kPk115})},
      {"1.15 at 127", Image(kSize, {{127, kPklite115}}), Lines({kPk115})},
      {"1.15 at 47", Image(kSize, {{47, kPklite115}}), Lines({kPk115, kMarkCapital})},
      {"1.12 at 137", Image(kSize, {{137, kPklite112}}), Lines({kPk112})},
      {"1.12 at 73", Image(kSize, {{73, kPklite112}}), Lines({kPk112, kMarkSmall})},
      // Two windows: table order, not file order.
      {"1.5 at 48 and 112", Image(kSize, {{48, kPklite150}, {112, kPklite150}}),
       Lines({kPk150, kPk150, kMarkCapital})},
      {"1.15 at 111 and 127", Image(kSize, {{111, kPklite115}, {127, kPklite115}}),
       Lines({kPk115, kPk115})},
      {"1.15 at 47 and 111", Image(kSize, {{47, kPklite115}, {111, kPklite115}}),
       Lines({kPk115, kPk115, kMarkCapital})},
      {"1.12 at 73 and 137", Image(kSize, {{73, kPklite112}, {137, kPklite112}}),
       Lines({kPk112, kPk112, kMarkSmall})},
      {"1.12 at 73, 1.5 at 112, 1.15 at 47",
       Image(kSize, {{47, kPklite115}, {73, kPklite112}, {112, kPklite150}}),
       Lines({kPk150, kPk115, kMarkCapital, kPk112, kMarkSmall})},
      // The pattern ends with the file, and one byte short of it.
      {"1.5 ending the file", Image(112, {{112, kPklite150}}), Lines({kPk150})},
      {"1.5 cut to 8 bytes", Image(120, {{112, kPklite150.substr(0, 8)}}), ""},
      {"1.12 cut by one", Image(137 + 14, {{137, kPklite112.substr(0, 14)}}), ""},
      // Near misses: one off, or another version's code in a window.
      {"1.5 at 113", Image(kSize, {{113, kPklite150}}), ""},
      {"1.5 at 111", Image(kSize, {{111, kPklite150}}), ""},
      {"1.15 at 112", Image(kSize, {{112, kPklite115}}), ""},
      {"1.12 at 127", Image(kSize, {{127, kPklite112}}), ""},
      {"1.15 at 137", Image(kSize, {{137, kPklite115}}), ""},
      {"1.12 at 74", Image(kSize, {{74, kPklite112}}), ""},
      {"1.5 with CD 20",
       Image(kSize, {{112, kPklite150.substr(0, 7) + "\xCD\x20" + kPklite150.substr(9)}}), ""},
  });
}

// A header whose words are set at their offsets; the file is 64 bytes of it.
std::string HeaderImage(std::vector<Patch> words) { return Image(64, words); }

// Each image serves both as the decoded header and as the file on disk; its initialSP of 0 keeps
// WWPACK from matching, so the header conditions are reached.
TEST_F(IdentifyExePackerTest, HeaderTests) {
  const std::string hp2 = Word(2);
  // Words that a row does not set are 0, and that matters: 2 header paragraphs with checksum, IP
  // and CS all 0 is already TINYPROG. The near misses with 2 paragraphs therefore keep one of
  // those words nonzero, as "DIET 1.45 reloc 40" does with its checksum. Each order row meets two
  // conditions at once, so swapping those two in kHeaderTests would change its answer. CS 0237
  // counts only with 2 paragraphs, whereas 0E10 counts with any number, hence the rows with 5.
  Check({
      {"DIET 1.02", HeaderImage({{kHeaderParagraphsAt, hp2}, {kChecksumAt, Word(0x899D)}}),
       Lines({kDiet102})},
      {"DIET 1.44", HeaderImage({{kHeaderParagraphsAt, hp2}, {kChecksumAt, Word(0xBA23)}}),
       Lines({kDiet144})},
      {"DIET 1.45",
       HeaderImage({{kHeaderParagraphsAt, hp2},
                    {kChecksumAt, Word(0xBCBA)},
                    {kRelocationTableAt, Word(0x1C)}}),
       Lines({kDiet145})},
      {"PKTINY", HeaderImage({{kHeaderParagraphsAt, hp2}, {kInitialIpAt, Word(0x0100)}}),
       Lines({kPktiny})},
      {"LZEXE 0.91", HeaderImage({{kInitialIpAt, Word(0x0E)}, {kRelocationTableAt, Word(0x1C)}}),
       Lines({kLzexe091})},
      {"LZEXE 0.90", HeaderImage({{kInitialIpAt, Word(0x12)}, {kRelocationTableAt, Word(0x1C)}}),
       Lines({kLzexe090})},
      {"TINYPROG", HeaderImage({{kHeaderParagraphsAt, hp2}}), Lines({kTinyprog})},
      {"AINEXE", HeaderImage({{kHeaderParagraphsAt, hp2}, {kInitialIpAt, Word(0x14)}}),
       Lines({kAinexe})},
      {"Protect 0237", HeaderImage({{kHeaderParagraphsAt, hp2}, {kInitialCsAt, Word(0x0237)}}),
       Lines({kProtect})},
      {"Protect 0E10, hp 5",
       HeaderImage({{kHeaderParagraphsAt, Word(5)}, {kInitialCsAt, Word(0x0E10)}}),
       Lines({kProtect})},
      {"EXEPACK",
       HeaderImage({{kHeaderParagraphsAt, Word(0x20)}, {kRelocationTableAt, Word(0x1E)}}),
       Lines({kExepack})},
      // Order: the first condition that holds decides.
      {"DIET 1.02 before PKTINY",
       HeaderImage(
           {{kHeaderParagraphsAt, hp2}, {kChecksumAt, Word(0x899D)}, {kInitialIpAt, Word(0x0100)}}),
       Lines({kDiet102})},
      {"LZEXE 0.91 before Protect",
       HeaderImage({{kInitialIpAt, Word(0x0E)},
                    {kInitialCsAt, Word(0x0E10)},
                    {kRelocationTableAt, Word(0x1C)}}),
       Lines({kLzexe091})},
      {"AINEXE before Protect",
       HeaderImage(
           {{kHeaderParagraphsAt, hp2}, {kInitialIpAt, Word(0x14)}, {kInitialCsAt, Word(0x0237)}}),
       Lines({kAinexe})},
      {"Protect before EXEPACK",
       HeaderImage({{kHeaderParagraphsAt, Word(0x20)},
                    {kInitialCsAt, Word(0x0E10)},
                    {kRelocationTableAt, Word(0x1E)}}),
       Lines({kProtect})},
      // Near misses.
      {"nothing", HeaderImage({}), ""},
      {"DIET 1.45 reloc 40",
       HeaderImage({{kHeaderParagraphsAt, hp2},
                    {kChecksumAt, Word(0xBCBA)},
                    {kRelocationTableAt, Word(0x40)}}),
       ""},
      {"DIET 1.02 hp 3", HeaderImage({{kHeaderParagraphsAt, Word(3)}, {kChecksumAt, Word(0x899D)}}),
       ""},
      {"Protect 0237, hp 5",
       HeaderImage({{kHeaderParagraphsAt, Word(5)}, {kInitialCsAt, Word(0x0237)}}), ""},
      {"LZEXE reloc 1D",
       HeaderImage({{kInitialIpAt, Word(0x0E)}, {kRelocationTableAt, Word(0x1D)}}), ""},
      {"EXEPACK hp 21",
       HeaderImage({{kHeaderParagraphsAt, Word(0x21)}, {kRelocationTableAt, Word(0x1E)}}), ""},
      {"TINYPROG CS 1", HeaderImage({{kHeaderParagraphsAt, hp2}, {kInitialCsAt, Word(1)}}), ""},
  });
}

// A WWPACK or PKLITE finding turns the header conditions off, but WWPACK does not turn off the
// PKLITE windows, as the last row shows with both.
TEST_F(IdentifyExePackerTest, HeaderTestsOnlyWhileNothingFound) {
  // Alone, this header would be reported as Protect; its first 28 bytes are laid over larger
  // images whose PKLITE pattern must suppress that. The window at 73 is the last one tested, so it
  // shows that a finding made there still counts.
  const std::string protect =
      HeaderImage({{kHeaderParagraphsAt, Word(2)}, {kInitialCsAt, Word(0x0237)}});
  const std::string pktiny =
      HeaderImage({{kHeaderParagraphsAt, Word(2)}, {kInitialIpAt, Word(0x0100)}});
  const std::string wwpack = Image(64, {{16, kWwpackA}, {28, "WWP"}, {32, "\x0F"}});
  Check({
      {"PKLITE, then no Protect", Image(200, {{0, protect.substr(0, 28)}, {137, kPklite112}}),
       Lines({kPk112})},
      {"PKLITE window 7, then no Protect",
       Image(200, {{0, protect.substr(0, 28)}, {73, kPklite112}}), Lines({kPk112, kMarkSmall})},
      // WWPACK's own header words meet no condition, so the header handed over differs here.
      {"WWPACK, then no PKTINY", wwpack, Lines({kWw302}), pktiny},
      {"WWPACK and PKLITE",
       Image(200, {{16, kWwpackB}, {28, "WWP"}, {32, "\x0A"}, {47, kPklite115}}),
       Lines({kWw300, kPk115, kMarkCapital})},
  });
}

// The tail test runs whatever was found before, so its line comes last, after a header finding or
// after WWPACK and PKLITE.
TEST_F(IdentifyExePackerTest, UcexeTail) {
  // Appending the 14-byte tail makes 78 bytes, so the look starts at 78 - 14 = 64, right behind
  // this image.
  const std::string lzexe090 =
      HeaderImage({{kInitialIpAt, Word(0x12)}, {kRelocationTableAt, Word(0x1C)}});
  // The tail has to start exactly 14 bytes before the end: in 64 bytes that is 50, so with an LF
  // after it the text starts at 49 and the look begins at "XE". In the 28-byte file the tail
  // covers the header words from 14 on; its letters meet no header condition, which leaves the
  // UCEXE line alone.
  Check({
      {"tail", Image(64, {{50, kUcexeTail}}), Lines({kUcexe})},
      {"tail after LZEXE 0.90", lzexe090 + kUcexeTail, Lines({kLzexe090, kUcexe})},
      {"tail after WWPACK, PKLITE",
       Image(200, {{16, kWwpackA}, {32, "\x13"}, {112, kPklite150}, {186, kUcexeTail}}),
       Lines({kWw303, kMarkSmall, kPk150, kUcexe})},
      {"tail of a 28-byte file", Image(28, {{14, kUcexeTail}}), Lines({kUcexe})},
      // Near misses: one byte more, one byte changed, one byte short.
      {"tail and LF", Image(64, {{49, kUcexeTail + "\n"}}), ""},
      {"tail with #", Image(64, {{50, "EXE corrupted#"}}), ""},
      {"tail without E", Image(64, {{51, kUcexeTail.substr(1)}}), ""},
  });
}

// At 13 bytes, size - 14 would be a seek to -1; the size comparison skips the tail look instead.
// The row holds "MZ" and the tail's last 11 characters, so a match on part of the text would show
// up as a line.
TEST_F(IdentifyExePackerTest, FileShorterThanTheTail) {
  // The report never hands such a file over; one that shrank since must not be misread.
  Check({
      {"13 bytes", std::string("MZ") + kUcexeTail.substr(3), ""},
      {"2 bytes", "MZ", ""},
  });
}

}  // namespace
}  // namespace zarf::internal
