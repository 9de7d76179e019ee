#pragma once
// CLIPBOARD and PRIMARY on X11: what we offer (platform::OfferedText) is
// served from a window of its own, and what another program offers is
// fetched as UTF8_STRING through the same window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace platform {

class X11Selections {
 public:
  // `utf8` is the display's UTF8_STRING atom.
  X11Selections(Display* display, Window root, Atom utf8);
  ~X11Selections();
  X11Selections(const X11Selections&) = delete;
  X11Selections& operator=(const X11Selections&) = delete;

  // `when` is the time of the user's last action, 0 for none known.
  void Claim(bool primary, bool own, Time when);
  bool Owns(bool primary);
  bool Read(bool primary, std::string* utf8, Time when);
  // Another program's request for what we offer.
  void Answer(const XSelectionRequestEvent& r);
  // Another program took a selection of ours.
  void Cleared(const XSelectionClearEvent& e);

 private:
  Atom Which(bool primary) const { return primary ? XA_PRIMARY : clipboard_; }

  Display* display_;
  Window window_;
  Atom utf8_, clipboard_, targets_, incr_, transfer_;
};

}  // namespace platform
