// The frame of child windows: the client area a window answers to
// WM_NCCALCSIZE is what client coordinates, client DCs, mouse messages and
// child positions are measured from; the frame gets WM_NCPAINT and HTBORDER.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/gfx/GdiObjects.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/gui/Window.h"

namespace {

// What the framed test window answers to WM_NCCALCSIZE: left, top, right,
// bottom insets.
RECT g_inset{3, 10, 4, 5};
// Holds every message that Logged() accepts for windows of the Framed class, in arrival order.
// Count() and the order checks read it, and each test clears it before the action whose messages
// it counts.
std::vector<MSG> g_log;

bool Logged(UINT m) {
  return m == WM_NCCALCSIZE || m == WM_NCPAINT || m == WM_PAINT || m == WM_SIZE || m == WM_LBUTTONDOWN ||
         m == WM_NCLBUTTONDOWN;
}

// The WM_NCCALCSIZE branch shrinks the proposed rectangle by g_inset. For the 100x80 window from
// MakeFramed with insets {3,10,4,5}, this gives a 93x65 client area that starts 3 px right and 10
// px down.
LRESULT FramedProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (Logged(m)) g_log.push_back(MSG{hwnd, m, w, l, 0, {}});
  if (m == WM_NCCALCSIZE) {
    auto* r = reinterpret_cast<RECT*>(l);
    r->left += g_inset.left;
    r->top += g_inset.top;
    r->right -= g_inset.right;
    r->bottom -= g_inset.bottom;
    return 0;
  }
  if (m == WM_NCPAINT) {
    // The whole window in green; the client area is painted over it.
    HDC dc = GetWindowDC(hwnd);
    RECT r;
    GetWindowRect(hwnd, &r);
    // GetWindowRect gives screen coordinates, but the window DC starts at the window's own corner,
    // so the rectangle is moved to (0,0) before filling.
    OffsetRect(&r, -r.left, -r.top);
    HBRUSH b = CreateSolidBrush(RGB(0, 200, 0));
    FillRect(dc, &r, b);
    DeleteObject(b);
    ReleaseDC(hwnd, dc);
    return 0;
  }
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH b = CreateSolidBrush(RGB(200, 0, 0));
    FillRect(dc, &r, b);
    DeleteObject(b);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// Dispatches queued messages until PeekMessage finds none, so paints and injected input are
// handled before the next check.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

size_t Count(HWND hwnd, UINT message) {
  return static_cast<size_t>(
      std::count_if(g_log.begin(), g_log.end(), [&](const MSG& m) { return m.hwnd == hwnd && m.message == message; }));
}

// Pixels read as alpha, red, green, blue bytes. For example, the RGB(0,200,0) frame brush reads
// back with 0xC8 in the green byte.
constexpr std::uint32_t kGreen = 0xFF00C800u, kRed = 0xFFC80000u, kWhite = 0xFFFFFFFFu;

class NonClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::SetHeadlessScreenSize(800, 600);
    ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::Headless));
    WNDCLASSEXW wc;
    wc.lpfnWndProc = FramedProc;
    wc.lpszClassName = u"Framed";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    WNDCLASSEXW plain;
    plain.lpfnWndProc = DefWindowProcW;
    plain.lpszClassName = u"PlainChild";
    plain.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    ASSERT_NE(RegisterClassExW(&plain), 0);
  }
  // g_inset is reset because one test changes it. The pointer is parked at (790,590), outside the
  // top window at (100,100)-(400,300), so no stray mouse message reaches the windows under test.
  void SetUp() override {
    g_inset = RECT{3, 10, 4, 5};
    platform::InjectMouseMove(790, 590);
    top_ = CreateWindowExW(0, u"PlainChild", u"top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 300, 200,
                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(top_);
    g_log.clear();
  }
  void TearDown() override {
    DestroyWindow(top_);
    Pump();
  }
  // Places the child at (20,30) inside top_, so its window rectangle starts at screen (120,130).
  HWND MakeFramed() {
    HWND h =
        CreateWindowExW(0, u"Framed", u"", WS_CHILD | WS_VISIBLE, 20, 30, 100, 80, top_, nullptr, nullptr, nullptr);
    EXPECT_TRUE(h);
    return h;
  }
  HWND top_ = nullptr;
};

// A plain border takes 1 px and a client edge 2 px, but both together still take only 2 px.
TEST_F(NonClientTest, DefaultFramesOfChildrenFollowTheirStyles) {
  struct Case {
    const char* name;
    DWORD style, exStyle;
    int inset;
  } cases[] = {
      {"no frame", 0, 0, 0},
      {"border", WS_BORDER, 0, 1},
      {"client edge", 0, WS_EX_CLIENTEDGE, 2},
      {"both", WS_BORDER, WS_EX_CLIENTEDGE, 2},
  };
  for (const Case& c : cases) {
    HWND h = CreateWindowExW(c.exStyle, u"PlainChild", u"", WS_CHILD | WS_VISIBLE | c.style, 10, 20, 50, 40, top_,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(h) << c.name;
    RECT client;
    ASSERT_TRUE(GetClientRect(h, &client));
    EXPECT_EQ(client.right, 50 - 2 * c.inset) << c.name;
    EXPECT_EQ(client.bottom, 40 - 2 * c.inset) << c.name;
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    EXPECT_EQ(origin.x, 100 + 10 + c.inset) << c.name;
    EXPECT_EQ(origin.y, 100 + 20 + c.inset) << c.name;
    Pump();
    platform::Image shot;
    ASSERT_TRUE(platform::SnapshotWindow(h, &shot));
    // Only a window with a frame has a pixel outside its client area, so this check is skipped for
    // the frameless case.
    if (c.inset) {
      EXPECT_EQ(shot.Row(0)[0], platform::PixelFromColor(RGB(200, 208, 218))) << c.name;
    }
    // Row(inset)[inset] is the first pixel of the client area.
    EXPECT_EQ(shot.Row(c.inset)[c.inset], kWhite) << c.name << ": the class brush fills the client area";
    // Screen point (110,120) is the child's top-left corner (100+10, 100+20), so it lies on the
    // frame whenever there is one.
    LRESULT hit = SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(110, 120));
    EXPECT_EQ(hit, c.inset ? HTBORDER : HTCLIENT) << c.name;
    DestroyWindow(h);
  }
  // Top-level windows stay undecorated whatever their style says.
  HWND popup = CreateWindowExW(WS_EX_CLIENTEDGE, u"PlainChild", u"", WS_POPUP | WS_BORDER, 0, 0, 50, 40, nullptr,
                               nullptr, nullptr, nullptr);
  RECT r;
  GetClientRect(popup, &r);
  // A width of 50 means neither WS_BORDER nor WS_EX_CLIENTEDGE took any pixels from the popup.
  EXPECT_EQ(r.right, 50);
  DestroyWindow(popup);
}

TEST_F(NonClientTest, ClientCoordinatesDcsAndChildrenFollowTheInset) {
  HWND h = MakeFramed();
  ASSERT_EQ(Count(h, WM_NCCALCSIZE), 1u) << "asked once at creation";
  RECT client;
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, 100 - 3 - 4);
  EXPECT_EQ(client.bottom, 80 - 10 - 5);
  auto size = std::find_if(g_log.begin(), g_log.end(), [&](const MSG& m) { return m.message == WM_SIZE; });
  ASSERT_NE(size, g_log.end());
  // The expected size is 93 = 100-3-4 wide and 65 = 80-10-5 high.
  EXPECT_EQ(size->lParam, MAKELPARAM(93, 65)) << "WM_SIZE gives the client size";
  RECT wr;
  GetWindowRect(h, &wr);
  EXPECT_EQ(wr.left, 120);
  EXPECT_EQ(wr.right, 220);

  // A grandchild at (0,0) sits at the client origin, and its window rect
  // maps back to (0,0) in the parent's client coordinates.
  HWND inner =
      CreateWindowExW(0, u"PlainChild", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, h, nullptr, nullptr, nullptr);
  RECT ir;
  GetWindowRect(inner, &ir);
  // The grandchild's corner is 123 = 120+3 across and 140 = 130+10 down, which is the framed
  // window's client origin.
  EXPECT_EQ(ir.left, 123);
  EXPECT_EQ(ir.top, 140);
  POINT p{ir.left, ir.top};
  ScreenToClient(h, &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(WindowFromPoint(POINT{125, 142}), inner);
  // Point (121,131) falls in the left and top insets of h, which span screen x 120..122 and y
  // 130..139.
  EXPECT_EQ(WindowFromPoint(POINT{121, 131}), h) << "the frame covers nothing of the children";
  DestroyWindow(inner);

  // Paint: the frame is green (WM_NCPAINT), the client red (WM_PAINT).
  Pump();
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(h, &shot));
  // The top inset is 10 rows, so row 9 is the last frame row and (row 10, column 3) is the first
  // client pixel. The last client pixel is (74,95), because 10+65-1 = 74 and 3+93-1 = 95. Row 75
  // and column 96 belong to the bottom and right frame.
  EXPECT_EQ(shot.Row(0)[0], kGreen);
  EXPECT_EQ(shot.Row(9)[50], kGreen);
  EXPECT_EQ(shot.Row(10)[3], kRed);
  EXPECT_EQ(shot.Row(74)[95], kRed);
  EXPECT_EQ(shot.Row(75)[95], kGreen);
  EXPECT_EQ(shot.Row(40)[96], kGreen);

  // A client DC draws from the client origin and is clipped to it.
  HDC dc = GetDC(h);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 200));
  // The fill spans well past the window, so only the clipping to the client area keeps it inside.
  // The blue lands at (10,3), while the frame pixels just above and just left of it stay green.
  RECT everything{-20, -20, 200, 200};
  FillRect(dc, &everything, blue);
  DeleteObject(blue);
  ReleaseDC(h, dc);
  ASSERT_TRUE(platform::SnapshotWindow(h, &shot));
  EXPECT_EQ(shot.Row(10)[3], 0xFF0000C8u);
  EXPECT_EQ(shot.Row(9)[3], kGreen);
  EXPECT_EQ(shot.Row(10)[2], kGreen);

  // Mouse: client coordinates inside, HTBORDER and screen ones on the frame.
  g_log.clear();
  // Screen (130,149) is client point (7,9), since the client origin is at (123,140).
  platform::InjectMouseMove(120 + 3 + 7, 130 + 10 + 9);
  platform::InjectMouseButton(0, true);
  platform::InjectMouseButton(0, false);
  platform::InjectMouseMove(121, 131);
  platform::InjectMouseButton(0, true);
  platform::InjectMouseButton(0, false);
  Pump();
  ASSERT_EQ(Count(h, WM_LBUTTONDOWN), 1u);
  ASSERT_EQ(Count(h, WM_NCLBUTTONDOWN), 1u);
  for (const MSG& m : g_log) {
    if (m.message == WM_LBUTTONDOWN) {
      EXPECT_EQ(m.lParam, MAKELPARAM(7, 9));
    }
    if (m.message == WM_NCLBUTTONDOWN) {
      EXPECT_EQ(m.wParam, static_cast<WPARAM>(HTBORDER));
      // For a frame click, lParam carries screen coordinates, not client ones.
      EXPECT_EQ(m.lParam, MAKELPARAM(121, 131));
    }
  }
}

TEST_F(NonClientTest, FrameIsAskedAgainAndRepaintedWhenItChanges) {
  HWND h = MakeFramed();
  Pump();
  // Creating the window and pumping once paints the frame exactly once.
  EXPECT_EQ(Count(h, WM_NCPAINT), 1u);
  // The paint pass draws the frame before the client area.
  auto nc = std::find_if(g_log.begin(), g_log.end(), [&](const MSG& m) { return m.message == WM_NCPAINT; });
  auto paint = std::find_if(g_log.begin(), g_log.end(), [&](const MSG& m) { return m.message == WM_PAINT; });
  // g_log keeps arrival order, so the earlier iterator is the message that came first.
  EXPECT_LT(nc, paint);

  // Each step gives the number of WM_NCCALCSIZE and WM_NCPAINT messages its action should cause.
  // Invalidating part of the client area leaves the frame alone. Invalidating the whole window,
  // redrawing with RDW_FRAME or moving the window repaints the frame without asking for new
  // insets. Resizing and SWP_FRAMECHANGED ask again.
  struct Step {
    const char* name;
    void (*act)(HWND);
    size_t calcs, ncPaints;
  } steps[] = {
      {"client part invalidated",
       [](HWND w) {
         RECT r{0, 0, 5, 5};
         InvalidateRect(w, &r, TRUE);
       },
       0, 0},
      {"whole window invalidated", [](HWND w) { InvalidateRect(w, nullptr, TRUE); }, 0, 1},
      {"frame redrawn", [](HWND w) { RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME); }, 0, 1},
      {"moved", [](HWND w) { SetWindowPos(w, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, 0, 1},
      {"resized", [](HWND w) { SetWindowPos(w, nullptr, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER); }, 1, 1},
      {"frame changed",
       [](HWND w) {
         // With an inset of 1 on each side, the 120x90 size set by the earlier step gives the
         // 118x88 client area checked below.
         g_inset = RECT{1, 1, 1, 1};
         SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
       },
       1, 1},
  };
  for (const Step& s : steps) {
    g_log.clear();
    s.act(h);
    Pump();
    EXPECT_EQ(Count(h, WM_NCCALCSIZE), s.calcs) << s.name;
    EXPECT_EQ(Count(h, WM_NCPAINT), s.ncPaints) << s.name;
  }
  RECT client;
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, 118) << "the new inset holds after SWP_FRAMECHANGED";
  EXPECT_EQ(client.bottom, 88);
  // An answer outside the window is kept inside it.
  g_inset = RECT{-50, -50, 500, 500};
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, 0);
  EXPECT_EQ(client.bottom, 0);
}

}  // namespace
