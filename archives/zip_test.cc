// ZIP's shrink, reduce and implode against tests/fixtures/dos/oldzip.zip, written by the
// fixture's encoders and read back by unzip and unar, and against hostile streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archives/decoders.h"
#include "archives/test_bytes.h"

namespace zarf::archives {
namespace {

using testing::Fixture;

struct ZipMember {
  std::string name;
  std::uint16_t flags;
  std::uint16_t method;
  std::uint32_t size;
  std::span<const std::uint8_t> data;
};

std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

/// The members by their local headers, in order.
std::vector<ZipMember> Members(const std::vector<std::uint8_t>& zip) {
  std::vector<ZipMember> members;
  std::size_t at = 0;
  while (at + 30 <= zip.size() && Le(zip, at, 4) == 0x04034B50) {
    const std::size_t name_length = Le(zip, at + 26, 2);
    const std::size_t data = at + 30 + name_length + Le(zip, at + 28, 2);
    const std::size_t packed = Le(zip, at + 18, 4);
    members.push_back(
        {std::string(zip.begin() + static_cast<std::ptrdiff_t>(at + 30),
                     zip.begin() + static_cast<std::ptrdiff_t>(at + 30 + name_length)),
         static_cast<std::uint16_t>(Le(zip, at + 6, 2)),
         static_cast<std::uint16_t>(Le(zip, at + 8, 2)), Le(zip, at + 22, 4),
         std::span(zip).subspan(data, packed)});
    at = data + packed;
  }
  return members;
}

DecodeResult Decode(const ZipMember& m, std::span<std::uint8_t> out) {
  if (m.method == 1) return Unshrink(m.data, out);
  if (m.method == 6) return Explode(m.data, out, m.flags);
  return Unreduce(m.data, out, m.method - 1);
}

TEST(ZipMethods, EveryMethodAndVariantAsUnarReadsIt) {
  const std::vector<std::uint8_t> zip = Fixture("oldzip.zip");
  const std::vector<ZipMember> members = Members(zip);
  ASSERT_EQ(members.size(), 15u);
  for (const ZipMember& m : members) {
    SCOPED_TRACE(m.name);
    std::vector<std::uint8_t> out(m.size);
    const DecodeResult r = Decode(m, out);
    EXPECT_EQ(r.status, ReadStatus::kOk);
    out.resize(r.produced);
    EXPECT_EQ(out, Fixture("expected/" + m.name.substr(m.name.find('/') + 1)));
    // Every stream cut short ends damaged, with what it decoded so far right.
    std::vector<std::uint8_t> cut_out(m.size);
    const DecodeResult cut =
        Decode({m.name, m.flags, m.method, m.size, m.data.first(m.data.size() / 2)}, cut_out);
    EXPECT_EQ(cut.status, ReadStatus::kDamaged);
    EXPECT_TRUE(std::equal(
        cut_out.begin(), cut_out.begin() + static_cast<std::ptrdiff_t>(cut.produced), out.begin()));
  }
}

TEST(ZipMethods, HostileStreamsEndDamaged) {
  std::vector<std::uint8_t> out(64);
  // Shrink: a code past the table; a control code that is neither 1 nor 2.
  EXPECT_EQ(Unshrink(std::vector<std::uint8_t>{0x41, 0xFE, 0x07}, out).status,
            ReadStatus::kDamaged);
  EXPECT_EQ(Unshrink(std::vector<std::uint8_t>{0x41, 0x00, 0x02, 0x0C, 0x00}, out).status,
            ReadStatus::kDamaged);
  // Reduce: a follower set of more than 32; a factor that does not exist.
  EXPECT_EQ(Unreduce(std::vector<std::uint8_t>{0x3F}, out, 1),
            (DecodeResult{ReadStatus::kDamaged, 0}));
  EXPECT_EQ(Unreduce(std::vector<std::uint8_t>{0}, out, 5).status, ReadStatus::kUnsupported);
  // Implode: lengths for fewer and more symbols than the tree has.
  EXPECT_EQ(Explode(std::vector<std::uint8_t>{0x00, 0xF5, 0x00, 0xF5}, out, 0).status,
            ReadStatus::kDamaged);
  EXPECT_EQ(Explode(std::vector<std::uint8_t>{0x04, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5}, out, 0).status,
            ReadStatus::kDamaged);
  // Lengths that over-fill the code space: 64 codes of 1 bit.
  EXPECT_EQ(
      Explode(std::vector<std::uint8_t>{0x03, 0xF0, 0xF0, 0xF0, 0xF0, 0x03, 0xF5, 0xF5, 0xF5, 0xF5},
              out, 0)
          .status,
      ReadStatus::kDamaged);
}

}  // namespace
}  // namespace zarf::archives
