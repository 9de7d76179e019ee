// The peer of the start-up benchmark: the least an X program does to show a
// window of the login window's size, filled on its first expose.
#include <X11/Xlib.h>

#include <unistd.h>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int s = DefaultScreen(d);
  XSetWindowAttributes a{};
  a.background_pixel = WhitePixel(d, s);
  a.override_redirect = False;
  Window w = XCreateWindow(d, RootWindow(d, s), 450, 225, 380, 350, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel, &a);
  XSelectInput(d, w, ExposureMask);
  XMapWindow(d, w);
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, 0x2f80d1);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == Expose && e.xexpose.count == 0) {
      XFillRectangle(d, w, gc, 0, 0, 380, 350);
      XFlush(d);
    }
  }
}
