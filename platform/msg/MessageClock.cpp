/*
 * A process-wide clock for message timing: real monotonic milliseconds, or a manual time set by
 * UseManual and moved only by Advance until UseReal. Each change wakes every queue so pending
 * waits are measured again against the new time.
 */
#include "platform/msg/MessageClock.h"

#include <atomic>

#include "platform/Clock.h"
#include "platform/msg/MessageQueue.h"

namespace platform {
namespace {
std::atomic<bool> g_manual{false};
std::atomic<std::uint64_t> g_manualNow{0};
}  // namespace

std::uint64_t MessageClock::Now() {
  if (g_manual.load(std::memory_order_acquire)) return g_manualNow.load(std::memory_order_acquire);
  return monotonic_ms();
}

bool MessageClock::IsManual() { return g_manual.load(std::memory_order_acquire); }

void MessageClock::UseManual(std::uint64_t startMs) {
  // Stored before the flag, so a reader that sees manual mode reads at least startMs, never an
  // older value.
  g_manualNow.store(startMs, std::memory_order_release);
  g_manual.store(true, std::memory_order_release);
  MessageQueue::WakeAll();
}

void MessageClock::Advance(std::uint64_t ms) {
  g_manualNow.fetch_add(ms, std::memory_order_acq_rel);
  MessageQueue::WakeAll();
}

void MessageClock::UseReal() {
  g_manual.store(false, std::memory_order_release);
  MessageQueue::WakeAll();
}

}  // namespace platform
