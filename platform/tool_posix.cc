// Terminals, end signals, the immediate exit and list reads on POSIX, for zarf-scan.
#include "platform/tool_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zarf::internal {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::size_t TerminalColumns(int fd) {
  winsize size{};
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGHUP, SIGTERM};

}  // namespace

void HoldEndSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : kEndSignals) {
    // An inherited "ignore" stays (nohup, a background job of a non-interactive shell).
    struct sigaction inherited = {};
    if (::sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaddset(&held, sig);
  }
  // These fail only for a bad `how` or signal number, which they are not given.
  [[maybe_unused]] int masked = ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
  [[maybe_unused]] auto previous = ::signal(SIGPIPE, SIG_IGN);
}

int TakeEndSignal() {
  // An ignored signal is not held back, and never comes here.
  sigset_t taken;
  sigemptyset(&taken);
  for (int sig : kEndSignals) sigaddset(&taken, sig);
  const timespec now = {};
  const int sig = ::sigtimedwait(&taken, nullptr, &now);
  return sig > 0 ? sig : 0;
}

void ExitAtOnce(int code) { std::_Exit(code); }

int OpenForReading(const std::string& name, int& err) {
  if (name == "-") return STDIN_FILENO;
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) err = errno;
  return fd;
}

std::int64_t ReadSome(int fd, void* buffer, std::size_t count, int& err) {
  for (;;) {
    ssize_t got = ::read(fd, buffer, count);
    if (got >= 0) return got;
    if (errno != EINTR) {
      err = errno;
      return -1;
    }
  }
}

int HoldStandardInput(std::uint64_t most) {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) return errno;
  if (S_ISREG(st.st_mode)) return 0;
  int held = ::memfd_create("standard input", MFD_CLOEXEC);
  if (held < 0) return errno;
  auto fail = [held](int err) {
    ::close(held);
    return err;
  };
  std::vector<char> buffer(std::size_t{64} << 10);
  std::uint64_t total = 0;
  for (;;) {
    int err = 0;
    std::int64_t got = ReadSome(STDIN_FILENO, buffer.data(), buffer.size(), err);
    if (got < 0) return fail(err);
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > most) return fail(EFBIG);
    for (std::int64_t at = 0; at < got;) {
      ssize_t put = ::write(held, buffer.data() + at, static_cast<std::size_t>(got - at));
      if (put < 0 && errno != EINTR) return fail(errno);
      if (put > 0) at += put;
    }
  }
  if (::dup2(held, STDIN_FILENO) < 0) return fail(errno);
  ::close(held);
  return 0;
}

}  // namespace zarf::internal
