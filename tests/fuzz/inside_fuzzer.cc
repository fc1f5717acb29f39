// Fuzz target: the container walk over bytes in memory, libarchive's reader and the member
// loop together, under the limits of a walk helper. Small member limits, so that the one-pass
// reading, the memory budget and the expansion limit are reached too. Allocations fail here
// where the helper's address space would refuse them (the allocator returns null): one past
// it, and any once the memory in use reaches it (many small ones, as libarchive keeps on some
// images), so that the walk meets its failed allocations as in a helper. Every row must name
// its place and hand the memory back; a walk out of memory ends as the helper's does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "walk/inside.h"
#include "walk/walk_pool.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// The helper's address space with the default limits, as the allocator's largest allocation.
static_assert(zarf::scan::WalkLimits{}.memory + zarf::scan::kAddressHeadroom == 1536 * kMiB);

}  // namespace

extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1536:soft_rss_limit_mb=1536";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarf::scan::InsideOptions options;
  options.maxMember = 4096;
  options.expansionCap = 8 << 20;
  options.maxHeldRows = 64 * 1024;
  constexpr std::uint64_t kBudget = 16 << 20;
  zarf::scan::MemoryBudget budget(kBudget);
  const std::string path = "FUZZ.BIN";
  std::vector<zarf::scan::Row> rows;
  try {
    rows = zarf::scan::WalkInside(std::span(reinterpret_cast<const std::byte*>(data), size), path,
                                  options, budget);
  } catch (const std::bad_alloc&) {
    return 0;  // the helper ends here, saying so: its container's row is `limit`
  }
  for (const zarf::scan::Row& row : rows) {
    if (row.container.empty() || row.container.size() > options.depth) std::abort();
    if (row.container[0] != path || !row.path.ends_with(row.member)) std::abort();
  }
  if (budget.left() != kBudget) std::abort();
  return 0;
}
