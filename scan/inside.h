// The walk inside containers: the members of a disc image or archive, read with libarchive and
// classified in memory, nested containers entered down to a depth, within limits that keep a
// hostile file harmless. Nothing is written to disk.
#ifndef ZARF_SCAN_INSIDE_H_
#define ZARF_SCAN_INSIDE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
};

/// The rows of the members of the file at `path`, in the order the containers hold them, each
/// nested container's members right behind its own row. Empty when the file is not a
/// container (or cannot be opened: its own row says so).
///
/// Each row's `container` is the chain of container paths (`path` first, then each nested
/// container's path inside the one before), `member` the path inside the innermost one, and
/// `path` all of them joined by "//". Its result is the library's answer for the member's bytes
/// under the member's path as its name (a hard link without data: its target's bytes under the
/// link's path). A row with an error has no answer:
/// - kUnsupported: a member that libarchive cannot decode (an old method, encryption); the walk
///   goes on;
/// - kReadFailed: a broken entry, damaged data, a hard link whose target cannot be read
///   again, or a truncated container (`member` is empty when no entry could be read; the walk
///   of that container ends there, the others go on);
/// - kLimit: the expansion limit was reached in `member`, or the memory budget refused the
///   memory to classify it; the walk of the whole file ends there.
///
/// Safe to call from any number of threads at once; the memory held at any time is taken
/// from `budget`.
std::vector<Row> WalkInside(const std::string& path, const InsideOptions& options,
                            MemoryBudget& budget);

/// The same for a file held in memory, named `path`.
std::vector<Row> WalkInside(std::span<const std::byte> bytes, const std::string& path,
                            const InsideOptions& options, MemoryBudget& budget);

/// The same for the file behind `reader` (the browser page's files), named `path`. Reads ask for
/// 64 KiB each, mostly in order; 7z and ZIP seek to their directories.
std::vector<Row> WalkInside(const Reader& reader, const std::string& path,
                            const InsideOptions& options, MemoryBudget& budget);

}  // namespace zarf::scan

#endif  // ZARF_SCAN_INSIDE_H_
