// The scanner core. A feeding thread hands the paths given (arguments, then the list) to the
// worker threads as probes (the constructor does, when they fit in the window of probes at once
// and no list follows), which classify them and say which are directories; the walking thread
// takes the probes back in order, hands a probe without directories on as it is, and walks the
// directories of the others, listing the files in their fixed order in batches (where the
// constructor handed the paths over, the workers hand the probes on until the first with a
// directory, and start the walker then); the workers classify (and, when there are many of
// them, format) a batch at a time, and list the directories the walk comes to next ahead of the
// walker; Next and NextBatch take the batches back in their order. So neither the feeder, which
// may wait for its list, nor the walker looks at a path given. Locks and wake-ups happen per
// batch or directory, never per file but a large one read whole, which ends its batch so that
// the files after it go to another worker.
#include "scan/scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/identify_file.h"
#include "platform/directory_posix.h"

namespace zarf::scan {

Row FileRow(std::string path, const internal::OpenedFile& file) {
  Result result = internal::IdentifyFile(path, file);
  return FileRow(std::move(path), std::move(result), file);
}

Row FileRow(std::string path, Result result, const internal::OpenedFile& file) {
  Row row = RowOf(std::move(path), std::move(result));
  if (file.fd >= 0) {
    row.size = file.size;
    row.modified = file.modified;
  }
  return row;
}

namespace {

// Files per batch: the first batches small, so that many workers share a tree of a few hundred
// files; doubled after each round of one batch per worker, up to a size at which the lock, the
// wake-ups and the hand-over of a batch cost little per file.
constexpr std::size_t kFirstBatch = 16;
constexpr std::size_t kLargestBatch = 256;
// Batches handed out and not yet taken back, per worker: bounds the memory whatever the tree.
constexpr std::size_t kBatchesPerWorker = 4;
// Beyond those, while the front batch is still being classified (a large file read whole), the
// batches after it, done and waiting for their turn, may hold rows of this many bytes (RowBytes
// and their text): so the small files go on beside a few large ones, the memory bound still. The
// batches the consumer is done with, kept for the workers to empty, hold as much at most.
constexpr std::size_t kHeldBehindBytes = std::size_t{64} << 20;
// The member rows of a batch's containers go to the consumer in pieces of this many rows, or
// of this many bytes (rows and text) if that comes first; a batch holds at most kHeldBytes of
// them (or one piece), then waits: for its turn when it is not the next in order, for the
// consumer to take them when it is. So the walk waits for a slow reader of the output.
constexpr std::size_t kPieceRows = 64;
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
constexpr std::size_t kHeldBytes = std::size_t{4} << 20;
// Up to this many workers, the consumer formats the rows and the walker lists the directories:
// both keep up with so few, and a worker's time goes to the files alone. With more, each worker
// formats its own rows, and the workers list the directories the walk comes to next, ahead of
// the walker, which would otherwise hold them up.
constexpr std::size_t kFewWorkers = 4;
// Paths given in one directory, one after another, at least, for the directory to be opened and
// their files looked at and opened relative to it: two calls more for the run, and a shorter
// lookup for each file.
constexpr std::size_t kSharedDirectoryRun = 8;
// Directories listed ahead and not yet walked, at most.
constexpr std::size_t kListedAhead = 32;
// With rows that read whole files, a file of at least this many bytes ends its batch: the rest go
// to another worker, as reading it takes long enough to pay for the batch's hand-over many times.
constexpr std::int64_t kSpreadBytes = std::int64_t{1} << 20;
// One path to classify; a directory that failed carries its verdict from the walk, a path given
// its row from the probe.
struct Item {
  // Where the path ends in the batch's `paths`; the item before ends where it starts.
  std::size_t pathEnd = 0;
  RowError walkError = RowError::kNone;
  int walkErrno = 0;
  bool given = false;
  // Held apart, so that a batch's items stay small: a row is several times an item's size.
  std::unique_ptr<Row> ready = nullptr;
  // The directory's listing said the entry is a regular file: opened without a look before,
  // relative to the batch's entryFolders[folder], by the name at entryAt. Of a probe: a path
  // given as listed (Options::listedPaths), opened so relative to its run's directory.
  bool listed = false;
  int folder = -1;
  std::size_t entryAt = 0;
};

// A directory the walk comes to soon, listed ahead of the walker by a worker.
struct Ahead {
  // kLeft: being listed still when the walker came to it, which then listed it itself; the
  // worker drops its listing.
  enum class Step { kQueued, kListing, kListed, kLeft };
  std::string path;
  Step step = Step::kQueued;
  internal::DirectoryListing listed{};  // its entries sorted by their name bytes
};

struct Batch {
  // The items' paths one after another: one allocation for the batch, not one per path, so that
  // the walker's allocations and the frees of other threads meet a few times per batch only.
  std::string paths;
  std::vector<Item> items;
  // The folders the listed items are in; each worker opens them itself, to open their entries
  // relative to them, so that no descriptor goes from one thread to another.
  std::vector<std::string> entryFolders;
  // Rows handed to the consumer, with their text. A batch with containers hands them in pieces
  // as the walks go (the consumer takes them from the front batch before it is done); any other
  // at its end.
  RowBatch out;
  std::size_t heldBytes = 0;  // what `out` holds of its rows and their text (HeldBytes)
  std::vector<bool> toWalk;   // of a probe: out.rows[i] is a directory, to be walked
  bool done = false;
  bool made = false;       // a probe without directories: its rows made and formatted, to go on
  bool endsLarge = false;  // ended early on a large file read whole (SpreadAfter): it takes long
  std::size_t size = kFirstBatch;  // the items it takes

  Batch() = default;
  explicit Batch(std::size_t items_wanted) : size(items_wanted) {
    paths.reserve(size * 64);  // room for paths of 64 bytes, a common length
    items.reserve(size);
  }
  std::string_view PathView(std::size_t i) const {
    std::size_t start = i == 0 ? 0 : items[i - 1].pathEnd;
    return std::string_view(paths).substr(start, items[i].pathEnd - start);
  }
};

// Whether `path` names an entry of the directory `dir` (up to its last '/') that may be looked
// at and opened relative to it: a name other than "." and "..", in a path short enough for the
// system to take whole.
bool EntryOf(std::string_view path, std::string_view dir) {
  if (path.size() <= dir.size() || path.size() >= PATH_MAX || !path.starts_with(dir)) return false;
  const std::string_view name = path.substr(dir.size());
  return name.find('/') == std::string_view::npos && name != "." && name != "..";
}

// The end of the run of paths of `batch` from `first` on that lie in one directory; `dir` is the
// directory (empty when the first path names no entry to open relative to one), `entryAt`
// where the names start.
std::size_t DirectoryRun(const Batch& batch, std::size_t first, std::string& dir,
                         std::size_t& entryAt) {
  dir.clear();
  const std::string_view path = batch.PathView(first);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return first + 1;
  entryAt = slash + 1;
  const std::string_view prefix = path.substr(0, entryAt);
  if (!EntryOf(path, prefix)) return first + 1;
  std::size_t end = first + 1;
  while (end < batch.items.size() && EntryOf(batch.PathView(end), prefix)) ++end;
  // "/" stays itself; any other directory goes without its last '/'.
  dir = prefix.substr(0, entryAt == 1 ? 1 : entryAt - 1);
  return end;
}

// The folder a worker has open for opening its entries relative to it, opened by the worker
// itself and kept while the folder stays the same: from one batch to the next, or from one run
// of paths given to the next.
class KeptFolder {
 public:
  // The descriptor of `path`, or -1 when it cannot be opened.
  int Fd(const std::string& path) {
    if (path != path_ || !directory_) {
      directory_.reset();  // closed before the next is opened
      directory_ = internal::OpenDirectoryForEntries(path);
      path_ = path;
    }
    return directory_ ? directory_->fd() : -1;
  }

  // The descriptor of the batch's entryFolders[index]; the batch's items come folder by folder,
  // so that only a change of index looks at the path. NewBatch numbers the folders afresh.
  int Fd(const std::vector<std::string>& folders, int index) {
    if (index != index_) {
      index_ = index;
      fd_ = Fd(folders[static_cast<std::size_t>(index)]);
    }
    return fd_;
  }
  void NewBatch() { index_ = -1; }

 private:
  std::string path_;
  std::unique_ptr<internal::OpenDirectory> directory_;
  int index_ = -1;
  int fd_ = -1;
};

// The path strings of the rows a worker is done with (the consumer hands their batches back),
// kept for the rows it makes next: so a path's memory goes from one row to the next, not back to
// the allocator and out again for every file. At most a large batch's worth are kept.
class KeptPaths {
 public:
  // Empties `batch` for the worker to fill again, keeping the memory of its rows' paths.
  void Empty(RowBatch& batch) {
    for (Row& row : batch.rows) {
      if (paths_.size() == kLargestBatch) break;
      if (row.path.capacity() > std::string().capacity()) paths_.push_back(std::move(row.path));
    }
    batch.rows.clear();
    batch.text.clear();
  }

  // `path` as a string, in the memory of a path kept where there is one.
  std::string Take(std::string_view path) {
    if (paths_.empty()) return std::string(path);
    std::string taken = std::move(paths_.back());
    paths_.pop_back();
    taken.assign(path);
    return taken;
  }

 private:
  std::vector<std::string> paths_;
};

// The open of a path given; `-` as standard input where the options say so.
internal::OpenedFile OpenGiven(const Options& options, const std::string& path, int directory = -1,
                               std::size_t entryAt = 0) {
  if (options.standardInput && path == "-") return internal::OpenRegularFile("/dev/stdin");
  return internal::OpenRegularFile(path, directory, entryAt);
}

// The one open of an item's file (at `path`, the item's of `batch`); the look before it only
// where the walk did not see its type.
internal::OpenedFile OpenItem(const Options& options, const Batch& batch, const Item& item,
                              const std::string& path, KeptFolder& folder) {
  if (!item.listed) return OpenGiven(options, path);
  return internal::OpenListedFile(path, folder.Fd(batch.entryFolders, item.folder), item.entryAt);
}

// The row for one item. Every row holds what Identify says for its path, so that its fields
// are those of `zarf PATH` even for the paths the walk could not enter; made from `file`, its
// open, as `options` say.
Row Classify(const Options& options, const Item& item, std::string path,
             const internal::OpenedFile& file) {
  Row row =
      options.fileRow ? options.fileRow(std::move(path), file) : FileRow(std::move(path), file);
  row.given = item.given;
  if (item.walkError != RowError::kNone) {
    row.failure = item.walkError;
    row.errnum = item.walkErrno;
  }
  return row;
}

// Appends `dir`/`name` to `out`.
void AppendJoined(std::string& out, std::string_view dir, std::string_view name) {
  out.append(dir);
  if (dir.empty() || dir.back() != '/') out.push_back('/');
  out.append(name);
}

}  // namespace

struct Scan::State {
  Options options;
  std::vector<std::string> paths;
  std::size_t jobs = 1;
  // The workers call Options::format; else the consumer does, in NextBatch.
  bool workersFormat = false;
  // Directories listed ahead by the workers, at most listAhead (0: the walker lists them).
  std::size_t listAhead = 0;

  std::mutex mutex;
  std::condition_variable feederWake;    // room for another probe, or stopped
  std::condition_variable walkerWake;    // the front probe done, room for another batch, or stopped
  std::condition_variable consumerWake;  // the next batch in order has rows or is done, or the end
  std::condition_variable publishWake;   // rows of a batch taken, or another batch at the front
  // Lists, so that their elements stay where they are while others come and go: a batch that
  // ends early (SpreadAfter) has the rest of its items put right after it.
  std::list<Batch> inFlight;  // handed out, in order; the front is the next to take
  // The batches of inFlight not yet claimed by a worker, in order. A probe whose rows are all
  // made goes to inFlight done, and never here.
  std::deque<Batch*> unclaimed;
  std::list<Batch> probes;      // paths given, being classified, in order
  std::deque<Batch*> unprobed;  // of them not yet claimed by a worker, in order
  // Batches of inFlight being classified: once the walk is done, a worker waits for them before
  // it ends, as one of them may still end early and hand on the rest of its items.
  std::size_t batchesRunning = 0;
  // What the batches of inFlight hold of rows made and not yet taken (their heldBytes).
  std::size_t heldBytes = 0;
  std::list<Ahead> ahead;       // directories to be listed ahead, or listed
  std::size_t aheadQueued = 0;  // of them not yet claimed by a worker
  std::size_t window = 0;
  bool feedDone = false;
  // The walker's thread is there, or being started. A run on paths given alone, all handed over
  // at once, may have nothing to walk: its workers hand the probes on themselves (HandOnProbes),
  // and start the walker at the first probe with a directory.
  bool walkerStarted = false;
  bool walkDone = false;
  // The files the walk handed on, written by the walker (or by a worker under the mutex while
  // there is none); read once walkDone is set.
  std::uint64_t found = 0;
  // `found` once the walk is done, set with walkDone; read without the mutex, which the consumer
  // would take for it once per batch (FilesFound).
  static constexpr std::uint64_t kNotFoundYet = UINT64_MAX;
  std::atomic<std::uint64_t> filesFound = kNotFoundYet;
  // Set under the mutex, so that no wait misses it; read without it where a late view is fine.
  std::atomic<bool> stopped = false;

  // Batches of rows the consumer is done with, for the workers to empty and fill again: so the
  // rows' memory is freed on the threads that allocate it, never in one thread for all of them.
  // Each with what it holds (its heldBytes when taken).
  std::vector<std::pair<RowBatch, std::size_t>> spent;
  std::size_t spentBytes = 0;  // of them all

  // The consumer's own: the batch being read row by row; what the rows it took last hold, and
  // whether they were a whole batch.
  RowBatch current;
  std::size_t currentAt = 0;
  std::size_t taken = 0;
  bool takenWhole = false;

  // The feeder's own.
  Batch probing;
  std::size_t probesSent = 0;
  bool feedWaits = true;  // for room among the probes; not when they all fit at once (FitAtOnce)
  // The walker's own.
  Batch filling;
  std::size_t batchesPushed = 0;
  std::vector<internal::DirectoryId> ancestors;

  // In the order started: the first worker, the feeder and the walker when they have threads,
  // the other workers as work comes: a deque, whose threads stay where they are while more start.
  std::deque<std::thread> threads;
  std::size_t threadsRunning = 0;        // of them, not yet at their end
  std::condition_variable threadsEnded;  // one more has come to its end
  // Workers are started as work comes that no waiting worker takes, up to `jobs`: a run on a few
  // files starts no more threads than it has work for.
  std::size_t workers = 0;  // started, or being started
  // Of them, waiting for work, woken and not yet at it, or started and not yet at their first
  // wait: one just started looks for work before it waits, so it takes a piece queued
  // meanwhile, and no other thread is started for it.
  std::size_t workersIdle = 0;
  // Each worker waits for work on a wake-up of its own, and work queued wakes as many of the
  // waiting ones as it needs, each once: with one condition variable for all, a notify waits
  // until the worker woken before has run, which on more workers than cores holds the walker
  // up for the time slices of the others.
  struct Waiter {
    std::condition_variable wake;
    bool woken = false;  // taken from `idle`, to look for work
  };
  std::deque<Waiter> waiters;  // one per worker started, where it stays till the scan's end
  std::vector<Waiter*> idle;   // of them, those waiting; the last to wait is woken first
  // The workers taken for work just queued: those woken, to be notified once the mutex is let
  // go, and how many to start (Wake, Notify). No more pieces come at once than QueueAhead's.
  struct Woken {
    std::array<Waiter*, kListedAhead> waiters{};
    std::size_t count = 0;
    std::size_t start = 0;
  };

  // Takes workers for `count` pieces of work just queued, as many as no worker already coming
  // to look for work takes: idle ones first, then new ones up to `jobs`. Under the mutex.
  Woken Wake(std::size_t count) {
    Woken woken;
    const std::size_t waiting = unprobed.size() + aheadQueued + unclaimed.size();
    const std::size_t coming = workersIdle - idle.size();
    if (stopped || waiting <= coming) return woken;
    std::size_t needed = std::min(count, waiting - coming);
    for (; needed > 0 && !idle.empty() && woken.count < woken.waiters.size(); --needed) {
      Waiter* waiter = idle.back();
      idle.pop_back();
      waiter->woken = true;
      woken.waiters[woken.count++] = waiter;
    }
    woken.start = std::min(needed, jobs - workers);
    workers += woken.start;
    workersIdle += woken.start;
    return woken;
  }

  // Wakes and starts the workers taken by Wake; not under the mutex.
  void Notify(const Woken& woken) {
    for (std::size_t i = 0; i < woken.count; ++i) woken.waiters[i]->wake.notify_one();
    StartWorkers(woken.start);
  }

  // Wakes every waiting worker: the scan is stopped, or its work all done. Under the mutex.
  void WakeAllWorkers() {
    for (Waiter* waiter : idle) {
      waiter->woken = true;
      waiter->wake.notify_one();
    }
    idle.clear();
  }

  // Starts `start` workers, counted as started and idle already. One that cannot start leaves
  // the work to those started (one at least, from the start).
  void StartWorkers(std::size_t start) {
    for (std::size_t i = 0; i < start; ++i) {
      try {
        Start(&State::Work);
      } catch (const std::system_error&) {
        std::lock_guard lock(mutex);
        workers -= start - i;
        workersIdle -= start - i;
        return;
      }
    }
  }

  // Joins every thread in the order started, and those started meanwhile: only a thread of the
  // scan starts another, so none is left to start more once those in the list are joined.
  void JoinAll() {
    for (std::size_t i = 0;; ++i) {
      std::thread* thread = nullptr;
      {
        std::lock_guard lock(mutex);
        if (i >= threads.size()) return;
        thread = &threads[i];
      }
      thread->join();
    }
  }

  // Starts a thread that runs `work`, then counts its end.
  void Start(void (State::*work)()) {
    std::lock_guard lock(mutex);
    threads.emplace_back([this, work] {
      (this->*work)();
      std::lock_guard ended(mutex);
      --threadsRunning;
      threadsEnded.notify_all();
    });
    ++threadsRunning;
  }

  // The size of the batch after `sent` others: kFirstBatch for the first round of one batch per
  // worker, then twice as many each round, up to kLargestBatch.
  std::size_t BatchSize(std::size_t sent) const {
    std::size_t round = sent / jobs;
    return round >= 8 ? kLargestBatch : std::min(kLargestBatch, kFirstBatch << round);
  }

  // The consumer can go on: the front batch is done or has rows to hand over (a container's
  // member rows stream), the walk is over, or the scan is stopped. Under the mutex.
  bool AnswerReady() const {
    return stopped ||
           (!inFlight.empty() && (inFlight.front().done || !inFlight.front().out.rows.empty())) ||
           (inFlight.empty() && walkDone);
  }

  // Room for another batch: fewer than `window` in flight; or, while the front one still reads
  // a large file whole, fewer than `window` still to classify, and the rows held under
  // kHeldBehindBytes. Any other front batch is done soon: a full window then waits for it or
  // for the consumer, as more would not help. Under the mutex.
  bool Room() const {
    if (inFlight.size() < window) return true;
    const Batch& front = inFlight.front();
    return front.endsLarge && !front.done && unclaimed.size() + batchesRunning < window &&
           heldBytes < kHeldBehindBytes;
  }

  // Waits for room among the batches handed out; false once the scan is stopped.
  bool WaitForRoom(std::unique_lock<std::mutex>& lock) {
    walkerWake.wait(lock, [&] { return stopped || Room(); });
    return !stopped;
  }

  // What `rows` hold, as Batch::heldBytes counts it.
  static std::size_t HeldBytes(const RowBatch& rows) {
    std::size_t bytes = rows.text.size();
    for (const Row& row : rows.rows) bytes += RowBytes(row);
    return bytes;
  }

  // Hands the batch being filled to the workers; false once the scan is stopped.
  bool Push() {
    std::list<Batch> pushed;  // its node allocated before the lock, and spliced in under it
    pushed.push_back(std::move(filling));
    std::unique_lock lock(mutex);
    if (!WaitForRoom(lock)) return false;
    unclaimed.push_back(&pushed.front());
    inFlight.splice(inFlight.end(), pushed);
    const Woken woken = Wake(1);
    lock.unlock();
    Notify(woken);
    filling = Batch(BatchSize(++batchesPushed));
    return true;
  }

  // Hands a probe whose rows are all made and formatted straight to the consumer, after the
  // batch being filled; false once the scan is stopped.
  bool PushMade(Batch&& probe) {
    if (!filling.items.empty() && !Push()) return false;
    probe.heldBytes = HeldBytes(probe.out);
    probe.done = true;
    const std::size_t rows = probe.out.rows.size();
    const std::size_t bytes = probe.heldBytes;
    std::list<Batch> pushed;
    pushed.push_back(std::move(probe));
    std::unique_lock lock(mutex);
    if (!WaitForRoom(lock)) return false;
    heldBytes += bytes;
    found += rows;
    inFlight.splice(inFlight.end(), pushed);
    const bool front = inFlight.size() == 1;
    lock.unlock();
    if (front) consumerWake.notify_one();
    return true;
  }

  // Adds an item whose path has just been appended to the filling batch's `paths`.
  bool Added(Item item) {
    ++found;
    item.pathEnd = filling.paths.size();
    filling.items.push_back(std::move(item));
    return filling.items.size() < filling.size || Push();
  }

  bool Add(std::string_view path, Item item = {}) {
    filling.paths.append(path);
    return Added(std::move(item));
  }

  bool AddRow(std::string_view path, RowError error, int errnum, bool given) {
    return Add(path, {0, error, errnum, given});
  }

  // Lists `path` with its entries in order. Called by the walker, or by a worker ahead of it.
  static internal::DirectoryListing ListSorted(const std::string& path) {
    internal::DirectoryListing listing = internal::ListDirectory(path);
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return listing;
  }

  // Queues the directories among `entries` (those of `dir`) from `next` on to be listed ahead,
  // while there is room; `next` moves past them.
  void QueueAhead(const std::string& dir, const std::vector<internal::DirectoryEntry>& entries,
                  std::size_t& next) {
    if (listAhead == 0 || !options.recurse) return;
    Woken woken;
    {
      std::lock_guard lock(mutex);
      std::size_t queued = 0;
      for (; next < entries.size() && ahead.size() < listAhead; ++next) {
        if (entries[next].type != internal::EntryType::kDirectory) continue;
        std::string path;
        AppendJoined(path, dir, entries[next].name);
        ahead.push_back({std::move(path)});
        ++aheadQueued;
        ++queued;
      }
      if (queued > 0) woken = Wake(queued);
    }
    Notify(woken);
  }

  // The listing of `path` when a worker listed it ahead; none when it was not queued, or no
  // worker has claimed it yet (taken back), or one is listing it still (left to it): the walker
  // lists it itself then, as a wait for that worker would hold the walk up for as long as the
  // worker is without a core, a time slice of the others' where there are more than cores.
  std::optional<internal::DirectoryListing> TakeAhead(const std::string& path) {
    if (listAhead == 0) return std::nullopt;
    std::unique_lock lock(mutex);
    auto it =
        std::find_if(ahead.begin(), ahead.end(), [&](const Ahead& a) { return a.path == path; });
    if (it == ahead.end()) return std::nullopt;
    if (it->step == Ahead::Step::kQueued) {
      --aheadQueued;
      ahead.erase(it);
      return std::nullopt;
    }
    if (it->step == Ahead::Step::kListing) {
      it->step = Ahead::Step::kLeft;
      return std::nullopt;
    }
    std::optional<internal::DirectoryListing> listed = std::move(it->listed);
    ahead.erase(it);
    return listed;
  }

  // Lists `path`, a directory, and adds its entries depth first in the order of their name
  // bytes. False once the scan is stopped.
  bool WalkDirectory(const std::string& path, bool given) {
    std::optional<internal::DirectoryListing> listed_ahead = TakeAhead(path);
    internal::DirectoryListing listing = listed_ahead ? std::move(*listed_ahead) : ListSorted(path);
    if (listing.openError != 0) {
      int err = listing.openError;
      return AddRow(path, err == ENAMETOOLONG ? RowError::kTooLong : RowError::kUnreadableDir, err,
                    given);
    }
    // The names alone: a listing that broke off is named whole, so that no row handed on is
    // taken back; the scan of the name lists it again and classifies what it gets.
    if (options.namesOnly && listing.readError != 0) {
      return AddRow(path, RowError::kUnreadableDir, listing.readError, given);
    }
    // Reached again from inside itself: only a followed link or a bind mount can do that.
    if (std::find(ancestors.begin(), ancestors.end(), listing.id) != ancestors.end()) {
      return AddRow(path, RowError::kLinkLoop, ELOOP, given);
    }
    std::vector<internal::DirectoryEntry>& entries = listing.entries;
    std::size_t next_ahead = 0;  // the entries before it are queued to be listed ahead, or not

    ancestors.push_back(listing.id);
    bool going = true;
    for (internal::DirectoryEntry& entry : entries) {
      if (entry.type == internal::EntryType::kRegular ||
          entry.type == internal::EntryType::kOther) {
        // Most entries: straight into the batch, a regular file to be opened without a look
        // before, relative to its directory. FIFOs, sockets and devices are looked at by
        // Identify, never opened.
        const std::size_t start = filling.paths.size();
        AppendJoined(filling.paths, path, entry.name);
        Item item;
        if (entry.type == internal::EntryType::kRegular) {
          item.listed = true;
          if (filling.entryFolders.empty() || filling.entryFolders.back() != path) {
            filling.entryFolders.push_back(path);
          }
          item.folder = static_cast<int>(filling.entryFolders.size() - 1);
          item.entryAt = filling.paths.size() - entry.name.size() - start;
        }
        going = Added(std::move(item));
      } else {
        // Before walking into an entry, the directories after it are listed ahead, as there is
        // room: the walker lists this one itself, as it comes to it at once.
        const auto at = static_cast<std::size_t>(&entry - entries.data());
        next_ahead = std::max(next_ahead, at + 1);
        QueueAhead(path, entries, next_ahead);
        std::string child;
        AppendJoined(child, path, entry.name);
        going = WalkEntry(child, entry.type);
      }
      if (!going) break;
      entry.name = std::string();  // memory back as the walk goes
    }
    ancestors.pop_back();
    // The entries read before a listing broke off are classified; the failure is a row after them.
    if (going && listing.readError != 0) {
      going = AddRow(path, RowError::kUnreadableDir, listing.readError, given);
    }
    return going;
  }

  bool WalkEntry(const std::string& path, internal::EntryType type) {
    using internal::EntryType;
    // Some file systems leave the type to a look of its own.
    if (type == EntryType::kUnknown) type = internal::LookAt(path, false);
    switch (type) {
      case EntryType::kDirectory:
        return !options.recurse || WalkDirectory(path, false);
      case EntryType::kLink:
        // A link to a file is classified as the file; one to a directory is entered only with
        // followDirectoryLinks. A dangling link is a file that is not there.
        if (internal::LookAt(path, true) == EntryType::kDirectory) {
          return !options.recurse || !options.followDirectoryLinks || WalkDirectory(path, false);
        }
        return Add(path);
      default:
        return Add(path);
    }
  }

  // Hands the paths given so far to the workers as a probe; false once the scan is stopped.
  bool SendProbe() {
    std::unique_lock lock(mutex);
    feederWake.wait(lock, [&] { return stopped || !feedWaits || probes.size() < window; });
    if (stopped) return false;
    probes.push_back(std::move(probing));
    unprobed.push_back(&probes.back());
    const Woken woken = Wake(1);
    lock.unlock();
    Notify(woken);
    probing = Batch(BatchSize(++probesSent));
    return true;
  }

  bool Give(std::string_view path, bool listed = false) {
    probing.paths.append(path);
    Item& item = probing.items.emplace_back(Item{probing.paths.size(), RowError::kNone, 0, true});
    item.listed = listed;
    return probing.items.size() < probing.size || SendProbe();
  }

  // Whether the paths given, with no list after them, fit in the window of probes at once: then
  // the constructor hands them all to the workers, with no wait and no feeder thread. (A large
  // file that ends its probe early adds one, which may leave no room for the last probes: they
  // go all the same, as the paths are all in memory already.)
  bool FitAtOnce() const {
    if (options.morePaths) return false;
    std::size_t room = 0;
    for (std::size_t sent = 0; sent < window && room < paths.size(); ++sent) {
      room += BatchSize(sent);
    }
    return room >= paths.size();
  }

  void Feed() {
    bool going = true;
    for (std::size_t i = 0; going && i < paths.size(); ++i) {
      going = Give(paths[i], i < options.listedPaths.size() && options.listedPaths[i]);
    }
    paths = {};
    if (going && options.morePaths) {
      std::string path;
      while (going && !stopped) {
        // The names that came are classified while the list is still coming.
        if (!probing.items.empty() && options.morePathsMayWait && options.morePathsMayWait()) {
          going = SendProbe();
          if (!going) break;
        }
        if (!options.morePaths(path)) break;
        going = Give(path);  // `path` keeps its memory for the next
      }
    }
    if (going && !probing.items.empty()) SendProbe();
    std::unique_lock lock(mutex);
    feedDone = true;
    if (!walkerStarted && HandOnProbes()) StartWalker(lock);
    lock.unlock();
    walkerWake.notify_one();
  }

  // With no walker: hands the probes done at the front on to the consumer as they are, while they
  // have nothing to walk; the walk is done once the feed is and no probe is left. So the probes
  // never wait for room: they all fit in the window (FitAtOnce). True when the front probe is
  // done and has a directory, for the walker to take it. Under the mutex.
  bool HandOnProbes() {
    const bool none = inFlight.empty();
    while (!probes.empty() && probes.front().done && probes.front().made) {
      found += probes.front().out.rows.size();
      inFlight.splice(inFlight.end(), probes, probes.begin());
    }
    if (feedDone && probes.empty()) {
      walkDone = true;
      filesFound = found;
      WakeAllWorkers();
    }
    if (walkDone || (none && !inFlight.empty())) consumerWake.notify_one();
    return !probes.empty() && probes.front().done;
  }

  // Starts the walker for the front probe, which has a directory; holds `lock` on the mutex, and
  // lets go of it meanwhile. Where no thread can start, the directories of the probe are rows
  // that say why, as those the walker cannot list, and it goes on as it is.
  void StartWalker(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      walkerStarted = true;
      Batch& probe = probes.front();  // done, and no walker to take it: no other thread's now
      lock.unlock();
      try {
        Start(&State::Walk);
        lock.lock();
        return;
      } catch (const std::system_error& e) {
        std::vector<Row>& rows = probe.out.rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
          if (!probe.toWalk[i]) continue;
          rows[i].failure = RowError::kUnreadableDir;
          rows[i].errnum = e.code().value();
        }
        if (workersFormat) {
          for (const Row& row : rows) options.format(row, probe.out.text);
        }
        lock.lock();
        walkerStarted = false;
        probe.made = true;
        if (!HandOnProbes()) return;
      }
    }
  }

  // The probes in order: their rows go on, their directories are walked (links to one
  // followed, as a name given is meant).
  void Walk() {
    bool going = true;
    while (going) {
      std::unique_lock lock(mutex);
      auto probe_ready = [&] {
        return stopped || (!probes.empty() && probes.front().done) || (feedDone && probes.empty());
      };
      if (!probe_ready() && !filling.items.empty()) {
        // The next path given is not there yet (a list still coming): the rows listed so far
        // go on now rather than when their batch is full.
        lock.unlock();
        going = Push();
        continue;
      }
      walkerWake.wait(lock, probe_ready);
      if (stopped || probes.empty()) break;
      Batch probe = std::move(probes.front());
      probes.pop_front();
      lock.unlock();
      feederWake.notify_one();
      if (probe.made) {
        going = PushMade(std::move(probe));
        continue;
      }
      std::vector<Row>& rows = probe.out.rows;
      for (std::size_t i = 0; going && i < rows.size(); ++i) {
        Row& row = rows[i];
        if (probe.toWalk[i]) {
          going = WalkDirectory(row.path, true);
        } else if (options.inside || options.namesOnly) {
          going = Add(row.path, {0, RowError::kNone, 0, true});  // opened (or named) by the batch
        } else {
          going = Added({0, RowError::kNone, 0, true, std::make_unique<Row>(std::move(row))});
        }
      }
    }
    if (going && !filling.items.empty()) Push();
    {
      std::lock_guard lock(mutex);
      walkDone = true;
      filesFound = found;
      WakeAllWorkers();
    }
    consumerWake.notify_all();
  }

  // Whether `batch` ends after its item `at`, whose open is `file`: a file read whole, and large,
  // with items after it that another worker can take at once.
  bool Spreads(const Batch& batch, std::size_t at, const internal::OpenedFile& file) const {
    return options.wholeFiles && jobs > 1 && file.fd >= 0 && file.size >= kSpreadBytes &&
           at + 1 < batch.items.size();
  }

  // Ends `batch`, a worker's, after its item `at`, and hands the items after it to the next free
  // worker as a batch of their own, right after it in `order` (its probes or inFlight), so that
  // the rows keep their order. `queue` holds the batches of `order` not yet claimed, all of which
  // come after `batch`: the new one goes at its front.
  void SpreadAfter(Batch& batch, std::size_t at, std::list<Batch>& order,
                   std::deque<Batch*>& queue) {
    Batch rest;
    const std::size_t from = batch.items[at].pathEnd;
    rest.paths.assign(batch.paths, from);
    rest.entryFolders = batch.entryFolders;
    rest.items.reserve(batch.items.size() - at - 1);
    for (std::size_t i = at + 1; i < batch.items.size(); ++i) {
      rest.items.push_back(std::move(batch.items[i]));
      rest.items.back().pathEnd -= from;
    }
    batch.items.resize(at + 1);
    Woken woken;
    {
      std::lock_guard lock(mutex);
      batch.endsLarge = true;
      auto it =
          std::find_if(order.begin(), order.end(), [&](const Batch& b) { return &b == &batch; });
      queue.push_front(&*order.insert(std::next(it), std::move(rest)));
      woken = Wake(1);
    }
    Notify(woken);
    walkerWake.notify_one();  // a front batch so marked may let the walk run past the window
  }

  // Classifies a probe's paths; a directory among them is only marked, for the walker. A probe
  // without one is formatted here too: it goes to the consumer as it is. With the walk inside
  // containers, a file is only looked at: its batch opens it, classifies it and walks it from
  // the one descriptor; for names only, its batch gives its name.
  void RunProbe(Batch& probe, RowBatch&& reuse, KeptFolder& folder, KeptPaths& kept_paths) {
    probe.out = std::move(reuse);
    kept_paths.Empty(probe.out);
    std::vector<Row>& rows = probe.out.rows;
    rows.reserve(probe.items.size());
    bool any_directory = false;
    // A run of paths in one directory, long enough to pay for the directory's open, is looked
    // at and opened relative to it: the directory's own path is walked once for the run, not
    // twice for each of its files.
    std::string run_dir;
    std::size_t run_end = 0;
    std::size_t entry_at = 0;
    int run_fd = -1;
    for (std::size_t i = 0; i < probe.items.size(); ++i) {
      if (options.inside || options.namesOnly) {
        Row& row = rows.emplace_back();
        row.path = kept_paths.Take(probe.PathView(i));
        probe.toWalk.push_back(internal::LookAt(row.path, true) == internal::EntryType::kDirectory);
        continue;
      }
      if (i == run_end) {
        run_end = DirectoryRun(probe, i, run_dir, entry_at);
        const bool worth = !run_dir.empty() && run_end - i >= kSharedDirectoryRun;
        run_fd = worth ? folder.Fd(run_dir) : -1;
      }
      std::string path = kept_paths.Take(probe.PathView(i));
      const internal::OpenedFile file = probe.items[i].listed
                                            ? internal::OpenListedFile(path, run_fd, entry_at)
                                            : OpenGiven(options, path, run_fd, entry_at);
      if (Spreads(probe, i, file)) SpreadAfter(probe, i, probes, unprobed);
      rows.push_back(Classify(options, probe.items[i], std::move(path), file));
      Row& row = rows.back();
      bool directory = row.result.state == FileState::kNotRegular &&
                       internal::LookAt(row.path, true) == internal::EntryType::kDirectory;
      probe.toWalk.push_back(directory);
      any_directory = any_directory || directory;
    }
    probe.made = !options.inside && !options.namesOnly && !any_directory;
    if (probe.made && workersFormat) {
      for (const Row& row : rows) options.format(row, probe.out.text);
    }
    probe.items = std::vector<Item>();
    probe.paths = {};
  }

  // Classifies a batch; returns the rows not yet handed to the consumer.
  RowBatch RunBatch(Batch& batch, RowBatch&& reuse, KeptFolder& folder, KeptPaths& kept_paths) {
    RowBatch out = std::move(reuse);
    kept_paths.Empty(out);
    out.rows.reserve(batch.items.size());
    folder.NewBatch();
    auto format = [&] {
      if (workersFormat) options.format(out.rows.back(), out.text);
    };
    for (std::size_t i = 0; i < batch.items.size(); ++i) {
      Item& item = batch.items[i];
      if (item.ready) {
        out.rows.push_back(std::move(*item.ready));  // made by its probe
        format();
        continue;
      }
      std::string path = kept_paths.Take(batch.PathView(i));
      if (options.namesOnly) {
        Row& row = out.rows.emplace_back();
        row.path = std::move(path);
        row.given = item.given;
        row.listed = item.listed;
        row.failure = item.walkError;
        row.errnum = item.walkErrno;
        format();
        continue;
      }
      const internal::OpenedFile file = OpenItem(options, batch, item, path, folder);
      if (Spreads(batch, i, file)) SpreadAfter(batch, i, inFlight, unclaimed);
      if (!options.inside || item.walkError != RowError::kNone) {
        out.rows.push_back(Classify(options, item, std::move(path), file));
        format();
        continue;
      }
      // A container's member rows follow its own, each formatted where it was made, and go to
      // the consumer in pieces as the walk goes.
      out.rows.push_back(Classify(options, item, path, file));
      format();
      if (out.rows.back().failure != RowError::kNone) continue;
      std::size_t rowBytes = 0;  // of out.rows
      const RowSink sink = [&](Row&& member) {
        rowBytes += RowBytes(member);
        out.rows.push_back(std::move(member));
        format();
        if (out.rows.size() < kPieceRows && rowBytes + out.text.size() < kPieceBytes) {
          return !stopped.load();
        }
        rowBytes = 0;
        return Publish(batch, out);
      };
      options.inside(file, path, sink);
      if (!Publish(batch, out)) break;
    }
    batch.items = std::vector<Item>();
    batch.paths = {};
    batch.entryFolders = {};
    return out;
  }

  // Hands `out` to the consumer through `batch`, waiting while the batch holds too much: one
  // piece at least goes in when it is the next in order. False once the scan is stopped.
  bool Publish(Batch& batch, RowBatch& out) {
    const std::size_t bytes = HeldBytes(out);
    std::unique_lock lock(mutex);
    publishWake.wait(lock, [&] {
      return stopped || batch.heldBytes + bytes <= kHeldBytes ||
             (&batch == &inFlight.front() && batch.heldBytes == 0);
    });
    if (stopped) return false;
    Append(batch.out, out);
    batch.heldBytes += bytes;
    heldBytes += bytes;
    const bool front = &batch == &inFlight.front();
    lock.unlock();
    if (front) consumerWake.notify_one();
    return true;
  }

  // A spent batch for a worker to fill, or an empty one. Under the mutex.
  RowBatch TakeSpent() {
    RowBatch batch;
    if (!spent.empty()) {
      batch = std::move(spent.back().first);
      spentBytes -= spent.back().second;
      spent.pop_back();
    }
    return batch;
  }

  // Moves the rows and text of `from` to the end of `to`, and empties `from`.
  static void Append(RowBatch& to, RowBatch& from) {
    if (to.rows.empty()) {
      std::swap(to, from);
    } else {
      std::move(from.rows.begin(), from.rows.end(), std::back_inserter(to.rows));
      to.text += from.text;
    }
    from.rows.clear();
    from.text.clear();
  }

  void Work() {
    if (options.privateDescriptors && !options.inside) internal::UsePrivateDescriptorTable();
    KeptFolder folder;
    KeptPaths kept_paths;
    std::unique_lock lock(mutex);
    Waiter& waiter = waiters.emplace_back();
    // Idle from its start (counted so by the thread that started it), and again after each piece
    // of work.
    for (;; ++workersIdle) {
      while (!stopped && unprobed.empty() && aheadQueued == 0 && unclaimed.empty() &&
             !(walkDone && batchesRunning == 0)) {
        idle.push_back(&waiter);
        waiter.wake.wait(lock, [&] { return waiter.woken; });
        waiter.woken = false;
      }
      --workersIdle;
      if (stopped) return;
      // Probes first: the walker waits for them.
      if (!unprobed.empty()) {
        Batch& probe = *unprobed.front();
        unprobed.pop_front();
        RowBatch reuse = TakeSpent();
        lock.unlock();
        RunProbe(probe, std::move(reuse), folder, kept_paths);
        lock.lock();
        probe.done = true;
        if (walkerStarted) {
          if (&probe == &probes.front()) walkerWake.notify_one();
        } else if (HandOnProbes()) {
          StartWalker(lock);
        }
        continue;
      }
      // Then the directories to be listed ahead: the walker comes to them soon. A list's
      // elements stay where they are while others come and go.
      if (aheadQueued > 0) {
        auto it = std::find_if(ahead.begin(), ahead.end(),
                               [](const Ahead& a) { return a.step == Ahead::Step::kQueued; });
        it->step = Ahead::Step::kListing;
        --aheadQueued;
        lock.unlock();
        internal::DirectoryListing listed = ListSorted(it->path);
        lock.lock();
        if (it->step == Ahead::Step::kLeft) {
          ahead.erase(it);
        } else {
          it->listed = std::move(listed);
          it->step = Ahead::Step::kListed;
        }
        continue;
      }
      if (unclaimed.empty()) return;  // the walk is done, and so is all else
      Batch& batch = *unclaimed.front();
      unclaimed.pop_front();
      ++batchesRunning;
      RowBatch reuse = TakeSpent();
      lock.unlock();
      RowBatch rows = RunBatch(batch, std::move(reuse), folder, kept_paths);
      const std::size_t bytes = HeldBytes(rows);
      lock.lock();
      Append(batch.out, rows);
      batch.heldBytes += bytes;
      heldBytes += bytes;
      batch.done = true;
      if (--batchesRunning == 0 && walkDone) WakeAllWorkers();
      // One fewer to classify: room for the walker when the front one holds the others up.
      if (inFlight.size() >= window && Room()) walkerWake.notify_one();
      // Only the front batch lets the consumer go on; the others wait for their turn.
      if (&batch == &inFlight.front()) consumerWake.notify_one();
    }
  }

  // Puts the front batch's rows in `into`, in place of what it held; false at the end.
  bool TakeFront(RowBatch& into) {
    RowBatch done_with = std::move(into);
    into = RowBatch();
    std::unique_lock lock(mutex);
    // Kept for a worker while there are few enough, and, as the consumer takes the hundreds of
    // batches done behind a large file (more than the window), whole batches while they hold
    // less than those may; freed here, without the lock, else.
    if (!done_with.rows.empty() &&
        (spent.size() < jobs ||
         (takenWhole && inFlight.size() > window && spentBytes + taken <= kHeldBehindBytes))) {
      spent.emplace_back(std::move(done_with), taken);
      spentBytes += taken;
    }
    consumerWake.wait(lock, [&] { return AnswerReady(); });
    if (stopped || inFlight.empty()) return false;
    Batch& front = inFlight.front();
    std::swap(into, front.out);
    heldBytes -= front.heldBytes;
    taken = front.heldBytes;
    takenWhole = front.done;
    front.heldBytes = 0;
    // A batch done goes with the lock released: its frees hold up no one.
    std::list<Batch> gone;
    if (front.done) gone.splice(gone.end(), inFlight, inFlight.begin());
    lock.unlock();
    walkerWake.notify_one();  // a batch gone or rows taken: room for the walker
    // The batch now at the front, or the one just emptied, may wait to hand over rows.
    publishWake.notify_all();
    return true;
  }
};

namespace {

// The workers whose descriptors fit under `limit` when they share one table (with `inside`):
// each holds its folder, its file, its helper's socket and one more for a moment (a new
// helper's socket pair, the look at its memory); the rest is kept for the process's own.
unsigned WorkersForDescriptors(std::uint64_t limit) {
  constexpr std::uint64_t kPerWorker = 4;
  constexpr std::uint64_t kKept = 32;
  const std::uint64_t workers = limit > kKept + kPerWorker ? (limit - kKept) / kPerWorker : 1;
  return static_cast<unsigned>(std::min<std::uint64_t>(workers, kMaxJobs));
}

}  // namespace

Scan::Scan(std::vector<std::string> paths, Options options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  unsigned jobs = options.jobs;
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  if (options.inside) jobs = std::min(jobs, WorkersForDescriptors(internal::DescriptorLimit()));
  s.options = std::move(options);
  s.paths = std::move(paths);
  s.jobs = jobs;
  if (jobs > kFewWorkers) {
    s.workersFormat = static_cast<bool>(s.options.format);
    s.listAhead = std::min(kListedAhead, std::size_t{jobs} * 2);
  }
  s.window = std::size_t{jobs} * kBatchesPerWorker;
  s.probing = Batch(s.BatchSize(0));
  s.filling = Batch(s.BatchSize(0));
  try {
    // The first worker before the feeder and the walker, which start the others as work comes.
    s.workers = 1;
    s.workersIdle = 1;
    const bool at_once = s.FitAtOnce();
    const bool walk_now = !at_once || s.options.inside || s.options.namesOnly;
    s.walkerStarted = walk_now;
    s.Start(&State::Work);
    if (at_once) {
      s.feedWaits = false;
      s.Feed();
    } else {
      s.Start(&State::Feed);
    }
    if (walk_now) s.Start(&State::Walk);
    // A file read whole hands the items behind it to another worker (Spreads), which then
    // must be there: those runs start every worker at once.
    if (s.options.wholeFiles) {
      std::size_t more = 0;
      {
        std::lock_guard lock(s.mutex);
        more = jobs - s.workers;
        s.workers = jobs;
        s.workersIdle += more;
      }
      s.StartWorkers(more);
    }
  } catch (...) {
    Stop();
    s.JoinAll();
    throw;
  }
}

Scan::~Scan() {
  Stop();
  state_->JoinAll();
}

void Scan::Stop() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopped = true;
    s.WakeAllWorkers();
  }
  s.feederWake.notify_all();
  s.walkerWake.notify_all();
  s.consumerWake.notify_all();
  s.publishWake.notify_all();
}

bool Scan::StopAndWait(std::chrono::milliseconds timeout) {
  Stop();
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  return s.threadsEnded.wait_for(lock, timeout, [&] { return s.threadsRunning == 0; });
}

std::optional<std::uint64_t> Scan::FilesFound() {
  const std::uint64_t found = state_->filesFound;
  if (found == State::kNotFoundYet) return std::nullopt;
  return found;
}

bool Scan::WouldWait() {
  State& s = *state_;
  if (s.currentAt < s.current.rows.size()) return false;
  std::lock_guard lock(s.mutex);
  return !s.AnswerReady();
}

bool Scan::WaitFor(std::chrono::milliseconds timeout) {
  State& s = *state_;
  if (s.currentAt < s.current.rows.size()) return true;
  std::unique_lock lock(s.mutex);
  return s.consumerWake.wait_for(lock, timeout, [&] { return s.AnswerReady(); });
}

std::optional<Row> Scan::Next() {
  State& s = *state_;
  while (s.currentAt == s.current.rows.size()) {
    s.currentAt = 0;
    if (!s.TakeFront(s.current)) return std::nullopt;
  }
  if (s.stopped) return std::nullopt;
  return std::move(s.current.rows[s.currentAt++]);
}

bool Scan::NextBatch(RowBatch& batch) {
  State& s = *state_;
  if (!s.TakeFront(batch) || s.stopped) return false;
  if (s.options.format && !s.workersFormat) {
    for (const Row& row : batch.rows) s.options.format(row, batch.text);
  }
  return true;
}

}  // namespace zarf::scan
