// zarf-scan: classifies every regular file under the given paths, in parallel, and writes one
// line per file as TSV, CSV or JSON Lines, in an order that does not depend on the threads.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/terminal_name.h"
#include "platform/console.h"
#include "scan/format.h"
#include "scan/inside.h"
#include "scan/memory_budget.h"
#include "scan/scan.h"
#include "zarf/zarf.h"

namespace zarf::scan {
namespace {

// Exit codes, as Unix tools have them.
constexpr int kExitAllRead = 0;
constexpr int kExitSomeNotRead = 1;  // a file not read, or the output or the list failed
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;  // 128 + N after signal N; SIGPIPE's 141 for a gone reader

// Output is written in pieces of this size, and whenever the scan has to wait.
constexpr std::size_t kOutputChunk = 64 * 1024;
// The progress line is redrawn at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

void Message(std::string_view text) {
  std::string line = "zarf-scan: ";
  line.append(text).push_back('\n');
  internal::WriteAll(STDERR_FILENO, line);
}

// The texts' language: --lang, else the first of LC_ALL, LC_MESSAGES and LANG that is set. Only
// the variables are read: most machines have no German locale installed to switch to.
Language LanguageFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return std::strncmp(value, "de", 2) == 0 ? Language::kGerman : Language::kEnglish;
    }
  }
  return Language::kEnglish;
}

// Names read from a list, one per line or NUL-terminated; empty names are skipped.
class ListReader {
 public:
  ListReader(int fd, char separator) : fd_(fd), separator_(separator) {}

  bool Next(std::string& name) {
    for (;;) {
      std::size_t end = buffer_.find(separator_, at_);
      if (end != std::string::npos || (eof_ && at_ < buffer_.size())) {
        if (end == std::string::npos) end = buffer_.size();
        name.assign(buffer_, at_, end - at_);
        at_ = std::min(end + 1, buffer_.size());
        if (name.empty()) continue;
        return true;
      }
      if (eof_) return false;
      buffer_.erase(0, at_);
      at_ = 0;
      char chunk[kOutputChunk];
      ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_ = errno;
      if (got <= 0) eof_ = true;
      if (got > 0) buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  /// errno of a failed read, 0 when none failed. Read it after the scan is done.
  int error() const { return error_; }

 private:
  int fd_;
  char separator_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool eof_ = false;
  std::atomic<int> error_ = 0;
};

// Standard output, collected and written in large pieces. A reader that went away ends the run
// quietly with 141, as find does in `find | head`; any other failure with a message and 1.
class Output {
 public:
  std::string& buffer() { return buffer_; }

  void Flush() {
    if (buffer_.empty()) return;
    if (!internal::WriteAll(STDOUT_FILENO, buffer_)) {
      int err = errno;
      if (err == EPIPE) std::_Exit(kExitSignalBase + SIGPIPE);
      Message(std::string("cannot write the output: ") + std::strerror(err));
      std::_Exit(kExitSomeNotRead);
    }
    buffer_.clear();
  }

 private:
  std::string buffer_;
};

// The line on a terminal's standard error that shows how far the scan is.
class Progress {
 public:
  Progress(bool on, bool utf8) : on_(on), utf8_(utf8) {
    winsize size{};
    if (on_ && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) {
      width_ = size.ws_col;
    }
  }

  void Update(const std::string& path, std::uint64_t done) {
    if (!on_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_ < kProgressInterval) return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + (slash == 0));
    std::string line = std::to_string(done) + " files, " +
                       std::to_string(static_cast<std::uint64_t>(done / std::max(seconds, 1e-3))) +
                       " files/s, ";
    std::string name = internal::TerminalName(dir, utf8_);
    // Keep the line on one screen line: the end of a long folder name is the part that tells.
    std::size_t room = width_ - 1 > line.size() + 3 ? width_ - 1 - line.size() : 3;
    if (Columns(name) > room) {
      while (Columns(name) > room - 3) name.erase(0, CharLength(name));
      name = "..." + name;
    }
    Draw("\r" + line + name + "\x1b[K");
  }

  void Clear() {
    if (shown_) Draw("\r\x1b[K");
    shown_ = false;
  }

 private:
  void Draw(const std::string& text) {
    internal::WriteAll(STDERR_FILENO, text);
    shown_ = true;
  }
  std::size_t CharLength(const std::string& text) const {
    std::size_t n = 1;
    while (utf8_ && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    return n;
  }
  std::size_t Columns(const std::string& text) const {
    if (!utf8_) return text.size();
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  }

  bool on_;
  bool utf8_;
  bool shown_ = false;
  std::size_t width_ = 80;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

// A file that could not be read: not there, a failed open or read, a path too long, a special
// file given by name. A special file met in a walk is only noted.
bool NotRead(const Row& row) {
  // A member that could not be decoded or read says so in its row; only files count here.
  if (row.error == RowError::kNone || !row.container.empty()) return false;
  return row.error != RowError::kNotRegular || row.given;
}

void PrintSummary(const std::map<std::string, std::uint64_t>& byType, std::uint64_t files,
                  std::uint64_t notRead) {
  std::vector<std::pair<std::string, std::uint64_t>> counts(byType.begin(), byType.end());
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string text;
  auto line = [&text](std::uint64_t n, std::string_view what) {
    std::string number = std::to_string(n);
    text.append(number.size() < 10 ? 10 - number.size() : 0, ' ').append(number);
    text.append("  ").append(what).push_back('\n');
  };
  for (const auto& [type, n] : counts) line(n, type);
  line(files, "files");
  if (notRead > 0) line(notRead, "not read");
  internal::WriteAll(STDERR_FILENO, text);
}

// A closed standard descriptor would be taken by the first file opened, and rows written into it;
// a stand-in that refuses writes keeps the number taken.
void HoldStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
}

int Run(int argc, char** argv) {
  HoldStandardDescriptors();
  CLI::App app("Tells which archiver made each regular file under the given paths, one line per "
               "file, in parallel.",
               "zarf-scan");
  app.footer(
      "Exit status: 0 when every file was read, 1 when one could not be (not found, a failed "
      "read, a special file given by name, a path too long) or the output failed, 2 for bad "
      "usage, 130 when interrupted, 141 when the reader of the output went away.\n");
  app.set_version_flag("-V,--version", std::string("zarf-scan ") + Version());
  std::vector<std::string> paths;
  std::string listName;
  bool nulSeparated = false;
  bool noRecurse = false;
  bool follow = false;
  int jobs = 0;
  std::string lang;
  bool quiet = false;
  bool summary = false;
  app.add_option("PATH", paths, "Files and directories to classify");
  CLI::Option* list = app.add_option("--files-from", listName,
                                     "Read the paths from FILE, one per line ('-': standard input)")
                          ->type_name("FILE");
  app.add_flag("-0,--null", nulSeparated, "The names of --files-from end with NUL, as find -print0 writes them")
      ->needs(list);
  app.add_flag("--no-recurse", noRecurse, "Classify a directory's own entries, not its subdirectories'");
  app.add_flag("-L,--follow", follow, "Enter links to directories (a loop is reported)");
  app.add_option("-j,--jobs", jobs, "Threads classifying files (default: one per core)")
      ->check(CLI::Range(1, 4096))
      ->type_name("N");
  std::string formatName = "tsv";
  app.add_option("--format", formatName, "Output format: tsv (default), csv or jsonl")
      ->check(CLI::IsMember({"tsv", "csv", "jsonl"}));
  app.add_option("--lang", lang, "Language of the texts: en or de (default: from the locale)")
      ->check(CLI::IsMember({"en", "de"}));
  app.add_flag("-q,--quiet", quiet, "No progress line on standard error");
  bool inside = false;
  InsideOptions insideOptions;
  std::uint64_t memory = std::uint64_t{1} << 30;
  app.add_flag("-z,--inside", inside,
               "Also classify the members of disc images and archives (rows CONTAINER//MEMBER)");
  app.add_option("--depth", insideOptions.depth,
                 "Levels of nested containers entered with --inside (default 3)")
      ->check(CLI::Range(1u, 64u))
      ->type_name("N");
  app.add_option("--max-member", insideOptions.maxMember,
                 "Members up to SIZE are held in memory, larger ones read in one pass and not "
                 "entered (default 64MiB)")
      ->transform(CLI::AsSizeValue(false));
  app.add_option("--memory", memory,
                 "Memory all containers' members may hold at once (default 1GiB)")
      ->transform(CLI::AsSizeValue(false));
  app.add_option("--max-expansion", insideOptions.expansionCap,
                 "Bytes the members of one file may expand to, at most (default 16GiB)")
      ->transform(CLI::AsSizeValue(false));
  app.add_option("--max-ratio", insideOptions.expansionRatio,
                 "Times its own size the members of one file may expand to, at most (default 1000)")
      ->check(CLI::Range(std::uint64_t{1}, UINT64_MAX))
      ->type_name("N");
  app.add_flag("--summary", summary, "End with a count per type on standard error");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitAllRead : kExitUsage;
  }
  if (paths.empty() && listName.empty()) {
    Message("no PATH given and no --files-from (see --help)");
    return kExitUsage;
  }

  int listFd = -1;
  if (!listName.empty()) {
    listFd = listName == "-" ? STDIN_FILENO : ::open(listName.c_str(), O_RDONLY | O_CLOEXEC);
    if (listFd < 0) {
      Message("cannot open the list " + internal::TerminalName(listName, internal::LocaleIsUtf8()) +
              ": " + std::strerror(errno));
      return kExitUsage;
    }
  }
  ListReader reader(listFd, nulSeparated ? '\0' : '\n');

  Style style;
  style.format = formatName == "csv" ? Format::kCsv : formatName == "jsonl" ? Format::kJsonl : Format::kTsv;
  style.language = lang.empty() ? LanguageFromEnvironment()
                                : lang == "de" ? Language::kGerman : Language::kEnglish;
  style.terminal = ::isatty(STDOUT_FILENO) == 1;
  style.utf8Locale = internal::LocaleIsUtf8();
  Progress progress(!quiet && ::isatty(STDERR_FILENO) == 1, style.utf8Locale);

  // The signals that end the run are taken by a thread of their own, which stops the scan; the
  // workers, started after this, inherit the mask. SIGPIPE is ignored so that a gone reader
  // shows as EPIPE on the write.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&endSignals, s);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  Options options;
  options.recurse = !noRecurse;
  options.followDirectoryLinks = follow;
  options.jobs = static_cast<unsigned>(jobs);
  if (listFd >= 0) options.morePaths = [&reader](std::string& path) { return reader.Next(path); };
  MemoryBudget budget(memory);
  if (inside) {
    options.inside = [&insideOptions, &budget](const std::string& path) {
      return WalkInside(path, insideOptions, budget);
    };
  }
  Scan scan(std::move(paths), std::move(options));

  std::atomic<int> endedBy = 0;
  std::thread([&scan, &endedBy, endSignals] {
    int signal = 0;
    if (sigwait(&endSignals, &signal) == 0) {
      endedBy = signal;
      scan.Stop();
    }
  }).detach();

  Output out;
  out.buffer() = Header(style.format);
  std::map<std::string, std::uint64_t> byType;
  std::uint64_t files = 0;
  std::uint64_t notRead = 0;
  for (;;) {
    if (scan.WouldWait()) {
      progress.Clear();
      out.Flush();
    }
    std::optional<Row> row = scan.Next();
    if (!row) break;
    AppendRow(out.buffer(), *row, style);
    ++files;
    if (NotRead(*row)) ++notRead;
    if (summary) ++byType[Text(row->result.typeName, style.language)];
    if (out.buffer().size() >= kOutputChunk) {
      progress.Clear();
      out.Flush();
    }
    progress.Update(row->path, files);
  }
  progress.Clear();
  if (endedBy != 0) {
    // The lines done are written; the workers are not waited for.
    out.Flush();
    std::_Exit(kExitSignalBase + endedBy);
  }
  out.Flush();
  bool failed = notRead > 0;
  if (reader.error() != 0) {
    Message("cannot read the list " +
            internal::TerminalName(listName, style.utf8Locale) + ": " +
            std::strerror(reader.error()));
    failed = true;
  }
  if (summary) PrintSummary(byType, files, notRead);
  return failed ? kExitSomeNotRead : kExitAllRead;
}

}  // namespace
}  // namespace zarf::scan

int main(int argc, char** argv) { return zarf::scan::Run(argc, argv); }
