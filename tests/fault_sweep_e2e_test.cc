// Fault sweep on the built binary: every file operation of a run fails in turn (strace's
// system-call fault injection, EIO at the 1st, 2nd, ... call of each kind). The detection still
// answers, a failure in the report or the packer identification stops with the fatal error 100
// after whole lines only, and no run dies of a signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/report_lines.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using testing::Bytes;
using testing::kExeMarkText;
using testing::ParseReport;
using testing::ReportLine;
using testing::ReportParts;
using testing::RunResult;
using testing::RunZarf;
using testing::ScratchDir;

const char kNoHint[] = "Keiner oder Unbekannt";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The system calls in an strace log, by name, with how often each was made. A call's line is
// "PID name(args) = result"; lines of signals, exits and resumed calls hold no "name(".
std::map<std::string, int> CountCalls(const std::string& log) {
  std::map<std::string, int> counts;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string pid, call;
    fields >> pid >> call;
    std::size_t paren = call.find('(');
    if (paren == 0 || paren == std::string::npos) continue;
    call.resize(paren);
    if (std::all_of(call.begin(), call.end(),
                    [](unsigned char c) { return std::islower(c) || c == '_' || std::isdigit(c); }))
      ++counts[call];
  }
  return counts;
}

// True for "Runtime error 100 at SSSS:OOOO." and a newline, four upper-case hex digits each.
bool IsReadErrorStop(const std::string& err) {
  const std::string head = "Runtime error 100 at ";
  if (err.size() != head.size() + 4 + 1 + 4 + 2 || !err.starts_with(head) || !err.ends_with(".\n"))
    return false;
  for (std::size_t i = head.size(); i < head.size() + 9; ++i) {
    bool hex = std::isdigit(static_cast<unsigned char>(err[i])) || (err[i] >= 'A' && err[i] <= 'F');
    if (i == head.size() + 4 ? err[i] != ':' : !hex) return false;
  }
  return true;
}

// Runs zarf on `path` under strace, tracing only calls on that path or its descriptors, with
// `inject` (e.g. "read:error=EIO:when=3") when it is not empty. The log goes to `log`.
RunResult RunTraced(const std::string& path, const std::string& log, const std::string& inject) {
  // Leak checking of a sanitizer build cannot work under ptrace; the sanitizer preset checks
  // leaks in the other tests.
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string asan = "ASAN_OPTIONS=" + std::string(options ? options : "") + ":detect_leaks=0";
  std::vector<std::string> wrapper = {"env", asan, "strace", "-f", "-qq", "-o", log, "-P", path};
  if (!inject.empty()) wrapper.insert(wrapper.end(), {"-e", "inject=" + inject});
  return RunZarf({path}, wrapper);
}

struct Fixture {
  const char* name;
  std::string bytes;  // the file's contents
  bool missing;       // no file at all
  std::string type;   // the report without faults
  std::string mark;
  std::string hint;
  int exit_code;
  std::vector<std::string> packer_lines;
};

// Little-endian 16-bit words, as a DOS EXE header holds them: signature, lastPageBytes,
// pageCount, relocationCount, headerParagraphs, minExtraParagraphs, maxExtraParagraphs,
// initialSS, initialSP, checksum, initialIP, initialCS, relocationTableOffset, overlayNumber.
std::string Words(std::initializer_list<int> words) {
  std::string bytes;
  for (int w : words) bytes += Bytes({w & 0xFF, w >> 8});
  return bytes;
}

std::string Filled(std::size_t size, char fill) { return std::string(size, fill); }

std::string ZipBytes(std::size_t size) { return "PK" + Bytes({3, 4}) + Filled(size - 4, '\x01'); }

// A plain EXE of 200 bytes whose image is the whole file: WWPACK header A at 16 with the "WWP"
// mark at 28 and version byte 0F at 32, the PKLITE 1.15 code at 111 and at 127, and the UCEXE
// tail as its last 14 bytes.
std::string PackedExe() {
  std::string exe = Words({0x5A4D, 0xC8, 1, 0, 2, 0, 0xFFFF, 0}) + Filled(200 - 16, '\0');
  exe.replace(16, 9, Bytes({0x50, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1C}));
  exe.replace(28, 3, "WWP");
  exe[32] = '\x0F';
  const std::string pklite_115 = Bytes(
      {0xB4, 0x09, 0xBA, 0x18, 0x01, 0xCD, 0x21, 0xCD, 0x20, 0x4E, 0x6F, 0x74, 0x20, 0x65, 0x6E});
  exe.replace(111, 15, pklite_115);
  exe.replace(127, 15, pklite_115);
  exe.replace(200 - 14, 14, "EXE corrupted$");
  return exe;
}

// A ZIP behind a 96-byte image whose header names no packer.
std::string SfxBytes() {
  return Words({0x5A4D, 0x60, 1, 0, 5, 0, 0xFFFF, 0, 0, 0, 0, 0, 0x40, 0}) + Filled(96 - 28, '\0') +
         ZipBytes(96);
}

// 200 block headers of the Arc family, more than the block scan's first read of 141 takes, then
// 10 bytes too few for another.
std::string ArcChain() {
  std::string chain;
  for (int i = 0; i < 200; ++i) chain += Bytes({0x1A, 2 + i % 8}) + Filled(27, '\x01');
  return chain + Filled(10, '\x01');
}

std::vector<Fixture> Fixtures() {
  return {
      {"zip", ZipBytes(60), false, "ZIP", "", "PKUNZIP.EXE", 3, {}},
      {"sfx", SfxBytes(), false, "ZIP", std::string(kExeMarkText), "PKUNZIP.EXE", 3, {}},
      {"packed exe",
       PackedExe(),
       false,
       "unbekannt",
       std::string(kExeMarkText),
       kNoHint,
       200,
       {"Komprimiert mit WWPACK Version 3.02", "Komprimiert mit PKLITE 1.15",
        "Komprimiert mit PKLITE 1.15", "Komprimiert mit UCEXE"}},
      {"unrecognised", Filled(300, '\x01'), false, "unbekannt", "", kNoHint, 200, {}},
      {"arc chain", ArcChain(), false, "Arc", "", "PAK.EXE", 6, {}},
      {"missing", "", true, "Datei nicht gefunden.", "", kNoHint, 210, {}},
  };
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// What a run with one failing call may show, given the run without faults.
void CheckFaultyRun(const RunResult& got, const std::string& path, const Fixture& f,
                    const std::string& reference, const std::string& syscall,
                    const std::string& what) {
  EXPECT_EQ(got.signal, 0) << what;
  ReportParts parts;
  bool whole = ParseReport(got.out, path, &parts);
  EXPECT_TRUE(whole) << what << ": " << got.out;
  if (!whole) return;
  if (got.exit_code == 100) {
    // Only the report and the packer identification stop, so the detection saw no fault: the
    // report line is the faultless one, and the packer lines are the first of the faultless ones.
    EXPECT_TRUE(IsReadErrorStop(got.err)) << what << ": " << got.err;
    EXPECT_TRUE(reference.starts_with(got.out)) << what << ": " << got.out;
    EXPECT_NE(syscall, "openat") << what << ": a file that cannot be opened is no fatal error";
    return;
  }
  EXPECT_EQ(got.err, "") << what;
  struct Row {
    std::string type;
    std::string hint;
    int exit_code;
  };
  // The faultless answer, or a negative one where a detection routine could not read.
  const Row allowed[] = {{f.type, f.hint, f.exit_code},
                         {"unbekannt", kNoHint, 200},
                         {"Datei nicht gefunden.", kNoHint, 210}};
  bool known = false;
  for (const Row& row : allowed) {
    known |= parts.type == row.type && parts.hint == row.hint && got.exit_code == row.exit_code;
  }
  EXPECT_TRUE(known) << what << ": " << parts.type << " / " << parts.hint << " / " << got.exit_code;
  if (parts.type == f.type && parts.mark == f.mark) {
    // The identification ran to its end, or could not open the file.
    if (!parts.packer_lines.empty()) {
      EXPECT_EQ(parts.packer_lines, f.packer_lines) << what;
    }
  } else if (parts.type != "unbekannt" || parts.mark.empty()) {
    EXPECT_TRUE(parts.packer_lines.empty()) << what;
  }
}

TEST(FaultSweepE2eTest, EveryFileOperationFailsInTurn) {
  ZARF_REQUIRE_TOOLS("strace");
  // The file operations the program may make; anything else on the file is a surprise.
  const std::set<std::string> file_calls = {"openat", "open",       "read",     "pread64", "lseek",
                                            "fstat",  "newfstatat", "stat",     "lstat",   "statx",
                                            "close",  "access",     "faccessat"};
  int runs = 0;
  for (const Fixture& f : Fixtures()) {
    ScratchDir dir;
    // strace says so on standard error when the path it watches is not canonical.
    std::string folder = std::filesystem::canonical(dir.path()).string();
    std::string path = folder + "/file";
    if (f.missing) {
      path = folder + "/missing.zip";
    } else {
      dir.Write("file", f.bytes);
    }
    std::string log = dir.path() + "/strace.log";
    const std::string reference = ReportLine(path, f.type, f.mark, f.hint) + Joined(f.packer_lines);

    RunResult plain = RunTraced(path, log, "");
    ASSERT_EQ(plain.out, reference) << f.name;
    ASSERT_EQ(plain.exit_code, f.exit_code) << f.name;
    ASSERT_EQ(plain.err, "") << f.name;
    std::map<std::string, int> calls = CountCalls(ReadFile(log));
    std::map<std::string, int> fatal_runs;  // by the call that failed
    ASSERT_FALSE(calls.empty()) << f.name
                                << ": strace is installed but traced nothing (ptrace refused?)";
    for (const auto& [syscall, count] : calls) {
      ASSERT_TRUE(file_calls.count(syscall)) << f.name << ": unexpected call " << syscall;
      // A failing call changes what follows, so go on until a run makes no Nth call.
      for (int when = 1;; ++when) {
        ASSERT_LE(when, count + 1000) << f.name << ": " << syscall << " never stops";
        std::string what = std::string(f.name) + ", " + syscall + " #" + std::to_string(when);
        RunResult got = RunTraced(path, log, syscall + ":error=EIO:when=" + std::to_string(when));
        ++runs;
        if (ReadFile(log).find("(INJECTED)") == std::string::npos) {
          // Nothing failed, so this is the faultless run again.
          EXPECT_EQ(got.out, reference) << what;
          EXPECT_EQ(got.exit_code, f.exit_code) << what;
          break;
        }
        CheckFaultyRun(got, path, f, reference, syscall, what);
        if (got.exit_code == 100) ++fatal_runs[syscall];
      }
    }
    if (f.packer_lines.empty()) {
      // No hand-off to the packer identification: only the detection reads the file.
      EXPECT_TRUE(fatal_runs.empty()) << f.name;
    } else {
      // The identification seeks and reads; either can stop the run. (Its size query makes no
      // call of its own: the size comes with the open.)
      for (const char* syscall : {"lseek", "read"}) {
        EXPECT_GT(fatal_runs[syscall], 0) << f.name << ": " << syscall;
      }
    }
  }
  RecordProperty("runs", runs);
}

}  // namespace
}  // namespace zarf::internal
