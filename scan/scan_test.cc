// The scanner core: the order of the rows for any number of jobs, what each kind of entry gives,
// the list fed as the scan goes, a scan stopped or dropped half way, batches and their text.
#include "scan/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/identify_file.h"
#include "platform/directory_posix.h"
#include "tests/test_util.h"

namespace zarf::scan {
namespace {

using zarf::testing::ScratchDir;

const std::string kZip = "PK\x03\x04" + std::string(40, 'x');

// What a test looks at in a row: the path relative to the scratch folder, the error's code,
// errno, whether it was given.
struct Seen {
  std::string path;
  std::string error;
  int errnum = 0;
  bool given = false;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.path << " " << s.error << " " << s.errnum << (s.given ? " given" : "")
             << "}";
}

std::vector<Seen> Collect(Scan& scan, const std::string& base) {
  std::vector<Seen> seen;
  while (std::optional<Row> row = scan.Next()) {
    std::string path = row->path;
    if (path.starts_with(base + "/")) path = path.substr(base.size() + 1);
    seen.push_back({path, std::string(RowErrorCode(row->failure)), row->errnum, row->given});
  }
  return seen;
}

std::vector<Seen> ScanAll(const std::vector<std::string>& paths, Options options,
                          const std::string& base) {
  Scan scan(paths, std::move(options));
  return Collect(scan, base);
}

void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

void Link(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

TEST(ScanTest, RowsInArgumentOrderDepthFirstByNameBytesForAnyNumberOfJobs) {
  ScratchDir dir;
  const std::string& d = dir.path();
  MakeDir(d + "/tree");
  MakeDir(d + "/tree/b");
  MakeDir(d + "/tree/b/inner");
  dir.Write("tree/b/inner/z", kZip);
  dir.Write("tree/B", "");  // 42 before 62: upper case first
  dir.Write("tree/a", kZip);
  dir.Write("tree/\xC3\xA4", "");  // bytes above 127 after every ASCII name
  dir.Write("tree/b.", "");        // "b" < "b." < "b/..." is not the order: entries, not paths
  dir.Write("single", kZip);
  const std::vector<Seen> expected = {
      {"single", "", 0, true},          {"tree/B", "", 0, false},  {"tree/a", "", 0, false},
      {"tree/b/inner/z", "", 0, false}, {"tree/b.", "", 0, false}, {"tree/\xC3\xA4", "", 0, false},
      {"single", "", 0, true},
  };
  for (unsigned jobs : {1u, 2u, 16u}) {
    Options options;
    options.jobs = jobs;
    EXPECT_EQ(ScanAll({d + "/single", d + "/tree/", d + "/single"}, options, d), expected)
        << jobs << " jobs";
  }
}

// With many workers the directories the walk comes to next are listed ahead of it: more of them
// than are listed ahead at once, nested, with files before, between and after them.
TEST(ScanTest, DirectoriesListedAheadKeepTheirPlace) {
  ScratchDir dir;
  std::vector<Seen> expected;
  for (int folder = 0; folder < 50; ++folder) {
    char name[8];
    std::snprintf(name, sizeof name, "d%02d", folder);
    const std::string d = name;
    MakeDir(dir.path() + "/" + d);
    MakeDir(dir.path() + "/" + d + "/mid");
    MakeDir(dir.path() + "/" + d + "/mid/deep");
    MakeDir(dir.path() + "/" + d + "/void");
    for (const char* file : {"/a", "/mid/deep/y", "/mid/x", "/z"}) {
      dir.Write(d + file, kZip);
      expected.push_back({d + file, "", 0, false});
    }
  }
  dir.Write("e", kZip);
  expected.push_back({"e", "", 0, false});
  for (unsigned jobs : {1u, 16u}) {
    Options options;
    options.jobs = jobs;
    EXPECT_EQ(ScanAll({dir.path()}, options, dir.path()), expected) << jobs << " jobs";
  }
}

TEST(ScanTest, ManyBatchesComeBackInOrder) {
  ScratchDir dir;
  std::vector<Seen> expected;
  // More files than a few batches, in folders of uneven size, some slow (an EXE walks its image).
  for (int folder = 0; folder < 7; ++folder) {
    std::string name = "f" + std::to_string(folder);
    MakeDir(dir.path() + "/" + name);
    for (int i = 0; i < 40 * folder + 3; ++i) {
      char file[16];
      std::snprintf(file, sizeof file, "%04d", i);
      std::string rel = name + "/" + file;
      dir.Write(rel, i % 5 == 0 ? "MZ" + std::string(3000, '\x01') : kZip);
      expected.push_back({rel, "", 0, false});
    }
  }
  for (unsigned jobs : {1u, 3u, 16u}) {
    Options options;
    options.jobs = jobs;
    EXPECT_EQ(ScanAll({dir.path()}, options, dir.path()), expected) << jobs << " jobs";
  }
  Scan one({dir.path() + "/f0/0001"}, Options());
  std::optional<Row> row = one.Next();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->result.errorlevel, 3) << "the library's answer for a ZIP";
  EXPECT_FALSE(one.Next());
  EXPECT_FALSE(one.Next()) << "the end stays the end";
}

// Paths given one after another, more of them than the probes' window holds at once for few jobs
// (the feeder then waits for room), fewer than it holds for many; files, and folders among them
// after many probes of files alone (which the workers hand on before there is a walker).
TEST(ScanTest, ManyPathsGivenComeBackInOrder) {
  ScratchDir dir;
  std::vector<std::string> given;
  std::vector<Seen> expected;
  for (int i = 0; i < 600; ++i) {
    const std::string name = std::to_string(i);
    if (i % 97 == 96) {
      MakeDir(dir.path() + "/" + name);
      dir.Write(name + "/in", kZip);
      expected.push_back({name + "/in", "", 0, false});
    } else {
      dir.Write(name, kZip);
      expected.push_back({name, "", 0, true});
    }
    given.push_back(dir.path() + "/" + name);
  }
  for (unsigned jobs : {1u, 2u, 16u}) {
    Options options;
    options.jobs = jobs;
    EXPECT_EQ(ScanAll(given, options, dir.path()), expected) << jobs << " jobs";
  }
}

// The threads of the process, by their ids.
std::set<std::string> Threads() {
  std::set<std::string> ids;
  for (const internal::DirectoryEntry& entry : internal::ListDirectory("/proc/self/task").entries) {
    ids.insert(entry.name);
  }
  return ids;
}

// A run on one file starts no more threads than it has work for: one worker, whatever the jobs.
// The paths given, all in the probes at once, need no feeder, and a file no walker.
TEST(ScanTest, OneFileGivenStartsOneWorker) {
  ScratchDir dir;
  dir.Write("one", kZip);
  // A runtime that starts a thread of its own with the first (the thread sanitizer's) has it now.
  std::thread([] {}).join();
  const std::set<std::string> before = Threads();
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Options options;
  options.jobs = 8;
  options.fileRow = [&](std::string path, const internal::OpenedFile& file) {
    entered.set_value();
    released.wait();  // the worker held while the threads are counted
    return FileRow(std::move(path), file);
  };
  Scan scan({dir.path() + "/one"}, options);
  entered.get_future().wait();
  std::size_t started = 0;
  for (const std::string& id : Threads()) started += before.count(id) == 0 ? 1 : 0;
  EXPECT_EQ(started, 1u);
  release.set_value();
  EXPECT_EQ(Collect(scan, dir.path()), (std::vector<Seen>{{"one", "", 0, true}}));
}

// The rows of a scan of `dir`'s a, d and z whose walker finds no room for its thread's stack: the
// address space is limited, while the one worker classifies z, to what the process holds and a
// few allocations more.
std::vector<Seen> ScanWithNoRoomForTheWalker(const ScratchDir& dir) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Options options;
  options.jobs = 1;
  options.fileRow = [&](std::string path, const internal::OpenedFile& file) {
    if (path.ends_with("/z")) {
      entered.set_value();
      released.wait();
    }
    return FileRow(std::move(path), file);
  };
  Scan scan({dir.path() + "/a", dir.path() + "/d", dir.path() + "/z"}, options);
  entered.get_future().wait();
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  rlimit low{};
  ::getrlimit(RLIMIT_AS, &low);
  low.rlim_cur =
      pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + (std::uint64_t{1} << 20);
  ::setrlimit(RLIMIT_AS, &low);
  release.set_value();
  return Collect(scan, dir.path());
}

// A directory given whose walk finds no thread to run on is a row that says why, as one the walk
// cannot list; the files given before and after it are classified. In a process of its own, whose
// threads' stacks are none kept from before for the walker to take.
TEST(ScanTest, ADirectoryWhoseWalkCannotStartIsARow) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  rlimit stack{};
  ASSERT_EQ(::getrlimit(RLIMIT_STACK, &stack), 0);
  if (stack.rlim_cur < (rlim_t{2} << 20)) GTEST_SKIP() << "threads' stacks fit in the room left";
  ScratchDir dir;
  dir.Write("a", kZip);
  MakeDir(dir.path() + "/d");
  dir.Write("d/in", kZip);
  dir.Write("z", kZip);
  const std::vector<Seen> expected = {
      {"a", "", 0, true}, {"d", "unreadable-directory", EAGAIN, true}, {"z", "", 0, true}};
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::vector<Seen> seen = ScanWithNoRoomForTheWalker(dir);
        for (const Seen& row : seen) std::cerr << row << "\n";
        std::_Exit(seen == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// With rows that read whole files, large files spread over the workers by size: four of them
// among small files, given one after another (a folder among them) or found in one folder, are
// read by four workers at once, and the rows keep their order. Each large file's row waits for
// the others' to be made at the same time: one worker reading them all, one after another,
// never gets there.
TEST(ScanTest, LargeFilesReadWholeSpreadOverTheWorkers) {
  ScratchDir dir;
  const std::string& d = dir.path();
  MakeDir(d + "/given");
  MakeDir(d + "/given/sub");
  MakeDir(d + "/images");
  const std::vector<std::string> given = {"given/a",    "given/big1", "given/big2", "given/sub",
                                          "given/big3", "given/big4", "given/z"};
  const std::vector<std::string> rows_given = {
      "given/a", "given/big1", "given/big2", "given/sub/x", "given/big3", "given/big4", "given/z"};
  const std::vector<std::string> rows_images = {"images/a",    "images/big1", "images/big2",
                                                "images/big3", "images/big4", "images/z"};
  for (const char* rel : {"given/a", "given/sub/x", "given/z", "images/a", "images/z"}) {
    dir.Write(rel, kZip);
  }
  for (const char* folder : {"given/", "images/"}) {
    for (const char* big : {"big1", "big2", "big3", "big4"}) {
      const std::string rel = std::string(folder) + big;
      dir.Write(rel, kZip);
      const std::string path = d + "/" + rel;
      ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 20), 0) << path;  // sparse: 1 MiB to read
    }
  }
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::vector<std::string> rows;
  };
  std::vector<std::string> given_paths;
  for (const std::string& rel : given) given_paths.push_back(d + "/" + rel);
  for (const Case& c : {Case{"given", given_paths, rows_given},
                        Case{"in one folder", {d + "/images"}, rows_images}}) {
    std::mutex mutex;
    std::condition_variable all_in;
    int reading = 0;
    bool together = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Options options;
    options.jobs = 4;
    options.wholeFiles = true;
    options.fileRow = [&](std::string path, const internal::OpenedFile& file) {
      if (file.size >= std::int64_t{1} << 20) {
        std::unique_lock lock(mutex);
        together = together || ++reading == 4;
        all_in.notify_all();
        all_in.wait_until(lock, deadline, [&] { return together; });
        --reading;
      }
      return FileRow(std::move(path), file);
    };
    Scan scan(c.paths, options);
    std::vector<std::string> seen;
    while (std::optional<Row> row = scan.Next()) seen.push_back(row->path.substr(d.size() + 1));
    EXPECT_EQ(seen, c.rows) << c.what;
    EXPECT_TRUE(together) << c.what << ": the large files were not read by four workers at once";
  }
}

// A large file read whole first in the walk holds up every row behind it (rows come out in
// order), while the files after it are made on the other worker: many more of them than a
// window of batches holds, but no more than fit in the bound on the rows held. The rows are
// large (16 KiB of digest), so that a few thousand of them reach the bound of 64 MiB; the large
// file's row is made once the others stop coming (or all are made).
TEST(ScanTest, FilesBehindALargeOneGoOnUpToTheBoundOnRowsHeld) {
  ScratchDir dir;
  MakeSparse(dir, "a", std::int64_t{1} << 20, kZip, "");
  constexpr std::size_t kSmall = 8000;
  for (std::size_t i = 0; i < kSmall; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "s%04zu", i);
    dir.Write(name, "");
  }
  constexpr std::size_t kDigest = 16 << 10;
  // Four times the files of a window of batches (for two workers 8, of 16 to 128 files, 480 in
  // all); at most the rows at the bound and those of the batches not yet done (8 of at most 256
  // files) after it.
  constexpr std::size_t kNeeded = 2000;
  constexpr std::size_t kMost = (64 << 20) / kDigest + 8 * 256;
  static_assert(kMost < kSmall);
  std::mutex mutex;
  std::condition_variable more;
  std::size_t made = 0;
  std::size_t madeBehind = 0;  // before the large file's row was made
  Options options;
  options.jobs = 2;
  options.wholeFiles = true;
  options.fileRow = [&](std::string path, const internal::OpenedFile& file) {
    Row row = FileRow(std::move(path), file);
    std::unique_lock lock(mutex);
    if (file.size >= std::int64_t{1} << 20) {
      more.wait_for(lock, std::chrono::seconds(10), [&] { return made >= kNeeded; });
      for (std::size_t before = SIZE_MAX; made != before && made < kSmall;) {
        before = made;
        more.wait_for(lock, std::chrono::milliseconds(200));
      }
      madeBehind = made;
    } else if (file.fd >= 0) {  // not the folder given
      row.hashes.push_back(std::string(kDigest, '0'));
      ++made;
      more.notify_all();
    }
    return row;
  };
  Scan scan({dir.path()}, options);
  std::size_t rows = 0;
  while (std::optional<Row> row = scan.Next()) ++rows;
  EXPECT_EQ(rows, kSmall + 1);
  EXPECT_GE(madeBehind, kNeeded) << "the files behind the large one waited for it";
  EXPECT_LE(madeBehind, kMost) << "the rows held passed their bound";
}

// Many small folders in each batch: each worker opens a batch's folders itself to open their
// files relative to them, in a descriptor table of its own or the process's. Each file is read
// from its own folder: the same names hold a ZIP in every other folder only. The process's
// table holds what it held before once the scan is over.
TEST(ScanTest, ManySmallFoldersEachFileReadFromItsOwn) {
  ScratchDir dir;
  std::vector<std::pair<std::string, bool>> expected;
  for (int folder = 0; folder < 400; ++folder) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d", folder);
    MakeDir(dir.path() + "/" + name);
    for (const char* file : {"a", "b"}) {
      std::string rel = std::string(name) + "/" + file;
      dir.Write(rel, folder % 2 == 0 ? kZip : "");
      expected.emplace_back(dir.path() + "/" + rel, folder % 2 == 0);
    }
  }
  auto open_descriptors = [] {
    internal::DirectoryListing fds = internal::ListDirectory("/proc/self/fd");
    return fds.entries.size();
  };
  const std::size_t before = open_descriptors();
  for (bool own_tables : {false, true}) {
    for (unsigned jobs : {1u, 16u}) {
      Options options;
      options.jobs = jobs;
      options.privateDescriptors = own_tables;
      {
        Scan scan({dir.path()}, options);
        std::vector<std::pair<std::string, bool>> seen;
        while (std::optional<Row> row = scan.Next()) {
          EXPECT_EQ(row->failure, RowError::kNone) << row->path;
          seen.emplace_back(row->path, row->result.archive == Archive::kZip);
        }
        EXPECT_EQ(seen, expected) << jobs << " jobs, own tables " << own_tables;
      }
      EXPECT_EQ(open_descriptors(), before) << jobs << " jobs, own tables " << own_tables;
    }
  }
}

// A worker's own descriptor table holds none of the caller's descriptors: one the caller closes
// while the scan runs is closed, though the workers are still there (their window is full).
TEST(ScanTest, OwnDescriptorTablesHoldNoneOfTheCallers) {
  ScratchDir dir;
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", i);
    dir.Write(name, kZip);
  }
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_NONBLOCK), 0);  // a read that would wait fails instead
  Options options;
  options.jobs = 2;
  options.privateDescriptors = true;
  Scan scan({dir.path()}, options);
  ASSERT_TRUE(scan.Next());
  ASSERT_EQ(::close(pipe_ends[1]), 0);
  pollfd end_seen{pipe_ends[0], POLLIN, 0};
  EXPECT_EQ(::poll(&end_seen, 1, 5000), 1) << "a worker still holds the pipe's other end";
  char byte;
  EXPECT_EQ(::read(pipe_ends[0], &byte, 1), 0);
  ::close(pipe_ends[0]);
  std::size_t rows = 1;
  while (scan.Next()) ++rows;
  EXPECT_EQ(rows, 1000u);
}

TEST(ScanTest, BatchesCarryTheirRowsFormattedInOrder) {
  ScratchDir dir;
  // Paths given (files, and a directory among them) and walked, across batches of every size.
  std::vector<std::string> args;
  std::vector<std::string> walked;
  std::map<std::string, std::string> zip_or_not;
  MakeDir(dir.path() + "/d");
  for (int i = 0; i < 1500; ++i) {
    char file[16];
    std::snprintf(file, sizeof file, "%04d", i);
    std::string path = dir.path() + (i < 700 ? "/d/" : "/") + file;
    bool exe = i % 7 == 0;
    dir.Write(path.substr(dir.path().size() + 1), exe ? "MZ" + std::string(3000, '\x01') : kZip);
    zip_or_not[path] = exe ? "other " : "zip ";
    (i < 700 ? walked : args).push_back(path);
  }
  args.insert(args.begin() + 300, dir.path() + "/d");
  std::vector<std::string> expected_paths(args.begin(), args.begin() + 300);
  expected_paths.insert(expected_paths.end(), walked.begin(), walked.end());
  expected_paths.insert(expected_paths.end(), args.begin() + 301, args.end());
  std::string expected_text;
  for (const std::string& path : expected_paths) expected_text += zip_or_not[path] + path + "\n";

  for (unsigned jobs : {1u, 3u, 16u}) {
    Options options;
    options.jobs = jobs;
    options.format = [](const Row& row, std::string& out) {
      out += (row.result.archive == zarf::Archive::kZip ? "zip " : "other ") + row.path + "\n";
    };
    Scan scan(args, options);
    RowBatch batch;
    std::string text;
    std::vector<std::string> paths;
    while (scan.NextBatch(batch)) {
      std::string own;
      for (const Row& row : batch.rows) {
        paths.push_back(row.path);
        options.format(row, own);
      }
      EXPECT_EQ(batch.text, own) << "a batch's text is its rows', in their order";
      text += batch.text;
    }
    EXPECT_FALSE(scan.NextBatch(batch)) << "the end stays the end";
    EXPECT_EQ(paths, expected_paths) << jobs << " jobs";
    EXPECT_EQ(text, expected_text) << jobs << " jobs";
  }
}

// The walk opens a file its directory listing calls regular without a look before: whatever
// the file has become since (gone, a FIFO, a socket, a directory, a link), the answer is the one
// the look and open of a path given make.
TEST(ScanTest, AListedFileHasTheAnswerOfALookedAtOne) {
  ScratchDir dir;
  const std::string& d = dir.path();
  dir.Write("zip", kZip);
  dir.Write("empty", "");
  MakeDir(d + "/dir");
  zarf::testing::MakeFifo(dir, "fifo");
  zarf::testing::MakeSocket(dir, "sock");
  Link("zip", d + "/to_zip");
  Link("nothing", d + "/dangling");
  const std::vector<std::string> paths = {
      d + "/zip",       d + "/empty",
      d + "/dir",       d + "/fifo",
      d + "/sock",      d + "/to_zip",
      d + "/dangling",  d + "/missing",
      d + "/zip/under", d + "/" + std::string(300, 'n'),
  };
  const std::unique_ptr<internal::OpenDirectory> kept = internal::OpenDirectoryForEntries(d);
  ASSERT_TRUE(kept);
  for (const std::string& path : paths) {
    const Result looked = internal::IdentifyFile(path, internal::OpenRegularFile(path));
    const Result listed = internal::IdentifyFile(path, internal::OpenListedFile(path));
    const Result relative =
        internal::IdentifyFile(path, internal::OpenListedFile(path, kept->fd(), d.size() + 1));
    const Result looked_relative =
        internal::IdentifyFile(path, internal::OpenRegularFile(path, kept->fd(), d.size() + 1));
    EXPECT_EQ(listed, looked) << path;
    EXPECT_EQ(relative, looked) << path;
    EXPECT_EQ(looked_relative, looked) << path;
    EXPECT_EQ(RowErrorOf(listed), RowErrorOf(looked)) << path;
  }
  EXPECT_EQ(internal::IdentifyFile(d + "/zip", internal::OpenListedFile(d + "/zip")).archive,
            Archive::kZip);
}

// Paths given one after another in one folder are looked at and opened relative to it; each
// row is still the one the path gets when it is given alone.
TEST(ScanTest, PathsGivenInOneFolderHaveTheAnswersOfPathsGivenAlone) {
  ScratchDir dir;
  const std::string& d = dir.path();
  MakeDir(d + "/in");
  MakeDir(d + "/in/sub");
  dir.Write("in/sub/deep", kZip);
  zarf::testing::MakeFifo(dir, "in/fifo");
  Link("zip0", d + "/in/to_zip");
  Link("nothing", d + "/in/dangling");
  // A run in the folder: files, and every other kind of entry among them.
  std::vector<std::string> paths;
  const std::string odd[] = {"sub", "fifo", "to_zip", "dangling", "missing", std::string(300, 'n')};
  for (int i = 0; i < 10; ++i) {
    const std::string name = "in/zip" + std::to_string(i);
    dir.Write(name, i % 3 == 0 ? "" : kZip);
    paths.push_back(d + "/" + name);
    if (i < 6) paths.push_back(d + "/in/" + odd[i]);
  }
  // Paths that only look like the folder's, and a run whose folder is a file.
  for (const char* path : {"in//zip1", "in/sub/deep", "in/", "in/zip2/", "in/zip0/under"}) {
    paths.push_back(d + "/" + path);
  }
  for (int i = 0; i < 9; ++i) paths.push_back(d + "/in/zip0/x" + std::to_string(i));

  auto rows = [](const std::vector<std::string>& given, bool own_tables = false) {
    std::vector<std::pair<Row, Result>> out;
    Options options;
    options.jobs = 1;
    options.privateDescriptors = own_tables;
    Scan scan(given, options);
    while (std::optional<Row> row = scan.Next()) out.emplace_back(*row, row->result);
    return out;
  };
  std::vector<std::pair<Row, Result>> alone;
  for (const std::string& path : paths) {
    for (auto& row : rows({path})) alone.push_back(std::move(row));
  }
  const std::vector<std::pair<Row, Result>> together = rows(paths, true);
  ASSERT_EQ(together.size(), alone.size());
  for (std::size_t i = 0; i < alone.size(); ++i) {
    const Row& a = alone[i].first;
    const Row& t = together[i].first;
    EXPECT_EQ(t.path, a.path);
    EXPECT_EQ(t.result, a.result) << a.path;
    EXPECT_EQ(t.failure, a.failure) << a.path;
    EXPECT_EQ(t.errnum, a.errnum) << a.path;
    EXPECT_EQ(t.size, a.size) << a.path;
    EXPECT_EQ(t.modified, a.modified) << a.path;
  }
  // The answers themselves: a file of the run, and one missing among them.
  std::map<std::string, const Row*> by_path;
  for (const auto& row : together) by_path.emplace(row.first.path, &row.first);
  EXPECT_EQ(by_path.at(d + "/in/zip1")->result.archive, Archive::kZip);
  EXPECT_EQ(by_path.at(d + "/in/to_zip")->result.archive,
            by_path.at(d + "/in/zip0")->result.archive);
  EXPECT_EQ(by_path.at(d + "/in/missing")->failure, RowError::kNotFound);
  EXPECT_EQ(by_path.at(d + "/in/fifo")->failure, RowError::kNotRegular);
  EXPECT_EQ(by_path.count(d + "/in/sub/deep"), 1u);  // the folder given is walked
}

TEST(ScanTest, EachKindOfEntry) {
  ScratchDir dir;
  const std::string& d = dir.path();
  MakeDir(d + "/w");
  MakeDir(d + "/w/sub");
  dir.Write("w/sub/deep", kZip);
  dir.Write("w/file", kZip);
  zarf::testing::MakeFifo(dir, "w/fifo");
  zarf::testing::MakeSocket(dir, "w/sock");
  Link("nothing", d + "/w/dangling");
  Link("file", d + "/w/to_file");
  Link("sub", d + "/w/to_sub");
  Link(".", d + "/w/to_self");
  zarf::testing::MakeFifo(dir, "named_fifo");
  MakeDir(d + "/empty");

  const std::vector<std::string> args = {d + "/w", d + "/named_fifo", d + "/missing", d + "/empty",
                                         "/dev/null"};
  Options plain;
  const std::vector<Seen> plain_rows = {
      {"w/dangling", "not-found", ENOENT, false},
      {"w/fifo", "not-regular", 0, false},
      {"w/file", "", 0, false},
      {"w/sock", "not-regular", 0, false},
      {"w/sub/deep", "", 0, false},
      {"w/to_file", "", 0, false},
      {"named_fifo", "not-regular", 0, true},
      {"missing", "not-found", ENOENT, true},
      {"/dev/null", "not-regular", 0, true},
  };
  EXPECT_EQ(ScanAll(args, plain, d), plain_rows);

  Options follow;
  follow.followDirectoryLinks = true;
  const std::vector<Seen> followed_rows = {
      {"w/dangling", "not-found", ENOENT, false},
      {"w/fifo", "not-regular", 0, false},
      {"w/file", "", 0, false},
      {"w/sock", "not-regular", 0, false},
      {"w/sub/deep", "", 0, false},
      {"w/to_file", "", 0, false},
      {"w/to_self", "link-loop", ELOOP, false},
      {"w/to_sub/deep", "", 0, false},
  };
  EXPECT_EQ(ScanAll({d + "/w"}, follow, d), followed_rows);

  // The walk alone: the same paths in the same order, with the walk's own errors only (the
  // others are the classification's); nothing is opened or classified.
  for (bool follow_links : {false, true}) {
    Options names;
    names.namesOnly = true;
    names.followDirectoryLinks = follow_links;
    std::vector<Seen> expected = follow_links ? followed_rows : plain_rows;
    for (Seen& seen : expected) {
      if (seen.error != "link-loop") seen = {seen.path, "", 0, seen.given};
    }
    Scan scan(follow_links ? std::vector<std::string>{d + "/w"} : args, names);
    std::vector<Seen> seen;
    std::vector<std::string> named;
    std::vector<bool> listed;
    while (std::optional<Row> row = scan.Next()) {
      EXPECT_EQ(row->result, Result()) << row->path;
      EXPECT_FALSE(row->size.has_value()) << row->path;
      seen.push_back({row->path.substr(row->path.starts_with(d) ? d.size() + 1 : 0),
                      std::string(RowErrorCode(row->failure)), row->errnum, row->given});
      named.push_back(row->path);
      listed.push_back(row->listed);
    }
    EXPECT_EQ(seen, expected) << follow_links;
    // Only the entries a listing called regular files are marked: not a link to one, a FIFO,
    // a socket or a path given.
    std::vector<std::string> marked;
    for (std::size_t i = 0; i < named.size(); ++i) {
      if (listed[i]) marked.push_back(named[i].substr(d.size() + 1));
    }
    std::vector<std::string> regular = {"w/file", "w/sub/deep"};
    if (follow_links) regular.push_back("w/to_sub/deep");
    EXPECT_EQ(marked, regular) << follow_links;
    // Given back with their marks, the names get the rows they get without: opened without a
    // look before, a file gone since the walk answers as a look would have.
    const std::vector<std::string> given = [&] {
      std::vector<std::string> out = named;
      out.push_back(d + "/w/gone");
      listed.push_back(true);
      return out;
    }();
    Options marks;
    marks.listedPaths = listed;
    Scan with_marks(given, marks);
    Scan without(given, Options());
    std::size_t compared = 0;
    for (std::optional<Row> a; (a = without.Next()); ++compared) {
      std::optional<Row> b = with_marks.Next();
      ASSERT_TRUE(b.has_value()) << a->path;
      EXPECT_EQ(b->path, a->path);
      EXPECT_EQ(b->result, a->result) << a->path;
      EXPECT_EQ(b->failure, a->failure) << a->path;
      EXPECT_EQ(b->errnum, a->errnum) << a->path;
      EXPECT_EQ(b->size, a->size) << a->path;
    }
    EXPECT_FALSE(with_marks.Next().has_value());
    EXPECT_GE(compared, given.size());
  }

  // Without recursion a directory given has its own entries classified, not its folders'.
  Options flat;
  flat.recurse = false;
  flat.followDirectoryLinks = true;
  EXPECT_EQ(ScanAll({d + "/w", d + "/w/to_sub"}, flat, d),
            (std::vector<Seen>{
                {"w/dangling", "not-found", ENOENT, false},
                {"w/fifo", "not-regular", 0, false},
                {"w/file", "", 0, false},
                {"w/sock", "not-regular", 0, false},
                {"w/to_file", "", 0, false},
                {"w/to_sub/deep", "", 0, false},
            }));
}

TEST(ScanTest, PathsTooLongForTheSystemAreRowsAndTheWalkGoesOn) {
  ScratchDir dir;
  // Folders of 200-byte names nested past PATH_MAX, made by descriptor, each with a file "f"
  // that sorts after the folder.
  const std::string component(200, 'd');
  std::vector<std::string> levels = {"top"};
  ASSERT_EQ(::mkdir((dir.path() + "/top").c_str(), 0755), 0);
  int at = ::open((dir.path() + "/top").c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 22; ++level) {
    ASSERT_GE(at, 0);
    ASSERT_EQ(::mkdirat(at, component.c_str(), 0755), 0);
    int file = ::openat(at, "f", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    int next = ::openat(at, component.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(at);
    at = next;
    levels.push_back(levels.back() + "/" + component);
  }
  ::close(at);
  dir.Write("z", kZip);
  auto fits = [&](const std::string& rel) { return dir.path().size() + 1 + rel.size() < PATH_MAX; };

  // The walk goes down to the first folder whose path does not fit, then back up through the
  // files of the folders above it; a file's own path may be the one that does not fit.
  std::vector<Seen> expected;
  std::size_t first = 0;
  while (fits(levels[first])) ++first;
  ASSERT_LT(first, levels.size() - 1);
  expected.push_back({levels[first], "too-long", ENAMETOOLONG, false});
  for (std::size_t level = first; level-- > 0;) {
    std::string file = levels[level] + "/f";
    expected.push_back({file, fits(file) ? "" : "too-long", fits(file) ? 0 : ENAMETOOLONG, false});
  }
  expected.push_back({levels.back() + "/f", "too-long", ENAMETOOLONG, true});
  expected.push_back({"z", "", 0, true});
  EXPECT_EQ(
      ScanAll({dir.path() + "/top", dir.path() + "/" + levels.back() + "/f", dir.path() + "/z"},
              Options(), dir.path()),
      expected);
}

TEST(ScanTest, AFolderThatCannotBeListedIsARowAndTheWalkGoesOn) {
  // Root lists every folder, so the scan runs in an unprivileged child.
  ScratchDir dir;
  const std::string& d = dir.path();
  MakeDir(d + "/a");
  MakeDir(d + "/a/locked");
  dir.Write("a/locked/hidden", kZip);
  dir.Write("a/z", kZip);
  ASSERT_EQ(::chmod((d + "/a/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
  std::optional<std::string> answer = zarf::testing::AnswerAsUnprivileged([&] {
    std::string seen;
    for (const Seen& s : ScanAll({d + "/a"}, Options(), d)) {
      seen += s.path + " " + s.error + " " + std::to_string(s.errnum) + "\n";
    }
    return seen;
  });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "a/locked unreadable-directory " + std::to_string(EACCES) + "\na/z  0\n");
}

TEST(ScanTest, PathsFedAsTheScanGoesComeAfterTheGivenOnes) {
  ScratchDir dir;
  dir.Write("one", kZip);
  dir.Write("two", kZip);
  std::vector<std::string> list = {dir.path() + "/two", dir.path() + "/gone", dir.path()};
  std::size_t at = 0;
  Options options;
  options.jobs = 2;
  options.morePaths = [&](std::string& path) {
    if (at == list.size()) return false;
    path = list[at++];
    return true;
  };
  EXPECT_EQ(ScanAll({dir.path() + "/one"}, options, dir.path()),
            (std::vector<Seen>{{"one", "", 0, true},
                               {"two", "", 0, true},
                               {"gone", "not-found", ENOENT, true},
                               {"one", "", 0, false},
                               {"two", "", 0, false}}));
}

TEST(ScanTest, StoppedOrDroppedHalfWay) {
  ScratchDir dir;
  for (int i = 0; i < 2000; ++i) dir.Write(std::to_string(i) + ".zip", kZip);
  {
    Options options;
    options.jobs = 4;
    Scan scan({dir.path()}, options);
    ASSERT_TRUE(scan.Next());
    scan.Stop();
    EXPECT_FALSE(scan.Next()) << "nothing after Stop, though rows were ready";
    EXPECT_FALSE(scan.WouldWait());
  }
  {
    // Dropped with the walk held up by a full window and the workers busy: the destructor
    // ends them all.
    Options options;
    options.jobs = 1;
    Scan scan({dir.path()}, options);
    ASSERT_TRUE(scan.Next());
  }
  {
    // Stopped from another thread while Next waits for a list that never ends.
    Options options;
    options.morePaths = [](std::string& path) {
      path = "/nonexistent";
      return true;
    };
    Scan scan({}, options);
    std::thread stopper([&] { scan.Stop(); });
    while (scan.Next()) {
    }
    stopper.join();
  }
}

// The member rows of a container reach the consumer while its walk goes on, in their order,
// behind the container's own row and before the next file's, for one job and for many; the
// walk is handed the descriptor the file was classified from.
TEST(ScanTest, MemberRowsStreamWhileTheWalkGoesOn) {
  ScratchDir scratch;
  const std::string a = scratch.Write("A.ZIP", kZip);
  const std::string b = scratch.Write("B.ZIP", kZip);
  constexpr int kHalf = 1000;
  for (unsigned jobs : {1u, 4u}) {
    std::promise<void> seen;
    std::shared_future<void> seenFuture = seen.get_future().share();
    std::atomic<bool> streamed = false;
    std::atomic<bool> fileOpen = true;
    Options options;
    options.jobs = jobs;
    options.inside = [&](const internal::OpenedFile& file, const std::string& path,
                         const RowSink& sink) {
      if (path != a) return;
      fileOpen = fileOpen && fcntl(file.fd, F_GETFD) >= 0 && file.size == std::ssize(kZip);
      for (int i = 0; i < 2 * kHalf; ++i) {
        if (i == kHalf) {
          streamed = seenFuture.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        }
        Row row;
        row.path = path + "//" + std::to_string(i);
        if (!sink(std::move(row))) return;
      }
    };
    Scan scan({a, b}, std::move(options));
    std::vector<std::string> paths;
    while (std::optional<Row> row = scan.Next()) {
      paths.push_back(row->path);
      if (paths.size() == kHalf / 2) seen.set_value();
    }
    EXPECT_TRUE(streamed) << jobs << ": the first rows were read before the walk ended";
    EXPECT_TRUE(fileOpen) << jobs;
    ASSERT_EQ(paths.size(), 2u * kHalf + 2) << jobs;
    EXPECT_EQ(paths.front(), a) << jobs;
    for (int i = 0; i < 2 * kHalf; ++i) {
      ASSERT_EQ(paths[static_cast<std::size_t>(i) + 1], a + "//" + std::to_string(i)) << jobs;
    }
    EXPECT_EQ(paths.back(), b) << jobs;
  }
}

// Behind a consumer that takes nothing (a stalled reader of the output), the walks wait once
// the rows not taken reach their batch's bound: the next in order as the others, and rows of
// 256 KiB as small ones (a piece is cut by its bytes too). Were nothing to stop them, the two
// walks would hand over 500 MiB.
TEST(ScanTest, WalksWaitForAConsumerThatTakesNothing) {
  ScratchDir scratch;
  const std::string a = scratch.Write("A.ZIP", kZip);
  const std::string b = scratch.Write("B.ZIP", kZip);
  constexpr std::size_t kRowBytes = 256 << 10;
  constexpr int kRows = 1000;
  // Per batch: 4 MiB held and one piece, one row being handed; both files may share a batch.
  constexpr int kMostHanded = 2 * ((4 << 20) / static_cast<int>(kRowBytes) + 2);
  for (unsigned jobs : {1u, 4u}) {
    std::atomic<int> handed = 0;  // rows the sinks took, of both walks
    Options options;
    options.jobs = jobs;
    options.inside = [&](const internal::OpenedFile&, const std::string& path,
                         const RowSink& sink) {
      for (int i = 0; i < kRows; ++i) {
        Row row;
        row.path = path + "//" + std::string(kRowBytes, 'x');
        if (!sink(std::move(row))) return;
        ++handed;
      }
    };
    Scan scan({a, b}, std::move(options));
    // Until the walks stop handing rows over (or take all of them).
    int before = -1;
    for (int i = 0; i < 100 && handed != before; ++i) {
      before = handed;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LE(handed, kMostHanded) << jobs;
    EXPECT_GT(handed, 0) << jobs;
  }
}

}  // namespace
}  // namespace zarf::scan
