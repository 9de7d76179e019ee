/*
 * Runs a background thread that repeatedly walks the registered sources and calls connect on each
 * one that has automatic connection on but is not connected, then pauses for the interval. add and
 * remove share cs_ with the pass, so they wait while a pass holds it.
 */
#include "socketlayer/SL_Socket_ClientMonitor.h"

#include <mutex>

#include "platform/Clock.h"
#include "socketlayer/SL_Socket_Source.h"
#include "socketlayer/SL_System.h"

int SL_Socket_ClientMonitor::start(uint32_t interval_ms) {
  // An interval of 0 keeps the previous one, which starts at 1000 ms.
  if (interval_ms != 0) interval_ms_.store(interval_ms, std::memory_order_release);
  {
    std::lock_guard<platform::CriticalSection> guard(cs_);
    clients_.clear();
  }
  return thread_.start(monitor_proc, this, "sl-monitor");
}

int SL_Socket_ClientMonitor::stop() {
  thread_.stop();
  thread_.join();
  return 0;
}

int SL_Socket_ClientMonitor::add(SL_Socket_Source* source) {
  std::lock_guard<platform::CriticalSection> guard(cs_);
  clients_.insert(source);
  return 0;
}

int SL_Socket_ClientMonitor::remove(SL_Socket_Source* source) {
  std::lock_guard<platform::CriticalSection> guard(cs_);
  clients_.erase(source);
  return 0;
}

unsigned SL_Socket_ClientMonitor::monitor_proc(void* arg) {
  auto* self = static_cast<SL_Socket_ClientMonitor*>(arg);
  while (self->thread_.is_running()) {
    self->pass();
    self->pause();
  }
  self->thread_.finish();
  return 0;
}

void SL_Socket_ClientMonitor::pass() {
  std::lock_guard<platform::CriticalSection> guard(cs_);
  for (SL_Socket_Source* source : clients_) {
    // Checked for each source, so stop cuts a long pass short instead of waiting for every
    // connect.
    if (!thread_.is_running()) return;
    if (source->get_autoconnect() && !source->is_connected()) source->connect();
  }
}

// The pause is cut into short sleeps so that stop() does not wait a whole interval.
void SL_Socket_ClientMonitor::pause() {
  // Example: with 1000 ms the pause is made of 10 ms sleeps, and the last one is shorter when
  // fewer than 10 ms remain.
  const uint64_t end = platform::monotonic_ms() + interval_ms_.load(std::memory_order_acquire);
  while (thread_.is_running()) {
    const uint64_t now = platform::monotonic_ms();
    if (now >= end) return;
    sl_sleep(static_cast<uint32_t>(end - now < 10 ? end - now : 10));
  }
}
