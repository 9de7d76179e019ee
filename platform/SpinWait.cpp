#include "platform/SpinWait.h"

#include <sched.h>

namespace platform {

namespace {

// Long enough to bridge a round trip over loopback with the peer's reply,
// short enough that a spin after every message of a busy class stays a small
// share of one processor.
constexpr std::uint32_t kSpinUs = 50;

std::uint32_t measure_budget() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set) >= 3 ? kSpinUs : 0;
}

}  // namespace

std::uint32_t spin_budget_us() {
  static const std::uint32_t budget = measure_budget();
  return budget;
}

}  // namespace platform
