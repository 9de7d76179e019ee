#pragma once
// Keeps outgoing connections up: on its own thread it connects, once per
// pass, every source that wants automatic connection and is not connected.
//
// Threads: clients_ is guarded by cs_, held for a whole pass (the source's
// own lock is taken inside connect, after this one); the thread record's
// flags are its own.
#include <cstdint>
#include <set>

#include "platform/CriticalSection.h"
#include "socketlayer/SL_LockedWorkerThread.h"

class SL_Socket_Source;

class SL_Socket_ClientMonitor {
 public:
  SL_Socket_ClientMonitor() = default;
  SL_Socket_ClientMonitor(const SL_Socket_ClientMonitor&) = delete;
  SL_Socket_ClientMonitor& operator=(const SL_Socket_ClientMonitor&) = delete;
  ~SL_Socket_ClientMonitor() { stop(); }

  // Forgets the sources added so far and starts the thread: 0, 1 when already
  // running (the new interval applies from its next pause), -1 on failure.
  int start(uint32_t interval_ms);
  int stop();
  int add(SL_Socket_Source* source);
  int remove(SL_Socket_Source* source);

 private:
  static unsigned monitor_proc(void* arg);
  void pass();
  void pause();

  platform::CriticalSection cs_;
  std::set<SL_Socket_Source*> clients_;
  SL_LockedWorkerThread thread_;
  std::atomic<uint32_t> interval_ms_{1000};
};
