// End-to-end tests of what a terminal shows: the binary runs on a pseudo-terminal in a chosen
// locale, and the screen's bytes are compared exactly. File names are the user's bytes, shown as
// the locale's text with every byte that could act as a control written as \xNN; the program's
// own Windows-1252 texts become UTF-8 in a UTF-8 locale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/packer_fixtures.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

using testing::Bytes;
using testing::ScratchDir;

struct Screen {
  std::string shown;  // the bytes the terminal received
  int exit_code = -1;
};

// Runs zarf on `name` with standard output on a pseudo-terminal in raw mode (so the bytes arrive
// as the program wrote them) and with no environment but `env` (and the sanitizer options).
Screen RunOnTerminal(const std::string& name, const std::vector<std::string>& env) {
  Screen screen;
  int master = -1, slave = -1;
  termios raw{};
  cfmakeraw(&raw);
  if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return screen;
  }
  std::vector<std::string> environment = env;
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(keep))
      environment.push_back(std::string(keep) + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = testing::ZarfBinary();
  std::string arg = name;
  char* argv[] = {binary.data(), arg.data(), nullptr};

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(slave, STDOUT_FILENO);
    ::close(slave);
    ::close(master);
    int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(slave);
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      screen.shown.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the program has ended and closed the terminal
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) screen.exit_code = WEXITSTATUS(status);
  return screen;
}

// The report's two lines as the terminal shows them: CR LF LF as one line end, "Benötigter"
// with its ö as UTF-8 or as the Windows-1252 byte.
std::string ShownReport(const std::string& shown_name, const std::string& type,
                        const std::string& mark, const std::string& hint, bool utf8) {
  return " Archiv \"" + shown_name + "\" ist vom Type: " + type + "  " + mark + "\n Ben" +
         (utf8 ? "\xC3\xB6" : "\xF6") + "tigter Entpacker z.B.: " + hint + " \n";
}

std::string ZipBytes() { return "PK" + Bytes({3, 4}) + std::string(40, '\x01'); }

constexpr bool kUtf8 = true;
constexpr bool kSingleByte = false;

struct NameCase {
  const char* what;
  std::string name;        // the file's name in the scratch folder
  std::string shown_utf8;  // how it shows under LANG=C.UTF-8
  std::string shown_c;     // and under LANG=C
};

const NameCase kNames[] = {
    {"UTF-8 letters", "M\xC3\xBCll.zip", "M\xC3\xBCll.zip", "M\xC3\xBCll.zip"},
    {"invalid UTF-8", "M\xFCll.zip", "M\\xFCll.zip", "M\xFCll.zip"},
    {"tab, CR, LF, BEL, BS", "a\tb\rc\nd\a\be.zip", "a\\x09b\\x0Dc\\x0Ad\\x07\\x08e.zip",
     "a\\x09b\\x0Dc\\x0Ad\\x07\\x08e.zip"},
    {"ESC sequences", "\x1B[2J\x1B]0;title\x07.zip", "\\x1B[2J\\x1B]0;title\\x07.zip",
     "\\x1B[2J\\x1B]0;title\\x07.zip"},
    // \233 is the byte 9B, the 8-bit CSI, here before "2J" (clear the screen).
    {"8-bit CSI", "\2332J.zip", "\\x9B2J.zip", "\\x9B2J.zip"},
    {"8-bit control code point in UTF-8", "\xC2\2332J.zip", "\\xC2\\x9B2J.zip", "\xC2\\x9B2J.zip"},
    {"right-to-left override", "\xE2\x80\xAEpiz.exe", "\\xE2\\x80\\xAEpiz.exe",
     "\xE2\\x80\xAEpiz.exe"},
    {"DEL", "a\x7F.zip", "a\\x7F.zip", "a\\x7F.zip"},
};

// The same names in a UTF-8 and in a single-byte locale, for a file that is there and for one
// that is not: the name is shown, never obeyed.
TEST(TerminalE2eTest, NamesAreShownNeverObeyed) {
  ScratchDir dir;
  for (char c : dir.path()) ASSERT_TRUE(c >= 0x21 && c < 0x7F) << "the scratch path must be plain";
  for (const NameCase& c : kNames) {
    std::string path = dir.Write(c.name, ZipBytes());
    std::string missing = path + ".fehlt";
    for (bool utf8 : {kUtf8, kSingleByte}) {
      std::string locale = utf8 ? "LANG=C.UTF-8" : "LANG=C";
      std::string shown = dir.path() + "/" + (utf8 ? c.shown_utf8 : c.shown_c);
      Screen run = RunOnTerminal(path, {locale});
      EXPECT_EQ(run.shown, ShownReport(shown, "ZIP", "", "PKUNZIP.EXE", utf8))
          << c.what << ", " << locale;
      EXPECT_EQ(run.exit_code, 3) << c.what << ", " << locale;

      run = RunOnTerminal(missing, {locale});
      EXPECT_EQ(run.shown, ShownReport(shown + ".fehlt", "Datei nicht gefunden.", "",
                                       "Keiner oder Unbekannt", utf8))
          << c.what << ", missing, " << locale;
      EXPECT_EQ(run.exit_code, 210) << c.what << ", missing, " << locale;
    }
  }
}

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides the character set.
TEST(TerminalE2eTest, LocaleVariablesInOrder) {
  ScratchDir dir;
  std::string path = dir.Write("M\xC3\xBCll\xFC.zip", ZipBytes());
  const std::string valid = dir.path() + "/M\xC3\xBCll";
  const struct {
    std::vector<std::string> env;
    bool utf8;
  } cases[] = {
      {{}, kSingleByte},
      {{"LANG=C.UTF-8"}, kUtf8},
      {{"LANG=de_DE.utf8"}, kUtf8},
      {{"LANG=de_DE.ISO-8859-1"}, kSingleByte},
      {{"LC_ALL=C.UTF-8", "LC_CTYPE=C", "LANG=C"}, kUtf8},
      {{"LC_ALL=C", "LC_CTYPE=C.UTF-8", "LANG=C.UTF-8"}, kSingleByte},
      {{"LC_CTYPE=C.UTF-8", "LANG=C"}, kUtf8},
      {{"LC_CTYPE=C", "LANG=C.UTF-8"}, kSingleByte},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, kUtf8},
      {{"LC_ALL=", "LC_CTYPE=C.UTF-8", "LANG=C"}, kUtf8},
      {{"LC_MESSAGES=C.UTF-8", "LANG=C"}, kSingleByte},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& e : c.env) what += e + " ";
    std::string shown = valid + (c.utf8 ? "\\xFC.zip" : "\xFC.zip");
    Screen run = RunOnTerminal(path, c.env);
    EXPECT_EQ(run.shown, ShownReport(shown, "ZIP", "", "PKUNZIP.EXE", c.utf8)) << what;
  }
}

// The program's own texts keep their rendering: the packer line's 81 is the code page 437 ü, in
// UTF-8 where the locale says so, else the byte as it is.
TEST(TerminalE2eTest, ProgramTextsInTheLocale) {
  ScratchDir dir;
  // A plain EXE of 200 bytes: two header paragraphs and code segment 0237 say Protect.
  std::string exe(200, '\0');
  exe.replace(0, 10, "MZ" + Bytes({200, 0, 1, 0, 0, 0, 2, 0}));
  exe.replace(22, 2, Bytes({0x37, 0x02}));
  std::string path = dir.Write("p.exe", exe);
  for (bool utf8 : {kUtf8, kSingleByte}) {
    Screen run = RunOnTerminal(path, {utf8 ? "LANG=C.UTF-8" : "LANG=C"});
    std::string protect(testing::packer::kProtect);
    protect.replace(protect.find('\x81'), 1, utf8 ? "\xC3\xBC" : "\x81");
    EXPECT_EQ(run.shown,
              ShownReport(path, "unbekannt", " -EXEDATEI", "Keiner oder Unbekannt", utf8) +
                  protect + "\n");
    EXPECT_EQ(run.exit_code, 200);
  }
}

}  // namespace
}  // namespace zarf::internal
