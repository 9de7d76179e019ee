#pragma once
// The monitors of the screen. A window is maximised and centred on one
// monitor, never across two: a teacher with a laptop and a projector gets
// the classroom on one of them.
#include "platform/gui/Window.h"

// One monitor: all of it, and its work area (what the desktop's panels leave
// free on it).
struct MonitorArea {
  RECT monitor{};
  RECT work{};
};
// The monitor a rectangle lies on most (else the nearest one), the one a
// point lies on (else the nearest), and the one of a window's rectangle.
MonitorArea MonitorOfRect(const RECT& r);
MonitorArea MonitorOfPoint(POINT p);
MonitorArea MonitorOfWindow(HWND hwnd);

namespace platform {

class DisplayBackend;
// The monitors of an X display (RandR's, else Xinerama's), the primary one
// first; empty for any other display.
std::vector<RECT> X11Monitors(DisplayBackend& backend);

}  // namespace platform
