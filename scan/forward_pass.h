// A file seen once from its start to its end (a large container member), of which only the
// places the classification reads are kept: the start, the end, and the stretch behind an EXE
// load image as far as the chain of 1A block headers there goes on.
#ifndef ZARF_SCAN_FORWARD_PASS_H_
#define ZARF_SCAN_FORWARD_PASS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "scan/memory_budget.h"
#include "zarf/zarf.h"

namespace zarf::scan {

/// The bytes kept of each place. Each is at least one of the library's read windows (4 KiB),
/// with room to spare.
struct KeepSizes {
  std::size_t head = 64 * 1024;    // the start: the EXE header, the sample, the fixed probes
  std::size_t tail = 64 * 1024;    // the end: the trailer tests, the 14-byte UCEXE text
  std::size_t behind = 64 * 1024;  // from the end of the EXE image (or the start): the sample
};

/// Takes a file's bytes in order, in pieces of any size, and then serves the classification's
/// reads from what it kept. The memory it holds is taken from `budget`. One object belongs to
/// one thread.
class ForwardPass {
 public:
  explicit ForwardPass(MemoryBudget& budget, KeepSizes sizes = {});

  /// Takes the next bytes of the file. False when the budget refuses the memory to keep them;
  /// the pass is then of no use.
  bool Feed(std::span<const std::byte> bytes);

  /// A reader over the file fed so far (its size is the count of bytes fed). A read that asks
  /// for bytes that were not kept fails with EIO; the classification asks for none. Valid
  /// while this object lives and is not fed.
  Reader MakeReader() const;

  std::uint64_t size() const { return size_; }

 private:
  bool Keep(std::string& place, std::span<const std::byte> bytes);
  bool FeedBehind(std::span<const std::byte> bytes, std::uint64_t offset);
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, int& error) const;

  BudgetGrant grant_;
  KeepSizes sizes_;
  std::uint64_t size_ = 0;
  std::string head_;
  std::string tail_;  // the last bytes fed; up to twice sizes_.tail between trims
  // The stretch from behindStart_ while the block walk there may reach it.
  bool behindKnown_ = false;
  std::uint64_t behindStart_ = 0;
  std::uint64_t behindEnd_ = 0;   // keep up to here; moves on while the chain goes on
  std::uint64_t nextRecord_ = 0;  // offset in behind_ of the first record not yet judged
  bool chainOn_ = true;
  std::string behind_;
};

}  // namespace zarf::scan

#endif  // ZARF_SCAN_FORWARD_PASS_H_
