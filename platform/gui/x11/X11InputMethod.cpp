#include "platform/gui/x11/X11InputMethod.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <string>

#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/x11/X11Keys.h"
#include "platform/gui/InputMethod.h"

namespace platform {
namespace {

std::atomic<int> g_inputMethodOpens{0};

}  // namespace

int X11InputMethodOpens() { return g_inputMethodOpens.load(); }

X11InputMethod::X11InputMethod(Display* display) : display_(display) {
  // The program's locale decides what the input method speaks; a process
  // left in "C" takes the user's.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  if (!current || std::strcmp(current, "C") == 0) std::setlocale(LC_CTYPE, "");
  if (!XSupportsLocale()) std::setlocale(LC_CTYPE, "C");
  XSetLocaleModifiers("");
}

X11InputMethod::~X11InputMethod() {
  for (auto& [h, ic] : ics_) XDestroyIC(ic);
  if (im_) XCloseIM(im_);
}

void X11InputMethod::AddWindow(HWND hwnd, Window x, long eventMask) {
  if (!opened_) {
    waiting_[hwnd] = x;
    return;
  }
  CreateContext(hwnd, x, eventMask);
}

void X11InputMethod::RemoveWindow(HWND hwnd) {
  if (auto ic = ics_.find(hwnd); ic != ics_.end()) {
    XDestroyIC(ic->second);
    ics_.erase(ic);
  }
  waiting_.erase(hwnd);
  if (focus_ == hwnd) focus_ = nullptr;
}

bool X11InputMethod::Filter(XEvent& e) {
  const bool key = e.type == KeyPress || e.type == KeyRelease;
  return im_ && (!key || enabled_) && XFilterEvent(&e, None);
}

void X11InputMethod::Changed(bool enabled, HWND active) {
  enabled_ = enabled;
  auto it = ics_.find(active);
  if (it == ics_.end()) return;
  if (enabled) {
    XSetICFocus(it->second);
  } else {
    // Half-composed text is dropped, not delivered into a password.
    char* left = Xutf8ResetIC(it->second);
    if (left) XFree(left);
    XUnsetICFocus(it->second);
  }
}

// Opening the method reads the locale's whole compose table, a fifth of
// a start before the first window shows. It waits until a window of ours
// takes the keyboard, and then until the loop has drawn what it had to
// draw: the window comes up and shows its focus first. A key that comes
// before opens it at once, so none is typed past it. Windows made before
// then get their contexts now.
void X11InputMethod::Ensure() {
  if (opened_) return;
  opened_ = true;
  wanted_ = false;
  Open();
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (const auto& [hwnd, x] : waiting) {
    // The mask the window has now: it may have changed since it was made.
    XWindowAttributes at;
    if (XGetWindowAttributes(display_, x, &at)) CreateContext(hwnd, x, at.your_event_mask);
  }
  if (auto it = ics_.find(focus_); it != ics_.end() && enabled_) XSetICFocus(it->second);
}

bool X11InputMethod::OpenIfWanted() {
  if (!wanted_ || opened_) return false;
  Ensure();
  return true;
}

void X11InputMethod::Open() {
  g_inputMethodOpens.fetch_add(1);
  im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
  if (!im_) {
    XSetLocaleModifiers("@im=none");
    im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
  }
  if (!im_) return;
  XIMStyles* styles = nullptr;
  if (XGetIMValues(im_, XNQueryInputStyle, &styles, nullptr) == nullptr && styles) {
    // Over the spot when the method can (its window follows the caret),
    // else whatever it draws by itself.
    for (unsigned short i = 0; i < styles->count_styles; ++i)
      if (styles->supported_styles[i] == (XIMPreeditPosition | XIMStatusNothing)) style_ = styles->supported_styles[i];
    if (!style_)
      for (unsigned short i = 0; i < styles->count_styles; ++i)
        if (styles->supported_styles[i] == (XIMPreeditNothing | XIMStatusNothing)) style_ = styles->supported_styles[i];
    XFree(styles);
  }
  if (!style_) {
    XCloseIM(im_);
    im_ = nullptr;
  }
}

void X11InputMethod::CreateContext(HWND hwnd, Window x, long eventMask) {
  if (!im_) return;
  XIC ic;
  if (style_ & XIMPreeditPosition) {
    XPoint spot{0, 0};
    XVaNestedList list = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    ic = XCreateIC(im_, XNInputStyle, style_, XNClientWindow, x, XNFocusWindow, x, XNPreeditAttributes, list, nullptr);
    XFree(list);
  } else {
    ic = nullptr;
  }
  // A method that wants more than a spot (a font set) for its window over
  // the caret still works in its own window.
  if (!ic)
    ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, x, XNFocusWindow, x,
                   nullptr);
  if (!ic) return;
  long wanted = 0;
  if (XGetICValues(ic, XNFilterEvents, &wanted, nullptr) == nullptr && (wanted & ~eventMask))
    XSelectInput(display_, x, eventMask | wanted);
  ics_[hwnd] = ic;
}

void X11InputMethod::Focus(HWND hwnd) {
  focus_ = hwnd;
  if (!opened_) {
    wanted_ = true;
    return;
  }
  auto it = ics_.find(hwnd);
  if (it != ics_.end() && enabled_) XSetICFocus(it->second);
}

// A key press through the input method: the key with its character, or
// the key and then the text the method committed.
void X11InputMethod::Type(XKeyEvent& key, HWND top) {
  auto it = ics_.find(top);
  char stack[64];
  std::string buffer;
  KeySym keysym = 0;
  Status status = 0;
  int n = Xutf8LookupString(it->second, &key, stack, sizeof stack, &keysym, &status);
  if (status == XBufferOverflow) {
    buffer.resize(static_cast<size_t>(n));
    n = Xutf8LookupString(it->second, &key, buffer.data(), n, &keysym, &status);
  } else if (n > 0) {
    buffer.assign(stack, static_cast<size_t>(n));
  }
  const bool hasText = (status == XLookupChars || status == XLookupBoth) && n > 0;
  const bool hasKey = status == XLookupKeySym || status == XLookupBoth;
  const UINT vk = hasKey ? KeyOf(key, keysym) : 0;
  std::u16string text = hasText ? utf8_to_utf16(buffer.substr(0, static_cast<size_t>(n))) : std::u16string();
  const bool oneChar = text.size() == 1 || (text.size() == 2 && text[0] >= 0xD800 && text[0] < 0xDC00);
  const bool command = key.state & (ControlMask | Mod1Mask);
  if (vk && (text.empty() || oneChar)) {
    char32_t ch = 0;
    if (oneChar)
      ch = text.size() == 1 ? text[0] : 0x10000 + ((text[0] - 0xD800) << 10) + (text[1] - 0xDC00);
    else
      ch = CharFromKeysym(keysym);
    // Control characters come from the key alone (Delete's DEL is none).
    if (command) ch = 0;
    if (ch && (ch < 0x20 || ch == 0x7F) && keysym != XK_BackSpace && keysym != XK_Tab && keysym != XK_Return &&
        keysym != XK_KP_Enter && keysym != XK_Escape)
      ch = 0;
    InjectKeyWithChar(vk, true, ch);
    return;
  }
  if (vk) InjectKeyWithChar(vk, true, 0);
  if (!text.empty())
    InjectCommittedText(text);
  else if (!vk && hasKey)
    if (char32_t ch = CharFromKeysym(keysym)) InjectChar(ch);
}

void X11InputMethod::SpotMoved(HWND top, POINT screen) {
  auto it = ics_.find(top);
  GuiSystem* s = GuiSystem::IfRunning();
  if (it == ics_.end() || !s || !(style_ & XIMPreeditPosition)) return;
  RECT r = s->ScreenRect(top);
  XPoint spot{static_cast<short>(screen.x - r.left), static_cast<short>(screen.y - r.top)};
  XVaNestedList list = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  XSetICValues(it->second, XNPreeditAttributes, list, nullptr);
  XFree(list);
}

}  // namespace platform
