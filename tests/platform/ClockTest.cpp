/*
 * Checks that the monotonic millisecond, microsecond and 32-bit tick views agree and never go
 * back, that realtime stays within two seconds of time(), that a manual clock moves only when
 * told, and that sleep_ms waits at least as long as asked.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/ManualClock.h"
#include "platform/Sleep.h"

namespace {

TEST(Clock, MonotonicViewsAgree) {
  const uint64_t ms = platform::monotonic_ms();
  const uint64_t us = platform::monotonic_us();
  const uint32_t tick = platform::tick_ms32();
  EXPECT_GE(us / 1000, ms);
  // The 32-bit view is the low half of the 64-bit count.
  EXPECT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(ms)), 1000u);
  uint64_t last = platform::monotonic_ms();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = platform::monotonic_ms();
    ASSERT_GE(now, last);
    last = now;
  }
  EXPECT_GE(platform::system_clock().now_ms(), ms);
}

TEST(Clock, RealtimeIsWallTime) {
  const int64_t wall = static_cast<int64_t>(std::time(nullptr));
  EXPECT_NEAR(static_cast<double>(platform::realtime_s()), static_cast<double>(wall), 2.0);
  EXPECT_NEAR(static_cast<double>(platform::realtime_ms() / 1000), static_cast<double>(wall), 2.0);
  EXPECT_NEAR(static_cast<double>(platform::realtime_us() / 1000000), static_cast<double>(wall), 2.0);
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  platform::ManualClock clock(5);
  EXPECT_EQ(clock.now_ms(), 5u);
  clock.advance(10);
  EXPECT_EQ(clock.now_ms(), 15u);
  // 0xFFFFFFFF + 2 = 0x100000001, a value past 32 bits that must come back whole.
  clock.set(0xFFFFFFFFull + 2);
  EXPECT_EQ(clock.now_ms(), 0x100000001ull);
}

TEST(Sleep, SleepsAtLeastTheTimeAsked) {
  const uint64_t before = platform::monotonic_us();
  platform::sleep_ms(2);
  EXPECT_GE(platform::monotonic_us() - before, 2000u);
  platform::sleep_ms(0);  // only yields
  platform::yield_processor();
}

}  // namespace
