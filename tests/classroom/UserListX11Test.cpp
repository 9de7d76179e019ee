// The participant panel under a private Xvfb, driven by xdotool as a user
// would: a double click on a speaking student asks the classroom window for
// that student's video, and "赶出教室" chosen with the pointer from the
// right-click menu sends the kick for the row that was clicked.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/CUserInfo.h"
#include "classroom/CClassroomState.h"
#include "classroom/CWndUserList.h"
#include "classroom/ClassroomMessages.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "tests/support/Windows.h"
#include "tests/classroom/RecordedRequests.h"
#include "tests/classroom/TestVisit.h"

namespace {

// Each WPARAM of a WM_CLASSROOM_USER_ACTION that reached the host, in arrival order; after the
// double click it must be exactly {2001}.
std::vector<WPARAM> g_videoAsked;
std::vector<std::function<void()>> g_onMenu;  // run once when the menu loop first goes idle
WNDPROC g_panelProc = nullptr;

// Records the user-action request the panel sends to its parent, then leaves every message to the
// default handling.
LRESULT HostProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CLASSROOM_USER_ACTION) g_videoAsked.push_back(w);
  return DefWindowProcW(hwnd, m, w, l);
}

LRESULT PanelProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  // WM_ENTERIDLE with MSGF_MENU reaches the menu's owner while the modal menu loop waits for
  // input, so the steps run with the menu open.
  if (m == WM_ENTERIDLE && w == MSGF_MENU && !g_onMenu.empty()) {
    // The steps are moved out before they run because a step pumps messages through WaitFor and
    // can re-enter this procedure; it then finds the list empty and runs nothing twice.
    auto steps = std::move(g_onMenu);
    g_onMenu.clear();
    for (auto& s : steps) s();
  }
  // Every message still goes on to the panel's own procedure, saved when the panel was subclassed.
  return CallWindowProcW(g_panelProc, hwnd, m, w, l);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Checks up to 1000 times, pumping before each check and sleeping 10 ms after each failed one, so
// a wait lasts about ten seconds; a last check follows the loop.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    Pump();
    if (done()) return true;
    poll(nullptr, 0, 10);
  }
  return done();
}

// True only when the shell's exit status is 0, so a failed xdotool command makes the calling
// assertion fail.
bool Xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

std::string At(POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

TEST(UserListX11, XdotoolDoubleClickAndMenuChoice) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  RecordedRequests sent;

  const auto visit = MakeVisit(501, 1001, kRoleTeacher, sent);
  auto& s = visit->Room();
  s.classroom_id = 501;
  s.teacher_id = 1001;
  s.participants.push_back(std::make_unique<CUserListItem>(1001, u"王老师", kRoleTeacher, kMediaCamera, false));
  s.participants.push_back(std::make_unique<CUserListItem>(2001, u"李同学", kRoleStudent, kMediaSpeaking, false));
  s.participants.push_back(std::make_unique<CUserListItem>(2002, u"Zhang", kRoleStudent, kMediaCamera, true));

  WNDCLASSEXW wc{};
  wc.lpfnWndProc = HostProc;
  wc.lpszClassName = u"UserListX11Host";
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND host = CreateWindowExW(0, u"UserListX11Host", u"participants", WS_POPUP | WS_VISIBLE, 50, 50, 420, 300, nullptr,
                              nullptr, nullptr, nullptr);
  CWndUserList panel(kUserListParticipants);
  panel.SetSession(visit);
  panel.SetImageFile(test_support::ProductSkinFile("ClassRoom/userlist_state.bmp"));
  ASSERT_TRUE(panel.Create(host, RECT{0, 0, 420, 300}));
  panel.Refresh();
  // The panel is subclassed after Create, so messages sent while it was being created never pass
  // through PanelProc.
  g_panelProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(panel.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PanelProc)));
  // Until X shows the host, a pointer event could land on no window of the test.
  ASSERT_TRUE(WaitFor([&] { return platform::IsShownByDisplay(host); }));
  UpdateWindow(host);

  // Finds the row whose user-id column holds `id` and returns the screen point at the centre of
  // that row's name cell; returns {-1,-1} when no row matches.
  auto rowPoint = [&](int32_t id) {
    const auto& m = panel.List()->Model();
    for (int r = 0; r < m.RowCount(); ++r)
      if (m.GetItemText(r, kColUserId) == platform::utf8_to_utf16(std::to_string(id))) {
        RECT cell;
        panel.List()->GetItemRect(r, m.FindColumnPosition(kColName), &cell);
        // For example, a cell spanning 10..110 by 20..40 gives (60,30) in the list's client
        // coordinates, which is then converted to screen coordinates.
        POINT p{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
        ClientToScreen(panel.List()->Window(), &p);
        return p;
      }
    return POINT{-1, -1};
  };

  // A double click on the speaking student.
  ASSERT_TRUE(Xdotool("mousemove " + At(rowPoint(2001)) + " click --repeat 2 --delay 40 1"));
  ASSERT_TRUE(WaitFor([] { return !g_videoAsked.empty(); }));
  EXPECT_EQ(g_videoAsked, std::vector<WPARAM>{2001});

  // A right click on the other student opens the menu; the pointer picks
  // its eighth item.
  bool menuShown = false;
  platform::Image menuShot;
  // Runs inside the menu loop: it takes the tracked menu's window, waits until X shows it,
  // snapshots it, then clicks the row with index 7.
  g_onMenu.push_back([&] {
    HWND menu = platform::TrackedMenuWindow(0);
    ASSERT_TRUE(menu);
    menuShown = WaitFor([&] { return platform::IsShownByDisplay(menu); });
    platform::SnapshotFromDisplay(menu, &menuShot);
    RECT r;
    GetWindowRect(menu, &r);
    const int items = 9, frame = 4;
    // Rows are taken as equal: a menu 220 pixels tall gives (220-8)/9 = 23 per row, so the click
    // lands at top+4+161+11 = top+176.
    const int h = (r.bottom - r.top - 2 * frame) / items;
    ASSERT_TRUE(Xdotool("mousemove " + At(POINT{(r.left + r.right) / 2, r.top + frame + 7 * h + h / 2}) + " click 1"));
  });
  // Clearing first means only requests sent after the right click are counted.
  sent.calls.clear();
  ASSERT_TRUE(Xdotool("mousemove " + At(rowPoint(2002)) + " click 3"));
  ASSERT_TRUE(WaitFor([&] { return !sent.calls.empty(); }));
  EXPECT_TRUE(menuShown);
  EXPECT_EQ(sent.Names(), std::vector<std::string>{"SendKickUserReq"});
  EXPECT_EQ(panel.Target(), 2002);
  ASSERT_FALSE(menuShot.Empty());
  if (const char* dir = std::getenv("LUMORA_SHOT_DIR")) {
    menuShot.Save(std::string(dir) + "/userlist_x11_menu.png");
    platform::SaveSnapshotPng(host, std::string(dir) + "/userlist_x11.png");
  }

  // The panel is destroyed before its host; Pump then delivers the destroy messages before the
  // state is reset and the window system shuts down.
  panel.Destroy();
  DestroyWindow(host);
  Pump();
  s.Reset();
  platform::ShutdownWindowSystem();
}

}  // namespace
