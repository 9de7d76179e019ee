#pragma once
// The first part of an adaptive wait: a thread that has just done work looks
// for more, with a processor pause between looks, for a few microseconds
// before it sleeps. Work handed over within that time then costs neither the
// waker's system call nor the sleeper's wake-up, which on a virtual machine
// with idle processors is the dominant cost of a hand-over. Spinning is for
// right after work only, never for an idle thread, and only where the process
// may use three processors or more; and it yields its processor between
// looks, so that it never keeps it from the thread it waits for.
#include <sched.h>

#include <chrono>
#include <cstdint>

namespace platform {

// Microseconds a thread that has just done work may look before it sleeps;
// 0 (sleep at once) when the process may use fewer than three processors.
std::uint32_t spin_budget_us();

// One processor pause (x86 `pause`, ARM `yield`): lets the sibling hardware
// thread run and keeps the look from flooding the memory bus.
inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield" ::: "memory");
#endif
}

// Looks at `done` until it is true or `budget_us` have passed; its last
// answer. Every few looks (a microsecond or two) it reads the clock and
// yields the processor: on a busy machine the scheduler may have put the very
// thread that brings the work on this processor, and a look that kept it
// made that thread wait out the whole budget (a round trip four times
// slower under load than with no look at all).
template <class Done>
bool spin_until(Done&& done, std::uint32_t budget_us) {
  if (done()) return true;
  if (budget_us == 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(budget_us);
  for (unsigned looks = 1;; ++looks) {
    cpu_pause();
    if (done()) return true;
    if (looks % 16 == 0) {
      if (std::chrono::steady_clock::now() >= until) return done();
      sched_yield();
    }
  }
}

}  // namespace platform
