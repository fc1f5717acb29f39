// Console output for a POSIX terminal, pipe or file.
#include "platform/console.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/charset.h"
#include "platform/process.h"

namespace zarf::internal {

namespace {

constexpr FatalSite kSiteConsoleWrite = {0x0003, 0x0010};

std::string& Pending() {
  static std::string pending;
  return pending;
}

// The locale's character set as the C library would pick it: LC_ALL, then LC_CTYPE, then LANG.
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

// Writes all of `bytes` to `fd`; false when the device refuses them.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

}  // namespace

void ConsoleWrite(std::string_view bytes) { Pending().append(bytes); }

void ConsoleWriteLine(std::string_view text) {
  Pending().append(text);
  Pending().append("\r\n");
}

std::string_view ConsolePending() { return Pending(); }

void ConsoleDiscard() { Pending().clear(); }

std::string RenderForTerminal(std::string_view bytes, bool utf8) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  std::size_t line_start = 0;
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b == '\r') {
      out.push_back('\n');
      line_start = out.size();
    } else if (b == '\b') {
      // Take back one character of the current line; in UTF-8 that may be several bytes.
      bool continuation = true;
      while (continuation && out.size() > line_start) {
        continuation = utf8 && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80;
        out.pop_back();
      }
    } else if (b == '\a') {
      out.push_back('\a');
    } else if (b < 32 || b == 127) {
      // LF and the other control codes show nothing.
    } else if (b < 128 || !utf8) {
      out.push_back(ch);
    } else {
      AppendUtf8(out, Windows1252CodePoint(b));
    }
  }
  return out;
}

bool ConsoleWriteOut() {
  std::string& pending = Pending();
  if (pending.empty()) return true;
  bool ok = ::isatty(STDOUT_FILENO)
                ? WriteAll(STDOUT_FILENO, RenderForTerminal(pending, LocaleIsUtf8()))
                : WriteAll(STDOUT_FILENO, pending);
  pending.clear();
  return ok;
}

void ConsoleFlush() {
  if (!ConsoleWriteOut()) FatalError(kFatalWriteError, kSiteConsoleWrite);
}

}  // namespace zarf::internal
