// End-to-end tests of the fatal error stop on the built binary: strace makes one chosen system
// call of a run fail with EIO, and the report or the packer identification must stop with
// "Runtime error 100" at the site of that call, after writing the lines it had so far.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/packer_fixtures.h"
#include "tests/report_lines.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using testing::Bytes;
using testing::RunResult;
using testing::RunZarf;
using testing::ScratchDir;
using testing::StraceWrapper;
using testing::packer::kPklite112;
using testing::packer::kWwpackA;

// One system call of a traced run: its name and its last numeric argument (the byte count of a
// read).
struct Call {
  std::string name;
  long last_arg = -1;
};

// The calls of one run of zarf on `file`, in order, as strace sees them.
std::vector<Call> Trace(const ScratchDir& dir, const std::string& file) {
  std::string log = dir.path() + "/trace.log";
  RunZarf({file}, StraceWrapper({"-s", "0", "-e", "trace=read,lseek", "-o", log}));
  std::vector<Call> calls;
  std::ifstream in(log);
  // Lines read "PID name(args)   = result ..."; a string argument shows as "" under -s 0.
  for (std::string text; std::getline(in, text);) {
    std::size_t open = text.find('(');
    std::size_t equals = text.find(" = ");
    std::size_t close = equals == std::string::npos ? equals : text.rfind(')', equals);
    std::size_t name_start = text.find_first_not_of("0123456789 ");
    if (open == std::string::npos || close == std::string::npos || close < open ||
        name_start >= open)
      continue;
    Call call;
    call.name = text.substr(name_start, open - name_start);
    std::size_t digits = close;
    while (digits > open + 1 && std::isdigit(static_cast<unsigned char>(text[digits - 1])))
      --digits;
    if (digits < close) call.last_arg = std::stol(text.substr(digits, close - digits));
    calls.push_back(call);
  }
  return calls;
}

// What strace is told to fail: the `number`-th call (1-based) of `syscall` in the run.
struct Target {
  std::string syscall;
  int number = 0;
};

Target TargetAt(const std::vector<Call>& calls, std::size_t index) {
  int number = 0;
  for (std::size_t k = 0; k <= index; ++k)
    if (calls[k].name == calls[index].name) ++number;
  return {calls[index].name, number};
}

// Index of the report's header read: the last read of 28 bytes.
std::size_t HeaderRead(const std::vector<Call>& calls) {
  std::size_t found = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].name == "read" && calls[i].last_arg == 28) found = i;
  return found;
}

// Index of the `nth` (1-based) read behind the header read: the packer's looks of 17 bytes, or
// of what is left of the file where less is.
std::size_t PackerRead(const std::vector<Call>& calls, int nth) {
  for (std::size_t i = HeaderRead(calls) + 1; i < calls.size(); ++i)
    if (calls[i].name == "read" && --nth == 0) return i;
  return calls.size();
}

// Index of the first seek behind the call at `from`.
std::size_t SeekAfter(const std::vector<Call>& calls, std::size_t from) {
  for (std::size_t i = from; i < calls.size(); ++i)
    if (calls[i].name == "lseek") return i;
  return calls.size();
}

std::string Word(std::uint16_t value) { return Bytes({value & 0xFF, value >> 8}); }

// A plain DOS EXE file of 200 bytes whose load image is the whole file.
std::string PlainExe(std::initializer_list<std::pair<std::size_t, std::string>> patches) {
  std::string file(200, '\0');
  auto put = [&](std::size_t at, const std::string& bytes) {
    file.replace(at, bytes.size(), bytes);
  };
  put(0, "MZ");
  put(2, Word(200));  // lastPageBytes
  put(4, Word(1));    // pageCount
  for (const auto& [at, bytes] : patches) put(at, bytes);
  return file;
}

// The report of a plain EXE file: unrecognised, with the EXE mark.
std::string PlainExeReport(const std::string& path) {
  return testing::ReportLine(path, "unbekannt", testing::kExeMarkText, "Keiner oder Unbekannt");
}

TEST(FaultInjectionE2eTest, FailedReportOrPackerCallIsFatal) {
  ZARF_REQUIRE_TOOLS("strace");
  ScratchDir dir;
  const std::string wwpack = PlainExe({{16, kWwpackA}, {28, "WWP"}, {32, "\x12"}});
  const std::string lzexe = PlainExe({{20, Word(0x12)}, {24, Word(0x1C)}});  // LZEXE 0.90
  const std::string pklite = PlainExe({{137, kPklite112}});                  // window 6

  struct Case {
    const char* name;
    std::string bytes;
    std::function<std::size_t(const std::vector<Call>&)> pick;  // index of the call to fail
    std::string site;
    std::string lines;  // the packer lines written before the failure
  };
  const Case cases[] = {
      {"report's header read", lzexe, HeaderRead, "0001:0128", ""},
      {"WWPACK look", wwpack, [](auto& c) { return PackerRead(c, 1); }, "0002:0011", ""},
      {"first PKLITE look after WWPACK", wwpack, [](auto& c) { return PackerRead(c, 2); },
       "0002:0021", "Komprimiert mit WWPACK Version 3.03\r\n"},
      {"PKLITE window 7 after window 6", pklite, [](auto& c) { return PackerRead(c, 8); },
       "0002:002D", "Komprimiert mit PKLITE 1.12\r\n"},
      {"UCEXE look after LZEXE", lzexe, [](auto& c) { return PackerRead(c, 9); }, "0002:0043",
       "Komprimiert mit LZEXE V0.90\r\n"},
      {"WWPACK seek", wwpack, [](auto& c) { return SeekAfter(c, HeaderRead(c)); }, "0002:0010", ""},
      {"UCEXE seek after LZEXE", lzexe, [](auto& c) { return SeekAfter(c, PackerRead(c, 8)); },
       "0002:0042", "Komprimiert mit LZEXE V0.90\r\n"},
  };

  for (const Case& c : cases) {
    std::string path = dir.Write("packed.exe", c.bytes);
    std::vector<Call> calls = Trace(dir, path);
    ASSERT_FALSE(calls.empty()) << c.name
                                << ": strace is installed but traced nothing (ptrace refused?)";
    std::size_t index = c.pick(calls);
    ASSERT_LT(index, calls.size()) << c.name << ": call not found in the trace";
    Target target = TargetAt(calls, index);

    RunResult run = RunZarf({path}, StraceWrapper({"-o", "/dev/null", "-e",
                                                   "inject=" + target.syscall + ":error=EIO:when=" +
                                                       std::to_string(target.number)}));
    EXPECT_EQ(run.err, "Runtime error 100 at " + c.site + ".\n") << c.name;
    EXPECT_EQ(run.exit_code, 100) << c.name;
    EXPECT_EQ(run.out, PlainExeReport(path) + c.lines) << c.name;
  }
}

// Without a fault the same files run to their end: the traced run is the run being broken.
TEST(FaultInjectionE2eTest, TracedRunWithoutFaultEndsNormally) {
  ZARF_REQUIRE_TOOLS("strace");
  ScratchDir dir;
  std::string path = dir.Write("packed.exe", PlainExe({{20, Word(0x12)}, {24, Word(0x1C)}}));
  RunResult run = RunZarf({path}, StraceWrapper({"-o", "/dev/null"}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 200);
  EXPECT_EQ(run.out, PlainExeReport(path) + "Komprimiert mit LZEXE V0.90\r\n");
}

}  // namespace
}  // namespace zarf::internal
