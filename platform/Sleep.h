#pragma once
// Sleeping and yielding (the Sleep service). A sleep interrupted by a signal
// resumes for the time that is left.
#include <cstdint>

namespace platform {

void sleep_ms(uint32_t ms);
void sleep_us(uint64_t us);
// Gives the processor to another ready thread (what Sleep(0) does).
void yield_processor();

}  // namespace platform
