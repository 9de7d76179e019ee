/*
 * lock retries try_lock, yielding the processor after each failed attempt.
 */
#include "platform/SpinLock.h"

#include "platform/Sleep.h"

namespace platform {

void SpinLock::lock() {
  while (!try_lock()) {
    yield_processor();
  }
}

}  // namespace platform
