// Tests of the fixed-offset and trailer probes.
#include "detect/probes.h"

#include <gtest/gtest.h>

#include "detect/test_fixtures.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using testing::Filled;
using testing::OnFile;
using testing::ScratchDir;

// `bytes` written at the 0-based `offset` of `size` background bytes.
std::string At(std::size_t size, std::size_t offset, std::string_view bytes) {
  // Put counts positions from 1, hence the + 1. Put also grows a base that is too short, so a mark
  // running past `size` would lengthen the file: the cases for files cut off inside a mark pass a
  // shortened mark, such as "AI" at 32 in 34 bytes.
  return testing::Put(Filled(size), offset + 1, bytes);
}

// `name` is both the label in failure messages and the name of the scratch file, so it has to be
// usable as a file name.
struct Case {
  const char* name;
  std::string bytes;
  bool expected;
};

// `pure` is the same test on the file's bytes as the classifier passes them from one read: the
// first 255 bytes, or the last three of a file of the given size. It answers what the probe does.
using PureTest = std::optional<Basis> (*)(std::string_view bytes);

// Each case is answered three ways: OnFile runs the probe on a source opened by name and on a
// single descriptor, and `pure` gets the same bytes from memory.
void ExpectProbe(std::optional<Basis> (*probe)(FileSource&), const char* probe_name,
                 std::initializer_list<Case> cases, PureTest pure) {
  ScratchDir dir;
  for (const Case& c : cases) {
    const std::optional<Basis> answer = OnFile(dir.Write(c.name, c.bytes), probe);
    EXPECT_EQ(answer.has_value(), c.expected) << probe_name << ": " << c.name;
    // Compares the whole optional, so the two must agree on the basis they report and not just on
    // whether the mark was found.
    EXPECT_EQ(pure(c.bytes), answer) << probe_name << ", from the bytes read once: " << c.name;
  }
}

// substr stops at the end of shorter input, so a 35-byte case passes whole, as the contract of
// `head` allows.
std::optional<Basis> AinInFirst(std::string_view bytes) { return AinInHead(bytes.substr(0, 255)); }
std::optional<Basis> WwpInFirst(std::string_view bytes) { return WwpInHead(bytes.substr(0, 255)); }
std::optional<Basis> ArxInFirst(std::string_view bytes) { return ArxInHead(bytes.substr(0, 255)); }
std::optional<Basis> RsfxInFirst(std::string_view bytes) {
  return RsfxInHead(bytes.substr(0, 255));
}
std::optional<Basis> DwcInLast(std::string_view bytes) {
  // Without this return, the unsigned size() - 3 would wrap for "WC" and the empty case, and
  // substr would throw.
  if (bytes.size() < 3) return std::nullopt;  // the classifier asks only files of 20 bytes or more
  return DwcInLastBytes(bytes.substr(bytes.size() - 3), static_cast<std::int64_t>(bytes.size()));
}

// The mark fills offsets 32 to 34, so 35 bytes is the shortest file that can match. An earlier
// "AIN" at 10 makes the answer negative although the one at 32 is still there.
TEST(ProbesTest, Ain) {
  ExpectProbe(ProbeAin, "ProbeAin",
              {
                  {"at 32", At(100, 32, "AIN"), true},
                  {"at 32, 35 bytes", At(35, 32, "AIN"), true},
                  {"at 32, also at 10", At(100, 32, "AIN").replace(10, 3, "AIN"), false},
                  {"34 bytes", At(34, 32, "AI"), false},
                  {"at 31", At(100, 31, "AIN"), false},
                  {"at 33", At(100, 33, "AIN"), false},
                  {"lower case", At(100, 32, "ain"), false},
              },
              AinInFirst);
}

TEST(ProbesTest, Wwp) {
  ExpectProbe(ProbeWwp, "ProbeWwp",
              {
                  {"at 28", At(100, 28, "WWP"), true},
                  {"at 28, 31 bytes", At(31, 28, "WWP"), true},
                  {"at 27", At(100, 27, "WWP"), false},
                  {"at 29", At(100, 29, "WWP"), false},
                  {"30 bytes", At(30, 28, "WW"), false},
                  {"at 28, also at 0", At(100, 28, "WWP").replace(0, 3, "WWP"), false},
              },
              WwpInFirst);
}

// Only the first "$ARX" counts: with marks at 5 and 37 the first is at 5 and matches, while one at
// 20 or 0 hides a later mark at a valid offset. The mark at 37 ends at offset 40, which is why
// `head` needs 41 bytes.
TEST(ProbesTest, Arx) {
  ExpectProbe(ProbeArx, "ProbeArx",
              {
                  {"at 5", At(100, 5, "$ARX"), true},
                  {"at 5, 9 bytes", At(9, 5, "$ARX"), true},
                  {"at 5 and 37", At(100, 5, "$ARX").replace(37, 4, "$ARX"), true},
                  {"at 37", At(100, 37, "$ARX"), true},
                  {"at 37, 41 bytes", At(41, 37, "$ARX"), true},
                  {"at 37, 40 bytes", At(40, 37, "$AR"), false},
                  {"at 20 and 37", At(100, 20, "$ARX").replace(37, 4, "$ARX"), false},
                  {"at 0 and 5", At(100, 0, "$ARX").replace(5, 4, "$ARX"), false},
                  {"at 4", At(100, 4, "$ARX"), false},
                  {"at 38", At(100, 38, "$ARX"), false},
                  {"lower case", At(100, 5, "$arx"), false},
              },
              ArxInFirst);
}

// Four bytes from offset 28 make 32 the shortest matching length.
TEST(ProbesTest, Rsfx) {
  ExpectProbe(ProbeRsfx, "ProbeRsfx",
              {
                  {"at 28", At(100, 28, "RSFX"), true},
                  {"at 28, 32 bytes", At(32, 28, "RSFX"), true},
                  {"31 bytes", At(31, 28, "RSF"), false},
                  {"at 27", At(100, 27, "RSFX"), false},
                  {"at 29", At(100, 29, "RSFX"), false},
                  {"at 28, also at 3", At(100, 28, "RSFX").replace(3, 4, "RSFX"), false},
              },
              RsfxInFirst);
}

TEST(ProbesTest, Dwc) {
  ExpectProbe(ProbeDwc, "ProbeDwc",
              {
                  {"last three", Filled(100) + "DWC", true},
                  {"only these three", "DWC", true},
                  {"lower case", Filled(100) + "dwc", false},
                  {"one before the end", Filled(100) + "DWCx", false},
                  {"two bytes", "WC", false},
                  {"empty", "", false},
              },
              DwcInLast);
}

TEST(ProbesTest, ReadTheFilesOwnStartNotBehindTheImage) {
  ScratchDir dir;
  // The marks stand behind a one-page image: the probes do not see them there.
  std::string behind = At(100, 28, "RSFX").replace(5, 4, "$ARX").replace(32, 3, "AIN") + "DWC";
  // The image takes 512 bytes, which moves the marks to offsets 517, 540 and 544, while "DWC"
  // still ends the file.
  std::string sfx = dir.Write("sfx", testing::SfxBytes(1, behind));
  EXPECT_FALSE(OnFile(sfx, ProbeAin));
  EXPECT_FALSE(OnFile(sfx, ProbeArx));
  EXPECT_FALSE(OnFile(sfx, ProbeRsfx));
  EXPECT_TRUE(OnFile(sfx, ProbeDwc));  // the trailer is the file's own
  // The same marks at the start of the EXE itself, behind its header, are seen.
  std::string exe =
      dir.Write("exe", testing::SfxBytes(1, "").replace(28, 4, "RSFX").replace(32, 3, "AIN"));
  // The header ends at offset 27, so "RSFX" fills 28 to 31 and "AIN" follows directly at 32
  // without overlap.
  EXPECT_TRUE(OnFile(exe, ProbeRsfx));
  EXPECT_TRUE(OnFile(exe, ProbeAin));
  // "WWP" needs a file of its own because it starts at the same offset as "RSFX".
  EXPECT_TRUE(OnFile(dir.Write("wwp", testing::SfxBytes(1, "").replace(28, 3, "WWP")), ProbeWwp));
}

// OnFile skips its descriptor run when the open fails, so these answers come from the source
// opened by name alone.
TEST(ProbesTest, FileThatCannotBeOpenedGivesFalse) {
  ScratchDir dir;
  const std::string name = dir.path() + "/missing";
  EXPECT_FALSE(OnFile(name, ProbeAin));
  EXPECT_FALSE(OnFile(name, ProbeWwp));
  EXPECT_FALSE(OnFile(name, ProbeDwc));
  EXPECT_FALSE(OnFile(name, ProbeArx));
  EXPECT_FALSE(OnFile(name, ProbeRsfx));
}

}  // namespace
}  // namespace zarf::internal
