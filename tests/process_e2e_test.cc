// End-to-end tests of the process decisions: output that cannot be written is the fatal error
// 101, never a success; SIGINT, SIGHUP and SIGTERM end a run with exit code 255.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/test_util.h"

namespace zarf::internal {
namespace {

const char kWriteFailure[] = "Runtime error 101 at 0003:0010.\n";

struct Outcome {
  int exit_code = -1;
  int signal = 0;
  std::string err;
};

// Starts zarf (usage screen) with `stdout_fd` as its standard output (-1: closed) and stderr
// into a pipe; returns the pid and the read end of that pipe.
pid_t StartZarf(int stdout_fd, int* err_read) {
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
    ::execl(testing::ZarfBinary(), testing::ZarfBinary(), static_cast<char*>(nullptr));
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

// True once the process sleeps; here that can only be its write into the full pipe.
bool IsSleeping(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close_paren = text.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < text.size() &&
         text[close_paren + 2] == 'S';
}

TEST(BreakOffE2eTest, SignalsWhileWritingEndTheRunWith255) {
  for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
    // A pipe filled to the brim: the program's first write blocks until the signal comes.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::fcntl(p[1], F_SETFL, O_NONBLOCK);
    std::string filler(4096, 'x');
    while (::write(p[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(p[1], F_SETFL, 0);
    int err_read = -1;
    pid_t pid = StartZarf(p[1], &err_read);
    ASSERT_GT(pid, 0);
    ::close(p[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!IsSleeping(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, sig);
    Outcome o = Finish(pid, err_read);
    ::close(p[0]);
    EXPECT_EQ(o.signal, 0) << strsignal(sig);
    EXPECT_EQ(o.exit_code, 255) << strsignal(sig);
    EXPECT_EQ(o.err, "") << strsignal(sig);
  }
}

}  // namespace
}  // namespace zarf::internal
