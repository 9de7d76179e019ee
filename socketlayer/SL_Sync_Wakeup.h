#pragma once
// An idle wait that producers can cut short. A worker that found nothing to
// do waits at most its idle time; any thread that hands it work calls wake(),
// and the wait ends at once. So the idle time bounds how long an idle worker
// sleeps, not how long queued work waits.
//
// Every wake() moves a generation counter; each waiter keeps the generation
// it last saw, so one wake reaches every waiter (several send threads may
// share one object) and a wake that came while the worker was busy ends its
// next wait at once instead of being lost. A wake costs two atomic operations
// while nobody sleeps, and a notify only when somebody does.
//
// Threads: wake() from any thread; wait() from the workers, each with its own
// `seen`; generation_ and sleepers_ are atomics, the condition variable's
// mutex guards nothing but the sleep itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class SL_Sync_Wakeup {
 public:
  SL_Sync_Wakeup() = default;
  SL_Sync_Wakeup(const SL_Sync_Wakeup&) = delete;
  SL_Sync_Wakeup& operator=(const SL_Sync_Wakeup&) = delete;

  void wake() {
    generation_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
      std::lock_guard<std::mutex> guard(mutex_);
      cond_.notify_all();
    }
  }

  // Waits up to `ms` unless the generation has moved past `seen`; `seen`
  // becomes the current generation. True when a wake ended (or skipped)
  // the wait.
  bool wait(uint64_t& seen, uint32_t ms) {
    const uint64_t before = seen;
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cond_.wait_for(lock, std::chrono::milliseconds(ms),
                     [&] { return generation_.load(std::memory_order_seq_cst) != before; });
    }
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    seen = generation_.load(std::memory_order_seq_cst);
    const bool woken = seen != before;
    if (woken) wakeups_.fetch_add(1, std::memory_order_relaxed);
    return woken;
  }

  // The generation a new waiter starts from.
  uint64_t generation() const { return generation_.load(std::memory_order_seq_cst); }
  // Waiters asleep right now.
  int sleepers() const { return sleepers_.load(std::memory_order_seq_cst); }
  // Waits that a wake ended or skipped, for tests and diagnostics.
  uint64_t wakeups() const { return wakeups_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<uint64_t> wakeups_{0};
  std::mutex mutex_;
  std::condition_variable cond_;
};
