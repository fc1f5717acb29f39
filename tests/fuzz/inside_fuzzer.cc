// Fuzz target: the container walk over bytes in memory, libarchive's reader and the member
// loop together. Small limits, so that the one-pass reading, the memory budget and the
// expansion limit are reached too; every row must name its place and hand the memory back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "scan/inside.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarf::scan::InsideOptions options;
  options.maxMember = 4096;
  options.expansionCap = 8 << 20;
  constexpr std::uint64_t kBudget = 16 << 20;
  zarf::scan::MemoryBudget budget(kBudget);
  const std::string path = "FUZZ.BIN";
  auto rows = zarf::scan::WalkInside(
      std::span(reinterpret_cast<const std::byte*>(data), size), path, options, budget);
  for (const zarf::scan::Row& row : rows) {
    if (row.container.empty() || row.container.size() > options.depth) std::abort();
    if (row.container[0] != path || !row.path.ends_with(row.member)) std::abort();
  }
  if (budget.left() != kBudget) std::abort();
  return 0;
}
