// A 50-item list with its scroll bar and a combo box under a private X
// server, driven by xdotool (a real X client): the wheel, a held arrow and
// a thumb drag scroll the list; typed text reaches the combo box.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <deque>
#include <functional>

#include "ControlFixture.h"
#include "tests/support/Windows.h"

namespace {

using platform::MessageClock;

bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    PumpMessages();
    if (done()) return true;
    poll(nullptr, 0, 10);
  }
  return done();
}

// Steps run while a popup menu waits for input (each is retried until it
// reports done); the popup is ended when they run out or take too long, so
// a test never hangs in it.
std::deque<std::function<bool()>> g_menuSteps;
std::vector<WPARAM> g_commands;
WNDPROC g_hostProc = nullptr;
int g_idleCalls = 0;

LRESULT MenuScriptHost(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) g_commands.push_back(w);
  if (m == WM_ENTERIDLE && w == MSGF_MENU) {
    if (g_menuSteps.empty() || ++g_idleCalls > 1000)
      EndMenu();
    else if (g_menuSteps.front()())
      g_menuSteps.pop_front();
    else
      poll(nullptr, 0, 5);
    PostMessageW(hwnd, WM_NULL, 0, 0);
  }
  return CallWindowProcW(g_hostProc, hwnd, m, w, l);
}

class X11Lists : public ControlTest {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ControlTest::SetUp();
    platform::ShutdownWindowSystem();
    ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  }
  static void Xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
  std::string Screen(int x, int y) {
    POINT p{x, y};
    ClientToScreen(host_, &p);
    return std::to_string(p.x) + " " + std::to_string(p.y);
  }
};

TEST_F(X11Lists, XdotoolScrollsTheListAndFillsTheCombo) {
  ASSERT_NE(Build("<listbox name=\"lb\" itemheight=\"20\" bordersize=\"2\" vertscrollbar=\"sb\""
                  "         left=\"20\" top=\"20\" width=\"120\" height=\"104\">"
                  "  <scrollbar name=\"sb\" arrowheight=\"8\" left=\"104\" top=\"0\" width=\"16\" height=\"104\"/>"
                  "</listbox>"
                  "<combobox name=\"cb\" left=\"160\" top=\"20\" width=\"120\" height=\"24\" rightborder=\"20\"/>"),
            nullptr);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(host_); }));
  auto* list = C<duListBox>(u"lb");
  auto* bar = C<duScroll>(u"sb");
  for (int i = 0; i < 50; ++i) list->InsertItem(-1, u"item");

  // A click on an item gives the list the focus, and with it the wheel.
  Xdotool("mousemove " + Screen(60, 32) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return list->GetSelItem() == 0; }));
  Xdotool("click 5 click 5 click 5");
  EXPECT_TRUE(PumpUntil([&] { return list->FirstVisible() == 3; })) << list->FirstVisible();

  // The down arrow held through two repeats.
  Xdotool("mousemove " + Screen(132, 120) + " mousedown 1");
  ASSERT_TRUE(PumpUntil([&] { return list->FirstVisible() == 4; })) << list->FirstVisible();
  for (int i = 0; i < 2; ++i) {
    MessageClock::Advance(100);
    PumpMessages();
  }
  Xdotool("mouseup 1");
  PumpUntil([&] { return bar->PartState(DU_SBP_DOWN) != DU_STATE_PRESS; });
  EXPECT_EQ(list->FirstVisible(), 6);

  // The thumb dragged to the end.
  const RECT thumb = bar->PartRect(DU_SBP_THUMB);
  Xdotool("mousemove " + Screen(132, 20 + thumb.top + 2) + " mousedown 1");
  ASSERT_TRUE(PumpUntil([&] { return bar->Dragging() != 0; }));
  Xdotool("mousemove " + Screen(132, 190));
  PumpUntil([&] { return list->FirstVisible() == 45; });
  Xdotool("mouseup 1");
  ASSERT_TRUE(PumpUntil([&] { return bar->Dragging() == 0; }));
  EXPECT_EQ(list->FirstVisible(), 45);

  // Typed into the combo box's editor, kept when the focus moves on.
  auto* combo = C<duComboBox>(u"cb");
  Xdotool("mousemove " + Screen(200, 32) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return combo->EditWindow() != nullptr && GetFocus() == combo->EditWindow(); }));
  Xdotool("type --delay 20 Room");
  EXPECT_TRUE(PumpUntil([&] {
    char16_t typed[16] = {};
    GetWindowTextW(combo->EditWindow(), typed, 16);
    return std::u16string(typed) == u"Room";
  }));
  Xdotool("mousemove " + Screen(60, 32) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return combo->EditWindow() == nullptr; }));
  EXPECT_EQ(std::u16string(combo->text() != nullptr ? combo->text() : u""), u"Room");
}

TEST_F(X11Lists, XdotoolOpensAMenuBarPopupSwitchesByHoverAndPicks) {
  ASSERT_NE(Build("<menubar name=\"mb\" left=\"0\" top=\"0\" width=\"300\" height=\"24\" itemfixleft=\"20\""
                  "         itemfixright=\"20\"/>"),
            nullptr);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(host_); }));
  auto* bar = C<duMenuBar>(u"mb");
  HMENU menu = CreateMenu();
  for (int i = 0; i < 3; ++i) {
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, static_cast<UINT_PTR>(100 * i + 1), u"first");
    AppendMenuW(sub, MF_STRING, static_cast<UINT_PTR>(100 * i + 2), u"second");
    const std::u16string name = u"M" + platform::utf8_to_utf16(std::to_string(i));
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), name.c_str());
  }
  bar->hmenu(menu);
  g_hostProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MenuScriptHost)));
  std::vector<LPARAM> popups;
  OnNotice() = [&](const Notice& n) {
    if (n.senderName == u"mb" && n.code == DU_EVENT_MENUPOPUP) popups.push_back(n.first);
  };
  // M0's popup is open: hover M1.
  g_menuSteps.push_back([&] {
    if (platform::TrackedMenuWindow(0) == nullptr) return false;
    Xdotool("mousemove " + Screen(60, 12));
    return true;
  });
  // M1's popup replaced it: point at its second item.
  g_menuSteps.push_back([&] {
    if (bar->HotIndex() != 1 || popups.size() != 2 || platform::TrackedMenuWindow(0) == nullptr) return false;
    RECT r{};
    GetWindowRect(platform::TrackedMenuWindow(0), &r);
    Xdotool("mousemove " + std::to_string(r.left + 20) + " " + std::to_string(r.top + (r.bottom - r.top) * 3 / 4));
    return true;
  });
  // Picked with the mouse.
  g_menuSteps.push_back([&] {
    if (platform::TrackedMenuSelection(0) != 1) return false;
    Xdotool("click 1");
    return true;
  });
  Xdotool("mousemove " + Screen(20, 12) + " click 1");
  EXPECT_TRUE(PumpUntil([&] { return !g_commands.empty(); }));
  OnNotice() = nullptr;
  EXPECT_TRUE(g_menuSteps.empty());
  EXPECT_EQ(popups, (std::vector<LPARAM>{reinterpret_cast<LPARAM>(GetSubMenu(menu, 0)),
                                         reinterpret_cast<LPARAM>(GetSubMenu(menu, 1))}));
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(LOWORD(g_commands[0]), 102);
  g_menuSteps.clear();
  g_commands.clear();
}

}  // namespace
