#pragma once

#include <cstdint>

class SL_Seda_TimerQueue;

// One timer record of a timer queue. Records are preallocated by the queue
// and handed out again after expiry or cancellation, so a pointer stays the
// caller's only while the timer is active.
class SL_Seda_Timer {
 public:
  virtual ~SL_Seda_Timer() = default;

  // Called on expiry by a queue that has no stage handler.
  virtual int handle_timeout() { return 0; }

  int32_t user1() const { return user1_; }
  int32_t user2() const { return user2_; }
  uint64_t due_ms() const { return due_ms_; }
  uint32_t interval_ms() const { return interval_ms_; }
  bool active() const { return active_; }

 private:
  friend class SL_Seda_TimerQueue;

  int32_t user1_ = 0;
  int32_t user2_ = 0;
  uint64_t due_ms_ = 0;
  uint32_t interval_ms_ = 0;
  SL_Seda_Timer* next_ = nullptr;  // towards the back of its list
  SL_Seda_Timer* prev_ = nullptr;  // towards the front
  bool active_ = false;
  // Queue-wide count at the last start; tells expiry whether a timer was
  // started, restarted or handed out again while its own event was delivered.
  uint64_t arm_seq_ = 0;
};
