// Tests of the header sample, the file checks and the name helpers.
#include "detect/header_sample.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "detect/exe_header.h"
#include "detect/test_fixtures.h"
#include "platform/file_posix.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using testing::ExeHeaderBytes;
using testing::ScratchDir;

// Bytes whose value tells their offset, so that a sample from the wrong place shows.
std::string Counting(std::size_t size, std::size_t from = 0) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((from + i) * 7 % 251 + 1);
  return s;
}

// An EXE file of `size` bytes whose header gives the load image `image` = (pages - 1) * 512 +
// last; its bytes behind the header count up from their offset.
std::string ExeFile(std::size_t size, std::uint16_t last, std::uint16_t pages) {
  std::string file = Counting(size);
  file.replace(0, kExeHeaderSize, ExeHeaderBytes(last, pages));
  return file;
}

TEST(LastCharPosTest, Cases) {
  const struct {
    char c;
    std::string text;
    std::size_t expected;
  } cases[] = {
      {'.', "A.B.C", 4},
      {'.', "ABC", 0},
      {'.', "", 0},
      {'.', ".", 1},
      {'.', std::string(299, 'a') + ".", 300},
  };
  for (const auto& c : cases) EXPECT_EQ(LastCharPos(c.c, c.text), c.expected) << c.text;
}

TEST(FileNameOfTest, CasesAndNearMisses) {
  const std::string long_component(300, 'n');
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"C:\\DOS\\ARC.EXE", "ARC.EXE"},
      {"A:FILE.ZIP", "FILE.ZIP"},
      {"DIR\\", ""},
      {"/usr/share/archive.tar.gz", "archive.tar.gz"},
      {"dir/", ""},
      {"a/b\\c:d", "d"},
      {"a:b\\c/d", "d"},
      {"PLAIN.ARC", "PLAIN.ARC"},
      {"", ""},
      {"dir/SIXTEEN_CHARS.ZIP", "SIXTEEN_CHARS.ZIP"},  // no cut to 12 characters
      {"/x/" + long_component, long_component},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameOf(c.path), c.expected) << c.path;
}

TEST(ExtensionOfTest, CasesAndNearMisses) {
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"C:\\X.Y\\FILE", ""},
      {"dir.CPZ/FILE", ""},  // a dot in a folder name is never seen
      {"FILE.", "."},
      {"A.B.CPZ", ".CPZ"},
      {"FILE.ARXE", ".ARX"},
      {"FILE.CPZ1", ".CPZ"},
      {".CPZ", ".CPZ"},
      {"file.arx", ".arx"},  // case is kept
      {"/home/user/a_long_file_name_of_many_characters.ARX", ".ARX"},
      {"FILE", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionOf(c.path), c.expected) << c.path;
}

TEST(FileExistsTest, AnyKindOfFileCounts) {
  ScratchDir dir;
  std::string file = dir.Write("file", "x");
  std::string link = dir.path() + "/link";
  std::string dangling = dir.path() + "/dangling";
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(::symlink((dir.path() + "/nothing").c_str(), dangling.c_str()), 0);
  const struct {
    std::string name;
    bool expected;
  } cases[] = {
      {file, true},
      {dir.Write("empty", ""), true},
      {dir.path(), true},
      {testing::MakeFifo(dir, "fifo"), true},
      {testing::MakeSocket(dir, "socket"), true},
      {"/dev/null", true},
      {link, true},
      {testing::WriteAtLongPath(dir, "deep.zip", "x"), true},
      {dir.path() + "/missing", false},
      {dangling, false},  // links are followed
      {file + "/below", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PathSource(c.name).Exists(), c.expected) << c.name;
}

TEST(ReadHeaderSampleTest, SampleFromStartOrBehindImage) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string sample;  // HeaderSample afterwards, 00 cells included
    bool sfx;
  };
  const Case cases[] = {
      {"20 bytes", Counting(20), Counting(20), false},
      {"1000 bytes", Counting(1000), Counting(255), false},
      {"255 bytes", Counting(255), Counting(255), false},
      {"MZ without image", ExeFile(1000, 0, 0), ExeFile(1000, 0, 0).substr(0, 255), false},
      {"MZ with negative image", ExeFile(1000, 100, 0), ExeFile(1000, 100, 0).substr(0, 255),
       false},
      // 8000 = 15 * 512 + 320: the sample is offsets 8000 to 8254.
      {"image inside", ExeFile(10000, 320, 16), Counting(255, 8000), true},
      // 9900 = 19 * 512 + 172: the file's last 100 bytes, then 155 cells of 00.
      {"image near the end", ExeFile(10000, 172, 20), Counting(100, 9900) + std::string(155, '\0'),
       true},
      // 40 bytes behind a 60-byte image in an 100-byte file; the length follows the file size.
      {"small file", ExeFile(100, 60, 1), Counting(40, 60) + std::string(60, '\0'), true},
      {"image is the whole file", ExeFile(1040, 16, 3), std::string(255, '\0'), true},
      {"image beyond the file", ExeFile(100, 0, 100), std::string(100, '\0'), true},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    std::string name = dir.Write(c.name, c.bytes);
    PathSource source(name);
    FileContext context{source, name};
    // Cells already filled must not leak into those the read does not reach.
    context.headerSample = ShortString<>(std::string(255, '\xFF'));
    context.sfxFlag = !c.sfx;
    EXPECT_TRUE(ReadHeaderSample(context)) << c.name;
    EXPECT_EQ(context.headerSample.view(), c.sample) << c.name;
    EXPECT_EQ(context.sfxFlag, c.sfx) << c.name;
  }
}

TEST(ReadHeaderSampleTest, NoSampleLeavesSampleAndFlagUntouched) {
  ScratchDir dir;
  const std::string names[] = {
      dir.Write("19 bytes", "PK\x03\x04" + std::string(15, 'x')), dir.Write("empty", ""),
      dir.path() + "/missing",  // the file layer's own tests show the other kinds of failed open
  };
  for (const std::string& name : names) {
    PathSource source(name);
    FileContext context{source, name};
    context.headerSample = ShortString<>("before");
    context.sfxFlag = true;
    EXPECT_FALSE(ReadHeaderSample(context)) << name;
    EXPECT_EQ(context.headerSample.view(), "before") << name;
    EXPECT_TRUE(context.sfxFlag) << name;
  }
}

TEST(ReadHeaderSampleTest, LongPathIsUsedWhole) {
  ScratchDir dir;
  std::string path = testing::WriteAtLongPath(dir, "deep.bin", Counting(30));
  ASSERT_GT(path.size(), 255u);
  PathSource source(path);
  FileContext context{source, path};
  ASSERT_TRUE(ReadHeaderSample(context));
  EXPECT_EQ(context.headerSample.view(), Counting(30));
}

}  // namespace
}  // namespace zarf::internal
