/*
 * Tests that an SL_WorkerThread can be started, stopped, joined and started again, and that
 * SL_Sync_SpinMutex keeps four threads from losing increments. Each thread procedure here is
 * handed the object holding its SL_WorkerThread and calls finish() on it before returning.
 */
#include "socketlayer/SL_WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "socketlayer/SL_Sync_SpinMutex.h"
#include "socketlayer/SL_System.h"

namespace {

// Holds the thread beside its pass counter, so one argument gives the procedure both.
struct Loop {
  SL_WorkerThread thread;
  std::atomic<int> passes{0};
};

unsigned loop_proc(void* arg) {
  auto* loop = static_cast<Loop*>(arg);
  // Loops until is_running() turns false after the test's stop(); sl_sleep(0) only gives up the
  // processor between passes.
  while (loop->thread.is_running()) {
    loop->passes.fetch_add(1);
    sl_sleep(0);
  }
  loop->thread.finish();
  return 0;
}

TEST(WorkerThread, StartsOnceStopsAndRestarts) {
  Loop loop;
  EXPECT_FALSE(loop.thread.is_running());
  EXPECT_EQ(loop.thread.start(loop_proc, &loop), 0);
  EXPECT_EQ(loop.thread.start(loop_proc, &loop), 1);  // already started: nothing new
  while (loop.passes.load() == 0) sl_sleep(0);
  EXPECT_NE(loop.thread.thread_id(), 0u);
  loop.thread.stop();
  loop.thread.join();
  EXPECT_FALSE(loop.thread.is_running());
  EXPECT_FALSE(loop.thread.is_started());

  // Taken before the restart, so the wait below proves the second run makes passes of its own.
  const int before = loop.passes.load();
  EXPECT_EQ(loop.thread.start(loop_proc, &loop), 0);
  while (loop.passes.load() == before) sl_sleep(0);
  // The destructor stops and joins: leaving the scope must not hang or leak.
}

unsigned once_proc(void* arg) {
  static_cast<SL_WorkerThread*>(arg)->finish();
  return 0;
}

TEST(WorkerThread, JoinTwiceAndDestroyAfterOwnFinish) {
  SL_WorkerThread t;
  EXPECT_EQ(t.start(once_proc, &t), 0);
  t.join();
  t.join();
  EXPECT_FALSE(t.is_started());
  // Left started for the destructor, after its procedure has already called finish().
  EXPECT_EQ(t.start(once_proc, &t), 0);
}

TEST(SpinMutex, ExcludesUnderContention) {
  SL_Sync_SpinMutex lock;
  long counter = 0;
  struct Arg {
    SL_Sync_SpinMutex* lock;
    long* counter;
    SL_WorkerThread thread;
  };
  Arg args[4];
  for (auto& a : args) {
    a.lock = &lock;
    a.counter = &counter;
    // Each of the four threads adds 20000 under the shared lock; an increment outside it could be
    // lost, leaving the count below 4 × 20000 = 80000.
    ASSERT_EQ(a.thread.start(
                  [](void* p) -> unsigned {
                    auto* a = static_cast<Arg*>(p);
                    for (int i = 0; i < 20000; ++i) {
                      std::lock_guard<SL_Sync_SpinMutex> g(*a->lock);
                      *a->counter = *a->counter + 1;
                    }
                    a->thread.finish();
                    return 0;
                  },
                  &a),
              0);
  }
  for (auto& a : args) a.thread.join();
  EXPECT_EQ(counter, 4L * 20000);
}

}  // namespace
