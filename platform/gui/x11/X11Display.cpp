// The X11 back end: one X window per top-level window, pixels pushed from the
// backing store with XPutImage, X events turned into the same input the
// headless back end is given. Runs on the thread that created the windows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstring>
#include <map>
#include <set>
#include <unistd.h>

#include "platform/Text.h"
#include "platform/gui/Clipboard.h"
#include "platform/widgets/Edit.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/gui/ScreenReader.h"
#include "platform/gui/x11/X11Tray.h"
#include "platform/gui/x11/X11Embed.h"

namespace platform {
namespace {

std::atomic<int> g_inputMethodOpens{0};

// X errors (a window that went away meanwhile, focus on an unmapped window)
// are expected in a live session and must not end the program.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Set while a hot-key grab is checked: the server refuses a key that
// another client has grabbed with BadAccess.
bool g_grabRefused = false;
int RecordGrabError(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) g_grabRefused = true;
  return 0;
}

UINT VkFromKeysym(KeySym k) {
  if (k >= XK_a && k <= XK_z) return static_cast<UINT>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<UINT>('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return static_cast<UINT>('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F12) return static_cast<UINT>(VK_F1 + (k - XK_F1));
  if (k >= XK_KP_0 && k <= XK_KP_9) return static_cast<UINT>(VK_NUMPAD0 + (k - XK_KP_0));
  switch (k) {
    case XK_BackSpace:
      return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return VK_TAB;
    case XK_Return:
    case XK_KP_Enter:
      return VK_RETURN;
    case XK_Shift_L:
      return VK_LSHIFT;
    case XK_Shift_R:
      return VK_RSHIFT;
    case XK_Control_L:
      return VK_LCONTROL;
    case XK_Control_R:
      return VK_RCONTROL;
    case XK_Alt_L:
      return VK_LMENU;
    case XK_Alt_R:
      return VK_RMENU;
    case XK_Pause:
      return VK_PAUSE;
    case XK_Caps_Lock:
      return VK_CAPITAL;
    case XK_Escape:
      return VK_ESCAPE;
    case XK_space:
      return VK_SPACE;
    case XK_Prior:
      return VK_PRIOR;
    case XK_Next:
      return VK_NEXT;
    case XK_End:
      return VK_END;
    case XK_Home:
      return VK_HOME;
    case XK_Left:
      return VK_LEFT;
    case XK_Up:
      return VK_UP;
    case XK_Right:
      return VK_RIGHT;
    case XK_Down:
      return VK_DOWN;
    case XK_Print:
      return VK_SNAPSHOT;
    case XK_Insert:
      return VK_INSERT;
    case XK_Delete:
      return VK_DELETE;
    case XK_Super_L:
      return VK_LWIN;
    case XK_KP_Multiply:
      return VK_MULTIPLY;
    case XK_KP_Add:
      return VK_ADD;
    case XK_KP_Subtract:
      return VK_SUBTRACT;
    case XK_KP_Decimal:
      return VK_DECIMAL;
    case XK_KP_Divide:
      return VK_DIVIDE;
    case XK_Num_Lock:
      return VK_NUMLOCK;
    case XK_semicolon:
    case XK_colon:
      return VK_OEM_1;
    case XK_equal:
    case XK_plus:
      return VK_OEM_PLUS;
    case XK_comma:
    case XK_less:
      return VK_OEM_COMMA;
    case XK_minus:
    case XK_underscore:
      return VK_OEM_MINUS;
    case XK_period:
    case XK_greater:
      return VK_OEM_PERIOD;
    case XK_slash:
    case XK_question:
      return VK_OEM_2;
    case XK_grave:
    case XK_asciitilde:
      return VK_OEM_3;
    case XK_bracketleft:
    case XK_braceleft:
      return VK_OEM_4;
    case XK_backslash:
    case XK_bar:
      return VK_OEM_5;
    case XK_bracketright:
    case XK_braceright:
      return VK_OEM_6;
    case XK_apostrophe:
    case XK_quotedbl:
      return VK_OEM_7;
    default:
      return 0;
  }
}

// The character of a keysym: Latin-1 keysyms are their code points, and
// keysyms from 0x1000000 carry a Unicode code point.
char32_t CharFromKeysym(KeySym k) {
  if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return static_cast<char32_t>(k);
  if (k >= 0x1000000 && k <= 0x110FFFF) return static_cast<char32_t>(k - 0x1000000);
  switch (k) {
    case XK_BackSpace:
      return 8;
    case XK_Tab:
      return 9;
    case XK_Return:
    case XK_KP_Enter:
      return 13;
    case XK_Escape:
      return 27;
    default:
      return 0;
  }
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

class X11Display final : public DisplayBackend {
 public:
  explicit X11Display(Display* d) : display_(d), screen_(DefaultScreen(d)) {
    root_ = RootWindow(d, screen_);
    visual_ = DefaultVisual(d, screen_);
    depth_ = DefaultDepth(d, screen_);
    int eventBase, errorBase;
    hasShape_ = XShapeQueryExtension(d, &eventBase, &errorBase);
    wmDelete_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
    wmProtocols_ = XInternAtom(d, "WM_PROTOCOLS", False);
    motifHints_ = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    netWmName_ = XInternAtom(d, "_NET_WM_NAME", False);
    utf8_ = XInternAtom(d, "UTF8_STRING", False);
    opacity_ = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
    clipboard_ = XInternAtom(d, "CLIPBOARD", False);
    targets_ = XInternAtom(d, "TARGETS", False);
    incr_ = XInternAtom(d, "INCR", False);
    transfer_ = XInternAtom(d, "LUMORA_SELECTION", False);
    netWmPid_ = XInternAtom(d, "_NET_WM_PID", False);
    netWmIcon_ = XInternAtom(d, "_NET_WM_ICON", False);
    netActive_ = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    netUserTime_ = XInternAtom(d, "_NET_WM_USER_TIME", False);
    netWmCheck_ = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    startupBegin_ = XInternAtom(d, "_NET_STARTUP_INFO_BEGIN", False);
    startupMore_ = XInternAtom(d, "_NET_STARTUP_INFO", False);
    netWorkArea_ = XInternAtom(d, "_NET_WORKAREA", False);
    netWindowType_ = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    netTypeDialog_ = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    netTypeNormal_ = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    netState_ = XInternAtom(d, "_NET_WM_STATE", False);
    netStateModal_ = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
    gc_ = XCreateGC(d, root_, 0, nullptr);
    // The window manager's active window, and trays that start later.
    XSelectInput(d, root_, PropertyChangeMask | StructureNotifyMask);
    tray_ = MakeX11Tray(d, screen_);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) hostName_ = host;
    // Selections are offered and fetched through a window of their own.
    XSetWindowAttributes a;
    a.event_mask = PropertyChangeMask;
    selectionWindow_ =
        XCreateWindow(d, root_, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask, &a);
    PrepareInputMethodLocale();
    embed_ = std::make_unique<X11Embedder>(d, [this](HWND top) { return Find(top); });
  }
  ~X11Display() override {
    embed_.reset();
    tray_.reset();
    for (auto& [h, ic] : ics_) XDestroyIC(ic);
    if (im_) XCloseIM(im_);
    XDestroyWindow(display_, selectionWindow_);
    for (auto& [id, c] : fontCursors_) XFreeCursor(display_, c);
    for (auto& [h, x] : windows_) XDestroyWindow(display_, x);
    XFreeGC(display_, gc_);
    XCloseDisplay(display_);
  }

  DisplayKind Kind() const override { return DisplayKind::X11; }
  SIZE ScreenSize() override { return SIZE{DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)}; }

  // The window manager's work area (without panels), else the whole screen.
  // Asked for on every window placement and metric, so it is read from the
  // server once and again only when the root window says it changed.
  RECT WorkArea() override {
    if (!workAreaKnown_) {
      workArea_ = ReadWorkArea();
      workAreaKnown_ = true;
    }
    return workArea_;
  }

  // Requests written to the server so far (also those still buffered).
  unsigned long RequestsSent() override { return XNextRequest(display_) - 1; }

  void TopLevelCreated(HWND hwnd) override {
    GuiWindow* w = GuiSystem::Ext(hwnd);
    if (!w) return;
    XSetWindowAttributes a;
    a.background_pixmap = None;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask | StructureNotifyMask | LeaveWindowMask | EnterWindowMask | FocusChangeMask;
    a.override_redirect = PlacedByUs(hwnd) ? True : False;
    const RECT& r = w->rect;
    Window x = XCreateWindow(display_, root_, r.left, r.top, std::max<LONG>(r.right - r.left, 1),
                             std::max<LONG>(r.bottom - r.top, 1), 0, depth_, InputOutput, visual_,
                             CWBackPixmap | CWEventMask | CWOverrideRedirect, &a);
    windows_[hwnd] = x;
    byX_[x] = hwnd;
    // Undecorated: the skin draws the frame.
    long hints[5] = {2, 0, 0, 0, 0};
    XChangeProperty(display_, x, motifHints_, motifHints_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints),
                    5);
    XSetWMProtocols(display_, x, &wmDelete_, 1);
    XSizeHints size;
    size.flags = USPosition | PPosition;
    XSetWMNormalHints(display_, x, &size);
    if (HWND owner = GetWindow(hwnd, GW_OWNER); owner && windows_.count(owner))
      XSetTransientForHint(display_, x, windows_[owner]);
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
    CreateInputContext(hwnd, x, a.event_mask);
    XFlush(display_);
  }

  void TopLevelDestroyed(HWND hwnd) override {
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    embed_->DestroyWithin(hwnd);  // native windows go first, their clients back to the root
    byX_.erase(it->second);
    if (auto ic = ics_.find(hwnd); ic != ics_.end()) {
      XDestroyIC(ic->second);
      ics_.erase(ic);
    }
    icWaiting_.erase(hwnd);
    XDestroyWindow(display_, it->second);
    windows_.erase(it);
    mapped_.erase(hwnd);
    if (grabOnMap_ == hwnd) grabOnMap_ = nullptr;
    notFocusedOnMap_.erase(hwnd);
    paintedBackground_.erase(hwnd);
    unpresented_.erase(hwnd);
    ForgetGeometry(hwnd);
    XFlush(display_);
  }

  void Shown(HWND hwnd, bool shown) override {
    Window x = Find(hwnd);
    if (!x) return;
    if (shown) {
      if (!mapped_.count(hwnd)) DescribeForManager(hwnd, x);
      WithPaintedBackground(hwnd, x);
      XMapRaised(display_, x);
    } else {
      XUnmapWindow(display_, x);
    }
    if (!shown) {
      mapped_.erase(hwnd);
      unpresented_.erase(hwnd);
    }
    embed_->Sync();
    XFlush(display_);
  }

  void Moved(HWND hwnd, const RECT& r) override {
    Window x = Find(hwnd);
    // The window the server placed is where it says already; others moved
    // meanwhile (pop-ups that follow it) still go to their new place.
    if (!x || applyingConfigure_ == hwnd) return;
    NoteOwnConfigure(hwnd);
    XMoveResizeWindow(display_, x, r.left, r.top, std::max<LONG>(r.right - r.left, 1),
                      std::max<LONG>(r.bottom - r.top, 1));
    XFlush(display_);
  }

  // Pop-ups that we place ourselves and that never take the focus (menus,
  // drop-down lists, tips) are none of the window manager's business.
  static bool PlacedByUs(HWND hwnd) {
    return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_POPUP) &&
           (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW));
  }

  // What a window manager needs before the window is mapped: whether it
  // manages the window at all (styles may have changed since it was made),
  // and for one it manages whose window it belongs to, whether it is a
  // dialog and a modal one, and whether it is to be focused when it shows.
  void DescribeForManager(HWND hwnd, Window x) {
    XSetWindowAttributes a;
    a.override_redirect = PlacedByUs(hwnd) ? True : False;
    XChangeWindowAttributes(display_, x, CWOverrideRedirect, &a);
    if (a.override_redirect) return;
    const HWND owner = GetWindow(hwnd, GW_OWNER);
    const Window ownerX = owner ? Find(GetAncestor(owner, GA_ROOT)) : None;
    if (ownerX) XSetTransientForHint(display_, x, ownerX);
    Atom type = ownerX ? netTypeDialog_ : netTypeNormal_;
    XChangeProperty(display_, x, netWindowType_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&type),
                    1);
    GuiWindow* w = GuiSystem::Ext(hwnd);
    if (w && w->modal)
      XChangeProperty(display_, x, netState_, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&netStateModal_), 1);
    else
      XDeleteProperty(display_, x, netState_);
    // a window shown without activation is not to be focused either; shown
    // with it later, it may be again
    if (w && w->showNoActivate) {
      unsigned long never = 0;
      XChangeProperty(display_, x, netUserTime_, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&never), 1);
      notFocusedOnMap_.insert(hwnd);
    } else if (notFocusedOnMap_.erase(hwnd) > 0) {
      XDeleteProperty(display_, x, netUserTime_);
    }
  }

  // The server restacks the windows below the first one of the list, which
  // keeps its place. Only mapped windows count: a hidden one (a tip not shown
  // yet, created long ago) heading the list would pull the others down under
  // other programs' windows. Our windows keep their place among those of
  // other programs: the top one of ours goes where the highest of ours is.
  void Restacked(const std::vector<HWND>& order) override {
    if (RestackedInFrames(order)) return;
    std::vector<Window> stack;
    for (HWND h : order)
      if (mapped_.count(h))
        if (Window x = Find(h)) stack.push_back(x);
    if (stack.size() > 1) {
      const Window highest = HighestOf(stack);
      if (highest && highest != stack.front()) {
        XWindowChanges change{};
        change.sibling = highest;
        change.stack_mode = Above;
        XConfigureWindow(display_, stack.front(), CWSibling | CWStackMode, &change);
      }
      XRestackWindows(display_, stack.data(), static_cast<int>(stack.size()));
    }
    XFlush(display_);
  }

  // The highest of `ours` among the root window's children; 0 when none is
  // one (a window manager has put them into frames).
  Window HighestOf(const std::vector<Window>& ours) {
    Window rootReturn = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = count; i-- > 0 && !found;)  // top first
      if (std::find(ours.begin(), ours.end(), children[i]) != ours.end()) found = children[i];
    if (children) XFree(children);
    return found;
  }

  // The shape the server gets: the window region, less the pixels of the
  // colour key (X has no colour keys of its own).
  cairo_region_t* ShapeOf(GuiWindow* w) {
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

  void Reshaped(HWND hwnd) override {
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
  void WithPaintedBackground(HWND hwnd, Window x) {
    GuiWindow* w = GuiSystem::Ext(hwnd);
    if (!w || !w->backing) return;
    BitmapBits bits = w->backing->Bits();
    if (bits.width <= 0 || bits.height <= 0) return;
    if (w->colorKey != CLR_INVALID) Reshaped(hwnd);
    XImage* image =
        XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, reinterpret_cast<char*>(bits.data),
                     static_cast<unsigned>(bits.width), static_cast<unsigned>(bits.height), 32, bits.stride);
    if (!image) return;
    Pixmap painted = XCreatePixmap(display_, x, static_cast<unsigned>(bits.width), static_cast<unsigned>(bits.height),
                                   static_cast<unsigned>(depth_));
    XPutImage(display_, painted, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(bits.width),
              static_cast<unsigned>(bits.height));
    image->data = nullptr;  // the pixels belong to the backing store
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(display_, x, painted);
    XFreePixmap(display_, painted);  // the window holds it while it is its background
    paintedBackground_.insert(hwnd);
    unpresented_.erase(hwnd);
  }

  void Present(HWND hwnd, const RECT& area) override {
    Window x = Find(hwnd);
    GuiWindow* w = GuiSystem::Ext(hwnd);
    if (!x || !w || !w->backing) return;
    if (!mapped_.count(hwnd)) {
      // put once the server has mapped the window
      auto [it, fresh] = unpresented_.try_emplace(hwnd, area);
      if (!fresh) UnionRect(&it->second, &it->second, &area);
      return;
    }
    BitmapBits bits = w->backing->Bits();
    RECT r{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min<LONG>(area.right, bits.width),
           std::min<LONG>(area.bottom, bits.height)};
    if (r.right <= r.left || r.bottom <= r.top) return;
    // The keyed pixels are cut away before they are put, so no other client
    // ever sees the key colour between the two requests.
    if (w->colorKey != CLR_INVALID) Reshaped(hwnd);
    // Our words are the 24-bit TrueColor layout of a 32-bit X image; the
    // alpha byte is ignored by the server.
    XImage* image =
        XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, reinterpret_cast<char*>(bits.data),
                     static_cast<unsigned>(bits.width), static_cast<unsigned>(bits.height), 32, bits.stride);
    if (!image) return;
    XPutImage(display_, x, gc_, image, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.right - r.left),
              static_cast<unsigned>(r.bottom - r.top));
    image->data = nullptr;  // the pixels belong to the backing store
    XDestroyImage(image);
    // a repaint follows every move, size and show of a child: native windows follow them
    if (embed_->Hosts(hwnd)) embed_->Sync();
    XFlush(display_);
  }

  void CaptureChanged(HWND hwnd) override {
    grabOnMap_ = nullptr;
    if (hwnd) {
      const HWND root = GetAncestor(hwnd, GA_ROOT);
      Window x = Find(root);
      // The server refuses a grab on a window it does not show yet (a pop-up
      // maps once its first paint is complete): the grab waits for the map.
      if (x && !mapped_.count(root))
        grabOnMap_ = root;
      else if (x)
        GrabPointer(x);
    } else {
      XUngrabPointer(display_, CurrentTime);
    }
    XFlush(display_);
  }

  void GrabPointer(Window x) {
    XGrabPointer(display_, x, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
  }

  void CursorChanged(HCURSOR cursor) override {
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
    for (auto& [h, x] : windows_) XDefineCursor(display_, x, c);
    XFlush(display_);
  }

  void Activated(HWND hwnd) override {
    Window x = Find(hwnd);
    if (!x || !mapped_.count(hwnd)) return;
    XRaiseWindow(display_, x);
    RaiseOwnedOver(hwnd);
    XSetInputFocus(display_, x, RevertToParent, CurrentTime);
    FocusInputContext(hwnd);
    XFlush(display_);
  }

  // ---- geometry and stacking chosen by the server or the window manager --

  void NoteOwnConfigure(HWND hwnd) {
    ownConfigureSerial_[hwnd] = NextRequest(display_);
    pendingConfigure_.erase(hwnd);
  }

  // A window was moved or sized: by us (echoed back), by a window manager
  // (a real event for the size, inside its frame, and a synthetic one in root
  // coordinates for the place), or by another program (xdotool). Events that
  // the server made before it saw our last request of the window are stale:
  // following them would undo that request.
  void NoteConfigure(HWND hwnd, const XConfigureEvent& c) {
    if (c.event != c.window) return;
    // another program (or the server for us) may have restacked it: its
    // pop-ups follow it up once the queue is empty
    if (!c.send_event && !Framed(hwnd)) restackOwned_.insert(hwnd);
    if (!c.send_event) {
      auto own = ownConfigureSerial_.find(hwnd);
      if (own != ownConfigureSerial_.end() && static_cast<long>(c.serial - own->second) < 0) return;
    }
    // A real event of a framed window has its place inside the frame: the
    // place on the screen is asked once the queue is empty.
    const bool framed = !c.send_event && frameOf_.count(hwnd);
    pendingConfigure_[hwnd] = PendingConfigure{RECT{c.x, c.y, c.x + c.width, c.y + c.height}, framed};
  }

  void ApplyConfigures() {
    if (restackAll_) {
      restackAll_ = false;
      if (GuiSystem* s = GuiSystem::IfRunning()) Restacked(s->ZOrder());
    }
    if (!restackOwned_.empty()) {
      auto owners = std::move(restackOwned_);
      restackOwned_.clear();
      for (HWND h : owners)
        if (mapped_.count(h)) RaiseOwnedOver(h);
    }
    if (pendingConfigure_.empty()) return;
    auto pending = std::move(pendingConfigure_);
    pendingConfigure_.clear();
    for (auto& [hwnd, p] : pending) {
      Window x = Find(hwnd);
      GuiWindow* w = GuiSystem::Ext(hwnd);
      if (!x || !w) continue;
      RECT r = p.rect;
      if (p.relativeToFrame) {
        int rx = 0, ry = 0;
        Window child = None;
        if (!XTranslateCoordinates(display_, x, root_, 0, 0, &rx, &ry, &child)) continue;
        OffsetRect(&r, rx - r.left, ry - r.top);
      }
      if (EqualRect(&r, &w->rect)) continue;
      applyingConfigure_ = hwnd;
      SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      applyingConfigure_ = nullptr;
    }
  }

  void ForgetGeometry(HWND hwnd) {
    pendingConfigure_.erase(hwnd);
    ownConfigureSerial_.erase(hwnd);
    restackOwned_.erase(hwnd);
    if (auto f = frameOf_.find(hwnd); f != frameOf_.end()) {
      frames_.erase(f->second);
      frameOf_.erase(f);
    }
  }

  // The child of the root window that holds `x`: its frame, or itself.
  Window TopLevelOf(Window x) {
    for (int depth = 0; depth < 16; ++depth) {
      Window rootReturn = None, parent = None, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, x, &rootReturn, &parent, &children, &count)) return x;
      if (children) XFree(children);
      if (parent == None || parent == root_) return x;
      x = parent;
    }
    return x;
  }

  // A window manager put the window into a frame (or took it out). The frame
  // tells us when the manager restacks it, so that the window's own pop-ups
  // can follow it up.
  void Reparented(HWND hwnd, Window parent) {
    if (auto f = frameOf_.find(hwnd); f != frameOf_.end()) {
      frames_.erase(f->second);
      frameOf_.erase(f);
      // Out of its frame onto the root: a window manager that went has put
      // our windows back in an order of its own; ours is the user's.
      if (parent == root_) restackAll_ = true;
    }
    if (parent == root_) return;
    Window frame = TopLevelOf(parent);
    frames_[frame] = hwnd;
    frameOf_[hwnd] = frame;
    XSelectInput(display_, frame, StructureNotifyMask);
  }

  void FrameConfigured(HWND hwnd) {
    RaiseOwnedOver(hwnd);
    // the frame's move is the window's: its place inside the frame is asked
    // once the queue is empty
    if (Window x = Find(hwnd)) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display_, x, &a)) {
        PendingConfigure& p = pendingConfigure_[hwnd];
        p = PendingConfigure{RECT{0, 0, a.width, a.height}, true};
      }
    }
  }

  bool Framed(HWND hwnd) { return frameOf_.count(hwnd) != 0; }

  // Our own windows that the window manager does not stack (the pop-ups,
  // menus and tips we place ourselves) and that `owner` owns, directly or
  // through others, go right above the owner's frame, in our order.
  void RaiseOwnedOver(HWND owner) {
    GuiSystem* s = GuiSystem::IfRunning();
    Window base = Find(owner);
    if (!s || !base) return;
    base = Framed(owner) ? frameOf_[owner] : base;
    auto ownedBy = [&](HWND h) {
      int depth = 0;
      for (HWND o = GetWindow(h, GW_OWNER); o && depth < 64; o = GetWindow(o, GW_OWNER), ++depth)
        if (o == owner) return true;
      return false;
    };
    std::vector<HWND> order = s->ZOrder();  // top first
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      HWND h = *it;
      if (!mapped_.count(h) || Framed(h) || !ownedBy(h)) continue;
      Window x = Find(h);
      if (!x) continue;
      XWindowChanges change{};
      change.sibling = base;
      change.stack_mode = Above;
      XConfigureWindow(display_, x, CWSibling | CWStackMode, &change);
      base = x;
    }
    XFlush(display_);
  }

  // Under a window manager the frames are its to stack (it keeps a window
  // with WM_TRANSIENT_FOR above its owner); ours alone, the windows it
  // does not frame, go right above the window below them in our order.
  // False when no window of ours has a frame.
  bool RestackedInFrames(const std::vector<HWND>& order) {
    if (frameOf_.empty()) return false;
    Window below = None;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      HWND h = *it;
      if (!mapped_.count(h)) continue;
      Window x = Find(h);
      if (!x) continue;
      if (Framed(h)) {
        below = frameOf_[h];
        continue;
      }
      if (below != None) {
        XWindowChanges change{};
        change.sibling = below;
        change.stack_mode = Above;
        XConfigureWindow(display_, x, CWSibling | CWStackMode, &change);
      }
      below = x;
    }
    XFlush(display_);
    return true;
  }

  // ---- selections -------------------------------------------------------

  void ClaimSelection(bool primary, bool own) override {
    const Atom which = primary ? XA_PRIMARY : clipboard_;
    if (own) {
      XSetSelectionOwner(display_, which, selectionWindow_, lastUserTime_ ? lastUserTime_ : CurrentTime);
      if (XGetSelectionOwner(display_, which) != selectionWindow_) ClipboardTakenByOther(primary);
    } else if (XGetSelectionOwner(display_, which) == selectionWindow_) {
      XSetSelectionOwner(display_, which, None, lastUserTime_ ? lastUserTime_ : CurrentTime);
    }
    XFlush(display_);
  }

  bool OwnsSelection(bool primary) override {
    return XGetSelectionOwner(display_, primary ? XA_PRIMARY : clipboard_) == selectionWindow_;
  }

  // Asks the owner for UTF-8 text and waits (bounded) for its answer.
  bool ReadSelection(bool primary, std::string* utf8) override {
    const Atom which = primary ? XA_PRIMARY : clipboard_;
    Window owner = XGetSelectionOwner(display_, which);
    if (owner == None) return false;
    if (owner == selectionWindow_) return OfferedText(primary, utf8);
    XDeleteProperty(display_, selectionWindow_, transfer_);
    XConvertSelection(display_, which, utf8_, transfer_, selectionWindow_, lastUserTime_ ? lastUserTime_ : CurrentTime);
    XFlush(display_);
    // A real-time bound: an owner that never answers costs two seconds,
    // whatever clock the message loop runs on.
    XEvent e;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      if (XCheckTypedWindowEvent(display_, selectionWindow_, SelectionNotify, &e)) {
        if (e.xselection.selection == which) break;
        continue;
      }
      // Requests for what we offer are answered meanwhile.
      if (XCheckTypedWindowEvent(display_, selectionWindow_, SelectionRequest, &e)) {
        AnswerRequest(e.xselectionrequest);
        continue;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
      XEventsQueued(display_, QueuedAfterReading);
    }
    if (e.xselection.property == None) return false;
    Atom type;
    int format;
    unsigned long count, rest;
    unsigned char* data = nullptr;
    bool ok = XGetWindowProperty(display_, selectionWindow_, transfer_, 0, 1 << 22, True, AnyPropertyType, &type,
                                 &format, &count, &rest, &data) == Success &&
              type != incr_ && format == 8;
    if (ok) utf8->assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return ok;
  }

  // ---- input method -----------------------------------------------------

  void InputMethodChanged(bool enabled) override {
    imEnabled_ = enabled;
    auto it = ics_.find(GetActiveWindow());
    if (it == ics_.end()) return;
    if (enabled) {
      XSetICFocus(it->second);
    } else {
      // Half-composed text is dropped, not delivered into a password.
      char* left = Xutf8ResetIC(it->second);
      if (left) XFree(left);
      XUnsetICFocus(it->second);
    }
  }

  void InputSpotMoved(HWND top, POINT screen) override {
    auto it = ics_.find(top);
    GuiSystem* s = GuiSystem::IfRunning();
    if (it == ics_.end() || !s || !(imStyle_ & XIMPreeditPosition)) return;
    RECT r = s->ScreenRect(top);
    XPoint spot{static_cast<short>(screen.x - r.left), static_cast<short>(screen.y - r.top)};
    XVaNestedList list = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    XSetICValues(it->second, XNPreeditAttributes, list, nullptr);
    XFree(list);
  }

  void TitleChanged(HWND hwnd, const std::u16string& text) override {
    if (Window x = Find(hwnd)) {
      SetTitle(x, text);
      XFlush(display_);
    }
  }

  void IconChanged(HWND hwnd, const std::vector<unsigned long>& data) override {
    Window x = Find(hwnd);
    if (!x) return;
    if (data.empty())
      XDeleteProperty(display_, x, netWmIcon_);
    else
      XChangeProperty(display_, x, netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    XFlush(display_);
  }

  // A window manager decides which program is in front: ask it, with the
  // time of the user's last action (or of the launch that started us), so
  // its focus-stealing rules can tell a wanted switch from an intrusion.
  bool RequestForeground(HWND hwnd) override {
    Window x = Find(hwnd);
    if (!x) return false;
    Time when = lastUserTime_;
    const std::string id = StartupId();
    if (!when) when = StartupIdTime(id);
    if (!id.empty()) CompleteStartup(id);
    if (!HasWindowManager()) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = x;
    ev.xclient.message_type = netActive_;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;  // from an application
    ev.xclient.data.l[1] = static_cast<long>(when);
    HWND current = GetActiveWindow();
    ev.xclient.data.l[2] = current ? static_cast<long>(Find(current)) : 0;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(display_);
    return true;
  }

  bool MayTakeFocus() override {
    if (!inBackground_) return true;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // nobody's focus, or ours after all
    return focus == None || focus == PointerRoot || focus == root_ || HoldsFocus(focus);
  }

  TrayHost* Tray() override { return tray_.get(); }

  unsigned long CreateNativeChild(HWND host) override { return embed_->Create(host); }
  void DestroyNativeChild(HWND host) override { embed_->Destroy(host); }
  unsigned long NativeChildClient(HWND host) override { return embed_->Client(host); }

  int WaitFd() override { return ConnectionNumber(display_); }

  void Pump() override {
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
      if (tray_ && tray_->HandleEvent(e)) continue;
      if (embed_->HandleEvent(e)) continue;
      // The input method sees events first; keys it keeps are composing.
      const bool key = e.type == KeyPress || e.type == KeyRelease;
      if (im_ && (!key || imEnabled_) && XFilterEvent(&e, None)) continue;
      Handle(e);
    }
    ApplyConfigures();
    // Focus that left one window of ours may have gone to another of ours:
    // only once the queue is empty is it known whether another program has it.
    if (focusLeft_) {
      focusLeft_ = false;
      Window focus = None;
      int revert = 0;
      XGetInputFocus(display_, &focus, &revert);
      if (!HoldsFocus(focus) && GetActiveWindow()) {
        inBackground_ = true;
        ActivateFromDisplay(nullptr);
      }
    }
    embed_->Sync();  // activation and focus may have moved
  }

  // Grabs the key on the root window for every state of Caps Lock and Num
  // Lock, so that the hot key works whichever program has the focus.
  bool GrabHotKey(UINT modifiers, UINT vk, bool grab) override {
    KeyCode code = KeycodeOf(vk);
    if (code == 0) return !grab;
    unsigned mask = 0;
    if (modifiers & MOD_ALT) mask |= Mod1Mask;
    if (modifiers & MOD_CONTROL) mask |= ControlMask;
    if (modifiers & MOD_SHIFT) mask |= ShiftMask;
    if (modifiers & MOD_WIN) mask |= Mod4Mask;
    const unsigned locks[4] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    if (!grab) {
      for (unsigned l : locks) XUngrabKey(display_, code, mask | l, root_);
      XFlush(display_);
      return true;
    }
    XSync(display_, False);
    g_grabRefused = false;
    XErrorHandler previous = XSetErrorHandler(RecordGrabError);
    for (unsigned l : locks) XGrabKey(display_, code, mask | l, root_, False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (g_grabRefused) {
      for (unsigned l : locks) XUngrabKey(display_, code, mask | l, root_);
      XFlush(display_);
      return false;
    }
    return true;
  }

  std::string Name() const { return DisplayString(display_); }
  bool IsMapped(HWND hwnd) const { return mapped_.count(hwnd) > 0; }
  Window XWindowOf(HWND hwnd) const { return Find(hwnd); }

  bool Grab(HWND hwnd, Image* out) {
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

 private:
  RECT ReadWorkArea() {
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

  Window Find(HWND hwnd) const {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? 0 : it->second;
  }

  Cursor PictureCursor(const CursorInfo& info) {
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
    Pixmap msk =
        XCreateBitmapFromData(display_, root_, mask.data(), static_cast<unsigned>(w), static_cast<unsigned>(h));
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xFFFF;
    Cursor c = XCreatePixmapCursor(display_, src, msk, &black, &white, static_cast<unsigned>(info.hotspot.x),
                                   static_cast<unsigned>(info.hotspot.y));
    XFreePixmap(display_, src);
    XFreePixmap(display_, msk);
    return c;
  }

  // The key that gives the virtual key without modifiers, 0 when none does.
  KeyCode KeycodeOf(UINT vk) {
    int first = 0, last = 0, perCode = 0;
    XDisplayKeycodes(display_, &first, &last);
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &perCode);
    if (!map) return 0;
    KeyCode found = 0;
    for (int c = first; c <= last && !found; ++c)
      if (perCode > 0 && VkFromKeysym(map[(c - first) * perCode]) == vk) found = static_cast<KeyCode>(c);
    XFree(map);
    return found;
  }

  void PrepareInputMethodLocale() {
    // The program's locale decides what the input method speaks; a process
    // left in "C" takes the user's.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (!current || std::strcmp(current, "C") == 0) std::setlocale(LC_CTYPE, "");
    if (!XSupportsLocale()) std::setlocale(LC_CTYPE, "C");
    XSetLocaleModifiers("");
  }

  // Opening the method reads the locale's whole compose table, a fifth of
  // a start before the first window shows: it waits until a window of ours
  // takes the keyboard, which comes before any key can reach one. Windows
  // made before then get their contexts now.
  void EnsureInputMethod() {
    if (imOpened_) return;
    imOpened_ = true;
    OpenInputMethod();
    auto waiting = std::move(icWaiting_);
    icWaiting_.clear();
    for (const auto& [hwnd, x] : waiting) {
      // The mask the window has now: it may have changed since it was made.
      XWindowAttributes at;
      if (XGetWindowAttributes(display_, x, &at)) CreateInputContext(hwnd, x, at.your_event_mask);
    }
  }

  void OpenInputMethod() {
    g_inputMethodOpens.fetch_add(1);
    im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    if (!im_) {
      XSetLocaleModifiers("@im=none");
      im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    }
    if (!im_) return;
    XIMStyles* styles = nullptr;
    if (XGetIMValues(im_, XNQueryInputStyle, &styles, nullptr) == nullptr && styles) {
      // Over the spot when the method can (its window follows the caret),
      // else whatever it draws by itself.
      for (unsigned short i = 0; i < styles->count_styles; ++i)
        if (styles->supported_styles[i] == (XIMPreeditPosition | XIMStatusNothing))
          imStyle_ = styles->supported_styles[i];
      if (!imStyle_)
        for (unsigned short i = 0; i < styles->count_styles; ++i)
          if (styles->supported_styles[i] == (XIMPreeditNothing | XIMStatusNothing))
            imStyle_ = styles->supported_styles[i];
      XFree(styles);
    }
    if (!imStyle_) {
      XCloseIM(im_);
      im_ = nullptr;
    }
  }

  void CreateInputContext(HWND hwnd, Window x, long eventMask) {
    if (!imOpened_) {
      icWaiting_[hwnd] = x;
      return;
    }
    if (!im_) return;
    XIC ic;
    if (imStyle_ & XIMPreeditPosition) {
      XPoint spot{0, 0};
      XVaNestedList list = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
      ic = XCreateIC(im_, XNInputStyle, imStyle_, XNClientWindow, x, XNFocusWindow, x, XNPreeditAttributes, list,
                     nullptr);
      XFree(list);
    } else {
      ic = nullptr;
    }
    // A method that wants more than a spot (a font set) for its window over
    // the caret still works in its own window.
    if (!ic)
      ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, x, XNFocusWindow, x,
                     nullptr);
    if (!ic) return;
    long wanted = 0;
    if (XGetICValues(ic, XNFilterEvents, &wanted, nullptr) == nullptr && (wanted & ~eventMask))
      XSelectInput(display_, x, eventMask | wanted);
    ics_[hwnd] = ic;
  }

  void FocusInputContext(HWND hwnd) {
    EnsureInputMethod();
    auto it = ics_.find(hwnd);
    if (it != ics_.end() && imEnabled_) XSetICFocus(it->second);
  }

  // Serves another program's request for what we offer: the list of
  // targets, or the text as UTF-8.
  void AnswerRequest(const XSelectionRequestEvent& r) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = None;
    const Atom property = r.property != None ? r.property : r.target;  // old clients give none
    std::string utf8;
    const bool primary = r.selection == XA_PRIMARY;
    if ((r.selection == XA_PRIMARY || r.selection == clipboard_) && OfferedText(primary, &utf8)) {
      if (r.target == targets_) {
        Atom list[3] = {targets_, utf8_, XA_STRING};
        XChangeProperty(display_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), 3);
        reply.property = property;
      } else if (r.target == utf8_ || r.target == XA_STRING) {
        XChangeProperty(display_, r.requestor, property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        reply.property = property;
      }
    }
    XSendEvent(display_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  // A key press through the input method: the key with its character, or
  // the key and then the text the method committed.
  void TypeThroughInputMethod(XKeyEvent& key, HWND focusTop) {
    auto it = ics_.find(focusTop);
    char stack[64];
    std::string buffer;
    KeySym keysym = 0;
    Status status = 0;
    int n = Xutf8LookupString(it->second, &key, stack, sizeof stack, &keysym, &status);
    if (status == XBufferOverflow) {
      buffer.resize(static_cast<size_t>(n));
      n = Xutf8LookupString(it->second, &key, buffer.data(), n, &keysym, &status);
    } else if (n > 0) {
      buffer.assign(stack, static_cast<size_t>(n));
    }
    const bool hasText = (status == XLookupChars || status == XLookupBoth) && n > 0;
    const bool hasKey = status == XLookupKeySym || status == XLookupBoth;
    const UINT vk = hasKey ? VkFromKeysym(keysym) : 0;
    std::u16string text = hasText ? utf8_to_utf16(buffer.substr(0, static_cast<size_t>(n))) : std::u16string();
    const bool oneChar = text.size() == 1 || (text.size() == 2 && text[0] >= 0xD800 && text[0] < 0xDC00);
    const bool command = key.state & (ControlMask | Mod1Mask);
    if (vk && (text.empty() || oneChar)) {
      char32_t ch = 0;
      if (oneChar)
        ch = text.size() == 1 ? text[0] : 0x10000 + ((text[0] - 0xD800) << 10) + (text[1] - 0xDC00);
      else
        ch = CharFromKeysym(keysym);
      // Control characters come from the key alone.
      if (command) ch = 0;
      if (ch && ch < 0x20 && keysym != XK_BackSpace && keysym != XK_Tab && keysym != XK_Return &&
          keysym != XK_KP_Enter && keysym != XK_Escape)
        ch = 0;
      InjectKeyWithChar(vk, true, ch);
      return;
    }
    if (vk) InjectKeyWithChar(vk, true, 0);
    if (!text.empty())
      InjectCommittedText(text);
    else if (!vk && hasKey)
      if (char32_t ch = CharFromKeysym(keysym)) InjectChar(ch);
  }

  HWND Of(Window x) const {
    auto it = byX_.find(x);
    return it == byX_.end() ? nullptr : it->second;
  }

  // The focus is ours in one of our windows, and also in a window of another
  // program embedded in one of ours (the web view's plug).
  bool HoldsFocus(Window w) {
    for (int depth = 0; depth < 32 && w != None && w != PointerRoot && w != root_; ++depth) {
      if (Of(w)) return true;
      Window rootReturn = None, parent = None, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, w, &rootReturn, &parent, &children, &count)) return false;
      if (children) XFree(children);
      w = parent;
    }
    return false;
  }

  // Who we are, for the window manager, pagers and task bars.
  void SetIdentity(Window x) {
    XClassHint hint;
    hint.res_name = const_cast<char*>("lumora");
    hint.res_class = const_cast<char*>("Lumora");
    XSetClassHint(display_, x, &hint);
    unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display_, x, netWmPid_, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid),
                    1);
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

  void SetTitle(Window x, const std::u16string& text) {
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

  bool HasWindowManager() {
    Atom type;
    int format;
    unsigned long count, rest;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(display_, root_, netWmCheck_, 0, 1, False, XA_WINDOW, &type, &format, &count, &rest,
                                    &data) == Success &&
                 data && count == 1;
    if (data) XFree(data);
    return found;
  }

  Window ActiveByWindowManager() {
    Atom type;
    int format;
    unsigned long count, rest;
    unsigned char* data = nullptr;
    Window w = None;
    if (XGetWindowProperty(display_, root_, netActive_, 0, 1, False, XA_WINDOW, &type, &format, &count, &rest, &data) ==
            Success &&
        data && count == 1)
      w = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return w;
  }

  // Tells the launcher that started us that the start is complete, so it
  // stops its busy cursor ("remove" message, in 20-byte pieces).
  void CompleteStartup(const std::string& id) {
    if (startupDone_) return;
    startupDone_ = true;
    std::string message = "remove: ID=";
    for (char c : id) {
      if (c == ' ' || c == '"' || c == '\\') message += '\\';
      message += c;
    }
    message.push_back('\0');
    XSetWindowAttributes a;
    a.override_redirect = True;
    Window sender = XCreateWindow(display_, root_, -100, -100, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                  CWOverrideRedirect, &a);
    for (size_t at = 0; at < message.size(); at += 20) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = sender;
      ev.xclient.message_type = at == 0 ? startupBegin_ : startupMore_;
      ev.xclient.format = 8;
      const size_t n = std::min<size_t>(20, message.size() - at);
      std::memcpy(ev.xclient.data.b, message.data() + at, n);
      XSendEvent(display_, root_, False, PropertyChangeMask, &ev);
    }
    XDestroyWindow(display_, sender);
    XFlush(display_);
  }

  void Handle(XEvent& e) {
    HWND hwnd = Of(e.xany.window);
    switch (e.type) {
      case MapNotify:
        // a frame the window manager shows, made above the pop-ups that its
        // window owns and that showed first: they go back above it
        if (auto f = frames_.find(e.xmap.window); !hwnd && f != frames_.end()) RaiseOwnedOver(f->second);
        if (hwnd) {
          mapped_.insert(hwnd);
          RECT all{0, 0, 1 << 15, 1 << 15};
          if (paintedBackground_.erase(hwnd)) {
            // mapped with its pixels: only what was painted since is put
            XSetWindowBackgroundPixmap(display_, e.xmap.window, None);
            auto pending = unpresented_.find(hwnd);
            all = pending != unpresented_.end() ? pending->second : RECT{};
          }
          unpresented_.erase(hwnd);
          if (!IsRectEmpty(&all)) Present(hwnd, all);
          // pop-ups it owns that showed first go back above it
          RaiseOwnedOver(hwnd);
          if (grabOnMap_ == hwnd) {
            grabOnMap_ = nullptr;
            if (GetCapture() && GetAncestor(GetCapture(), GA_ROOT) == hwnd) GrabPointer(e.xmap.window);
          }
          // the window shown as active gets the keyboard once it can have it
          if (GetActiveWindow() == hwnd) {
            XSetInputFocus(display_, e.xmap.window, RevertToParent, CurrentTime);
            FocusInputContext(hwnd);
          }
          const std::string id = StartupId();
          if (!id.empty()) CompleteStartup(id);
        }
        break;
      case FocusIn:
        if (hwnd) EnsureInputMethod();
        if (hwnd && e.xfocus.detail != NotifyPointer && e.xfocus.mode != NotifyUngrab &&
            !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
          focusLeft_ = false;
          inBackground_ = false;
          // A window waiting behind its modal dialog hands the focus on.
          if (!IsWindowEnabled(hwnd)) {
            HWND popup = GetLastActivePopup(hwnd);
            if (popup != hwnd) {
              // Already the active one inside: only the screen's focus moved
              // (a window manager's click-to-focus, another program), so it
              // is given back here, as nothing else would.
              if (GetActiveWindow() == popup)
                Activated(popup);
              else
                SetActiveWindow(popup);
              break;
            }
          }
          ActivateFromDisplay(hwnd);
        }
        break;
      case FocusOut:
        if (hwnd && e.xfocus.detail != NotifyPointer && e.xfocus.detail != NotifyInferior) focusLeft_ = true;
        break;
      case PropertyNotify:
        if (e.xproperty.window == root_ && e.xproperty.atom == netWorkArea_) workAreaKnown_ = false;
        if (e.xproperty.window == root_ && e.xproperty.atom == netActive_) {
          Window active = ActiveByWindowManager();
          if (HWND ours = Of(active)) {
            if (IsWindowEnabled(ours) && !(GetWindowLongPtrW(ours, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
              inBackground_ = false;
              ActivateFromDisplay(ours);
            }
          } else if (active != None) {
            focusLeft_ = true;  // confirmed by the focus itself once the queue is empty
          }
        }
        break;
      case UnmapNotify:
        if (hwnd) mapped_.erase(hwnd);
        break;
      case Expose:
        if (hwnd)
          Present(hwnd, RECT{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height});
        break;
      case ConfigureNotify:
        if (hwnd)
          NoteConfigure(hwnd, e.xconfigure);
        else if (auto f = frames_.find(e.xconfigure.window); f != frames_.end())
          FrameConfigured(f->second);
        break;
      case ReparentNotify:
        if (hwnd && e.xreparent.window == e.xreparent.event) Reparented(hwnd, e.xreparent.parent);
        break;
      case MotionNotify:
        InjectMouseMove(e.xmotion.x_root, e.xmotion.y_root);
        break;
      case LeaveNotify:
        if (e.xcrossing.mode == NotifyNormal) InjectMouseMove(e.xcrossing.x_root, e.xcrossing.y_root);
        break;
      case ButtonPress:
      case ButtonRelease: {
        lastUserTime_ = e.xbutton.time;
        // the user turned to a window of ours: it may take the focus
        if (e.type == ButtonPress && hwnd) inBackground_ = false;
        InjectMouseMove(e.xbutton.x_root, e.xbutton.y_root);
        const bool down = e.type == ButtonPress;
        switch (e.xbutton.button) {
          case Button1:
            InjectMouseButton(0, down);
            break;
          case Button2:
            InjectMouseButton(2, down);
            break;
          case Button3:
            InjectMouseButton(1, down);
            break;
          case Button4:
            if (down) InjectMouseWheel(WHEEL_DELTA);
            break;
          case Button5:
            if (down) InjectMouseWheel(-WHEEL_DELTA);
            break;
          // Buttons 6 and 7: the wheel tilted, or a touchpad swiped, left and right.
          case 6:
            if (down) InjectMouseWheel(-WHEEL_DELTA, true);
            break;
          case 7:
            if (down) InjectMouseWheel(WHEEL_DELTA, true);
            break;
          default:
            break;
        }
        break;
      }
      case KeyPress:
      case KeyRelease: {
        lastUserTime_ = e.xkey.time;
        if (hwnd) EnsureInputMethod();
        if (e.xkey.window != root_ && embed_->ForwardKey(e.xkey)) break;
        if (e.type == KeyPress && e.xkey.window != root_ && imEnabled_ && hwnd && ics_.count(hwnd)) {
          TypeThroughInputMethod(e.xkey, hwnd);
          break;
        }
        char buffer[16];
        KeySym keysym = 0;
        XLookupString(&e.xkey, buffer, sizeof buffer, &keysym, nullptr);
        UINT vk = VkFromKeysym(keysym);
        if (e.xkey.window == root_) {
          // A grabbed hot key, pressed while any program had the focus.
          if (e.type == KeyPress) {
            const unsigned st = e.xkey.state;
            UINT mods = ((st & Mod1Mask) ? MOD_ALT : 0) | ((st & ControlMask) ? MOD_CONTROL : 0) |
                        ((st & ShiftMask) ? MOD_SHIFT : 0) | ((st & Mod4Mask) ? MOD_WIN : 0);
            XKeyEvent plain = e.xkey;
            plain.state = 0;
            KeySym base = 0;
            XLookupString(&plain, buffer, sizeof buffer, &base, nullptr);
            DeliverHotKey(mods, VkFromKeysym(base));
          }
          break;
        }
        if (!vk) {
          // A key without a virtual key still types its character.
          if (e.type == KeyPress)
            if (char32_t ch = CharFromKeysym(keysym)) InjectChar(ch);
          break;
        }
        // With Ctrl or Alt held a key is a command, as on the headless back
        // end: no character comes with it.
        const bool command = e.xkey.state & (ControlMask | Mod1Mask);
        InjectKeyWithChar(vk, e.type == KeyPress, e.type == KeyPress && !command ? CharFromKeysym(keysym) : 0);
        break;
      }
      case MappingNotify:
        // xdotool and input tools remap keys to type any character.
        XRefreshKeyboardMapping(&e.xmapping);
        break;
      case SelectionRequest:
        AnswerRequest(e.xselectionrequest);
        break;
      case SelectionClear:
        if (e.xselectionclear.window == selectionWindow_)
          ClipboardTakenByOther(e.xselectionclear.selection == XA_PRIMARY);
        break;
      case ClientMessage:
        if (hwnd && static_cast<Atom>(e.xclient.data.l[0]) == wmDelete_) PostMessageW(hwnd, WM_CLOSE, 0, 0);
        break;
      default:
        break;
    }
  }

  Display* display_;
  int screen_;
  Window root_;
  Visual* visual_;
  int depth_;
  bool hasShape_ = false;
  Atom wmDelete_, wmProtocols_, motifHints_, netWmName_, utf8_, opacity_;
  Atom clipboard_, targets_, incr_, transfer_;
  Window selectionWindow_ = 0;
  XIM im_ = nullptr;
  bool imOpened_ = false;
  // Top-level windows made before the method was opened, for the contexts
  // they get once it is.
  std::map<HWND, Window> icWaiting_;
  XIMStyle imStyle_ = 0;
  std::map<HWND, XIC> ics_;
  bool imEnabled_ = true;
  Atom netWmPid_, netWmIcon_, netActive_, netUserTime_, netWmCheck_, startupBegin_, startupMore_;
  std::string hostName_;
  std::unique_ptr<X11Tray> tray_;
  Time lastUserTime_ = 0;
  bool focusLeft_ = false;
  // Another program took the focus from us, and the user has not turned to
  // a window of ours since.
  bool inBackground_ = false;
  bool startupDone_ = false;
  GC gc_;
  std::map<HWND, Window> windows_;
  std::map<Window, HWND> byX_;
  std::set<HWND> mapped_;
  // Windows mapping with their painted pixels as background, and the part
  // of each unmapped window painted since (put once it maps).
  std::set<HWND> paintedBackground_;
  std::map<HWND, RECT> unpresented_;
  HWND grabOnMap_ = nullptr;  // captured while not yet mapped
  std::map<int, Cursor> fontCursors_;
  Cursor currentCursor_ = None;
  HWND applyingConfigure_ = nullptr;  // the window whose server placement is being taken
  // Geometry that the server or the window manager gave a window, kept until
  // the queue is empty so that a burst of them costs one layout.
  struct PendingConfigure {
    RECT rect;
    bool relativeToFrame;  // a real event of a framed window: x and y are inside the frame
  };
  std::map<HWND, PendingConfigure> pendingConfigure_;
  std::map<HWND, unsigned long> ownConfigureSerial_;  // of our last move or size request
  std::set<HWND> restackOwned_;                       // windows whose pop-ups go back above them
  bool restackAll_ = false;                           // our order goes back to the server
  std::set<HWND> notFocusedOnMap_;                    // shown last with a user time of 0
  std::map<Window, HWND> frames_;                     // the window manager's frame (a child of the root) of a window
  std::map<HWND, Window> frameOf_;
  std::unique_ptr<X11Embedder> embed_;
  Atom netWorkArea_ = None;
  Atom netWindowType_ = None, netTypeDialog_ = None, netTypeNormal_ = None, netState_ = None, netStateModal_ = None;
  RECT workArea_{};
  bool workAreaKnown_ = false;
};

}  // namespace

int X11InputMethodOpens() { return g_inputMethodOpens.load(); }

std::unique_ptr<DisplayBackend> MakeX11Backend(const char* name) {
  XSetErrorHandler(IgnoreXError);
  Display* d = XOpenDisplay(name);
  if (!d) return nullptr;
  Visual* v = DefaultVisual(d, DefaultScreen(d));
  // Our pixel words match 24-bit TrueColor with red in the high byte.
  if (DefaultDepth(d, DefaultScreen(d)) != 24 || v->red_mask != 0xFF0000 || v->blue_mask != 0xFF) {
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

}  // namespace platform
