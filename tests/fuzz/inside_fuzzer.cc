// Fuzz target: the container walk over bytes in memory, libarchive's reader and the member
// loop together, under the limits of a walk helper. Small member limits, so that the one-pass
// reading, the memory budget and the expansion limit are reached too; an allocation past the
// helper's address space fails here as it does there (the allocator returns null), so that a
// bomb ends as the walk's own row, never as a raised malloc limit. Every row must name its
// place and hand the memory back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "scan/inside.h"
#include "scan/walk_pool.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// The helper's address space with the default limits, as the allocator's largest allocation.
static_assert(zarf::scan::WalkLimits{}.memory + zarf::scan::kAddressHeadroom == 1536 * kMiB);

}  // namespace

extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1536";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarf::scan::InsideOptions options;
  options.maxMember = 4096;
  options.expansionCap = 8 << 20;
  options.maxHeldRows = 64 * 1024;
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
