// zarf-scan: classifies every regular file under the given paths, in parallel, and writes one
// line per file as TSV, CSV or JSON Lines, in an order that does not depend on the threads.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/terminal_name.h"
#include "platform/console.h"
#include "platform/module_posix.h"
#include "platform/process.h"
#include "platform/tool_posix.h"
#include "rows/droid.h"
#include "rows/writer.h"
#include "scan/digests.h"
#include "scan/hash.h"
#include "walk/inside.h"
#include "scan/memory_budget.h"
#include "scan/scan.h"
#include "rows/type_list.h"
#include "walk/walk_pool.h"
#include "zarf/zarf.h"

namespace zarf::scan {
namespace {

using internal::kStandardError;
using internal::kStandardOutput;

// Exit codes, as Unix tools have them.
constexpr int kExitAllRead = 0;
constexpr int kExitSomeNotRead = 1;  // a file not read, or the output or the list failed
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;  // 128 + N after signal N
constexpr int kExitReaderGone = 141;  // as if SIGPIPE (13) had ended the run

// Output is written in pieces of this size, and whenever the scan has to wait.
constexpr std::size_t kOutputChunk = 64 * 1024;
// A list of names is read in pieces of this size.
constexpr std::size_t kListChunk = 64 * 1024;
// The most bytes of a name from a list that are kept: the system's PATH_MAX with the NUL. No
// path of that length opens (ENAMETOOLONG), so a longer name cut there is a too-long row too.
constexpr std::size_t kMaxListName = 4096;
// The progress line is redrawn at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

void Message(std::string_view text) {
  std::string line = "zarf-scan: ";
  line.append(text).push_back('\n');
  // A message that standard error refuses has nowhere else to go; the exit status still tells.
  [[maybe_unused]] bool written = internal::WriteAll(kStandardError, line);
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

// The language --lang names, else the environment's.
Language LanguageOf(const std::string& lang) {
  if (lang.empty()) return LanguageFromEnvironment();
  return lang == "de" ? Language::kGerman : Language::kEnglish;
}

Format FormatNamed(const std::string& name) {
  if (name == "csv") return Format::kCsv;
  if (name == "siegfried") return Format::kSiegfried;
  if (name == "droid") return Format::kDroid;
  return name == "jsonl" ? Format::kJsonl : Format::kTsv;
}

// Names read from a list, one per line or NUL-terminated; empty names are skipped. A name is
// handed on as soon as its end is read; one longer than kMaxListName is cut there, and its rest
// passed over, so that the list's memory stays bounded whatever comes.
class ListReader {
 public:
  ListReader(int fd, char separator) : fd_(fd), separator_(separator) {}

  bool Next(std::string& name) {
    for (;;) {
      std::size_t end = buffer_.find(separator_, at_);
      if (skipping_) {
        // The rest of a name that was cut.
        if (end != std::string::npos) {
          at_ = end + 1;
          skipping_ = false;
          continue;
        }
        at_ = buffer_.size();
      } else if (end != std::string::npos || (eof_ && at_ < buffer_.size())) {
        if (end == std::string::npos) end = buffer_.size();
        name.assign(buffer_, at_, std::min(end - at_, kMaxListName));
        at_ = std::min(end + 1, buffer_.size());
        if (name.empty()) continue;
        return true;
      } else if (buffer_.size() - at_ > kMaxListName) {
        name.assign(buffer_, at_, kMaxListName);
        at_ = buffer_.size();
        skipping_ = true;
        return true;
      }
      if (eof_) return false;
      buffer_.erase(0, at_);
      at_ = 0;
      std::size_t had = buffer_.size();
      buffer_.resize(had + kListChunk);
      int err = 0;
      std::int64_t got = internal::ReadSome(fd_, buffer_.data() + had, kListChunk, err);
      buffer_.resize(had + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
      if (got < 0) error_ = err;
      if (got <= 0) eof_ = true;
    }
  }

  /// True when Next may wait for the list to go on: it has to read (no whole name is read
  /// yet), and a read of a pipe waits for its writer. Whether the descriptor has bytes ready
  /// says too little: Next may need more than one read.
  bool MayWait() const {
    return !eof_ && (skipping_ || buffer_.find(separator_, at_) == std::string::npos);
  }

  /// errno of a failed read, 0 when none failed. Read it after the scan is done.
  int error() const { return error_; }

 private:
  int fd_;
  char separator_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool eof_ = false;
  bool skipping_ = false;  // passing over the rest of a name cut at kMaxListName
  std::atomic<int> error_ = 0;
};

// Standard output, collected and written in large pieces. A reader that went away ends the run
// quietly with 141, as find does in `find | head`; any other failure with a message and 1.
class Output {
 public:
  std::string& buffer() { return buffer_; }

  void Flush() {
    if (buffer_.empty()) return;
    if (!internal::WriteAll(kStandardOutput, buffer_)) {
      int err = errno;
      if (err == EPIPE) internal::ExitAtOnce(kExitReaderGone);
      Message(std::string("cannot write the output: ") + std::strerror(err));
      internal::ExitAtOnce(kExitSomeNotRead);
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
    std::size_t columns = on_ ? internal::TerminalColumns(kStandardError) : 0;
    if (columns > 20) width_ = columns;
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
                       std::to_string(static_cast<std::uint64_t>(static_cast<double>(done) /
                                                                 std::max(seconds, 1e-3))) +
                       " files/s, ";
    std::string name = internal::TerminalName(dir, utf8_);
    // Keep the line on one screen line: the end of a long folder name is the part that tells.
    std::size_t room = width_ > line.size() + 8 ? width_ - 1 - line.size() : 4;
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
    // A progress line that standard error refuses is only not seen; the run goes on.
    [[maybe_unused]] bool written = internal::WriteAll(kStandardError, text);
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
  if (row.failure == RowError::kNone || !row.container.empty()) return false;
  return row.failure != RowError::kNotRegular || row.given;
}

// The summary's own words, in each language.
struct SummaryWords {
  std::string_view files;
  std::string_view notRead;
};

SummaryWords SummaryWordsIn(Language language) {
  switch (language) {
    case Language::kGerman:
      return {"Dateien", "nicht gelesen"};
    case Language::kEnglish:
      break;
  }
  return {"files", "not read"};
}

// Counts by the type names as shown; false when standard error refused them.
bool PrintSummary(const std::map<std::string, std::uint64_t>& by_type, Language language,
                  std::uint64_t files, std::uint64_t not_read) {
  std::vector<std::pair<std::string, std::uint64_t>> counts(by_type.begin(), by_type.end());
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string text;
  auto line = [&text](std::uint64_t n, std::string_view what) {
    std::string number = std::to_string(n);
    text.append(number.size() < 10 ? 10 - number.size() : 0, ' ').append(number);
    text.append("  ").append(what).push_back('\n');
  };
  for (const auto& [type, n] : counts) line(n, type);
  const SummaryWords words = SummaryWordsIn(language);
  line(files, words.files);
  if (not_read > 0) line(not_read, words.notRead);
  return internal::WriteAll(kStandardError, text);
}

// A run whose threads cannot start (a low ulimit -v or -u) reads no file, and says why.
int CannotStart(const std::system_error& e) {
  Message(std::string("cannot start the scan's threads: ") + e.code().message());
  return kExitSomeNotRead;
}

// What the command line asks for.
struct Command {
  std::vector<std::string> paths;
  std::string listName;
  bool nulSeparated = false;
  bool noRecurse = false;
  bool follow = false;
  int jobs = 0;
  std::string lang;
  bool quiet = false;
  bool summary = false;
  std::string formatName = "tsv";
  std::vector<HashAlgorithm> hashes;
  bool inside = false;
  InsideOptions insideOptions;
  std::uint64_t memory = std::uint64_t{1} << 30;
  WalkLimits walkLimits;
  bool listTypes = false;
};

// The command line read into `command`; an exit status when the run ends here (help, version,
// bad usage).
std::optional<int> ReadCommandLine(int argc, char** argv, Command& command) {
  CLI::App app(
      "Tells which archiver made each regular file under the given paths, one line per "
      "file, in parallel.",
      "zarf-scan");
  app.footer(
      "Exit status: 0 when every file was read, 1 when one could not be (not found, a failed "
      "read, a special file given by name, a path too long) or the output failed, 2 for bad "
      "usage, 130 when interrupted, 141 when the reader of the output went away.\n");
  app.set_version_flag("-V,--version", std::string("zarf-scan ") + Version());
  Command& c = command;
  app.add_option("PATH", c.paths, "Files and directories to classify");
  CLI::Option* list = app.add_option("--files-from", c.listName,
                                     "Read the paths from FILE, one per line ('-': standard input)")
                          ->type_name("FILE");
  app.add_flag("-0,--null", c.nulSeparated,
               "The names of --files-from end with NUL, as find -print0 writes them")
      ->needs(list);
  app.add_flag("--no-recurse", c.noRecurse,
               "Classify a directory's own entries, not its subdirectories'");
  app.add_flag("-L,--follow", c.follow, "Enter links to directories (a loop is reported)");
  app.add_option("-j,--jobs", c.jobs, "Threads classifying files (default: one per core)")
      ->check(CLI::Range(1, static_cast<int>(kMaxJobs)))
      ->type_name("N");
  app.add_option("--format", c.formatName,
                 "Output format: tsv (default), csv, jsonl, siegfried (one JSON document) or "
                 "droid (DROID's CSV export)")
      ->check(CLI::IsMember({"tsv", "csv", "jsonl", "siegfried", "droid"}));
  app.add_option("--lang", c.lang, "Language of the texts: en or de (default: from the locale)")
      ->check(CLI::IsMember({"en", "de"}));
  app.add_flag("-q,--quiet", c.quiet, "No progress line on standard error");
  app.add_option_function<std::string>(
         "--hash",
         [&c](const std::string& names) {
           std::optional<std::vector<HashAlgorithm>> named = HashesNamed(names);
           if (!named) throw CLI::ValidationError("--hash", "not a list of md5, sha1, sha256, "
                                                            "sha512, crc32: " + names);
           c.hashes = std::move(*named);
         },
         "Digests of each file's bytes, read in the same pass: md5, sha1, sha256, sha512, crc32 "
         "(ALG[,ALG...])")
      ->type_name("ALG[,ALG...]");
  app.add_flag("-z,--inside", c.inside,
               "Also classify the members of disc images and archives (rows CONTAINER//MEMBER)");
  app.add_option("--depth", c.insideOptions.depth,
                 "Levels of nested containers entered with --inside (default 3)")
      ->check(CLI::Range(1u, 64u))
      ->type_name("N");
  app.add_option("--max-member", c.insideOptions.maxMember,
                 "Members up to SIZE are held in memory, larger ones read in one pass, entered "
                 "only as a stream (default 64MiB)")
      ->transform(CLI::AsSizeValue(false));
  app.add_option("--memory", c.memory,
                 "Memory the members of one container's walk may hold at once (default 1GiB)")
      ->transform(CLI::AsSizeValue(false));
  app.add_option("--max-expansion", c.insideOptions.expansionCap,
                 "Bytes the members of one file may expand to, at most (default 16GiB)")
      ->transform(CLI::AsSizeValue(false));
  app.add_option("--walk-memory", c.walkLimits.addressSpace,
                 "Address space the process that walks a container may take (default: "
                 "--memory plus 512MiB)")
      ->transform(CLI::AsSizeValue(false));
  app.add_option("--walk-time", c.walkLimits.seconds,
                 "CPU and wall-clock seconds the walk of one container may take (default 600)")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 32))
      ->type_name("SECONDS");
  app.add_option("--max-ratio", c.insideOptions.expansionRatio,
                 "Times its own size the members of one file may expand to, at most (default 1000)")
      ->check(CLI::Range(std::uint64_t{1}, UINT64_MAX))
      ->type_name("N");
  app.add_option("--max-members", c.insideOptions.maxMembers,
                 "Entries one container may have, at most (default 1000000)")
      ->check(CLI::Range(std::uint64_t{1}, UINT64_MAX))
      ->type_name("N");
  app.add_option("--max-rows", c.insideOptions.maxRows,
                 "Rows of members one file may have, at most (default 10000000)")
      ->check(CLI::Range(std::uint64_t{1}, UINT64_MAX))
      ->type_name("N");
  app.add_flag("--summary", c.summary, "End with a count per type on standard error");
  app.add_flag("--list-types", c.listTypes,
               "List the types ZARF knows, with their PRONOM identifiers, MIME types and usual "
               "extensions, in the --format and --lang asked for, and end");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitAllRead : kExitUsage;
  }
  // DROID's export has one hash column, of the digests DROID itself makes (no CRC-32).
  if (c.formatName == "droid" &&
      (c.hashes.size() > 1 ||
       std::find(c.hashes.begin(), c.hashes.end(), HashAlgorithm::kCrc32) != c.hashes.end())) {
    Message("--hash: the droid format has one hash column: give one of md5, sha1, sha256, sha512");
    return kExitUsage;
  }
  if (c.listTypes && (c.formatName == "siegfried" || c.formatName == "droid")) {
    Message("--list-types: the list is written as tsv, csv or jsonl, not as " + c.formatName);
    return kExitUsage;
  }
  c.insideOptions.hashes = c.hashes;  // the members' digests, made by the walk's helpers
  c.walkLimits.memory = c.memory;     // each walk's helper has --memory for its members
  return std::nullopt;
}

// The scan's options for `command`, with the further paths read from `list` when `listed`, and
// the rows' bytes made by `writer`.
Options ScanOptions(const Command& command, ListReader& list, bool listed,
                    const RowWriter& writer) {
  Options options;
  options.recurse = !command.noRecurse;
  options.followDirectoryLinks = command.follow;
  options.jobs = static_cast<unsigned>(command.jobs);
  options.privateDescriptors = true;
  if (listed) {
    options.morePaths = [&list](std::string& path) { return list.Next(path); };
    options.morePathsMayWait = [&list] { return list.MayWait(); };
  }
  if (writer.Parallel()) {
    options.format = [&writer](const Row& row, std::string& out) { writer.Format(row, out); };
  }
  if (!command.hashes.empty()) {
    options.fileRow = [&hashes = command.hashes](std::string path,
                                                 const internal::OpenedFile& file) {
      return HashedFileRow(std::move(path), file, hashes);
    };
    options.wholeFiles = true;
  }
  return options;
}

// The writer of the format asked for. DROID's export needs the folders walked, as given.
std::unique_ptr<RowWriter> WriterFor(const Style& style, const std::vector<std::string>& paths) {
  switch (style.format) {
    case Format::kSiegfried:
      return std::make_unique<SiegfriedWriter>(
          style, std::string(Rfc3339(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count())));
    case Format::kDroid: {
      // A path that cannot be looked at is no folder, and a working directory that is gone
      // leaves the relative paths as given: the rows say why.
      std::vector<std::string> walked;
      std::error_code error;
      for (const std::string& path : paths) {
        if (std::filesystem::is_directory(path, error)) walked.push_back(path);
      }
      std::string cwd = std::filesystem::current_path(error).string();
      return std::make_unique<DroidWriter>(std::move(walked), std::move(cwd), style);
    }
    case Format::kTsv:
    case Format::kCsv:
    case Format::kJsonl:
      break;
  }
  return std::make_unique<LineWriter>(style);
}

// What the rows came to: the counts of the summary.
struct Tally {
  std::map<std::string, std::uint64_t> byType;  // only with the summary asked for
  std::uint64_t files = 0;
  std::uint64_t notRead = 0;         // files whose failure fails the run
  std::uint64_t summaryNotRead = 0;  // files the summary counts as not read
};

// Writes the rows of `scan` through `writer` as they come, until the scan is done or stopped;
// standard output is written in pieces, and whenever the scan has to wait.
Tally WriteRows(Scan& scan, RowWriter& writer, Output& out, Progress& progress, bool summary,
                Language language) {
  Tally tally;
  writer.Start(out.buffer());
  RowBatch batch;
  for (;;) {
    if (scan.WouldWait()) {
      progress.Clear();
      out.Flush();
    }
    if (!scan.NextBatch(batch)) break;
    writer.Rows(batch.rows, batch.text, out.buffer());
    for (const Row& row : batch.rows) {
      if (NotRead(row)) ++tally.notRead;
      // The summary counts every file not read, also a special file met in a walk, which
      // leaves the exit status as it is.
      if (summary && row.container.empty() && row.failure != RowError::kNone) {
        ++tally.summaryNotRead;
      }
      if (summary) ++tally.byType[RowTypeText(row, language)];
    }
    tally.files += batch.rows.size();
    if (out.buffer().size() >= kOutputChunk) {
      progress.Clear();
      out.Flush();
    }
    if (!batch.rows.empty()) progress.Update(batch.rows.back().path, tally.files);
  }
  progress.Clear();
  // Also after a signal: a document ends whole, as the lines of the others do.
  writer.End(out.buffer());
  return tally;
}

int Run(int argc, char** argv) {
  internal::ReserveClosedStreams();
  Command command;
  if (std::optional<int> status = ReadCommandLine(argc, argv, command)) return *status;
  if (command.listTypes) {
    Output out;
    out.buffer() = TypeList(FormatNamed(command.formatName), LanguageOf(command.lang));
    out.Flush();
    return kExitAllRead;
  }
  if (command.paths.empty() && command.listName.empty()) {
    Message("no PATH given and no --files-from (see --help)");
    return kExitUsage;
  }
#ifndef ZARF_INSIDE
  if (command.inside) {  // a build without libarchive (-DZARF_INSIDE=OFF)
    Message("--inside: this build has no walk inside containers (built without libarchive)");
    return kExitUsage;
  }
#endif

  int list_fd = -1;
  if (!command.listName.empty()) {
    int err = 0;
    list_fd = internal::OpenForReading(command.listName, err);
    if (list_fd < 0) {
      Message("cannot open the list " +
              internal::TerminalName(command.listName, internal::LocaleIsUtf8()) + ": " +
              std::strerror(err));
      return kExitUsage;
    }
  }
  ListReader reader(list_fd, command.nulSeparated ? '\0' : '\n');

  Style style;
  style.format = FormatNamed(command.formatName);
  style.language = LanguageOf(command.lang);
  style.terminal = internal::IsTerminal(kStandardOutput);
  style.utf8Locale = internal::LocaleIsUtf8();
  style.hashes = command.hashes;
  Progress progress(!command.quiet && internal::IsTerminal(kStandardError), style.utf8Locale);

  // A signal that ends the run stops the scan; the lines done are written, then the run ends.
  // Taken before the scan's threads start, so that they inherit the mask.
  std::atomic<int> ended_by = 0;
  std::atomic<Scan*> running = nullptr;
  internal::TakeEndSignals([&ended_by, &running](int signal) {
    ended_by = signal;
    if (Scan* scan = running.load()) scan->Stop();
  });

  // The digests' module is loaded before any file is read: a run that cannot make them reads none.
  if (std::string why; !command.hashes.empty() && Digests(&why) == nullptr) {
    Message(why);
    return kExitSomeNotRead;
  }

  std::unique_ptr<RowWriter> writer = WriterFor(style, command.paths);
  Options options = ScanOptions(command, reader, list_fd >= 0, *writer);
#ifdef ZARF_INSIDE
  // The walks run in helper processes (zarf-walk, which alone links libarchive).
  std::optional<WalkPool> pool;
  if (command.inside) {
    try {
      pool.emplace(internal::OwnFile(kWalkProgram), command.insideOptions, command.walkLimits);
    } catch (const std::system_error& e) {
      return CannotStart(e);
    }
    options.inside = [&pool](const internal::OpenedFile& file, const std::string& path,
                             const RowSink& sink) { pool->Walk(file, path, sink); };
  }
#endif
  std::optional<Scan> started;
  try {
    started.emplace(std::move(command.paths), std::move(options));
  } catch (const std::system_error& e) {
    return CannotStart(e);
  }
  Scan& scan = *started;
  running = &scan;
  if (ended_by != 0) scan.Stop();  // a signal before the scan was there to stop

  Output out;
  const Tally tally = WriteRows(scan, *writer, out, progress, command.summary, style.language);
  if (ended_by != 0) {
    // The lines done are written; the workers are not waited for.
    out.Flush();
    internal::ExitAtOnce(kExitSignalBase + ended_by);
  }
  out.Flush();
  bool failed = tally.notRead > 0;
  if (reader.error() != 0) {
    Message("cannot read the list " + internal::TerminalName(command.listName, style.utf8Locale) +
            ": " + std::strerror(reader.error()));
    failed = true;
  }
  // The summary asked for and not written fails the run as a lost row would; there is no
  // standard error left to say so on.
  if (command.summary &&
      !PrintSummary(tally.byType, style.language, tally.files, tally.summaryNotRead)) {
    failed = true;
  }
  // Ended here, the scan is never destroyed: a signal coming late still finds it to stop.
  internal::ExitAtOnce(failed ? kExitSomeNotRead : kExitAllRead);
}

}  // namespace
}  // namespace zarf::scan

int main(int argc, char** argv) { return zarf::scan::Run(argc, argv); }
