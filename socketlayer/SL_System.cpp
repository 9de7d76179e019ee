/*
 * Implements the system helpers declared in the header. Sleeps and wall-clock readings go straight
 * to the platform, while the monotonic readers first look for a replacement clock. Time values are
 * added or subtracted in 64 bits and then normalised back to a seconds/microseconds pair. The
 * conversion, formatting and copy helpers check for null or zero input before they reach the C
 * library.
 */
#include "socketlayer/SL_System.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Sleep.h"

namespace {
// Null means the real monotonic clock. sl_set_clock stores the pointer with release and readers
// load it with acquire, so a reader that sees the pointer also sees the clock's construction.
std::atomic<platform::Clock*> g_clock{nullptr};

uint64_t clock_ms() {
  platform::Clock* c = g_clock.load(std::memory_order_acquire);
  return c != nullptr ? c->now_ms() : platform::monotonic_ms();
}

// Carries whole seconds out of usec, then borrows one second when the remainder is negative,
// because % keeps the dividend's sign. Example: {1,200000} minus {0,500000} gives sec 1, usec
// -300000; the carry is 0 and the borrow turns it into {0,700000}.
void normalise(int64_t sec, int64_t usec, sl_timeval& out) {
  sec += usec / 1000000;
  usec %= 1000000;
  if (usec < 0) {
    usec += 1000000;
    --sec;
  }
  out.tv_sec = static_cast<int32_t>(sec);
  out.tv_usec = static_cast<int32_t>(usec);
}
}  // namespace

void sl_sleep(uint32_t ms) { platform::sleep_ms(ms); }
void sl_sleep_us(uint64_t us) {
  // Truncates to whole milliseconds and clamps to the 32-bit argument, so 999 microseconds sleeps
  // 0 ms.
  const uint64_t ms = us / 1000;
  platform::sleep_ms(ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms));
}

int64_t sl_time() { return platform::realtime_s(); }
int64_t sl_time_ms() { return platform::realtime_ms(); }
int64_t sl_time_us() { return platform::realtime_us(); }

int sl_gettimeofday(sl_timeval* tv) {
  if (tv == nullptr) return -1;
  const int64_t us = platform::realtime_us();
  tv->tv_sec = static_cast<int32_t>(us / 1000000);
  tv->tv_usec = static_cast<int32_t>(us % 1000000);
  return 0;
}

uint64_t sl_tick_count() { return clock_ms(); }
uint64_t sl_timer_ms() { return clock_ms(); }
uint64_t sl_timer_us() {
  platform::Clock* c = g_clock.load(std::memory_order_acquire);
  // A test clock only advances in millisecond steps here: 5 ms reads as 5000 microseconds.
  return c != nullptr ? c->now_ms() * 1000 : platform::monotonic_us();
}

void sl_set_clock(platform::Clock* clock) { g_clock.store(clock, std::memory_order_release); }
bool sl_clock_is_real() { return g_clock.load(std::memory_order_acquire) == nullptr; }

void sl_timeval_add(const sl_timeval& a, const sl_timeval& b, sl_timeval& out) {
  normalise(int64_t{a.tv_sec} + b.tv_sec, int64_t{a.tv_usec} + b.tv_usec, out);
}

void sl_timeval_sub(const sl_timeval& a, const sl_timeval& b, sl_timeval& out) {
  normalise(int64_t{a.tv_sec} - b.tv_sec, int64_t{a.tv_usec} - b.tv_usec, out);
}

int sl_timeval_cmp(const sl_timeval& a, const sl_timeval& b) {
  if (a.tv_sec != b.tv_sec) return a.tv_sec > b.tv_sec ? 1 : -1;
  if (a.tv_usec != b.tv_usec) return a.tv_usec > b.tv_usec ? 1 : -1;
  return 0;
}

int64_t sl_atoi64(const char* text) {
  return text == nullptr ? 0 : static_cast<int64_t>(std::strtoll(text, nullptr, 10));
}

uint64_t sl_strtoui64(const char* text) {
  return text == nullptr ? 0 : static_cast<uint64_t>(std::strtoull(text, nullptr, 10));
}

int sl_ui64toa(uint64_t value, char* buf, int radix) {
  if (buf == nullptr || radix < 2 || radix > 36) return -1;
  char digits[65];
  int n = 0;
  do {
    // Digits come out least significant first. The do loop emits a single '0' for value 0, and 65
    // slots hold the 64 digits of radix 2. Example: 255 in radix 16 collects 'f','f', which the
    // loop below reverses into buf.
    const unsigned d = static_cast<unsigned>(value % static_cast<unsigned>(radix));
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= static_cast<unsigned>(radix);
  } while (value != 0);
  for (int i = 0; i < n; ++i) buf[i] = digits[n - 1 - i];
  buf[n] = 0;
  return 0;
}

// Only decimal shows a sign; other radices print the two's complement, as
// the C library's conversion does.
int sl_i64toa(int64_t value, char* buf, int radix) {
  if (buf == nullptr || radix < 2 || radix > 36) return -1;
  if (radix == 10 && value < 0) {
    buf[0] = '-';
    // Negating in unsigned arithmetic keeps INT64_MIN representable, since its magnitude 2^63 fits
    // in uint64_t.
    return sl_ui64toa(0 - static_cast<uint64_t>(value), buf + 1, radix);
  }
  return sl_ui64toa(static_cast<uint64_t>(value), buf, radix);
}

int sl_vformat(char* buf, size_t size, const char* fmt, va_list args) {
  if (buf == nullptr || size == 0) return -1;
  const int n = std::vsnprintf(buf, size, fmt, args);
  buf[size - 1] = 0;
  // vsnprintf returns the length it wanted rather than the length written, so n >= size means the
  // text was cut.
  if (n < 0 || static_cast<size_t>(n) >= size) return -1;
  return n;
}

int sl_format(char* buf, size_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int n = sl_vformat(buf, size, fmt, args);
  va_end(args);
  return n;
}

void* sl_memcpy(void* dst, const void* src, size_t len) {
  // The zero-length case skips memcpy, which requires valid pointers even for an empty copy, so
  // empty copies accept null pointers.
  if (len != 0) std::memcpy(dst, src, len);
  return dst;
}

int sl_errno() { return errno; }
