// Sets the work area of the display's root window as a window manager does,
// from a connection of its own. Kept apart: Xlib's macros clash with the
// test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

bool SetRootWorkArea(const char* display, const long area[4]) {
  Display* d = XOpenDisplay(display);
  if (d == nullptr) return false;
  const Atom name = XInternAtom(d, "_NET_WORKAREA", False);
  if (area != nullptr)
    XChangeProperty(d, DefaultRootWindow(d), name, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
  else
    XDeleteProperty(d, DefaultRootWindow(d), name);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}
