/*
 * Shows a topmost, non-activating popup as the marker where a dragged column would drop; a window
 * region cuts it into two arrow heads and it is painted red. Create makes the window and a red
 * brush and passes the brush to the window procedure through GWLP_USERDATA. Show and Hide place
 * and toggle the window, and Destroy frees both the window and the brush.
 */
#include "listctrl/DropArrows.h"

#include "platform/gfx/Gdi.h"
#include "platform/gfx/GdiExtra.h"
#include "platform/msg/WindowMessage.h"

namespace listctrl {
namespace {

constexpr int kWidth = 12;

LRESULT ArrowsProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      HBRUSH red = reinterpret_cast<HBRUSH>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      // The region set in Create clips this fill to the arrow shapes.
      if (red) FillRect(dc, &r, red);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      // The mouse passes through to the window underneath, so the marker takes no clicks.
      return HTTRANSPARENT;
    default:
      break;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

bool RegisterArrows() {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = ArrowsProc;
  wc.lpszClassName = kDropArrowsClassName;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  return platform::RegisterClassOnce(wc);
}

}  // namespace

CDropArrows::~CDropArrows() { Destroy(); }

void CDropArrows::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  if (brush_) DeleteObject(brush_);
  brush_ = nullptr;
}

bool CDropArrows::Create(HWND owner, int headerHeight) {
  Destroy();
  if (!RegisterArrows()) return false;
  // The window is 20 pixels taller than the header: the down arrow fills rows 0 to 9 and the up
  // arrow the last 10.
  height_ = headerHeight + 20;
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kDropArrowsClassName, u"",
                          WS_POPUP | WS_DISABLED, 0, 0, kWidth, height_, owner, nullptr, nullptr, nullptr);
  if (!hwnd_) return false;
  brush_ = CreateSolidBrush(RGB(255, 0, 0));
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(brush_));
  const int h = height_;
  const POINT down[7] = {{8, 0}, {8, 4}, {11, 4}, {6, 9}, {1, 4}, {4, 4}, {4, 0}};
  const POINT up[7] = {{4, h}, {4, h - 4}, {0, h - 4}, {6, h - 10}, {12, h - 4}, {8, h - 4}, {8, h}};
  HRGN a = CreatePolygonRgn(down, 7, ALTERNATE);
  HRGN b = CreatePolygonRgn(up, 7, ALTERNATE);
  HRGN both = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(both, a, b, RGN_OR);
  DeleteObject(a);
  DeleteObject(b);
  SetWindowRgn(hwnd_, both, FALSE);  // the window owns the region now
  return true;
}

void CDropArrows::Show(POINT p) {
  if (!hwnd_) return;
  // With a height of 40, p = (100, 200) puts the top-left corner at (93, 180).
  SetWindowPos(hwnd_, HWND_TOPMOST, p.x - 7, p.y - height_ / 2, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CDropArrows::Hide() {
  if (hwnd_ && IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
}

bool CDropArrows::Shown() const { return hwnd_ && IsWindowVisible(hwnd_); }

}  // namespace listctrl
