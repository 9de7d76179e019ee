#include "socketlayer/SL_Seda_TimerQueue.h"

#include "platform/Clock.h"
#include "socketlayer/SL_Seda_Event.h"
#include "socketlayer/SL_Seda_IStageHandler.h"
#include "socketlayer/SL_System.h"

#include <functional>
#include <new>

SL_Seda_TimerQueue::SL_Seda_TimerQueue() = default;

SL_Seda_TimerQueue::~SL_Seda_TimerQueue() = default;

uint64_t SL_Seda_TimerQueue::now() const { return clock_ != nullptr ? clock_->now_ms() : sl_timer_ms(); }

int SL_Seda_TimerQueue::open(int count, uint32_t, SL_Seda_IStageHandler* handler, int) {
  // Freeing the records under the loop that delivers them would leave it
  // walking freed memory.
  if (expiring_ || count < 0) {
    return -1;
  }
  std::unique_ptr<SL_Seda_Timer[]> timers(new (std::nothrow) SL_Seda_Timer[size_t(count)]);
  if (!timers) {
    return -1;
  }
  close();
  timers_ = std::move(timers);
  count_ = count;
  for (int i = 0; i < count; ++i) {
    link_before(free_timers_, free_timers_.front, &timers_[size_t(i)]);
  }
  free_count_ = count;
  handler_ = handler;
  return 0;
}

int SL_Seda_TimerQueue::close() {
  if (expiring_) {
    return -1;
  }
  timers_.reset();
  count_ = 0;
  free_timers_ = List{};
  active_timers_ = List{};
  free_count_ = active_count_ = 0;
  handler_ = nullptr;
  return 0;
}

bool SL_Seda_TimerQueue::owns(const SL_Seda_Timer* timer) const {
  std::less_equal<const SL_Seda_Timer*> le;
  std::less<const SL_Seda_Timer*> lt;
  return count_ > 0 && le(timers_.get(), timer) && lt(timer, timers_.get() + count_);
}

void SL_Seda_TimerQueue::link_before(List& list, SL_Seda_Timer* before, SL_Seda_Timer* timer) {
  timer->next_ = before;
  timer->prev_ = before != nullptr ? before->prev_ : list.back;
  if (timer->prev_ != nullptr) {
    timer->prev_->next_ = timer;
  } else {
    list.front = timer;
  }
  if (before != nullptr) {
    before->prev_ = timer;
  } else {
    list.back = timer;
  }
}

void SL_Seda_TimerQueue::unlink(List& list, SL_Seda_Timer* timer) {
  (timer->prev_ != nullptr ? timer->prev_->next_ : list.front) = timer->next_;
  (timer->next_ != nullptr ? timer->next_->prev_ : list.back) = timer->prev_;
  timer->next_ = timer->prev_ = nullptr;
}

void SL_Seda_TimerQueue::start(SL_Seda_Timer* timer) {
  timer->due_ms_ = now() + timer->interval_ms_;
  timer->active_ = true;
  timer->arm_seq_ = ++arm_seq_;
  insert_active(timer);
  ++active_count_;
}

SL_Seda_Timer* SL_Seda_TimerQueue::arm(uint32_t interval_ms, int32_t user1, int32_t user2) {
  SL_Seda_Timer* timer = free_timers_.front;
  if (timer == nullptr) {
    return nullptr;
  }
  unlink(free_timers_, timer);
  --free_count_;
  timer->user1_ = user1;
  timer->user2_ = user2;
  timer->interval_ms_ = interval_ms;
  start(timer);
  return timer;
}

SL_Seda_Timer* SL_Seda_TimerQueue::set_timer(uint32_t interval_ms, int32_t user1, int32_t user2) {
  return arm(interval_ms, user1, user2);
}

void SL_Seda_TimerQueue::insert_active(SL_Seda_Timer* timer) {
  // Walk past every timer due at the same time or later: among equal due
  // times the newest ends nearest the back and expires first.
  SL_Seda_Timer* at = active_timers_.front;
  while (at != nullptr && at->due_ms_ >= timer->due_ms_) {
    at = at->next_;
  }
  link_before(active_timers_, at, timer);
}

void SL_Seda_TimerQueue::release(SL_Seda_Timer* timer) {
  unlink(active_timers_, timer);
  --active_count_;
  timer->user1_ = timer->user2_ = 0;
  timer->due_ms_ = 0;
  timer->interval_ms_ = 0;
  timer->active_ = false;
  link_before(free_timers_, free_timers_.front, timer);
  ++free_count_;
}

int SL_Seda_TimerQueue::cancel_timer(SL_Seda_Timer* timer) {
  if (timer == nullptr) {
    return 0;
  }
  if (!owns(timer) || !timer->active_) {
    return -1;
  }
  release(timer);
  return 0;
}

int SL_Seda_TimerQueue::restart_timer(SL_Seda_Timer* timer) {
  if (timer == nullptr) {
    return 0;
  }
  if (!owns(timer) || !timer->active_) {
    return -1;
  }
  unlink(active_timers_, timer);
  --active_count_;
  start(timer);
  return 0;
}

void SL_Seda_TimerQueue::deliver(SL_Seda_Timer* timer) {
  if (handler_ == nullptr) {
    timer->handle_timeout();
    return;
  }
  SL_Seda_EventRecord<SEDA_EVENT_TIMER_LENGTH> event{};
  event.head.type = SEDA_EVENT_TIMER;
  event.head.length = SEDA_EVENT_TIMER_LENGTH;
  sl_seda_event_put(&event.head, 0, event_index());
  sl_seda_event_put(&event.head, 4, timer);
  handler_->handle_event(&event.head);
}

void SL_Seda_TimerQueue::expire(uint64_t t) {
  if (expiring_) {
    return;  // a handler cannot make the queue deliver from inside a delivery
  }
  expiring_ = true;
  const uint64_t started_before = arm_seq_;
  SL_Seda_Timer* timer = active_timers_.back;
  while (timer != nullptr && timer->due_ms_ <= t) {
    if (timer->arm_seq_ > started_before) {
      timer = timer->prev_;  // started during this pass: the next pass delivers it
      continue;
    }
    const uint64_t seq = timer->arm_seq_;
    deliver(timer);
    // The handler may have cancelled this timer (it is free already),
    // restarted it, or been handed the same record again by set_timer;
    // only a timer it left alone is retired here, found by identity.
    if (timer->active_ && timer->arm_seq_ == seq) {
      release(timer);
    }
    timer = active_timers_.back;
  }
  expiring_ = false;
}
