// The one-pass reader of large members: every file gives the same answer as from memory, and
// it holds only the places the classification reads.
#include "scan/forward_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixture_files.h"
#include "tests/test_util.h"

namespace zarf::scan {
namespace {

using zarf::testing::Bytes;

std::span<const std::byte> AsBytes(const std::string& s) {
  return std::as_bytes(std::span(s.data(), s.size()));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An EXE header whose load image ends at `imageSize` (a multiple of 512 plus `extra`), padded
// with zeros to that size, so that what follows sits behind the image.
std::string ExeImage(std::uint16_t pages, std::uint16_t lastPageBytes) {
  std::string image = Bytes({'M',
                             'Z',
                             lastPageBytes & 0xFF,
                             lastPageBytes >> 8,
                             pages & 0xFF,
                             pages >> 8,
                             0,
                             0,
                             2,
                             0,
                             0,
                             0,
                             0xFF,
                             0xFF,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0x1C,
                             0,
                             0,
                             0});
  std::size_t size = lastPageBytes == 0 ? pages * 512u : (pages - 1u) * 512u + lastPageBytes;
  image.resize(size, '\0');
  return image;
}

// `count` block headers that let the walk go on (marker 1A, method 2), then `last`.
std::string ArcChain(std::size_t count, int lastMethod) {
  std::string record(29, '\0');
  record[0] = '\x1A';
  record[1] = '\x02';
  std::string chain;
  for (std::size_t i = 0; i < count; ++i) chain += record;
  record[1] = static_cast<char>(lastMethod);
  return chain + record;
}

// Feeds `bytes` in pieces of the sizes in `pieces`, taken in turn.
Result ThroughPass(const std::string& bytes, std::string_view name,
                   const std::vector<std::size_t>& pieces, MemoryBudget& budget) {
  ForwardPass pass(budget);
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    std::size_t n = std::min(pieces[i % pieces.size()], bytes.size() - at);
    EXPECT_TRUE(pass.Feed(AsBytes(bytes).subspan(at, n)));
    at += n;
  }
  return Identify(pass.MakeReader(), name);
}

void ExpectSameAnswer(const std::string& bytes, std::string_view name, const std::string& label) {
  Result want = Identify(AsBytes(bytes), name);
  for (const std::vector<std::size_t>& pieces :
       std::vector<std::vector<std::size_t>>{{1 << 20}, {65536 + 3}, {4096, 7, 29}}) {
    MemoryBudget budget(std::uint64_t{1} << 30);
    Result got = ThroughPass(bytes, name, pieces, budget);
    EXPECT_EQ(got, want) << label << " in pieces of " << pieces[0];
    EXPECT_EQ(got.state, FileState::kRead) << label;
  }
}

// Every fixture, and each moved apart from its end and behind a large image, so that the
// places the classification reads lie far beyond what is kept of the start.
TEST(ForwardPassTest, EveryFixtureAsFromMemory) {
  const std::string gap(300 * 1024, '\0');
  const std::string image = ExeImage(400, 100);  // ends at 204,388
  for (const std::string& path : zarf::testing::FixtureFiles()) {
    std::string bytes = ReadAll(path);
    std::string name = std::filesystem::path(path).filename().string();
    ExpectSameAnswer(bytes, name, path);
    ExpectSameAnswer(bytes + gap + bytes, name, path + " twice with a gap");
    ExpectSameAnswer(image + bytes + gap, name, path + " behind an image");
  }
}

// The block walk behind an image reads as far as the chain goes: across the first read and
// several large reads, ending at a record of each kind and exactly at a block's end.
TEST(ForwardPassTest, LongBlockChainsAsFromMemory) {
  const std::string image = ExeImage(700, 0);  // ends at 358,400
  const std::string junk(200 * 1024, 'x');
  struct Case {
    std::size_t records;
    int lastMethod;
  };
  const Case cases[] = {{0, 2},           {140, 20},   {141, 72},
                        {4520 + 141, 30}, {20000, 20}, {4520 * 3 + 141 - 1, 200},
                        {50000, 0x1A}};
  for (const Case& c : cases) {
    std::string label =
        std::to_string(c.records) + " records, last method " + std::to_string(c.lastMethod);
    ExpectSameAnswer(image + ArcChain(c.records, c.lastMethod) + junk, "CHAIN.EXE", label);
    ExpectSameAnswer(ArcChain(c.records, c.lastMethod) + junk, "CHAIN.ARC", label + " at 0");
  }
}

// What the pass keeps of a large file is the start, the end and the stretch behind the image;
// the rest is neither held nor served.
TEST(ForwardPassTest, KeepsOnlyThePlacesItServes) {
  const std::string middle(8 << 20, 'm');
  const std::string file = "MZ" + std::string(100, 'h') + middle + "EXE corrupted$";
  MemoryBudget budget(std::uint64_t{1} << 30);
  {
    ForwardPass pass(budget);
    for (std::size_t at = 0; at < file.size(); at += 65536) {
      ASSERT_TRUE(
          pass.Feed(AsBytes(file).subspan(at, std::min<std::size_t>(65536, file.size() - at))));
    }
    EXPECT_LE((std::uint64_t{1} << 30) - budget.left(), 1024u * 1024) << "held at most 1 MiB";
    Reader reader = pass.MakeReader();
    EXPECT_EQ(reader.size, file.size());
    char byte = 0;
    int error = 0;
    EXPECT_EQ(reader.readAt(4 << 20, &byte, 1, error), -1);
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(reader.readAt(file.size() - 1, &byte, 1, error), 1);
    EXPECT_EQ(byte, '$');
    EXPECT_EQ(reader.readAt(file.size(), &byte, 1, error), 0);
  }
  EXPECT_EQ(budget.left(), std::uint64_t{1} << 30) << "all given back";
}

TEST(ForwardPassTest, RefusedByTheBudget) {
  MemoryBudget budget(16 * 1024);
  ForwardPass pass(budget);
  const std::string file(100 * 1024, 'z');
  EXPECT_FALSE(pass.Feed(AsBytes(file)));
}

TEST(MemoryBudgetTest, GrantsInFullOrNot) {
  MemoryBudget budget(100);
  BudgetGrant a(budget);
  EXPECT_TRUE(a.Reach(60));
  EXPECT_TRUE(a.Reach(40)) << "already held";
  BudgetGrant b(budget);
  EXPECT_FALSE(b.Reach(41));
  EXPECT_EQ(b.held(), 0u);
  EXPECT_TRUE(b.Reach(40));
  EXPECT_EQ(budget.left(), 0u);
  a.Release();
  EXPECT_EQ(budget.left(), 60u);
}

}  // namespace
}  // namespace zarf::scan
