// Windows on the headless back end: scripted input gives the message
// sequences window code relies on; painting coalesces; snapshots show pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/Window.h"
#include "tests/support/TempDir.h"

namespace {

using platform::MessageClock;

struct Event {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Event> g_events;
LRESULT g_hitTest = HTCLIENT;  // what the test window answers to WM_NCHITTEST
int g_paints = 0;
COLORREF g_fill = RGB(30, 60, 90);
// A stream of frames to a window: each posts the next and is painted at
// once, each paint taking g_paintMs of the message clock.
constexpr UINT WM_FRAME = WM_APP + 1;
bool g_streaming = false;
int g_paintMs = 0;

bool Recorded(UINT m) {
  switch (m) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHOVER:
    case WM_MOUSELEAVE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_CAPTURECHANGED:
    case WM_HOTKEY:
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
    case WM_PAINT:
    case WM_ACTIVATE:
      return true;
    default:
      return false;
  }
}

LRESULT TestProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (Recorded(m)) g_events.push_back(Event{hwnd, m, w, l});
  if (m == WM_NCHITTEST) {
    LRESULT def = DefWindowProcW(hwnd, m, w, l);
    if (def != HTCLIENT || g_hitTest == HTCLIENT) return def;
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    ScreenToClient(hwnd, &p);
    return p.y < 20 ? g_hitTest : HTCLIENT;
  }
  if (m == WM_FRAME) {
    if (g_streaming) PostMessageW(hwnd, WM_FRAME, 0, 0);
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    return 0;
  }
  if (m == WM_PAINT) {
    ++g_paints;
    MessageClock::Advance(static_cast<std::uint64_t>(g_paintMs));
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH b = CreateSolidBrush(g_fill);
    FillRect(dc, &r, b);
    DeleteObject(b);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

std::vector<UINT> Messages(HWND only, std::initializer_list<UINT> kinds) {
  std::vector<UINT> out;
  for (auto& e : g_events)
    if ((!only || e.hwnd == only) && std::find(kinds.begin(), kinds.end(), e.message) != kinds.end())
      out.push_back(e.message);
  return out;
}

class WindowInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::SetHeadlessScreenSize(800, 600);
    ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::Headless));
    WNDCLASSEXW wc;
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = u"InputTest";
    wc.style = CS_DBLCLKS;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void SetUp() override {
    MessageClock::UseManual(100000);
    g_events.clear();
    g_hitTest = HTCLIENT;
    g_paints = 0;
    platform::InjectMouseMove(790, 590);
    window_ = CreateWindowExW(0, u"InputTest", u"w", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(window_);
    Pump();
    g_events.clear();
  }
  void TearDown() override {
    ReleaseCapture();
    DestroyWindow(window_);
    Pump();
    MessageClock::UseReal();
  }
  void Click(int x, int y, int button = 0) {
    platform::InjectMouseMove(x, y);
    platform::InjectMouseButton(button, true);
    platform::InjectMouseButton(button, false);
    Pump();
  }
  HWND window_ = nullptr;
};

TEST_F(WindowInputTest, ClassStyleChangedLaterDecidesDoubleClicks) {
  // The class asks for double clicks; taking the bit away gives two single
  // clicks, and putting it back (as a skin does on attach) restores them.
  const std::uintptr_t style = GetClassLongPtrW(window_, GCL_STYLE);
  ASSERT_EQ(style & CS_DBLCLKS, static_cast<std::uintptr_t>(CS_DBLCLKS));
  SetClassLongPtrW(window_, GCL_STYLE, static_cast<LONG_PTR>(style & ~static_cast<std::uintptr_t>(CS_DBLCLKS)));
  EXPECT_EQ(GetClassLongPtrW(window_, GCL_STYLE) & CS_DBLCLKS, 0u);
  Click(150, 150);
  MessageClock::Advance(200);
  Click(150, 150);
  EXPECT_EQ(Messages(window_, {WM_LBUTTONDBLCLK}).size(), 0u);
  SetClassLongPtrW(window_, GCL_STYLE, static_cast<LONG_PTR>(style));
  MessageClock::Advance(1000);
  g_events.clear();
  Click(150, 150);
  MessageClock::Advance(200);
  Click(150, 150);
  EXPECT_EQ(Messages(window_, {WM_LBUTTONDBLCLK}).size(), 1u);
}

TEST_F(WindowInputTest, DoubleClickIsDownUpDoubleUpWithinTimeAndDistance) {
  Click(150, 150);
  MessageClock::Advance(200);
  Click(151, 151);
  EXPECT_EQ(Messages(window_, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
  // Too late, or too far: two single clicks.
  struct Case {
    int wait, dx;
  } cases[] = {{501, 0}, {100, 3}};
  for (auto c : cases) {
    MessageClock::Advance(1000);
    g_events.clear();
    Click(150, 150);
    MessageClock::Advance(c.wait);
    Click(150 + c.dx, 150);
    EXPECT_EQ(Messages(window_, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDOWN}))
        << "wait " << c.wait << " dx " << c.dx;
  }
  // Client coordinates in lParam.
  auto down = std::find_if(g_events.begin(), g_events.end(), [](auto& e) { return e.message == WM_LBUTTONDOWN; });
  EXPECT_EQ(GET_X_LPARAM(down->lParam), 50);
  EXPECT_EQ(GET_Y_LPARAM(down->lParam), 50);
}

// A window minimised or hidden between two clicks (its "_", then the task
// bar bringing it back) takes the second as a click of its own: as the
// second half of a double click it would not press the button it lands on.
TEST_F(WindowInputTest, AClickOnAWindowBroughtBackIsNoDoubleClick) {
  struct Case {
    const char* name;
    int away, back;
  } cases[] = {{"minimised", SW_MINIMIZE, SW_RESTORE}, {"hidden", SW_HIDE, SW_SHOW}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageClock::Advance(1000);
    g_events.clear();
    Click(150, 150);
    ShowWindow(window_, c.away);
    Pump();
    ShowWindow(window_, c.back);
    Pump();
    MessageClock::Advance(100);
    Click(150, 150);
    EXPECT_EQ(Messages(window_, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDOWN}));
  }
}

TEST_F(WindowInputTest, HoverAfterRestAndLeaveWhenPointerExits) {
  platform::InjectMouseMove(150, 160);
  Pump();
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_HOVER | TME_LEAVE;
  tme.hwndTrack = window_;
  tme.dwHoverTime = 300;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  MessageClock::Advance(299);
  Pump();
  EXPECT_TRUE(Messages(window_, {WM_MOUSEHOVER}).empty());
  MessageClock::Advance(1);
  Pump();
  ASSERT_EQ(Messages(window_, {WM_MOUSEHOVER}).size(), 1u);
  auto hover = std::find_if(g_events.begin(), g_events.end(), [](auto& e) { return e.message == WM_MOUSEHOVER; });
  EXPECT_EQ(GET_X_LPARAM(hover->lParam), 50);
  EXPECT_EQ(GET_Y_LPARAM(hover->lParam), 60);
  MessageClock::Advance(1000);
  Pump();
  EXPECT_EQ(Messages(window_, {WM_MOUSEHOVER}).size(), 1u) << "hover comes once per request";
  // Moving inside keeps it; leaving the window ends it with one WM_MOUSELEAVE.
  platform::InjectMouseMove(160, 160);
  Pump();
  EXPECT_TRUE(Messages(window_, {WM_MOUSELEAVE}).empty());
  platform::InjectMouseMove(400, 400);
  platform::InjectMouseMove(410, 400);
  Pump();
  EXPECT_EQ(Messages(window_, {WM_MOUSELEAVE}).size(), 1u);
  // A hover restarts when the pointer moves away from where it rested.
  platform::InjectMouseMove(150, 150);
  ASSERT_TRUE(TrackMouseEvent(&tme));
  MessageClock::Advance(200);
  platform::InjectMouseMove(170, 150);
  MessageClock::Advance(200);
  Pump();
  EXPECT_EQ(Messages(window_, {WM_MOUSEHOVER}).size(), 1u);
  MessageClock::Advance(100);
  Pump();
  EXPECT_EQ(Messages(window_, {WM_MOUSEHOVER}).size(), 2u);
}

TEST_F(WindowInputTest, CaptureKeepsPointerMessagesWithCapturingWindow) {
  platform::InjectMouseMove(150, 150);
  platform::InjectMouseButton(0, true);
  SetCapture(window_);
  platform::InjectMouseMove(500, 400);
  platform::InjectMouseButton(0, false);
  Pump();
  auto up = std::find_if(g_events.begin(), g_events.end(), [](auto& e) { return e.message == WM_LBUTTONUP; });
  ASSERT_NE(up, g_events.end());
  EXPECT_EQ(up->hwnd, window_);
  EXPECT_EQ(GET_X_LPARAM(up->lParam), 400) << "client coordinates outside the window";
  ReleaseCapture();
  Pump();
  EXPECT_EQ(Messages(window_, {WM_CAPTURECHANGED}).size(), 1u);
  g_events.clear();
  platform::InjectMouseMove(510, 400);
  platform::InjectMouseButton(0, true);
  platform::InjectMouseButton(0, false);
  Pump();
  EXPECT_TRUE(Messages(window_, {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
}

TEST_F(WindowInputTest, KeysGoToFocusAndTranslateToCharacters) {
  SetFocus(window_);
  Pump();
  EXPECT_EQ(GetFocus(), window_);
  g_events.clear();
  platform::InjectKey('A', true);
  platform::InjectKey('A', false);
  platform::InjectKey(VK_LSHIFT, true);
  platform::InjectKey('A', true);
  platform::InjectKey('A', false);
  platform::InjectKey(VK_LSHIFT, false);
  Pump();
  platform::InjectChar(U'中');
  Pump();
  std::vector<WPARAM> chars;
  for (auto& e : g_events)
    if (e.message == WM_CHAR) chars.push_back(e.wParam);
  EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 'A', 0x4E2D}));
  auto keydown = std::find_if(g_events.begin(), g_events.end(), [](auto& e) { return e.message == WM_KEYDOWN; });
  EXPECT_EQ(keydown->wParam, static_cast<WPARAM>('A'));
  EXPECT_EQ(GetKeyState(VK_SHIFT) < 0, false);
  // A hot key goes to its window instead of the focus.
  ASSERT_TRUE(RegisterHotKey(window_, 5, MOD_CONTROL, 'K'));
  EXPECT_FALSE(RegisterHotKey(window_, 6, MOD_CONTROL, 'K')) << "a combination is registered once";
  g_events.clear();
  platform::InjectKey(VK_LCONTROL, true);
  platform::InjectKey('K', true);
  platform::InjectKey('K', false);
  platform::InjectKey(VK_LCONTROL, false);
  Pump();
  ASSERT_EQ(Messages(window_, {WM_HOTKEY}).size(), 1u);
  EXPECT_TRUE(Messages(window_, {WM_CHAR}).empty());
  UnregisterHotKey(window_, 5);
}

TEST_F(WindowInputTest, InvalidationFromAnyThreadCoalescesIntoOnePaint) {
  Pump();
  g_paints = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        RECT r{t * 10, i, t * 10 + 5, i + 5};
        InvalidateRect(window_, &r, FALSE);
      }
    });
  for (auto& t : threads) t.join();
  Pump();
  EXPECT_EQ(g_paints, 1);
  Pump();
  EXPECT_EQ(g_paints, 1) << "painting validates";
  InvalidateRect(window_, nullptr, TRUE);
  InvalidateRect(window_, nullptr, TRUE);
  ShowWindow(window_, SW_HIDE);
  Pump();
  EXPECT_EQ(g_paints, 1) << "a hidden window is not painted";
  ShowWindow(window_, SW_SHOW);
  Pump();
  EXPECT_EQ(g_paints, 2);
}

// A window shown while another one is painted frame after frame (a video
// shown as its frames come, each posted) goes on the screen within a pass
// of the loop or two: the display is given a window once it is painted,
// and that does not wait for the queue to be empty.
TEST_F(WindowInputTest, AWindowShownAmidAStreamOfPaintedFramesGoesOnTheScreen) {
  g_paintMs = 10;
  g_streaming = true;
  PostMessageW(window_, WM_FRAME, 0, 0);
  MSG m;
  for (int i = 0; i < 5 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&m);
  HWND popup = CreateWindowExW(0, u"InputTest", u"p", WS_POPUP, 300, 200, 200, 150, window_, nullptr, nullptr, nullptr);
  ASSERT_TRUE(popup);
  ShowWindow(popup, SW_SHOW);
  auto onScreen = [popup] { return platform::GuiSystem::Ext(popup)->shownOnce; };
  const int paintsBefore = g_paints;
  // A pass is 25 ms, two or three frames; then the pop-up is painted and shown.
  int messages = 0;
  while (!onScreen() && messages < 100 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&m);
    ++messages;
  }
  const int frames = g_paints - paintsBefore;
  g_streaming = false;
  Pump();
  g_paintMs = 0;
  EXPECT_TRUE(onScreen()) << "not shown after " << messages << " messages, " << frames << " paints";
  EXPECT_LE(messages, 8) << frames << " paints";
  DestroyWindow(popup);
  Pump();
}

TEST_F(WindowInputTest, SnapshotsShowWindowPixelsAndShape) {
  g_fill = RGB(200, 10, 20);
  InvalidateRect(window_, nullptr, TRUE);
  HWND child =
      CreateWindowExW(0, u"InputTest", u"c", WS_CHILD | WS_VISIBLE, 10, 10, 30, 20, window_, nullptr, nullptr, nullptr);
  ASSERT_TRUE(child);
  // The child paints after its parent, so it is on top.
  Pump();
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(window_, &shot));
  ASSERT_EQ(shot.Width(), 200);
  EXPECT_EQ(shot.Row(5)[5], 0xFFC80A14u);
  DestroyWindow(child);
  Pump();
  // A round region cuts the corners off on the screen.
  SetWindowRgn(window_, CreateRoundRectRgn(0, 0, 200, 150, 40, 40), TRUE);
  Pump();
  const TempDir dir("lumora-window-input");
  std::string path = (dir.path() / "screen.png").string();
  ASSERT_TRUE(platform::SaveSnapshotPng(nullptr, path));
  platform::Image screen;
  ASSERT_EQ(screen.Load(path), 0);
  EXPECT_EQ(screen.Width(), 800);
  EXPECT_EQ(screen.Row(100)[100], 0xFF000000u) << "corner outside the region";
  EXPECT_EQ(screen.Row(175)[200], 0xFFC80A14u);
  g_fill = RGB(30, 60, 90);
}

// The moving and sizing loop runs inside the press's dispatch; a thread timer
// feeds it the drag while it runs.
POINT g_dragTo;
void DragStep(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  platform::InjectMouseMove(g_dragTo.x, g_dragTo.y);
  platform::InjectMouseButton(0, false);
}

TEST_F(WindowInputTest, CaptionDragAndBorderSizingMoveTheWindow) {
  struct Case {
    LRESULT hit;
    POINT from, to;
    RECT expected;
  } cases[] = {
      {HTCAPTION, {150, 105}, {180, 145}, {130, 140, 330, 290}},
      {HTBOTTOMRIGHT, {150, 105}, {170, 115}, {100, 100, 320, 260}},
      {HTLEFT, {150, 105}, {140, 105}, {90, 100, 300, 250}},
  };
  for (const auto& c : cases) {
    SetWindowPos(window_, nullptr, 100, 100, 200, 150, SWP_NOZORDER);
    Pump();
    g_events.clear();
    g_hitTest = c.hit;
    g_dragTo = c.to;
    MessageClock::Advance(1000);  // not a double click of the previous case
    SetTimer(nullptr, 0, 10, DragStep);
    MessageClock::Advance(10);
    platform::InjectMouseMove(c.from.x, c.from.y);
    platform::InjectMouseButton(0, true);
    Pump();
    RECT r;
    GetWindowRect(window_, &r);
    EXPECT_TRUE(EqualRect(&r, &c.expected))
        << "hit " << c.hit << ": " << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    EXPECT_EQ(Messages(window_, {WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}),
              (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST_F(WindowInputTest, ModalLoopDisablesOwnerUntilEnded) {
  HWND popup = CreateWindowExW(0, u"InputTest", u"p", WS_POPUP | WS_VISIBLE, 120, 120, 50, 50, window_, nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(popup);
  bool ownerDisabledInside = false;
  struct Ctx {
    HWND popup, owner;
    bool* seen;
  } ctx{popup, window_, &ownerDisabledInside};
  static Ctx* s_ctx;
  s_ctx = &ctx;
  SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    *s_ctx->seen = !IsWindowEnabled(s_ctx->owner);
    platform::EndModal(s_ctx->popup, 42);
  });
  MessageClock::Advance(10);
  EXPECT_EQ(platform::RunModalLoop(popup), 42);
  EXPECT_TRUE(ownerDisabledInside);
  EXPECT_TRUE(IsWindowEnabled(window_));
  EXPECT_FALSE(IsWindowVisible(popup));
  DestroyWindow(popup);
}

// Boxes over one window each hold it: a question shown over the main
// window while the options' loop runs over it too. The window takes input
// again only when the last of them goes, whichever ends first; a window the
// program disabled itself stays so.
TEST_F(WindowInputTest, AWindowHeldByTwoBoxesWaitsForTheLastOfThem) {
  struct Case {
    const char* name;
    bool disabledBefore;
    bool firstEndsFirst;
  } cases[] = {
      {"the first box ends first", false, true},
      {"the second box ends first", false, false},
      {"a window disabled by the program", true, true},
  };
  for (const Case& c : cases) {
    EnableWindow(window_, c.disabledBefore ? FALSE : TRUE);
    std::optional<platform::WindowHold> first(std::in_place, window_, nullptr);
    EXPECT_FALSE(IsWindowEnabled(window_)) << c.name;
    std::optional<platform::WindowHold> second(std::in_place, window_, nullptr);
    EXPECT_EQ(platform::WindowHolds(window_), 2) << c.name;
    (c.firstEndsFirst ? first : second).reset();
    EXPECT_FALSE(IsWindowEnabled(window_)) << c.name << ": given back while a box still stands";
    (c.firstEndsFirst ? second : first).reset();
    EXPECT_EQ(platform::WindowHolds(window_), 0) << c.name;
    EXPECT_EQ(IsWindowEnabled(window_) != FALSE, !c.disabledBefore) << c.name;
  }
  EnableWindow(window_, TRUE);
  // A modal loop and a box shown without one: the loop's end leaves the
  // window to the box.
  HWND popup = CreateWindowExW(0, u"InputTest", u"p", WS_POPUP | WS_VISIBLE, 120, 120, 50, 50, window_, nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(popup);
  static std::optional<platform::WindowHold> s_box;
  static HWND s_popup, s_owner;
  s_popup = popup;
  s_owner = window_;
  SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    s_box.emplace(s_owner, nullptr);  // a question comes over the window meanwhile
    platform::EndModal(s_popup, 7);
  });
  MessageClock::Advance(10);
  EXPECT_EQ(platform::RunModalLoop(popup), 7);
  EXPECT_FALSE(IsWindowEnabled(window_)) << "the loop's end gave the window back under the question";
  s_box.reset();
  EXPECT_TRUE(IsWindowEnabled(window_));
  DestroyWindow(popup);
}

// A window's own key handling (a classroom's Return in its talk input) runs
// from whichever loop pumps: another window's modal loop (the options over
// the main window) too. It is that window's alone: a key for the window
// the loop holds goes to neither.
TEST_F(WindowInputTest, AWindowsKeysRunFromAnotherWindowsModalLoop) {
  HWND room = CreateWindowExW(0, u"InputTest", u"room", WS_POPUP | WS_VISIBLE, 300, 300, 200, 150, nullptr, nullptr,
                              nullptr, nullptr);
  HWND input = CreateWindowExW(0, u"InputTest", u"input", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, room, nullptr,
                               nullptr, nullptr);
  HWND options = CreateWindowExW(0, u"InputTest", u"options", WS_POPUP | WS_VISIBLE, 120, 120, 50, 50, window_, nullptr,
                                 nullptr, nullptr);
  ASSERT_TRUE(room && input && options);
  static std::vector<HWND> s_roomKeys, s_mainKeys;
  s_roomKeys.clear();
  s_mainKeys.clear();
  const auto keys = [](std::vector<HWND>* seen) {
    return [seen](MSG* m) {
      if (m->message != WM_KEYDOWN || m->wParam != VK_RETURN) return false;
      seen->push_back(m->hwnd);
      return true;
    };
  };
  const int roomKeys = platform::KeepWindowKeys(room, keys(&s_roomKeys));
  const int mainKeys = platform::KeepWindowKeys(window_, keys(&s_mainKeys));
  ASSERT_NE(roomKeys, 0);
  static HWND s_input, s_options, s_main;
  s_input = input;
  s_options = options;
  s_main = window_;
  SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    PostMessageW(s_input, WM_KEYDOWN, VK_RETURN, 0);  // Return in the talk input
    PostMessageW(s_main, WM_KEYDOWN, VK_RETURN, 0);   // one for the window the options hold
    // the options end once the keys (posted, before any timer) went through their loop
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id2, DWORD) {
      KillTimer(nullptr, id2);
      platform::EndModal(s_options, 1);
    });
    MessageClock::Advance(10);
  });
  MessageClock::Advance(10);
  EXPECT_EQ(platform::RunModalLoop(options), 1);
  EXPECT_EQ(s_roomKeys, std::vector<HWND>{input});
  EXPECT_TRUE(s_mainKeys.empty()) << "the held window acted on a key under its box";
  // forgotten, the keys are the window's own again
  platform::ForgetWindowKeys(roomKeys);
  platform::ForgetWindowKeys(mainKeys);
  PostMessageW(input, WM_KEYDOWN, VK_RETURN, 0);
  Pump();
  EXPECT_EQ(s_roomKeys.size(), 1u);
  DestroyWindow(options);
  DestroyWindow(room);
  Pump();
}

// A child hidden while its parent is hidden (a window made unshown, its
// panels set up before it is mapped) stays hidden when the parent shows;
// one shown then comes up with it.
TEST_F(WindowInputTest, AChildHiddenUnderAHiddenParentStaysHiddenWhenTheParentShows) {
  HWND parent =
      CreateWindowExW(0, u"InputTest", u"p", WS_POPUP, 150, 150, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND hidden =
      CreateWindowExW(0, u"InputTest", u"h", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parent, nullptr, nullptr, nullptr);
  HWND shown =
      CreateWindowExW(0, u"InputTest", u"s", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parent, nullptr, nullptr, nullptr);
  EXPECT_TRUE(ShowWindow(hidden, SW_HIDE)) << "it was shown, as its own state says";
  EXPECT_FALSE(GetWindowLongPtrW(hidden, GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(ShowWindow(hidden, SW_HIDE));
  ShowWindow(parent, SW_SHOW);
  Pump();
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_TRUE(IsWindowVisible(shown));
  DestroyWindow(parent);
  Pump();
}

TEST_F(WindowInputTest, FocusActivationAndZOrder) {
  HWND other = CreateWindowExW(0, u"InputTest", u"o", WS_POPUP | WS_VISIBLE, 150, 150, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
  Pump();
  EXPECT_EQ(GetActiveWindow(), other);
  EXPECT_EQ(TopLevelZOrder().front(), other);
  EXPECT_EQ(WindowFromPoint(POINT{160, 160}), other);
  // A click on the first window activates it, raises it and gives it focus.
  g_events.clear();
  Click(110, 110);
  EXPECT_EQ(GetActiveWindow(), window_);
  EXPECT_EQ(GetFocus(), window_);
  EXPECT_EQ(TopLevelZOrder().front(), window_);
  EXPECT_EQ(Messages(other, {WM_ACTIVATE}).size(), 1u);
  // A no-activate popup takes clicks without taking activation.
  HWND tip = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, u"InputTest", u"t", WS_POPUP, 400, 400, 50, 50, nullptr,
                             nullptr, nullptr, nullptr);
  ShowWindow(tip, SW_SHOWNOACTIVATE);
  Click(410, 410);
  EXPECT_EQ(GetActiveWindow(), window_);
  EXPECT_EQ(Messages(tip, {WM_LBUTTONDOWN}).size(), 1u);
  EXPECT_EQ(TopLevelZOrder().front(), tip) << "topmost stays above";
  DestroyWindow(tip);
  DestroyWindow(other);
  Pump();
}

// A dialog opened from a topmost window (the full-screen video) lies above
// it, in our order as on the screen: the click on the dialog is its own,
// not the topmost window's beneath. The owner leaving the topmost band, or
// going back to it, keeps its dialog above it.
TEST_F(WindowInputTest, AWindowOwnedByATopmostWindowStaysAboveItAndTakesItsClicks) {
  HWND video = CreateWindowExW(0, u"InputTest", u"v", WS_POPUP, 0, 0, 800, 600, window_, nullptr, nullptr, nullptr);
  SetWindowPos(video, HWND_TOPMOST, 0, 0, 800, 600, SWP_SHOWWINDOW);
  HWND dialog = CreateWindowExW(0, u"InputTest", u"d", WS_POPUP, 300, 200, 200, 150, video, nullptr, nullptr, nullptr);
  ShowWindow(dialog, SW_SHOW);
  EnableWindow(video, FALSE);  // the dialog is modal
  Pump();
  g_events.clear();
  Click(350, 250);
  EXPECT_EQ(WindowFromPoint(POINT{350, 250}), dialog);
  EXPECT_EQ(Messages(dialog, {WM_LBUTTONDOWN}).size(), 1u) << "the click went beneath";
  HWND tip = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, u"InputTest", u"t", WS_POPUP, 340, 240, 20, 20, window_,
                             nullptr, nullptr, nullptr);
  ShowWindow(tip, SW_SHOWNOACTIVATE);
  const struct {
    HWND insertAfter;
    const char* what;
    HWND onTip;  // what lies on top where the tip is
  } changes[] = {{HWND_NOTOPMOST, "no longer topmost", tip}, {HWND_TOPMOST, "topmost again, at the top", dialog}};
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    SetWindowPos(video, c.insertAfter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Pump();
    EXPECT_EQ(WindowFromPoint(POINT{450, 300}), dialog);
    EXPECT_EQ(WindowFromPoint(POINT{350, 250}), c.onTip);
    const std::vector<HWND> order = TopLevelZOrder();
    auto at = [&](HWND h) { return std::find(order.begin(), order.end(), h) - order.begin(); };
    EXPECT_LT(at(dialog), at(video));
  }
  DestroyWindow(tip);
  DestroyWindow(dialog);
  DestroyWindow(video);
  Pump();
}

// Minimised, a window takes the windows it owns off the screen with it (the
// program's own view of them stays: they are still shown); one shown
// meanwhile waits for it. They come back when it is restored.
TEST_F(WindowInputTest, MinimisingTakesOwnedWindowsOffTheScreenUntilTheRestore) {
  g_fill = RGB(200, 10, 20);
  HWND tip = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, u"InputTest", u"t", WS_POPUP | WS_VISIBLE, 500, 100,
                             50, 50, window_, nullptr, nullptr, nullptr);
  HWND later = CreateWindowExW(0, u"InputTest", u"l", WS_POPUP, 500, 300, 50, 50, window_, nullptr, nullptr, nullptr);
  Pump();
  ASSERT_EQ(WindowFromPoint(POINT{510, 110}), tip);
  auto onScreen = [](int x, int y) {
    std::uint32_t pixel = 0;
    platform::ComposeScreenArea(RECT{x, y, x + 1, y + 1}, &pixel, 1);
    return pixel == 0xFFC80A14u;
  };
  EXPECT_TRUE(onScreen(510, 110));
  ShowWindow(window_, SW_MINIMIZE);
  ShowWindow(later, SW_SHOWNA);
  Pump();
  EXPECT_TRUE(IsIconic(window_));
  EXPECT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(WindowFromPoint(POINT{150, 150}), nullptr);
  for (POINT p : {POINT{510, 110}, POINT{510, 310}}) {
    EXPECT_EQ(WindowFromPoint(p), nullptr) << p.x << "," << p.y;
    EXPECT_FALSE(onScreen(p.x, p.y)) << p.x << "," << p.y;
  }
  ShowWindow(window_, SW_RESTORE);
  Pump();
  EXPECT_FALSE(IsIconic(window_));
  EXPECT_EQ(WindowFromPoint(POINT{150, 150}), window_);
  EXPECT_EQ(WindowFromPoint(POINT{510, 110}), tip);
  EXPECT_EQ(WindowFromPoint(POINT{510, 310}), later);
  for (POINT p : {POINT{510, 110}, POINT{510, 310}}) EXPECT_TRUE(onScreen(p.x, p.y)) << p.x << "," << p.y;
  DestroyWindow(later);
  DestroyWindow(tip);
  Pump();
  g_fill = RGB(30, 60, 90);
}

TEST_F(WindowInputTest, OtherThreadsChangeWindowsThroughTheOwnerThread) {
  std::atomic<bool> done{false};
  RECT seen{};
  std::thread worker([&] {
    SetWindowPos(window_, nullptr, 10, 20, 60, 70, SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(window_, &seen);
    done = true;
    PostMessageW(window_, WM_NULL, 0, 0);
  });
  MSG m;
  while (!done) {
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&m);
    else
      WaitMessage();
  }
  worker.join();
  RECT expected{10, 20, 70, 90};
  EXPECT_TRUE(EqualRect(&seen, &expected));
}

TEST_F(WindowInputTest, ClassCursorFollowsThePointerAndCursorFilesLoad) {
  platform::InjectMouseMove(150, 150);
  Pump();
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  ASSERT_TRUE(hand);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_HAND), hand) << "system cursors are shared";
  SetClassLongPtrW(window_, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(hand));
  platform::InjectMouseMove(151, 150);
  Pump();
  EXPECT_EQ(GetCursor(), hand);
  SetClassLongPtrW(window_, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_ARROW)));
  // A .cur file: one 16 x 16 PNG entry with its hot spot at (3, 4).
  platform::Image pic;
  pic.Create(16, 16);
  for (auto& p : pic.Frame(0).pixels) p = 0xFF102030u;
  std::vector<std::uint8_t> png;
  ASSERT_EQ(pic.Encode(platform::ImageFormat::Png, &png), 0);
  std::vector<std::uint8_t> cur = {0, 0, 2, 0, 1, 0, 16, 16, 0, 0, 3, 0, 4, 0};
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) cur.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(static_cast<std::uint32_t>(png.size()));
  put32(22);
  cur.insert(cur.end(), png.begin(), png.end());
  const TempDir dir("lumora-window-input");
  std::string path = (dir.path() / "test.cur").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(cur.data(), 1, cur.size(), f);
    std::fclose(f);
  }
  std::u16string wide(path.begin(), path.end());
  HCURSOR fromFile = LoadCursorFromFileW(wide.c_str());
  ASSERT_TRUE(fromFile);
  auto info = platform::FindCursor(fromFile);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->hotspot.x, 3);
  EXPECT_EQ(info->hotspot.y, 4);
  EXPECT_EQ(info->width, 16);
  EXPECT_TRUE(DestroyCursor(fromFile));
  EXPECT_FALSE(LoadCursorFromFileW(u"/no/such/file.cur"));
}

INT_PTR TestDialogProc(HWND dialog, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) {
    ShowWindow(dialog, SW_SHOW);  // active, so it has the keyboard
    PostMessageW(dialog, WM_USER + 7, static_cast<WPARAM>(l), 0);
    return TRUE;
  }
  if (m == WM_USER + 7) {
    if (w == 1) {
      EndDialog(dialog, 7);
    } else if (w == 3) {
      // Alt+F4, as typed
      platform::InjectKey(VK_LMENU, true);
      platform::InjectKey(VK_F1 + 3, true);
      platform::InjectKey(VK_F1 + 3, false);
      platform::InjectKey(VK_LMENU, false);
      // left open after the keys and what they post: ends the loop all the same
      PostMessageW(dialog, WM_USER + 8, 0, 0);
    } else {
      platform::InjectKey(VK_ESCAPE, true);  // Escape means Cancel
    }
    return TRUE;
  }
  if (m == WM_USER + 8) {
    if (w < 3)
      PostMessageW(dialog, WM_USER + 8, w + 1, 0);
    else
      EndDialog(dialog, 99);
    return TRUE;
  }
  if (m == WM_COMMAND && LOWORD(w) == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

TEST_F(WindowInputTest, DialogBoxRunsModalUntilEndDialog) {
  EXPECT_EQ(DialogBoxParamW(nullptr, u"empty", window_, TestDialogProc, 1), 7);
  EXPECT_TRUE(IsWindowEnabled(window_)) << "the owner is enabled again";
  EXPECT_EQ(GetActiveWindow(), window_) << "activation returns to the owner";
  // Escape in a dialog becomes IDCANCEL through IsDialogMessageW.
  EXPECT_EQ(DialogBoxParamW(nullptr, u"empty", window_, TestDialogProc, 2), IDCANCEL);
  platform::InjectKey(VK_ESCAPE, false);
  Pump();
}

// Without a window manager nobody else closes a window on Alt+F4: it closes
// as a window manager's close would, a dialog as cancelled.
TEST_F(WindowInputTest, AltF4ClosesTheActiveDialogAsCancelled) {
  EXPECT_EQ(DialogBoxParamW(nullptr, u"empty", window_, TestDialogProc, 3), IDCANCEL);
  EXPECT_EQ(GetActiveWindow(), window_);
}

// A modifier let go while another window had the keyboard (a window
// manager's Alt+Tab) is up as soon as the display says so: the next keys
// type their characters again instead of being commands.
TEST_F(WindowInputTest, ModifiersLetGoElsewhereAreUpAsTheDisplaySays) {
  SetFocus(window_);
  Pump();
  auto typed = [&](UINT vk) {
    g_events.clear();
    platform::InjectKey(vk, true);
    platform::InjectKey(vk, false);
    Pump();
    std::vector<WPARAM> chars;
    for (auto& e : g_events)
      if (e.message == WM_CHAR) chars.push_back(e.wParam);
    return chars;
  };
  // Alt's release went to another window: the next key's word on the
  // modifiers puts it up.
  platform::InjectKey(VK_LMENU, true);
  EXPECT_TRUE(typed('S').empty()) << "with Alt held, S is a command";
  platform::HeldModifiersAre(0);
  EXPECT_FALSE(GetKeyState(VK_MENU) < 0);
  EXPECT_EQ(typed('S'), std::vector<WPARAM>{'s'});
  ASSERT_EQ(Messages(window_, {WM_KEYDOWN}).size(), 1u);
  // Held by the display without a press we saw: Shift types capitals.
  platform::HeldModifiersAre(MOD_SHIFT);
  EXPECT_TRUE(GetKeyState(VK_SHIFT) < 0);
  EXPECT_EQ(typed('S'), std::vector<WPARAM>{'S'});
  // The whole keyboard as it is when it comes back: Ctrl and Shift stuck
  // down in our table, nothing held on the keyboard.
  platform::InjectKey(VK_LCONTROL, true);
  platform::InjectKey(VK_RSHIFT, true);
  bool down[256] = {};
  platform::KeysHeldAre(down);
  EXPECT_FALSE(GetKeyState(VK_CONTROL) < 0);
  EXPECT_FALSE(GetKeyState(VK_SHIFT) < 0);
  EXPECT_FALSE(GetKeyState(VK_RSHIFT) < 0);
  EXPECT_EQ(typed('2'), std::vector<WPARAM>{'2'});
  // and a key held when it comes back is down
  down[VK_LSHIFT] = true;
  platform::KeysHeldAre(down);
  EXPECT_TRUE(GetKeyState(VK_SHIFT) < 0);
  EXPECT_EQ(typed('2'), std::vector<WPARAM>{'@'});
  down[VK_LSHIFT] = false;
  platform::KeysHeldAre(down);
}

// A message hook sees each message a loop takes and may blank it.
LRESULT BlankEnter(int code, WPARAM removed, LPARAM l) {
  auto* m = reinterpret_cast<MSG*>(l);
  if (code >= 0 && removed == PM_REMOVE && m->message == WM_KEYDOWN && m->wParam == VK_RETURN) {
    m->message = WM_NULL;
    m->wParam = 0;
    m->lParam = 0;
  }
  return 0;
}

TEST_F(WindowInputTest, GetMessageHookCanBlankMessages) {
  SetFocus(window_);
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, BlankEnter, nullptr, GetCurrentThreadId());
  ASSERT_TRUE(hook);
  g_events.clear();
  platform::InjectKey(VK_RETURN, true);
  platform::InjectKey('B', true);
  Pump();
  std::vector<WPARAM> downs;
  for (auto& e : g_events)
    if (e.message == WM_KEYDOWN) downs.push_back(e.wParam);
  EXPECT_EQ(downs, (std::vector<WPARAM>{'B'}));
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  EXPECT_FALSE(UnhookWindowsHookEx(hook));
  platform::InjectKey(VK_RETURN, false);
  platform::InjectKey('B', false);
  Pump();
}

}  // namespace
