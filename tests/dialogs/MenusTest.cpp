// Skinned popup menus, the send-key menu and the drop-down list: what they
// return for a click on an item, outside, or Escape; the list's height rule
// and exact lookups.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "PopupFixture.h"
#include "app/CUserSettingManage.h"
#include "dialogs/CMenuWindow.h"
#include "uiengine/controls/duListBox.h"
#include "tests/support/TempDir.h"

using namespace popup_test;

namespace {

// Adds nothing to PopupTest; it only groups the menu tests that take no table row.
class MenuTest : public PopupTest {};

// One row of the click table: `name` becomes the test's suffix, `act` runs while the menu is up,
// and `result` is what GetResult must give after Create returns.
struct MenuCase {
  const char* name;
  std::function<void(HWND menu)> act;
  std::u16string result;
};

class MenuChoices : public PopupTest, public ::testing::WithParamInterface<MenuCase> {};

// Steps is called before Create, and its step already expects a window from GetHWND. So the step
// runs while Create has the menu open, and Create returns only once the step's input has closed
// the menu.
TEST_P(MenuChoices, TellTheChosenItemOrNothing) {
  const MenuCase& c = GetParam();
  CMenuWindow menu;
  menu.SetSkinWindowName(u"wnd_popupmenu_tray");
  Steps({[&] {
    HWND w = menu.GetHWND();
    ASSERT_TRUE(w);
    RECT r{};
    GetWindowRect(w, &r);
    // sized by the skin window, at the point asked for, shown without
    // taking the activation
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 150);
    EXPECT_EQ(r.right - r.left, 150);
    // Five items of 28 pixels each, plus 8, gives 148 pixels in all.
    EXPECT_EQ(r.bottom - r.top, 5 * 28 + 8);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetActiveWindow(), owner_);
    c.act(w);
  }});
  // Create gives 0 for every row, whether an item, a click outside or Escape closed the menu. Only
  // GetResult tells them apart.
  EXPECT_EQ(menu.Create(owner_, 300, 150, 0, 0, nullptr, u""), 0);
  EXPECT_EQ(menu.GetResult(), c.result);
}

// Two item clicks give the clicked control's name. A click on the owner at (650,450), a click past
// every window at (1000,700) and Escape each give an empty result. The last lambda names each
// instance after its row.
INSTANTIATE_TEST_SUITE_P(Table, MenuChoices,
                         ::testing::Values(MenuCase{"Item",
                                                    [](HWND w) {
                                                      POINT p = ControlCentre(w, u"menu_item3");
                                                      Click(p.x, p.y);
                                                    },
                                                    u"menu_item3"},
                                           MenuCase{"LastItem",
                                                    [](HWND w) {
                                                      POINT p = ControlCentre(w, u"menu_item5");
                                                      Click(p.x, p.y);
                                                    },
                                                    u"menu_item5"},
                                           MenuCase{"OutsideOnTheOwner", [](HWND) { Click(650, 450); }, u""},
                                           MenuCase{"OutsideEverything", [](HWND) { Click(1000, 700); }, u""},
                                           MenuCase{"Escape",
                                                    [](HWND) {
                                                      // Both the press and the release are injected, so a
                                                      // complete keystroke reaches the menu.
                                                      platform::InjectKey(VK_ESCAPE, true);
                                                      platform::InjectKey(VK_ESCAPE, false);
                                                    },
                                                    u""}),
                         [](const auto& info) { return std::string(info.param.name); });

// No step is queued because no window is expected. Create must fail with -1 straight away and
// leave the result empty.
TEST_F(MenuTest, AMenuWhoseSkinWindowIsMissingFailsWithAnEmptyResult) {
  CMenuWindow menu;
  menu.SetSkinWindowName(u"wnd_popupmenu_nosuch");
  EXPECT_EQ(menu.Create(owner_, 10, 10, 0, 0, nullptr, u""), -1);
  EXPECT_TRUE(menu.GetResult().empty());
}

class SendKeyMenu : public PopupTest, public ::testing::WithParamInterface<int> {};

// The parameter is written as the user's chat_hotkey in a fresh config file. The menu's
// `ctrlEnter` is then read back through g_UserSetting, as the chat panel does.
TEST_P(SendKeyMenu, ShowsThePairOfItemsForTheUsersSetting) {
  const int hotkey = GetParam();
  const TempDir made("lumora-menu");
  const auto dir = made.path();
  {
    // Binary mode keeps the "\r\n" line ends exactly as they are written.
    std::ofstream out(dir / "UserConfig.xml", std::ios::binary);
    out << "<config version=\"1.1.0.0\">\r\n<login_info default_user=\"alice\">\r\n<user name=\"alice\" "
           "show_prompt=\"true\" chat_hotkey=\""
        << hotkey
        << "\" index=\"0\"/>\r\n</login_info>\r\n<temp_path document=\"/tmp/\" image_transfer=\"/tmp/\"/>\r\n"
           "</config>\r\n";
  }
  // The file must load before GetChatHotkey is asked for "alice". Otherwise `ctrlEnter` would not
  // come from the written value.
  ASSERT_TRUE(g_UserSetting.Load(dir / "UserConfig.xml"));
  CCheckMenu menu;
  menu.ctrlEnter = g_UserSetting.GetChatHotkey(u"alice");  // as the chat panel reads it
  menu.SetSkinWindowName(u"wnd_popupmenu_select_send_chat_hotkey");
  Steps({[&] {
    HWND w = menu.GetHWND();
    // A hotkey of 1 counts as Ctrl+Enter. Items 1 and 4 show only then, and items 2 and 3 show
    // only for the other setting, so exactly one pair is visible.
    const bool ctrlEnter = hotkey == 1;
    EXPECT_EQ(Control(w, u"menu_item1")->visible() != 0, ctrlEnter);
    EXPECT_EQ(Control(w, u"menu_item4")->visible() != 0, ctrlEnter);
    EXPECT_EQ(Control(w, u"menu_item2")->visible() != 0, !ctrlEnter);
    EXPECT_EQ(Control(w, u"menu_item3")->visible() != 0, !ctrlEnter);
    // the choice that is not current is the one under the pointer's row
    POINT p = ControlCentre(w, ctrlEnter ? u"menu_item1" : u"menu_item2");
    Click(p.x, p.y);
  }});
  EXPECT_EQ(menu.Create(owner_, 200, 200, 0, 0, nullptr, u""), 0);
  // The result is the name of the item clicked: menu_item1 for setting 1, menu_item2 for setting
  // 0.
  EXPECT_EQ(menu.GetResult(), hotkey == 1 ? u"menu_item1" : u"menu_item2");
}

INSTANTIATE_TEST_SUITE_P(Settings, SendKeyMenu, ::testing::Values(0, 1));

// --- the menu worked by the keys --------------------------------------------

void Keys(std::initializer_list<UINT> keys) {
  // Each key is pressed and released before the next one starts, in list order.
  for (UINT vk : keys) {
    platform::InjectKey(vk, true);
    platform::InjectKey(vk, false);
  }
}

// A keyboard row: `prepare` changes the menu's controls or pointer before `keys` are sent, and
// `result` is the chosen item's name.
struct KeyCase {
  const char* name;
  std::function<void(HWND menu)> prepare;  // before the keys (may be empty)
  std::vector<UINT> keys;
  std::u16string result;
  // gtest prints a failing parameter through this function, so a failure shows the row's name
  // rather than the struct's bytes.
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class MenuKeys : public PopupTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MenuKeys, ChooseTheHighlightedItem) {
  const KeyCase& c = GetParam();
  CMenuWindow menu;
  menu.SetSkinWindowName(u"wnd_popupmenu_tray");
  Steps({[&] {
    if (c.prepare) c.prepare(menu.GetHWND());
    // Each key in the row is sent as its own press and release.
    for (UINT vk : c.keys) Keys({vk});
    // A menu that did not take the keys closes on this one, with nothing
    // chosen; one that chose has closed before it comes.
    Keys({VK_ESCAPE});
  }});
  EXPECT_EQ(menu.Create(owner_, 300, 150, 0, 0, nullptr, u""), 0);
  EXPECT_EQ(platform::utf16_to_utf8(menu.GetResult()), platform::utf16_to_utf8(c.result));
}

// Traced on the tray menu's five items. The first Down lights item1. Two Downs light item2, and
// Space chooses it. Up with nothing lit wraps to item5. End then Down wraps to item1. Home lights
// item1, Up wraps to item5, and a second Up gives item4. Return with nothing lit, or Escape after
// moving, chooses nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, MenuKeys,
    ::testing::Values(KeyCase{"DownThenReturn", {}, {VK_DOWN, VK_RETURN}, u"menu_item1"},
                      KeyCase{"SpaceChoosesToo", {}, {VK_DOWN, VK_DOWN, VK_SPACE}, u"menu_item2"},
                      KeyCase{"UpFromNothingIsTheLast", {}, {VK_UP, VK_RETURN}, u"menu_item5"},
                      KeyCase{"DownWrapsPastTheLast", {}, {VK_END, VK_DOWN, VK_RETURN}, u"menu_item1"},
                      KeyCase{"UpWrapsPastTheFirst", {}, {VK_HOME, VK_UP, VK_UP, VK_RETURN}, u"menu_item4"},
                      KeyCase{"ReturnWithNothingHighlightedChoosesNothing", {}, {VK_RETURN}, u""},
                      KeyCase{"EscapeAfterMovingChoosesNothing", {}, {VK_DOWN, VK_DOWN, VK_ESCAPE}, u""},
                      KeyCase{"DisabledAndHiddenItemsAreSkipped",
                              [](HWND w) {
                                // With item2 disabled and item3 hidden, the first Down lights
                                // item1 and the second skips straight to item4.
                                Control(w, u"menu_item2")->disable(TRUE);
                                Control(w, u"menu_item3")->visible(FALSE);
                              },
                              {VK_DOWN, VK_DOWN, VK_RETURN},
                              u"menu_item4"},
                      KeyCase{"KeysGoOnFromTheItemUnderThePointer",
                              [](HWND w) {
                                const POINT p = ControlCentre(w, u"menu_item3");
                                // The pointer moves 3 pixels off item3's centre and then back. It
                                // ends on item3 after a real change of position, even if it
                                // already rested there, and the following Down goes on to item4.
                                platform::InjectMouseMove(p.x + 3, p.y);
                                platform::InjectMouseMove(p.x, p.y);
                              },
                              {VK_DOWN, VK_RETURN},
                              u"menu_item4"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the user sees: one item lit at a time, whether the pointer or the
// keys lit it last.
TEST_F(MenuTest, OneItemIsHighlightedWhetherByThePointerOrTheKeys) {
  CMenuWindow menu;
  menu.SetSkinWindowName(u"wnd_popupmenu_tray");
  auto lit = [&] {
    std::vector<std::string> names;
    for (const char16_t* name : {u"menu_item1", u"menu_item2", u"menu_item3", u"menu_item4", u"menu_item5"})
      if (Control(menu.GetHWND(), name)->state() == DU_STATE_OVER) names.push_back(platform::utf16_to_utf8(name));
    return names;
  };
  // Input and the check of its effect sit in separate steps. Two Downs leave only item2 lit, the
  // pointer then leaves only item4 lit, and Up from there leaves only item3 lit.
  Steps({[&] {
           Keys({VK_DOWN, VK_DOWN});
         },
         [&] {
           EXPECT_EQ(lit(), std::vector<std::string>{"menu_item2"});
           const POINT p = ControlCentre(menu.GetHWND(), u"menu_item4");
           platform::InjectMouseMove(p.x + 3, p.y);
           platform::InjectMouseMove(p.x, p.y);
         },
         [&] {
           EXPECT_EQ(lit(), std::vector<std::string>{"menu_item4"}) << "the pointer's item only";
           Keys({VK_UP});
         },
         [&] {
           EXPECT_EQ(lit(), std::vector<std::string>{"menu_item3"}) << "the keys' item only";
           Keys({VK_ESCAPE});
         }});
  EXPECT_EQ(menu.Create(owner_, 300, 150, 0, 0, nullptr, u""), 0);
  // Escape closed the menu, so nothing was chosen and the result is empty.
  EXPECT_TRUE(menu.GetResult().empty());
}

// The send-key menu lists the marks after the rows they share: the keys
// follow the screen, top to bottom, whichever pair shows.
TEST_F(MenuTest, TheSendKeyMenuIsWalkedTopToBottom) {
  for (const bool ctrlEnter : {false, true}) {
    SCOPED_TRACE(ctrlEnter ? "Ctrl+Enter sends" : "Enter sends");
    // the top row: the mark of Enter, or the choice of Enter
    const std::u16string top = ctrlEnter ? u"menu_item1" : u"menu_item3";
    // With Enter sending, the rows read item3 then item2. With Ctrl+Enter sending, they read item1
    // then item4. One Down must give the top row and two Downs the second.
    const std::u16string second = ctrlEnter ? u"menu_item4" : u"menu_item2";
    for (const bool down : {false, true}) {
      CCheckMenu menu;
      menu.ctrlEnter = ctrlEnter;
      menu.SetSkinWindowName(u"wnd_popupmenu_select_send_chat_hotkey");
      Steps({[&] {
        if (down)
          Keys({VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE});
        else
          Keys({VK_DOWN, VK_RETURN, VK_ESCAPE});
      }});
      EXPECT_EQ(menu.Create(owner_, 200, 200, 0, 0, nullptr, u""), 0);
      EXPECT_EQ(platform::utf16_to_utf8(menu.GetResult()), platform::utf16_to_utf8(down ? second : top));
      Pump();  // the Escape a chosen menu left behind goes to the owner, not to the next menu
    }
  }
}

// --- drop-down list ---------------------------------------------------------

TEST(ComboListRule, ShrinksToItsItemsOnlyWhenTheyAreShorter) {
  struct Case {
    std::vector<int> items;
    int height;
    int expected;
  };
  // Taking the 5-pixel margin from the rows, the height follows a simple rule. When the rows'
  // total is above zero and below the height, the result is that total plus 5; otherwise the
  // height is kept. So 3×20=60<124 gives 65, and 6×20=120<124 gives 125, past the height. Ten rows
  // make 200, which keeps 124. An exact fit of 40 keeps 40, and no rows or rows of zero height
  // keep the height.
  const Case cases[] = {
      {{20, 20, 20}, 124, 65},
      {std::vector<int>(10, 20), 124, 124},  // the list scrolls
      {std::vector<int>(6, 20), 124, 125},   // shorter by less than the margin: 5 more
      {{}, 124, 124},                        // nothing to measure
      {{20, 20}, 40, 40},                    // exactly the height: kept
      {{0, 0}, 80, 80},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CComboPopupList::FittedHeight(c.items, c.height), c.expected) << c.items.size() << " items";
}

TEST(ComboListItems, AreAddedInOrderAndFoundOnlyByTheirWholeText) {
  CComboPopupList list(nullptr);
  // AddItem returns 1 when it adds an item and 0 for null. The empty string counts as an item, so
  // the count is 2.
  EXPECT_EQ(list.AddItem(u"120", 0), 1);
  EXPECT_EQ(list.AddItem(nullptr, 0), 0);
  EXPECT_EQ(list.AddItem(u"", 0), 1);
  EXPECT_EQ(list.GetItemCount(), 2);
  const struct {
    const char16_t* text;
    bool found;
  } lookups[] = {{u"120", true}, {u"12", false}, {u"1200", false}, {u"", true}, {nullptr, false}};
  for (const auto& l : lookups)
    EXPECT_EQ(list.ContainsItem(l.text), l.found) << (l.text ? platform::utf16_to_utf8(l.text) : "null");
}

class ComboListTest : public PopupTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    // The anchor control comes from the DlgISPChoose skin attached to the owner. `anchorRect_` is
    // in the owner's client coordinates and is turned into screen points where a test needs it.
    ASSERT_TRUE(duWindowManager::Instance()->duAttach(owner_, u"DlgISPChoose"));
    anchor_ = Control(owner_, u"DlgISPChooseTelcom");
    ASSERT_NE(anchor_, nullptr);
    anchor_->GetRect(&anchorRect_);
  }
  void TearDown() override {
    duWindowManager::Instance()->duDetach(owner_);
    PopupTest::TearDown();
  }
  duPlugin* anchor_ = nullptr;
  RECT anchorRect_{};
};

TEST_F(ComboListTest, OpensUnderTheAnchorFitsItsItemsAndWritesTheChoiceIntoIt) {
  auto* list = new CComboPopupList(duWindowManager::Instance());
  for (const char16_t* t : {u"自动", u"电信", u"联通"}) list->AddItem(t, 0);
  Steps({[&] {
    HWND w = list->GetHWND();
    ASSERT_TRUE(w);
    RECT r{};
    GetWindowRect(w, &r);
    POINT corner{anchorRect_.left, anchorRect_.bottom};
    ClientToScreen(owner_, &corner);
    EXPECT_EQ(r.left, corner.x);
    EXPECT_EQ(r.top, corner.y);
    // A width of 0 makes the list as wide as the anchor.
    EXPECT_EQ(r.right - r.left, anchorRect_.right - anchorRect_.left);  // width 0: the anchor's
    // Three items of 20 plus the 5 margin gives 65, below the 124 asked for.
    EXPECT_EQ(r.bottom - r.top, 65);                                    // three items of 20
    EXPECT_EQ(GetActiveWindow(), owner_);
    // the second item, 20 pixels down from the list's top edge
    Click(r.left + 20, r.top + 1 + 20 + 10);
  }});
  // The click lands 1 pixel plus one 20-pixel row below the top, in the middle of the second row.
  // The anchor's text becomes that row's text, "电信".
  EXPECT_EQ(list->ShowList(owner_, anchor_, 0, 124, u"combobox_popup_list", u"combobox_popup_listbox", nullptr), 0);
  EXPECT_EQ(std::u16string(anchor_->text()), u"电信");
  delete list;
}

TEST_F(ComboListTest, ManyItemsKeepTheHeightAndAClickOutsideLeavesTheAnchor) {
  CComboPopupList list(duWindowManager::Instance());
  for (int i = 0; i < 10; ++i) list.AddItem(platform::utf8_to_utf16("line " + std::to_string(i)).c_str(), 0);
  const std::u16string before = anchor_->text();
  Steps({[&] {
    RECT r{};
    GetWindowRect(list.GetHWND(), &r);
    // Ten rows total 200, which with the margin is over 124, so the given height holds. The given
    // width of 150 replaces the anchor's width.
    EXPECT_EQ(r.right - r.left, 150);
    EXPECT_EQ(r.bottom - r.top, 124);
    // A click above and right of the list closes it, and the anchor's text stays unchanged.
    Click(r.right + 40, r.top - 40);
  }});
  EXPECT_EQ(list.ShowList(owner_, anchor_, 150, 124, u"combobox_popup_list", u"combobox_popup_listbox", nullptr), 0);
  EXPECT_EQ(std::u16string(anchor_->text()), before);
}

TEST_F(ComboListTest, EscapeClosesTheListWhileItsListHasTheFocus) {
  CComboPopupList list(duWindowManager::Instance());
  for (int i = 0; i < 10; ++i) list.AddItem(platform::utf8_to_utf16("line " + std::to_string(i)).c_str(), 0);
  const std::u16string before = anchor_->text();
  Steps({[&] {
    // The inner list box has the focus as soon as the list opens, so Escape reaches it.
    EXPECT_NE(Control(list.GetHWND(), u"combobox_popup_listbox")->focus(), 0);
    platform::InjectKey(VK_ESCAPE, true);
    platform::InjectKey(VK_ESCAPE, false);
  }});
  EXPECT_EQ(list.ShowList(owner_, anchor_, 150, 124, u"combobox_popup_list", u"combobox_popup_listbox", nullptr), 0);
  EXPECT_EQ(std::u16string(anchor_->text()), before);
}

// A list with nothing to choose says so in one greyed row; choosing that
// row chooses nothing and leaves the anchor as it was.
TEST_F(ComboListTest, AListWithoutItemsShowsItsNoteAndChoosesNothing) {
  CComboPopupList list(duWindowManager::Instance());
  list.SetEmptyNote(u"没有找到摄像头");
  const std::u16string before = anchor_->text();
  Steps({[&] {
    RECT r{};
    GetWindowRect(list.GetHWND(), &r);
    // The one note row of 20 is below the 80 asked for, so the height is 20+5=25.
    EXPECT_EQ(r.bottom - r.top, 25) << "one row and the margin";
    auto* rows = dynamic_cast<duListBox*>(Control(list.GetHWND(), u"combobox_popup_listbox"));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->GetItemCount(), 1);
    EXPECT_EQ(std::u16string(rows->GetItemText(0)), u"没有找到摄像头");
    EXPECT_EQ(std::u16string(rows->GetItemStyle(0)), u"listbox_item_note");
    Click(r.left + 20, r.top + 1 + 10);
  }});
  EXPECT_EQ(list.ShowList(owner_, anchor_, 0, 80, u"combobox_popup_list", u"combobox_popup_listbox", nullptr), 0);
  // Clicking the note closes the list with index -1, and the anchor's text is not written.
  EXPECT_EQ(list.GetChosenIndex(), -1);
  EXPECT_EQ(std::u16string(anchor_->text()), before);
}

TEST_F(ComboListTest, RefusesMissingNamesOrAnchor) {
  CComboPopupList list(duWindowManager::Instance());
  // Each check gives -1 without opening a window: a null anchor, a null window name, a null list
  // name, or a list built with no manager.
  EXPECT_EQ(list.ShowList(owner_, nullptr, 0, 124, u"combobox_popup_list", u"combobox_popup_listbox", nullptr), -1);
  EXPECT_EQ(list.ShowList(owner_, anchor_, 0, 124, nullptr, u"combobox_popup_listbox", nullptr), -1);
  EXPECT_EQ(list.ShowList(owner_, anchor_, 0, 124, u"combobox_popup_list", nullptr, nullptr), -1);
  CComboPopupList noSkin(nullptr);
  EXPECT_EQ(noSkin.ShowList(owner_, anchor_, 0, 124, u"combobox_popup_list", u"combobox_popup_listbox", nullptr), -1);
}

TEST_F(ComboListTest, AListWithoutItsListControlOpensEmptyAtTheGivenSize) {
  CComboPopupList list(duWindowManager::Instance());
  list.AddItem(u"a", 0);
  Steps({[&] {
    RECT r{};
    GetWindowRect(list.GetHWND(), &r);
    EXPECT_EQ(r.bottom - r.top, 124);
    platform::InjectKey(VK_ESCAPE, true);
    platform::InjectKey(VK_ESCAPE, false);
  }});
  // Without the named list control, the window still opens at the full 124 and Escape still closes
  // it. The items are not used to fit the height.
  EXPECT_EQ(list.ShowList(owner_, anchor_, 0, 124, u"combobox_popup_list", u"no_such_list", nullptr), 0);
}

// Every pop-up menu lies wholly on the screen, wherever it is asked for; one
// that hangs under a control with no room below opens above the control.
struct EdgeCase {
  // `at` is the point passed to Create. When `anchored` is set, a 60×24 control ends at that point
  // and the menu is meant to hang under it.
  const char* name;
  POINT at;
  bool anchored;
};

class MenusNearEdges : public PopupTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(MenusNearEdges, LieWhollyOnTheScreen) {
  const EdgeCase& c = GetParam();
  // The test assumes a 1024×768 screen and the send-key skin window's 190×64 size.
  constexpr int kScreenW = 1024, kScreenH = 768, kMenuW = 190, kMenuH = 64;  // the send-key menu's skin window
  CMenuWindow menu;
  menu.SetSkinWindowName(u"wnd_popupmenu_select_send_chat_hotkey");
  // The control's bottom edge is `at.y`. Opening above it therefore means the menu's bottom equals
  // `at.y - 24`.
  const RECT anchor{c.at.x, c.at.y - 24, c.at.x + 60, c.at.y};
  if (c.anchored) menu.SetAnchor(anchor);
  Steps({[&] {
    RECT r{};
    GetWindowRect(menu.GetHWND(), &r);
    EXPECT_EQ(r.right - r.left, kMenuW);
    EXPECT_EQ(r.bottom - r.top, kMenuH);
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.right, kScreenW);
    EXPECT_LE(r.bottom, kScreenH);
    // where it fits it stays where it was asked for
    if (c.at.x >= 0 && c.at.x + kMenuW <= kScreenW) {
      EXPECT_EQ(r.left, c.at.x);
    }
    if (c.at.y >= 0 && c.at.y + kMenuH <= kScreenH) {
      EXPECT_EQ(r.top, c.at.y);
    }
    // For the anchored rows at y 750 and 760, 64 more goes past 768, so the menu must sit above
    // the control. At y 300 it fits and stays at 300.
    if (c.anchored && c.at.y + kMenuH > kScreenH) {
      EXPECT_EQ(r.bottom, anchor.top) << "above its control";
    }
    platform::InjectKey(VK_ESCAPE, true);
    platform::InjectKey(VK_ESCAPE, false);
  }});
  EXPECT_EQ(menu.Create(owner_, c.at.x, c.at.y, 0, 0, nullptr, u""), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MenusNearEdges,
    ::testing::Values(EdgeCase{"Inside", {300, 200}, false}, EdgeCase{"RightEdge", {1000, 300}, false},
                      EdgeCase{"BottomEdge", {300, 740}, false}, EdgeCase{"BottomRightCorner", {1020, 760}, false},
                      EdgeCase{"LeftOffScreen", {-40, 300}, false}, EdgeCase{"TopOffScreen", {300, -30}, false},
                      EdgeCase{"UnderAControlAtTheBottom", {500, 750}, true},
                      EdgeCase{"UnderAControlInTheBottomRightCorner", {990, 760}, true},
                      EdgeCase{"UnderAControlWithRoom", {500, 300}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComboListTest, ADropDownWithoutRoomBelowItsControlOpensAboveIt) {
  // the owner so low that the list would hang off the screen's bottom
  SetWindowPos(owner_, nullptr, 100, 768 - anchorRect_.bottom - 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The owner sits so that the anchor's bottom is 4 pixels above 768. The 124-high list cannot fit
  // below, so it opens above, with its bottom on the anchor's top edge.
  CComboPopupList list(duWindowManager::Instance());
  for (int i = 0; i < 10; ++i) list.AddItem(platform::utf8_to_utf16("line " + std::to_string(i)).c_str(), 0);
  Steps({[&] {
    RECT r{};
    GetWindowRect(list.GetHWND(), &r);
    POINT top{anchorRect_.left, anchorRect_.top};
    ClientToScreen(owner_, &top);
    // Ten rows total more than 124, so the list keeps the height it was given even when it flips
    // above the control.
    EXPECT_EQ(r.bottom - r.top, 124);
    EXPECT_EQ(r.bottom, top.y);
    EXPECT_EQ(r.left, top.x);
    EXPECT_LE(r.bottom, 768);
    platform::InjectKey(VK_ESCAPE, true);
    platform::InjectKey(VK_ESCAPE, false);
  }});
  EXPECT_EQ(list.ShowList(owner_, anchor_, 150, 124, u"combobox_popup_list", u"combobox_popup_listbox", nullptr), 0);
}

}  // namespace
