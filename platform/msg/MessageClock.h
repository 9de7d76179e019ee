#pragma once
// The clock that timers, message times and input timing (double clicks,
// hover) read. Real time by default; tests install a manual clock and move it,
// which wakes every waiting message loop so due timers fire without sleeping.
#include <cstdint>
#include <functional>

namespace platform {

class MessageClock {
 public:
  // Milliseconds on the monotonic clock, or the manual time when one is set.
  static std::uint64_t Now();
  // True while a manual clock drives time; waits then never time out on their own.
  static bool IsManual();
  // Installs a manual clock starting at `startMs` (tests only).
  static void UseManual(std::uint64_t startMs);
  // Moves the manual clock forward and wakes every message loop.
  static void Advance(std::uint64_t ms);
  // Returns to the real clock.
  static void UseReal();
};

}  // namespace platform
