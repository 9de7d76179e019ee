#pragma once
// A thread record whose procedure polls `is_running` and calls `finish` as its
// last step. Unlike the thread object it replaces, it is always joined: the
// destructor asks the thread to stop and waits for it.
//
// Threads: start/stop/join belong to the owning thread; the started thread
// reads running_ and clears both flags in finish(); the flags are atomics.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class SL_WorkerThread {
 public:
  using Proc = unsigned (*)(void* arg);

  SL_WorkerThread() = default;
  SL_WorkerThread(const SL_WorkerThread&) = delete;
  SL_WorkerThread& operator=(const SL_WorkerThread&) = delete;
  ~SL_WorkerThread();

  // 0 started, 1 already started, -1 the thread could not be created. The
  // thread takes `name` first (ps -L shows it; at most 15 bytes are kept).
  int start(Proc proc, void* arg, std::string name = "sl-worker");
  void stop() { running_.store(false, std::memory_order_release); }
  void join();
  int finish();
  bool is_running() const { return running_.load(std::memory_order_acquire); }
  bool is_started() const { return started_.load(std::memory_order_acquire); }
  uint32_t thread_id() const { return thread_id_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint32_t> thread_id_{0};
  std::thread handle_;
  std::atomic<bool> started_{false};
  std::atomic<bool> running_{false};
};
