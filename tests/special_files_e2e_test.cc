// End-to-end tests of inputs that are no ordinary small file: pipes, sockets, devices, folders,
// symbolic links, odd names, very long paths, tiny and huge sparse files, and files that change
// size between the program's opens (driven by a small ptrace tracer).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/report_lines.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using testing::Bytes;
using testing::ParseReport;
using testing::ReportLine;
using testing::ReportParts;
using testing::RunResult;
using testing::RunZarf;
using testing::ScratchDir;

const char kNoMark[] = "";
const char kExeMark[] = " -EXEDATEI";
const char kNoHint[] = "Keiner oder Unbekannt";

std::string UnknownLine(const std::string& name, const std::string& mark = kNoMark) {
  return ReportLine(name, "unbekannt", mark, kNoHint);
}

std::string NotFoundLine(const std::string& name) {
  return ReportLine(name, "Datei nicht gefunden.", kNoMark, kNoHint);
}

std::string ZipLine(const std::string& name, const std::string& mark = kNoMark) {
  return ReportLine(name, "ZIP", mark, "PKUNZIP.EXE");
}

std::string Filled(std::size_t size, char fill) { return std::string(size, fill); }

// 50 4B 03 04, the ZIP local-header signature, and filler that matches no other test.
std::string ZipBytes(std::size_t size) {
  std::string bytes = Filled(size, '\x01');
  bytes.replace(0, 4, "PK\x03\x04", std::min<std::size_t>(4, size));
  return bytes.substr(0, size);
}

// Little-endian 16-bit words, as a DOS EXE header holds them: signature, lastPageBytes,
// pageCount, relocationCount, headerParagraphs, minExtraParagraphs, maxExtraParagraphs,
// initialSS, initialSP, checksum, initialIP, initialCS, relocationTableOffset, overlayNumber.
std::string Words(std::initializer_list<int> words) {
  std::string bytes;
  for (int w : words) bytes += Bytes({w & 0xFF, w >> 8});
  return bytes;
}

// A DOS EXE header: an image of one full page (512 bytes), two header paragraphs, checksum,
// entry and code segment 0 (the TINYPROG header test), relocation table at 1C.
std::string TinyprogHeader() {
  return Words({0x5A4D, 0, 1, 0, 2, 0, 0xFFFF, 0, 0, 0, 0, 0, 0x1C, 0});
}

// 1A 08 and 27 more bytes: one block header of the Arc family, method 8.
std::string ArcBlock() { return Bytes({0x1A, 0x08}) + Filled(27, '\x01'); }

struct Expected {
  std::string out;
  int exit_code;
};

void ExpectRun(const std::vector<std::string>& args, const Expected& want, const std::string& what,
               const std::vector<std::string>& wrapper = {}) {
  RunResult got = RunZarf(args, wrapper);
  EXPECT_EQ(got.signal, 0) << what;
  EXPECT_EQ(got.out, want.out) << what;
  EXPECT_EQ(got.exit_code, want.exit_code) << what;
  EXPECT_EQ(got.err, "") << what;
}

// Files that exist but are no regular file cannot be read: unrecognised, and the run must not wait
// for a writer or a device. `timeout` turns a blocked run into exit code 124.
TEST(SpecialFilesE2eTest, NonRegularFilesAreUnrecognisedAtOnce) {
  ScratchDir dir;
  std::string fifo = testing::MakeFifo(dir, "pipe");
  std::string socket_path = testing::MakeSocket(dir, "socket");
  std::string folder = dir.path() + "/folder.zip";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);

  for (const std::string& name : {fifo, socket_path, std::string("/dev/zero"),
                                  std::string("/dev/null"), folder, dir.path()}) {
    ExpectRun({name}, {UnknownLine(name), 200}, name, {"timeout", "20"});
  }
}

// The calls of an strace log (-e trace=%file) that name `path`, by call name.
std::vector<std::string> CallsOn(const std::string& log, const std::string& path) {
  std::vector<std::string> calls;
  std::istringstream lines(testing::ReadFileBytes(log));
  for (std::string line; std::getline(lines, line);) {
    // "PID name(args) = result", the PID padded with spaces to a width
    std::size_t name_start = line.find_first_not_of("0123456789 ");
    std::size_t paren = line.find('(');
    if (name_start == std::string::npos || paren == std::string::npos || paren < name_start ||
        line.find("\"" + path + "\"") == std::string::npos)
      continue;
    calls.push_back(line.substr(name_start, paren - name_start));
  }
  return calls;
}

// A node's type is decided before it is opened: the program looks at it and never opens a FIFO
// (that would release a writer waiting on it), a socket, a character or block device or a
// directory. A regular file in the same trace shows its opens, so the trace is the program's.
TEST(SpecialFilesE2eTest, OnlyRegularFilesAreOpened) {
  ZARF_REQUIRE_TOOLS("strace");
  ScratchDir dir;
  std::string folder = std::filesystem::canonical(dir.path()).string();
  std::vector<std::string> nodes = {testing::MakeFifo(dir, "pipe"),
                                    testing::MakeSocket(dir, "socket"),
                                    folder,
                                    "/dev/null",
                                    "/dev/zero",
                                    "/dev/ptmx"};
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ignored)) {
    if (entry.is_block_file(ignored) && !entry.is_symlink(ignored)) {
      nodes.push_back(entry.path().string());
      break;
    }
  }
  std::string log = folder + "/trace.log";
  for (std::string name : nodes) {
    if (name.starts_with(dir.path())) name = folder + name.substr(dir.path().size());
    ExpectRun({name}, {UnknownLine(name), 200}, name,
              testing::StraceWrapper({"-qq", "-o", log, "-e", "trace=%file", "-P", name}));
    std::vector<std::string> calls = CallsOn(log, name);
    EXPECT_FALSE(calls.empty()) << name << ": the program does not look at the file";
    for (const std::string& call : calls) EXPECT_FALSE(call.starts_with("open")) << name;
  }
  std::string zip = folder + "/a.zip";
  dir.Write("a.zip", ZipBytes(40));
  ExpectRun({zip}, {ZipLine(zip), 3}, zip,
            testing::StraceWrapper({"-qq", "-o", log, "-e", "trace=%file", "-P", zip}));
  std::vector<std::string> calls = CallsOn(log, zip);
  EXPECT_TRUE(std::count(calls.begin(), calls.end(), "openat") > 0) << testing::ReadFileBytes(log);
}

// Links are followed: a link to a ZIP is a ZIP, a dangling link or a loop names no file.
TEST(SpecialFilesE2eTest, SymbolicLinks) {
  ScratchDir dir;
  std::string zip = dir.Write("real.zip", ZipBytes(40));
  struct Case {
    const char* link;
    std::string target;
    bool found;
  } cases[] = {
      {"to-zip", zip, true},
      {"relative-to-zip", "real.zip", true},
      {"dangling", dir.path() + "/missing.zip", false},
      {"loop-a", dir.path() + "/loop-b", false},
      {"loop-b", dir.path() + "/loop-a", false},
      {"self", dir.path() + "/self", false},
  };
  for (const Case& c : cases) {
    std::string link = dir.path() + "/" + c.link;
    ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0) << c.link;
  }
  for (const Case& c : cases) {
    std::string link = dir.path() + "/" + c.link;
    ExpectRun({link}, c.found ? Expected{ZipLine(link), 3} : Expected{NotFoundLine(link), 210},
              c.link);
  }
}

// Names are bytes: they reach the file system and the report line unchanged.
TEST(SpecialFilesE2eTest, NameBytesPassUnchanged) {
  ScratchDir dir;
  const std::string names[] = {
      "\xC4rchiv-\xFC\xFF.zip",   // Windows-1252 letters, not valid UTF-8
      "\xC3\x84rchiv.zip",        // the same letter in UTF-8
      "with space \" quote.zip",  // one argument, whatever it holds
      "\x01\x1B[0m.zip",          // control bytes
  };
  for (const std::string& name : names) {
    std::string path = dir.Write(name, ZipBytes(40));
    ExpectRun({path}, {ZipLine(path), 3}, path);
    // The same name without its file.
    std::string missing = dir.path() + "/gone-" + name;
    ExpectRun({missing}, {NotFoundLine(missing), 210}, missing);
  }
  ExpectRun({""}, {NotFoundLine(""), 210}, "empty argument");
}

// The whole path is used however long; at 4,096 bytes the system refuses it (ENAMETOOLONG), and
// the file then counts as not found, since the existence test cannot see it.
TEST(SpecialFilesE2eTest, LongPaths) {
  ScratchDir dir;
  dir.Write("z.zip", ZipBytes(40));
  // dir + "/" + "./" repeated + an optional extra "/" + "z.zip", `length` bytes in all.
  auto path_of_length = [&](std::size_t length) {
    std::size_t fixed = dir.path().size() + 1 + 5;
    std::size_t middle = length - fixed;
    std::string path = dir.path() + "/";
    for (std::size_t i = 0; i < middle / 2; ++i) path += "./";
    if (middle % 2 != 0) path += "/";
    return path + "z.zip";
  };
  for (std::size_t length : {80u, 256u, 1000u, 4095u}) {
    std::string path = path_of_length(length);
    ASSERT_EQ(path.size(), length);
    ExpectRun({path}, {ZipLine(path), 3}, "length " + std::to_string(length));
  }
  for (std::size_t length : {4096u, 5000u, 70000u}) {
    std::string path = path_of_length(length);
    ExpectRun({path}, {NotFoundLine(path), 210}, "length " + std::to_string(length));
  }
}

// Files of 0 to 30 bytes, each cut from the front of a ZIP, of an EXE header and of an Arc
// block header. The sample needs 20 bytes, a block header 29, the header read 28, the image size
// 6 (a one-page image, so the sample behind it lies past the end of these files and is all 00).
TEST(SpecialFilesE2eTest, TinyFiles) {
  ScratchDir dir;
  const std::string exe_header = TinyprogHeader() + Filled(2, '\0');
  const std::string arc = ArcBlock() + Filled(1, '\x01');
  for (std::size_t size = 0; size <= 30; ++size) {
    std::string n = std::to_string(size);
    std::string zip = dir.Write("zip-" + n, ZipBytes(size));
    ExpectRun({zip}, size >= 20 ? Expected{ZipLine(zip), 3} : Expected{UnknownLine(zip), 200},
              "zip of " + n);

    std::string exe = dir.Write("exe-" + n, exe_header.substr(0, size));
    std::string exe_out = UnknownLine(exe, size >= 6 ? kExeMark : kNoMark);
    if (size >= 28) exe_out += "Komprimiert mit TINYPROG\r\n";
    ExpectRun({exe}, {exe_out, 200}, "exe of " + n);

    std::string block = dir.Write("arc-" + n, arc.substr(0, size));
    ExpectRun({block},
              size >= 29 ? Expected{ReportLine(block, "Arc", kNoMark, "PAK.EXE"), 6}
                         : Expected{UnknownLine(block), 200},
              "arc of " + n);
  }
}

// Sizes and offsets are 64-bit: a sparse file of 5 GiB (1 GiB more than 32 bits can count), or
// of 4 GiB + 10 (10 bytes in 32 bits, too few for a sample), is classified as the same bytes in a
// small file would be.
TEST(SpecialFilesE2eTest, SparseFilesBeyond4GiB) {
  constexpr std::int64_t kFiveGib = std::int64_t{5} << 30;
  ScratchDir dir;
  struct Case {
    const char* name;
    std::int64_t size;
    std::string head;  // at offset 0
    std::string tail;  // ending at the last byte
    std::string type;
    std::string hint;
    int exit_code;
  } cases[] = {
      {"zip-at-start", kFiveGib, ZipBytes(40), "", "ZIP", "PKUNZIP.EXE", 3},
      {"zip-at-start-4-gib-10", (std::int64_t{4} << 30) + 10, ZipBytes(10), "", "ZIP",
       "PKUNZIP.EXE", 3},
      // "PT" as the third-last and second-last bytes.
      {"zar-trailer", kFiveGib, "", "PT\x01", "ZIP-ZAR", "ZIP.EXE", 38},
      // "PT" as the last two bytes is no trailer.
      {"pt-at-end", kFiveGib, "", "PT", "unbekannt", kNoHint, 200},
      {"dwc-trailer", kFiveGib, "", "DWC", "DWC", "DWC.EXE", 29},
      // One stored ARC record, then holes: their 00 ends the block walk.
      {"arc-record", kFiveGib, Bytes({0x1A, 0x02}) + Filled(27, '\x01'), "", "Arc", "PAK.EXE", 6},
  };
  for (const Case& c : cases) {
    std::string path = testing::MakeSparse(dir, c.name, c.size, c.head, c.tail);
    ExpectRun({path}, {ReportLine(path, c.type, kNoMark, c.hint), c.exit_code}, c.name);
  }
}

// How the file changes when the tracer stops the program: cut to `size`, then `tail` appended.
struct Change {
  off_t size;
  std::string tail;
};

struct TracedRun {
  RunResult result;
  int opens = 0;  // openat calls on the fixture
};

// True when the tracee's string at `address` is `path`.
bool TraceeStringIs(pid_t pid, std::uint64_t address, const std::string& path) {
  std::string got(path.size() + 1, '\x7F');
  iovec local = {got.data(), got.size()};
  iovec remote = {reinterpret_cast<void*>(address), got.size()};
  if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(got.size()))
    return false;
  return got == path + '\0';
}

void ApplyChange(const std::string& path, const Change& change) {
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return;
  if (::ftruncate(fd, change.size) == 0 && !change.tail.empty()) {
    [[maybe_unused]] ssize_t n = ::pwrite(fd, change.tail.data(), change.tail.size(), change.size);
  }
  ::close(fd);
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
  ::close(fd);
  return text;
}

// Runs zarf on `path` under ptrace and changes the file when the program enters its
// `change_at`-th openat of that path (1-based; 0 never).
TracedRun RunWithChange(const std::string& path, int change_at, const Change& change) {
  TracedRun run;
  // Leak checking of a sanitizer build cannot work under ptrace.
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string asan = std::string(options ? options : "") + ":detect_leaks=0";
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return run;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execl(testing::ZarfBinary(), testing::ZarfBinary(), path.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);  // stopped at the exec
  if (WIFSTOPPED(status)) {
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int deliver = 0;
    for (;;) {
      ::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
      deliver = 0;
      if (::waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status)) break;
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        deliver = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        continue;
      }
      __ptrace_syscall_info info = {};
      ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_openat &&
          TraceeStringIs(pid, info.entry.args[1], path)) {
        if (++run.opens == change_at) ApplyChange(path, change);
      }
    }
  }
  run.result.out = ReadAll(out_pipe[0]);
  run.result.err = ReadAll(err_pipe[0]);
  if (WIFEXITED(status)) run.result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.result.signal = WTERMSIG(status);
  return run;
}

// A DOS EXE header with an image of 96 bytes and no packer finding (five header paragraphs,
// relocation table at 40).
std::string SfxHeader() {
  return Words({0x5A4D, 0x60, 1, 0, 5, 0, 0xFFFF, 0, 0, 0, 0, 0, 0x40, 0});
}

// A ZIP of 96 bytes behind an image of 96 bytes.
std::string SfxBytes() { return SfxHeader() + Filled(96 - 28, '\0') + ZipBytes(96); }

// The opens follow the system's order. ZIP: 1 size, 2 EXE test, 3 sample, 4 the report's EXE
// test. SFX: 1 size, 2 EXE test and image size (one read gives both), 3 sample, 4 the report's
// EXE test. A file that grows after the size query still gives a sample of the size it
// had; bytes that a shrunken file no longer holds read as 00, never as what an earlier read saw.
TEST(SpecialFilesE2eTest, FileChangesBetweenOpens) {
  // 25 bytes that grow to hold ".CRU" at position 30, which opens the CRUSH gate.
  const std::string zip25 = ZipBytes(25);
  const Change grow_crush = {25, Filled(4, '\x01') + ".CRU" + Filled(40, '\x01')};
  const Change cut_to_2 = {2, ""};
  const Change cut_to_64 = {64, ""};
  struct Case {
    const char* name;
    std::string bytes;
    Change change;
    int change_at;
    std::string type;
    std::string mark;
    std::string hint;
    int exit_code;
    int opens;
  } cases[] = {
      {"zip unchanged", zip25, grow_crush, 0, "ZIP", kNoMark, "PKUNZIP.EXE", 3, 4},
      {"zip grows before the size", zip25, grow_crush, 1, "CRUSH", kNoMark, "UNCRUSH.EXE", 23, 4},
      {"zip grows before the EXE test", zip25, grow_crush, 2, "ZIP", kNoMark, "PKUNZIP.EXE", 3, 4},
      {"zip grows before the sample", zip25, grow_crush, 3, "ZIP", kNoMark, "PKUNZIP.EXE", 3, 4},
      {"zip grows before the report", zip25, grow_crush, 4, "ZIP", kNoMark, "PKUNZIP.EXE", 3, 4},
      {"zip cut before the size", ZipBytes(300), cut_to_2, 1, "unbekannt", kNoMark, kNoHint, 200,
       -1},
      {"zip cut before the sample", ZipBytes(300), cut_to_2, 3, "unbekannt", kNoMark, kNoHint, 200,
       -1},
      {"zip cut before the report", ZipBytes(300), cut_to_2, 4, "ZIP", kNoMark, "PKUNZIP.EXE", 3,
       4},
      {"sfx unchanged", SfxBytes(), cut_to_64, 0, "ZIP", kExeMark, "PKUNZIP.EXE", 3, 4},
      {"sfx cut before the size", SfxBytes(), cut_to_64, 1, "unbekannt", kExeMark, kNoHint, 200,
       -1},
      {"sfx cut before the sample", SfxBytes(), cut_to_64, 3, "unbekannt", kExeMark, kNoHint, 200,
       -1},
      {"sfx cut before the report", SfxBytes(), cut_to_64, 4, "ZIP", kExeMark, "PKUNZIP.EXE", 3, 4},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string path = dir.Write("file", c.bytes);
    TracedRun run = RunWithChange(path, c.change_at, c.change);
    EXPECT_EQ(run.result.signal, 0) << c.name;
    EXPECT_EQ(run.result.out, ReportLine(path, c.type, c.mark, c.hint)) << c.name;
    EXPECT_EQ(run.result.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(run.result.err, "") << c.name;
    if (c.opens >= 0) {
      EXPECT_EQ(run.opens, c.opens) << c.name;
    }
  }
}

// Every open of a run in turn, with the file cut to nothing, cut into its header, cut in half, or
// grown by a chain of block headers: each run still ends with a whole report and a type's exit
// code (a short read is no failure), and never dies of a signal.
TEST(SpecialFilesE2eTest, AnyOpenMaySeeADifferentFile) {
  std::string pklite_exe = TinyprogHeader() + Filled(200 - 28, '\0');
  // PKLITE 1.15 code at offset 111.
  pklite_exe.replace(111, 15,
                     Bytes({0xB4, 0x09, 0xBA, 0x18, 0x01, 0xCD, 0x21, 0xCD, 0x20, 0x4E, 0x6F, 0x74,
                            0x20, 0x65, 0x6E}));
  std::string blocks;
  for (int i = 0; i < 40; ++i) blocks += Bytes({0x1A, 0x02}) + Filled(27, '\x01');
  const struct {
    const char* name;
    std::string bytes;
  } fixtures[] = {
      {"zip", ZipBytes(300)},
      {"sfx", SfxBytes()},
      {"exe with a packer", pklite_exe},
      {"unrecognised", Filled(300, '\x01')},
      {"arc chain", blocks},
  };
  for (const auto& f : fixtures) {
    const Change changes[] = {
        {0, ""}, {20, ""}, {static_cast<off_t>(f.bytes.size() / 2), ""}, {0, blocks + blocks}};
    for (const Change& change : changes) {
      for (int at = 1;; ++at) {
        ScratchDir dir;
        std::string path = dir.Write("file", f.bytes);
        TracedRun run = RunWithChange(path, at, change);
        std::string what = std::string(f.name) + ", cut to " + std::to_string(change.size) + " + " +
                           std::to_string(change.tail.size()) + " at open " + std::to_string(at);
        EXPECT_EQ(run.result.signal, 0) << what;
        EXPECT_EQ(run.result.err, "") << what;
        int code = run.result.exit_code;
        EXPECT_TRUE((code >= 1 && code <= 48) || code == 200 || code == 210)
            << what << ": " << code;
        ReportParts parts;
        EXPECT_TRUE(ParseReport(run.result.out, path, &parts)) << what << ": " << run.result.out;
        if (at > run.opens || at > 40) break;
      }
    }
  }
}

}  // namespace
}  // namespace zarf::internal
