#pragma once
// The freedesktop system tray under X11: each icon is a small window of ours
// that the tray manager (owner of _NET_SYSTEM_TRAY_S<screen>) embeds by
// XEmbed after a SYSTEM_TRAY_REQUEST_DOCK.
#include <X11/Xlib.h>

#include <memory>

#include "platform/gui/GuiShell.h"

namespace platform {

class X11Tray : public TrayHost {
 public:
  // Takes an event of the display's queue; true when it was the tray's.
  virtual bool HandleEvent(XEvent& e) = 0;
};

std::unique_ptr<X11Tray> MakeX11Tray(Display* display, int screen);

}  // namespace platform
