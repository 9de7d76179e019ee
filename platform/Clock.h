#pragma once
// Clocks. The monotonic clock counts milliseconds since boot; its 32-bit view
// wraps like the tick counters the networking code was written against, while
// the 64-bit view never wraps in practice and is what timers should use.
// The realtime clock is wall time since 1970 and may jump.
#include <cstdint>

namespace platform {

uint32_t tick_ms32();
uint64_t monotonic_ms();
uint64_t monotonic_us();

int64_t realtime_s();
int64_t realtime_ms();
int64_t realtime_us();

// A source of monotonic milliseconds that code with time-outs takes as a
// parameter, so tests can drive time instead of sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t now_ms() const = 0;
};

// The process's real monotonic clock.
Clock& system_clock();

}  // namespace platform
