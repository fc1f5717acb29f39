// Helper processes on POSIX, the starting side: posix_spawn, a socket pair, SCM_RIGHTS, the
// end of a helper. What a helper does to itself is platform/confine_posix.cc.
#include "platform/helper_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Starts a child process joined to the caller by a socket pair, passes messages and file
// descriptors over that socket, and collects how the child ended. StartHelper fills a
// HelperProcess, whose socket then goes to the send and receive calls and whose pid goes to
// KillHelper and ReapHelper. The message calls send or read the first part with sendmsg or
// recvmsg, where a descriptor can ride along, and leave the remainder to SendAll or ReadExactly.
// Each started helper needs one ReapHelper, even after KillHelper, or it stays a zombie and its
// socket stays open.
extern char** environ;

namespace zarf::internal {

bool StartHelper(const std::string& program, const std::vector<std::string>& args,
                 HelperProcess& helper, int& err) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    err = errno;
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // dup2 clears close-on-exec on the copy; every other descriptor of the scanner has it set.
  posix_spawn_file_actions_adddup2(&actions, pair[1], kHelperSocket);
  // Blocked and ignored signals survive an exec, so the helper would inherit the caller's; an
  // empty mask and default actions for the full set undo both.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  // The mask, defaults and group set above take effect only through these flags; group 0 means a
  // new group numbered by the child's own pid.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // The pointers borrow from `args`, which outlives the spawn; the array must end with a null
  // pointer.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pair[1]);
  // posix_spawn returns its error number instead of setting errno. The parent's copy of the
  // helper's end is closed by now on both paths: while it stayed open, the parent would see no end
  // of stream when the helper exits.
  if (failed != 0) {
    ::close(pair[0]);
    err = failed;
    return false;
  }
  helper.pid = pid;
  helper.socket = pair[0];
  return true;
}

namespace {

// A message of bytes with room for one descriptor beside them.
struct DescriptorMessage {
  iovec io;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};

  // `message` points into this same object, at `io` and `control`, so a copy would still point at
  // the original; hence the deleted copies below.
  DescriptorMessage(void* bytes, std::size_t count) : io{bytes, count} {
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

}  // namespace

bool SendWithDescriptor(int socket, std::string_view bytes, int fd) {
  DescriptorMessage m(const_cast<char*>(bytes.data()), bytes.size());
  msghdr& message = m.message;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  // CMSG_LEN counts the header and the int without trailing padding, CMSG_SPACE with it: on 64-bit
  // Linux 20 against the 24 bytes of `control`.
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
  ssize_t sent;
  do {
    sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return false;
  // The descriptor went with the first byte; the rest goes on as plain bytes.
  return SendAll(socket, bytes.substr(static_cast<std::size_t>(sent)));
}

bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

int ReceiveWithDescriptor(int socket, void* buffer, std::size_t count, bool& got) {
  DescriptorMessage m(buffer, count);
  msghdr& message = m.message;
  ssize_t received;
  do {
    received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  int fd = -1;
  for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
    if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) {
      std::memcpy(&fd, CMSG_DATA(h), sizeof(int));
    }
  }
  // A stream may deliver less than asked: with `count` 16 and 10 received, ReadExactly fetches the
  // other 6. At the end or on failure it is not called.
  got = received > 0 && ReadExactly(socket, static_cast<char*>(buffer) + received,
                                    count - static_cast<std::size_t>(received));
  // A descriptor that came with an incomplete message is closed here, so a caller that sees `got`
  // false has none to release.
  if (!got && fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

bool ReadExactly(int fd, void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  while (count > 0) {
    ssize_t got = ::read(fd, out, count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

std::int64_t ReadWithin(int fd, void* buffer, std::size_t count, int milliseconds) {
  pollfd wait{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&wait, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  // A hang-up also makes poll return above 0; the read then reports the end as 0, distinct from
  // the -2 of a timeout.
  if (ready < 0) return -1;
  if (ready == 0) return -2;
  ssize_t got;
  do {
    got = ::read(fd, buffer, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

void KillHelper(const HelperProcess& helper) {
  // The guard matters: kill with pid 0 signals the caller's own group, and with -1 every process
  // it may signal.
  if (helper.pid > 0) ::kill(helper.pid, SIGKILL);
}

HelperEnd ReapHelper(HelperProcess& helper) {
  // Closing comes before waiting: a helper blocked reading its socket sees the end and can exit,
  // where waiting first could last forever.
  if (helper.socket >= 0) ::close(helper.socket);
  helper.socket = -1;
  HelperEnd end;
  if (helper.pid <= 0) return end;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(helper.pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  // Once reaped, the number may go to another process; -1 keeps a later KillHelper or ReapHelper
  // from touching it.
  helper.pid = -1;
  if (got < 0) return end;
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

std::uint64_t ResidentBytes(int pid) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%d/statm", pid);
  FILE* statm = std::fopen(name, "re");
  if (statm == nullptr) return 0;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  int read = std::fscanf(statm, "%llu %llu", &size, &resident);
  std::fclose(statm);
  if (read != 2) return 0;
  // The second field of statm counts pages: 2560 resident pages of 4096 bytes give 10485760.
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool IsCpuLimitSignal(int signal) { return signal == SIGXCPU; }

}  // namespace zarf::internal
