// Tests of the read-only file layer: pending codes, short reads, words, seeks, special files.
#include "common/file.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/file_posix.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using testing::Bytes;
using testing::ScratchDir;

// Words are little-endian: 4D 5A at offset 0 gives 0x4D | 0x5A << 8 = 0x5A4D, and 03 00 at offset
// 4 gives 0x0003. The one TakeError at the end covers the whole sequence, because the first
// failure stays pending until it is taken.
TEST(ReadOnlyFileTest, ReadsWordsAndBlocksAtOffsets) {
  ScratchDir dir;
  std::string name = dir.Write("f.bin", Bytes({0x4D, 0x5A, 0x10, 0x00, 0x03, 0x00, 0xAA}));
  PathSource source(name);
  ReadOnlyFile f(source);
  ASSERT_TRUE(f.Open());
  EXPECT_EQ(f.ReadWord(), 0x5A4D);
  f.Seek(4);
  EXPECT_EQ(f.ReadWord(), 0x0003);
  EXPECT_EQ(f.Size(), 7);
  f.Close();
  EXPECT_EQ(f.TakeError(), kIoOk);
}

TEST(ReadOnlyFileTest, ShortReadsWithAndWithoutCount) {
  ScratchDir dir;
  std::string name = dir.Write("f.bin", "abc");
  PathSource source(name);
  ReadOnlyFile f(source);
  ASSERT_TRUE(f.Open());
  char buffer[8] = {};
  EXPECT_EQ(f.ReadCounted(buffer, sizeof buffer), 3u);
  EXPECT_EQ(f.TakeError(), kIoOk) << "a counted read is never short";

  // Two bytes are left from offset 1, so the read of eight falls short. The buffer still holds
  // "abc" from the counted read; without the clearing, "bc" laid over it would compare as "bcc".
  f.Seek(1);
  std::memset(buffer, 0, sizeof buffer);
  f.Read(buffer, sizeof buffer);
  EXPECT_EQ(f.TakeError(), kIoReadError);
  EXPECT_STREQ(buffer, "bc") << "the bytes that arrived are kept";

  // Only 63 hex is left at offset 2. ReadWord starts from two zero bytes, so the result is 0x0063.
  // The code taken above was cleared, so the next one belongs to this read.
  f.Seek(2);
  EXPECT_EQ(f.ReadWord(), 'c') << "missing byte reads as 00";
  EXPECT_EQ(f.TakeError(), kIoReadError);
}

TEST(ReadOnlyFileTest, SeekBeyondTheEndIsNoError) {
  ScratchDir dir;
  std::string name = dir.Write("f.bin", "abc");
  PathSource source(name);
  ReadOnlyFile f(source);
  ASSERT_TRUE(f.Open());
  // The low 32 bits of this offset are all zero: an offset cut to 32 bits would land on the first
  // byte and the read would deliver 'a'.
  f.Seek(std::int64_t{5} << 32);  // 20 GiB: offsets are 64-bit
  char c;
  EXPECT_EQ(f.ReadCounted(&c, 1), 0u);
  EXPECT_EQ(f.TakeError(), kIoOk);
  f.Seek(-1);
  EXPECT_EQ(f.TakeError(), kIoReadError);
}

TEST(ReadOnlyFileTest, FailureLeavesCodeAndLaterOperationsStillRun) {
  PathSource source("/nonexistent/zarf/file");
  ReadOnlyFile f(source);
  EXPECT_FALSE(f.Open());
  EXPECT_NE(f.TakeError(), kIoOk);
  EXPECT_EQ(f.TakeError(), kIoOk) << "taking the code clears it";
  char c;
  // This read, Size and Close each meet a file that is not open. The first kIoNotOpen stays
  // pending through the other two, so one TakeError answers for all three.
  EXPECT_EQ(f.ReadCounted(&c, 1), 0u);
  EXPECT_EQ(f.Size(), 0);
  f.Close();
  EXPECT_EQ(f.TakeError(), kIoNotOpen);
}

TEST(ReadOnlyFileTest, OnlyRegularFilesOpen) {
  ScratchDir dir;
  std::string fifo = testing::MakeFifo(dir, "fifo");
  std::string sock = testing::MakeSocket(dir, "sock");
  std::string link = dir.path() + "/link";
  ASSERT_EQ(::symlink("missing", link.c_str()), 0);

  for (const std::string& name :
       {dir.path(), fifo, sock, std::string("/dev/null"), std::string("/dev/zero"), link}) {
    PathSource source(name);
    ReadOnlyFile f(source);
    EXPECT_FALSE(f.Open()) << name;  // a FIFO without writer must not block either
    EXPECT_NE(f.TakeError(), kIoOk) << name;

    // The one-descriptor source says what it found; errno only for a failed look.
    DescriptorSource one;
    // Starts at a value no case expects, so the 0 checked below must have been stored by OpenPath.
    int err = -1;
    EXPECT_EQ(one.OpenPath(name, err), name == link ? kIoFileNotFound : kIoAccessDenied) << name;
    EXPECT_EQ(one.kind(), name == link ? PathKind::kMissing : PathKind::kOther) << name;
    EXPECT_EQ(err, name == link ? ENOENT : 0) << name;
  }
}

// Sizes and offsets are 64-bit: in 32 bits 4 GiB + 10 would be 10 bytes and 5 GiB one GiB.
// Both sources, sparse files (the holes read as 00).
TEST(ReadOnlyFileTest, SizesAndOffsetsBeyond32Bits) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  ScratchDir dir;
  for (std::int64_t size : {4 * kGiB + 10, 5 * kGiB}) {
    std::string path = testing::MakeSparse(dir, "sparse", size, "head", "tail!");
    PathSource by_name(path);
    DescriptorSource one;
    int err = 0;
    ASSERT_EQ(one.OpenPath(path, err), kIoOk) << size;
    // The casts give both list elements one type; a braced list of two different pointer types
    // would not compile.
    for (FileSource* source :
         {static_cast<FileSource*>(&by_name), static_cast<FileSource*>(&one)}) {
      ReadOnlyFile f(*source);
      ASSERT_TRUE(f.Open()) << size;
      EXPECT_EQ(f.Size(), size);
      char bytes[8] = {};
      // Seven bytes remain and eight are asked for: two from the hole, then the five of "tail!".
      // The expected string needs its explicit length because it begins with 00.
      f.Seek(size - 7);
      EXPECT_EQ(f.ReadCounted(bytes, sizeof bytes), 7u) << size;
      EXPECT_EQ(std::string(bytes, 7), std::string("\0\0tail!", 7)) << size;
      f.Seek(0);
      f.Read(bytes, 4);
      EXPECT_EQ(std::string(bytes, 4), "head") << size;
      EXPECT_EQ(f.TakeError(), kIoOk) << size;
    }
  }
}

}  // namespace
}  // namespace zarf::internal
