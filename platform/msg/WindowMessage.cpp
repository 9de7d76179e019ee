/*
 * Implements the window-message API on top of the process-wide WindowTable, which maps handles to
 * shared WindowRecords, and one MessageQueue per thread. Almost every call first resolves its
 * handle through Find; the shared_ptr it returns keeps the record alive for the rest of the call,
 * even if the window is removed meanwhile. A send calls the procedure directly on the owner thread
 * or hands it to that thread's queue, while a post goes into the queue of the target's record.
 * GetMessageW and PeekMessageW take from the calling thread's queue and run its WH_GETMESSAGE
 * hooks, then DispatchMessageW routes the message back to the procedure. Creation inserts the
 * record before WM_NCCREATE and WM_CREATE are sent, and destruction sets the destroying flag
 * before any destroy message goes out.
 */
#include "platform/msg/WindowMessage.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/msg/MessageClock.h"
#include "platform/msg/MessageQueue.h"
#include "platform/msg/WindowCore.h"
#include "platform/msg/WindowTable.h"

using platform::MessageClock;
using platform::MessageFilter;
using platform::MessageQueue;
using platform::PostedKind;
using platform::WindowRecord;
using platform::WindowTable;

namespace {

// Depth of DeliverSentMessage calls on this thread. Nested cross-thread sends raise it further,
// and InSendMessage reports whether it is above zero.
thread_local int t_inSend = 0;

// WH_GETMESSAGE hooks of this thread, the newest first.
struct Hook {
  HHOOK handle;
  HOOKPROC proc;
};
// This thread's own hook list; the other hook functions only ever touch the calling thread's list.
std::vector<Hook>& Hooks() { return platform::thread_owned<std::vector<Hook>>(); }
// A process-wide atomic counter, so two threads never receive the same hook handle.
std::atomic<std::uintptr_t> g_nextHook{0x100};

// Only the newest hook is called; it reaches older ones through CallNextHookEx. lParam points at
// the caller's MSG, so a hook may change the message before it is returned.
void RunGetMessageHooks(MSG* msg, bool removed) {
  if (Hooks().empty()) return;
  const auto hooks = Hooks();  // a hook may unhook itself
  if (!hooks.empty()) hooks.front().proc(HC_ACTION, removed ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(msg));
}
// Time stamp of the last message that GetMessageW, PeekMessageW or TakeNextInRun took on this
// thread, as read by GetMessageTime.
thread_local DWORD t_lastMessageTime = 0;

// Returns null for a null handle or a handle that is not in the table. A record whose destroying
// flag is set is still found, so callers that must refuse dying windows check that flag or use
// IsWindow.
std::shared_ptr<WindowRecord> Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto rec = WindowTable::Instance().Find(hwnd);
  return rec;
}

// The procedure is loaded atomically, so a concurrent GWLP_WNDPROC swap is seen either wholly old
// or wholly new. A class without a procedure falls back to DefWindowProcW.
LRESULT CallProc(const std::shared_ptr<WindowRecord>& rec, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = rec->proc.load();
  if (!proc) return DefWindowProcW(rec->hwnd, message, wParam, lParam);
  return proc(rec->hwnd, message, wParam, lParam);
}

// Counts units up to the terminator; a null text has length 0.
size_t TextLength(LPCWSTR text) {
  size_t n = 0;
  while (text && text[n]) ++n;
  return n;
}

// Copies at most capacity-1 units and always writes a terminator. For example, "hello" with
// capacity 3 stores "he" and returns 2. A null buffer or a capacity of zero writes nothing and
// returns 0.
int CopyText(const std::u16string& text, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// Does nothing when the window has no parent or the parent is already gone from the table.
void Unlink(const std::shared_ptr<WindowRecord>& rec) {
  if (auto parent = Find(rec->parent.load())) {
    std::lock_guard lock(parent->mutex);
    std::erase(parent->children, rec->hwnd);
  }
}

// Returns a copy taken under the lock, so callers can send messages or recurse over the list
// without holding the mutex.
std::vector<HWND> ChildrenOf(const std::shared_ptr<WindowRecord>& rec) {
  std::lock_guard lock(rec->mutex);
  return rec->children;
}

// Scans every top-level window, so the cost grows with the number of windows in the process.
std::vector<HWND> OwnedBy(HWND owner) {
  std::vector<HWND> out;
  for (HWND h : WindowTable::Instance().TopLevelWindows())
    if (auto rec = Find(h); rec && rec->owner.load() == owner) out.push_back(h);
  return out;
}

// The window gets WM_DESTROY before its children are destroyed and WM_NCDESTROY after them, so
// each procedure still sees its children during WM_DESTROY. A child whose flag was already set is
// skipped, so no window is destroyed twice. The caller sets the flag of the root itself.
void DestroyTree(const std::shared_ptr<WindowRecord>& rec) {
  HWND hwnd = rec->hwnd;
  if (auto* system = WindowTable::Instance().System(); system && !rec->messageOnly) system->OnDestroy(hwnd);
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  for (HWND child : ChildrenOf(rec)) {
    auto childRec = Find(child);
    if (childRec && !childRec->destroying.exchange(true)) DestroyTree(childRec);
  }
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  Unlink(rec);
  WindowTable::Instance().Remove(hwnd);
  rec->queue->ForgetWindow(hwnd);
  // The extension is released only after WM_NCDESTROY, so the procedures can still use it while
  // handling the destroy messages.
  rec->extension.reset();
}

}  // namespace

namespace platform {

// Checks only that the window is still in the table, not its destroying flag, so a send that
// arrives during destruction is still run.
LRESULT DeliverSentMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto rec = Find(hwnd);
  if (!rec) return 0;
  ++t_inSend;
  LRESULT r = CallProc(rec, message, wParam, lParam);
  --t_inSend;
  return r;
}

bool TakeNextInRun(HWND hwnd, bool (*accept)(UINT message), MSG* out) {
  // Any null argument returns false without touching the queue; the message time changes only when
  // a message was actually taken.
  if (!hwnd || !accept || !out || !MessageQueue::Current()->TakeNextInRun(hwnd, accept, out)) return false;
  t_lastMessageTime = out->time;
  return true;
}

LRESULT CallOnWindowThread(HWND hwnd, const std::function<LRESULT()>& task) {
  auto rec = Find(hwnd);
  if (!rec) return 0;
  // When the caller is already on the owner thread, the task runs inline, which avoids waiting on
  // its own queue.
  if (rec->queue->IsOwnerThread()) return task();
  return rec->queue->RunOnOwnerThread(hwnd, task);
}

void RetireWindowsOfThread(DWORD threadId) {
  // Unlike DestroyWindow, this sends no messages and does not recurse into children; each window
  // comes directly from the table's list for that thread.
  for (HWND h : WindowTable::Instance().WindowsOfThread(threadId)) {
    if (auto rec = Find(h)) {
      // Set first, so posts and timers from other threads are refused while the record is being
      // removed.
      rec->destroying = true;
      Unlink(rec);
      WindowTable::Instance().Remove(h);
      rec->extension.reset();
    }
  }
}

}  // namespace platform

DWORD GetCurrentThreadId() { return platform::current_thread_id(); }

namespace {

// Refuses windows that are being destroyed. The owned flag and kind are passed on to the queue,
// which decides how an owned object or a settle message is handled.
BOOL PostToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool owned,
                  PostedKind kind = PostedKind::Plain) {
  auto rec = Find(hwnd);
  if (!rec || rec->destroying.load()) return FALSE;
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = static_cast<DWORD>(MessageClock::Now());
  return rec->queue->Post(m, owned, kind) ? TRUE : FALSE;
}

}  // namespace

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window turns the post into a thread message for the calling thread.
  if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
  return PostToWindow(hwnd, message, wParam, lParam, false);
}

BOOL platform::PostOwnedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without a registered release hook, an owned object could never be freed if it went
  // undelivered, so the post is refused and the object stays with the caller.
  if (!hwnd || !HasPostedMessageRelease(message)) return FALSE;
  return PostToWindow(hwnd, message, wParam, lParam, true);
}

BOOL platform::PostSettleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return FALSE;
  return PostToWindow(hwnd, message, wParam, lParam, false, PostedKind::Settle);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  // Another thread may have no queue, and then the post fails with FALSE.
  auto queue = threadId == GetCurrentThreadId() ? MessageQueue::Current() : MessageQueue::ForThread(threadId);
  if (!queue) return FALSE;
  MSG m;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = static_cast<DWORD>(MessageClock::Now());
  return queue->Post(m) ? TRUE : FALSE;
}

// Returns 0 for an unknown handle. The destroying flag is not checked here, because DestroyTree
// relies on this call to deliver WM_DESTROY and WM_NCDESTROY. A direct same-thread call does not
// raise t_inSend.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto rec = Find(hwnd);
  if (!rec) return 0;
  if (rec->queue->IsOwnerThread()) return CallProc(rec, message, wParam, lParam);
  return rec->queue->SendFromOtherThread(hwnd, message, wParam, lParam);
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  // Returns -1 both for a null MSG pointer and for a filter window that is not a live window.
  if (!msg) return -1;
  if (hwnd && hwnd != HandleFromValue(-1) && !IsWindow(hwnd)) return -1;
  // Waits until a message matching the filter is available; GetMessageW returns 0 only for
  // WM_QUIT.
  MessageQueue::Current()->Get(msg, MessageFilter{hwnd, filterMin, filterMax}, true, true);
  t_lastMessageTime = msg->time;
  RunGetMessageHooks(msg, true);
  return msg->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) return FALSE;
  if (hwnd && hwnd != HandleFromValue(-1) && !IsWindow(hwnd)) return FALSE;
  // Does not wait. The hooks and the message time are touched only when a message was found, and
  // the hooks are told whether it was removed.
  bool found = MessageQueue::Current()->Get(msg, MessageFilter{hwnd, filterMin, filterMax}, false,
                                            (removeFlags & PM_REMOVE) != 0);
  if (found) {
    t_lastMessageTime = msg->time;
    RunGetMessageHooks(msg, (removeFlags & PM_REMOVE) != 0);
  }
  return found ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // A timer message carrying a procedure goes to that procedure instead of the window procedure,
  // and that procedure is called only after the queue confirms it is registered for this window
  // and timer id.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure this thread registered for that timer is called: a
    // posted WM_TIMER cannot make the loop jump to an arbitrary address.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    if (!MessageQueue::Current()->IsTimerProc(msg->hwnd, msg->wParam, proc)) return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(MessageClock::Now()));
    return 0;
  }
  const auto& queue = MessageQueue::Current();
  // Claimed before the window lookup, so an object carried by a message whose window has died is
  // still handed to its release hook.
  const bool owned = queue->TakeLastOwned(*msg);
  auto rec = Find(msg->hwnd);
  if (!rec) {
    // Taken while the window lived, destroyed before this dispatch.
    if (owned) MessageQueue::ReleaseUndelivered(*msg);
    return 0;
  }
  // A message taken for a window owned by another thread is not run on this thread.
  if (!rec->queue->IsOwnerThread()) return 0;
  return CallProc(rec, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) { MessageQueue::Current()->PostQuit(exitCode); }

BOOL WaitMessage() {
  MessageQueue::Current()->WaitForInput();
  return TRUE;
}

DWORD GetMessageTime() { return t_lastMessageTime; }

BOOL InSendMessage() { return t_inSend > 0 ? TRUE : FALSE; }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  // A null window sets a timer on the calling thread's queue. The function returns 0 when the
  // timer is refused.
  if (!hwnd) return MessageQueue::Current()->SetTimer(nullptr, id, elapse, proc);
  auto rec = Find(hwnd);
  // A window's timers run on its own thread; other threads may not set them.
  if (!rec || rec->destroying.load() || !rec->queue->IsOwnerThread()) return 0;
  return rec->queue->SetTimer(hwnd, id, elapse, proc);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  // Unlike SetTimer, this does not check the destroying flag, so timers can still be killed while
  // a window is being torn down.
  if (!hwnd) return MessageQueue::Current()->KillTimer(nullptr, id) ? TRUE : FALSE;
  auto rec = Find(hwnd);
  if (!rec || !rec->queue->IsOwnerThread()) return FALSE;
  return rec->queue->KillTimer(hwnd, id) ? TRUE : FALSE;
}

ATOM RegisterClassExW(const WNDCLASSEXW* wc) { return wc ? WindowTable::Instance().RegisterClass(*wc) : 0; }

bool platform::RegisterClassOnce(const WNDCLASSEXW& wc) {
  // The second argument asks the table to register only when no class of that name exists. A null
  // class name is logged as an empty name.
  if (WindowTable::Instance().RegisterClass(wc, true) != 0) return true;
  const std::u16string name = wc.lpszClassName ? wc.lpszClassName : u"";
  platform::log_line(platform::LogLevel::Warning,
                     "the window class \"" + platform::utf16_to_utf8(name) + "\" could not be registered");
  return false;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  return className && WindowTable::Instance().UnregisterClass(className) ? TRUE : FALSE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* out) {
  auto cls = className ? WindowTable::Instance().FindClass(className) : nullptr;
  if (!cls || !out) return FALSE;
  *out = WNDCLASSEXW{};
  out->style = cls->style;
  out->lpfnWndProc = cls->proc;
  out->cbWndExtra = cls->cbWndExtra;
  out->hInstance = cls->instance;
  out->hIcon = cls->icon;
  out->hCursor = cls->cursor;
  out->hbrBackground = cls->background;
  out->lpszClassName = cls->name.c_str();
  return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int capacity) {
  auto rec = Find(hwnd);
  return rec ? CopyText(rec->cls->name, buffer, capacity) : 0;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  auto& table = WindowTable::Instance();
  auto cls = className ? table.FindClass(className) : nullptr;
  if (!cls) return nullptr;
  // A message-only window has no parent link, gets no window-system callbacks, and passes a null
  // hwndParent in CREATESTRUCTW.
  const bool messageOnly = parent == HWND_MESSAGE;
  std::shared_ptr<WindowRecord> parentRec;
  if (!messageOnly && parent) {
    parentRec = Find(parent);
    if (!parentRec || parentRec->destroying.load()) return nullptr;
  }
  // A WS_CHILD window needs a live parent unless it is message-only.
  if ((style & WS_CHILD) && !parentRec && !messageOnly) return nullptr;

  auto rec = std::make_shared<WindowRecord>();
  rec->queue = MessageQueue::Current();
  rec->cls = cls;
  rec->instance = instance;
  rec->messageOnly = messageOnly;
  rec->proc = cls->proc;
  rec->style = style;
  rec->exStyle = exStyle;
  // A negative cbWndExtra counts as zero, and the size rounds up to whole words. With 8-byte
  // words, 12 extra bytes give 2 words, while reads past byte 12 are still refused by the
  // extraSize checks.
  rec->extraSize = static_cast<size_t>(std::max(cls->cbWndExtra, 0));
  const size_t words = (rec->extraSize + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR);
  rec->extra = std::make_unique<std::atomic<LONG_PTR>[]>(words);
  for (size_t i = 0; i < words; ++i) rec->extra[i].store(0, std::memory_order_relaxed);
  // A child links to its parent and takes its id from the menu value. A non-child given a parent
  // is instead owned by that parent's root, so naming a child window as the parent makes its
  // top-level ancestor the owner.
  const bool child = (style & WS_CHILD) && parentRec;
  if (child) {
    rec->parent = parent;
    rec->id = reinterpret_cast<LONG_PTR>(menu);
  } else if (parentRec) {
    rec->owner = GetAncestor(parent, GA_ROOT);
  }
  // Inserted before any message is sent, so the handle is already valid during WM_NCCREATE.
  // Children are appended, so sibling order follows creation order.
  HWND hwnd = table.Insert(rec);
  if (child) {
    std::lock_guard lock(parentRec->mutex);
    parentRec->children.push_back(hwnd);
  }

  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = messageOnly ? nullptr : parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  auto* system = messageOnly ? nullptr : table.System();
  if (system) system->OnCreate(hwnd, cs);

  // A procedure can destroy the window during either message, so each later step first checks
  // IsWindow.
  const bool ncCreated = SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) != 0;
  if (ncCreated && system && IsWindow(hwnd)) system->OnNcCreated(hwnd, cs);
  // A zero reply to WM_NCCREATE or -1 from WM_CREATE destroys the window and fails the creation.
  if (!ncCreated || (IsWindow(hwnd) && SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1)) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The window was destroyed during WM_CREATE, so there is nothing left to destroy; the creation
  // simply fails.
  if (!IsWindow(hwnd)) return nullptr;
  if (system) system->OnCreated(hwnd, cs);
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  auto rec = Find(hwnd);
  // Only the owner thread may destroy a window. A second call, for example from inside WM_DESTROY,
  // finds the flag already set and returns TRUE without doing anything.
  if (!rec || !rec->queue->IsOwnerThread()) return FALSE;
  if (rec->destroying.exchange(true)) return TRUE;
  // Owned popups go before their owner, as the user sees them close first.
  for (HWND owned : OwnedBy(hwnd)) DestroyWindow(owned);
  DestroyTree(rec);
  return TRUE;
}

namespace {

// The extra word at byte `index` (within the extra bytes), replaced by
// `*value` when given; the word it was.
LONG_PTR ExtraWord(WindowRecord& rec, size_t index, const LONG_PTR* value) {
  // An aligned index uses one atomic word without a lock. An unaligned one spans two words and is
  // read and written under the record's mutex through a byte buffer. With 8-byte words, index 4
  // reads bytes 4 to 7 of word 0 and bytes 0 to 3 of word 1. Callers guarantee index + kWord <=
  // extraSize, so word first + 1 exists.
  constexpr size_t kWord = sizeof(LONG_PTR);
  std::atomic<LONG_PTR>* words = rec.extra.get();
  if (index % kWord == 0) {
    std::atomic<LONG_PTR>& w = words[index / kWord];
    return value ? w.exchange(*value, std::memory_order_relaxed) : w.load(std::memory_order_relaxed);
  }
  std::lock_guard lock(rec.mutex);
  const size_t first = index / kWord, at = index % kWord;
  unsigned char bytes[2 * kWord];
  for (size_t i = 0; i < 2; ++i) {
    const LONG_PTR w = words[first + i].load(std::memory_order_relaxed);
    std::memcpy(bytes + i * kWord, &w, kWord);
  }
  LONG_PTR old;
  std::memcpy(&old, bytes + at, kWord);
  if (value) {
    std::memcpy(bytes + at, value, kWord);
    for (size_t i = 0; i < 2; ++i) {
      LONG_PTR w;
      std::memcpy(&w, bytes + i * kWord, kWord);
      words[first + i].store(w, std::memory_order_relaxed);
    }
  }
  return old;
}

}  // namespace

// Windows that are being destroyed count as gone here, even though Find still returns their
// records.
BOOL IsWindow(HWND hwnd) {
  auto rec = Find(hwnd);
  return rec && !rec->destroying.load() ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  auto rec = Find(hwnd);
  if (!rec) return 0;
  // The process id is always this process's own, because every window lives in it.
  if (processId) *processId = static_cast<DWORD>(getpid());
  return rec->queue->ThreadId();
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  auto rec = Find(hwnd);
  if (!rec) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(rec->proc.load());
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(rec->instance.load());
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(rec->owner.load());
    case GWLP_ID:
      return rec->id.load();
    case GWL_STYLE:
      return static_cast<LONG_PTR>(rec->style.load());
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(rec->exStyle.load());
    case GWLP_USERDATA:
      return rec->userData.load();
    default:
      break;
  }
  // Any other index is a byte offset into the extra bytes. A negative or out-of-range offset
  // returns 0, which cannot be told apart from a stored zero. For example, with extraSize 16,
  // index 8 reads a word, but index 9 gives 17 > 16 and returns 0.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > rec->extraSize) return 0;
  return ExtraWord(*rec, static_cast<size_t>(index), nullptr);
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  auto rec = Find(hwnd);
  if (!rec) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      // A null procedure is refused and returns 0, so CallProc always finds either a procedure or
      // its DefWindowProcW fallback.
      if (!value) return 0;
      return reinterpret_cast<LONG_PTR>(rec->proc.exchange(reinterpret_cast<WNDPROC>(value)));
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(rec->instance.exchange(reinterpret_cast<HINSTANCE>(value)));
    // This sets the owner, not the parent, and accepts only a null owner or a live window.
    case GWLP_HWNDPARENT: {
      HWND owner = reinterpret_cast<HWND>(value);
      if (owner && !IsWindow(owner)) return 0;
      return reinterpret_cast<LONG_PTR>(rec->owner.exchange(owner));
    }
    case GWLP_ID:
      return rec->id.exchange(value);
    case GWL_STYLE:
      return static_cast<LONG_PTR>(rec->style.exchange(static_cast<DWORD>(value)));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(rec->exStyle.exchange(static_cast<DWORD>(value)));
    case GWLP_USERDATA:
      return rec->userData.exchange(value);
    default:
      break;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > rec->extraSize) return 0;
  return ExtraWord(*rec, static_cast<size_t>(index), &value);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  return proc(hwnd, message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto rec = Find(hwnd);
  if (!rec) return 0;
  // The window system gets the first chance at every message except those for message-only
  // windows; the cases below run only when it declines.
  if (auto* system = WindowTable::Instance().System(); system && !rec->messageOnly) {
    LRESULT result = 0;
    if (system->DefaultProc(hwnd, message, wParam, lParam, &result)) return result;
  }
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (cs && cs->lpszName) {
        std::lock_guard lock(rec->mutex);
        rec->text.assign(cs->lpszName, TextLength(cs->lpszName));
      }
      // Returning TRUE lets CreateWindowExW go on to WM_CREATE.
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT: {
      auto text = reinterpret_cast<LPCWSTR>(lParam);
      std::lock_guard lock(rec->mutex);
      rec->text.assign(text ? text : u"", TextLength(text));
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard lock(rec->mutex);
      // wParam carries the buffer capacity, and the reply is the number of units copied without
      // the terminator.
      return CopyText(rec->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(rec->mutex);
      return static_cast<LRESULT>(rec->text.size());
    }
    default:
      return 0;
  }
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  auto rec = Find(hwnd);
  if (!rec || !name) return FALSE;
  std::lock_guard lock(rec->mutex);
  // Setting an existing name replaces its value; the name is copied, so the caller's string need
  // not outlive the call.
  rec->props[std::u16string(name)] = data;
  return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
  auto rec = Find(hwnd);
  if (!rec || !name) return nullptr;
  std::lock_guard lock(rec->mutex);
  auto it = rec->props.find(std::u16string(name));
  return it == rec->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
  auto rec = Find(hwnd);
  if (!rec || !name) return nullptr;
  std::lock_guard lock(rec->mutex);
  auto it = rec->props.find(std::u16string(name));
  if (it == rec->props.end()) return nullptr;
  HANDLE data = it->second;
  rec->props.erase(it);
  return data;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) return FALSE;
  // The text goes through WM_SETTEXT, so a procedure can intercept or change it.
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity) {
  if (!IsWindow(hwnd) || !buffer || capacity <= 0) return 0;
  // Writes the terminator first, so the buffer holds an empty string if the procedure leaves
  // WM_GETTEXT unhandled.
  buffer[0] = 0;
  return static_cast<int>(
      SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
  if (!IsWindow(hwnd)) return 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

HWND GetParent(HWND hwnd) {
  auto rec = Find(hwnd);
  if (!rec) return nullptr;
  // A child reports its parent, and any other window reports its owner.
  if (rec->style.load() & WS_CHILD) return rec->parent.load();
  return rec->owner.load();
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  auto rec = Find(hwnd);
  if (!rec) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return rec->parent.load();
    case GA_ROOT:
      while (auto p = Find(rec->parent.load())) rec = p;
      return rec->hwnd;
    case GA_ROOTOWNER:
      // At each step a live parent is preferred, then a live owner; the walk stops at the first
      // window that has neither.
      for (;;) {
        auto next = Find(rec->parent.load());
        if (!next) next = Find(rec->owner.load());
        if (!next) return rec->hwnd;
        rec = next;
      }
    default:
      return nullptr;
  }
}

HWND GetWindow(HWND hwnd, UINT command) {
  auto rec = Find(hwnd);
  if (!rec) return nullptr;
  if (command == GW_OWNER) return rec->owner.load();
  if (command == GW_CHILD) {
    auto children = ChildrenOf(rec);
    return children.empty() ? nullptr : children.front();
  }
  // The sibling commands need a parent, so a top-level window gets null for them.
  auto parent = Find(rec->parent.load());
  if (!parent) return nullptr;
  auto siblings = ChildrenOf(parent);
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  if (it == siblings.end()) return nullptr;
  switch (command) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return it == siblings.begin() ? nullptr : *(it - 1);
    default:
      return nullptr;
  }
}

BOOL IsChild(HWND parent, HWND hwnd) {
  if (!parent) return FALSE;
  auto rec = Find(hwnd);
  // Walks up parent links only while windows carry WS_CHILD, so an owned popup never counts as a
  // child.
  while (rec && (rec->style.load() & WS_CHILD)) {
    HWND p = rec->parent.load();
    if (p == parent) return TRUE;
    rec = Find(p);
  }
  return FALSE;
}

HWND GetDlgItem(HWND dialog, int id) {
  auto rec = Find(dialog);
  if (!rec) return nullptr;
  // Only direct children are searched, and the first whose id matches is returned.
  for (HWND child : ChildrenOf(rec))
    if (auto c = Find(child); c && c->id.load() == id) return child;
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  auto rec = Find(hwnd);
  return rec ? static_cast<int>(rec->id.load()) : 0;
}

namespace {
// Visits children in preorder, depth first. A child that is no longer a window is skipped together
// with its subtree, and a FALSE from the procedure stops the whole walk.
bool EnumDescendants(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  auto rec = Find(parent);
  if (!rec) return true;
  for (HWND child : ChildrenOf(rec)) {
    if (!IsWindow(child)) continue;
    if (!proc(child, lParam)) return false;
    if (!EnumDescendants(child, proc, lParam)) return false;
  }
  return true;
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc || !IsWindow(parent)) return FALSE;
  // Returns TRUE even when the procedure stopped the walk early.
  EnumDescendants(parent, proc, lParam);
  return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  // Only top-level windows of that thread are visited; a FALSE from the procedure stops the walk
  // and is returned.
  for (HWND h : WindowTable::Instance().TopLevelWindows()) {
    auto rec = Find(h);
    if (!rec || rec->queue->ThreadId() != threadId) continue;
    if (!proc(h, lParam)) return FALSE;
  }
  return TRUE;
}

HHOOK SetWindowsHookExW(int kind, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  // Only message hooks of the calling thread exist here.
  if (kind != WH_GETMESSAGE || !proc || (threadId != 0 && threadId != GetCurrentThreadId())) return nullptr;
  HHOOK h = reinterpret_cast<HHOOK>(g_nextHook.fetch_add(2));
  auto& hooks = Hooks();
  // Inserted at the front, so the newest hook runs first and older ones are reached through
  // CallNextHookEx.
  hooks.insert(hooks.begin(), Hook{h, proc});
  return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  // Searches only the calling thread's list, so a handle that another thread registered returns
  // FALSE.
  auto& hooks = Hooks();
  auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hook; });
  if (it == hooks.end()) return FALSE;
  hooks.erase(it);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  const auto& hooks = Hooks();
  auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hook; });
  // Calls the hook after this one in the list, which is the next older hook. When the given hook
  // is the last one or unknown, the result is 0.
  if (it == hooks.end() || ++it == hooks.end()) return 0;
  return it->proc(code, wParam, lParam);
}
