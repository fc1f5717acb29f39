// The ARC reader and ARC's decoders against archives that Debian's arc wrote and one of the
// older crunching (their members as nomarch and unar read them are in
// tests/fixtures/dos/expected/), and against damaged copies.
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
  std::uint8_t method;
  std::uint64_t size;
  std::uint64_t packed;
};

struct Archive {
  const char* file;
  std::vector<Member> members;
};

// As `arc v` lists them.
const Archive kArchives[] = {
    {"methods.arc",
     {{"CRUNCH.TXT", 8, 16660, 3387},
      {"EMPTY.TXT", 2, 0, 0},
      {"PACKED.TXT", 3, 645, 62},
      {"SQUEEZE.TXT", 4, 600, 229},
      {"STORED.TXT", 2, 3, 3}}},
    {"squashed.arc", {{"CRUNCH.TXT", 9, 16660, 3386}, {"PACKED.TXT", 3, 645, 62}}},
    // The older crunching, by the fixture's encoder (make_oldarc.py).
    {"oldcrunch.arc",
     {{"OLDCRUN.TXT", 5, 6000, 1712}, {"PACKED.TXT", 6, 645, 86}, {"SQUEEZE.TXT", 7, 600, 320}}},
};

TEST(ArcReader, ListsAndReadsEveryMethodAsNomarchDoes) {
  for (const Archive& archive : kArchives) {
    SCOPED_TRACE(archive.file);
    const std::vector<std::uint8_t> bytes = Fixture(archive.file);
    auto reader = OpenArc(bytes);
    ASSERT_NE(reader, nullptr);
    for (const Member& want : archive.members) {
      SCOPED_TRACE(want.name);
      const auto m = reader->Next();
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ(m->name, want.name);
      EXPECT_EQ(m->method, want.method);
      EXPECT_EQ(m->size, want.size);
      EXPECT_EQ(m->packed, want.packed);
      EXPECT_EQ(m->time, 674487922);  // 1991-05-17 13:45:22
      EXPECT_TRUE(m->supported);
      EXPECT_FALSE(m->encrypted);
      std::vector<std::uint8_t> out(want.size + 7);
      const DecodeResult r = reader->Read(out);
      EXPECT_EQ(r.status, ReadStatus::kOk);
      out.resize(r.produced);
      EXPECT_EQ(out, Fixture(std::string("expected/") + want.name));
    }
    EXPECT_FALSE(reader->Next().has_value());
    EXPECT_EQ(reader->end(), ListEnd::kEnd);
  }
}

TEST(ArcReader, BoundCutsAMemberAtTheLimit) {
  const std::vector<std::uint8_t> bytes = Fixture("methods.arc");
  const std::vector<std::uint8_t> whole = Fixture("expected/CRUNCH.TXT");
  auto reader = OpenArc(bytes);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->Next().has_value());
  std::vector<std::uint8_t> out(1000);
  const DecodeResult r = reader->Read(out);
  EXPECT_EQ(r.status, ReadStatus::kLimit);
  ASSERT_EQ(r.produced, 1000u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), whole.begin()));
}

TEST(ArcReader, DamageIsReportedAndTheListingEnds) {
  const std::vector<std::uint8_t> good = Fixture("methods.arc");
  ASSERT_GT(good.size(), 3000u);
  {  // A flipped byte inside the crunched data: the CRC (or the codes) tell.
    std::vector<std::uint8_t> bytes = good;
    bytes[1000] ^= 0x40;
    auto reader = OpenArc(bytes);
    ASSERT_TRUE(reader->Next().has_value());
    std::vector<std::uint8_t> out(16660);
    EXPECT_EQ(reader->Read(out).status, ReadStatus::kDamaged);
  }
  {  // Cut inside the first member: its header is still listed, its bytes are damaged.
    std::vector<std::uint8_t> bytes(good.begin(), good.begin() + 2000);
    auto reader = OpenArc(bytes);
    const auto m = reader->Next();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->name, "CRUNCH.TXT");
    std::vector<std::uint8_t> out(16660);
    EXPECT_EQ(reader->Read(out).status, ReadStatus::kDamaged);
    EXPECT_FALSE(reader->Next().has_value());
    EXPECT_EQ(reader->end(), ListEnd::kTruncated);
  }
  {  // Cut inside the second header.
    std::vector<std::uint8_t> bytes(good.begin(), good.begin() + 29 + 3387 + 10);
    auto reader = OpenArc(bytes);
    ASSERT_TRUE(reader->Next().has_value());
    EXPECT_FALSE(reader->Next().has_value());
    EXPECT_EQ(reader->end(), ListEnd::kTruncated);
  }
  {  // The second header's mark overwritten: no resynchronising, the listing ends damaged.
    std::vector<std::uint8_t> bytes = good;
    bytes[29 + 3387] = 0x1B;
    auto reader = OpenArc(bytes);
    ASSERT_TRUE(reader->Next().has_value());
    EXPECT_FALSE(reader->Next().has_value());
    EXPECT_EQ(reader->end(), ListEnd::kDamaged);
  }
}

TEST(ArcReader, MethodsNotDecodedAreListedAsUnsupported) {
  // PAK's 10 (crushed) and 11 (distilled), and ARC 6's directories (30).
  for (const std::uint8_t method : {10, 11, 30}) {
    std::vector<std::uint8_t> bytes = Fixture("methods.arc");
    bytes[1] = method;
    auto reader = OpenArc(bytes);
    ASSERT_NE(reader, nullptr);
    const auto m = reader->Next();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->size, 16660u);
    EXPECT_FALSE(m->supported);
    std::vector<std::uint8_t> out(16660);
    EXPECT_EQ(reader->Read(out), (DecodeResult{ReadStatus::kUnsupported, 0}));
    EXPECT_TRUE(reader->Next().has_value());  // the listing goes on
  }
}

TEST(ArcReader, OpensOnlyAnArcHeader) {
  std::vector<std::uint8_t> bytes = Fixture("methods.arc");
  EXPECT_NE(OpenArc(bytes), nullptr);
  const auto refused = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> b = bytes;
    b[at] = value;
    return OpenArc(b) == nullptr;
  };
  EXPECT_TRUE(refused(0, 0x1B));  // no mark
  EXPECT_TRUE(refused(1, 0));     // an end mark first
  EXPECT_TRUE(refused(1, 12));    // no such method
  EXPECT_TRUE(refused(2, 0));     // an empty name
  std::vector<std::uint8_t> unterminated = bytes;
  std::fill_n(unterminated.begin() + 2, 13, 'A');
  EXPECT_EQ(OpenArc(unterminated), nullptr);
  EXPECT_EQ(OpenArc(std::span(bytes).first(24)), nullptr);
}

TEST(ArcDecoders, RunCodingEdges) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
    ReadStatus status;
  };
  const Case cases[] = {
      {{'A', 0x90, 4}, {'A', 'A', 'A', 'A'}, ReadStatus::kOk},
      {{0x90, 0}, {0x90}, ReadStatus::kOk},
      // The byte repeated after an escaped 0x90 is the last plain one, as ARC writes it.
      {{'B', 0x90, 0, 0x90, 3}, {'B', 0x90, 'B', 'B'}, ReadStatus::kOk},
      {{'C', 0x90, 1}, {'C'}, ReadStatus::kOk},    // a count of 1 adds nothing
      {{'D', 0x90}, {'D'}, ReadStatus::kDamaged},  // more was declared
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(c.status == ReadStatus::kOk ? c.out.size() : c.out.size() + 1);
    const DecodeResult r = UnRle90(c.in, out);
    EXPECT_EQ(r.status, c.status);
    out.resize(r.produced);
    EXPECT_EQ(out, c.out);
  }
  // A run longer than the output stops at the output's end.
  std::vector<std::uint8_t> out(3);
  EXPECT_EQ(UnRle90(std::vector<std::uint8_t>{'E', 0x90, 255}, out),
            (DecodeResult{ReadStatus::kOk, 3}));
}

TEST(ArcDecoders, HostileTreesAndCodesEndDamaged) {
  std::vector<std::uint8_t> out(100);
  // A tree of one node whose children point at itself: bits are taken until the input ends.
  EXPECT_EQ(Unsqueeze(std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0xFF, 0xFF}, out).status,
            ReadStatus::kDamaged);
  // A child past the node count, and more nodes than 256.
  EXPECT_EQ(Unsqueeze(std::vector<std::uint8_t>{1, 0, 1, 0, 0xFE, 0xFF, 0}, out).status,
            ReadStatus::kDamaged);
  EXPECT_EQ(Unsqueeze(std::vector<std::uint8_t>{1, 1}, out).status, ReadStatus::kDamaged);
  // The empty tree is the end code alone.
  EXPECT_EQ(Unsqueeze(std::vector<std::uint8_t>{0, 0, 0}, out),
            (DecodeResult{ReadStatus::kDamaged, 0}));
  // Crunching of another width; a first code that is no byte; a code not yet defined.
  EXPECT_EQ(UnCrunch(std::vector<std::uint8_t>{13, 0, 0}, out).status, ReadStatus::kUnsupported);
  EXPECT_EQ(UnSquash(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}, out).status,
            ReadStatus::kDamaged);
  EXPECT_EQ(UnSquash(std::vector<std::uint8_t>{'A', 0xFE, 0xFF}, out).status, ReadStatus::kDamaged);
}

TEST(DosTime, FieldsAsStored) {
  EXPECT_EQ(DosTimeToUnix(0x0021, 0), 315532800);                            // 1980-01-01 00:00:00
  EXPECT_EQ(DosTimeToUnix(0xFF9F, 0xBF7D), 4354819198);                      // 2107-12-31 23:59:58
  EXPECT_EQ(DosTimeToUnix((20 << 9) | (2 << 5) | 29, 12 << 11), 951825600);  // 2000-02-29 12:00
  EXPECT_EQ(DosTimeToUnix(0, 0), 315532800);  // month and day 0 count as 1
}

TEST(Crc16, KnownValues) {
  EXPECT_EQ(Crc16(std::vector<std::uint8_t>{'a', 'b', 'c'}), 0x9738);  // as `arc v` lists it
  EXPECT_EQ(Crc16(std::vector<std::uint8_t>{}), 0);
}

}  // namespace
}  // namespace zarf::archives
