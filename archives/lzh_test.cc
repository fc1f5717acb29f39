// The LZH reader on archives made by jlha and jlha's Java library: every method and header
// level against the members, a self-extractor, a bounded buffer, unknown methods and damage.
#include "archives/lzh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archives/test_files.h"

namespace zarf::dos {
namespace {

using test::Fixture;
using test::Member;
using test::ReadAll;

// TEXT.TXT packed with the method, then DATA.BIN, SHORT.TXT and the others stored (-lh0-), their
// names in the stored capitals (liblhasa lowers those of MS-DOS-like hosts: jlha's tool's, and
// every level 0), a folder's too (level 0's name field, the extended headers of 1 to 3).
TEST(LzhReader, ReadsEveryMethodAndHeaderLevel) {
  struct Case {
    std::string file, method;
    std::vector<std::string> more;  // the members after SHORT.TXT
  };
  const std::vector<std::string> folder = {"DOCS/README.TXT"};
  const std::vector<std::string> all = {"EMPTY.DAT", "DOCS/README.TXT"};
  for (const Case& c : std::vector<Case>{{"lh0.lzh", "-lh0-", {}},
                                         {"lh1_l0.lzh", "-lh1-", folder},
                                         {"lh4_l1.lzh", "-lh4-", folder},
                                         {"lh5.lzh", "-lh5-", all},
                                         {"lh6.lzh", "-lh6-", all},
                                         {"lh6_l3.lzh", "-lh6-", folder},
                                         {"lh7.lzh", "-lh7-", all},
                                         {"lz5_l0.lzh", "-lz5-", {}},
                                         {"lzs_l0.lzh", "-lzs-", {}},
                                         {"sfx.exe", "-lh5-", all}}) {
    SCOPED_TRACE(c.file);
    const auto bytes = Fixture("lzh/" + c.file);
    LzhReader reader(bytes);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"TEXT.TXT", c.method}, {"DATA.BIN", "-lh0-"}, {"SHORT.TXT", "-lh0-"}};
    for (const std::string& name : c.more) expected.emplace_back(name, "-lh0-");
    for (const auto& [name, method] : expected) {
      const auto m = reader.Next();
      ASSERT_TRUE(m);
      EXPECT_EQ(m->name, name);
      EXPECT_EQ(m->method, method);
      EXPECT_EQ(m->time, test::kMemberTime);
      EXPECT_TRUE(m->supported);
      EXPECT_FALSE(m->encrypted || m->directory);
      const auto want = Member(name);
      EXPECT_EQ(m->size, want.size());
      EXPECT_EQ(ReadAll(reader, *m, ReadStatus::kOk), want);
    }
    EXPECT_FALSE(reader.Next());
  }
}

TEST(LzhReader, StopsAtTheCallersBufferAndReadsOnce) {
  const auto text = Member("TEXT.TXT");
  for (const std::string file : {"lh1_l0.lzh", "lh5.lzh", "lh7.lzh", "lzs_l0.lzh"}) {
    SCOPED_TRACE(file);
    const auto bytes = Fixture("lzh/" + file);
    LzhReader reader(bytes);
    ASSERT_TRUE(reader.Next());
    std::vector<std::uint8_t> out(30000);
    const ReadResult r = reader.Read(out);
    EXPECT_EQ(r.status, ReadStatus::kLimit);
    EXPECT_EQ(r.bytes, out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), text.begin()));
    EXPECT_EQ(reader.Read(out).status, ReadStatus::kDamaged);
    // The next member is still read whole.
    const auto m = reader.Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(ReadAll(reader, *m, ReadStatus::kOk), Member("DATA.BIN"));
  }
}

// A method liblhasa has no decoder for (LHarc's -lh2-) is listed, its size given, and not
// read: the level-0 header's method id changed, with its checksum mended.
TEST(LzhReader, ListsAnUnknownMethodAsUnsupported) {
  auto bytes = Fixture("lzh/lh1_l0.lzh");
  ASSERT_EQ(bytes[5], '1');
  bytes[5] = '2';
  bytes[1] = static_cast<std::uint8_t>(bytes[1] + 1);
  LzhReader reader(bytes);
  const auto m = reader.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->method, "-lh2-");
  EXPECT_EQ(m->size, 40000u);
  EXPECT_FALSE(m->supported);
  std::vector<std::uint8_t> out(40000);
  EXPECT_EQ(reader.Read(out).status, ReadStatus::kUnsupported);
  ASSERT_TRUE(reader.Next());  // the members after it are listed
}

// LArc's -lz4- and PMarc's -pm0- store, as -lh0- does: DATA.BIN's level-0 header (the second
// of lh1_l0.lzh) given each id, with its checksum mended, is read as stored.
TEST(LzhReader, ReadsTheOtherStoredMethods) {
  for (const std::string id : {"-lz4-", "-pm0-"}) {
    SCOPED_TRACE(id);
    auto bytes = Fixture("lzh/lh1_l0.lzh");
    const auto le32 = [&](std::size_t at) {
      return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
             std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
    };
    const std::size_t at = bytes[0] + 2u + le32(7);  // past TEXT.TXT's header and data
    ASSERT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at) + 2,
                          bytes.begin() + static_cast<std::ptrdiff_t>(at) + 7),
              "-lh0-");
    std::copy(id.begin(), id.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at) + 2);
    unsigned sum = 0;
    for (std::size_t i = at + 2; i < at + 2 + bytes[at]; ++i) sum += bytes[i];
    bytes[at + 1] = static_cast<std::uint8_t>(sum);
    LzhReader reader(bytes);
    ASSERT_TRUE(reader.Next());
    const auto m = reader.Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->method, id);
    EXPECT_TRUE(m->supported);
    EXPECT_EQ(ReadAll(reader, *m, ReadStatus::kOk), Member("DATA.BIN"));
  }
}

TEST(LzhReader, ReportsDamageAndNoArchive) {
  for (const std::string file : {"lh0.lzh", "lh1_l0.lzh", "lh5.lzh", "lh7.lzh", "lz5_l0.lzh"}) {
    SCOPED_TRACE(file);
    auto bytes = Fixture("lzh/" + file);
    bytes[300] ^= 0x20;  // inside TEXT.TXT's packed data in every one of them
    LzhReader reader(bytes);
    ASSERT_TRUE(reader.Next());
    std::vector<std::uint8_t> out(40000);
    EXPECT_EQ(reader.Read(out).status, ReadStatus::kDamaged);
    // Cut short inside the data.
    const auto original = Fixture("lzh/" + file);
    LzhReader cut(std::span<const std::uint8_t>(original).first(2000));
    ASSERT_TRUE(cut.Next());
    EXPECT_EQ(cut.Read(out).status, ReadStatus::kDamaged);
  }
  const auto text = Member("TEXT.TXT");
  EXPECT_FALSE(LzhReader(text).Next());
  EXPECT_FALSE(LzhReader({}).Next());
}

}  // namespace
}  // namespace zarf::dos
