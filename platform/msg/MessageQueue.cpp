#include "platform/msg/MessageQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/SpinWait.h"
#include "platform/Thread.h"
#include "platform/msg/MessageClock.h"
#include "platform/msg/WinMessages.h"
#include "platform/msg/WindowCore.h"
#include "platform/msg/WindowMessage.h"

namespace platform {

struct MessageQueue::SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<MessageQueue> sender;
  LRESULT result = 0;
  bool done = false;              // guarded by sender->mutex_
  std::function<LRESULT()> task;  // work to run on the owner thread instead of a window procedure
};

namespace {

std::mutex g_registryMutex;
std::map<DWORD, std::weak_ptr<MessageQueue>>& Registry() {
  static auto* registry = new std::map<DWORD, std::weak_ptr<MessageQueue>>();  // outlives thread exits at shutdown
  return *registry;
}

// Closes the thread's queue and retires its windows when the thread ends.
struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    queue->Close();
    RetireWindowsOfThread(queue->ThreadId());
  }
};

void Complete(const std::shared_ptr<MessageQueue::SentMessage>& sm, LRESULT result) {
  sm->sender->CompleteSent(sm, result);
}

struct ReleaseFamily {
  UINT first;
  UINT last;
  PostedMessageRelease release;
};
std::mutex g_releaseMutex;
std::vector<ReleaseFamily>& ReleaseFamilies() {
  static auto* families = new std::vector<ReleaseFamily>();  // read by threads ending at exit
  return *families;
}

PostedMessageRelease ReleaseFor(UINT message) {
  std::lock_guard lock(g_releaseMutex);
  for (const ReleaseFamily& f : ReleaseFamilies())
    if (message >= f.first && message <= f.last) return f.release;
  return nullptr;
}

// Called with no queue lock held: a hook may free, log or post.
void Release(const MSG& m) {
  if (PostedMessageRelease release = ReleaseFor(m.message)) release(m.message, m.wParam, m.lParam);
}

}  // namespace

bool RegisterPostedMessageRelease(UINT first, UINT last, PostedMessageRelease release) {
  if (first > last || release == nullptr) return false;
  std::lock_guard lock(g_releaseMutex);
  for (ReleaseFamily& f : ReleaseFamilies()) {
    if (f.first == first && f.last == last) {
      f.release = release;
      return true;
    }
    if (first <= f.last && f.first <= last) return false;  // one hook per message number
  }
  ReleaseFamilies().push_back({first, last, release});
  return true;
}

bool HasPostedMessageRelease(UINT message) { return ReleaseFor(message) != nullptr; }

bool MessageFilter::Accepts(const MSG& m) const {
  if ((min != 0 || max != 0) && m.message != WM_QUIT && (m.message < min || m.message > max)) return false;
  if (hwnd == nullptr) return true;
  if (hwnd == HandleFromValue(-1)) return m.hwnd == nullptr;
  return m.hwnd == hwnd || IsChild(hwnd, m.hwnd);
}

MessageQueue::MessageQueue() : threadId_(static_cast<DWORD>(current_thread_id())), spinUs_(spin_budget_us()) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

MessageQueue::~MessageQueue() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

const std::shared_ptr<MessageQueue>& MessageQueue::Current() {
  QueueHolder& holder = thread_owned<QueueHolder>();
  if (!holder.queue) {
    holder.queue = std::make_shared<MessageQueue>();
    std::lock_guard lock(g_registryMutex);
    Registry()[holder.queue->ThreadId()] = holder.queue;
  }
  return holder.queue;
}

std::shared_ptr<MessageQueue> MessageQueue::ForThread(DWORD threadId) {
  std::lock_guard lock(g_registryMutex);
  auto it = Registry().find(threadId);
  return it == Registry().end() ? nullptr : it->second.lock();
}

void MessageQueue::WakeAll() {
  std::vector<std::shared_ptr<MessageQueue>> queues;
  {
    std::lock_guard lock(g_registryMutex);
    for (auto& [id, weak] : Registry())
      if (auto q = weak.lock()) queues.push_back(std::move(q));
  }
  for (auto& q : queues) q->Wake();
}

bool MessageQueue::IsOwnerThread() const { return static_cast<DWORD>(current_thread_id()) == threadId_; }

void MessageQueue::Wake() {
  wakes_.fetch_add(1, std::memory_order_seq_cst);
  if (wakeFd_ < 0) return;
  // One write until the owner has woken: a burst of posts and invalidations
  // costs one system call, not one each.
  if (wakePending_.exchange(true, std::memory_order_acq_rel)) return;
  std::uint64_t one = 1;
  while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool MessageQueue::Post(const MSG& m, bool owned, PostedKind kind) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    posted_.push_back({m, owned, kind});
  }
  Wake();
  return true;
}

bool MessageQueue::InputWaits() {
  std::lock_guard lock(mutex_);
  return std::any_of(posted_.begin(), posted_.end(), [](const Posted& p) { return p.kind == PostedKind::Input; });
}

void MessageQueue::PostQuit(int exitCode) {
  {
    std::lock_guard lock(mutex_);
    quitPending_ = true;
    quitCode_ = exitCode;
  }
  Wake();
}

LRESULT MessageQueue::SendFromOtherThread(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendToOwner(
      std::make_shared<SentMessage>(SentMessage{hwnd, message, wParam, lParam, Current(), 0, false, {}}));
}

LRESULT MessageQueue::RunOnOwnerThread(HWND hwnd, std::function<LRESULT()> task) {
  auto sm = std::make_shared<SentMessage>(SentMessage{hwnd, WM_NULL, 0, 0, Current(), 0, false, {}});
  sm->task = std::move(task);
  return SendToOwner(sm);
}

LRESULT MessageQueue::SendToOwner(const std::shared_ptr<SentMessage>& sm) {
  auto me = sm->sender;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return 0;
    incoming_.push_back(sm);
  }
  Wake();
  for (;;) {
    me->DispatchIncomingSends();
    {
      std::lock_guard lock(me->mutex_);
      if (sm->done) return sm->result;
    }
    me->Wait(-1);
  }
}

void MessageQueue::CompleteSent(const std::shared_ptr<SentMessage>& sm, LRESULT result) {
  {
    std::lock_guard lock(mutex_);
    sm->result = result;
    sm->done = true;
  }
  Wake();
}

void MessageQueue::DispatchIncomingSends() {
  for (;;) {
    std::shared_ptr<SentMessage> sm;
    {
      std::lock_guard lock(mutex_);
      if (incoming_.empty()) return;
      sm = std::move(incoming_.front());
      incoming_.pop_front();
    }
    LRESULT result = sm->task ? (IsWindow(sm->hwnd) ? sm->task() : 0)
                              : DeliverSentMessage(sm->hwnd, sm->message, sm->wParam, sm->lParam);
    Complete(sm, result);
  }
}

bool MessageQueue::TakePosted(MSG* out, const MessageFilter& filter, bool remove, bool* owned, const PostedKind* kind) {
  *owned = false;
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    if ((kind && it->kind != *kind) || !filter.Accepts(it->msg)) continue;
    *out = it->msg;
    *owned = it->owned;
    if (remove) posted_.erase(it);
    return true;
  }
  if (quitPending_ && !kind) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(quitCode_);
    out->time = static_cast<DWORD>(MessageClock::Now());
    if (remove) quitPending_ = false;
    return true;
  }
  return false;
}

bool MessageQueue::TakeTimer(MSG* out, const MessageFilter& filter, bool remove) {
  const std::uint64_t now = MessageClock::Now();
  for (auto& t : timers_) {
    if (t.due > now) continue;
    MSG m;
    m.hwnd = t.hwnd;
    m.message = WM_TIMER;
    m.wParam = t.id;
    m.lParam = reinterpret_cast<LPARAM>(t.proc);
    m.time = static_cast<DWORD>(now);
    if (!filter.Accepts(m)) continue;
    // One WM_TIMER per period at most: a late loop does not get a backlog.
    if (remove) t.due = now + t.elapse;
    *out = m;
    return true;
  }
  return false;
}

int MessageQueue::PollTimeoutMs() {
  if (MessageClock::IsManual() || timers_.empty()) return -1;
  const std::uint64_t now = MessageClock::Now();
  std::uint64_t next = UINT64_MAX;
  for (auto& t : timers_) next = std::min(next, t.due);
  if (next <= now) return 0;
  return static_cast<int>(std::min<std::uint64_t>(next - now, 60000));
}

void MessageQueue::Wait(int timeoutMs) {
  if (source_ && !MessageClock::IsManual()) {
    std::uint64_t due = source_->NextDueMs();
    if (due != UINT64_MAX) {
      std::uint64_t now = MessageClock::Now();
      int sourceTimeout = due <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(due - now, 60000));
      if (timeoutMs < 0 || sourceTimeout < timeoutMs) timeoutMs = sourceTimeout;
    }
  }
  pollfd fds[2];
  nfds_t count = 0;
  fds[count++] = {wakeFd_, POLLIN, 0};
  int sourceFd = source_ ? source_->WaitFd() : -1;
  if (sourceFd >= 0) fds[count++] = {sourceFd, POLLIN, 0};
  int r = poll(fds, count, timeoutMs);
  if (r > 0 && (fds[0].revents & POLLIN)) {
    std::uint64_t value;
    while (read(wakeFd_, &value, sizeof value) < 0 && errno == EINTR) {
    }
    // After the read: a wake skipped since then had its message queued
    // before it, and the caller looks at the queues again before it waits.
    wakePending_.store(false, std::memory_order_release);
  }
}

void MessageQueue::WaitForInput() {
  int timeout;
  {
    std::lock_guard lock(mutex_);
    timeout = PollTimeoutMs();
  }
  Wait(timeout);
}

bool MessageQueue::TakeBetweenRuns(MSG* out, const MessageFilter& filter, bool remove, bool* owned) {
  for (PostedKind kind : {PostedKind::Settle, PostedKind::Input}) {
    std::lock_guard lock(mutex_);
    if (TakePosted(out, filter, remove, owned, &kind)) return true;
  }
  if (source_ && source_->Synthesize(filter, remove, out)) return true;
  std::lock_guard lock(mutex_);
  return TakeTimer(out, filter, remove);
}

bool MessageQueue::Look(std::uint32_t wakes, int timeoutMs) {
  std::uint32_t budget = spinUs_.load(std::memory_order_relaxed);
  if (timeoutMs >= 0) budget = static_cast<std::uint32_t>(std::min<std::uint64_t>(budget, timeoutMs * 1000ull));
  if (budget == 0) return false;
  // Looking before counted: whoever sees the count sees the look begun.
  spinning_.store(true, std::memory_order_seq_cst);
  spins_.fetch_add(1, std::memory_order_seq_cst);
  const bool woken = spin_until([&] { return wakes_.load(std::memory_order_acquire) != wakes; }, budget);
  spinning_.store(false, std::memory_order_seq_cst);
  if (woken) spinWakeups_.fetch_add(1, std::memory_order_relaxed);
  return woken;
}

bool MessageQueue::TakeNextInRun(HWND hwnd, bool (*accept)(UINT message), MSG* out) {
  if (runStart_ == 0 || betweenRuns_ || MessageClock::Now() - runStart_ >= kPassMs) return false;
  std::lock_guard lock(mutex_);
  if (posted_.empty() || !incoming_.empty()) return false;
  const Posted& next = posted_.front();
  if (next.msg.hwnd != hwnd || next.kind != PostedKind::Plain || !accept(next.msg.message)) return false;
  *out = next.msg;
  posted_.pop_front();
  return true;
}

bool MessageQueue::Get(MSG* out, const MessageFilter& filter, bool wait, bool remove) {
  const bool found = Find(out, filter, wait, remove);
  justWorked_ = found;
  return found;
}

bool MessageQueue::Find(MSG* out, const MessageFilter& filter, bool wait, bool remove) {
  bool pumpFully = false;
  for (;;) {
    // Before the queues are looked at: a wake after this has its message
    // queued after the look, so a look for wakes cannot miss it.
    const std::uint32_t wakes = wakes_.load(std::memory_order_seq_cst);
    DispatchIncomingSends();
    // Within a run of posted messages the source is read now and then (it
    // still gets its turn by time); it is read fully before the loop makes
    // or waits for anything else.
    const bool duringRun = source_ && runStart_ != 0 && !pumpFully;
    if (duringRun)
      source_->PumpDuringRun();
    else if (source_)
      source_->Pump();
    bool owned = false;
    bool taken = false;
    // A run of posted messages that has had its time lets the user's input,
    // the paint and the timers in before it goes on.
    const std::uint64_t now = MessageClock::Now();
    const bool between = betweenRuns_ || (runStart_ != 0 && now - runStart_ >= kPassMs);
    // Only a look open to every message tells that nothing waits behind the
    // run, or that the run is over: a handler's look for one kind (a paint
    // forced now) finds nothing of the rest, and ending the run there would
    // give it a new pass with each message, and the paints, the mapping of
    // shown windows and the timers none while the run lasts.
    const bool open = !filter.hwnd && filter.min == 0 && filter.max == 0;
    if (between) {
      taken = TakeBetweenRuns(out, filter, remove, &owned);
      if (remove && (taken || open)) {
        betweenRuns_ = taken;
        if (!taken) runStart_ = now;
      }
    }
    if (!taken) {
      std::lock_guard lock(mutex_);
      taken = TakePosted(out, filter, remove, &owned);
      if (remove && runStart_ == 0 && taken && out->message != WM_QUIT) runStart_ = now;
    }
    if (taken && owned && remove) {
      // Posted just as its window was being destroyed: nobody will take it.
      if (!IsWindow(out->hwnd)) {
        Release(*out);
        continue;
      }
      lastOwned_ = *out;
    }
    if (taken) return true;
    if (remove && open) runStart_ = 0;
    if (duringRun) {
      pumpFully = true;
      continue;
    }
    DispatchIncomingSends();
    if (source_ && source_->Synthesize(filter, remove, out)) return true;
    int timeout;
    {
      std::lock_guard lock(mutex_);
      if (TakeTimer(out, filter, remove)) return true;
      if (!wait) return false;
      timeout = PollTimeoutMs();
    }
    const bool look = justWorked_;
    justWorked_ = false;
    if (look && Look(wakes, timeout)) continue;
    Wait(timeout);
  }
}

UINT_PTR MessageQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  const std::uint64_t due = MessageClock::Now() + elapse;
  std::lock_guard lock(mutex_);
  if (hwnd == nullptr) {
    // Thread timers: an id of a live thread timer resets it, anything else gets a new id.
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.hwnd == nullptr && t.id == id && id != 0; });
    if (it == timers_.end()) {
      id = nextThreadTimerId_++;
      if (nextThreadTimerId_ == 0) nextThreadTimerId_ = 1;
      timers_.push_back(Timer{nullptr, id, elapse, due, proc});
    } else {
      *it = Timer{nullptr, id, elapse, due, proc};
    }
    return id;
  }
  auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers_.end())
    timers_.push_back(Timer{hwnd, id, elapse, due, proc});
  else
    *it = Timer{hwnd, id, elapse, due, proc};
  return id == 0 ? 1 : id;
}

bool MessageQueue::KillTimer(HWND hwnd, UINT_PTR id) {
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    auto it =
        std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it != timers_.end()) {
      timers_.erase(it);
      found = true;
    }
    // A WM_TIMER already taken into the posted list (PeekMessage without
    // removal never does that) cannot exist: timers are made on demand.
  }
  return found;
}

bool MessageQueue::IsTimerProc(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  std::lock_guard lock(mutex_);
  return std::any_of(timers_.begin(), timers_.end(),
                     [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && t.proc == proc; });
}

void MessageQueue::ForgetWindow(HWND hwnd) {
  std::vector<MSG> undelivered;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(posted_, [&](const Posted& p) {
      if (p.msg.hwnd != hwnd) return false;
      if (p.owned) undelivered.push_back(p.msg);
      return true;
    });
    std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
  }
  for (const MSG& m : undelivered) Release(m);
}

bool MessageQueue::TakeLastOwned(const MSG& m) {
  const MSG last = lastOwned_;
  if (last.message == 0 || last.hwnd != m.hwnd || last.message != m.message || last.wParam != m.wParam ||
      last.lParam != m.lParam)
    return false;
  lastOwned_ = MSG{};
  return true;
}

void MessageQueue::ReleaseUndelivered(const MSG& m) { Release(m); }

void MessageQueue::SetSource(MessageSource* source) { source_ = source; }

void MessageQueue::Close() {
  std::deque<std::shared_ptr<SentMessage>> pending;
  std::deque<Posted> undelivered;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending.swap(incoming_);
    undelivered.swap(posted_);
    timers_.clear();
  }
  for (auto& sm : pending) Complete(sm, 0);
  for (const Posted& p : undelivered)
    if (p.owned) Release(p.msg);
  std::lock_guard lock(g_registryMutex);
  auto it = Registry().find(threadId_);
  if (it != Registry().end() && it->second.lock().get() == this) Registry().erase(it);
}

}  // namespace platform
