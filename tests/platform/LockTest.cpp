#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CriticalSection.h"
#include "platform/SpinLock.h"
#include "platform/Thread.h"
#include "tests/support/LoaderLock.h"

namespace {

// A plain counter guarded only by the lock: any lost update shows.
template <typename Lock>
long hammer(Lock& lock, int threads, int rounds) {
  long counter = 0;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        std::lock_guard<Lock> guard(lock);
        counter = counter + 1;
      }
    });
  }
  for (auto& th : pool) th.join();
  return counter;
}

TEST(SpinLock, ExcludesUnderContention) {
  platform::SpinLock lock;
  EXPECT_EQ(hammer(lock, 6, 20000), 6L * 20000);
}

TEST(SpinLock, IsNotRecursive) {
  platform::SpinLock lock;
  lock.lock();
  EXPECT_FALSE(lock.try_lock());
  lock.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(CriticalSection, ReentersOnOwnerAndExcludesOthers) {
  platform::CriticalSection cs;
  EXPECT_EQ(hammer(cs, 4, 20000), 4L * 20000);
  std::lock_guard<platform::CriticalSection> outer(cs);
  EXPECT_TRUE(cs.try_lock());  // the owner enters again
  cs.unlock();
  bool other_got_it = true;
  std::thread t([&] { other_got_it = cs.try_lock(); });
  t.join();
  EXPECT_FALSE(other_got_it);
}

TEST(Thread, IdsDifferBetweenThreads) {
  const uint32_t mine = platform::current_thread_id();
  EXPECT_EQ(platform::current_thread_id(), mine);
  uint32_t other = 0;
  std::thread t([&] {
    platform::set_current_thread_name("lumora-test-thread-name");
    other = platform::current_thread_id();
  });
  t.join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}

// A thread named while another thread loads a library (and holds the
// loader's lock) goes on: its signal stack, set up with the name, needs
// nothing of the loader.
TEST(Thread, NamingAThreadDoesNotWaitForALibraryLoad) {
  HeldLoaderLock loading(LOADER_LOCK_HOLDER);
  ASSERT_TRUE(loading.Held());
  auto named = std::async(std::launch::async, [] { platform::set_current_thread_name("lumora-test-load"); });
  const bool inTime = named.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  loading.Release();
  EXPECT_TRUE(inTime) << "naming the thread waited for the library being loaded";
  named.get();
}

// What a thread owns is made at its first use there, once, and destroyed
// when the thread ends, the later made first (as thread_local objects are):
// here the second object's destructor still reads the first.
TEST(Thread, AThreadsOwnObjectsEndWithItNewestFirst) {
  static std::vector<std::string>* log = new std::vector<std::string>();
  static std::mutex logLock;
  struct First {
    int uses = 0;
    ~First() {
      std::lock_guard<std::mutex> g(logLock);
      log->push_back("first after " + std::to_string(uses) + " uses");
    }
  };
  struct Second {
    ~Second() {
      ++platform::thread_owned<First>().uses;
      std::lock_guard<std::mutex> g(logLock);
      log->push_back("second");
    }
  };
  First* seenOnce = nullptr;
  First* seenAgain = nullptr;
  First* other = nullptr;
  std::thread t([&] {
    seenOnce = &platform::thread_owned<First>();
    ++seenOnce->uses;
    platform::thread_owned<Second>();
    seenAgain = &platform::thread_owned<First>();
  });
  t.join();
  std::thread u([&] { other = &platform::thread_owned<First>(); });
  u.join();
  EXPECT_EQ(seenOnce, seenAgain);
  EXPECT_EQ(*log, (std::vector<std::string>{"second", "first after 2 uses", "first after 0 uses"}));
  (void)other;
}

// A thread's first window message, hook and owned objects while another
// thread loads a library (and holds the loader's lock) need nothing of the
// loader: a thread_local object with a destructor would wait out the load.
TEST(Thread, AThreadsFirstOwnObjectDoesNotWaitForALibraryLoad) {
  HeldLoaderLock loading(LOADER_LOCK_HOLDER);
  ASSERT_TRUE(loading.Held());
  auto owned = std::async(std::launch::async, [] {
    platform::thread_owned<std::vector<int>>().push_back(1);
    return platform::thread_owned<std::vector<int>>().size();
  });
  const bool inTime = owned.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  loading.Release();
  EXPECT_TRUE(inTime) << "the thread's first own object waited for the library being loaded";
  EXPECT_EQ(owned.get(), 1u);
}

}  // namespace
