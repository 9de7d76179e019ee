#pragma once
// The input method on X11 (XIM): one input context per top-level window of
// ours, the spot at the caret when the method draws over it, committed text
// delivered as WM_CHAR, switched off for password edits.
#include <X11/Xlib.h>

#include <map>

#include "platform/msg/WinTypes.h"

namespace platform {

class X11InputMethod {
 public:
  // Gives the process the user's locale when it has none yet, for the
  // method to speak it.
  explicit X11InputMethod(Display* display);
  ~X11InputMethod();
  X11InputMethod(const X11InputMethod&) = delete;
  X11InputMethod& operator=(const X11InputMethod&) = delete;

  // A top-level window made, with the events it selects, or gone.
  void AddWindow(HWND hwnd, Window x, long eventMask);
  void RemoveWindow(HWND hwnd);
  // Opens the method, once: at the first key, or when the loop is idle
  // after a window of ours first took the keyboard (OpenIfWanted).
  void Ensure();
  // The window took the keyboard: its context gets the focus, at once when
  // the method is open, else when it opens.
  void Focus(HWND hwnd);
  // Opens the method if a window has taken the keyboard meanwhile; true
  // when it opened now.
  bool OpenIfWanted();
  // The keyboard came to one of our windows from outside: the method is
  // wanted, and opens when the loop is idle.
  void OpenLater() { wanted_ = !opened_; }
  // Switched on or off (a password edit) while `active` is the active window.
  void Changed(bool enabled, HWND active);
  void SpotMoved(HWND top, POINT screen);
  // The method sees events first; true for one it keeps (keys it composes).
  bool Filter(XEvent& e);
  // Whether a key press in `top` goes through the method, and its typing.
  bool Types(HWND top) const { return enabled_ && ics_.count(top) != 0; }
  void Type(XKeyEvent& key, HWND top);

 private:
  void Open();
  void CreateContext(HWND hwnd, Window x, long eventMask);

  Display* display_;
  XIM im_ = nullptr;
  bool opened_ = false;
  // Top-level windows made before the method was opened, for the contexts
  // they get once it is.
  std::map<HWND, Window> waiting_;
  // A window took the keyboard before the method was opened: the one that
  // has it now, for the focus of its context.
  bool wanted_ = false;
  HWND focus_ = nullptr;
  XIMStyle style_ = 0;
  std::map<HWND, XIC> ics_;
  bool enabled_ = true;
};

}  // namespace platform
