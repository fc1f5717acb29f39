// The pool of walk helpers, the scanner's side: start, hand over a container, read its rows with
// a watchdog, replace a helper that failed. The helper's loop is walk/walk_helper.cc.
#include "walk/walk_pool.h"

#include <chrono>
#include <utility>

#include "platform/pid_posix.h"
#include "rows/row_wire.h"
#include "walk/walk_protocol.h"

namespace zarf::scan {

namespace {

using namespace walk_protocol;

// A frame longer than this comes from no walk (a name is at most a few KiB of a header).
constexpr std::size_t kMaxFrame = std::size_t{64} << 20;
// How often the watchdog looks at the time and at the helper's memory.
constexpr int kWatchMilliseconds = 100;

// The row that ends the rows of a container whose helper failed.
Row FailedRow(const std::string& path, RowError error) {
  Row row;
  row.container = {path};
  row.path = MemberPath(row.container, "");
  row.failure = error;
  return row;
}

std::uint64_t AddressSpace(const WalkLimits& limits) {
  return limits.addressSpace != 0 ? limits.addressSpace : limits.memory + kAddressHeadroom;
}

// The most rows a walk hands over: maxRows, the limit row past them, and the rows of the
// members entered as streams that waited for their members' (one per level).
std::uint64_t MostRows(const InsideOptions& inside) {
  return inside.maxRows > UINT64_MAX - 1 - inside.depth ? UINT64_MAX
                                                        : inside.maxRows + 1 + inside.depth;
}

// The algorithms as the bits of a number, for the helper's arguments.
std::uint64_t HashMask(const std::vector<HashAlgorithm>& hashes) {
  std::uint64_t mask = 0;
  for (HashAlgorithm hash : hashes) mask |= std::uint64_t{1} << static_cast<unsigned>(hash);
  return mask;
}

}  // namespace

WalkPool::WalkPool(std::string program, const InsideOptions& inside, const WalkLimits& limits)
    : program_(std::move(program)), limits_(limits), maxRows_(MostRows(inside)) {
  args_ = {"zarf-walk", std::string(kWalkHelperArg)};
  for (std::uint64_t value :
       {std::uint64_t{inside.depth}, inside.maxMember, inside.expansionCap, inside.expansionRatio,
        inside.maxHeldRows, limits.memory, kSanitized ? 0 : AddressSpace(limits), limits.seconds,
        static_cast<std::uint64_t>(internal::ProcessId()), HashMask(inside.hashes),
        inside.maxMembers, inside.maxRows}) {
    args_.push_back(std::to_string(value));
  }
  starter_ = std::thread([this] { StartHelpers(); });
}

WalkPool::~WalkPool() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  startWake_.notify_all();
  starter_.join();
  // An idle helper ends when its socket does.
  for (internal::HelperProcess& helper : idle_) internal::ReapHelper(helper);
}

void WalkPool::StartHelpers() {
  std::unique_lock lock(mutex_);
  for (;;) {
    startWake_.wait(lock, [&] { return ending_ || (start_ && !start_->answered); });
    if (ending_) return;
    HelperStart& start = *start_;
    lock.unlock();
    start.started = internal::StartHelper(program_, args_, start.helper, start.err);
    lock.lock();
    start.answered = true;
    doneWake_.notify_all();
  }
}

bool WalkPool::Take(internal::HelperProcess& helper, int& err) {
  std::unique_lock lock(mutex_);
  if (!idle_.empty()) {
    helper = idle_.back();
    idle_.pop_back();
    return true;
  }
  // One request at a time in the slot.
  doneWake_.wait(lock, [&] { return !start_; });
  start_.emplace();
  startWake_.notify_one();
  doneWake_.wait(lock, [&] { return start_->answered; });
  HelperStart answer = *start_;
  start_.reset();
  doneWake_.notify_all();
  helper = answer.helper;
  err = answer.err;
  return answer.started;
}

void WalkPool::GiveBack(const internal::HelperProcess& helper) {
  std::lock_guard lock(mutex_);
  idle_.push_back(helper);
}

void WalkPool::Walk(const internal::OpenedFile& file, const std::string& path,
                    const RowSink& sink) {
  if (file.fd < 0) return;  // not opened: its own row says why
  std::string request;
  PutNumber(request, static_cast<std::uint64_t>(file.size), 8);
  PutNumber(request, path.size(), 4);
  request.append(path);
  internal::HelperProcess helper;
  // An idle helper may have gone since (killed from outside): a fresh one is tried once.
  bool sent = false;
  for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
    int err = 0;
    if (!Take(helper, err)) {
      Row row = FailedRow(path, RowError::kContainerFailed);
      row.errnum = err;
      sink(std::move(row));
      return;
    }
    sent = internal::SendWithDescriptor(helper.socket, request, file.fd);
    if (!sent) {
      internal::KillHelper(helper);
      internal::ReapHelper(helper);
    }
  }
  if (!sent) {
    sink(FailedRow(path, RowError::kContainerFailed));
    return;
  }

  using Clock = std::chrono::steady_clock;
  // The clock counts the walk's own time: not the time its rows wait in the sink (for the
  // output to take them, or for the container's turn in the output order), while the helper
  // waits for them to be read.
  const auto deadline = Clock::now() + std::chrono::seconds(limits_.seconds);
  Clock::duration waited{};
  std::uint64_t rows = 0;
  auto nextLook = Clock::now() + std::chrono::milliseconds(kWatchMilliseconds);
  const std::uint64_t addressSpace = AddressSpace(limits_);
  std::string buffer;
  std::size_t at = 0;  // the first byte of buffer not yet read as a frame
  std::string piece(kPiece, '\0');
  // Ends the helper and the container's rows with `error` (none when the sink stopped).
  auto fail = [&](RowError error, bool kill) {
    if (kill) internal::KillHelper(helper);
    internal::HelperEnd end = internal::ReapHelper(helper);
    if (error == RowError::kContainerFailed &&
        (internal::IsCpuLimitSignal(end.signal) || end.exitCode == kExitOutOfMemory)) {
      error = RowError::kLimit;
    }
    if (error != RowError::kNone) sink(FailedRow(path, error));
  };
  for (;;) {
    // The whole frames read so far.
    const auto handing = Clock::now();
    for (std::size_t length; (length = FrameLength(std::string_view(buffer).substr(at))) != 0;) {
      if (length > kMaxFrame || length <= kFrameHeader)
        return fail(RowError::kContainerFailed, true);
      if (buffer.size() - at < length) break;
      FrameKind kind;
      Row row;
      if (!ReadFrame(std::string_view(buffer).substr(at, length), kind, row)) {
        return fail(RowError::kContainerFailed, true);
      }
      at += length;
      if (kind == FrameKind::kEnd) {
        if (at == buffer.size()) return GiveBack(helper);
        return fail(RowError::kContainerFailed, true);  // rows after the end: not a walk's
      }
      // More rows than a walk makes: a helper that floods the socket is stopped here.
      if (++rows > maxRows_) return fail(RowError::kLimit, true);
      if (!sink(std::move(row))) return fail(RowError::kNone, true);
    }
    waited += Clock::now() - handing;
    buffer.erase(0, at);
    at = 0;
    std::int64_t got =
        internal::ReadWithin(helper.socket, piece.data(), piece.size(), kWatchMilliseconds);
    if (got == -1 || got == 0) return fail(RowError::kContainerFailed, false);
    if (got > 0) buffer.append(piece, 0, static_cast<std::size_t>(got));
    const auto now = Clock::now();
    if (now >= nextLook) {
      if (now - waited >= deadline) return fail(RowError::kLimit, true);
      if (internal::ResidentBytes(helper.pid) > addressSpace) return fail(RowError::kLimit, true);
      nextLook = now + std::chrono::milliseconds(kWatchMilliseconds);
    }
  }
}

}  // namespace zarf::scan
