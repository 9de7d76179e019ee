/*
 * Adds the local ticks since the greeting, as whole seconds, to its server time; unsigned
 * subtraction survives one wrap of the tick count.
 */
#include "app/ServerTime.h"

#include "platform/Clock.h"

int64_t g_LoginServerTime = 0;
uint32_t g_LoginServerTick = 0;

int64_t CurrentServerTime() {
  return g_LoginServerTime + static_cast<int64_t>(platform::tick_ms32() - g_LoginServerTick) / 1000;
}
