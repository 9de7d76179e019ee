// The demo window on a real X server, driven by xdotool as a user would:
// a menu bar popup navigated with keys, a popup item clicked, a context menu,
// a scroll bar thumb dragged, a tooltip waited for. Screenshots of each stage
// are written beside the test binary (menus-*.png) for a look.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "platform/gui/GuiSystem.h"
#include "tests/support/Windows.h"
#include "tests/platform_gui/demo/DemoWindow.h"

namespace {

constexpr int kX = 100, kY = 100;  // where the demo window sits on the screen

// Runs command lines one after another in a helper thread, so the window
// loop keeps running while xdotool talks to the server.
class User {
 public:
  void Run(const std::string& command) {
    Join();
    done_ = false;
    thread_ = std::thread([this, command] {
      if (std::system(command.c_str()) != 0) failed_ = true;
      done_ = true;
      // Wake whichever loop is running, so it sees the user has finished.
      PostMessageW(demo::Get().main, WM_NULL, 0, 0);
    });
  }
  bool Done() const { return done_; }
  bool Failed() const { return failed_; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  ~User() { Join(); }

 private:
  std::thread thread_;
  std::atomic<bool> done_{true};
  std::atomic<bool> failed_{false};
};

User g_user;
// Steps run while a menu is open, one each time its loop goes idle with the
// previous step finished.
std::deque<std::string> g_menuSteps;
WNDPROC g_demoProc = nullptr;

std::string Xdo(const std::string& args) { return "xdotool " + args; }
std::string At(int x, int y) { return std::to_string(kX + x) + " " + std::to_string(kY + y); }
std::string Shot(const std::string& name) {
  return "xwd -root -silent | convert xwd:- " + std::string(LUMORA_BINARY_DIR) + "/tests/platform_gui/menus-" + name +
         ".png";
}

LRESULT HookProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ENTERIDLE && w == MSGF_MENU && g_user.Done() && !g_menuSteps.empty() &&
      platform::IsShownByDisplay(platform::TrackedMenuWindow(0))) {
    std::string step = g_menuSteps.front();
    g_menuSteps.pop_front();
    g_user.Run(step);
  }
  return CallWindowProcW(g_demoProc, hwnd, m, w, l);
}

// Pumps until the condition holds; false after 15 s. A repeating timer keeps
// the wait bounded when nothing else arrives.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  SetTimer(demo::Get().main, 99, 50, nullptr);
  MSG m;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) return false;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  KillTimer(demo::Get().main, 99);
  return true;
}

class MenuX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
    demo::State& s = demo::Create(kX, kY);
    g_demoProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(s.main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HookProc)));
    ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(s.main); }));
    // Make sure the window has the keyboard: the server gives keys to the focus.
    SetActiveWindow(nullptr);
    SetActiveWindow(s.main);
    SetFocus(s.main);
  }
  void TearDown() override {
    g_user.Join();
    g_menuSteps.clear();
    demo::Destroy();
  }
};

TEST_F(MenuX11Test, MenuBarPopupNavigatedWithKeysSendsTheCommand) {
  demo::State& s = demo::Get();
  g_menuSteps = {Shot("bar-popup"), Xdo("key Down Down Right"), Shot("submenu"), Xdo("key Down Return")};
  g_user.Run(Xdo("mousemove " + At(30, 14) + " click 1"));
  ASSERT_TRUE(PumpUntil([&] { return s.lastCommand != 0 && g_user.Done() && g_menuSteps.empty(); }))
      << "steps left: " << g_menuSteps.size();
  EXPECT_FALSE(g_user.Failed());
  EXPECT_EQ(s.lastCommand, demo::kRecentTwo);
  EXPECT_EQ(s.menusOpened, 1);
  EXPECT_EQ(platform::TrackedMenuWindow(0), nullptr);
}

TEST_F(MenuX11Test, PopupItemClickedAndContextMenuChosenWithThePointer) {
  demo::State& s = demo::Get();
  // Help > About: the first item, 4 px of border and padding plus half a row below the bar.
  const int menuTop = demo::kMenuBarHeight;
  g_menuSteps = {Xdo("mousemove " + At(demo::kHelpItem.left + 40, menuTop + 4 + 12) + " click 1")};
  g_user.Run(Xdo("mousemove " + At(100, 14) + " click 1"));
  ASSERT_TRUE(PumpUntil([&] { return s.lastCommand == demo::kAbout && g_user.Done(); })) << s.lastCommand;
  // A right click in the view opens the context menu at the pointer; the second item is chosen.
  const int vx = demo::kView.left + 60, vy = demo::kView.top + 60;
  g_menuSteps = {Shot("context"), Xdo("mousemove " + At(vx + 40, vy + 4 + 24 + 12) + " click 1")};
  g_user.Run(Xdo("mousemove " + At(vx, vy) + " click 3"));
  ASSERT_TRUE(PumpUntil([&] { return s.lastCommand == demo::kSelectAll && g_user.Done(); })) << s.lastCommand;
  EXPECT_EQ(s.contextMenusOpened, 1);
  EXPECT_FALSE(g_user.Failed());
}

TEST_F(MenuX11Test, ThumbDraggedScrollsTheViewAndTooltipShows) {
  demo::State& s = demo::Get();
  ASSERT_EQ(GetScrollPos(s.view, SB_VERT), 0);
  // The bar is inside the view's 2-pixel edge; the thumb starts under the upper arrow.
  const int barX = demo::kView.right - 2 - 9, thumbY = demo::kView.top + 2 + 17 + 6;
  g_user.Run(Xdo("mousemove " + At(barX, thumbY) + " mousedown 1 mousemove " + At(barX, thumbY + 60) + " mousemove " +
                 At(barX, thumbY + 120) + " mouseup 1"));
  ASSERT_TRUE(PumpUntil([&] { return g_user.Done() && GetScrollPos(s.view, SB_VERT) > 20; }))
      << GetScrollPos(s.view, SB_VERT);
  const int afterDrag = GetScrollPos(s.view, SB_VERT);
  // A click on the lower arrow moves one line.
  g_user.Run(Xdo("mousemove " + At(barX, demo::kView.bottom - 2 - 8) + " click 1"));
  ASSERT_TRUE(PumpUntil([&] { return g_user.Done() && GetScrollPos(s.view, SB_VERT) == afterDrag + 1; }));
  UpdateWindow(s.main);
  ASSERT_EQ(std::system(Shot("scrolled").c_str()), 0);
  // Resting on the button brings its tip after the initial delay.
  g_user.Run(Xdo("mousemove " + At(demo::kButton.left + 40, demo::kButton.top + 10) + " mousemove " +
                 At(demo::kButton.left + 44, demo::kButton.top + 12)));
  ASSERT_TRUE(PumpUntil([&] { return g_user.Done() && platform::IsShownByDisplay(s.tooltip); }));
  EXPECT_EQ(GetActiveWindow(), s.main) << "the tip never takes activation";
  RECT tip;
  GetWindowRect(s.tooltip, &tip);
  EXPECT_GT(tip.top, kY + demo::kButton.top) << "below the pointer";
  ASSERT_EQ(std::system(Shot("tooltip").c_str()), 0);
  EXPECT_FALSE(g_user.Failed());
}

}  // namespace
