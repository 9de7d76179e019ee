// A demo list for a look on the screen (X11 when DISPLAY is set): three
// hundred participants to select, sort, scroll and edit, with the flat
// context menu on a right click. Closes itself after the seconds given as
// the first argument (0: stays until the window is closed).
#include <cstdlib>
#include <string>

#include "listctrl/CoolContextMenu.h"
#include "listctrl/ListImpl.h"
#include "platform/gui/GuiSystem.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/SysMetrics.h"
#include "platform/widgets/CommonControls.h"

namespace {

// A global, so the window procedure can pass every message to the menu.
listctrl::CCoolContextMenu g_menu;

LRESULT DemoProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  LRESULT result = 0;
  // The menu sees each message first; when it reports the message as handled, its result is
  // returned unchanged.
  if (g_menu.ProcessMenuMessage(m, w, l, &result)) return result;
  if (m == WM_NOTIFY) {
    const auto* n = reinterpret_cast<const listctrl::ListNotify*>(l);
    // A right click in the list builds a fresh popup at the cursor: one item is checked, one is
    // greyed out, and the text after the tab appears as shortcut text.
    if (static_cast<int>(n->hdr.code) == listctrl::LISTN_RCLICK) {
      HMENU menu = CreatePopupMenu();
      AppendMenuW(menu, MF_STRING | MF_CHECKED, 1, u"Allow to speak\tCtrl+S");
      AppendMenuW(menu, MF_STRING, 2, u"Give the floor");
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING | MF_GRAYED, 3, u"Remove from class");
      POINT p;
      GetCursorPos(&p);
      // The popup's owner is this window, so menu messages reach DemoProc and g_menu;
      // TrackPopupMenu returns after the menu closes, so the menu can be destroyed right away.
      TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd, nullptr);
      DestroyMenu(menu);
    }
    return 0;
  }
  // Both the one timer and a close request destroy the window; WM_DESTROY then posts the quit
  // message that ends the message loop.
  if (m == WM_TIMER || (m == WM_CLOSE)) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

}  // namespace

int main(int argc, char** argv) {
  platform::RegisterCommonControls();
  // Exits with 1 if the window system fails to start.
  if (!platform::InitWindowSystem()) return 1;
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = DemoProc;
  wc.lpszClassName = u"ListDemo";
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  RegisterClassExW(&wc);
  HWND top = CreateWindowExW(0, u"ListDemo", u"Participants", WS_POPUP | WS_VISIBLE, 100, 100, 520, 420, nullptr,
                             nullptr, nullptr, nullptr);
  g_menu.InitMenuFont(top);
  // The list fills the whole 520 by 420 window.
  HWND hwnd = listctrl::CListImpl::Create(top, RECT{0, 0, 520, 420}, 1);
  auto* list = listctrl::CListImpl::FromWindow(hwnd);
  list->Model().ownerMode = 0;
  list->Model().cellFocus = true;
  list->AddColumn(u"Name", 150, -1, false, listctrl::ITEM_FORMAT_EDIT, 0);
  list->AddColumn(u"Role", 90, -1, false, listctrl::ITEM_FORMAT_COMBO, listctrl::ITEM_FLAGS_CENTRE);
  // The choices are set on the column, so every row's Role editor offers these four.
  list->Model().MutableColumn(1)->choices = {u"Teacher", u"Assistant", u"Student", u"Guest"};
  list->AddColumn(u"Score", 70, -1, false, listctrl::ITEM_FORMAT_EDIT,
                  listctrl::ITEM_FLAGS_NUMBER | listctrl::ITEM_FLAGS_NEGATIVE);
  list->AddColumn(u"Upload", 110, -1, false, listctrl::ITEM_FORMAT_PROGRESS, 0);
  list->AddColumn(u"Hand", 60, -1, false, listctrl::ITEM_FORMAT_CHECKBOX_3STATE, 0);
  list->AddColumn(u"Joined", 150, -1, false, listctrl::ITEM_FORMAT_DATETIME, 0);
  const char16_t* family[] = {u"Wang", u"Li", u"Zhang", u"Liu", u"Chen", u"Yang", u"Huang", u"Zhao"};
  // Names such as i = 27 give "Liu Bb": family[3], then 'A' + 1, then 'a' + 1.
  for (int i = 0; i < 300; ++i) {
    std::u16string name =
        std::u16string(family[i % 8]) + u" " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
    const int r = list->InsertItem(name + std::u16string(1, static_cast<char16_t>(u'a' + i / 26)));
    auto& d = list->Model();
    d.SetCellText(r, 1, i == 0 ? u"Teacher" : u"Student");
    // Scores run from 0 to 100; for example, i = 3 gives 111 % 101 = 10.
    std::string score = std::to_string((i * 37) % 101);
    d.SetCellText(r, 2, std::u16string(score.begin(), score.end()));
    std::string up = std::to_string((i * 13) % 101);
    d.SetCellText(r, 3, std::u16string(up.begin(), up.end()));
    // The three-state checkbox cycles through 1, 0 and -1 down the rows.
    d.SetCellText(r, 4, i % 3 == 0 ? u"1" : i % 3 == 1 ? u"0" : u"-1");
    listctrl::ListDateTime joined;
    joined.year = 2026;
    joined.month = 12;
    // The day stays between 1 and 28, so every day is valid in December.
    joined.day = static_cast<WORD>(1 + i % 28);
    joined.hour = static_cast<WORD>(8 + i % 10);
    joined.minute = static_cast<WORD>((i * 7) % 60);
    d.SetCellDate(r, 5, joined);
  }
  // A missing, zero, negative or non-numeric argument gives 0, and no timer is set.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
  if (seconds > 0) SetTimer(top, 1, static_cast<UINT>(seconds) * 1000, nullptr);
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 on error, and either one ends the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  g_menu.DestroyResources();
  platform::ShutdownWindowSystem();
  return 0;
}
