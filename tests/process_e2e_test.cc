// End-to-end tests of the process decisions: output that cannot be written is the fatal error
// 101, never a success, but output that must wait is no failure; SIGINT, SIGHUP and SIGTERM end
// a run with exit code 255 unless the run inherited them as ignored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/report_lines.h"
#include "tests/test_util.h"

namespace zarf::internal {
namespace {

const char kWriteFailure[] = "Runtime error 101 at 0003:0010.\n";

struct Outcome {
  int exit_code = -1;
  int signal = 0;
  std::string err;
};

// Starts zarf with `stdout_fd` as its standard output (-1: closed) and stderr into a pipe; on
// the usage screen, or on `file` where one is given; with `ignored` (a signal) inherited as
// ignored where one is given. Returns the pid and the read end of the pipe.
pid_t StartZarf(int stdout_fd, int* err_read, const char* file = nullptr, int ignored = 0) {
  int err_pipe[2];
  if (::pipe(err_pipe) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (stdout_fd >= 0) {
      ::dup2(stdout_fd, STDOUT_FILENO);
    } else {
      ::close(STDOUT_FILENO);
    }
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    if (ignored != 0) ::signal(ignored, SIG_IGN);
    ::execl(testing::ZarfBinary(), testing::ZarfBinary(), file, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  *err_read = err_pipe[0];
  return pid;
}

Outcome Finish(pid_t pid, int err_read) {
  Outcome o;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(err_read, buffer, sizeof buffer)) > 0) o.err.append(buffer, got);
  ::close(err_read);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  return o;
}

TEST(OutputFailureE2eTest, UnwritableOutputIsFatal101) {
  struct Case {
    const char* name;
    int (*make_stdout)(int* keep);  // returns the fd for the child's stdout
  } cases[] = {
      {"full device", [](int*) { return ::open("/dev/full", O_WRONLY); }},
      {"closed", [](int*) { return -1; }},
      {"pipe whose reader has gone",
       [](int*) {
         int p[2];
         if (::pipe(p) != 0) return -2;
         ::close(p[0]);  // the reader closes first, so every write fails
         return p[1];
       }},
      {"read-only descriptor", [](int*) { return ::open("/dev/null", O_RDONLY); }},
  };
  for (const Case& c : cases) {
    int keep = -1;
    int fd = c.make_stdout(&keep);
    ASSERT_NE(fd, -2) << c.name;
    int err_read = -1;
    pid_t pid = StartZarf(fd, &err_read);
    ASSERT_GT(pid, 0) << c.name;
    if (fd >= 0) ::close(fd);
    Outcome o = Finish(pid, err_read);
    EXPECT_EQ(o.signal, 0) << c.name;
    EXPECT_EQ(o.exit_code, 101) << c.name;
    EXPECT_EQ(o.err, kWriteFailure) << c.name;
  }
}

// True once the process sleeps, here only in its write into the full pipe, or has ended.
bool IsSleepingOrEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close_paren = text.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < text.size() &&
         (text[close_paren + 2] == 'S' || text[close_paren + 2] == 'Z');
}

void WaitUntilSleeping(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!IsSleepingOrEnded(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Everything that arrives at `fd` until its writers have gone.
std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// A pipe filled to the brim: the program's first write blocks until the pipe is read.
void FullPipe(int p[2]) {
  ASSERT_EQ(::pipe(p), 0);
  ::fcntl(p[1], F_SETFL, O_NONBLOCK);
  std::string filler(4096, 'x');
  while (::write(p[1], filler.data(), filler.size()) > 0) {
  }
  ::fcntl(p[1], F_SETFL, 0);
}

TEST(BreakOffE2eTest, SignalsWhileWritingEndTheRunWith255) {
  for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
    int p[2];
    FullPipe(p);
    int err_read = -1;
    pid_t pid = StartZarf(p[1], &err_read);
    ASSERT_GT(pid, 0);
    ::close(p[1]);
    WaitUntilSleeping(pid);
    ::kill(pid, sig);
    Outcome o = Finish(pid, err_read);
    ::close(p[0]);
    EXPECT_EQ(o.signal, 0) << strsignal(sig);
    EXPECT_EQ(o.exit_code, 255) << strsignal(sig);
    EXPECT_EQ(o.err, "") << strsignal(sig);
  }
}

// A signal the run inherited as ignored (nohup, a background job of a non-interactive shell)
// stays ignored: the run goes on and ends as it would have. The signal is discarded as it is
// sent, so the pipe is read only after it.
TEST(BreakOffE2eTest, InheritedIgnoredSignalsStayIgnored) {
  for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
    int p[2];
    FullPipe(p);
    int err_read = -1;
    pid_t pid = StartZarf(p[1], &err_read, "/nonexistent/zarf-test", sig);
    ASSERT_GT(pid, 0);
    ::close(p[1]);
    WaitUntilSleeping(pid);
    ::kill(pid, sig);
    std::string out = Drain(p[0]);
    ::close(p[0]);
    Outcome o = Finish(pid, err_read);
    EXPECT_EQ(o.signal, 0) << strsignal(sig);
    EXPECT_EQ(o.exit_code, 210) << strsignal(sig);
    EXPECT_TRUE(out.ends_with(testing::ReportLine("/nonexistent/zarf-test", "Datei nicht gefunden.",
                                                  "", "Keiner oder Unbekannt")))
        << strsignal(sig);
  }
}

// A standard output in non-blocking mode (the open file is shared; another process may have set
// it) refuses a large write for the moment (EAGAIN) while its reader is alive: the program waits
// until it can write and goes on. The pipe holds one page, the report of a long name is more.
TEST(OutputFailureE2eTest, NonBlockingOutputIsWaitedFor) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_GT(::fcntl(p[1], F_SETPIPE_SZ, 4096), 0);
  ::fcntl(p[1], F_SETFL, O_NONBLOCK);
  std::string name = "/nonexistent/" + std::string(20000, 'n');
  int err_read = -1;
  pid_t pid = StartZarf(p[1], &err_read, name.c_str());
  ASSERT_GT(pid, 0);
  ::close(p[1]);
  WaitUntilSleeping(pid);  // it waits for the pipe, or has not written yet
  std::string out = Drain(p[0]);
  ::close(p[0]);
  Outcome o = Finish(pid, err_read);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.exit_code, 210);
  EXPECT_EQ(out, testing::ReportLine(name, "Datei nicht gefunden.", "", "Keiner oder Unbekannt"));
}

}  // namespace
}  // namespace zarf::internal
