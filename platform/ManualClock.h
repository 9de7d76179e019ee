#pragma once
// A clock that moves only when told to: tests drive time-outs with it.
#include <atomic>

#include "platform/Clock.h"

namespace platform {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(uint64_t start_ms = 1000) : now_(start_ms) {}
  uint64_t now_ms() const override { return now_.load(std::memory_order_acquire); }
  void set(uint64_t ms) { now_.store(ms, std::memory_order_release); }
  void advance(uint64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }

 private:
  std::atomic<uint64_t> now_;  // written by the test thread, read by any
};

}  // namespace platform
