/*
 * A timer queue in which every timer gets the interval given to open, and whose timer events carry
 * the queue's index.
 */
#include "socketlayer/SL_Seda_LRUTimerQueue.h"

int SL_Seda_LRUTimerQueue::open(int count, uint32_t interval_ms, SL_Seda_IStageHandler* handler, int index) {
  int result = SL_Seda_TimerQueue::open(count, interval_ms, handler, index);
  if (result == 0) {
    interval_ms_ = interval_ms;
    index_ = index;
  }
  return result;
}

SL_Seda_Timer* SL_Seda_LRUTimerQueue::set_timer(uint32_t, int32_t user1, int32_t user2) {
  return arm(interval_ms_, user1, user2);
}

void SL_Seda_LRUTimerQueue::insert_active(SL_Seda_Timer* timer) {
  // The front holds the latest due time, and a fresh start on the shared interval is never
  // earlier, so no search is needed.
  link_before(active_timers_, active_timers_.front, timer);
}
