// Break-off signals, exit and the fatal error stop on POSIX.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/exit_codes.h"
#include "platform/console.h"

namespace zarf::internal {

namespace {

void OnBreak(int) { ::_exit(kExitBreak); }

// A closed standard output or error would otherwise be taken by the next file the run opens.
// Standard output gets a descriptor that refuses writes, so its failure still shows as error 101;
// standard error gets one that swallows them.
void ReserveClosedStream(int fd, int flags) {
  // Only a descriptor that is not open at all is closed; any other failure of the look keeps it.
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  int got = ::open("/dev/null", flags | O_CLOEXEC);
  if (got >= 0 && got != fd) {
    // Linux answers EBUSY while another thread's open holds the number for a moment. Should the
    // copy fail all the same, the number stays free: a file opened there later is read-only,
    // so writes to it fail, as error 101 for standard output.
    int put;
    do {
      put = ::dup2(got, fd);
    } while (put < 0 && (errno == EINTR || errno == EBUSY));
    // The stand-in's first number is only a spare copy of /dev/null, released whatever the
    // close says.
    [[maybe_unused]] int closed = ::close(got);
  }
}

}  // namespace

void ReserveClosedStreams() {
  ReserveClosedStream(STDOUT_FILENO, O_RDONLY);
  ReserveClosedStream(STDERR_FILENO, O_WRONLY);
}

void StartProcess() {
  ReserveClosedStreams();
  struct sigaction action = {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
    // An inherited "ignore" stays (nohup, a background job of a non-interactive shell).
    struct sigaction inherited = {};
    if (::sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    // sigaction and signal fail only for a number that is no signal, or one that cannot be
    // caught: not these.
    [[maybe_unused]] int set = ::sigaction(sig, &action, nullptr);
  }
  [[maybe_unused]] auto previous = ::signal(SIGPIPE, SIG_IGN);
}

void ExitProgram(int code) {
  ConsoleClose();
  std::exit(code);
}

void FatalError(int number, FatalSite site) {
  ConsoleWriteOut();  // the lines written before the failure stay; a refusal changes nothing
  char text[64];
  int n = std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\n", number % 1000,
                        site.segment, site.offset);
  if (n > 0) {
    // The run's last words: a standard error that refuses them leaves no one to tell, and the
    // exit code says the same.
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, text, static_cast<std::size_t>(n));
  }
  std::exit(number);
}

}  // namespace zarf::internal
