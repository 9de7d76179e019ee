#pragma once

#include "socketlayer/SL_Seda_Event.h"

#include <cstdint>

class SL_Seda_IStage;
class SL_Seda_Timer;

// One interval and one timer count for each LRU timer queue of a stage thread.
struct SL_Seda_LRUTimerQueueConfig {
  int32_t interval_ms;
  int32_t count;
};

class SL_Seda_IStageThread {
 public:
  virtual ~SL_Seda_IStageThread() = default;

  // 0 started, 1 already started, -1 the thread could not be created.
  virtual int start() = 0;
  virtual void stop() = 0;
  virtual void join() = 0;
  // 0, or -1 when the ring is full or the event does not fit a slot.
  virtual int push_event(const SL_Seda_Event* event) = 0;

  // Timer operations belong to the stage thread: call them from its handler.
  virtual SL_Seda_Timer* set_timer(uint32_t interval_ms, int32_t user1, int32_t user2) = 0;
  virtual int cancel_timer(SL_Seda_Timer* timer) = 0;
  virtual int restart_timer(SL_Seda_Timer* timer) = 0;
  virtual int open_timer_queue(int32_t count) = 0;
  virtual SL_Seda_Timer* set_lru_timer(int32_t queue, int32_t user1, int32_t user2) = 0;
  virtual int cancel_lru_timer(int32_t queue, SL_Seda_Timer* timer) = 0;
  virtual int restart_lru_timer(int32_t queue, SL_Seda_Timer* timer) = 0;
  virtual int open_lru_timer_queues(const SL_Seda_LRUTimerQueueConfig* items, int32_t n) = 0;

  // Read by the thread when it starts.
  virtual int set_idle_signal(bool enabled) = 0;
  virtual int set_idle_interval(int32_t ms) = 0;
  virtual int set_idle_sleep(int32_t ms) = 0;

  virtual SL_Seda_IStage* get_stage() = 0;
  virtual int get_thread_index() = 0;
};
