// The X11 back end's windows and what they show (X11Display.h names its
// other parts), and the back end's entry points.
#include "platform/gui/x11/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "platform/Log.h"
#include "platform/StartupId.h"
#include "platform/Text.h"
#include "platform/gfx/Image.h"
#include "platform/gui/ScreenReader.h"
#include "platform/gui/x11/DisplayProbe.h"
#include "platform/gui/Shell.h"
#include "platform/gui/Monitors.h"

namespace platform {
namespace {

// X errors (a window that went away meanwhile, focus on an unmapped window)
// are expected in a live session and must not end the program.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The display went away under the program (the desktop session ended, the
// server died). Xlib's own handler calls exit(), whose destructors of
// statics then met threads still running: the program died of an abort and
// left a crash report for the next start to offer. Nothing can be shown any
// more, so the program ends at once, with the reason in its log.
int DisplayLost(Display* d) {
  const char* name = DisplayString(d);
  log_line(LogLevel::Error,
           std::string("the connection to the display ") + (name ? name : "") + " was lost: the program ends");
  std::fprintf(stderr, "lumora: the connection to the display %s was lost\n", name ? name : "");
  std::_Exit(1);
}

unsigned FontCursorFor(int systemId) {
  switch (systemId) {
    case 32513:
      return XC_xterm;
    case 32514:
      return XC_watch;
    case 32515:
      return XC_crosshair;
    case 32642:
      return XC_bottom_right_corner;
    case 32643:
      return XC_bottom_left_corner;
    case 32644:
      return XC_sb_h_double_arrow;
    case 32645:
      return XC_sb_v_double_arrow;
    case 32646:
      return XC_fleur;
    case 32648:
      return XC_X_cursor;
    case 32649:
      return XC_hand2;
    default:
      return XC_left_ptr;
  }
}

}  // namespace

X11Display::X11Display(Display* d) : display_(d), screen_(DefaultScreen(d)) {
  root_ = RootWindow(d, screen_);
  visual_ = DefaultVisual(d, screen_);
  depth_ = DefaultDepth(d, screen_);
  int eventBase, errorBase;
  hasShape_ = XShapeQueryExtension(d, &eventBase, &errorBase);
  // The display's atoms and those its tray, selections and embedder ask for
  // below, in one request: each XInternAtom of its own is a round trip to
  // the server (a wait for it to be scheduled, on a busy machine), and theirs
  // are then answered from Xlib's cache.
  const std::string traySelection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
  Atom* const mine[] = {&wmDelete_,        &wmProtocols_,   &motifHints_,     &netWmName_,     &utf8_,
                        &opacity_,         &netWmPid_,      &netWmIcon_,      &netActive_,     &netUserTime_,
                        &netWmCheck_,      &startupBegin_,  &startupMore_,    &netWorkArea_,   &netWindowType_,
                        &netTypeDialog_,   &netTypeNormal_, &netState_,       &netStateModal_, &netStateMaxVert_,
                        &netStateMaxHorz_, &wmState_,       &netStateHidden_, &netSupported_};
  const char* names[] = {"WM_DELETE_WINDOW",
                         "WM_PROTOCOLS",
                         "_MOTIF_WM_HINTS",
                         "_NET_WM_NAME",
                         "UTF8_STRING",
                         "_NET_WM_WINDOW_OPACITY",
                         "_NET_WM_PID",
                         "_NET_WM_ICON",
                         "_NET_ACTIVE_WINDOW",
                         "_NET_WM_USER_TIME",
                         "_NET_SUPPORTING_WM_CHECK",
                         "_NET_STARTUP_INFO_BEGIN",
                         "_NET_STARTUP_INFO",
                         "_NET_WORKAREA",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_DIALOG",
                         "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_MODAL",
                         "_NET_WM_STATE_MAXIMIZED_VERT",
                         "_NET_WM_STATE_MAXIMIZED_HORZ",
                         "WM_STATE",
                         "_NET_WM_STATE_HIDDEN",
                         "_NET_SUPPORTED",
                         traySelection.c_str(),
                         "_NET_SYSTEM_TRAY_OPCODE",
                         "MANAGER",
                         "_XEMBED_INFO",
                         "_XEMBED",
                         "CLIPBOARD",
                         "TARGETS",
                         "INCR",
                         "LUMORA_SELECTION"};
  Atom atoms[std::size(names)] = {};
  XInternAtoms(d, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
  for (size_t i = 0; i < std::size(mine); ++i) *mine[i] = atoms[i];
  gc_ = XCreateGC(d, root_, 0, nullptr);
  // The window manager's active window, and trays that start later.
  XSelectInput(d, root_, PropertyChangeMask | StructureNotifyMask);
  tray_ = MakeX11Tray(d, screen_);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) hostName_ = host;
  selections_ = std::make_unique<X11Selections>(d, root_, utf8_);
  ime_ = std::make_unique<X11InputMethod>(d);
  embed_ = std::make_unique<X11Embedder>(d, [this](HWND top) { return Find(top); });
}

X11Display::~X11Display() {
  embed_.reset();
  tray_.reset();
  ime_.reset();
  selections_.reset();
  for (auto& [id, c] : fontCursors_) XFreeCursor(display_, c);
  for (auto& [h, w] : windows_) XDestroyWindow(display_, w->x);
  XFreeGC(display_, gc_);
  XCloseDisplay(display_);
}

// The window manager's work area (without panels), else the whole screen.
// Asked for on every window placement and metric, so it is read from the
// server once and again only when the root window says it changed.
RECT X11Display::WorkArea() {
  if (!workAreaKnown_) {
    workArea_ = ReadWorkArea();
    workAreaKnown_ = true;
  }
  return workArea_;
}

// The monitors as RandR names them (a projector beside a laptop, or one
// monitor a user set up over part of the screen), else as Xinerama does
// (an X server of several screens joined into one), else the whole screen.
// Read again only when the root window's size changes.
std::vector<RECT> X11Display::Monitors() {
  if (!monitorsKnown_) {
    monitors_ = ReadMonitors();
    monitorsKnown_ = true;
  }
  return monitors_;
}

std::vector<RECT> X11Display::ReadMonitors() {
  std::vector<RECT> out;
  int event = 0, error = 0, major = 0, minor = 0;
  if (XRRQueryExtension(display_, &event, &error) && XRRQueryVersion(display_, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    if (XRRMonitorInfo* m = XRRGetMonitors(display_, root_, True, &count)) {
      for (int i = 0; i < count; ++i) {
        const RECT r{m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height};
        if (r.right <= r.left || r.bottom <= r.top) continue;
        if (m[i].primary)
          out.insert(out.begin(), r);
        else
          out.push_back(r);
      }
      XRRFreeMonitors(m);
    }
  }
  // A monitor that holds others whole is the output's own, kept beside the
  // monitors a user set up over parts of it: those are the ones seen.
  std::vector<RECT> parts;
  for (const RECT& m : out) {
    bool holdsAnother = false;
    for (const RECT& other : out)
      if (&other != &m && other.left >= m.left && other.top >= m.top && other.right <= m.right &&
          other.bottom <= m.bottom && !EqualRect(&other, &m))
        holdsAnother = true;
    if (!holdsAnother) parts.push_back(m);
  }
  out = std::move(parts);
  if (out.empty() && XineramaQueryExtension(display_, &event, &error) && XineramaIsActive(display_)) {
    int count = 0;
    if (XineramaScreenInfo* screens = XineramaQueryScreens(display_, &count)) {
      for (int i = 0; i < count; ++i) {
        const RECT r{screens[i].x_org, screens[i].y_org, screens[i].x_org + screens[i].width,
                     screens[i].y_org + screens[i].height};
        if (r.right > r.left && r.bottom > r.top) out.push_back(r);
      }
      XFree(screens);
    }
  }
  if (out.empty()) {
    const SIZE size = ScreenSize();
    out.push_back(RECT{0, 0, size.cx, size.cy});
  }
  return out;
}

void X11Display::TopLevelCreated(HWND hwnd) {
  GuiWindow* gw = GuiSystem::Ext(hwnd);
  if (!gw) return;
  XSetWindowAttributes a;
  a.background_pixmap = None;
  // PropertyChangeMask: a window manager says by WM_STATE when it made an
  // icon of the window, or brought it back
  // KeymapStateMask: the keys held as the keyboard comes in (the Alt of a
  // window manager's Alt+Tab), in order with the key events
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                 KeyReleaseMask | StructureNotifyMask | LeaveWindowMask | EnterWindowMask | FocusChangeMask |
                 KeymapStateMask | PropertyChangeMask;
  a.override_redirect = PlacedByUs(hwnd) ? True : False;
  const RECT& r = gw->rect;
  Window x = XCreateWindow(display_, root_, r.left, r.top, std::max<LONG>(r.right - r.left, 1),
                           std::max<LONG>(r.bottom - r.top, 1), 0, depth_, InputOutput, visual_,
                           CWBackPixmap | CWEventMask | CWOverrideRedirect, &a);
  auto record = std::make_unique<X11Window>();
  record->hwnd = hwnd;
  record->x = x;
  byX_[x] = record.get();
  windows_[hwnd] = std::move(record);
  // Undecorated: the skin draws the frame.
  long hints[5] = {2, 0, 0, 0, 0};
  XChangeProperty(display_, x, motifHints_, motifHints_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints),
                  5);
  XSetWMProtocols(display_, x, &wmDelete_, 1);
  // The place is ours; the size limits follow before the window first shows.
  XSizeHints size{};
  size.flags = USPosition | PPosition;
  size.x = r.left;
  size.y = r.top;
  XSetWMNormalHints(display_, x, &size);
  if (Window owner = TransientFor(hwnd)) XSetTransientForHint(display_, x, owner);
  SetIdentity(x);
  // the launch's time lets the window manager give a new window the focus
  // it was started for
  if (unsigned long when = StartupIdTime(StartupId()); when && !startupDone_)
    XChangeProperty(display_, x, netUserTime_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&when), 1);
  char16_t title[256];
  int n = GetWindowTextW(hwnd, title, 256);
  SetTitle(x, std::u16string(title, static_cast<size_t>(n)));
  if (currentCursor_) XDefineCursor(display_, x, currentCursor_);
  ime_->AddWindow(hwnd, x, a.event_mask);
  XFlush(display_);
}

void X11Display::TopLevelDestroyed(HWND hwnd) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  const X11Window& w = *it->second;
  embed_->DestroyWithin(hwnd);  // native windows go first, their clients back to the root
  byX_.erase(w.x);
  if (w.frame) byX_.erase(w.frame);
  ime_->RemoveWindow(hwnd);
  XDestroyWindow(display_, w.x);
  if (grabOnMap_ == hwnd) grabOnMap_ = nullptr;
  if (applyingConfigure_ == hwnd) applyingConfigure_ = nullptr;
  windows_.erase(it);
  XFlush(display_);
}

void X11Display::Shown(HWND hwnd, bool shown) {
  X11Window* w = Record(hwnd);
  if (!w) return;
  if (shown) {
    // (an icon the manager keeps is described already: mapped, it comes back)
    if (!w->mapped && !w->iconic) DescribeForManager(*w);
    WithPaintedBackground(*w);
    // what a manager says of the window's state from before is stale: an
    // icon asked back is none from now on, even before it says so
    w->stateRequest = NextRequest(display_);
    w->mapAsked = true;
    w->iconic = false;
    MapInOrder(*w);
  } else {
    // withdrawn: a manager lets go of an icon only when told so
    if (PlacedByUs(hwnd))
      XUnmapWindow(display_, w->x);
    else
      XWithdrawWindow(display_, w->x, screen_);
    w->mapped = w->mapAsked = w->iconic = false;
    w->unpresented = RECT{};
  }
  embed_->Sync();
  XFlush(display_);
}

void X11Display::Moved(HWND hwnd, const RECT& r) {
  X11Window* w = Record(hwnd);
  // The window the server placed is where it says already; others moved
  // meanwhile (pop-ups that follow it) still go to their new place.
  if (!w || applyingConfigure_ == hwnd) return;
  NoteOwnConfigure(*w);
  // a window that keeps the size it is given is told its new size first,
  // or a window manager would hold it at the old one
  WriteSizeHints(*w);
  XMoveResizeWindow(display_, w->x, r.left, r.top, std::max<LONG>(r.right - r.left, 1),
                    std::max<LONG>(r.bottom - r.top, 1));
  XFlush(display_);
}

// The shape the server gets: the window region, less the pixels of the
// colour key (X has no colour keys of its own).
cairo_region_t* X11Display::ShapeOf(GuiWindow* w) {
  if (w->colorKey == CLR_INVALID) return w->shape ? cairo_region_copy(w->shape) : nullptr;
  BitmapBits bits = w->backing->Bits();
  const std::uint32_t key = PixelFromColor(w->colorKey) & 0xFFFFFF;
  cairo_region_t* region = cairo_region_create();
  for (int y = 0; y < bits.height; ++y) {
    const std::uint32_t* row = bits.Row(y);
    for (int x = 0; x < bits.width;) {
      while (x < bits.width && (row[x] & 0xFFFFFF) == key) ++x;
      int start = x;
      while (x < bits.width && (row[x] & 0xFFFFFF) != key) ++x;
      if (x > start) {
        cairo_rectangle_int_t run{start, y, x - start, 1};
        cairo_region_union_rectangle(region, &run);
      }
    }
  }
  if (w->shape) cairo_region_intersect(region, w->shape);
  return region;
}

void X11Display::Reshaped(HWND hwnd) {
  Window x = Find(hwnd);
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!x || !w) return;
  if (hasShape_) {
    cairo_region_t* shape = ShapeOf(w);
    if (shape) {
      const int n = cairo_region_num_rectangles(shape);
      std::vector<XRectangle> rects(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t rc;
        cairo_region_get_rectangle(shape, i, &rc);
        rects[static_cast<size_t>(i)] =
            XRectangle{static_cast<short>(rc.x), static_cast<short>(rc.y), static_cast<unsigned short>(rc.width),
                       static_cast<unsigned short>(rc.height)};
      }
      XShapeCombineRectangles(display_, x, ShapeBounding, 0, 0, rects.data(), n, ShapeSet, Unsorted);
      cairo_region_destroy(shape);
    } else {
      XShapeCombineMask(display_, x, ShapeBounding, 0, 0, None, ShapeSet);
    }
  }
  if (w->alpha < 255) {
    unsigned long value = static_cast<unsigned long>(0xFFFFFFFFul / 255 * w->alpha);
    XChangeProperty(display_, x, opacity_, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value),
                    1);
  } else {
    XDeleteProperty(display_, x, opacity_);
  }
  XFlush(display_);
}

// The window's painted pixels become its background as it maps: the
// server fills it with them when it shows it, so nobody sees it black or
// half drawn while its first Present is still on the way. The background
// goes back to none once the server has mapped it.
void X11Display::WithPaintedBackground(X11Window& w) {
  GuiWindow* gw = GuiSystem::Ext(w.hwnd);
  if (!gw || !gw->backing) return;
  BitmapBits bits = gw->backing->Bits();
  if (bits.width <= 0 || bits.height <= 0) return;
  if (gw->colorKey != CLR_INVALID) Reshaped(w.hwnd);
  XImage* image =
      XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, reinterpret_cast<char*>(bits.data),
                   static_cast<unsigned>(bits.width), static_cast<unsigned>(bits.height), 32, bits.stride);
  if (!image) return;
  Pixmap painted = XCreatePixmap(display_, w.x, static_cast<unsigned>(bits.width), static_cast<unsigned>(bits.height),
                                 static_cast<unsigned>(depth_));
  XPutImage(display_, painted, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(bits.width),
            static_cast<unsigned>(bits.height));
  image->data = nullptr;  // the pixels belong to the backing store
  XDestroyImage(image);
  XSetWindowBackgroundPixmap(display_, w.x, painted);
  XFreePixmap(display_, painted);  // the window holds it while it is its background
  w.paintedBackground = true;
  w.unpresented = RECT{};
}

// The server mapped the window: what it has not been given yet goes up,
// all of it unless it mapped with its painted pixels as background.
void X11Display::PresentWaiting(X11Window& w) {
  RECT all{0, 0, 1 << 15, 1 << 15};
  if (w.paintedBackground) {
    // mapped with its pixels: only what was painted since is put
    w.paintedBackground = false;
    XSetWindowBackgroundPixmap(display_, w.x, None);
    all = w.unpresented;
  }
  w.unpresented = RECT{};
  if (!IsRectEmpty(&all)) Present(w.hwnd, all);
}

void X11Display::Present(HWND hwnd, const RECT& area) {
  X11Window* w = Record(hwnd);
  GuiWindow* gw = GuiSystem::Ext(hwnd);
  if (!w || !gw || !gw->backing) return;
  if (!w->mapped) {
    // put once the server has mapped the window
    UnionRect(&w->unpresented, &w->unpresented, &area);
    return;
  }
  BitmapBits bits = gw->backing->Bits();
  RECT r{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min<LONG>(area.right, bits.width),
         std::min<LONG>(area.bottom, bits.height)};
  if (r.right <= r.left || r.bottom <= r.top) return;
  // The keyed pixels are cut away before they are put, so no other client
  // ever sees the key colour between the two requests.
  if (gw->colorKey != CLR_INVALID) Reshaped(hwnd);
  // Our words are the 24-bit TrueColor layout of a 32-bit X image; the
  // alpha byte is ignored by the server.
  XImage* image =
      XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, reinterpret_cast<char*>(bits.data),
                   static_cast<unsigned>(bits.width), static_cast<unsigned>(bits.height), 32, bits.stride);
  if (!image) return;
  XPutImage(display_, w->x, gc_, image, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.right - r.left),
            static_cast<unsigned>(r.bottom - r.top));
  image->data = nullptr;  // the pixels belong to the backing store
  XDestroyImage(image);
  // a repaint follows every move, size and show of a child: native windows follow them
  if (embed_->Hosts(hwnd)) embed_->Sync();
  XFlush(display_);
}

void X11Display::CursorChanged(HCURSOR cursor) {
  auto info = FindCursor(cursor);
  Cursor c = None;
  if (info && info->systemId) {
    auto it = fontCursors_.find(info->systemId);
    if (it == fontCursors_.end())
      it = fontCursors_.emplace(info->systemId, XCreateFontCursor(display_, FontCursorFor(info->systemId))).first;
    c = it->second;
  } else if (info && info->width > 0) {
    c = PictureCursor(*info);
  }
  if (!c) return;
  currentCursor_ = c;
  for (auto& [h, w] : windows_) XDefineCursor(display_, w->x, c);
  XFlush(display_);
}

void X11Display::TitleChanged(HWND hwnd, const std::u16string& text) {
  if (Window x = Find(hwnd)) {
    SetTitle(x, text);
    XFlush(display_);
  }
}

void X11Display::IconChanged(HWND hwnd, const std::vector<unsigned long>& data) {
  Window x = Find(hwnd);
  if (!x) return;
  if (data.empty())
    XDeleteProperty(display_, x, netWmIcon_);
  else
    XChangeProperty(display_, x, netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  XFlush(display_);
}

bool X11Display::Grab(HWND hwnd, Image* out) {
  Window x = Find(GetAncestor(hwnd, GA_ROOT));
  GuiWindow* w = GuiSystem::Ext(hwnd);
  GuiSystem* s = GuiSystem::IfRunning();
  if (!x || !w || !s) return false;
  XSync(display_, False);
  RECT sr = s->ScreenRect(hwnd), tr = s->ScreenRect(GetAncestor(hwnd, GA_ROOT));
  const int width = sr.right - sr.left, height = sr.bottom - sr.top;
  XImage* image = XGetImage(display_, x, sr.left - tr.left, sr.top - tr.top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return false;
  out->Create(width, height);
  for (int y = 0; y < height; ++y)
    for (int xx = 0; xx < width; ++xx)
      out->Row(y)[xx] = static_cast<std::uint32_t>(XGetPixel(image, xx, y)) | 0xFF000000u;
  XDestroyImage(image);
  return true;
}

RECT X11Display::ReadWorkArea() {
  SIZE size = ScreenSize();
  RECT r{0, 0, size.cx, size.cy};
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, root_, netWorkArea_, 0, 4, False, XA_CARDINAL, &type, &format, &count, &rest,
                         &data) == Success &&
      data && format == 32 && count >= 4) {
    auto* v = reinterpret_cast<long*>(data);
    r = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
             static_cast<LONG>(v[1] + v[3])};
  }
  if (data) XFree(data);
  return r;
}

Cursor X11Display::PictureCursor(const CursorInfo& info) {
  // Two colours: dark pixels black, light ones white, transparent ones out.
  const int w = info.width, h = info.height, stride = (w + 7) / 8;
  std::vector<char> source(static_cast<size_t>(stride) * h, 0), mask(source.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t p = info.pixels[static_cast<size_t>(y) * w + x];
      if ((p >> 24) < 128) continue;
      mask[static_cast<size_t>(y) * stride + x / 8] |= static_cast<char>(1 << (x % 8));
      int lum = (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
      if (lum < 128) source[static_cast<size_t>(y) * stride + x / 8] |= static_cast<char>(1 << (x % 8));
    }
  Pixmap src =
      XCreateBitmapFromData(display_, root_, source.data(), static_cast<unsigned>(w), static_cast<unsigned>(h));
  Pixmap msk = XCreateBitmapFromData(display_, root_, mask.data(), static_cast<unsigned>(w), static_cast<unsigned>(h));
  XColor black{}, white{};
  white.red = white.green = white.blue = 0xFFFF;
  Cursor c = XCreatePixmapCursor(display_, src, msk, &black, &white, static_cast<unsigned>(info.hotspot.x),
                                 static_cast<unsigned>(info.hotspot.y));
  XFreePixmap(display_, src);
  XFreePixmap(display_, msk);
  return c;
}

// Who we are, for the window manager, pagers and task bars.
void X11Display::SetIdentity(Window x) {
  XClassHint hint;
  hint.res_name = const_cast<char*>("lumora");
  hint.res_class = const_cast<char*>("Lumora");
  XSetClassHint(display_, x, &hint);
  unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(display_, x, netWmPid_, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  // the process id means something only together with the machine
  if (!hostName_.empty()) {
    XTextProperty machine;
    char* name = hostName_.data();
    if (XStringListToTextProperty(&name, 1, &machine)) {
      XSetWMClientMachine(display_, x, &machine);
      XFree(machine.value);
    }
  }
}

void X11Display::SetTitle(Window x, const std::u16string& text) {
  std::string utf8 = utf16_to_utf8(text);
  XChangeProperty(display_, x, netWmName_, utf8_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  // older tools read WM_NAME: the same text in the locale's encoding
  XTextProperty name;
  char* list = utf8.data();
  if (Xutf8TextListToTextProperty(display_, &list, 1, XStdICCTextStyle, &name) >= Success) {
    XSetWMName(display_, x, &name);
    XFree(name.value);
  }
}

std::string& OpenFailure() {
  static std::string failure;
  return failure;
}

std::string DisplayOpenFailure() { return OpenFailure(); }

std::unique_ptr<DisplayBackend> MakeX11Backend(const char* name) {
  XSetErrorHandler(IgnoreXError);
  XSetIOErrorHandler(DisplayLost);
  OpenFailure().clear();
  Display* d = XOpenDisplay(name);
  if (!d) {
    // Xlib says no more than that: the name and the server's socket say which step failed.
    const char* named = name ? name : std::getenv("DISPLAY");
    OpenFailure() = WhyDisplayDoesNotOpen(named ? named : "");
    log_line(LogLevel::Error, "the display " + std::string(named ? named : "") + " cannot be opened: " + OpenFailure());
    return nullptr;
  }
  Visual* v = DefaultVisual(d, DefaultScreen(d));
  // Our pixel words match 24-bit TrueColor with red in the high byte.
  if (DefaultDepth(d, DefaultScreen(d)) != 24 || v->red_mask != 0xFF0000 || v->blue_mask != 0xFF) {
    OpenFailure() =
        "it shows " + std::to_string(DefaultDepth(d, DefaultScreen(d))) + "-bit colour; 24-bit true colour is needed";
    // Said here too: the caller only learns that the display could not be used.
    log_line(LogLevel::Error, std::string("the display ") + DisplayString(d) + " " + OpenFailure().substr(3));
    XCloseDisplay(d);
    return nullptr;
  }
  return std::make_unique<X11Display>(d);
}

std::string X11DisplayName() {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || s->Backend().Kind() != DisplayKind::X11) return std::string();
  return static_cast<X11Display&>(s->Backend()).Name();
}

bool SnapshotFromDisplay(HWND hwnd, Image* out) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || !out) return false;
  if (s->Backend().Kind() != DisplayKind::X11) return SnapshotWindow(hwnd, out);
  return static_cast<X11Display&>(s->Backend()).Grab(hwnd, out);
}

unsigned long DisplayWindowId(HWND hwnd) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || s->Backend().Kind() != DisplayKind::X11) return 0;
  return static_cast<X11Display&>(s->Backend()).XWindowOf(GetAncestor(hwnd, GA_ROOT));
}

bool IsShownByDisplay(HWND hwnd) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return false;
  if (s->Backend().Kind() != DisplayKind::X11) return IsWindowVisible(hwnd);
  return static_cast<X11Display&>(s->Backend()).IsMapped(GetAncestor(hwnd, GA_ROOT));
}

std::vector<RECT> X11Monitors(DisplayBackend& backend) {
  if (backend.Kind() != DisplayKind::X11) return {};
  return static_cast<X11Display&>(backend).Monitors();
}

}  // namespace platform
