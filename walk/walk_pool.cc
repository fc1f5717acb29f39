// The pool of walk helpers: the scanner's side (start, hand over a container, read its rows
// with a watchdog, replace a helper that failed) and the helper's loop.
#include "walk/walk_pool.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/locale_posix.h"
#include "platform/pid_posix.h"
#include "rows/row_wire.h"

namespace zarf::scan {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve far more address space than a limit, and their checks make system
// calls of their own (a pipe to probe memory): a sanitizer build's helpers run without the
// address-space limit (their memory is watched) and without the call filter.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A request: the file's size (8 bytes) and its path's length (4), then the path; the file's
// descriptor rides along with the first byte.
constexpr std::size_t kRequestHeader = 8 + 4;
// The rows are sent in pieces of about this size, and read in pieces of it.
constexpr std::size_t kPiece = 64 * 1024;
// A frame longer than this comes from no walk (a name is at most a few KiB of a header).
constexpr std::size_t kMaxFrame = std::size_t{64} << 20;
// How often the watchdog looks at the time and at the helper's memory.
constexpr int kWatchMilliseconds = 100;
// The exit code of a helper whose walk ran out of memory.
constexpr int kExitOutOfMemory = 3;
// Address space that a helper at its limit cannot map any more.
constexpr std::size_t kSpareAddressSpace = std::size_t{1} << 20;

// True while this helper walks. libarchive ends the process itself (exit(1), "Out of memory")
// where some of its allocations fail; the exit then says that the limit was reached, for the
// scanner to tell. The one process-wide state of the helper's own process.
std::atomic<bool> walking{false};

void ExitSayingWhy() {
  if (!walking.load()) return;
  // The failed allocation's errno is still there (libarchive's message went to /dev/null).
  if (errno == ENOMEM || !internal::AddressSpaceLeft(kSpareAddressSpace)) {
    std::_Exit(kExitOutOfMemory);
  }
}

void PutNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t GetNumber(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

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
  args_ = {"zarf-scan", std::string(kWalkHelperArg)};
  for (std::uint64_t value :
       {std::uint64_t{inside.depth}, inside.maxMember, inside.expansionCap,
        inside.expansionRatio, inside.maxHeldRows, limits.memory,
        kSanitized ? 0 : AddressSpace(limits), limits.seconds,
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
      if (length > kMaxFrame || length <= kFrameHeader) return fail(RowError::kContainerFailed, true);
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
    std::int64_t got = internal::ReadWithin(helper.socket, piece.data(), piece.size(),
                                            kWatchMilliseconds);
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

int RunWalkHelper(const std::vector<std::string_view>& args) {
  constexpr std::size_t kValues = 12;
  std::uint64_t values[kValues] = {};
  if (args.size() != kValues + 1 || args[0] != kWalkHelperArg) return 2;
  for (std::size_t i = 0; i < kValues; ++i) {
    std::string_view arg = args[i + 1];
    if (std::from_chars(arg.data(), arg.data() + arg.size(), values[i]).ec != std::errc()) {
      return 2;
    }
  }
  InsideOptions options;
  options.depth = static_cast<unsigned>(values[0]);
  options.maxMember = values[1];
  options.expansionCap = values[2];
  options.expansionRatio = values[3];
  options.maxHeldRows = values[4];
  options.maxMembers = values[10];
  options.maxRows = values[11];
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((values[9] >> bit & 1) != 0) options.hashes.push_back(static_cast<HashAlgorithm>(bit));
  }
  if (!options.hashes.empty()) {
    options.digest = [&options](std::span<const std::byte> bytes) {
      return HashBytes(options.hashes,
                       {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    };
    // The digests' first use loads what libcrypto needs while files may still be opened.
    options.digest({});
  }
  MemoryBudget budget(values[5]);
  const std::uint64_t seconds = values[7];
  internal::LoadUtf8Locale();  // before the helper may open no file
  if (!internal::ConfineHelper(static_cast<int>(values[8]), values[6], !kSanitized)) return 1;
  std::atexit(ExitSayingWhy);

  constexpr int socket = internal::kHelperSocket;
  std::string out;
  const RowSink sink = [&out](Row&& row) {
    AppendRowFrame(row, out);
    if (out.size() < kPiece) return true;
    bool sent = internal::SendAll(socket, out);
    out.clear();
    return sent;
  };
  for (;;) {
    unsigned char header[kRequestHeader];
    bool got = false;
    internal::OpenedFile file;
    file.fd = internal::ReceiveWithDescriptor(socket, header, sizeof header, got);
    if (!got) return 0;  // the scanner is done
    file.kind = internal::PathKind::kRegular;
    file.size = static_cast<std::int64_t>(GetNumber(header, 8));
    std::string path(GetNumber(header + 8, 4), '\0');
    if (!internal::ReadExactly(socket, path.data(), path.size())) return 0;
    internal::LimitCpuFromNow(seconds);
    out.clear();
    walking = true;
    try {
      WalkInside(file, path, options, budget, sink);
      walking = false;
    } catch (const std::bad_alloc&) {
      // Out of address space where the walk itself allocates: the rows so far go, then this
      // helper ends (what was allocated may not all have been given back) saying why.
      internal::SendAll(socket, out);
      return kExitOutOfMemory;
    }
    AppendEndFrame(out);
    if (!internal::SendAll(socket, out)) return 0;
  }
}

}  // namespace zarf::scan
