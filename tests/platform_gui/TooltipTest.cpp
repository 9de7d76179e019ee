// The tooltip control on the headless back end, its timing stepped with the
// manual clock: when a tip appears, how long it stays, what hides it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/msg/MessageClock.h"
#include "platform/widgets/Tooltip.h"
#include "tests/support/Windows.h"

namespace {

using platform::MessageClock;

// Kept in a global so the pointer HolderProc hands back in lpszText stays valid after HolderProc
// returns.
std::u16string g_callbackText = u"Beta from the holder";
// Counts TTN_GETDISPINFOW requests; reset in SetUp so a test sees only its own.
int g_dispInfoAsks = 0;

// Only TTN_GETDISPINFOW is answered. The record is read as NMHDR to find the code and only then as
// NMTTDISPINFOW.
LRESULT HolderProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == TTN_GETDISPINFOW) {
    ++g_dispInfoAsks;
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(l);
    info->lpszText = g_callbackText.data();
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// Run after every step so that timer-driven showing and hiding of the tip has happened before
// Shown is read.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

enum class Op { Move, Press, Advance, Deactivate, InitialDelay, Text };
struct Step {
  Op op;
  // shown is the tip's expected visibility once the step and the Pump after it have run.
  int value;   // Move: x in the holder (-1: leave); Advance/InitialDelay: ms; Text: 1 gives the first
               // tool its text, 0 takes it away
  bool shown;  // expected afterwards
};
struct TimingCase {
  const char* name;
  std::vector<Step> steps;
};
// Lets gtest print a case by its name.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class TooltipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_support::StartHeadlessWindows(800, 600));
    WNDCLASSEXW wc;
    if (GetClassInfoExW(nullptr, u"TipHolder", &wc)) return;
    wc.lpfnWndProc = HolderProc;
    wc.lpszClassName = u"TipHolder";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void SetUp() override {
    // The clock starts at 200000 ms and moves only through Advance, so every delay in the cases is
    // exact to the millisecond.
    MessageClock::UseManual(200000);
    g_dispInfoAsks = 0;
    // Holder client coordinates are screen coordinates minus 100 on each axis; Relay relies on
    // this.
    holder_ = CreateWindowExW(0, u"TipHolder", u"holder", WS_POPUP | WS_VISIBLE, 100, 100, 300, 100, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(holder_);
    SetActiveWindow(holder_);
    // Created the way the dialogs do: no style, the holder as parent.
    tip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           holder_, nullptr, nullptr, nullptr);
    ASSERT_TRUE(tip_);
    // Tool 1 covers x 0 to 50 and tool 2 covers x 100 to 150, leaving x 50 to 100 with no tool.
    // Tool 2 has no text of its own and asks HolderProc for it.
    AddTool(1, RECT{0, 0, 50, 50}, const_cast<LPWSTR>(u"Alpha"));
    AddTool(2, RECT{100, 0, 150, 50}, LPSTR_TEXTCALLBACKW);
    Pump();
  }
  void TearDown() override {
    DestroyWindow(tip_);
    DestroyWindow(holder_);
    Pump();
    MessageClock::UseReal();
  }
  void AddTool(UINT_PTR id, RECT r, LPWSTR text) {
    TOOLINFOW ti;
    ti.hwnd = holder_;
    ti.uId = id;
    ti.rect = r;
    ti.lpszText = text;
    ASSERT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  }
  // Puts the real pointer at the matching screen point, then hands the message to the tip as the
  // holder would. Example: x 10, y 10 gives the pointer (110, 110); a leave with x -1 is clamped
  // to 0, giving (100, 110).
  void Relay(UINT message, int x, int y) {
    platform::InjectMouseMove(100 + std::max(x, 0), 100 + y);
    MSG m{holder_, message, 0, MAKELPARAM(x, y), 0, POINT{}};
    SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }
  // Moves the manual clock, then pumps so that any timers now due fire.
  void Advance(int ms) {
    MessageClock::Advance(static_cast<std::uint64_t>(ms));
    Pump();
  }
  bool Shown() { return IsWindowVisible(tip_) != FALSE; }
  HWND holder_ = nullptr;
  HWND tip_ = nullptr;
};

class TooltipTimingTest : public TooltipTest, public ::testing::WithParamInterface<TimingCase> {};

// Each step is applied and pumped, then visibility is checked; n names the step that failed.
TEST_P(TooltipTimingTest, TipShowsAndHidesOnTime) {
  int n = 0;
  for (const Step& s : GetParam().steps) {
    switch (s.op) {
      case Op::Move:
        Relay(s.value < 0 ? WM_MOUSELEAVE : WM_MOUSEMOVE, s.value, 10);
        break;
      case Op::Press:
        Relay(WM_LBUTTONDOWN, s.value, 10);
        break;
      case Op::Advance:
        Advance(s.value);
        break;
      case Op::Deactivate:
        SendMessageW(tip_, TTM_ACTIVATE, FALSE, 0);
        break;
      case Op::InitialDelay:
        // TTDT_INITIAL sets the delay before a tip first shows, in ms.
        SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_INITIAL, s.value);
        break;
      case Op::Text: {
        TOOLINFOW ti;
        ti.hwnd = holder_;
        ti.uId = 1;
        std::u16string text = s.value ? u"Alpha" : u"";
        ti.lpszText = text.data();
        SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
        break;
      }
    }
    Pump();
    EXPECT_EQ(Shown(), s.shown) << "after step " << n;
    ++n;
  }
}

// From these cases: the initial delay is 500 ms (499 ms hidden, 500 ms shown). The tip hides 5000
// ms after it shows, so in HidesAfterTheAutopopDelay it shows at 500 ms, is still shown at 5499 ms
// and is hidden at 5500 ms. Moving on to the next tool while a tip shows needs only 100 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, TooltipTimingTest,
    ::testing::Values(
        TimingCase{"ShowsAfterTheInitialDelay",
                   {{Op::Move, 10, false}, {Op::Advance, 499, false}, {Op::Advance, 1, true}}},
        TimingCase{"MovingInsideTheToolDoesNotRestartTheDelay",
                   {{Op::Move, 10, false}, {Op::Advance, 300, false}, {Op::Move, 30, false}, {Op::Advance, 200, true}}},
        TimingCase{
            "HidesAfterTheAutopopDelay",
            {{Op::Move, 10, false}, {Op::Advance, 500, true}, {Op::Advance, 4999, true}, {Op::Advance, 1, false}}},
        TimingCase{"PressHidesUntilThePointerLeaves",
                   {{Op::Move, 10, false},
                    {Op::Advance, 500, true},
                    {Op::Press, 10, false},
                    {Op::Advance, 2000, false},
                    {Op::Move, 20, false},
                    {Op::Advance, 2000, false},
                    {Op::Move, 70, false},
                    {Op::Move, 20, false},
                    {Op::Advance, 500, true}}},
        TimingCase{"NextToolShowsAfterTheShortReshowDelay",
                   {{Op::Move, 10, false}, {Op::Advance, 500, true}, {Op::Move, 120, false}, {Op::Advance, 100, true}}},
        TimingCase{
            "LeavingCancelsAPendingTip",
            {{Op::Move, 10, false}, {Op::Advance, 300, false}, {Op::Move, -1, false}, {Op::Advance, 1000, false}}},
        TimingCase{"GapBetweenToolsIsNoTool", {{Op::Move, 70, false}, {Op::Advance, 1000, false}}},
        TimingCase{"DeactivatedNeverShows",
                   {{Op::Deactivate, 0, false}, {Op::Move, 10, false}, {Op::Advance, 1000, false}}},
        TimingCase{"InitialDelayCanBeSet",
                   {{Op::InitialDelay, 50, false}, {Op::Move, 10, false}, {Op::Advance, 50, true}}},
        // A holder that learns what is under the pointer only after a rest
        // gives the text late: it shows then, after the short reshow delay.
        TimingCase{"TextGivenWhileThePointerRestsShowsSoon",
                   {{Op::Text, 0, false},
                    {Op::Move, 10, false},
                    {Op::Advance, 2000, false},
                    {Op::Text, 1, false},
                    {Op::Advance, 100, true}}},
        // Text taken away hides the tip; given again (the pointer went on to
        // the next part of the holder) it shows again.
        TimingCase{"TextTakenAwayAndGivenAgainShowsAgain",
                   {{Op::Move, 10, false},
                    {Op::Advance, 500, true},
                    {Op::Text, 0, false},
                    {Op::Advance, 1000, false},
                    {Op::Text, 1, false},
                    {Op::Advance, 100, true}}},
        TimingCase{"TextGivenAfterAPressWaitsForTheNextRest",
                   {{Op::Text, 0, false},
                    {Op::Move, 10, false},
                    {Op::Advance, 500, false},
                    {Op::Press, 10, false},
                    {Op::Text, 1, false},
                    {Op::Advance, 2000, false}}},
        TimingCase{"TextGivenAfterTheAutopopStaysHidden",
                   {{Op::Move, 10, false},
                    {Op::Advance, 500, true},
                    {Op::Advance, 5000, false},
                    {Op::Text, 1, false},
                    {Op::Advance, 2000, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// RelayingProc relays to whatever this holds; it stays nullptr until CreateWindowTooltip returns,
// and is cleared after the window is destroyed.
HWND g_relayedTip = nullptr;

// A window that hands its pointer messages to its tip as the skinned
// windows do, and asks to hear when the pointer leaves it.
LRESULT RelayingProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  // Every message goes to the tip first. Each move renews the TME_LEAVE request, so a
  // WM_MOUSELEAVE arrives when the pointer exits the window.
  platform::RelayToTooltip(g_relayedTip, hwnd, m, w, l);
  if (m == WM_MOUSEMOVE) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = hwnd;
    TrackMouseEvent(&track);
  }
  return HolderProc(hwnd, m, w, l);
}

// The tip of a whole window, fed by the window's own procedure: the pointer
// resting in the window shows it; leaving the window (before or after it
// shows) or turning the wheel hides it.
TEST_F(TooltipTest, AWindowsOwnTipFollowsThePointerInAndOut) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = RelayingProc;
  wc.lpszClassName = u"TipRelayingHolder";
  // RegisterClassOnce succeeds even if the class already exists.
  ASSERT_TRUE(platform::RegisterClassOnce(wc));
  HWND window = CreateWindowExW(0, u"TipRelayingHolder", u"", WS_POPUP | WS_VISIBLE, 450, 300, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  SetActiveWindow(window);  // the wheel goes to the window with the keyboard
  SetFocus(window);
  g_relayedTip = platform::CreateWindowTooltip(window);
  ASSERT_TRUE(g_relayedTip);
  const auto shown = [] { return IsWindowVisible(g_relayedTip) != FALSE; };
  const auto moveTo = [](int x, int y) {
    platform::InjectMouseMove(x, y);
    Pump();
  };
  struct Case {
    const char* name;
    bool restFirst;  // the tip shows before the pointer goes
    bool wheel;      // the wheel turns in the window instead
  } cases[] = {
      {"left before the tip shows", false, false},
      {"left while the tip shows", true, false},
      {"the wheel turned while the tip shows", true, true},
  };
  // The window covers screen x 450 to 650 and y 300 to 400, so (10, 10) is outside it. Resting
  // 1000 ms there lets the previous case settle; (500, 320) is inside the window.
  for (const Case& c : cases) {
    moveTo(10, 10);
    Advance(1000);
    moveTo(500, 320);
    if (c.restFirst) {
      Advance(600);
      ASSERT_TRUE(shown()) << c.name << ": the tip shows once the pointer rests";
    }
    if (c.wheel) {
      // -120 is one wheel step toward the user.
      platform::InjectMouseWheel(-120);
      Pump();
    } else {
      moveTo(10, 10);
    }
    // 600 ms is longer than the 500 ms initial delay, so a tip still hidden here was cancelled,
    // not merely pending.
    Advance(600);
    EXPECT_FALSE(shown()) << c.name;
  }
  DestroyWindow(window);
  g_relayedTip = nullptr;
  Pump();
}

TEST_F(TooltipTest, TopmostPopupBelowThePointerThatNeverActivates) {
  // Although the tip was created with no style, its type bits come out as WS_POPUP alone.
  EXPECT_EQ(GetWindowLongPtrW(tip_, GWL_STYLE) & (WS_CHILD | WS_POPUP), static_cast<LONG_PTR>(WS_POPUP));
  EXPECT_TRUE(GetWindowLongPtrW(tip_, GWL_EXSTYLE) & WS_EX_NOACTIVATE) << "so the display never gives it focus";
  // The holder, passed as parent to a window that is not a child, becomes the tip's owner.
  EXPECT_EQ(GetWindow(tip_, GW_OWNER), holder_);
  SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, 260);
  Relay(WM_MOUSEMOVE, 10, 10);
  Advance(500);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(GetActiveWindow(), holder_) << "showing the tip leaves the holder active";
  EXPECT_EQ(TopLevelZOrder().front(), tip_);
  RECT r;
  GetWindowRect(tip_, &r);
  // Relay(10, 10) put the pointer at screen (110, 110); the tip's left edge is at the pointer's x,
  // and its top is at least 16 pixels lower.
  EXPECT_EQ(r.left, 110);
  EXPECT_GE(r.top, 110 + 16) << "below the pointer, clear of the cursor picture";
  // The pointer passes through the tip to what lies beneath.
  EXPECT_EQ(SendMessageW(tip_, WM_NCHITTEST, 0, MAKELPARAM(r.left + 2, r.top + 2)), HTTRANSPARENT);
  // Drawn: text on the info background.
  UpdateWindow(tip_);
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(tip_, &shot));
  // The pixel two columns in, on the middle row, has its top byte masked off and is compared with
  // COLOR_INFOBK. That colour is rearranged from COLORREF order (0x00BBGGRR) to 0xRRGGBB.
  EXPECT_EQ(shot.Row(shot.Height() / 2)[2] & 0xFFFFFF,
            GetSysColor(COLOR_INFOBK) == 0
                ? 0u
                : ((GetRValue(GetSysColor(COLOR_INFOBK)) << 16) | (GetGValue(GetSysColor(COLOR_INFOBK)) << 8) |
                   GetBValue(GetSysColor(COLOR_INFOBK))));
  // Any pixel whose low byte is under 100 counts as dark text; 4 columns at each side are skipped.
  bool text = false;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 4; x < shot.Width() - 4; ++x)
      if ((shot.Row(y)[x] & 0xFF) < 100) text = true;
  EXPECT_TRUE(text) << "dark text inside the tip";
}

TEST_F(TooltipTest, CallbackTextIsAskedAtShowAndUpdatedTextResizes) {
  // x 120 lies in tool 2, whose text comes from HolderProc.
  Relay(WM_MOUSEMOVE, 120, 10);
  EXPECT_EQ(g_dispInfoAsks, 0) << "asked only when the tip is about to show";
  Advance(500);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(g_dispInfoAsks, 1);
  RECT before;
  GetWindowRect(tip_, &before);
  // The dialogs change the text of the shown tool as the pointer moves between controls.
  TOOLINFOW ti;
  ti.hwnd = holder_;
  ti.uId = 2;
  ti.lpszText = const_cast<LPWSTR>(u"A much longer text than the one before it");
  SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  ASSERT_TRUE(Shown());
  RECT after;
  GetWindowRect(tip_, &after);
  EXPECT_GT(after.right - after.left, before.right - before.left);
  // The width grows while the left edge stays where it was.
  EXPECT_EQ(after.left, before.left) << "resized in place";
  char16_t buf[80] = {};
  TOOLINFOW get;
  get.hwnd = holder_;
  get.uId = 2;
  get.lpszText = buf;
  // The 80 passed as wParam is the size of buf in characters.
  ASSERT_TRUE(SendMessageW(tip_, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&get)));
  EXPECT_EQ(std::u16string(buf), u"A much longer text than the one before it");
  // Empty text hides the tip, and an empty tool shows nothing later.
  ti.lpszText = const_cast<LPWSTR>(u"");
  SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  EXPECT_FALSE(Shown());
  // Moving to the gap at x 70 and back to x 120 starts a fresh rest; 1000 ms is past the initial
  // delay, yet nothing shows because the text is empty.
  Relay(WM_MOUSEMOVE, 70, 10);
  Relay(WM_MOUSEMOVE, 120, 10);
  Advance(1000);
  EXPECT_FALSE(Shown());
  // Deleting the tool under the pointer forgets it; the count follows.
  EXPECT_EQ(SendMessageW(tip_, TTM_GETTOOLCOUNT, 0, 0), 2);
  // ti names tool 2, the tool under the pointer.
  SendMessageW(tip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(SendMessageW(tip_, TTM_GETTOOLCOUNT, 0, 0), 1);
}

TEST_F(TooltipTest, LongTextWrapsAtTheMaximumWidth) {
  SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, 100);
  TOOLINFOW ti;
  ti.hwnd = holder_;
  ti.uId = 1;
  ti.lpszText = const_cast<LPWSTR>(u"words that will never fit on one line of a hundred pixels");
  SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  Relay(WM_MOUSEMOVE, 10, 10);
  Advance(500);
  ASSERT_TRUE(Shown());
  RECT r;
  GetWindowRect(tip_, &r);
  // The width may exceed the 100-pixel wrap width by at most 12 pixels.
  EXPECT_LE(r.right - r.left, 100 + 12);
  // A height over 40 pixels is only reached if the text broke into several lines.
  EXPECT_GT(r.bottom - r.top, 40) << "several lines";
  // TTM_POP hides the tip at once, without waiting out the autopop delay.
  SendMessageW(tip_, TTM_POP, 0, 0);
  EXPECT_FALSE(Shown());
}

}  // namespace
