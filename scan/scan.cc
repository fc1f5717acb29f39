// The scanner core: one walking thread lists the files in their fixed order and hands them out in
// numbered batches; worker threads classify a batch at a time; Next takes the batches back in
// their numbers' order. Locks and wake-ups happen per batch, never per file.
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

#include "platform/directory-posix.h"

namespace zarf::scan {

std::string_view RowErrorCode(RowError error) {
  switch (error) {
    case RowError::kNone:
      return "";
    case RowError::kNotFound:
      return "not-found";
    case RowError::kNotRegular:
      return "not-regular";
    case RowError::kOpenFailed:
      return "open-failed";
    case RowError::kReadFailed:
      return "read-failed";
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
  }
  return "";
}

namespace {

// Files per batch: enough that the lock and the wake-ups of a batch cost little per file, few
// enough that sixteen workers share a tree of a few hundred files.
constexpr std::size_t kBatchSize = 64;
// Batches handed out and not yet taken back, per worker: bounds the memory whatever the tree.
constexpr std::size_t kBatchesPerWorker = 4;

// One path to classify; a directory that failed carries its verdict from the walk.
struct Item {
  std::string path;
  RowError walkError = RowError::kNone;
  int walkErrno = 0;
  bool given = false;
};

struct Batch {
  std::vector<Item> items;
  std::vector<Row> rows;
  bool done = false;
};

// The row for one item. Every row holds what Identify says for its path, so that its fields
// are those of `zarf PATH` even for the paths the walk could not enter.
Row Classify(Item& item) {
  Row row;
  row.result = Identify(std::filesystem::path(item.path));
  row.path = std::move(item.path);
  row.given = item.given;
  if (item.walkError != RowError::kNone) {
    row.error = item.walkError;
    row.errnum = item.walkErrno;
    return row;
  }
  row.errnum = row.result.error;
  switch (row.result.state) {
    case FileState::kRead:
      break;
    case FileState::kNotFound:
      row.error = row.errnum == ENAMETOOLONG ? RowError::kTooLong : RowError::kNotFound;
      break;
    case FileState::kNotRegular:
      row.error = RowError::kNotRegular;
      break;
    case FileState::kOpenFailed:
      row.error = row.errnum == ENAMETOOLONG ? RowError::kTooLong : RowError::kOpenFailed;
      break;
    case FileState::kReadFailed:
      row.error = RowError::kReadFailed;
      break;
  }
  return row;
}

std::string Join(const std::string& dir, const std::string& name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

struct Scan::State {
  Options options;
  std::vector<std::string> paths;

  std::mutex mutex;
  std::condition_variable walkerWake;    // room for another batch, or stopped
  std::condition_variable workerWake;    // a batch to classify, or the end
  std::condition_variable consumerWake;  // the next batch in order is done, or the end
  std::deque<Batch> inFlight;            // handed out, in order; the front is the next to take
  std::size_t nextToClassify = 0;        // index into inFlight of the first batch not claimed
  std::size_t window = 0;
  bool walkDone = false;
  // Set under the mutex, so that no wait misses it; read without it where a late view is fine.
  std::atomic<bool> stopped = false;

  // The consumer's own: the batch being read row by row.
  std::vector<Row> current;
  std::size_t currentAt = 0;

  // The walker's own.
  Batch filling;
  std::vector<internal::DirectoryId> ancestors;

  std::vector<std::thread> threads;

  // Hands the batch being filled to the workers; false once the scan is stopped.
  bool Push() {
    std::unique_lock lock(mutex);
    walkerWake.wait(lock, [&] { return stopped || inFlight.size() < window; });
    if (stopped) return false;
    inFlight.push_back(std::move(filling));
    filling = Batch();
    lock.unlock();
    workerWake.notify_one();
    return true;
  }

  bool Add(Item item) {
    filling.items.push_back(std::move(item));
    return filling.items.size() < kBatchSize || Push();
  }

  bool AddRow(std::string path, RowError error, int errnum, bool given) {
    return Add({std::move(path), error, errnum, given});
  }

  // Lists `path`, a directory, and adds its entries depth first in the order of their name
  // bytes. False once the scan is stopped.
  bool WalkDirectory(const std::string& path, bool given) {
    internal::DirectoryListing listing = internal::ListDirectory(path);
    if (listing.openError != 0) {
      int err = listing.openError;
      return AddRow(path, err == ENAMETOOLONG ? RowError::kTooLong : RowError::kUnreadableDir,
                    err, given);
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
      if (!(going = WalkEntry(Join(path, entry.name), entry.type))) break;
      entry.name = std::string();  // memory back as the walk goes
    }
    ancestors.pop_back();
    // The entries read before a listing broke off are classified; the failure is a row after them.
    if (going && listing.readError != 0) {
      going = AddRow(path, RowError::kUnreadableDir, listing.readError, given);
    }
    return going;
  }

  bool WalkEntry(std::string path, internal::EntryType type) {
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
          return !options.recurse || !options.followDirectoryLinks ||
                 WalkDirectory(path, false);
        }
        return Add({std::move(path)});
      default:
        // Regular files, and FIFOs, sockets and devices, which Identify looks at but never opens.
        return Add({std::move(path)});
    }
  }

  // An argument or a line of the list: a directory is walked (links to one followed, as a
  // name given is meant), anything else is classified.
  bool WalkArgument(std::string path) {
    if (internal::LookAt(path, true) == internal::EntryType::kDirectory) {
      return WalkDirectory(path, true);
    }
    return Add({std::move(path), RowError::kNone, 0, true});
  }

  void Walk() {
    bool going = true;
    for (std::size_t i = 0; going && i < paths.size(); ++i) {
      going = WalkArgument(std::move(paths[i]));
    }
    paths = {};
    if (going && options.morePaths) {
      std::string path;
      while (going && !stopped && options.morePaths(path)) going = WalkArgument(std::move(path));
    }
    if (going && !filling.items.empty()) Push();
    {
      std::lock_guard lock(mutex);
      walkDone = true;
    }
    workerWake.notify_all();
    consumerWake.notify_all();
  }

  void Work() {
    std::unique_lock lock(mutex);
    for (;;) {
      workerWake.wait(lock, [&] { return stopped || nextToClassify < inFlight.size() || walkDone; });
      if (stopped || nextToClassify >= inFlight.size()) return;
      // A deque's elements stay where they are while others are added or taken at its ends.
      Batch& batch = inFlight[nextToClassify++];
      lock.unlock();
      batch.rows.reserve(batch.items.size());
      for (Item& item : batch.items) {
        batch.rows.push_back(Classify(item));
        // A container's member rows follow its own; each row is finished where it was made.
        const std::size_t first = batch.rows.size() - 1;
        if (options.inside && batch.rows.back().error == RowError::kNone) {
          std::vector<Row> members = options.inside(batch.rows.back().path);
          std::move(members.begin(), members.end(), std::back_inserter(batch.rows));
        }
        if (options.finish) {
          for (std::size_t i = first; i < batch.rows.size(); ++i) options.finish(batch.rows[i]);
        }
      }
      batch.items = {};
      lock.lock();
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
  s.walkerWake.notify_all();
  s.workerWake.notify_all();
  s.consumerWake.notify_all();
}

bool Scan::WouldWait() {
  State& s = *state_;
  if (s.currentAt < s.current.size()) return false;
  std::lock_guard lock(s.mutex);
  if (s.stopped) return false;
  return s.inFlight.empty() ? !s.walkDone : !s.inFlight.front().done;
}

std::optional<Row> Scan::Next() {
  State& s = *state_;
  while (s.currentAt == s.current.size()) {
    std::unique_lock lock(s.mutex);
    s.consumerWake.wait(lock, [&] {
      return s.stopped || (!s.inFlight.empty() && s.inFlight.front().done) ||
             (s.inFlight.empty() && s.walkDone);
    });
    if (s.stopped || s.inFlight.empty()) return std::nullopt;
    s.current = std::move(s.inFlight.front().rows);
    s.currentAt = 0;
    s.inFlight.pop_front();
    --s.nextToClassify;
    lock.unlock();
    s.walkerWake.notify_one();
  }
  if (s.stopped) return std::nullopt;
  return std::move(s.current[s.currentAt++]);
}

}  // namespace zarf::scan
