#pragma once
// The message queue of one thread: posted messages, messages sent from other
// threads, the quit request and the thread's timers. A thread gets its queue
// the first time it touches windows or messages; the queue closes when the
// thread ends, failing every send still waiting on it.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/msg/WinTypes.h"

namespace platform {

// Which messages a GetMessage/PeekMessage call accepts.
struct MessageFilter {
  HWND hwnd = nullptr;  // null: any; (HWND)-1: thread messages only; else the window and its children
  UINT min = 0;
  UINT max = 0;
  bool Accepts(const MSG& m) const;
};

// A second source of messages a window system plugs into a thread's queue: a
// descriptor to wait on and messages made on demand (paint), which rank
// below posted messages and above timers.
class MessageSource {
 public:
  virtual ~MessageSource() = default;
  virtual int WaitFd() const { return -1; }
  virtual void Pump() {}
  // Between two posted messages of a run: what is at hand, and the full
  // Pump only now and then (the loop pumps fully before it waits).
  virtual void PumpDuringRun() { Pump(); }
  // When (on the message clock) the source next has something to make.
  virtual std::uint64_t NextDueMs() { return UINT64_MAX; }
  virtual bool Synthesize(const MessageFilter&, bool remove, MSG* out) {
    (void)remove;
    (void)out;
    return false;
  }
};

// What a posted message is to the loop. A long run of posted messages (a
// flood of room events) is paused once it has taken the loop for kPassMs:
// then the settling messages, the input, the paint and the due timers go
// first, and the run goes on after them.
enum class PostedKind {
  Plain,
  Input,   // the user's keys and pointer, as the window system posts them
  Settle,  // work that settles what a run of changes paints (scroll bars, layout)
};

// Owner thread: everything not marked "any thread". mutex_ guards posted_,
// incoming_, timers_, quit state and each waiting SentMessage's `done`.
class MessageQueue : public std::enable_shared_from_this<MessageQueue> {
 public:
  struct SentMessage;

  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // The calling thread's queue, created on first use; the reference is the
  // thread's own for as long as it runs (no count taken on each message).
  static const std::shared_ptr<MessageQueue>& Current();
  // The queue of a live thread, or null when it has none (any thread).
  static std::shared_ptr<MessageQueue> ForThread(DWORD threadId);
  // Wakes every queue's waiting loop (the manual clock moved).
  static void WakeAll();

  DWORD ThreadId() const { return threadId_; }
  bool IsOwnerThread() const;

  // Any thread. False when the thread that owned the queue has ended. An
  // `owned` message carries an object for its window: when it cannot be
  // delivered (the window or the thread ends first), its family's release
  // hook gets it (see RegisterPostedMessageRelease).
  bool Post(const MSG& m, bool owned = false, PostedKind kind = PostedKind::Plain);
  // Whether input the window system posted is still waiting to be taken.
  bool InputWaits();
  // How long (message clock, ms) posted messages may take the loop before
  // input and paint are served between them.
  static constexpr std::uint64_t kPassMs = 25;
  // Any thread other than the owner: hands the message to the owner thread and
  // waits for its result, handling messages sent to the calling thread meanwhile.
  // 0 when the owner ends first or the window is destroyed.
  LRESULT SendFromOtherThread(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Any thread other than the owner: runs `task` on the owner thread (while
  // the window lives) and waits for its result, like a send.
  LRESULT RunOnOwnerThread(HWND hwnd, std::function<LRESULT()> task);
  void Wake();
  // Hands a sent message's result back to this (the sending) thread.
  void CompleteSent(const std::shared_ptr<SentMessage>& sm, LRESULT result);

  void PostQuit(int exitCode);
  // Retrieves the next message the filter accepts. With `wait`, blocks until
  // one arrives. Returns false when nothing was found (only without `wait`).
  bool Get(MSG* out, const MessageFilter& filter, bool wait, bool remove);
  // Owner thread, for a window handling one of a run of posted messages:
  // the next posted message, when it is the oldest one waiting, a plain
  // message for `hwnd` that `accept`s its number, and the run has not yet
  // had its kPassMs and no message was sent to the thread meanwhile; else
  // nothing is taken and the loop goes on as it would.
  bool TakeNextInRun(HWND hwnd, bool (*accept)(UINT message), MSG* out);
  // Blocks until something new is queued.
  void WaitForInput();
  // Runs the messages other threads have sent to this thread's windows.
  void DispatchIncomingSends();

  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
  bool KillTimer(HWND hwnd, UINT_PTR id);
  // True when `proc` is the procedure of the live timer (hwnd, id).
  bool IsTimerProc(HWND hwnd, UINT_PTR id, TIMERPROC proc);
  // Forgets the posted messages and timers of a destroyed window; the
  // objects of its owned messages go to their release hooks.
  void ForgetWindow(HWND hwnd);
  // Owner thread, on dispatching `m`: true when it is the owned message Get
  // took last (which it then no longer remembers). Its window was destroyed
  // in between when `m` must now be released.
  bool TakeLastOwned(const MSG& m);
  // Hands an owned message nobody will receive to its family's release hook.
  static void ReleaseUndelivered(const MSG& m);

  // Right after a Get that found something, the owner looks for a wake for
  // up to the spin budget (platform/SpinWait.h) before it polls: the next
  // message of a conversation usually comes within one round trip with the
  // peer, and found then it costs no poll, and its poster no eventfd write
  // (one is still unread). A Get that finds nothing polls at once.
  // Looks made, those a wake ended, a look going on now; the budget
  // (spin_budget_us() unless set). For tests and diagnostics.
  std::uint64_t Spins() const { return spins_.load(std::memory_order_seq_cst); }
  std::uint64_t SpinWakeups() const { return spinWakeups_.load(std::memory_order_relaxed); }
  bool Spinning() const { return spinning_.load(std::memory_order_seq_cst); }
  void SetSpinUs(std::uint32_t us) { spinUs_.store(us, std::memory_order_relaxed); }

  void SetSource(MessageSource* source);
  MessageSource* Source() const { return source_; }

  // Called once when the owner thread ends.
  void Close();

 private:
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    std::uint64_t due;
    TIMERPROC proc;
  };

  LRESULT SendToOwner(const std::shared_ptr<SentMessage>& sm);
  struct Posted {
    MSG msg;
    bool owned;
    PostedKind kind;
  };

  // The first posted message the filter accepts (of `kind` only when one is
  // given); the quit request when there is none and `kind` is not given.
  bool TakePosted(MSG* out, const MessageFilter& filter, bool remove, bool* owned, const PostedKind* kind = nullptr);
  // Between two runs of posted messages: what waits behind the run.
  bool TakeBetweenRuns(MSG* out, const MessageFilter& filter, bool remove, bool* owned);
  bool TakeTimer(MSG* out, const MessageFilter& filter, bool remove);
  bool Find(MSG* out, const MessageFilter& filter, bool wait, bool remove);
  // Looks for a wake after `wakes` for up to the budget (at most timeoutMs).
  bool Look(std::uint32_t wakes, int timeoutMs);
  int PollTimeoutMs();
  void Wait(int timeoutMs);

  const DWORD threadId_;
  int wakeFd_ = -1;
  std::atomic<bool> wakePending_{false};  // a wake written and not yet read
  std::atomic<std::uint32_t> wakes_{0};   // moved by every Wake()
  bool justWorked_ = false;               // owner thread: the last Get found something
  std::atomic<std::uint32_t> spinUs_;
  std::atomic<std::uint64_t> spins_{0};
  std::atomic<std::uint64_t> spinWakeups_{0};
  std::atomic<bool> spinning_{false};
  MessageSource* source_ = nullptr;  // owner thread only

  std::mutex mutex_;
  std::deque<Posted> posted_;
  MSG lastOwned_{};  // owner thread: the owned message Get took last, until dispatched
  // Owner thread: when the current run of posted messages began (0: none),
  // and whether the loop is serving what waits behind it.
  std::uint64_t runStart_ = 0;
  bool betweenRuns_ = false;
  std::deque<std::shared_ptr<SentMessage>> incoming_;
  std::vector<Timer> timers_;
  UINT_PTR nextThreadTimerId_ = 1;
  bool quitPending_ = false;
  int quitCode_ = 0;
  bool closed_ = false;
};

}  // namespace platform
