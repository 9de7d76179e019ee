/*
 * Tests the two timer queues without a stage thread. SL_Seda_TimerQueue gives each timer its own
 * interval, while SL_Seda_LRUTimerQueue gives every timer the queue's interval. A ManualClock
 * stands in for time, and the fixture's advance moves it and calls expire on both queues, as a
 * stage thread's pass would. Each expired timer reaches RecordingHandler as a SEDA_EVENT_TIMER
 * event. Through on_event the handler can cancel, restart, set or reopen from inside the delivery.
 * The tests fix the delivery order, exact due times, and the free and active counts of a
 * ten-record queue.
 */
#include "socketlayer/SL_Seda_IStageHandler.h"
#include "socketlayer/SL_Seda_LRUTimerQueue.h"
#include "socketlayer/SL_Seda_TimerQueue.h"

#include "platform/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// index is the queue index carried by the event; at is the clock time at delivery.
struct Delivery {
  int32_t index;
  SL_Seda_Timer* timer;
  int32_t user1;
  uint64_t at;
};

// Records each timer event with the clock time, and lets a test act from
// inside the delivery as a stage handler would.
class RecordingHandler : public SL_Seda_StageHandler {
 public:
  explicit RecordingHandler(const platform::ManualClock& clock) : clock_(clock) {}

  int handle_event(SL_Seda_Event* event) override {
    EXPECT_EQ(event->type, SEDA_EVENT_TIMER);
    EXPECT_EQ(event->length, SEDA_EVENT_TIMER_LENGTH);
    SL_Seda_Timer* timer = sl_seda_timer_event_timer(event);
    // While its event is delivered the timer is still the handler's.
    EXPECT_TRUE(timer->active());
    // The record is logged before on_event runs, so a hook that cancels or restarts sees its
    // delivery already counted.
    deliveries.push_back({sl_seda_timer_event_index(event), timer, timer->user1(), clock_.now_ms()});
    if (on_event) {
      on_event(timer);
    }
    return 0;
  }

  std::vector<int32_t> users() const {
    std::vector<int32_t> u;
    for (const Delivery& d : deliveries) {
      u.push_back(d.user1);
    }
    return u;
  }

  std::vector<Delivery> deliveries;
  std::function<void(SL_Seda_Timer*)> on_event;

 private:
  // Held by reference, so the clock must outlive the handler; the fixture declares it first.
  const platform::ManualClock& clock_;
};

class SedaTimer : public testing::Test {
 protected:
  SedaTimer() {
    plain.set_clock(&clock);
    lru.set_clock(&clock);
    // Both queues hold ten records. The plain queue's interval argument 0 and index 123 play no
    // part in delivery, while the LRU queue's 15000 is the interval of all its timers.
    EXPECT_EQ(plain.open(10, 0, &handler, 123), 0);
    EXPECT_EQ(lru.open(10, 15000, &handler, 0), 0);
  }

  // Moves the clock and lets both queues deliver, as a stage thread's pass does.
  void advance(uint64_t ms) {
    clock.advance(ms);
    plain.expire(clock.now_ms());
    lru.expire(clock.now_ms());
  }

  platform::ManualClock clock{1'000'000};
  RecordingHandler handler{clock};
  SL_Seda_TimerQueue plain;
  SL_Seda_LRUTimerQueue lru;
};

}  // namespace

TEST_F(SedaTimer, LruQueueHandsOutItsTimersThenNull) {
  std::vector<SL_Seda_Timer*> timers;
  for (int i = 0; i < 11; ++i) {
    // The eleventh set on a ten-record queue finds the free list empty.
    timers.push_back(lru.set_timer(0, i, 0));
  }
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(timers[size_t(i)], nullptr) << i;
    EXPECT_EQ(timers[size_t(i)]->interval_ms(), 15000u) << "the queue's interval, not the argument";
  }
  EXPECT_EQ(timers[10], nullptr);
  EXPECT_EQ(lru.free_count(), 0);
  EXPECT_EQ(lru.active_count(), 10);
}

TEST_F(SedaTimer, EventsCarryTheQueueIndex) {
  plain.set_timer(5, 1, 0);
  lru.set_timer(0, 2, 0);
  advance(15000);
  ASSERT_EQ(handler.deliveries.size(), 2u);
  // Any plain timer due in the same advance is delivered before the LRU one, because advance
  // expires the plain queue first.
  EXPECT_EQ(handler.deliveries[0].index, -1) << "the plain queue ignores the index it was opened with";
  EXPECT_EQ(handler.deliveries[1].index, 0);
}

TEST_F(SedaTimer, DeliveryOrder) {
  struct Step {
    bool use_lru;
    uint32_t interval;
    uint64_t advance_before;  // clock moved before this timer is set
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<int32_t> order;  // user1 of each step, in delivery order
  };
  // Plain timers go by due time, and among equal due times the latest set comes first. LRU timers
  // go in the order set. In the third case step 0 is due at t+100 and step 1, set at t+60 with 30,
  // at t+90, so user 1 leads.
  const Case cases[] = {
      {"plain: earlier due first", {{false, 100, 0}, {false, 50, 0}}, {1, 0}},
      {"plain: equal due, latest set first", {{false, 30, 0}, {false, 30, 0}, {false, 30, 0}}, {2, 1, 0}},
      {"plain: later set but due earlier", {{false, 100, 0}, {false, 30, 60}}, {1, 0}},
      {"lru: equal due, first set first", {{true, 0, 0}, {true, 0, 0}, {true, 0, 0}}, {0, 1, 2}},
      {"lru: set in turn", {{true, 0, 0}, {true, 0, 5}, {true, 0, 5}}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    handler.deliveries.clear();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      clock.advance(c.steps[i].advance_before);
      SL_Seda_TimerQueue& q = c.steps[i].use_lru ? lru : plain;
      ASSERT_NE(q.set_timer(c.steps[i].interval, int32_t(i), 0), nullptr);
    }
    // 20000 ms covers every due time in every case, so all steps are delivered.
    advance(20000);
    EXPECT_EQ(handler.users(), c.order) << c.what;
    EXPECT_EQ(plain.active_count() + lru.active_count(), 0) << c.what;
  }
}

TEST_F(SedaTimer, DueTimesAreMetExactly) {
  plain.set_timer(0, 7, 0);
  plain.expire(clock.now_ms());
  // An interval of 0 is due at the very time it was set.
  ASSERT_EQ(handler.deliveries.size(), 1u) << "interval 0 expires at the next expire";

  plain.set_timer(100, 8, 0);
  advance(99);
  EXPECT_EQ(handler.deliveries.size(), 1u);
  // A timer set at t with 100 is due when the clock reaches t+100, not before.
  advance(1);
  ASSERT_EQ(handler.deliveries.size(), 2u);
  EXPECT_EQ(handler.deliveries[1].user1, 8);
}

TEST_F(SedaTimer, CancelAndRestartOnlyActiveTimers) {
  SL_Seda_Timer* t = plain.set_timer(100, 1, 0);
  EXPECT_EQ(plain.cancel_timer(t), 0);
  EXPECT_EQ(plain.cancel_timer(t), -1);
  EXPECT_EQ(plain.restart_timer(t), -1);
  // Null is accepted by cancel and restart and returns 0; only a non-null timer that is not active
  // in this queue gets -1.
  EXPECT_EQ(plain.cancel_timer(nullptr), 0);
  EXPECT_EQ(plain.restart_timer(nullptr), 0);
  advance(1000);
  EXPECT_TRUE(handler.deliveries.empty()) << "a cancelled timer never fires";

  SL_Seda_Timer* u = lru.set_timer(0, 2, 0);
  advance(15000);
  ASSERT_EQ(handler.deliveries.size(), 1u);
  EXPECT_EQ(lru.cancel_timer(u), -1) << "after its event was delivered";
  EXPECT_EQ(lru.restart_timer(u), -1);

  SL_Seda_Timer* other = lru.set_timer(0, 3, 0);
  EXPECT_EQ(plain.cancel_timer(other), -1) << "a timer of another queue";
  EXPECT_EQ(plain.restart_timer(other), -1);
  // A refused cancel from the wrong queue leaves the timer running in its own.
  EXPECT_TRUE(other->active());
}

TEST_F(SedaTimer, RestartShortlyBeforeDueMovesTheWholeInterval) {
  SL_Seda_Timer* a = lru.set_timer(0, 41, 42);
  SL_Seda_Timer* b = lru.set_timer(0, 51, 52);
  advance(14990);
  uint64_t restarted_at = clock.now_ms();
  ASSERT_EQ(lru.restart_timer(a), 0);
  // At t+15000, b falls due while a now waits until 15000 ms after its restart.
  advance(10);
  ASSERT_EQ(handler.users(), std::vector<int32_t>{51}) << "b keeps its time, a does not";
  advance(14989);
  EXPECT_EQ(handler.deliveries.size(), 1u);
  advance(1);
  ASSERT_EQ(handler.deliveries.size(), 2u);
  EXPECT_EQ(handler.deliveries[1].timer, a);
  // a was set at t, restarted at t+14990 and delivered at t+29990.
  EXPECT_EQ(handler.deliveries[1].at, restarted_at + 15000);
  EXPECT_EQ(handler.deliveries[1].user1, 41);
  (void)b;
}

// Chosen rule: an expired timer goes back to the free list after its handler
// returns. So a timer set from the handler is another record, and the expired
// record is at the front of the free list for the next set_timer.
TEST_F(SedaTimer, ExpiredRecordReturnsToFreeListAfterTheHandler) {
  SL_Seda_Timer* first = lru.set_timer(0, 1, 0);
  SL_Seda_Timer* second = nullptr;
  handler.on_event = [&](SL_Seda_Timer* expiring) {
    // Ten records minus the expiring one and the one just set leave 8 free before this set and 9
    // after it... the expiring record has not been returned yet.
    EXPECT_EQ(lru.free_count(), 9) << "not yet back while the handler runs";
    second = lru.set_timer(0, 2, 0);
    EXPECT_NE(second, expiring);
    handler.on_event = nullptr;
  };
  advance(15000);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(first->active());
  EXPECT_EQ(lru.free_count(), 9);
  // The record freed last is handed out first.
  EXPECT_EQ(lru.set_timer(0, 3, 0), first) << "the free list is last-in first-out";

  advance(15000);
  EXPECT_EQ(handler.users(), (std::vector<int32_t>{1, 2, 3}));
  // second was set during first's delivery at the same clock time, so it falls due exactly one
  // interval later.
  EXPECT_EQ(handler.deliveries[1].at, handler.deliveries[0].at + 15000);
}

TEST_F(SedaTimer, HandlerMayCancelTheTimerBeingDelivered) {
  SL_Seda_Timer* t = plain.set_timer(10, 1, 0);
  plain.set_timer(10, 2, 0);
  handler.on_event = [&](SL_Seda_Timer* expiring) {
    if (expiring == t) {
      EXPECT_EQ(plain.cancel_timer(expiring), 0);
      EXPECT_EQ(plain.cancel_timer(expiring), -1);
    }
  };
  advance(10);
  // Both are due at the same time, so the later-set timer 2 is delivered first. Cancelling t
  // inside its own delivery returns 0 once, and it is still freed only once, leaving 10 free.
  EXPECT_EQ(handler.users(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(plain.free_count(), 10);
  EXPECT_EQ(plain.active_count(), 0);
  // The lists must still be intact: every record can be handed out once.
  std::vector<SL_Seda_Timer*> all;
  // Draining the queue checks that the lists hold ten distinct records, none lost or duplicated.
  while (SL_Seda_Timer* x = plain.set_timer(1, 0, 0)) {
    all.push_back(x);
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()) - all.begin(), 10);
}

TEST_F(SedaTimer, HandlerMayRestartTheTimerBeingDelivered) {
  SL_Seda_Timer* tick = lru.set_timer(0, 9, 0);
  // Restarting inside the delivery keeps the same record active for the next interval instead of
  // returning it to the free list.
  handler.on_event = [&](SL_Seda_Timer* expiring) { EXPECT_EQ(lru.restart_timer(expiring), 0); };
  for (int i = 0; i < 4; ++i) {
    advance(15000);
  }
  ASSERT_EQ(handler.deliveries.size(), 4u) << "a periodic tick from one record";
  for (const Delivery& d : handler.deliveries) {
    EXPECT_EQ(d.timer, tick);
  }
  EXPECT_TRUE(tick->active());
  EXPECT_EQ(lru.active_count(), 1);
  EXPECT_EQ(lru.free_count(), 9);
}

TEST_F(SedaTimer, HandlerRearmingAZeroIntervalTimerWaitsForTheNextPass) {
  // The new timer is due at once and lands behind the one being delivered;
  // it must neither be retired in its place nor loop this pass forever.
  plain.set_timer(0, 1, 0);
  handler.on_event = [&](SL_Seda_Timer*) { plain.set_timer(0, 2, 0); };
  // The re-armed timer is active but waits for the next expire call.
  plain.expire(clock.now_ms());
  EXPECT_EQ(handler.users(), std::vector<int32_t>{1});
  EXPECT_EQ(plain.active_count(), 1);
  EXPECT_EQ(plain.free_count(), 9);
  plain.expire(clock.now_ms());
  EXPECT_EQ(handler.users(), (std::vector<int32_t>{1, 2}));
}

TEST_F(SedaTimer, HandlerCancellingAnotherDueTimerSuppressesIt) {
  plain.set_timer(10, 1, 0);
  SL_Seda_Timer* later = plain.set_timer(20, 2, 0);
  // Both timers are due within one expire call; cancelling later while timer 1 is delivered stops
  // its delivery and returns its record.
  handler.on_event = [&](SL_Seda_Timer*) { plain.cancel_timer(later); };
  advance(50);
  EXPECT_EQ(handler.users(), std::vector<int32_t>{1});
  EXPECT_EQ(plain.free_count(), 10);
}

TEST_F(SedaTimer, QueueCannotBeReopenedFromItsOwnDelivery) {
  plain.set_timer(0, 1, 0);
  handler.on_event = [&](SL_Seda_Timer*) {
    // While its own delivery runs, the queue refuses both open and close with -1.
    EXPECT_EQ(plain.open(3, 0, &handler, -1), -1);
    EXPECT_EQ(plain.close(), -1);
  };
  plain.expire(clock.now_ms());
  EXPECT_EQ(plain.timer_count(), 10);
  // Once expire has returned, the same queue can be reopened with a different record count.
  EXPECT_EQ(plain.open(3, 0, &handler, -1), 0);
  EXPECT_EQ(plain.timer_count(), 3);
}

TEST_F(SedaTimer, NoWrapAfterThirtyTwoBits) {
  // Where a 32-bit millisecond count wraps, the 64-bit clock goes on.
  clock.set((uint64_t(1) << 32) - 5);
  SL_Seda_Timer* before_wrap = lru.set_timer(0, 1, 0);
  advance(10);
  lru.set_timer(0, 2, 0);
  advance(14990);
  EXPECT_EQ(handler.users(), std::vector<int32_t>{1});
  EXPECT_EQ(handler.deliveries[0].timer, before_wrap);
  advance(10);
  EXPECT_EQ(handler.users(), (std::vector<int32_t>{1, 2}));
  EXPECT_GT(handler.deliveries[1].at, uint64_t(1) << 32);
}

TEST(SedaTimerQueue, WithoutHandlerTimersStillExpireAndFree) {
  platform::ManualClock clock;
  SL_Seda_TimerQueue q;
  q.set_clock(&clock);
  // A queue with no handler still expires and frees its timers.
  ASSERT_EQ(q.open(2, 0, nullptr, -1), 0);
  SL_Seda_Timer* t = q.set_timer(5, 0, 0);
  clock.advance(5);
  q.expire(clock.now_ms());
  EXPECT_FALSE(t->active());
  EXPECT_EQ(q.free_count(), 2);
  EXPECT_EQ(q.open(-1, 0, nullptr, -1), -1);
  // A negative record count is refused, and the queue keeps its two records.
  EXPECT_EQ(q.timer_count(), 2) << "a refused open changes nothing";
}
