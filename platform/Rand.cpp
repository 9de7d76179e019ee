/*
 * Per-thread linear congruential generator: each call advances the state and returns its bits 16
 * to 30.
 */
#include "platform/Rand.h"

#include <cstdint>

namespace platform {
namespace {
thread_local uint32_t t_state = 1;
}

void crt_srand(unsigned int seed) { t_state = seed; }

int crt_rand() {
  t_state = t_state * 214013u + 2531011u;
  return static_cast<int>((t_state >> 16) & 0x7FFFu);
}

}  // namespace platform
