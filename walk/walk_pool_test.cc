// The walk in helper processes: the same rows as in-process, from many threads at once; a
// helper that passes a limit costs its container one row, and the next container is walked by
// a fresh helper.
#include "walk/walk_pool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_util.h"

namespace zarf::scan {
namespace {

using zarf::testing::ScratchDir;

const std::string kSamples = ZARF_SOURCE_DIR "/tests/samples/";

bool Sh(const std::string& dir, const std::string& command) {
  return std::system(("cd '" + dir + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<Row> PoolWalk(WalkPool& pool, const std::string& path) {
  std::vector<Row> rows;
  internal::OpenedFile file = internal::OpenRegularFile(path);
  pool.Walk(file, path, [&rows](Row&& row) {
    rows.push_back(std::move(row));
    return true;
  });
  return rows;
}

std::vector<std::string> Summary(const std::vector<Row>& rows) {
  std::vector<std::string> lines;
  for (const Row& row : rows) {
    lines.push_back(row.path + " " + std::to_string(row.result.errorlevel) + " " +
                    std::string(RowErrorCode(row.failure)) + " " + Report(row.result, row.member));
  }
  return lines;
}

// OUT.ZIP holding IN.ZIP holding an ARJ and an LZH: six rows (IN.ZIP, the ARJ and its two
// members, the LZH and its one).
std::string MakeNested(const ScratchDir& scratch) {
  std::filesystem::copy_file(kSamples + "arj_dos.arj", scratch.path() + "/A.ARJ");
  std::filesystem::copy_file(kSamples + "lha_lh7.lzh", scratch.path() + "/B.LZH");
  EXPECT_TRUE(Sh(scratch.path(), "zip -q -X IN.ZIP A.ARJ B.LZH && zip -q -X OUT.ZIP IN.ZIP"));
  return scratch.path() + "/OUT.ZIP";
}

// The tsan preset runs this under ThreadSanitizer: eight threads share the pool.
TEST(WalkPoolTest, SameRowsAsInProcessFromManyThreads) {
  if (std::system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "zip is not installed";
  ScratchDir scratch;
  const std::string zip = MakeNested(scratch);
  MemoryBudget budget(std::uint64_t{1} << 30);
  const std::vector<std::string> want = Summary(WalkInside(zip, {}, budget));
  ASSERT_EQ(want.size(), 6u);
  WalkPool pool(ZARF_WALK_BINARY, {}, {});
  std::vector<std::vector<std::string>> seen(8);
  std::vector<std::thread> threads;
  for (auto& rows : seen) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) rows = Summary(PoolWalk(pool, zip));
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& rows : seen) EXPECT_EQ(rows, want);
  // A file that is no container: no rows; one that is gone before its walk: none either.
  EXPECT_TRUE(PoolWalk(pool, kSamples + "szdd.tx_").empty());
  EXPECT_TRUE(PoolWalk(pool, scratch.path() + "/MISSING.ZIP").empty());
}

// Each limit of the helper ends its container with one limit row after the rows made so far;
// the same pool then walks the next container whole.
TEST(WalkPoolTest, ALimitCostsOneRowAndTheHelperIsReplaced) {
  if (std::system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "zip is not installed";
  ScratchDir scratch;
  const std::string zip = MakeNested(scratch);
  // 1 GiB of one letter in 786 bytes: with the expansion limits lifted, its walk takes seconds.
  const std::string bomb = ZARF_SOURCE_DIR "/scan/testdata/BOMB.BIN.bz2";
  // A member of 160 MiB (zeros) held in memory whole.
  ASSERT_TRUE(
      Sh(scratch.path(), "head -c 167772160 /dev/zero > BIG.BIN && zip -q BIG.ZIP BIG.BIN"));
  const std::string big = scratch.path() + "/BIG.ZIP";
  InsideOptions lifted;
  lifted.expansionRatio = std::uint64_t{1} << 40;
  lifted.expansionCap = std::uint64_t{1} << 40;
  lifted.maxMember = std::uint64_t{1} << 30;
  struct Case {
    const char* label;
    std::string file;
    WalkLimits limits;
  };
  WalkLimits quick;
  quick.seconds = 1;
  WalkLimits small;
  small.addressSpace = std::uint64_t{96} << 20;
  const Case cases[] = {{"the time limit", bomb, quick}, {"the memory limit", big, small}};
  for (const Case& c : cases) {
    WalkPool pool(ZARF_WALK_BINARY, lifted, c.limits);
    std::vector<Row> rows = PoolWalk(pool, c.file);
    ASSERT_FALSE(rows.empty()) << c.label;
    EXPECT_EQ(rows.back().path, c.file + "//") << c.label;
    EXPECT_EQ(rows.back().failure, RowError::kLimit) << c.label;
    EXPECT_EQ(rows.back().container, std::vector<std::string>{c.file}) << c.label;
    EXPECT_EQ(PoolWalk(pool, zip).size(), 6u) << c.label << ": the next container";
  }
}

// The clock of the walk counts the walk's own time, not the time its rows wait for the sink
// (the output behind, the container's turn in the order): a walk of milliseconds whose rows
// wait 1.5 s in all stays whole under a limit of 1 s.
TEST(WalkPoolTest, TheTimeLimitLeavesOutTheWaitForTheSink) {
  ZARF_REQUIRE_TOOLS("tar");
  ScratchDir scratch;
  ASSERT_TRUE(Sh(scratch.path(),
                 "mkdir m && cd m && seq 3000 | xargs touch && cd .. && "
                 "tar -cf MANY.TAR m"));
  const std::string tar = scratch.path() + "/MANY.TAR";
  WalkLimits quick;
  quick.seconds = 1;
  WalkPool pool(ZARF_WALK_BINARY, {}, quick);
  std::vector<Row> rows;
  internal::OpenedFile file = internal::OpenRegularFile(tar);
  pool.Walk(file, tar, [&rows](Row&& row) {
    if (rows.size() % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    rows.push_back(std::move(row));
    return true;
  });
  ASSERT_EQ(rows.size(), 3000u);
  EXPECT_EQ(rows.back().failure, RowError::kNone) << rows.back().path;
}

// A helper that floods its socket with more rows than a walk hands over is stopped by the
// scanner: its container gets those rows and one limit row, and the next a fresh helper.
TEST(WalkPoolTest, AHelperThatFloodsIsStopped) {
  InsideOptions options;
  options.maxRows = 100;
  WalkPool pool(ZARF_FLOOD_HELPER, options, {});
  const std::string file = kSamples + "arj_dos.arj";  // any file: the helper reads none
  // maxRows, the limit row past them, the rows of members entered as streams (one per level).
  const std::size_t most = 100 + 1 + options.depth;
  for (int walk = 0; walk < 2; ++walk) {
    std::vector<Row> rows = PoolWalk(pool, file);
    ASSERT_EQ(rows.size(), most + 1) << walk;
    EXPECT_EQ(rows.back().path, file + "//") << walk;
    EXPECT_EQ(rows.back().failure, RowError::kLimit) << walk;
  }
}

// The process ids of this process's children, as its threads list them.
std::vector<int> Children() {
  std::vector<int> pids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (int pid; in >> pid;) pids.push_back(pid);
  }
  return pids;
}

// A helper that dies in a walk (here killed from outside) costs its container one
// container-failed row after the rows made so far; the next container gets a fresh helper.
TEST(WalkPoolTest, AHelperThatDiesCostsOneRow) {
  if (std::system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "zip is not installed";
  if (!std::filesystem::exists("/proc/self/task/" + std::to_string(getpid()) + "/children")) {
    GTEST_SKIP() << "the kernel lists no children in /proc";
  }
  ScratchDir scratch;
  const std::string zip = MakeNested(scratch);
  const std::string bomb = ZARF_SOURCE_DIR "/scan/testdata/BOMB.BIN.bz2";
  InsideOptions lifted;
  lifted.expansionRatio = std::uint64_t{1} << 40;
  lifted.expansionCap = std::uint64_t{1} << 40;
  ASSERT_TRUE(Children().empty());
  WalkPool pool(ZARF_WALK_BINARY, lifted, {});
  std::vector<Row> rows;
  std::thread walker([&] { rows = PoolWalk(pool, bomb); });
  std::vector<int> helpers;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((helpers = Children()).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(helpers.size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into the walk
  kill(helpers[0], SIGKILL);
  walker.join();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().path, bomb + "//");
  EXPECT_EQ(rows.back().failure, RowError::kContainerFailed);
  EXPECT_EQ(PoolWalk(pool, zip).size(), 6u);
}

}  // namespace
}  // namespace zarf::scan
