#pragma once

#include "socketlayer/SL_Seda_TimerQueue.h"

// Timers that all share one interval: started and restarted timers go to the
// front, so the list stays in due order without a search, and among equal due
// times the one started first expires first.
class SL_Seda_LRUTimerQueue : public SL_Seda_TimerQueue {
 public:
  int open(int count, uint32_t interval_ms, SL_Seda_IStageHandler* handler, int index);

  // The interval argument is ignored: every timer runs for the queue's interval.
  SL_Seda_Timer* set_timer(uint32_t ignored, int32_t user1, int32_t user2) override;

  uint32_t interval_ms() const { return interval_ms_; }
  int32_t index() const { return index_; }

 protected:
  void insert_active(SL_Seda_Timer* timer) override;
  int32_t event_index() const override { return index_; }

 private:
  uint32_t interval_ms_ = 0;
  int32_t index_ = -1;
};
