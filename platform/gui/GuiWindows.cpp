// Geometry, visibility, z-order, shape and painting of windows.
#include <algorithm>

#include "platform/Log.h"
#include "platform/gui/GuiShell.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/ScrollBar.h"
#include "platform/gui/Monitors.h"

using namespace platform;

namespace {

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

GuiSystem* Sys() { return GuiSystem::IfRunning(); }

bool OnOwnerThread(HWND hwnd) { return GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId(); }

// Window state belongs to the window's thread: a call from another thread is
// handed over to it and waited for.
#define RUN_ON_OWNER(hwnd, call)                                                                                \
  do {                                                                                                          \
    if (IsWindow(hwnd) && !OnOwnerThread(hwnd))                                                                 \
      return static_cast<decltype(call)>(CallOnWindowThread(hwnd, [&] { return static_cast<LRESULT>(call); })); \
  } while (0)

bool IsChildWindow(HWND hwnd) {
  return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) && GetAncestor(hwnd, GA_PARENT);
}

cairo_region_t* RectRegion(const RECT& r) {
  cairo_rectangle_int_t rc{r.left, r.top, std::max(Width(r), 0), std::max(Height(r), 0)};
  return cairo_region_create_rectangle(&rc);
}

void SetStyleBit(HWND hwnd, DWORD bit, bool on) {
  LONG_PTR s = GetWindowLongPtrW(hwnd, GWL_STYLE);
  SetWindowLongPtrW(hwnd, GWL_STYLE, on ? (s | bit) : (s & ~static_cast<LONG_PTR>(bit)));
}

// Invalidates what a child covered in its parent (after it moved or hid).
void ExposeInParent(HWND hwnd, const RECT& oldRect) {
  HWND parent = GetAncestor(hwnd, GA_PARENT);
  if (!parent) return;
  cairo_region_t* r = RectRegion(oldRect);
  Sys()->Invalidate(parent, r, true, false);
  cairo_region_destroy(r);
}

// Resizes a top-level backing store, keeping what fits of a shown one; a
// hidden window is painted whole when it shows, so copying its pixels would
// only touch fresh memory for nothing.
void ResizeBacking(GuiWindow* w, int cx, int cy, bool keep) {
  auto fresh = std::make_shared<BitmapObject>(std::max(cx, 1), std::max(cy, 1));
  if (w->backing && keep) {
    BitmapBits from = w->backing->Bits(), to = fresh->Bits();
    const int rows = std::min(from.height, to.height), cols = std::min(from.width, to.width);
    for (int y = 0; y < rows; ++y) std::copy_n(from.Row(y), cols, to.Row(y));
    cairo_surface_mark_dirty(fresh->surface);
  }
  w->backing = std::move(fresh);
}

MINMAXINFO MinMaxOf(HWND hwnd) {
  MINMAXINFO mmi;
  // maximised on the monitor it stands on, not across all of them
  const RECT work = MonitorOfWindow(hwnd).work;
  mmi.ptMaxSize = POINT{Width(work), Height(work)};
  mmi.ptMaxPosition = POINT{work.left, work.top};
  mmi.ptMinTrackSize = POINT{1, 1};
  SIZE screen = Sys()->Backend().ScreenSize();
  mmi.ptMaxTrackSize = POINT{screen.cx * 2, screen.cy * 2};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  return mmi;
}

// WM_SIZE of the window's state at its present client size (a window
// gone meanwhile is told nothing).
void SendSizeState(HWND hwnd, WPARAM state) {
  if (GuiWindow* now = GuiSystem::Ext(hwnd))
    SendMessageW(hwnd, WM_SIZE, state, MAKELPARAM(Width(now->client), Height(now->client)));
}

RECT MaximizedRect(const MINMAXINFO& mmi) {
  return RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
              mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
}

// Where a maximised window goes back to. A window shown maximised from the
// start kept its first size, which may be the whole work area or more: it
// gets three quarters of the work area (never below its smallest size),
// centred, so that the restore is seen. Any other goes back to its place,
// made to lie within the work area as it is now (a panel may have come
// meanwhile): shrunk to it and moved into it, so that no edge hangs under
// the panel or off the screen.
RECT RestoreRectOf(HWND hwnd, const GuiWindow& w) {
  const MINMAXINFO mmi = MinMaxOf(hwnd);
  const RECT full = MaximizedRect(mmi);
  RECT r = w.restore;
  if (!IsRectEmpty(&r) && (Width(r) < Width(full) || Height(r) < Height(full))) {
    if (IsRectEmpty(&full)) return r;
    const int width = std::min<int>(Width(r), Width(full)), height = std::min<int>(Height(r), Height(full));
    const int left = std::clamp<int>(r.left, full.left, full.right - width);
    const int top = std::clamp<int>(r.top, full.top, full.bottom - height);
    return RECT{left, top, left + width, top + height};
  }
  const int width = std::min<int>(std::max<int>(Width(full) * 3 / 4, mmi.ptMinTrackSize.x), Width(full));
  const int height = std::min<int>(std::max<int>(Height(full) * 3 / 4, mmi.ptMinTrackSize.y), Height(full));
  const int left = full.left + (Width(full) - width) / 2, top = full.top + (Height(full) - height) / 2;
  return RECT{left, top, left + width, top + height};
}

// What minimising a window leaves behind: the activation goes to its owner
// (or nowhere), and the window learns its new state.
void LeaveMinimized(HWND hwnd) {
  HWND active = GetActiveWindow();
  if (active && (active == hwnd || Sys()->HiddenWithOwner(active))) SetActiveWindow(GetWindow(hwnd, GW_OWNER));
  if (IsWindow(hwnd)) SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
}

// The default frame of a child window.
constexpr COLORREF kFrameColour = RGB(200, 208, 218);  // the skin's control border
constexpr COLORREF kFrameInnerColour = RGB(226, 231, 237);
int FrameWidth(HWND hwnd) {
  if (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) return 2;
  if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_BORDER) return 1;
  return 0;
}

}  // namespace

BOOL GetWindowRect(HWND hwnd, RECT* out) {
  if (hwnd == GetDesktopWindow() && out && Sys()) {
    SIZE size = Sys()->Backend().ScreenSize();
    *out = RECT{0, 0, size.cx, size.cy};
    return TRUE;
  }
  RUN_ON_OWNER(hwnd, GetWindowRect(hwnd, out));
  if (!out || !Sys() || !GuiSystem::Ext(hwnd)) return FALSE;
  *out = Sys()->ScreenRect(hwnd);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* out) {
  if (hwnd == GetDesktopWindow()) return GetWindowRect(hwnd, out);
  RUN_ON_OWNER(hwnd, GetClientRect(hwnd, out));
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!out || !w) return FALSE;
  *out = RECT{0, 0, Width(w->client), Height(w->client)};
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  RUN_ON_OWNER(hwnd, SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags));
  GuiWindow* w = GuiSystem::Ext(hwnd);
  GuiSystem* sys = Sys();
  if (!w || !sys) return FALSE;
  const bool child = IsChildWindow(hwnd);
  WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
  if (flags & SWP_NOMOVE) wp.x = w->rect.left, wp.y = w->rect.top;
  if (flags & SWP_NOSIZE) wp.cx = Width(w->rect), wp.cy = Height(w->rect);
  if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  if (!IsWindow(hwnd)) return FALSE;
  wp.cx = std::max(wp.cx, 0);
  wp.cy = std::max(wp.cy, 0);
  const RECT old = w->rect;
  const bool wasVisible = GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE;
  const bool moved = wp.x != old.left || wp.y != old.top;
  const bool sized = wp.cx != Width(old) || wp.cy != Height(old);
  bool visible = wasVisible;
  if (flags & SWP_SHOWWINDOW) visible = true;
  if (flags & SWP_HIDEWINDOW) visible = false;

  if (moved || sized) {
    w->rect = RECT{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    if (!child && sized) ResizeBacking(w, wp.cx, wp.cy, wasVisible);
  }
  if (sized || (flags & SWP_FRAMECHANGED)) {
    sys->RecalcClient(hwnd, &wp, old);
    w = GuiSystem::Ext(hwnd);
    if (!w) return FALSE;
  }
  if (visible != wasVisible) SetStyleBit(hwnd, WS_VISIBLE, visible);
  // Out of the topmost band a window goes above all others of its band; one
  // that is not in it keeps its place. (A pop-up shown beside its owner
  // after this stays where it was, above the owner, and comes up over no
  // other window the user turned to since.)
  if (!child && insertAfter == HWND_NOTOPMOST && !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST))
    flags |= SWP_NOZORDER;
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST)
      SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_TOPMOST);
    if (insertAfter == HWND_NOTOPMOST)
      SetWindowLongPtrW(hwnd, GWL_EXSTYLE,
                        GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_TOPMOST));
    if (child) {
      // Children: first in the parent's list is the top.
      auto rec = WindowTable::Instance().Find(GetAncestor(hwnd, GA_PARENT));
      if (rec) {
        std::lock_guard lock(rec->mutex);
        auto& list = rec->children;
        std::erase(list, hwnd);
        if (insertAfter == HWND_BOTTOM)
          list.push_back(hwnd);
        else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)
          list.insert(list.begin(), hwnd);
        else {
          auto it = std::find(list.begin(), list.end(), insertAfter);
          list.insert(it == list.end() ? list.end() : it + 1, hwnd);
        }
      }
    } else {
      sys->Raise(hwnd, insertAfter);
    }
  }
  // Repaint what changed.
  // SWP_NOREDRAW: the caller has moved the pixels itself (ScrollWindowEx moving children).
  if (child && !(flags & SWP_NOREDRAW) && (wasVisible || visible) &&
      (moved || sized || visible != wasVisible || !(flags & SWP_NOZORDER)))
    ExposeInParent(hwnd, old);
  if (visible && (sized || visible != wasVisible || (child && moved) || (flags & SWP_FRAMECHANGED)) &&
      !(flags & SWP_NOREDRAW))
    sys->Invalidate(hwnd, nullptr, true, true);
  // A window coming up while the user types into another (a box nobody
  // asked for, brought by a timer or the network) comes in front without
  // the keyboard: the keys being typed stay where they go, and a Return
  // meant for that text never answers the window.
  bool unasked = false;
  if (!child && visible && !wasVisible && !(flags & SWP_NOACTIVATE) &&
      !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
    if (HWND typing = platform::TypingInto(); typing && GetAncestor(typing, GA_ROOT) != hwnd) {
      unasked = true;
      platform::log_line(platform::LogLevel::Info,
                         "a window came up while the user typed: it leaves the keyboard where it is");
    }
  if (!child) {
    // a move of a shown window says nothing of how it was shown
    if (visible && !wasVisible)
      w->showNoActivate =
          (flags & SWP_NOACTIVATE) || (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) || unasked;
    // A window coming up goes to its place before the server maps it, and
    // one going away leaves before it moves: neither is seen where it is not.
    const bool placeFirst = visible && !wasVisible;
    if (placeFirst && (moved || sized)) sys->Backend().Moved(hwnd, w->rect);
    if (visible != wasVisible) sys->TopLevelShown(hwnd, visible);
    if (!placeFirst && (moved || sized)) sys->Backend().Moved(hwnd, w->rect);
  }
  if (visible && !wasVisible && !child && !(flags & SWP_NOACTIVATE) &&
      !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) && !unasked)
    SetActiveWindow(hwnd);
  if (!visible && wasVisible && !child && GetActiveWindow() == hwnd) {
    HWND owner = GetWindow(hwnd, GW_OWNER);
    if (owner && IsWindowVisible(owner)) SetActiveWindow(owner);
  }
  if (!visible && wasVisible) {
    HWND f = GetFocus();
    if (f && (f == hwnd || IsChild(hwnd, f))) SetFocus(child ? GetAncestor(hwnd, GA_PARENT) : nullptr);
  }
  if (moved || sized || visible != wasVisible) {
    wp.flags = flags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  }
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL ShowWindow(HWND hwnd, int command) {
  RUN_ON_OWNER(hwnd, ShowWindow(hwnd, command));
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!w || !Sys()) return FALSE;
  const BOOL wasVisible = IsWindowVisible(hwnd);
  const bool child = IsChildWindow(hwnd);
  UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
  switch (command) {
    case SW_HIDE:
      // A child hidden while its parent is, is hidden still when the parent
      // shows: what counts is its own visible state, not the parent's.
      if (!(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE)) return FALSE;
      SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags | SWP_HIDEWINDOW | SWP_NOACTIVATE);
      return TRUE;
    case SW_SHOWMAXIMIZED: {
      if (!w->maximized) w->restore = w->rect;
      w->maximized = true;
      w->minimized = false;
      if (!child) Sys()->Backend().MaximizedChanged(hwnd, true);
      RECT r = MaximizedRect(MinMaxOf(hwnd));
      if (child) GetClientRect(GetAncestor(hwnd, GA_PARENT), &r);
      if (!wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
      SetWindowPos(hwnd, HWND_TOP, r.left, r.top, Width(r), Height(r), SWP_SHOWWINDOW | SWP_FRAMECHANGED);
      SendSizeState(hwnd, SIZE_MAXIMIZED);
      return wasVisible;
    }
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      if (w->minimized || child) return wasVisible;
      // A box its owner waits on goes with the owner, all of the program
      // that it holds: left behind on the screen, the owner would take no
      // input, and a manager that knows the box belongs to it makes one icon
      // of the two anyway. Restoring the owner brings the box back.
      if (HWND owner = GetWindow(hwnd, GW_OWNER); wasVisible && owner && !IsWindowEnabled(owner)) {
        HWND root = GetAncestor(hwnd, GA_ROOTOWNER);
        if (root && root != hwnd && IsWindowVisible(root) && !IsIconic(root)) {
          ShowWindow(root, command);
          return wasVisible;
        }
      }
      // a hidden window shows as minimised
      if (!wasVisible) {
        SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
        if (!(w = GuiSystem::Ext(hwnd))) return wasVisible;
        SetStyleBit(hwnd, WS_VISIBLE, true);
        Sys()->Invalidate(hwnd, nullptr, true, true);
      }
      Sys()->SetMinimized(hwnd, true, false);
      LeaveMinimized(hwnd);
      return wasVisible;
    case SW_SHOWNORMAL:
      // as SW_RESTORE for a window minimised or maximised; else a plain show
      if (!w->minimized && !w->maximized) break;
      [[fallthrough]];
    case SW_RESTORE:
      if (w->minimized) {
        Sys()->SetMinimized(hwnd, false, false);
        SendSizeState(hwnd, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
        if (!(w = GuiSystem::Ext(hwnd))) return wasVisible;
        if (wasVisible) SetActiveWindow(hwnd);
        if (!w->maximized) break;
        return wasVisible;
      }
      if (w->maximized) {
        const RECT r = RestoreRectOf(hwnd, *w);
        const bool sized = Width(r) != Width(w->rect) || Height(r) != Height(w->rect);
        const bool moved = r.left != w->rect.left || r.top != w->rect.top;
        w->maximized = false;
        if (!child) Sys()->Backend().MaximizedChanged(hwnd, false);
        SetWindowPos(hwnd, nullptr, r.left, r.top, Width(r), Height(r), SWP_NOZORDER | SWP_SHOWWINDOW);
        // A window manager puts a window it restores back where it stood
        // before it was maximised: a place that is the maximised one (a
        // least size that fills the work area) is told all the same.
        if (!child && !sized && !moved && GuiSystem::Ext(hwnd)) Sys()->Backend().Moved(hwnd, r);
        // the window learns of its new state also when its size stays
        if (!sized) SendSizeState(hwnd, SIZE_RESTORED);
        return wasVisible;
      }
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      flags |= SWP_NOACTIVATE;
      break;
    default:
      break;
  }
  if (!wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
  // Showing a child keeps its place among its siblings: creation order is
  // the order dialogs tab through and the order overlapping children stack.
  if (!(flags & SWP_NOACTIVATE) && !child) flags &= ~SWP_NOZORDER;
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags | SWP_SHOWWINDOW);
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  for (HWND h = hwnd; h; h = IsChildWindow(h) ? GetAncestor(h, GA_PARENT) : nullptr)
    if (!(GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE)) return FALSE;
  return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  RUN_ON_OWNER(hwnd, EnableWindow(hwnd, enable));
  if (!IsWindow(hwnd)) return FALSE;
  const bool wasDisabled = GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_DISABLED;
  if (wasDisabled == !enable) return wasDisabled;
  SetStyleBit(hwnd, WS_DISABLED, !enable);
  if (!enable) {
    HWND f = GetFocus();
    // a window held for a box gets its keyboard back where it was
    if (f && IsChild(hwnd, f))
      if (GuiWindow* w = GuiSystem::Ext(hwnd)) w->keptFocus = f;
    if (f && (f == hwnd || IsChild(hwnd, f))) SetFocus(nullptr);
    // nor does anything inside it keep the pointer
    const HWND capture = GetCapture();
    if (capture && (capture == hwnd || IsChild(hwnd, capture))) ReleaseCapture();
  }
  SendMessageW(hwnd, WM_ENABLE, enable, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) { return IsWindow(hwnd) && !(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_DISABLED); }

void platform::MinimizedFromDisplay(HWND hwnd, bool minimized) {
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!w || !Sys() || w->minimized == minimized) return;
  Sys()->SetMinimized(hwnd, minimized, true);
  if (minimized)
    LeaveMinimized(hwnd);
  else if ((w = GuiSystem::Ext(hwnd)))
    SendSizeState(hwnd, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
}

SizeLimits platform::UserSizeLimits(HWND hwnd) {
  SizeLimits limits;
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!w || !Sys()) return limits;
  const MINMAXINFO mmi = MinMaxOf(hwnd);
  const SIZE screen = Sys()->Backend().ScreenSize();
  if (!(w = GuiSystem::Ext(hwnd))) return limits;
  const bool sizable = GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_THICKFRAME;
  if (!sizable && mmi.ptMinTrackSize.x <= 1 && mmi.ptMinTrackSize.y <= 1) {
    limits.minWidth = limits.maxWidth = Width(w->rect);
    limits.minHeight = limits.maxHeight = Height(w->rect);
    return limits;
  }
  limits.minWidth = std::max<int>(mmi.ptMinTrackSize.x, 0);
  limits.minHeight = std::max<int>(mmi.ptMinTrackSize.y, 0);
  // the default's twice the screen is no limit
  if (mmi.ptMaxTrackSize.x < screen.cx * 2 || mmi.ptMaxTrackSize.y < screen.cy * 2) {
    limits.maxWidth = std::max<int>(mmi.ptMaxTrackSize.x, limits.minWidth);
    limits.maxHeight = std::max<int>(mmi.ptMaxTrackSize.y, limits.minHeight);
  }
  return limits;
}

void platform::PlaceFromDisplay(HWND hwnd, const RECT& place) {
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!w || !Sys()) return;
  const RECT full = MaximizedRect(MinMaxOf(hwnd));
  if (!(w = GuiSystem::Ext(hwnd))) return;
  const bool maximized = !w->minimized && EqualRect(&place, &full);
  const bool changed = maximized != w->maximized;
  const bool sized = Width(place) != Width(w->rect) || Height(place) != Height(w->rect);
  if (maximized && !w->maximized) w->restore = w->rect;
  w->maximized = maximized;
  if (changed) Sys()->Backend().MaximizedChanged(hwnd, maximized);
  SetWindowPos(hwnd, nullptr, place.left, place.top, Width(place), Height(place), SWP_NOZORDER | SWP_NOACTIVATE);
  if (changed && !sized) SendSizeState(hwnd, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
}

BOOL IsZoomed(HWND hwnd) {
  RUN_ON_OWNER(hwnd, IsZoomed(hwnd));
  GuiWindow* w = GuiSystem::Ext(hwnd);
  return w && w->maximized;
}
BOOL IsIconic(HWND hwnd) {
  RUN_ON_OWNER(hwnd, IsIconic(hwnd));
  GuiWindow* w = GuiSystem::Ext(hwnd);
  return w && w->minimized;
}

BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

HWND SetParent(HWND child, HWND parent) {
  // Re-parenting is not supported: the caller keeps the current parent.
  (void)parent;
  return IsWindow(child) ? GetAncestor(child, GA_PARENT) : nullptr;
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
  RUN_ON_OWNER(hwnd, ClientToScreen(hwnd, p));
  if (!p || !Sys() || !GuiSystem::Ext(hwnd)) return FALSE;
  RECT r = Sys()->ClientScreenRect(hwnd);
  p->x += r.left;
  p->y += r.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* p) {
  RUN_ON_OWNER(hwnd, ScreenToClient(hwnd, p));
  if (!p || !Sys() || !GuiSystem::Ext(hwnd)) return FALSE;
  RECT r = Sys()->ClientScreenRect(hwnd);
  p->x -= r.left;
  p->y -= r.top;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  if (!Sys()) return 0;
  RECT a = from ? Sys()->ClientScreenRect(from) : RECT{}, b = to ? Sys()->ClientScreenRect(to) : RECT{};
  const int dx = a.left - b.left, dy = a.top - b.top;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELPARAM(dx, dy);
}

namespace {
bool Contains(HWND hwnd, POINT screen) {
  GuiWindow* w = GuiSystem::Ext(hwnd);
  RECT r = Sys()->ScreenRect(hwnd);
  if (!w || !PtInRect(&r, screen)) return false;
  return !w->shape || cairo_region_contains_point(w->shape, screen.x - r.left, screen.y - r.top);
}

HWND DeepestChild(HWND hwnd, POINT screen) {
  // Children show only inside the client area.
  RECT client = Sys()->ClientScreenRect(hwnd);
  if (!PtInRect(&client, screen)) return hwnd;
  for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!(GetWindowLongPtrW(c, GWL_STYLE) & WS_VISIBLE) || !Contains(c, screen)) continue;
    if (GetWindowLongPtrW(c, GWL_EXSTYLE) & WS_EX_TRANSPARENT) continue;
    return DeepestChild(c, screen);
  }
  return hwnd;
}
}  // namespace

HWND WindowFromPoint(POINT screen) {
  if (!Sys()) return nullptr;
  for (HWND top : Sys()->ZOrder())
    if (HWND found = platform::WindowFromPointIn(top, screen)) return found;
  return nullptr;
}

HWND platform::WindowFromPointIn(HWND top, POINT screen) {
  if (!Sys() || !Sys()->IsShownOnScreen(top) || !Contains(top, screen)) return nullptr;
  return DeepestChild(top, screen);
}

HWND ChildWindowFromPoint(HWND parent, POINT client) {
  if (!IsWindow(parent)) return nullptr;
  POINT screen = client;
  ClientToScreen(parent, &screen);
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (Contains(c, screen)) return c;
  RECT r;
  GetClientRect(parent, &r);
  return PtInRect(&r, client) ? parent : nullptr;
}

std::vector<HWND> TopLevelZOrder() { return Sys() ? Sys()->ZOrder() : std::vector<HWND>{}; }

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  RUN_ON_OWNER(hwnd, SetWindowRgn(hwnd, region, redraw));
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!w) return 0;
  if (w->shape) cairo_region_destroy(w->shape);
  w->shape = nullptr;
  if (region) {
    auto r = FindRegion(region);
    if (!r) return 0;
    w->shape = cairo_region_copy(r->region);
    // The system owns the region from here on.
    DeleteObject(region);
  }
  if (!IsChildWindow(hwnd)) Sys()->Backend().Reshaped(hwnd);
  if (redraw) Sys()->Invalidate(hwnd, nullptr, true, true);
  return 1;
}

int GetWindowRgn(HWND hwnd, HRGN out) {
  RUN_ON_OWNER(hwnd, GetWindowRgn(hwnd, out));
  GuiWindow* w = GuiSystem::Ext(hwnd);
  auto r = FindRegion(out);
  if (!w || !r || !w->shape) return ERROR;
  cairo_region_subtract(r->region, r->region);
  cairo_region_union(r->region, w->shape);
  return RegionType(r->region);
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  RUN_ON_OWNER(hwnd, SetLayeredWindowAttributes(hwnd, key, alpha, flags));
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!w || !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED)) return FALSE;
  w->layeredFlags = flags;
  w->alpha = (flags & LWA_ALPHA) ? alpha : 255;
  w->colorKey = (flags & LWA_COLORKEY) ? key : CLR_INVALID;
  if (!IsChildWindow(hwnd)) Sys()->Backend().Reshaped(hwnd);
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  RUN_ON_OWNER(hwnd, GetLayeredWindowAttributes(hwnd, key, alpha, flags));
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!w || !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED)) return FALSE;
  if (key) *key = w->colorKey == CLR_INVALID ? 0 : w->colorKey;
  if (alpha) *alpha = w->alpha;
  if (flags) *flags = w->layeredFlags;
  return TRUE;
}

std::uintptr_t GetClassLongPtrW(HWND hwnd, int index) {
  if (!IsWindow(hwnd) || !Sys()) return 0;
  std::u16string cls = ClassNameOf(hwnd);
  WNDCLASSEXW wc;
  char16_t name[256];
  GetClassNameW(hwnd, name, 256);
  GetClassInfoExW(nullptr, name, &wc);
  std::lock_guard lock(Sys()->mutex);
  switch (index) {
    case GCLP_HCURSOR: {
      auto it = Sys()->classCursors.find(cls);
      return reinterpret_cast<std::uintptr_t>(it != Sys()->classCursors.end() ? it->second : wc.hCursor);
    }
    case GCLP_HBRBACKGROUND: {
      auto it = Sys()->classBrushes.find(cls);
      return reinterpret_cast<std::uintptr_t>(it != Sys()->classBrushes.end() ? it->second : wc.hbrBackground);
    }
    case GCL_STYLE: {
      auto it = Sys()->classStyles.find(cls);
      return it != Sys()->classStyles.end() ? it->second : wc.style;
    }
    default:
      return 0;
  }
}

std::uintptr_t SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  std::uintptr_t old = GetClassLongPtrW(hwnd, index);
  if (!IsWindow(hwnd) || !Sys()) return 0;
  std::lock_guard lock(Sys()->mutex);
  if (index == GCLP_HCURSOR)
    Sys()->classCursors[ClassNameOf(hwnd)] = reinterpret_cast<HCURSOR>(value);
  else if (index == GCLP_HBRBACKGROUND)
    Sys()->classBrushes[ClassNameOf(hwnd)] = reinterpret_cast<HBRUSH>(value);
  else if (index == GCL_STYLE)
    Sys()->classStyles[ClassNameOf(hwnd)] = static_cast<UINT>(value);
  else
    return 0;
  return old;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (!Sys() || !GuiSystem::Ext(hwnd)) return FALSE;
  cairo_region_t* r = rect ? RectRegion(*rect) : nullptr;
  Sys()->Invalidate(hwnd, r, erase, false);
  if (r) cairo_region_destroy(r);
  return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
  auto r = region ? FindRegion(region) : nullptr;
  if (!Sys() || !GuiSystem::Ext(hwnd) || (region && !r)) return FALSE;
  Sys()->Invalidate(hwnd, r ? r->region : nullptr, erase, false);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  RUN_ON_OWNER(hwnd, ValidateRect(hwnd, rect));
  if (Sys()) Sys()->ApplyPendingInvalidations();
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!w) return FALSE;
  std::lock_guard lock(Sys()->mutex);
  if (!w->invalid) return TRUE;
  if (!rect) {
    cairo_region_destroy(w->invalid);
    w->invalid = nullptr;
    w->erase = false;
  } else {
    cairo_region_t* r = RectRegion(*rect);
    cairo_region_subtract(w->invalid, r);
    cairo_region_destroy(r);
  }
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
  if (!Sys() || !GuiSystem::Ext(hwnd)) return FALSE;
  if (flags & RDW_INVALIDATE) {
    auto r = region ? FindRegion(region) : nullptr;
    cairo_region_t* area = r ? cairo_region_copy(r->region) : rect ? RectRegion(*rect) : nullptr;
    Sys()->Invalidate(hwnd, area, flags & RDW_ERASE, flags & RDW_ALLCHILDREN);
    if (area) cairo_region_destroy(area);
  }
  if ((flags & RDW_FRAME) && (flags & RDW_INVALIDATE)) {
    if (GuiWindow* w = GuiSystem::Ext(hwnd)) {
      std::lock_guard lock(Sys()->mutex);
      w->ncDirty = true;
    }
  }
  if (flags & RDW_VALIDATE) ValidateRect(hwnd, rect);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hwnd);
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  RUN_ON_OWNER(hwnd, UpdateWindow(hwnd));
  if (!Sys() || !GuiSystem::Ext(hwnd)) return FALSE;
  // Paints the window and its children now, outside the message loop.
  MSG m;
  while (PeekMessageW(&m, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&m);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL) {
  RUN_ON_OWNER(hwnd, GetUpdateRect(hwnd, out, FALSE));
  if (Sys()) Sys()->ApplyPendingInvalidations();
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!w) return FALSE;
  std::lock_guard lock(Sys()->mutex);
  if (!w->invalid || cairo_region_is_empty(w->invalid)) {
    if (out) *out = RECT{};
    return FALSE;
  }
  cairo_rectangle_int_t e;
  cairo_region_get_extents(w->invalid, &e);
  if (out) *out = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  return TRUE;
}

namespace {
// A DC on the window's part of its top-level backing store: the client area
// (GetDC, BeginPaint) or the whole window with its frame (GetWindowDC).
HDC MakeWindowDc(HWND hwnd, bool frame) {
  GuiSystem* sys = Sys();
  if (!sys || !GuiSystem::Ext(hwnd)) return nullptr;
  HWND top = GetAncestor(hwnd, GA_ROOT);
  GuiWindow* tw = GuiSystem::Ext(top);
  if (!tw || !tw->backing) return nullptr;
  auto dc = std::make_shared<DcObject>();
  dc->memory = false;
  dc->surface = tw->backing;
  RECT sr = frame ? sys->ScreenRect(hwnd) : sys->ClientScreenRect(hwnd), tr = sys->ScreenRect(top);
  dc->origin = POINT{sr.left - tr.left, sr.top - tr.top};
  dc->base = sys->VisibleRegion(hwnd, frame);
  dc->window = hwnd;
  InitDcState(dc->state);
  return InsertDc(std::move(dc));
}
}  // namespace

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (Sys()) Sys()->ApplyPendingInvalidations();
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!w || !ps) return nullptr;
  cairo_region_t* invalid;
  bool erase;
  {
    std::lock_guard lock(Sys()->mutex);
    invalid = w->invalid ? w->invalid : cairo_region_create();
    erase = w->erase;
    w->invalid = nullptr;
    w->erase = false;
  }
  {
    // A frame still waiting is drawn first, as the paint pass would.
    bool frame;
    {
      std::lock_guard lock(Sys()->mutex);
      frame = w->ncDirty;
      w->ncDirty = false;
    }
    if (frame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    w = GuiSystem::Ext(hwnd);
    if (!w) {
      cairo_region_destroy(invalid);
      return nullptr;
    }
  }
  CaretPaintBegin(hwnd);
  HDC hdc = MakeWindowDc(hwnd, false);
  if (!hdc) {
    CaretPaintEnd(hwnd);
    cairo_region_destroy(invalid);
    return nullptr;
  }
  auto dc = FindDc(hdc);
  dc->state.clip = invalid;
  cairo_rectangle_int_t e;
  cairo_region_get_extents(invalid, &e);
  *ps = PAINTSTRUCT{};
  ps->hdc = hdc;
  ps->rcPaint = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  ps->fErase = TRUE;
  if (erase) ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
  return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  auto dc = FindDc(ps->hdc);
  if (!dc || dc->window != hwnd) return FALSE;
  GdiTable::Instance().Remove(ps->hdc);
  CaretPaintEnd(hwnd);
  Sys()->PresentWindow(hwnd, &ps->rcPaint);
  return TRUE;
}

HDC GetDC(HWND hwnd) { return hwnd ? MakeWindowDc(hwnd, false) : platform::MakeScreenDc(); }
HDC GetWindowDC(HWND hwnd) { return MakeWindowDc(hwnd, true); }

int ReleaseDC(HWND hwnd, HDC hdc) {
  if (!hwnd) return platform::ReleaseScreenDc(hdc);
  auto dc = FindDc(hdc);
  if (!dc || dc->memory || dc->window != hwnd) return 0;
  // Only what was drawn reaches the screen: a level bar redrawn ten times a
  // second must not upload the whole window each time.
  const cairo_rectangle_int_t& d = dc->drawn;
  if (Sys() && IsWindow(hwnd) && d.width > 0 && d.height > 0)
    Sys()->PresentArea(hwnd, RECT{d.x, d.y, d.x + d.width, d.y + d.height});
  GdiTable::Instance().Remove(hdc);
  return 1;
}

bool GuiSystem::DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (ShellDefaultProc(hwnd, message, wParam, lParam, result)) return true;
  switch (message) {
    case WM_ERASEBKGND: {
      auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
      if (!brush) return *result = 0, true;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
      return *result = 1, true;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
      return *result = 0, true;
    }
    case WM_PRINTCLIENT:
    case WM_SHOWWINDOW:
      return *result = 0, true;
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      GuiWindow* w = Ext(hwnd);
      if (wp && w) {
        if (!(wp->flags & SWP_NOMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
        if (!(wp->flags & SWP_NOSIZE))
          SendMessageW(hwnd, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                       MAKELPARAM(Width(w->client), Height(w->client)));
      }
      return *result = 0, true;
    }
    case WM_NCHITTEST: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT r = ScreenRect(hwnd), c = ClientScreenRect(hwnd);
      if (PtInRect(&c, p)) return *result = HTCLIENT, true;
      if (LRESULT bar = ScrollBarHitTest(hwnd, p); bar != HTNOWHERE) return *result = bar, true;
      return *result = PtInRect(&r, p) ? HTBORDER : HTNOWHERE, true;
    }
    case WM_NCCALCSIZE: {
      // Children draw the classic frames: a line for WS_BORDER, a sunken
      // edge for WS_EX_CLIENTEDGE. Top-level windows are undecorated.
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r && IsChildWindow(hwnd)) {
        const int inset = FrameWidth(hwnd);
        r->left += inset;
        r->top += inset;
        r->right = std::max(r->left, r->right - inset);
        r->bottom = std::max(r->top, r->bottom - inset);
      }
      ScrollBarsCalcSize(hwnd, r);
      return *result = 0, true;
    }
    case WM_NCPAINT: {
      PaintScrollBars(hwnd);
      const int inset = IsChildWindow(hwnd) ? FrameWidth(hwnd) : 0;
      if (inset == 0) return *result = 0, true;
      HDC dc = ::GetWindowDC(hwnd);
      if (!dc) return *result = 0, true;
      RECT r = ScreenRect(hwnd);
      OffsetRect(&r, -r.left, -r.top);
      const bool edge = GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE;
      HBRUSH outer = CreateSolidBrush(kFrameColour);
      FrameRect(dc, &r, outer);
      DeleteObject(outer);
      if (edge) {
        InflateRect(&r, -1, -1);
        HBRUSH inner = CreateSolidBrush(kFrameInnerColour);
        FrameRect(dc, &r, inner);
        DeleteObject(inner);
      }
      ReleaseDC(hwnd, dc);
      return *result = 0, true;
    }
    case WM_SETCURSOR: {
      HWND parent = IsChildWindow(hwnd) ? GetAncestor(hwnd, GA_PARENT) : nullptr;
      if (parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) return *result = TRUE, true;
      LRESULT hit = static_cast<std::int16_t>(LOWORD(lParam));
      if (hit == HTCLIENT) {
        auto cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(hwnd, GCLP_HCURSOR));
        if (cursor) {
          ::SetCursor(cursor);
          return *result = TRUE, true;
        }
        return *result = FALSE, true;
      }
      LPCWSTR shape = nullptr;
      if (hit == HTLEFT || hit == HTRIGHT)
        shape = IDC_SIZEWE;
      else if (hit == HTTOP || hit == HTBOTTOM)
        shape = IDC_SIZENS;
      else if (hit == HTTOPLEFT || hit == HTBOTTOMRIGHT)
        shape = IDC_SIZENWSE;
      else if (hit == HTTOPRIGHT || hit == HTBOTTOMLEFT)
        shape = IDC_SIZENESW;
      else if (hit != HTERROR)
        shape = IDC_ARROW;
      if (shape) ::SetCursor(LoadCursorW(nullptr, shape));
      return *result = shape ? TRUE : FALSE, true;
    }
    case WM_MOUSEACTIVATE: {
      HWND parent = IsChildWindow(hwnd) ? GetAncestor(hwnd, GA_PARENT) : nullptr;
      if (parent) {
        LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
        if (r) return *result = r, true;
      }
      return *result = (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) ? MA_NOACTIVATE : MA_ACTIVATE, true;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) {
        HWND f = GetFocus();
        if (!f || (f != hwnd && !IsChild(hwnd, f))) ::SetFocus(hwnd);
      }
      return *result = 0, true;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      HWND parent = IsChildWindow(hwnd) ? GetAncestor(hwnd, GA_PARENT) : nullptr;
      return *result = parent ? SendMessageW(parent, message, wParam, lParam) : 0, true;
    }
    case WM_NCLBUTTONDOWN: {
      LRESULT hit = static_cast<LRESULT>(wParam);
      if (hit == HTVSCROLL || hit == HTHSCROLL)
        TrackScrollBar(hwnd, hit, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      else if (hit == HTCAPTION)
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
      else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE + static_cast<WPARAM>(hit - 9), lParam);
      return *result = 0, true;
    }
    case WM_NCLBUTTONDBLCLK:
      // A quick second press on a scroll bar is one more press.
      if (wParam == static_cast<WPARAM>(HTVSCROLL) || wParam == static_cast<WPARAM>(HTHSCROLL))
        TrackScrollBar(hwnd, static_cast<LRESULT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      else if (wParam == static_cast<WPARAM>(HTCAPTION))
        SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      return *result = 0, true;
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the window the keys go to as a window manager's close
      // does: without one, nobody else would.
      if (wParam == VK_F1 + 3 && (lParam & (LPARAM{1} << 29)) && !(lParam & (LPARAM{1} << 30)))
        if (HWND top = GetAncestor(hwnd, GA_ROOT)) PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      return *result = 0, true;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_MOVE:
        case SC_SIZE:
          RunSizeMoveLoop(hwnd, wParam, lParam);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_MAXIMIZE);
          break;
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          break;
        case SC_CLOSE:
          SendMessageW(hwnd, WM_CLOSE, 0, 0);
          break;
        default:
          break;
      }
      return *result = 0, true;
    default:
      return false;
  }
}
