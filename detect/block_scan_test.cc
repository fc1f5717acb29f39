// Tests of the scan over chained block headers.
#include "detect/block_scan.h"

#include <gtest/gtest.h>

#include "detect/test_fixtures.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using enum Archive;
using testing::Bytes;
using testing::kNothing;
using testing::Outcome;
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

Outcome ScanOutcome(FileSource& source) { return testing::OutcomeOf(ScanArcBlocks(source)); }

// Where the reads end; chains that cross a read's end must scan as one.
constexpr std::size_t kFirstRecords = kArcFirstReadRecords;
constexpr std::size_t kBlockRecords = kArcFirstReadRecords + kArcRecordsPerRead;

TEST(ScanArcBlocksTest, MethodBytesAndChains) {
  struct Case {
    const char* name;
    std::string bytes;
    Outcome expected;
  };
  const Case cases[] = {
      {"empty", "", kNothing},
      {"28 bytes", Record(5).substr(0, 28), kNothing},
      {"first byte not 1A", Record(5, 0x1B), kNothing},
      {"29 bytes, method 5", Record(5), kArc},
      {"method 0", Record(0), kArc},
      {"method 9", Record(9), kArc},
      {"method 10", Record(10), kPak},
      {"method 19", Record(19), kPak},
      {"method 20", Record(20), kArcPlus},
      {"method 21", Record(21), kPak},
      {"method 71", Record(71), kPak},
      {"method 72", Record(72), kHyper},
      {"method 255", Record(255), kHyper},
      {"second record decides", Record(9) + Record(11), kPak},
      {"second record unmarked", Record(3) + Record(0x14, 'x'), kArc},
      {"second record short", Record(3) + std::string(10, '\x1A'), kArc},
      {"second record 28 bytes", Record(3) + Record(20).substr(0, 28), kArc},
      // The scan reads no sizes: member data right behind a header is read as the next record.
      {"member data as a record", Record(2) + Record(0x30), kPak},
      {"marker one byte off", Record(2) + "x" + Record(0x30), kArc},
      {"first stopping record wins", Record(4) + Record(20) + Record(72), kArcPlus},
      {"long chain", Records(1000, 8) + Record(72), kHyper},
      {"chain of a whole block, then a stop", Records(kBlockRecords, 1) + Record(20), kArcPlus},
      {"chain across a block", Records(kBlockRecords + 5, 1) + Record(10), kPak},
      {"chain across the first read", Records(kFirstRecords + 1, 1) + Record(20), kArcPlus},
      {"stop just behind the first read", Records(kFirstRecords, 1) + Record(10, 'x'), kArc},
      {"short record at the first read's end",
       Records(kFirstRecords - 1, 1) + Record(10).substr(0, 28), kArc},
      {"chain of a whole block, then nothing", Records(kBlockRecords, 1), kArc},
      {"chain ending short across a block",
       Records(kBlockRecords - 1, 1) + Record(10).substr(0, 28), kArc},
      {"stop just behind a block", Records(kBlockRecords - 1, 1) + Record(10, 'x') + Record(10),
       kArc},
      // Behind an EXE image the scan starts at the image's end.
      {"behind an image", testing::SfxBytes(1, Record(8)), kArc},
      {"behind an image, method 20", testing::SfxBytes(2, Record(20)), kArcPlus},
      {"nothing behind the image", testing::SfxBytes(1, ""), kNothing},
      {"image beyond the file", testing::ExeHeaderBytes(0, 100) + Record(8), kNothing},
      // "MZ" without an image: the scan starts at 0, and "M" is no marker.
      {"MZ without image", testing::ExeHeaderBytes(0, 0) + Record(8), kNothing},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(testing::OnFile(dir.Write(c.name, c.bytes), ScanOutcome), c.expected) << c.name;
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
  EXPECT_EQ(testing::OnFile(dir.path() + "/missing", ScanOutcome), kNothing);
}

TEST(ScanArcBlocksTest, DecodesMarkerAndMethod) {
  std::string record = Record(0x47);
  ArcBlockHeader h = DecodeArcBlockHeader(reinterpret_cast<const unsigned char*>(record.data()));
  EXPECT_EQ(h.marker, kArcMarker);
  EXPECT_EQ(h.method, 0x47);
}

}  // namespace
}  // namespace zarf::internal
