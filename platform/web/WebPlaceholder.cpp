/*
 * Shows a child window over the host's client area: a white background, a grey centred line of
 * text, and an underlined blue link just below the centre that calls the `open_` callback when
 * clicked. Show creates the window on first use with a class whose procedure only defers to
 * DefWindowProcW. It then stores `this` in GWLP_USERDATA and switches the procedure to Proc, which
 * finds the object there. LinkRect is the one source of the link's position, so painting, clicks
 * and the cursor all agree on where the link is.
 */
#include "platform/web/WebPlaceholder.h"

#include "platform/gfx/Gdi.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

namespace platform {
namespace {

constexpr char16_t kClass[] = u"LumoraWebPlaceholder";
constexpr char16_t kLine[] = u"网页无法在此显示";
constexpr char16_t kLink[] = u"在浏览器中打开";

void RegisterOnce() {
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProcW(h, m, w, l); };
  wc.lpszClassName = kClass;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassOnce(wc);
}

}  // namespace

WebPlaceholder::~WebPlaceholder() {
  // A child window is destroyed together with its host, so the handle may already be dead here;
  // IsWindow keeps DestroyWindow off a stale handle.
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

RECT WebPlaceholder::LinkRect() const {
  RECT r{};
  if (hwnd_) GetClientRect(hwnd_, &r);
  const LONG midY = (r.top + r.bottom) / 2, midX = (r.left + r.right) / 2;
  // The link is a 120 by 20 box starting 4 pixels below the centre. For a 400 by 300 client area:
  // midX 200, midY 150, so the box is {140, 154, 260, 174}. Without a window, r stays all zero and
  // the box is {-60, 4, 60, 24}.
  return RECT{midX - 60, midY + 4, midX + 60, midY + 24};
}

void WebPlaceholder::Show(HWND host) {
  // A handle whose window was destroyed elsewhere is dropped, so that a fresh window is created
  // below.
  if (hwnd_ && !IsWindow(hwnd_)) hwnd_ = nullptr;
  if (!hwnd_) {
    RegisterOnce();
    host_ = host;
    RECT r{};
    GetClientRect(host, &r);
    // The window is created without WS_VISIBLE and at the host's size; it appears only after Fit
    // and ShowWindow below.
    hwnd_ = CreateWindowExW(0, kClass, u"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, r.right, r.bottom, host, nullptr, nullptr,
                            nullptr);
    if (!hwnd_) return;
    // The object pointer is stored before the procedure is switched, so Proc never runs on this
    // window without it. Messages sent during creation went to the plain default procedure.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WebPlaceholder::Proc));
  }
  // Fit runs on every Show, not only on creation, because the host may have been resized while the
  // placeholder was hidden.
  Fit();
  ShowWindow(hwnd_, SW_SHOW);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void WebPlaceholder::Hide() {
  if (hwnd_ && IsWindow(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
}

void WebPlaceholder::Fit() {
  if (!hwnd_ || !IsWindow(hwnd_) || !host_) return;
  RECT r{};
  GetClientRect(host_, &r);
  MoveWindow(hwnd_, 0, 0, r.right, r.bottom, TRUE);
}

void WebPlaceholder::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT r{};
  GetClientRect(hwnd_, &r);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &r, white);
  DeleteObject(white);
  // Negative heights ask for a 13-pixel character height. The two fonts differ only in the
  // underline flag, and both are created and deleted on each paint.
  HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"微软雅黑");
  HFONT underlined = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, TRUE, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"微软雅黑");
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(110, 110, 110));
  // The text line is a 20-pixel band ending 2 pixels above the centre, so it sits just above the
  // link box from LinkRect.
  RECT line{r.left, (r.top + r.bottom) / 2 - 22, r.right, (r.top + r.bottom) / 2 - 2};
  DrawTextW(dc, kLine, -1, &line, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  SelectObject(dc, underlined);
  SetTextColor(dc, RGB(47, 128, 209));
  RECT link = LinkRect();
  DrawTextW(dc, kLink, -1, &link, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  // The original font is selected back before the two fonts are deleted, because a font still
  // selected into the DC must not be deleted.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteObject(underlined);
  EndPaint(hwnd_, &ps);
}

LRESULT WebPlaceholder::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<WebPlaceholder*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    switch (message) {
      case WM_PAINT:
        self->Paint();
        return 0;
      case WM_ERASEBKGND:
        // Reporting the background as erased leaves Paint's white fill as the only drawing of the
        // area.
        return 1;
      case WM_LBUTTONUP: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT link = self->LinkRect();
        // `open_` may be empty, so it is tested before the call. A release outside the link box
        // does nothing.
        if (PtInRect(&link, p) && self->open_) self->open_();
        return 0;
      }
      case WM_SETCURSOR: {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(hwnd, &p);
        RECT link = self->LinkRect();
        SetCursor(LoadCursorW(nullptr, PtInRect(&link, p) ? IDC_HAND : IDC_ARROW));
        // Returning TRUE stops the default processing, which would otherwise reset the cursor to
        // the class arrow.
        return TRUE;
      }
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace platform
