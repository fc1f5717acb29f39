// zarf-scan: classifies every regular file under the given paths, in parallel, and writes one
// line per file as TSV, CSV or JSON Lines, in an order that does not depend on the threads.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
#include "rows/writer.h"
#include "run/command.h"
#include "run/output.h"
#include "scan/digests.h"
#include "scan/scan.h"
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
// A wait for the scan looks for a signal that ends the run this often.
constexpr auto kSignalSlice = std::chrono::milliseconds(20);

void Message(std::string_view text) {
  std::string line = "zarf-scan: ";
  line.append(text).push_back('\n');
  // A message that standard error refuses has nowhere else to go; the exit status still tells.
  [[maybe_unused]] bool written = internal::WriteAll(kStandardError, line);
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

  // `done` of `total` files (nullopt while the walk goes on), the last at `path`.
  void Update(const std::string& path, std::uint64_t done, std::optional<std::uint64_t> total) {
    if (!on_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_ < kProgressInterval) return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + (slash == 0));
    const double rate = static_cast<double>(done) / std::max(seconds, 1e-3);
    std::string line = std::to_string(done);
    if (total) line += " of " + std::to_string(*total);
    line += " files, " + std::to_string(static_cast<std::uint64_t>(rate)) + " files/s, ";
    if (total && rate > 0 && *total >= done) {
      line +=
          std::to_string(static_cast<std::uint64_t>(static_cast<double>(*total - done) / rate)) +
          " s left, ";
    }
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

// A run whose threads cannot start (a low ulimit -v or -u) reads no file, and says why.
int CannotStart(const std::system_error& e) {
  Message(std::string("cannot start the scan's threads: ") + e.code().message());
  return kExitSomeNotRead;
}

// The command line read into `command`; an exit status when the run ends here (help, version,
// bad usage), the parser's texts written.
std::optional<int> ReadCommandLine(int argc, char** argv, Command& command) {
  std::optional<Ending> ending =
      ParseArguments(std::vector<std::string>(argv + 1, argv + argc), command);
  if (!ending) return std::nullopt;
  // Texts that a standard stream refuses have nowhere else to go; the exit status still tells.
  [[maybe_unused]] bool out = internal::WriteAll(kStandardOutput, ending->out);
  [[maybe_unused]] bool err = internal::WriteAll(kStandardError, ending->err);
  return ending->status;
}

// Stops `scan` when a signal that ends the run has come, its number then in `ended_by`.
void StopAtEndSignal(Scan& scan, int& ended_by) {
  if (ended_by == 0 && (ended_by = internal::TakeEndSignal()) != 0) scan.Stop();
}

// Writes the rows of `scan` through `writer` as they come, until the scan is done or stopped (by
// a signal that ends the run, whose number is then in `ended_by`); standard output is written in
// pieces, and whenever the scan has to wait.
Tally WriteRows(Scan& scan, RowWriter& writer, Output& out, Progress& progress, bool summary,
                Language language, int& ended_by) {
  Tally tally;
  std::uint64_t files = 0;  // the rows of files, as the progress counts them
  writer.Start(out.buffer());
  RowBatch batch;
  for (;;) {
    StopAtEndSignal(scan, ended_by);
    if (scan.WouldWait()) {
      progress.Clear();
      out.Flush();
      while (!scan.WaitFor(kSignalSlice)) StopAtEndSignal(scan, ended_by);
    }
    if (!scan.NextBatch(batch)) break;
    writer.Rows(batch.rows, batch.text, out.buffer());
    for (const Row& row : batch.rows) {
      tally.Count(row, summary, language);
      if (row.container.empty()) ++files;
    }
    if (out.buffer().size() >= kOutputChunk) {
      progress.Clear();
      out.Flush();
    }
    if (!batch.rows.empty()) progress.Update(batch.rows.back().path, files, scan.FilesFound());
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
    out.buffer() = TypeListOf(command);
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

  // `-` is standard input, held in memory (up to --memory) so that its tail can be tested.
  const bool standard_input =
      std::find(command.paths.begin(), command.paths.end(), "-") != command.paths.end();
  if (standard_input && command.listName == "-") {
    Message(
        "standard input cannot be both a PATH (-) and the list of --files-from - (a file "
        "named - is ./-)");
    return kExitUsage;
  }
  if (standard_input) {
    if (int err = internal::HoldStandardInput(command.memory); err != 0) {
      Message(err == EFBIG ? "standard input is longer than --memory (" +
                                 std::to_string(command.memory) + " bytes): not read"
                           : std::string("cannot read standard input: ") + std::strerror(err));
    }
  }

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
  // Held back before the scan's threads start, so that they inherit the mask, and taken by
  // WriteRows between its batches and while it waits: no thread of its own for them.
  internal::HoldEndSignals();

  // The digests' module is loaded before any file is read: a run that cannot make them reads none.
  if (std::string why; !command.hashes.empty() && Digests(&why) == nullptr) {
    Message(why);
    return kExitSomeNotRead;
  }

  std::unique_ptr<RowWriter> writer = OutputWriter(command, style);
  Options options = ScanOptions(command, writer.get());
  options.standardInput = standard_input;
  if (list_fd >= 0) {
    options.morePaths = [&reader](std::string& path) { return reader.Next(path); };
    options.morePathsMayWait = [&reader] { return reader.MayWait(); };
  }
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

  Output out;
  int ended_by = 0;
  const Tally tally =
      WriteRows(scan, *writer, out, progress, command.summary, style.language, ended_by);
  if (ended_by == 0) ended_by = internal::TakeEndSignal();  // one that came at the end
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
  if (command.summary && !internal::WriteAll(kStandardError, SummaryText(tally, style.language))) {
    failed = true;
  }
  // Ended here, the scan is never destroyed: a signal coming late still finds it to stop.
  internal::ExitAtOnce(failed ? kExitSomeNotRead : kExitAllRead);
}

}  // namespace
}  // namespace zarf::scan

int main(int argc, char** argv) { return zarf::scan::Run(argc, argv); }
