// The ZOO reader and ZOO's decoders against tests/fixtures/dos/zoo.zoo (LZW by the fixture's
// encoder, -lh5- as jlha wrote it; unar reads every member back), and against damaged copies.
#include <gtest/gtest.h>

#include <vector>

#include "archives/decoders.h"
#include "archives/members.h"
#include "archives/test_bytes.h"

namespace zarf::archives {
namespace {

using testing::Fixture;

struct Member {
  const char* name;
  const char* expected;
  std::uint8_t method;
  std::uint64_t size;
};

// The first entry (at 34: 56 bytes and 32 of its variable part), its 3 stored bytes, the second.
constexpr std::size_t kFirstData = 122;
constexpr std::size_t kSecond = 125;

const Member kMembers[] = {
    {"docs/old/Stored file.txt", "STORED.TXT", 0, 3},
    {"CRUNCH.TXT", "CRUNCH.TXT", 1, 16660},
    {"LZWFULL.TXT", "LZWFULL.TXT", 1, 60000},
    {"PACKED.TXT", "PACKED.TXT", 2, 645},
};

TEST(ZooReader, ListsAndReadsEveryMethodAsUnarDoes) {
  const std::vector<std::uint8_t> bytes = Fixture("zoo.zoo");
  auto reader = OpenZoo(bytes);
  ASSERT_NE(reader, nullptr);
  for (const Member& want : kMembers) {
    SCOPED_TRACE(want.name);
    const auto m = reader->Next();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->name, want.name);
    EXPECT_EQ(m->method, want.method);
    EXPECT_EQ(m->size, want.size);
    EXPECT_EQ(m->time, 674487922);  // 1991-05-17 13:45:22
    EXPECT_TRUE(m->supported);
    std::vector<std::uint8_t> out(want.size + 1);
    const DecodeResult r = reader->Read(out);
    EXPECT_EQ(r.status, ReadStatus::kOk);
    out.resize(r.produced);
    EXPECT_EQ(out, Fixture(std::string("expected/") + want.expected));
  }
  EXPECT_FALSE(reader->Next().has_value());
  EXPECT_EQ(reader->end(), ListEnd::kEnd);
}

TEST(ZooReader, AChainThatPointsBackEndsTheListing) {
  const std::vector<std::uint8_t> good = Fixture("zoo.zoo");
  ASSERT_GT(good.size(), 200u);
  // The second entry's `next` set to the first entry, and to itself.
  const std::size_t second = kSecond;
  ASSERT_EQ(good[second], 0xDC);  // the second entry's tag
  for (const std::uint32_t target : {34u, static_cast<std::uint32_t>(second)}) {
    std::vector<std::uint8_t> bytes = good;
    for (int i = 0; i < 4; ++i)
      bytes[second + 6 + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(target >> (8 * i));
    auto reader = OpenZoo(bytes);
    ASSERT_NE(reader, nullptr);
    int listed = 0;
    while (reader->Next()) ++listed;
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(reader->end(), ListEnd::kLoop);
  }
}

TEST(ZooReader, DamageAndDeletionAndTruncation) {
  const std::vector<std::uint8_t> good = Fixture("zoo.zoo");
  {  // A deleted first entry is not listed.
    std::vector<std::uint8_t> bytes = good;
    bytes[34 + 30] = 1;
    auto reader = OpenZoo(bytes);
    const auto m = reader->Next();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->name, "CRUNCH.TXT");
  }
  {  // A changed byte of the stored member fails its CRC; an unknown method is unsupported.
    std::vector<std::uint8_t> bytes = good;
    bytes[kFirstData] ^= 1;
    bytes[34 + 5] = 7;
    auto reader = OpenZoo(bytes);
    auto m = reader->Next();
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->supported);
    std::vector<std::uint8_t> out(100);
    EXPECT_EQ(reader->Read(out).status, ReadStatus::kUnsupported);
    bytes[34 + 5] = 0;
    reader = OpenZoo(bytes);
    ASSERT_TRUE(reader->Next().has_value());
    EXPECT_EQ(reader->Read(out).status, ReadStatus::kDamaged);
  }
  {  // Cut in the middle of the LZW member: its entry is there, its data damaged.
    std::vector<std::uint8_t> bytes(good.begin(), good.begin() + 2000);
    auto reader = OpenZoo(bytes);
    ASSERT_TRUE(reader->Next().has_value());
    const auto m = reader->Next();
    ASSERT_TRUE(m.has_value());
    std::vector<std::uint8_t> out(16660);
    EXPECT_EQ(reader->Read(out).status, ReadStatus::kDamaged);
    EXPECT_FALSE(reader->Next().has_value());
    EXPECT_EQ(reader->end(), ListEnd::kTruncated);
  }
  {  // Not a ZOO: no tag, a first entry past the end.
    std::vector<std::uint8_t> bytes = good;
    bytes[20] = 0;
    EXPECT_EQ(OpenZoo(bytes), nullptr);
    bytes = good;
    bytes[27] = 0x7F;
    EXPECT_EQ(OpenZoo(bytes), nullptr);
  }
}

TEST(ZooDecoders, BoundAndHostileStreams) {
  const std::vector<std::uint8_t> bytes = Fixture("zoo.zoo");
  auto reader = OpenZoo(bytes);
  ASSERT_TRUE(reader->Next() && reader->Next());
  std::vector<std::uint8_t> out(100);
  EXPECT_EQ(reader->Read(out), (DecodeResult{ReadStatus::kLimit, 100}));
  // LZW: a code not yet defined; the end code at once. -lh5-: a block of 1 symbol with no
  // tables after it; a match further back than the output.
  EXPECT_EQ(UnZooLzw(std::vector<std::uint8_t>{0x41, 0xFE, 0x07}, out).status,
            ReadStatus::kDamaged);
  EXPECT_EQ(UnZooLzw(std::vector<std::uint8_t>{0x01, 0x01}, out),
            (DecodeResult{ReadStatus::kDamaged, 0}));
  EXPECT_EQ(UnLh5(std::vector<std::uint8_t>{0x00, 0x01}, out),
            (DecodeResult{ReadStatus::kDamaged, 0}));
  // One block: code-length code of one length (3), byte code a single symbol 256 (a match of 3),
  // position code a single symbol 5: distance 17 from an empty output.
  //   16 bits block 1 | 5 bits n=0, 5 bits c=0 | 9 bits n=0, 9 bits c=256 | 4 bits n=0, 4 bits 5
  std::vector<std::uint8_t> far = {0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 0x50};
  EXPECT_EQ(UnLh5(far, out), (DecodeResult{ReadStatus::kDamaged, 0}));
}

}  // namespace
}  // namespace zarf::archives
