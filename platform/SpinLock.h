#pragma once
// A one-word lock for sections of a few pointer operations: 0 free, 1 held.
// Not recursive, no owner. A waiter yields the processor between attempts so
// that a holder preempted on a busy machine gets to run.
#include <atomic>
#include <cstdint>

namespace platform {

class SpinLock {
 public:
  SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock();
  bool try_lock() {
    int32_t expected = 0;
    return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void unlock() { word_.store(0, std::memory_order_release); }

 private:
  std::atomic<int32_t> word_{0};
};

}  // namespace platform
