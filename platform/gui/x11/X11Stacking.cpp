// The X11 back end's stacking: our order on the server, the frames of a
// window manager, and the places and sizes the server or the manager gives
// our windows.
#include <algorithm>

#include "platform/gui/GuiShell.h"
#include "platform/gui/x11/X11Display.h"

namespace platform {

// Our order goes to the server. Only mapped windows count: a hidden one (a
// tip not shown yet, created long ago) would pull the others down under
// other programs' windows. Under a window manager, the frames are its to
// stack (it keeps a window with WM_TRANSIENT_FOR above its owner); ours
// alone, the windows it does not frame, go right above the window below
// them in our order. Without one, each of ours goes only as high as our
// order needs.
void X11Display::Restacked(const std::vector<HWND>& order) {
  const std::vector<HWND> bottomFirst(order.rbegin(), order.rend());
  if (AnyFramed())
    StackAbove(None, bottomFirst);
  else
    LiftIntoOrder(bottomFirst);
}

bool X11Display::AnyFramed() const {
  return std::any_of(windows_.begin(), windows_.end(), [](const auto& w) { return w.second->frame != None; });
}

// Maps the window where it belongs. One shown with the activation comes to
// the front, and so does one of the topmost band (a menu, a list, a tip
// under the pointer). One shown beside the others without it (a raised
// hand's video) takes its place in our order, right above the window of
// ours below it: a window of another program that covers that one (the
// user works there) stays over it. A window manager stacks the windows it
// frames itself; it is told whether to focus one (DescribeForManager).
void X11Display::MapInOrder(X11Window& w) {
  const GuiWindow* gw = GuiSystem::Ext(w.hwnd);
  const Window below = gw && gw->showNoActivate && !InTopmostBand(w.hwnd) ? BelowInOrder(w.hwnd) : None;
  if (below == None) {
    XMapRaised(display_, w.x);
    return;
  }
  if (PlacedByUs(w.hwnd) || !HasWindowManager()) {
    XWindowChanges change{};
    change.sibling = below;
    change.stack_mode = Above;
    XConfigureWindow(display_, w.x, CWSibling | CWStackMode, &change);
  }
  XMapWindow(display_, w.x);
}

// The window on the server (its frame under a window manager) of the
// highest mapped window of ours below `hwnd` in our order; None when none is.
Window X11Display::BelowInOrder(HWND hwnd) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return None;
  const std::vector<HWND> order = s->ZOrder();  // top first
  auto it = std::find(order.begin(), order.end(), hwnd);
  if (it == order.end()) return None;
  for (++it; it != order.end(); ++it)
    if (const X11Window* w = Record(*it); w && w->mapped) return w->frame ? w->frame : w->x;
  return None;
}

// Stacks the mapped windows of `bottomFirst` right above `base`, each right
// above the one before. A window in a window manager's frame stays where
// the manager put it, and its frame is the base of those that follow: a
// pop-up of a framed dialog goes above the dialog, never between it and
// the dialog's owner. Without a base the first window keeps its place.
void X11Display::StackAbove(Window base, const std::vector<HWND>& bottomFirst) {
  for (HWND h : bottomFirst) {
    const X11Window* w = Record(h);
    if (!w || !w->mapped) continue;
    if (w->frame) {
      base = w->frame;
      continue;
    }
    if (base != None && base != w->x) {
      XWindowChanges change{};
      change.sibling = base;
      change.stack_mode = Above;
      XConfigureWindow(display_, w->x, CWSibling | CWStackMode, &change);
    }
    base = w->x;
  }
  XFlush(display_);
}

// Puts the mapped windows of `bottomFirst` in that order on the server,
// moving a window only when it is under the one of ours before it, and then
// right above that one. None goes higher than the order needs: a window of
// another program that the user put over some of ours stays over them, also
// when one of ours is shown or raised (the activation alone brings a window
// to the front).
void X11Display::LiftIntoOrder(const std::vector<HWND>& bottomFirst) {
  Window rootReturn = None, parent = None, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) return;
  std::vector<Window> stack(children, children + count);  // bottom first
  if (children) XFree(children);
  auto at = [&](Window x) { return std::find(stack.begin(), stack.end(), x); };
  Window below = None;
  for (HWND h : bottomFirst) {
    const X11Window* w = Record(h);
    if (!w || !w->mapped) continue;
    const auto self = at(w->x);
    if (below != None && self != stack.end() && self < at(below)) {
      XWindowChanges change{};
      change.sibling = below;
      change.stack_mode = Above;
      XConfigureWindow(display_, w->x, CWSibling | CWStackMode, &change);
      stack.erase(self);
      stack.insert(at(below) + 1, w->x);
    }
    below = w->x;
  }
  XFlush(display_);
}

// What the server shows above the window (its frame under a window
// manager): windows of ours, and frames holding ours, never cover it for
// this; those of other programs do where they are mapped.
bool X11Display::AreaUncovered(HWND top, const RECT& area) {
  const X11Window* w = Record(top);
  if (!w || !w->mapped) return false;
  const Window mine = w->frame ? w->frame : w->x;
  Window rootReturn = None, parent = None, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) return false;
  bool above = false, covered = false;
  for (unsigned i = 0; i < count && !covered; ++i) {  // bottom first
    if (children[i] == mine) {
      above = true;
      continue;
    }
    if (!above || RecordOf(children[i])) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable || a.c_class == InputOnly)
      continue;
    const RECT r{a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
    RECT both{};
    covered = IntersectRect(&both, &r, &area) != FALSE;
  }
  if (children) XFree(children);
  return above && !covered;
}

// Our own windows that the window manager does not stack (the pop-ups,
// menus and tips we place ourselves) and that `owner` owns, directly or
// through others, go right above the owner's frame, in our order.
void X11Display::RaiseOwnedOver(HWND owner) {
  GuiSystem* s = GuiSystem::IfRunning();
  const X11Window* o = Record(owner);
  if (!s || !o) return;
  auto ownedBy = [&](HWND h) {
    int depth = 0;
    for (HWND up = GetWindow(h, GW_OWNER); up && depth < 64; up = GetWindow(up, GW_OWNER), ++depth)
      if (up == owner) return true;
    return false;
  };
  const std::vector<HWND> order = s->ZOrder();  // top first
  std::vector<HWND> owned;
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (ownedBy(*it)) owned.push_back(*it);
  StackAbove(o->frame ? o->frame : o->x, owned);
}

void X11Display::NoteOwnConfigure(X11Window& w) {
  w.ownConfigure = NextRequest(display_);
  w.pendingConfigure.reset();
}

// A window was moved or sized: by us (echoed back), by a window manager
// (a real event for the size, inside its frame, and a synthetic one in root
// coordinates for the place), or by another program (xdotool). Events that
// the server made before it saw our last request of the window are stale:
// following them would undo that request.
void X11Display::NoteConfigure(X11Window& w, const XConfigureEvent& c) {
  if (c.event != c.window) return;
  // another program (or the server for us) may have restacked it: its
  // pop-ups follow it up once the queue is empty
  if (!c.send_event && !w.frame) w.restackOwned = geometryWaits_ = true;
  if (!c.send_event && static_cast<long>(c.serial - w.ownConfigure) < 0) return;
  // A real event of a framed window has its place inside the frame: the
  // place on the screen is asked once the queue is empty.
  const bool framed = !c.send_event && w.frame;
  w.pendingConfigure = X11Window::PendingConfigure{RECT{c.x, c.y, c.x + c.width, c.y + c.height}, framed};
  geometryWaits_ = true;
}

void X11Display::ApplyConfigures() {
  if (restackAll_) {
    restackAll_ = false;
    if (GuiSystem* s = GuiSystem::IfRunning()) Restacked(s->ZOrder());
  }
  if (!geometryWaits_) return;
  geometryWaits_ = false;
  // Handles, not records: taking a place runs the window's handlers, which
  // may destroy windows.
  std::vector<HWND> restack, place;
  for (auto& [hwnd, w] : windows_) {
    if (w->restackOwned) restack.push_back(hwnd);
    if (w->pendingConfigure) place.push_back(hwnd);
  }
  for (HWND h : restack)
    if (X11Window* w = Record(h); w && w->restackOwned) {
      w->restackOwned = false;
      if (w->mapped) RaiseOwnedOver(h);
    }
  // Without a window manager nobody else stacks our windows but another
  // program (a pager, xdotool): the order the server has is the one the
  // user sees, and ours takes it.
  if (!restack.empty() && !AnyFramed()) TakeServerOrder();
  for (HWND h : place) {
    X11Window* w = Record(h);
    GuiWindow* gw = GuiSystem::Ext(h);
    if (!w || !w->pendingConfigure || !gw) continue;
    const X11Window::PendingConfigure p = *w->pendingConfigure;
    w->pendingConfigure.reset();
    RECT r = p.rect;
    if (p.relativeToFrame) {
      int rx = 0, ry = 0;
      Window child = None;
      if (!XTranslateCoordinates(display_, w->x, root_, 0, 0, &rx, &ry, &child)) continue;
      OffsetRect(&r, rx - r.left, ry - r.top);
    }
    if (EqualRect(&r, &gw->rect)) continue;
    applyingConfigure_ = h;
    PlaceFromDisplay(h, r);
    applyingConfigure_ = nullptr;
  }
}

void X11Display::TakeServerOrder() {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return;
  Window rootReturn = None, parent = None, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) return;
  std::vector<HWND> topFirst;
  for (unsigned i = count; i-- > 0;)  // the server lists bottom first
    if (const X11Window* w = RecordOf(children[i]); w && w->x == children[i] && w->mapped) topFirst.push_back(w->hwnd);
  if (children) XFree(children);
  s->StackedByDisplay(topFirst);
}

// The child of the root window that holds `x`: its frame, or itself.
Window X11Display::TopLevelOf(Window x) {
  for (int depth = 0; depth < 16; ++depth) {
    Window rootReturn = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, x, &rootReturn, &parent, &children, &count)) return x;
    if (children) XFree(children);
    if (parent == None || parent == root_) return x;
    x = parent;
  }
  return x;
}

// A window manager put the window into a frame (or took it out). The frame
// tells us when the manager restacks it, so that the window's own pop-ups
// can follow it up.
void X11Display::Reparented(X11Window& w, Window parent) {
  if (w.frame) {
    byX_.erase(w.frame);
    w.frame = None;
    // Out of its frame onto the root: a window manager that went has put
    // our windows back in an order of its own; ours is the user's.
    if (parent == root_) restackAll_ = true;
  }
  if (parent == root_) return;
  w.frame = TopLevelOf(parent);
  byX_[w.frame] = &w;
  XSelectInput(display_, w.frame, StructureNotifyMask);
}

void X11Display::FrameConfigured(X11Window& w) {
  RaiseOwnedOver(w.hwnd);
  // the frame's move is the window's: its place inside the frame is asked
  // once the queue is empty
  XWindowAttributes a;
  if (XGetWindowAttributes(display_, w.x, &a)) {
    w.pendingConfigure = X11Window::PendingConfigure{RECT{0, 0, a.width, a.height}, true};
    geometryWaits_ = true;
  }
}

}  // namespace platform
