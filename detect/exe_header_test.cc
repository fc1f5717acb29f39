// Tests of the EXE header decoding, the load-image size and the EXE test.
#include "detect/exe_header.h"

#include <gtest/gtest.h>

#include "detect/test_fixtures.h"
#include "platform/file_posix.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using testing::Bytes;
using testing::ExeHeaderBytes;
using testing::ScratchDir;

// Neighbouring words get distinct values here: word(0) is 1 | (2 << 8) = 0x0201 and word(13) is 27
// | (28 << 8) = 0x1C1B.
TEST(ExeHeaderTest, DecodesFourteenLittleEndianWordsInOrder) {
  // Every word differs in both bytes, so a swapped field or a swapped byte order shows.
  unsigned char bytes[kExeHeaderSize];
  for (std::size_t i = 0; i < kExeHeaderSize; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
  auto word = [](int i) { return static_cast<std::uint16_t>((2 * i + 1) | ((2 * i + 2) << 8)); };
  ExeHeader h = DecodeExeHeader(bytes);
  EXPECT_EQ(h.signature, word(0));
  EXPECT_EQ(h.lastPageBytes, word(1));
  EXPECT_EQ(h.pageCount, word(2));
  EXPECT_EQ(h.relocationCount, word(3));
  EXPECT_EQ(h.headerParagraphs, word(4));
  EXPECT_EQ(h.minExtraParagraphs, word(5));
  EXPECT_EQ(h.maxExtraParagraphs, word(6));
  EXPECT_EQ(h.initialSS, word(7));
  EXPECT_EQ(h.initialSP, word(8));
  EXPECT_EQ(h.checksum, word(9));
  EXPECT_EQ(h.initialIP, word(10));
  EXPECT_EQ(h.initialCS, word(11));
  EXPECT_EQ(h.relocationTableOffset, word(12));
  EXPECT_EQ(h.overlayNumber, word(13));

  // The remaining 26 bytes are zero-initialized; 0x4D | (0x5A << 8) gives 0x5A4D, so the low byte
  // comes first in the file.
  const unsigned char mz[kExeHeaderSize] = {0x4D, 0x5A};
  EXPECT_EQ(DecodeExeHeader(mz).signature, kExeSignature);
}

TEST(ExeHeaderTest, ImageSizeAndExeTestOfFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t image_size;
    bool has_image;
  };
  const Case cases[] = {
      {"partial last page", ExeHeaderBytes(16, 3), 2 * 512 + 16, true},
      {"full last page", ExeHeaderBytes(0, 3), 3 * 512, true},
      {"page count above 512", ExeHeaderBytes(100, 600), 599 * 512 + 100, true},
      {"last page bytes above 512", ExeHeaderBytes(600, 2), 512 + 600, true},
      {"one byte image", ExeHeaderBytes(1, 1), 1, true},
      {"no pages", ExeHeaderBytes(0, 0), 0, false},
      {"no pages, last page bytes", ExeHeaderBytes(100, 0), 100 - 512, false},
      {"largest words", ExeHeaderBytes(0xFFFF, 0xFFFF), 65534 * 512 + 65535, true},
      {"largest full pages", ExeHeaderBytes(0, 0xFFFF), 65535 * 512, true},
      // The size does not look at the signature; the EXE test does, in this byte order only.
      {"reversed signature", ExeHeaderBytes(16, 3, "ZM"), 1040, false},
      {"lower case signature", ExeHeaderBytes(16, 3, "mz"), 1040, false},
      {"signature and words only", ExeHeaderBytes(16, 3).substr(0, 6), 1040, true},
      {"page count cut short", ExeHeaderBytes(16, 3).substr(0, 5), 0, false},
      {"signature only", "MZ", 0, false},
      {"one byte", "M", 0, false},
      {"empty", "", 0, false},
      // A Windows program: the DOS stub's header gives the size.
      {"stub of a newer executable", ExeHeaderBytes(0x90, 3) + Bytes({'P', 'E', 0, 0}),
       2 * 512 + 0x90, true},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    PathSource source(dir.Write(c.name, c.bytes));
    EXPECT_EQ(ExeImageSize(source), c.image_size) << c.name;
    EXPECT_EQ(HasExeImage(source), c.has_image) << c.name;
    EXPECT_EQ(ExeImageStart(source), c.has_image ? c.image_size : 0) << c.name;
    // The same words from the file's first bytes as one read gave them.
    const ExeImageWords words = ExeImageWordsIn(std::string_view(c.bytes).substr(0, 255));
    EXPECT_EQ(words.size, c.image_size) << c.name;
    EXPECT_EQ(words.HasImage(), c.has_image) << c.name;
  }
}

// The size is what the header claims, so a start taken from it can lie beyond the end of the file.
// ReadHeaderSample relies on no check here and then gets a sample of 00 cells.
TEST(ExeHeaderTest, ImageSizeIsNotComparedWithTheFileLength) {
  ScratchDir dir;
  PathSource source(dir.Write("short", ExeHeaderBytes(0, 100)));  // 51,200 bytes claimed
  EXPECT_EQ(ExeImageSize(source), 100 * 512);
  EXPECT_TRUE(HasExeImage(source));
}

// A failed open leaves the default ImageWords. Only ExeImageSize reports it, as -1, which keeps it
// apart from the 0 of a file under 6 bytes; the other two answer as for a file without an image.
TEST(ExeHeaderTest, FileThatCannotBeOpened) {
  ScratchDir dir;
  PathSource source(dir.path() + "/missing");
  EXPECT_EQ(ExeImageSize(source), -1);
  EXPECT_FALSE(HasExeImage(source));
  EXPECT_EQ(ExeImageStart(source), 0);
}

}  // namespace
}  // namespace zarf::internal
