// End-to-end tests of zarf-scan: the built binary against the built zarf over every fixture, the
// same bytes for any number of jobs, the names and inputs that go wrong, and output that fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/fixture_files.h"
#include "tests/report_lines.h"
#include "tests/test_util.h"
#include "zarf/zarf.h"

namespace zarf::testing {
namespace {

// The sixteen columns of a scan row in the order they are written. Tests append rows to this
// constant, and the hash test cuts its final newline off to add a digest column behind "warning".
const std::string kTsvHeader =
    "path\terrorlevel\ttype\tunpacker\texe\tpacker\terror\tpath_b64\tsize\tmodified\tid\tpuid\t"
    "mime\toffset\tbasis\twarning\n";
// The same columns for CSV, where each record ends in CR LF, so a test that extends this header
// has to cut two bytes and not one.
const std::string kCsvHeader =
    "path,errorlevel,type,unpacker,exe,packer,error,path_b64,size,modified,id,puid,mime,offset,"
    "basis,warning\r\n";

using nlohmann::json;

// How to start zarf-scan, and where its standard streams go.
struct Launch {
  std::vector<std::string> args;
  std::string input;                       // written to standard input, a pipe
  bool keepInputOpen = false;              // the pipe stays open after the input until the run ends
  std::map<std::string, std::string> env;  // set in the child; an empty value unsets
  std::string outputPath;                  // standard output to this file instead of a pipe
  bool outputReaderGone = false;           // standard output a pipe whose reader is closed
  bool outputOnTerminal = false;           // standard output a pseudo-terminal
  bool errorOnTerminal = false;            // standard error a pseudo-terminal
  std::size_t interruptAfter = 0;  // a signal once this many bytes of output arrived (0: never)
  int interruptSignal = SIGINT;    // the signal interruptAfter sends
  std::vector<std::string> wrapper;
};

// What a pseudo-terminal received goes to `out` or `err` as the stream on it.
RunResult RunScan(const Launch& launch) {
  std::vector<std::string> command = launch.wrapper;
  command.push_back(ZARF_SCAN_BINARY);
  command.insert(command.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  int master = -1, slave = -1;
  if (launch.outputOnTerminal || launch.errorOnTerminal) {
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
      throw std::runtime_error("openpty");
  }
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    if (launch.outputOnTerminal) {
      ::dup2(slave, STDOUT_FILENO);
    } else if (!launch.outputPath.empty()) {
      int fd = ::open(launch.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, STDOUT_FILENO);
    } else {
      ::dup2(out_pipe[1], STDOUT_FILENO);
    }
    ::dup2(launch.errorOnTerminal ? slave : err_pipe[1], STDERR_FILENO);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1],
                   master, slave}) {
      if (fd > STDERR_FILENO) ::close(fd);
    }
    for (const auto& [name, value] : launch.env) {
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (slave >= 0) ::close(slave);
  if (launch.outputReaderGone || launch.outputOnTerminal || !launch.outputPath.empty()) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  if (launch.errorOnTerminal) {
    ::close(err_pipe[0]);
    err_pipe[0] = -1;
  }

  RunResult result;
  std::string_view input = launch.input;
  int in_fd = in_pipe[1];
  if (input.empty() && !launch.keepInputOpen) {
    ::close(in_fd);
    in_fd = -1;
  }
  // The pseudo-terminal carries standard output when it is on one, else standard error.
  std::string* terminal_sink = launch.outputOnTerminal ? &result.out : &result.err;
  int read_fds[3] = {out_pipe[0], err_pipe[0], master};
  std::string* sinks[3] = {&result.out, &result.err, terminal_sink};
  bool interrupted = false;
  for (;;) {
    std::vector<pollfd> fds;
    for (int fd : read_fds) fds.push_back({fd, POLLIN, 0});
    fds.push_back({!input.empty() ? in_fd : -1, POLLOUT, 0});
    if (std::all_of(fds.begin(), fds.end() - 1, [](const pollfd& p) { return p.fd < 0; })) break;
    // A run that writes nothing for a minute hangs: it is ended, and its exit status fails.
    int ready = ::poll(fds.data(), fds.size(), 60'000);
    if (ready == 0) ::kill(pid, SIGKILL);
    if (ready <= 0) continue;
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(read_fds[i]);
        read_fds[i] = -1;
      }
    }
    if (fds[3].fd >= 0 && fds[3].revents != 0) {
      ssize_t put = ::write(in_fd, input.data(), std::min<std::size_t>(input.size(), 65536));
      if (put > 0) input.remove_prefix(static_cast<std::size_t>(put));
      if (put < 0 || (input.empty() && !launch.keepInputOpen)) {
        ::close(in_fd);
        in_fd = -1;
        input = {};
      }
    }
    if (launch.interruptAfter > 0 && !interrupted && result.out.size() >= launch.interruptAfter) {
      ::kill(pid, launch.interruptSignal);
      interrupted = true;
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// For runs that need arguments alone: standard input is empty and closed, and both outputs are
// pipes.
RunResult RunScan(const std::vector<std::string>& args) {
  Launch launch;
  launch.args = args;
  return RunScan(launch);
}

// Splits at `end` and demands that the text finish with it. "a\nb\n" gives {"a", "b"}; "a\nb"
// gives {"a"} and fails the test, because `at` stops at 2 while the size is 3. Empty text gives no
// lines and no failure.
std::vector<std::string> Lines(const std::string& out, std::string_view end = "\n") {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // `at` moves behind each separator found, so after the loop it is the start of whatever has no
  // end of its own.
  for (std::size_t next; (next = out.find(end, at)) != std::string::npos; at = next + end.size()) {
    lines.push_back(out.substr(at, next - at));
  }
  // EXPECT, not ASSERT, since the function returns a value. The caller still gets the whole lines.
  EXPECT_EQ(at, out.size()) << "a cut last line";
  return lines;
}

// Relies on JSON escaping line breaks inside strings, so that a name with "\n" in it stays on one
// line. A line that is no JSON makes parse throw, which ends the test as failed.
std::vector<json> JsonRows(const std::string& out) {
  std::vector<json> rows;
  for (const std::string& line : Lines(out)) rows.push_back(json::parse(line));
  return rows;
}

// The report's Windows-1252 text as UTF-8, for the letters the report uses; the byte 81 is the
// code page 437 ü of "Geschützt".
std::string ReportTextAsUtf8(std::string_view text) {
  // 81 and FC both turn into the same UTF-8 letter, C3 BC, since the report mixes two code pages.
  static const std::map<unsigned char, std::string> kLetters = {
      {0x81, "\xC3\xBC"}, {0xC4, "\xC3\x84"}, {0xD6, "\xC3\x96"}, {0xDC, "\xC3\x9C"},
      {0xDF, "\xC3\x9F"}, {0xE4, "\xC3\xA4"}, {0xF6, "\xC3\xB6"}, {0xFC, "\xC3\xBC"}};
  std::string out;
  for (char c : text) {
    // char may be signed, in which case FC would be negative and pass the test below as ASCII.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else if (auto it = kLetters.find(b); it != kLetters.end()) {
      out += it->second;
    } else {
      // The byte is dropped from the result as well, so the failure names it while the remaining
      // text is still converted.
      ADD_FAILURE() << "a byte the test does not know: " << int{b} << " in " << text;
    }
  }
  return out;
}

// The vocabulary's columns of a JSON row, as TSV writes them.
std::string TsvVocabulary(const json& row) {
  // Rebuilds the last eight TSV columns from a JSON row, which ties the two formats to each other.
  // The row must hold all eight keys, because it is const and operator[] cannot add one.
  std::string out;
  for (const char* key : {"size", "modified", "id", "puid", "mime", "offset", "basis", "warning"}) {
    // Each key but the first puts a tab before itself, even when nothing has been written yet.
    // With a null size and a null time the text still begins with two tabs before the id, so the
    // columns do not shift.
    if (!out.empty() || std::string_view(key) != "size") out += "\t";
    const json& value = row[key];
    // A null adds nothing, which leaves an empty field between its tabs.
    if (value.is_number()) out += std::to_string(value.get<std::int64_t>());
    if (value.is_string()) out += value.get<std::string>();
  }
  return out;
}

TEST(ScanE2eTest, EveryFixtureAsZarfSaysInEveryFormatAndLanguage) {
  const std::vector<std::string> files = FixtureFiles();
  ASSERT_GT(files.size(), 100u);
  auto scan = [&files](std::vector<std::string> args) {
    args.insert(args.end(), files.begin(), files.end());
    return RunScan(args);
  };
  RunResult german = scan({"--format", "jsonl", "--lang", "de"});
  ASSERT_EQ(german.exit_code, 0) << german.err;
  EXPECT_EQ(german.err, "");
  RunResult english = scan({"--format", "jsonl", "--lang", "en"});
  ASSERT_EQ(english.exit_code, 0) << english.err;
  const std::vector<json> de = JsonRows(german.out);
  const std::vector<json> en = JsonRows(english.out);
  ASSERT_EQ(de.size(), files.size());
  ASSERT_EQ(en.size(), files.size());
  // TSV and CSV hold the same fields; the fixture names need no quoting.
  const std::vector<std::string> tsv = Lines(scan({"--lang", "de"}).out);
  const std::vector<std::string> csv = Lines(scan({"--format", "csv", "--lang", "de"}).out, "\r\n");
  ASSERT_EQ(tsv.size(), files.size() + 1);
  ASSERT_EQ(csv.size(), files.size() + 1);

  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    RunResult zarf = RunZarf({path});
    ReportParts parts;
    ASSERT_TRUE(ParseReport(zarf.out, path, &parts)) << path;
    const json& row = de[i];
    EXPECT_EQ(row["path"], path);
    EXPECT_EQ(row["errorlevel"], zarf.exit_code) << path;
    EXPECT_EQ(row["type"], ReportTextAsUtf8(parts.type)) << path;
    EXPECT_EQ(row["unpacker"], ReportTextAsUtf8(parts.hint)) << path;
    EXPECT_EQ(row["exe"], !parts.mark.empty()) << path;
    std::vector<std::string> packer;
    for (const std::string& line : parts.packer_lines) packer.push_back(ReportTextAsUtf8(line));
    EXPECT_EQ(row["packer"], packer) << path;
    EXPECT_TRUE(row["error"].is_null()) << path;
    EXPECT_TRUE(row["errno"].is_null()) << path;
    EXPECT_FALSE(row.contains("path_b64")) << path;

    // English: the same verdict, the library's English texts of it.
    Result library = Identify(std::filesystem::path(path));
    EXPECT_EQ(en[i]["errorlevel"], zarf.exit_code) << path;
    EXPECT_EQ(en[i]["exe"], row["exe"]) << path;
    EXPECT_EQ(en[i]["type"], TypeText(library, Language::kEnglish)) << path;
    EXPECT_EQ(en[i]["unpacker"], UnpackerText(library, Language::kEnglish)) << path;
    ASSERT_EQ(en[i]["packer"].size(), packer.size()) << path;
    EXPECT_EQ(en[i]["packer"], PackerTexts(library, Language::kEnglish)) << path;

    std::string joined;
    for (const std::string& line : packer) joined += (joined.empty() ? "" : " | ") + line;
    const std::string fields = std::to_string(zarf.exit_code) + "\t" + std::string(row["type"]) +
                               "\t" + std::string(row["unpacker"]) + "\t" +
                               (parts.mark.empty() ? "false" : "true") + "\t" + joined + "\t\t";
    // Today's columns first, then the vocabulary's.
    const std::string vocabulary = TsvVocabulary(row);
    EXPECT_EQ(tsv[i + 1], path + "\t" + fields + "\t" + vocabulary) << path;
    std::string csv_fields = fields + "\t" + vocabulary;
    std::replace(csv_fields.begin(), csv_fields.end(), '\t', ',');
    const std::size_t basis = csv_fields.find("byte match at ");
    if (basis != std::string::npos) {  // its comma quoted
      csv_fields.insert(basis, "\"");
      csv_fields.insert(csv_fields.find(',', csv_fields.find(", ", basis) + 1), "\"");
    }
    EXPECT_EQ(csv[i + 1], path + "," + csv_fields) << path;
    EXPECT_EQ(row["size"], std::filesystem::file_size(path)) << path;
    const int level = zarf.exit_code;
    EXPECT_EQ(row["id"], level <= 48 ? json("zarf-type/" + std::to_string(level)) : json()) << path;
    EXPECT_EQ(row["offset"].is_null(), level > 48) << path;
  }
}

// A tree of the fixtures under many names, in folders of their own, with names that need
// quoting in every format.
void CopyFixturesInto(const ScratchDir& dir, int folders) {
  // Writes every fixture into each of `folders` folders. The number at the front keeps names apart
  // when the odd endings repeat: folder 0 and folder 6 both end in "new\nline".
  const std::vector<std::string> files = FixtureFiles();
  // Between them a line break, a tab, a quote, a comma, a valid two-byte letter and a byte that is
  // no UTF-8, so each format's quoting and the base64 column come into play.
  const char* odd[] = {"new\nline", "tab\tbed", "quote\"d", "com,ma", "\xC3\xA4nd", "bad\xFF"};
  for (int f = 0; f < folders; ++f) {
    const std::string folder = std::to_string(f) + odd[f % std::size(odd)];
    // An ASSERT in a void helper leaves the helper alone. The calling test goes on with the
    // folders made so far.
    ASSERT_EQ(::mkdir((dir.path() + "/" + folder).c_str(), 0755), 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
      // The extension stays: some rows look at it.
      dir.Write(folder + "/" + std::to_string(i) + odd[i % std::size(odd)] +
                    std::filesystem::path(files[i]).extension().string(),
                ReadFileBytes(files[i]));
    }
  }
}

// The single job fixes the expected order. Sixteen jobs may finish files in any order, so equal
// bytes show that rows are put back in order before they are written.
TEST(ScanE2eTest, OneJobAndSixteenGiveTheSameBytes) {
  ScratchDir dir;
  CopyFixturesInto(dir, 12);
  for (const char* format : {"tsv", "csv", "jsonl"}) {
    RunResult one = RunScan({"-j", "1", "--format", format, dir.path()});
    RunResult sixteen = RunScan({"--jobs", "16", "--format", format, dir.path()});
    EXPECT_EQ(one.exit_code, 0) << format;
    EXPECT_EQ(sixteen.exit_code, 0) << format;
    // At least 12 folders with 100 files and 40 bytes a row, that is 48,000 bytes. Two outputs
    // that are equally empty would not pass.
    EXPECT_GT(one.out.size(), 12 * 100 * 40u) << format;
    // Compared with == inside EXPECT_TRUE, so a failure prints the format and not both outputs in
    // full.
    EXPECT_TRUE(one.out == sixteen.out) << format << ": the outputs differ";
  }
}

// The digests asked for, in the pass that reads the file, against coreutils' own: a key and a
// column each after the others, in their fixed order; none for a file not read; a bad list is
// bad usage.
TEST(ScanE2eTest, HashesOfEveryFileInEachFormat) {
  ZARF_REQUIRE_TOOLS("md5sum", "sha1sum", "sha256sum");
  ScratchDir dir;
  const std::string zip = dir.Write("a.zip", "PK\x03\x04" + std::string(40, 'x'));
  std::string big_bytes(5 << 20, '\0');
  for (std::size_t i = 0; i < big_bytes.size(); ++i) big_bytes[i] = static_cast<char>(i * 7 % 251);
  const std::string big = dir.Write("big.bin", big_bytes);
  auto digest = [](const char* tool, const std::string& path) {
    FILE* pipe = popen((std::string(tool) + " '" + path + "'").c_str(), "r");
    char text[200] = {};
    const std::size_t got = fread(text, 1, sizeof text - 1, pipe);
    pclose(pipe);
    return std::string(text, got).substr(0, std::string(text, got).find(' '));
  };
  RunResult jsonl =
      RunScan({"--format", "jsonl", "--hash", "sha256,md5,crc32", zip, big, dir.path() + "/gone"});
  EXPECT_EQ(jsonl.exit_code, 1);
  std::vector<json> rows = JsonRows(jsonl.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["md5"], digest("md5sum", zip));
  EXPECT_EQ(rows[0]["sha256"], digest("sha256sum", zip));
  EXPECT_EQ(rows[0]["crc32"], "9c2b18c8");
  EXPECT_EQ(rows[1]["md5"], digest("md5sum", big));
  EXPECT_EQ(rows[1]["sha256"], digest("sha256sum", big));
  EXPECT_EQ(rows[1]["size"], 5 << 20);
  EXPECT_TRUE(rows[2]["sha256"].is_null());
  // The keys after the vocabulary, md5 first.
  const std::string line = jsonl.out.substr(0, jsonl.out.find('\n'));
  EXPECT_EQ(line.substr(line.find("\"warning\"")),
            "\"warning\":\"\",\"md5\":\"" + digest("md5sum", zip) + "\",\"sha256\":\"" +
                digest("sha256sum", zip) + "\",\"crc32\":\"9c2b18c8\"}");

  RunResult tsv = RunScan({"--hash", "crc32", zip, dir.path() + "/gone"});
  EXPECT_EQ(tsv.out,
            kTsvHeader.substr(0, kTsvHeader.size() - 1) + "\tcrc32\n" + zip +
                "\t3\tZIP\tPKUNZIP.EXE\tfalse\t\t\t\t44\t2023-11-14T22:13:20Z\tzarf-type/3\t"
                "x-fmt/263\tapplication/zip\t0\tbyte match at 0, 4\t\t9c2b18c8\n" +
                dir.path() +
                "/gone\t210\tfile not found\tnone or unknown\tfalse\t\t"
                "not-found\t\t\t\t\t\t\t\t\t\t\n");
  RunResult csv = RunScan({"--format", "csv", "--hash", "sha1", zip});
  EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
            kCsvHeader.substr(0, kCsvHeader.size() - 2) + ",sha1");
  EXPECT_EQ(csv.out.substr(csv.out.rfind(',')), "," + digest("sha1sum", zip) + "\r\n");

  for (const char* bad : {"sha3", "", "md5,,sha1", "MD5"}) {
    RunResult run = RunScan({"--hash", bad, zip});
    EXPECT_EQ(run.exit_code, 2) << bad;
    EXPECT_EQ(run.out, "") << bad;
  }
}

// libcrypto and zlib are loaded (with the module zarf-digests.so) only by a run that asks for
// a digest; without --hash, zarf-scan loads neither (the loader's list of what it loads).
TEST(ScanE2eTest, TheDigestsAreLoadedOnlyWhenAsked) {
  const std::string zip = ZARF_SOURCE_DIR "/samples/demo.zip";
  auto loaded = [](const std::string& err) {
    std::string names;
    for (const char* name : {"zarf-digests.so", "libcrypto.so", "libz.so"}) {
      if (err.find(std::string("file=") + name) != std::string::npos ||
          err.find(std::string("/") + name) != std::string::npos) {
        names += names.empty() ? name : std::string(" ") + name;
      }
    }
    return names;
  };
  Launch plain;
  plain.args = {"-q", zip};
  plain.env = {{"LD_DEBUG", "files"}};
  RunResult run = RunScan(plain);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(loaded(run.err), "");
  Launch hashed = plain;
  hashed.args = {"-q", "--hash", "crc32", zip};
  run = RunScan(hashed);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(loaded(run.err), "zarf-digests.so libcrypto.so libz.so");
}

// A zarf-scan whose module of digests is neither beside it nor in its private folder says so
// and ends with 1 before it reads a file, when --hash asks for digests; other runs go on.
TEST(ScanE2eTest, WithoutItsModuleARunThatHashesEndsBeforeAnyRow) {
  ScratchDir alone;
  const std::string copy = alone.path() + "/zarf-scan";
  ASSERT_EQ(std::system(("cp '" ZARF_SCAN_BINARY "' '" + copy + "'").c_str()), 0);
  const std::string zip = ZARF_SOURCE_DIR "/samples/demo.zip";
  Launch hashed;
  hashed.wrapper = {"sh", "-c", "shift; exec \"$0\" \"$@\"", copy};
  hashed.args = {"--hash", "md5", zip};
  RunResult run = RunScan(hashed);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("zarf-scan: cannot load the digests: " + alone.path() + "/", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find("zarf-digests.so"), std::string::npos) << run.err;
  Launch plain = hashed;
  plain.args = {zip};
  run = RunScan(plain);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunScan({zip}).out);
}

// --hash reads each byte of a file once, in reads of 1 MiB, and classifies it from those bytes:
// the row is the one without --hash, with the digest. A hashing read that fails gives the row
// read-failed with its errno and no digests, even where the classification's reads would not
// meet the failure.
TEST(ScanE2eTest, HashingReadsEachByteOnceAndReportsItsFailedRead) {
  ZARF_REQUIRE_TOOLS("strace");
  ScratchDir dir;
  std::string bytes = "PK\x03\x04" + std::string((3 << 20) - 8, 'z') + "PK\x05\x06";
  const std::string big = dir.Write("big.zip", bytes);
  const std::string trace = dir.path() + "/trace";
  Launch launch;
  launch.wrapper = StraceWrapper({"-qq", "-o", trace, "-P", big, "-e", "trace=pread64"});
  launch.args = {"-j", "1", "--format", "jsonl", "--hash", "md5", big};
  RunResult hashed = RunScan(launch);
  json row = JsonRows(hashed.out).at(0);
  EXPECT_EQ(row["md5"], "6aa9d8522844098929d170b86c04346e");  // md5sum's
  row.erase("md5");
  EXPECT_EQ(row, JsonRows(RunScan({"--format", "jsonl", big}).out).at(0));
  std::int64_t read = 0;
  std::size_t reads = 0;
  for (const std::string& line : Lines(ReadFileBytes(trace))) {
    if (line.find("pread64(") == std::string::npos) continue;  // strace's own notes
    read += std::stoll(line.substr(line.rfind("= ") + 2));
    ++reads;
  }
  EXPECT_EQ(read, 3 << 20) << ReadFileBytes(trace);
  EXPECT_EQ(reads, 3u) << ReadFileBytes(trace);

  launch.wrapper = StraceWrapper({"-qq", "-o", "/dev/null", "-P", big, "-e", "trace=pread64", "-e",
                                  "inject=pread64:error=EIO:when=2"});
  RunResult failed = RunScan(launch);
  row = JsonRows(failed.out).at(0);
  EXPECT_EQ(row["error"], "read-failed");
  EXPECT_EQ(row["errno"], EIO);
  EXPECT_TRUE(row["md5"].is_null());
  EXPECT_EQ(row["type"], "ZIP");
  EXPECT_EQ(failed.exit_code, 1);
}

// What Debian's Python prints running `script` with `args` in `out`; its exit status.
int PythonOutput(const std::string& script, const std::vector<std::string>& args,
                 std::string& out) {
  std::string command = "/usr/bin/python3 '" + script + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  return pclose(pipe);
}

// The Siegfried document as Python's json module reads it: its header keys, the identifiers
// pronom then zarf, a record per file with the keys in Siegfried's order, PRONOM's match first
// (UNKNOWN, "no match" where there is no PUID), members named ARCHIVE#MEMBER.
TEST(ScanE2eTest, TheSiegfriedDocumentAsPythonReadsIt) {
  ZARF_REQUIRE_TOOLS("zip");
  ScratchDir dir;
  dir.Write("a.zip", "PK\x03\x04" + std::string(40, 'x'));
  dir.Write("b.ha", "HA" + std::string(40, 'x'));
  dir.Write("c.txt", "plain text, no archive at all");
  ASSERT_EQ(std::system(("cd '" + dir.path() + "' && zip -q -X d.zip b.ha").c_str()), 0);
  RunResult run = RunScan(
      {"-z", "--format", "siegfried", "--hash", "md5,crc32", dir.path(), dir.path() + "/gone"});
  EXPECT_EQ(run.exit_code, 1);
  const std::string document = dir.Write("out.json", run.out);
  const std::string script = dir.Write("read.py", R"(import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
print(list(d)[:5], [i["name"] for i in d["identifiers"]])
for f in d["files"]:
    m = f["matches"]
    print(f["filename"].rsplit("/", 1)[1], list(f), f["filesize"], f["errors"], len(f["md5"]),
          [(x["ns"], x["id"], x["format"], x["basis"], x["warning"]) for x in m])
)");
  std::string shape;
  EXPECT_EQ(PythonOutput(script, {document}, shape), 0) << run.out;
  const std::string keys =
      "['filename', 'filesize', 'modified', 'errors', 'md5', 'crc', 'matches']";
  EXPECT_EQ(shape,
            "['siegfried', 'scandate', 'signature', 'created', 'identifiers'] ['pronom', 'zarf']\n"
            "a.zip " +
                keys +
                " 44  32 [('pronom', 'x-fmt/263', 'ZIP Format', 'byte match at 0, 4', "
                "''), ('zarf', 'zarf-type/3', 'ZIP', 'byte match at 0, 4', '')]\n"
                // No real ZIP: the walk cannot read it, an empty member with its error.
                "a.zip# " +
                keys +
                " 0 read-failed 0 [('pronom', 'UNKNOWN', '', '', 'no match'), "
                "('zarf', 'UNKNOWN', '', '', 'no match')]\n"
                "b.ha " +
                keys +
                " 42  32 [('pronom', 'UNKNOWN', '', '', 'no match'), ('zarf', "
                "'zarf-type/21', 'HA', 'byte match at 0, 2', '')]\n"
                "c.txt " +
                keys +
                " 29  32 [('pronom', 'UNKNOWN', '', '', 'no match'), ('zarf', "
                "'UNKNOWN', '', '', 'no match')]\n"
                "d.zip " +
                keys + " " + std::to_string(std::filesystem::file_size(dir.path() + "/d.zip")) +
                "  32 [('pronom', 'x-fmt/263', 'ZIP Format', 'byte match at 0, 4', ''), ('zarf', "
                "'zarf-type/3', 'ZIP', 'byte match at 0, 4', '')]\n"
                "d.zip#b.ha " +
                keys +
                " 42  32 [('pronom', 'UNKNOWN', '', '', 'no match'), ('zarf', "
                "'zarf-type/21', 'HA', 'byte match at 0, 2', '')]\n"
                "gone " +
                keys +
                " 0 not-found 0 [('pronom', 'UNKNOWN', '', '', 'no match'), ('zarf', "
                "'UNKNOWN', '', '', 'no match')]\n");
}

// Each identifier's match in the Siegfried document means what its readers take it to mean.
// Siegfried's reader and demystify read a match by its keys (ns, id, format, version, mime,
// class, basis, warning): the pronom match carries PRONOM's MIME type (none for ARJ or the DOS
// EXE, as Siegfried's own output has) and the bytes that decide the PUID ("byte match at 0, 2"
// for the MZ mark); the zarf match the table's MIME type, the bytes of ZARF's verdict and the
// unpacker in a key of its own, not in version. Paths walked from "." are named as Siegfried
// names them, "a.arj", not "./a.arj".
TEST(ScanE2eTest, EachSiegfriedMatchHasItsOwnMeaning) {
  ScratchDir dir;
  dir.Write("a.arj", "\x60\xEA" + std::string(40, 'x'));
  // A plain DOS EXE: a header of four paragraphs, one page, a short program behind it.
  std::string exe("MZ\x50\x00\x01\x00\x00\x00\x04\x00\x00\x00\xFF\xFF\x00\x00\xB8\x00", 18);
  exe.resize(0x18, '\0');
  exe += '\x40';
  exe.resize(64, '\0');
  exe += std::string("\xB8\x00\x4C\xCD\x21", 5) + std::string(11, '\0');
  dir.Write("p.exe", exe);
  Launch launch;
  launch.args = {"--format", "siegfried", "."};
  launch.wrapper = {"bash", "-c", "cd \"$1\" && shift && exec \"$@\"", "-", dir.path()};
  RunResult run = RunScan(launch);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string document = dir.Write("out.json", run.out);
  const std::string script = dir.Write("read.py", R"(import json, sys
for f in json.load(open(sys.argv[1], encoding="utf-8"))["files"]:
    for m in f["matches"]:
        print(f["filename"], m["ns"], m["id"], repr(m["version"]), repr(m["mime"]), m["basis"],
              m.get("unpacker"), sep="|")
)");
  std::string shape;
  EXPECT_EQ(PythonOutput(script, {document}, shape), 0) << run.out;
  EXPECT_EQ(shape,
            "a.arj|pronom|fmt/610|''|''|byte match at 0, 2|None\n"
            "a.arj|zarf|zarf-type/4|''|'application/x-arj'|byte match at 0, 2|ARJ.EXE\n"
            "p.exe|pronom|x-fmt/409|''|''|byte match at 0, 2|None\n"
            "p.exe|zarf|UNKNOWN|''|''||\n");
}

// DROID's CSV export as Python's csv module reads it: the header, every field quoted, the tree
// of IDs with the folders' rows, containers and their members, URI and FILE_PATH forms as
// DROID's own code makes them: a top-level URI is "file:" and each path component as
// URLEncoder encodes it, "%20" for a space, "~" as %7E (DroidUrlFormat); a member's is
// "SCHEME:" + the parent URI "file:///PATH" + "!/" + the entry (ArchiveFileUtils.toUri); a
// folder's URI ends in "/" and its FILE_PATH, Paths.get(uri), does not; EXT lower case
// (NodeMetaData); a folder has its LAST_MODIFIED; PUID holds PRONOM's PUIDs only, MIME_TYPE
// PRONOM's MIME type beside PRONOM's format (none for ARJ).
TEST(ScanE2eTest, TheDroidExportAsPythonReadsIt) {
  ZARF_REQUIRE_TOOLS("zip");
  ScratchDir dir;
  ASSERT_EQ(::mkdir((dir.path() + "/in dir").c_str(), 0755), 0);
  dir.Write("in dir/A~1.ARJ", "\x60\xEA" + std::string(40, 'x'));
  dir.Write("b.ha", "HA" + std::string(40, 'x'));
  ASSERT_EQ(std::system(("cd '" + dir.path() + "' && zip -q -X c.zip b.ha && touch -d @" +
                         std::to_string(kWrittenAt) + " c.zip 'in dir' . && touch -d @" +
                         std::to_string(kWrittenAt + 60) + " 'in dir'")
                            .c_str()),
            0);
  Launch launch;
  launch.args = {"-z",
                 "--format",
                 "droid",
                 "--hash",
                 "md5",
                 dir.path(),
                 dir.path() + "/b.ha",
                 dir.path() + "/gone"};
  launch.wrapper = {"env", "TZ=UTC"};
  RunResult run = RunScan(launch);
  EXPECT_EQ(run.exit_code, 1);
  const std::string out = dir.Write("out.csv", run.out);
  const std::string script = dir.Write("read.py", R"(import csv, sys
text = open(sys.argv[1], encoding="utf-8", newline="").read()
lines = text.split("\n")
assert all(f.startswith('"') for line in lines[:-1] for f in line.split(",")), "unquoted"
rows = list(csv.DictReader(text.splitlines()))
print(",".join(rows[0].keys()))
base = sys.argv[2]
for r in rows:
    print(r["ID"], r["PARENT_ID"], r["URI"].replace(base, "B"), r["FILE_PATH"].replace(base, "B"),
          r["NAME"], r["METHOD"], r["STATUS"], r["SIZE"], r["TYPE"], r["EXT"],
          r["LAST_MODIFIED"], r["EXTENSION_MISMATCH"], len(r["MD5_HASH"]), r["FORMAT_COUNT"],
          r["PUID"], r["MIME_TYPE"], r["FORMAT_NAME"], sep="|")
)");
  std::string shape;
  EXPECT_EQ(PythonOutput(script, {out, dir.path()}, shape), 0) << run.out;
  const std::string zip_size = std::to_string(std::filesystem::file_size(dir.path() + "/c.zip"));
  EXPECT_EQ(
      shape,
      "ID,PARENT_ID,URI,FILE_PATH,NAME,METHOD,STATUS,SIZE,TYPE,EXT,LAST_MODIFIED,"
      "EXTENSION_MISMATCH,MD5_HASH,FORMAT_COUNT,PUID,MIME_TYPE,FORMAT_NAME,FORMAT_VERSION\n"
      "1||file:B/|B|" +
          dir.path().substr(dir.path().rfind('/') + 1) +
          "||Done||Folder||2023-11-14T22:13:20|false|0||||\n"
          "2|1|file:B/b.ha|B/b.ha|b.ha|Signature|Done|42|File|ha|2023-11-14T22:13:20|false|32|1|"
          "||HA\n"
          "3|1|file:B/c.zip|B/c.zip|c.zip|Signature|Done|" +
          zip_size +
          "|Container|zip|2023-11-14T22:13:20|false|32|1|x-fmt/263|application/zip|"
          "ZIP Format\n"
          "4|3|zip:file://B/c.zip!/b.ha|zip:B/c.zip!/b.ha|b.ha|Signature|Done|42|File|ha|"
          "2023-11-14T22:13:20|false|"
          "32|1|||HA\n"
          "5|1|file:B/in%20dir/|B/in dir|in dir||Done||Folder||2023-11-14T22:14:20|false|0||||\n"
          "6|5|file:B/in%20dir/A%7E1.ARJ|B/in dir/A~1.ARJ|A~1.ARJ|Signature|Done|42|File|arj|"
          "2023-11-14T22:13:20|false|32|1|fmt/610||ARJ File Format\n"
          "7||file:B/b.ha|B/b.ha|b.ha|Signature|Done|42|File|ha|2023-11-14T22:13:20|false|32|1|"
          "||HA\n"
          "8||file:B/gone|B/gone|gone||Not found||File|||false|0|0|||\n");
}

TEST(ScanE2eTest, NamesThatNeedQuotingInEachFormat) {
  ScratchDir dir;
  const std::string name = "a\tb\nc\r\"d\",e\\f \xC3\xA4\xFF.zip";
  dir.Write(name, "PK\x03\x04" + std::string(40, 'x'));
  const std::string path = dir.path() + "/" + name;
  const std::string shown = dir.path() + "/a\tb\nc\r\"d\",e\\f \xC3\xA4\xEF\xBF\xBD.zip";
  std::string b64;
  {
    // The path's bytes in base64, by the test's own table.
    const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bits;
    for (unsigned char c : path) {
      for (int k = 7; k >= 0; --k) bits.push_back((c >> k) & 1 ? '1' : '0');
    }
    while (bits.size() % 6 != 0) bits.push_back('0');
    for (std::size_t at = 0; at < bits.size(); at += 6)
      b64.push_back(abc[std::stoi(bits.substr(at, 6), nullptr, 2)]);
    while (b64.size() % 4 != 0) b64.push_back('=');
  }
  RunResult tsv = RunScan({"--lang", "en", dir.path()});
  EXPECT_EQ(tsv.out, kTsvHeader + dir.path() +
                         "/a\\tb\\nc\\r\"d\",e\\\\f \xC3\xA4\xEF\xBF\xBD.zip\t3\tZIP\t"
                         "PKUNZIP.EXE\tfalse\t\t\t" +
                         b64 +
                         "\t44\t2023-11-14T22:13:20Z\tzarf-type/3\tx-fmt/263\tapplication/zip\t0\t"
                         "byte match at 0, 4\t\n");
  RunResult csv = RunScan({"--lang", "en", "--format", "csv", path});
  EXPECT_EQ(csv.out, kCsvHeader + "\"" + dir.path() +
                         "/a\tb\nc\r\"\"d\"\",e\\f \xC3\xA4\xEF\xBF\xBD.zip\",3,ZIP,PKUNZIP.EXE,"
                         "false,,," +
                         b64 +
                         ",44,2023-11-14T22:13:20Z,zarf-type/3,x-fmt/263,application/zip,0,"
                         "\"byte match at 0, 4\",\r\n");
  RunResult jsonl = RunScan({"--format", "jsonl", path});
  std::vector<json> rows = JsonRows(jsonl.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["path"], shown);
  EXPECT_EQ(rows[0]["path_b64"], b64);
  EXPECT_EQ(rows[0]["errorlevel"], 3);
  for (const RunResult* run : {&tsv, &csv, &jsonl}) EXPECT_EQ(run->exit_code, 0);
}

TEST(ScanE2eTest, FilesThatCannotBeReadAreRowsAndSetTheExitCode) {
  ScratchDir dir;
  dir.Write("ok.zip", "PK\x03\x04" + std::string(40, 'x'));
  ASSERT_EQ(::mkdir((dir.path() + "/walk").c_str(), 0755), 0);
  MakeFifo(dir, "walk/fifo");
  dir.Write("walk/ok.zip", "PK\x03\x04" + std::string(40, 'x'));
  const std::string& d = dir.path();
  const std::string ok =
      "\t3\tZIP\tPKUNZIP.EXE\tfalse\t\t\t\t44\t2023-11-14T22:13:20Z\tzarf-type/3\tx-fmt/263\t"
      "application/zip\t0\tbyte match at 0, 4\t\n";
  const std::string nothing = "\t\t\t\t\t\t\t\t\n";  // not opened: no vocabulary
  const std::string not_regular =
      "\t200\tunknown\tnone or unknown\tfalse\t\tnot-regular\t" + nothing;
  const std::string not_found =
      "\t210\tfile not found\tnone or unknown\tfalse\t\tnot-found\t" + nothing;
  const struct {
    std::vector<std::string> args;
    std::string rows;
    int exit_code;
  } cases[] = {
      {{d + "/ok.zip"}, d + "/ok.zip" + ok, 0},
      // A special file met in the walk is a row, and no failure.
      {{d + "/walk"}, d + "/walk/fifo" + not_regular + d + "/walk/ok.zip" + ok, 0},
      // Given by name it is one.
      {{d + "/walk/fifo", d + "/ok.zip"}, d + "/walk/fifo" + not_regular + d + "/ok.zip" + ok, 1},
      {{d + "/gone.zip", d + "/ok.zip"}, d + "/gone.zip" + not_found + d + "/ok.zip" + ok, 1},
      {{"--no-recurse", d}, d + "/ok.zip" + ok, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--lang", "en"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = RunScan(args);
    EXPECT_EQ(run.out, kTsvHeader + c.rows) << c.args.back();
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args.back();
    EXPECT_EQ(run.err, "") << c.args.back();
  }
}

TEST(ScanE2eTest, APathTooLongAndAFolderThatCannotBeReadAreReportedAndTheWalkGoesOn) {
  ScratchDir dir;
  // 250 stays below the usual limit of 255 bytes for one name, while 18 levels with their slashes
  // come to 18 * 251 = 4518 bytes, over Linux's 4096 for a path.
  const std::string component(250, 'd');
  std::string deep = dir.path() + "/deep";
  ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  // Built step by step from an open folder, because a single mkdir with the whole path would
  // itself fail with ENAMETOOLONG.
  int at = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 18; ++level) {
    ASSERT_EQ(::mkdirat(at, component.c_str(), 0755), 0);
    // The next level is opened through the present one, which is closed after that.
    int next = ::openat(at, component.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(at);
    at = next;
    deep += "/" + component;
  }
  ::close(at);
  // Mode 0 shuts out everyone but root. The scan below therefore has to run as another user for
  // EACCES to occur.
  ASSERT_EQ(::mkdir((dir.path() + "/locked").c_str(), 0), 0);
  dir.Write("z.zip", "PK\x03\x04" + std::string(40, 'x'));
  // Lets that other user list the scratch folder. Otherwise the walk would stop at its root and
  // none of the three rows would come.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // Root reads every folder, so the scan runs as nobody.
  Launch launch;
  // Also clears the supplementary groups, so no right of the test's own user is left to the scan.
  // Changing the user takes root's rights.
  launch.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  launch.args = {"--lang", "en", "--format", "jsonl", dir.path()};
  RunResult run = RunScan(launch);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  std::vector<json> rows = JsonRows(run.out);
  // One row for the deep branch, one for the locked folder and one for the ZIP file, in the order
  // of their names.
  ASSERT_EQ(rows.size(), 3u) << run.out;
  std::string first = rows[0]["path"];
  // The path is shown at its full length although the system refuses it.
  EXPECT_GT(first.size(), 4096u);
  EXPECT_EQ(first.substr(0, dir.path().size() + 6), dir.path() + "/deep/");
  EXPECT_EQ(rows[0]["error"], "too-long");
  EXPECT_EQ(rows[0]["errno"], ENAMETOOLONG);
  EXPECT_EQ(rows[1]["path"], dir.path() + "/locked");
  EXPECT_EQ(rows[1]["error"], "unreadable-directory");
  EXPECT_EQ(rows[1]["errno"], EACCES);
  EXPECT_EQ(rows[2]["path"], dir.path() + "/z.zip");
  EXPECT_EQ(rows[2]["type"], "ZIP");
}

// A path that cannot be looked at for a reason other than its absence is a row in every format,
// DROID's too, named by what stopped the look; `zarf` answers 210 for each.
TEST(ScanE2eTest, PathsThatCannotBeLookedAtAreRowsNamedByWhyInEveryFormat) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir((dir.path() + "/locked").c_str(), 0755), 0);
  dir.Write("locked/a.zip", "PK\x03\x04" + std::string(40, 'x'));
  ASSERT_EQ(::chmod((dir.path() + "/locked").c_str(), 0), 0);
  ASSERT_EQ(::symlink("loop-b", (dir.path() + "/loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", (dir.path() + "/loop-b").c_str()), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::vector<std::string> paths = {dir.path() + "/locked/a.zip",
                                          dir.path() + "/" + std::string(256, 'n'),
                                          dir.path() + "/loop-a"};
  const std::vector<std::pair<std::string, int>> why = {
      {"permission-denied", EACCES}, {"too-long", ENAMETOOLONG}, {"link-loop", ELOOP}};
  // Root may search any folder, so the scan runs as nobody.
  const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  for (const char* format : {"tsv", "csv", "jsonl", "siegfried", "droid"}) {
    Launch launch;
    launch.wrapper = nobody;
    launch.args = {"--format", format};
    launch.args.insert(launch.args.end(), paths.begin(), paths.end());
    RunResult run = RunScan(launch);
    EXPECT_EQ(run.exit_code, 1) << format << ": " << run.err;
    EXPECT_EQ(run.err, "") << format;
    if (std::string(format) == "jsonl") {
      std::vector<json> rows = JsonRows(run.out);
      ASSERT_EQ(rows.size(), why.size()) << run.out;
      for (std::size_t i = 0; i < why.size(); ++i) {
        EXPECT_EQ(rows[i]["path"], paths[i]);
        EXPECT_EQ(rows[i]["error"], why[i].first) << paths[i];
        EXPECT_EQ(rows[i]["errno"], why[i].second) << paths[i];
        EXPECT_EQ(rows[i]["errorlevel"], 210) << paths[i];
      }
    }
    if (std::string(format) == "droid") {
      EXPECT_NE(run.out.find("\"Access denied\""), std::string::npos) << run.out;
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4) << run.out;
    }
  }
  for (const std::string& path : paths) {
    EXPECT_EQ(RunZarf({path}, nobody).exit_code, 210) << path;
  }
  ASSERT_EQ(::chmod((dir.path() + "/locked").c_str(), 0755), 0);
}

// A working directory that is gone leaves relative paths that name nothing: rows, in DROID's
// export too.
TEST(ScanE2eTest, AWorkingDirectoryThatIsGoneGivesRowsInEveryFormat) {
  ScratchDir dir;
  const std::string gone = dir.path() + "/gone";
  for (const char* format : {"jsonl", "droid"}) {
    ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
    Launch launch;
    launch.wrapper = {"sh", "-c", "cd \"$0\" && rmdir \"$0\" && exec \"$@\"", gone};
    launch.args = {"--format", format, "a.zip"};
    RunResult run = RunScan(launch);
    EXPECT_EQ(run.exit_code, 1) << format << ": " << run.err;
    EXPECT_EQ(run.err, "") << format;
    EXPECT_NE(run.out.find(std::string(format) == "jsonl" ? "\"error\":\"not-found\""
                                                          : "\"a.zip\",\"\",\"Not found\""),
              std::string::npos)
        << run.out;
  }
}

// The files are empty, so the cost lies in listing, sorting and row output and not in reading.
TEST(ScanE2eTest, AHundredThousandFilesInOneFolder) {
  ScratchDir dir;
  const int kFiles = 100000;
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < kFiles; ++i) {
    // Relative to the open folder, which spares the system from resolving the whole path a hundred
    // thousand times.
    int file = ::openat(fd, std::to_string(i).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
  }
  ::close(fd);
  RunResult run = RunScan({"-j", "4", dir.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), kFiles + 1u);
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) names.push_back(std::to_string(i));
  // Sorted as text, as the scan orders them: "0", "1", "10", "100", so the third row is the file
  // 10 and not 2.
  std::sort(names.begin(), names.end());
  for (int i = 0; i < kFiles; ++i) {
    // Empty files, just made: size 0, a time of this run's, no type.
    const std::string& line = lines[i + 1];
    const std::string want =
        dir.path() + "/" + names[i] + "\t200\tunknown\tnone or unknown\tfalse\t\t\t\t0\t";
    // ASSERT, so that one misplaced row ends the test instead of failing for each row after it.
    ASSERT_EQ(line.substr(0, want.size()), want) << i;
    // The 20 bytes skipped are the time, as long as 2023-11-14T22:13:20Z. The six tabs left are
    // the empty id, puid, mime, offset, basis and warning.
    ASSERT_EQ(line.substr(want.size() + 20), "\t\t\t\t\t\t") << i;
  }
}

TEST(ScanE2eTest, ListsFromAFileOrStandardInputInEitherForm) {
  ScratchDir dir;
  const std::string zip = dir.Write("new\nline.zip", "PK\x03\x04" + std::string(40, 'x'));
  const std::string arj = dir.Write("plain.arj", "\x60\xEA" + std::string(40, 'x'));
  const std::string list = dir.Write("list", arj + "\n\n" + dir.path() + "/gone\n" + arj);
  auto paths = [](const RunResult& run) {
    std::vector<std::string> out;
    for (const json& row : JsonRows(run.out)) out.push_back(row["path"]);
    return out;
  };
  RunResult from_file = RunScan({"--format", "jsonl", "--files-from", list, zip});
  EXPECT_EQ(paths(from_file), (std::vector<std::string>{zip, arj, dir.path() + "/gone", arj}));
  EXPECT_EQ(from_file.exit_code, 1);

  Launch nul;
  nul.args = {"--format", "jsonl", "-0", "--files-from", "-"};
  nul.input = zip + std::string(1, '\0') + arj + std::string(1, '\0');
  RunResult from_stdin = RunScan(nul);
  EXPECT_EQ(paths(from_stdin), (std::vector<std::string>{zip, arj}));
  EXPECT_EQ(from_stdin.exit_code, 0) << from_stdin.err;

  // A name longer than any path is cut to a too-long row, the list goes on; the rows come while
  // the list is still coming, a name without its end among them. SIGINT ends the run after them.
  const std::string too_long =
      "\t210\tfile not found\tnone or unknown\tfalse\t\ttoo-long\t\t\t\t\t\t\t\t\t\n";
  Launch open_list;
  open_list.args = {"--quiet", "--lang", "en", "--files-from", "-"};
  open_list.input = std::string(10'000, 'a') + "\n" + arj + "\n" + std::string(100'000, 'c');
  open_list.keepInputOpen = true;
  const std::string expected =
      kTsvHeader + std::string(4096, 'a') + too_long + arj +
      "\t4\tARJ\tARJ.EXE\tfalse\t\t\t\t42\t2023-11-14T22:13:20Z\tzarf-type/4\t"
      "fmt/610\tapplication/x-arj\t0\tbyte match at 0, 2\t\n" +
      std::string(4096, 'c') + too_long;
  open_list.interruptAfter = expected.size();
  RunResult streamed = RunScan(open_list);
  EXPECT_EQ(streamed.out, expected);
  EXPECT_EQ(streamed.exit_code, 130);

  RunResult no_list = RunScan({"--files-from", dir.path() + "/no-list"});
  EXPECT_EQ(no_list.exit_code, 2);
  EXPECT_EQ(no_list.out, "");
  EXPECT_EQ(no_list.err, "zarf-scan: cannot open the list " + dir.path() +
                             "/no-list: No such file or directory\n");
}

// A NUL byte in a line of a list ends the name the system would see: the file before it is not
// the one named. Such a name names no file, and its row says so under the name as given.
TEST(ScanE2eTest, ANameWithANulByteInAListNamesNoFile) {
  ScratchDir dir;
  const std::string zip = dir.Write("real.zip", "PK\x03\x04" + std::string(40, 'x'));
  const std::string with_nul = zip + std::string(1, '\0') + ".txt";
  for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"--inside"}}) {
    Launch launch;
    launch.args = {"--format", "jsonl", "--files-from", "-"};
    launch.args.insert(launch.args.end(), more.begin(), more.end());
    launch.input = with_nul + "\n" + zip + "\n";
    RunResult run = RunScan(launch);
    std::vector<json> rows = JsonRows(run.out);
    ASSERT_GE(rows.size(), 2u) << run.out;  // with --inside, the member rows of real.zip follow
    EXPECT_EQ(rows[0]["path"], with_nul);
    EXPECT_EQ(rows[0]["errorlevel"], 210);
    EXPECT_EQ(rows[0]["error"], "not-found");
    EXPECT_EQ(rows[0]["errno"], EINVAL);
    EXPECT_TRUE(rows[0]["size"].is_null());
    EXPECT_EQ(rows[1]["path"], zip);
    EXPECT_EQ(rows[1]["type"], "ZIP");
    EXPECT_EQ(run.exit_code, 1);
  }
}

TEST(ScanE2eTest, BadUsageIsTwoAndHelpAndVersionAreZero) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"-j", "0", "."},
      {"-j", "-3", "."},
      {"--jobs", "many", "."},
      {"--format", "xml", "."},
      {"--lang", "fr", "."},
      {"-0", "."},
      {"--no-such-option", "."},
      // DROID's export has one hash column (demystify and Siegfried's reader take the columns
      // by position and know MD5, SHA1, SHA256 and SHA512 only).
      {"--format", "droid", "--hash", "md5,sha256", "."},
      {"--format", "droid", "--hash", "crc32", "."},
      // The type list has no Siegfried or DROID shape.
      {"--list-types", "--format", "siegfried"},
      {"--list-types", "--format", "droid"},
  };
  for (const auto& args : bad) {
    RunResult run = RunScan(args);
    std::string what;
    for (const std::string& arg : args) what += arg + " ";
    EXPECT_EQ(run.exit_code, 2) << what;
    EXPECT_EQ(run.out, "") << what;
    EXPECT_NE(run.err, "") << what;
  }
  EXPECT_EQ(RunScan({"--format", "droid", "--hash", "md5,sha1", "."}).err,
            "zarf-scan: --hash: the droid format has one hash column: give one of md5, sha1, "
            "sha256, sha512\n");
  EXPECT_EQ(RunScan({"--list-types", "--format", "droid"}).err,
            "zarf-scan: --list-types: the list is written as tsv, csv or jsonl, not as droid\n");
  RunResult one_hash = RunScan({"--format", "droid", "--hash", "sha256", "no-such-path"});
  EXPECT_EQ(one_hash.exit_code, 1);
  EXPECT_NE(one_hash.out.find("\"SHA256_HASH\",\"FORMAT_COUNT\""), std::string::npos);
  RunResult help = RunScan({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Memory the members of one container's walk may hold"),
            std::string::npos);
  EXPECT_NE(help.out.find("Usage: zarf-scan [OPTIONS] [PATH...]"), std::string::npos) << help.out;
  RunResult version = RunScan({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("zarf-scan ") + Version() + "\n");
}

// --list-types writes the type table in the format and language asked for, reads no path, and
// ends with 0; the table's contents are the type table's own tests.
TEST(ScanE2eTest, ListTypesWritesTheTable) {
  Launch english;
  english.args = {"--list-types"};
  english.env = {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C"}};
  RunResult tsv = RunScan(english);
  EXPECT_EQ(tsv.exit_code, 0) << tsv.err;
  EXPECT_EQ(tsv.err, "");
  std::vector<std::string> lines = Lines(tsv.out);
  ASSERT_EQ(lines.size(), 1u + 51);
  EXPECT_EQ(lines[0], "code\texe\tid\tname\ttype\tunpacker\tpuid\tmime\textensions");
  EXPECT_EQ(lines[3],
            "3\tfalse\tzarf-type/3\tZIP\tZIP\tPKUNZIP.EXE\tx-fmt/263\tapplication/zip\tzip");
  EXPECT_EQ(lines[49], "200\tfalse\t\tunknown\tunknown\tnone or unknown\t\t\t");
  RunResult jsonl = RunScan({"--list-types", "--format", "jsonl", "--lang", "de", "no-such-path"});
  EXPECT_EQ(jsonl.exit_code, 0) << jsonl.err;
  std::vector<json> rows = JsonRows(jsonl.out);
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(rows[48]["type"], "unbekannt");
  EXPECT_EQ(rows[49]["type"], "Datei nicht gefunden.");
  EXPECT_EQ(rows[50]["name"], "dos-exe");
  EXPECT_EQ(rows[50]["puid"], json::array({"x-fmt/409", "x-fmt/410", "fmt/899", "fmt/900"}));
}

TEST(ScanE2eTest, TheLanguageFromTheLocaleVariablesInTheirOrder) {
  ScratchDir dir;
  const std::string missing = dir.path() + "/gone";
  // LC_ALL goes before LC_MESSAGES, that before LANG, and --lang before all three. In the fourth
  // case LC_ALL=C settles on English although both others say German: a variable that is set
  // decides, even if it names no language.
  const struct {
    std::map<std::string, std::string> env;
    std::vector<std::string> extra;
    std::string type;
  } cases[] = {
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}}, {}, "file not found"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "de_DE.UTF-8"}}, {}, "Datei nicht gefunden."},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_AT"}, {"LANG", "en_US.UTF-8"}},
       {},
       "Datei nicht gefunden."},
      {{{"LC_ALL", "C"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "de_DE"}}, {}, "file not found"},
      {{{"LC_ALL", "de_CH.UTF-8"}, {"LANG", "en_GB"}}, {}, "Datei nicht gefunden."},
      {{{"LC_ALL", "de_DE.UTF-8"}}, {"--lang", "en"}, "file not found"},
      {{{"LC_ALL", "C"}}, {"--lang", "de"}, "Datei nicht gefunden."},
  };
  for (const auto& c : cases) {
    Launch launch;
    launch.env = c.env;
    launch.args = c.extra;
    // A file that does not exist is enough, since its type text differs between the two languages.
    launch.args.insert(launch.args.end(), {"--format", "jsonl", missing});
    RunResult run = RunScan(launch);
    std::vector<json> rows = JsonRows(run.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["type"], c.type) << c.type;
    EXPECT_EQ(rows[0]["errorlevel"], 210) << "the errorlevel never changes";
  }
}

TEST(ScanE2eTest, SummaryAndProgressOnStandardError) {
  ScratchDir dir;
  const std::string zip = dir.Write("a.zip", "PK\x03\x04" + std::string(40, 'x'));
  dir.Write("b.zip", "PK\x03\x04" + std::string(40, 'x'));
  RunResult run = RunScan({"--summary", "--lang", "en", dir.path(), dir.path() + "/gone"});
  EXPECT_EQ(run.err,
            "         2  ZIP\n"
            "         1  file not found\n"
            "         3  files\n"
            "         1  not read\n");
  EXPECT_EQ(run.exit_code, 1);
  RunResult german = RunScan({"--summary", "--lang", "de", dir.path(), dir.path() + "/gone"});
  EXPECT_EQ(german.err,
            "         2  ZIP\n"
            "         1  Datei nicht gefunden.\n"
            "         3  Dateien\n"
            "         1  nicht gelesen\n");
  // A FIFO met in a walk is not read: the summary says so, and the run still ends with 0.
  MakeFifo(dir, "fifo");
  RunResult fifo = RunScan({"--summary", "--lang", "en", dir.path()});
  EXPECT_EQ(fifo.err,
            "         2  ZIP\n"
            "         1  unknown\n"
            "         3  files\n"
            "         1  not read\n");
  EXPECT_EQ(fifo.exit_code, 0);
  // A summary that cannot be written fails the run, as lost rows would.
  Launch full;
  full.args = {"--summary", zip};
  full.wrapper = {"bash", "-c", "\"$0\" \"$@\" 2>/dev/full"};
  EXPECT_EQ(RunScan(full).exit_code, 1);
  full.args = {zip};
  EXPECT_EQ(RunScan(full).exit_code, 0);

  // On a terminal the progress line names the folder, its control bytes escaped, and is wiped
  // at the end; --quiet silences it.
  ScratchDir named;
  ASSERT_EQ(::mkdir((named.path() + "/in\x1B[2Jk").c_str(), 0755), 0);
  named.Write("in\x1B[2Jk/x.zip", "PK\x03\x04" + std::string(40, 'x'));
  Launch launch;
  launch.errorOnTerminal = true;
  launch.env = {{"LC_ALL", "C.UTF-8"}};
  launch.args = {named.path()};
  RunResult shown = RunScan(launch);
  EXPECT_EQ(shown.exit_code, 0);
  // The total once the walk has found every file (it may end before the first line or after).
  const bool total = shown.err.find("\r1 of 1 files, ") != std::string::npos;
  EXPECT_TRUE(total || shown.err.find("\r1 files, ") != std::string::npos) << shown.err;
  EXPECT_NE(
      shown.err.find((total ? "s left, " : "files/s, ") + named.path() + "/in\\x1B[2Jk\x1b[K"),
      std::string::npos)
      << shown.err;
  EXPECT_TRUE(shown.err.ends_with("\r\x1b[K")) << shown.err;
  launch.args = {"--quiet", named.path()};
  EXPECT_EQ(RunScan(launch).err, "");
}

TEST(ScanE2eTest, RowsOnATerminalShowNoControlByte) {
  ScratchDir dir;
  dir.Write("x\x1B]0;title\x07\xC2\x9B.zip", "PK\x03\x04" + std::string(40, 'x'));
  Launch launch;
  launch.outputOnTerminal = true;
  launch.env = {{"LC_ALL", "C.UTF-8"}};
  launch.args = {"--quiet", dir.path()};
  RunResult run = RunScan(launch);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find(dir.path() + "/x\\x1B]0;title\\x07\\xC2\\x9B.zip\t3\tZIP\t"),
            std::string::npos)
      << run.out;
  // JSON Lines stay JSON there, and keep the name.
  launch.args = {"--quiet", "--format", "jsonl", dir.path()};
  RunResult jsonl = RunScan(launch);
  EXPECT_EQ(jsonl.exit_code, 0);
  std::vector<json> rows = JsonRows(jsonl.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["path"], dir.path() + "/x\x1B]0;title\x07\xC2\x9B.zip");
  EXPECT_EQ(jsonl.out.find('\x1B'), std::string::npos) << jsonl.out;
  // DROID's CSV shows the name's control bytes escaped, as TSV does; in a pipe its bytes stay
  // the name's own.
  launch.args = {"--quiet", "--format", "droid", dir.path()};
  RunResult droid = RunScan(launch);
  EXPECT_EQ(droid.exit_code, 0);
  EXPECT_NE(droid.out.find(",\"x\\x1B]0;title\\x07\\xC2\\x9B.zip\","), std::string::npos)
      << droid.out;
  EXPECT_EQ(droid.out.find_first_of("\x1B\x07\x9B"), std::string::npos) << droid.out;
  launch.outputOnTerminal = false;
  RunResult piped = RunScan(launch);
  EXPECT_NE(piped.out.find(",\"x\x1B]0;title\x07\xC2\x9B.zip\","), std::string::npos) << piped.out;
}

TEST(ScanE2eTest, OutputThatFailsNeverEndsWithZero) {
  ScratchDir dir;
  CopyFixturesInto(dir, 4);
  Launch full;
  full.args = {dir.path()};
  // Opening succeeds and each write fails with ENOSPC, so the error has to be caught at the write
  // or the final flush.
  full.outputPath = "/dev/full";
  RunResult no_space = RunScan(full);
  EXPECT_EQ(no_space.exit_code, 1);
  EXPECT_EQ(no_space.err, "zarf-scan: cannot write the output: No space left on device\n");

  Launch gone;
  gone.args = {dir.path()};
  gone.outputReaderGone = true;
  RunResult pipe = RunScan(gone);
  // 128 plus 13, the number of SIGPIPE. It comes from a normal exit, since RunScan sets exit_code
  // for nothing else.
  EXPECT_EQ(pipe.exit_code, 141);
  EXPECT_EQ(pipe.err, "") << "quietly, as find | head";

  // A reader that goes away half way, as head does; the output is some times what a pipe holds,
  // so that writes are still to come when it goes.
  ScratchDir big;
  CopyFixturesInto(big, 30);
  Launch head;
  head.args = {big.path()};
  // With pipefail the pipeline's status is the scan's and not the 0 that head returns.
  head.wrapper = {"bash", "-c", "set -o pipefail; \"$0\" \"$@\" | head -c 1000 >/dev/null"};
  RunResult cut = RunScan(head);
  EXPECT_EQ(cut.exit_code, 141);
  EXPECT_EQ(cut.err, "");
}

TEST(ScanE2eTest, AnInterruptEndsTheRunAfterTheLinesDone) {
  // A list that never ends: the rows of the names so far come out, then SIGINT ends the run.
  // A document ends whole.
  ScratchDir dir;
  const std::string zip = dir.Write("a.zip", "PK\x03\x04" + std::string(40, 'x'));
  Launch launch;
  launch.args = {"--lang", "en", "--files-from", "-"};
  for (int i = 0; i < 500; ++i) launch.input += zip + "\n";
  launch.keepInputOpen = true;
  launch.interruptAfter = kTsvHeader.size() + 40;  // the header and a row
  RunResult run = RunScan(launch);
  EXPECT_EQ(run.exit_code, 130);
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines.size(), 501u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i], zip +
                            "\t3\tZIP\tPKUNZIP.EXE\tfalse\t\t\t\t44\t2023-11-14T22:13:20Z\t"
                            "zarf-type/3\tx-fmt/263\tapplication/zip\t0\tbyte match at 0, 4\t")
        << i;
  }
  // SIGTERM there: the Siegfried document written is whole.
  launch.args = {"--format", "siegfried", "--files-from", "-"};
  launch.interruptAfter = 2000;  // the document's start and a few records
  launch.interruptSignal = SIGTERM;
  RunResult document_run = RunScan(launch);
  EXPECT_EQ(document_run.exit_code, 128 + SIGTERM);
  ASSERT_TRUE(json::accept(document_run.out)) << document_run.out;
  const json document = json::parse(document_run.out);
  ASSERT_GE(document["files"].size(), 1u);
  EXPECT_LE(document["files"].size(), 500u);
  for (const json& file : document["files"]) EXPECT_EQ(file["filename"], zip);
  // SIGHUP as SIGINT; inherited as ignored (nohup), it leaves the run to end as it would have.
  launch.args = {"--quiet", "--files-from", "-"};
  launch.interruptAfter = kTsvHeader.size() + 40;
  launch.interruptSignal = SIGHUP;
  EXPECT_EQ(RunScan(launch).exit_code, 128 + SIGHUP);
  launch.keepInputOpen = false;
  launch.wrapper = {"/bin/sh", "-c", "trap '' HUP && exec \"$@\"", "sh"};
  RunResult ignored = RunScan(launch);
  EXPECT_EQ(ignored.exit_code, 0);
  EXPECT_EQ(Lines(ignored.out).size(), 501u);
}

TEST(ScanE2eTest, AFailedReadAndAFileThatShrinksAreRowsAndTheScanGoesOn) {
  ZARF_REQUIRE_TOOLS("strace");
  ScratchDir dir;
  // An LZEXE file of 8 KiB: the packer test reads its end, after the first read.
  std::string exe(8192, '\0');
  // Page count 16 at offset 4 with 0 bytes on the last page makes 16 * 512 = 8192, the whole file.
  // The entry offset 12 hex at 20 and the relocation table at 1C hex, at 24, are the values the
  // LZEXE test goes by.
  const unsigned char header[] = {'M', 'Z', 0, 0, 16, 0, 0, 0,    0, 0, 0, 0,    0,
                                  0,   0,   0, 0, 0,  0, 0, 0x12, 0, 0, 0, 0x1C, 0};
  std::memcpy(exe.data(), header, sizeof header);
  const std::string packed = dir.Write("a.exe", exe);
  const std::string zip = dir.Write("b.zip", "PK\x03\x04" + std::string(40, 'x'));
  // "when=2+" lets the first read through and changes each later one. One case makes them fail
  // with EIO; the other makes them return 0 bytes, as at the end of a file.
  const struct {
    std::string inject;
    std::string error;
  } cases[] = {
      {"pread64:error=EIO:when=2+", "read-failed"},
      {"pread64:retval=0:when=2+", ""},  // the end cut off after the open: shorter than it was
  };
  for (const auto& c : cases) {
    Launch launch;
    // -P limits the injection to reads of a.exe, so b.zip is read normally and shows that the scan
    // went on.
    launch.wrapper = StraceWrapper({"-qq", "-o", "/dev/null", "-P", packed, "-e", "trace=pread64",
                                    "-e", "inject=" + c.inject});
    launch.args = {"-j", "1", "--format", "jsonl", packed, zip};
    RunResult run = RunScan(launch);
    std::vector<json> rows = JsonRows(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.err;
    // A null error is turned into empty text to match the table's second case.
    EXPECT_EQ(rows[0]["error"].is_null() ? "" : std::string(rows[0]["error"]), c.error) << c.inject;
    // A failure in the later read must not throw away what the first read had already found.
    EXPECT_EQ(rows[0]["packer"].size(), 1u) << c.inject << ": the first read found LZEXE";
    EXPECT_EQ(rows[1]["type"], "ZIP") << c.inject;
    // A read error fails the run; a file that has become shorter does not.
    EXPECT_EQ(run.exit_code, c.error.empty() ? 0 : 1) << c.inject;
  }
}

// `-` is standard input, read once: a pipe's bytes give the row of the file they came from (its
// tail tested too: the member of the ZIP's central directory), with its digests; `-` cannot
// also be the list's, and a stream longer than --memory is not read.
TEST(ScanE2eTest, StandardInputIsTheFileItHolds) {
  const std::string demo = std::string(ZARF_SOURCE_DIR) + "/samples/demo.zip";
  const std::string bytes = ReadFileBytes(demo);
  Launch piped;
  piped.args = {"--format", "jsonl", "--inside", "--hash", "md5", "-"};
  piped.input = bytes;
  RunResult stream = RunScan(piped);
  RunResult file = RunScan({"--format", "jsonl", "--inside", "--hash", "md5", demo});
  ASSERT_EQ(stream.exit_code, 0) << stream.err;
  std::vector<std::string> got = Lines(stream.out);
  std::vector<std::string> want = Lines(file.out);
  ASSERT_EQ(got.size(), 2u) << stream.out;
  ASSERT_EQ(want.size(), 2u) << file.out;
  for (std::size_t i = 0; i < got.size(); ++i) {
    json a = json::parse(got[i]);
    json b = json::parse(want[i]);
    EXPECT_EQ(a["path"], i == 0 ? "-" : "-//liesmich.txt");
    // A stream has no name to match its type, nor a time of its own.
    for (const char* key : {"path", "container", "modified", "warning"}) {
      a.erase(key);
      b.erase(key);
    }
    EXPECT_EQ(a, b) << i;
  }

  Launch list = piped;
  list.args = {"--files-from", "-", "-"};
  RunResult both = RunScan(list);
  EXPECT_EQ(both.exit_code, 2);
  EXPECT_EQ(both.out, "");
  EXPECT_EQ(both.err,
            "zarf-scan: standard input cannot be both a PATH (-) and the list of --files-from - "
            "(a file named - is ./-)\n");

  Launch large_input = piped;
  large_input.args = {"--format", "jsonl", "--memory", "100", "-"};
  RunResult large = RunScan(large_input);
  EXPECT_EQ(large.exit_code, 1);
  EXPECT_EQ(large.err, "zarf-scan: standard input is longer than --memory (100 bytes): not read\n");
  EXPECT_EQ(json::parse(large.out)["error"], "not-regular") << large.out;
}

// The brief view, the filters and the columns chosen: the rows and columns written, in order;
// the summary and the exit status count every file. Run in samples/, the paths as given.
TEST(ScanE2eTest, BriefFiltersAndFieldsChooseWhatIsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exit_code;
  };
  const std::string arj = "../tests/samples/arj_dos.arj";
  const std::string zip = "../tests/samples/zip_stored.zip";
  const std::string text = "../tests/samples/README.md";
  const Case cases[] = {
      {{"--brief", arj, text, "gone"},
       arj + ": ARJ\n" + text + ": unknown\ngone: file not found\n",
       "",
       1},
      {{"--brief", "--lang", "de", "--type", "zip,arj", arj, zip, text, "demo.zip"},
       arj + ": ARJ\n" + zip + ": ZIP\ndemo.zip: ZIP\n",
       "",
       0},
      {{"--brief", "--known", "-z", "demo.zip", text}, "demo.zip: ZIP\n", "", 0},
      {{"--brief", "--failed", "--summary", arj, "gone"},
       "gone: file not found\n",
       "         1  ARJ\n         1  file not found\n         2  files\n         1  not read\n",
       1},
      {{"--fields", "type,path", "--format", "csv", arj, zip},
       "type,path\r\nARJ," + arj + "\r\nZIP," + zip + "\r\n",
       "",
       0},
      {{"--fields", "path,puid,md5", "--hash", "md5", "--type", "unknown", "-z", "demo.zip"},
       "path\tpuid\tmd5\ndemo.zip//liesmich.txt\t\t0bf28f50ca7326db4a10a4c53057ae27\n",
       "",
       0},
      {{"--fields", "member,type,container", "--format", "jsonl", "-z", "demo.zip"},
       "{\"type\":\"ZIP\"}\n{\"member\":\"liesmich.txt\",\"type\":\"unknown\","
       "\"container\":[\"demo.zip\"]}\n",
       "",
       0},
      {{"--type", "zap", arj}, "", "zarf-scan: --type: no type zap (see --list-types)\n", 2},
      {{"--fields", "path,nope", arj},
       "",
       "zarf-scan: --fields: no column nope in --format tsv\n",
       2},
      {{"--fields", "path", "--brief", arj},
       "",
       "zarf-scan: --fields: only with --format tsv, csv or jsonl\n",
       2},
  };
  for (const Case& c : cases) {
    Launch launch;
    launch.args = c.args;
    launch.wrapper = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"",
                      std::string(ZARF_SOURCE_DIR) + "/samples"};
    RunResult run = RunScan(launch);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << label;
    EXPECT_EQ(run.err, c.err) << label;
    EXPECT_EQ(run.exit_code, c.exit_code) << label;
  }
}

// A command line of flags and paths alone is read as the option table reads it, which it does
// for the same line with the paths after "--": the same bytes and exit code for each such flag,
// by each of its names, before and after the paths.
TEST(ScanE2eTest, FlagsAndPathsAloneAreReadAsTheOptionTableReadsThem) {
  ScratchDir dir;
  const std::string zip = ReadFileBytes(std::string(ZARF_SOURCE_DIR) + "/samples/demo.zip");
  dir.Write("a.zip", zip);
  ASSERT_EQ(::mkdir((dir.path() + "/sub").c_str(), 0755), 0);
  dir.Write("sub/b.zip", zip);
  dir.Write("sub/text", "not an archive");
  ASSERT_EQ(::symlink("sub", (dir.path() + "/link").c_str()), 0);
  const std::vector<std::string> paths = {dir.path(), dir.path() + "/gone"};
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"-q"},
      {"--quiet"},
      {"--no-recurse"},
      {"-L"},
      {"--follow"},
      {"-z"},
      {"--inside"},
      {"--brief"},
      {"--known"},
      {"--failed"},
      {"--summary"},
      {"--list-types"},
      {"--brief", "--known", "-L", "-q", "--brief"},
      {"--brief", "--failed", "-z", "--summary", "--no-recurse"},
  };
  for (const std::vector<std::string>& flags : lines) {
    std::vector<std::string> plain = flags;
    plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(plain.size() / 2), paths.begin(),
                 paths.end());
    std::vector<std::string> marked = flags;
    marked.push_back("--");
    marked.insert(marked.end(), paths.begin(), paths.end());
    const RunResult got = RunScan(plain);
    const RunResult want = RunScan(marked);
    const std::string label = ::testing::PrintToString(plain);
    EXPECT_EQ(got.out, want.out) << label;
    EXPECT_EQ(got.err, want.err) << label;
    EXPECT_EQ(got.exit_code, want.exit_code) << label;
  }
}

// DROID's export keeps the container of a member it writes, and the folder of a file.
TEST(ScanE2eTest, TheDroidExportOfTheRowsKeptHasTheirParents) {
  Launch launch;
  launch.args = {"--format", "droid", "--type",
                 "unknown",  "-z",    std::string(ZARF_SOURCE_DIR) + "/samples"};
  RunResult run = RunScan(launch);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_NE(lines[1].find("\"Folder\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"demo.zip\""), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3].rfind("\"3\",\"2\",\"zip:file:", 0), 0u) << lines[3];
}

}  // namespace
}  // namespace zarf::testing
