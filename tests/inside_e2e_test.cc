// zarf-scan --inside as a user runs it: the exact lines for nested containers, the fields that
// programs read, the exit code that member errors leave alone, and bad usage.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/packer_fixtures.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using zarf::testing::RunResult;
using zarf::testing::RunZarf;
using zarf::testing::ScratchDir;

const std::string kSamples = ZARF_SOURCE_DIR "/tests/samples/";

struct ScanRun {
  std::string out;
  int exit_code = -1;
};

// Runs zarf-scan with `args` (a shell word list) in `dir`, in the C locale (English texts),
// under `wrapper` (a command word list put in front) if one is given.
ScanRun RunScan(const std::string& dir, const std::string& args, const std::string& wrapper = "") {
  std::string command = "cd '" + dir + "' && LC_ALL=C " + wrapper + " '" ZARF_SCAN_BINARY "' -q " +
                        args + " 2>/dev/null";
  ScanRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  int status = pclose(pipe);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

// The JSON Lines `out` with each row's vocabulary (the keys from "size" on, its last) cut off:
// the rows as they were before it, for the tests of the walk's own fields.
std::string WithoutVocabulary(const std::string& out) {
  std::istringstream lines(out);
  std::string cut;
  for (std::string line; std::getline(lines, line);) {
    cut += line.substr(0, line.rfind(",\"size\":")) + "}\n";
  }
  return cut;
}

bool Sh(const std::string& dir, const std::string& command) {
  return std::system(("cd '" + dir + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// FILES.ZIP holding BBS.TGZ (a tar.gz) holding an Arc archive with two texts and an LZH with
// one.
void MakeNested(const ScratchDir& scratch) {
  fs::create_directories(scratch.path() + "/in");
  fs::copy_file(kSamples + "crunched.arc", scratch.path() + "/in/ARC521.ARC");
  fs::copy_file(kSamples + "lha_lh6.lzh", scratch.path() + "/in/LH6.LZH");
  // The members' times, as the archives keep them (a ZIP file's to the even second).
  ASSERT_TRUE(Sh(scratch.path() + "/in",
                 "touch -d @1600000000 ARC521.ARC LH6.LZH && "
                 "tar -czf ../BBS.TGZ ARC521.ARC LH6.LZH && "
                 "touch -d @1690000000 ../BBS.TGZ"));
  ASSERT_TRUE(Sh(scratch.path(), "zip -q -X FILES.ZIP BBS.TGZ && rm -r in BBS.TGZ"));
}

TEST(InsideE2eTest, NestedContainersAsTsv) {
  ZARF_REQUIRE_TOOLS("tar", "zip");
  ScratchDir scratch;
  MakeNested(scratch);
  // Today's columns; the vocabulary's are the JSON test's.
  const std::string header = "path\terrorlevel\ttype\tunpacker\texe\tpacker\terror\tpath_b64\n";
  const std::string top = "FILES.ZIP\t3\tZIP\tPKUNZIP.EXE\tfalse\t\t\t\n";
  ScanRun run = RunScan(scratch.path(), "--inside FILES.ZIP | cut -f1-8");
  EXPECT_EQ(run.out, header + top +
                         "FILES.ZIP//BBS.TGZ\t37\tX1-TGZ\tX1.EXE\tfalse\t\t\t\n"
                         "FILES.ZIP//BBS.TGZ//ARC521.ARC\t6\tArc\tPAK.EXE\tfalse\t\t\t\n"
                         "FILES.ZIP//BBS.TGZ//ARC521.ARC//leer.txt\t200\tunknown\t"
                         "none or unknown\tfalse\t\t\t\n"
                         "FILES.ZIP//BBS.TGZ//ARC521.ARC//liesmich.txt\t200\tunknown\t"
                         "none or unknown\tfalse\t\t\t\n"
                         "FILES.ZIP//BBS.TGZ//LH6.LZH\t1\tLZH\tLHA.EXE\tfalse\t\t\t\n"
                         "FILES.ZIP//BBS.TGZ//LH6.LZH//liesmich.txt\t200\tunknown\t"
                         "none or unknown\tfalse\t\t\t\n");
  EXPECT_EQ(run.exit_code, 0);
  // Past the depth a container's members are not walked: a limit row for it says so.
  EXPECT_EQ(RunScan(scratch.path(), "-z --depth 1 FILES.ZIP | cut -f1-8").out,
            header + top + "FILES.ZIP//BBS.TGZ\t37\tX1-TGZ\tX1.EXE\tfalse\t\t\t\n" +
                "FILES.ZIP//BBS.TGZ//\t200\tunknown\tnone or unknown\tfalse\t\tlimit\t\n");
  EXPECT_EQ(RunScan(scratch.path(), "FILES.ZIP | cut -f1-8").out, header + top)
      << "without --inside";
}

TEST(InsideE2eTest, ContainerAndMemberFieldsInJson) {
  ZARF_REQUIRE_TOOLS("tar", "zip");
  ScratchDir scratch;
  MakeNested(scratch);
  const std::string oem =
      "\x81"
      "BER.ARJ";  // no UTF-8 form: the path goes out in base64 too
  fs::copy_file(kSamples + "arj_dos.arj", scratch.path() + "/" + oem);
  ASSERT_TRUE(Sh(scratch.path(), "zip -q -X NAMES.ZIP '" + oem + "'"));
  ASSERT_TRUE(Sh(scratch.path(), "touch -d @1700000000 FILES.ZIP"));
  ScanRun run = RunScan(scratch.path(), "-z --format jsonl --depth 2 FILES.ZIP NAMES.ZIP");
  // The vocabulary: a file's size and time from its open, a member's size from its bytes and
  // its time from its archive.
  std::vector<nlohmann::json> rows;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0]["size"], fs::file_size(scratch.path() + "/FILES.ZIP"));
  EXPECT_EQ(rows[0]["modified"], "2023-11-14T22:13:20Z");
  EXPECT_EQ(rows[0]["id"], "zarf-type/3");
  EXPECT_EQ(rows[0]["puid"], "x-fmt/263");
  EXPECT_EQ(rows[0]["basis"], "byte match at 0, 4");
  EXPECT_EQ(rows[1]["modified"], "2023-07-22T04:26:40Z");
  EXPECT_EQ(rows[1]["puid"], "x-fmt/266");
  EXPECT_EQ(rows[1]["mime"], "application/gzip");
  EXPECT_EQ(rows[2]["size"], fs::file_size(kSamples + "crunched.arc"));
  EXPECT_EQ(rows[2]["modified"], "2020-09-13T12:26:40Z");
  EXPECT_EQ(rows[2]["id"], "zarf-type/6");
  EXPECT_TRUE(rows[2]["puid"].is_null());
  EXPECT_EQ(rows[2]["mime"], "application/x-arc");
  EXPECT_TRUE(rows[3]["size"].is_null()) << "ARC521.ARC, past the depth";
  EXPECT_EQ(rows[4]["size"], fs::file_size(kSamples + "lha_lh6.lzh"));
  EXPECT_EQ(rows[4]["puid"], "fmt/626");
  EXPECT_TRUE(rows[5]["size"].is_null()) << "LH6.LZH, past the depth";
  EXPECT_EQ(rows[7]["size"], fs::file_size(kSamples + "arj_dos.arj"));
  EXPECT_EQ(rows[7]["warning"], "");
  EXPECT_EQ(rows[8]["size"], 98) << "liesmich.txt in the ARJ";
  EXPECT_EQ(
      WithoutVocabulary(run.out),
      "{\"path\":\"FILES.ZIP\",\"errorlevel\":3,\"type\":\"ZIP\",\"unpacker\":\"PKUNZIP.EXE\","
      "\"exe\":false,\"packer\":[],\"error\":null,\"errno\":null}\n"
      "{\"path\":\"FILES.ZIP//BBS.TGZ\",\"errorlevel\":37,\"type\":\"X1-TGZ\",\"unpacker\":"
      "\"X1.EXE\",\"exe\":false,\"packer\":[],\"error\":null,\"errno\":null,\"container\":"
      "[\"FILES.ZIP\"],\"member\":\"BBS.TGZ\"}\n"
      "{\"path\":\"FILES.ZIP//BBS.TGZ//ARC521.ARC\",\"errorlevel\":6,\"type\":\"Arc\","
      "\"unpacker\":\"PAK.EXE\",\"exe\":false,\"packer\":[],\"error\":null,\"errno\":null,"
      "\"container\":[\"FILES.ZIP\",\"BBS.TGZ\"],\"member\":\"ARC521.ARC\"}\n"
      "{\"path\":\"FILES.ZIP//BBS.TGZ//ARC521.ARC//\",\"errorlevel\":200,\"type\":\"unknown\","
      "\"unpacker\":\"none or "
      "unknown\",\"exe\":false,\"packer\":[],\"error\":\"limit\",\"errno\":null,"
      "\"container\":[\"FILES.ZIP\",\"BBS.TGZ\",\"ARC521.ARC\"],\"member\":\"\"}\n"
      "{\"path\":\"FILES.ZIP//BBS.TGZ//LH6.LZH\",\"errorlevel\":1,\"type\":\"LZH\","
      "\"unpacker\":\"LHA.EXE\",\"exe\":false,\"packer\":[],\"error\":null,\"errno\":null,"
      "\"container\":[\"FILES.ZIP\",\"BBS.TGZ\"],\"member\":\"LH6.LZH\"}\n"
      "{\"path\":\"FILES.ZIP//BBS.TGZ//LH6.LZH//\",\"errorlevel\":200,\"type\":\"unknown\","
      "\"unpacker\":\"none or "
      "unknown\",\"exe\":false,\"packer\":[],\"error\":\"limit\",\"errno\":null,"
      "\"container\":[\"FILES.ZIP\",\"BBS.TGZ\",\"LH6.LZH\"],\"member\":\"\"}\n"
      "{\"path\":\"NAMES.ZIP\",\"errorlevel\":3,\"type\":\"ZIP\",\"unpacker\":\"PKUNZIP.EXE\","
      "\"exe\":false,\"packer\":[],\"error\":null,\"errno\":null}\n"
      "{\"path\":\"NAMES.ZIP//\xEF\xBF\xBD"
      "BER.ARJ\",\"errorlevel\":4,\"type\":\"ARJ\","
      "\"unpacker\":\"ARJ.EXE\",\"exe\":false,\"packer\":[],\"error\":null,\"errno\":null,"
      "\"path_b64\":\"TkFNRVMuWklQLy+BQkVSLkFSSg==\",\"container\":[\"NAMES.ZIP\"],"
      "\"member\":\"\xEF\xBF\xBD"
      "BER.ARJ\"}\n"
      "{\"path\":\"NAMES.ZIP//\xEF\xBF\xBD"
      "BER.ARJ//liesmich.txt\",\"errorlevel\":200,"
      "\"type\":\"unknown\",\"unpacker\":\"none or unknown\",\"exe\":false,\"packer\":[],"
      "\"error\":null,\"errno\":null,"
      "\"path_b64\":\"TkFNRVMuWklQLy+BQkVSLkFSSi8vbGllc21pY2gudHh0\",\"container\":"
      "[\"NAMES.ZIP\",\"\xEF\xBF\xBD"
      "BER.ARJ\"],\"member\":\"liesmich.txt\"}\n"
      "{\"path\":\"NAMES.ZIP//\xEF\xBF\xBD"
      "BER.ARJ//kurz.txt\",\"errorlevel\":200,"
      "\"type\":\"unknown\",\"unpacker\":\"none or unknown\",\"exe\":false,\"packer\":[],"
      "\"error\":null,\"errno\":null,"
      "\"path_b64\":\"TkFNRVMuWklQLy+BQkVSLkFSSi8va3Vyei50eHQ=\",\"container\":"
      "[\"NAMES.ZIP\",\"\xEF\xBF\xBD"
      "BER.ARJ\"],\"member\":\"kurz.txt\"}\n");
}

// Members held whole carry their digests, made in the walk's helper, as coreutils makes them.
// The walk runs in zarf-walk, zarf-scan's helper program: zarf-scan itself never loads
// libarchive or libseccomp, with --inside or without (the loader's list of what it loads).
// A zarf-scan without its helper beside it or in its private folder gives each container a
// container-failed row with the errno of the start (ENOENT), and the scan goes on.
TEST(InsideE2eTest, TheWalkRunsInAProgramOfItsOwn) {
  const std::string loads =
      " 2>&1 >/dev/null | grep -Eo 'lib(archive|seccomp)[.]so[.0-9]*' | sort -u";
  for (const char* args : {"", "-z "}) {
    ScanRun run =
        RunScan(ZARF_SOURCE_DIR, std::string(args) + "samples/demo.zip" + loads, "LD_DEBUG=files");
    EXPECT_EQ(run.out, "") << args;
  }
  ScratchDir alone;
  fs::copy_file(ZARF_SCAN_BINARY, alone.path() + "/zarf-scan");
  const std::string zip = ZARF_SOURCE_DIR "/samples/demo.zip";
  std::string command = "'" + alone.path() + "/zarf-scan' -q -z --format jsonl '" + zip + "'";
  // RunScan starts the built zarf-scan first: here only to print its version, unseen.
  ScanRun run = RunScan(alone.path(), "--version >/dev/null; " + command +
                                          " | tail -1 | "
                                          "grep -o '\"error\":\"[a-z-]*\",\"errno\":[0-9]*'; " +
                                          command + " >/dev/null; echo $?");
  EXPECT_EQ(run.out, "\"error\":\"container-failed\",\"errno\":2\n0\n");
}

TEST(InsideE2eTest, MembersCarryTheirDigests) {
  ZARF_REQUIRE_TOOLS("tar", "zip", "md5sum");
  ScratchDir scratch;
  MakeNested(scratch);
  ScanRun run = RunScan(scratch.path(), "-z --hash md5 --format jsonl FILES.ZIP");
  std::vector<nlohmann::json> rows;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(rows.size(), 7u);  // the ARC's two texts among them
  ScanRun sums = RunScan(scratch.path(), "--version >/dev/null; md5sum FILES.ZIP '" + kSamples +
                                             "crunched.arc' '" + kSamples + "lha_lh6.lzh'");
  std::istringstream sum_lines(sums.out);
  std::vector<std::string> md5;
  for (std::string line; std::getline(sum_lines, line);) md5.push_back(line.substr(0, 32));
  ASSERT_EQ(md5.size(), 3u) << sums.out;
  EXPECT_EQ(rows[0]["md5"], md5[0]);
  EXPECT_EQ(rows[1]["md5"].get<std::string>().size(), 32u);  // BBS.TGZ, made by this test's tar
  EXPECT_EQ(rows[2]["md5"], md5[1]);
  EXPECT_EQ(rows[5]["md5"], md5[2]);
  EXPECT_EQ(run.exit_code, 0);
}

// Member errors are in their rows; only a top-level file that cannot be read sets exit 1.
TEST(InsideE2eTest, MemberErrorsLeaveTheExitCode) {
  ZARF_REQUIRE_TOOLS("zip");
  ScratchDir scratch;
  fs::copy_file(kSamples + "arj_dos.arj", scratch.path() + "/A.ARJ");
  ASSERT_TRUE(
      Sh(scratch.path(), "touch -d @1600000000 A.ARJ && zip -q -X -P secret LOCKED.ZIP A.ARJ"));
  fs::copy_file(ZARF_SOURCE_DIR "/scan/testdata/BOMB.BIN.bz2", scratch.path() + "/BOMB.BIN.bz2");
  ASSERT_TRUE(Sh(scratch.path(), "touch -d @1700000000 LOCKED.ZIP BOMB.BIN.bz2"));
  ScanRun run = RunScan(scratch.path(), "-z --format csv LOCKED.ZIP BOMB.BIN.bz2");
  // A member that was not read has no vocabulary but the time its archive keeps; an encrypted
  // one has its declared size.
  EXPECT_EQ(run.out,
            "path,errorlevel,type,unpacker,exe,packer,error,path_b64,size,modified,id,puid,mime,"
            "offset,basis,warning\r\n"
            "LOCKED.ZIP,3,ZIP,PKUNZIP.EXE,false,,,," +
                std::to_string(fs::file_size(scratch.path() + "/LOCKED.ZIP")) +
                ",2023-11-14T22:13:20Z,zarf-type/3,x-fmt/263,application/zip,0,"
                "\"byte match at 0, 4\",\r\n"
                "LOCKED.ZIP//A.ARJ,200,unknown,none or unknown,false,,unsupported,," +
                std::to_string(fs::file_size(kSamples + "arj_dos.arj")) +
                ",2020-09-13T12:26:40Z,,,,,,\r\n"
                "BOMB.BIN.bz2,200,unknown,none or unknown,false,,,,786,2023-11-14T22:13:20Z,,,,,,"
                "\r\n"
                "BOMB.BIN.bz2//BOMB.BIN,200,unknown,none or unknown,false,,limit,,,,,,,,,\r\n");
  EXPECT_EQ(run.exit_code, 0);
  // The summary counts them by name, as unknown (standard error read, the rows left out).
  EXPECT_EQ(RunScan(scratch.path(), "-z --summary LOCKED.ZIP BOMB.BIN.bz2",
                    "sh -c 'exec \"$0\" \"$@\" 2>&1 >/dev/null'")
                .out,
            "         3  unknown\n         1  ZIP\n         4  files\n");
  EXPECT_EQ(RunScan(scratch.path(), "-z LOCKED.ZIP MISSING.ZIP").exit_code, 1);
}

// The rows are the same bytes for one job and for many, members of each container in order.
TEST(InsideE2eTest, SameRowsForAnyJobs) {
  ZARF_REQUIRE_TOOLS("tar", "zip");
  ScratchDir scratch;
  MakeNested(scratch);
  for (int i = 0; i < 40; ++i) {
    fs::copy_file(scratch.path() + "/FILES.ZIP",
                  scratch.path() + "/F" + std::to_string(i) + ".ZIP");
  }
  ScanRun one = RunScan(scratch.path(), "-z -j 1 .");
  ScanRun many = RunScan(scratch.path(), "-z -j 16 .");
  EXPECT_EQ(one.out, many.out);
  EXPECT_NE(one.out.find("./F39.ZIP//BBS.TGZ//LH6.LZH//liesmich.txt\t"), std::string::npos);
}

// Every file keeps its own row, as without --inside, its members' rows right behind it; over
// the samples and the fuzz seeds of the report and of the walk.
TEST(InsideE2eTest, OwnRowsAsWithoutInside) {
  const std::string args =
      "tests/samples tests/fuzz/corpus/report_fuzzer "
      "tests/fuzz/corpus/inside_fuzzer";
  ScanRun plain = RunScan(ZARF_SOURCE_DIR, args);
  ScanRun inside = RunScan(ZARF_SOURCE_DIR, "-z " + args);
  std::string own;
  std::size_t members = 0;
  for (std::size_t at = 0, end; (end = inside.out.find('\n', at)) != std::string::npos;
       at = end + 1) {
    std::string line = inside.out.substr(at, end - at + 1);
    if (line.substr(0, line.find('\t')).find("//") == std::string::npos) {
      own += line;
    } else {
      ++members;
    }
  }
  EXPECT_EQ(own, plain.out);
  EXPECT_GT(members, 20u);
  EXPECT_EQ(inside.exit_code, plain.exit_code);
}

// Each limit option reaches the walk: where the rows end and what the last one says.
TEST(InsideE2eTest, LimitOptions) {
  ZARF_REQUIRE_TOOLS("tar", "zip");
  ScratchDir scratch;
  MakeNested(scratch);
  struct Case {
    std::string args;
    std::string lastRow;  // its path and error columns
    std::size_t rows;     // with the header and the file's own row
  };
  const Case cases[] = {
      {"", "FILES.ZIP//BBS.TGZ//LH6.LZH//liesmich.txt\t", 8},
      // read in one pass and entered as a stream, not at all one level down; the ARC, read as
      // a stream too, is not entered (the DOS readers read from memory)
      {"--max-member 100", "FILES.ZIP//BBS.TGZ//LH6.LZH//liesmich.txt\t", 6},
      {"--max-member 100 --depth 1", "FILES.ZIP//BBS.TGZ//\tlimit", 4},
      {"--max-ratio 1", "FILES.ZIP//BBS.TGZ//ARC521.ARC\tlimit", 4},
      {"--max-expansion 600", "FILES.ZIP//BBS.TGZ//ARC521.ARC//liesmich.txt\tlimit", 6},
      {"--memory 200", "FILES.ZIP//BBS.TGZ\tlimit", 3},
  };
  for (const Case& c : cases) {
    ScanRun run = RunScan(scratch.path(), "-z " + c.args + " FILES.ZIP | cut -f1,7");
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos;
         at = end + 1) {
      lines.push_back(run.out.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), c.rows) << c.args;
    EXPECT_EQ(lines.back(), c.lastRow) << c.args;
  }
}

// A file is opened once, without waiting, and its walk reads that descriptor: nothing opens
// the path again (a FIFO or another file swapped in meanwhile is never read), in no process.
TEST(InsideE2eTest, OneOpenPerFile) {
  ZARF_REQUIRE_TOOLS("strace");
  ScratchDir scratch;
  MakeNested(scratch);
  ScanRun run = RunScan(scratch.path(),
                        "-z FILES.ZIP > /dev/null; strace -f -qq -o LOG "
                        "-e trace=open,openat,openat2 '" ZARF_SCAN_BINARY
                        "' -q -z FILES.ZIP > /dev/null; grep FILES.ZIP LOG");
  ASSERT_NE(run.out, "") << "strace traced nothing (ptrace refused?)";
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_NE(run.out.find("O_RDONLY|O_NOCTTY|O_NONBLOCK|O_CLOEXEC"), std::string::npos) << run.out;
}

// Kernel files that look regular but whose reads would wait (root may open them): the walk's
// reads fail at once, and the rows are those without --inside.
TEST(InsideE2eTest, FilesThatWouldBlockNeverHoldTheWalk) {
  int tried = 0;
  for (const std::string path : {"/proc/kmsg", "/sys/kernel/tracing/trace_pipe"}) {
    if (!Sh("/", "test -r " + path + " && head -c 0 " + path)) continue;
    ++tried;
    ScanRun plain = RunScan("/", path);
    ScanRun inside = RunScan("/", "-z " + path, "timeout 20");
    EXPECT_NE(plain.out, "") << path;
    EXPECT_EQ(inside.out, plain.out) << path;
  }
  if (tried == 0) GTEST_SKIP() << "no such kernel file can be opened here (not root?)";
}

// A helper that reaches its address-space limit ends its container with `limit`, also where
// libarchive ends the process itself on the failed allocation: on this image (found by fuzzing
// the walk) it keeps millions of small allocations alive while it reads the directory.
TEST(InsideE2eTest, HelperAtItsAddressSpaceLimitGivesLimit) {
  // Under these limits an allocation of libarchive's fails: one after which it calls exit(1)
  // (the container's row), or one it answers with ENOMEM while the hard link LH.LZH's target is
  // looked for (the link's row). Which one depends on the helper's layout in memory; the last
  // row says limit either way, never read-failed or container-failed.
  const std::string image = "tests/fixtures/walk/iso_many_small_allocations.iso";
  for (const char* limit : {"200M", "300M", "600M"}) {
    ScanRun run = RunScan(ZARF_SOURCE_DIR, std::string("-z --walk-memory ") + limit + " " + image +
                                               " | tail -1 | cut -f7");
    EXPECT_EQ(run.out, "limit\n") << limit;
  }
}

// zarf-scan under `limit` (a ulimit option and its value), then its arguments.
std::string Under(const std::string& limit) {
  return "sh -c 'ulimit " + limit + " && exec \"$0\" \"$@\"'";
}

// The error column's values, each with its count, as `uniq -c` gives them.
const char* const kErrorCounts = " | cut -f7 | sort | uniq -c | sed 's/^ *//'";

// Under a low descriptor limit, the workers that share one table with --inside are as many as
// their descriptors allow: every file is opened and walked, none fails with EMFILE.
TEST(InsideE2eTest, WorkersFitTheDescriptorLimit) {
  ScratchDir scratch;
  scratch.Write("ONE.TXT", "hello\n");
  ASSERT_TRUE(Sh(scratch.path(),
                 "gzip -k ONE.TXT && mkdir d && for i in $(seq 1000); do "
                 "ln ONE.TXT.gz d/$i.gz; done"));
  ScanRun run = RunScan(scratch.path(), "-z -j 100 d" + std::string(kErrorCounts), Under("-n 64"));
  EXPECT_EQ(run.out, "2000 \n1 error\n");  // a file's row and its member's, and the header's
}

// Under a low address-space limit: a scan that cannot start all the threads it is asked for
// runs on those it started, and a helper fits its address space under the hard limit.
TEST(InsideE2eTest, ScanUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  ScratchDir scratch;
  scratch.Write("ONE.TXT", "hello\n");
  ASSERT_TRUE(Sh(scratch.path(),
                 "gzip -k ONE.TXT && mkdir d && for i in $(seq 100); do "
                 "ln ONE.TXT.gz d/$i.gz; done"));
  const std::string limit = Under("-v 1000000");  // 1 GB: room for fewer than 100 threads
  ScanRun run = RunScan(scratch.path(), "-j 500 d" + std::string(kErrorCounts), limit);
  EXPECT_EQ(run.out, "100 \n1 error\n");
  run = RunScan(scratch.path(), "-z -j 1 d" + std::string(kErrorCounts), limit);
  EXPECT_EQ(run.out, "200 \n1 error\n") << "the member rows, no container-failed";
}

// Archives of libarchive's test suite whose names are UTF-8 (ZIP), UTF-16 (RAR, LHA) or code
// page 932 (LHA): every name arrives whole, as UTF-8, in the C locale and with no locale
// variables at all.
TEST(InsideE2eTest, NamesOfEveryCharsetArriveWhole) {
  const std::string dir = ZARF_SOURCE_DIR "/tests/fixtures/libarchive";
  struct Case {
    std::string file;
    std::vector<std::string> members;
  };
  const Case cases[] = {
      {"test_read_format_zip_7075_utf8_paths.zip",
       {"File 1.txt", "File 2 - \xC3\xB6.txt", "File 3 - \xC3\xA4.txt", "File 4 - xx.txt"}},
      {"test_read_format_rar_unicode.rar",
       {"\xE8\xA1\xA8\xE3\x81\xA0\xE3\x82\x88/\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84"
        "\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80/\xE6\x96\xB0\xE8\xA6\x8F"
        "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 \xE3\x83\x89\xE3\x82\xAD"
        "\xE3\x83\xA5\xE3\x83\xA1\xE3\x83\xB3\xE3\x83\x88.txt",
        "\xE8\xA1\xA8\xE3\x81\xA0\xE3\x82\x88/\xE6\xBC\xA2\xE5\xAD\x97\xE9\x95\xB7"
        "\xE3\x81\x84\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE5\x90\x8D"
        "long-filename-in-\xE6\xBC\xA2\xE5\xAD\x97.txt",
        "abcdefghijklmnopqrs\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt"}},
      {"test_read_format_lha_filename_cp932.lzh",
       {"\xE6\xBC\xA2\xE5\xAD\x97.txt", "\xE8\xA1\xA8.txt"}},
      {"test_read_format_lha_filename_utf16.lzh",
       {"\xC3\x9C\xC3\x96\xC3\x84\xC3\xBC\xC3\xB6\xC3\xA4/\xC3\xA4\xC3\xB6\xC3\xBC"
        "\xC3\x84\xC3\x96\xC3\x9C.txt",
        "\xC3\x9C\xC3\x96\xC3\x84\xC3\xBC\xC3\xB6\xC3\xA4/\xE3\x83\x86\xE3\x82\xB9"
        "\xE3\x83\x88.txt",
        "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88/\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96"
        "\xC3\x9C.txt",
        "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C.txt"}},
  };
  for (const char* wrapper : {"", "env -i"}) {
    for (const Case& c : cases) {
      std::string want = c.file + "\t\n";
      for (const std::string& member : c.members) want += c.file + "//" + member + "\t\n";
      EXPECT_EQ(RunScan(dir, "-z " + c.file + " | tail -n +2 | cut -f1,7", wrapper).out, want)
          << c.file << " " << wrapper;
    }
  }
}

// A walk that passes its time limit costs its container one limit row (behind the rows made
// so far), and the scan goes on: the next container's rows are whole, from a fresh helper.
TEST(InsideE2eTest, AWalkPastItsLimitCostsOneRow) {
  ScratchDir scratch;
  MakeNested(scratch);
  fs::copy_file(ZARF_SOURCE_DIR "/scan/testdata/BOMB.BIN.bz2", scratch.path() + "/BOMB.BIN.bz2");
  // The expansion limits lifted: the 1 GiB inside takes seconds to read.
  ScanRun run = RunScan(scratch.path(),
                        "-z -j 1 --walk-time 1 --max-ratio 1000000000 --max-expansion 1TiB "
                        "--max-member 64 BOMB.BIN.bz2 FILES.ZIP | cut -f1,7");
  EXPECT_EQ(run.out,
            "path\terror\n"
            "BOMB.BIN.bz2\t\n"
            "BOMB.BIN.bz2//\tlimit\n"
            "FILES.ZIP\t\n"
            "FILES.ZIP//BBS.TGZ\t\n"
            "FILES.ZIP//BBS.TGZ//ARC521.ARC\t\n"
            "FILES.ZIP//BBS.TGZ//LH6.LZH\t\n"
            "FILES.ZIP//BBS.TGZ//LH6.LZH//liesmich.txt\t\n");
  EXPECT_EQ(run.exit_code, 0);
}

// Archives of libarchive's test suite on which its reader runs away (the same header failing
// forever, a Rock Ridge loop allocating gigabytes, an unbounded allocation), in a folder with
// others: each costs its container a row or two, and every other file has all of its rows. What
// the last two end with depends on the helper's memory (a failed read, or the helper's end).
TEST(InsideE2eTest, ReadersThatRunAwayCostAFewRows) {
  ZARF_REQUIRE_TOOLS("tar", "zip");
  ScratchDir scratch;
  MakeNested(scratch);
  const std::string fixtures = ZARF_SOURCE_DIR "/tests/fixtures/libarchive/test_read_format_";
  for (const char* name :
       {"rar5_dirdata.rar", "rar_unbound_staticdata.rar", "iso_rockridge_ce_loop.iso.Z"}) {
    fs::copy_file(fixtures + name, scratch.path() + "/" + name);
  }
  fs::copy_file(kSamples + "arj_dos.arj", scratch.path() + "/A.ARJ");
  // The helper's address space kept small: the image's loop reaches it sooner. A scan that
  // would not end is ended.
  ScanRun run = RunScan(scratch.path(), "-z -j 2 --walk-memory 256MiB . | head -c 1M | cut -f1,7",
                        "timeout 60");
  std::string rest;
  std::map<std::string, int> rows;  // of the two, by file
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    bool theirs = false;
    for (const char* file : {"./iso_rockridge_ce_loop.iso.Z", "./rar_unbound_staticdata.rar"}) {
      if (!line.starts_with(file)) continue;
      ++rows[file];
      theirs = true;
    }
    if (!theirs) rest += line + "\n";
  }
  EXPECT_EQ(rest,
            "path\terror\n"
            "./A.ARJ\t\n"
            "./A.ARJ//liesmich.txt\t\n"
            "./A.ARJ//kurz.txt\t\n"
            "./FILES.ZIP\t\n"
            "./FILES.ZIP//BBS.TGZ\t\n"
            "./FILES.ZIP//BBS.TGZ//ARC521.ARC\t\n"
            "./FILES.ZIP//BBS.TGZ//ARC521.ARC//leer.txt\t\n"
            "./FILES.ZIP//BBS.TGZ//ARC521.ARC//liesmich.txt\t\n"
            "./FILES.ZIP//BBS.TGZ//LH6.LZH\t\n"
            "./FILES.ZIP//BBS.TGZ//LH6.LZH//liesmich.txt\t\n"
            "./rar5_dirdata.rar\t\n"
            "./rar5_dirdata.rar//\tread-failed\n");
  EXPECT_EQ(rows, (std::map<std::string, int>{{"./iso_rockridge_ce_loop.iso.Z", 2},
                                              {"./rar_unbound_staticdata.rar", 2}}))
      << run.out;
  EXPECT_EQ(run.exit_code, 0);
}

// The bounds on entries and rows reach the walk: the row past them is a limit row of no
// member, and the scan goes on with the next file.
TEST(InsideE2eTest, MemberAndRowBoundOptions) {
  ZARF_REQUIRE_TOOLS("tar", "zip");
  ScratchDir scratch;
  MakeNested(scratch);
  fs::copy_file(kSamples + "zip_deflate.zip", scratch.path() + "/Z.ZIP");
  const std::string z = "Z.ZIP\t\nZ.ZIP//liesmich.txt\t\n";
  struct Case {
    std::string args;
    std::string want;
  };
  const Case cases[] = {
      // The ARC's two members are one too many.
      {"--max-members 1",
       "FILES.ZIP\t\nFILES.ZIP//BBS.TGZ\t\nFILES.ZIP//BBS.TGZ//ARC521.ARC\t\n"
       "FILES.ZIP//BBS.TGZ//ARC521.ARC//leer.txt\t\n"
       "FILES.ZIP//BBS.TGZ//ARC521.ARC//\tlimit\n" +
           z + "Z.ZIP//\tlimit\n"},
      {"--max-rows 2",
       "FILES.ZIP\t\nFILES.ZIP//BBS.TGZ\t\nFILES.ZIP//BBS.TGZ//ARC521.ARC\t\n"
       "FILES.ZIP//BBS.TGZ//ARC521.ARC//\tlimit\n" +
           z + "Z.ZIP//kurz.txt\t\n"},
  };
  for (const Case& c : cases) {
    ScanRun run = RunScan(scratch.path(), "-z " + c.args + " FILES.ZIP Z.ZIP | cut -f1,7");
    EXPECT_EQ(run.out, "path\terror\n" + c.want) << c.args;
    EXPECT_EQ(run.exit_code, 0) << c.args;
  }
}

// A helper that dies by a signal leaves no core file: its memory holds the members' bytes. Here
// the run allows cores, the kernel writes them into the working directory, and the helper gets
// SIGSEGV from outside while it walks (the walk's time limit, SIGXCPU, dumps core alike).
TEST(InsideE2eTest, AHelperThatDiesLeavesNoCore) {
  std::string pattern;
  if (FILE* f = std::fopen("/proc/sys/kernel/core_pattern", "r")) {
    char line[256] = {};
    if (std::fgets(line, sizeof line, f) != nullptr) pattern = line;
    std::fclose(f);
  }
  if (pattern.rfind("core", 0) != 0 || pattern.find('/') != std::string::npos) {
    GTEST_SKIP() << "the kernel writes cores elsewhere here: " << pattern;
  }
  ScratchDir scratch;
  fs::copy_file(ZARF_SOURCE_DIR "/scan/testdata/BOMB.BIN.bz2", scratch.path() + "/BOMB.BIN.bz2");
  // The expansion limits lifted, the 1 GiB inside takes seconds to walk: time to find the
  // helper (the scan's child) and end it.
  const std::string run =
      "cd '" + scratch.path() +
      "' && ulimit -c unlimited && { LC_ALL=C '" ZARF_SCAN_BINARY
      "' -q -z -j 1 --max-ratio 1000000000 --max-expansion 1TiB --max-member 64 BOMB.BIN.bz2 "
      ">rows.tsv & scan=$!; helper=; for i in $(seq 100); do "
      "helper=$(cat /proc/$scan/task/*/children 2>/dev/null); "
      "[ -n \"$helper\" ] && break; sleep 0.05; done; sleep 0.5; "
      "kill -SEGV $helper; wait $scan; }; cut -f1,7 rows.tsv >errors.tsv";
  ASSERT_EQ(std::system(run.c_str()), 0);
  EXPECT_EQ(zarf::testing::ReadFileBytes(scratch.path() + "/errors.tsv"),
            "path\terror\nBOMB.BIN.bz2\t\nBOMB.BIN.bz2//\tcontainer-failed\n");
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
  }
}

TEST(InsideE2eTest, BadUsage) {
  ScratchDir scratch;
  for (const char* args : {"-z --depth 0 .", "-z --depth x .", "-z --max-member lots .",
                           "-z --max-ratio 0 .", "-z --walk-time 0 .", "-z --walk-memory x .",
                           "-z --max-members 0 .", "-z --max-rows x ."}) {
    EXPECT_EQ(RunScan(scratch.path(), args).exit_code, 2) << args;
  }
}

}  // namespace

// A folder of every input that ran a walk away or lost rows before: readers that run away, an
// image of millions of small allocations, a bomb, stacked and nested compressions, an xz whose
// dictionary (1.5 GiB) is too large for the helper's 256 MiB, next to plain files. The scan ends,
// every input has its own row, once and in order, the hostile ones a bounded number of member rows,
// the plain ones all of theirs, and the exit status says every file was read.
TEST(InsideE2eTest, AFolderOfHostileInputsEndsWithEveryInputsRow) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the helpers' limit";
#endif
  ZARF_REQUIRE_TOOLS("gzip", "zip", "timeout");
  ScratchDir scratch;
  const std::string& dir = scratch.path();
  const std::string fixtures = ZARF_SOURCE_DIR "/tests/fixtures/";
  for (const char* name :
       {"test_read_format_rar5_dirdata.rar", "test_read_format_rar_unbound_staticdata.rar",
        "test_read_format_iso_rockridge_ce_loop.iso.Z"}) {
    fs::copy_file(fixtures + "libarchive/" + name, dir + "/" + name);
  }
  fs::copy_file(fixtures + "walk/iso_many_small_allocations.iso", dir + "/SMALL.ISO");
  fs::copy_file(fixtures + "walk/huge_dictionary.xz", dir + "/DICT.XZ");
  fs::copy_file(ZARF_SOURCE_DIR "/scan/testdata/BOMB.BIN.bz2", dir + "/BOMB.BIN.bz2");
  fs::copy_file(kSamples + "arj_dos.arj", dir + "/A.ARJ");
  fs::copy_file(kSamples + "zip_deflate.zip", dir + "/Z.ZIP");
  ASSERT_TRUE(Sh(dir,
                 "printf 'no archive\\n' >TEXT.TXT && gzip -c A.ARJ | gzip -c >A.ARJ.gz.gz"
                 " && zip -q -X -0 INNER.ZIP Z.ZIP && zip -q -X -0 OUTER.ZIP INNER.ZIP"));
  const std::vector<std::string> inputs = {"./A.ARJ",
                                           "./A.ARJ.gz.gz",
                                           "./BOMB.BIN.bz2",
                                           "./DICT.XZ",
                                           "./INNER.ZIP",
                                           "./OUTER.ZIP",
                                           "./SMALL.ISO",
                                           "./TEXT.TXT",
                                           "./Z.ZIP",
                                           "./test_read_format_iso_rockridge_ce_loop.iso.Z",
                                           "./test_read_format_rar5_dirdata.rar",
                                           "./test_read_format_rar_unbound_staticdata.rar"};
  ScanRun run = RunScan(dir, "-z -j 4 --walk-memory 256MiB . | cut -f1,7", "timeout 120");
  std::vector<std::string> tops;
  std::map<std::string, std::vector<std::string>> members;  // path and error, by input
  std::istringstream lines(run.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));  // the header
  while (std::getline(lines, line)) {
    const std::size_t members_at = line.find("//");
    if (members_at == std::string::npos) {
      tops.push_back(line.substr(0, line.find('\t')));
      EXPECT_EQ(line.substr(line.find('\t')), "\t") << line;  // every input was read
    } else {
      members[line.substr(0, members_at)].push_back(line.substr(members_at + 2));
    }
  }
  EXPECT_EQ(tops, inputs) << run.out;
  for (const auto& [input, rows] : members) EXPECT_LE(rows.size(), 8u) << input;
  // The plain containers have all their rows, the stacked compression every layer.
  using Rows = std::vector<std::string>;
  EXPECT_EQ(members["./Z.ZIP"], (Rows{"liesmich.txt\t", "kurz.txt\t"}));
  EXPECT_EQ(members["./OUTER.ZIP"],
            (Rows{"INNER.ZIP\t", "INNER.ZIP//Z.ZIP\t", "INNER.ZIP//Z.ZIP//liesmich.txt\t",
                  "INNER.ZIP//Z.ZIP//kurz.txt\t"}));
  EXPECT_EQ(members["./A.ARJ.gz.gz"],
            (Rows{"A.ARJ.gz\t", "A.ARJ.gz//A.ARJ\t", "A.ARJ.gz//A.ARJ//liesmich.txt\t",
                  "A.ARJ.gz//A.ARJ//kurz.txt\t"}));
  EXPECT_EQ(members["./A.ARJ"], (Rows{"liesmich.txt\t", "kurz.txt\t"}));
  EXPECT_EQ(members["./BOMB.BIN.bz2"], (Rows{"BOMB.BIN\tlimit"}));
  EXPECT_EQ(members["./DICT.XZ"], (Rows{"\tlimit"})) << run.out;
  EXPECT_EQ(members["./test_read_format_rar5_dirdata.rar"], (Rows{"\tread-failed"}));
  EXPECT_EQ(run.exit_code, 0) << run.out;
}

// Every member of the DOS fixtures (tests/fixtures/dos/) gets its row: its name, the size of the
// bytes the archiver was given (expected/ and members/ hold them), the type zarf gives those
// bytes, and no error; a garbled (encrypted) member is unsupported with its size, and a
// self-extractor's archive is entered at its offset.
TEST(InsideE2eTest, EveryMemberOfTheDosArchives) {
  const std::string dos = ZARF_SOURCE_DIR "/tests/fixtures/dos/";
  const std::vector<std::string> arj = {"TEXT.TXT", "DATA.BIN", "SHORT.TXT", "EMPTY.DAT",
                                        "DOCS/README.TXT"};
  const std::vector<std::string> lzh = {"TEXT.TXT", "DATA.BIN", "SHORT.TXT", "DOCS/README.TXT"};
  const std::vector<std::string> three = {"TEXT.TXT", "DATA.BIN", "SHORT.TXT"};
  std::vector<std::string> old;  // oldzip.zip: METHOD/FILE
  for (const char* m : {"reduce1", "reduce2", "reduce3", "reduce4"}) {
    for (const char* f : {"CRUNCH.TXT", "PACKED.TXT"}) old.push_back(std::string(m) + "/" + f);
  }
  for (const char* m : {"implode0", "implode2", "implode4", "implode6"}) {
    old.push_back(std::string(m) + "/CRUNCH.TXT");
  }
  old.push_back("implode6/PACKED.TXT");
  old.insert(old.begin(), {"shrink/CRUNCH.TXT", "shrink/LZWFULL.TXT"});
  struct Case {
    std::string file;
    std::string sources;               // the folder of the members' bytes
    std::vector<std::string> members;  // in archive order
    std::string error = "";            // of every member
  };
  const Case cases[] = {
      {"methods.arc",
       "expected/",
       {"CRUNCH.TXT", "EMPTY.TXT", "PACKED.TXT", "SQUEEZE.TXT", "STORED.TXT"}},
      {"oldcrunch.arc", "expected/", {"OLDCRUN.TXT", "PACKED.TXT", "SQUEEZE.TXT"}},
      {"squashed.arc", "expected/", {"CRUNCH.TXT", "PACKED.TXT"}},
      {"zoo.zoo",
       "expected/",
       {"docs/old/Stored file.txt", "CRUNCH.TXT", "LZWFULL.TXT", "PACKED.TXT"}},
      {"oldzip.zip", "expected/", old},
      {"arj/m0.arj", "members/", arj},
      {"arj/m1.arj", "members/", arj},
      {"arj/m2.arj", "members/", arj},
      {"arj/m3.arj", "members/", arj},
      {"arj/m4.arj", "members/", arj},
      {"arj/sfx.exe", "members/", arj},
      {"arj/garbled.arj", "members/", {"SHORT.TXT", "TEXT.TXT"}, "unsupported"},
      {"lzh/lh0.lzh", "members/", three},
      {"lzh/lh1_l0.lzh", "members/", lzh},
      {"lzh/lh4_l1.lzh", "members/", lzh},
      {"lzh/lh5.lzh", "members/", arj},
      {"lzh/lh6.lzh", "members/", arj},
      {"lzh/lh7.lzh", "members/", arj},
      {"lzh/lh6_l3.lzh", "members/", lzh},
      {"lzh/lz5_l0.lzh", "members/", three},
      {"lzh/lzs_l0.lzh", "members/", three},
      {"lzh/sfx.exe", "members/", arj},
  };
  for (const Case& c : cases) {
    ScanRun run = RunScan(dos, "-z --format jsonl " + c.file);
    std::vector<nlohmann::json> rows;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(rows.size(), c.members.size() + 1) << c.file << "\n" << run.out;
    for (std::size_t i = 0; i < c.members.size(); ++i) {
      const nlohmann::json& row = rows[i + 1];
      const std::string& member = c.members[i];
      // ZOO's stored member has a long name; its bytes are STORED.TXT's.
      const std::string source = dos + c.sources +
                                 (member.starts_with("docs/") ? "STORED.TXT"
                                  : c.sources == "expected/"  ? member.substr(member.find('/') + 1)
                                                              : member);
      EXPECT_EQ(row["path"], c.file + "//" + member) << c.file;
      EXPECT_EQ(row["size"], fs::file_size(source)) << c.file << "//" << member;
      if (c.error.empty()) {
        EXPECT_TRUE(row["error"].is_null()) << c.file << "//" << member;
        RunResult zarf = RunZarf({source});
        EXPECT_EQ(row["errorlevel"], zarf.exit_code) << c.file << "//" << member;
      } else {
        EXPECT_EQ(row["error"], c.error) << c.file << "//" << member;
      }
    }
  }
}

// A member that is itself a DOS archive is entered in turn and has its type: an ARC in an ARC
// is ARC, a PKLITE'd program in an ARJ gets its packer.
TEST(InsideE2eTest, DosArchivesInDosArchives) {
  ZARF_REQUIRE_TOOLS("arc", "arj");
  ScratchDir scratch;
  fs::copy_file(kSamples + "crunched.arc", scratch.path() + "/INNER.ARC");
  std::string exe(200, '\0');
  exe.replace(0, 6, std::string("MZ\xC8\x00\x01\x00", 6));  // 200 bytes, one page: all image
  exe.replace(48, zarf::testing::packer::kPklite150.size(), zarf::testing::packer::kPklite150);
  std::ofstream(scratch.path() + "/PROG.EXE", std::ios::binary) << exe;
  ASSERT_TRUE(Sh(scratch.path(), "arc a OUTER.ARC INNER.ARC && arj a -y PROG.ARJ PROG.EXE"));
  ScanRun run = RunScan(scratch.path(), "-z --format csv OUTER.ARC PROG.ARJ | cut -d, -f1-6");
  EXPECT_EQ(run.out,
            "path,errorlevel,type,unpacker,exe,packer\n"
            "OUTER.ARC,6,Arc,PAK.EXE,false,\n"
            "OUTER.ARC//INNER.ARC,6,Arc,PAK.EXE,false,\n"
            "OUTER.ARC//INNER.ARC//leer.txt,200,unknown,none or unknown,false,\n"
            "OUTER.ARC//INNER.ARC//liesmich.txt,200,unknown,none or unknown,false,\n"
            "PROG.ARJ,4,ARJ,ARJ.EXE,false,\n"
            "PROG.ARJ//PROG.EXE,200,unknown,none or unknown,true,"
            "Packed with PKLITE 1.5 | mark removed\n");
  RunResult prog = RunZarf({scratch.path() + "/PROG.EXE"});
  EXPECT_NE(prog.out.find("PKLITE 1.5"), std::string::npos) << "zarf says so of the program";
}
