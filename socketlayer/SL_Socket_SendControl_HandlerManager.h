#pragma once
// The send threads: each serves a list of registered handlers, gathering
// their queued buffers into socket writes, pausing after blocked writes and
// carrying out close decisions; closed handlers go back to their pools from
// here (see SL_Socket_SendControl_Handler.h).
//
// A send thread with nothing to write waits at most idle_sleep_ms; a message
// queued on any of its handlers (wake) ends that wait at once. A thread whose
// last pass left a write blocked has work, not idleness: it waits only the
// retry pause (at least 1 ms, at most the idle sleep) before trying again.
// A thread that has just written looks for the next message for a few
// microseconds before it sleeps (SL_Sync_Wakeup.h).
//
// Threads: open/close/add_handler from any thread; each SendThread's
// handlers_ belongs to its thread; the adding list and adding_count_ are
// guarded by its lock_; wake from any thread.
#include <sys/uio.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "socketlayer/SL_Socket_SendControl_Interface.h"
#include "socketlayer/SL_Sync_SpinMutex.h"
#include "socketlayer/SL_Sync_Wakeup.h"
#include "socketlayer/SL_WorkerThread.h"

class SL_Socket_Handler;

class SL_Socket_SendControl_HandlerManager {
 public:
  SL_Socket_SendControl_HandlerManager() = default;
  SL_Socket_SendControl_HandlerManager(const SL_Socket_SendControl_HandlerManager&) = delete;
  SL_Socket_SendControl_HandlerManager& operator=(const SL_Socket_SendControl_HandlerManager&) = delete;
  virtual ~SL_Socket_SendControl_HandlerManager();

  virtual int next_thread_index();

  // The name of the send threads open starts, numbered when there are
  // several (their owner's, for ps -L).
  void set_thread_name(std::string name) { thread_name_ = std::move(name); }

  // thread_count <= 0: no thread; the owner runs passes with send_once.
  int open(int thread_count, int max_send_bytes, int iov_count, int idle_timeout_ms, int send_retry_ms,
           int idle_sleep_ms, int close_wait_ms);
  int close();
  // 0, -1 the send buffers could not be made, -2 already registered.
  int add_handler(SL_Socket_Handler* handler, SL_Socket_SendControl_Interface* iface);
  int add_handler(SL_Socket_Handler* handler);
  int handler_count() const;
  // One pass of record 0 in thread-less mode: handlers completely written.
  int send_once();

  // Ends the idle wait of the send threads: something was queued.
  void wake() { wakeup_.wake(); }
  // Send threads in their idle wait now, and idle waits that a wake ended.
  int sleeping_threads() const { return wakeup_.sleepers(); }
  uint64_t wakeups() const { return wakeup_.wakeups(); }
  // Idle waits that looked for work before sleeping (only right after a
  // write), and how long they look; for tests and diagnostics.
  uint64_t spins() const { return wakeup_.spins(); }
  void set_spin_us(uint32_t us) { wakeup_.set_spin_us(us); }

  int iov_count() const { return iov_count_; }
  int max_send_bytes() const { return max_send_bytes_; }
  int send_retry_ms() const { return send_retry_ms_; }

 private:
  using Pair = std::pair<SL_Socket_Handler*, SL_Socket_SendControl_Interface*>;

  struct SendThread {
    SL_Socket_SendControl_HandlerManager* manager_ = nullptr;
    int index_ = 0;
    std::atomic<int> handler_count_{0};
    std::atomic<int> adding_count_{0};
    std::vector<Pair> handlers_;
    int blocked_ = 0;  // handlers whose write blocked in the last pass
    SL_WorkerThread thread_;
    SL_Sync_SpinMutex lock_;
    std::vector<Pair> pair_lists_[2];
    std::vector<Pair>* taking_list_ = &pair_lists_[0];
    std::vector<Pair>* adding_list_ = &pair_lists_[1];
  };

  static unsigned send_thread_proc(void* arg);
  int send_pass(SendThread& t, iovec* iov);
  void serve(SendThread& t, std::vector<Pair>::iterator& it, iovec* iov, int& completed);
  void retire(SendThread& t, const Pair& pair);

  std::unique_ptr<iovec[]> iov_;
  int iov_count_ = 8;
  int thread_count_ = 1;
  int max_send_bytes_ = 32768;
  int idle_timeout_ms_ = 0;
  int send_retry_ms_ = 0;
  int idle_sleep_ms_ = 0;
  int close_wait_ms_ = 0;
  std::string thread_name_ = "sl-send";
  std::vector<std::unique_ptr<SendThread>> send_threads_;
  std::atomic<unsigned> next_thread_{0};
  SL_Sync_Wakeup wakeup_;
};
