/*
 * Shows a truncated cell's whole text in a popup over the cell. Create registers the class, makes
 * a topmost, non-activating popup owned by the list's root window, stores the object's pointer as
 * a window property for Proc to find, and adds a tooltip. Show measures the text in the message
 * font, shows the popup only when the text is wider than the cell, and takes the capture. Mouse
 * moves outside the popup then hide it, and clicks are handed on to the list.
 */
#include "listctrl/TitleTip.h"

#include "platform/gui/SysMetrics.h"
#include "platform/widgets/Tooltip.h"

namespace listctrl {
namespace {
constexpr char16_t kClass[] = u"TitleTip";
constexpr char16_t kSelfProp[] = u"TitleTipSelf";
constexpr UINT_PTR kToolId = 1;

// The casts to short keep positions left of or above the origin negative, as on a monitor to the
// left.
POINT PointOf(LPARAM l) {
  return POINT{static_cast<short>(LOWORD(static_cast<DWORD>(l))), static_cast<short>(HIWORD(static_cast<DWORD>(l)))};
}
}  // namespace

CTitleTip::~CTitleTip() { Destroy(); }

bool CTitleTip::Create(HWND list) {
  // A second Create first tears down the previous window, tooltip and font.
  Destroy();
  WNDCLASSEXW wc;
  wc.lpszClassName = kClass;
  wc.lpfnWndProc = &CTitleTip::Proc;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  if (!platform::RegisterClassOnce(wc)) return false;
  list_ = list;
  LOGFONTW lf = platform::MessageLogFont();
  font_ = CreateFontIndirectW(&lf);
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kClass, u"", WS_POPUP, 0, 0, 10, 10,
                          GetAncestor(list, GA_ROOT), nullptr, nullptr, nullptr);
  if (!hwnd_) return false;
  // Proc serves only a window whose property points back to an object with the same hwnd_;
  // messages before this line or after RemovePropW go to DefWindowProcW.
  SetPropW(hwnd_, kSelfProp, reinterpret_cast<HANDLE>(this));
  tooltip_ = platform::CreateTooltip(hwnd_, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0x7FFF);
  return true;
}

void CTitleTip::Destroy() {
  if (tooltip_ && IsWindow(tooltip_)) DestroyWindow(tooltip_);
  tooltip_ = nullptr;
  if (hwnd_ && IsWindow(hwnd_)) {
    RemovePropW(hwnd_, kSelfProp);
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
  if (font_) DeleteObject(font_);
  font_ = nullptr;
}

bool CTitleTip::Visible() const { return hwnd_ && IsWindowVisible(hwnd_); }

bool CTitleTip::Show(const RECT& r, const std::u16string& text, const std::u16string& tooltip) {
  if (!hwnd_ || text.empty()) return false;
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, font_);
  SIZE s{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &s);
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  // The text must fit with a pixel to spare: in a 60-pixel cell, 59-pixel text shows nothing and
  // 60-pixel text shows the tip.
  if (r.right - r.left >= s.cx + 1) return false;
  text_ = text;
  SetWindowTextW(hwnd_, text.c_str());
  // The popup starts 4 pixels left of the cell's text rectangle, and Paint draws the text 4 pixels
  // in, so the two line up; the width adds 11 pixels for the padding and frame.
  SetWindowPos(hwnd_, nullptr, r.left - 4, r.top, s.cx + 11, r.bottom - r.top,
               SWP_NOACTIVATE | SWP_NOZORDER | SWP_SHOWWINDOW);
  SetTooltip(tooltip);
  InvalidateRect(hwnd_, nullptr, FALSE);
  // The capture sends mouse moves to the tip even outside it, which is how the pointer leaving is
  // noticed.
  SetCapture(hwnd_);
  return true;
}

void CTitleTip::Hide() {
  if (!hwnd_) return;
  if (GetCapture() == hwnd_) ReleaseCapture();
  if (IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
}

void CTitleTip::SetTooltip(const std::u16string& text) {
  if (!tooltip_) return;
  TOOLINFOW ti;
  ti.hwnd = hwnd_;
  ti.uId = kToolId;
  // The old tool is removed first, so there is at most one tool under kToolId; an empty text only
  // deactivates the tooltip.
  SendMessageW(tooltip_, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
  if (text.empty()) {
    SendMessageW(tooltip_, TTM_ACTIVATE, FALSE, 0);
    return;
  }
  GetClientRect(hwnd_, &ti.rect);
  std::u16string shown = text.substr(0, 0x7FFF);
  ti.lpszText = shown.data();
  SendMessageW(tooltip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(tooltip_, TTM_ACTIVATE, TRUE, 0);
}

void CTitleTip::PassClickOn(UINT m, WPARAM w, LPARAM l) {
  // The click belongs to what lies under the tip: the list's rows, or its
  // scroll bar or border where the tip reaches over them. Posted, not sent:
  // the list may do anything with it, even close, once the tip has returned.
  POINT p = PointOf(l);
  ClientToScreen(hwnd_, &p);
  Hide();
  if (!list_ || !IsWindow(list_)) return;
  // The list itself tells which part lies under the point, since the tip may reach over its scroll
  // bar or border.
  const LRESULT hit = SendMessageW(list_, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  if (hit == HTCLIENT) {
    ScreenToClient(list_, &p);
    PostMessageW(list_, m, w, MAKELPARAM(p.x, p.y));
    return;
  }
  if (hit == HTNOWHERE || hit == HTERROR) return;
  // Each client button message is at the same offset from WM_LBUTTONDOWN as its non-client one is
  // from WM_NCLBUTTONDOWN, so WM_RBUTTONUP maps to WM_NCRBUTTONUP; wParam carries the hit code and
  // the point stays in screen coordinates.
  PostMessageW(list_, m - WM_LBUTTONDOWN + WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), MAKELPARAM(p.x, p.y));
}

LRESULT CTitleTip::Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<CTitleTip*>(GetPropW(hwnd, kSelfProp));
  if (!self || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, m, w, l);
  return self->Handle(m, w, l);
}

LRESULT CTitleTip::Handle(UINT m, WPARAM w, LPARAM l) {
  platform::RelayToTooltip(tooltip_, hwnd_, m, w, l);
  switch (m) {
    case WM_MOUSEMOVE: {
      POINT p = PointOf(l);
      ClientToScreen(hwnd_, &p);
      RECT r;
      GetWindowRect(hwnd_, &r);
      if (!PtInRect(&r, p)) Hide();
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      PassClickOn(m, w, l);
      return 0;
    case WM_ERASEBKGND:
      // Paint fills the whole client area, so erasing first would only flicker.
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, m, w, l);
}

void CTitleTip::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT r;
  GetClientRect(hwnd_, &r);
  HBRUSH back = CreateSolidBrush(GetSysColor(COLOR_INFOBK));
  FillRect(dc, &r, back);
  DeleteObject(back);
  HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_INFOTEXT));
  FrameRect(dc, &r, frame);
  DeleteObject(frame);
  HGDIOBJ old = SelectObject(dc, font_);
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  SetBkMode(dc, TRANSPARENT);
  RECT t{r.left + 4, r.top, r.right, r.bottom};
  DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, old);
  EndPaint(hwnd_, &ps);
}

}  // namespace listctrl
