// Console output for a POSIX terminal, pipe or file.
#include "platform/console.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/charset.h"
#include "common/terminal_name.h"
#include "platform/process.h"

namespace zarf::internal {

namespace {

constexpr FatalSite kSiteConsoleWrite = {0x0003, 0x0010};

// The queued bytes, and where file names stand in them: a terminal shows those differently.
struct Queue {
  std::string bytes;
  struct Span {
    std::size_t at;
    std::size_t length;
  };
  std::vector<Span> names;
};

Queue& Pending() {
  static Queue queue;
  return queue;
}

}  // namespace

bool LocaleIsUtf8() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = ::getenv(name);
    if (value != nullptr && *value != '\0') break;
  }
  if (value == nullptr) return false;
  std::string lower;
  for (const char* p = value; *p != '\0'; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != '-') lower.push_back(c);
  }
  return lower.find("utf8") != std::string::npos;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready = {fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
        continue;  // writable, or an error the next write reports
      }
      return false;
    }
    if (done == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

namespace {

// The screen being built: what was shown, and where its current line starts.
class Screen {
 public:
  explicit Screen(bool utf8) : utf8_(utf8) {}

  void Text(std::string_view bytes) {
    for (char ch : bytes) {
      auto b = static_cast<unsigned char>(ch);
      if (b == '\r') {
        out_.push_back('\n');
        line_start_ = out_.size();
      } else if (b == '\b') {
        // Take back one character of the current line; in UTF-8 that may be several bytes.
        bool continuation = true;
        while (continuation && out_.size() > line_start_) {
          continuation = utf8_ && (static_cast<unsigned char>(out_.back()) & 0xC0) == 0x80;
          out_.pop_back();
        }
      } else if (b == '\a') {
        out_.push_back('\a');
      } else if (b < 32 || b == 127) {
        // LF and the other control codes show nothing.
      } else if (b < 128 || !utf8_) {
        out_.push_back(ch);
      } else {
        AppendUtf8(out_, Windows1252CodePoint(b));
      }
    }
  }

  // A file name: the user's bytes, none of which may act as a control.
  void Name(std::string_view name) { out_ += TerminalName(name, utf8_); }

  std::string& out() { return out_; }

 private:
  bool utf8_;
  std::string out_;
  std::size_t line_start_ = 0;
};

}  // namespace

void ConsoleWrite(std::string_view bytes) { Pending().bytes.append(bytes); }

void ConsoleWriteLine(std::string_view text) {
  Pending().bytes.append(text);
  Pending().bytes.append("\r\n");
}

void ConsoleWriteName(std::string_view name) {
  Queue& queue = Pending();
  queue.names.push_back({queue.bytes.size(), name.size()});
  queue.bytes.append(name);
}

std::string_view ConsolePending() { return Pending().bytes; }

void ConsoleDiscard() {
  Pending().bytes.clear();
  Pending().names.clear();
}

std::string RenderForTerminal(std::string_view bytes, bool utf8) {
  Screen screen(utf8);
  screen.Text(bytes);
  return std::move(screen.out());
}

bool ConsoleWriteOut() {
  Queue& queue = Pending();
  bool ok = true;
  if (queue.bytes.empty()) {
    // Nothing to write.
  } else if (::isatty(STDOUT_FILENO)) {
    Screen screen(LocaleIsUtf8());
    std::string_view bytes = queue.bytes;
    std::size_t done = 0;
    for (const Queue::Span& name : queue.names) {
      screen.Text(bytes.substr(done, name.at - done));
      screen.Name(bytes.substr(name.at, name.length));
      done = name.at + name.length;
    }
    screen.Text(bytes.substr(done));
    ok = WriteAll(STDOUT_FILENO, screen.out());
  } else {
    ok = WriteAll(STDOUT_FILENO, queue.bytes);
  }
  ConsoleDiscard();
  return ok;
}

void ConsoleClose() {
  if (!ConsoleWriteOut()) FatalError(kFatalWriteError, kSiteConsoleWrite);
  // Some file systems report a failed write only at the close (NFS, quotas). EINTR leaves the
  // descriptor closed on Linux, with nothing known of the data: no failure seen.
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR)
    FatalError(kFatalWriteError, kSiteConsoleWrite);
}

}  // namespace zarf::internal
