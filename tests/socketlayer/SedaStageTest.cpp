/*
 * Tests a threaded event stage. Events pushed to the stage land in bounded per-thread rings, and a
 * stage thread's TestHandler logs them into one Recorder, which it reaches through g_recorder.
 * Most tests swap in a CountingClock moved by hand and use let_thread_pass, which waits on the
 * clock's read count rather than sleeping. That lets them check exactly when timer checks, idle
 * signals and keep-alive ticks happen. Gate holds a stage thread inside one handler call, so ring
 * capacity and close behaviour can be observed. The fixture sets g_recorder before any stage opens
 * and clears it only after closing its stage.
 */
#include "socketlayer/SL_Seda_Stage.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A clock the test moves by hand and that counts how often the stage thread
// looked at it, so a test knows the thread has made passes without sleeping
// for a guessed time.
class CountingClock : public platform::Clock {
 public:
  // Every read is counted, so reads() grows only while some stage thread is polling time; the
  // counter is mutable because this override is const.
  uint64_t now_ms() const override {
    reads_.fetch_add(1, std::memory_order_acq_rel);
    return now_.load(std::memory_order_acquire);
  }
  void advance(uint64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }
  uint64_t peek() const { return now_.load(std::memory_order_acquire); }
  uint64_t reads() const { return reads_.load(std::memory_order_acquire); }

 private:
  // KeepAliveTimerSurvivesThe32BitWrap subtracts this starting value when it moves the clock to
  // just below 2^32.
  std::atomic<uint64_t> now_{5'000'000};
  mutable std::atomic<uint64_t> reads_{0};
};

// Polls pred once a millisecond against real steady time for up to twenty seconds. It returns
// false on timeout, so the caller's ASSERT_TRUE fails instead of the test hanging.
template <class Pred>
bool eventually(Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until the stage thread has read the clock n more times: by then it
// has completed at least one whole pass after the call.
void let_thread_pass(const CountingClock& clock, uint64_t n = 6) {
  // The target is fixed before waiting, so reads made earlier do not count. The ASSERT_TRUE
  // returns only from this helper on timeout; the failure is still recorded for the test.
  uint64_t target = clock.reads() + n;
  ASSERT_TRUE(eventually([&] { return clock.reads() >= target; }));
}

class TestHandler;

// What the stage threads of a test saw; shared because each stage thread
// default-constructs its own handler.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> log;  // "E<n>@<thread>", "T<queue>", "I"
  // Clock time at each idle signal, or 0 when no clock was given.
  std::vector<uint64_t> idle_times;
  // Called on the stage thread after the entry is logged, so a hook that blocks leaves the entry
  // visible.
  std::function<void(TestHandler&, SL_Seda_Event*)> on_event;
  std::function<void(TestHandler&)> on_open;
  const CountingClock* clock = nullptr;

  void add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(std::move(entry));
  }
  // Idle entries are filtered out because how many occur depends on timing, while the order of the
  // others is what tests compare.
  std::vector<std::string> entries_without_idle() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    for (auto& e : log) {
      if (e != "I") {
        out.push_back(e);
      }
    }
    return out;
  }
  size_t count(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex);
    return size_t(std::count(log.begin(), log.end(), entry));
  }
  size_t idle_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return idle_times.size();
  }
};

// Stage threads default-construct their handlers, so the recorder cannot be passed in; the fixture
// points this at its member for the test's lifetime.
Recorder* g_recorder = nullptr;

class TestHandler : public SL_Seda_StageHandler {
 public:
  // Runs on the stage thread once it starts: AnIdleThreadSleepsUntilItsTimerFallsDue reads the
  // thread id here, and other tests open timer queues here.
  int handle_open() override {
    if (g_recorder->on_open) {
      g_recorder->on_open(*this);
    }
    return 0;
  }

  // Idle entries are written under the mutex together with their time, so log and idle_times stay
  // in step. Timer events log their queue index, "T-1" for the plain queue and "T0" for the first
  // LRU queue. Other events log type and thread index, e.g. type 1002 handled by thread 0 gives
  // "E1002@0".
  int handle_event(SL_Seda_Event* event) override {
    Recorder& r = *g_recorder;
    if (event->type == SEDA_EVENT_IDLE) {
      std::lock_guard<std::mutex> lock(r.mutex);
      r.log.push_back("I");
      r.idle_times.push_back(r.clock != nullptr ? r.clock->peek() : 0);
    } else if (event->type == SEDA_EVENT_TIMER) {
      r.add("T" + std::to_string(sl_seda_timer_event_index(event)));
    } else {
      r.add("E" + std::to_string(event->type) + "@" + std::to_string(stage_thread_->get_thread_index()));
    }
    if (r.on_event) {
      r.on_event(*this, event);
    }
    return 0;
  }
};

// An event with no payload: length 0.
SL_Seda_Event plain_event(int32_t type) { return SL_Seda_Event{type, 0}; }

// Blocks the stage thread inside one handler call until the test opens it.
struct Gate {
  std::atomic<bool> entered{false};
  std::atomic<bool> open{false};
  // entered is set before spinning, so the test can see that the stage thread is inside the
  // handler.
  void pass() {
    entered = true;
    while (!open) {
      std::this_thread::yield();
    }
  }
};

class SedaStage : public testing::Test {
 protected:
  SedaStage() { g_recorder = &recorder; }
  // The stage is closed first because its threads still dereference g_recorder while they run.
  ~SedaStage() override {
    stage.close();
    g_recorder = nullptr;
  }

  // Declared before the stage: its threads read the clock until they are joined.
  CountingClock clock;
  Recorder recorder;
  SL_Seda_Stage<TestHandler> stage;
};

}  // namespace

// Arguments as used across these tests: thread count, ring capacity, largest event size with its
// head, then a fourth setting.
TEST_F(SedaStage, OpenWithNoThreadsMakesOne) {
  EXPECT_EQ(stage.open(0, 100, 64, 1), 0);
  EXPECT_EQ(stage.thread_count(), 1);
  EXPECT_EQ(stage.thread(0)->get_stage(), &stage);
  EXPECT_EQ(stage.close(), 0);
  EXPECT_EQ(stage.thread_count(), 0);
  SL_Seda_Event e = plain_event(10);
  EXPECT_EQ(stage.push_event(&e, 0), -1) << "a closed stage takes nothing";
}

TEST_F(SedaStage, ThreadChoice) {
  struct Case {
    int threads;
    std::vector<int> asked;
    std::vector<int> chosen;
  };
  // Any hint outside 0..threads-1 falls back to a round-robin counter that only such hints
  // advance. The third case traces as 3 to 0, -7 to 1, 1 kept, -1 to 2, 2 kept.
  const Case cases[] = {
      {1, {-1, 3, -7, 5, 0}, {0, 0, 0, 0, 0}},
      {3, {-1, -1, -1, -1}, {0, 1, 2, 0}},
      {3, {3, -7, 1, -1, 2}, {0, 1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    SL_Seda_Stage<TestHandler> s;
    s.open(c.threads, 100, 64, 1);
    // Only the threads of s can write the log here and none have been pushed to yet, so it is
    // cleared without the lock.
    recorder.log.clear();
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.asked.size(); ++i) {
      SL_Seda_Event e = plain_event(100 + int32_t(i));
      EXPECT_EQ(s.push_event(&e, c.asked[i]), c.chosen[i]) << c.threads << " threads, push " << i;
      expected.push_back("E" + std::to_string(100 + i) + "@" + std::to_string(c.chosen[i]));
    }
    // Events on different threads are handled concurrently, so both lists are sorted before
    // comparing.
    ASSERT_TRUE(eventually([&] { return recorder.entries_without_idle().size() == expected.size(); }));
    auto seen = recorder.entries_without_idle();
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << "each event reached the thread that was reported";
    s.close();
  }
}

TEST_F(SedaStage, FullRingRefusesUntilAnEventWasHandled) {
  Gate gate;
  recorder.on_event = [&](TestHandler&, SL_Seda_Event* e) {
    if (e->type == 1001) {
      gate.pass();
    }
  };
  // A ring of two slots on a single thread.
  stage.open(1, 2, 64, 1);
  SL_Seda_Event a = plain_event(1001), b = plain_event(1002), c = plain_event(1003);
  ASSERT_EQ(stage.push_event(&a, -1), 0);
  // Event a is now held in the handler, so it still occupies one of the two slots.
  ASSERT_TRUE(eventually([&] { return gate.entered.load(); }));
  EXPECT_EQ(stage.push_event(&b, -1), 0);
  EXPECT_EQ(stage.push_event(&c, -1), -1) << "the event being handled still holds its slot";
  gate.open = true;
  // Once b has been handled, slots have been freed and c fits.
  ASSERT_TRUE(eventually([&] { return recorder.count("E1002@0") == 1; }));
  EXPECT_EQ(stage.push_event(&c, -1), 0);
  ASSERT_TRUE(eventually([&] { return recorder.count("E1003@0") == 1; }));
  EXPECT_EQ(recorder.entries_without_idle(), (std::vector<std::string>{"E1001@0", "E1002@0", "E1003@0"}));
  stage.close();
}

// Event 1001 arms a zero-interval timer and then blocks in the gate while 24 more events queue.
// That way the ring is never empty before the tenth event. The timers armed by 1001, 1011 and 1021
// are therefore delivered after events 10, 20 and 25, the last because the ring empties.
TEST_F(SedaStage, TimersAreCheckedAfterEveryTenEventsAndWhenEmpty) {
  Gate gate;
  recorder.on_open = [](TestHandler& h) { h.stage_thread()->open_timer_queue(4); };
  recorder.on_event = [&](TestHandler& h, SL_Seda_Event* e) {
    if (e->type == 1) {
      return;
    }
    if (e->type == 1 + 1000 || e->type == 11 + 1000 || e->type == 21 + 1000) {
      // Due at once: delivered at the next timer check.
      ASSERT_NE(h.stage_thread()->set_timer(0, e->type, 0), nullptr);
    }
    if (e->type == 1 + 1000) {
      gate.pass();
    }
  };
  stage.set_clock(&clock);
  stage.open(1, 100, 64, 1);
  for (int i = 1; i <= 25; ++i) {
    SL_Seda_Event e = plain_event(1000 + i);
    ASSERT_EQ(stage.push_event(&e, 0), 0);
    if (i == 1) {
      // Waiting here keeps the thread inside event 1001 until all later events are queued.
      ASSERT_TRUE(eventually([&] { return gate.entered.load(); }));
    }
  }
  gate.open = true;
  ASSERT_TRUE(eventually([&] { return recorder.count("T-1") == 3; }));
  std::vector<std::string> expected;
  for (int i = 1; i <= 25; ++i) {
    expected.push_back("E" + std::to_string(1000 + i) + "@0");
    if (i == 10 || i == 20 || i == 25) {
      expected.push_back("T-1");
    }
  }
  EXPECT_EQ(recorder.entries_without_idle(), expected);
  stage.close();
}

TEST_F(SedaStage, IdleSignalOnceAnIntervalOfEmptiness) {
  recorder.clock = &clock;
  stage.set_clock(&clock);
  const uint64_t start = clock.peek();
  stage.open(1, 100, 64, 1);
  // Lets the thread start and take its first reading of start before the clock moves.
  let_thread_pass(clock);

  clock.advance(999);
  let_thread_pass(clock);
  EXPECT_EQ(recorder.idle_count(), 0u) << "not before one whole interval";
  clock.advance(1);
  ASSERT_TRUE(eventually([&] { return recorder.idle_count() == 1; }));
  // The interval is counted from the thread's start: 5,000,000 + 1000.
  EXPECT_EQ(recorder.idle_times[0], start + 1000);

  // A steady stream of events keeps the thread from ever being idle long enough.
  for (int i = 0; i < 10; ++i) {
    clock.advance(600);
    SL_Seda_Event e = plain_event(2000 + i);
    ASSERT_EQ(stage.push_event(&e, 0), 0);
    ASSERT_TRUE(eventually([&] { return recorder.count("E" + std::to_string(2000 + i) + "@0") == 1; }));
    let_thread_pass(clock);
  }
  EXPECT_EQ(recorder.idle_count(), 1u);

  // With no events, one signal arrives per further 1000 ms.
  clock.advance(1000);
  ASSERT_TRUE(eventually([&] { return recorder.idle_count() == 2; }));
  clock.advance(1000);
  ASSERT_TRUE(eventually([&] { return recorder.idle_count() == 3; }));
}

TEST_F(SedaStage, IdleSettingsAreTakenWhenTheThreadStarts) {
  recorder.clock = &clock;
  SL_Seda_StageThread<TestHandler> off(&stage, 0, 10, 64, &clock);
  off.set_idle_signal(false);
  ASSERT_EQ(off.start(), 0);
  // A second start of a running thread is refused with 1.
  EXPECT_EQ(off.start(), 1);
  // With the idle signal turned off before start, even 5000 ms of emptiness produces nothing.
  let_thread_pass(clock);
  clock.advance(5000);
  let_thread_pass(clock);
  EXPECT_EQ(recorder.idle_count(), 0u);
  off.stop();
  off.join();

  SL_Seda_StageThread<TestHandler> quick(&stage, 0, 10, 64, &clock);
  quick.set_idle_interval(200);
  quick.set_idle_sleep(0);
  ASSERT_EQ(quick.start(), 0);
  let_thread_pass(clock);
  uint64_t begun = clock.peek();
  quick.set_idle_interval(100000);  // too late for the running thread
  clock.advance(200);
  ASSERT_TRUE(eventually([&] { return recorder.idle_count() == 1; }));
  // The idle time is begun + 200, so the interval in force is the 200 read at start.
  EXPECT_EQ(recorder.idle_times[0], begun + 200);
  quick.stop();
  quick.join();
}

// The waits of one thread of this process that have ended so far (its
// voluntary context switches).
long ThreadWaits(pid_t tid) {
  // Linux-only; this returns -1 if the file cannot be read or lacks the line.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
  return -1;
}

// On the real clock an idle stage thread sleeps until its first timer (or
// its idle signal) falls due: looking for work every millisecond kept each
// stage of an idle program awake a thousand times a second. An event pushed
// meanwhile is handled at once all the same, and the timer comes when due.
TEST_F(SedaStage, AnIdleThreadSleepsUntilItsTimerFallsDue) {
  std::atomic<pid_t> tid{0};
  recorder.on_open = [&](TestHandler& h) {
    h.stage_thread()->open_timer_queue(1);
    // A 900 ms timer set at thread start is the thread's only reason to wake.
    h.stage_thread()->set_timer(900, 0, 0);
    tid = gettid();
  };
  SL_Seda_StageThread<TestHandler> quiet(&stage, 0, 10, 64);  // the real clock
  quiet.set_idle_signal(false);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(quiet.start(), 0);
  ASSERT_TRUE(eventually([&] { return tid.load() != 0; }));
  // The 50 ms settle keeps startup waits out of the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const long before = ThreadWaits(tid);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long waits = ThreadWaits(tid) - before;
  // Three voluntary waits are allowed in 300 ms, where polling every millisecond would give about
  // 300.
  EXPECT_LE(waits, 3) << "an idle thread woke " << waits << " times in 300 ms";
  SL_Seda_Event e = plain_event(1001);
  ASSERT_EQ(quiet.push_event(&e), 0);
  const auto pushed = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return recorder.count("E1001@0") == 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - pushed, std::chrono::milliseconds(400)) << "the event waited";
  ASSERT_TRUE(eventually([&] { return recorder.count("T-1") == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << "the timer came early";
  quiet.stop();
  quiet.join();
}

TEST_F(SedaStage, KeepAliveTimerSurvivesThe32BitWrap) {
  // The clock starts at 5,000,000, so after this it reads 2^32 - 20000.
  clock.advance((uint64_t(1) << 32) - 5'000'000 - 20000);  // 20 s before a 32-bit count wraps
  recorder.on_open = [](TestHandler& h) {
    // One LRU queue whose timers all run for 15000 ms. The second open is refused, index 1 and
    // index -1 name no queue, and index 0 arms the first tick.
    SL_Seda_LRUTimerQueueConfig keep_alive{15000, 10};
    EXPECT_EQ(h.stage_thread()->open_lru_timer_queues(&keep_alive, 1), 0);
    EXPECT_EQ(h.stage_thread()->open_lru_timer_queues(&keep_alive, 1), -1);
    EXPECT_EQ(h.stage_thread()->set_lru_timer(1, 0, 0), nullptr);
    EXPECT_EQ(h.stage_thread()->cancel_lru_timer(-1, nullptr), -1);
    EXPECT_NE(h.stage_thread()->set_lru_timer(0, 0, 0), nullptr);
  };
  // The tick is logged before the handler re-arms; moving the clock in
  // between would start the next interval late, so wait for the re-arm.
  std::atomic<size_t> rearmed{0};
  recorder.on_event = [&](TestHandler& h, SL_Seda_Event* e) {
    if (e->type == SEDA_EVENT_TIMER && sl_seda_timer_event_index(e) == 0) {
      h.stage_thread()->set_lru_timer(0, 0, 0);
      rearmed.fetch_add(1);
    }
  };
  stage.set_clock(&clock);
  stage.open(1, 100, 64, 1);
  let_thread_pass(clock);
  for (size_t n = 1; n <= 4; ++n) {
    // At 14999 ms the tick is not yet due; one more millisecond makes it due.
    clock.advance(14999);
    let_thread_pass(clock);
    EXPECT_EQ(recorder.count("T0"), n - 1);
    clock.advance(1);
    ASSERT_TRUE(eventually([&] { return rearmed.load() == n; })) << "tick " << n;
    EXPECT_EQ(recorder.count("T0"), n);
  }
  // Four ticks cover 60000 ms, ending 40000 ms past 2^32.
  EXPECT_GT(clock.peek(), uint64_t(1) << 32);
}

TEST_F(SedaStage, MessageEventCarriesThreePointers) {
  struct Message {
    int value = 0;
  };
  using Callback = void (*)(void* handler, Message* message);
  // Static because the captureless lambda below must convert to a plain function pointer.
  static std::atomic<int> seen{0};
  Callback callback = [](void*, Message* m) { seen = m->value; };

  recorder.on_event = [](TestHandler&, SL_Seda_Event* e) {
    if (e->type != SEDA_EVENT_RPC_MESSAGE) {
      return;
    }
    // The payload has three pointer-sized slots: an object at offset 0, the callback at
    // sizeof(void*) and the message at twice that.
    EXPECT_EQ(e->length, SEDA_EVENT_RPC_MESSAGE_LENGTH);
    auto cb = sl_seda_event_get<Callback>(e, sizeof(void*));
    // The callback gets the first slot (here &stage) and the message, and stores 77 into seen.
    cb(sl_seda_event_get<void*>(e, 0), sl_seda_event_get<Message*>(e, 2 * sizeof(void*)));
  };
  stage.open(1, 100, 64, 1);
  Message message{77};
  SL_Seda_EventRecord<SEDA_EVENT_RPC_MESSAGE_LENGTH> e{};
  e.head.type = SEDA_EVENT_RPC_MESSAGE;
  e.head.length = SEDA_EVENT_RPC_MESSAGE_LENGTH;
  sl_seda_event_put(&e.head, 0, static_cast<void*>(&stage));
  sl_seda_event_put(&e.head, int(sizeof(void*)), callback);
  sl_seda_event_put(&e.head, int(2 * sizeof(void*)), &message);
  ASSERT_EQ(stage.push_event(&e.head, -1), 0);
  ASSERT_TRUE(eventually([&] { return seen.load() == 77; }));

  SL_Seda_EventRecord<64> too_big{};
  too_big.head.type = 10;
  // One byte more than the 64-byte event size the stage was opened with allows, so the push is
  // refused.
  too_big.head.length = 64 - SEDA_EVENT_HEAD_SIZE + 1;
  EXPECT_EQ(stage.push_event(&too_big.head, -1), -1);
}

TEST_F(SedaStage, CloseWaitsForABusyHandler) {
  Gate gate;
  std::atomic<bool> close_returned{false};
  std::atomic<bool> returned_early{false};
  recorder.on_event = [&](TestHandler&, SL_Seda_Event* e) {
    if (e->type == 3000) {
      gate.pass();
      returned_early = close_returned.load();
    }
  };
  stage.open(1, 100, 64, 1);
  SL_Seda_Event e = plain_event(3000);
  stage.push_event(&e, 0);
  ASSERT_TRUE(eventually([&] { return gate.entered.load(); }));
  std::thread closer([&] {
    stage.close();
    close_returned = true;
  });
  // Either condition shows close has begun stopping the thread while the handler is still blocked
  // in the gate.
  ASSERT_TRUE(eventually([&] { return stage.thread_count() == 0 || !stage.thread(0)->is_running(); }));
  gate.open = true;
  closer.join();
  // close returned only after the blocked handler let go, since returned_early read false inside
  // it.
  EXPECT_FALSE(returned_early.load());
  EXPECT_EQ(stage.thread_count(), 0);
}
