// The X11 back end and a window manager: what the manager is told of our
// windows (owner, type, modal and maximised state, size limits, the icon it
// is to make of one) and what it tells back (that it made an icon of one,
// or brought it back). The manager owns these; we ask it and follow it,
// and keep no state of our own beside it.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

#include "platform/gui/GuiShell.h"
#include "platform/gui/Monitors.h"
#include "platform/gui/x11/X11Display.h"

namespace platform {

// The window a window manager keeps this one above: the top-level window
// that owns it, or for a modal box opened while another box of that owner
// was up, that box: the user answers the later first, and a manager places
// a window it does not focus under the focused one, where the older box
// would cover it.
Window X11Display::TransientFor(HWND hwnd) {
  const GuiWindow* self = GuiSystem::Ext(hwnd);
  if (self && self->openedOver && IsWindowVisible(self->openedOver))
    if (Window over = Find(self->openedOver)) return over;
  const HWND owner = GetWindow(hwnd, GW_OWNER);
  return owner ? Find(GetAncestor(owner, GA_ROOT)) : None;
}

// What a window manager needs before the window is mapped: whether it
// manages the window at all (styles may have changed since it was made),
// and for one it manages whose window it belongs to, whether it is a
// dialog and a modal one, the sizes the user may give it, and whether it
// is to be focused when it shows.
void X11Display::DescribeForManager(X11Window& w) {
  XSetWindowAttributes a;
  a.override_redirect = PlacedByUs(w.hwnd) ? True : False;
  XChangeWindowAttributes(display_, w.x, CWOverrideRedirect, &a);
  if (a.override_redirect) return;
  const Window owner = TransientFor(w.hwnd);
  if (owner)
    XSetTransientForHint(display_, w.x, owner);
  else
    XDeleteProperty(display_, w.x, XA_WM_TRANSIENT_FOR);
  Atom type = owner ? netTypeDialog_ : netTypeNormal_;
  XChangeProperty(display_, w.x, netWindowType_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&type),
                  1);
  WriteNetState(w);
  WriteSizeHints(w);
  WriteInitialState(w, NormalState);
  // A window shown without activation is not to be focused either; shown
  // with it later, it may be again. While the user works in our program, a
  // user time of 0 says so, and the manager puts the window in front, where
  // ours are. While another program has the keyboard, the window carries
  // the time of the user's last action in ours instead (none: no time): the
  // manager's focus-stealing prevention then keeps it out of the keyboard
  // and stacks it with its owner, under the window the user works in,
  // where a time of 0 would have it raised over everything.
  const GuiWindow* gw = GuiSystem::Ext(w.hwnd);
  if (gw && gw->showNoActivate) {
    const bool elsewhere = OtherProgramHasFocus();
    unsigned long time = elsewhere ? lastUserTime_ : 0;
    if (elsewhere && !time)
      XDeleteProperty(display_, w.x, netUserTime_);
    else
      XChangeProperty(display_, w.x, netUserTime_, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&time), 1);
    w.notFocusedOnMap = true;
  } else if (w.notFocusedOnMap) {
    w.notFocusedOnMap = false;
    XDeleteProperty(display_, w.x, netUserTime_);
  }
}

// The window's state for a window manager: modal, maximised (a manager
// that keeps a window maximised holds it at that size, so it has to know).
void X11Display::WriteNetState(X11Window& w) {
  const GuiWindow* gw = GuiSystem::Ext(w.hwnd);
  std::vector<Atom> state;
  if (gw && gw->modal) state.push_back(netStateModal_);
  if (gw && gw->maximized) state.insert(state.end(), {netStateMaxVert_, netStateMaxHorz_});
  if (!state.empty())
    XChangeProperty(display_, w.x, netState_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state.data()), static_cast<int>(state.size()));
  else
    XDeleteProperty(display_, w.x, netState_);
}

// The sizes the user may give the window through the manager (its Alt+drag,
// its frame): the window's smallest size, and its largest where it has one,
// in WM_NORMAL_HINTS with our place. Written again only when they changed:
// a window of fixed size has new limits with every size the program gives it.
void X11Display::WriteSizeHints(X11Window& w) {
  if (PlacedByUs(w.hwnd)) return;  // no manager sizes it
  const GuiWindow* gw = GuiSystem::Ext(w.hwnd);
  if (!gw) return;
  const SizeLimits limits = UserSizeLimits(w.hwnd);
  if (w.limits == limits || !(gw = GuiSystem::Ext(w.hwnd))) return;
  XSizeHints size{};
  size.flags = USPosition | PPosition | PMinSize;
  size.x = gw->rect.left;
  size.y = gw->rect.top;
  size.min_width = std::max(limits.minWidth, 1);
  size.min_height = std::max(limits.minHeight, 1);
  // A largest size that is only the work area, and the smallest as large,
  // would read as a window of fixed size, which a manager does not maximise
  // (a skin's least size on a screen no larger than it): the work area
  // bounds the window anyway.
  const RECT work = MonitorOfWindow(w.hwnd).work;
  const bool onlyTheWorkArea = limits.maxWidth == limits.minWidth && limits.maxHeight == limits.minHeight &&
                               limits.maxWidth == work.right - work.left && limits.maxHeight == work.bottom - work.top;
  if (limits.maxWidth > 0 && limits.maxHeight > 0 && !onlyTheWorkArea) {
    size.flags |= PMaxSize;
    size.max_width = limits.maxWidth;
    size.max_height = limits.maxHeight;
  }
  XSetWMNormalHints(display_, w.x, &size);
  w.limits = limits;
}

// How the manager shows the window when it maps it: as a window, or as an
// icon. It takes the keyboard when given it.
void X11Display::WriteInitialState(X11Window& w, int state) {
  XWMHints hints{};
  hints.flags = StateHint | InputHint;
  hints.input = True;
  hints.initial_state = state;
  XSetWMHints(display_, w.x, &hints);
}

// A window manager keeps a maximised window at its size and turns down
// other sizes: it is asked to maximise or restore along with us (before
// our own resize, which it then lets through).
void X11Display::MaximizedChanged(HWND hwnd, bool maximized) {
  X11Window* w = Record(hwnd);
  if (!w || PlacedByUs(hwnd) || !w->mapped) return;
  // none running: the property is ours to keep, for one that comes later
  if (!HasWindowManager()) {
    WriteNetState(*w);
    XFlush(display_);
    return;
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w->x;
  e.xclient.message_type = netState_;
  e.xclient.format = 32;
  e.xclient.data.l[0] = maximized ? 1 : 0;  // add, remove
  e.xclient.data.l[1] = static_cast<long>(netStateMaxVert_);
  e.xclient.data.l[2] = static_cast<long>(netStateMaxHorz_);
  e.xclient.data.l[3] = 1;  // an application's request
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display_);
}

// Minimised, a window a manager keeps is made an icon of: the manager's task
// bar, its window list and _NET_ACTIVE_WINDOW bring it back. Its last
// picture becomes its background first, so that it shows at once when it
// comes back, before we have painted a pixel. Without a manager, or for a
// pop-up no manager keeps, it is only taken off the screen.
void X11Display::Minimized(HWND hwnd, bool minimized) {
  X11Window* w = Record(hwnd);
  if (!w) return;
  const bool managed = !PlacedByUs(hwnd) && HasWindowManager();
  if (minimized) {
    if (w->iconic) return;
    if (!managed) {
      // also when the server has not yet said it mapped the window: the
      // map asked for is undone all the same
      Shown(hwnd, false);
      return;
    }
    if (!w->mapAsked) {
      // shown minimised from the start: the manager maps it as an icon
      DescribeForManager(*w);
      WriteInitialState(*w, IconicState);
      w->stateRequest = NextRequest(display_);
      w->mapAsked = true;
      XMapWindow(display_, w->x);
      XFlush(display_);
      return;
    }
    // Asked to map already, it is the manager's window even before the
    // server says it is mapped: a window it had mapped meanwhile would
    // take no initial state, and the manager handles our requests in turn.
    WithPaintedBackground(*w);
    w->stateRequest = NextRequest(display_);
    XIconifyWindow(display_, w->x, screen_);
    XFlush(display_);
    return;
  }
  // mapped again: from an icon, a manager restores it
  Shown(hwnd, true);
}

// The manager's state of the window changed: it made an icon of it (its
// own minimise) or brought it back (its task bar, _NET_ACTIVE_WINDOW). An
// icon is IconicState in WM_STATE; a manager of the extended hints also
// keeps windows of other desktops so, and tells an icon by
// _NET_WM_STATE_HIDDEN. The two properties change one after the other:
// each change reads both.
void X11Display::ManagerStateChanged(X11Window& w) {
  const long state = ReadWmState(w.x);
  if (state != NormalState && state != IconicState) return;  // withdrawn: not managed
  w.iconic = state == IconicState;
  if (w.iconic && ManagerSupports(netStateHidden_)) w.iconic = HasAtom(w.x, netState_, netStateHidden_);
  const GuiWindow* gw = GuiSystem::Ext(w.hwnd);
  if (!gw || !(GetWindowLongPtrW(w.hwnd, GWL_STYLE) & WS_VISIBLE) || gw->minimized == w.iconic) return;
  // an icon made by the manager alone comes back with its last picture too
  if (w.iconic) WithPaintedBackground(w);
  MinimizedFromDisplay(w.hwnd, w.iconic);
}

// Whether the window manager says it supports a hint (_NET_SUPPORTED).
bool X11Display::ManagerSupports(Atom hint) { return HasAtom(root_, netSupported_, hint); }

// Whether a window's list of atoms holds one.
bool X11Display::HasAtom(Window x, Atom list, Atom atom) {
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display_, x, list, 0, 1024, False, XA_ATOM, &type, &format, &count, &rest, &data) == Success &&
      data && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    found = std::find(atoms, atoms + count, atom) != atoms + count;
  }
  if (data) XFree(data);
  return found;
}

// The state in the window's WM_STATE; -1 when it has none.
long X11Display::ReadWmState(Window x) {
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  long state = -1;
  if (XGetWindowProperty(display_, x, wmState_, 0, 2, False, wmState_, &type, &format, &count, &rest, &data) ==
          Success &&
      data && format == 32 && count >= 1)
    state = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return state;
}

}  // namespace platform
