// The tip of a tray icon: shown when the pointer rests on the icon, as the
// tray of the design does; the X trays leave that to the program.
#include <algorithm>

#include "platform/gui/GuiShell.h"
#include "platform/gui/GuiSystem.h"

namespace platform {
namespace {

constexpr UINT_PTR kShowTimer = 1;
constexpr UINT kDelayMs = 500;
constexpr int kPad = 6;

// The tip window is made on the first ShowTrayTip and cleared by DestroyTrayTip; the text and
// pointer position below are the latest ones handed in, read when the timer fires and when the tip
// paints.
HWND g_tip = nullptr;
std::u16string g_text;
POINT g_at{0, 0};

HFONT TipFont() {
  static HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"微软雅黑");
  return font;
}

// Measures with DT_CALCRECT in a 320-pixel-wide box with word wrapping, on the same font that
// painting uses, so the window fits what is drawn.
SIZE TextSize() {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, TipFont());
  RECT r{0, 0, 320, 0};
  DrawTextW(dc, g_text.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
  SelectObject(dc, old);
  DeleteDC(dc);
  return SIZE{r.right, r.bottom};
}

LRESULT TipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kShowTimer) {
        // Killed first so the tip is placed once per show.
        KillTimer(hwnd, kShowTimer);
        SIZE text = TextSize();
        // With text of 100 by 16 pixels the window is 112 by 28.
        const int w = text.cx + 2 * kPad, h = text.cy + 2 * kPad;
        RECT screen;
        GetWindowRect(GetDesktopWindow(), &screen);
        // below the pointer, kept on the screen (a tray at the bottom puts
        // the tip above it)
        int x = std::min<int>(g_at.x, screen.right - w);
        // Below the pointer when it fits, else above: a pointer at y 750 on a 768-high screen with
        // h 28 gives 750 + 20 + 28 = 798 > 768, so y = 750 - 8 - 28 = 714.
        int y = g_at.y + 20 + h <= screen.bottom ? g_at.y + 20 : g_at.y - 8 - h;
        SetWindowPos(hwnd, HWND_TOPMOST, std::max<int>(x, 0), std::max<int>(y, 0), w, h,
                     SWP_NOACTIVATE | SWP_SHOWWINDOW);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    // The paint fills the whole client area, so erasing is skipped.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      HBRUSH face = CreateSolidBrush(RGB(255, 255, 255));
      FillRect(dc, &r, face);
      DeleteObject(face);
      HBRUSH frame = CreateSolidBrush(RGB(180, 190, 204));
      FrameRect(dc, &r, frame);
      DeleteObject(frame);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(48, 40, 32));
      HGDIOBJ old = SelectObject(dc, TipFont());
      RECT t{kPad, kPad, r.right - kPad, r.bottom - kPad};
      DrawTextW(dc, g_text.c_str(), -1, &t, DT_LEFT | DT_WORDBREAK);
      SelectObject(dc, old);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

void ShowTrayTip(const std::u16string& text, POINT cursor) {
  if (text.empty()) return;
  if (!g_tip) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = TipProc;
    wc.lpszClassName = u"LumoraTrayTip";
    RegisterClassOnce(wc);
    g_tip = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"LumoraTrayTip", u"", WS_POPUP, 0, 0,
                            1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!g_tip) return;
  }
  g_text = text;
  g_at = cursor;
  // The timer starts only while the tip is hidden; a call while it shows just stores the new text
  // and position without moving the tip.
  if (!IsWindowVisible(g_tip)) SetTimer(g_tip, kShowTimer, kDelayMs, nullptr);
}

void HideTrayTip() {
  if (!g_tip) return;
  KillTimer(g_tip, kShowTimer);
  ShowWindow(g_tip, SW_HIDE);
}

void DestroyTrayTip() {
  if (g_tip && IsWindow(g_tip)) DestroyWindow(g_tip);
  g_tip = nullptr;
}

HWND TrayTipWindow() { return g_tip; }

}  // namespace platform
