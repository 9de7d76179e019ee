// The combo box and the date-time picker on the headless screen: what keys
// and clicks do to the selection and the value, what the parent hears, and
// the user's date pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/widgets/ComboBox.h"
#include "platform/widgets/DateTimePicker.h"
#include "platform/widgets/Edit.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/SysMetrics.h"
#include "tests/support/Windows.h"

namespace {

// Virtual-key codes F1 to F4 are consecutive, so F4 is F1 plus 3. Here it is the key that opens
// and closes a drop-down list or calendar.
constexpr UINT VK_F4 = VK_F1 + 3;
// ParentProc uses these control IDs to tell the combo's WM_COMMAND notifications apart from the
// picker's WM_NOTIFY ones.
constexpr int kComboId = 31, kPickerId = 32;

// SetUp and MakePicker clear this, so each test compares only the notifications its own input
// caused, in the order they came.
std::vector<int> g_heard;  // CBN_ codes, or DTN_ codes as negative numbers
// Zero destroys nothing. TearDown resets it, and so does the destroy test after every key script,
// so a stale code never reaches a later case.
int g_destroyOn = 0;       // a code whose sender the parent destroys
// Only commands with an lParam of 0 are counted. A control's own WM_COMMAND carries its window
// handle there, so these come from the dialog keys, not from a control.
int g_dialogCommands = 0;  // IDOK and IDCANCEL the dialog keys sent

// Records what the test needs to see, may destroy the sender, and then still hands every message
// to DefWindowProcW.
LRESULT ParentProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) && l == 0) ++g_dialogCommands;
  if (m == WM_COMMAND && LOWORD(w) == kComboId) {
    g_heard.push_back(HIWORD(w));
    // The control is destroyed while it is still inside the code that sent the notification. The
    // destroy test checks that it survives this and lets go of the capture.
    if (g_destroyOn && HIWORD(w) == g_destroyOn) DestroyWindow(reinterpret_cast<HWND>(l));
  }
  if (m == WM_NOTIFY) {
    const auto* h = reinterpret_cast<const NMHDR*>(l);
    if (h->idFrom == kPickerId) g_heard.push_back(static_cast<int>(h->code));
    // The sender comes from hwndFrom, because WM_NOTIFY has no window handle in lParam.
    if (h->idFrom == kPickerId && g_destroyOn && static_cast<int>(h->code) == g_destroyOn) DestroyWindow(h->hwndFrom);
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// Drains the queue without waiting, so injected input and posted messages have been handled before
// the next assertion reads any state.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// "Down F4 Enter a" -> key presses (a single character is typed as such).
void Keys(const std::string& script) {
  // Tokens are split on single spaces. For "F4 Down Enter", the first pass takes "F4" (i 0 to 2)
  // and moves i to 3; the last token runs to the end of the string because find returns npos.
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
    else if (k == "End")
      vk = VK_END;
    else if (k == "Home")
      vk = VK_HOME;
    else if (k == "F4")
      vk = VK_F4;
    else if (k == "Space")
      vk = VK_SPACE;
    // Named keys are sent as a press and a release. Any other token, such as "P", "xy" or "13", is
    // typed one character at a time, keeping its case.
    if (vk) {
      platform::InjectKey(vk, true);
      platform::InjectKey(vk, false);
    } else {
      for (char c : k) platform::InjectChar(static_cast<char32_t>(c));
    }
    // Pumping after each token means that, for example, F4 has opened the list before the
    // following Down arrives.
    Pump();
  }
}

// GetWindowTextW returns the number of units it copied, so the resize cuts the 256-unit buffer
// down to the text. Longer text is truncated.
std::u16string Text(HWND hwnd) {
  std::u16string s(256, u'\0');
  s.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, s.data(), 256)));
  return s;
}

class ComboDateTest : public ::testing::Test {
 protected:
  // Starts one 640x480 headless screen for the whole suite. The parent class is registered only if
  // GetClassInfoExW cannot already find it, because registering a name that already exists fails.
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_support::StartHeadlessWindows(640, 480));
    WNDCLASSEXW wc;
    if (!GetClassInfoExW(nullptr, u"ComboDateParent", &wc)) {
      wc = WNDCLASSEXW{};
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = u"ComboDateParent";
      wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
      ASSERT_NE(RegisterClassExW(&wc), 0);
    }
  }
  // Each test runs on a manual message clock that starts at 100000. TearDown switches back to the
  // real clock.
  void SetUp() override {
    platform::MessageClock::UseManual(100000);
    g_heard.clear();
    parent_ = CreateWindowExW(0, u"ComboDateParent", u"p", WS_POPUP | WS_VISIBLE, 40, 40, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(parent_);
  }
  // Destroying the parent also destroys any child controls a test left behind. The pump lets their
  // final messages go through before the clock is reset.
  void TearDown() override {
    g_destroyOn = 0;
    DestroyWindow(parent_);
    Pump();
    platform::MessageClock::UseReal();
  }
  // CBS_SORT is always added, so items are stored in sorted order whatever order they are passed
  // in. `type` chooses the kind of combo.
  HWND MakeCombo(DWORD type, std::initializer_list<const char16_t*> items) {
    HWND c = CreateWindowExW(0, kComboBoxClassName, u"", WS_CHILD | WS_VISIBLE | CBS_SORT | type, 20, 20, 160, 150,
                             parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kComboId)), nullptr, nullptr);
    EXPECT_TRUE(c);
    for (const char16_t* s : items) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    return c;
  }
  // The picture is set before the value, so the value is shown in that picture. The final clear
  // drops any notifications caused by the focus change and the setup.
  HWND MakePicker(DWORD style, const char16_t* picture, SYSTEMTIME t) {
    HWND p = CreateWindowExW(0, DATETIMEPICK_CLASSW, u"", WS_CHILD | WS_VISIBLE | style, 20, 120, 220, 24, parent_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPickerId)), nullptr, nullptr);
    EXPECT_TRUE(p);
    SendMessageW(p, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(picture));
    EXPECT_TRUE(SendMessageW(p, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t)));
    SetFocus(p);
    Pump();
    g_heard.clear();
    return p;
  }
  // Coordinates are screen pixels. After each press and release the manual clock moves 1000
  // forward, so consecutive clicks are spaced apart in message time.
  void ClickScreen(int x, int y) {
    platform::InjectMouseMove(x, y);
    platform::InjectMouseButton(0, true);
    platform::InjectMouseButton(0, false);
    Pump();
    platform::MessageClock::Advance(1000);
  }
  HWND parent_ = nullptr;
};

// Hour, minute and second default to midnight. Only the six fields named here are set.
SYSTEMTIME Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  SYSTEMTIME t;
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(mo);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  t.wSecond = static_cast<WORD>(s);
  return t;
}

TEST_F(ComboDateTest, SortedItemsAndTheirMessages) {
  HWND c = MakeCombo(CBS_DROPDOWNLIST, {u"Pear", u"apple", u"Fig", u"banana"});
  std::vector<std::u16string> order;
  for (int i = 0; i < SendMessageW(c, CB_GETCOUNT, 0, 0); ++i) {
    char16_t b[32];
    // The length returned by CB_GETLBTEXT must equal CB_GETLBTEXTLEN. The 32-unit buffer is enough
    // for these short names.
    ASSERT_EQ(SendMessageW(c, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(b)), SendMessageW(c, CB_GETLBTEXTLEN, i, 0));
    order.push_back(b);
  }
  EXPECT_EQ(order, (std::vector<std::u16string>{u"apple", u"banana", u"Fig", u"Pear"})) << "sorted without case";
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), CB_ERR);
  // A start index of -1 searches from the first item. The exact search ignores case, so "FIG"
  // finds index 2, while "Fi" is only a prefix and fails. CB_FINDSTRING matches the prefix "b" to
  // "banana" at index 1.
  EXPECT_EQ(SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"FIG")), 2);
  EXPECT_EQ(SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Fi")), CB_ERR);
  EXPECT_EQ(SendMessageW(c, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"b")), 1);
  EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 3, 0), 3);
  EXPECT_EQ(Text(c), u"Pear");
  EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 9, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), CB_ERR) << "an index out of range clears the selection";
  // With 4 items, index 4 is one past the end.
  EXPECT_EQ(SendMessageW(c, CB_GETLBTEXTLEN, 4, 0), CB_ERR);
  // Inserting before the selection keeps the same item selected.
  SendMessageW(c, CB_SETCURSEL, 2, 0);
  // "Apricot" sorts between "apple" and "banana" at index 1. Fig moves from 2 to 3, and the
  // selection moves with it.
  SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Apricot"));
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(Text(c), u"Fig");
  // The selection field's height sets the control's: 6 pixels of frame.
  SendMessageW(c, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 20);
  RECT r;
  GetWindowRect(c, &r);
  EXPECT_EQ(r.bottom - r.top, 26);
  EXPECT_TRUE(g_heard.empty()) << "messages from the program notify nobody";
}

// For each case: a key script, the selection expected afterwards, whether the list is still open,
// and the notifications expected in order.
struct ComboKeyCase {
  const char* keys;
  int selection;
  bool dropped;
  std::vector<int> heard;
};

// Every case starts with "apple" (index 0) selected. "Up" at the top changes nothing and sends
// nothing. "P" jumps to Pear at 3. In the Escape case, the two moves are undone back to 0 and
// reported by one more CBN_SELCHANGE after the list closes.
TEST_F(ComboDateTest, KeysMoveOpenAndCloseTheList) {
  const std::vector<ComboKeyCase> cases = {
      {"Down", 1, false, {CBN_SELCHANGE}},
      {"Up", 0, false, {}},
      {"End", 3, false, {CBN_SELCHANGE}},
      {"P", 3, false, {CBN_SELCHANGE}},
      {"F4", 0, true, {CBN_DROPDOWN}},
      {"F4 Down Enter", 1, false, {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}},
      {"F4 Down F4", 1, false, {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}},
      {"F4 Down Down Escape",
       0,
       false,
       {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_SELCHANGE}},
  };
  // Each case builds and destroys its own combo. g_heard is cleared after the focus change, so the
  // focus notification is not among the expected codes.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.keys);
    HWND c = MakeCombo(CBS_DROPDOWNLIST, {u"apple", u"banana", u"Fig", u"Pear"});
    SendMessageW(c, CB_SETCURSEL, 0, 0);
    SetFocus(c);
    Pump();
    g_heard.clear();
    Keys(k.keys);
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), k.selection);
    EXPECT_EQ(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0) != 0, k.dropped);
    EXPECT_EQ(g_heard, k.heard);
    COMBOBOXINFO info;
    ASSERT_TRUE(GetComboBoxInfo(c, &info));
    // The list window exists only while the list is dropped.
    EXPECT_EQ(info.hwndList != nullptr, k.dropped);
    EXPECT_EQ(GetFocus(), c) << "the open list never takes the focus";
    DestroyWindow(c);
    Pump();
  }
}

// In a dialog, Enter and Escape with the list open are the list's: they
// pick or close it, and the dialog neither ends nor takes its default
// button; with the list closed they are the dialog's again. The same from
// the edit field of a combo that has one.
TEST_F(ComboDateTest, EnterAndEscapeInADialogCloseTheOpenListNotTheDialog) {
  // "F4 Down Down" moves from 0 to 2 with the list open. Escape must restore 0 and Enter must keep
  // 2.
  const struct {
    DWORD type;
    UINT key;
    int selection;
  } cases[] = {{CBS_DROPDOWNLIST, VK_ESCAPE, 0},
               {CBS_DROPDOWNLIST, VK_RETURN, 2},
               {CBS_DROPDOWN, VK_ESCAPE, 0},
               {CBS_DROPDOWN, VK_RETURN, 2}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.type == CBS_DROPDOWN ? "with an edit field, " : "") +
                 (k.key == VK_ESCAPE ? "Escape" : "Enter"));
    HWND c = MakeCombo(k.type, {u"apple", u"banana", u"Fig", u"Pear"});
    SendMessageW(c, CB_SETCURSEL, 0, 0);
    SetFocus(c);
    Pump();
    Keys("F4 Down Down");
    ASSERT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    g_dialogCommands = 0;
    // as the dialog's loop hands it the key
    MSG key{GetFocus(), WM_KEYDOWN, k.key, 1, 0, {}};
    EXPECT_TRUE(IsDialogMessageW(parent_, &key));
    Pump();
    EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), k.selection);
    EXPECT_EQ(g_dialogCommands, 0) << "the dialog took the key";
    // closed, the key is the dialog's
    EXPECT_TRUE(IsDialogMessageW(parent_, &key));
    Pump();
    EXPECT_EQ(g_dialogCommands, 1);
    DestroyWindow(c);
    Pump();
  }
}

TEST_F(ComboDateTest, ClicksPickFromTheListAndFocusLossCloses) {
  HWND c = MakeCombo(CBS_DROPDOWNLIST, {u"apple", u"banana", u"Fig", u"Pear"});
  // A second focusable child, used later to take the focus away from the open list.
  HWND other = CreateWindowExW(0, platform::kEditClassName, u"", WS_CHILD | WS_VISIBLE, 220, 20, 100, 24, parent_,
                               nullptr, nullptr, nullptr);
  RECT field;
  GetWindowRect(c, &field);
  // Pressing in the field 20 pixels in opens the list and gives the combo the focus.
  ClickScreen(field.left + 20, field.top + 5);
  EXPECT_EQ(GetFocus(), c);
  ASSERT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  RECT list;
  SendMessageW(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
  EXPECT_EQ(list.top, field.bottom) << "the list opens under the field";
  EXPECT_EQ(list.left, field.left);
  const int item = static_cast<int>(SendMessageW(c, CB_GETITEMHEIGHT, 0, 0));
  // Hovering highlights; a click on the third item picks it.
  platform::Image shot;
  COMBOBOXINFO info;
  GetComboBoxInfo(c, &info);
  // Aims at the middle of the third item (index 2): past the 1-pixel border, two whole items, then
  // half an item. With 16-pixel items that is list.top + 41.
  platform::InjectMouseMove(list.left + 30, list.top + 1 + 2 * item + item / 2);
  Pump();
  UpdateWindow(info.hwndList);
  ASSERT_TRUE(platform::SnapshotWindow(info.hwndList, &shot));
  shot.Save(std::string(LUMORA_BINARY_DIR) + "/combo_open.png");
  // Reads column 3 of the second pixel row of the third item. The pixel packs red, green and blue
  // as 0xRRGGBB, so RGB() rebuilds a COLORREF to compare with the system colour. The saved image
  // is kept for inspection.
  const std::uint32_t px = shot.Row(1 + 2 * item + 1)[3];
  EXPECT_EQ(RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF), GetSysColor(COLOR_HIGHLIGHT));
  g_heard.clear();
  ClickScreen(list.left + 30, list.top + 1 + 2 * item + item / 2);
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 2);
  // The change is reported only after the list has closed.
  EXPECT_EQ(g_heard, (std::vector<int>{CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));
  // A click outside closes the list and changes nothing.
  ClickScreen(field.left + 20, field.top + 5);
  ASSERT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  g_heard.clear();
  // This point is well below the four-item list, so it counts as a click outside.
  ClickScreen(field.left + 20, field.bottom + 200);
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(g_heard, (std::vector<int>{CBN_SELENDCANCEL, CBN_CLOSEUP}));
  EXPECT_EQ(GetCapture(), nullptr);
  // Losing the focus with the list open closes it, then tells the parent.
  Keys("F4");
  g_heard.clear();
  SetFocus(other);
  Pump();
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(g_heard, (std::vector<int>{CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_KILLFOCUS}));
  // The program opens and closes the list by message as well.
  g_heard.clear();
  // Opening by message also sends CBN_DROPDOWN and takes the capture. Closing sends cancel and
  // close-up and releases the capture.
  EXPECT_TRUE(SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0));
  EXPECT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(GetCapture(), c);
  SendMessageW(c, CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(g_heard, (std::vector<int>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
}

// A long list shows what fits and a strip on its right: a click under the
// thumb pages down, the wheel scrolls, and the keys keep the choice in view.
TEST_F(ComboDateTest, LongListPagesWithItsStripAndTheWheel) {
  HWND c = MakeCombo(CBS_DROPDOWNLIST, {});
  // The names are "item A0" to "item C9": i / 10 picks the letter and i % 10 the digit. For
  // example, i = 13 gives "item B3". Sorting therefore keeps item i at index i.
  for (int i = 0; i < 30; ++i) {
    const std::u16string s = u"item " + std::u16string(1, static_cast<char16_t>(u'A' + i / 10)) +
                             std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  }
  SendMessageW(c, CB_SETCURSEL, 0, 0);
  SetFocus(c);
  Keys("F4");
  RECT list;
  SendMessageW(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
  const int item = static_cast<int>(SendMessageW(c, CB_GETITEMHEIGHT, 0, 0));
  // Full rows that fit inside the 1-pixel border on each side. For example, a list 122 pixels high
  // with 16-pixel items shows 7 rows.
  const int visible = (list.bottom - list.top - 2) / item;
  ASSERT_GT(visible, 2);
  ASSERT_LT(visible, 30) << "the list is shorter than its items";
  // Under the thumb: a page down; the first row shown is now item `visible`.
  ClickScreen(list.right - 3, list.bottom - 3);
  ASSERT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0)) << "paging keeps the list open";
  // After the page, the first row is item `visible`, so clicking it selects that index and closes
  // the list.
  ClickScreen(list.left + 10, list.top + 1 + item / 2);
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), visible);
  // The wheel moves three items a notch.
  Keys("F4");
  SendMessageW(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
  platform::InjectMouseMove(list.left + 10, list.top + 5);
  platform::InjectMouseWheel(-120);
  Pump();
  ClickScreen(list.left + 10, list.top + 1 + item / 2);
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), visible + 3);
  // End goes to the last item; it is shown as the last row.
  Keys("F4 End");
  ClickScreen(list.left + 10, list.top + 1 + (visible - 1) * item + item / 2);
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 29);
}

TEST_F(ComboDateTest, EditableComboTypesAndPicks) {
  // CBS_UPPERCASE makes typed characters and chosen items appear in upper case.
  HWND c = MakeCombo(CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_UPPERCASE, {u"alpha", u"beta"});
  COMBOBOXINFO info;
  ASSERT_TRUE(GetComboBoxInfo(c, &info));
  ASSERT_NE(info.hwndItem, c) << "an edit field of its own";
  SetFocus(c);
  Pump();
  EXPECT_EQ(GetFocus(), info.hwndItem);
  g_heard.clear();
  Keys("xy");
  EXPECT_EQ(Text(c), u"XY");
  // Each typed character sends CBN_EDITUPDATE and then CBN_EDITCHANGE.
  EXPECT_EQ(g_heard, (std::vector<int>{CBN_EDITUPDATE, CBN_EDITCHANGE, CBN_EDITUPDATE, CBN_EDITCHANGE}));
  Keys("Down");
  EXPECT_EQ(Text(c), u"ALPHA") << "items take the upper case too";
  // Nothing was selected before, so Down picks the first item.
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 0);
  Keys("F4 Down Enter");
  EXPECT_EQ(Text(c), u"BETA");
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  // Text set by the program keeps its lower case.
  SetWindowTextW(c, u"free text");
  EXPECT_EQ(Text(c), u"free text");
}

// The parent may destroy the control from any of its notifications.
TEST_F(ComboDateTest, ParentMayDestroyTheControlInANotification) {
  // Each code is paired with keys that cause it. The parent destroys the combo at the first
  // matching notification, so "F4 Down Escape" destroys it on the Down, while the list is still
  // open.
  const std::vector<std::pair<int, const char*>> comboCases = {
      {CBN_SELCHANGE, "Down"},         {CBN_DROPDOWN, "F4"},
      {CBN_SELENDOK, "F4 Down Enter"}, {CBN_CLOSEUP, "F4 Enter"},
      {CBN_SELENDCANCEL, "F4 Escape"}, {CBN_SELCHANGE, "F4 Down Escape"},
  };
  for (const auto& [code, keys] : comboCases) {
    SCOPED_TRACE(keys);
    // Both kinds of combo are tried, with and without an edit field of their own.
    for (DWORD type : {CBS_DROPDOWNLIST, CBS_DROPDOWN}) {
      HWND c = MakeCombo(type, {u"apple", u"banana", u"Fig"});
      SendMessageW(c, CB_SETCURSEL, 0, 0);
      SetFocus(c);
      Pump();
      g_destroyOn = code;
      Keys(keys);
      g_destroyOn = 0;
      EXPECT_FALSE(IsWindow(c));
      // A list that was open held the capture, and destroying the control must release it.
      EXPECT_EQ(GetCapture(), nullptr);
    }
  }
  // The year field has the focus, so "Up" changes the value. "F4 Down Enter" changes it from the
  // calendar, and "F4 Escape" closes the calendar without a change.
  const std::vector<std::pair<UINT, const char*>> pickerCases = {{DTN_DATETIMECHANGE, "Up"},
                                                                 {DTN_DROPDOWN, "F4"},
                                                                 {DTN_DATETIMECHANGE, "F4 Down Enter"},
                                                                 {DTN_CLOSEUP, "F4 Escape"}};
  for (const auto& [code, keys] : pickerCases) {
    SCOPED_TRACE(keys);
    HWND p = MakePicker(0, u"yyyy/M/d", Date(2024, 1, 31));
    g_destroyOn = static_cast<int>(code);
    Keys(keys);
    g_destroyOn = 0;
    EXPECT_FALSE(IsWindow(p));
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

// Literal text is gathered into one quoted run, and an apostrophe inside it is doubled, so " it's"
// becomes ' it''s'. The E modifier is dropped, %% gives a plain %, and %r and %F expand to whole
// pictures.
TEST(DatePictures, FromStrftimeFormats) {
  const std::vector<std::pair<std::string, std::u16string>> cases = {
      {"%m/%d/%y", u"MM/dd/yy"},       {"%m/%d/%Y", u"MM/dd/yyyy"},
      {"%d.%m.%Y", u"dd.MM.yyyy"},     {"%Y年%m月%d日", u"yyyy'年'MM'月'dd'日'"},
      {"%H:%M:%S", u"HH:mm:ss"},       {"%r", u"hh:mm:ss tt"},
      {"%I:%M:%S %p", u"hh:mm:ss tt"}, {"%Hh%M", u"HH'h'mm"},
      {"%e %b %Y", u"d MMM yyyy"},     {"%F", u"yyyy-MM-dd"},
      {"%Ey it's", u"yy' it''s'"},     {"100%%", u"100%"},
  };
  for (const auto& [format, picture] : cases) EXPECT_EQ(platform::PictureFromStrftime(format), picture) << format;
  // The "C" locale gives these short-date and time pictures.
  const platform::DatePictures c = platform::UserDatePictures("C");
  EXPECT_EQ(c.shortDate, u"MM/dd/yy");
  EXPECT_EQ(c.time, u"HH:mm:ss");
}

TEST(DatePictures, FormatFieldsAndQuotedText) {
  // 7 March 2009 at 00:05:09. A single letter is not padded, a doubled letter pads to two digits,
  // and yy keeps the last two digits of the year.
  SYSTEMTIME t = Date(2009, 3, 7, 0, 5, 9);
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"yyyy/M/d", u"2009/3/7"},
      {u"yy-MM-dd", u"09-03-07"},
      {u"H:mm:ss", u"0:05:09"},
      {u"h:mm tt", u"12:05 AM"},
      {u"'at' HH", u"at 00"},
      {u"d 'o''clock'", u"7 o'clock"},
      {u"yyyy'年'M'月'd'日'", u"2009年3月7日"},
  };
  for (const auto& [picture, shown] : cases) EXPECT_EQ(platform::FormatDatePicture(picture, t), shown);
  t.wHour = 13;
  // With h, hour 13 shows as 1 with PM, and hour 0 as 12 with AM.
  EXPECT_EQ(platform::FormatDatePicture(u"h tt", t), u"1 PM");
  EXPECT_EQ(platform::DaysInMonth(2024, 2), 29);
  // 1900 is divisible by 100 but not by 400, so February has 28 days. 2000 is divisible by 400 and
  // has 29. Month 13 gives 0.
  EXPECT_EQ(platform::DaysInMonth(1900, 2), 28);
  EXPECT_EQ(platform::DaysInMonth(2000, 2), 29);
  EXPECT_EQ(platform::DaysInMonth(2023, 13), 0);
}

// A key script, and the value expected after it from 2024-01-31 10:30.
struct PickerCase {
  const char* keys;
  SYSTEMTIME expected;
};

// The year field starts with the focus. Right moves through month, day, hour and minute and stays
// on the minute, so five Rights still reach it. Left at the year stays put.
TEST_F(ComboDateTest, PickerFieldsStepAndTakeDigits) {
  const std::vector<PickerCase> cases = {
      {"Up", Date(2025, 1, 31, 10, 30)},
      {"Left Up", Date(2025, 1, 31, 10, 30)},
      {"Right Up", Date(2024, 2, 29, 10, 30)},  // the day is cut to the month
      {"Right Down", Date(2024, 12, 31, 10, 30)},
      {"Right Right Up", Date(2024, 1, 1, 10, 30)},
      {"Right Right Right Down", Date(2024, 1, 31, 9, 30)},
      {"Right Right Right Right Right Up", Date(2024, 1, 31, 10, 31)},
      {"2023", Date(2023, 1, 31, 10, 30)},
      {"202312", Date(2023, 12, 31, 10, 30)},
      {"Right 5", Date(2024, 5, 31, 10, 30)},
      {"Right 5 3", Date(2024, 5, 3, 10, 30)},
      {"Right Right Right 7 45", Date(2024, 1, 31, 7, 45)},
      {"Right 13", Date(2024, 3, 31, 10, 30)},  // 13 is no month: the 3 starts over
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.keys);
    HWND p = MakePicker(0, u"yyyy-MM-dd HH:mm", Date(2024, 1, 31, 10, 30));
    Keys(k.keys);
    SYSTEMTIME got;
    ASSERT_EQ(SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got)), GDT_VALID);
    EXPECT_EQ(platform::FormatDatePicture(u"yyyy-MM-dd HH:mm:ss", got),
              platform::FormatDatePicture(u"yyyy-MM-dd HH:mm:ss", k.expected));
    // Every notification must be a value change, and there must be at least one.
    for (int code : g_heard) EXPECT_EQ(static_cast<UINT>(code), DTN_DATETIMECHANGE);
    EXPECT_FALSE(g_heard.empty());
    DestroyWindow(p);
    Pump();
  }
}

TEST_F(ComboDateTest, ShortYearsTakeTwoDigits) {
  // Two digits give 2000 to 2049 for 00 to 49, and 1950 to 1999 for 50 to 99. The leading zero
  // counts, so "07" is 2007. In MM/dd/yy two Rights reach the year.
  const std::vector<std::pair<const char*, int>> cases = {
      {"Right Right 26", 2026}, {"Right Right 49", 2049}, {"Right Right 50", 1950}, {"Right Right 07 Left", 2007}};
  for (const auto& [keys, year] : cases) {
    SCOPED_TRACE(keys);
    HWND p = MakePicker(0, u"MM/dd/yy", Date(2024, 1, 31));
    Keys(keys);
    SYSTEMTIME got;
    SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(got.wYear, year);
    DestroyWindow(p);
    Pump();
  }
}

TEST_F(ComboDateTest, PickerEmptyValueAndInvalidDates) {
  // DTS_SHOWNONE allows an empty value. It is set with GDT_NONE, and GDT_NONE is read back.
  HWND p = MakePicker(DTS_SHOWNONE, u"yyyy/M/d", Date(2024, 1, 31));
  SYSTEMTIME got;
  EXPECT_TRUE(SendMessageW(p, DTM_SETSYSTEMTIME, GDT_NONE, 0));
  EXPECT_EQ(SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got)), GDT_NONE);
  Keys("Up");
  EXPECT_EQ(SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got)), GDT_NONE)
      << "an empty picker edits nothing";
  // Space gives the value back with its old date, so the day is still 31.
  Keys("Space");
  ASSERT_EQ(SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got)), GDT_VALID);
  EXPECT_EQ(got.wDay, 31);
  // 2023 is not a leap year, so 29 February is refused and the earlier 31 January stays.
  SYSTEMTIME bad = Date(2023, 2, 29);
  EXPECT_FALSE(SendMessageW(p, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&bad)));
  SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.wMonth, 1) << "a refused value changes nothing";
  // Without a pointer to fill in, the read does not report a valid value.
  EXPECT_FALSE(SendMessageW(p, DTM_GETSYSTEMTIME, 0, 0) == GDT_VALID);
  HWND plain = MakePicker(0, u"yyyy/M/d", Date(2024, 1, 31));
  EXPECT_FALSE(SendMessageW(plain, DTM_SETSYSTEMTIME, GDT_NONE, 0)) << "no empty value without the box";
}

TEST_F(ComboDateTest, CalendarDropsDownAndPicksADay) {
  HWND p = MakePicker(0, u"yyyy/M/d", Date(2024, 1, 31, 8, 15));
  // F4 opens the calendar while the picker keeps the focus. In the calendar, Down moves one week,
  // from 31 January to 7 February, and Enter picks that day.
  Keys("F4");
  HWND cal = reinterpret_cast<HWND>(SendMessageW(p, DTM_GETMONTHCAL, 0, 0));
  ASSERT_TRUE(cal);
  EXPECT_EQ(GetFocus(), p);
  Keys("Down Enter");  // a week later
  EXPECT_FALSE(SendMessageW(p, DTM_GETMONTHCAL, 0, 0));
  SYSTEMTIME got;
  SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(platform::FormatDatePicture(u"yyyy-MM-dd HH:mm", got), u"2024-02-07 08:15") << "the time stays";
  EXPECT_EQ(g_heard, (std::vector<int>{static_cast<int>(DTN_DROPDOWN), static_cast<int>(DTN_DATETIMECHANGE),
                                       static_cast<int>(DTN_CLOSEUP)}));
  // By the pointer: the drop button opens it, a day cell picks the day.
  // February 2024 starts on a Thursday: the first row holds 28 Jan to 3 Feb.
  RECT r;
  GetWindowRect(p, &r);
  // The drop button sits at the right edge: 5 pixels in from the right and 5 down from the top.
  ClickScreen(r.right - 5, r.top + 5);
  cal = reinterpret_cast<HWND>(SendMessageW(p, DTM_GETMONTHCAL, 0, 0));
  ASSERT_TRUE(cal);
  UpdateWindow(cal);
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(cal, &shot));
  shot.Save(std::string(LUMORA_BINARY_DIR) + "/date_calendar.png");
  RECT c;
  GetWindowRect(cal, &c);
  EXPECT_EQ(c.top, r.bottom);
  // Cell position: a 2-pixel margin, 26-pixel columns starting on Sunday, a 24-pixel title, an
  // 18-pixel row of day names and 18-pixel rows of days. Column 5 of row 2 is the week of 11 to 17
  // February, so it is Friday the 16th, and wDayOfWeek counts it as 5 from Sunday.
  ClickScreen(c.left + 2 + 5 * 26 + 10, c.top + 24 + 18 + 2 * 18 + 9);  // third row, Friday
  EXPECT_FALSE(SendMessageW(p, DTM_GETMONTHCAL, 0, 0));
  SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(platform::FormatDatePicture(u"yyyy-MM-dd", got), u"2024-02-16");
  EXPECT_EQ(got.wDayOfWeek, 5);
  // Escape leaves the value alone, and so does closing by message.
  Keys("F4 Right Right Escape");
  SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.wDay, 16);
  Keys("F4 Right");
  ASSERT_TRUE(SendMessageW(p, DTM_GETMONTHCAL, 0, 0));
  // Closing by message also drops the Right move and releases the capture.
  SendMessageW(p, DTM_CLOSEMONTHCAL, 0, 0);
  EXPECT_FALSE(SendMessageW(p, DTM_GETMONTHCAL, 0, 0));
  EXPECT_EQ(GetCapture(), nullptr);
  SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.wDay, 16);
}

TEST_F(ComboDateTest, TimePickerStepsWithItsArrowsAndHasNoCalendar) {
  // DTS_UPDOWN swaps the drop button for arrows, so F4 opens no calendar. The hour field has the
  // focus.
  HWND p = MakePicker(DTS_UPDOWN, u"HH:mm:ss", Date(2024, 1, 31, 23, 59, 30));
  Keys("F4");
  EXPECT_FALSE(SendMessageW(p, DTM_GETMONTHCAL, 0, 0));
  RECT r;
  GetWindowRect(p, &r);
  // Hour 23 goes up to 0, and day 31 stays the same.
  ClickScreen(r.right - 5, r.top + 3);  // the up arrow: the hour wraps
  SYSTEMTIME got;
  SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.wHour, 0);
  EXPECT_EQ(got.wDay, 31) << "the hour wraps alone";
  // Two clicks on the down arrow take the hour from 0 to 23 and then to 22.
  ClickScreen(r.right - 5, r.bottom - 3);
  ClickScreen(r.right - 5, r.bottom - 3);
  SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.wHour, 22);
}

}  // namespace
