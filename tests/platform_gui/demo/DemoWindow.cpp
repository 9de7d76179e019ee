/*
 * Builds a test window that paints its own menu bar, button and status line, holds a scrolled text
 * view with a context menu, and puts a tooltip over the button. Create registers both window
 * classes, resets the shared State and builds the menus and windows. Destroy tears them down and
 * resets State again. MainProc opens the bar's submenus on clicks over the painted items and
 * records each WM_COMMAND, including those from the view's context menu, whose owner is the main
 * window. Tests read the counters and the last command through Get.
 */
#include "tests/platform_gui/demo/DemoWindow.h"

#include <string>

#include "platform/gui/GuiSystem.h"
#include "platform/gui/SysMetrics.h"

namespace demo {
namespace {

// The one State that every procedure and public function works on, so only one demo window exists
// at a time; Create and Destroy both reset it.
State g_state;

// Each call makes a new font, so callers select it, draw, select the old object back and then
// delete it. A negative height asks for a character height in pixels.
HFONT UiFont(int height, int weight) {
  return CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"微软雅黑");
}

void DrawMenuBar(HDC dc, const RECT& client) {
  RECT bar{0, 0, client.right, kMenuBarHeight};
  FillRect(dc, &bar, GetSysColorBrush(COLOR_MENUBAR));
  // Draws a one-pixel line along the bar's last row, which is y 27 for a height of 28.
  RECT line{0, kMenuBarHeight - 1, client.right, kMenuBarHeight};
  FillRect(dc, &line, GetSysColorBrush(COLOR_3DLIGHT));
  HFONT font = UiFont(-13, FW_NORMAL);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
  // DrawTextW takes a writable RECT, hence the copies. These are the same rectangles
  // WM_LBUTTONDOWN hit-tests, so the labels sit where clicks open their menus. Without
  // DT_NOPREFIX, the & shows as an underlined letter.
  RECT file = kFileItem, help = kHelpItem;
  DrawTextW(dc, u"文件(&F)", -1, &file, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  DrawTextW(dc, u"帮助(&H)", -1, &help, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  SelectObject(dc, old);
  DeleteObject(font);
}

void DrawButton(HDC dc) {
  HBRUSH blue = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
  HGDIOBJ ob = SelectObject(dc, blue), op = SelectObject(dc, GetStockObject(NULL_PEN));
  // RoundRect leaves out the right and bottom edges, so the +1 makes the shape cover all of
  // kButton. The null pen means no outline is drawn.
  RoundRect(dc, kButton.left, kButton.top, kButton.right + 1, kButton.bottom + 1, 8, 8);
  // The old brush and pen go back before the brush is deleted, because a GDI object still selected
  // into a DC must not be deleted.
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(blue);
  HFONT font = UiFont(-13, FW_BOLD);
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  RECT r = kButton;
  DrawTextW(dc, u"举手 Raise hand", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  SelectObject(dc, old);
  DeleteObject(font);
}

void DrawStatus(HDC dc, const RECT& client) {
  RECT status{0, client.bottom - 28, client.right, client.bottom};
  FillRect(dc, &status, GetSysColorBrush(COLOR_BTNFACE));
  std::u16string text = u"命令 Command: ";
  // std::to_string yields only ASCII digits, so widening each char gives the same digits in
  // UTF-16; for example, command 1002 appends u"1002".
  for (char c : std::to_string(g_state.lastCommand)) text.push_back(static_cast<char16_t>(c));
  HFONT font = UiFont(-12, FW_NORMAL);
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  SetBkMode(dc, TRANSPARENT);
  InflateRect(&status, -8, 0);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &status, DT_SINGLELINE | DT_VCENTER);
  SelectObject(dc, old);
  DeleteObject(font);
}

void Relay(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (!g_state.tooltip) return;
  MSG msg{hwnd, m, w, l, 0, POINT{}};
  SendMessageW(g_state.tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

void OpenBarMenu(HWND hwnd, int index, const RECT& item) {
  // The popup opens under the item's bottom-left corner. TrackPopupMenu takes screen coordinates,
  // hence the conversion.
  POINT at{item.left, item.bottom};
  ClientToScreen(hwnd, &at);
  ++g_state.menusOpened;
  // Index 0 is the File popup and 1 is Help, in the order BuildBar appends them.
  TrackPopupMenu(GetSubMenu(g_state.bar, index), TPM_LEFTBUTTON, at.x, at.y, 0, hwnd, nullptr);
}

LRESULT MainProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  // Mouse messages go to the tooltip before any handling, so it also sees clicks that the switch
  // swallows. Its tool is a rectangle in this window, and only relayed messages make it show.
  if (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) Relay(hwnd, m, w, l);
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT c;
      GetClientRect(hwnd, &c);
      FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW));
      DrawMenuBar(dc, c);
      DrawButton(dc);
      DrawStatus(dc, c);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      if (PtInRect(&kFileItem, p))
        OpenBarMenu(hwnd, 0, kFileItem);
      else if (PtInRect(&kHelpItem, p))
        OpenBarMenu(hwnd, 1, kHelpItem);
      return 0;
    }
    case WM_COMMAND:
      // Only the low word is the item id. Invalidating without an erase repaints the status line
      // with the new number, since WM_PAINT fills the background itself.
      g_state.lastCommand = LOWORD(w);
      if (LOWORD(w) == kExit) PostQuitMessage(0);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    default:
      return DefWindowProcW(hwnd, m, w, l);
  }
}

LRESULT ViewProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT c;
      GetClientRect(hwnd, &c);
      FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW));
      // The scroll position is the index of the top line shown.
      const int first = GetScrollPos(hwnd, SB_VERT);
      HFONT font = UiFont(-13, FW_NORMAL);
      HGDIOBJ old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      // Draws one row more than fits, so a partly visible last row is painted, and stops at the
      // last line. With a 280-pixel client, rows 0..14 are tried, but from position 90 only 10
      // lines remain.
      for (int i = 0; i * kLineHeight < c.bottom + kLineHeight && first + i < kLines; ++i) {
        std::u16string text = u"第 ";
        for (char ch : std::to_string(first + i + 1)) text.push_back(static_cast<char16_t>(ch));
        text += u" 行 — line of the lesson notes";
        RECT r{8, i * kLineHeight, c.right - 4, (i + 1) * kLineHeight};
        SetTextColor(dc, GetSysColor((first + i) % 5 == 0 ? COLOR_HIGHLIGHT : COLOR_WINDOWTEXT));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
      }
      SelectObject(dc, old);
      DeleteObject(font);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SIZE: {
      SCROLLINFO si;
      si.fMask = SIF_RANGE | SIF_PAGE;
      si.nMax = kLines - 1;
      // The page is the number of whole lines in the new client height from lParam's high word:
      // 280 / 20 = 14, against a range of 0..99.
      si.nPage = static_cast<UINT>(HIWORD(static_cast<WPARAM>(l)) / kLineHeight);
      SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
      return 0;
    }
    case WM_VSCROLL: {
      SCROLLINFO si;
      si.fMask = SIF_ALL;
      GetScrollInfo(hwnd, SB_VERT, &si);
      int pos = si.nPos;
      switch (LOWORD(w)) {
        case SB_LINEUP:
          --pos;
          break;
        case SB_LINEDOWN:
          ++pos;
          break;
        case SB_PAGEUP:
          pos -= static_cast<int>(si.nPage);
          break;
        case SB_PAGEDOWN:
          pos += static_cast<int>(si.nPage);
          break;
        case SB_THUMBTRACK:
          pos = si.nTrackPos;
          break;
        // Codes not listed, such as SB_ENDSCROLL, leave pos unchanged, so nothing scrolls.
        default:
          break;
      }
      const int old = si.nPos;
      // The position is read back from the scroll bar, so a request past either end scrolls only
      // as far as the bar actually moved.
      pos = SetScrollPos(hwnd, SB_VERT, pos, TRUE), pos = GetScrollPos(hwnd, SB_VERT);
      // Content moves by whole lines: going from 10 to 13 shifts it up 60 pixels. SW_INVALIDATE
      // has the uncovered strip repainted from the new position.
      if (pos != old)
        ScrollWindowEx(hwnd, 0, (old - pos) * kLineHeight, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // One notch (delta 120) away from the user gives -3 lines, which means three SB_LINEUP
      // messages. Integer division drops partial notches, so a delta of 60 scrolls nothing.
      const int lines = -GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA * 3;
      for (int i = 0; i < std::abs(lines); ++i) SendMessageW(hwnd, WM_VSCROLL, lines > 0 ? SB_LINEDOWN : SB_LINEUP, 0);
      return 0;
    }
    case WM_RBUTTONUP: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      ClientToScreen(hwnd, &p);
      ++g_state.contextMenusOpened;
      // The owner is the main window, so a chosen item reaches MainProc as WM_COMMAND and shows up
      // in the status line.
      TrackPopupMenu(g_state.context, TPM_LEFTBUTTON | TPM_RIGHTBUTTON, p.x, p.y, 0, GetParent(hwnd), nullptr);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, m, w, l);
  }
}

// The bar serves only as a source of popups and is set as no window's menu here. DrawMenuBar
// paints its labels, and OpenBarMenu shows its submenus by index. Item 1004 is grayed and cannot
// be chosen.
HMENU BuildBar() {
  HMENU recent = CreatePopupMenu();
  AppendMenuW(recent, MF_STRING, kRecentOne, u"讲义一.pdf");
  AppendMenuW(recent, MF_STRING, kRecentTwo, u"讲义二.pdf");
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, kOpenDocument, u"打开文档(&O)...\tCtrl+O");
  AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"最近的文档(&R)");
  AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(file, MF_STRING | MF_CHECKED, 1003, u"显示工具栏(&T)");
  AppendMenuW(file, MF_STRING | MF_GRAYED, 1004, u"录制课堂(&C)");
  AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(file, MF_STRING, kExit, u"退出(&X)");
  HMENU help = CreatePopupMenu();
  AppendMenuW(help, MF_STRING, kAbout, u"关于 Lumora(&A)");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"文件(&F)");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), u"帮助(&H)");
  return bar;
}

}  // namespace

State& Get() { return g_state; }

State& Create(int x, int y) {
  WNDCLASSEXW wc;
  // Only the main class is checked, and both registrations sit under that check, so later calls
  // register neither class again.
  if (!GetClassInfoExW(nullptr, u"LumoraDemoMain", &wc)) {
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = u"LumoraDemoMain";
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassExW(&wc);
    WNDCLASSEXW vc;
    vc.lpfnWndProc = ViewProc;
    vc.lpszClassName = u"LumoraDemoView";
    vc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassExW(&vc);
  }
  // The reset comes before building, so the counters and the last command start at zero for each
  // window.
  g_state = State{};
  g_state.bar = BuildBar();
  g_state.context = CreatePopupMenu();
  AppendMenuW(g_state.context, MF_STRING, kCopy, u"复制(&C)\tCtrl+C");
  AppendMenuW(g_state.context, MF_STRING, kSelectAll, u"全选(&A)");
  AppendMenuW(g_state.context, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(g_state.context, MF_STRING, kRefresh, u"刷新(&R)");
  g_state.main = CreateWindowExW(0, u"LumoraDemoMain", u"Lumora demo", WS_POPUP, x, y, 480, 360, nullptr, nullptr,
                                 nullptr, nullptr);
  g_state.view = CreateWindowExW(WS_EX_CLIENTEDGE, u"LumoraDemoView", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL,
                                 kView.left, kView.top, kView.right - kView.left, kView.bottom - kView.top,
                                 g_state.main, nullptr, nullptr, nullptr);
  g_state.tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                    CW_USEDEFAULT, g_state.main, nullptr, nullptr, nullptr);
  TOOLINFOW ti;
  ti.hwnd = g_state.main;
  ti.uId = 1;
  // kButton is in the main window's client coordinates, matching the shape DrawButton fills.
  ti.rect = kButton;
  ti.lpszText = const_cast<LPWSTR>(u"举手发言 — ask the teacher to speak");
  SendMessageW(g_state.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(g_state.tooltip, TTM_SETMAXTIPWIDTH, 0, 260);
  ShowWindow(g_state.main, SW_SHOW);
  SetActiveWindow(g_state.main);
  SetFocus(g_state.main);
  // Paints right away rather than waiting for the loop, so a caller sees the drawn window as soon
  // as Create returns.
  UpdateWindow(g_state.main);
  return g_state;
}

void Destroy() {
  // Destroying the main window also destroys its child view and the tooltip it owns. The menus
  // belong to no window, so they are destroyed here; destroying the bar takes its submenus with
  // it.
  if (g_state.main) DestroyWindow(g_state.main);
  if (g_state.bar) DestroyMenu(g_state.bar);
  if (g_state.context) DestroyMenu(g_state.context);
  g_state = State{};
}

}  // namespace demo
