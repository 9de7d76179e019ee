/*
 * Embeds windows of other programs inside our own: each host HWND gets an X container window under
 * its top-level X window, plus an input-only shield inside the container. Create and Destroy build
 * and tear down the container. Sync places, maps and shields each container to match its host, and
 * sends the XEmbed activation and focus messages. HandleEvent adopts whatever window appears in a
 * container, tracks its `_XEMBED_INFO` mapping wish, and swallows the structure events of
 * containers and clients. ForwardKey retargets key events to the focused host's client. The free
 * functions at the end reach the embedder through the running GuiSystem's backend.
 */
#include "platform/gui/x11/X11Embed.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <vector>

#include "platform/gui/GuiSystem.h"
#include "platform/gui/Window.h"

namespace platform {
namespace {

// XEmbed messages and flags
constexpr long kEmbeddedNotify = 0;
constexpr long kWindowActivate = 1;
constexpr long kWindowDeactivate = 2;
constexpr long kRequestFocus = 3;
constexpr long kFocusIn = 4;
constexpr long kFocusOut = 5;
// kFocusCurrent is the detail sent with FOCUS_IN. kInfoMapped is the flag bit in the second long
// of `_XEMBED_INFO`.
constexpr long kFocusCurrent = 0;
constexpr long kInfoMapped = 1;

}  // namespace

// `topOf` maps one of our top-level HWNDs to its X window, and gives 0 when it has none.
X11Embedder::X11Embedder(Display* display, std::function<Window(HWND)> topOf)
    : display_(display), topOf_(std::move(topOf)) {
  xembed_ = XInternAtom(display, "_XEMBED", False);
  xembedInfo_ = XInternAtom(display, "_XEMBED_INFO", False);
}

X11Embedder::~X11Embedder() {
  for (auto& [h, c] : children_) XDestroyWindow(display_, c.x);
}

// A second call for the same host returns the existing container. The result is 0 while the host's
// top-level has no X window yet. SubstructureNotifyMask on the container is what lets HandleEvent
// see a client created in it or reparented into it.
unsigned long X11Embedder::Create(HWND host) {
  if (auto it = children_.find(host); it != children_.end()) return it->second.x;
  const Window top = topOf_(GetAncestor(host, GA_ROOT));
  if (!top) return 0;
  XSetWindowAttributes a;
  a.event_mask = SubstructureNotifyMask | StructureNotifyMask;
  a.background_pixel = WhitePixel(display_, DefaultScreen(display_));
  Child c;
  c.top = top;
  c.x = XCreateWindow(display_, top, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWEventMask | CWBackPixel, &a);
  // The shield stays unmapped until Sync finds the host disabled; it is then mapped raised over
  // the client, so it takes the pointer input.
  c.shield = XCreateWindow(display_, c.x, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
  children_[host] = c;
  // The container starts as 1x1 at 0,0 and unmapped; Sync gives it the host's place straight away.
  Sync();
  XFlush(display_);
  return c.x;
}

void X11Embedder::Destroy(HWND host) {
  auto it = children_.find(host);
  if (it == children_.end()) return;
  // the client is its program's to destroy: it goes back to the root window
  // rather than down with ours
  if (Window client = it->second.client) {
    // The client is unmapped first, so it does not show at the root's 0,0 as a stray top-level
    // window.
    XUnmapWindow(display_, client);
    XReparentWindow(display_, client, DefaultRootWindow(display_), 0, 0);
  }
  XDestroyWindow(display_, it->second.x);
  children_.erase(it);
  XFlush(display_);
}

// The hosts are collected first, because Destroy erases from `children_`. Hosts that are no longer
// windows are swept out as well.
void X11Embedder::DestroyWithin(HWND top) {
  std::vector<HWND> within;
  for (const auto& [host, c] : children_)
    if (!IsWindow(host) || GetAncestor(host, GA_ROOT) == top) within.push_back(host);
  for (HWND host : within) Destroy(host);
}

unsigned long X11Embedder::Client(HWND host) const {
  auto it = children_.find(host);
  return it == children_.end() ? 0 : it->second.client;
}

bool X11Embedder::Hosts(HWND top) const {
  return std::any_of(children_.begin(), children_.end(),
                     [&](const auto& entry) { return GetAncestor(entry.first, GA_ROOT) == top; });
}

X11Embedder::Child* X11Embedder::FindByX(Window x) {
  for (auto& [h, c] : children_)
    if (c.x == x) return &c;
  return nullptr;
}

// This builds the XEmbed message layout: time, message, detail, data1, data2. With an empty event
// mask, XSendEvent delivers the message only to the client that created `to`.
void X11Embedder::Message(Window to, long message, long detail, long data1, long data2) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = to;
  ev.xclient.message_type = xembed_;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = message;
  ev.xclient.data.l[2] = detail;
  ev.xclient.data.l[3] = data1;
  ev.xclient.data.l[4] = data2;
  XSendEvent(display_, to, False, NoEventMask, &ev);
}

// This reads two longs (version, flags) and acts only when the wish changes. Flags 0 unmap the
// client; a missing or short property leaves it shown.
void X11Embedder::ReadInfo(Child& c) {
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  bool mapped = true;  // a client without the property is shown
  if (XGetWindowProperty(display_, c.client, xembedInfo_, 0, 2, False, AnyPropertyType, &type, &format, &count, &rest,
                         &data) == Success &&
      data && format == 32 && count >= 2)
    mapped = (reinterpret_cast<long*>(data)[1] & kInfoMapped) != 0;
  if (data) XFree(data);
  if (mapped != c.clientMapped) {
    c.clientMapped = mapped;
    if (mapped)
      XMapWindow(display_, c.client);
    else
      XUnmapWindow(display_, c.client);
  }
}

// Clearing `active` and `focused` makes the next Sync resend the activation and focus messages.
// The client fills the container's last placed size, at least 1x1. EMBEDDED_NOTIFY tells it the
// container through data1.
void X11Embedder::Adopt(Child& c, Window client) {
  if (c.client == client) return;
  c.client = client;
  c.clientMapped = false;
  c.active = false;
  c.focused = false;
  XSelectInput(display_, client, PropertyChangeMask | StructureNotifyMask);
  const int w = std::max<LONG>(c.placed.right - c.placed.left, 1),
            h = std::max<LONG>(c.placed.bottom - c.placed.top, 1);
  XMoveResizeWindow(display_, client, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  Message(client, kEmbeddedNotify, 0, static_cast<long>(c.x), 0);
  ReadInfo(c);
  // The shield is raised again, since the newly arrived client would otherwise cover it.
  if (c.shielded) XRaiseWindow(display_, c.shield);
  Sync();
}

// Nothing happens while no GuiSystem runs. Hosts that no longer exist are destroyed after the
// loop, so the map is not erased while it is walked.
void X11Embedder::Sync() {
  GuiSystem* system = GuiSystem::IfRunning();
  if (!system) return;
  const HWND focus = GetFocus();
  std::vector<HWND> gone;
  for (auto& [host, c] : children_) {
    if (!IsWindow(host)) {
      gone.push_back(host);
      continue;
    }
    const HWND root = GetAncestor(host, GA_ROOT);
    const Window top = topOf_(root);
    if (!top) continue;
    RECT client = system->ClientScreenRect(host);
    const RECT topRect = system->ScreenRect(root);
    // This turns screen coordinates into coordinates in the top-level X window. For example, a
    // host client area of (110,140)-(310,240) under a top-level at (100,100) gives
    // (10,40)-(210,140): a 200x100 container at 10,40.
    OffsetRect(&client, -topRect.left, -topRect.top);
    if (top != c.top) {
      // the host moved to another top-level window
      c.top = top;
      XReparentWindow(display_, c.x, top, client.left, client.top);
    }
    const bool shown = system->IsShownOnScreen(host) && client.right > client.left && client.bottom > client.top;
    if (!EqualRect(&client, &c.placed)) {
      // The client is resized only when the size changes. On a pure move the container moves, and
      // the client stays at 0,0 inside it.
      const bool resized = client.right - client.left != c.placed.right - c.placed.left ||
                           client.bottom - client.top != c.placed.bottom - c.placed.top;
      c.placed = client;
      // X refuses zero sizes, so an empty rectangle still gives a 1x1 window.
      const unsigned w = static_cast<unsigned>(std::max<LONG>(client.right - client.left, 1));
      const unsigned h = static_cast<unsigned>(std::max<LONG>(client.bottom - client.top, 1));
      XMoveResizeWindow(display_, c.x, client.left, client.top, w, h);
      XResizeWindow(display_, c.shield, w, h);
      if (c.client && resized) XResizeWindow(display_, c.client, w, h);
    }
    if (shown != c.mapped) {
      c.mapped = shown;
      if (shown)
        XMapRaised(display_, c.x);
      else
        XUnmapWindow(display_, c.x);
    }
    // Either the top-level or the host being disabled shields the client.
    const bool disabled = !IsWindowEnabled(root) || !IsWindowEnabled(host);
    if (disabled != c.shielded) {
      c.shielded = disabled;
      if (disabled)
        XMapRaised(display_, c.shield);
      else
        XUnmapWindow(display_, c.shield);
    }
    if (!c.client) continue;
    const bool active = GetActiveWindow() == root;
    if (active != c.active) {
      c.active = active;
      Message(c.client, active ? kWindowActivate : kWindowDeactivate, 0, 0, 0);
    }
    // A client counts as focused only while its top-level is active and the keyboard focus is on
    // its host.
    const bool focused = active && focus == host;
    if (focused != c.focused) {
      c.focused = focused;
      Message(c.client, focused ? kFocusIn : kFocusOut, focused ? kFocusCurrent : 0, 0, 0);
    }
  }
  for (HWND h : gone) Destroy(h);
  XFlush(display_);
}

// It returns true when the event belonged to embedding, so the caller does not handle it again.
// The shield's own CreateNotify arrives through the container and is ignored.
bool X11Embedder::HandleEvent(const XEvent& e) {
  switch (e.type) {
    case CreateNotify:
      if (Child* c = FindByX(e.xcreatewindow.parent)) {
        if (e.xcreatewindow.window == c->shield) return true;
        Adopt(*c, e.xcreatewindow.window);
        return true;
      }
      break;
    case ReparentNotify:
      if (Child* c = FindByX(e.xreparent.parent); c && e.xreparent.window != c->shield) {
        Adopt(*c, e.xreparent.window);
        return true;
      }
      for (auto& [h, c] : children_)
        if (c.client == e.xreparent.window && e.xreparent.parent != c.x) c.client = 0;
      break;
    case DestroyNotify:
      for (auto& [h, c] : children_)
        if (c.client == e.xdestroywindow.window) {
          c.client = 0;
          return true;
        }
      // The destruction of a container is consumed as well.
      if (FindByX(e.xdestroywindow.window)) return true;
      break;
    case PropertyNotify:
      for (auto& [h, c] : children_)
        if (c.client == e.xproperty.window) {
          // Other property changes on a client are swallowed without being read.
          if (e.xproperty.atom == xembedInfo_) ReadInfo(c);
          return true;
        }
      break;
    case ClientMessage:
      if (e.xclient.message_type == xembed_) {
        for (auto& [h, c] : children_)
          if (c.x == e.xclient.window && e.xclient.data.l[1] == kRequestFocus) {
            HWND root = GetAncestor(h, GA_ROOT);
            if (GetActiveWindow() != root) SetActiveWindow(root);
            SetFocus(h);
            Sync();
            return true;
          }
        return true;
      }
      break;
    case MapNotify:
    case UnmapNotify:
    case ConfigureNotify:
      // Map, unmap and configure events of containers and clients are consumed.
      return FindByX(e.xany.window) != nullptr || std::any_of(children_.begin(), children_.end(), [&](const auto& en) {
               return en.second.client && en.second.client == e.xany.window;
             });
    default:
      break;
  }
  return false;
}

// This returns false when the focused HWND hosts no adopted client, leaving the key to the caller.
// Otherwise the event is copied and retargeted to the client window, with no subwindow.
bool X11Embedder::ForwardKey(const XKeyEvent& key) {
  const HWND focus = GetFocus();
  auto it = children_.find(focus);
  if (it == children_.end() || !it->second.client) return false;
  XEvent ev{};
  ev.xkey = key;
  ev.xkey.window = it->second.client;
  ev.xkey.subwindow = None;
  XSendEvent(display_, it->second.client, False, NoEventMask, &ev);
  XFlush(display_);
  return true;
}

// This gives 0 while no GuiSystem runs or when `host` is not a window.
unsigned long CreateNativeChild(HWND host) {
  GuiSystem* s = GuiSystem::IfRunning();
  return s && IsWindow(host) ? s->Backend().CreateNativeChild(host) : 0;
}

void DestroyNativeChild(HWND host) {
  if (GuiSystem* s = GuiSystem::IfRunning()) s->Backend().DestroyNativeChild(host);
}

unsigned long NativeChildClient(HWND host) {
  GuiSystem* s = GuiSystem::IfRunning();
  return s ? s->Backend().NativeChildClient(host) : 0;
}

}  // namespace platform
