#pragma once
// A thread record whose flags are written under its own lock: the runner and
// the client monitor start and stop their threads from any thread. The
// thread reads is_running without the lock and calls finish() as it ends.
// Always joined: the destructor stops and waits.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/CriticalSection.h"

class SL_LockedWorkerThread {
 public:
  using Proc = unsigned (*)(void* arg);

  SL_LockedWorkerThread() = default;
  SL_LockedWorkerThread(const SL_LockedWorkerThread&) = delete;
  SL_LockedWorkerThread& operator=(const SL_LockedWorkerThread&) = delete;
  ~SL_LockedWorkerThread();

  // 0 started, 1 already started, -1 the thread could not be created. The
  // thread takes `name` first.
  int start(Proc proc, void* arg, std::string name = "sl-worker");
  void stop();
  void join();
  void finish();
  bool is_running() const { return running_.load(std::memory_order_acquire); }
  bool is_started() const { return started_.load(std::memory_order_acquire); }

 private:
  platform::CriticalSection cs_;  // guards start/stop/join against each other
  std::thread handle_;
  std::atomic<bool> started_{false};
  std::atomic<bool> running_{false};
};
