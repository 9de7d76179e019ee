#pragma once

#include "socketlayer/SL_Seda_Timer.h"

#include <cstdint>
#include <memory>

class SL_Seda_IStageHandler;

namespace platform {
class Clock;
}

// One-shot timers on a stage thread, each with its own interval, kept sorted
// by due time. Expired timers reach the stage handler as SEDA_EVENT_TIMER
// events; the record goes back to the free list after the handler returned,
// unless the handler cancelled, restarted or re-used it meanwhile.
//
// Threads: everything belongs to the stage thread that owns the queue.
class SL_Seda_TimerQueue {
 public:
  SL_Seda_TimerQueue();
  virtual ~SL_Seda_TimerQueue();
  SL_Seda_TimerQueue(const SL_Seda_TimerQueue&) = delete;
  SL_Seda_TimerQueue& operator=(const SL_Seda_TimerQueue&) = delete;

  // Replaces all timers by `count` free ones. interval_ms and index matter
  // only to the LRU queue. -1 when the records cannot be allocated or when
  // called from a handler while this queue delivers timers.
  int open(int count, uint32_t interval_ms, SL_Seda_IStageHandler* handler, int index);
  int close();

  // Null when every timer is in use.
  virtual SL_Seda_Timer* set_timer(uint32_t interval_ms, int32_t user1, int32_t user2);
  // 0 for null, -1 for a timer that is not active in this queue.
  int cancel_timer(SL_Seda_Timer* timer);
  int restart_timer(SL_Seda_Timer* timer);
  // Delivers, earliest first, every timer due at t. Timers started while it
  // runs wait for the next call, so a handler re-arming a timer of interval
  // 0 cannot keep it here forever.
  void expire(uint64_t t);

  // Null selects the stage clock sl_timer_ms.
  void set_clock(const platform::Clock* clock) { clock_ = clock; }
  uint64_t now() const;

  // The due time of the timer that falls due first; false when none is active.
  bool next_due(uint64_t* due) const {
    if (active_timers_.back == nullptr) return false;
    *due = active_timers_.back->due_ms();
    return true;
  }

  int timer_count() const { return count_; }
  int free_count() const { return free_count_; }
  int active_count() const { return active_count_; }

 protected:
  struct List {
    SL_Seda_Timer* front = nullptr;
    SL_Seda_Timer* back = nullptr;
  };

  // Puts a just-started timer into the active list by the queue's order.
  virtual void insert_active(SL_Seda_Timer* timer);
  virtual int32_t event_index() const { return -1; }

  SL_Seda_Timer* arm(uint32_t interval_ms, int32_t user1, int32_t user2);
  static void link_before(List& list, SL_Seda_Timer* before, SL_Seda_Timer* timer);
  static void unlink(List& list, SL_Seda_Timer* timer);

  List active_timers_;  // front to back by falling due time; the back expires first

 private:
  bool owns(const SL_Seda_Timer* timer) const;
  void start(SL_Seda_Timer* timer);
  void deliver(SL_Seda_Timer* timer);
  void release(SL_Seda_Timer* timer);

  SL_Seda_IStageHandler* handler_ = nullptr;
  std::unique_ptr<SL_Seda_Timer[]> timers_;
  int count_ = 0;
  List free_timers_;
  int free_count_ = 0;
  int active_count_ = 0;
  uint64_t arm_seq_ = 0;
  bool expiring_ = false;
  const platform::Clock* clock_ = nullptr;
};
