// The shared memory budget of the container walks.
#include "scan/memory_budget.h"

namespace zarf::scan {

bool MemoryBudget::TryTake(std::uint64_t bytes) {
  std::uint64_t left = left_.load(std::memory_order_relaxed);
  do {
    if (left < bytes) return false;
  } while (!left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
  return true;
}

bool BudgetGrant::Reach(std::uint64_t bytes) {
  if (bytes <= held_) return true;
  if (!budget_.TryTake(bytes - held_)) return false;
  held_ = bytes;
  return true;
}

}  // namespace zarf::scan
