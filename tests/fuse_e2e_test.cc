// End-to-end tests on a FUSE file system of the tests' own (tests/fuse/short_read_fs.c): files
// served in reads of at most 7 bytes give the verdicts they give on a local disk, in the program
// and in the library; reads that fail are reported by every face; Ctrl-C during a stalled read
// ends a scan; and a standard output whose close fails is the fatal error 101. The file system
// is mounted as root, which CI is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixture_files.h"
#include "tests/test_util.h"
#include "zarf/zarf.h"

namespace zarf::internal {
namespace {

using testing::RunResult;
using testing::RunZarf;
using testing::ScratchDir;

// The folder `source` served at `mount` for the life of the object.
class ShortReadMount {
 public:
  ShortReadMount(const std::string& source, const std::string& mount) : mount_(mount) {
#ifdef ZARF_SHORT_READ_FS
    std::filesystem::create_directory(mount);
    struct stat before;
    if (::stat(mount.c_str(), &before) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      int null_out = ::open("/dev/null", O_WRONLY);
      if (null_out >= 0) ::dup2(null_out, STDOUT_FILENO);
      ::execl(ZARF_SHORT_READ_FS, ZARF_SHORT_READ_FS, source.c_str(), mount.c_str(), "-f",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Mounted once the mount point is a different device.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      struct stat now;
      if (::stat(mount.c_str(), &now) == 0 && now.st_dev != before.st_dev) {
        mounted_ = true;
        return;
      }
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
#else
    (void)source;
#endif
  }

  ~ShortReadMount() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);  // the file system unmounts itself and ends
      ::waitpid(pid_, nullptr, 0);
    }
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);  // in case it could not
  }

  bool mounted() const { return mounted_; }

 private:
  std::string mount_;
  pid_t pid_ = -1;
  bool mounted_ = false;
};

// Why the tests cannot run here, or "" when they can.
std::string WhyNot() {
#ifndef ZARF_SHORT_READ_FS
  return "libfuse3 was not found when this was built (Debian: libfuse3-dev)";
#else
  if (::access("/dev/fuse", F_OK) != 0) return "/dev/fuse is missing: no FUSE file system here";
  return "";
#endif
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class FuseE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = WhyNot(); !why.empty()) GTEST_SKIP() << why;
    source_ = dir_.path() + "/source";
    std::filesystem::create_directory(source_);
    for (const std::string& file : testing::FixtureFiles()) {
      std::filesystem::copy_file(file,
                                 source_ + "/" + std::filesystem::path(file).filename().string());
    }
    mount_.emplace(source_, dir_.path() + "/mount");
    ASSERT_TRUE(mount_->mounted()) << "the FUSE file system did not mount (root is needed)";
  }

  std::string Served(const std::string& name) const { return dir_.path() + "/mount/" + name; }

  ScratchDir dir_;
  std::string source_;
  std::optional<ShortReadMount> mount_;  // unmounted before the folder goes
};

// The mount really serves short reads: a read of 100 bytes delivers 7, and the next goes on.
TEST_F(FuseE2eTest, ServesReadsOfSevenBytes) {
  int fd = ::open(Served("stored.arc").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  char buffer[100];
  EXPECT_EQ(::read(fd, buffer, sizeof buffer), 7);
  EXPECT_EQ(::read(fd, buffer + 7, sizeof buffer - 7), 7);
  ::close(fd);
  EXPECT_EQ(std::string(buffer, 14), testing::ReadFileBytes(source_ + "/stored.arc").substr(0, 14));
}

// Every fixture, the real archives and the crafted signatures and packers, gives the same bytes
// and exit code served in short reads as on the local disk; so does the library's Identify. A
// stored ARC archive, whose block walk reads header after header, is type 6.
TEST_F(FuseE2eTest, ShortReadsGiveTheLocalVerdict) {
  RunResult arc = RunZarf({Served("stored.arc")});
  EXPECT_EQ(arc.exit_code, 6) << arc.out;
  for (const auto& entry : std::filesystem::directory_iterator(source_)) {
    std::string name = entry.path().filename().string();
    std::string local = entry.path().string();
    RunResult expected = RunZarf({local});
    RunResult served = RunZarf({Served(name)});
    EXPECT_EQ(served.out, Replaced(expected.out, local, Served(name))) << name;
    EXPECT_EQ(served.err, expected.err) << name;
    EXPECT_EQ(served.exit_code, expected.exit_code) << name;

    Result library = Identify(std::filesystem::path(Served(name)));
    EXPECT_EQ(Report(library, Served(name)), served.out) << name;
    EXPECT_EQ(library.errorlevel, Identify(std::filesystem::path(local)).errorlevel) << name;
  }
}

#ifdef ZARF_SCAN_BINARY
// zarf-scan with `args`: RunZarf's command with the scanner in zarf's place.
RunResult RunScanner(const std::vector<std::string>& args) {
  return RunZarf(args, {"sh", "-c", "shift; exec \"$0\" \"$@\"", ZARF_SCAN_BINARY});
}
#endif

// --hash digests exactly the size the row reports: a file grown since its open is hashed no
// further (the alphabet's own digests, by md5sum and sha256sum), and one cut short is
// read-failed (ENODATA, 61) with no digests, the scanner's exit status 1.
TEST_F(FuseE2eTest, HashesExactlyTheSizeTheRowReports) {
#ifndef ZARF_SCAN_BINARY
  GTEST_SKIP() << "zarf-scan is not built here";
#else
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  dir_.Write("source/alphabet.grows", alphabet + "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  dir_.Write("source/alphabet.shrinks", alphabet);
  const std::string tail =
      R"(","errorlevel":200,"type":"unknown","unpacker":"none or unknown","exe":false,)"
      R"("packer":[],)";
  const std::string facts =
      R"(,"modified":"2023-11-14T22:13:20Z","id":null,"puid":null,"mime":null,"offset":null,)"
      R"("basis":null,"warning":"",)";

  RunResult grown =
      RunScanner({"--hash", "md5,sha256", "--format", "jsonl", Served("alphabet.grows")});
  EXPECT_EQ(grown.out,
            R"({"path":")" + Served("alphabet.grows") + tail +
                R"("error":null,"errno":null,"size":26)" + facts +
                R"("md5":"c3fcd3d76192e4007dfb496cca67e13b",)"
                R"("sha256":"71c480df93d6ae2f1efad1447c66c9525e316218cf51fc8d9ed832f2daf18b73"})"
                "\n");
  EXPECT_EQ(grown.exit_code, 0) << grown.err;

  RunResult cut =
      RunScanner({"--hash", "md5,sha256", "--format", "jsonl", Served("alphabet.shrinks")});
  EXPECT_EQ(cut.out, R"({"path":")" + Served("alphabet.shrinks") + tail +
                         R"("error":"read-failed","errno":61,"size":52)" + facts +
                         R"("md5":null,"sha256":null})"
                         "\n");
  EXPECT_EQ(cut.exit_code, 1) << cut.err;
#endif
}

// Files whose reads fail with EIO, as a damaged medium's do: from the first byte, and from byte
// 64 on, of a stored ZIP and of one behind a DOS EXE image. `zarf` answers from the bytes it
// reads (the ZIP's header lies before 64; the EXE's archive behind it, so the packer test stops
// at its failed read). The library gives the same answer and the report's bytes, says the read
// failed, and so does the scanner's row, without a digest, and its exit status.
TEST_F(FuseE2eTest, ReadsThatFailAreReportedByEveryFace) {
  const std::string zip = testing::ReadFileBytes(source_ + "/zip_stored.zip");
  std::string sfx = "MZ" + std::string(2, '\0') + std::string("\x01\x00", 2);
  sfx.resize(512, '\0');
  sfx += zip;
  const struct {
    std::string name;
    std::string bytes;
    int exit_code;  // zarf's, as it always was
  } cases[] = {
      {"eio-at-0-stored.zip", zip, 200},
      {"eio-at-64-stored.zip", zip, 3},
      {"eio-at-64-setup.exe", sfx, 100},
  };
  std::vector<std::string> scanned = {"--format", "jsonl", "--hash", "md5"};
  for (const auto& c : cases) {
    std::ofstream(source_ + "/" + c.name, std::ios::binary) << c.bytes;
    const std::string path = Served(c.name);
    RunResult program = RunZarf({path});
    EXPECT_EQ(program.exit_code, c.exit_code) << c.name;

    Result library = Identify(std::filesystem::path(path));
    EXPECT_EQ(library.state, FileState::kReadFailed) << c.name;
    EXPECT_EQ(library.error, EIO) << c.name;
    EXPECT_EQ(library.errorlevel, c.exit_code == 100 ? 200 : c.exit_code) << c.name;
    EXPECT_EQ(Report(library, path), program.out) << c.name;

    // The reader path, over the same file: the same Result.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    Reader reader;
    reader.size = c.bytes.size();
    reader.readAt = [fd](std::uint64_t offset, void* buffer, std::size_t count, int& error) {
      ssize_t got = ::pread(fd, buffer, count, static_cast<off_t>(offset));
      if (got < 0) error = errno;
      return static_cast<std::int64_t>(got);
    };
    EXPECT_EQ(Identify(reader, path), library) << c.name;
    ::close(fd);
    scanned.push_back(path);
  }
  scanned.push_back(Served("zip_stored.zip"));
#ifdef ZARF_SCAN_BINARY
  scanned.insert(scanned.begin(), ZARF_SCAN_BINARY);
  RunResult scan = testing::RunCommand(scanned);
  EXPECT_EQ(scan.exit_code, 1) << scan.err;
  std::vector<std::string> rows;
  for (std::size_t at = 0, end; (end = scan.out.find('\n', at)) != std::string::npos;
       at = end + 1) {
    rows.push_back(scan.out.substr(at, end - at));
  }
  ASSERT_EQ(rows.size(), 4u) << scan.out;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string level = std::to_string(cases[i].exit_code == 100 ? 200 : cases[i].exit_code);
    EXPECT_NE(rows[i].find("\"errorlevel\":" + level + ","), std::string::npos) << rows[i];
    EXPECT_NE(rows[i].find("\"error\":\"read-failed\",\"errno\":5,"), std::string::npos) << rows[i];
    EXPECT_NE(rows[i].find("\"md5\":null"), std::string::npos) << rows[i];
  }
  EXPECT_NE(rows[3].find("\"error\":null,"), std::string::npos) << rows[3];
  EXPECT_EQ(rows[3].find("\"md5\":null"), std::string::npos) << rows[3];
#endif
}

// How a run interrupted while its read stalls ended: its standard output, its exit status, and
// whether it ended at all within the wait.
struct Interrupted {
  std::string out;
  int exit_code = -1;
  bool ended = false;
};

// Runs `command` and, once its standard output holds `ready` and a moment later (the read has
// begun to stall), sends it SIGINT; waits 20 s for it to end, then kills it. The stall lasts a
// minute, or until the reader is killed.
Interrupted RunInterrupted(std::vector<std::string> command, const std::string& ready) {
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    ::signal(SIGINT, SIG_DFL);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  Interrupted run;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool sent = false;
  for (;;) {
    if (!sent && run.out.find(ready) != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(pid, SIGINT);
      sent = true;
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{out_pipe[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) == 0) break;
    char buffer[4096];
    ssize_t got = ::read(out_pipe[0], buffer, sizeof buffer);
    if (got <= 0) {
      run.ended = sent;
      break;
    }
    run.out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out_pipe[0]);
  if (!run.ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

// Ctrl-C while a read stalls ends the run at once, the rows so far written and well-formed:
// zarf-scan's, and a Python program's whose zarf.scan waits, once the iterator has gone.
TEST_F(FuseE2eTest, AnInterruptDuringAStalledReadEndsTheRun) {
  std::filesystem::copy_file(source_ + "/zip_stored.zip", source_ + "/stall-at-0-stored.zip");
  const std::string stalled = Served("stall-at-0-stored.zip");
#ifdef ZARF_SCAN_BINARY
  Interrupted scan = RunInterrupted({ZARF_SCAN_BINARY, "--format", "jsonl", stalled}, "");
  EXPECT_TRUE(scan.ended);
  EXPECT_EQ(scan.exit_code, 130);
  EXPECT_EQ(scan.out, "");
#endif
#ifdef ZARF_PYTHON_DIR
  // The package's folder and the path to scan come as its arguments.
  const std::string program =
      "import sys\n"
      "sys.path.insert(0, sys.argv[1])\n"
      "import zarf\n"
      "print('scanning', flush=True)\n"
      "try:\n"
      "    for row in zarf.scan([sys.argv[2]]):\n"
      "        print(row.path, flush=True)\n"
      "except KeyboardInterrupt:\n"
      "    print('interrupted', flush=True)\n";
  Interrupted python =
      RunInterrupted({ZARF_PYTHON, "-c", program, ZARF_PYTHON_DIR, stalled}, "scanning\n");
  EXPECT_TRUE(python.ended) << "the end of the scan waited for the stalled read";
  EXPECT_EQ(python.out, "scanning\ninterrupted\n");
  EXPECT_EQ(python.exit_code, 0);
#endif
}

// A write error that the file system reports only when the descriptor is closed (NFS, quotas)
// is the fatal error 101, never the type's exit code.
TEST_F(FuseE2eTest, OutputThatFailsAtCloseIs101) {
  int out = ::open(Served("fails-at-close").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(out, 0) << std::strerror(errno);
  ASSERT_EQ(::write(out, "x", 1), 1) << "writes are taken";
  int err_pipe[2];
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  std::string zip = source_ + "/zip_stored.zip";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::execl(testing::ZarfBinary(), testing::ZarfBinary(), zip.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  std::string err;
  char buffer[256];
  for (ssize_t got; (got = ::read(err_pipe[0], buffer, sizeof buffer)) > 0;)
    err.append(buffer, got);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(::close(out), -1) << "the file system fails every close";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(err, "Runtime error 101 at 0003:0010.\n");
}

}  // namespace
}  // namespace zarf::internal
