// The message core: posting and sending across threads, stale handles,
// timers on a manual clock, quit, subclassing and destruction order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/msg/MessageClock.h"
#include "platform/msg/MessageQueue.h"
#include "platform/msg/WindowMessage.h"
#include "platform/SpinWait.h"

namespace {

using platform::MessageClock;

constexpr UINT WM_TEST = WM_USER + 1;
constexpr UINT WM_TEST2 = WM_USER + 2;
constexpr UINT WM_SLOW = WM_USER + 3;  // takes 5 ms of the message clock
// takes 5 ms and then looks for a paint of its own window, as UpdateWindow does
constexpr UINT WM_SLOW_LOOK = WM_USER + 5;

// What a window's procedure saw, in order; the test thread owns it.
struct Seen {
  std::vector<UINT> messages;
  std::vector<WPARAM> wParams;
  std::vector<DWORD> threads;
};
thread_local Seen* t_seen = nullptr;

LRESULT CALLBACK_Record(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (t_seen && (m >= WM_USER || m == WM_TIMER || m == WM_DESTROY || m == WM_NCDESTROY)) {
    t_seen->messages.push_back(m);
    t_seen->wParams.push_back(w);
    t_seen->threads.push_back(GetCurrentThreadId());
  }
  if (m == WM_TEST) return static_cast<LRESULT>(w * 2);
  if (m == WM_SLOW || m == WM_SLOW_LOOK) MessageClock::Advance(5);
  if (m == WM_SLOW_LOOK) {
    MSG paint;
    while (PeekMessageW(&paint, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&paint);
  }
  return DefWindowProcW(hwnd, m, w, l);
}

void RegisterOnce() {
  static bool done = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = CALLBACK_Record;
    wc.lpszClassName = u"TestTarget";
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    return RegisterClassExW(&wc) != 0;
  }();
  ASSERT_TRUE(done);
}

HWND MakeTarget(HWND parent = HWND_MESSAGE, DWORD style = 0) {
  RegisterOnce();
  return CreateWindowExW(0, u"TestTarget", u"target", style, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
}

// Pumps until the queue is empty (no waiting).
void Drain() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

class WindowMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_seen = &seen_;
    Drain();
  }
  void TearDown() override {
    Drain();
    t_seen = nullptr;
    MessageClock::UseReal();
  }
  Seen seen_;
};

TEST_F(WindowMessageTest, PostFromOtherThreadsArrivesInOrderOnOwnerThread) {
  HWND w = MakeTarget();
  ASSERT_TRUE(w);
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([w, t] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessageW(w, WM_TEST2, t * 1000 + i, 0));
    });
  for (auto& p : posters) p.join();
  Drain();
  ASSERT_EQ(seen_.messages.size(), static_cast<size_t>(kThreads * kEach));
  std::vector<int> last(kThreads, -1);
  for (size_t i = 0; i < seen_.wParams.size(); ++i) {
    int t = static_cast<int>(seen_.wParams[i] / 1000), n = static_cast<int>(seen_.wParams[i] % 1000);
    EXPECT_EQ(n, last[t] + 1) << "messages of one poster keep their order";
    last[t] = n;
    EXPECT_EQ(seen_.threads[i], GetCurrentThreadId());
  }
  DestroyWindow(w);
}

TEST_F(WindowMessageTest, GetMessageWakesForPostFromAnotherThread) {
  HWND w = MakeTarget();
  std::thread poster([w] { PostMessageW(w, WM_TEST2, 7, 0); });
  MSG m;
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.hwnd, w);
  EXPECT_EQ(m.message, WM_TEST2);
  EXPECT_EQ(m.wParam, 7u);
  poster.join();
  DestroyWindow(w);
}

// Right after a message the owner looks for the next one before it polls: a
// post while it looks is taken from the look, one after the look from the
// poll; a wait that follows an empty look for messages polls at once.
// Counted, not timed.
TEST_F(WindowMessageTest, AfterAMessageTheOwnerLooksForTheNextBeforeItPolls) {
  auto q = platform::MessageQueue::Current();
  HWND w = MakeTarget();
  const std::uint64_t spins = q->Spins(), found = q->SpinWakeups();
  constexpr std::uint32_t kHourUs = 3600u * 1000u * 1000u;
  // Another thread posts `n` once `ready`; what this thread's loop takes.
  auto taken = [&](auto ready, WPARAM n) {
    std::thread poster([&] {
      while (!ready()) std::this_thread::yield();
      PostMessageW(w, WM_TEST2, n, 0);
    });
    MSG m{};
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
    poster.join();
    return m.wParam;
  };

  // Idle (SetUp found nothing): a look of an hour would last until the post.
  q->SetSpinUs(kHourUs);
  auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
  EXPECT_EQ(taken([&] { return std::chrono::steady_clock::now() >= later; }, 1), 1u);
  EXPECT_EQ(q->Spins(), spins);

  // Just worked: the post comes while the owner looks.
  EXPECT_EQ(taken([&] { return q->Spinning(); }, 2), 2u);
  EXPECT_EQ(q->Spins(), spins + 1);
  EXPECT_EQ(q->SpinWakeups(), found + 1);

  // Just worked, a look of a millisecond: the post comes once it polls.
  q->SetSpinUs(1000);
  EXPECT_EQ(taken([&] { return q->Spins() >= spins + 2 && !q->Spinning(); }, 3), 3u);
  EXPECT_EQ(q->Spins(), spins + 2);
  EXPECT_EQ(q->SpinWakeups(), found + 1);

  q->SetSpinUs(platform::spin_budget_us());
  DestroyWindow(w);
}

// A run of posted messages asks the window system only for what it has at
// hand (reading its connection is a flush and system calls per message);
// before the loop reports nothing left, and so before any wait, it reads the
// connection fully.
TEST_F(WindowMessageTest, ARunOfPostedMessagesReadsTheWindowSystemFullyOnlyAtItsEnds) {
  struct Source : platform::MessageSource {
    std::string calls;  // F: full read, R: during a run
    void Pump() override { calls += 'F'; }
    void PumpDuringRun() override { calls += 'R'; }
  } source;
  auto q = platform::MessageQueue::Current();
  HWND w = MakeTarget();
  q->SetSource(&source);
  constexpr int kRun = 100;
  for (int i = 0; i < kRun; ++i) PostMessageW(w, WM_TEST2, i, 0);
  Drain();
  q->SetSource(nullptr);
  EXPECT_EQ(seen_.messages.size(), static_cast<size_t>(kRun));
  EXPECT_EQ(std::count(source.calls.begin(), source.calls.end(), 'F'), 2) << source.calls;
  EXPECT_EQ(std::count(source.calls.begin(), source.calls.end(), 'R'), kRun) << source.calls;
  EXPECT_EQ(source.calls.front(), 'F');
  EXPECT_EQ(source.calls.back(), 'F') << "read fully before reporting the queue empty";
  DestroyWindow(w);
}

TEST_F(WindowMessageTest, SendFromOtherThreadRunsOnOwnerAndReturnsResult) {
  HWND w = MakeTarget();
  std::atomic<LRESULT> result{0};
  std::atomic<bool> done{false};
  const DWORD ownerThread = GetCurrentThreadId();
  std::thread sender([&] {
    result = SendMessageW(w, WM_TEST, 21, 0);
    done = true;
    PostThreadMessageW(ownerThread, WM_NULL, 0, 0);  // wakes the loop below
  });
  // The sender blocks until this thread's loop handles the message.
  MSG m;
  while (!done) {
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&m);
    else if (!done)
      WaitMessage();
  }
  sender.join();
  EXPECT_EQ(result.load(), 42);
  ASSERT_EQ(seen_.messages.size(), 1u);
  EXPECT_EQ(seen_.threads[0], ownerThread);
  // On the owner thread a send is a direct call.
  EXPECT_EQ(SendMessageW(w, WM_TEST, 5, 0), 10);
  DestroyWindow(w);
}

// Two threads that send to each other's windows at once must not deadlock:
// a thread waiting for its reply still handles what is sent to it.
TEST_F(WindowMessageTest, CrossSendsDoNotDeadlock) {
  HWND mine = MakeTarget();
  std::atomic<HWND> theirs{nullptr};
  std::atomic<bool> quit{false};
  std::atomic<LRESULT> theirResult{0};
  std::thread other([&] {
    Seen otherSeen;
    t_seen = &otherSeen;
    HWND w = MakeTarget();
    theirs = w;
    theirResult = SendMessageW(mine, WM_TEST, 3, 0);
    MSG m;
    while (!quit) {
      if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
      else
        WaitMessage();
    }
    DestroyWindow(w);
    t_seen = nullptr;
  });
  while (!theirs.load()) std::this_thread::yield();
  EXPECT_EQ(SendMessageW(theirs, WM_TEST, 4, 0), 8);
  while (theirResult.load() == 0) {
    Drain();
    std::this_thread::yield();
  }
  EXPECT_EQ(theirResult.load(), 6);
  quit = true;
  PostMessageW(theirs, WM_NULL, 0, 0);
  other.join();
  DestroyWindow(mine);
}

TEST_F(WindowMessageTest, SendToWindowOfEndedThreadReturnsZero) {
  HWND w = nullptr;
  std::thread owner([&] { w = MakeTarget(); });
  owner.join();
  EXPECT_FALSE(IsWindow(w)) << "windows of an ended thread are retired";
  EXPECT_EQ(SendMessageW(w, WM_TEST, 1, 0), 0);
  EXPECT_FALSE(PostMessageW(w, WM_TEST, 1, 0));
}

constexpr UINT WM_LOOKING_FIRST = WM_USER + 130;
constexpr UINT WM_LOOKING_LAST = WM_USER + 139;
std::atomic<LONG_PTR> g_userDataSeen{-1};
void LookAtTheWindow(UINT, WPARAM wParam, LPARAM) {
  g_userDataSeen = GetWindowLongPtrW(reinterpret_cast<HWND>(wParam), GWLP_USERDATA);
}

TEST_F(WindowMessageTest, AWindowLookedUpHereIsGoneOnceItsThreadEnds) {
  // This thread looks at another thread's window again and again (as the
  // interface thread does with the windows it dispatches to); when that
  // thread ends and its window with it, every later look here finds none.
  HWND mine = MakeTarget();  // this thread makes windows too
  std::atomic<HWND> theirs{nullptr};
  std::atomic<bool> done{false};
  std::thread owner([&] {
    HWND w = MakeTarget();
    SetWindowLongPtrW(w, GWLP_USERDATA, 42);
    theirs = w;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!theirs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const HWND w = theirs;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(IsWindow(w));
    ASSERT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 42);
    ASSERT_TRUE(IsWindow(mine));
  }
  done = true;
  owner.join();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 0);
  EXPECT_FALSE(PostMessageW(w, WM_TEST, 1, 0));
  EXPECT_TRUE(IsWindow(mine)) << "the windows that stay are still found";

  // Gone from the table while its destruction still holds it: what runs
  // then (here the release of a message it did not take) finds nothing.
  ASSERT_TRUE(platform::RegisterPostedMessageRelease(WM_LOOKING_FIRST, WM_LOOKING_LAST, LookAtTheWindow));
  SetWindowLongPtrW(mine, GWLP_USERDATA, 7);
  ASSERT_EQ(GetWindowLongPtrW(mine, GWLP_USERDATA), 7);
  ASSERT_TRUE(platform::PostOwnedMessage(mine, WM_LOOKING_FIRST, reinterpret_cast<WPARAM>(mine), 0));
  g_userDataSeen = -1;
  DestroyWindow(mine);
  EXPECT_EQ(g_userDataSeen, 0);
  EXPECT_FALSE(IsWindow(mine));
}

TEST_F(WindowMessageTest, StaleHandleIsRefusedEverywhere) {
  HWND w = MakeTarget();
  ASSERT_TRUE(IsWindow(w));
  ASSERT_TRUE(DestroyWindow(w));
  HWND fresh = MakeTarget();
  EXPECT_NE(fresh, w) << "a handle is never handed out twice";
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(PostMessageW(w, WM_TEST, 1, 0));
  EXPECT_EQ(SendMessageW(w, WM_TEST, 1, 0), 0);
  EXPECT_EQ(SetTimer(w, 1, 10, nullptr), 0u);
  EXPECT_FALSE(KillTimer(w, 1));
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 0);
  EXPECT_FALSE(SetPropW(w, u"p", reinterpret_cast<HANDLE>(1)));
  MSG m;
  EXPECT_EQ(GetMessageW(&m, w, 0, 0), -1);
  // Made-up values are refused the same way.
  EXPECT_FALSE(IsWindow(HandleFromValue(0x12345)));
  EXPECT_FALSE(PostMessageW(HandleFromValue(0x12345), WM_TEST, 1, 0));
  DestroyWindow(fresh);
}

TEST_F(WindowMessageTest, MessagesPostedBeforeDestroyAreDropped) {
  HWND w = MakeTarget();
  PostMessageW(w, WM_TEST2, 1, 0);
  DestroyWindow(w);
  seen_.messages.clear();
  Drain();
  EXPECT_TRUE(seen_.messages.empty());
}

// Objects carried by posted messages: a window that receives one owns it;
// one that no window will receive goes to its family's release hook, once.
constexpr UINT WM_OWNED_FIRST = WM_USER + 100;
constexpr UINT WM_OWNED_LAST = WM_USER + 109;
std::mutex g_releasedMutex;
std::vector<WPARAM> g_released;
void RecordRelease(UINT message, WPARAM wParam, LPARAM) {
  std::lock_guard lock(g_releasedMutex);
  if (message >= WM_OWNED_FIRST && message <= WM_OWNED_LAST) g_released.push_back(wParam);
}
std::vector<WPARAM> TakeReleased() {
  std::lock_guard lock(g_releasedMutex);
  return std::exchange(g_released, {});
}

TEST_F(WindowMessageTest, UndeliveredOwnedMessagesGoToTheirReleaseHook) {
  ASSERT_TRUE(platform::RegisterPostedMessageRelease(WM_OWNED_FIRST, WM_OWNED_LAST, RecordRelease));
  EXPECT_FALSE(platform::RegisterPostedMessageRelease(WM_OWNED_LAST, WM_OWNED_LAST + 5, RecordRelease));
  TakeReleased();

  // Queued when the window is destroyed: released, plain posts are not.
  HWND w = MakeTarget();
  ASSERT_TRUE(platform::PostOwnedMessage(w, WM_OWNED_FIRST, 1, 0));
  ASSERT_TRUE(platform::PostOwnedMessage(w, WM_OWNED_FIRST + 1, 2, 0));
  ASSERT_TRUE(PostMessageW(w, WM_OWNED_FIRST, 3, 0));
  EXPECT_FALSE(platform::PostOwnedMessage(w, WM_OWNED_LAST + 1, 4, 0));  // no family: still the caller's
  DestroyWindow(w);
  EXPECT_EQ(TakeReleased(), (std::vector<WPARAM>{1, 2}));
  EXPECT_FALSE(platform::PostOwnedMessage(w, WM_OWNED_FIRST, 5, 0));  // gone: still the caller's
  Drain();
  EXPECT_TRUE(TakeReleased().empty());

  // Delivered: the window has it, nothing is released later.
  w = MakeTarget();
  ASSERT_TRUE(platform::PostOwnedMessage(w, WM_OWNED_FIRST, 6, 0));
  Drain();
  ASSERT_FALSE(seen_.wParams.empty());
  EXPECT_EQ(seen_.wParams.back(), 6u);
  DestroyWindow(w);
  EXPECT_TRUE(TakeReleased().empty());

  // Taken from the queue, then the window goes before the dispatch.
  w = MakeTarget();
  ASSERT_TRUE(platform::PostOwnedMessage(w, WM_OWNED_FIRST, 7, 0));
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, w, WM_OWNED_FIRST, WM_OWNED_LAST, PM_REMOVE));
  DestroyWindow(w);
  EXPECT_TRUE(TakeReleased().empty());
  DispatchMessageW(&m);
  DispatchMessageW(&m);
  EXPECT_EQ(TakeReleased(), (std::vector<WPARAM>{7}));

  // Queued when the window's thread ends.
  std::atomic<HWND> theirs{nullptr};
  std::atomic<bool> posted{false};
  std::thread owner([&] {
    theirs = MakeTarget();
    while (!posted) std::this_thread::yield();
  });
  while (theirs.load() == nullptr) std::this_thread::yield();
  ASSERT_TRUE(platform::PostOwnedMessage(theirs, WM_OWNED_LAST, 8, 0));
  posted = true;
  owner.join();
  EXPECT_EQ(TakeReleased(), (std::vector<WPARAM>{8}));
}

TEST_F(WindowMessageTest, TimersFireOnManualClockAndStopWhenKilled) {
  MessageClock::UseManual(1000);
  HWND w = MakeTarget();
  ASSERT_EQ(SetTimer(w, 5, 100, nullptr), 5u);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "not due yet";
  MessageClock::Advance(99);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  MessageClock::Advance(1);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.hwnd, w);
  EXPECT_EQ(m.wParam, 5u);
  // A late loop gets one WM_TIMER, not one per missed period.
  MessageClock::Advance(1000);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  // Posted messages rank before due timers.
  MessageClock::Advance(100);
  PostMessageW(w, WM_TEST2, 0, 0);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TEST2);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_TRUE(KillTimer(w, 5));
  EXPECT_FALSE(KillTimer(w, 5));
  MessageClock::Advance(500);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(w);
}

// A run of posted messages (a flood of room events) that has had the loop
// for its time lets what waits behind it in: first the settling of what the
// run changed, then the user's input, then the run goes on. A short run
// keeps the order the messages came in. A handler's own look for one kind
// of message (a paint forced now), which finds none, neither ends the run
// nor gives it a new pass.
TEST_F(WindowMessageTest, ALongRunOfPostedMessagesLetsSettlingAndInputIn) {
  struct Case {
    UINT slow;
    int before, after;     // slow messages posted before and after the two
    size_t settle, input;  // where the two are handled, among all
  };
  const Case cases[] = {{WM_SLOW, 3, 3, 4, 3}, {WM_SLOW, 40, 40, 5, 6}, {WM_SLOW_LOOK, 40, 40, 5, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << (c.slow == WM_SLOW_LOOK ? " looking" : ""));
    MessageClock::UseManual(1000);
    seen_ = Seen{};
    HWND w = MakeTarget();
    for (int i = 0; i < c.before; ++i) PostMessageW(w, c.slow, 0, 0);
    MSG input{};
    input.hwnd = w;
    input.message = WM_TEST;  // what matters is how it was posted
    ASSERT_TRUE(platform::MessageQueue::Current()->Post(input, false, platform::PostedKind::Input));
    ASSERT_TRUE(platform::PostSettleMessage(w, WM_TEST2, 0, 0));
    for (int i = 0; i < c.after; ++i) PostMessageW(w, c.slow, 0, 0);
    Drain();
    const auto& got = seen_.messages;
    ASSERT_EQ(got.size(), static_cast<size_t>(c.before + c.after + 2));
    EXPECT_EQ(std::find(got.begin(), got.end(), WM_TEST2) - got.begin(), static_cast<long>(c.settle));
    EXPECT_EQ(std::find(got.begin(), got.end(), WM_TEST) - got.begin(), static_cast<long>(c.input));
    DestroyWindow(w);
    Drain();
  }
}

// A window that takes the rest of its run itself: each WM_BURST takes 5 ms
// of the message clock; the wParams it handled, one list per dispatch.
constexpr UINT WM_BURST = WM_USER + 4;
thread_local std::vector<std::vector<WPARAM>>* t_runs = nullptr;
bool IsBurst(UINT m) { return m == WM_BURST; }

LRESULT CALLBACK_Burst(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_BURST) return CALLBACK_Record(hwnd, m, w, l);
  t_runs->push_back({w});
  if (t_seen) t_seen->messages.push_back(m);
  MessageClock::Advance(5);
  MSG next;
  while (platform::TakeNextInRun(hwnd, &IsBurst, &next)) {
    t_runs->back().push_back(next.wParam);
    if (t_seen) t_seen->messages.push_back(next.message);
    MessageClock::Advance(5);
  }
  return 0;
}

// The rest of a run is taken in order, never past a message of another
// window or number (which keeps its place), and only while the run has its
// time: then the loop serves what waits, as it would between any two.
TEST_F(WindowMessageTest, AWindowTakesTheRestOfItsRunInOrder) {
  MessageClock::UseManual(1000);
  static const bool registered = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = CALLBACK_Burst;
    wc.lpszClassName = u"BurstTarget";
    return RegisterClassExW(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  HWND burst = CreateWindowExW(0, u"BurstTarget", u"burst", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  HWND other = MakeTarget();
  std::vector<std::vector<WPARAM>> runs;
  t_runs = &runs;
  for (WPARAM i = 0; i < 3; ++i) PostMessageW(burst, WM_BURST, i, 0);
  PostMessageW(other, WM_TEST, 0, 0);
  for (WPARAM i = 3; i < 5; ++i) PostMessageW(burst, WM_BURST, i, 0);
  PostMessageW(burst, WM_TEST2, 0, 0);
  for (WPARAM i = 5; i < 17; ++i) PostMessageW(burst, WM_BURST, i, 0);
  Drain();
  t_runs = nullptr;
  // 25 ms a pass: the run that began at 0 has 15 ms left after the first
  // three, 5 after 3 and 4; then every pass takes five.
  const std::vector<std::vector<WPARAM>> expected = {
      {0, 1, 2}, {3, 4}, {5, 6, 7, 8, 9}, {10, 11, 12, 13, 14}, {15, 16}};
  EXPECT_EQ(runs, expected);
  std::vector<UINT> order(3, WM_BURST);
  order.push_back(WM_TEST);
  order.insert(order.end(), 2, WM_BURST);
  order.push_back(WM_TEST2);
  order.insert(order.end(), 12, WM_BURST);
  EXPECT_EQ(seen_.messages, order);
  DestroyWindow(burst);
  DestroyWindow(other);
}

TEST_F(WindowMessageTest, GetMessageBlocksUntilClockAdvances) {
  MessageClock::UseManual(0);
  HWND w = MakeTarget();
  SetTimer(w, 1, 50, nullptr);
  std::thread mover([] { MessageClock::Advance(50); });
  MSG m;
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.message, WM_TIMER);
  mover.join();
  DestroyWindow(w);
}

thread_local int t_procCalls = 0;
void CountingTimerProc(HWND, UINT, UINT_PTR, DWORD) { ++t_procCalls; }

TEST_F(WindowMessageTest, ThreadTimerProcRunsOnlyForRegisteredTimer) {
  MessageClock::UseManual(0);
  t_procCalls = 0;
  UINT_PTR id = SetTimer(nullptr, 0, 20, CountingTimerProc);
  ASSERT_NE(id, 0u);
  MessageClock::Advance(20);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&m);
  EXPECT_EQ(t_procCalls, 1);
  // A WM_TIMER posted with a procedure address of no live timer is not called.
  KillTimer(nullptr, id);
  PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, id, reinterpret_cast<LPARAM>(CountingTimerProc));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&m);
  EXPECT_EQ(t_procCalls, 1);
}

TEST_F(WindowMessageTest, SetTimerOnWindowOfOtherThreadIsRefused) {
  HWND w = MakeTarget();
  UINT_PTR r = 1;
  std::thread t([&] { r = SetTimer(w, 1, 10, nullptr); });
  t.join();
  EXPECT_EQ(r, 0u);
  DestroyWindow(w);
}

TEST_F(WindowMessageTest, QuitComesAfterPostedMessagesAndCarriesCode) {
  HWND w = MakeTarget();
  PostQuitMessage(3);
  PostMessageW(w, WM_TEST2, 1, 0);
  MSG m;
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.message, WM_TEST2);
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 0);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "the quit request is taken once";
  DestroyWindow(w);
}

TEST_F(WindowMessageTest, FilterByWindowAndRange) {
  HWND a = MakeTarget(), b = MakeTarget();
  PostMessageW(a, WM_TEST2, 1, 0);
  PostMessageW(b, WM_TEST2, 2, 0);
  PostMessageW(b, WM_TEST, 3, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 2u);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TEST, WM_TEST, PM_REMOVE));
  EXPECT_EQ(m.wParam, 3u);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 1u);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 1u);
  DestroyWindow(a);
  DestroyWindow(b);
}

// Subclassing: the replacement sees messages first and chains with CallWindowProcW.
WNDPROC g_previous = nullptr;
LRESULT Subclass(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_TEST) return CallWindowProcW(g_previous, h, m, w + 1, l);
  return CallWindowProcW(g_previous, h, m, w, l);
}

TEST_F(WindowMessageTest, SubclassChainsToPreviousProcedure) {
  HWND w = MakeTarget();
  g_previous = reinterpret_cast<WNDPROC>(SetWindowLongW(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
  ASSERT_EQ(g_previous, CALLBACK_Record);
  EXPECT_EQ(SendMessageW(w, WM_TEST, 1, 0), 4);
  SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
  EXPECT_EQ(SendMessageW(w, WM_TEST, 1, 0), 2);
  DestroyWindow(w);
}

TEST_F(WindowMessageTest, AnExtraWordAcrossTwoWordsKeepsTheBytesAroundIt) {
  HWND w = MakeTarget();
  constexpr int kHalf = sizeof(LONG_PTR) / 2;
  const LONG_PTR a = static_cast<LONG_PTR>(0x1111111122222222LL), b = static_cast<LONG_PTR>(0x3333333344444444LL);
  SetWindowLongPtrW(w, 0, a);
  SetWindowLongPtrW(w, sizeof(LONG_PTR), b);
  const LONG_PTR across = static_cast<LONG_PTR>(0x5555555566666666LL);
  LONG_PTR expectedOld;
  unsigned char bytes[2 * sizeof(LONG_PTR)];
  std::memcpy(bytes, &a, sizeof a);
  std::memcpy(bytes + sizeof a, &b, sizeof b);
  std::memcpy(&expectedOld, bytes + kHalf, sizeof expectedOld);
  EXPECT_EQ(SetWindowLongPtrW(w, kHalf, across), expectedOld);
  EXPECT_EQ(GetWindowLongPtrW(w, kHalf), across);
  std::memcpy(bytes + kHalf, &across, sizeof across);
  LONG_PTR first, second;
  std::memcpy(&first, bytes, sizeof first);
  std::memcpy(&second, bytes + sizeof first, sizeof second);
  EXPECT_EQ(GetWindowLongPtrW(w, 0), first);
  EXPECT_EQ(GetWindowLongPtrW(w, sizeof(LONG_PTR)), second);
  EXPECT_EQ(GetWindowLongPtrW(w, sizeof(LONG_PTR) + kHalf), 0) << "past the class's extra bytes";
  DestroyWindow(w);
}

TEST_F(WindowMessageTest, WindowDataPropertiesTextAndExtraBytes) {
  HWND w = MakeTarget();
  SetWindowLongPtrW(w, GWLP_USERDATA, -77);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), -77);
  const LONG_PTR big = static_cast<LONG_PTR>(0x1234567890ABCDEFLL);
  SetWindowLongPtrW(w, sizeof(LONG_PTR), big);
  EXPECT_EQ(GetWindowLongPtrW(w, sizeof(LONG_PTR)), big) << "pointer-sized extra slots";
  EXPECT_EQ(GetWindowLongPtrW(w, 2 * sizeof(LONG_PTR)), 0) << "past the class's extra bytes";
  int data = 0;
  EXPECT_TRUE(SetPropW(w, u"duHWNDOBJ", &data));
  EXPECT_EQ(GetPropW(w, u"duHWNDOBJ"), &data);
  EXPECT_EQ(RemovePropW(w, u"duHWNDOBJ"), &data);
  EXPECT_EQ(GetPropW(w, u"duHWNDOBJ"), nullptr);
  char16_t buf[16];
  EXPECT_EQ(GetWindowTextW(w, buf, 16), 6);
  EXPECT_EQ(std::u16string(buf), u"target");
  SetWindowTextW(w, u"教室窗口");
  EXPECT_EQ(GetWindowTextLengthW(w), 4);
  EXPECT_EQ(GetWindowTextW(w, buf, 3), 2) << "cut to the buffer";
  char16_t cls[32];
  EXPECT_EQ(GetClassNameW(w, cls, 32), 10);
  DestroyWindow(w);
}

TEST_F(WindowMessageTest, DestroyReachesChildrenAndOwnedWindows) {
  RegisterOnce();
  HWND top = CreateWindowExW(0, u"testtarget", u"top", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(top) << "class names ignore letter case";
  HWND child =
      CreateWindowExW(0, u"TestTarget", u"c", WS_CHILD, 0, 0, 5, 5, top, reinterpret_cast<HMENU>(7), nullptr, nullptr);
  HWND owned = CreateWindowExW(0, u"TestTarget", u"o", WS_POPUP, 0, 0, 5, 5, child, nullptr, nullptr, nullptr);
  ASSERT_TRUE(child && owned);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetDlgItem(top, 7), child);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top) << "the owner is the top-level window";
  EXPECT_TRUE(IsChild(top, child));
  EXPECT_FALSE(IsChild(top, owned));
  EXPECT_EQ(CreateWindowExW(0, u"TestTarget", u"x", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr)
      << "a child needs a parent";
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  seen_.messages.clear();
  ASSERT_TRUE(DestroyWindow(top));
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(owned));
  std::vector<UINT> expected{WM_DESTROY, WM_NCDESTROY, WM_DESTROY, WM_DESTROY, WM_NCDESTROY, WM_NCDESTROY};
  EXPECT_EQ(seen_.messages, expected) << "owned first, then parent before child, final notice child first";
}

TEST_F(WindowMessageTest, CloseByDefaultProcedureDestroys) {
  HWND w = MakeTarget();
  SendMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
}

LRESULT OtherProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(hwnd, m, w, l); }

// A class made on first use: the first call makes it, a later one keeps it
// with its first procedure, one that was unregistered since is made again,
// and a malformed one is refused.
TEST_F(WindowMessageTest, ClassOnceKeepsTheFirstAndIsMadeAgainWhenGone) {
  WNDCLASSEXW first;
  first.lpfnWndProc = CALLBACK_Record;
  first.lpszClassName = u"OnceTarget";
  WNDCLASSEXW second = first;
  second.lpfnWndProc = OtherProc;
  WNDCLASSEXW got;
  ASSERT_TRUE(platform::RegisterClassOnce(first));
  ASSERT_TRUE(platform::RegisterClassOnce(second));
  ASSERT_TRUE(GetClassInfoExW(nullptr, u"oncetarget", &got));
  EXPECT_EQ(got.lpfnWndProc, CALLBACK_Record);
  EXPECT_EQ(RegisterClassExW(&second), 0) << "the plain call still refuses a name that is taken";
  ASSERT_TRUE(UnregisterClassW(u"OnceTarget", nullptr));
  ASSERT_TRUE(platform::RegisterClassOnce(second));
  ASSERT_TRUE(GetClassInfoExW(nullptr, u"OnceTarget", &got));
  EXPECT_EQ(got.lpfnWndProc, OtherProc);
  WNDCLASSEXW noProc;
  noProc.lpszClassName = u"OnceWithoutProc";
  EXPECT_FALSE(platform::RegisterClassOnce(noProc));
  UnregisterClassW(u"OnceTarget", nullptr);
}

// Threads that make their first window of a class at the same moment all
// find the class: none is told it failed because another made it first.
TEST_F(WindowMessageTest, ClassOnceFromManyThreadsAtOnceSucceedsForEach) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> ready{0}, made{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        WNDCLASSEXW wc;
        wc.lpfnWndProc = OtherProc;
        wc.lpszClassName = u"OnceRace";
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        if (!platform::RegisterClassOnce(wc)) return;
        HWND w = CreateWindowExW(0, u"OnceRace", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (w) ++made;
        DestroyWindow(w);
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(made.load(), kThreads) << "round " << round;
    UnregisterClassW(u"OnceRace", nullptr);
  }
}

}  // namespace
