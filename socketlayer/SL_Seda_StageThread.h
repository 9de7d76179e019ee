#pragma once

#include "socketlayer/SL_Seda_EventQueue.h"
#include "socketlayer/SL_Seda_IStageHandler.h"
#include "socketlayer/SL_Seda_IStageThread.h"
#include "socketlayer/SL_Seda_LRUTimerQueue.h"
#include "socketlayer/SL_Seda_TimerQueue.h"
#include "socketlayer/SL_Sync_Wakeup.h"
#include "socketlayer/SL_System.h"
#include "socketlayer/SL_WorkerThread.h"

#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One event thread of a stage: drains its own ring into its own handler,
// expires its timers between batches and signals idleness. An idle thread
// waits until its first timer or its idle signal falls due, at least its
// idle sleep; an event pushed meanwhile ends the wait. (Waking every idle
// sleep to look kept each stage of an idle program busy a thousand times a
// second.) On a test's clock, which moves without waking anybody, it waits
// its idle sleep. Right after handling events it looks for the next one for
// a few microseconds before it sleeps (SL_Sync_Wakeup.h).
//
// Threads: push_event is for any thread; start/stop/join and the idle setters
// belong to the stage's owner; handler_, the timer queues and the consumer
// side of queue_ belong to the thread started here.
template <class H>
class SL_Seda_StageThread : public SL_Seda_IStageThread {
 public:
  static constexpr int kBatch = 10;  // events between two timer checks under load
  static constexpr uint64_t kMaxIdleWaitMs = 1000;

  SL_Seda_StageThread(SL_Seda_IStage* stage, int thread_index, int queue_capacity, int slot_size,
                      const platform::Clock* clock = nullptr)
      : stage_(stage), thread_index_(thread_index), clock_(clock) {
    timer_queue_.set_clock(clock_);
    handler_.set_stage_thread(this);
    queue_.init(queue_capacity, slot_size);
  }

  // The owner stops and joins first; the worker's own destructor would
  // otherwise wait here for a thread that may still be using the handler.
  ~SL_Seda_StageThread() override {
    stop();
    join();
  }

  // The name the thread takes when it starts.
  void set_thread_name(std::string name) { thread_name_ = std::move(name); }

  int start() override {
    if (thread_.is_started()) {
      return 1;
    }
    return thread_.start(&SL_Seda_StageThread::thread_proc, this, thread_name_);
  }
  void stop() override {
    thread_.stop();
    wakeup_.wake();
  }
  void join() override { thread_.join(); }
  int push_event(const SL_Seda_Event* event) override {
    const int result = queue_.push(event);
    if (result == 0) {
      wakeup_.wake();
    }
    return result;
  }

  SL_Seda_Timer* set_timer(uint32_t interval_ms, int32_t user1, int32_t user2) override {
    return timer_queue_.set_timer(interval_ms, user1, user2);
  }
  int cancel_timer(SL_Seda_Timer* timer) override { return timer_queue_.cancel_timer(timer); }
  int restart_timer(SL_Seda_Timer* timer) override { return timer_queue_.restart_timer(timer); }
  int open_timer_queue(int32_t count) override { return timer_queue_.open(count, 0, &handler_, -1); }

  SL_Seda_Timer* set_lru_timer(int32_t queue, int32_t user1, int32_t user2) override {
    SL_Seda_LRUTimerQueue* q = lru_queue(queue);
    return q != nullptr ? q->set_timer(0, user1, user2) : nullptr;
  }
  int cancel_lru_timer(int32_t queue, SL_Seda_Timer* timer) override {
    SL_Seda_LRUTimerQueue* q = lru_queue(queue);
    return q != nullptr ? q->cancel_timer(timer) : -1;
  }
  int restart_lru_timer(int32_t queue, SL_Seda_Timer* timer) override {
    SL_Seda_LRUTimerQueue* q = lru_queue(queue);
    return q != nullptr ? q->restart_timer(timer) : -1;
  }
  int open_lru_timer_queues(const SL_Seda_LRUTimerQueueConfig* items, int32_t n) override {
    if (n <= 0 || items == nullptr || !lru_timer_queues_.empty()) {
      return -1;
    }
    for (int32_t i = 0; i < n; ++i) {
      auto q = std::make_unique<SL_Seda_LRUTimerQueue>();
      q->set_clock(clock_);
      int result = q->open(items[i].count, static_cast<uint32_t>(items[i].interval_ms), &handler_, i);
      lru_timer_queues_.push_back(std::move(q));
      if (result != 0) {
        return result;
      }
    }
    return 0;
  }

  int set_idle_signal(bool enabled) override {
    idle_signal_.store(enabled, std::memory_order_relaxed);
    return 0;
  }
  int set_idle_interval(int32_t ms) override {
    idle_interval_ms_.store(ms, std::memory_order_relaxed);
    return 0;
  }
  int set_idle_sleep(int32_t ms) override {
    idle_sleep_ms_.store(ms, std::memory_order_relaxed);
    return 0;
  }

  SL_Seda_IStage* get_stage() override { return stage_; }
  int get_thread_index() override { return thread_index_; }

  H& handler() { return handler_; }
  bool is_running() const { return thread_.is_running(); }
  // True while the thread sits in its idle wait, for tests.
  bool idle_waiting() const { return wakeup_.sleepers() > 0; }
  // Waits that looked for events before sleeping (only right after
  // handling some), and how long they look; for tests and diagnostics.
  uint64_t spins() const { return wakeup_.spins(); }
  void set_spin_us(uint32_t us) { wakeup_.set_spin_us(us); }

 private:
  SL_Seda_LRUTimerQueue* lru_queue(int32_t queue) {
    if (queue < 0 || static_cast<size_t>(queue) >= lru_timer_queues_.size()) {
      return nullptr;
    }
    return lru_timer_queues_[static_cast<size_t>(queue)].get();
  }

  uint64_t now() const { return clock_ != nullptr ? clock_->now_ms() : sl_timer_ms(); }

  void expire_timers() {
    uint64_t t = now();
    timer_queue_.expire(t);
    for (auto& q : lru_timer_queues_) {
      q->expire(t);
    }
  }

  // How long an idle pass may sleep: until the first timer or the idle
  // signal (when on) falls due, at least idle_sleep, at most kMaxIdleWaitMs.
  uint64_t idle_wait(uint64_t idle_sleep, bool idle_signal, uint64_t signal_due) const {
    if (clock_ != nullptr || !sl_clock_is_real()) {
      return idle_sleep;
    }
    const uint64_t t = now();
    uint64_t until = t + kMaxIdleWaitMs, due = 0;
    if (timer_queue_.next_due(&due)) {
      until = std::min(until, due);
    }
    for (const auto& q : lru_timer_queues_) {
      if (q->next_due(&due)) {
        until = std::min(until, due);
      }
    }
    if (idle_signal) {
      until = std::min(until, signal_due);
    }
    return std::max(idle_sleep, until > t ? until - t : 0);
  }

  static unsigned thread_proc(void* arg) {
    static_cast<SL_Seda_StageThread*>(arg)->run();
    return 0;
  }

  void run();

  SL_Seda_IStage* stage_;
  H handler_;
  std::atomic<bool> idle_signal_{true};
  std::atomic<int32_t> idle_interval_ms_{1000};
  std::atomic<int32_t> idle_sleep_ms_{1};
  int thread_index_;
  const platform::Clock* clock_;
  SL_WorkerThread thread_;
  std::string thread_name_ = "sl-stage";
  SL_Seda_EventQueue queue_;
  SL_Sync_Wakeup wakeup_;
  SL_Seda_TimerQueue timer_queue_;
  std::vector<std::unique_ptr<SL_Seda_LRUTimerQueue>> lru_timer_queues_;
};

template <class H>
void SL_Seda_StageThread<H>::run() {
  handler_.handle_open();

  const bool idle_signal = idle_signal_.load(std::memory_order_relaxed);
  const uint64_t idle_interval =
      static_cast<uint64_t>(std::max<int32_t>(0, idle_interval_ms_.load(std::memory_order_relaxed)));
  uint64_t idle_sleep = static_cast<uint64_t>(std::max<int32_t>(0, idle_sleep_ms_.load(std::memory_order_relaxed)));
  if (idle_signal && idle_interval < idle_sleep) {
    idle_sleep = idle_interval;
  }
  bool idle_since_set = false;  // no idle period has begun yet
  uint64_t idle_since = 0;
  int in_a_row = 0;
  uint64_t seen = wakeup_.generation();
  bool worked = false;  // events handled since the last wait: look before sleeping

  while (thread_.is_running()) {
    SL_Seda_Event* event = nullptr;
    if (queue_.front(&event) == 1) {
      handler_.handle_event(event);
      queue_.pop();
      worked = true;
      idle_since_set = false;
      if (++in_a_row == kBatch) {
        in_a_row = 0;
        expire_timers();
      }
      continue;
    }
    expire_timers();
    if (idle_signal) {
      uint64_t t = now();
      if (!idle_since_set) {
        idle_since_set = true;
        idle_since = t;
      } else if (t >= idle_since + idle_interval) {
        SL_Seda_Event idle{SEDA_EVENT_IDLE, 0};
        handler_.handle_event(&idle);
        idle_since = t;
      }
    }
    if (idle_sleep > 0) {
      wakeup_.wait(seen, static_cast<uint32_t>(idle_wait(idle_sleep, idle_signal, idle_since + idle_interval)), worked);
      worked = false;
    }
    in_a_row = 0;
  }

  handler_.handle_close();
  thread_.finish();
}
