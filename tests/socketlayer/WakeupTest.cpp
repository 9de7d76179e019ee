// Idle workers on the message path (send thread, stage thread) wait
// for an hour here: work handed to them must end the wait, or the test never
// sees its result (and CTest's time-out fails it). Nothing is timed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "net_test_support.h"
#include "socketlayer/SL_Seda_StageThread.h"
#include "socketlayer/SL_Sync_Wakeup.h"

namespace {

constexpr uint32_t kHour = 3600 * 1000;
constexpr int32_t kUserEvent = 100;

// Bounded only so that a broken build ends instead of spinning forever.
template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 60000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

std::string read_exactly(int fd, size_t n) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    const ssize_t k = recv(fd, buf, sizeof buf, 0);
    if (k <= 0) break;
    out.append(buf, static_cast<size_t>(k));
  }
  return out;
}

TEST(Wakeup, WakeEndsAWaitAndIsKeptForTheNextOne) {
  SL_Sync_Wakeup w;
  uint64_t seen = w.generation();
  // A wake while the worker was busy ends its next wait at once.
  w.wake();
  EXPECT_TRUE(w.wait(seen, kHour));
  // Every waiter with its own generation hears one wake.
  uint64_t seen_a = w.generation();
  uint64_t seen_b = w.generation();
  std::atomic<int> woken{0};
  std::thread a([&] { woken += w.wait(seen_a, kHour) ? 1 : 0; });
  std::thread b([&] { woken += w.wait(seen_b, kHour) ? 1 : 0; });
  ASSERT_TRUE(eventually([&] { return w.sleepers() == 2; }));
  w.wake();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
  EXPECT_EQ(w.wakeups(), 3u);
}

// A worker that has just worked looks at the generation before it sleeps: a
// wake while it looks ends the wait without a sleep, and one that comes once
// it sleeps still ends it.
TEST(Wakeup, AWaiterThatLooksFirstHearsAWakeWhileLookingAndOnceAsleep) {
  SL_Sync_Wakeup w;
  uint64_t seen = w.generation();
  // Looks for up to the whole wait: only the wake can end it.
  w.set_spin_us(kHour * 1000u);
  bool woken = false;
  std::thread looking([&] { woken = w.wait(seen, kHour, true); });
  ASSERT_TRUE(eventually([&] { return w.spinners() == 1; }));
  w.wake();
  looking.join();
  EXPECT_TRUE(woken);
  EXPECT_EQ(w.spin_wakeups(), 1u);

  // Looks for a millisecond, then sleeps until the wake.
  w.set_spin_us(1000);
  woken = false;
  std::thread sleeping([&] { woken = w.wait(seen, kHour, true); });
  ASSERT_TRUE(eventually([&] { return w.sleepers() == 1; }));
  w.wake();
  sleeping.join();
  EXPECT_TRUE(woken);
  EXPECT_EQ(w.spins(), 2u);
  EXPECT_EQ(w.spin_wakeups(), 1u);
  EXPECT_EQ(w.wakeups(), 2u);

  // A waiter that has not just worked never looks.
  std::thread idle([&] { w.wait(seen, kHour, false); });
  ASSERT_TRUE(eventually([&] { return w.sleepers() == 1; }));
  w.wake();
  idle.join();
  EXPECT_EQ(w.spins(), 2u);
}

// Keeps the calling thread on one processor.
bool pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

long voluntary_switches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

// Every hand-over on the message path (to the send thread, to the stage
// thread) is one wake: the woken worker must not run only to block again on
// a lock its waker still holds, which costs it a second sleep and both
// threads two more switches. The waker shares the worker's processor at the
// idle priority, so a woken worker always runs before its waker goes on.
TEST(Wakeup, EachWakeCostsTheSleeperOneSleep) {
  constexpr int kRounds = 100;
  const int cpu = sched_getcpu();
  ASSERT_GE(cpu, 0);
  SL_Sync_Wakeup w;
  std::atomic<int> rounds{0};
  std::atomic<long> sleeps{-1};
  std::atomic<bool> pinned{true};
  std::thread worker([&] {
    pinned = pinned && pin_to(cpu);
    uint64_t seen = w.generation();
    const long before = voluntary_switches();
    for (int i = 0; i < kRounds; ++i) {
      w.wait(seen, kHour);
      rounds.fetch_add(1);
    }
    sleeps = voluntary_switches() - before;
  });
  std::thread waker([&] {
    const sched_param idle{};
    pinned = pinned && pin_to(cpu) && pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle) == 0;
    for (int i = 0; i < kRounds; ++i) {
      // Runs only while the worker cannot: it is asleep in its wait.
      while (w.sleepers() == 0 || rounds.load() != i) sched_yield();
      w.wake();
    }
  });
  waker.join();
  worker.join();
  // A container may refuse the pinning or the idle priority: then the order
  // of the two threads is not fixed and the count proves nothing.
  if (!pinned.load())
    GTEST_SKIP() << "this system refuses to pin threads to one processor or to run one at the idle priority";
  EXPECT_LE(sleeps.load(), kRounds + kRounds / 10) << "sleeps of the worker for " << kRounds << " wakes";
}

// One send thread serving one handler on a socket pair, whose other end the
// test reads. Closing the manager at the end returns although the thread may
// be in an hour's wait.
class OneSendThread {
 public:
  OneSendThread(int idle_sleep_ms, uint32_t spin_us) {
    nettest::g_manager = &manager;
    manager.set_spin_us(spin_us);
    open = manager.open(1, 0x4000, 8, 0, 100, idle_sleep_ms, 200) == 0 &&
           socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0 && handler.handle_open(fds[0], &source, nullptr) == 0;
  }
  ~OneSendThread() {
    handler.handle_close();
    manager.close();
    nettest::g_manager = nullptr;
    if (fds[1] >= 0) sl_socket_close(fds[1]);
  }
  // Queues one line and reads what reaches the other end.
  bool sends(const char* text) {
    const SL_ByteBuffer expected = nettest::framed(text);
    if (handler.send(nettest::framed(text), 2) != 0) return false;
    return read_exactly(fds[1], static_cast<size_t>(expected.data_size())) ==
           std::string(expected.data(), static_cast<size_t>(expected.data_size()));
  }

  SL_Socket_SendControl_HandlerManager manager;
  nettest::CountingSource source;
  nettest::TestHandler handler;
  int fds[2] = {-1, -1};
  bool open = false;
};

TEST(Wakeup, QueuedMessageWakesTheIdleSendThread) {
  OneSendThread t(static_cast<int>(kHour), 0);
  ASSERT_TRUE(t.open);
  ASSERT_TRUE(eventually([&] { return t.manager.sleeping_threads() == 1; }));
  const uint64_t before = t.manager.wakeups();
  EXPECT_TRUE(t.sends("hello"));
  EXPECT_GT(t.manager.wakeups(), before);
}

class RecordingStageHandler : public SL_Seda_StageHandler {
 public:
  int handle_event(SL_Seda_Event* event) override {
    if (event->type == kUserEvent) events.fetch_add(1);
    if (event->type == SEDA_EVENT_IDLE) idles.fetch_add(1);
    return 0;
  }
  std::atomic<int> events{0};
  std::atomic<int> idles{0};
};

TEST(Wakeup, PushedEventWakesTheIdleStageThread) {
  SL_Seda_StageThread<RecordingStageHandler> thread(nullptr, 0, 16, 64);
  thread.set_idle_signal(false);
  thread.set_idle_sleep(static_cast<int32_t>(kHour));
  ASSERT_EQ(thread.start(), 0);
  ASSERT_TRUE(eventually([&] { return thread.idle_waiting(); }));
  SL_Seda_Event event{kUserEvent, 0};
  ASSERT_EQ(thread.push_event(&event), 0);
  EXPECT_TRUE(eventually([&] { return thread.handler().events.load() == 1; }));
  thread.stop();
  thread.join();  // the stop woke it too
}

// Looking before sleeping is for right after work: a stage thread that only
// wakes for its idle signal never looks, one that handled an event looks once.
// Each idle pass here is a millisecond's wait, and a look may take all of it.
TEST(Wakeup, AnIdleStageThreadSleepsWithoutLooking) {
  SL_Seda_StageThread<RecordingStageHandler> thread(nullptr, 0, 16, 64);
  thread.set_idle_signal(true);
  thread.set_idle_interval(1);
  thread.set_idle_sleep(1);
  thread.set_spin_us(kHour * 1000u);
  ASSERT_EQ(thread.start(), 0);
  ASSERT_TRUE(eventually([&] { return thread.handler().idles.load() >= 20; }));
  EXPECT_EQ(thread.spins(), 0u);

  SL_Seda_Event event{kUserEvent, 0};
  ASSERT_EQ(thread.push_event(&event), 0);
  ASSERT_TRUE(eventually([&] { return thread.handler().events.load() == 1; }));
  const int idles = thread.handler().idles.load();
  ASSERT_TRUE(eventually([&] { return thread.handler().idles.load() >= idles + 20; }));
  EXPECT_EQ(thread.spins(), 1u);
  thread.stop();
  thread.join();
}

// The same for a send thread: it looks after a write, not while idle.
TEST(Wakeup, AnIdleSendThreadSleepsWithoutLooking) {
  OneSendThread t(1, kHour * 1000u);
  ASSERT_TRUE(t.open);
  // Some twenty idle waits of a millisecond each.
  ASSERT_TRUE(eventually([&] { return t.manager.sleeping_threads() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(t.manager.spins(), 0u);

  EXPECT_TRUE(t.sends("hello"));
  ASSERT_TRUE(eventually([&] { return t.manager.spins() >= 1 && t.manager.sleeping_threads() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(t.manager.spins(), 1u);
}

}  // namespace
