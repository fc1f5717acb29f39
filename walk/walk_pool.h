// The container walk apart from the scan: a small pool of helper processes, each walking one
// container at a time under a memory, a CPU-time and a wall-clock limit, reading only the
// descriptor the scanner opened, and streaming the rows back over a socket.
#ifndef ZARF_WALK_WALK_POOL_H_
#define ZARF_WALK_WALK_POOL_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_posix.h"
#include "platform/helper_posix.h"
#include "scan/scan.h"
#include "walk/inside.h"

namespace zarf::scan {

/// The first argument that starts a program as a walk helper (RunWalkHelper).
inline constexpr std::string_view kWalkHelperArg = "--walk-helper";

/// The walk helpers' program, among zarf-scan's own files (internal::OwnFile).
inline constexpr std::string_view kWalkProgram = "zarf-walk";

/// The address space a helper may take beyond its members' memory: the program, libarchive's
/// tables and dictionaries, the buffers of the walk.
inline constexpr std::uint64_t kAddressHeadroom = std::uint64_t{512} << 20;

struct WalkLimits {
  /// The memory the members of one walk may hold at once (the walk's budget).
  std::uint64_t memory = std::uint64_t{1} << 30;
  /// The helper's address space (RLIMIT_AS); 0 means memory + kAddressHeadroom. In a build
  /// with a sanitizer, which reserves far more address space, the scanner watches the helper's
  /// resident memory against it instead.
  std::uint64_t addressSpace = 0;
  /// The CPU time, and the wall-clock time, one container's walk may take; the clock leaves out
  /// the time its rows wait in the sink (for the output, or for their turn in its order).
  std::uint64_t seconds = 600;
};

/// A pool's request to its starting thread, and the answer.
struct HelperStart {
  bool answered = false;
  bool started = false;
  internal::HelperProcess helper;
  int err = 0;
};

/// Walks containers in helper processes started from `program` (zarf-walk, which takes
/// kWalkHelperArg): at most one helper per caller walking at once, each kept for the next
/// container. A thread of the pool's own starts them, so that they end with the pool (or the
/// process) whichever thread asked for them. A helper that dies, or passes a limit, is replaced;
/// its container's rows made so far stay, and one more row ends them: `container` the file alone,
/// `member` empty, error kLimit (CPU or wall-clock time, memory watched, or out of address space:
/// the helper exits saying so, also where libarchive ends it for a failed allocation) or
/// kContainerFailed (it died otherwise). A helper that sends more rows than a walk makes (maxRows,
/// their limit row, one row per level) is ended the same way, with kLimit. While the sink takes no
/// rows, the helper is not read, and waits. Safe to use from any number of threads at once.
class WalkPool {
 public:
  WalkPool(std::string program, const InsideOptions& inside, const WalkLimits& limits);
  ~WalkPool();
  WalkPool(const WalkPool&) = delete;
  WalkPool& operator=(const WalkPool&) = delete;

  /// What WalkInside(file, path, ...) hands `sink`, walked in a helper.
  void Walk(const internal::OpenedFile& file, const std::string& path, const RowSink& sink);

 private:
  bool Take(internal::HelperProcess& helper, int& err);
  void GiveBack(const internal::HelperProcess& helper);
  void StartHelpers();

  std::string program_;
  std::vector<std::string> args_;
  WalkLimits limits_;
  std::uint64_t maxRows_;  // a walk's rows, at most; past them the helper is not a walk's
  std::mutex mutex_;
  std::vector<internal::HelperProcess> idle_;
  std::condition_variable startWake_;  // a request, or the end of the pool
  std::condition_variable doneWake_;   // a request answered, or the slot free
  std::optional<HelperStart> start_;   // the one request in the slot
  bool ending_ = false;
  std::thread starter_;  // last: it starts when all else is there
};

/// The helper's side, on internal::kHelperSocket: confines itself, then walks each container
/// the socket hands it and sends its rows back, until the socket ends. `args` as WalkPool
/// starts it (kWalkHelperArg first). Returns the exit code.
int RunWalkHelper(const std::vector<std::string_view>& args);

}  // namespace zarf::scan

#endif  // ZARF_WALK_WALK_POOL_H_
