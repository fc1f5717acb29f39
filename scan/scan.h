// The collection scanner's core: walks paths and classifies every regular file on worker
// threads, handing the rows back in a fixed order. No printing, no exit, no process-wide state;
// one Scan object belongs to one thread, any number of them may run at once.
#ifndef ZARF_SCAN_SCAN_H_
#define ZARF_SCAN_SCAN_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_posix.h"
#include "rows/row.h"
#include "zarf/zarf.h"

namespace zarf::scan {

/// Rows in order as a batch of them came, with what Options::format wrote of them, one after
/// another in one buffer.
struct RowBatch {
  std::vector<Row> rows;
  std::string text;
};

/// The row of the file at `path` classified through `file`, its one open (OpenRegularFile):
/// what Identify says, the row's error, and the size and time from the open's fstat. Safe to
/// call from several threads at once, each with its own file.
Row FileRow(std::string path, const internal::OpenedFile& file);

/// The row of `result`, the answer for the file at `path` whose open is `file`.
Row FileRow(std::string path, Result result, const internal::OpenedFile& file);

/// The most worker threads a face lets its user ask for.
inline constexpr unsigned kMaxJobs = 4096;

/// Takes rows one at a time, in order; false when no more are taken (the scan is stopped).
using RowSink = std::function<bool(Row&& row)>;

struct Options {
  bool recurse = true;                // enter directories below the arguments
  bool followDirectoryLinks = false;  // enter links to directories (-L)
  unsigned jobs = 0;                  // worker threads; 0 means one per core
  /// Each worker opens files through a descriptor table of its own (Linux), so that the opens
  /// and closes of the workers never wait on one lock: on all cores that lock took a quarter of
  /// the time. A worker's table holds the process's standard input, output and error and none
  /// of its other descriptors, so a callback here must not use a descriptor the caller opened.
  /// Not with `inside`, whose helpers' sockets the workers share.
  bool privateDescriptors = false;
  /// A path given as `-` is standard input (opened again as /dev/stdin, which the caller has
  /// made a file: HoldStandardInput); its row keeps the path `-`. A file named so is `./-`.
  bool standardInput = false;
  /// The walk alone: no file is opened or classified, and a row holds the path, `given`,
  /// `listed` and the walk's own error (a directory that cannot be listed or leads back into its
  /// walk) and nothing else. The names a scan gives rows for, in its order, for a face that
  /// classifies them elsewhere (the Dask partitions). A directory whose listing broke off is one
  /// row, with its error, in place of its entries: so every row is final once it is handed on,
  /// and the scan that classifies the directory's name walks it again.
  bool namesOnly = false;
  /// Of the paths given to the constructor, by index, those a names-only walk's rows say were
  /// listed as regular files (Row::listed): each is opened without a look before, as the walk
  /// opens the entries it lists; one gone since answers as the look would have, one put in its
  /// place by another kind is refused after the open, as in the walk. Empty: every path given
  /// is looked at first (a device or FIFO is never opened).
  std::vector<bool> listedPaths;
  /// Makes the row of a file from its one open (a face that hashes sets HashedFileRow here);
  /// FileRow when unset. Called from several threads at once.
  std::function<Row(std::string path, const internal::OpenedFile& file)> fileRow;
  /// fileRow reads each file whole (a digest), so that a file takes time by its size: a large
  /// file then ends the batch of files it is in, and the files after it go to another worker.
  /// So large files spread over the workers by size, not by count; one file is read by one.
  /// While it is read, the walk goes on past its batches in flight, the rows after it held
  /// until its own is taken: up to 64 MiB of them, and as much again kept for the workers.
  bool wholeFiles = false;
  /// Paths after the constructor's, one per call until it returns false (a list read from a
  /// file or a pipe as the scan goes). Called on a thread of the scan of its own, one call at a
  /// time, so that a wait for the list holds up nothing else.
  std::function<bool(std::string& path)> morePaths;
  /// True when the next call of morePaths may wait (a list still coming through a pipe): the
  /// paths given so far are classified and their rows handed back first. Called where
  /// morePaths is, before it.
  std::function<bool()> morePathsMayWait;
  /// The rows of the members of a file that was read, which follow its own row (the walk
  /// inside containers). With it set, each file is classified from the descriptor it was opened
  /// with, and that same open `file` is handed here with the row's path, its descriptor open
  /// for the call; the rows go to `sink` one at a time as they are made, and are written while
  /// the walk goes on; `sink` waits while the rows not yet taken by the consumer pass a few MiB
  /// (a slow reader of the output holds the walk up). Called on the worker threads, several at
  /// once.
  std::function<void(const internal::OpenedFile& file, const std::string& path,
                     const RowSink& sink)>
      inside;
  /// Appends `row`'s output (a face's line) to `out`, its batch's text. With more than four jobs
  /// it runs on the worker thread that made the row, so that the formatting runs in parallel too,
  /// and is called from several threads at once, each with the rows of its own batch, in their
  /// order; with fewer, NextBatch calls it, and the workers spend their time on the files.
  std::function<void(const Row& row, std::string& out)> format;
};

/// A running scan. Rows come out in the order of the arguments, each directory depth first with
/// its entries sorted by their name bytes, the same for any number of jobs. A directory given
/// is walked, a link to one too; in the walk, links to directories are entered only with
/// followDirectoryLinks, and a directory that leads back into its own walk gets a kLinkLoop row.
/// Destroying the object (or calling Stop) ends the workers and joins them; it waits for a call
/// of morePaths in progress. Where the system starts fewer threads than `jobs`, the scan runs on
/// those it started; the constructor throws std::system_error where it starts no worker. A
/// directory given whose walk finds no thread to run on is a row that says so (kUnreadableDir,
/// with the system's errno).
class Scan {
 public:
  Scan(std::vector<std::string> paths, Options options);
  ~Scan();
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  /// The next row in order, waiting for it if need be; nullopt when all are done or stopped.
  std::optional<Row> Next();
  /// The next rows in order, as many as are ready together, with Options::format's text for
  /// them, put in place of what `batch` held; waits for them if need be.
  /// False when all are done or stopped. A scan is read with Next or with NextBatch, not both.
  bool NextBatch(RowBatch& batch);
  /// The rows of files (members not counted) the scan gives in all, once its walk is done;
  /// nullopt before. Safe to call from any thread.
  std::optional<std::uint64_t> FilesFound();
  /// True when Next would have to wait for the workers (a caller flushes its output first).
  bool WouldWait();
  /// Waits up to `timeout` for Next to have its answer; true when Next would not wait any more.
  /// A caller that must stay responsive (to a signal) waits in slices so before it calls Next.
  bool WaitFor(std::chrono::milliseconds timeout);
  /// Ends the scan early; Next returns nullopt from then on. Safe to call from any thread.
  void Stop();
  /// Stops the scan and waits up to `timeout` for its threads to end; true when all did, so
  /// that destroying the object waits for none. A thread held in a read that does not return
  /// (a stalled network or FUSE file system) keeps it false: a caller that must not wait for
  /// it lets the object go undestroyed, its threads ending with the process.
  bool StopAndWait(std::chrono::milliseconds timeout);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zarf::scan

#endif  // ZARF_SCAN_SCAN_H_
