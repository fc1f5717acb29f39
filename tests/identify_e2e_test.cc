// End-to-end tests of zarf-identify: the built binary's exact output, messages and exit statuses,
// its fallback command, its answers against zarf-scan's rows, and the registry script of the
// README run the way Archivematica runs an identification command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixture_files.h"
#include "tests/test_util.h"

namespace zarf::testing {
namespace {

const std::string kIdentify = ZARF_IDENTIFY_BINARY;
const std::string kUsage = "usage: zarf-identify [--fallback CMD] [--] FILE\n";

// Runs `program` with `args`, in the folder `cwd`, with `env` ("NAME=VALUE") added to the
// environment. RunZarf runs a wrapper, then zarf and the arguments: the small shell script of
// this wrapper drops zarf for the program.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd = ".", const std::vector<std::string>& env = {}) {
  std::vector<std::string> command = {"env"};
  command.insert(command.end(), env.begin(), env.end());
  command.insert(
      command.end(),
      {"/bin/sh", "-c", "p=$1; cd \"$2\" && shift 3 && exec \"$p\" \"$@\"", "sh", program, cwd});
  return RunZarf(args, command);
}

RunResult Identify(const std::vector<std::string>& args, const std::string& cwd = ".") {
  return RunProgram(kIdentify, args, cwd);
}

void WriteScript(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0755);
}

// The one token: the PUID, else ZARF's id; exit 1 with nothing on standard output and one line
// on standard error saying why for a file unknown, missing or not regular.
TEST(IdentifyE2eTest, PrintsOneTokenOrSaysWhyNot) {
  ScratchDir dir;
  const std::string folder = dir.path() + "/folder";
  std::filesystem::create_directory(folder);
  const struct {
    std::string name, bytes, out, err;
    int exit_code;
  } cases[] = {
      {"a.zip", "PK\x03\x04" + std::string(40, 'x'), "x-fmt/263\n", "", 0},
      {"b.ha", "HA" + std::string(40, 'x'), "zarf-type/21\n", "", 0},
      {"-c.exe", Bytes({'M', 'Z', 0, 0, 2, 0}) + std::string(1018, '\0'), "x-fmt/409\n", "", 0},
      {"pe32.exe", Program(PeHeader(0x10B)), "fmt/899\n", "", 0},
      {"pe64.exe", Program(PeHeader(0x20B)), "fmt/900\n", "", 0},
      {"ne.exe", Program("NE\x05\x0A"), "x-fmt/410\n", "", 0},
      {"d.txt", "plain text, no archive at all", "", "unknown type", 1},
      {"e.bin", "", "", "unknown type", 1},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write(c.name, c.bytes);
    RunResult run = Identify({path});
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, c.err.empty() ? "" : "zarf-identify: " + c.err + ": " + path + "\n")
        << c.name;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
  }
  // No other program runs: neither a zarf-scan on PATH nor the one ZARF_SCAN names.
  RunResult alone = RunProgram(kIdentify, {dir.path() + "/a.zip"}, ".",
                               {"PATH=/nonexistent", "ZARF_SCAN=/bin/false"});
  EXPECT_EQ(alone.out, "x-fmt/263\n");
  EXPECT_EQ(alone.err, "");
  EXPECT_EQ(alone.exit_code, 0);

  const struct {
    std::string path, err;
  } failures[] = {
      {dir.path() + "/gone.zip", "No such file or directory"},
      {dir.path() + "/a.zip/inside", "Not a directory"},
      {folder, "not a regular file"},
      {"", "No such file or directory"},
  };
  for (const auto& f : failures) {
    RunResult run = Identify({f.path});
    EXPECT_EQ(run.out, "") << f.path;
    EXPECT_EQ(run.err, "zarf-identify: " + f.err + ": " + f.path + "\n") << f.path;
    EXPECT_EQ(run.exit_code, 1) << f.path;
  }
}

// A file that cannot be looked at (its folder refused) or opened (itself refused): the reason
// from the system, exit 1.
TEST(IdentifyE2eTest, SaysWhyAFileCannotBeOpened) {
  ScratchDir dir;
  const std::string path = dir.Write("a.zip", "PK\x03\x04" + std::string(40, 'x'));
  ScratchDir bin;
  ::chmod(bin.path().c_str(), 0755);
  const std::string program = bin.path() + "/zarf-identify";
  std::filesystem::copy_file(kIdentify, program);
  auto answer = [&](mode_t folder, mode_t file) {
    ::chmod(dir.path().c_str(), folder);
    ::chmod(path.c_str(), file);
    // A copy of the program, run from "/": the unprivileged user may not enter the build's own
    // folder (in root's home on a fresh machine).
    std::optional<std::string> got = AnswerAsUnprivileged([&] {
      RunResult run = RunProgram(program, {path}, "/");
      return run.out + "|" + run.err + "|" + std::to_string(run.exit_code);
    });
    ::chmod(dir.path().c_str(), 0700);
    ::chmod(path.c_str(), 0644);
    return got;
  };
  for (const auto& [folder, file] : {std::pair<mode_t, mode_t>{0700, 0644}, {0755, 0}}) {
    std::optional<std::string> refused = answer(folder, file);
    ASSERT_TRUE(refused) << "could not run as an unprivileged user";
    EXPECT_EQ(*refused, "|zarf-identify: Permission denied: " + path + "\n|1") << folder;
  }
}

// Options: --help prints the usage and is no file name; "--" ends the options, so that a file
// named like one is identified; any other argument, even one that starts with "-", is the file.
TEST(IdentifyE2eTest, TakesItsOptionsAndOneFile) {
  ScratchDir dir;
  dir.Write("--help", "PK\x03\x04" + std::string(40, 'x'));
  dir.Write("-z", "HA" + std::string(40, 'x'));

  RunResult help = Identify({"--help"}, dir.path());
  EXPECT_EQ(help.out.substr(0, kUsage.size()), kUsage);
  EXPECT_NE(help.out.find("--fallback CMD"), std::string::npos);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.exit_code, 0);

  const struct {
    std::vector<std::string> args;
    std::string out;
  } files[] = {
      {{"--", "--help"}, "x-fmt/263\n"},
      {{"-z"}, "zarf-type/21\n"},
      {{"--fallback", "false", "--", "-z"}, "zarf-type/21\n"},
      {{"--fallback=false", "-z"}, "zarf-type/21\n"},
  };
  for (const auto& f : files) {
    RunResult run = Identify(f.args, dir.path());
    EXPECT_EQ(run.out, f.out) << f.args.front();
    EXPECT_EQ(run.err, "") << f.args.front();
    EXPECT_EQ(run.exit_code, 0) << f.args.front();
  }

  const struct {
    std::vector<std::string> args;
    std::string reason;
  } bad[] = {
      {{}, "no file"},
      {{"--"}, "no file"},
      {{"a", "b"}, "one file only"},
      {{"--fallback"}, "--fallback needs a command"},
      {{"--fallback", "x"}, "no file"},
      {{"--fallback", "", "a"}, "--fallback: no command"},
      {{"--fallback= \t", "a"}, "--fallback: no command"},
      {{"--fallback", "sf 'a", "a"}, "--fallback: unterminated quote or backslash"},
      {{"--fallback", "sf \"a\\\"", "a"}, "--fallback: unterminated quote or backslash"},
      {{"--fallback", "sf \\", "a"}, "--fallback: unterminated quote or backslash"},
  };
  for (const auto& b : bad) {
    RunResult run = Identify(b.args, dir.path());
    EXPECT_EQ(run.out, "") << b.reason;
    EXPECT_EQ(run.err, "zarf-identify: " + b.reason + "\n" + kUsage) << b.reason;
    EXPECT_EQ(run.exit_code, 2) << b.reason;
  }
}

// --fallback CMD runs CMD, its words split with the shell's quoting but no shell, with the file
// last, only for a file that ZARF does not know; its output and exit status are passed on, and
// a failure adds one line on why.
TEST(IdentifyE2eTest, HandsAnUnknownFileToTheFallback) {
  ScratchDir dir;
  const std::string text = dir.Write("d.txt", "plain text, no archive at all");
  const std::string zip = dir.Write("a.zip", "PK\x03\x04" + std::string(40, 'x'));
  const std::string tool = dir.path() + "/tool";
  // Prints its arguments one a line; "fail N" exits N after a word on stderr, "kill" dies.
  WriteScript(tool,
              "#!/bin/sh\n"
              "case $1 in fail) echo \"tool: gave up\" >&2; exit \"$2\";; kill) kill -9 $$;; esac\n"
              "printf '[%s]\\n' \"$@\"\n");

  const struct {
    std::string command, path, out, err;
    int exit_code;
  } cases[] = {
      {tool, text, "[" + text + "]\n", "", 0},
      {tool + " 'two words' \"a \\\"quoted\\\" \\$x\" b\\ c $HOME", text,
       "[two words]\n[a \"quoted\" $x]\n[b c]\n[$HOME]\n[" + text + "]\n", "", 0},
      {tool, zip, "x-fmt/263\n", "", 0},
      {tool, dir.path() + "/gone", "", "zarf-identify: No such file or directory", 1},
      {tool + " fail 1", text, "",
       "tool: gave up\nzarf-identify: unknown type, fallback failed with exit status 1", 1},
      {tool + " fail 3", text, "",
       "tool: gave up\nzarf-identify: unknown type, fallback failed with exit status 3", 3},
      {tool + " kill", text, "", "zarf-identify: unknown type, fallback killed by signal 9", 1},
      {dir.path() + "/none", text, "",
       "zarf-identify: unknown type, fallback failed: cannot run " + dir.path() +
           "/none: No such file or directory",
       1},
      {"no-such-command-on-path", text, "",
       "zarf-identify: unknown type, fallback failed: cannot run no-such-command-on-path: No "
       "such file or directory",
       1},
  };
  for (const auto& c : cases) {
    RunResult run = Identify({"--fallback", c.command, c.path});
    EXPECT_EQ(run.out, c.out) << c.command;
    EXPECT_EQ(run.err, c.err.empty() ? "" : c.err + ": " + c.path + "\n") << c.command;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.command;
  }
}

// The answer is zarf-scan's for the same file: its row's PUID, else its id, and exit 1 with
// nothing on standard output where the row has an error or neither (ZARF_SCAN is not used).
TEST(IdentifyE2eTest, AnswersAsTheScannersRowDoes) {
#ifndef ZARF_SCAN_BINARY
  GTEST_SKIP() << "zarf-scan is not built (ZARF_SCAN=OFF)";
#else
  std::vector<std::string> files;
  for (const char* folder : {"/tests/samples", "/tests/fuzz/corpus/report_fuzzer"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(ZARF_SOURCE_DIR + std::string(folder))) {
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> args = {"--quiet", "--no-recurse", "--format", "tsv", "--"};
  args.insert(args.end(), files.begin(), files.end());
  RunResult scan = RunProgram(ZARF_SCAN_BINARY, args);
  ASSERT_EQ(scan.exit_code, 0) << scan.err;
  std::istringstream rows(scan.out);
  std::string line;
  std::getline(rows, line);  // the header
  std::size_t known = 0;
  for (const std::string& file : files) {
    ASSERT_TRUE(std::getline(rows, line)) << file;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    ASSERT_GT(fields.size(), 11u) << line;
    ASSERT_EQ(fields[0], file);
    // 6 error, 10 id, 11 puid.
    const std::string token =
        fields[6].empty() ? (fields[11].empty() ? fields[10] : fields[11]) : "";
    RunResult run = Identify({"--", file});
    EXPECT_EQ(run.out, token.empty() ? "" : token + "\n") << file;
    EXPECT_EQ(run.exit_code, token.empty() ? 1 : 0) << file;
    known += !token.empty();
  }
  // Both kinds are among the files.
  EXPECT_GT(known, 10u);
  EXPECT_GT(files.size() - known, 10u);
#endif
}

// The README's Script of the identification command, run as Archivematica runs one: it writes
// "#!/bin/bash\n" and the Script to a file of mode 0770 and runs it with the file's path;
// exit status 0 is an identification, whose output, stripped, is looked up as a PUID (the
// command's Configuration "PUID"), any other status a failed one. The stand-in sf answers with
// what the real Siegfried printed for the same files (tests/fixtures/siegfried/).
TEST(IdentifyE2eTest, TheReadmesRegistryScriptAnswersAsArchivematicaReadsIt) {
  const std::string readme = ReadFileBytes(ZARF_SOURCE_DIR "/README.md");
  const std::size_t marker = readme.find("<!-- the registry script:");
  ASSERT_NE(marker, std::string::npos) << "README.md lost the registry script's marker";
  const std::size_t start = readme.find("```\n", marker) + 4;
  const std::size_t end = readme.find("\n```\n", start);
  ASSERT_NE(end, std::string::npos);
  const std::string script = readme.substr(start, end + 1 - start);

  ScratchDir dir;
  std::filesystem::create_directory(dir.path() + "/bin");
  const std::string fixtures = ZARF_SOURCE_DIR "/tests/fixtures/siegfried/";
  WriteScript(
      dir.path() + "/bin/sf",
      "#!/bin/sh\n"
      "[ $# = 4 ] && [ \"$1 $2 $3\" = '-nr -json --' ] || { echo \"sf: $*\" >&2; exit 9; }\n"
      "case ${4##*/} in\n"
      "  a.png) cat '" +
          fixtures +
          "unknown.json' ;;\n"
          "  b.txt) cat '" +
          fixtures +
          "plain-text.json' ;;\n"
          "  c*) cat '" +
          fixtures +
          "quoted-name.json' ;;\n"
          "  *) echo \"[FATAL] file access error for $4\" >&2; exit 1 ;;\n"
          "esac\n");
  const std::string command = dir.path() + "/command";
  WriteScript(command, "#!/bin/bash\n" + script);
  ::chmod(command.c_str(), 0770);
  const std::string path = "PATH=" + dir.path() +
                           "/bin:" + std::filesystem::path(kIdentify).parent_path().string() +
                           ":/usr/bin:/bin";

  const struct {
    std::string name, bytes, puid;
    int exit_code;
  } cases[] = {
      {"a.zip", "PK\x03\x04" + std::string(40, 'x'), "x-fmt/263", 0},  // ZARF's answer
      {"b.txt", "plain text, no archive at all\n", "x-fmt/111", 0},    // Siegfried's
      {"c \"id\":\"fmt-9\".txt", "a name that has quotes\n", "x-fmt/111", 0},
      {"a.png", Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}), "", 1},  // UNKNOWN
  };
  for (const auto& c : cases) {
    RunResult run = RunProgram(command, {dir.Write(c.name, c.bytes)}, ".", {path});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << ": " << run.err;
    std::string out = run.out;
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    EXPECT_EQ(out, c.puid) << c.name;
  }
  RunResult missing = RunProgram(command, {dir.path() + "/gone"}, ".", {path});
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.exit_code, 1);
}

}  // namespace
}  // namespace zarf::testing
