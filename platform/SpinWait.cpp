#include "platform/SpinWait.h"

#include <sched.h>

namespace platform {

namespace {

// Longer than a round trip with a peer on a loaded machine (40-80 us): a
// thread on the path of a chat line waits one round trip for its next work,
// and with half that the looks failed whenever the machine was busy, after
// which every hand-over slept again. Short enough that a look after each
// message stays a small share of one processor.
constexpr std::uint32_t kSpinUs = 100;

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
