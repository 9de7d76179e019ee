#pragma once
// The library's thin layer over the operating system and the C library:
// sleeping, clocks, time values, number conversion and bounded formatting.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace platform {
class Clock;
}

// Seconds and microseconds (0..999999 when normalised).
struct sl_timeval {
  int32_t tv_sec;
  int32_t tv_usec;
};

void sl_sleep(uint32_t ms);
// Sleeps whole milliseconds: below 1000 microseconds it only yields.
void sl_sleep_us(uint64_t us);

int64_t sl_time();     // seconds since 1970
int64_t sl_time_ms();  // milliseconds since 1970
int64_t sl_time_us();  // microseconds since 1970
int sl_gettimeofday(sl_timeval* tv);

// Monotonic milliseconds. The count equals the classic 32-bit tick while it
// fits and keeps counting past 2^32 instead of wrapping back to 0.
uint64_t sl_tick_count();
uint64_t sl_timer_ms();
uint64_t sl_timer_us();
inline int64_t sl_time_diff(int64_t a, int64_t b) { return a - b; }

// Replaces the clock behind sl_tick_count/sl_timer_ms/sl_timer_us (tests drive
// time with a platform::ManualClock); null restores the real clock. The clock
// must outlive its use.
void sl_set_clock(platform::Clock* clock);
// True while no test clock stands in for the real one.
bool sl_clock_is_real();

void sl_timeval_add(const sl_timeval& a, const sl_timeval& b, sl_timeval& out);
void sl_timeval_sub(const sl_timeval& a, const sl_timeval& b, sl_timeval& out);
int sl_timeval_cmp(const sl_timeval& a, const sl_timeval& b);
inline bool sl_timeval_isset(const sl_timeval& a) { return a.tv_sec != 0 || a.tv_usec != 0; }
inline void sl_timeval_clear(sl_timeval& a) { a.tv_sec = a.tv_usec = 0; }

int64_t sl_atoi64(const char* text);
uint64_t sl_strtoui64(const char* text);
// `buf` must hold 66 bytes for any value and radix (2..36).
int sl_i64toa(int64_t value, char* buf, int radix);
int sl_ui64toa(uint64_t value, char* buf, int radix);

// Formats into at most size-1 characters and always terminates. Returns the
// length written, or -1 when size is 0 or the text was cut.
int sl_format(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int sl_vformat(char* buf, size_t size, const char* fmt, va_list args) __attribute__((format(printf, 3, 0)));

void* sl_memcpy(void* dst, const void* src, size_t len);
int sl_errno();
