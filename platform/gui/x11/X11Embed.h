#pragma once
// The embedder side of XEmbed for the X11 back end: a native X window inside
// one of our top-level windows that follows a child window of ours (its
// client rectangle, visibility and ancestors) and hosts another program's
// window (a GtkPlug): embedded notice, mapping by _XEMBED_INFO, window
// activation, focus in and out, and the keys typed while it has our focus.
// While the host or its top-level window is disabled the client gets no
// pointer input.
#include <X11/Xlib.h>

#include <functional>
#include <map>

#include "platform/msg/WinTypes.h"

namespace platform {

class X11Embedder {
 public:
  // `topOf` gives the X window of one of our top-level windows (0: none).
  X11Embedder(Display* display, std::function<Window(HWND)> topOf);
  ~X11Embedder();

  // The X window that follows `host`; 0 when its top-level window has none.
  unsigned long Create(HWND host);
  void Destroy(HWND host);
  // Every native child inside the top-level window `top`, which is going:
  // their clients go back to the root window before ours take them down.
  void DestroyWithin(HWND top);
  // The X window of another program inside, 0 while there is none.
  unsigned long Client(HWND host) const;
  // Places every native window at its host's client rectangle, maps or
  // unmaps it, and tells embedded clients about activation and focus.
  void Sync();
  // Events about our native windows and their clients; true when taken.
  bool HandleEvent(const XEvent& e);
  // A key while the focus is on a host with a client goes to that client.
  bool ForwardKey(const XKeyEvent& key);
  // Whether any native window lives in this top-level window.
  bool Hosts(HWND top) const;

 private:
  struct Child {
    Window x = 0;
    Window top = 0;
    Window client = 0;
    // over the client while its window is disabled (a modal dialog is up):
    // the pointer then reaches our window, which refuses it, not the page
    Window shield = 0;
    bool shielded = false;
    RECT placed{};
    bool mapped = false;
    bool clientMapped = false;
    bool active = false;
    bool focused = false;
  };
  void Adopt(Child& c, Window client);
  void Message(Window to, long message, long detail, long data1, long data2);
  void ReadInfo(Child& c);
  Child* FindByX(Window x);

  Display* display_;
  std::function<Window(HWND)> topOf_;
  Atom xembed_, xembedInfo_;
  std::map<HWND, Child> children_;
};

}  // namespace platform
