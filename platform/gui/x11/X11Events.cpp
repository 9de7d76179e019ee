// The X11 back end's events: the pump, input, focus and activation among
// the other programs of the display, pointer and key grabs, the startup
// notice.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unistd.h>

#include "platform/StartupId.h"
#include "platform/gui/GuiShell.h"
#include "platform/gui/Shell.h"
#include "platform/gui/x11/X11Display.h"
#include "platform/gui/x11/X11Keys.h"
#include "platform/msg/MessageQueue.h"

namespace platform {
namespace {

// Set while a hot-key grab is checked: the server refuses a key that
// another client has grabbed with BadAccess.
bool g_grabRefused = false;
int RecordGrabError(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) g_grabRefused = true;
  return 0;
}

}  // namespace

void X11Display::Activated(HWND hwnd) {
  X11Window* w = Record(hwnd);
  if (!w || !w->mapped) return;
  XRaiseWindow(display_, w->x);
  RaiseOwnedOver(hwnd);
  XSetInputFocus(display_, w->x, RevertToParent, CurrentTime);
  ime_->Focus(hwnd);
  XFlush(display_);
}

void X11Display::CaptureChanged(HWND hwnd) {
  grabOnMap_ = nullptr;
  if (hwnd) {
    const HWND root = GetAncestor(hwnd, GA_ROOT);
    // The server refuses a grab on a window it does not show yet (a pop-up
    // maps once its first paint is complete): the grab waits for the map.
    if (X11Window* w = Record(root); w && !w->mapped)
      grabOnMap_ = root;
    else if (w)
      GrabPointer(w->x);
  } else {
    XUngrabPointer(display_, CurrentTime);
  }
  XFlush(display_);
}

void X11Display::GrabPointer(Window x) {
  XGrabPointer(display_, x, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
               GrabModeAsync, None, None, CurrentTime);
}

// A window manager decides which program is in front: ask it, with the
// time of the user's last action (or of the launch that started us), so
// its focus-stealing rules can tell a wanted switch from an intrusion.
bool X11Display::RequestForeground(HWND hwnd) {
  Window x = Find(hwnd);
  if (!x) return false;
  Time when = lastUserTime_;
  const std::string id = StartupId();
  if (!when) when = StartupIdTime(id);
  if (!id.empty()) CompleteStartup(id);
  if (!HasWindowManager()) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = x;
  ev.xclient.message_type = netActive_;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;  // from an application
  ev.xclient.data.l[1] = static_cast<long>(when);
  HWND current = GetActiveWindow();
  ev.xclient.data.l[2] = current ? static_cast<long>(Find(current)) : 0;
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(display_);
  return true;
}

bool X11Display::MayTakeFocus() {
  if (!inBackground_) return true;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // nobody's focus, or ours after all
  return focus == None || focus == PointerRoot || focus == root_ || HoldsFocus(focus);
}

namespace {

// The events whose window and meaning depend on what the input before them
// did: the keys and the pointer, and the keyboard coming and going.
bool IsUserInput(const XEvent& e) {
  switch (e.type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case LeaveNotify:
    case FocusIn:
    case FocusOut:
    case KeymapNotify:
      return true;
    default:
      return false;
  }
}

// How long a run of posted messages goes without reading the connection.
// Each read is a flush and two system calls or more, which made them most of
// what a flood of room events cost; the user's input waits at most this.
constexpr std::uint64_t kRunReadEveryUs = 500;

std::uint64_t NowUs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// Only what has been read: a handler that takes events of its own from the
// queue (coalescing) must not leave XNextEvent waiting on the connection.
void X11Display::HandleQueued() {
  RouteHeldInput();
  while (XEventsQueued(display_, QueuedAlready) > 0) {
    XEvent e;
    XNextEvent(display_, &e);
    if (tray_ && tray_->HandleEvent(e)) continue;
    if (embed_->HandleEvent(e)) continue;
    if (IsUserInput(e) && (!heldInput_.empty() || MessageQueue::Current()->InputWaits())) {
      heldInput_.push_back(e);
      continue;
    }
    Route(e);
  }
}

void X11Display::RouteHeldInput() {
  while (!heldInput_.empty() && !MessageQueue::Current()->InputWaits()) {
    XEvent e = heldInput_.front();
    heldInput_.pop_front();
    Route(e);
  }
}

void X11Display::Route(XEvent& e) {
  // The input method sees events first; keys it keeps are composing.
  if (ime_->Filter(e)) return;
  Handle(e);
}

void X11Display::PumpDuringRun() {
  if (NowUs() - lastReadUs_ >= kRunReadEveryUs) {
    Pump();
    return;
  }
  // Events a handler's round trip read in meanwhile, without a read.
  HandleQueued();
}

void X11Display::Idle() {
  if (!ime_->OpenIfWanted()) return;
  XFlush(display_);
  // Opening it waited for the server's answers and read whatever else came
  // meanwhile into Xlib's own queue, where a wait on the connection would
  // never see it: it is handled now, before the loop sleeps.
  if (XEventsQueued(display_, QueuedAlready) > 0) Pump();
}

void X11Display::Pump() {
  lastReadUs_ = NowUs();
  RouteHeldInput();
  while (XPending(display_) > 0) HandleQueued();
  ApplyConfigures();
  // Focus that left one window of ours may have gone to another of ours:
  // only once the queue is empty is it known whether another program has it.
  if (focusLeft_) {
    focusLeft_ = false;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (!HoldsFocus(focus) && GetActiveWindow()) {
      inBackground_ = true;
      ActivateFromDisplay(nullptr);
    }
  }
  embed_->Sync();  // activation and focus may have moved
}

// Grabs the key on the root window for every state of Caps Lock and Num
// Lock, so that the hot key works whichever program has the focus.
bool X11Display::GrabHotKey(UINT modifiers, UINT vk, bool grab) {
  KeyCode code = KeycodeOf(vk);
  if (code == 0) return !grab;
  unsigned mask = 0;
  if (modifiers & MOD_ALT) mask |= Mod1Mask;
  if (modifiers & MOD_CONTROL) mask |= ControlMask;
  if (modifiers & MOD_SHIFT) mask |= ShiftMask;
  if (modifiers & MOD_WIN) mask |= Mod4Mask;
  const unsigned locks[4] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  if (!grab) {
    for (unsigned l : locks) XUngrabKey(display_, code, mask | l, root_);
    // Given back once the server has it: a program that asks for the key
    // next gets it, whichever of us the server reads first.
    XSync(display_, False);
    return true;
  }
  XSync(display_, False);
  g_grabRefused = false;
  XErrorHandler previous = XSetErrorHandler(RecordGrabError);
  for (unsigned l : locks) XGrabKey(display_, code, mask | l, root_, False, GrabModeAsync, GrabModeAsync);
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (g_grabRefused) {
    for (unsigned l : locks) XUngrabKey(display_, code, mask | l, root_);
    XFlush(display_);
    return false;
  }
  return true;
}

// The key that gives the virtual key without modifiers, 0 when none does.
KeyCode X11Display::KeycodeOf(UINT vk) {
  int first = 0, last = 0, perCode = 0;
  XDisplayKeycodes(display_, &first, &last);
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &perCode);
  if (!map) return 0;
  KeyCode found = 0;
  for (int c = first; c <= last && !found; ++c)
    if (perCode > 0 && VkFromKeysym(map[(c - first) * perCode]) == vk) found = static_cast<KeyCode>(c);
  XFree(map);
  return found;
}

// The focus is ours in one of our windows, and also in a window of another
// program embedded in one of ours (the web view's plug).
bool X11Display::HoldsFocus(Window w) {
  for (int depth = 0; depth < 32 && w != None && w != PointerRoot && w != root_; ++depth) {
    if (Of(w)) return true;
    Window rootReturn = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, w, &rootReturn, &parent, &children, &count)) return false;
    if (children) XFree(children);
    w = parent;
  }
  return false;
}

// The keyboard is in a window of another program (not nobody's).
bool X11Display::OtherProgramHasFocus() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus != None && focus != PointerRoot && focus != root_ && !HoldsFocus(focus);
}

// A manager that runs names its check window on the root window, and the
// check window names itself. One that ended (or was killed) leaves the root
// window's property behind, naming a window that is gone, or by now another
// program's: asked then, nobody would answer. Read each time, as managers
// come and go; a window gone meanwhile is only a failed read (BadWindow).
bool X11Display::HasWindowManager() {
  const Window check = WindowProperty(root_, netWmCheck_);
  return check != None && WindowProperty(check, netWmCheck_) == check;
}

Window X11Display::ActiveByWindowManager() { return WindowProperty(root_, netActive_); }

// The window a window's property names, None when it names none (or the
// window is gone).
Window X11Display::WindowProperty(Window of, Atom property) {
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  Window w = None;
  if (XGetWindowProperty(display_, of, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &rest, &data) ==
          Success &&
      data && type == XA_WINDOW && format == 32 && count == 1)
    w = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return w;
}

// Tells the launcher that started us that the start is complete, so it
// stops its busy cursor ("remove" message, in 20-byte pieces).
void X11Display::CompleteStartup(const std::string& id) {
  if (startupDone_) return;
  startupDone_ = true;
  std::string message = "remove: ID=";
  for (char c : id) {
    if (c == ' ' || c == '"' || c == '\\') message += '\\';
    message += c;
  }
  message.push_back('\0');
  XSetWindowAttributes a;
  a.override_redirect = True;
  Window sender = XCreateWindow(display_, root_, -100, -100, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                CWOverrideRedirect, &a);
  for (size_t at = 0; at < message.size(); at += 20) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = sender;
    ev.xclient.message_type = at == 0 ? startupBegin_ : startupMore_;
    ev.xclient.format = 8;
    const size_t n = std::min<size_t>(20, message.size() - at);
    std::memcpy(ev.xclient.data.b, message.data() + at, n);
    XSendEvent(display_, root_, False, PropertyChangeMask, &ev);
  }
  XDestroyWindow(display_, sender);
  XFlush(display_);
}

void X11Display::Handle(XEvent& e) {
  X11Window* w = RecordOf(e.xany.window);
  // of our windows' frames, a window manager's, only their maps and moves
  const bool frame = w && w->x != e.xany.window;
  switch (e.type) {
    case MapNotify:
      if (frame && e.xmap.window == e.xmap.event)
        // the frame came up above the pop-ups that its window owns and that
        // showed first: they go back above it
        RaiseOwnedOver(w->hwnd);
      else if (w && !frame)
        OnMapped(*w);
      break;
    case UnmapNotify:
      if (w && !frame && e.xunmap.window == e.xunmap.event) w->mapped = false;
      break;
    case ConfigureNotify:
      // the screen changed its size: a monitor came, went or moved
      if (e.xconfigure.window == root_) monitorsKnown_ = workAreaKnown_ = false;
      if (frame)
        FrameConfigured(*w);
      else if (w)
        NoteConfigure(*w, e.xconfigure);
      break;
    case ReparentNotify:
      if (w && !frame && e.xreparent.window == e.xreparent.event) Reparented(*w, e.xreparent.parent);
      break;
    case PropertyNotify:
      if (e.xproperty.window == root_)
        OnRootPropertyChanged(e.xproperty.atom);
      else if (w && !frame && (e.xproperty.atom == wmState_ || e.xproperty.atom == netState_) &&
               static_cast<long>(e.xproperty.serial - w->stateRequest) >= 0)
        ManagerStateChanged(*w);
      break;
    case Expose:
      if (w && !frame)
        Present(w->hwnd, RECT{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height});
      break;
    case FocusIn:
      if (w && !frame) OnFocusIn(*w, e.xfocus);
      break;
    case KeymapNotify:
      // Right after a FocusIn or an EnterNotify: the keys pressed or let go
      // while the keyboard was elsewhere (the Alt of a window manager's
      // Alt+Tab), as they stood then. The server's state of now would
      // count keys still queued behind it twice.
      KeysHeldAre(e.xkeymap.key_vector);
      break;
    case FocusOut:
      if (w && !frame && e.xfocus.detail != NotifyPointer && e.xfocus.detail != NotifyInferior) focusLeft_ = true;
      break;
    case MotionNotify:
    case LeaveNotify:
    case ButtonPress:
    case ButtonRelease:
      OnPointer(frame ? nullptr : w, e);
      break;
    case KeyPress:
    case KeyRelease:
      lastUserTime_ = e.xkey.time;
      if (e.xkey.window == root_)
        OnHotKey(e.xkey);
      else
        OnKey(frame ? nullptr : w, e.xkey);
      break;
    case MappingNotify:
      // xdotool and input tools remap keys to type any character.
      XRefreshKeyboardMapping(&e.xmapping);
      break;
    case SelectionRequest:
      selections_->Answer(e.xselectionrequest);
      break;
    case SelectionClear:
      selections_->Cleared(e.xselectionclear);
      break;
    case ClientMessage:
      if (w && !frame && static_cast<Atom>(e.xclient.data.l[0]) == wmDelete_) PostMessageW(w->hwnd, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

void X11Display::OnMapped(X11Window& w) {
  w.mapped = true;
  PresentWaiting(w);
  // pop-ups it owns that showed first go back above it
  RaiseOwnedOver(w.hwnd);
  if (grabOnMap_ == w.hwnd) {
    grabOnMap_ = nullptr;
    if (GetCapture() && GetAncestor(GetCapture(), GA_ROOT) == w.hwnd) GrabPointer(w.x);
  }
  // the window shown as active gets the keyboard once it can have it
  if (GetActiveWindow() == w.hwnd) {
    XSetInputFocus(display_, w.x, RevertToParent, CurrentTime);
    ime_->Focus(w.hwnd);
  }
  const std::string id = StartupId();
  if (!id.empty()) CompleteStartup(id);
}

void X11Display::OnFocusIn(X11Window& w, const XFocusChangeEvent& e) {
  ime_->OpenLater();
  const HWND hwnd = w.hwnd;
  if (e.detail == NotifyPointer || e.mode == NotifyUngrab || (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
    return;
  focusLeft_ = false;
  inBackground_ = false;
  // A window waiting behind its modal dialog hands the focus on.
  if (!IsWindowEnabled(hwnd)) {
    HWND popup = GetLastActivePopup(hwnd);
    if (popup != hwnd) {
      // Already the active one inside: only the screen's focus moved (a
      // window manager's click-to-focus, another program), so it is given
      // back here, as nothing else would.
      if (GetActiveWindow() == popup)
        Activated(popup);
      else
        SetActiveWindow(popup);
      return;
    }
  }
  ActivateFromDisplay(hwnd);
}

void X11Display::OnRootPropertyChanged(Atom atom) {
  if (atom == netWorkArea_) workAreaKnown_ = false;
  if (atom != netActive_) return;
  Window active = ActiveByWindowManager();
  if (HWND ours = Of(active)) {
    if (IsWindowEnabled(ours) && !(GetWindowLongPtrW(ours, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
      inBackground_ = false;
      ActivateFromDisplay(ours);
    }
  } else if (active != None) {
    focusLeft_ = true;  // confirmed by the focus itself once the queue is empty
  }
}

// The pointer, delivered to `w` (null: a window not ours). The server's
// stacking decides which window that is: ours may disagree for a while
// (a window manager's placing of a new window, another program's raise).
void X11Display::OnPointer(X11Window* w, const XEvent& e) {
  const HWND over = w ? w->hwnd : nullptr;
  switch (e.type) {
    case MotionNotify:
      InjectMouseMoveOver(over, e.xmotion.x_root, e.xmotion.y_root);
      return;
    case LeaveNotify:
      // into a child of the window (an embedded program's): still over it
      if (e.xcrossing.mode == NotifyNormal)
        InjectMouseMoveOver(e.xcrossing.detail == NotifyInferior ? over : nullptr, e.xcrossing.x_root,
                            e.xcrossing.y_root);
      return;
    default:
      break;
  }
  lastUserTime_ = e.xbutton.time;
  const bool down = e.type == ButtonPress;
  // the user turned to a window of ours: it may take the focus
  if (down && w) inBackground_ = false;
  InjectMouseMoveOver(over, e.xbutton.x_root, e.xbutton.y_root);
  switch (e.xbutton.button) {
    case Button1:
      InjectMouseButtonOver(over, 0, down);
      break;
    case Button2:
      InjectMouseButtonOver(over, 2, down);
      break;
    case Button3:
      InjectMouseButtonOver(over, 1, down);
      break;
    case Button4:
      if (down) InjectMouseWheel(WHEEL_DELTA);
      break;
    case Button5:
      if (down) InjectMouseWheel(-WHEEL_DELTA);
      break;
    // Buttons 6 and 7: the wheel tilted, or a touchpad swiped, left and right.
    case 6:
      if (down) InjectMouseWheel(-WHEEL_DELTA, true);
      break;
    case 7:
      if (down) InjectMouseWheel(WHEEL_DELTA, true);
      break;
    default:
      break;
  }
}

// The keys a keymap says are down, into the key table.
void X11Display::KeysHeldAre(const char (&bits)[32]) {
  bool down[256] = {};
  for (int code = 8; code < 256; ++code)
    if (bits[code / 8] & (1 << (code % 8)))
      if (UINT vk = VkFromKeysym(XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), 0, 0)); vk && vk < 256)
        down[vk] = true;
  platform::KeysHeldAre(down);
}

namespace {

// The modifiers an event's state says are held (before the event itself).
UINT HeldModifiersOf(unsigned state) {
  return ((state & Mod1Mask) ? MOD_ALT : 0) | ((state & ControlMask) ? MOD_CONTROL : 0) |
         ((state & ShiftMask) ? MOD_SHIFT : 0) | ((state & Mod4Mask) ? MOD_WIN : 0);
}

}  // namespace

void X11Display::OnKey(X11Window* w, XKeyEvent& e) {
  // The server's word on the modifiers, not what our windows were told:
  // their releases may have gone to another window.
  HeldModifiersAre(HeldModifiersOf(e.state));
  if (w) ime_->Ensure();
  if (embed_->ForwardKey(e)) return;
  if (e.type == KeyPress && w && ime_->Types(w->hwnd)) {
    ime_->Type(e, w->hwnd);
    return;
  }
  char buffer[16];
  KeySym keysym = 0;
  XLookupString(&e, buffer, sizeof buffer, &keysym, nullptr);
  const UINT vk = KeyOf(e, keysym);
  if (!vk) {
    // A key without a virtual key still types its character.
    if (e.type == KeyPress)
      if (char32_t ch = CharFromKeysym(keysym)) InjectChar(ch);
    return;
  }
  // With Ctrl or Alt held a key is a command, as on the headless back
  // end: no character comes with it.
  const bool command = e.state & (ControlMask | Mod1Mask);
  InjectKeyWithChar(vk, e.type == KeyPress, e.type == KeyPress && !command ? CharFromKeysym(keysym) : 0);
}

// A grabbed hot key, pressed while any program had the focus.
void X11Display::OnHotKey(XKeyEvent& e) {
  if (e.type != KeyPress) return;
  const UINT mods = HeldModifiersOf(e.state);
  XKeyEvent plain = e;
  plain.state = 0;
  char buffer[16];
  KeySym base = 0;
  XLookupString(&plain, buffer, sizeof buffer, &base, nullptr);
  DeliverHotKey(mods, VkFromKeysym(base));
}

}  // namespace platform
