// The list window on the headless screen: what a participant-style list
// looks like (images, hidden columns, a selected row), and what clicks,
// Shift-clicks, header clicks, the wheel and keys do to it and tell the
// parent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "listctrl/DropEffect.h"
#include "listctrl/ListDrawing.h"
#include "listctrl/ListImpl.h"
#include "platform/gui/Clipboard.h"
#include "platform/widgets/ComboBox.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/ScrollBar.h"
#include "platform/gui/SysMetrics.h"
#include "platform/widgets/Tooltip.h"
#include "tests/support/Windows.h"

namespace listctrl {
namespace {

struct Heard {
  int code, row, column;
};
std::vector<Heard> g_heard;
bool g_destroyOnSelect = false;

bool g_destroyOnModified = false;

LRESULT ParentProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY) {
    const auto* n = reinterpret_cast<const ListNotify*>(l);
    g_heard.push_back(Heard{static_cast<int>(n->hdr.code), n->row, n->column});
    if (g_destroyOnSelect && static_cast<int>(n->hdr.code) == LISTN_SELECTED) DestroyWindow(n->hdr.hwndFrom);
    if (g_destroyOnModified && static_cast<int>(n->hdr.code) == LISTN_MODIFIED) DestroyWindow(n->hdr.hwndFrom);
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

COLORREF Px(const platform::Image& img, int x, int y) {
  const std::uint32_t p = img.Row(y)[x];
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

class ListWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LC_ALL", "C", 1);  // dates in the C locale's formats
    ASSERT_TRUE(test_support::StartHeadlessWindows(800, 600));
    WNDCLASSEXW wc;
    if (!GetClassInfoExW(nullptr, u"ListParent", &wc)) {
      wc = WNDCLASSEXW{};
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = u"ListParent";
      wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
      ASSERT_NE(RegisterClassExW(&wc), 0);
    }
  }
  void SetUp() override {
    platform::MessageClock::UseManual(100000);
    g_heard.clear();
    g_destroyOnSelect = false;
    g_destroyOnModified = false;
    parent_ = CreateWindowExW(0, u"ListParent", u"parent", WS_POPUP | WS_VISIBLE, 50, 50, 420, 320, nullptr, nullptr,
                              nullptr, nullptr);
    hwnd_ = CListImpl::Create(parent_, RECT{10, 10, 410, 310}, 77);
    ASSERT_TRUE(hwnd_);
    list_ = CListImpl::FromWindow(hwnd_);
    ASSERT_TRUE(list_);
  }
  void TearDown() override {
    DestroyWindow(parent_);
    Pump();
    if (images_) ImageList_Destroy(images_);
    platform::MessageClock::UseReal();
  }
  // Columns shaped as the classroom's participant list: an image column,
  // name and role, a progress column and two hidden key columns.
  void Fill(int rows) {
    images_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
    for (COLORREF c : {RGB(40, 110, 220), RGB(220, 60, 40)}) {
      HDC screen = GetDC(nullptr);
      HDC mem = CreateCompatibleDC(screen);
      HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 16);
      HGDIOBJ old = SelectObject(mem, bmp);
      RECT all{0, 0, 16, 16}, dot{3, 3, 13, 13};
      HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255)), fill = CreateSolidBrush(c);
      FillRect(mem, &all, magenta);
      FillRect(mem, &dot, fill);
      SelectObject(mem, old);
      ImageList_AddMasked(images_, bmp, RGB(255, 0, 255));
      DeleteObject(magenta);
      DeleteObject(fill);
      DeleteObject(bmp);
      DeleteDC(mem);
      ReleaseDC(nullptr, screen);
    }
    list_->SetImageList(images_);
    list_->Model().ownerMode = 0;
    list_->AddColumn(u"", 0, 0, true);
    list_->AddColumn(u"Name", 120);
    list_->AddColumn(u"hidden", 0);
    list_->AddColumn(u"Role", 80, -1, false, 0, ITEM_FLAGS_CENTRE);
    list_->AddColumn(u"Upload", 90, -1, false, ITEM_FORMAT_PROGRESS, 0);
    list_->AddColumn(u"Hand", 50, -1, false, ITEM_FORMAT_CHECKBOX_3STATE, 0);
    const char16_t* names[] = {u"Wang Fang", u"Li Lei", u"Zhang Wei", u"Chen Jing", u"Liu Yang", u"Huang Min"};
    for (int i = 0; i < rows; ++i) {
      std::u16string name = names[i % 6];
      if (i >= 6) name += u" " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
      const int r = list_->InsertItem(u"", i % 2);
      auto& m = list_->Model();
      m.SetCellText(r, 1, name);
      m.SetCellText(r, 2, u"XXXXXXXX");
      m.SetCellText(r, 3, i == 0 ? u"Teacher" : u"Student");
      m.SetCellText(r, 4, i == 1 ? u"150" : std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"0");
      m.SetCellText(r, 5, i % 3 == 0 ? u"1" : i % 3 == 1 ? u"0" : u"-1");
    }
    UpdateWindow(parent_);
  }
  POINT Screen(int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd_, &p);
    return p;
  }
  void Click(int x, int y, int button = 0) {
    const POINT p = Screen(x, y);
    platform::InjectMouseMove(p.x, p.y);
    platform::InjectMouseButton(button, true);
    platform::InjectMouseButton(button, false);
    Pump();
    platform::MessageClock::Advance(1000);  // never a double click
  }
  void Key(UINT vk, UINT modifier = 0) {
    // The list reads modifiers from the key state, so they settle first.
    if (modifier) platform::InjectKey(modifier, true);
    Pump();
    platform::InjectKey(vk, true);
    platform::InjectKey(vk, false);
    Pump();
    if (modifier) platform::InjectKey(modifier, false);
    Pump();
  }
  int RowY(int row) { return list_->HeaderHeight() + (row - list_->FirstVisibleRow()) * list_->RowHeight() + 5; }
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> out;
    for (int r = 0; r < list_->Model().RowCount(); ++r) out.push_back(list_->Model().GetItemText(r, 1));
    return out;
  }
  platform::Image Shot() {
    UpdateWindow(parent_);
    platform::Image img;
    EXPECT_TRUE(platform::SnapshotWindow(hwnd_, &img));
    return img;
  }
  HWND parent_ = nullptr, hwnd_ = nullptr;
  CListImpl* list_ = nullptr;
  HIMAGELIST images_ = nullptr;
};

TEST_F(ListWindowTest, ParticipantListDrawsImagesHiddenColumnsAndSelection) {
  Fill(6);
  list_->SelectItem(2, 1, 0);
  const platform::Image img = Shot();
  img.Save(std::string(LUMORA_BINARY_DIR) + "/list_participants.png");
  const ListColors& c = list_->Colors();
  const int rh = list_->RowHeight(), hh = list_->HeaderHeight();
  EXPECT_EQ(Px(img, 200, hh / 2), c.headerBackground);
  // The image column is the image width + 5 and centres the picture.
  EXPECT_EQ(list_->Model().Column(0)->width, 21);
  EXPECT_EQ(Px(img, 10, hh + rh / 2), RGB(40, 110, 220));
  EXPECT_EQ(Px(img, 10, hh + rh + rh / 2), RGB(220, 60, 40));
  EXPECT_EQ(Px(img, 3, hh + rh / 2), c.background) << "the mask colour is transparent";
  // The selected row (2) is filled across; row 3 is not.
  EXPECT_EQ(Px(img, 140, hh + 2 * rh + 2), c.selectedRow);
  EXPECT_EQ(Px(img, 140, hh + 3 * rh + 2), c.background);
  // The hidden column's text ("XXXXXXXX") never shows and takes no room:
  // the Role column starts right after Name.
  RECT role;
  ASSERT_TRUE(list_->GetItemRect(0, 3, &role));
  EXPECT_EQ(role.left, 21 + 120);
  // A progress cell at 150 % stays inside its frame: the check-box column
  // right of it is untouched.
  RECT upload;
  ASSERT_TRUE(list_->GetItemRect(1, 4, &upload));
  EXPECT_EQ(Px(img, upload.right - 1, upload.top + rh / 2), c.background);
  EXPECT_EQ(Px(img, upload.right + 3, upload.top + rh / 2), c.background);
  const COLORREF bar = Px(img, upload.left + 40, upload.top + rh / 2);
  EXPECT_GT(GetGValue(bar), 200) << "the bar is drawn green";
  EXPECT_LT(GetRValue(bar), 180);
}

// A picture wider than its cell is cut at the cell's edge: the column right
// of it shows none of it. Cells whose pictures fit are drawn without a clip
// of their own, so this is the case that must still be clipped.
TEST_F(ListWindowTest, PictureWiderThanItsCellStaysInTheCell) {
  Fill(6);
  for (int r = 0; r < 6; ++r) ASSERT_TRUE(list_->Model().SetCellImage(r, 3, r % 2));
  ASSERT_TRUE(list_->SetColumnWidth(3, 12));  // Role: the picture starts 7 pixels in
  ASSERT_TRUE(list_->SetColumnWidth(4, 8));   // Upload: too narrow for its bar
  InvalidateRect(hwnd_, nullptr, FALSE);
  const platform::Image img = Shot();
  const COLORREF dots[2] = {RGB(40, 110, 220), RGB(220, 60, 40)};
  for (int r = 0; r < 6; ++r) {
    RECT role, upload;
    ASSERT_TRUE(list_->GetItemRect(r, 3, &role));
    ASSERT_TRUE(list_->GetItemRect(r, 4, &upload));
    const int y = (role.top + role.bottom) / 2;
    EXPECT_EQ(Px(img, role.left + 10, y), dots[r % 2]) << "row " << r << ": the picture's part in its cell shows";
    for (int x = role.left + 12; x < role.left + 24; ++x)
      for (int dy = -4; dy <= 4; ++dy) {
        const COLORREF px = Px(img, x, y + dy);
        ASSERT_NE(px, dots[0]) << "row " << r << " x " << x;
        ASSERT_NE(px, dots[1]) << "row " << r << " x " << x;
      }
  }
}

TEST_F(ListWindowTest, ClicksSelectAndTellTheParent) {
  Fill(6);
  Click(80, RowY(1));
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].code, LISTN_SELECTED);
  EXPECT_EQ(g_heard[0].row, 1);
  EXPECT_EQ(g_heard[0].column, 1);
  EXPECT_EQ(g_heard[1].code, LISTN_LCLICK);
  g_heard.clear();
  platform::InjectKey(VK_SHIFT, true);
  Click(80, RowY(4));
  platform::InjectKey(VK_SHIFT, false);
  EXPECT_EQ(list_->Model().Selection(), (std::set<int>{1, 2, 3, 4}));
  ASSERT_FALSE(g_heard.empty());
  EXPECT_EQ(g_heard[0].column, 0) << "several rows selected: no column";
  // Below the last row: a click with the computed (invalid) row number.
  g_heard.clear();
  Click(80, RowY(9));
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].code, LISTN_LCLICK);
  EXPECT_EQ(g_heard[0].row, 9);
  // A right click in empty space clears the selection and is still told.
  g_heard.clear();
  Click(80, RowY(9), 1);
  EXPECT_TRUE(list_->Model().Selection().empty());
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].code, LISTN_RCLICK);
}

TEST_F(ListWindowTest, CheckBoxClicksCycleAndReport) {
  Fill(3);
  RECT hand;
  ASSERT_TRUE(list_->GetItemRect(1, 5, &hand));
  const std::u16string seen[] = {u"1", u"-1", u"0"};
  for (const auto& want : seen) {
    g_heard.clear();
    Click((hand.left + hand.right) / 2, RowY(1));
    EXPECT_EQ(list_->Model().GetItemText(1, 5), want);
    bool modified = false;
    for (const auto& h : g_heard) modified |= h.code == LISTN_MODIFIED && h.row == 1 && h.column == 5;
    EXPECT_TRUE(modified);
  }
}

TEST_F(ListWindowTest, HeaderClicksSortThenReverse) {
  Fill(6);
  const int y = list_->HeaderHeight() / 2;
  Click(21 + 60, y);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Chen Jing", u"Huang Min", u"Li Lei", u"Liu Yang", u"Wang Fang",
                                                  u"Zhang Wei"}));
  const platform::Image img = Shot();
  // The sort arrow sits in the Name header's right end.
  bool arrow = false;
  for (int x = 21 + 120 - 20; x < 21 + 120 - 2; ++x) arrow |= Px(img, x, y) == RGB(128, 128, 128);
  EXPECT_TRUE(arrow);
  Click(21 + 60, y);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Zhang Wei", u"Wang Fang", u"Liu Yang", u"Li Lei", u"Huang Min",
                                                  u"Chen Jing"}));
  EXPECT_FALSE(list_->Model().sortAscending);
}

TEST_F(ListWindowTest, HeaderDividerDragResizes) {
  Fill(3);
  const POINT from = Screen(21 + 120 - 1, list_->HeaderHeight() / 2);
  platform::InjectMouseMove(from.x, from.y);
  platform::InjectMouseButton(0, true);
  platform::InjectMouseMove(from.x + 30, from.y);
  platform::InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(list_->Model().Column(1)->width, 150);
  EXPECT_EQ(list_->Model().sortColumn, -1) << "a resize does not sort";
}

TEST_F(ListWindowTest, WheelAndKeysScrollWithinTheRange) {
  Fill(300);
  const int rh = list_->RowHeight();
  Click(80, RowY(0));
  const POINT p = Screen(80, RowY(2));
  platform::InjectMouseMove(p.x, p.y);
  platform::InjectMouseWheel(-120);
  Pump();
  EXPECT_EQ(list_->ScrollY(), 3 * rh);
  platform::InjectMouseWheel(240);
  Pump();
  EXPECT_EQ(list_->ScrollY(), 0);
  Click(80, RowY(0));
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(list_->Model().focusRow, 2);
  Key(VK_DOWN, VK_SHIFT);
  Key(VK_DOWN, VK_SHIFT);
  EXPECT_EQ(list_->Model().Selection(), (std::set<int>{2, 3, 4})) << "from the anchor the last plain key left";
  Key(VK_END);
  EXPECT_EQ(list_->Model().Selection(), (std::set<int>{299}));
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  GetScrollInfo(hwnd_, SB_VERT, &si);
  const int limit = si.nMax - static_cast<int>(si.nPage) + 1;
  EXPECT_LE(list_->ScrollY(), limit);
  RECT last;
  EXPECT_TRUE(list_->GetItemRect(299, -1, &last)) << "the last row is in view";
  // Many line-downs never pass the end.
  for (int i = 0; i < 20; ++i) SendMessageW(hwnd_, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_LE(list_->ScrollY(), limit);
  Key(VK_HOME);
  EXPECT_EQ(list_->ScrollY(), 0);
}

TEST_F(ListWindowTest, TypedLettersFindRows) {
  Fill(6);
  Click(21 + 60, list_->HeaderHeight() / 2);  // by name: the search column follows the sort
  Click(80, RowY(0));
  Key('L');
  EXPECT_EQ(list_->Model().Selection(), std::set<int>{2});  // Li Lei
  platform::MessageClock::Advance(100);
  Key('L');
  EXPECT_EQ(list_->Model().Selection(), std::set<int>{3});  // Liu Yang
  platform::MessageClock::Advance(100);
  Key('W');
  EXPECT_EQ(list_->Model().Selection(), std::set<int>{3}) << "\"LW\" matches nothing";
  platform::MessageClock::Advance(900);
  Key('W');
  EXPECT_EQ(list_->Model().Selection(), std::set<int>{4});  // Wang Fang, a new search
}

TEST_F(ListWindowTest, ParentMayDestroyTheListInANotification) {
  Fill(3);
  g_destroyOnSelect = true;
  Click(80, RowY(1));
  EXPECT_FALSE(IsWindow(hwnd_));
  ASSERT_EQ(g_heard.size(), 1u) << "nothing more is sent once the list is gone";
}

// Editing a column that was moved: shown at position 0, its cells at index 1.
TEST_F(ListWindowTest, InPlaceEditWritesTheCellOfTheEditedColumn) {
  list_->Model().cellFocus = true;
  list_->AddColumn(u"Name", 120, -1, false, ITEM_FORMAT_EDIT, 0);
  list_->AddColumn(u"Score", 80, -1, false, ITEM_FORMAT_EDIT,
                   ITEM_FLAGS_NUMBER | ITEM_FLAGS_NEGATIVE | ITEM_FLAGS_OPERATORS);
  ASSERT_TRUE(list_->Model().MoveColumn(1, 0));
  for (int i = 0; i < 3; ++i) {
    const int r = list_->InsertItem(u"name" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    list_->Model().SetCellText(r, 1, u"7");
  }
  auto type = [](const std::u16string& s) {
    for (char16_t c : s) platform::InjectChar(c);
    Pump();
  };
  // Score of row 0 (position 0, index 1).
  Click(40, RowY(0));
  ASSERT_TRUE(list_->Editing());
  ASSERT_TRUE(list_->EditorWindow());
  EXPECT_EQ(GetFocus(), list_->EditorWindow());
  type(u"<5x-");  // the letter is refused; the minus flips the sign after the sign typed
  std::u16string shown(16, u'\0');
  shown.resize(static_cast<std::size_t>(GetWindowTextW(list_->EditorWindow(), shown.data(), 16)));
  EXPECT_EQ(shown, u"<-5");
  g_heard.clear();
  type(u"\r");
  EXPECT_FALSE(list_->Editing());
  EXPECT_EQ(list_->Model().GetItemText(0, 1), u"<-5");
  EXPECT_EQ(list_->Model().GetItemText(0, 0), u"name0") << "the other column is untouched";
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].code, LISTN_MODIFIED);
  EXPECT_EQ(g_heard[0].column, 1);
  // Escape leaves the cell as it was and tells nobody.
  Click(160, RowY(1));
  ASSERT_TRUE(list_->Editing());
  type(u"changed");
  g_heard.clear();
  type(u"\x1b");
  EXPECT_FALSE(list_->Editing());
  EXPECT_EQ(list_->Model().GetItemText(1, 0), u"name1");
  EXPECT_TRUE(g_heard.empty());
  // A click elsewhere commits (exit key 0).
  Click(160, RowY(2));
  type(u"Zoe");
  Click(40, RowY(1));
  EXPECT_EQ(list_->Model().GetItemText(2, 0), u"Zoe");
}

TEST_F(ListWindowTest, TitleTipShowsTruncatedTextAndPassesClicksOn) {
  list_->Model().ownerMode = 0;
  list_->AddColumn(u"Name", 70);
  list_->AddColumn(u"Role", 120);
  for (int i = 0; i < 4; ++i) {
    const int r = list_->InsertItem(u"Ouyang Xiaoming the " + std::u16string(1, static_cast<char16_t>(u'1' + i)));
    list_->Model().SetCellText(r, 1, u"Student");
  }
  UpdateWindow(parent_);
  HWND tip = list_->TitleTipWindow();
  ASSERT_TRUE(tip);
  auto move = [&](int x, int y) {
    const POINT p = Screen(x, y);
    platform::InjectMouseMove(p.x, p.y);
    Pump();
  };
  move(140, RowY(2));  // "Student" fits its column: no tip
  EXPECT_FALSE(IsWindowVisible(tip));
  move(30, RowY(2));
  ASSERT_TRUE(IsWindowVisible(tip));
  std::u16string shown(64, u'\0');
  shown.resize(static_cast<std::size_t>(GetWindowTextW(tip, shown.data(), 64)));
  EXPECT_EQ(shown, u"Ouyang Xiaoming the 3");
  RECT text, placed;
  ASSERT_TRUE(list_->GetCellTextRect(2, 0, &text));
  GetWindowRect(tip, &placed);
  EXPECT_EQ(placed.left, Screen(text.left, 0).x - 4) << "the tip's text lies where the cell's is drawn";
  EXPECT_EQ(placed.top, Screen(0, text.top).y);
  EXPECT_GT(placed.right, Screen(text.right, 0).x);
  // A click on the tip is the list's click on that row.
  platform::InjectMouseButton(0, true);
  platform::InjectMouseButton(0, false);
  Pump();
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_EQ(list_->Model().Selection(), std::set<int>{2});
  // Leaving the tip hides it.
  platform::MessageClock::Advance(1000);
  move(30, RowY(1));
  EXPECT_TRUE(IsWindowVisible(tip));
  move(30, list_->HeaderHeight() / 2);
  EXPECT_FALSE(IsWindowVisible(tip));
}

// The tip lies over its row, so it carries the row's tooltip; a click on it
// goes where it would have gone without the tip: to a row, or to the
// list's scroll bar where the tip reaches over it.
TEST_F(ListWindowTest, TitleTipCarriesTheRowTooltipAndPassesScrollBarClicksOn) {
  list_->Model().ownerMode = 0;
  RECT client;
  GetClientRect(hwnd_, &client);
  list_->AddColumn(u"Name", 70);
  list_->AddColumn(u"Note", 400);
  for (int i = 0; i < 40; ++i) {
    const int r = list_->InsertItem(u"n" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
    list_->Model().SetCellText(
        r, 1, u"A note long enough to run past the right edge of the list and beyond it, over the scroll bar and on");
  }
  list_->Model().MutableRow(5)->key = u"Joined at 09:30 from Beijing";
  UpdateWindow(parent_);
  GetClientRect(hwnd_, &client);
  // The notes end at the client's right edge, where the scroll bar begins.
  list_->SetColumnWidth(1, client.right - 70);
  UpdateWindow(parent_);
  RECT window;
  GetWindowRect(hwnd_, &window);
  ASSERT_GT(window.right - window.left, client.right) << "a vertical scroll bar is shown";
  HWND tip = list_->TitleTipWindow();
  HWND tipTooltip = list_->TitleTipTooltipWindow();
  ASSERT_TRUE(tip);
  ASSERT_TRUE(tipTooltip);
  auto tipText = [&]() -> std::u16string {
    char16_t buf[80] = {};
    TOOLINFOW ti;
    ti.hwnd = tip;
    ti.uId = 1;
    ti.lpszText = buf;
    if (!SendMessageW(tipTooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti))) return u"<none>";
    return buf;
  };
  const POINT over = Screen(120, RowY(5));
  platform::InjectMouseMove(over.x, over.y);
  Pump();
  ASSERT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(tipText(), u"Joined at 09:30 from Beijing");
  RECT placed;
  GetWindowRect(tip, &placed);
  ASSERT_GT(placed.right, window.right) << "the tip reaches over the scroll bar";
  // On the scroll bar's track below the thumb: a page down.
  const POINT bar{window.right - 3, over.y};
  platform::InjectMouseMove(bar.x, bar.y);
  Pump();
  ASSERT_TRUE(IsWindowVisible(tip)) << "still over the tip";
  ASSERT_EQ(list_->FirstVisibleRow(), 0);
  platform::InjectMouseButton(0, true);
  platform::InjectMouseButton(0, false);
  Pump();
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_GT(list_->FirstVisibleRow(), 0) << "the press reached the scroll bar";
  EXPECT_TRUE(list_->Model().Selection().empty()) << "and no row";
  // A row without key text: the tip has no tooltip.
  platform::MessageClock::Advance(1000);
  const POINT other = Screen(120, RowY(list_->FirstVisibleRow() + 2));
  platform::InjectMouseMove(other.x, other.y);
  Pump();
  ASSERT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(tipText(), u"<none>");
}

// The band washes the rows under it lightly (they show through at 180 of
// 255), it does not paint over them.
TEST_F(ListWindowTest, RubberBandTintsWhatLiesUnderItLightly) {
  list_->Model().ownerMode = 0;
  list_->AddColumn(u"Name", 300);
  for (int i = 0; i < 3; ++i) list_->InsertItem(u"");
  UpdateWindow(parent_);
  const POINT from = Screen(200, RowY(1)), to = Screen(260, RowY(2) + list_->RowHeight() * 3);
  platform::InjectMouseMove(from.x, from.y);
  platform::InjectMouseButton(0, true);
  Pump();
  platform::InjectMouseMove(from.x + 10, from.y + 20);
  platform::InjectMouseMove(to.x, to.y);
  Pump();
  const platform::Image during = Shot();
  const ListColors& c = list_->Colors();
  auto blend = [&](COLORREF under) {
    auto ch = [](int u, int t) { return (u * 180 + t * 75) / 255; };
    return RGB(ch(GetRValue(under), GetRValue(c.focusCell)), ch(GetGValue(under), GetGValue(c.focusCell)),
               ch(GetBValue(under), GetBValue(c.focusCell)));
  };
  auto near = [](COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= 2 && std::abs(GetGValue(a) - GetGValue(b)) <= 2 &&
           std::abs(GetBValue(a) - GetBValue(b)) <= 2;
  };
  const struct {
    const char* what;
    int y;
    COLORREF under;
  } spots[] = {{"a selected row", RowY(2), c.selectedRow},
               {"below the rows", RowY(3) + list_->RowHeight(), c.background}};
  for (const auto& spot : spots) {
    const COLORREF seen = Px(during, 230, spot.y);
    const COLORREF want = blend(spot.under);
    EXPECT_TRUE(near(seen, want)) << spot.what << ": " << std::hex << seen << " want " << want;
  }
  platform::InjectMouseButton(0, false);
  Pump();
}

TEST_F(ListWindowTest, HeaderEdgeIsRaisedOnAllFourSides) {
  list_->Model().ownerMode = 0;
  list_->AddColumn(u"Name", 100);
  list_->AddColumn(u"Role", 100);
  list_->InsertItem(u"a");
  const platform::Image img = Shot();
  RECT client;
  GetClientRect(hwnd_, &client);
  const int h = list_->HeaderHeight();
  const ListColors& c = list_->Colors();
  EXPECT_EQ(Px(img, 50, 0), c.headerLight) << "top";
  EXPECT_EQ(Px(img, 0, h / 2), c.headerLight) << "left";
  EXPECT_EQ(Px(img, 50, h - 1), c.headerDark) << "bottom";
  EXPECT_EQ(Px(img, client.right - 1, h / 2), c.headerDark) << "right";
  EXPECT_EQ(Px(img, client.right - 2, h / 2), c.headerBackground) << "one pixel wide";
}

TEST_F(ListWindowTest, RubberBandSelectsTheRowsItSpans) {
  Fill(8);
  for (const bool single : {false, true}) {
    SCOPED_TRACE(single ? "single selection" : "multiple selection");
    list_->SetSingleSelection(single);
    list_->ClearSelection();
    const POINT from = Screen(60, RowY(1)), to = Screen(100, RowY(4));
    platform::InjectMouseMove(from.x, from.y);
    platform::InjectMouseButton(0, true);
    Pump();
    platform::InjectMouseMove(from.x + 10, from.y + 20);
    platform::InjectMouseMove(to.x, to.y);
    Pump();
    const platform::Image during = Shot();
    if (!single) {
      // The band is blended over the rows: neither selection nor background.
      const COLORREF c = Px(during, 80, RowY(3));
      EXPECT_NE(c, list_->Colors().selectedRow);
      EXPECT_NE(c, list_->Colors().background);
    }
    platform::InjectMouseButton(0, false);
    Pump();
    platform::MessageClock::Advance(1000);
    if (single)
      EXPECT_EQ(list_->Model().Selection(), std::set<int>{1}) << "no band with a single selection";
    else
      EXPECT_EQ(list_->Model().Selection(), (std::set<int>{1, 2, 3, 4}));
  }
}

TEST_F(ListWindowTest, DroppedColumnMovesWithItsCells) {
  list_->Model().ownerMode = 0;
  for (const char16_t* t : {u"First", u"Second", u"Third"}) list_->AddColumn(t, 100);
  const int r = list_->InsertItem(u"a");
  list_->Model().SetCellText(r, 1, u"b");
  list_->Model().SetCellText(r, 2, u"c");
  EXPECT_NE(list_->HeaderClipboardFormat(), 0u);
  const int y = list_->HeaderHeight() / 2;
  auto titles = [&] {
    std::vector<std::u16string> out;
    for (int i = 0; i < 3; ++i) out.push_back(list_->Model().Column(i)->title);
    return out;
  };
  // Nothing is being dragged: a drop changes nothing.
  EXPECT_TRUE(list_->OnDrop(hwnd_, POINT{10, y}));
  EXPECT_EQ(titles(), (std::vector<std::u16string>{u"First", u"Second", u"Third"}));
  list_->SetDraggedColumn(2);
  EXPECT_EQ(list_->OnDragOver(parent_, POINT{10, y}, 0, DROPEFFECT_MOVE), DROPEFFECT_NONE) << "another window's data";
  EXPECT_FALSE(list_->OnDrop(parent_, POINT{10, y}));
  EXPECT_EQ(list_->OnDragOver(hwnd_, POINT{260, y}, 0, DROPEFFECT_MOVE), DROPEFFECT_NONE) << "onto itself";
  EXPECT_EQ(list_->OnDragOver(hwnd_, POINT{190, y}, 0, DROPEFFECT_MOVE), DROPEFFECT_NONE) << "just left of itself";
  EXPECT_EQ(list_->OnDragOver(hwnd_, POINT{10, y}, 0, DROPEFFECT_MOVE | DROPEFFECT_COPY), DROPEFFECT_MOVE);
  EXPECT_EQ(list_->DropPosition(), 0);
  ASSERT_TRUE(list_->OnDrop(hwnd_, POINT{10, y}));
  EXPECT_EQ(titles(), (std::vector<std::u16string>{u"Third", u"First", u"Second"}));
  for (int pos = 0; pos < 3; ++pos) {
    const ListColumnInfo* c = list_->Model().Column(pos);
    EXPECT_EQ(list_->Model().GetItemText(0, c->index), std::u16string(1, static_cast<char16_t>(u'a' + c->index)));
  }
  // The first column dropped on the right half of the last goes to the end.
  list_->SetDraggedColumn(0);
  ASSERT_TRUE(list_->OnDrop(hwnd_, POINT{280, y}));
  EXPECT_EQ(titles(), (std::vector<std::u16string>{u"First", u"Second", u"Third"}));
}

TEST_F(ListWindowTest, ParentMayDestroyTheListWhenAnEditEnds) {
  list_->AddColumn(u"Name", 120, -1, false, ITEM_FORMAT_EDIT, 0);
  list_->InsertItem(u"Ann");
  Click(60, RowY(0));
  ASSERT_TRUE(list_->Editing());
  g_destroyOnModified = true;
  platform::InjectChar(U'B');
  platform::InjectChar(U'\r');
  Pump();
  EXPECT_FALSE(IsWindow(hwnd_));
  ASSERT_FALSE(g_heard.empty());
  EXPECT_EQ(g_heard.back().code, LISTN_MODIFIED);
}

// "Down F4 Enter x" -> key presses; anything else is typed.
void Keys(const std::string& script) {
  std::size_t i = 0;
  while (i < script.size()) {
    std::size_t j = script.find(' ', i);
    if (j == std::string::npos) j = script.size();
    const std::string k = script.substr(i, j - i);
    i = j + 1;
    UINT vk = 0;
    if (k == "Down")
      vk = VK_DOWN;
    else if (k == "Up")
      vk = VK_UP;
    else if (k == "Left")
      vk = VK_LEFT;
    else if (k == "Right")
      vk = VK_RIGHT;
    else if (k == "Enter")
      vk = VK_RETURN;
    else if (k == "Escape")
      vk = VK_ESCAPE;
    else if (k == "Tab")
      vk = VK_TAB;
    else if (k == "F4")
      vk = VK_F1 + 3;
    else if (k == "Space")
      vk = VK_SPACE;
    if (vk) {
      platform::InjectKey(vk, true);
      platform::InjectKey(vk, false);
    } else {
      for (char c : k) platform::InjectChar(static_cast<char32_t>(c));
    }
    Pump();
  }
}

struct CellEditCase {
  int type;
  int flags;
  const char16_t* before;
  const char* keys;
  const char16_t* after;
  bool modified;
};

// Choice and date cells edited in place: what the keys leave in the cell and
// whether the parent hears of it. Choices sort as Guest, Student, Teacher.
TEST_F(ListWindowTest, ComboAndDateCellsEditInPlace) {
  const std::vector<CellEditCase> cases = {
      {ITEM_FORMAT_COMBO, 0, u"Student", "Down Enter", u"Teacher", true},
      {ITEM_FORMAT_COMBO, 0, u"Student", "Up Escape", u"Student", false},
      {ITEM_FORMAT_COMBO, 0, u"Student", "F4 Up Enter Enter", u"Guest", true},  // the first Enter closes the list
      {ITEM_FORMAT_COMBO, 0, u"Student", "Down Tab", u"Teacher", true},
      {ITEM_FORMAT_COMBO, 0, u"Nobody", "Enter", u"", true},  // no choice matched: nothing selected
      {ITEM_FORMAT_COMBO, ITEM_FLAGS_EDITABLE_COMBO | ITEM_FLAGS_UPPERCASE, u"Student", "tutor Enter", u"TUTOR", true},
      {ITEM_FORMAT_COMBO, ITEM_FLAGS_EDITABLE_COMBO | ITEM_FLAGS_NUMBER | ITEM_FLAGS_NEGATIVE, u"12", "Right x - Enter",
       u"-12", true},
      // The C locale's pictures: MM/dd/yy HH:mm:ss.
      {ITEM_FORMAT_DATETIME, 0, u"20240131103000", "Up Enter", u"20240229103000", true},
      {ITEM_FORMAT_DATETIME, 0, u"20240131103000", "Right Right Up Enter", u"20250131103000", true},
      {ITEM_FORMAT_DATETIME, 0, u"20240131103000", "Up Escape", u"20240131103000", false},
      {ITEM_FORMAT_DATETIME, ITEM_FLAGS_DATE_ONLY, u"20240131103000", "Right Up Enter", u"20240101000000", true},
      {ITEM_FORMAT_DATETIME, ITEM_FLAGS_TIME_ONLY, u"00000000103000", "Up Enter", u"00000000113000", true},
      {ITEM_FORMAT_DATETIME, ITEM_FLAGS_SHOW_NONE, u"20240131103000", "Space Enter", u"", true},
      {ITEM_FORMAT_DATETIME, 0, u"20240131103000", "F4 Down Enter Enter", u"20240207103000", true},
  };
  DestroyWindow(hwnd_);  // each case gets a list of its own
  Pump();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " on type " + std::to_string(c.type) + " flags " + std::to_string(c.flags));
    HWND hwnd = CListImpl::Create(parent_, RECT{10, 10, 410, 310}, 78);
    ASSERT_TRUE(hwnd);
    CListImpl* list = CListImpl::FromWindow(hwnd);
    list->Model().cellFocus = true;
    list->AddColumn(u"Name", 100);
    list->AddColumn(u"Value", 200, -1, false, c.type, c.flags);
    list->AddColumn(u"Note", 80);
    list->InsertItem(u"Ann");
    list->Model().SetCellText(0, 1, c.before);
    list->Model().MutableCell(0, 1)->choices = {u"Teacher", u"Student", u"Guest"};
    UpdateWindow(parent_);
    POINT p{150, list->HeaderHeight() + 5};
    ClientToScreen(hwnd, &p);
    platform::InjectMouseMove(p.x, p.y);
    platform::InjectMouseButton(0, true);
    platform::InjectMouseButton(0, false);
    Pump();
    ASSERT_TRUE(list->Editing());
    HWND editor = c.type == ITEM_FORMAT_COMBO ? list->ComboEditorWindow() : list->DateEditorWindow();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(GetFocus() == editor || IsChild(editor, GetFocus()));
    g_heard.clear();
    Keys(c.keys);
    EXPECT_FALSE(list->Editing());
    EXPECT_FALSE(IsWindowVisible(editor));
    EXPECT_EQ(list->Model().GetItemText(0, 1), c.after);
    bool modified = false;
    for (const Heard& h : g_heard)
      if (h.code == LISTN_MODIFIED) {
        modified = true;
        EXPECT_EQ(h.column, 1);
      }
    EXPECT_EQ(modified, c.modified);
    DestroyWindow(hwnd);
    Pump();
  }
}

TEST_F(ListWindowTest, ComboEditorShowsTheCellAndDateCellsUseTheLocaleFormat) {
  list_->Model().cellFocus = true;
  list_->AddColumn(u"Role", 150, -1, false, ITEM_FORMAT_COMBO, 0);
  list_->AddColumn(u"Joined", 200, -1, false, ITEM_FORMAT_DATETIME, 0);
  list_->AddColumn(u"Day", 100, -1, false, ITEM_FORMAT_DATETIME, ITEM_FLAGS_DATE_ONLY);
  list_->InsertItem(u"Student");
  list_->InsertItem(u"Nothing to pick");
  for (int r = 0; r < 2; ++r) {
    list_->Model().SetCellText(r, 1, u"20090307080509");
    list_->Model().SetCellText(r, 2, u"20090307080509");
  }
  list_->Model().MutableCell(0, 0)->choices = {u"Teacher", u"Student"};
  // The C locale's %x and %X: the cell shows what the picker would.
  EXPECT_EQ(list_->TitleTipText(0, 1), u"03/07/09 08:05:09");
  EXPECT_EQ(list_->TitleTipText(0, 2), u"03/07/09");
  list_->Model().SetCellText(1, 1, u"00000000080509");
  EXPECT_EQ(list_->TitleTipText(1, 1), u" 08:05:09") << "year 0: no date part";
  // A choice cell without choices opens nothing.
  Click(40, RowY(1));
  EXPECT_FALSE(list_->Editing());
  Click(40, RowY(0));
  ASSERT_TRUE(list_->Editing());
  HWND combo = list_->ComboEditorWindow();
  ASSERT_TRUE(combo);
  RECT cell, box;
  ASSERT_TRUE(list_->GetItemRect(0, 0, &cell));
  GetWindowRect(combo, &box);
  POINT origin{box.left, box.top};
  ScreenToClient(hwnd_, &origin);
  EXPECT_EQ(origin.x, cell.left + 3);
  EXPECT_EQ(origin.y, cell.top);
  EXPECT_EQ(box.bottom - box.top, cell.bottom - cell.top) << "the field is as high as the cell";
  const platform::Image img = Shot();
  img.Save(std::string(LUMORA_BINARY_DIR) + "/list_combo_editor.png");
  // The chosen item is drawn on the highlight over the cell.
  COMBOBOXINFO info;
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  EXPECT_EQ(Px(img, origin.x + info.rcItem.left + 1, origin.y + info.rcItem.top + 1), GetSysColor(COLOR_HIGHLIGHT));
  // A click elsewhere commits, changed or not, and tells the parent.
  for (int column : {0, 1}) {
    SCOPED_TRACE(column);
    if (column == 1) {
      Click(160, RowY(0));
      ASSERT_TRUE(list_->Editing());
      ASSERT_TRUE(IsWindowVisible(list_->DateEditorWindow()));
    }
    g_heard.clear();
    Click(60, RowY(1));
    EXPECT_FALSE(list_->Editing());
    bool modified = false;
    for (const Heard& h : g_heard) modified |= h.code == LISTN_MODIFIED && h.row == 0 && h.column == column;
    EXPECT_TRUE(modified);
  }
  EXPECT_EQ(list_->Model().GetItemText(0, 0), u"Student");
  EXPECT_EQ(list_->Model().GetItemText(0, 1), u"20090307080509");
}

// Rows whose cells are painted in a colour of their own, so a picture tells
// which row is where.
void FillColouredRows(CListImpl* list, int rows) {
  list->AddColumn(u"Name", 200);
  for (int r = 0; r < rows; ++r) {
    list->InsertItem(u"row");
    list->Model().MutableCell(r, 0)->background = RGB(r * 4, 80, 160);
  }
}

struct SlideCase {
  const char* name;
  int startRow;
  WPARAM code;
  int rowsMoved;  // the rows between the old and the new first row
};

// Scroll-bar moves slide the rows over 20 ms steps of the manual clock:
// four steps for up to four rows, eight from eight rows on, else one per
// row; the last steps go one pixel at a time.
TEST_F(ListWindowTest, ScrollBarMovesSlideOnTheClock) {
  FillColouredRows(list_, 80);
  UpdateWindow(parent_);
  Pump();
  SetFocus(hwnd_);
  const int rh = list_->RowHeight(), hh = list_->HeaderHeight();
  RECT client;
  GetClientRect(hwnd_, &client);
  const int page = client.bottom - hh;
  const std::vector<SlideCase> cases = {
      {"line down", 0, SB_LINEDOWN, 1},
      {"line up", 10, SB_LINEUP, 1},
      {"page down", 0, SB_PAGEDOWN, page / rh},
      {"page up", 40, SB_PAGEUP, 40 - (40 * rh - page) / rh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SendMessageW(hwnd_, WM_VSCROLL, SB_TOP, 0);
    list_->EnsureVisible(c.startRow, -1);
    list_->EnsureVisible(c.startRow + page / rh - 1, -1);
    SendMessageW(hwnd_, WM_VSCROLL, SB_ENDSCROLL, 0);
    ASSERT_EQ(list_->FirstVisibleRow(), c.startRow);
    const int from = list_->FirstVisibleRow();
    SendMessageW(hwnd_, WM_VSCROLL, c.code, 0);
    SendMessageW(hwnd_, WM_VSCROLL, SB_ENDSCROLL, 0);
    const int to = list_->FirstVisibleRow();
    ASSERT_EQ(std::abs(to - from), c.rowsMoved);
    ASSERT_TRUE(list_->ScrollAnimating());
    // The first step is on screen at once: the rows area shows the strip at
    // the distance still to go.
    const int distance = c.rowsMoved * rh;
    const int steps = c.rowsMoved < 5 ? 4 : c.rowsMoved > 7 ? 8 : c.rowsMoved;
    const int remaining = list_->ScrollAnimationRemaining();
    EXPECT_EQ(remaining, distance - (distance - steps) / steps);
    const int offset = to > from ? distance - remaining : remaining;  // into a strip from min(from, to)
    const int y = (rh / 2 - offset % rh + rh) % rh;
    const int shownRow = std::min(from, to) + (offset + y) / rh;
    const platform::Image img = Shot();
    EXPECT_EQ(Px(img, 100, hh + y), RGB(shownRow * 4, 80, 160));
    std::vector<int> seen{remaining};
    for (int tick = 0; tick < 60 && list_->ScrollAnimating(); ++tick) {
      platform::MessageClock::Advance(20);
      Pump();
      seen.push_back(list_->ScrollAnimationRemaining());
    }
    EXPECT_FALSE(list_->ScrollAnimating());
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i], seen[i - 1]);
    std::vector<int> tail(seen.end() - std::min<std::ptrdiff_t>(steps + 1, static_cast<std::ptrdiff_t>(seen.size())),
                          seen.end());
    std::vector<int> ones;
    for (int v = steps; v >= 0; --v) ones.push_back(v);
    EXPECT_EQ(tail, ones) << "one pixel at a time at the end";
    // Once over, the rows stand where the scroll position says.
    const platform::Image done = Shot();
    const int sy = list_->ScrollY() % rh;
    EXPECT_EQ(Px(done, 100, hh + (rh / 2 - sy + rh) % rh),
              RGB(to * 4 + ((rh / 2 - sy + rh) % rh + sy) / rh * 4, 80, 160));
  }
  // Jumps and a list without smooth scrolling move at once.
  SendMessageW(hwnd_, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_FALSE(list_->ScrollAnimating());
  SendMessageW(hwnd_, WM_VSCROLL, SB_TOP, 0);
  list_->SetSmoothScroll(false);
  SendMessageW(hwnd_, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_FALSE(list_->ScrollAnimating());
  list_->SetSmoothScroll(true);
  SendMessageW(hwnd_, WM_VSCROLL, SB_ENDSCROLL, 0);
  // A second move before the first one's end of scroll stops the slide.
  SendMessageW(hwnd_, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_TRUE(list_->ScrollAnimating());
  SendMessageW(hwnd_, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_FALSE(list_->ScrollAnimating());
  // So do a key and a click.
  SendMessageW(hwnd_, WM_VSCROLL, SB_ENDSCROLL, 0);
  SendMessageW(hwnd_, WM_VSCROLL, SB_LINEDOWN, 0);
  ASSERT_TRUE(list_->ScrollAnimating());
  Key(VK_DOWN);
  EXPECT_FALSE(list_->ScrollAnimating());
}

struct ResizeOp {
  int moveTo;  // pointer x in list coordinates, or -1 for a tick of 20 ms
  int width;   // the last column's width after the step
};

// Narrowing the last column with the view at its right end pulls the view
// along on timer 1001: each tick takes what the pointer stands left of where
// the pull began; moving back right of it ends the pull.
TEST_F(ListWindowTest, NarrowingAtTheRightEndPullsOnTheClock) {
  for (int i = 0; i < 6; ++i) list_->AddColumn(u"Column", 150);
  SendMessageW(hwnd_, WM_HSCROLL, SB_PAGERIGHT, 0);
  SendMessageW(hwnd_, WM_HSCROLL, SB_PAGERIGHT, 0);
  RECT client;
  GetClientRect(hwnd_, &client);
  ASSERT_EQ(list_->ScrollX(), 900 - client.right) << "at the right end";
  const int edge = 900 - list_->ScrollX();  // the last divider, in the client
  const POINT down = Screen(edge - 2, list_->HeaderHeight() / 2);
  platform::InjectMouseMove(down.x, down.y);
  platform::InjectMouseButton(0, true);
  Pump();
  const std::vector<ResizeOp> ops = {
      {edge - 12, 150},                                               // the pull starts; the width waits for the clock
      {-1, 150},                                                      // the pointer is where the pull began
      {edge - 22, 150},                                               // moves change nothing while pulling
      {-1, 140},        {-1, 130},       {-1, 120}, {edge - 2, 120},  // right of where it began
      {-1, 120},                                                      // the tick ends the pull
      {-1, 120},        {edge + 8, 130},                              // a plain resize again, from where the pull ended
  };
  for (std::size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    if (ops[i].moveTo >= 0) {
      const POINT p = Screen(ops[i].moveTo, list_->HeaderHeight() / 2);
      platform::InjectMouseMove(p.x, p.y);
    } else {
      platform::MessageClock::Advance(20);
    }
    Pump();
    EXPECT_EQ(list_->Model().Column(5)->width, ops[i].width);
  }
  platform::InjectMouseButton(0, false);
  Pump();
}

// Dragging a rubber band below the rows scrolls a line every tick of timer
// 1003 and takes the rows that come into view; the band ends with the button.
TEST_F(ListWindowTest, RubberBandScrollsOnTheClock) {
  FillColouredRows(list_, 80);
  const int rh = list_->RowHeight(), hh = list_->HeaderHeight();
  RECT client;
  GetClientRect(hwnd_, &client);
  const POINT down = Screen(50, hh + rh + 5);
  platform::InjectMouseMove(down.x, down.y);
  platform::InjectMouseButton(0, true);
  Pump();
  const POINT below = Screen(50, client.bottom + 20);
  platform::InjectMouseMove(below.x, below.y);
  Pump();
  auto lastInView = [&] { return (list_->ScrollY() + client.bottom - hh) / rh; };
  for (int tick = 1; tick <= 3; ++tick) {
    SCOPED_TRACE(tick);
    EXPECT_EQ(list_->ScrollY(), tick * rh);
    EXPECT_EQ(*list_->Model().Selection().begin(), 1);
    EXPECT_EQ(*list_->Model().Selection().rbegin(), lastInView());
    platform::MessageClock::Advance(20);
    Pump();
  }
  // Back inside: the ticks scroll no more.
  const POINT inside = Screen(50, client.bottom - 10);
  platform::InjectMouseMove(inside.x, inside.y);
  Pump();
  const int y = list_->ScrollY();
  platform::MessageClock::Advance(60);
  Pump();
  EXPECT_EQ(list_->ScrollY(), y);
  platform::InjectMouseMove(below.x, below.y);
  platform::InjectMouseButton(0, false);
  Pump();
  const int after = list_->ScrollY();
  platform::MessageClock::Advance(60);
  Pump();
  EXPECT_EQ(list_->ScrollY(), after) << "the band's timer ends with the button";
}

// A click on a row only partly in view opens its editor a quarter second
// later (timer 1002), once the row has been scrolled in.
TEST_F(ListWindowTest, EditorOfAHalfHiddenRowOpensOnTheClock) {
  list_->Model().cellFocus = true;
  list_->AddColumn(u"Name", 150, -1, false, ITEM_FORMAT_EDIT, 0);
  for (int r = 0; r < 40; ++r) list_->InsertItem(u"row");
  const int rh = list_->RowHeight(), hh = list_->HeaderHeight();
  RECT client;
  GetClientRect(hwnd_, &client);
  const int partial = (client.bottom - hh) / rh;  // the row cut by the bottom edge
  ASSERT_GT((client.bottom - hh) % rh, 2) << "the layout leaves a partial row";
  Click(60, client.bottom - 2);
  ASSERT_EQ(list_->Model().focusRow, partial);
  EXPECT_FALSE(list_->Editing());
  EXPECT_FALSE(list_->IsItemVisible(partial, 0));
  platform::MessageClock::Advance(250);
  Pump();
  EXPECT_TRUE(list_->Editing());
  EXPECT_TRUE(list_->IsItemVisible(partial, 0));
}

struct ColumnDragCase {
  const char* name;
  int from;               // the pressed column (pressed in its middle)
  std::vector<int> path;  // where the pointer goes, header x in the list
  int landing;            // the edge the marker shows, in columns; -1 none
  const char* order;
  bool sorted;
};

// A title dragged off its column moves the column where the red marker
// shows; dropped back on itself nothing moves, and a press that stays on its
// column sorts instead.
TEST_F(ListWindowTest, DraggedTitlesMoveColumnsWhereTheMarkerShows) {
  const std::vector<ColumnDragCase> cases = {
      {"third to the front", 2, {20}, 0, "CABD", false},
      {"first to the end", 0, {300}, 4, "BCDA", false},
      {"second past the third", 1, {220}, 3, "ACBD", false},
      {"onto the next one's left half", 1, {180}, -1, "ABCD", false},
      {"out and back onto itself", 1, {200, 100}, -1, "ABCD", false},
      {"a press that stays", 1, {100, 150}, -1, "ABCD", true},
  };
  DestroyWindow(hwnd_);
  Pump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND hwnd = CListImpl::Create(parent_, RECT{10, 10, 410, 310}, 78);
    CListImpl* list = CListImpl::FromWindow(hwnd);
    list->Model().ownerMode = 0;
    for (const char16_t* t : {u"A", u"B", u"C", u"D"}) list->AddColumn(t, 80);
    for (int r = 0; r < 3; ++r) {
      list->InsertItem(std::u16string(1, static_cast<char16_t>(u'3' - r)));
      for (int i = 1; i < 4; ++i) list->Model().SetCellText(r, i, std::u16string(1, static_cast<char16_t>(u'A' + i)));
    }
    UpdateWindow(parent_);
    Pump();
    const int hh = list->HeaderHeight();
    auto at = [&](int x) {
      POINT p{x, hh / 2};
      ClientToScreen(hwnd, &p);
      platform::InjectMouseMove(p.x, p.y);
      Pump();
    };
    at(c.from * 80 + 40);
    platform::InjectMouseButton(0, true);
    Pump();
    at(c.from * 80 + 34);  // a small move keeps the press
    EXPECT_FALSE(list->ColumnDragging());
    for (int x : c.path) at(x);
    EXPECT_EQ(list->ColumnDragging(), !c.sorted);
    EXPECT_EQ(IsWindowVisible(list->DropMarkerWindow()) != 0, c.landing >= 0);
    if (c.landing >= 0) {
      // The arrow tips stand on the landing edge, mid-header.
      POINT tip{c.landing * 80, hh / 2};
      ClientToScreen(hwnd, &tip);
      RECT marker;
      GetWindowRect(list->DropMarkerWindow(), &marker);
      EXPECT_EQ(marker.left, tip.x - 7);
      EXPECT_EQ(marker.right - marker.left, 12);
      EXPECT_EQ(marker.bottom - marker.top, hh + 20);
      EXPECT_EQ(marker.top, tip.y - (hh + 20) / 2);
    }
    platform::InjectMouseButton(0, false);
    Pump();
    platform::MessageClock::Advance(1000);
    std::string order;
    for (int pos = 0; pos < 4; ++pos) order += static_cast<char>(list->Model().Column(pos)->title[0]);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(list->Model().sortColumn >= 0, c.sorted);
    EXPECT_FALSE(list->ColumnDragging());
    EXPECT_FALSE(IsWindowVisible(list->DropMarkerWindow()));
    // Cells stay under their titles.
    for (int pos = 0; pos < 4; ++pos) {
      const ListColumnInfo* col = list->Model().Column(pos);
      if (col->index > 0) {
        EXPECT_EQ(list->Model().GetItemText(0, col->index), col->title);
      }
    }
    DestroyWindow(hwnd);
    Pump();
  }
}

// Held past the list's right edge, a dragged title scrolls the header five
// pixels a tick, and lands where the marker then shows.
TEST_F(ListWindowTest, ColumnDragScrollsAtTheEdges) {
  list_->Model().ownerMode = 0;
  for (int i = 0; i < 8; ++i) list_->AddColumn(std::u16string(1, static_cast<char16_t>(u'A' + i)), 80);
  UpdateWindow(parent_);
  RECT client;
  GetClientRect(hwnd_, &client);
  const int hh = list_->HeaderHeight();
  const POINT a = Screen(40, hh / 2), out = Screen(client.right + 20, hh / 2);
  platform::InjectMouseMove(a.x, a.y);
  Pump();
  platform::InjectMouseButton(0, true);
  Pump();
  platform::InjectMouseMove(out.x, out.y);
  Pump();
  ASSERT_TRUE(list_->ColumnDragging());
  const int first = list_->ScrollX();
  EXPECT_EQ(first, 5) << "the move itself scrolls once";
  for (int tick = 1; tick <= 4; ++tick) {
    platform::MessageClock::Advance(20);
    Pump();
    EXPECT_EQ(list_->ScrollX(), first + 5 * tick);
  }
  EXPECT_TRUE(IsWindowVisible(list_->DropMarkerWindow()));
  platform::InjectMouseButton(0, false);
  Pump();
  // Dropped at the right edge of what was in view: past the column there.
  const int x = client.right - 1 + list_->ScrollX();
  const int under = x / 80;
  const int landing = x % 80 >= 40 ? under + 1 : under;
  EXPECT_EQ(list_->Model().Column(landing - 1)->title, u"A");
}

TEST_F(ListWindowTest, HeaderFormatDataNamesTheList) {
  const UINT format = list_->HeaderClipboardFormat();
  ASSERT_NE(format, 0u);
  EXPECT_EQ(format, RegisterClipboardFormatW(u"HEADERCLIPBOARDFORMAT"));
  HGLOBAL data = list_->OnRenderData(format);
  ASSERT_TRUE(data);
  EXPECT_EQ(CListImpl::HeaderDataSource(data), hwnd_);
  GlobalFree(data);
  EXPECT_EQ(list_->OnRenderData(CF_UNICODETEXT), nullptr) << "no other format is offered";
  HGLOBAL small = GlobalAlloc(GMEM_MOVEABLE, 2);
  EXPECT_EQ(CListImpl::HeaderDataSource(small), nullptr);
  GlobalFree(small);
}

TEST_F(ListWindowTest, EscapeEndsAColumnDragWithoutAMove) {
  for (const char16_t* t : {u"A", u"B", u"C"}) list_->AddColumn(t, 80);
  UpdateWindow(parent_);
  SetFocus(hwnd_);
  const int hh = list_->HeaderHeight();
  const POINT a = Screen(200, hh / 2), b = Screen(20, hh / 2);
  platform::InjectMouseMove(a.x, a.y);
  platform::InjectMouseButton(0, true);
  platform::InjectMouseMove(b.x, b.y);
  Pump();
  ASSERT_TRUE(list_->ColumnDragging());
  Key(VK_ESCAPE);
  EXPECT_FALSE(list_->ColumnDragging());
  EXPECT_FALSE(IsWindowVisible(list_->DropMarkerWindow()));
  platform::InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(list_->Model().Column(2)->title, u"C");
  EXPECT_EQ(list_->Model().sortColumn, -1);
}

// With the skin's pictures the boxes and the sort arrow come from the strip
// (as the script drew them) and the divider shows the skin's cursor.
TEST_F(ListWindowTest, SkinPicturesDrawBoxesArrowsAndCursors) {
  DestroyWindow(hwnd_);
  Pump();
  const std::string folder = test_support::ProductSkinFile("ListCtrl/");
  CListImpl::SetPictureFolder(folder);
  HWND hwnd = CListImpl::Create(parent_, RECT{10, 10, 410, 310}, 79);
  CListImpl::SetPictureFolder("");
  ASSERT_TRUE(hwnd);
  CListImpl* list = CListImpl::FromWindow(hwnd);
  ASSERT_TRUE(list->CheckImages());
  EXPECT_EQ(ImageList_GetImageCount(list->CheckImages()), 10);
  list->Model().ownerMode = 0;
  list->AddColumn(u"Name", 100);
  list->AddColumn(u"Hand", 60, -1, false, ITEM_FORMAT_CHECKBOX_3STATE, 0);
  list->AddColumn(u"", 0, 6, true);  // a picture for a title: the lock, centred
  const char16_t* states[] = {u"1", u"-1", u"0"};
  for (int r = 0; r < 3; ++r) {
    list->InsertItem(std::u16string(1, static_cast<char16_t>(u'a' + r)));
    list->Model().SetCellText(r, 1, states[r]);
  }
  list->SortByColumn(0);
  UpdateWindow(parent_);
  Pump();
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(hwnd, &shot));
  shot.Save(std::string(LUMORA_BINARY_DIR) + "/list_skin_pictures.png");
  platform::Image strip;
  ASSERT_GE(strip.Load(folder + "checks.bmp"), 0);
  // The picture `index` of the strip at (x, y) of the list, magenta left out.
  auto drawnAt = [&](int index, int x, int y) {
    int differ = 0, compared = 0;
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) {
        const COLORREF want = Px(strip, index * 16 + i, j);
        if (want == RGB(255, 0, 255)) continue;
        ++compared;
        if (Px(shot, x + i, y + j) != want) ++differ;
      }
    return compared > 0 && differ == 0;
  };
  const int images[] = {4, 5, 2};  // green tick, red cross, empty box
  for (int r = 0; r < 3; ++r) {
    RECT cell;
    ASSERT_TRUE(list->GetItemRect(r, 1, &cell));
    const int left = cell.left + 3 + 4, right = cell.right - 4;
    EXPECT_TRUE(drawnAt(images[r], (left + right) / 2 - 9, (cell.top + cell.bottom) / 2 - 8)) << "row " << r;
  }
  // The arrow after an ascending sort: picture 1, right of the title.
  const int hh = list->HeaderHeight();
  EXPECT_TRUE(drawnAt(1, 100 - 5 - 15 + 4, hh / 2 - 3));
  ASSERT_EQ(list->Model().Column(2)->width, 21);
  const int lockLeft = 160 + 3 + 4, lockRight = 160 + 21 - 5;
  EXPECT_TRUE(drawnAt(6, (lockLeft + lockRight - 16) / 2, (hh - 16) / 2)) << "clipped only at the divider";
  // Over a divider the skin's resize cursor shows.
  POINT divider{99, hh / 2};
  ClientToScreen(hwnd, &divider);
  platform::InjectMouseMove(divider.x, divider.y);
  Pump();
  EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_SIZEWE));
  EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_NE(GetCursor(), nullptr);
  DestroyWindow(hwnd);
  Pump();
}

TEST_F(ListWindowTest, BackgroundBitmapTilesOrCentresBelowTheHeader) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 8, 8);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(mem, bmp);
  drawing::Fill(mem, RECT{0, 0, 8, 8}, RGB(10, 20, 30));
  drawing::Fill(mem, RECT{0, 0, 4, 4}, RGB(200, 30, 30));
  SelectObject(mem, old);
  DeleteDC(mem);
  list_->SetBackgroundBitmap(bmp, true);
  const int hh = list_->HeaderHeight();
  platform::Image img = Shot();
  RECT client;
  GetClientRect(hwnd_, &client);
  for (int y : {hh + 1, hh + 7, 150, client.bottom - 1})
    for (int x : {0, 5, 201, client.right - 1})
      EXPECT_EQ(Px(img, x, y), (x % 8 < 4 && y % 8 < 4) ? RGB(200, 30, 30) : RGB(10, 20, 30)) << x << "," << y;
  EXPECT_EQ(Px(img, 5, hh / 2), list_->Colors().headerBackground) << "the header stays on top";
  list_->SetBackgroundBitmap(bmp, false);
  img = Shot();
  const int x0 = (client.right - 8) / 2, y0 = hh + (client.bottom - hh - 8) / 2;
  EXPECT_EQ(Px(img, x0, y0), RGB(200, 30, 30));
  EXPECT_EQ(Px(img, x0 + 7, y0 + 7), RGB(10, 20, 30));
  EXPECT_EQ(Px(img, x0 - 1, y0), list_->Colors().background);
  EXPECT_EQ(Px(img, x0, y0 + 8), list_->Colors().background);
  list_->SetBackgroundBitmap(nullptr, false);
  DeleteObject(bmp);
}

// Tab commits and moves on: in cell-focus mode the next cell's editor opens,
// with Shift the previous one's; in row-focus mode the same cell's again.
TEST_F(ListWindowTest, TabCommitsAndOpensTheNextEditor) {
  list_->Model().cellFocus = true;
  list_->AddColumn(u"Role", 120, -1, false, ITEM_FORMAT_COMBO, 0);
  list_->AddColumn(u"Joined", 160, -1, false, ITEM_FORMAT_DATETIME, 0);
  list_->AddColumn(u"Note", 100, -1, false, ITEM_FORMAT_EDIT, 0);
  list_->InsertItem(u"Student");
  list_->Model().SetCellText(0, 1, u"20240131103000");
  list_->Model().MutableCell(0, 0)->choices = {u"Student", u"Teacher"};
  Click(40, RowY(0));
  ASSERT_TRUE(IsWindowVisible(list_->ComboEditorWindow()));
  Keys("Down Tab");
  EXPECT_EQ(list_->Model().GetItemText(0, 0), u"Teacher");
  ASSERT_TRUE(list_->Editing());
  EXPECT_TRUE(IsWindowVisible(list_->DateEditorWindow()));
  EXPECT_EQ(list_->Model().focusColumn, 1);
  Keys("Tab");
  ASSERT_TRUE(list_->Editing());
  EXPECT_TRUE(IsWindowVisible(list_->EditorWindow()));
  EXPECT_EQ(list_->Model().focusColumn, 2);
  platform::InjectKey(VK_SHIFT, true);
  Pump();
  Keys("Tab");
  platform::InjectKey(VK_SHIFT, false);
  Pump();
  EXPECT_EQ(list_->Model().focusColumn, 1);
  EXPECT_TRUE(IsWindowVisible(list_->DateEditorWindow()));
  Keys("Escape");
  EXPECT_FALSE(list_->Editing());
  // Row focus: the same cell opens again.
  list_->Model().cellFocus = false;
  Click(40, RowY(0));
  ASSERT_TRUE(IsWindowVisible(list_->ComboEditorWindow()));
  Keys("Up Tab");
  EXPECT_EQ(list_->Model().GetItemText(0, 0), u"Student");
  EXPECT_TRUE(list_->Editing());
  EXPECT_TRUE(IsWindowVisible(list_->ComboEditorWindow()));
}

// The parent may close the list from LISTN_MODIFIED while a choice or date
// editor is still inside its own focus handling.
TEST_F(ListWindowTest, ParentMayDestroyTheListWhenAComboOrDateEditEnds) {
  for (int type : {ITEM_FORMAT_COMBO, ITEM_FORMAT_DATETIME}) {
    SCOPED_TRACE(type);
    g_destroyOnModified = false;
    HWND hwnd = CListImpl::Create(parent_, RECT{10, 10, 410, 310}, 80);
    CListImpl* list = CListImpl::FromWindow(hwnd);
    list->Model().cellFocus = true;
    list->AddColumn(u"Value", 200, -1, false, type, ITEM_FLAGS_EDITABLE_COMBO);
    list->InsertItem(type == ITEM_FORMAT_COMBO ? u"Ann" : u"20240131103000");
    list->Model().MutableCell(0, 0)->choices = {u"Ann", u"Bob"};
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    UpdateWindow(parent_);
    POINT p{60, list->HeaderHeight() + 5};
    ClientToScreen(hwnd, &p);
    platform::InjectMouseMove(p.x, p.y);
    platform::InjectMouseButton(0, true);
    platform::InjectMouseButton(0, false);
    Pump();
    ASSERT_TRUE(list->Editing());
    g_destroyOnModified = true;
    Keys("Up Enter");
    EXPECT_FALSE(IsWindow(hwnd));
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard.back().code, LISTN_MODIFIED);
    g_heard.clear();
  }
}

TEST_F(ListWindowTest, RowKeyTextIsTheRowsTooltip) {
  Fill(3);
  list_->Model().MutableRow(1)->key = u"Joined at 09:30 from Beijing";
  auto toolText = [&]() -> std::u16string {
    char16_t buf[80] = {};
    TOOLINFOW ti;
    ti.hwnd = hwnd_;
    ti.uId = 1000;
    ti.lpszText = buf;
    if (!SendMessageW(list_->TooltipWindow(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti))) return u"<none>";
    return buf;
  };
  auto move = [&](int row) {
    const POINT p = Screen(80, RowY(row));
    platform::InjectMouseMove(p.x, p.y);
    Pump();
  };
  ASSERT_TRUE(list_->TooltipWindow());
  move(1);
  EXPECT_EQ(toolText(), u"Joined at 09:30 from Beijing");
  move(0);
  EXPECT_EQ(toolText(), u"<none>") << "a row without key text has no tip";
  move(1);
  EXPECT_EQ(toolText(), u"Joined at 09:30 from Beijing");
}

// The wheel moves other rows under a pointer that stays put: the tip of the
// row that was there goes, as on a press.
TEST_F(ListWindowTest, TheWheelHidesTheRowsTip) {
  Fill(3);
  list_->Model().MutableRow(1)->key = u"Joined at 09:30 from Beijing";
  SetFocus(hwnd_);  // the wheel goes to the window with the keyboard
  const POINT p = Screen(80, RowY(1));
  // from outside the list: the first move in gives the row its tip, the
  // next one starts it
  for (POINT at : {POINT{5, 5}, p, POINT{p.x + 1, p.y}}) {
    platform::InjectMouseMove(at.x, at.y);
    Pump();
  }
  platform::MessageClock::Advance(600);
  Pump();
  ASSERT_TRUE(IsWindowVisible(list_->TooltipWindow())) << "the tip shows once the pointer rests";
  platform::InjectMouseWheel(-120);
  Pump();
  EXPECT_FALSE(IsWindowVisible(list_->TooltipWindow()));
}

}  // namespace
}  // namespace listctrl
