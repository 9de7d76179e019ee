/*
 * Checks the portable system helpers against fixed expected values: timeval arithmetic and
 * comparison, bounded formatting, integer-text conversions, the clocks, and memory copy. The clock
 * test installs a ManualClock through sl_set_clock and resets it to nullptr before reading real
 * time, so later tests see the system clock again.
 */
#include "socketlayer/SL_System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ManualClock.h"

namespace {

TEST(TimeVal, CarryAndBorrow) {
  struct Case {
    sl_timeval a, b;
    sl_timeval sum, diff;
  };
  // Microseconds carry and borrow across one second: 600000+500000 gives {2,100000}. A negative
  // difference keeps tv_usec in range and moves the sign into tv_sec: 0 minus {1,1} gives
  // {-2,999999}.
  const Case cases[] = {
      {{1, 600000}, {0, 500000}, {2, 100000}, {1, 100000}},
      {{2, 100000}, {0, 500000}, {2, 600000}, {1, 600000}},
      {{0, 999999}, {0, 1}, {1, 0}, {0, 999998}},
      {{5, 0}, {5, 0}, {10, 0}, {0, 0}},
      {{0, 0}, {1, 1}, {1, 1}, {-2, 999999}},
  };
  for (const auto& c : cases) {
    sl_timeval out{};
    sl_timeval_add(c.a, c.b, out);
    EXPECT_EQ(out.tv_sec, c.sum.tv_sec);
    EXPECT_EQ(out.tv_usec, c.sum.tv_usec);
    sl_timeval_sub(c.a, c.b, out);
    EXPECT_EQ(out.tv_sec, c.diff.tv_sec);
    EXPECT_EQ(out.tv_usec, c.diff.tv_usec);
  }
  // Seconds are compared first and microseconds only on a tie; the result is -1, 0 or 1.
  EXPECT_EQ(sl_timeval_cmp({1, 5}, {1, 4}), 1);
  EXPECT_EQ(sl_timeval_cmp({1, 5}, {2, 0}), -1);
  EXPECT_EQ(sl_timeval_cmp({3, 3}, {3, 3}), 0);
  sl_timeval t{0, 7};
  EXPECT_TRUE(sl_timeval_isset(t));
  sl_timeval_clear(t);
  EXPECT_FALSE(sl_timeval_isset(t));
}

TEST(Format, SizeZeroTruncationAndExactFit) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // A zero size returns -1 and writes nothing, not even a terminator.
  EXPECT_EQ(sl_format(buf, 0, "%s", "abc"), -1);
  EXPECT_EQ(buf[0], 'x');  // nothing written

  struct Case {
    const char* text;
    size_t size;
    int result;
    const char* kept;
  };
  // The result is the length when the text fits in size-1 bytes; otherwise it is -1, and the first
  // size-1 bytes are kept and terminated.
  const Case cases[] = {
      {"abc", 8, 3, "abc"},
      {"abcdefg", 8, 7, "abcdefg"},    // n == size-1 fits exactly
      {"abcdefgh", 8, -1, "abcdefg"},  // one too many: cut, terminated
      {"abcdefghijkl", 4, -1, "abc"},
      {"", 1, 0, ""},
      {"a", 1, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char out[16];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(sl_format(out, c.size, "%s", c.text), c.result);
    EXPECT_STREQ(out, c.kept);
    EXPECT_EQ(out[c.size], 'x');  // never a byte past the buffer
  }
  char num[16];
  EXPECT_EQ(sl_format(num, sizeof num, "%d-%s", 42, "ok"), 5);
  EXPECT_STREQ(num, "42-ok");
}

TEST(Conversions, IntegersToAndFromText) {
  char buf[70];
  const struct {
    int64_t value;
    int radix;
    const char* text;
  } signed_cases[] = {
      {0, 10, "0"},    {-123, 10, "-123"},           {INT64_MIN, 10, "-9223372036854775808"},
      {255, 16, "ff"}, {-1, 16, "ffffffffffffffff"}, {5, 2, "101"},
      {35, 36, "z"},
  };
  // Only base 10 prints a minus sign; in base 16, -1 comes out as its 64-bit two's complement.
  for (const auto& c : signed_cases) {
    EXPECT_EQ(sl_i64toa(c.value, buf, c.radix), 0);
    EXPECT_STREQ(buf, c.text);
  }
  EXPECT_EQ(sl_ui64toa(UINT64_MAX, buf, 10), 0);
  EXPECT_STREQ(buf, "18446744073709551615");
  // Radix 1 is refused with -1.
  EXPECT_EQ(sl_ui64toa(1, buf, 1), -1);
  // Leading spaces are skipped and parsing stops at the first non-digit; text with no digits, and
  // a null pointer, both give 0.
  EXPECT_EQ(sl_atoi64("  -9000000000xyz"), -9000000000LL);
  EXPECT_EQ(sl_atoi64("abc"), 0);
  EXPECT_EQ(sl_strtoui64("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(sl_atoi64(nullptr), 0);
}

TEST(Clocks, InjectedClockDrivesTheTimers) {
  // Starting 16 below 2^32 means that advancing by 32 lands 16 above it.
  platform::ManualClock clock(0xFFFFFFF0ull);
  sl_set_clock(&clock);
  EXPECT_EQ(sl_timer_ms(), 0xFFFFFFF0ull);
  clock.advance(0x20);
  // Past 2^32 the count keeps going instead of wrapping to a small number.
  EXPECT_EQ(sl_timer_ms(), 0x100000010ull);
  EXPECT_EQ(sl_tick_count(), 0x100000010ull);
  EXPECT_EQ(sl_timer_us(), 0x100000010ull * 1000);
  sl_set_clock(nullptr);
  EXPECT_LT(sl_timer_ms(), 0x100000010ull * 1000);

  sl_timeval tv{};
  EXPECT_EQ(sl_gettimeofday(&tv), 0);
  EXPECT_NEAR(static_cast<double>(tv.tv_sec), static_cast<double>(sl_time()), 2.0);
  EXPECT_GE(tv.tv_usec, 0);
  EXPECT_LT(tv.tv_usec, 1000000);
  EXPECT_NEAR(static_cast<double>(sl_time_ms() / 1000), static_cast<double>(sl_time()), 2.0);
  // The result is the first argument minus the second, kept signed.
  EXPECT_EQ(sl_time_diff(5, 7), -2);
}

TEST(Memory, CopyOfAnyLength) {
  char src[19] = "0123456789abcdefgh";
  // The lengths cover zero, the values around eight, and the full 18 characters; the return must
  // be dst each time.
  for (size_t len : {0u, 1u, 7u, 8u, 9u, 18u}) {
    char dst[19] = {};
    EXPECT_EQ(sl_memcpy(dst, src, len), dst);
    EXPECT_EQ(std::string(dst, len), std::string(src, len));
  }
}

}  // namespace
