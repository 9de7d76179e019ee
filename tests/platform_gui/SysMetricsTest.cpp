// System colours and metrics, and notifications from controls: sent to the
// parent with the control's identity, reflected back to the control only.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/GuiSystem.h"
#include "platform/widgets/Menu.h"
#include "platform/gui/SysMetrics.h"

namespace {

// One message as Proc saw it: the window it reached and its arguments, so a test can check who
// received a notification and with which id.
struct Heard {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Shared by Proc and the tests; cleared in SetUp and between phases, so each size check counts
// only the messages of that phase.
std::vector<Heard> g_heard;

// Notifications and the reflected OCM_ messages are recorded and answered with distinct values, so
// a return value tells which side handled them. WM_COMMAND and WM_DRAWITEM go through
// platform::ReflectNotification first and are recorded as the parent's own only when it declines
// them.
LRESULT Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY || m >= OCM__BASE) {
    g_heard.push_back(Heard{hwnd, m, w, l});
    // Example: SendNotify from the child reaches the parent as WM_NOTIFY and returns 7; the same
    // record reflected reaches the child as OCM_NOTIFY and returns 42.
    return m == OCM_NOTIFY ? 42 : 7;
  }
  if (m == WM_COMMAND || m == WM_DRAWITEM) {
    LRESULT r = 0;
    // When reflection takes the message, the control's answer left in r is returned and no parent
    // entry is recorded; the control's own OCM_ entry comes from the branch above.
    if (platform::ReflectNotification(hwnd, m, w, l, &r)) return r;
    g_heard.push_back(Heard{hwnd, m, w, l});
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

class SysMetricsTest : public ::testing::Test {
 protected:
  // The screen size is set before InitWindowSystem, which is why SM_CXSCREEN reads 1024 later. The
  // class is registered once per process: a later suite finding it already registered returns
  // early.
  static void SetUpTestSuite() {
    platform::SetHeadlessScreenSize(1024, 768);
    ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::Headless));
    WNDCLASSEXW wc;
    if (GetClassInfoExW(nullptr, u"NotifyTest", &wc)) return;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"NotifyTest";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void SetUp() override {
    g_heard.clear();
    parent_ = CreateWindowExW(0, u"NotifyTest", u"p", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // The HMENU argument of a child window is its id, 1002, which later appears as wParam and
    // idFrom.
    child_ = CreateWindowExW(0, u"NotifyTest", u"c", WS_CHILD, 0, 0, 10, 10, parent_,
                             reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(1002)), nullptr, nullptr);
    // A top-level popup unrelated to parent_, used as the sender named in a forged record.
    stranger_ = CreateWindowExW(0, u"NotifyTest", u"s", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(stranger_);
    // child_ is not destroyed on its own: destroying parent_ destroys its child windows.
    DestroyWindow(parent_);
  }
  HWND parent_, child_, stranger_;
};

TEST_F(SysMetricsTest, NotificationCarriesTheSenderAndIsReflectedOnlyToAChild) {
  NMHDR h;
  h.code = NM_RCLICK;
  // SendNotify fills hwndFrom and idFrom from the child and sends WM_NOTIFY to its parent with the
  // id in wParam; 7 shows the parent's branch of Proc answered.
  EXPECT_EQ(SendNotify(child_, &h), 7);
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].hwnd, parent_);
  EXPECT_EQ(g_heard[0].message, WM_NOTIFY);
  EXPECT_EQ(g_heard[0].wParam, 1002u);
  EXPECT_EQ(h.hwndFrom, child_);
  EXPECT_EQ(h.idFrom, 1002u);

  // The parent hands it back to the control that sent it, and returns its answer.
  g_heard.clear();
  LRESULT r = 0;
  ASSERT_TRUE(platform::ReflectNotification(parent_, WM_NOTIFY, 1002, reinterpret_cast<LPARAM>(&h), &r));
  EXPECT_EQ(r, 42);
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].hwnd, child_);
  EXPECT_EQ(g_heard[0].message, OCM_NOTIFY);

  // A record naming a window that is not the parent's child reaches nobody.
  g_heard.clear();
  NMHDR forged;
  forged.hwndFrom = stranger_;
  // stranger_ is not a child of parent_, so reflection declines and neither window records
  // anything.
  EXPECT_FALSE(platform::ReflectNotification(parent_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&forged), &r));
  EXPECT_TRUE(g_heard.empty());

  // Commands from menus (no window) stay with the parent; from a control they are reflected.
  SendMessageW(parent_, WM_COMMAND, 1001, 0);
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].message, WM_COMMAND);
  g_heard.clear();
  SendMessageW(parent_, WM_COMMAND, MAKEWPARAM(1002, 0), reinterpret_cast<LPARAM>(child_));
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].message, OCM_COMMAND);
  // An owner-drawn menu item is the parent's own business.
  g_heard.clear();
  DRAWITEMSTRUCT dis;
  // ODT_MENU keeps the message with the parent even though hwndItem names a child window.
  dis.CtlType = ODT_MENU;
  dis.hwndItem = child_;
  SendMessageW(parent_, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].message, WM_DRAWITEM);
}

TEST_F(SysMetricsTest, ColoursBrushesMetricsAndTheMenuFont) {
  EXPECT_NE(GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_WINDOW)) << "selection must show";
  EXPECT_NE(GetSysColor(COLOR_MENUTEXT), GetSysColor(COLOR_MENU));
  EXPECT_NE(GetSysColor(COLOR_GRAYTEXT), GetSysColor(COLOR_MENUTEXT));
  // An index outside the colour table gives no brush.
  EXPECT_EQ(GetSysColorBrush(99), nullptr);
  HBRUSH b = GetSysColorBrush(COLOR_BTNFACE);
  ASSERT_TRUE(b);
  // The brush is used after this call, so FillRect below checks the stock brush outlived
  // DeleteObject.
  DeleteObject(b);  // callers sometimes delete it: it must survive
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 4, 4);
  SelectObject(dc, bmp);
  RECT r{0, 0, 4, 4};
  EXPECT_EQ(FillRect(dc, &r, b), 1);
  // Reading back a pixel of the filled 4 x 4 bitmap shows the brush paints exactly the
  // COLOR_BTNFACE colour.
  EXPECT_EQ(GetPixel(dc, 1, 1), GetSysColor(COLOR_BTNFACE));
  DeleteDC(dc);
  DeleteObject(bmp);

  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_GT(GetSystemMetrics(SM_CYMENU), 16);
  EXPECT_GT(GetSystemMetrics(SM_CXMENUCHECK), 8);
  EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL));

  NONCLIENTMETRICSW ncm;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0));
  // A negative lfHeight gives the character height rather than the cell height.
  EXPECT_LT(ncm.lfMenuFont.lfHeight, 0);
  EXPECT_EQ(std::u16string(ncm.lfMenuFont.lfFaceName), u"微软雅黑");
  EXPECT_EQ(ncm.iScrollWidth, GetSystemMetrics(SM_CXVSCROLL));
  // The older, shorter record is filled as far as it goes; one shorter still is refused.
  NONCLIENTMETRICSW older;
  // Sizing the record to end just before iPaddedBorderWidth gives the shorter layout; the sentinel
  // 12345 shows whether anything was written past it.
  older.cbSize = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
  older.iPaddedBorderWidth = 12345;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, older.cbSize, &older, 0));
  EXPECT_EQ(older.iPaddedBorderWidth, 12345) << "nothing written past the caller's size";
  EXPECT_EQ(older.cbSize, offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth));
  NONCLIENTMETRICSW tiny;
  tiny.cbSize = 8;
  // At 8 bytes the record is shorter even than the older layout, so the call fails.
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 8, &tiny, 0));
  UINT lines = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  EXPECT_EQ(lines, 3u);
}

}  // namespace
