// The rows of a walk as bytes and back: every field survives, in any piece boundary, and bytes
// that are not a frame are refused.
#include "rows/row_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarf::scan {
namespace {

Row MemberRow() {
  Row row;
  row.container = {"CD.ISO", std::string("IN\0.ZIP", 7), std::string(70000, 'n')};
  row.member =
      "\xFF"
      "BER.ARJ";
  row.path = "CD.ISO//" + row.container[1] + "//" + row.container[2] + "//" + row.member;
  row.failure = RowError::kReadFailed;
  row.errnum = 5;
  Result& r = row.result;
  r.errorlevel = 200;
  r.archive = Archive::kUnknown;
  r.untyped = true;
  r.exe = true;
  r.sfx = true;
  r.offset = 0x123456789A;
  r.basis = Basis{0xFEDCBA9876543210, 0x10000000F};
  r.signature = Signature::kCompress;
  r.exeKind = ExeKind::kPe64;
  r.packer = {{Packer::kPklite, "1.15", false},
              {Packer::kWwpack, std::nullopt, true},
              {Packer::kDiet, std::string("1\0", 2), false}};
  r.state = FileState::kReadFailed;
  r.error = 42;
  row.size = std::int64_t{0x7FFFFFFFFFFFFFFF};
  row.modified = -86400;  // a day before 1970
  row.hashes = {"d41d8cd98f00b204e9800998ecf8427e", "00000000"};
  return row;
}

void ExpectSame(const Row& got, const Row& want) {
  EXPECT_EQ(got.path, want.path);
  EXPECT_EQ(got.container, want.container);
  EXPECT_EQ(got.member, want.member);
  EXPECT_EQ(got.failure, want.failure);
  EXPECT_EQ(got.errnum, want.errnum);
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.size, want.size);
  EXPECT_EQ(got.modified, want.modified);
  EXPECT_EQ(got.hashes, want.hashes);
  EXPECT_EQ(got.given, want.given);
}

TEST(RowWireTest, RowsAndTheEndRoundTrip) {
  Row plain;
  plain.container = {"A.ZIP"};
  plain.member = "B.ARJ";
  plain.path = "A.ZIP//B.ARJ";
  // A file's row: its path, not a member's, and given; its errorlevel that of its type.
  Row file;
  file.path = "dir/\xFF.zip";
  file.result.archive = Archive::kZip;
  file.result.errorlevel = 3;
  file.given = true;
  std::string bytes;
  AppendRowFrame(MemberRow(), bytes);
  AppendRowFrame(plain, bytes);
  AppendRowFrame(file, bytes);
  AppendEndFrame(bytes);
  std::vector<Row> rows;
  std::string_view rest = bytes;
  FrameKind kind = FrameKind::kRow;
  while (!rest.empty()) {
    std::size_t length = FrameLength(rest);
    ASSERT_GT(length, kFrameHeader);
    ASSERT_LE(length, rest.size());
    Row row;
    ASSERT_TRUE(ReadFrame(rest.substr(0, length), kind, row));
    if (kind == FrameKind::kRow) rows.push_back(std::move(row));
    rest.remove_prefix(length);
  }
  EXPECT_EQ(kind, FrameKind::kEnd);
  ASSERT_EQ(rows.size(), 3u);
  ExpectSame(rows[0], MemberRow());
  ExpectSame(rows[1], plain);
  ExpectSame(rows[2], file);
  EXPECT_EQ(FrameLength(std::string_view(bytes).substr(0, kFrameHeader - 1)), 0u)
      << "a length not yet whole";
}

// A frame cut short, one byte too long, a length that lies, a row error beyond the known ones,
// a list longer than its bytes: each refused.
TEST(RowWireTest, BytesThatAreNoFrameAreRefused) {
  std::string frame;
  AppendRowFrame(MemberRow(), frame);
  std::string badError = frame;
  const std::size_t errorAt = kFrameHeader + 1 + 4 + (4 + 6) + (4 + 7) + (4 + 70000) + (4 + 8);
  ASSERT_EQ(static_cast<RowError>(badError[errorAt]), RowError::kReadFailed);
  badError[errorAt] = 99;
  std::string longList = frame;
  longList[kFrameHeader + 1 + 3] = 0x7F;  // the chain's count
  std::string end;
  AppendEndFrame(end);
  const std::string cases[] = {
      frame.substr(0, frame.size() - 1), frame + "x", badError, longList, end + "x",
      std::string(kFrameHeader, '\0')};
  for (const std::string& bytes : cases) {
    FrameKind kind;
    Row row;
    EXPECT_FALSE(ReadFrame(bytes, kind, row)) << bytes.size();
  }
}

}  // namespace
}  // namespace zarf::scan
