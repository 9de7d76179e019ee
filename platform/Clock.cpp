/*
 * Reads clock_gettime and scales seconds and nanoseconds to milliseconds or microseconds.
 * system_clock hands out one function-local SystemClock whose now_ms is monotonic_ms.
 */
#include "platform/Clock.h"

#include <ctime>

namespace platform {
namespace {

timespec read_clock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return ts;
}

class SystemClock final : public Clock {
 public:
  uint64_t now_ms() const override { return monotonic_ms(); }
};

}  // namespace

uint64_t monotonic_ms() {
  const timespec ts = read_clock(CLOCK_MONOTONIC);
  // tv_sec 12 with tv_nsec 345678901 gives 12345 ms, since the sub-millisecond part is dropped.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t monotonic_us() {
  const timespec ts = read_clock(CLOCK_MONOTONIC);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Keeping the low 32 bits makes the value wrap every 2^32 ms, about 49.7 days.
uint32_t tick_ms32() { return static_cast<uint32_t>(monotonic_ms()); }

int64_t realtime_s() { return static_cast<int64_t>(read_clock(CLOCK_REALTIME).tv_sec); }

int64_t realtime_ms() {
  const timespec ts = read_clock(CLOCK_REALTIME);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t realtime_us() {
  const timespec ts = read_clock(CLOCK_REALTIME);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace platform
