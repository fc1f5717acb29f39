// Test helpers: scratch folders and runs of the built binary.
#include "tests/test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace zarf::testing {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so the folder then goes to /tmp. The name is built in a
  // std::string because mkdtemp overwrites the six X in place.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zarf-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error_code, remove_all reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Write(std::string_view name, std::string_view bytes) const {
  std::string full = path_ + "/" + std::string(name);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also sees a write that fails only then. It also
  // has to come before the time is set, as a later flush would move the modification time again.
  out.close();
  if (!out) throw std::runtime_error("cannot write fixture " + full);
  const timespec times[2] = {{kWrittenAt, 0}, {kWrittenAt, 0}};
  if (::utimensat(AT_FDCWD, full.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + full);
  }
  return full;
}

std::string MakeSparse(const ScratchDir& dir, std::string_view name, std::int64_t size,
                       std::string_view head, std::string_view tail) {
  std::string path = dir.path() + "/" + std::string(name);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // ftruncate sets the full length first and the two writes then fill only the ends. With size
  // 1000 and a 4-byte tail, the tail goes to offset 996. A tail longer than the file gives a
  // negative offset, which pwrite refuses, so the function throws.
  bool ok = fd >= 0 && ::ftruncate(fd, size) == 0 &&
            ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
            ::pwrite(fd, tail.data(), tail.size(), size - static_cast<std::int64_t>(tail.size())) ==
                static_cast<ssize_t>(tail.size());
  if (fd >= 0) ::close(fd);
  if (!ok) throw std::runtime_error("cannot make sparse file " + path);
  return path;
}

std::string MakeFifo(const ScratchDir& dir, std::string_view name) {
  std::string path = dir.path() + "/" + std::string(name);
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
  return path;
}

std::string MakeSocket(const ScratchDir& dir, std::string_view name) {
  std::string path = dir.path() + "/" + std::string(name);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL, which the copy below includes, hence >= and
  // not >.
  if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) throw std::runtime_error("cannot bind socket " + path);
  return path;
}

// Zero values are kept, since the bytes are pushed one by one and not read as a C string; 200
// becomes the byte C8.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string MissingTools(std::initializer_list<std::string_view> tools) {
  // Programs whose Debian package has another name (the others are their own package).
  static constexpr std::pair<std::string_view, std::string_view> kPackages[] = {
      {"7z", "p7zip-full"},
      {"lha", "lhasa"},
      {"xz", "xz-utils"},
  };
  std::string missing;
  for (std::string_view tool : tools) {
    // The name stands between single quotes for the shell, so it must not contain one itself.
    std::string command = "command -v '" + std::string(tool) + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) continue;
    std::string_view package = tool;
    for (const auto& [name, holder] : kPackages) {
      if (name == tool) package = holder;
    }
    // With lha and zip missing the text is "lha is not installed (Debian package lhasa); zip is
    // not installed (Debian package zip)".
    missing += std::string(missing.empty() ? "" : "; ") + std::string(tool) +
               " is not installed (Debian package " + std::string(package) + ")";
  }
  return missing;
}

std::vector<std::string> StraceWrapper(std::initializer_list<std::string> options) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The caller's options come first and detect_leaks=0 last, because the later setting wins: "a=1"
  // becomes "a=1:detect_leaks=0".
  std::string asan_options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  std::vector<std::string> command = {"strace", "-f", "-E",
                                      "ASAN_OPTIONS=" + asan_options + "detect_leaks=0"};
  command.insert(command.end(), options);
  return command;
}

std::optional<std::string> AnswerAsUnprivileged(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(fds[0]);
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string answer = work();
    ssize_t written = ::write(fds[1], answer.data(), answer.size());
    ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string answer;
  char buffer[256];
  // Reads until the child's end of the pipe closes, and before waitpid, so that a long answer
  // cannot leave the child blocked on a full pipe.
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit codes 2 (user not changed) and 3 (answer not fully written) end here, as does death by a
  // signal.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* ZarfBinary() { return ZARF_BINARY; }

RunResult RunZarf(const std::vector<std::string>& args, const std::vector<std::string>& wrapper) {
  std::vector<std::string> command = wrapper;
  command.push_back(ZarfBinary());
  command.insert(command.end(), args.begin(), args.end());
  return RunCommand(std::move(command));
}

RunResult RunCommand(std::vector<std::string> command) {
  // These pointers refer into the strings of `command`, which must stay unchanged until the exec.
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    // A program that reads standard input gets end of file at once instead of waiting for the test
    // runner's input.
    int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  RunResult result;
  // Both pipes are watched together: draining one to its end first could block the child on the
  // other once that is full.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors and clears their revents, so a finished pipe is not read
        // again.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A command that could not be started shows up as exit code 127, from the child's _exit.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace zarf::testing
