// The scanner core. A feeding thread hands the paths given (arguments, then the list) to the
// worker threads as probes, which classify them and say which are directories; the walking
// thread takes the probes back in order, passes their rows on and walks their directories,
// listing the files in their fixed order in batches; the workers classify a batch at a time;
// Next takes the batches back in their order. So neither the feeder, which may wait for its
// list, nor the walker looks at a path given. Locks and wake-ups happen per batch, never per file.
#include "scan/scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "lib/identify_file.h"
#include "platform/directory-posix.h"

namespace zarf::scan {

std::string_view RowErrorCode(RowError error) {
  switch (error) {
    // A file's own state has the library's code, so that the two never part.
    case RowError::kNone:
      return StateCode(FileState::kRead);
    case RowError::kNotFound:
      return StateCode(FileState::kNotFound);
    case RowError::kNotRegular:
      return StateCode(FileState::kNotRegular);
    case RowError::kOpenFailed:
      return StateCode(FileState::kOpenFailed);
    case RowError::kReadFailed:
      return StateCode(FileState::kReadFailed);
    case RowError::kTooLong:
      return "too-long";
    case RowError::kUnreadableDir:
      return "unreadable-directory";
    case RowError::kLinkLoop:
      return "link-loop";
    case RowError::kUnsupported:
      return "unsupported";
    case RowError::kLimit:
      return "limit";
    case RowError::kContainerFailed:
      return "container-failed";
  }
  return "";
}

RowError RowErrorOf(const Result& result) {
  const bool tooLong = result.error == ENAMETOOLONG;
  switch (result.state) {
    case FileState::kRead:
      return RowError::kNone;
    case FileState::kNotFound:
      return tooLong ? RowError::kTooLong : RowError::kNotFound;
    case FileState::kNotRegular:
      return RowError::kNotRegular;
    case FileState::kOpenFailed:
      return tooLong ? RowError::kTooLong : RowError::kOpenFailed;
    case FileState::kReadFailed:
      return RowError::kReadFailed;
  }
  return RowError::kNone;
}

Row FileRow(std::string path, const internal::OpenedFile& file) {
  Result result = internal::IdentifyFile(path, file);
  return FileRow(std::move(path), std::move(result), file);
}

Row FileRow(std::string path, Result result, const internal::OpenedFile& file) {
  Row row;
  row.result = std::move(result);
  if (file.fd >= 0) {
    row.size = file.size;
    row.modified = file.modified;
  }
  row.path = std::move(path);
  row.errnum = row.result.error;
  row.error = RowErrorOf(row.result);
  return row;
}

std::size_t RowBytes(const Row& row) {
  std::size_t bytes = sizeof(Row) + row.path.size() + row.member.size() + row.text.size();
  for (const std::string& part : row.container) bytes += sizeof(std::string) + part.size();
  for (const std::string& hash : row.hashes) bytes += sizeof(std::string) + hash.size();
  bytes += row.result.packer.size() * sizeof(PackerFinding);
  return bytes;
}

namespace {

// Files per batch: enough that the lock and the wake-ups of a batch cost little per file, few
// enough that sixteen workers share a tree of a few hundred files.
constexpr std::size_t kBatchSize = 64;
// Batches handed out and not yet taken back, per worker: bounds the memory whatever the tree.
constexpr std::size_t kBatchesPerWorker = 4;
// The member rows of a batch's containers go to the consumer in pieces of this many rows; a
// batch that is not the next in order holds at most kHeldBytes of them, then waits for its turn.
constexpr std::size_t kPieceRows = 64;
constexpr std::size_t kHeldBytes = std::size_t{4} << 20;

// One path to classify; a directory that failed carries its verdict from the walk, a path given
// its row from the probe.
struct Item {
  // Where the path ends in the batch's `paths`; the item before ends where it starts.
  std::size_t pathEnd = 0;
  RowError walkError = RowError::kNone;
  int walkErrno = 0;
  bool given = false;
  std::optional<Row> ready = std::nullopt;
};

struct Batch {
  // The items' paths one after another: one allocation for the batch, not one per path, so that
  // the walker's allocations and the frees of other threads meet a few times per batch only.
  std::string paths;
  std::vector<Item> items;
  // Rows handed to the consumer. A batch with containers hands them in pieces as the walks go
  // (the consumer takes them from the front batch before it is done); any other at its end.
  std::vector<Row> rows;
  std::size_t heldBytes = 0;    // what `rows` holds of the rows' texts and paths
  std::vector<bool> directory;  // of a probe: rows[i] is a directory, to be walked
  bool done = false;

  Batch() {
    paths.reserve(kBatchSize * 64);  // room for paths of 64 bytes, a common length
    items.reserve(kBatchSize);
  }
  std::string Path(std::size_t i) const {
    std::size_t start = i == 0 ? 0 : items[i - 1].pathEnd;
    return paths.substr(start, items[i].pathEnd - start);
  }
};

// The row for one item. Every row holds what Identify says for its path, so that its fields
// are those of `zarf PATH` even for the paths the walk could not enter; made from `file`, its
// one open, as `options` say.
Row Classify(const Options& options, const Item& item, std::string path,
             const internal::OpenedFile& file) {
  Row row = options.fileRow ? options.fileRow(std::move(path), file)
                            : FileRow(std::move(path), file);
  row.given = item.given;
  if (item.walkError != RowError::kNone) {
    row.error = item.walkError;
    row.errnum = item.walkErrno;
  }
  return row;
}

// The row for one item from an open of its own, as Identify makes it.
Row Classify(const Options& options, const Item& item, std::string path) {
  internal::OpenedFile file = internal::OpenRegularFile(path);
  return Classify(options, item, std::move(path), file);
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

  std::mutex mutex;
  std::condition_variable feederWake;    // room for another probe, or stopped
  std::condition_variable walkerWake;    // the front probe done, room for another batch, or stopped
  std::condition_variable workerWake;    // a batch to classify, or the end
  std::condition_variable consumerWake;  // the next batch in order has rows or is done, or the end
  std::condition_variable publishWake;   // rows of a batch taken, or another batch at the front
  std::deque<Batch> inFlight;            // handed out, in order; the front is the next to take
  std::size_t nextToClassify = 0;        // index into inFlight of the first batch not claimed
  std::deque<Batch> probes;              // paths given, being classified, in order
  std::size_t nextToProbe = 0;           // index into probes of the first batch not claimed
  std::size_t window = 0;
  bool feedDone = false;
  bool walkDone = false;
  // Set under the mutex, so that no wait misses it; read without it where a late view is fine.
  std::atomic<bool> stopped = false;

  // The consumer's own: the batch being read row by row.
  std::vector<Row> current;
  std::size_t currentAt = 0;

  // The feeder's own.
  Batch probing;
  // The walker's own.
  Batch filling;
  std::vector<internal::DirectoryId> ancestors;

  std::vector<std::thread> threads;

  // Next has its answer: the front batch is done, or the scan is over. Under the mutex.
  // The consumer can go on: the front batch is done or has rows to hand over (a container's
  // member rows stream), the walk is over, or the scan is stopped.
  bool AnswerReady() const {
    return stopped ||
           (!inFlight.empty() && (inFlight.front().done || !inFlight.front().rows.empty())) ||
           (inFlight.empty() && walkDone);
  }

  // Hands the batch being filled to the workers; false once the scan is stopped.
  bool Push() {
    std::unique_lock lock(mutex);
    walkerWake.wait(lock, [&] { return stopped || inFlight.size() < window; });
    if (stopped) return false;
    inFlight.push_back(std::move(filling));
    lock.unlock();
    filling = Batch();
    workerWake.notify_one();
    return true;
  }

  // Adds an item whose path has just been appended to the filling batch's `paths`.
  bool Added(Item item) {
    item.pathEnd = filling.paths.size();
    filling.items.push_back(std::move(item));
    return filling.items.size() < kBatchSize || Push();
  }

  bool Add(std::string_view path, Item item = {}) {
    filling.paths.append(path);
    return Added(std::move(item));
  }

  bool AddRow(std::string_view path, RowError error, int errnum, bool given) {
    return Add(path, {0, error, errnum, given});
  }

  // Lists `path`, a directory, and adds its entries depth first in the order of their name
  // bytes. False once the scan is stopped.
  bool WalkDirectory(const std::string& path, bool given) {
    internal::DirectoryListing listing = internal::ListDirectory(path);
    if (listing.openError != 0) {
      int err = listing.openError;
      return AddRow(path, err == ENAMETOOLONG ? RowError::kTooLong : RowError::kUnreadableDir, err,
                    given);
    }
    // Reached again from inside itself: only a followed link or a bind mount can do that.
    if (std::find(ancestors.begin(), ancestors.end(), listing.id) != ancestors.end()) {
      return AddRow(path, RowError::kLinkLoop, ELOOP, given);
    }
    std::vector<internal::DirectoryEntry>& entries = listing.entries;
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });

    ancestors.push_back(listing.id);
    bool going = true;
    for (internal::DirectoryEntry& entry : entries) {
      if (entry.type == internal::EntryType::kRegular ||
          entry.type == internal::EntryType::kOther) {
        // Most entries: straight into the batch. FIFOs, sockets and devices are looked at by
        // Identify, never opened.
        AppendJoined(filling.paths, path, entry.name);
        going = Added({});
      } else {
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
    feederWake.wait(lock, [&] { return stopped || probes.size() < window; });
    if (stopped) return false;
    probes.push_back(std::move(probing));
    lock.unlock();
    probing = Batch();
    workerWake.notify_one();
    return true;
  }

  bool Give(std::string path) {
    probing.paths.append(path);
    probing.items.push_back({probing.paths.size(), RowError::kNone, 0, true});
    return probing.items.size() < kBatchSize || SendProbe();
  }

  void Feed() {
    bool going = true;
    for (std::size_t i = 0; going && i < paths.size(); ++i) going = Give(std::move(paths[i]));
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
        going = Give(std::move(path));
      }
    }
    if (going && !probing.items.empty()) SendProbe();
    {
      std::lock_guard lock(mutex);
      feedDone = true;
    }
    walkerWake.notify_one();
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
      --nextToProbe;
      lock.unlock();
      feederWake.notify_one();
      for (std::size_t i = 0; going && i < probe.rows.size(); ++i) {
        Row& row = probe.rows[i];
        if (probe.directory[i]) {
          going = WalkDirectory(row.path, true);
        } else if (options.inside) {
          going = Add(row.path, {0, RowError::kNone, 0, true});  // opened once, by the batch
        } else {
          going = Added({0, RowError::kNone, 0, true, std::move(row)});
        }
      }
    }
    if (going && !filling.items.empty()) Push();
    {
      std::lock_guard lock(mutex);
      walkDone = true;
    }
    workerWake.notify_all();
    consumerWake.notify_all();
  }

  // Classifies a probe's paths; a directory among them is only marked, for the walker. With
  // the walk inside containers, a file is only looked at: its batch opens it, classifies it and
  // walks it from the one descriptor.
  void RunProbe(Batch& probe) {
    probe.rows.reserve(probe.items.size());
    for (std::size_t i = 0; i < probe.items.size(); ++i) {
      if (options.inside) {
        Row& row = probe.rows.emplace_back();
        row.path = probe.Path(i);
        probe.directory.push_back(internal::LookAt(row.path, true) ==
                                  internal::EntryType::kDirectory);
        continue;
      }
      probe.rows.push_back(Classify(options, probe.items[i], probe.Path(i)));
      Row& row = probe.rows.back();
      bool directory = row.result.state == FileState::kNotRegular &&
                       internal::LookAt(row.path, true) == internal::EntryType::kDirectory;
      probe.directory.push_back(directory);
      if (!directory && options.finish) options.finish(row);
    }
    probe.items = {};
  }

  // Classifies a batch; returns the rows not yet handed to the consumer.
  std::vector<Row> RunBatch(Batch& batch) {
    std::vector<Row> out;
    out.reserve(batch.items.size());
    for (std::size_t i = 0; i < batch.items.size(); ++i) {
      Item& item = batch.items[i];
      if (item.ready) {
        out.push_back(std::move(*item.ready));  // finished by its probe
        continue;
      }
      if (!options.inside || item.walkError != RowError::kNone) {
        out.push_back(Classify(options, item, batch.Path(i)));
        if (options.finish) options.finish(out.back());
        continue;
      }
      // A container's member rows follow its own, each finished where it was made, and go to
      // the consumer in pieces as the walk goes.
      std::string path = batch.Path(i);
      internal::OpenedFile file = internal::OpenRegularFile(path);
      out.push_back(Classify(options, item, path, file));
      if (options.finish) options.finish(out.back());
      if (out.back().error != RowError::kNone) continue;
      const RowSink sink = [&](Row&& member) {
        if (options.finish) options.finish(member);
        out.push_back(std::move(member));
        return out.size() < kPieceRows ? !stopped.load() : Publish(batch, out);
      };
      options.inside(file, path, sink);
      if (!Publish(batch, out)) break;
    }
    batch.items = {};
    return out;
  }

  // Hands `out` to the consumer through `batch`, waiting while the batch holds too much and is
  // not the next in order. False once the scan is stopped.
  bool Publish(Batch& batch, std::vector<Row>& out) {
    std::size_t bytes = 0;
    for (const Row& row : out) bytes += RowBytes(row);
    std::unique_lock lock(mutex);
    publishWake.wait(lock, [&] {
      return stopped || &batch == &inFlight.front() || batch.heldBytes + bytes <= kHeldBytes;
    });
    if (stopped) return false;
    std::move(out.begin(), out.end(), std::back_inserter(batch.rows));
    batch.heldBytes += bytes;
    out.clear();
    const bool front = &batch == &inFlight.front();
    lock.unlock();
    if (front) consumerWake.notify_one();
    return true;
  }

  void Work() {
    std::unique_lock lock(mutex);
    for (;;) {
      workerWake.wait(lock, [&] {
        return stopped || nextToProbe < probes.size() || nextToClassify < inFlight.size() ||
               walkDone;
      });
      if (stopped) return;
      // Probes first: the walker waits for them. A deque's elements stay where they are while
      // others are added or taken at its ends.
      if (nextToProbe < probes.size()) {
        Batch& probe = probes[nextToProbe++];
        lock.unlock();
        RunProbe(probe);
        lock.lock();
        probe.done = true;
        if (&probe == &probes.front()) walkerWake.notify_one();
        continue;
      }
      if (nextToClassify == inFlight.size()) return;  // the walk is done, and so is all else
      Batch& batch = inFlight[nextToClassify++];
      lock.unlock();
      std::vector<Row> rows = RunBatch(batch);
      lock.lock();
      if (batch.rows.empty()) {
        batch.rows = std::move(rows);
      } else {
        std::move(rows.begin(), rows.end(), std::back_inserter(batch.rows));
      }
      batch.done = true;
      // Only the front batch lets the consumer go on; the others wait for their turn.
      if (&batch == &inFlight.front()) consumerWake.notify_one();
    }
  }
};

Scan::Scan(std::vector<std::string> paths, Options options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  unsigned jobs = options.jobs;
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  s.options = std::move(options);
  s.paths = std::move(paths);
  s.window = std::size_t{jobs} * kBatchesPerWorker;
  try {
    s.threads.emplace_back([&s] { s.Feed(); });
    s.threads.emplace_back([&s] { s.Walk(); });
    for (unsigned i = 0; i < jobs; ++i) s.threads.emplace_back([&s] { s.Work(); });
  } catch (...) {
    Stop();
    for (std::thread& t : s.threads) t.join();
    throw;
  }
}

Scan::~Scan() {
  Stop();
  for (std::thread& t : state_->threads) t.join();
}

void Scan::Stop() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopped = true;
  }
  s.feederWake.notify_all();
  s.walkerWake.notify_all();
  s.workerWake.notify_all();
  s.consumerWake.notify_all();
  s.publishWake.notify_all();
}

bool Scan::WouldWait() {
  State& s = *state_;
  if (s.currentAt < s.current.size()) return false;
  std::lock_guard lock(s.mutex);
  return !s.AnswerReady();
}

bool Scan::WaitFor(std::chrono::milliseconds timeout) {
  State& s = *state_;
  if (s.currentAt < s.current.size()) return true;
  std::unique_lock lock(s.mutex);
  return s.consumerWake.wait_for(lock, timeout, [&] { return s.AnswerReady(); });
}

std::optional<Row> Scan::Next() {
  State& s = *state_;
  while (s.currentAt == s.current.size()) {
    std::unique_lock lock(s.mutex);
    s.consumerWake.wait(lock, [&] { return s.AnswerReady(); });
    if (s.stopped || s.inFlight.empty()) return std::nullopt;
    Batch& front = s.inFlight.front();
    s.current.clear();
    s.current.swap(front.rows);
    front.heldBytes = 0;
    s.currentAt = 0;
    if (front.done) {
      s.inFlight.pop_front();
      --s.nextToClassify;
      lock.unlock();
      s.walkerWake.notify_one();
    } else {
      lock.unlock();
    }
    // The batch now at the front, or the one just emptied, may wait to hand over rows.
    s.publishWake.notify_all();
  }
  if (s.stopped) return std::nullopt;
  return std::move(s.current[s.currentAt++]);
}

}  // namespace zarf::scan
