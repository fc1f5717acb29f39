// zarf-identify: one token for one file, as a format policy registry's identification command
// reads it: the PRONOM PUID of what ZARF finds, else ZARF's own id; optionally another command
// for the files ZARF does not know. Linked to the library alone, so that a run per file is cheap.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarf/zarf.h"

extern char** environ;

namespace {

constexpr std::string_view kUsage = "usage: zarf-identify [--fallback CMD] [--] FILE\n";
constexpr std::string_view kHelp =
    "Prints one token for FILE: the PRONOM PUID of the type ZARF finds, else ZARF's own\n"
    "zarf-type/CODE. Exits 1 with nothing on standard output, and the reason on standard\n"
    "error, when the type is unknown or the file cannot be read; 2 on bad usage.\n"
    "\n"
    "  --fallback CMD  when the type is unknown, run CMD (words split as a shell would, with\n"
    "                  quotes and backslashes but no expansion; no shell runs) with FILE as its\n"
    "                  last argument: its output and exit status are zarf-identify's\n"
    "  --help          print this help and exit\n"
    "  --              end of options: the next argument is FILE\n";

// Writes all of `text` to `fd`; false when a write fails.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// The one line on standard error that says why: "zarf-identify: REASON: FILE". The file comes
// last, as any bytes may follow.
void Complain(std::string_view reason, std::string_view path) {
  std::string line = "zarf-identify: ";
  line.append(reason).append(": ").append(path).append("\n");
  WriteAll(STDERR_FILENO, line);
}

int UsageError(std::string_view reason) {
  std::string text = "zarf-identify: ";
  text.append(reason).append("\n").append(kUsage);
  WriteAll(STDERR_FILENO, text);
  return 2;
}

// The words of `command` as a POSIX shell splits them, less every expansion: blanks separate
// words, '...' keeps everything, "..." keeps all but a backslash before \ " $ `, and a
// backslash outside quotes keeps the next character. nullopt for an unterminated quote or a
// trailing backslash.
std::optional<std::vector<std::string>> SplitWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (++i == command.size()) return std::nullopt;
      word += command[i];
    } else if (c == '\'') {
      const std::size_t end = command.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      word.append(command.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == command.size()) return std::nullopt;
        if (command[i] == '"') break;
        if (command[i] == '\\' && i + 1 < command.size() &&
            std::string_view("\\\"$`").find(command[i + 1]) != std::string_view::npos) {
          ++i;
        }
        word += command[i];
      }
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// Runs the fallback with `path` as its last argument, on this process's standard streams, and
// returns its exit status; 1 when it cannot be started or is killed.
int RunFallback(std::vector<std::string> words, const std::string& path) {
  words.push_back(path);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)) {
    Complain(
        "unknown type, fallback failed: cannot run " + words.front() + ": " + std::strerror(error),
        path);
    return 1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      Complain(std::string("unknown type, fallback failed: ") + std::strerror(errno), path);
      return 1;
    }
  }
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code != 0) {
      Complain("unknown type, fallback failed with exit status " + std::to_string(code), path);
    }
    return code;
  }
  Complain("unknown type, fallback killed by signal " + std::to_string(WTERMSIG(status)), path);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::vector<std::string>> fallback;
  int next = 1;
  // Only these are options, so that any other argument (even one that starts with "-") is the
  // file, as it always was.
  for (; next < argc; ++next) {
    const std::string_view arg = argv[next];
    std::optional<std::string_view> command;
    if (arg == "--") {
      ++next;
      break;
    } else if (arg == "--help") {
      return WriteAll(STDOUT_FILENO, std::string(kUsage).append(kHelp)) ? 0 : 1;
    } else if (arg == "--fallback") {
      if (++next == argc) return UsageError("--fallback needs a command");
      command = argv[next];
    } else if (arg.starts_with("--fallback=")) {
      command = arg.substr(arg.find('=') + 1);
    } else {
      break;
    }
    fallback = SplitWords(*command);
    if (!fallback) return UsageError("--fallback: unterminated quote or backslash");
    if (fallback->empty()) return UsageError("--fallback: no command");
  }
  if (argc - next != 1) return UsageError(next == argc ? "no file" : "one file only");
  const std::string path = argv[next];

  const zarf::Result result = zarf::Identify(path);
  switch (result.state) {
    case zarf::FileState::kRead:
      break;
    case zarf::FileState::kNotFound:  // the look or the open refused: the system says why
    case zarf::FileState::kOpenFailed:
      Complain(std::strerror(result.error != 0 ? result.error : ENOENT), path);
      return 1;
    case zarf::FileState::kNotRegular:
      Complain("not a regular file", path);
      return 1;
    case zarf::FileState::kReadFailed:
      Complain(std::string("read error: ") + std::strerror(result.error != 0 ? result.error : EIO),
               path);
      return 1;
  }
  // The PUID where PRONOM has one, else ZARF's own id (empty for an unknown file).
  std::string_view token = zarf::FormatOf(result).puid;
  if (token.empty()) token = zarf::Describe(result.archive).id;
  if (token.empty()) {
    if (fallback) return RunFallback(std::move(*fallback), path);
    Complain("unknown type", path);
    return 1;
  }
  if (!WriteAll(STDOUT_FILENO, std::string(token).append("\n"))) {
    Complain(std::string("write error: ") + std::strerror(errno), path);
    return 1;
  }
  return 0;
}
