// The peer of the idle-classroom benchmark: a window of the given size that
// is painted when the server asks and otherwise only wakes every 100 ms, as
// a program with one 100 ms timer does.
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  Display* d = XOpenDisplay(nullptr);
  if (!d || width <= 0 || height <= 0) return 1;
  const int s = DefaultScreen(d);
  XSetWindowAttributes a{};
  a.background_pixel = WhitePixel(d, s);
  Window w = XCreateWindow(d, RootWindow(d, s), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &a);
  XSelectInput(d, w, ExposureMask);
  XMapWindow(d, w);
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, 0x2f80d1);
  XFlush(d);
  for (;;) {
    // a wake every 100 ms, with nothing to do
    pollfd f{ConnectionNumber(d), POLLIN, 0};
    poll(&f, 1, 100);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == Expose && e.xexpose.count == 0) XFillRectangle(d, w, gc, 0, 0, width, height);
    }
    XFlush(d);
  }
}
