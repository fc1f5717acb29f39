// Tests of the scan over chained block headers.
#include "detect/block_scan.h"

#include <gtest/gtest.h>

#include "detect/test_fixtures.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using testing::Bytes;
using testing::ScratchDir;

// One 29-byte record: the marker byte, the method byte, and 27 bytes of 'r'.
std::string Record(int method, int marker = kArcMarker) {
  return Bytes({marker, method}) + std::string(kArcBlockHeaderSize - 2, 'r');
}

std::string Records(std::size_t count, int method) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += Record(method);
  return out;
}

DetectorCode ScanCode(FileSource& source) { return ScanArcBlocks(source).code; }

// Where the reads end; chains that cross a read's end must scan as one.
constexpr std::size_t kFirstRecords = kArcFirstReadRecords;
constexpr std::size_t kBlockRecords = kArcFirstReadRecords + kArcRecordsPerRead;

TEST(ScanArcBlocksTest, MethodBytesAndChains) {
  struct Case {
    const char* name;
    std::string bytes;
    DetectorCode expected;
  };
  const Case cases[] = {
      {"empty", "", kDetectNone},
      {"28 bytes", Record(5).substr(0, 28), kDetectNone},
      {"first byte not 1A", Record(5, 0x1B), kDetectNone},
      {"29 bytes, method 5", Record(5), kDetectArc},
      {"method 0", Record(0), kDetectArc},
      {"method 9", Record(9), kDetectArc},
      {"method 10", Record(10), kDetectPak},
      {"method 19", Record(19), kDetectPak},
      {"method 20", Record(20), kDetectArcPlus},
      {"method 21", Record(21), kDetectPak},
      {"method 71", Record(71), kDetectPak},
      {"method 72", Record(72), kDetectHyper},
      {"method 255", Record(255), kDetectHyper},
      {"second record decides", Record(9) + Record(11), kDetectPak},
      {"second record unmarked", Record(3) + Record(0x14, 'x'), kDetectArc},
      {"second record short", Record(3) + std::string(10, '\x1A'), kDetectArc},
      {"second record 28 bytes", Record(3) + Record(20).substr(0, 28), kDetectArc},
      // The scan reads no sizes: member data right behind a header is read as the next record.
      {"member data as a record", Record(2) + Record(0x30), kDetectPak},
      {"marker one byte off", Record(2) + "x" + Record(0x30), kDetectArc},
      {"first stopping record wins", Record(4) + Record(20) + Record(72), kDetectArcPlus},
      {"long chain", Records(1000, 8) + Record(72), kDetectHyper},
      {"chain of a whole block, then a stop", Records(kBlockRecords, 1) + Record(20),
       kDetectArcPlus},
      {"chain across a block", Records(kBlockRecords + 5, 1) + Record(10), kDetectPak},
      {"chain across the first read", Records(kFirstRecords + 1, 1) + Record(20), kDetectArcPlus},
      {"stop just behind the first read", Records(kFirstRecords, 1) + Record(10, 'x'), kDetectArc},
      {"short record at the first read's end",
       Records(kFirstRecords - 1, 1) + Record(10).substr(0, 28), kDetectArc},
      {"chain of a whole block, then nothing", Records(kBlockRecords, 1), kDetectArc},
      {"chain ending short across a block",
       Records(kBlockRecords - 1, 1) + Record(10).substr(0, 28), kDetectArc},
      {"stop just behind a block", Records(kBlockRecords - 1, 1) + Record(10, 'x') + Record(10),
       kDetectArc},
      // Behind an EXE image the scan starts at the image's end.
      {"behind an image", testing::SfxBytes(1, Record(8)), kDetectArc},
      {"behind an image, method 20", testing::SfxBytes(2, Record(20)), kDetectArcPlus},
      {"nothing behind the image", testing::SfxBytes(1, ""), kDetectNone},
      {"image beyond the file", testing::ExeHeaderBytes(0, 100) + Record(8), kDetectNone},
      // "MZ" without an image: the scan starts at 0, and "M" is no marker.
      {"MZ without image", testing::ExeHeaderBytes(0, 0) + Record(8), kDetectNone},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(testing::OnFile(dir.Write(c.name, c.bytes), ScanCode), c.expected) << c.name;
  }
}

// The basis is the marker and method of the record that decided, counted in the file: behind
// an image, and across the reads.
TEST(ScanArcBlocksTest, BasisIsTheDecidingRecord) {
  const struct {
    const char* name;
    std::string bytes;
    std::optional<Basis> basis;
  } cases[] = {
      {"one record", Record(1), Basis{0, 2}},
      {"third record decides", Records(2, 1) + Record(72), Basis{58, 2}},
      {"chain ends unmarked", Records(3, 1) + Record(1, 'x'), Basis{58, 2}},
      {"behind a one-page image", testing::SfxBytes(1, Records(1, 2) + Record(20)), Basis{541, 2}},
      {"across the first read", Records(kFirstRecords + 1, 1) + Record(20),
       Basis{(kFirstRecords + 1) * 29, 2}},
      {"unmarked", Record(1, 'x'), std::nullopt},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    Detection d = testing::OnFile(dir.Write(c.name, c.bytes), ScanArcBlocks);
    EXPECT_EQ(d.basis, c.basis) << c.name;
  }
}

TEST(ScanArcBlocksTest, MissingFileGivesNone) {
  ScratchDir dir;
  EXPECT_EQ(testing::OnFile(dir.path() + "/missing", ScanCode), kDetectNone);
}

TEST(ScanArcBlocksTest, DecodesMarkerAndMethod) {
  std::string record = Record(0x47);
  ArcBlockHeader h = DecodeArcBlockHeader(reinterpret_cast<const unsigned char*>(record.data()));
  EXPECT_EQ(h.marker, kArcMarker);
  EXPECT_EQ(h.method, 0x47);
}

}  // namespace
}  // namespace zarf::internal
