// The menu bar's layout with its ">>" item, the menu it owns, and its
// popups: opened by a press, switched by moving to another item while one is
// open, commands reaching the host as WM_COMMAND.
#include <deque>
#include <functional>

#include "ControlFixture.h"

namespace {

using platform::MessageClock;

std::deque<std::function<void()>> g_steps;
std::vector<WPARAM> g_commands;
WNDPROC g_hostProc = nullptr;

// Runs the next scripted step each time a popup waits for input; ends the
// popup when the script has run out, so a test never hangs in it.
LRESULT ScriptedHost(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) g_commands.push_back(w);
  if (m == WM_ENTERIDLE && w == MSGF_MENU) {
    if (g_steps.empty()) {
      EndMenu();
    } else {
      auto step = std::move(g_steps.front());
      g_steps.pop_front();
      step();
    }
    PostMessageW(hwnd, WM_NULL, 0, 0);
  }
  return CallWindowProcW(g_hostProc, hwnd, m, w, l);
}

class MenuBarTest : public ControlTest {
 protected:
  void TearDown() override {
    g_steps.clear();
    g_commands.clear();
    ControlTest::TearDown();
  }
  // A bar of `width` at (0, 0); without an item style every item, ">>"
  // included, is itemfixleft + itemfixright = 40 pixels wide.
  duMenuBar* BuildBar(int width, int startx = 0) {
    if (Build("<menubar name=\"mb\" left=\"0\" top=\"0\" width=\"" + std::to_string(width) +
              "\" height=\"24\" itemfixleft=\"20\" itemfixright=\"20\" itemstartx=\"" + std::to_string(startx) +
              "\"/>") == nullptr)
      return nullptr;
    return C<duMenuBar>(u"mb");
  }
  // A menu of `n` popups "M0".."Mn-1", popup i holding commands 100i+1 and
  // 100i+2.
  static HMENU MakeMenu(int n) {
    HMENU menu = CreateMenu();
    for (int i = 0; i < n; ++i) {
      HMENU sub = CreatePopupMenu();
      AppendMenuW(sub, MF_STRING, static_cast<UINT_PTR>(100 * i + 1), u"first");
      AppendMenuW(sub, MF_STRING, static_cast<UINT_PTR>(100 * i + 2), u"second");
      const std::u16string name = u"M" + platform::utf8_to_utf16(std::to_string(i));
      AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), name.c_str());
    }
    return menu;
  }
  static std::string Layout(duMenuBar* bar) {
    std::string out;
    for (const auto& item : bar->Items()) out += (item->overflow ? ">>" : "") + std::to_string(item->position) + " ";
    return out;
  }
  void Script() {
    g_hostProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ScriptedHost)));
  }
  void KeyIn(UINT vk) {
    platform::InjectKey(vk, true);
    platform::InjectKey(vk, false);
  }
  void PointerTo(int x, int y) {
    POINT p{x, y};
    ClientToScreen(host_, &p);
    platform::InjectMouseMove(p.x, p.y);
  }
};

TEST_F(MenuBarTest, LayoutWithOverflowTable) {
  const struct {
    int width, startx, items;
    const char* layout;
  } cases[] = {
      {200, 0, 4, "0 1 2 3 "},     {200, 0, 5, "0 1 2 3 4 "},   // exactly full
      {200, 0, 6, "0 1 2 3 >>4 "},                              // ">>" takes the last place
      {170, 0, 6, "0 1 2 >>3 "},   {200, 30, 5, "0 1 2 >>3 "},  // the start offset counts
      {30, 0, 3, ">>0 "},                                       // not even ">>" fits: the loop still ends
      {0, 0, 2, ">>0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "/" + std::to_string(c.items));
    duMenuBar* bar = BuildBar(c.width, c.startx);
    ASSERT_NE(bar, nullptr);
    bar->hmenu(MakeMenu(c.items));
    EXPECT_EQ(Layout(bar), c.layout);
  }
}

TEST_F(MenuBarTest, OwnsItsMenu) {
  duMenuBar* bar = BuildBar(300);
  ASSERT_NE(bar, nullptr);
  HMENU first = MakeMenu(2);
  bar->hmenu(first);
  bar->hmenu(first);
  EXPECT_TRUE(IsMenu(first)) << "putting the same menu keeps it";
  EXPECT_EQ(Layout(bar), "0 1 ");
  HMENU second = MakeMenu(3);
  bar->hmenu(second);
  EXPECT_FALSE(IsMenu(first)) << "the menu put aside is destroyed";
  EXPECT_EQ(Layout(bar), "0 1 2 ");
  window_->RemovePlugin(u"mb");
  EXPECT_FALSE(IsMenu(second)) << "the menu goes with the bar";
}

TEST_F(MenuBarTest, PopupSwitchesByHoverAndSendsTheCommand) {
  duMenuBar* bar = BuildBar(300);
  ASSERT_NE(bar, nullptr);
  HMENU menu = MakeMenu(3);
  bar->hmenu(menu);
  Script();
  std::vector<LPARAM> popups;
  OnNotice() = [&](const Notice& n) {
    if (n.senderName == u"mb" && n.code == DU_EVENT_MENUPOPUP) popups.push_back(n.first);
  };
  g_steps.push_back([&] { PointerTo(60, 12); });  // over M1 while M0's popup is open
  g_steps.push_back([&] {
    EXPECT_EQ(bar->HotIndex(), 1);
    KeyIn(VK_DOWN);
    KeyIn(VK_DOWN);
    KeyIn(VK_RETURN);
  });
  MoveTo(20, 12);
  Click(20, 12);
  PumpMessages();
  OnNotice() = nullptr;
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(popups, (std::vector<LPARAM>{reinterpret_cast<LPARAM>(GetSubMenu(menu, 0)),
                                         reinterpret_cast<LPARAM>(GetSubMenu(menu, 1))}));
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(LOWORD(g_commands[0]), 102);
  EXPECT_EQ(bar->HotIndex(), -1);
}

TEST_F(MenuBarTest, OverflowPopupHoldsCopiesOfTheHiddenMenus) {
  duMenuBar* bar = BuildBar(120);
  ASSERT_NE(bar, nullptr);
  HMENU menu = MakeMenu(5);
  CheckMenuItem(GetSubMenu(menu, 3), 1, MF_BYPOSITION | MF_CHECKED);
  bar->hmenu(menu);
  ASSERT_EQ(Layout(bar), "0 1 >>2 ");
  Script();
  HMENU seen = nullptr;
  int count = 0;
  UINT checked = 0;
  OnNotice() = [&](const Notice& n) {
    if (n.senderName != u"mb" || n.code != DU_EVENT_MENUPOPUP) return;
    seen = reinterpret_cast<HMENU>(n.first);
    count = GetMenuItemCount(seen);
    checked = GetMenuState(GetSubMenu(seen, 1), 1, MF_BYPOSITION) & MF_CHECKED;
  };
  g_steps.push_back([&] {
    KeyIn(VK_DOWN);   // M2
    KeyIn(VK_RIGHT);  // into its copy
    KeyIn(VK_RETURN);
  });
  Click(100, 12);
  PumpMessages();
  OnNotice() = nullptr;
  EXPECT_EQ(count, 3) << "M2, M3, M4";
  EXPECT_NE(checked, 0u) << "item states are copied";
  EXPECT_FALSE(IsMenu(seen)) << "the overflow popup is freed after use";
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(LOWORD(g_commands[0]), 201);
}

}  // namespace
