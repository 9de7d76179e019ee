// The flat context menu: items made owner-drawn when a popup opens, given
// back their own form when it closes, measured and painted in the colours
// the HLS helpers derive from the system colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "listctrl/ColorHls.h"
#include "listctrl/CoolContextMenu.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/SysMetrics.h"
#include "tests/support/Windows.h"

namespace listctrl {
namespace {

// Each test gets a fresh popup holding a checked item with tab-separated accelerator text, a
// separator, and item 11 as the default. These exercise text, state and type handling on open and
// close.
class ContextMenuTest : public ::testing::Test {
 protected:
  // Menus, device contexts and system colours all need a running window system, so a headless one
  // is started once for the whole suite.
  static void SetUpTestSuite() { ASSERT_TRUE(test_support::StartHeadlessWindows(800, 600)); }
  void SetUp() override {
    menu_ = CreatePopupMenu();
    AppendMenuW(menu_, MF_STRING | MF_CHECKED, 10, u"Mute\tCtrl+M");
    AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu_, MF_STRING, 11, u"Give the floor");
    SetMenuDefaultItem(menu_, 11, FALSE);
  }
  void TearDown() override {
    cool_.DestroyResources();
    DestroyMenu(menu_);
  }
  // The text buffer is static, so the returned dwTypeData points at storage that the next call
  // overwrites. cch of 99 leaves room for the terminator in the 100-unit buffer.
  MENUITEMINFOW Item(int pos) {
    static char16_t text[100];
    MENUITEMINFOW info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_DATA | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 99;
    EXPECT_TRUE(GetMenuItemInfoW(menu_, static_cast<UINT>(pos), TRUE, &info));
    return info;
  }
  // Only whether the message was handled is returned; the LRESULT is discarded.
  bool Send(UINT m, WPARAM w, LPARAM l) {
    LRESULT r = 0;
    return cool_.ProcessMenuMessage(m, w, l, &r);
  }
  HMENU menu_ = nullptr;
  CCoolContextMenu cool_;
};

TEST_F(ContextMenuTest, OpenMakesItemsOwnerDrawnAndCloseGivesThemBack) {
  // A nonzero high word in lParam marks the system menu, which is left alone, so its items stay
  // plain.
  EXPECT_FALSE(Send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu_), MAKELPARAM(0, 1))) << "system menu";
  EXPECT_FALSE(Item(0).fType & MFT_OWNERDRAW);
  ASSERT_TRUE(Send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu_), 0));
  std::vector<ULONG_PTR> data;
  for (int i = 0; i < 3; ++i) {
    const MENUITEMINFOW info = Item(i);
    EXPECT_TRUE(info.fType & MFT_OWNERDRAW) << i;
    EXPECT_NE(info.dwItemData, 0u) << i;
    data.push_back(info.dwItemData);
  }
  // Opened again: the items already drawn by us are left as they are.
  ASSERT_TRUE(Send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu_), 0));
  // Reopening must not wrap items a second time, so each item's data pointer has to match the one
  // recorded on the first open, and the popup counts once, not twice.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Item(i).dwItemData, data[static_cast<std::size_t>(i)]);
  EXPECT_EQ(cool_.OpenPopups(), 1u);
  // A flags word of 0xFFFF with a null lParam is the menu-closed form of WM_MENUSELECT. It drops
  // the open count to zero and restores every item.
  Send(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  EXPECT_EQ(cool_.OpenPopups(), 0u);
  const MENUITEMINFOW mute = Item(0);
  EXPECT_FALSE(mute.fType & MFT_OWNERDRAW) << "the menu is a plain menu again";
  EXPECT_EQ(mute.dwItemData, 0u);
  EXPECT_EQ(std::u16string(mute.dwTypeData), u"Mute\tCtrl+M");
  EXPECT_TRUE(mute.fState & MFS_CHECKED);
  EXPECT_TRUE(Item(1).fType & MFT_SEPARATOR);
  EXPECT_FALSE(Item(1).fType & MFT_OWNERDRAW);
  EXPECT_TRUE(Item(2).fState & MFS_DEFAULT);
}

TEST_F(ContextMenuTest, MeasuresAndPaintsInDerivedColours) {
  // Menu items are measured from the menu font, and the expected height below is the absolute
  // lfHeight plus 10.
  cool_.InitMenuFont(nullptr);
  ASSERT_TRUE(Send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu_), 0));
  MEASUREITEMSTRUCT sep;
  sep.CtlType = ODT_MENU;
  sep.itemData = Item(1).dwItemData;
  ASSERT_TRUE(Send(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&sep)));
  // A separator is half a menu bar high and takes no width.
  EXPECT_EQ(sep.itemHeight, static_cast<UINT>(GetSystemMetrics(SM_CYMENU) / 2));
  EXPECT_EQ(sep.itemWidth, 0u);
  MEASUREITEMSTRUCT item;
  item.CtlType = ODT_MENU;
  item.itemData = Item(2).dwItemData;
  ASSERT_TRUE(Send(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(item.itemHeight, static_cast<UINT>(std::abs(platform::MenuLogFont().lfHeight) + 10));
  EXPECT_GT(item.itemWidth, 60u);
  MEASUREITEMSTRUCT other;  // an item of the window's own: not ours to measure
  other.CtlType = ODT_BUTTON;
  other.itemData = 1;
  // An ODT_BUTTON item is not handled, which leaves it to the window.
  EXPECT_FALSE(Send(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&other)));

  // The 200x48 bitmap holds two 24-pixel rows: the plain item on top and the selected one below.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 200, 48);
  SelectObject(dc, bmp);
  DRAWITEMSTRUCT plain;
  plain.CtlType = ODT_MENU;
  plain.hDC = dc;
  plain.rcItem = RECT{0, 0, 200, 24};
  plain.itemData = Item(2).dwItemData;
  ASSERT_TRUE(Send(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&plain)));
  DRAWITEMSTRUCT hot = plain;
  hot.rcItem = RECT{0, 24, 200, 48};
  hot.itemState = ODS_SELECTED;
  ASSERT_TRUE(Send(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&hot)));
  const COLORREF face = GetSysColor(COLOR_BTNFACE), hl = GetSysColor(COLOR_HIGHLIGHT);
  // With face RGB(212,208,200), the image band is +20 lightness, giving RGB(219,216,210). The body
  // of the plain item is +75, and the selected item's fill is highlight at +70 lightness and -57
  // saturation.
  EXPECT_EQ(GetPixel(dc, 5, 2), AdjustColorHLS(face, 20, 0)) << "the image band";
  EXPECT_EQ(GetPixel(dc, 195, 2), AdjustColorHLS(face, 75, 0));
  EXPECT_EQ(GetPixel(dc, 0, 24), hl) << "the selected item's frame";
  EXPECT_EQ(GetPixel(dc, 195, 26), AdjustColorHLS(hl, 70, -57));
  // The DC goes first so the bitmap is no longer selected when it is deleted.
  DeleteDC(dc);
  DeleteObject(bmp);
  ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace listctrl
