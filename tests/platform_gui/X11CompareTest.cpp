// The same small window drawn headless and under an X server gives the same
// pixels: the X back end shows exactly what the layer drew.
#include <gtest/gtest.h>
#include <poll.h>

#include <vector>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/gfx/GdiExtra.h"
#include "platform/gfx/Image.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/Window.h"

// Xlib last: its macros would otherwise clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace {

// A window that uses most of the drawing layer: fills, pens, shapes, text
// in Latin and Chinese faces, a blended bitmap and a pattern.
LRESULT SceneProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  // Only WM_PAINT is handled, and it draws the same fixed scene each time, so the headless and X11
  // runs can be compared pixel by pixel; every other message goes to the default procedure.
  if (m != WM_PAINT) return DefWindowProcW(hwnd, m, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT all;
  GetClientRect(hwnd, &all);
  HBRUSH back = CreateSolidBrush(RGB(240, 236, 228));
  FillRect(dc, &all, back);
  DeleteObject(back);
  HPEN dash = CreatePen(PS_DASHDOT, 1, RGB(20, 40, 160));
  // The original pen is kept so it can be put back before the pens are deleted, because in GDI an
  // object still selected into a DC cannot be deleted.
  HGDIOBJ oldPen = SelectObject(dc, dash);
  MoveToEx(dc, 10, 10, nullptr);
  LineTo(dc, 230, 60);
  HPEN wide = CreatePen(PS_SOLID, 4, RGB(180, 30, 30));
  // Selecting the wide pen replaces the dash-dot pen. The dash-dot pen stays alive until after
  // oldPen is restored below.
  SelectObject(dc, wide);
  HBRUSH fill = CreateSolidBrush(RGB(90, 170, 90));
  HGDIOBJ oldBrush = SelectObject(dc, fill);
  // The rounded rectangle and the ellipse both get the 4-pixel red outline and the green fill
  // selected just above.
  RoundRect(dc, 20, 70, 120, 130, 16, 16);
  Ellipse(dc, 140, 70, 230, 130);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(fill);
  DeleteObject(dash);
  DeleteObject(wide);
  // A negative height asks for a character height of 15 rather than a cell height. The seventh
  // argument, 1, turns on underline, so the Latin line is bold and underlined.
  HFONT latin = CreateFontW(-15, 0, 0, 0, FW_BOLD, 0, 1, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  HFONT chinese = CreateFontW(-18, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"宋体");
  // In transparent mode the text leaves the background around its glyphs untouched, so the fill
  // colour shows between the letters.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(10, 10, 10));
  HGDIOBJ oldFont = SelectObject(dc, latin);
  RECT t1{10, 140, 240, 160};
  // A count of -1 means the string runs to its terminating null.
  DrawTextW(dc, u"Lumora classroom", -1, &t1, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  SelectObject(dc, chinese);
  RECT t2{10, 165, 240, 190};
  DrawTextW(dc, u"欢迎进入教室", -1, &t2, DT_LEFT | DT_SINGLELINE);
  SelectObject(dc, oldFont);
  DeleteObject(latin);
  DeleteObject(chinese);
  // The 40 by 40 blue square is drawn off screen first, so that it can be blended onto the window
  // as a whole.
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 40, 40);
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  RECT square{0, 0, 40, 40};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(mem, &square, blue);
  DeleteObject(blue);
  // The BLENDFUNCTION uses source-over with a constant alpha of 128 and no per-pixel alpha. The
  // blue square is mixed about half and half with what lies under it at 190,150, which is where
  // the two text rows end.
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 128, 0};
  AlphaBlend(dc, 190, 150, 40, 40, mem, 0, 0, 40, 40, bf);
  SelectObject(mem, oldBmp);
  DeleteObject(bmp);
  DeleteDC(mem);
  EndPaint(hwnd, &ps);
  return 0;
}

HWND MakeScene() {
  // The static initializer runs the registration only on the first call. Later calls, including
  // the one after ShutdownWindowSystem, reuse the first result.
  static bool registered = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = SceneProc;
    wc.lpszClassName = u"Scene";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  // The window is a 250 by 200 popup at 50,60. The X11 half of the test later checks that the left
  // edge is still 50.
  return CreateWindowExW(0, u"Scene", u"scene", WS_POPUP | WS_VISIBLE, 50, 60, 250, 200, nullptr, nullptr, nullptr,
                         nullptr);
}

// Pump dispatches every queued message and returns as soon as the queue is empty, so it never
// blocks.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

TEST(X11Compare, HeadlessAndX11GiveTheSamePixels) {
  const char* display = std::getenv("DISPLAY");
  // The test is skipped when DISPLAY is unset or empty.
  if (!display || !*display) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";

  ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::Headless));
  HWND headless = MakeScene();
  ASSERT_TRUE(headless);
  // Pumping dispatches the pending WM_PAINT, so the snapshot holds the drawn scene rather than an
  // unpainted window.
  Pump();
  platform::Image expected;
  ASSERT_TRUE(platform::SnapshotWindow(headless, &expected));
  DestroyWindow(headless);
  Pump();
  // The headless system is shut down before the X11 one is started, so the second scene is built
  // entirely on the X back end.
  platform::ShutdownWindowSystem();

  ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::X11)) << "cannot open " << display;
  // This checks that the layer did not quietly fall back to another display kind.
  ASSERT_EQ(platform::CurrentDisplayKind(), platform::DisplayKind::X11);
  HWND x11 = MakeScene();
  ASSERT_TRUE(x11);
  // Wait (bounded) for the server to map the window, handling its events.
  for (int i = 0; i < 400 && !platform::IsShownByDisplay(x11); ++i) {
    Pump();
    poll(nullptr, 0, 10);
  }
  ASSERT_TRUE(platform::IsShownByDisplay(x11));
  Pump();
  platform::Image shown;
  // SnapshotFromDisplay reads back what the server shows. SnapshotWindow, used in the headless
  // half, gives the layer's own pixels.
  ASSERT_TRUE(platform::SnapshotFromDisplay(x11, &shown));
  ASSERT_EQ(shown.Width(), expected.Width());
  ASSERT_EQ(shown.Height(), expected.Height());
  int differing = 0;
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) differing += shown.Row(y)[x] != expected.Row(y)[x];
  EXPECT_EQ(differing, 0);
  // The scene is not blank: text and shapes are there.
  int background = 0;
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) background += shown.Row(y)[x] == 0xFFF0ECE4u;
  // Fewer than nine tenths of the pixels may be plain background. For a 250 by 200 image, that
  // means fewer than 45000 of the 50000 pixels.
  EXPECT_LT(background, shown.Width() * shown.Height() * 9 / 10);
  RECT r;
  GetWindowRect(x11, &r);
  EXPECT_EQ(r.left, 50);
  DestroyWindow(x11);
  Pump();
  platform::ShutdownWindowSystem();
}

// Messages recorded by RecordProc build up here and are never cleared.
std::vector<MSG> g_seen;

LRESULT RecordProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  // Only these input messages are recorded; painting and other traffic is ignored.
  if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_KEYDOWN || m == WM_CHAR || m == WM_MOUSEWHEEL ||
      m == WM_MOUSEMOVE) {
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = m;
    msg.wParam = w;
    msg.lParam = l;
    g_seen.push_back(msg);
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// Finds the X window the layer made for a top-level window by its place.
Window FindByGeometry(Display* d, int x, int y, unsigned w, unsigned h) {
  // FindByGeometry lists the root's direct children from a second connection. It returns the first
  // one whose position and size match exactly and that is viewable, or 0 if none does or
  // XQueryTree fails.
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.x == x && a.y == y && static_cast<unsigned>(a.width) == w &&
        static_cast<unsigned>(a.height) == h && a.map_state == IsViewable)
      found = children[i];
  }
  // XQueryTree allocates the children list, so it is released with XFree once the search is done.
  if (children) XFree(children);
  return found;
}

TEST(X11Compare, XEventsBecomeTheSameMessages) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
  ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::X11));
  WNDCLASSEXW wc;
  wc.lpfnWndProc = RecordProc;
  wc.lpszClassName = u"Recorder";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND hwnd =
      CreateWindowExW(0, u"Recorder", u"r", WS_POPUP | WS_VISIBLE, 70, 80, 123, 77, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  for (int i = 0; i < 400 && !platform::IsShownByDisplay(hwnd); ++i) {
    Pump();
    poll(nullptr, 0, 10);
  }
  ASSERT_TRUE(platform::IsShownByDisplay(hwnd));
  // The second connection plays another client: it finds the layer's X window and sends events to
  // it with XSendEvent.
  Display* other = XOpenDisplay(display);
  ASSERT_TRUE(other);
  Window target = FindByGeometry(other, 70, 80, 123, 77);
  ASSERT_NE(target, 0u);

  XEvent e{};
  // Setting the type through xbutton also sets it for xmotion, because every XEvent member begins
  // with the same type field.
  e.xbutton.type = MotionNotify;
  e.xmotion.window = target;
  e.xmotion.root = DefaultRootWindow(other);
  // The root coordinates are the window origin plus the offset: 70+10=80 and 80+12=92.
  e.xmotion.x = 10, e.xmotion.y = 12, e.xmotion.x_root = 80, e.xmotion.y_root = 92;
  e.xmotion.same_screen = True;
  XSendEvent(other, target, True, PointerMotionMask, &e);
  // A press and then a release of Button1 at 10,12 are sent. They should become WM_LBUTTONDOWN and
  // WM_LBUTTONUP carrying those client coordinates.
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent b{};
    b.xbutton.type = type;
    b.xbutton.window = target;
    b.xbutton.root = DefaultRootWindow(other);
    b.xbutton.x = 10, b.xbutton.y = 12, b.xbutton.x_root = 80, b.xbutton.y_root = 92;
    b.xbutton.button = Button1;
    b.xbutton.same_screen = True;
    XSendEvent(other, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &b);
  }
  XEvent k{};
  k.xkey.type = KeyPress;
  k.xkey.window = target;
  k.xkey.root = DefaultRootWindow(other);
  // The keycode comes from this server's keymap. With no modifier state set, it should give the
  // virtual key 'A' and the character 'a'.
  k.xkey.keycode = XKeysymToKeycode(other, XK_a);
  k.xkey.same_screen = True;
  XSendEvent(other, target, True, KeyPressMask, &k);
  XEvent wheel{};
  wheel.xbutton.type = ButtonPress;
  wheel.xbutton.window = target;
  wheel.xbutton.root = DefaultRootWindow(other);
  wheel.xbutton.x_root = 80, wheel.xbutton.y_root = 92;
  // Button5 is the X convention for one step of the wheel downward, so the test expects a delta of
  // -WHEEL_DELTA.
  wheel.xbutton.button = Button5;
  XSendEvent(other, target, True, ButtonPressMask, &wheel);
  // XSync flushes the sent events and waits until the server has processed them, before the layer
  // is pumped.
  XSync(other, False);

  auto has = [](UINT m) {
    return std::any_of(g_seen.begin(), g_seen.end(), [m](const MSG& x) { return x.message == m; });
  };
  // WM_CHAR and WM_MOUSEWHEEL are the last messages to arrive, so the loop waits (bounded) until
  // both are seen.
  for (int i = 0; i < 400 && !(has(WM_CHAR) && has(WM_MOUSEWHEEL)); ++i) {
    Pump();
    poll(nullptr, 0, 10);
  }
  std::vector<UINT> order;
  // WM_MOUSEMOVE is left out of the order check, so any number of moves may be produced without
  // affecting it.
  for (auto& m : g_seen)
    if (m.message != WM_MOUSEMOVE) order.push_back(m.message);
  // WM_CHAR is posted when the key press is translated, so it may follow
  // input queued after the key.
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(std::vector<UINT>(order.begin(), order.begin() + 3),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN}));
  EXPECT_TRUE(has(WM_CHAR) && has(WM_MOUSEWHEEL));
  for (auto& m : g_seen) {
    if (m.message == WM_LBUTTONDOWN) {
      // GET_X_LPARAM and GET_Y_LPARAM read the signed low and high words of lParam, which should
      // be the 10,12 given in the button event.
      EXPECT_EQ(GET_X_LPARAM(m.lParam), 10);
      EXPECT_EQ(GET_Y_LPARAM(m.lParam), 12);
    }
    if (m.message == WM_KEYDOWN) {
      // WM_KEYDOWN carries the virtual key, which is the uppercase 'A', while WM_CHAR carries the
      // translated character 'a'.
      EXPECT_EQ(m.wParam, static_cast<WPARAM>('A'));
    }
    if (m.message == WM_CHAR) {
      EXPECT_EQ(m.wParam, static_cast<WPARAM>('a'));
    }
    if (m.message == WM_MOUSEWHEEL) {
      EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m.wParam), -WHEEL_DELTA);
    }
  }
  XCloseDisplay(other);
  DestroyWindow(hwnd);
  Pump();
  platform::ShutdownWindowSystem();
}

// The left half of the window is filled with magenta, the colour key used below, and the right
// half with grey. In a 100 by 60 window, x from 0 to 49 is keyed.
LRESULT KeyedProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_PAINT) return DefWindowProcW(hwnd, m, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT left{0, 0, 50, 60}, right{50, 0, 100, 60};
  HBRUSH key = CreateSolidBrush(RGB(255, 0, 255)), grey = CreateSolidBrush(RGB(128, 128, 128));
  FillRect(dc, &left, key);
  FillRect(dc, &right, grey);
  DeleteObject(key);
  DeleteObject(grey);
  EndPaint(hwnd, &ps);
  return 0;
}

// InShape reports whether x,y falls in any rectangle of the window's bounding shape. Each
// rectangle is half-open, so x = rects[i].x + width is outside, and a count of zero gives false.
bool InShape(Display* d, Window w, int x, int y) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
  bool inside = false;
  for (int i = 0; i < count; ++i)
    inside |= x >= rects[i].x && y >= rects[i].y && x < rects[i].x + rects[i].width && y < rects[i].y + rects[i].height;
  if (rects) XFree(rects);
  return inside;
}

// A shape goes out on the window system's own connection; another connection
// sees it only once the server has read that request, so ask until it has.
bool ShapeReaches(Display* d, Window w, int x, int y, bool inside) {
  // This tries up to 400 times at 10 ms. Pump lets the layer send its shape, and XSync makes the
  // round trip on the other connection before asking again.
  for (int i = 0; i < 400; ++i) {
    Pump();
    XSync(d, False);
    if (InShape(d, w, x, y) == inside) return true;
    poll(nullptr, 0, 10);
  }
  return false;
}

TEST(X11Compare, ColourKeyAndRegionShapeTheXWindow) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
  ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::X11));
  WNDCLASSEXW wc;
  wc.lpfnWndProc = KeyedProc;
  wc.lpszClassName = u"Keyed";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  // WS_EX_LAYERED is set because SetLayeredWindowAttributes is applied to this window right after.
  HWND hwnd = CreateWindowExW(WS_EX_LAYERED, u"Keyed", u"k", WS_POPUP | WS_VISIBLE, 200, 210, 100, 60, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  // With LWA_COLORKEY alone, the alpha argument of 0 is not used; only the magenta pixels are to
  // be cut out of the shape.
  ASSERT_TRUE(SetLayeredWindowAttributes(hwnd, RGB(255, 0, 255), 0, LWA_COLORKEY));
  for (int i = 0; i < 400 && !platform::IsShownByDisplay(hwnd); ++i) {
    Pump();
    poll(nullptr, 0, 10);
  }
  ASSERT_TRUE(platform::IsShownByDisplay(hwnd));
  Pump();
  Display* other = XOpenDisplay(display);
  ASSERT_TRUE(other);
  Window target = FindByGeometry(other, 200, 210, 100, 60);
  ASSERT_NE(target, 0u);
  // 10,10 lies in the magenta half and should be outside the shape, while 90,10 lies in the grey
  // half and should stay inside.
  EXPECT_TRUE(ShapeReaches(other, target, 10, 10, false)) << "keyed pixels are cut out";
  EXPECT_TRUE(InShape(other, target, 90, 10));
  // A window region limits the shape further.
  SetWindowRgn(hwnd, CreateRectRgn(60, 0, 100, 30), TRUE);
  // 55,10 is grey and so survives the key, but it lies outside the region, so it must be cut.
  // 70,10 is inside both the key shape and the region, and 70,40 is below the region's bottom edge
  // of 30.
  EXPECT_TRUE(ShapeReaches(other, target, 55, 10, false));
  EXPECT_TRUE(InShape(other, target, 70, 10));
  EXPECT_FALSE(InShape(other, target, 70, 40));
  XCloseDisplay(other);
  DestroyWindow(hwnd);
  Pump();
  platform::ShutdownWindowSystem();
}

// Only rcPaint is filled, the part that needs repainting, so a paint can never paint the whole
// window by itself.
LRESULT PlainProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_PAINT) return DefWindowProcW(hwnd, m, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  HBRUSH back = CreateSolidBrush(RGB(240, 236, 228));
  FillRect(dc, &ps.rcPaint, back);
  DeleteObject(back);
  EndPaint(hwnd, &ps);
  return 0;
}

// One drawing call on a window DC and the part of the window it may change.
struct DcDrawing {
  // This is the label that SCOPED_TRACE attaches to failures.
  const char* what;
  std::function<void(HDC)> draw;
  // reach is the bound that the reported damage must fit inside. Its right and bottom edges are
  // exclusive, and it is padded where a pen or outline can spill past the given coordinates.
  RECT reach;
};

// The window's damage as the server reports it to another client, each
// update's own rectangles (DamageReportRawRectangles): how much of the
// window was sent, and where.
struct DamageSeen {
  // pixels is the sum of the reported rectangles' areas, so overlapping reports are counted twice.
  // box is their union.
  long pixels = 0;
  RECT box{};
};
// TakeDamage collects damage events until quietMs of idle polling passes with none arriving. Each
// damage event resets the count. Other events are skipped without adding to or resetting it. With
// quietMs of 150, that means 30 empty 5 ms polls in a row.
DamageSeen TakeDamage(Display* d, int damageEvent, int quietMs) {
  DamageSeen seen;
  int quiet = 0;
  while (quiet < quietMs) {
    Pump();
    if (!XPending(d)) {
      poll(nullptr, 0, 5);
      quiet += 5;
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    // Extension event codes are offset by the base that XDamageQueryExtension returned.
    if (e.type != damageEvent + XDamageNotify) continue;
    const auto& n = reinterpret_cast<const XDamageNotifyEvent&>(e);
    // The width is widened to long so the product of two unsigned shorts is taken in long.
    seen.pixels += long(n.area.width) * n.area.height;
    const RECT r{n.area.x, n.area.y, n.area.x + n.area.width, n.area.y + n.area.height};
    // The box starts empty, so the first rectangle is taken as it is; later rectangles are merged
    // into it.
    if (IsRectEmpty(&seen.box))
      seen.box = r;
    else
      UnionRect(&seen.box, &seen.box, &r);
    quiet = 0;
  }
  return seen;
}

// A DC from GetDC sends the server the pixels drawn through it when it is
// released, and only those: a level bar redrawn ten times a second on a
// large window must not upload the window each time. Every kind of drawing
// call is counted, so none leaves stale pixels on the screen.
TEST(X11Compare, AWindowDcShowsWhatItDrewAndNoMore) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
  ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::X11));
  WNDCLASSEXW wc;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = u"Plain";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND hwnd =
      CreateWindowExW(0, u"Plain", u"p", WS_POPUP | WS_VISIBLE, 30, 40, 400, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  for (int i = 0; i < 400 && !platform::IsShownByDisplay(hwnd); ++i) {
    Pump();
    poll(nullptr, 0, 10);
  }
  ASSERT_TRUE(platform::IsShownByDisplay(hwnd));
  Display* other = XOpenDisplay(display);
  ASSERT_TRUE(other);
  Window target = FindByGeometry(other, 30, 40, 400, 300);
  ASSERT_NE(target, 0u);
  int damageEvent = 0, damageError = 0;
  // damageEvent becomes the base that TakeDamage needs to recognise notify events.
  ASSERT_TRUE(XDamageQueryExtension(other, &damageEvent, &damageError)) << "the server has no DAMAGE";
  // With raw rectangles, each update sends its own rectangle, rather than the server reporting
  // only once until the damage is reset.
  XDamageCreate(other, target, XDamageReportRawRectangles);
  // The sync makes sure the damage object exists on the server before any drawing is done.
  XSync(other, False);

  HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"宋体");
  // The memory DC holds a 40 by 40 red square with text on it. It is the source for the copied and
  // blended bitmaps below.
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP red = CreateCompatibleBitmap(mem, 40, 40);
  HGDIOBJ oldBitmap = SelectObject(mem, red);
  RECT square{0, 0, 40, 40};
  HBRUSH redBrush = CreateSolidBrush(RGB(220, 30, 30));
  FillRect(mem, &square, redBrush);
  DeleteObject(redBrush);
  // a text drawn before is drawn again from its line images
  HGDIOBJ oldMemFont = SelectObject(mem, font);
  SetBkMode(mem, TRANSPARENT);
  RECT memText{0, 0, 40, 40};
  DrawTextW(mem, u"已经上课", -1, &memText, DT_SINGLELINE | DT_NOCLIP);
  SelectObject(mem, oldMemFont);
  void* iconBits = nullptr;
  // The icon is 16 by 16 at 32 bits. Pixels whose index is a multiple of 3 (0, 3, 6, and so on)
  // are zero, and every other pixel gets the same fixed value.
  HBITMAP iconBitmap = CreateDIBSection32(16, 16, &iconBits);
  for (int i = 0; i < 16 * 16; ++i) static_cast<std::uint32_t*>(iconBits)[i] = i % 3 ? 0xFF2060C0u : 0;
  HIMAGELIST icons = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
  // The first image added to an empty list gets index 0, which ImageList_Draw uses below.
  ASSERT_EQ(ImageList_Add(icons, iconBitmap, nullptr), 0);

  const std::vector<DcDrawing> drawings = {
      {"a level bar",
       [](HDC dc) {
         RECT bar{200, 100, 296, 106};
         FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
       },
       {200, 100, 296, 106}},
      {"a text on its own background",
       [&](HDC dc) {
         HGDIOBJ old = SelectObject(dc, font);
         SetBkMode(dc, OPAQUE);
         SetBkColor(dc, RGB(255, 255, 200));
         TextOutW(dc, 20, 20, u"上课 12:34", 8);
         SelectObject(dc, old);
       },
       {10, 10, 200, 60}},
      {"a text drawn again from its line images",
       [&](HDC dc) {
         HGDIOBJ old = SelectObject(dc, font);
         SetBkMode(dc, TRANSPARENT);
         RECT r{20, 60, 200, 90};
         DrawTextW(dc, u"已经上课", -1, &r, DT_SINGLELINE);
         SelectObject(dc, old);
       },
       {20, 60, 200, 90}},
      {"a pixel", [](HDC dc) { SetPixel(dc, 300, 250, RGB(0, 0, 0)); }, {300, 250, 301, 251}},
      {"a wide line",
       [](HDC dc) {
         // The 3-pixel pen from 50,200 to 90,220 has a reach of 44 to 96 and 194 to 226, which
         // leaves a margin of 6 around the segment for the pen width and line caps.
         HPEN pen = CreatePen(PS_SOLID, 3, RGB(180, 30, 30));
         HGDIOBJ old = SelectObject(dc, pen);
         MoveToEx(dc, 50, 200, nullptr);
         LineTo(dc, 90, 220);
         SelectObject(dc, old);
         DeleteObject(pen);
       },
       {44, 194, 96, 226}},
      {"a dotted line",
       [](HDC dc) {
         HPEN pen = CreatePen(PS_DOT, 1, RGB(20, 40, 160));
         HGDIOBJ old = SelectObject(dc, pen);
         MoveToEx(dc, 10, 280, nullptr);
         LineTo(dc, 150, 280);
         SelectObject(dc, old);
         DeleteObject(pen);
       },
       {10, 279, 151, 282}},
      {"an ellipse",
       [](HDC dc) {
         HGDIOBJ old = SelectObject(dc, GetStockObject(GRAY_BRUSH));
         // The ellipse spans 100 to 160 by 110 to 150. Its reach adds one pixel on each side for
         // the outline.
         Ellipse(dc, 100, 110, 160, 150);
         SelectObject(dc, old);
       },
       {99, 109, 161, 151}},
      {"a copied bitmap", [&](HDC dc) { BitBlt(dc, 150, 160, 30, 20, mem, 0, 0, SRCCOPY); }, {150, 160, 180, 180}},
      {"a blended bitmap",
       [&](HDC dc) {
         BLENDFUNCTION bf{AC_SRC_OVER, 0, 128, 0};
         AlphaBlend(dc, 320, 40, 40, 40, mem, 0, 0, 40, 40, bf);
       },
       {320, 40, 360, 80}},
      {"a gradient",
       [](HDC dc) {
         TRIVERTEX v[2];
         // TRIVERTEX channels are 16 bits wide, and 0xFF00 puts 255 in the high byte. The fill
         // runs horizontally from red at x 220 to blue at x 300.
         v[0].x = 220, v[0].y = 200, v[0].Red = 0xFF00;
         v[1].x = 300, v[1].y = 240, v[1].Blue = 0xFF00;
         GRADIENT_RECT m{0, 1};
         // The single GRADIENT_RECT joins vertex 0 and vertex 1 into one rectangle.
         GradientFill(dc, v, 2, &m, 1, GRADIENT_FILL_RECT_H);
       },
       {220, 200, 300, 240}},
      {"an image list's picture",
       [&](HDC dc) { ImageList_Draw(icons, 0, dc, 360, 260, ILD_TRANSPARENT); },
       {360, 260, 376, 276}},
  };
  // The first paint's damage is drained with a longer quiet period, so that it is not blamed on
  // the first drawing.
  TakeDamage(other, damageEvent, 300);  // what the window's first paint sent
  for (const DcDrawing& d : drawings) {
    SCOPED_TRACE(d.what);
    HDC dc = GetDC(hwnd);
    ASSERT_TRUE(dc);
    d.draw(dc);
    // Releasing the DC is the point at which the drawn pixels are to be sent, so the damage is
    // collected only after it.
    ReleaseDC(hwnd, dc);
    const DamageSeen seen = TakeDamage(other, damageEvent, 150);
    // This catches an empty box. UnionRect with an empty rectangle returns the other one, so an
    // empty box would pass the check below.
    EXPECT_GT(seen.pixels, 0) << "nothing reached the server";
    RECT within;
    // The box is inside the reach exactly when their union equals the reach. For example, a box of
    // 200,100 to 296,106 passes for the level bar, but 0,0 to 400,300 (the whole window) fails.
    UnionRect(&within, &seen.box, &d.reach);
    EXPECT_TRUE(EqualRect(&within, &d.reach))
        << "sent " << seen.box.left << "," << seen.box.top << " to " << seen.box.right << "," << seen.box.bottom;
    // what the server shows is all that was drawn
    platform::Image drawn, shown;
    // The whole window is compared, not just the reach, so stale pixels anywhere are caught.
    ASSERT_TRUE(platform::SnapshotWindow(hwnd, &drawn));
    ASSERT_TRUE(platform::SnapshotFromDisplay(hwnd, &shown));
    ASSERT_EQ(shown.Width(), drawn.Width());
    ASSERT_EQ(shown.Height(), drawn.Height());
    int stale = 0;
    for (int y = 0; y < shown.Height(); ++y)
      for (int x = 0; x < shown.Width(); ++x) stale += shown.Row(y)[x] != drawn.Row(y)[x];
    EXPECT_EQ(stale, 0);
  }
  ImageList_Destroy(icons);
  DeleteObject(iconBitmap);
  // The original bitmap goes back into the memory DC before the red bitmap is deleted, since a
  // selected bitmap cannot be deleted.
  SelectObject(mem, oldBitmap);
  DeleteObject(red);
  DeleteDC(mem);
  DeleteObject(font);
  XCloseDisplay(other);
  DestroyWindow(hwnd);
  Pump();
  platform::ShutdownWindowSystem();
}

// A second client of the same server, standing for another program.
bool g_refused = false;
// RecordRefusal is the error handler. It notes BadAccess, which the server returns when a key
// combination is already grabbed by another client; other errors are ignored.
int RecordRefusal(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) g_refused = true;
  return 0;
}
bool OtherClientGrabs(Display* other, KeyCode code, unsigned mask) {
  // The first sync delivers any earlier errors to the previous handler. XGrabKey's error arrives
  // only after the second sync's round trip. A grab that succeeds stays held by the other client
  // for the rest of the test.
  XSync(other, 0);
  g_refused = false;
  XErrorHandler previous = XSetErrorHandler(RecordRefusal);
  XGrabKey(other, code, mask, DefaultRootWindow(other), 0, GrabModeAsync, GrabModeAsync);
  XSync(other, 0);
  XSetErrorHandler(previous);
  return !g_refused;
}

// g_hotKeys counts WM_HOTKEY messages, and g_hotKeyId keeps the id from the last one.
int g_hotKeys = 0;
WPARAM g_hotKeyId = 0;
LRESULT HotKeyProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_HOTKEY) {
    ++g_hotKeys;
    g_hotKeyId = w;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

TEST(X11Compare, HotKeysAreGrabbedOnTheWholeDisplay) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
  ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::X11));
  WNDCLASSEXW wc;
  wc.lpfnWndProc = HotKeyProc;
  wc.lpszClassName = u"HotKeyTest";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, u"HotKeyTest", u"k", WS_POPUP | WS_VISIBLE, 10, 10, 40, 40, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_TRUE(hwnd);
  Display* other = XOpenDisplay(display);
  ASSERT_NE(other, nullptr);
  const Window root = DefaultRootWindow(other);
  const KeyCode k = XKeysymToKeycode(other, XK_k), j = XKeysymToKeycode(other, XK_j);

  ASSERT_TRUE(RegisterHotKey(hwnd, 7, MOD_CONTROL, 'K'));
  // A refused grab means the layer already holds Control+K on the root window. The second check
  // shows it also holds the combination with Lock added.
  EXPECT_FALSE(OtherClientGrabs(other, k, ControlMask)) << "the key is ours";
  EXPECT_FALSE(OtherClientGrabs(other, k, ControlMask | LockMask)) << "also with Caps Lock on";
  // The server reports the grabbed press on the root window.
  XEvent e{};
  e.xkey.type = KeyPress;
  e.xkey.display = other;
  e.xkey.window = root;
  e.xkey.root = root;
  // The state carries Mod2Mask next to Control, and the test still expects one hot key.
  e.xkey.state = ControlMask | Mod2Mask;
  e.xkey.keycode = k;
  e.xkey.same_screen = 1;
  Window top = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(other, root, &top, &parent, &children, &count);
  // The press is sent, without propagation, to every top-level window of the root, so whichever
  // window the layer reads receives it.
  for (unsigned i = 0; i < count; ++i) XSendEvent(other, children[i], 0, KeyPressMask, &e);
  if (children) XFree(children);
  XFlush(other);
  // The loop waits at most 200 rounds of 5 ms and stops at the first hot key.
  for (int i = 0; i < 200 && g_hotKeys == 0; ++i) {
    Pump();
    poll(nullptr, 0, 5);
  }
  EXPECT_EQ(g_hotKeys, 1);
  EXPECT_EQ(g_hotKeyId, 7u);

  // Given back, another program may take it; one it holds cannot be ours.
  EXPECT_TRUE(UnregisterHotKey(hwnd, 7));
  // Once unregistered, Control+K can be taken by the other client, which now keeps it.
  EXPECT_TRUE(OtherClientGrabs(other, k, ControlMask));
  ASSERT_TRUE(OtherClientGrabs(other, j, ControlMask | ShiftMask));
  // The other client holds Control+Shift+J, so registering it fails. Control+J alone is a
  // different grab and succeeds as id 9.
  EXPECT_FALSE(RegisterHotKey(hwnd, 8, MOD_CONTROL | MOD_SHIFT, 'J'));
  EXPECT_TRUE(RegisterHotKey(hwnd, 9, MOD_CONTROL, 'J'));
  // A destroyed window's hot keys go back to the display.
  DestroyWindow(hwnd);
  Pump();
  // Destroying the window without UnregisterHotKey must still release id 9's Control+J, so the
  // other client's grab now succeeds.
  EXPECT_TRUE(OtherClientGrabs(other, j, ControlMask));
  XCloseDisplay(other);
  platform::ShutdownWindowSystem();
}

}  // namespace
