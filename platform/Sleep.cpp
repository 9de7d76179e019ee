/*
 * Sleeps built on nanosleep, which on EINTR writes the time left into rem, so the loop sleeps only
 * the rest.
 */
#include "platform/Sleep.h"

#include <sched.h>

#include <cerrno>
#include <ctime>

namespace platform {

void sleep_us(uint64_t us) {
  timespec req{static_cast<time_t>(us / 1000000u), static_cast<long>((us % 1000000u) * 1000u)};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void sleep_ms(uint32_t ms) {
  // Zero milliseconds yields the processor instead of sleeping.
  if (ms == 0) {
    yield_processor();
    return;
  }
  sleep_us(static_cast<uint64_t>(ms) * 1000u);
}

void yield_processor() { sched_yield(); }

}  // namespace platform
