// The list under a real X server (a private Xvfb): it shows the same pixels
// as on the headless screen, and xdotool's clicks, Shift-clicks, header
// clicks, wheel and keys act as on the headless screen.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "listctrl/ListImpl.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/DateTimePicker.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/gui/SysMetrics.h"
#include "tests/support/Windows.h"

namespace listctrl {
namespace {

// Drains the queue without blocking: every pending message is translated and dispatched, and the
// loop ends when PeekMessageW finds none left.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

struct Scene {
  HWND parent = nullptr;
  HWND list = nullptr;
  CListImpl* ctrl = nullptr;
};

// Builds the same 200-row, three-column list each time it is called, so the headless and X11 runs
// start from identical content and can be compared pixel for pixel.
Scene MakeScene() {
  WNDCLASSEXW wc;
  // The class is registered only when it is not already known, because MakeScene runs more than
  // once and the other tests register the same name with the same settings.
  if (!GetClassInfoExW(nullptr, u"ListX11Parent", &wc)) {
    wc = WNDCLASSEXW{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ListX11Parent";
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    RegisterClassExW(&wc);
  }
  Scene s;
  s.parent = CreateWindowExW(0, u"ListX11Parent", u"list", WS_POPUP | WS_VISIBLE, 50, 50, 420, 320, nullptr, nullptr,
                             nullptr, nullptr);
  s.list = CListImpl::Create(s.parent, RECT{10, 10, 410, 310}, 5);
  s.ctrl = CListImpl::FromWindow(s.list);
  s.ctrl->Model().ownerMode = 0;
  s.ctrl->AddColumn(u"Name", 150);
  s.ctrl->AddColumn(u"Role", 90, -1, false, 0, ITEM_FLAGS_CENTRE);
  s.ctrl->AddColumn(u"Hand", 60, -1, false, ITEM_FORMAT_CHECKBOX, 0);
  // Names combine a surname from i % 5 with two letters, 'a' + i % 26 and 'a' + i / 26; for
  // example, i = 29 gives "Liu db" and i = 0 gives "Wang aa".
  for (int i = 0; i < 200; ++i) {
    const char16_t* names[] = {u"Wang", u"Li", u"Zhang", u"Chen", u"Liu"};
    const int r = s.ctrl->InsertItem(std::u16string(names[i % 5]) + u" " + std::u16string(1, u'a' + i % 26) +
                                     std::u16string(1, u'a' + i / 26));
    // Only row 0 is "Teacher", and odd rows get "1" in the checkbox column.
    s.ctrl->Model().SetCellText(r, 1, i == 0 ? u"Teacher" : u"Student");
    s.ctrl->Model().SetCellText(r, 2, i % 2 ? u"1" : u"0");
  }
  // A row is selected before any snapshot is taken, so both screens draw the same selection state.
  s.ctrl->SelectItem(1, 0, 0);
  return s;
}

// Polls up to 500 times with a 10 ms sleep (poll with no descriptors), which is about five
// seconds, pumping messages each round so events from the X server get handled; the condition is
// checked once more after the last sleep.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    Pump();
    if (done()) return true;
    poll(nullptr, 0, 10);
  }
  return done();
}

// Counts as present only when DISPLAY is set and non-empty.
bool HaveX() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

TEST(ListX11, HeadlessAndX11GiveTheSamePixels) {
  if (!HaveX()) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
  // The headless snapshot is taken first, and that window system is shut down before the X11 one
  // is started.
  ASSERT_TRUE(test_support::StartHeadlessWindows());
  Scene h = MakeScene();
  UpdateWindow(h.parent);
  platform::Image expected;
  ASSERT_TRUE(platform::SnapshotWindow(h.parent, &expected));
  DestroyWindow(h.parent);
  Pump();
  platform::ShutdownWindowSystem();

  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  Scene x = MakeScene();
  // SnapshotFromDisplay reads the pixels back from the X server, so the window must be shown there
  // before it is painted and captured.
  ASSERT_TRUE(WaitFor([&] { return platform::IsShownByDisplay(x.parent); }));
  UpdateWindow(x.parent);
  Pump();
  platform::Image shown;
  ASSERT_TRUE(platform::SnapshotFromDisplay(x.parent, &shown));
  // The sizes are checked first so the pixel loop never indexes past either image.
  ASSERT_EQ(shown.Width(), expected.Width());
  ASSERT_EQ(shown.Height(), expected.Height());
  int differing = 0;
  // Every differing pixel is counted rather than stopping at the first, so a failure reports how
  // many differ.
  for (int y = 0; y < shown.Height(); ++y)
    for (int xx = 0; xx < shown.Width(); ++xx) differing += shown.Row(y)[xx] != expected.Row(y)[xx];
  EXPECT_EQ(differing, 0);
  DestroyWindow(x.parent);
  Pump();
  platform::ShutdownWindowSystem();
}

TEST(ListX11, XdotoolClicksHeaderWheelAndKeys) {
  if (!HaveX()) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
  // `command -v` exits non-zero when xdotool is not on the PATH.
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  Scene s = MakeScene();
  ASSERT_TRUE(WaitFor([&] { return platform::IsShownByDisplay(s.parent); }));
  CListImpl& c = *s.ctrl;
  // Click positions are computed from the control's own metrics, so they follow whatever row and
  // header heights it uses.
  const int rh = c.RowHeight(), hh = c.HeaderHeight();
  // The list's client origin on the screen: parent at (50, 50), list at (10, 10).
  auto at = [&](int x, int y) { return std::to_string(60 + x) + " " + std::to_string(60 + y); };
  auto run = [](const std::string& cmd) { return std::system(("xdotool " + cmd).c_str()) == 0; };

  // The y coordinate lands 5 px into row 3; for example, with hh 24 and rh 20 it is 89 in the list
  // and 149 on the screen.
  ASSERT_TRUE(run("mousemove " + at(60, hh + 3 * rh + 5) + " click 1"));
  EXPECT_TRUE(WaitFor([&] { return c.Model().Selection() == std::set<int>{3}; }));
  // A Shift-click on row 6 extends the selection from row 3, giving rows 3 through 6.
  ASSERT_TRUE(run("mousemove " + at(60, hh + 6 * rh + 5) + " keydown shift click 1 keyup shift"));
  EXPECT_TRUE(WaitFor([&] { return c.Model().Selection() == std::set<int>{3, 4, 5, 6}; }));

  // The header: a click sorts ascending, a second one reverses.
  ASSERT_TRUE(run("mousemove " + at(60, hh / 2) + " click 1"));
  // x 60 lies inside the Name column (0 to 150), and hh / 2 is the header's vertical middle.
  EXPECT_TRUE(WaitFor([&] { return c.Model().sortColumn == 0 && c.Model().sortAscending; }));
  // The smallest Chen name needs i % 5 == 3 and i % 26 == 0, which holds only for i = 78, giving
  // "Chen ad".
  EXPECT_EQ(c.Model().GetItemText(0, 0), u"Chen ad");
  ASSERT_TRUE(run("mousemove " + at(60, hh / 2) + " click 1"));
  EXPECT_TRUE(WaitFor([&] { return !c.Model().sortAscending; }));
  // The largest Zhang name needs i % 5 == 2 and i % 26 == 25, which holds only for i = 77, giving
  // "Zhang zc".
  EXPECT_EQ(c.Model().GetItemText(0, 0), u"Zhang zc");

  // The wheel (button 5: down) moves three rows a notch.
  ASSERT_TRUE(run("mousemove " + at(60, hh + 2 * rh) + " click 5"));
  EXPECT_TRUE(WaitFor([&] { return c.ScrollY() == 3 * rh; }));
  // The click goes to the pointer's current place in the list, giving it focus, and End then moves
  // the selection to the last of the 200 rows.
  ASSERT_TRUE(run("click 1 key End"));
  EXPECT_TRUE(WaitFor([&] { return c.Model().Selection() == std::set<int>{199}; }));
  RECT last;
  EXPECT_TRUE(c.GetItemRect(199, -1, &last));
  // The window is destroyed and its messages are pumped before shutdown, so the next test starts a
  // fresh window system.
  DestroyWindow(s.parent);
  Pump();
  platform::ShutdownWindowSystem();
}

// The popups of the editors' controls under X show what the headless screen
// shows: the combo's open list and the picker's month calendar.
TEST(ListX11, OpenComboListAndCalendarGiveTheSamePixels) {
  if (!HaveX()) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
  // Holds both popup snapshots for one display kind.
  struct Shots {
    platform::Image list, calendar;
  };
  // Starts the given window system, builds the same combo and picker, captures both popups, then
  // shuts the system down again, so it can run once per kind.
  auto take = [](platform::DisplayKind kind, Shots* out) {
    ASSERT_TRUE(test_support::StartWindows(kind));
    WNDCLASSEXW wc;
    if (!GetClassInfoExW(nullptr, u"ListX11Parent", &wc)) {
      wc = WNDCLASSEXW{};
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = u"ListX11Parent";
      wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
      RegisterClassExW(&wc);
    }
    HWND parent = CreateWindowExW(0, u"ListX11Parent", u"popups", WS_POPUP | WS_VISIBLE, 50, 50, 300, 200, nullptr,
                                  nullptr, nullptr, nullptr);
    // CBS_SORT keeps the items in the order Assistant, Guest, Student, Teacher, so selection index
    // 2 is "Student".
    HWND combo = CreateWindowExW(0, kComboBoxClassName, u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT, 10,
                                 10, 150, 120, parent, nullptr, nullptr, nullptr);
    for (const char16_t* s : {u"Teacher", u"Student", u"Guest", u"Assistant"})
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    HWND picker = CreateWindowExW(0, DATETIMEPICK_CLASSW, u"", WS_CHILD | WS_VISIBLE, 10, 60, 180, 24, parent, nullptr,
                                  nullptr, nullptr);
    // A fixed format keeps the picker's text the same in both runs.
    SendMessageW(picker, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(u"yyyy-MM-dd"));
    ASSERT_TRUE(WaitFor([&] { return platform::IsShownByDisplay(parent); }));
    // Waits for the popup to be shown, paints it, then captures it from the X server or from the
    // headless window system.
    auto shot = [&](HWND popup, platform::Image* img) {
      ASSERT_TRUE(popup);
      ASSERT_TRUE(WaitFor([&] { return platform::IsShownByDisplay(popup); }));
      UpdateWindow(popup);
      Pump();
      ASSERT_TRUE(kind == platform::DisplayKind::X11 ? platform::SnapshotFromDisplay(popup, img)
                                                     : platform::SnapshotWindow(popup, img));
    };
    SetFocus(combo);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    COMBOBOXINFO info;
    GetComboBoxInfo(combo, &info);
    shot(info.hwndList, &out->list);
    // The list is closed before the calendar opens, so only one popup is up at a time.
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    SYSTEMTIME t;
    // A fixed date makes both runs draw the same month.
    t.wYear = 2024;
    t.wMonth = 2;
    t.wDay = 14;
    SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
    SetFocus(picker);
    // VK_F1 + 3 is F4, the key that drops down a date-time picker's calendar.
    SendMessageW(picker, WM_KEYDOWN, VK_F1 + 3, 0);
    // DTM_GETMONTHCAL returns the calendar's window while it is open.
    shot(reinterpret_cast<HWND>(SendMessageW(picker, DTM_GETMONTHCAL, 0, 0)), &out->calendar);
    DestroyWindow(parent);
    Pump();
    platform::ShutdownWindowSystem();
  };
  Shots headless, x11;
  take(platform::DisplayKind::Headless, &headless);
  take(platform::DisplayKind::X11, &x11);
  for (auto [a, b] : {std::pair{&headless.list, &x11.list}, std::pair{&headless.calendar, &x11.calendar}}) {
    // A zero width would mean no capture was taken, and two empty images would otherwise compare
    // equal.
    ASSERT_GT(a->Width(), 0);
    ASSERT_EQ(a->Width(), b->Width());
    ASSERT_EQ(a->Height(), b->Height());
    int differing = 0;
    for (int y = 0; y < a->Height(); ++y)
      for (int x = 0; x < a->Width(); ++x) differing += a->Row(y)[x] != b->Row(y)[x];
    EXPECT_EQ(differing, 0);
  }
}

// In-place editors under X: a choice cell picked from the open list with the
// pointer, and a date cell stepped with the keys, both through xdotool.
TEST(ListX11, XdotoolEditsComboAndDateCells) {
  if (!HaveX()) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  // Set before the window system starts, so the locale is already in place when the date cell is
  // formatted.
  setenv("LC_ALL", "C", 1);  // the date cell in MM/dd/yy HH:mm:ss
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  WNDCLASSEXW wc;
  if (!GetClassInfoExW(nullptr, u"ListX11Parent", &wc)) {
    wc = WNDCLASSEXW{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ListX11Parent";
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    RegisterClassExW(&wc);
  }
  HWND parent = CreateWindowExW(0, u"ListX11Parent", u"list", WS_POPUP | WS_VISIBLE, 50, 50, 420, 320, nullptr, nullptr,
                                nullptr, nullptr);
  HWND hwnd = CListImpl::Create(parent, RECT{10, 10, 410, 310}, 6);
  CListImpl& c = *CListImpl::FromWindow(hwnd);
  c.Model().cellFocus = true;
  c.AddColumn(u"Role", 150, -1, false, ITEM_FORMAT_COMBO, 0);
  c.AddColumn(u"Joined", 200, -1, false, ITEM_FORMAT_DATETIME, 0);
  for (int i = 0; i < 3; ++i) {
    const int r = c.InsertItem(u"Student");
    // Stepping the month up from January 31 lands on February 29, because 2024 is a leap year;
    // that is the value the check after Enter expects.
    c.Model().SetCellText(r, 1, u"20240131103000");
    c.Model().MutableCell(r, 0)->choices = {u"Teacher", u"Student", u"Guest"};
  }
  ASSERT_TRUE(WaitFor([&] { return platform::IsShownByDisplay(parent); }));
  const int rh = c.RowHeight(), hh = c.HeaderHeight();
  auto at = [&](int x, int y) { return std::to_string(60 + x) + " " + std::to_string(60 + y); };
  auto run = [](const std::string& cmd) { return std::system(("xdotool " + cmd).c_str()) == 0; };

  // Row 1's choice cell: the editor opens; its drop button opens the list;
  // a click on the first item (Guest: the items are sorted) picks it.
  ASSERT_TRUE(run("mousemove " + at(40, hh + rh + 5) + " click 1"));
  ASSERT_TRUE(WaitFor([&] { return c.Editing() && c.ComboEditorWindow() != nullptr; }));
  HWND combo = c.ComboEditorWindow();
  RECT box;
  // The drop button sits at the right edge, so the click goes 8 px inside it at the box's vertical
  // middle.
  GetWindowRect(combo, &box);
  ASSERT_TRUE(run("mousemove " + std::to_string(box.right - 8) + " " + std::to_string((box.top + box.bottom) / 2) +
                  " click 1"));
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }));
  RECT list;
  // The rectangle is in screen coordinates, which is what xdotool's mousemove takes.
  SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
  // list.top + 1 + item / 2 is the middle of the first item.
  const int item = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  ASSERT_TRUE(
      run("mousemove " + std::to_string(list.left + 20) + " " + std::to_string(list.top + 1 + item / 2) + " click 1"));
  // The click on an item closes the list but does not end the edit; Return does that.
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) == 0; }));
  ASSERT_TRUE(run("key Return"));
  EXPECT_TRUE(WaitFor([&] { return !c.Editing(); }));
  // The editor's list is sorted, so Guest comes before Student and Teacher and is picked by the
  // first-item click.
  EXPECT_EQ(c.Model().GetItemText(1, 0), u"Guest");

  // Row 0's choice cell, its list open: the highlight follows the pointer,
  // so Return picks the item it rests on (Teacher, the third); it closes
  // only the list, and a second Return ends the edit. Row 2's: Escape closes
  // only the open list, a second one ends the edit and changes nothing.
  auto openList = [&](int row) {
    if (!run("mousemove " + at(40, hh + row * rh + 5) + " click 1")) return HWND{};
    if (!WaitFor([&] { return c.Editing() && c.ComboEditorWindow() != nullptr; })) return HWND{};
    HWND editor = c.ComboEditorWindow();
    RECT field;
    GetWindowRect(editor, &field);
    run("mousemove " + std::to_string(field.right - 8) + " " + std::to_string((field.top + field.bottom) / 2) +
        " click 1");
    return WaitFor([&] { return SendMessageW(editor, CB_GETDROPPEDSTATE, 0, 0) != 0; }) ? editor : HWND{};
  };
  for (const char* key : {"Return", "Escape"}) {
    SCOPED_TRACE(key);
    // Return is tried on row 0 and Escape on row 2.
    const int row = key[0] == 'R' ? 0 : 2;
    combo = openList(row);
    ASSERT_NE(combo, nullptr);
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
    // Moving the pointer without clicking puts it 2 px into the third item (index 2, Teacher), so
    // the highlight follows it there.
    ASSERT_TRUE(run("mousemove " + std::to_string(list.left + 20) + " " + std::to_string(list.top + 1 + 2 * item + 2)));
    ASSERT_TRUE(run(std::string("key ") + key));
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) == 0; }));
    EXPECT_TRUE(c.Editing()) << "the key that closed the list ended the edit too";
    ASSERT_TRUE(run(std::string("key ") + key));
    EXPECT_TRUE(WaitFor([&] { return !c.Editing(); }));
  }
  // Row 0 got the highlighted Teacher through Return, and row 2 keeps Student because Escape
  // discarded the edit.
  EXPECT_EQ(c.Model().GetItemText(0, 0), u"Teacher");
  EXPECT_EQ(c.Model().GetItemText(2, 0), u"Student");

  // Row 2's date cell: Up steps the month (the first field), Enter commits.
  ASSERT_TRUE(run("mousemove " + at(200, hh + 2 * rh + 5) + " click 1"));
  ASSERT_TRUE(WaitFor([&] { return c.Editing() && c.DateEditorWindow() != nullptr; }));
  ASSERT_TRUE(run("key Up Return"));
  EXPECT_TRUE(WaitFor([&] { return !c.Editing(); }));
  EXPECT_EQ(c.Model().GetItemText(2, 1), u"20240229103000");
  // Row 1's date was never edited, so its text stays unchanged.
  EXPECT_EQ(c.Model().GetItemText(1, 1), u"20240131103000");
  DestroyWindow(parent);
  Pump();
  platform::ShutdownWindowSystem();
}

}  // namespace
}  // namespace listctrl
