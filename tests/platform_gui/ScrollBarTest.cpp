// Window scroll bars on the headless back end: clamping of range, page and
// position, the frame area they take, the messages presses and drags send,
// auto-repeat on the manual clock, and ScrollWindowEx.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/ScrollBar.h"
#include "platform/gui/SysMetrics.h"

namespace {

using platform::MessageClock;

// One record per WM_VSCROLL or WM_HSCROLL the view receives: which bar, the request code from the
// low word, the position from the high word and the manual clock time on arrival.
struct Scrolled {
  bool vertical;
  WORD code;
  int pos;
  std::uint64_t time;
};
// g_mutex and g_changed cover only g_scrolls. Each push notifies, so the helper thread in the
// repeat test can wait until a given count of messages has arrived.
std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<Scrolled> g_scrolls;
std::vector<SIZE> g_sizes;
bool g_follow = true;  // the window moves its position as a real view would

// Both the popup and the view use this procedure. Scroll messages are recorded. While g_follow is
// set, they are also turned into a new position: line codes step by 1, page codes by nPage, and a
// thumb track jumps to nTrackPos. Any other code, such as SB_ENDSCROLL or SB_THUMBPOSITION, leaves
// the position as it is.
LRESULT ViewProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_VSCROLL || m == WM_HSCROLL) {
    EXPECT_EQ(l, 0) << "window bars send no control handle";
    const int bar = m == WM_VSCROLL ? SB_VERT : SB_HORZ;
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    // The info is read before anything changes, so nPos is the current position and nTrackPos
    // holds the value of a drag in progress.
    GetScrollInfo(hwnd, bar, &si);
    if (g_follow) {
      int pos = si.nPos;
      switch (LOWORD(w)) {
        case SB_LINEDOWN:
          pos += 1;
          break;
        case SB_LINEUP:
          pos -= 1;
          break;
        case SB_PAGEDOWN:
          pos += static_cast<int>(si.nPage);
          break;
        case SB_PAGEUP:
          pos -= static_cast<int>(si.nPage);
          break;
        case SB_THUMBTRACK:
          pos = si.nTrackPos;
          break;
        default:
          break;
      }
      // This runs even for codes that did not move the position. SetScrollPos clamps the value, so
      // SB_LINEUP at 0 asks for -1 and the position stays 0, as UpArrowAtTheTopStays expects.
      SetScrollPos(hwnd, bar, pos, TRUE);
    }
    std::lock_guard lock(g_mutex);
    // The high word goes through short so that a negative position keeps its sign.
    g_scrolls.push_back(
        Scrolled{m == WM_VSCROLL, LOWORD(w), static_cast<int>(static_cast<short>(HIWORD(w))), MessageClock::Now()});
    g_changed.notify_all();
    return 0;
  }
  // For WM_SIZE, lParam carries the new client width in the low word and the height in the high
  // word. The frame test reads the width from here after hiding the bar.
  if (m == WM_SIZE) g_sizes.push_back(SIZE{LOWORD(static_cast<WPARAM>(l)), HIWORD(static_cast<WPARAM>(l))});
  // Filling with white gives the snapshots a known background. The ScrollWindowEx test checks for
  // 0xFFFFFF in the rows the red band has left.
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// Dispatches every queued message until none is left, so each injected mouse event has produced
// its scroll messages before the assertions run.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Copies the codes under the lock, so callers get a snapshot rather than the shared vector.
std::vector<WORD> Codes() {
  std::lock_guard lock(g_mutex);
  std::vector<WORD> out;
  for (auto& s : g_scrolls) out.push_back(s.code);
  return out;
}

// Each test gets a 400 x 300 popup at (100, 100) and a view at (10, 10) inside it. The view's
// screen origin is therefore (110, 110), which Bar and the press cases add to their offsets.
class ScrollBarTest : public ::testing::Test {
 protected:
  // ScrollClampTest and ScrollPressTest derive from this fixture, so this runs once per suite. The
  // early return keeps a later suite from registering ScrollView a second time.
  static void SetUpTestSuite() {
    platform::SetHeadlessScreenSize(800, 600);
    ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::Headless));
    WNDCLASSEXW wc;
    if (GetClassInfoExW(nullptr, u"ScrollView", &wc)) return;
    wc.lpfnWndProc = ViewProc;
    wc.lpszClassName = u"ScrollView";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void SetUp() override {
    // The manual clock starts at 300000, and only Advance moves it. The double-click spacing and
    // the repeat timing below therefore depend on nothing but the test's own steps.
    MessageClock::UseManual(300000);
    g_scrolls.clear();
    g_sizes.clear();
    g_follow = true;
    top_ = CreateWindowExW(0, u"ScrollView", u"top", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                           nullptr, nullptr);
    // The view sits at (10, 10) in its parent, 200 x 217 with a vertical bar.
    view_ = CreateWindowExW(0, u"ScrollView", u"view", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 10, 10, 200, 217, top_,
                            nullptr, nullptr, nullptr);
    ASSERT_TRUE(view_);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = 999;
    si.nPage = 100;
    // A range of 0..999 with a page of 100 allows positions 0..900, because the last page starts
    // at 999 - 100 + 1.
    SetScrollInfo(view_, SB_VERT, &si, TRUE);
    Pump();
    // Cleared after the pump, so a test sees only the sizes its own steps cause.
    g_sizes.clear();
  }
  void TearDown() override {
    DestroyWindow(top_);
    Pump();
    MessageClock::UseReal();
  }
  // Screen point of a spot on the vertical bar, `y` from the bar's top.
  POINT Bar(int y) { return POINT{110 + 200 - 8, 110 + y}; }
  void Press(POINT p) {
    platform::InjectMouseMove(p.x, p.y);
    platform::InjectMouseButton(0, true);
  }
  void Release() { platform::InjectMouseButton(0, false); }
  HWND top_ = nullptr;
  HWND view_ = nullptr;
};

// One SetScrollInfo call with its expected outcome. expectPage is the page after it is cut to the
// range size (max - min + 1). expectPos lies in [min, max - page + 1]. visible says whether
// WS_VSCROLL remains.
struct ClampCase {
  const char* name;
  int min, max;
  UINT page;
  int pos;
  UINT expectPage;
  int expectPos;
  bool visible;
};
void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.name; }

class ScrollClampTest : public ScrollBarTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(ScrollClampTest, RangePageAndPositionAreClamped) {
  const ClampCase& k = GetParam();
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = k.min;
  si.nMax = k.max;
  si.nPage = k.page;
  si.nPos = k.pos;
  // SetScrollInfo returns the position after clamping, not the one asked for.
  EXPECT_EQ(SetScrollInfo(view_, SB_VERT, &si, TRUE), k.expectPos);
  SCROLLINFO got;
  got.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(view_, SB_VERT, &got));
  EXPECT_EQ(got.nPage, k.expectPage);
  EXPECT_EQ(got.nPos, k.expectPos);
  // With no drag under way, the track position equals the position.
  EXPECT_EQ(got.nTrackPos, k.expectPos);
  EXPECT_EQ((GetWindowLongPtrW(view_, GWL_STYLE) & WS_VSCROLL) != 0, k.visible);
  // A later position alone is clamped the same way.
  EXPECT_EQ(SetScrollPos(view_, SB_VERT, k.max + 50, FALSE), k.expectPos) << "the previous position";
  // Asking for max + 50 lands on the last page start. For example, max 100 and page 10 give 100 -
  // 9 = 91, and page 0 gives 100 itself.
  EXPECT_EQ(GetScrollPos(view_, SB_VERT), k.max - std::max<int>(static_cast<int>(k.expectPage) - 1, 0));
}

// Worked cases: NegativeRange, -50..50 with page 25, has its last page start at 50 - 25 + 1 = 26,
// so 40 becomes 26. In PageLargerThanRange, page 200 is cut to the range size 101 and then covers
// everything. PageExactlyTheRange has 0..99 with page 100, which also covers everything.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollClampTest,
    ::testing::Values(ClampCase{"Inside", 0, 100, 0, 50, 0, 50, true},
                      ClampCase{"PastTheEnd", 0, 100, 0, 150, 0, 100, true},
                      ClampCase{"LastPageStartsAtMaxMinusPagePlusOne", 0, 100, 10, 95, 10, 91, true},
                      ClampCase{"BeforeTheStart", 0, 100, 10, -5, 10, 0, true},
                      ClampCase{"PageLargerThanRangeIsCutAndHidesTheBar", 0, 100, 200, 50, 101, 0, false},
                      ClampCase{"PageExactlyTheRangeHidesTheBar", 0, 99, 100, 10, 100, 0, false},
                      ClampCase{"NegativeRange", -50, 50, 25, 40, 25, 26, true},
                      ClampCase{"EmptyRangeHidesTheBar", 0, 0, 0, 7, 0, 0, false},
                      ClampCase{"OffsetRange", 10, 20, 0, 5, 0, 10, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The bar takes SM_CXVSCROLL from the client width. A page of 100 over the range 0..50 covers the
// whole range, so the bar is hidden and WM_SIZE reports the full 200.
TEST_F(ScrollBarTest, BarTakesTheFrameAndComesAndGoesWithTheRange) {
  RECT c;
  GetClientRect(view_, &c);
  EXPECT_EQ(c.right, 200 - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(c.bottom, 217);
  // Nothing to scroll: the bar goes, the client area grows and the view hears of it.
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE;
  si.nMax = 50;
  si.nPage = 100;
  SetScrollInfo(view_, SB_VERT, &si, TRUE);
  GetClientRect(view_, &c);
  EXPECT_EQ(c.right, 200);
  ASSERT_FALSE(g_sizes.empty());
  EXPECT_EQ(g_sizes.back().cx, 200);
  // Asked to stay, it stays, disabled.
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
  SetScrollInfo(view_, SB_VERT, &si, TRUE);
  EXPECT_TRUE(GetWindowLongPtrW(view_, GWL_STYLE) & WS_VSCROLL);
  Press(Bar(100));
  Release();
  Pump();
  EXPECT_TRUE(Codes().empty()) << "a disabled bar sends nothing";
  // Both bars: the client loses both strips; hit-testing finds each bar.
  ShowScrollBar(view_, SB_BOTH, TRUE);
  GetClientRect(view_, &c);
  EXPECT_EQ(c.right, 200 - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(c.bottom, 217 - GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_EQ(SendMessageW(view_, WM_NCHITTEST, 0, MAKELPARAM(110 + 195, 150)), HTVSCROLL);
  EXPECT_EQ(SendMessageW(view_, WM_NCHITTEST, 0, MAKELPARAM(150, 110 + 212)), HTHSCROLL);
  EXPECT_EQ(SendMessageW(view_, WM_NCHITTEST, 0, MAKELPARAM(150, 150)), HTCLIENT);
  SCROLLINFO none;
  none.fMask = SIF_ALL;
  // This window has no scroll styles, so it has no scroll information to return.
  HWND plain = CreateWindowExW(0, u"ScrollView", u"plain", WS_CHILD, 0, 0, 10, 10, top_, nullptr, nullptr, nullptr);
  EXPECT_FALSE(GetScrollInfo(plain, SB_VERT, &none)) << "no bar, no scroll information";
  // A range whose minimum exceeds its maximum is refused.
  EXPECT_FALSE(SetScrollRange(view_, SB_VERT, 10, 5, FALSE));
}

// A press on one spot of a bar, with the codes it should send and the position after the view has
// followed them.
struct PressCase {
  const char* name;
  POINT at;      // in the view's window coordinates (200 x 217, both bars)
  UINT disable;  // ESB_ flags for the bar pressed
  bool vertical;
  std::vector<WORD> codes;
  int pos;  // afterwards, starting from 0
};
void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class ScrollPressTest : public ScrollBarTest, public ::testing::WithParamInterface<PressCase> {};

// Giving the horizontal bar the same range as the vertical one shows both bars. This shortens the
// vertical bar and leaves a corner that belongs to neither.
TEST_P(ScrollPressTest, PressOnEachPartSendsItsCode) {
  const PressCase& k = GetParam();
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMax = 999;
  si.nPage = 100;
  SetScrollInfo(view_, SB_HORZ, &si, TRUE);
  // ESB_DISABLE_RTDN turns off only the down or right arrow. ESB_DISABLE_BOTH turns off the whole
  // bar, including its page areas.
  EnableScrollBar(view_, k.vertical ? SB_VERT : SB_HORZ, k.disable);
  Press(POINT{110 + k.at.x, 110 + k.at.y});
  Release();
  Pump();
  std::vector<WORD> codes;
  for (auto& s : g_scrolls) {
    EXPECT_EQ(s.vertical, k.vertical);
    codes.push_back(s.code);
  }
  EXPECT_EQ(codes, k.codes);
  EXPECT_EQ(GetScrollPos(view_, k.vertical ? SB_VERT : SB_HORZ), k.pos);
}

// With 17-pixel bars, the vertical bar takes x 183..199 and, above the corner, y 0..199. The
// horizontal bar takes y 200..216. So (190, 190) hits the down arrow, (190, 100) hits the track
// below the thumb, and (192, 208) hits the corner.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollPressTest,
    ::testing::Values(
        PressCase{"DownArrow", {190, 190}, ESB_ENABLE_BOTH, true, {SB_LINEDOWN, SB_ENDSCROLL}, 1},
        PressCase{"UpArrowAtTheTopStays", {190, 5}, ESB_ENABLE_BOTH, true, {SB_LINEUP, SB_ENDSCROLL}, 0},
        PressCase{"PageBelowTheThumb", {190, 100}, ESB_ENABLE_BOTH, true, {SB_PAGEDOWN, SB_ENDSCROLL}, 100},
        PressCase{"DisabledDownArrow", {190, 190}, ESB_DISABLE_RTDN, true, {}, 0},
        PressCase{"UpArrowStillWorks", {190, 5}, ESB_DISABLE_RTDN, true, {SB_LINEUP, SB_ENDSCROLL}, 0},
        PressCase{"WholeBarDisabled", {190, 100}, ESB_DISABLE_BOTH, true, {}, 0},
        PressCase{"RightArrow", {175, 208}, ESB_ENABLE_BOTH, false, {SB_LINERIGHT, SB_ENDSCROLL}, 1},
        PressCase{"PageRightOfTheThumb", {100, 208}, ESB_ENABLE_BOTH, false, {SB_PAGERIGHT, SB_ENDSCROLL}, 100},
        PressCase{"CornerBetweenTheBars", {192, 208}, ESB_ENABLE_BOTH, true, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Positions follow the view: a line down gives 1, a page down adds 100 to make 101, and a line up
// gives 100.
TEST_F(ScrollBarTest, ArrowsAndPageAreasSendTheirCodesThenEnd) {
  // The bar is 217 high: arrows of 17 at each end, the thumb (page 100 of
  // 1000) about 18 high at the top of the track.
  Press(Bar(210));
  Release();
  Pump();
  EXPECT_EQ(Codes(), (std::vector<WORD>{SB_LINEDOWN, SB_ENDSCROLL}));
  EXPECT_EQ(GetScrollPos(view_, SB_VERT), 1);
  g_scrolls.clear();
  MessageClock::Advance(1000);  // not a double click
  Press(Bar(150));
  Release();
  Pump();
  EXPECT_EQ(Codes(), (std::vector<WORD>{SB_PAGEDOWN, SB_ENDSCROLL}));
  EXPECT_EQ(GetScrollPos(view_, SB_VERT), 101);
  g_scrolls.clear();
  MessageClock::Advance(1000);
  Press(Bar(5));
  Release();
  Pump();
  EXPECT_EQ(Codes(), (std::vector<WORD>{SB_LINEUP, SB_ENDSCROLL}));
  EXPECT_EQ(GetScrollPos(view_, SB_VERT), 100);
}

// With g_follow off, the view never moves the bar, so the recorded positions come from the drag
// alone.
TEST_F(ScrollBarTest, ThumbDragTracksThenSetsThePosition) {
  g_follow = false;
  // Track 183 px, thumb 18 px: 165 px of travel for positions 0..900.
  Press(Bar(17 + 5));
  // 55 pixels is a third of the 165 pixels of travel, so the position is 900 / 3 = 300.
  platform::InjectMouseMove(Bar(0).x, 110 + 17 + 5 + 55);
  platform::InjectMouseMove(Bar(0).x + 4, 110 + 17 + 5 + 165 + 40);  // past the end
  Release();
  Pump();
  std::lock_guard lock(g_mutex);
  ASSERT_EQ(g_scrolls.size(), 4u);
  EXPECT_EQ(g_scrolls[0].code, SB_THUMBTRACK);
  EXPECT_EQ(g_scrolls[0].pos, 300);
  EXPECT_EQ(g_scrolls[1].code, SB_THUMBTRACK);
  EXPECT_EQ(g_scrolls[1].pos, 900) << "clamped to the last page";
  EXPECT_EQ(g_scrolls[2].code, SB_THUMBPOSITION);
  EXPECT_EQ(g_scrolls[2].pos, 900);
  EXPECT_EQ(g_scrolls[3].code, SB_ENDSCROLL);
  // SB_THUMBPOSITION and SB_ENDSCROLL do not move the bar themselves.
  EXPECT_EQ(GetScrollPos(view_, SB_VERT), 0) << "the bar leaves the position to the window";
}

TEST_F(ScrollBarTest, HeldArrowRepeatsAfterAPauseThenSteadily) {
  // The clock is moved by a helper thread once each message has arrived, so
  // every repeat is stamped with the clock time it fired at.
  auto waitFor = [](size_t n) {
    std::unique_lock lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::seconds(10), [&] { return g_scrolls.size() >= n; });
  };
  std::atomic<bool> ok{true};
  std::thread user([&] {
    if (!waitFor(1)) ok = false;
    // The clock moves in two steps so that nothing fires at 349. The first repeat has to wait the
    // full 350.
    MessageClock::Advance(349);
    MessageClock::Advance(1);
    if (!waitFor(2)) ok = false;
    MessageClock::Advance(50);
    if (!waitFor(3)) ok = false;
    MessageClock::Advance(50);
    if (!waitFor(4)) ok = false;
    platform::InjectMouseButton(0, false);
  });
  // Taken before the press, so the first message lands at offset 0.
  const std::uint64_t start = MessageClock::Now();
  Press(Bar(210));
  Pump();  // returns when the press ends
  user.join();
  ASSERT_TRUE(ok);
  std::lock_guard lock(g_mutex);
  // Four scroll messages arrive while the arrow is held. Releasing the button adds SB_ENDSCROLL.
  ASSERT_EQ(g_scrolls.size(), 5u);
  EXPECT_EQ(g_scrolls[0].time - start, 0u);
  EXPECT_EQ(g_scrolls[1].time - start, 350u);
  EXPECT_EQ(g_scrolls[2].time - start, 400u);
  EXPECT_EQ(g_scrolls[3].time - start, 450u);
  EXPECT_EQ(g_scrolls[4].code, SB_ENDSCROLL);
}

// At position 0, the thumb starts right below the up arrow, so row 17 + 9 lies inside it. At 900,
// it ends at the down arrow, so row 217 - 17 - 9 lies inside it. Column 191 is inside the vertical
// bar.
TEST_F(ScrollBarTest, PaintedThumbFollowsThePosition) {
  UpdateWindow(top_);
  platform::Image before;
  ASSERT_TRUE(platform::SnapshotWindow(view_, &before));
  SetScrollPos(view_, SB_VERT, 900, TRUE);
  platform::Image after;
  ASSERT_TRUE(platform::SnapshotWindow(view_, &after));
  const int x = 200 - 9;
  EXPECT_NE(before.Row(17 + 9)[x], after.Row(17 + 9)[x]) << "the thumb left the top of the track";
  EXPECT_EQ(before.Row(217 - 17 - 9)[x], after.Row(17 + 9)[x]) << "and the track shows where it was";
  EXPECT_EQ(after.Row(217 - 17 - 9)[x], before.Row(17 + 9)[x]) << "it is drawn at the bottom now";
}

// The child sits at y 100 in the view. The red band covers rows 50..59 of the first 60 columns.
TEST_F(ScrollBarTest, ScrollWindowExMovesPixelsAndChildrenAndReportsTheGap) {
  HWND child =
      CreateWindowExW(0, u"ScrollView", u"c", WS_CHILD | WS_VISIBLE, 20, 100, 30, 30, view_, nullptr, nullptr, nullptr);
  UpdateWindow(top_);
  HDC dc = GetDC(view_);
  RECT band{0, 50, 60, 60};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &band, red);
  DeleteObject(red);
  ReleaseDC(view_, dc);
  RECT gap;
  // An empty region that ScrollWindowEx fills with the area left uncovered.
  HRGN update = CreateRectRgn(0, 0, 0, 0);
  // Scrolling up by 20 uncovers the bottom 20 rows of the client, 197..216. The gap ends at x 183
  // because the bar is outside the client.
  EXPECT_EQ(ScrollWindowEx(view_, 0, -20, nullptr, nullptr, update, &gap, SW_SCROLLCHILDREN), SIMPLEREGION);
  EXPECT_EQ(gap.top, 217 - 20);
  EXPECT_EQ(gap.bottom, 217);
  EXPECT_EQ(gap.right, 200 - 17);
  RECT box;
  GetRgnBox(update, &box);
  EXPECT_TRUE(EqualRect(&box, &gap));
  DeleteObject(update);
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(view_, &shot));
  // The band now covers rows 30..39. Row 55 takes its pixels from the white row 75.
  EXPECT_EQ(shot.Row(35)[10] & 0xFFFFFF, 0xFF0000u) << "the band moved up by 20";
  EXPECT_EQ(shot.Row(55)[10] & 0xFFFFFF, 0xFFFFFFu);
  RECT cr;
  GetWindowRect(child, &cr);
  EXPECT_EQ(cr.top, 110 + 80) << "the child moved with the content";
  // Without the invalidate flag nothing waits for painting; with it, the gap does.
  RECT upd;
  EXPECT_FALSE(GetUpdateRect(view_, &upd, FALSE)) << "moved pixels need no painting";
  // Scrolling down by 10 uncovers rows 0..9. SW_INVALIDATE queues exactly that strip for painting.
  ScrollWindowEx(view_, 0, 10, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
  ASSERT_TRUE(GetUpdateRect(view_, &upd, FALSE));
  EXPECT_EQ(upd.top, 0);
  EXPECT_EQ(upd.bottom, 10);
}

}  // namespace
