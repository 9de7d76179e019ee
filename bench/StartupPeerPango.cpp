// The floor of the start-up benchmark for a program that shows our text: a
// window of the login window's size, filled, with one line of Chinese text
// laid out by Pango with a font fontconfig finds, drawn through cairo on its
// first expose.
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <pango/pangocairo.h>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int s = DefaultScreen(d);
  XSetWindowAttributes a{};
  a.background_pixel = WhitePixel(d, s);
  Window w = XCreateWindow(d, RootWindow(d, s), 450, 225, 380, 350, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel, &a);
  XSelectInput(d, w, ExposureMask);
  XMapWindow(d, w);
  cairo_surface_t* surface = cairo_xlib_surface_create(d, w, DefaultVisual(d, s), 380, 350);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != Expose || e.xexpose.count != 0) continue;
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0x2f / 255.0, 0x80 / 255.0, 0xd1 / 255.0);
    cairo_paint(cr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans 12");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "欢迎使用 Lumora，请登录", -1);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 20, 20);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    XFlush(d);
  }
}
