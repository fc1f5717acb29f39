// Helper processes on POSIX: a process started with a socket to its parent, descriptors passed
// over that socket, the limits a helper puts on itself (platform/confine_posix.cc, linked into
// the helper alone), and how it ended.
#ifndef ZARF_PLATFORM_HELPER_POSIX_H_
#define ZARF_PLATFORM_HELPER_POSIX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarf::internal {

/// The descriptor a helper finds its end of the socket on.
inline constexpr int kHelperSocket = 3;

/// A started helper: its process id and the parent's end of the socket (-1: none).
struct HelperProcess {
  int pid = -1;
  int socket = -1;
};

/// The path that starts this very program again (/proc/self/exe), for a helper of its own.
inline constexpr const char* kOwnProgram = "/proc/self/exe";

/// Starts `program` with `args` (args[0] is its name) as a helper: descriptor kHelperSocket
/// is its end of a new socket pair, standard input, output and error are /dev/null, it has a
/// process group of its own (a terminal's signals go to the scanner alone, which ends its
/// helpers by closing their sockets), no signal blocked or caught. It inherits no other
/// descriptor of the caller's that is close-on-exec. False with `err` set when it cannot start.
/// Safe to call from any thread.
bool StartHelper(const std::string& program, const std::vector<std::string>& args,
                 HelperProcess& helper, int& err);

/// Sends `bytes` with the descriptor `fd` attached (SCM_RIGHTS); false when the send fails (a
/// helper gone: EPIPE, no signal).
bool SendWithDescriptor(int socket, std::string_view bytes, int fd);

/// Receives `count` bytes, the first of which may carry a descriptor: the descriptor
/// (close-on-exec), or -1 when none came; `got` is false at the end or on failure.
int ReceiveWithDescriptor(int socket, void* buffer, std::size_t count, bool& got);

/// Writes all of `bytes` to the socket; false when it cannot (the peer gone: EPIPE, no signal).
bool SendAll(int socket, std::string_view bytes);

/// Reads exactly `count` bytes; false at the end or on failure.
bool ReadExactly(int fd, void* buffer, std::size_t count);

/// Reads what `fd` has, waiting at most `milliseconds`: the bytes read (0 at the end), -1 on
/// failure, -2 when the time passed with nothing to read.
std::int64_t ReadWithin(int fd, void* buffer, std::size_t count, int milliseconds);

/// Ends the helper at once (SIGKILL).
void KillHelper(const HelperProcess& helper);

/// How a helper ended, once reaped.
struct HelperEnd {
  int exitCode = -1;  // its exit status, -1 when a signal ended it
  int signal = 0;     // the signal that ended it, 0 when it exited
};

/// Closes the parent's end of the socket and waits for the helper to end.
HelperEnd ReapHelper(HelperProcess& helper);

/// The helper's resident memory in bytes, as /proc tells it; 0 when it cannot be read.
std::uint64_t ResidentBytes(int pid);

/// True when a signal's death is the CPU-time limit's.
bool IsCpuLimitSignal(int signal);

/// In the helper: asks for SIGKILL when the thread that started it ends (a scanner that ended
/// leaves no helper walking on), dumps no core whatever ends it, limits its address space to
/// `addressSpace` bytes (0: none; at most the hard limit it inherited) and, with `filterCalls`
/// and where the kernel allows, keeps it to system calls on the descriptors it has (no open, no
/// socket, no process, no exec: those fail with EPERM). False when the process `parent` is no
/// longer its parent or the address-space limit could not be set. Call before the helper reads
/// anything hostile.
bool ConfineHelper(int parent, std::uint64_t addressSpace, bool filterCalls);

/// True when `bytes` more of address space can be mapped now (and are unmapped again): false
/// once the address-space limit is reached. Safe to call from any thread, and while exiting.
bool AddressSpaceLeft(std::size_t bytes);

/// In the helper: lets the work from now on take `seconds` of CPU time more (SIGXCPU after).
void LimitCpuFromNow(std::uint64_t seconds);

}  // namespace zarf::internal

#endif  // ZARF_PLATFORM_HELPER_POSIX_H_
