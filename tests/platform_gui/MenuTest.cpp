// Menus on the headless back end: the model's by-position and by-command
// rules, and popup menus driven by keys and the pointer while their loop runs
// (each scripted step runs when the loop goes idle and tells the owner).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/widgets/Menu.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/SysMetrics.h"

namespace {

// One message the owner received, with its parameters, kept in arrival order so a test can pick
// out a kind with Of and check what came first and last.
struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Cleared in SetUp and by some tests mid-way; OwnerProc appends init, select, command, loop,
// character and WM_MENUCHAR messages here.
std::vector<Seen> g_seen;
// Steps run one per WM_ENTERIDLE while a menu loop is open; each test queues them before it opens
// the menu.
std::deque<std::function<void()>> g_script;
// Set when the loop went idle with no step left; Run reports it as a failure.
bool g_ranOut = false;
// Not reset in SetUp, so it keeps the last value a test gave it.
UINT g_ownerHeight = 0;  // WM_MEASUREITEM answer for owner-drawn items
// The itemState of each WM_DRAWITEM, in drawing order.
std::vector<UINT> g_drawStates;

// The owner's window procedure: it records the menu's notifications, runs the next script step
// whenever the loop goes idle, and answers the owner-drawn and unknown-mnemonic questions.
LRESULT OwnerProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_INITMENU:
    case WM_INITMENUPOPUP:
    case WM_MENUSELECT:
    case WM_COMMAND:
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
    case WM_UNINITMENUPOPUP:
    case WM_CHAR:
      g_seen.push_back(Seen{m, w, l});
      break;
    // wParam MSGF_MENU shows the idle comes from a menu loop rather than a dialog.
    case WM_ENTERIDLE:
      EXPECT_EQ(w, MSGF_MENU);
      if (g_script.empty()) {
        g_ranOut = true;  // the menu did not end when the script expected it to
        // Ending the menu here keeps a test whose script was too short from waiting forever;
        // g_ranOut makes the failure visible.
        EndMenu();
      } else {
        // The step is removed before it runs, so a step that ends the menu leaves the queue empty,
        // which KeysChooseTheExpectedCommand checks.
        auto step = std::move(g_script.front());
        g_script.pop_front();
        step();
        // Something to handle, so the loop goes idle again even after a step
        // that changed nothing.
        PostMessageW(hwnd, WM_NULL, 0, 0);
      }
      // Handled here; DefWindowProcW never sees WM_ENTERIDLE.
      return 0;
    // For 'z' the answer is position 4 with MNC_EXECUTE, which is E&xit, so
    // UnknownLetterAsksTheOwner expects command 103; any other letter gets 0 and the menu stays
    // open, so 'q' needs an Escape after it.
    case WM_MENUCHAR:
      g_seen.push_back(Seen{m, w, l});
      // 'z' stands for the owner-drawn idea of the last item.
      return LOWORD(w) == u'z' ? MAKELPARAM(4, MNC_EXECUTE) : 0;
    // Every owner-drawn item gets the height in g_ownerHeight and width 150; with 40, two items
    // give a popup 2 * 40 + 2 * 4 = 88 high.
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      EXPECT_EQ(mis->CtlType, ODT_MENU);
      mis->itemHeight = g_ownerHeight;
      mis->itemWidth = 150;
      return TRUE;
    }
    // The selected item is filled with RGB(200, 0, 0), read back in the snapshot as 0xC80000, and
    // the others with RGB(0, 150, 0), read back as 0x009600; the brush is deleted once used.
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      g_drawStates.push_back(dis->itemState);
      HBRUSH b = CreateSolidBrush((dis->itemState & ODS_SELECTED) ? RGB(200, 0, 0) : RGB(0, 150, 0));
      FillRect(dis->hDC, &dis->rcItem, b);
      DeleteObject(b);
      return TRUE;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// Dispatches everything queued without waiting for more; TranslateMessage turns key presses into
// WM_CHAR, so a stray character left by a menu key would reach the owner here.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// A press followed by a release of one virtual key.
void Key(UINT vk) {
  platform::InjectKey(vk, true);
  platform::InjectKey(vk, false);
}

// Copies of the recorded messages of one kind, oldest first.
std::vector<Seen> Of(UINT message) {
  std::vector<Seen> out;
  for (auto& s : g_seen)
    if (s.message == message) out.push_back(s);
  return out;
}

// Each test gets a visible owner popup at (50, 50), 300 x 200, on an 800 x 600 headless screen,
// and a fresh five-item menu whose fourth item holds the two-item submenu.
class MenuTest : public ::testing::Test {
 protected:
  // Runs once per suite, so again for MenuKeyboardTest, which derives from this fixture; the class
  // is registered only the first time.
  static void SetUpTestSuite() {
    platform::SetHeadlessScreenSize(800, 600);
    ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::Headless));
    WNDCLASSEXW wc;
    if (GetClassInfoExW(nullptr, u"MenuOwner", &wc)) return;  // the keyboard cases share the class
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"MenuOwner";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void SetUp() override {
    // A manual clock starting at 100000 means menu delays pass only when a step calls Advance;
    // TearDown returns to the real clock.
    platform::MessageClock::UseManual(100000);
    g_seen.clear();
    g_script.clear();
    g_ranOut = false;
    g_drawStates.clear();
    owner_ = CreateWindowExW(0, u"MenuOwner", u"owner", WS_POPUP | WS_VISIBLE, 50, 50, 300, 200, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(owner_);
    // The owner is activated and focused, and messages from its creation dispatched, before any
    // menu opens.
    SetActiveWindow(owner_);
    SetFocus(owner_);
    Pump();
    // New(101) | Open(102, greyed) | --- | Recent > [A(201), B(202)] | E&xit(103)
    recent_ = CreatePopupMenu();
    AppendMenuW(recent_, MF_STRING, 201, u"&A file");
    AppendMenuW(recent_, MF_STRING, 202, u"&B file");
    menu_ = CreatePopupMenu();
    AppendMenuW(menu_, MF_STRING, 101, u"&New\tCtrl+N");
    AppendMenuW(menu_, MF_STRING | MF_GRAYED, 102, u"&Open");
    AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(recent_), u"&Recent");
    AppendMenuW(menu_, MF_STRING, 103, u"E&xit");
  }
  // Destroying menu_ also destroys recent_, as RemoveKeepsTheSubmenuDeleteAndDestroyFreeIt shows;
  // Pump flushes what was posted before the real clock returns.
  void TearDown() override {
    DestroyMenu(menu_);
    DestroyWindow(owner_);
    Pump();
    platform::MessageClock::UseReal();
  }
  // Runs the menu with the script; returns the command it gave.
  UINT Run(UINT flags = TPM_RETURNCMD, int x = 100, int y = 100) {
    // TrackPopupMenu runs its own loop until the script ends it; with TPM_RETURNCMD the chosen
    // command comes back, 0 for none, while other flags give a nonzero success and post WM_COMMAND
    // instead.
    UINT r = static_cast<UINT>(TrackPopupMenu(menu_, flags, x, y, 0, owner_, nullptr));
    EXPECT_FALSE(g_ranOut) << "the menu stayed open after the script";
    return r;
  }
  // Destroyed in TearDown.
  HWND owner_ = nullptr;
  HMENU menu_ = nullptr;
  // The submenu at position 3 of menu_; it is freed with menu_ and never destroyed on its own.
  HMENU recent_ = nullptr;
};

// Positions: 0 New (101), 1 Open (102, greyed), 2 separator, 3 Recent, 4 Exit (103); position 9 is
// past the end.
TEST_F(MenuTest, ModelFindsItemsByCommandInSubmenusAndByPosition) {
  EXPECT_EQ(GetMenuItemCount(menu_), 5);
  EXPECT_EQ(GetMenuItemID(menu_, 0), 101u);
  EXPECT_EQ(GetMenuItemID(menu_, 3), 0xFFFFFFFFu) << "an item with a submenu has no command";
  EXPECT_EQ(GetMenuItemID(menu_, 9), 0xFFFFFFFFu);
  EXPECT_EQ(GetSubMenu(menu_, 3), recent_);
  // By command reaches into the submenu; the previous state comes back.
  EXPECT_EQ(CheckMenuItem(menu_, 202, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  // Each call returns the state before it: 202 started unchecked, so the first call gave
  // MF_UNCHECKED and this one gives MF_CHECKED; an unknown command gives 0xFFFFFFFF.
  EXPECT_EQ(CheckMenuItem(menu_, 202, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(CheckMenuItem(menu_, 999, MF_BYCOMMAND | MF_CHECKED), 0xFFFFFFFFu);
  // Item 102 and position 1 are the same item: enabling it returns the old MF_GRAYED, and greying
  // it again by position returns the MF_ENABLED just set.
  EXPECT_EQ(EnableMenuItem(menu_, 102, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
  EXPECT_EQ(EnableMenuItem(menu_, 1, MF_BYPOSITION | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
  EXPECT_EQ(EnableMenuItem(menu_, 999, MF_BYCOMMAND), -1);
  EXPECT_EQ(GetMenuState(menu_, 3, MF_BYPOSITION) & MF_POPUP, MF_POPUP);
  // For a submenu item the high byte of the state holds its item count: recent_ has two, so
  // shifting by 8 gives 2.
  EXPECT_EQ(GetMenuState(menu_, 3, MF_BYPOSITION) >> 8, 2u) << "a submenu's state counts its items";

  char16_t buf[8];
  // The count excludes the terminator: "E&xit" is 5 units.
  EXPECT_EQ(GetMenuStringW(menu_, 103, buf, 8, MF_BYCOMMAND), 5);
  EXPECT_EQ(std::u16string(buf), u"E&xit");
  // A buffer of 4 units takes 3 characters and the terminator, so "&New" becomes "&Ne".
  EXPECT_EQ(GetMenuStringW(menu_, 0, buf, 4, MF_BYPOSITION), 3) << "cut to the buffer with room for the end";
  EXPECT_EQ(std::u16string(buf), u"&Ne");

  // The 100-unit buffer a caller reads text into: the length is reported back.
  MENUITEMINFOW info;
  // cch comes back as the text's length: "&New", the tab and "Ctrl+N" make 11.
  info.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_DATA;
  char16_t text[100];
  info.dwTypeData = text;
  info.cch = 100;
  ASSERT_TRUE(GetMenuItemInfoW(menu_, 0, TRUE, &info));
  EXPECT_EQ(info.cch, 11u);
  EXPECT_EQ(std::u16string(text), u"&New\tCtrl+N");
  EXPECT_EQ(info.wID, 101u);
  // Owner-draw type and item data written back, then read again.
  MENUITEMINFOW set;
  // FALSE in SetMenuItemInfoW and GetMenuItemInfoW below means 101 is a command, not a position.
  set.fMask = MIIM_FTYPE | MIIM_DATA;
  set.fType = MFT_OWNERDRAW;
  set.dwItemData = 0x1234;
  ASSERT_TRUE(SetMenuItemInfoW(menu_, 101, FALSE, &set));
  MENUITEMINFOW back;
  back.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_STRING;
  ASSERT_TRUE(GetMenuItemInfoW(menu_, 101, FALSE, &back));
  EXPECT_EQ(back.fType, MFT_OWNERDRAW);
  EXPECT_EQ(back.dwItemData, 0x1234u);
  EXPECT_EQ(back.cch, 11u) << "the text survives a type change through MIIM_FTYPE";

  // Radio group: exactly one checked, with the radio mark.
  ASSERT_TRUE(CheckMenuRadioItem(recent_, 201, 202, 202, MF_BYCOMMAND));
  // Checking 202 in the group 201 to 202 clears 201 and gives 202 both MF_CHECKED and the radio
  // mark.
  EXPECT_EQ(GetMenuState(recent_, 201, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_EQ(GetMenuState(recent_, 202, MF_BYCOMMAND) & (MF_CHECKED | MFT_RADIOCHECK), MF_CHECKED | MFT_RADIOCHECK);
  EXPECT_FALSE(CheckMenuRadioItem(recent_, 201, 202, 101, MF_BYCOMMAND)) << "the item lies outside the group";
}

// The new submenu is appended at position 5, after the five built in SetUp.
TEST_F(MenuTest, RemoveKeepsTheSubmenuDeleteAndDestroyFreeIt) {
  HMENU sub = CreatePopupMenu();
  AppendMenuW(sub, MF_STRING, 301, u"x");
  AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub");
  ASSERT_TRUE(RemoveMenu(menu_, 5, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(sub));
  AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub");
  ASSERT_TRUE(DeleteMenu(menu_, 5, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(sub));
  EXPECT_FALSE(AppendMenuW(sub, MF_STRING, 1, u"late")) << "a destroyed menu's handle is refused";
  EXPECT_FALSE(AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"gone"));
  // The new menu_ made after this is the one TearDown destroys.
  ASSERT_TRUE(DestroyMenu(menu_));
  EXPECT_FALSE(IsMenu(recent_)) << "destroying a menu destroys its submenus";
  menu_ = CreatePopupMenu();
  // Insert by command goes before that command's item, wherever it sits.
  HMENU inner = CreatePopupMenu();
  // Command 7 sits only inside inner, so the insertion by command lands there at position 0, not
  // in menu_.
  AppendMenuW(inner, MF_STRING, 7, u"seven");
  AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"inner");
  ASSERT_TRUE(InsertMenuW(menu_, 7, MF_BYCOMMAND | MF_STRING, 6, u"six"));
  EXPECT_EQ(GetMenuItemID(inner, 0), 6u);
  EXPECT_EQ(GetMenuItemID(inner, 1), 7u);
  // Modify by command searches submenus too, replacing item 6 in inner with 66.
  ASSERT_TRUE(ModifyMenuW(menu_, 6, MF_BYCOMMAND | MF_STRING, 66, u"sixty-six"));
  EXPECT_EQ(GetMenuItemID(inner, 0), 66u);
}

// One keyboard case, named for the test's printed name; Ch marks a character by adding 0x10000.
struct KeyCase {
  const char* name;
  std::vector<UINT> keys;  // virtual keys; values >= 0x10000 are characters (minus 0x10000)
  UINT command;
};
// gtest prints the case by its name.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class MenuKeyboardTest : public MenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MenuKeyboardTest, KeysChooseTheExpectedCommand) {
  // Each key is its own script step, so every key is handled before the loop goes idle for the
  // next.
  for (UINT k : GetParam().keys)
    g_script.push_back([k] {
      if (k >= 0x10000)
        platform::InjectChar(static_cast<char32_t>(k - 0x10000));
      else
        Key(k);
    });
  EXPECT_EQ(Run(), GetParam().command);
  EXPECT_TRUE(g_script.empty()) << "the menu ended before the script did";
}

constexpr UINT Ch(char c) { return 0x10000u + static_cast<UINT>(c); }

// For example SeparatorIsSkipped: Down four times goes New, Open (greyed but selectable), past the
// separator to Recent, then Exit, and Return gives 103; UpWrapsToTheLastItem starts with nothing
// selected, so Up lands on Exit.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuKeyboardTest,
    ::testing::Values(KeyCase{"DownSelectsTheFirstItem", {VK_DOWN, VK_RETURN}, 101},
                      KeyCase{"SpaceChoosesLikeReturn", {VK_DOWN, VK_SPACE}, 101},
                      KeyCase{"UpWrapsToTheLastItem", {VK_UP, VK_RETURN}, 103},
                      KeyCase{"GreyedItemIsSelectableButNotChosen", {VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, 0},
                      KeyCase{"SeparatorIsSkipped", {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 103},
                      KeyCase{"RightOpensTheSubmenuAtItsFirstItem", {VK_END, VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN}, 202},
                      KeyCase{
                          "LeftClosesOnlyTheSubmenu", {VK_END, VK_UP, VK_RIGHT, VK_LEFT, VK_RETURN, VK_RETURN}, 201},
                      KeyCase{"EscapeClosesTheSubmenuThenTheMenu", {VK_END, VK_UP, VK_RIGHT, VK_ESCAPE, VK_ESCAPE}, 0},
                      KeyCase{"MnemonicChoosesAtOnce", {Ch('x')}, 103}, KeyCase{"UpperCaseMnemonicToo", {Ch('X')}, 103},
                      KeyCase{"MnemonicOpensASubmenuAndWorksThere", {Ch('r'), Ch('b')}, 202},
                      KeyCase{"MnemonicOfAGreyedItemDoesNothing", {Ch('o'), VK_ESCAPE}, 0},
                      KeyCase{"HomeThenDown", {VK_END, VK_HOME, VK_RETURN}, 101}, KeyCase{"AltCloses", {VK_MENU}, 0},
                      KeyCase{"UnknownLetterAsksTheOwner", {Ch('z')}, 103},
                      KeyCase{"UnknownLetterTheOwnerIgnores", {Ch('q'), VK_ESCAPE}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The key that chooses belongs to the menu: its character does not reach the
// owner after the menu has gone.
TEST_F(MenuTest, TheKeyThatChoosesLeavesNoCharacterBehind) {
  // Both keys that choose are tried, each with a fresh record.
  for (UINT chooser : {VK_RETURN, VK_SPACE}) {
    SCOPED_TRACE(chooser == VK_RETURN ? "Return" : "Space");
    g_seen.clear();
    // Down selects New, then the chooser picks it.
    g_script = {[] { Key(VK_DOWN); }, [chooser] { Key(chooser); }};
    EXPECT_EQ(Run(), 101u);
    Pump();
    EXPECT_TRUE(Of(WM_CHAR).empty()) << "character " << (Of(WM_CHAR).empty() ? 0 : Of(WM_CHAR)[0].wParam);
  }
}

// Without TPM_RETURNCMD the result only says the menu ran; the choice arrives as a posted
// WM_COMMAND.
TEST_F(MenuTest, PointerChoiceIsPostedAsCommandAfterTheCloseSignal) {
  g_script.push_back([] {
    HWND w = platform::TrackedMenuWindow(0);
    ASSERT_TRUE(w);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    // The first row spans 4 to 28 below the top, so 16 is inside it.
    platform::InjectMouseMove(r.left + 40, r.top + 16);  // the first item
  });
  g_script.push_back([] {
    EXPECT_EQ(platform::TrackedMenuSelection(0), 0);
    platform::InjectMouseButton(0, true);
    platform::InjectMouseButton(0, false);
  });
  ASSERT_TRUE(Run(TPM_LEFTBUTTON));
  EXPECT_EQ(platform::TrackedMenuWindow(0), nullptr);
  // Nothing posted yet has been handled: the command follows the close.
  ASSERT_TRUE(Of(WM_COMMAND).empty());
  // The command is posted, not sent, so it stays queued until the Pump below.
  auto selects = Of(WM_MENUSELECT);
  ASSERT_GE(selects.size(), 2u);
  EXPECT_EQ(LOWORD(selects.front().wParam), 101);
  EXPECT_TRUE(HIWORD(selects.front().wParam) & MF_HILITE);
  EXPECT_EQ(selects.front().lParam, reinterpret_cast<LPARAM>(menu_));
  // The last WM_MENUSELECT, with flags 0xFFFF and no menu, is the close signal.
  EXPECT_EQ(HIWORD(selects.back().wParam), 0xFFFF);
  EXPECT_EQ(selects.back().lParam, 0);
  Pump();
  auto commands = Of(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, 101u);
  EXPECT_EQ(commands[0].lParam, 0);
  auto inits = Of(WM_INITMENUPOPUP);
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].wParam, reinterpret_cast<WPARAM>(menu_));
}

TEST_F(MenuTest, HoverOpensSubmenuAndPressOutsideCancels) {
  // Rows below the top: 4 of padding, 24 each for New and Open, 7 for the separator, so Recent
  // spans 59 to 83 and 71 is its middle.
  g_script.push_back([] {
    RECT r;
    GetWindowRect(platform::TrackedMenuWindow(0), &r);
    // Rows: 4 + 24 each for text, 7 for the separator: Recent is the fourth row.
    platform::InjectMouseMove(r.left + 40, r.top + 4 + 24 * 2 + 7 + 12);
  });
  g_script.push_back([] {
    EXPECT_EQ(platform::TrackedMenuWindow(1), nullptr) << "not before the menu delay";
    EXPECT_EQ(platform::TrackedMenuSelection(0), 3);
    // Advancing the manual clock by 400 lets the hover delay pass.
    platform::MessageClock::Advance(400);
  });
  g_script.push_back([] {
    HWND sub = platform::TrackedMenuWindow(1);
    ASSERT_TRUE(sub) << "resting on an item with a submenu opens it";
    RECT a, b;
    GetWindowRect(platform::TrackedMenuWindow(0), &a);
    GetWindowRect(sub, &b);
    // The submenu's left edge may overlap the parent's right edge by at most 4 pixels.
    EXPECT_GE(b.left, a.right - 4) << "the submenu opens beside its item";
    // (700, 500) lies outside both popups on the 800 x 600 screen, so the press cancels
    // everything.
    platform::InjectMouseMove(700, 500);
    platform::InjectMouseButton(0, true);
    platform::InjectMouseButton(0, false);
  });
  EXPECT_EQ(Run(), 0u);
  auto inits = Of(WM_INITMENUPOPUP);
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[1].wParam, reinterpret_cast<WPARAM>(recent_));
  EXPECT_EQ(LOWORD(static_cast<WPARAM>(inits[1].lParam)), 3) << "the submenu's position in its parent";
  // Both popups, the menu and its submenu, were uninitialised.
  EXPECT_EQ(Of(WM_UNINITMENUPOPUP).size(), 2u);
  Pump();
  EXPECT_TRUE(Of(WM_COMMAND).empty());
}

TEST_F(MenuTest, PointerCrossingAnItemOnItsWayIntoTheSubmenuKeepsItOpen) {
  // Rows from the top of the popup at (100, 100): 4 px, then New, Open, the
  // separator (7 px), Recent, Exit.
  const int recentY = 100 + 4 + 24 * 2 + 7 + 12, exitY = recentY + 24;
  // With the popup at (100, 100), recentY is 171 and exitY 195, the middles of Recent and Exit.
  g_script.push_back([=] { platform::InjectMouseMove(140, recentY); });
  g_script.push_back([] { platform::MessageClock::Advance(400); });
  g_script.push_back([=] {
    ASSERT_TRUE(platform::TrackedMenuWindow(1));
    // Moving right and down toward the submenu passes over Exit.
    platform::InjectMouseMove(180, exitY);  // down and right, across Exit
  });
  g_script.push_back([] {
    EXPECT_TRUE(platform::TrackedMenuWindow(1)) << "crossing Exit does not close the submenu at once";
    EXPECT_EQ(platform::TrackedMenuSelection(0), 3);
    platform::MessageClock::Advance(100);
    RECT sub;
    GetWindowRect(platform::TrackedMenuWindow(1), &sub);
    // 4 pixels of padding and half a 24-pixel row put the pointer in the submenu's first item.
    platform::InjectMouseMove(sub.left + 30, sub.top + 4 + 12);  // into the submenu's first item
  });
  g_script.push_back([] {
    // A delayed switch to Exit, had it stayed pending, would fire within this second; the
    // selection staying in the submenu shows it was cancelled.
    platform::MessageClock::Advance(1000);  // the cancelled switch to Exit never comes
  });
  g_script.push_back([] {
    ASSERT_TRUE(platform::TrackedMenuWindow(1));
    EXPECT_EQ(platform::TrackedMenuSelection(1), 0);
    platform::InjectMouseButton(0, true);
    platform::InjectMouseButton(0, false);
  });
  // The submenu's first item, A file.
  EXPECT_EQ(Run(), 201u);
  // Resting on Exit instead closes the submenu after the delay.
  g_script.push_back([=] { platform::InjectMouseMove(140, recentY); });
  // Same start as above, but the pointer rests on Exit for 400 ms, which closes the submenu and
  // leaves Exit, position 4, selected.
  g_script.push_back([] { platform::MessageClock::Advance(400); });
  g_script.push_back([=] { platform::InjectMouseMove(140, exitY); });
  g_script.push_back([] { platform::MessageClock::Advance(400); });
  g_script.push_back([] {
    EXPECT_EQ(platform::TrackedMenuWindow(1), nullptr);
    EXPECT_EQ(platform::TrackedMenuSelection(0), 4);
    Key(VK_RETURN);
  });
  EXPECT_EQ(Run(), 103u);
}

TEST_F(MenuTest, ReleaseOfTheOpeningPressChoosesNothing) {
  // A context menu opened on a right press: its release, without moving,
  // lands on the first item but must not choose it.
  platform::InjectMouseMove(100, 100);
  // The pointer is already at (100, 100) from before Run, where the menu opens, so releasing the
  // right button (1) happens over the first item without any movement.
  g_script.push_back([] {
    platform::InjectMouseMove(100, 100);
    platform::InjectMouseButton(1, false);
  });
  g_script.push_back([] { Key(VK_ESCAPE); });
  // TPM_RIGHTBUTTON marks the menu as opened by a right press.
  EXPECT_EQ(Run(TPM_RETURNCMD | TPM_RIGHTBUTTON), 0u);
}

TEST_F(MenuTest, OwnerDrawnItemsAreMeasuredAndDrawnByTheOwner) {
  HMENU m = CreatePopupMenu();
  // The value in the text argument of an owner-drawn item is passed as a number rather than a
  // string.
  AppendMenuW(m, MF_OWNERDRAW, 11, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(0xAB)));
  AppendMenuW(m, MF_OWNERDRAW, 12, nullptr);
  g_ownerHeight = 40;
  platform::Image shot;
  // Down selects the first item, so it is drawn red.
  g_script.push_back([] { Key(VK_DOWN); });
  g_script.push_back([&] {
    HWND w = platform::TrackedMenuWindow(0);
    RECT r;
    GetWindowRect(w, &r);
    // 88 pixels: two rows of 40 plus 4 at the top and 4 at the bottom.
    EXPECT_EQ(r.bottom - r.top, 2 * 40 + 2 * 4) << "two items of the owner's height, border and padding";
    UpdateWindow(w);
    ASSERT_TRUE(platform::SnapshotWindow(w, &shot));
    Key(VK_ESCAPE);
  });
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 10, 10, 0, owner_, nullptr), 0);
  DestroyMenu(m);
  ASSERT_FALSE(g_drawStates.empty());
  // The last item drawn may be either item, so both states are accepted.
  EXPECT_TRUE(g_drawStates.back() == 0 || g_drawStates.back() == ODS_SELECTED);
  ASSERT_FALSE(shot.Empty());
  // The selected first item in red, the second in green, as the owner drew them.
  EXPECT_EQ(shot.Row(4 + 20)[30] & 0xFFFFFF, 0xC80000u);
  // Row 24 is in the first item (4 to 44) and row 64 in the second (44 to 84).
  EXPECT_EQ(shot.Row(4 + 60)[30] & 0xFFFFFF, 0x009600u);
}

TEST_F(MenuTest, OwnerSwitchesToAnotherBarItemFromIdle) {
  // A menu bar's way of moving along the bar while a popup is open: at each
  // idle moment it looks where the pointer is, and over another bar item it
  // ends the menu and opens that item's popup.
  const RECT otherItem{60, 0, 120, 20};  // owner client coordinates; the owner sits at (50, 50)
  // The pointer moves to screen (140, 60), which is (90, 10) in the owner's client area, inside
  // otherItem.
  bool switched = false;
  g_script.push_back([] { platform::InjectMouseMove(50 + 90, 50 + 10); });
  g_script.push_back([&] {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(owner_, &p);
    ASSERT_TRUE(PtInRect(&otherItem, p)) << "the pointer left the popup, and the owner was told";
    switched = true;
    EndMenu();
  });
  // The popup opens at (50, 70), so that pointer position lies outside it.
  EXPECT_EQ(Run(TPM_RETURNCMD, 50, 70), 0u);
  ASSERT_TRUE(switched);
  g_script.push_back([] { Key(VK_DOWN); });
  g_script.push_back([] { Key(VK_RETURN); });
  // Down selects A file in the second popup and Return chooses it.
  EXPECT_EQ(TrackPopupMenu(recent_, TPM_RETURNCMD, 110, 70, 0, owner_, nullptr), 201);
  auto inits = Of(WM_INITMENUPOPUP);
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[0].wParam, reinterpret_cast<WPARAM>(menu_));
  EXPECT_EQ(inits[1].wParam, reinterpret_cast<WPARAM>(recent_));
  int closes = 0;
  // One close signal per TrackPopupMenu run, so two.
  for (auto& s : Of(WM_MENUSELECT)) closes += HIWORD(s.wParam) == 0xFFFF && s.lParam == 0;
  EXPECT_EQ(closes, 2);
}

TEST_F(MenuTest, OwnerDestroyedWhileTheMenuIsOpenEndsIt) {
  g_script.push_back([this] {
    Key(VK_DOWN);
    // Destroying the owner from inside the loop must end the menu with no command.
    DestroyWindow(owner_);
  });
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(platform::TrackedMenuWindow(0), nullptr);
  // menu_ survives, and TearDown destroys it.
  EXPECT_TRUE(IsMenu(menu_)) << "the menu belongs to its creator, not to the owner";
  Pump();
  EXPECT_TRUE(Of(WM_COMMAND).empty());
}

TEST_F(MenuTest, EndMenuFromIdleClosesAndPlacementStaysOnScreen) {
  g_script.push_back([] {
    RECT r;
    GetWindowRect(platform::TrackedMenuWindow(0), &r);
    // Opened at the bottom-right corner: flipped to the other side of the point.
    EXPECT_EQ(r.right, 790);
    // The menu would run off the screen at (790, 590), so it opens up and to the left of the
    // point, its bottom-right corner there.
    EXPECT_EQ(r.bottom, 590);
    EndMenu();
  });
  EXPECT_EQ(Run(TPM_RETURNCMD, 790, 590), 0u);
  g_seen.clear();
  g_script.push_back([] {
    RECT r;
    GetWindowRect(platform::TrackedMenuWindow(0), &r);
    EXPECT_EQ(r.right, 400) << "right-aligned at the point";
    EndMenu();
  });
  // TPM_RIGHTALIGN puts the right edge at x = 400.
  EXPECT_EQ(Run(TPM_RETURNCMD | TPM_RIGHTALIGN, 400, 100), 0u);
  EXPECT_FALSE(EndMenu()) << "no menu is open";
  // Flags 0 and no owner window: TrackPopupMenu fails rather than opening.
  EXPECT_FALSE(TrackPopupMenu(menu_, 0, 0, 0, 0, nullptr, nullptr)) << "a menu needs an owner";
}

}  // namespace
