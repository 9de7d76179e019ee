// The hatched frame round the text box, its handles, and its drag.
#include <algorithm>
#include <cstdlib>

#include "module/DocumentManager/PageBoardView.h"

namespace PageBoardView {

namespace {

// Normalised: the tracked rect may have left past right or top past bottom when inversion is
// allowed.
RECT Normalised(const RECT& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

// One 8 x 8 pattern brush, made on first use and kept for the process.
HBRUSH PatternBrush(const uint16_t rows[8]) {
  // Set bits white, clear bits black, as a monochrome pattern shows.
  uint32_t px[64];
  // Only the low byte of each row is read: bit 7 is column 0 and bit 0 is column 7.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) px[y * 8 + x] = (rows[y] >> (7 - x)) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
  HBITMAP bmp = CreateBitmap(8, 8, 1, 32, px);
  HBRUSH brush = CreatePatternBrush(bmp);
  DeleteObject(bmp);
  return brush;
}

HBRUSH HatchBrush() {
  // Low bytes 0x11, 0x22, 0x44, 0x88 shift one column a row, which draws diagonal lines four
  // pixels apart.
  static const uint16_t rows[8] = {0x1111, 0x2222, 0x4444, 0x8888, 0x1111, 0x2222, 0x4444, 0x8888};
  static HBRUSH brush = PatternBrush(rows);
  return brush;
}

HBRUSH HalftoneBrush() {
  // Rows alternate 0x55 and 0xAA, a one-pixel checkerboard.
  static const uint16_t rows[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
  static HBRUSH brush = PatternBrush(rows);
  return brush;
}

HPEN DottedPen() {
  static HPEN pen = CreatePen(PS_DOT, 0, RGB(0, 0, 0));
  return pen;
}

int InPlaceBorderWidth() {
  // The desktop's in-place border width; 4 like the default profile.
  return 4;
}

// Inverts a frame of thickness `t` round the inside of `r`.
void InvertFrame(HDC hdc, const RECT& r, int t) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  // Each band is inverted once; the bottom band is drawn only when it lies below the top one, and
  // the side bands only in the height left between them.
  t = std::min({t, w, h});
  PatBlt(hdc, r.left, r.top, w, t, PATINVERT);
  if (h > t) PatBlt(hdc, r.left, r.bottom - t, w, t, PATINVERT);
  if (h > 2 * t) {
    PatBlt(hdc, r.left, r.top + t, t, h - 2 * t, PATINVERT);
    if (w > t) PatBlt(hdc, r.right - t, r.top + t, t, h - 2 * t, PATINVERT);
  }
}

}  // namespace

CWTLRectTracker::CWTLRectTracker(const RECT& rect, uint32_t style) : m_nStyle(style), m_rect(rect) {
  m_nHandleSize = InPlaceBorderWidth();
  // With the border width of 4, the rect can be no smaller than 8 x 8.
  m_sizeMin = {m_nHandleSize * 2, m_nHandleSize * 2};
}

int CWTLRectTracker::HandleSize(const RECT* rect) const {
  RECT r = rect ? *rect : m_rect;
  int size = m_nHandleSize;
  if (!(m_nStyle & resizeOutside)) {
    const int side = std::min(std::abs(r.right - r.left), std::abs(r.bottom - r.top));
    // Inside handles shrink to half the shorter side; a 6-pixel-wide rect gets handles of 3
    // instead of 4.
    size = std::min(size, side / 2);
  }
  return size;
}

unsigned CWTLRectTracker::HandleMask() const {
  unsigned mask = 0x0F;
  const int size = m_nHandleSize * 3;
  // Corner handles (bits 0 to 3) are always on; the mid-edge handles (0x50 for top and bottom,
  // 0xA0 for right and left, as Mirror's tables pair them) appear only when the side exceeds three
  // handles plus 4, so with handle 4 the width must be 17 or more.
  if (std::abs(m_rect.right - m_rect.left) - size > 4) mask |= 0x50;
  if (std::abs(m_rect.bottom - m_rect.top) - size > 4) mask |= 0xA0;
  return mask;
}

void CWTLRectTracker::GetFrameRect(RECT* out) const {
  RECT r = Normalised(m_rect);
  if (m_nStyle & (hatchedBorder | resizeOutside)) {
    // The hatched band and outside handles reach handle size minus one beyond the rect, and line
    // styles add one more pixel for the outline.
    const int grow = HandleSize(nullptr) - 1;
    InflateRect(&r, grow, grow);
  }
  if (m_nStyle & (solidLine | dottedLine)) InflateRect(&r, 1, 1);
  *out = r;
}

RECT CWTLRectTracker::HandleRect(int handle) const {
  RECT r = Normalised(m_rect);
  if (m_nStyle & (solidLine | dottedLine)) InflateRect(&r, 1, 1);
  const int s = HandleSize(nullptr);
  // Outside handles are pushed out so they sit beyond the rect rather than over it.
  if (m_nStyle & resizeOutside) InflateRect(&r, s - 1, s - 1);
  const int w = r.right - r.left, h = r.bottom - r.top;
  int x = r.left, y = r.top;
  switch (handle) {
    case hitTopLeft:
      break;
    case hitTopRight:
      x = r.right - s;
      break;
    case hitBottomRight:
      x = r.right - s, y = r.bottom - s;
      break;
    case hitBottomLeft:
      y = r.bottom - s;
      break;
    case hitTop:
      // Mid-edge handles are centred: with r from 0 to 20 and s 4, the top handle spans x 8 to 12.
      x = r.left + (w - s) / 2;
      break;
    case hitRight:
      x = r.right - s, y = r.top + (h - s) / 2;
      break;
    case hitBottom:
      x = r.left + (w - s) / 2, y = r.bottom - s;
      break;
    case hitLeft:
      y = r.top + (h - s) / 2;
      break;
    default:
      break;
  }
  return {x, y, x + s, y + s};
}

int CWTLRectTracker::HitTestPoint(int x, int y) const {
  RECT frame;
  GetFrameRect(&frame);
  const POINT p{x, y};
  if (!PtInRect(&frame, p)) return hitNothing;
  if (m_nStyle & (resizeInside | resizeOutside)) {
    const unsigned mask = HandleMask();
    // Handles are tested in index order, so where handles overlap, a corner wins over a mid-edge
    // handle.
    for (int i = 0; i < 8; ++i) {
      if (!(mask & (1u << i))) continue;
      RECT h = HandleRect(i);
      if (PtInRect(&h, p)) return i;
    }
  }
  if (m_nStyle & hatchedBorder) return hitMiddle;
  RECT inside = Normalised(m_rect);
  InflateRect(&inside, 1, 1);
  // Without a hatched border, only the rect plus its one-pixel outline counts as the body.
  return PtInRect(&inside, p) ? hitMiddle : hitNothing;
}

HCURSOR CWTLRectTracker::CursorFor(int hit, bool onBorder) const {
  switch (hit) {
    case hitTopLeft:
    case hitBottomRight:
      return LoadCursorW(nullptr, IDC_SIZENWSE);
    case hitTopRight:
    case hitBottomLeft:
      return LoadCursorW(nullptr, IDC_SIZENESW);
    case hitTop:
    case hitBottom:
      return LoadCursorW(nullptr, IDC_SIZENS);
    case hitRight:
    case hitLeft:
      return LoadCursorW(nullptr, IDC_SIZEWE);
    case hitMiddle:
      return LoadCursorW(nullptr, onBorder ? IDC_SIZEALL : IDC_SIZEALL);
    default:
      return nullptr;
  }
}

namespace {
// Hit indices are found on the normalised rect; for an inverted rect this maps them to the side of
// m_rect actually under the mouse, for example screen-left (7) to m_rect.right (5) when right <
// left. Negative hits and the middle pass through.
int Mirror(const RECT& r, int hit) {
  if (r.right < r.left) {
    static const int h[9] = {1, 0, 3, 2, 4, 7, 6, 5, 8};
    if (hit >= 0) hit = h[hit];
  }
  if (r.bottom < r.top) {
    static const int v[9] = {3, 2, 1, 0, 6, 5, 4, 7, 8};
    if (hit >= 0) hit = v[hit];
  }
  return hit;
}
}  // namespace

bool CWTLRectTracker::ApplyCursor(HWND window, UINT hitTest) {
  if (hitTest != HTCLIENT) return false;
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  int hit = HitTestPoint(p.x, p.y);
  // Returning false leaves the cursor for the window's default handling.
  if (hit < 0) return false;
  hit = Mirror(m_rect, hit);
  RECT inside = Normalised(m_rect);
  SetCursor(CursorFor(hit, !PtInRect(&inside, p)));
  return true;
}

void CWTLRectTracker::PaintFrame(HDC hdc) const {
  const int saved = SaveDC(hdc);
  // The viewport origin is reset so m_rect is drawn in device coordinates; SaveDC and RestoreDC
  // undo this and every pen, brush and mode change below.
  SetViewportOrgEx(hdc, 0, 0, nullptr);
  const RECT r = Normalised(m_rect);
  if (m_nStyle & (solidLine | dottedLine)) {
    HPEN pen = (m_nStyle & solidLine) ? static_cast<HPEN>(GetStockObject(BLACK_PEN)) : DottedPen();
    SelectObject(hdc, pen);
    SelectObject(hdc, GetStockObject(NULL_BRUSH));
    SetROP2(hdc, R2_COPYPEN);
    RECT o = r;
    // The outline sits one pixel outside the rect, the pixel that GetFrameRect adds for line
    // styles.
    InflateRect(&o, 1, 1);
    Rectangle(hdc, o.left, o.top, o.right, o.bottom);
  }
  if (m_nStyle & hatchInside) {
    SelectObject(hdc, HatchBrush());
    SetBkMode(hdc, TRANSPARENT);
    PatBlt(hdc, r.left + 1, r.top + 1, r.right - r.left - 1, r.bottom - r.top - 1, 0x00A000C9);
  }
  if (m_nStyle & hatchedBorder) {
    RECT f;
    GetFrameRect(&f);
    SelectObject(hdc, HatchBrush());
    SetBkMode(hdc, OPAQUE);
    SetBkColor(hdc, RGB(255, 255, 255));
    SetTextColor(hdc, RGB(0, 0, 0));
    constexpr DWORD kNotPattern = 0x000F0001;
    // Top and bottom bands span the frame's width; left and right bands cover only the rect's
    // height, so no corner is painted twice.
    PatBlt(hdc, f.left, f.top, f.right - f.left, r.top - f.top, kNotPattern);
    PatBlt(hdc, f.left, r.bottom, f.right - f.left, f.bottom - r.bottom, kNotPattern);
    PatBlt(hdc, f.left, r.top, r.left - f.left, r.bottom - r.top, kNotPattern);
    PatBlt(hdc, r.right, r.top, f.right - r.right, r.bottom - r.top, kNotPattern);
  }
  if (m_nStyle & (resizeInside | resizeOutside)) {
    const unsigned mask = HandleMask();
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    for (int i = 0; i < 8; ++i)
      if (mask & (1u << i)) {
        RECT h = HandleRect(i);
        FillRect(hdc, &h, black);
      }
  }
  RestoreDC(hdc, saved);
}

void CWTLRectTracker::AdjustTrackedRect(int hit) {
  if (hit == hitMiddle || hit < 0) return;
  const bool movesLeft = hit == hitTopLeft || hit == hitBottomLeft || hit == hitLeft;
  const bool movesRight = hit == hitTopRight || hit == hitBottomRight || hit == hitRight;
  const bool movesTop = hit == hitTopLeft || hit == hitTopRight || hit == hitTop;
  const bool movesBottom = hit == hitBottomLeft || hit == hitBottomRight || hit == hitBottom;
  auto fix = [](LONG& moving, LONG fixed, int min, bool movingIsLow) {
    const int span = movingIsLow ? fixed - moving : moving - fixed;
    // Example: right at 100, minimum 8, left dragged to 97 gives span 3, so left moves to 92;
    // dragged across to 103 gives span -3, and left moves to 108, staying on the crossed side.
    if (std::abs(span) >= min) return;
    // Stay on the side it came from.
    const int sign = span < 0 ? -1 : 1;
    moving = movingIsLow ? fixed - sign * min : fixed + sign * min;
  };
  if (movesLeft) fix(m_rect.left, m_rect.right, m_sizeMin.cx, true);
  if (movesRight) fix(m_rect.right, m_rect.left, m_sizeMin.cx, false);
  if (movesTop) fix(m_rect.top, m_rect.bottom, m_sizeMin.cy, true);
  if (movesBottom) fix(m_rect.bottom, m_rect.top, m_sizeMin.cy, false);
  // Without inversion, the sides are swapped back so left <= right and top <= bottom.
  if (!m_bAllowInvert) {
    if (m_rect.right < m_rect.left) std::swap(m_rect.left, m_rect.right);
    if (m_rect.bottom < m_rect.top) std::swap(m_rect.top, m_rect.bottom);
  }
}

void CWTLRectTracker::DrawFeedbackRect(HDC hdc, const RECT& rect) {
  RECT r = Normalised(rect);
  int t = 1;
  if (m_nStyle & hatchedBorder) {
    t = HandleSize(nullptr) - 1;
    InflateRect(&r, t, t);
    t = std::max(t, 1);
  }
  SelectObject(hdc, HalftoneBrush());
  InvertFrame(hdc, r, t);
}

bool CWTLRectTracker::BeginDrag(HWND window, int x, int y, bool allowInvert) {
  const int hit = HitTestPoint(x, y);
  if (hit < 0) return false;
  HWND holder = GetCapture();
  // A capture held by another window refuses the drag.
  if (holder && holder != window) return false;
  m_bAllowInvert = allowInvert;
  dragWindow_ = window;
  // Mirroring here makes dragHit_ name m_rect's own sides for the rest of the drag.
  dragHit_ = Mirror(m_rect, hit);
  dragStart_ = m_rect;
  feedbackShown_ = false;
  // The offset from the press to the sides that follow the mouse.
  const bool left = dragHit_ == hitTopLeft || dragHit_ == hitBottomLeft || dragHit_ == hitLeft;
  const bool top = dragHit_ == hitTopLeft || dragHit_ == hitTopRight || dragHit_ == hitTop;
  // Example: pressing at x 105 on a right handle with right at 100 gives an offset of 5, so moving
  // to 120 sets right to 115 instead of jumping to the cursor.
  offset_.x = x - ((left || dragHit_ == hitMiddle) ? m_rect.left : m_rect.right);
  offset_.y = y - ((top || dragHit_ == hitMiddle) ? m_rect.top : m_rect.bottom);
  SetCapture(window);
  // Pending paint runs now, so it cannot overwrite the inverted feedback drawn during the drag.
  UpdateWindow(window);
  return true;
}

void CWTLRectTracker::MoveSides(int x, int y) {
  const int nx = x - offset_.x, ny = y - offset_.y;
  switch (dragHit_) {
    case hitMiddle: {
      const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
      // A move keeps the width and height, so no minimum-size adjustment is needed.
      m_rect = {nx, ny, nx + w, ny + h};
      return;
    }
    case hitTopLeft:
      m_rect.left = nx, m_rect.top = ny;
      break;
    case hitTopRight:
      m_rect.right = nx, m_rect.top = ny;
      break;
    case hitBottomRight:
      m_rect.right = nx, m_rect.bottom = ny;
      break;
    case hitBottomLeft:
      m_rect.left = nx, m_rect.bottom = ny;
      break;
    case hitTop:
      m_rect.top = ny;
      break;
    case hitRight:
      m_rect.right = nx;
      break;
    case hitBottom:
      m_rect.bottom = ny;
      break;
    case hitLeft:
      m_rect.left = nx;
      break;
    default:
      break;
  }
  AdjustTrackedRect(dragHit_);
}

void CWTLRectTracker::EraseFeedback() {
  if (!feedbackShown_ || !dragWindow_) return;
  HDC hdc = GetDC(dragWindow_);
  // Inverting the same rect again restores the pixels, so the last drawn rect is used, not m_rect,
  // which has already moved.
  DrawFeedbackRect(hdc, lastFeedback_);
  ReleaseDC(dragWindow_, hdc);
  feedbackShown_ = false;
}

void CWTLRectTracker::DragMove(int x, int y) {
  if (!dragWindow_) return;
  const RECT before = m_rect;
  MoveSides(x, y);
  // An unchanged rect is not redrawn, since inverting it again would erase the feedback already
  // shown.
  if (EqualRect(&before, &m_rect) && feedbackShown_) return;
  EraseFeedback();
  RectChangedHook();
  HDC hdc = GetDC(dragWindow_);
  DrawFeedbackRect(hdc, m_rect);
  ReleaseDC(dragWindow_, hdc);
  lastFeedback_ = m_rect;
  feedbackShown_ = true;
}

bool CWTLRectTracker::EndDrag(bool restore) {
  EraseFeedback();
  // After a restore the result is always false.
  if (restore) m_rect = dragStart_;
  HWND window = dragWindow_;
  dragWindow_ = nullptr;
  // The capture is released only if this window still holds it.
  if (GetCapture() == window) ReleaseCapture();
  return !EqualRect(&m_rect, &dragStart_);
}

bool CWTLRectTracker::DragRelease(int x, int y) {
  if (!dragWindow_) return false;
  // The release point is applied like a last move before the drag ends.
  MoveSides(x, y);
  RectChangedHook();
  return EndDrag(false);
}

bool CWTLRectTracker::DragCancel() {
  if (!dragWindow_) return false;
  return EndDrag(true);
}

bool CWTLRectTracker::DragLost() {
  if (!dragWindow_) return false;
  // A lost capture keeps the rect where the last move left it instead of restoring the start.
  return EndDrag(false);
}

}  // namespace PageBoardView
