// Dialogs from empty templates, modal loops with their filters, and the
// keyboard handling of dialogs.
#include <algorithm>
#include <vector>

#include "platform/Thread.h"
#include "platform/gui/GuiSystem.h"

using namespace platform;

namespace {

constexpr int DWLP_DLGPROC_OFFSET = sizeof(LRESULT);
constexpr int kDialogExtra = 3 * sizeof(LONG_PTR);

struct DialogCreate {
  DLGPROC proc;
  LPARAM param;
};

void FocusControl(HWND dialog, WPARAM wParam, LPARAM lParam);

// A dialog keeps the control that had the keyboard when another window took
// the activation (a box, a window of another program, a minimise) and gives
// it back when it is active again, so that typing goes on where it was.
// True when the focus was given back; a dialog with no such control takes
// the keyboard itself (its skin's own controls are no windows). A dialog
// that lost the keyboard before the activation, by being held for a box
// about to show (EnableWindow keeps the control then), keeps that control.
bool KeepOrRestoreFocus(HWND dialog, bool active) {
  GuiWindow* w = GuiSystem::Ext(dialog);
  if (!w) return false;
  if (!active) {
    HWND f = GetFocus();
    if (f) w->keptFocus = IsChild(dialog, f) ? f : nullptr;
    return false;
  }
  if (IsIconic(dialog)) return false;
  HWND kept = w->keptFocus;
  if (!kept || !IsWindow(kept) || !IsChild(dialog, kept) || !IsWindowVisible(kept) || !IsWindowEnabled(kept))
    return false;
  HWND f = GetFocus();
  if (f && (f == kept || IsChild(dialog, f))) return true;
  SetFocus(kept);
  return GetFocus() == kept;
}

LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* init = static_cast<DialogCreate*>(cs->lpCreateParams);
    if (init) SetWindowLongPtrW(hwnd, DWLP_DLGPROC_OFFSET, reinterpret_cast<LONG_PTR>(init->proc));
  }
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC_OFFSET));
  if (proc) {
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
    INT_PTR handled = proc(hwnd, message, wParam, lParam);
    if (handled) {
      if (message == WM_INITDIALOG || message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC) return handled;
      return GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
    }
  }
  if (message == WM_CLOSE) {
    // A dialog closes as if Cancel was chosen.
    SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  if (message == WM_NEXTDLGCTL) {
    FocusControl(hwnd, wParam, lParam);
    return 0;
  }
  if (message == WM_ACTIVATE && KeepOrRestoreFocus(hwnd, LOWORD(wParam) != WA_INACTIVE)) return 0;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterDialogClass() {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = DialogWindowProc;
  wc.lpszClassName = u"#32770";
  wc.cbWndExtra = kDialogExtra;
  wc.style = CS_DBLCLKS;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassOnce(wc);
}

HWND NextTabStop(HWND dialog, HWND from, bool backwards) {
  std::vector<HWND> stops;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if ((GetWindowLongPtrW(c, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(c) && IsWindowEnabled(c)) stops.push_back(c);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), from);
  if (it == stops.end()) return backwards ? stops.back() : stops.front();
  if (backwards) return it == stops.begin() ? stops.back() : *(it - 1);
  return it + 1 == stops.end() ? stops.front() : *(it + 1);
}

// WM_NEXTDLGCTL: with lParam 0 the next control of the tab order (the
// previous one when wParam is non-zero), else the control wParam names.
void FocusControl(HWND dialog, WPARAM wParam, LPARAM lParam) {
  HWND next = lParam != 0 ? reinterpret_cast<HWND>(wParam) : NextTabStop(dialog, GetFocus(), wParam != 0);
  if (!next || !IsWindow(next)) return;
  SetFocus(next);
  // A text box entered by Tab shows its whole text selected.
  if (IsWindow(next) && (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
    SendMessageW(next, EM_SETSEL, 0, -1);
}

// The modal loops running on this thread, the innermost last: each one's
// window.
struct ModalRun {
  HWND window;
};
std::vector<ModalRun>& ModalLoops() { return thread_owned<std::vector<ModalRun>>(); }

// The windows whose own handling runs from every loop (KeepWindowKeys).
struct KeptWindow {
  int id;
  HWND window;
  MessageLoop::Filter filter;
};
struct KeptWindows {
  std::vector<KeptWindow> windows;
  int lastId = 0;
};
KeptWindows& Kept() { return thread_owned<KeptWindows>(); }

std::uint64_t g_lastHold = 0;

// A modal dialog is known as one before its initialisation, which may show
// it already (a skin shows its window when it is attached); so is the modal
// window whose loop runs as it opens, which it comes over.
HWND CreateDialogWindow(HINSTANCE instance, HWND parent, DLGPROC proc, LPARAM param, bool modal) {
  if (!GuiSystem::Get()) return nullptr;
  RegisterDialogClass();
  DialogCreate init{proc, param};
  HWND dialog = CreateWindowExW(WS_EX_CONTROLPARENT, u"#32770", u"", WS_POPUP | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, instance, &init);
  if (!dialog) return nullptr;
  if (GuiWindow* w = GuiSystem::Ext(dialog)) {
    w->modal = modal;
    if (const auto& loops = ModalLoops(); modal && !loops.empty()) {
      const HWND running = loops.back().window;
      if (IsWindow(running) && IsWindowVisible(running) && running != GetWindow(dialog, GW_OWNER))
        w->openedOver = running;
    }
  }
  HWND first = NextTabStop(dialog, nullptr, false);
  if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dialog) && first)
    SetFocus(first);
  return IsWindow(dialog) ? dialog : nullptr;
}

}  // namespace

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR, HWND parent, DLGPROC proc, LPARAM param) {
  return CreateDialogWindow(instance, parent, proc, param, false);
}

HWND CreateHeldDialogParamW(HINSTANCE instance, LPCWSTR, HWND parent, DLGPROC proc, LPARAM param) {
  return CreateDialogWindow(instance, parent, proc, param, true);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR, HWND parent, DLGPROC proc, LPARAM param) {
  HWND dialog = CreateDialogWindow(instance, parent, proc, param, true);
  if (!dialog) return -1;
  // A dialog ended by its own initialisation (an automatic login) is never
  // shown; any other is, whatever its styles say.
  GuiWindow* w = GuiSystem::Ext(dialog);
  if (w && !w->modalDone && !IsWindowVisible(dialog)) ShowWindow(dialog, SW_SHOWNORMAL);
  INT_PTR result = RunModalLoop(dialog, [dialog](MSG* m) { return IsDialogMessageW(dialog, m) != FALSE; });
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  GuiWindow* w = GuiSystem::Ext(dialog);
  if (!w) return FALSE;
  EndModal(dialog, result);
  return TRUE;
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (!(code & DLGC_WANTALLKEYS)) {
      if (msg->wParam == VK_TAB && !(code & DLGC_WANTTAB)) {
        // The Shift state of this key press, not of the keyboard now. The
        // dialog moves its focus itself: a skinned one has controls that
        // are no windows of their own.
        SendMessageW(dialog, WM_NEXTDLGCTL, (KeyMessageModifiers(msg->lParam) & MOD_SHIFT) ? 1 : 0, 0);
        return TRUE;
      }
      if (msg->wParam == VK_RETURN) {
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        return TRUE;
      }
      if (msg->wParam == VK_ESCAPE) {
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

namespace platform {

WindowHold::WindowHold(HWND held, HWND by) {
  GuiWindow* w = GuiSystem::Ext(held);
  if (!w) return;
  held_ = held;
  id_ = ++g_lastHold;
  const bool first = w->holds.empty();
  if (first) w->enableAfterHolds = IsWindowEnabled(held) != FALSE;
  w->holds.emplace_back(id_, by);
  if (first) EnableWindow(held, FALSE);
}

WindowHold::WindowHold(WindowHold&& other) noexcept
    : held_(std::exchange(other.held_, nullptr)), id_(std::exchange(other.id_, 0)) {}

WindowHold& WindowHold::operator=(WindowHold&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = std::exchange(other.held_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void WindowHold::SetHolder(HWND by) {
  GuiWindow* w = GuiSystem::Ext(held_);
  if (!w) return;
  for (auto& hold : w->holds)
    if (hold.first == id_) hold.second = by;
}

void WindowHold::Release() {
  const HWND held = std::exchange(held_, nullptr);
  const std::uint64_t id = std::exchange(id_, 0);
  GuiWindow* w = GuiSystem::Ext(held);
  if (!w || !std::erase_if(w->holds, [id](const auto& hold) { return hold.first == id; })) return;
  if (w->holds.empty() && w->enableAfterHolds) EnableWindow(held, TRUE);
}

int WindowHolds(HWND window) {
  GuiWindow* w = GuiSystem::Ext(window);
  return w ? static_cast<int>(w->holds.size()) : 0;
}

int KeepWindowKeys(HWND window, MessageLoop::Filter filter) {
  KeptWindows& kept = Kept();
  std::erase_if(kept.windows, [](const KeptWindow& k) { return !IsWindow(k.window); });
  if (!window || !IsWindow(window) || !filter) return 0;
  kept.windows.push_back(KeptWindow{++kept.lastId, window, std::move(filter)});
  return kept.lastId;
}

void ForgetWindowKeys(int id) {
  if (id) std::erase_if(Kept().windows, [id](const KeptWindow& k) { return k.id == id; });
}

void KeepDialogKeys(HWND dialog) {
  const auto& kept = Kept().windows;
  if (std::any_of(kept.begin(), kept.end(), [dialog](const KeptWindow& k) { return k.window == dialog; })) return;
  KeepWindowKeys(dialog, [dialog](MSG* m) { return IsDialogMessageW(dialog, m) != FALSE; });
}

bool KeptWindowMessage(MSG* msg) {
  KeptWindows& kept = Kept();
  if (kept.windows.empty() || !msg || !msg->hwnd || !IsWindow(msg->hwnd)) return false;
  std::erase_if(kept.windows, [](const KeptWindow& k) { return !IsWindow(k.window); });
  // the nearest kept window that the message's target lies in
  for (HWND h = msg->hwnd; h; h = GetAncestor(h, GA_PARENT)) {
    const auto it =
        std::find_if(kept.windows.begin(), kept.windows.end(), [h](const KeptWindow& k) { return k.window == h; });
    if (it == kept.windows.end()) {
      if (h == GetAncestor(h, GA_ROOT)) break;
      continue;
    }
    if (!IsWindowEnabled(h)) return false;
    // a copy: the window may go, and forget its keys, while it handles them
    const MessageLoop::Filter filter = it->filter;
    return filter(msg);
  }
  return false;
}

HWND ModalWindowOver(HWND top) {
  // the latest box that holds `top` and is up; a box held in its turn by
  // another hands on to that one
  for (int depth = 0; top && depth < 32; ++depth) {
    GuiWindow* w = GuiSystem::Ext(top);
    if (!w) return nullptr;
    HWND found = nullptr;
    for (auto it = w->holds.rbegin(); it != w->holds.rend() && !found; ++it)
      if (it->second && it->second != top && IsWindow(it->second) && IsWindowVisible(it->second)) found = it->second;
    if (!found) return nullptr;
    if (IsWindowEnabled(found)) return found;
    top = found;
  }
  return nullptr;
}

void EndModal(HWND window, INT_PTR result) {
  GuiWindow* w = GuiSystem::Ext(window);
  if (!w) return;
  w->modalResult = result;
  w->modalDone = true;
  PostMessageW(window, WM_NULL, 0, 0);  // wakes the loop
}

INT_PTR RunModalLoop(HWND window, const MessageLoop::Filter& filter) {
  GuiWindow* w = GuiSystem::Ext(window);
  if (!w) return -1;
  // An EndModal that came before the loop (during WM_INITDIALOG) ends it at
  // once; the flag is cleared when the loop ends, ready for another run.
  // The owner waits, and so does every modal window whose loop runs beneath
  // this one: none of them can end before this one has, so the keyboard and
  // the pointer are this window's until it goes.
  std::vector<HWND> waiting;
  if (HWND owner = GetWindow(window, GW_OWNER)) waiting.push_back(owner);
  for (const ModalRun& run : ModalLoops())
    if (std::find(waiting.begin(), waiting.end(), run.window) == waiting.end()) waiting.push_back(run.window);
  std::vector<WindowHold> holds;
  for (HWND h : waiting)
    if (h != window && IsWindow(h)) holds.emplace_back(h, window);
  ModalLoops().push_back(ModalRun{window});
  MSG m;
  while (IsWindow(window) && !GuiSystem::Ext(window)->modalDone) {
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) {
      // The application is quitting: the outer loop must see WM_QUIT too.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (KeptWindowMessage(&m) || (filter && filter(&m))) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  std::erase_if(ModalLoops(), [window](const ModalRun& run) { return run.window == window; });
  INT_PTR result = -1;
  if (IsWindow(window)) {
    result = GuiSystem::Ext(window)->modalResult;
    GuiSystem::Ext(window)->modalDone = false;
  }
  // The owner comes back before the window hides, so activation returns to it
  // (or to the box it still waits on).
  for (auto it = holds.rbegin(); it != holds.rend(); ++it) it->Release();
  if (IsWindow(window)) ShowWindow(window, SW_HIDE);
  return result;
}

int MessageLoop::AddMessageFilter(Filter f) {
  filters_.emplace_back(++lastId_, std::move(f));
  return lastId_;
}

int MessageLoop::AddIdleHandler(Idle h) {
  idle_.emplace_back(++lastId_, std::move(h));
  return lastId_;
}

bool MessageLoop::RemoveMessageFilter(int id) {
  return std::erase_if(filters_, [id](const auto& e) { return e.first == id; }) > 0;
}

bool MessageLoop::RemoveIdleHandler(int id) {
  return std::erase_if(idle_, [id](const auto& e) { return e.first == id; }) > 0;
}

// Handlers may add or remove handlers (a window closing removes its own):
// each is looked up by id just before it runs, so a removed one never runs.
template <typename List, typename Call>
static bool RunEach(const List& list, Call call) {
  std::vector<int> ids;
  for (const auto& e : list) ids.push_back(e.first);
  for (int id : ids) {
    auto it = std::find_if(list.begin(), list.end(), [id](const auto& e) { return e.first == id; });
    if (it == list.end()) continue;
    auto handler = it->second;  // a copy: the handler may remove itself
    if (call(handler)) return true;
  }
  return false;
}

void MessageLoop::RunIdle() {
  RunEach(idle_, [](const Idle& h) {
    h();
    return false;
  });
}

bool MessageLoop::Filtered(MSG* m) {
  return RunEach(filters_, [m](const Filter& f) { return f(m); });
}

bool MessageLoop::PumpOne(bool wait) {
  MSG m;
  if (!wait && !PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
    RunIdle();
    return true;
  }
  if (GetMessageW(&m, nullptr, 0, 0) <= 0) return false;
  if (Filtered(&m) || KeptWindowMessage(&m)) return true;
  TranslateMessage(&m);
  DispatchMessageW(&m);
  return true;
}

int MessageLoop::Run() {
  MSG m;
  for (;;) {
    while (!PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
      RunIdle();
      WaitMessage();
    }
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) return static_cast<int>(m.wParam);
    if (Filtered(&m) || KeptWindowMessage(&m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace platform
