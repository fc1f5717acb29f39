// Console output for a POSIX terminal, pipe or file.
#include "platform/console.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/process.h"

namespace zarf::internal {

namespace {

constexpr FatalSite kSiteConsoleWrite = {0x0003, 0x0010};

std::string& Pending() {
  static std::string pending;
  return pending;
}

// Unicode code points of the bytes 80 to 9F hex in Windows-1252. The five codes that
// Windows-1252 leaves open carry the code page 437 letter of the same code instead.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0x00FC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87 (81: cp437 ü)
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x00EC, 0x017D, 0x00C5,  // 88..8F (8D ì, 8F Å)
    0x00C9, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97 (90: cp437 É)
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x00A5, 0x017E, 0x0178,  // 98..9F (9D: cp437 ¥)
};

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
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
    } else if (b < 0xA0) {
      AppendUtf8(out, kHighControls[b - 0x80]);
    } else {
      AppendUtf8(out, b);  // A0..FF are Latin-1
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
