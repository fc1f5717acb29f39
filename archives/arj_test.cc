// The ARJ reader on archives made by arj: listings and bytes against the members, the
// self-extractor's offset, volumes, garbled members, a bounded buffer and damaged archives.
#include "archives/arj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archives/dos_crc.h"
#include "archives/test_files.h"

namespace zarf::dos {
namespace {

using test::Fixture;
using test::Member;
using test::ReadAll;

struct Expected {
  std::string name;
  std::uint64_t size;
  std::string method;
};

// Every method, and the DOS self-extractor (its stub holds a false header id to step over).
TEST(ArjReader, ReadsEveryMethodAsArjWroteIt) {
  for (const auto& [file, text_method, offset] :
       std::vector<std::tuple<std::string, std::string, std::size_t>>{{"m0.arj", "0", 0},
                                                                      {"m1.arj", "1", 0},
                                                                      {"m2.arj", "2", 0},
                                                                      {"m3.arj", "3", 0},
                                                                      {"m4.arj", "4", 0},
                                                                      {"sfx.exe", "1", 48}}) {
    SCOPED_TRACE(file);
    const auto bytes = Fixture("arj/" + file);
    const auto at = FindArj(bytes);
    ASSERT_EQ(at, offset);
    ArjReader reader(std::span<const std::uint8_t>(bytes).subspan(*at));
    ASSERT_TRUE(reader.valid());
    EXPECT_FALSE(reader.multi_volume());
    // DATA.BIN does not pack: arj stores it whatever the method.
    const std::vector<Expected> expected = {{"TEXT.TXT", 40000, text_method},
                                            {"DATA.BIN", 3000, "0"},
                                            {"SHORT.TXT", 6, "0"},
                                            {"EMPTY.DAT", 0, "0"},
                                            {"DOCS/README.TXT", 22, "0"}};
    for (const Expected& e : expected) {
      const auto m = reader.Next();
      ASSERT_TRUE(m);
      EXPECT_EQ(m->name, e.name);
      EXPECT_EQ(m->size, e.size);
      EXPECT_EQ(m->method, e.method);
      EXPECT_EQ(m->time, test::kMemberTime);
      EXPECT_TRUE(m->supported);
      EXPECT_FALSE(m->encrypted || m->continued_from || m->continues_in || m->directory);
      EXPECT_EQ(ReadAll(reader, *m, ReadStatus::kOk), Member(e.name));
    }
    EXPECT_FALSE(reader.Next());
    EXPECT_FALSE(reader.damaged());
  }
}

// arj on Unix stores Unix seconds; every other host a DOS time (read as UTC). The first local
// header made an MS-DOS one holding 1994-06-15 12:34:56, its CRC mended.
TEST(ArjReader, ReadsTheTimeByTheHost) {
  auto bytes = Fixture("arj/m0.arj");
  const auto local = FindArj(std::span<const std::uint8_t>(bytes).subspan(4));
  ASSERT_TRUE(local);
  const std::size_t basic = 4 + *local + 4, size = bytes[4 + *local + 2];
  ASSERT_EQ(bytes[basic + 3], 2);  // Unix
  bytes[basic + 3] = 0;
  for (const std::uint32_t stamp = 0x1CCF645C; const int i : {0, 1, 2, 3})
    bytes[basic + 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(stamp >> (8 * i));
  const std::uint32_t crc = Crc32(0, std::span<const std::uint8_t>(bytes).subspan(basic, size));
  for (const int i : {0, 1, 2, 3})
    bytes[basic + size + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
  ArjReader reader(bytes);
  const auto m = reader.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->time, test::kMemberTime);
  EXPECT_EQ(DosTimeToUnix(0), 0);  // no month: no time
}

// arj's own self-extractor for Linux: the id 60 EA stands in its program too.
TEST(ArjReader, FindsTheArchiveOfArjsSelfExtractor) {
  const auto bytes = Fixture("arj/sfx_linux");
  ASSERT_EQ(FindArj(bytes), 42568u);
  ArjReader reader(std::span<const std::uint8_t>(bytes).subspan(42568));
  const auto m = reader.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "SHORT.TXT");
  EXPECT_EQ(ReadAll(reader, *m, ReadStatus::kOk), Member("SHORT.TXT"));
  EXPECT_FALSE(reader.Next());
  EXPECT_FALSE(reader.damaged());
}

TEST(ArjReader, FindsNoArchiveWhereThereIsNone) {
  EXPECT_FALSE(FindArj(Fixture("members/TEXT.TXT")));
  EXPECT_FALSE(FindArj({}));
  // The stub alone: its header id has no valid CRC.
  const auto sfx = Fixture("arj/sfx.exe");
  EXPECT_FALSE(FindArj(std::span<const std::uint8_t>(sfx).first(48)));
  EXPECT_FALSE(ArjReader(sfx).valid());
  EXPECT_FALSE(ArjReader(sfx).multi_volume());
}

TEST(ArjReader, ListsGarbledMembersWithTheirSizesAndReadsNone) {
  const auto bytes = Fixture("arj/garbled.arj");
  ArjReader reader(bytes);
  for (const auto& [name, size] :
       std::vector<std::pair<std::string, std::uint64_t>>{{"SHORT.TXT", 6}, {"TEXT.TXT", 40000}}) {
    const auto m = reader.Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, name);
    EXPECT_EQ(m->size, size);
    EXPECT_TRUE(m->encrypted);
    EXPECT_FALSE(m->supported);
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(reader.Read(out).status, ReadStatus::kUnsupported);
  }
  EXPECT_FALSE(reader.Next());
  EXPECT_FALSE(reader.damaged());
}

// A member split over two volumes: each part is read for itself, and says where it goes on.
TEST(ArjReader, ReadsEachVolumesPartOfASplitMember) {
  const auto data = Member("DATA.BIN");
  const auto first = Fixture("arj/vol.arj");
  ArjReader reader(first);
  EXPECT_TRUE(reader.multi_volume());
  auto m = reader.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "TEXT.TXT");
  EXPECT_EQ(ReadAll(reader, *m, ReadStatus::kOk), Member("TEXT.TXT"));
  m = reader.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "DATA.BIN");
  EXPECT_EQ(m->size, 2975u);
  EXPECT_TRUE(m->continues_in);
  EXPECT_FALSE(m->continued_from);
  EXPECT_EQ(ReadAll(reader, *m, ReadStatus::kOk),
            std::vector<std::uint8_t>(data.begin(), data.begin() + 2975));
  EXPECT_FALSE(reader.Next());

  const auto second = Fixture("arj/vol.a01");
  ArjReader next(second);
  m = next.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "DATA.BIN");
  EXPECT_EQ(m->size, 25u);
  EXPECT_TRUE(m->continued_from);
  EXPECT_FALSE(m->continues_in);
  EXPECT_EQ(ReadAll(next, *m, ReadStatus::kOk),
            std::vector<std::uint8_t>(data.begin() + 2975, data.end()));
}

// The caller's buffer bounds the output: a larger member fills it with its first bytes.
TEST(ArjReader, StopsAtTheCallersBuffer) {
  const auto text = Member("TEXT.TXT");
  for (const std::string file : {"m0.arj", "m1.arj", "m2.arj", "m3.arj", "m4.arj"}) {
    SCOPED_TRACE(file);
    const auto bytes = Fixture("arj/" + file);
    ArjReader reader(bytes);
    ASSERT_TRUE(reader.Next());
    for (const std::size_t bound : {std::size_t{0}, std::size_t{1}, std::size_t{30000}}) {
      std::vector<std::uint8_t> out(bound);
      const ReadResult r = reader.Read(out);
      EXPECT_EQ(r.status, ReadStatus::kLimit);
      EXPECT_EQ(r.bytes, bound);
      EXPECT_TRUE(std::equal(out.begin(), out.end(), text.begin()));
    }
  }
}

// Damage: changed packed data, a header whose CRC fails, an archive cut short.
TEST(ArjReader, ReportsDamage) {
  for (const std::string file : {"m0.arj", "m1.arj", "m2.arj", "m3.arj", "m4.arj"}) {
    SCOPED_TRACE(file);
    const auto original = Fixture("arj/" + file);
    std::size_t text_at = 0;
    {
      ArjReader reader(original);
      text_at = static_cast<std::size_t>(reader.Next()->offset);
    }
    std::vector<std::uint8_t> out(40000);
    // Every byte of a stretch of TEXT.TXT's packed data changed in turn: never a wrong kOk.
    for (std::size_t i = 0; i < 64; ++i) {
      auto bytes = original;
      bytes[text_at + 100 + i] ^= 0x20;
      ArjReader reader(bytes);
      ASSERT_TRUE(reader.Next());
      EXPECT_EQ(reader.Read(out).status, ReadStatus::kDamaged) << i;
    }
    // The local header's CRC fails: the listing ends there, damaged.
    auto bytes = original;
    bytes[text_at - 20] ^= 1;
    ArjReader bad_header(bytes);
    EXPECT_TRUE(bad_header.valid());
    EXPECT_FALSE(bad_header.Next());
    EXPECT_TRUE(bad_header.damaged());
    // Cut inside TEXT.TXT's data: listed, read as damaged, and nothing follows.
    ArjReader cut(std::span<const std::uint8_t>(original).first(text_at + 3000));
    const auto m = cut.Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size, 40000u);
    EXPECT_EQ(cut.Read(out).status, ReadStatus::kDamaged);
    EXPECT_FALSE(cut.Next());
    EXPECT_TRUE(cut.damaged());
  }
}

}  // namespace
}  // namespace zarf::dos
