// The library from 16 threads at once: every answer equals the one of a single-threaded run.
// CI runs it under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixture_files.h"
#include "tests/test_util.h"
#include "zarf/zarf.h"

namespace zarf::testing {
namespace {

// Every field of a result in one string, with its texts and report, so that two results
// compare as a whole.
std::string Fields(const Result& r, const std::string& name) {
  std::string out;
  auto field = [&out](const std::string& value) {
    out += value;
    out += '|';
  };
  field(std::to_string(r.errorlevel));
  field(r.untyped ? "untyped" : "-");
  field(r.exe ? "exe" : "-");
  field(r.sfx ? "sfx" : "-");
  field(std::to_string(r.offset));
  field(r.basis ? std::to_string(r.basis->offset) + "," + std::to_string(r.basis->length) : "-");
  field(std::to_string(static_cast<int>(r.signature)));
  field(Report(r, name));
  field(std::to_string(static_cast<int>(r.state)));
  field(std::to_string(r.error));
  for (const PackerFinding& f : r.packer) {
    field(std::to_string(static_cast<int>(f.packer)));
    field(f.version.value_or("-"));
    field(f.markRemoved ? "removed" : "kept");
  }
  for (const std::string& line : PackerTexts(r, Language::kEnglish)) field(line);
  field(TypeText(r, Language::kEnglish));
  field(std::string(FormatOf(r).puid));
  return out;
}

TEST(ThreadTest, SixteenThreadsAnswerAsOne) {
  ScratchDir dir;
  std::vector<std::string> files = FixtureFiles();
  files.push_back(dir.path() + "/missing");
  files.push_back(dir.path());
  files.push_back(MakeFifo(dir, "fifo"));
  std::vector<std::string> contents;
  for (const std::string& path : files) {
    std::string bytes;
    if (std::filesystem::is_regular_file(path)) {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    contents.push_back(std::move(bytes));
  }

  // Even items by path, odd ones from memory: both kinds run side by side.
  auto identify = [&](std::size_t i) {
    if (i % 2 == 0) return Identify(std::filesystem::path(files[i]));
    return Identify(std::as_bytes(std::span(contents[i].data(), contents[i].size())), files[i]);
  };
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < files.size(); ++i) expected.push_back(Fields(identify(i), files[i]));

  constexpr int kThreads = 16;
  constexpr int kRounds = 4;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < files.size(); ++k) {
          std::size_t i = (k + static_cast<std::size_t>(t) * 7) % files.size();  // own order
          if (Fields(identify(i), files[i]) != expected[i]) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace zarf::testing
