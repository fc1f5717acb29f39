// The walk inside containers: the members of a disc image or archive, read with libarchive and
// classified in memory, nested containers entered down to a depth, within limits that keep a
// hostile file harmless. Nothing is written to disk.
#ifndef ZARF_WALK_INSIDE_H_
#define ZARF_WALK_INSIDE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_posix.h"
#include "scan/hash.h"
#include "scan/memory_budget.h"
#include "scan/scan.h"

namespace zarf::scan {

struct InsideOptions {
  /// Levels of members entered: 1 lists the members of the file itself, 2 also those of the
  /// containers among them, and so on.
  unsigned depth = 3;
  /// Members up to this size are read into memory (seekable, so a nested 7z or self-extracting
  /// ZIP can be entered); larger ones are classified in one pass, in which they are entered as
  /// a stream where their format needs no seeking (tar, an ISO image, LHA, a ZIP read from its
  /// start).
  std::uint64_t maxMember = std::uint64_t{64} << 20;
  /// The bytes all members of one file may expand to, at every level together: at most this
  /// many, and at most `expansionRatio` times the file's own size.
  std::uint64_t expansionCap = std::uint64_t{16} << 30;
  std::uint64_t expansionRatio = 1000;
  /// The bytes of rows (their paths and names) that may wait for the row of a member entered as
  /// a stream, which comes before them but is known only at the member's end. Past it the walk
  /// of the whole file ends with a kLimit row.
  std::uint64_t maxHeldRows = std::uint64_t{64} << 20;
  /// The entries (files, folders, links, broken headers) one container may have, and the rows
  /// the walk of one file may hand over: past either, one kLimit row ends the walk of the file.
  /// Far above any real collection's; they bound a reader that yields entries without end.
  std::uint64_t maxMembers = 1'000'000;
  std::uint64_t maxRows = 10'000'000;
  /// The digests of each member held whole in memory (up to maxMember), in the row's `hashes`:
  /// the algorithms, and the function that makes them (HashBytes); a member read as a stream
  /// gets none. Unset: no digests.
  std::vector<HashAlgorithm> hashes{};
  std::function<std::vector<std::string>(std::span<const std::byte> bytes)> digest{};
};

/// Hands `sink` the rows of the members of `file` (opened with OpenRegularFile, the file that was
/// classified as `path`), in the order the containers hold them, each nested container's members
/// right behind its own row, as the walk goes. None when the file is not a container. The file
/// is read through its descriptor only (pread), never opened again; a read that would block
/// fails.
///
/// Each row's `container` is the chain of container paths (`path` first, then each nested
/// container's path inside the one before), `member` the path inside the innermost one (its
/// name in UTF-8 where the archive says so, else its stored bytes, whatever the locale), and
/// `path` all of them joined by "//". Its result is the library's answer for the member's bytes
/// under the member's path as its name (a hard link without data: its target's bytes under the
/// link's path). A row with an error has no answer:
/// - kUnsupported: a member that libarchive cannot decode (an old method, encryption); the walk
///   goes on;
/// - kReadFailed: a broken entry, damaged data, a hard link whose target cannot be read
///   again, or a truncated container (`member` is empty when no entry could be read; the walk
///   of that container ends there, the others go on). A broken entry that the reader answers
///   again from the same place, having read nothing more, would come back forever: it ends its
///   container the same way (one row with `member` empty);
/// - kLimit: the expansion limit was reached in `member`, or the memory budget refused the
///   memory to classify it, or too many rows waited (maxHeldRows); or, with `member` empty, a
///   container had more than maxMembers entries or the file more than maxRows rows (the limit
///   row is then the one row past them); the walk of the whole file ends there. Its decoder
///   could not allocate its memory: the container goes on as after kReadFailed. With `member`
///   empty and the walk going on: the members of the container that ends `container` were not
///   walked, for it lies at `depth` or its decoder could not allocate its memory (the
///   address-space limit of a helper).
///
/// A member the budget cannot hold beside those above it is entered as a stream, as one over
/// maxMember is. Compressions stacked count one level each: a gzip of a gzip holds a gzip.
///
/// Safe to call from any number of threads at once; the memory held at any time is taken
/// from `budget`. libarchive's own allocations are not: a walk that must not take the caller
/// down with it runs in a process of its own (walk/walk_pool.h).
void WalkInside(const internal::OpenedFile& file, const std::string& path,
                const InsideOptions& options, MemoryBudget& budget, const RowSink& sink);

/// The same for a file held in memory, named `path`.
void WalkInside(std::span<const std::byte> bytes, const std::string& path,
                const InsideOptions& options, MemoryBudget& budget, const RowSink& sink);

/// The same for the file behind `reader` (the browser page's files), named `path`. Reads ask for
/// 64 KiB each, mostly in order; 7z and ZIP seek to their directories.
void WalkInside(const Reader& reader, const std::string& path, const InsideOptions& options,
                MemoryBudget& budget, const RowSink& sink);

/// The rows of the file at `path` (opened as the scanner opens it), gathered.
std::vector<Row> WalkInside(const std::string& path, const InsideOptions& options,
                            MemoryBudget& budget);

/// The rows of a file held in memory, named `path`, gathered.
std::vector<Row> WalkInside(std::span<const std::byte> bytes, const std::string& path,
                            const InsideOptions& options, MemoryBudget& budget);

/// The rows of the file behind `reader`, gathered.
std::vector<Row> WalkInside(const Reader& reader, const std::string& path,
                            const InsideOptions& options, MemoryBudget& budget);

}  // namespace zarf::scan

#endif  // ZARF_WALK_INSIDE_H_
