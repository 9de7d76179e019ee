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
// while nobody sleeps, and one system call when somebody does.
//
// The sleep is a futex on the generation itself: a condition variable's
// mutex made every hand-over on the message path (interface thread to send
// thread, runner to stage thread) wake the worker and, when the woken worker
// ran before the waker had let the mutex go, block it at once a second time,
// and its unlock cost the worker one more system call on every wake.
//
// A worker that has just done work first looks at the generation for a few
// microseconds (platform/SpinWait.h): the next message of a conversation
// usually comes within one round trip, and found then it costs neither the
// waker's wake-up call nor the worker's sleep. A waiter that is only looking
// does not count as a sleeper, so wake() makes no system call for it. An
// idle worker (one whose last wait found nothing) sleeps at once.
//
// Threads: wake() from any thread; wait() from the workers, each with its own
// `seen`; generation_ and sleepers_ are atomics.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

#include "platform/SpinWait.h"

class SL_Sync_Wakeup {
 public:
  SL_Sync_Wakeup() = default;
  SL_Sync_Wakeup(const SL_Sync_Wakeup&) = delete;
  SL_Sync_Wakeup& operator=(const SL_Sync_Wakeup&) = delete;

  void wake() {
    generation_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) futex(FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr);
  }

  // Waits up to `ms` unless the generation has moved past `seen`; `seen`
  // becomes the current generation. True when a wake ended (or skipped)
  // the wait. `just_worked`: the caller has done work since its last wait,
  // so it looks for the next wake for up to spin_us() before it sleeps.
  bool wait(uint64_t& seen, uint32_t ms, bool just_worked = false) {
    const auto before = static_cast<uint32_t>(seen);
    const uint32_t spin = just_worked ? std::min<uint64_t>(spin_us(), uint64_t{ms} * 1000) : 0;
    if (spin > 0) {
      spins_.fetch_add(1, std::memory_order_relaxed);
      spinners_.fetch_add(1, std::memory_order_seq_cst);
      const bool moved =
          platform::spin_until([&] { return generation_.load(std::memory_order_acquire) != before; }, spin);
      spinners_.fetch_sub(1, std::memory_order_seq_cst);
      if (moved) {
        seen = generation_.load(std::memory_order_seq_cst);
        spin_wakeups_.fetch_add(1, std::memory_order_relaxed);
        wakeups_.fetch_add(1, std::memory_order_relaxed);
        return true;
      }
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The kernel sleeps only while the word still holds `before`, so a wake
    // between the look and the sleep is not lost; a signal or a spurious
    // return sleeps again for what is left.
    while (generation_.load(std::memory_order_seq_cst) == before) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      const auto s = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timespec timeout{static_cast<time_t>(s.count()),
                             static_cast<long>(std::chrono::nanoseconds(left - s).count())};
      futex(FUTEX_WAIT_PRIVATE, before, &timeout);
    }
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    const uint32_t now = generation_.load(std::memory_order_seq_cst);
    seen = now;
    const bool woken = now != before;
    if (woken) wakeups_.fetch_add(1, std::memory_order_relaxed);
    return woken;
  }

  // The generation a new waiter starts from.
  uint64_t generation() const { return generation_.load(std::memory_order_seq_cst); }
  // Waiters asleep right now.
  int sleepers() const { return sleepers_.load(std::memory_order_seq_cst); }
  // Waits that a wake ended or skipped, for tests and diagnostics.
  uint64_t wakeups() const { return wakeups_.load(std::memory_order_relaxed); }
  // Waits that looked before sleeping, those a wake ended while they looked,
  // and waiters looking right now; for tests and diagnostics.
  uint64_t spins() const { return spins_.load(std::memory_order_relaxed); }
  uint64_t spin_wakeups() const { return spin_wakeups_.load(std::memory_order_relaxed); }
  int spinners() const { return spinners_.load(std::memory_order_seq_cst); }

  // How long a waiter that has just worked looks before it sleeps
  // (platform::spin_budget_us() unless set; 0 never looks).
  uint32_t spin_us() const { return spin_us_.load(std::memory_order_relaxed); }
  void set_spin_us(uint32_t us) { spin_us_.store(us, std::memory_order_relaxed); }

 private:
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
                "the generation is the futex word itself");

  long futex(int op, uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&generation_), op, value, timeout, nullptr, 0);
  }

  // 32 bits, as a futex word is; a waiter compares only for change.
  std::atomic<uint32_t> generation_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<uint64_t> wakeups_{0};
  std::atomic<int> spinners_{0};
  std::atomic<uint64_t> spins_{0};
  std::atomic<uint64_t> spin_wakeups_{0};
  std::atomic<uint32_t> spin_us_{platform::spin_budget_us()};
};
