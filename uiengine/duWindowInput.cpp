// The skinned window's procedure: which messages it keeps from its host, and
// how mouse, keyboard, timer and hot-key input reaches its plugins. The host
// handles every notification synchronously and may remove plugins, or
// destroy the whole window, meanwhile: after each notification a plugin is
// looked up again and the window checks that it still exists.
#include <algorithm>
#include <vector>

#include "platform/gui/Window.h"
#include "platform/widgets/Edit.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duCursor.h"
#include "uiengine/duItemBase.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"
#include "uiengine/controls/duHwndObj.h"

namespace {

POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

constexpr UINT kHoverMs = 300;

}  // namespace

duWindow::Target duWindow::TargetOf(duPlugin* plugin) {
  if (plugin == nullptr) return {};
  return Target{plugin->GetHandle(), std::u16string(NameView(plugin->name()))};
}

duPlugin* duWindow::Find(const Target& target) {
  duPlugin* p = target.handle.Get();
  // Found by its name and still the very plugin: one removed, renamed or
  // replaced by another of its name counts as gone.
  if (p == nullptr || GetPluginByName(target.name.c_str()) != p) return nullptr;
  return p;
}

bool duWindow::InCaptureMode() { return capture_.Get() != nullptr && IsHostCapture(); }

duPlugin* duWindow::PluginAt(POINT p) {
  for (duPlugin* q : plugins_) {
    if (q == nullptr || q->visible() == 0) continue;
    RECT r;
    q->GetRect(&r);
    if (!PtInRect(&r, p)) continue;
    // A plugin cut by an ancestor is found only where it shows.
    RECT shown = r;
    for (duPlugin* a = q->GetParent(); a != nullptr; a = a->GetParent()) {
      RECT ar;
      a->GetRect(&ar);
      if (!IntersectRect(&shown, &shown, &ar)) SetRectEmpty(&shown);
    }
    if (!PtInRect(&shown, p)) continue;
    return q;
  }
  return nullptr;
}

LRESULT duWindow::WindowProc(HWND host, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC previous = previousProc_;
  // A window being destroyed no longer counts as a window, yet its host
  // must still hear that it is going (it detaches the skin then).
  const bool ending = message == WM_DESTROY || message == WM_NCDESTROY;
  if (!IsWindow(host)) {
    if (ending && previous != nullptr) return CallWindowProcW(previous, host, message, wParam, lParam);
    return DefWindowProcW(host, message, wParam, lParam);
  }
  LifeToken life = life_;
  // The host's procedure outlives this window if a notification destroys it.
  auto passOn = [&]() -> LRESULT {
    if (!IsWindow(host)) return 0;
    if (previous == nullptr) return DefWindowProcW(host, message, wParam, lParam);
    return CallWindowProcW(previous, host, message, wParam, lParam);
  };
  LRESULT result = 0;
  if (RunHooks(host, message, wParam, lParam, &result, life)) return result;
  if (life.expired()) return passOn();
  switch (message) {
    case WM_PAINT:
    case WM_PRINT:
      return OnPaintMessage(host, wParam);
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      return OnSetCursorMessage(host, message, wParam, lParam);
    case WM_NCHITTEST:
      return HitTest(lParam);
    case WM_GETMINMAXINFO:
      OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
      break;
    case WM_WINDOWPOSCHANGED:
      if (inSizeMove_ == 0 && lParam != 0) {
        auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        LayOut(pos->cx, pos->cy);
      }
      break;
    case WM_SIZING:
      if (lParam != 0) {
        RECT proposed = *reinterpret_cast<const RECT*>(lParam), current;
        GetWindowRect(host, &current);
        if (!EqualRect(&proposed, &current)) LayOut(proposed.right - proposed.left, proposed.bottom - proposed.top);
      }
      break;
    case WM_ENTERSIZEMOVE:
      inSizeMove_ = 1;
      break;
    case WM_EXITSIZEMOVE:
      // The user's drag-full-windows setting was never changed, so there is
      // nothing to put back.
      inSizeMove_ = 0;
      break;
    case WM_NCLBUTTONDOWN:
      if (wParam >= static_cast<WPARAM>(HTLEFT) && wParam <= static_cast<WPARAM>(HTBOTTOMRIGHT)) {
        SendMessageW(host, WM_SYSCOMMAND, SC_SIZE + (wParam - 9), lParam);
        // The sizing loop has run and ended; handing the press on would let
        // the default procedure start a second one.
        return 0;
      }
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
      RouteKey(message, wParam, lParam, life);
      break;
    case WM_TIMER:
      RouteTimer(static_cast<int>(wParam), life);
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEHOVER:
    case WM_MOUSELEAVE:
      RouteMouse(message, lParam, life);
      break;
    case WM_MOUSEWHEEL:
      RouteWheel(wParam, lParam, life);
      break;
    case WM_ENABLE:
      // A window disabled under a modal dialog hears of no leave while the
      // pointer is over the dialog: its hot control is left now, or it would
      // keep its hover look after the dialog has gone.
      if (wParam == FALSE && hot_.Get() != nullptr && hot_.Get() != this) RouteMouse(WM_MOUSELEAVE, 0, life);
      break;
    case WM_SIZE:
      // Minimised, or grown so that the caption's buttons moved away, the
      // window hears of no leave from the pointer: its hot control would
      // keep its hover look when the window comes back.
      LeaveHotPluginLeftBehind(wParam == SIZE_MINIMIZED, life);
      break;
    case WM_HOTKEY:
      RouteHotKey(static_cast<int>(wParam), life);
      break;
    case WM_NEXTDLGCTL:
      // Tab in a dialog (the dialog's own handling of controls that are
      // windows follows when the skin has no control to reach).
      if (lParam == 0 && FocusNextPlugin(wParam != 0, life)) return 0;
      if (life.expired()) return 0;
      break;
    case WM_COMMAND:
      // Enter in a dialog: a button the keyboard is on is pressed, rather
      // than the dialog's default answer given.
      if (wParam == IDOK && lParam == 0 && PressFocusButton()) return 0;
      if (life.expired()) return 0;
      break;
    default:
      break;
  }
  return passOn();
}

void duWindow::LeaveHotPluginLeftBehind(bool minimized, const LifeToken& life) {
  duPlugin* hot = hot_.Get();
  if (hot == nullptr || hot == this || InCaptureMode()) return;
  POINT p{};
  if (!minimized && GetCursorPos(&p) && ScreenToClient(hwnd(), &p) && PluginAt(p) == hot) return;
  RouteMouse(WM_MOUSELEAVE, 0, life);
}

namespace {

// A control window the keyboard can use: one that takes characters, arrows
// or keys, or says itself that it is a tab stop.
bool TakesKeys(HWND w) {
  if (!IsWindow(w) || !IsWindowVisible(w) || !IsWindowEnabled(w)) return false;
  if (GetWindowLongPtrW(w, GWL_STYLE) & WS_TABSTOP) return true;
  const LRESULT code = SendMessageW(w, WM_GETDLGCODE, 0, 0);
  return (code & (DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_HASSETSEL)) != 0;
}

// The child of `host` that holds `w` (w itself when it is one).
HWND ChildOf(HWND host, HWND w) {
  while (w != nullptr && GetAncestor(w, GA_PARENT) != host) {
    HWND up = GetAncestor(w, GA_PARENT);
    if (up == nullptr || up == w) return nullptr;
    w = up;
  }
  return w;
}

}  // namespace

bool duWindow::IsTabStop(duPlugin* p) {
  if (p == nullptr || p == this || p->disable() != 0) return false;
  const std::u16string_view type = NameView(p->GetType());
  auto* hosted = dynamic_cast<duHwndObj*>(p);
  if (hosted != nullptr) {
    // a hosted window counts when it takes keys itself (a text box, a list)
    if (!TakesKeys(hosted->GetAttach())) return false;
  } else if (type != u"button" && type != u"checkbox" && type != u"radio" && type != u"combobox" &&
             type != u"tabbutton" && type != u"listbox") {
    return false;
  }
  for (duPlugin* q = p; q != nullptr && q != this; q = q->GetParent())
    if (q->visible() == 0) return false;
  RECT r;
  p->GetRect(&r);
  if (IsRectEmpty(&r)) return false;
  // The caption's own buttons (close, minimise) are the mouse's.
  return captionHeight_ <= 0 || r.top >= captionHeight_;
}

std::vector<duWindow::TabPlace> duWindow::TabOrder() {
  // Every plugin in the skin's order, each hosted window at its plugin.
  std::vector<TabPlace> order;
  std::vector<HWND> hosted;
  std::vector<duPlugin*> pending{this};
  while (!pending.empty()) {
    duPlugin* p = pending.back();
    pending.pop_back();
    HWND window = nullptr;
    if (auto* h = dynamic_cast<duHwndObj*>(p); h != nullptr && IsWindow(h->GetAttach())) {
      window = h->GetAttach();
      hosted.push_back(window);
    }
    order.push_back(TabPlace{p, window, window != nullptr, IsTabStop(p)});
    std::vector<duPlugin*> children;
    for (duPlugin* c = p->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) children.push_back(c);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  // The host's other child windows (lists, views the application placed
  // over the skin) stand where they lie: after the innermost shown plugin
  // that holds their middle.
  for (HWND c = GetWindow(hwnd(), GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    if (std::find(hosted.begin(), hosted.end(), c) != hosted.end() || !IsWindowVisible(c)) continue;
    RECT r{};
    GetWindowRect(c, &r);
    POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(hwnd(), &middle);
    size_t at = order.size();
    for (size_t i = 0; i < order.size(); ++i) {
      duPlugin* p = order[i].plugin;
      if (p == this || order[i].window != nullptr) continue;
      bool shown = true;
      for (duPlugin* q = p; q != nullptr && q != this && shown; q = q->GetParent()) shown = q->visible() != 0;
      RECT pr;
      p->GetRect(&pr);
      if (shown && PtInRect(&pr, middle)) at = i + 1;
    }
    const bool stop = (GetWindowLongPtrW(c, GWL_STYLE) & WS_TABSTOP) != 0 && IsWindowEnabled(c);
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at),
                 TabPlace{at > 0 && at <= order.size() ? order[at - 1].plugin : nullptr, c, false, stop});
  }
  return order;
}

bool duWindow::FocusNextPlugin(bool backwards, const LifeToken& life) {
  const HWND keyboard = ::GetFocus();
  const HWND child = keyboard != nullptr && keyboard != hwnd() ? ChildOf(hwnd(), keyboard) : nullptr;
  // A window whose own text boxes are its tab stops (a login: account, Tab,
  // password) keeps that order while the keyboard is in one of them.
  if (child != nullptr && (GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) &&
      (SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
    return false;
  const std::vector<TabPlace> order = TabOrder();
  const size_t n = order.size();
  // Where the keyboard is: in a control window, or on a plugin of the skin.
  size_t current = n;
  for (size_t i = 0; i < n && current == n; ++i) {
    if (child != nullptr ? order[i].window == child
                         : order[i].window == nullptr && order[i].plugin == focus_.Get() && focus_.Get() != nullptr)
      current = i;
  }
  size_t next = n;
  for (size_t step = 1; step <= n && next == n; ++step) {
    size_t i;
    if (current == n)
      i = backwards ? n - step : step - 1;
    else
      i = backwards ? (current + n - step) % n : (current + step) % n;
    if (order[i].stop) next = i;
  }
  if (next == n) return false;
  const TabPlace place = order[next];
  focusCue_ = true;
  HWND target = place.window;
  // a window of the host's own that no plugin hosts
  const bool ownWindow = target != nullptr && !place.hosted;
  const Target wanted = TargetOf(ownWindow ? nullptr : place.plugin);
  duPlugin* plugin = ownWindow ? nullptr : place.plugin;
  if (plugin == focus_.Get()) {
    Redraw(TRUE);
  } else {
    SetFocusPlugin(plugin);
  }
  if (life.expired()) return true;
  if (!ownWindow) {
    auto* hosted = dynamic_cast<duHwndObj*>(Find(wanted));
    target = hosted != nullptr ? hosted->GetAttach() : nullptr;
  }
  if (target != nullptr && IsWindow(target)) {
    ::SetFocus(target);
    // a text box entered by Tab shows its whole text selected; one of
    // several lines (a chat line half typed) keeps its caret, so the next
    // key does not replace what it holds
    if ((SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) &&
        !(GetWindowLongPtrW(target, GWL_STYLE) & ES_MULTILINE))
      SendMessageW(target, EM_SETSEL, 0, -1);
  } else if (::GetFocus() != hwnd()) {
    // the keys come to the skin's window again, which hands them to the
    // control that has the focus
    ::SetFocus(hwnd());
  }
  return true;
}

bool duWindow::PressFocusButton() {
  duPlugin* p = focus_.Get();
  if (!focusCue_ || p == nullptr || !IsTabStop(p)) return false;
  const std::u16string_view type = NameView(p->GetType());
  if (type != u"button" && type != u"checkbox" && type != u"radio" && type != u"tabbutton") return false;
  p->OnKeyDown(static_cast<int>(VK_SPACE), 1, 0);
  return true;
}

bool duWindow::RunHooks(HWND host, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result, const LifeToken& life) {
  // The list may grow or shrink while hooks run: its length is read anew
  // at every step.
  for (size_t i = 0; !life.expired() && i < hooks_.size(); ++i) {
    duPlugin* hook = hooks_[i].Get();
    if (hook == nullptr) continue;
    BOOL cont = TRUE;
    const int r = hook->OnMessage(hook, host, static_cast<int>(message), static_cast<LPARAM>(wParam), lParam, &cont);
    if (cont == 0) {
      *result = r;
      return true;
    }
  }
  return false;
}

bool duWindow::NotifyAndCall(duPlugin* plugin, int code, POINT p, int (duPlugin::*hook)(POINT*), bool* gone,
                             const LifeToken& life) {
  Target target = TargetOf(plugin);
  FireEvent(plugin, code, p.x, p.y);
  if (life.expired()) return false;
  duPlugin* found = Find(target);
  if (found == nullptr) {
    *gone = true;
    return true;
  }
  (found->*hook)(&p);
  if (life.expired()) return false;
  *gone = Find(target) == nullptr;
  return true;
}

bool duWindow::RouteMouse(UINT message, LPARAM lParam, const LifeToken& life) {
  POINT p = PointOf(lParam);
  if (message == WM_MOUSEMOVE) return RouteMouseMove(p, life);
  const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_LBUTTONDBLCLK;
  if (press && focusCue_) {
    // the mouse took over from the keyboard: no cue until the next Tab
    focusCue_ = false;
    Redraw(TRUE);
    if (life.expired()) return false;
  }
  if (press && !InCaptureMode()) {
    // A window that appeared under a pointer that has not moved since (a
    // drop-down opened by a click) knows no plugin under it yet: the press
    // goes to the one it lands on, as after a move there.
    duPlugin* under = PluginAt(p);
    if (under != nullptr && under != hot_.Get() && !RouteMouseMove(p, life)) return false;
  }
  if (message == WM_LBUTTONDOWN) {
    // A press in the caption band, as on a title bar's buttons, leaves the
    // keyboard with a control window of this window that has it: the talk
    // input keeps what is typed while the window is minimised or a page
    // shared. A press on the skin below takes the keyboard, as a click on a
    // control does: Space then clicks that button, and a combo box's editor
    // ends. A text box pressed takes it when it gets the focus.
    HWND focus = ::GetFocus();
    RECT band{};
    GetRect(&band);
    band.bottom = band.top + captionHeight_;
    const bool inCaption = captionHeight_ > 0 && PtInRect(&band, p) != 0;
    if (!focus || !IsChild(hwnd(), focus) || !inCaption) ::SetFocus(hwnd());
    if (life.expired()) return false;
  }
  return RouteButton(message, p, life);
}

bool duWindow::RouteButton(UINT message, POINT p, const LifeToken& life) {
  int code = 0;
  int (duPlugin::*hook)(POINT*) = nullptr;
  switch (message) {
    case WM_LBUTTONDOWN:
      code = DU_EVENT_MOUSELDOWN;
      hook = &duPlugin::OnMouseLDown;
      break;
    case WM_LBUTTONUP:
      code = DU_EVENT_MOUSELUP;
      hook = &duPlugin::OnMouseLUp;
      break;
    case WM_LBUTTONDBLCLK:
      code = DU_EVENT_MOUSEDBCLICK;
      hook = &duPlugin::OnMouseDbClick;
      break;
    case WM_RBUTTONDOWN:
      code = DU_EVENT_MOUSERDOWN;
      hook = &duPlugin::OnMouseRDown;
      break;
    case WM_RBUTTONUP:
      code = DU_EVENT_MOUSERUP;
      hook = &duPlugin::OnMouseRUp;
      break;
    case WM_MOUSEHOVER:
      code = DU_EVENT_MOUSEHOVER;
      hook = &duPlugin::OnMouseHover;
      break;
    default:
      code = DU_EVENT_MOUSELEAVE;
      hook = &duPlugin::OnMouseLeave;
      break;
  }
  bool gone = false;
  if (InCaptureMode()) {
    if (!NotifyAndCall(capture_.Get(), code, p, hook, &gone, life)) return false;
    if (gone) ReleaseCapturePlugin();
    return !life.expired();
  }
  if (message == WM_MOUSELEAVE) {
    // The hot plugin hears of the leave; afterwards the window itself counts
    // as under the mouse until it moves over a plugin again.
    if (duPlugin* hot = hot_.Get()) {
      Target target = TargetOf(hot);
      FireEvent(hot, code, p.x, p.y);
      if (life.expired()) return false;
      if ((hot = Find(target)) != nullptr) hot->OnMouseLeave(&p);
      if (life.expired()) return false;
    }
    hot_ = GetHandle();
    return true;
  }
  if (duPlugin* hot = hot_.Get()) {
    if (!NotifyAndCall(hot, code, p, hook, &gone, life)) return false;
    if (gone) hot_ = {};
  }
  if (message == WM_LBUTTONDOWN) {
    CaptionDrag(p);
    if (life.expired()) return false;
    duPlugin* hot = hot_.Get();
    if (hot != focus_.Get()) SetFocusPlugin(hot);
  } else if (message == WM_LBUTTONDBLCLK) {
    CaptionDoubleClick(p);
  }
  return !life.expired();
}

bool duWindow::RouteMouseMove(POINT p, const LifeToken& life) {
  if (InCaptureMode()) {
    Target target = TargetOf(capture_.Get());
    capture_.Get()->OnMouseMove(&p);
    if (life.expired()) return false;
    if (Find(target) == nullptr) ReleaseCapturePlugin();
    if (life.expired()) return false;
  } else {
    duPlugin* q = PluginAt(p);
    if (q != nullptr && q != hot_.Get()) {
      HWND host = hwnd();
      if (duPlugin* old = hot_.Get()) {
        HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
        SetClassLongW(host, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(arrow));
        ::SetCursor(arrow);
        bool gone = false;
        if (!NotifyAndCall(old, DU_EVENT_MOUSELEAVE, p, &duPlugin::OnMouseLeave, &gone, life)) return false;
        if (gone) hot_ = {};
      }
      auto* cursor = static_cast<duCursor*>(q->GetResObj(q->cursor(), DU_RES_CURSOR));
      if (cursor != nullptr && cursor->hCursor() != nullptr) {
        SetClassLongW(host, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(cursor->hCursor()));
        ::SetCursor(cursor->hCursor());
      }
      Target target = TargetOf(q);
      FireEvent(q, DU_EVENT_MOUSEIN, p.x, p.y);
      if (life.expired()) return false;
      if ((q = Find(target)) == nullptr) return true;
      q->OnMouseIn(&p);
      if (life.expired()) return false;
      q = Find(target);
      hot_ = q != nullptr ? q->GetHandle() : duPluginHandle();
    }
    if (duPlugin* hot = hot_.Get()) {
      Target target = TargetOf(hot);
      hot->OnMouseMove(&p);
      if (life.expired()) return false;
      if (Find(target) == nullptr) hot_ = {};
    }
  }
  if (HWND host = hwnd()) {
    TRACKMOUSEEVENT track;
    track.dwFlags = TME_HOVER | TME_LEAVE;
    track.hwndTrack = host;
    track.dwHoverTime = kHoverMs;
    TrackMouseEvent(&track);
  }
  return true;
}

bool duWindow::RouteWheel(WPARAM wParam, LPARAM lParam, const LifeToken& life) {
  const int keys = static_cast<short>(LOWORD(wParam));
  const int delta = static_cast<short>(HIWORD(wParam));
  POINT screen = PointOf(lParam);
  const bool capture = InCaptureMode();
  duPlugin* target = capture ? capture_.Get() : focus_.Get();
  if (target == nullptr) return true;
  Target t = TargetOf(target);
  target->OnMouseWheel(keys, delta, &screen);
  if (life.expired()) return false;
  if (Find(t) == nullptr) {
    if (capture)
      ReleaseCapturePlugin();
    else
      focus_ = {};
  }
  return !life.expired();
}

bool duWindow::RouteKey(UINT message, WPARAM wParam, LPARAM lParam, const LifeToken& life) {
  duPlugin* focus = focus_.Get();
  if (focus == nullptr) return true;
  Target t = TargetOf(focus);
  const int vk = static_cast<int>(wParam), repeat = LOWORD(lParam), flags = HIWORD(lParam);
  if (message == WM_KEYDOWN)
    focus->OnKeyDown(vk, repeat, flags);
  else
    focus->OnKeyUp(vk, repeat, flags);
  if (life.expired()) return false;
  if (Find(t) == nullptr) focus_ = {};
  return true;
}

bool duWindow::RouteTimer(int id, const LifeToken& life) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return true;
  duPlugin* plugin = it->second.Get();
  if (plugin == nullptr) {
    // Its plugin went without stopping it.
    RemoveTimer(id);
    return true;
  }
  Target t = TargetOf(plugin);
  plugin->OnTimer(id);
  if (life.expired()) return false;
  if (Find(t) == nullptr) RemoveTimer(id);
  return true;
}

bool duWindow::RouteHotKey(int id, const LifeToken& life) {
  auto it = hotKeys_.find(id);
  if (it == hotKeys_.end()) return true;
  duPlugin* plugin = it->second.Get();
  // A disabled button clicks neither by mouse nor by its hot key.
  if (plugin == nullptr || plugin->disable() != 0) return true;
  duEventInfo info;
  info.code = 1;
  SendMessageW(hwnd(), WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(plugin), reinterpret_cast<LPARAM>(&info));
  return !life.expired();
}
