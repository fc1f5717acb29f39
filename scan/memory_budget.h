// The memory that all container walks of one run may hold at once, shared by the worker threads
// and handed out in grants that give their bytes back when they end.
#ifndef ZARF_SCAN_MEMORY_BUDGET_H_
#define ZARF_SCAN_MEMORY_BUDGET_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zarf::scan {

/// A count of bytes that may be held at once. Safe to use from any number of threads: a take
/// never waits, it is granted in full or refused (a walk that waited while holding a member
/// could wait for another that waits for it).
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t bytes) : left_(bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  /// Takes `bytes` and returns true, or returns false and takes nothing.
  bool TryTake(std::uint64_t bytes);
  /// Gives back `bytes` taken before.
  void Give(std::uint64_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }
  /// What is left to take.
  std::uint64_t left() const { return left_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> left_;
};

/// The bytes one holder took from a budget; they go back when the grant is destroyed. One
/// grant belongs to one thread.
class BudgetGrant {
 public:
  explicit BudgetGrant(MemoryBudget& budget) : budget_(budget) {}
  ~BudgetGrant() { budget_.Give(held_); }
  BudgetGrant(const BudgetGrant&) = delete;
  BudgetGrant& operator=(const BudgetGrant&) = delete;

  /// Makes the grant at least `bytes`; false (and the grant unchanged) when the budget refuses.
  bool Reach(std::uint64_t bytes);
  /// Gives all of it back now.
  void Release() {
    budget_.Give(held_);
    held_ = 0;
  }
  std::uint64_t held() const { return held_; }

 private:
  MemoryBudget& budget_;
  std::uint64_t held_ = 0;
};

/// The capacity a buffer of `capacity` grows to when it must hold `size` bytes: doubled, or
/// `size` when that is more, so that a grant taken for it covers what the buffer will hold.
inline std::size_t GrownCapacity(std::size_t capacity, std::size_t size) {
  return size <= capacity ? capacity : std::max(size, 2 * capacity);
}

}  // namespace zarf::scan

#endif  // ZARF_SCAN_MEMORY_BUDGET_H_
