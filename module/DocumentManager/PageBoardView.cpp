// The whiteboard view: the page and board bitmaps, the drawings that arrive
// and leave, painting and scrolling, the tools (printing and saving are in
// PageBoardPrint.cpp).
#include "module/DocumentManager/PageBoardView.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "module/DocumentManager/CPageDraw.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/gfx/Image.h"
#include "platform/gui/ScrollBar.h"
#include "module/DocumentManager/DocsLog.h"

namespace PageBoardView {

namespace {

constexpr char16_t kClassName[] = u"LumoraPageBoardView";
constexpr COLORREF kPointerKey = RGB(0, 128, 0);

LRESULT BoardProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

bool RegisterOnce() {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = BoardProc;
  wc.lpszClassName = kClassName;
  // No class cursor: the view sets the cursor of the tool on WM_SETCURSOR.
  wc.hCursor = nullptr;
  return platform::RegisterClassOnce(wc);
}

// A small picture drawn with the drawing layer into a 32-bit bitmap, read back
// as a straight-alpha image (for cursors).
struct Canvas {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp;
  HGDIOBJ old;
  Canvas(int w, int h) {
    void* bits = nullptr;
    bmp = CreateDIBSection32(w, h, &bits);
    old = SelectObject(dc, bmp);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  void Line(int x1, int y1, int x2, int y2, COLORREF c, int width = 1, int style = PS_SOLID) {
    HPEN pen = CreatePen(style, width, c);
    HGDIOBJ o = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, o);
    DeleteObject(pen);
  }
  void Fill(int l, int t, int r, int b, COLORREF c) {
    HBRUSH br = CreateSolidBrush(c);
    RECT rc{l, t, r, b};
    FillRect(dc, &rc, br);
    DeleteObject(br);
  }
  HCURSOR Cursor(POINT hot) const {
    platform::Image img;
    if (img.FromBitmap(bmp) < 0) return nullptr;
    return platform::CursorFromImage(img, hot);
  }
};

HCURSOR MakeToolCursor(int tool) {
  Canvas c(32, 32);
  const COLORREF ink = RGB(0, 0, 0), blue = RGB(40, 90, 200), white = RGB(255, 255, 255);
  switch (tool) {
    case BOARD_TOOL_PEN:  // a pencil from the hot spot down-right
      c.Line(2, 2, 20, 20, ink, 5);
      c.Line(3, 3, 19, 19, blue, 3);
      c.Line(0, 0, 3, 3, ink, 2);
      return c.Cursor({0, 0});
    case BOARD_TOOL_TEXT:  // a T in a dotted frame
      c.Line(0, 0, 20, 0, ink, 1, PS_DOT);
      c.Line(0, 0, 0, 24, ink, 1, PS_DOT);
      c.Line(20, 0, 20, 24, ink, 1, PS_DOT);
      c.Line(0, 24, 20, 24, ink, 1, PS_DOT);
      c.Line(5, 5, 16, 5, ink, 2);
      c.Line(10, 5, 10, 20, ink, 2);
      return c.Cursor({0, 0});
    case BOARD_TOOL_PICKER:  // an eyedropper, its tip at the left
      c.Line(0, 15, 10, 15, ink, 2);
      c.Fill(10, 11, 24, 20, ink);
      c.Fill(11, 12, 23, 19, white);
      c.Fill(24, 9, 30, 22, blue);
      return c.Cursor({0, 15});
    case BOARD_TOOL_POINTER:  // a pointing stick
      c.Line(0, 0, 24, 24, ink, 4);
      c.Line(1, 1, 23, 23, RGB(200, 150, 60), 2);
      return c.Cursor({0, 0});
    case BOARD_TOOL_MARK:  // a tick outline
      c.Line(2, 14, 9, 22, ink, 4);
      c.Line(9, 22, 26, 3, ink, 4);
      c.Line(2, 14, 9, 22, white, 2);
      c.Line(9, 22, 26, 3, white, 2);
      return c.Cursor({0, 0});
    default:
      return nullptr;
  }
}

// The mark stamp: a red tick on black, which is drawn transparent.
HBITMAP MakeStamp() {
  Canvas c(20, 20);
  c.Fill(0, 0, 20, 20, RGB(0, 0, 0));
  c.Line(2, 10, 8, 17, RGB(230, 20, 20), 3);
  c.Line(8, 17, 18, 2, RGB(230, 20, 20), 3);
  platform::Image img;
  img.FromBitmap(c.bmp);
  return img.ToBitmap();
}

// The pointer picture: a white hand pointing right on green (transparent),
// the fingertip at the right edge, 5 pixels below the top.
HBITMAP MakePointerPicture() {
  Canvas c(32, 16);
  c.Fill(0, 0, 32, 16, kPointerKey);
  c.Fill(4, 3, 18, 15, RGB(0, 0, 0));
  c.Fill(5, 4, 17, 14, RGB(255, 255, 255));
  c.Fill(17, 3, 32, 8, RGB(0, 0, 0));
  c.Fill(17, 4, 31, 7, RGB(255, 255, 255));
  c.Line(0, 8, 4, 8, RGB(0, 0, 0), 2);
  platform::Image img;
  img.FromBitmap(c.bmp);
  return img.ToBitmap();
}

void BlitPicture(HDC dst, int x, int y, HBITMAP picture, COLORREF key) {
  const SIZE s = GetBitmapSize(picture);
  HDC src = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(src, picture);
  TransparentBlt(dst, x, y, s.cx, s.cy, src, 0, 0, s.cx, s.cy, key);
  SelectObject(src, old);
  DeleteDC(src);
}

HBITMAP Stamp() {
  static HBITMAP b = MakeStamp();
  return b;
}

HBITMAP PointerPicture() {
  static HBITMAP b = MakePointerPicture();
  return b;
}

// A GDI line leaves out its end point; both drawings go through here.
void SegmentWith(HDC hdc, HPEN pen, bool transparent, int x1, int y1, int x2, int y2) {
  HGDIOBJ old = SelectObject(hdc, pen);
  const int rop = SetROP2(hdc, transparent ? R2_MASKPEN : R2_COPYPEN);
  MoveToEx(hdc, x1, y1, nullptr);
  LineTo(hdc, x2, y2);
  SetROP2(hdc, rop);
  SelectObject(hdc, old);
}

void Segment(HDC hdc, bool transparent, COLORREF colour, int width, int x1, int y1, int x2, int y2) {
  HPEN pen = CreatePen(PS_SOLID, width, colour);
  SegmentWith(hdc, pen, transparent, x1, y1, x2, y2);
  DeleteObject(pen);
}

void ClampToBoard(int half, int boardW, int boardH, int* x, int* y) {
  if (*x < 0) *x = 0;
  if (*x + half > boardW) *x = boardW - half;
  if (*y < 0) *y = 0;
  if (*y + half > boardH) *y = boardH - half;
}

std::string Narrow(const std::u16string& s) { return platform::utf16_to_utf8(s); }

LRESULT BoardProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return CDocumentPageBoardView::DispatchFor(hwnd, msg, wParam, lParam);
}

}  // namespace

void ApplyAxisRule(int anchorX, int anchorY, int* x, int* y) {
  if (std::abs(anchorX - *x) < std::abs(anchorY - *y))
    *x = anchorX;
  else
    *y = anchorY;
}

CDocumentPageBoardView::CDocumentPageBoardView()
    : tracker_(
          new CWTLRectTracker(RECT{0, 0, 100, 100}, CWTLRectTracker::hatchedBorder | CWTLRectTracker::resizeOutside)) {}

CDocumentPageBoardView::~CDocumentPageBoardView() {
  printJob_.reset();
  DestroyWindow();
  FreeBitmaps();
  if (eraserCursor_) DestroyCursor(eraserCursor_);
  for (HCURSOR& c : toolCursors_)
    if (c) DestroyCursor(c);
  delete tracker_;
  if (boardPen_) DeleteObject(boardPen_);
}

HWND CDocumentPageBoardView::Create(HWND parent, const RECT& rect, DWORD extraStyle) {
  if (!RegisterOnce()) return nullptr;
  return CreateWindowExW(0, kClassName, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | extraStyle,
                         rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr,
                         this);
}

void CDocumentPageBoardView::DestroyWindow() {
  if (hwnd_ && IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

LRESULT CDocumentPageBoardView::DispatchFor(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<CDocumentPageBoardView*>(cs->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<CDocumentPageBoardView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  return self->Handle(msg, wParam, lParam);
}

LRESULT CDocumentPageBoardView::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_SIZE:
      UpdateScrollBars();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      pendingBox_ = RECT{};
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd_, &ps);
      OnPaint(hdc, &ps.rcPaint);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      OnPaint(reinterpret_cast<HDC>(wParam), nullptr);
      return 0;
    case WM_HSCROLL:
      OnScroll(SB_HORZ, LOWORD(wParam));
      return 0;
    case WM_VSCROLL:
      OnScroll(SB_VERT, LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      OnWheel(msg == WM_MOUSEHWHEEL ? SB_HORZ : SB_VERT, GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    case WM_SETCURSOR:
      return OnSetCursor(wParam, lParam);
    case WM_LBUTTONDOWN:
      // The board takes the keys (and the wheel) once it is clicked, unless
      // the text box is open and has them.
      if (GetFocus() != hwnd_ && !(textBox_.Window() && IsWindowVisible(textBox_.Window()))) SetFocus(hwnd_);
      OnLButtonDown(wParam, x, y);
      return 0;
    case WM_MOUSEMOVE:
      if (tracker_->Dragging()) {
        tracker_->DragMove(x, y);
        return 0;
      }
      OnMouseMove(wParam, x, y);
      return 0;
    case WM_LBUTTONUP:
      if (tracker_->Dragging()) {
        const bool changed = tracker_->DragRelease(x, y);
        TextDragEnded(changed);
        return 0;
      }
      OnLButtonUp(wParam, x, y);
      return 0;
    case WM_RBUTTONDOWN:
      if (tracker_->Dragging()) TextDragEnded(tracker_->DragCancel());
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE && tracker_->Dragging())
        TextDragEnded(tracker_->DragCancel());
      else
        OnScrollKey(static_cast<UINT>(wParam));
      return 0;
    case WM_CAPTURECHANGED:
      if (tracker_->Dragging() && reinterpret_cast<HWND>(lParam) != hwnd_) TextDragEnded(tracker_->DragLost());
      return 0;
    case WM_CTLCOLOREDIT:
      SetTextColor(reinterpret_cast<HDC>(wParam), textBox_.m_textColour);
      SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case kPrintStepEnded:
      OnPrintStepEnded();
      return 0;
    case WM_DESTROY:
      // A print under way goes with the board: the window its steps come
      // back to is going.
      printJob_.reset();
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wParam, lParam);
  }
}

void CDocumentPageBoardView::OnCreate() {
  pendingBox_ = RECT{};
  textBox_.Create(hwnd_);
  textBox_.onEscape = [this] {
    if (tracker_->Dragging()) {
      TextDragEnded(tracker_->DragCancel());
      return;
    }
    ShowWindow(textBox_.Window(), SW_HIDE);
    SetWindowTextW(textBox_.Window(), u"");
    InvalidateRect(hwnd_, nullptr, FALSE);
  };
  MakeEraserCursor();
}

void CDocumentPageBoardView::MakeEraserCursor() {
  if (eraserCursor_) DestroyCursor(eraserCursor_);
  eraserCursor_ = nullptr;
  const int size = eraserSize_ & 0xFF;
  const int side = (size + 15) / 16 * 16;
  if (side <= 0) return;
  platform::Image img;
  img.Create(side, side);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const bool edge = x == 0 || y == 0 || x == size - 1 || y == size - 1;
      img.Row(y)[x] = edge ? 0xFF000000u : 0xFFFFFFFFu;
    }
  eraserCursor_ = platform::CursorFromImage(img, POINT{0, 0});
}

HCURSOR CDocumentPageBoardView::ToolCursor(int tool) const {
  switch (tool) {
    case BOARD_TOOL_LINE:
    case BOARD_TOOL_AXIS_LINE:
      return LoadCursorW(nullptr, IDC_CROSS);
    case BOARD_TOOL_ERASER:
      return eraserCursor_;
    case BOARD_TOOL_PEN:
    case BOARD_TOOL_TEXT:
    case BOARD_TOOL_PICKER:
    case BOARD_TOOL_POINTER:
    case BOARD_TOOL_MARK: {
      HCURSOR& c = toolCursors_[tool];
      if (!c) c = MakeToolCursor(tool);
      return c;
    }
    default:
      return nullptr;
  }
}

void CDocumentPageBoardView::FreeBitmaps() {
  if (pageDC_) {
    SelectObject(pageDC_, pageOld_);
    DeleteDC(pageDC_);
    DeleteObject(pageBitmap_);
  }
  if (boardDC_) {
    SelectObject(boardDC_, boardOld_);
    if (boardPenOld_) SelectObject(boardDC_, boardPenOld_);
    boardPenOld_ = nullptr;
    boardRop_ = R2_COPYPEN;
    DeleteDC(boardDC_);
    DeleteObject(boardBitmap_);
  }
  pageDC_ = boardDC_ = nullptr;
  pageBitmap_ = boardBitmap_ = nullptr;
  pageStamp_.reset();
}

// A blank board is white and needs no pictures: they are made when a page
// arrives or something is first drawn, not when the window is made.
bool CDocumentPageBoardView::EnsureBitmaps() {
  if (!boardDC_) MakeBitmaps();
  return boardDC_ != nullptr;
}

namespace {

// A picture's pixel laid on the white page (opaque white is all ones in our
// pixel format).
std::uint32_t OnWhite(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  if (a == 255) return p;
  auto over = [a](std::uint32_t c) { return (c * a + 255 * (255 - a) + 127) / 255; };
  return 0xFF000000u | (over((p >> 16) & 0xFF) << 16) | (over((p >> 8) & 0xFF) << 8) | over(p & 0xFF);
}

}  // namespace

void CDocumentPageBoardView::MakeBitmaps(platform::Image* page) {
  FreeBitmaps();
  void* unused = nullptr;
  BitmapBits pageBits;
  // A picture of the board's own size (a page as the service makes them)
  // becomes the page bitmap where it lies, its transparent parts laid on
  // white: the board's first page no longer touches fresh memory for a copy.
  if (page && page->Width() == boardWidth_ && page->Height() == boardHeight_ &&
      page->Frame(0).pixels.size() == static_cast<size_t>(boardWidth_) * static_cast<size_t>(boardHeight_)) {
    std::vector<std::uint32_t>& pixels = page->Frame(0).pixels;
    for (std::uint32_t& p : pixels)
      if (p >> 24 != 255) p = OnWhite(p);
    pageBitmap_ = CreateBitmapOwningPixels(boardWidth_, boardHeight_, pixels);
    if (!pageBitmap_ || !GetBitmapBits(pageBitmap_, &pageBits)) {
      if (pageBitmap_) DeleteObject(pageBitmap_);
      pageBitmap_ = nullptr;
      *page = platform::Image();
      return;
    }
    *page = platform::Image();
  } else {
    // The page first, with the picture (if any) on white; the picture goes
    // before the board's copy is made, so a large page is held twice at most.
    pageBitmap_ = CreateDIBSection32(boardWidth_, boardHeight_, &unused);
    if (!pageBitmap_ || !GetBitmapBits(pageBitmap_, &pageBits)) {
      if (pageBitmap_) DeleteObject(pageBitmap_);
      pageBitmap_ = nullptr;
      return;
    }
    const int w = page ? std::min(page->Width(), boardWidth_) : 0;
    const int h = page ? std::min(page->Height(), boardHeight_) : 0;
    for (int y = 0; y < boardHeight_; ++y) {
      std::uint32_t* row = pageBits.Row(y);
      int x = 0;
      if (y < h) {
        // a picture's transparent parts lie on white
        const std::uint32_t* from = page->Row(y);
        // Most rows are opaque all through: copied as they are.
        std::uint32_t all = 0xFF000000u;
        for (int i = 0; i < w; ++i) all &= from[i];
        if (all == 0xFF000000u) {
          std::memcpy(row, from, static_cast<size_t>(w) * 4);
          x = w;
        }
        for (; x < w; ++x) row[x] = OnWhite(from[x]);
      }
      std::memset(row + x, 0xFF, static_cast<size_t>(boardWidth_ - x) * 4);
    }
    if (page) *page = platform::Image();
  }
  boardBitmap_ = CreateDIBSection32(boardWidth_, boardHeight_, &unused);
  BitmapBits boardBits;
  if (!boardBitmap_ || !GetBitmapBits(boardBitmap_, &boardBits)) {
    if (boardBitmap_) DeleteObject(boardBitmap_);
    DeleteObject(pageBitmap_);
    pageBitmap_ = boardBitmap_ = nullptr;
    return;
  }
  for (int y = 0; y < boardHeight_; ++y) std::memcpy(boardBits.Row(y), pageBits.Row(y), size_t(boardWidth_) * 4);
  pageDC_ = CreateCompatibleDC(nullptr);
  boardDC_ = CreateCompatibleDC(nullptr);
  pageOld_ = SelectObject(pageDC_, pageBitmap_);
  boardOld_ = SelectObject(boardDC_, boardBitmap_);
}

// The size is read from the header first, so a picture beyond what the
// decoders accept is refused before its pixels cost anything, and a large
// JPEG is decoded at a fraction of its size.
bool ReadPageImage(const std::string& file, platform::Image& image, PagePictureRead* read) {
  PagePictureRead got;
  std::vector<std::uint8_t> bytes;
  const bool readable = platform::read_file_bytes(file, bytes);
  auto refuse = [&](const std::string& why) {
    LOG4CPLUS_WARN(DocsLog(), "board: page image " + file + " cannot be shown: " + why + "; the page is shown empty");
    image = platform::Image();
    if (read) *read = PagePictureRead{};
    return false;
  };
  auto tooLarge = [&](int w, int h) {
    return refuse(std::to_string(w) + " x " + std::to_string(h) + " is beyond what the decoders accept (" +
                  std::to_string(platform::Image::kMaxSide) + " a side, " +
                  std::to_string(platform::Image::kMaxPixels) + " pixels)");
  };
  if (!readable) return refuse("cannot read the file");
  int w = 0, h = 0;
  const bool sized = platform::Image::ReadSize(bytes.data(), bytes.size(), &w, &h);
  if (sized && !platform::Image::SizeAccepted(w, h)) return tooLarge(w, h);
  const platform::ImageFormat format = platform::Image::FormatFromData(bytes.data(), bytes.size());
  const int eighths = sized && format == platform::ImageFormat::Jpeg && !DocumentManager::PageSizeAllowed(w, h)
                          ? DocumentManager::JpegEighthsFor(w, h, DocumentManager::FitPageSize(w, h))
                          : 8;
  if (image.Decode(bytes.data(), bytes.size(), platform::Image::FormatFromFileName(file), eighths) < 0)
    return refuse(image.Error());
  got.decodedWidth = image.Width();
  got.decodedHeight = image.Height();
  // The picture's own size is what board points count in; a decoder's
  // reduction keeps it.
  got.sourceWidth = sized && eighths != 8 ? w : image.Width();
  got.sourceHeight = sized && eighths != 8 ? h : image.Height();
  if (!platform::Image::SizeAccepted(got.sourceWidth, got.sourceHeight))
    return tooLarge(got.sourceWidth, got.sourceHeight);
  if (!DocumentManager::PageSizeAllowed(image.Width(), image.Height())) {
    const DocumentManager::PageSize fit = DocumentManager::FitPageSize(image.Width(), image.Height());
    if (image.Resample(fit.width, fit.height) < 0) return refuse(image.Error());
  }
  if (image.Width() != got.sourceWidth || image.Height() != got.sourceHeight)
    LOG4CPLUS_INFO(DocsLog(), "board: page image " + file + " of " + std::to_string(got.sourceWidth) + " x " +
                                  std::to_string(got.sourceHeight) + " is larger than a page may be; shown at " +
                                  std::to_string(image.Width()) + " x " + std::to_string(image.Height()));
  if (read) *read = got;
  return true;
}

int CDocumentPageBoardView::ToShown(int v) const {
  return pageScale_ == 1.0 ? v : static_cast<int>(std::lround(v * pageScale_));
}

int CDocumentPageBoardView::ToShownSize(int v) const {
  return pageScale_ == 1.0 || v <= 0 ? v : std::max(1, ToShown(v));
}

int CDocumentPageBoardView::ToBoard(int v) const {
  return pageScale_ == 1.0 ? v : static_cast<int>(std::lround(v / pageScale_));
}

bool CDocumentPageBoardView::LoadPageImage(std::u16string path) {
  const std::string file = Narrow(path);
  std::error_code ec;
  if (!path.empty() && !std::filesystem::exists(file, ec)) return false;
  pointerX_ = pointerY_ = -1;
  ownTexts_.clear();
  std::optional<FileStamp> stamp;
  if (!path.empty()) {
    std::error_code sizeError, timeError;
    const std::uintmax_t size = std::filesystem::file_size(file, sizeError);
    const auto modified = std::filesystem::last_write_time(file, timeError);
    if (!sizeError && !timeError) stamp = FileStamp{size, modified.time_since_epoch().count()};
  }
  // The page shown again from the file it was read from, unchanged (its
  // drawings are replayed anew, or a second report asks for the same page):
  // the board goes back to the page picture already made, without reading
  // and decoding the file a second time.
  if (stamp && stamp == pageStamp_ && path == pagePath_ && pageDC_ && boardDC_) {
    BitBlt(boardDC_, 0, 0, boardWidth_, boardHeight_, pageDC_, 0, 0, SRCCOPY);
    scroll_ = {0, 0};
    UpdateScrollBars();
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
    return true;
  }
  // The previous page's pictures go before the new page is read: a large
  // page costs its pixels once, not on top of the page before.
  FreeBitmaps();
  platform::Image image;
  // A page image that cannot be shown leaves an empty page for the page's
  // drawings, which are replayed next: never the previous page under them.
  pageRead_ = PagePictureRead{};
  pageRefused_ = !path.empty() && !ReadPageImage(file, image, &pageRead_);
  // A page shown smaller than its picture keeps the picture's board points:
  // drawings land where they were drawn on the picture at its own size.
  pageScale_ = image.Empty() || pageRead_.sourceWidth <= 0 ? 1.0 : double(image.Width()) / pageRead_.sourceWidth;
  // The board is the page's size, and never smaller than a board starts:
  // the bitmaps of a large page go when it is left, and every board shows a
  // page at the same size whatever was shown before.
  boardWidth_ = std::max(kBoardWidth, image.Width());
  boardHeight_ = std::max(kBoardHeight, image.Height());
  scroll_ = {0, 0};
  UpdateScrollBars();
  bool drawn = false;
  if (!image.Empty()) {
    // White until a page or a drawing needs the pictures.
    MakeBitmaps(&image);
    drawn = boardDC_ != nullptr;
    if (drawn) pageStamp_ = stamp;
  }
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
  pagePath_ = path;
  return drawn;
}

void CDocumentPageBoardView::DrawText(uint32_t colour, std::u16string face, int16_t height, int left, int top,
                                      int right, int bottom, std::u16string text, uint8_t send) {
  // the text as the service sends it back: the record of its drawing
  const std::string record = DocumentManager::CPageDraw().SetText(
      text, face, static_cast<uint8_t>(height & 0xFF), static_cast<int32_t>(colour), static_cast<int16_t>(left),
      static_cast<int16_t>(top), static_cast<int16_t>(right), static_cast<int16_t>(bottom));
  if (send && sender_) {
    sender_->SendText(text, face, height, colour, left, top, right, bottom);
    ownTexts_.push_back(record);
  } else if (!send) {
    if (auto own = std::find(ownTexts_.begin(), ownTexts_.end(), record); own != ownTexts_.end()) {
      ownTexts_.erase(own);
      return;
    }
  }
  height = static_cast<int16_t>(ToShownSize(height));
  left = ToShown(left), top = ToShown(top), right = ToShown(right), bottom = ToShown(bottom);
  HFONT font = CreateFontW(height, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, face.c_str());
  // The text is the user's own: "&" is a character, not a mnemonic mark.
  constexpr UINT kFormat = DT_WORDBREAK | DT_NOCLIP | DT_EDITCONTROL | DT_NOPREFIX;
  auto draw = [&](HDC hdc, int dx, int dy) {
    HGDIOBJ old = SelectObject(hdc, font);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, colour);
    RECT r{left + dx, top + dy, right + dx, bottom + dy};
    ::DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, kFormat);
    SelectObject(hdc, old);
  };
  if (EnsureBitmaps()) draw(boardDC_, 0, 0);
  if (hwnd_) {
    HDC hdc = GetDC(hwnd_);
    draw(hdc, -scroll_.x, -scroll_.y);
    ReleaseDC(hwnd_, hdc);
  }
  DeleteObject(font);
}

int CDocumentPageBoardView::DrawLine(uint8_t transparent, uint32_t colour, int16_t width, int x1, int y1, int x2,
                                     int y2, uint8_t intoBoard, uint8_t send) {
  const int half = width / 2;
  ClampToBoard(half, BoardPointsWidth(), BoardPointsHeight(), &x1, &y1);
  ClampToBoard(half, BoardPointsWidth(), BoardPointsHeight(), &x2, &y2);
  if (send && sender_) sender_->SendLine(transparent, width, colour, x1, y1, x2, y2);
  width = static_cast<int16_t>(ToShownSize(width));
  x1 = ToShown(x1), y1 = ToShown(y1), x2 = ToShown(x2), y2 = ToShown(y2);
  if (intoBoard && EnsureBitmaps()) {
    // A stroke is many segments of one pen: it is made and selected once,
    // and the mix mode set only when it changes.
    HPEN fresh = nullptr;
    if (!boardPen_ || boardPenColour_ != colour || boardPenWidth_ != width) fresh = CreatePen(PS_SOLID, width, colour);
    if (fresh || !boardPenOld_) {
      HGDIOBJ previous = SelectObject(boardDC_, fresh ? fresh : boardPen_);
      if (!boardPenOld_) boardPenOld_ = previous;
    }
    if (fresh) {
      if (boardPen_) DeleteObject(boardPen_);
      boardPen_ = fresh;
      boardPenColour_ = colour;
      boardPenWidth_ = width;
    }
    const int rop = transparent ? R2_MASKPEN : R2_COPYPEN;
    if (rop != boardRop_) {
      SetROP2(boardDC_, rop);
      boardRop_ = rop;
    }
    // The same line as a move and a line-to, in one call; nothing drawn
    // into the board uses its current position.
    const POINT ends[2] = {{x1, y1}, {x2, y2}};
    Polyline(boardDC_, ends, 2);
  }
  if (hwnd_ && intoBoard && boardDC_) {
    // The window shows the board: the segment's box is painted from it (with
    // the pointer over it) on the next paint. A replay or a fast stroke then
    // costs one window update, not a device context and a copy per segment.
    const int grow = width / 2 + 2;
    const int l = std::min(x1, x2) - grow - scroll_.x, t = std::min(y1, y2) - grow - scroll_.y;
    const RECT box{l, t, l + std::abs(x2 - x1) + 2 * grow, t + std::abs(y2 - y1) + 2 * grow};
    // Until that paint the segments' boxes grow one rectangle, invalidated
    // again only when it grows: a thousand tiny regions cost more to merge
    // than the copy of their bounds. The paint and a scroll start it afresh.
    RECT grown;
    if (IsRectEmpty(&pendingBox_))
      grown = box;
    else
      UnionRect(&grown, &pendingBox_, &box);
    if (!EqualRect(&grown, &pendingBox_)) {
      pendingBox_ = grown;
      InvalidateRect(hwnd_, &pendingBox_, FALSE);
    }
  } else if (hwnd_) {
    HDC hdc = GetDC(hwnd_);
    Segment(hdc, transparent, colour, width, x1 - scroll_.x, y1 - scroll_.y, x2 - scroll_.x, y2 - scroll_.y);
    ReleaseDC(hwnd_, hdc);
  }
  return 0;
}

int CDocumentPageBoardView::ShowCursor(int x, int y, uint8_t send) {
  x = std::clamp(x, 0, BoardPointsWidth());
  y = std::clamp(y, 0, BoardPointsHeight());
  if (send && sender_) sender_->SendCursorPos(x, y);
  x = ToShown(x), y = ToShown(y);
  if (hwnd_) {
    RECT old{pointerX_ - 100 - scroll_.x, pointerY_ - 10 - scroll_.y, pointerX_ + 10 - scroll_.x,
             pointerY_ + 100 - scroll_.y};
    InvalidateRect(hwnd_, &old, TRUE);
  }
  pointerX_ = x;
  pointerY_ = y;
  if (hwnd_) {
    HDC hdc = GetDC(hwnd_);
    DrawPointer(hdc, x - scroll_.x, y - scroll_.y);
    ReleaseDC(hwnd_, hdc);
  }
  return 0;
}

void CDocumentPageBoardView::DrawPointer(HDC hdc, int x, int y) const {
  BlitPicture(hdc, x - 32, y - 5, PointerPicture(), kPointerKey);
}

void CDocumentPageBoardView::DrawStamp(HDC hdc, int x, int y) const { BlitPicture(hdc, x, y, Stamp(), RGB(0, 0, 0)); }

void CDocumentPageBoardView::DrawMark(int x, int y, uint8_t send) {
  if (x > BoardPointsWidth() || y > BoardPointsHeight()) return;
  if (send && sender_) sender_->SendMark(x, y);
  x = ToShown(x), y = ToShown(y);
  if (EnsureBitmaps()) DrawStamp(boardDC_, x, y);
  if (hwnd_) {
    HDC hdc = GetDC(hwnd_);
    DrawStamp(hdc, x - scroll_.x, y - scroll_.y);
    ReleaseDC(hwnd_, hdc);
    RECT r{x - scroll_.x, y - scroll_.y, x - scroll_.x + 20, y - scroll_.y + 20};
    InvalidateRect(hwnd_, &r, FALSE);
  }
}

int CDocumentPageBoardView::Erase(uint8_t send, int x, int y, int x2, int y2) {
  if (send && sender_) sender_->SendErase(x, y, x2, y2);
  int size = eraserSize_ & 0xFF;
  ClampToBoard(size / 2, BoardPointsWidth(), BoardPointsHeight(), &x, &y);
  x = ToShown(x), y = ToShown(y), size = ToShownSize(size);
  if (EnsureBitmaps()) BitBlt(boardDC_, x, y, size, size, pageDC_, x, y, SRCCOPY);
  if (hwnd_ && boardDC_) {
    HDC hdc = GetDC(hwnd_);
    BitBlt(hdc, x - scroll_.x, y - scroll_.y, size, size, boardDC_, x, y, SRCCOPY);
    ReleaseDC(hwnd_, hdc);
  }
  return 0;
}

namespace {
int TrackShape(HWND hwnd, bool ellipse, uint8_t show, int left, int top, int oldRight, int oldBottom, int newRight,
               int newBottom) {
  if (!show || !hwnd) return 0;
  HDC hdc = GetDC(hwnd);
  SetROP2(hdc, R2_NOT);
  SelectObject(hdc, GetStockObject(NULL_BRUSH));
  if (ellipse) {
    Ellipse(hdc, left, top, oldRight, oldBottom);
    Ellipse(hdc, left, top, newRight, newBottom);
  } else {
    Rectangle(hdc, left, top, oldRight, oldBottom);
    Rectangle(hdc, left, top, newRight, newBottom);
  }
  ReleaseDC(hwnd, hdc);
  return 0;
}
}  // namespace

int CDocumentPageBoardView::TrackRectangle(int, uint8_t show, int, int, int left, int top, int oldRight, int oldBottom,
                                           int newRight, int newBottom, int, int) {
  return TrackShape(hwnd_, false, show, left, top, oldRight, oldBottom, newRight, newBottom);
}

int CDocumentPageBoardView::TrackEllipse(int, uint8_t show, int, int, int left, int top, int oldRight, int oldBottom,
                                         int newRight, int newBottom, int, int) {
  return TrackShape(hwnd_, true, show, left, top, oldRight, oldBottom, newRight, newBottom);
}

void CDocumentPageBoardView::OnPaint(HDC hdc, const RECT* clip) {
  RECT r;
  if (clip)
    r = *clip;
  else
    r = {0, 0, boardWidth_ - scroll_.x, boardHeight_ - scroll_.y};
  // Past the board's edge the window shows white.
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  const int boardRight = boardWidth_ - scroll_.x, boardBottom = boardHeight_ - scroll_.y;
  if (r.right > boardRight) {
    RECT band{std::max<LONG>(r.left, boardRight), r.top, r.right, r.bottom};
    FillRect(hdc, &band, white);
  }
  if (r.bottom > boardBottom) {
    RECT band{r.left, std::max<LONG>(r.top, boardBottom), r.right, r.bottom};
    FillRect(hdc, &band, white);
  }
  if (boardDC_)
    BitBlt(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, boardDC_, r.left + scroll_.x, r.top + scroll_.y,
           SRCCOPY);
  else
    FillRect(hdc, &r, white);
  if (textBox_.Window() && IsWindowVisible(textBox_.Window())) {
    tracker_->m_rect = BoxRectInView();
    tracker_->PaintFrame(hdc);
  }
  if (pointerX_ >= 0 || pointerY_ >= 0) DrawPointer(hdc, pointerX_ - scroll_.x, pointerY_ - scroll_.y);
}

void CDocumentPageBoardView::UpdateScrollBars() {
  if (!hwnd_) return;
  RECT c;
  GetClientRect(hwnd_, &c);
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = boardWidth_ - 1;
  si.nPage = static_cast<UINT>(std::max<LONG>(0, c.right));
  si.nPos = scroll_.x;
  scroll_.x = SetScrollInfo(hwnd_, SB_HORZ, &si, TRUE);
  si.nMax = boardHeight_ - 1;
  si.nPage = static_cast<UINT>(std::max<LONG>(0, c.bottom));
  si.nPos = scroll_.y;
  scroll_.y = SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
  scroll_.x = std::clamp<int>(scroll_.x, 0, std::max<int>(0, boardWidth_ - c.right));
  scroll_.y = std::clamp<int>(scroll_.y, 0, std::max<int>(0, boardHeight_ - c.bottom));
}

void CDocumentPageBoardView::ScrollBy(int bar, int newPos, bool report) {
  if (!hwnd_) return;
  RECT c;
  GetClientRect(hwnd_, &c);
  const bool horz = bar == SB_HORZ;
  const int limit = std::max<int>(0, horz ? boardWidth_ - c.right : boardHeight_ - c.bottom);
  newPos = std::clamp(newPos, 0, limit);
  LONG& pos = horz ? scroll_.x : scroll_.y;
  if (newPos == pos) return;
  const int delta = pos - newPos;
  pos = newPos;
  SetScrollPos(hwnd_, bar, newPos, TRUE);
  ScrollWindowEx(hwnd_, horz ? delta : 0, horz ? 0 : delta, nullptr, nullptr, nullptr, nullptr,
                 SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
  // Segments waiting for the paint were boxed where the window showed them.
  if (!IsRectEmpty(&pendingBox_)) InvalidateRect(hwnd_, nullptr, FALSE);
  pendingBox_ = RECT{};
  if (report && sender_ && !viewOnly_) sender_->SendScrollPos(ToBoard(scroll_.x), ToBoard(scroll_.y));
}

void CDocumentPageBoardView::OnScroll(int bar, WORD code) {
  const int size = bar == SB_HORZ ? boardWidth_ : boardHeight_;
  const int line = std::max(1, size / 100), page = std::max(1, size / 10);
  const int pos = bar == SB_HORZ ? scroll_.x : scroll_.y;
  int target = pos;
  switch (code) {
    case SB_LINEUP:
      target = pos - line;
      break;
    case SB_LINEDOWN:
      target = pos + line;
      break;
    case SB_PAGEUP:
      target = pos - page;
      break;
    case SB_PAGEDOWN:
      target = pos + page;
      break;
    case SB_TOP:
      target = 0;
      break;
    case SB_BOTTOM:
      target = size;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO si;
      si.fMask = SIF_TRACKPOS;
      GetScrollInfo(hwnd_, bar, &si);
      target = si.nTrackPos;
      break;
    }
    default:
      return;
  }
  ScrollBy(bar, target, true);
}

void CDocumentPageBoardView::OnWheel(int bar, int delta) {
  // Touchpads and free-spinning wheels send deltas below one notch; they
  // add up until they make a line. A turn the other way starts afresh.
  int& rest = bar == SB_HORZ ? wheelRestX_ : wheelRestY_;
  if ((rest > 0 && delta < 0) || (rest < 0 && delta > 0)) rest = 0;
  UINT lines = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  const int size = bar == SB_HORZ ? boardWidth_ : boardHeight_;
  int step = std::max(1, size / 100);
  // A wheel set to scroll by pages scrolls one page a notch.
  if (lines > 100) {
    lines = 1;
    step = std::max(1, size / 10);
  }
  rest += delta * static_cast<int>(std::max<UINT>(lines, 1));
  const int steps = rest / WHEEL_DELTA;
  rest -= steps * WHEEL_DELTA;
  if (steps == 0) return;
  // The wheel rolled up (or tilted left) shows what is above (or left).
  if (bar == SB_HORZ)
    ScrollBy(SB_HORZ, scroll_.x + steps * step, true);
  else
    ScrollBy(SB_VERT, scroll_.y - steps * step, true);
}

void CDocumentPageBoardView::OnScrollKey(UINT key) {
  const bool control = GetKeyState(VK_CONTROL) < 0;
  switch (key) {
    case VK_UP:
      OnScroll(SB_VERT, SB_LINEUP);
      break;
    case VK_DOWN:
      OnScroll(SB_VERT, SB_LINEDOWN);
      break;
    case VK_LEFT:
      OnScroll(SB_HORZ, control ? SB_PAGEUP : SB_LINEUP);
      break;
    case VK_RIGHT:
      OnScroll(SB_HORZ, control ? SB_PAGEDOWN : SB_LINEDOWN);
      break;
    case VK_PRIOR:
      OnScroll(control ? SB_HORZ : SB_VERT, SB_PAGEUP);
      break;
    case VK_NEXT:
      OnScroll(control ? SB_HORZ : SB_VERT, SB_PAGEDOWN);
      break;
    case VK_HOME:
      if (control) OnScroll(SB_HORZ, SB_TOP);
      OnScroll(SB_VERT, SB_TOP);
      break;
    case VK_END:
      if (control) OnScroll(SB_HORZ, SB_BOTTOM);
      OnScroll(SB_VERT, SB_BOTTOM);
      break;
    default:
      break;
  }
}

void CDocumentPageBoardView::ScrollToPosition(int x, int y) {
  ScrollBy(SB_HORZ, ToShown(x), false);
  ScrollBy(SB_VERT, ToShown(y), false);
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void CDocumentPageBoardView::Redraw() {
  if (textBox_.Window()) {
    ShowWindow(textBox_.Window(), SW_HIDE);
    SetWindowTextW(textBox_.Window(), u"");
  }
  pointerX_ = pointerY_ = -1;
  ownTexts_.clear();
  if (boardDC_) BitBlt(boardDC_, 0, 0, boardWidth_, boardHeight_, pageDC_, 0, 0, SRCCOPY);
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void CDocumentPageBoardView::SetTool(int tool) {
  if (tool_ == BOARD_TOOL_TEXT) FinishTextInput(false);
  previousTool_ = tool_;
  tool_ = static_cast<int16_t>(tool & 0xFFFF);
}

void CDocumentPageBoardView::SetColor(uint32_t colour) {
  if (tool_ == BOARD_TOOL_PEN || tool_ == BOARD_TOOL_LINE || tool_ == BOARD_TOOL_AXIS_LINE)
    penColour_ = colour;
  else if (tool_ == BOARD_TOOL_TEXT)
    textBox_.m_textColour = colour;
}

void CDocumentPageBoardView::SetViewOnly(bool viewOnly) {
  viewOnly_ = viewOnly;
  if (viewOnly && tool_ == BOARD_TOOL_TEXT) FinishTextInput(true);
}

RECT CDocumentPageBoardView::BoxRectInView() const {
  RECT r{};
  if (!textBox_.Window()) return r;
  GetWindowRect(textBox_.Window(), &r);
  POINT pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
  MapWindowPoints(nullptr, hwnd_, pts, 2);
  return {pts[0].x, pts[0].y, pts[1].x, pts[1].y};
}

void CDocumentPageBoardView::FinishTextInput(bool discard) {
  HWND box = textBox_.Window();
  if (!box) return;
  const std::u16string text = discard ? std::u16string() : textBox_.Text();
  RECT r = BoxRectInView();
  if (!text.empty()) {
    OffsetRect(&r, scroll_.x, scroll_.y);
    HideCaret(box);
    // the text keeps the size it was typed at on the shown page
    const int16_t height = static_cast<int16_t>(ToBoard(textBox_.m_fontHeight));
    DrawText(textBox_.m_textColour, textBox_.m_faceName, height, ToBoard(r.left), ToBoard(r.top), ToBoard(r.right),
             ToBoard(r.bottom), text, 1);
    ShowCaret(box);
  }
  ShowWindow(box, SW_HIDE);
  SetWindowTextW(box, u"");
  RECT frame;
  tracker_->GetFrameRect(&frame);
  if (hwnd_) InvalidateRect(hwnd_, &frame, TRUE);
}

LRESULT CDocumentPageBoardView::OnSetCursor(WPARAM wParam, LPARAM lParam) {
  if (viewOnly_ || LOWORD(lParam) != HTCLIENT) return 0;
  HWND box = textBox_.Window();
  const bool boxOpen = box && IsWindowVisible(box);
  if (boxOpen && reinterpret_cast<HWND>(wParam) == box) return 0;
  if (boxOpen && tracker_->ApplyCursor(hwnd_, HTCLIENT)) return 1;
  HCURSOR c = ToolCursor(tool_);
  if (c) SetCursor(c);
  return 1;
}

void CDocumentPageBoardView::OnLButtonDown(WPARAM, int x, int y) {
  if (viewOnly_) return;
  // The parent's class cursor is left alone: other windows share that class.
  buttonDown_ = true;
  anchorX_ = x + scroll_.x;
  anchorY_ = y + scroll_.y;
  switch (tool_) {
    case BOARD_TOOL_ERASER:
      SetCapture(hwnd_);
      Erase(1, ToBoard(anchorX_), ToBoard(anchorY_), 0, 0);
      break;
    case BOARD_TOOL_TEXT:
      TextPress(x, y);
      break;
    case BOARD_TOOL_PEN:
    case BOARD_TOOL_LINE:
    case BOARD_TOOL_AXIS_LINE:
      bandEndX_ = anchorX_;
      bandEndY_ = anchorY_;
      SetCapture(hwnd_);
      break;
    default:
      break;
  }
}

void CDocumentPageBoardView::OnMouseMove(WPARAM wParam, int x, int y) {
  if (viewOnly_ || !buttonDown_ || !(wParam & MK_LBUTTON) || !EnsureBitmaps()) return;
  int px = x + scroll_.x, py = y + scroll_.y;
  const bool shift = (wParam & MK_SHIFT) != 0;
  const int tool = (tool_ == BOARD_TOOL_PEN && shift) ? BOARD_TOOL_AXIS_LINE : tool_;
  switch (tool) {
    case BOARD_TOOL_PEN:
      SetCursor(ToolCursor(BOARD_TOOL_PEN));
      // A move that did not move (the X server repeats the point at a
      // release) would send a segment that draws nothing.
      if (px == anchorX_ && py == anchorY_) break;
      DrawLine(transparent_, penColour_, penWidth_, ToBoard(anchorX_), ToBoard(anchorY_), ToBoard(px), ToBoard(py), 1,
               1);
      anchorX_ = px;
      anchorY_ = py;
      break;
    case BOARD_TOOL_ERASER:
      if (eraserCursor_) SetCursor(eraserCursor_);
      Erase(1, ToBoard(px), ToBoard(py), 0, 0);
      break;
    case BOARD_TOOL_LINE:
    case BOARD_TOOL_AXIS_LINE: {
      if (tool == BOARD_TOOL_AXIS_LINE || shift) ApplyAxisRule(anchorX_, anchorY_, &px, &py);
      SetCursor(LoadCursorW(nullptr, IDC_CROSS));
      const int w = penWidth_;
      const int left = std::min(anchorX_, bandEndX_) - w, top = std::min(anchorY_, bandEndY_) - w;
      HDC hdc = GetDC(hwnd_);
      BitBlt(hdc, left - scroll_.x, top - scroll_.y, std::abs(anchorX_ - bandEndX_) + 2 * w,
             std::abs(anchorY_ - bandEndY_) + 2 * w, boardDC_, left, top, SRCCOPY);
      ReleaseDC(hwnd_, hdc);
      DrawLine(transparent_, penColour_, penWidth_, ToBoard(anchorX_), ToBoard(anchorY_), ToBoard(px), ToBoard(py), 0,
               0);
      bandEndX_ = px;
      bandEndY_ = py;
      break;
    }
    default:
      break;
  }
}

void CDocumentPageBoardView::OnLButtonUp(WPARAM wParam, int x, int y) {
  if (viewOnly_ || !buttonDown_) return;
  buttonDown_ = false;
  int px = x + scroll_.x, py = y + scroll_.y;
  const bool shift = (wParam & MK_SHIFT) != 0;
  const int tool = (tool_ == BOARD_TOOL_PEN && shift) ? BOARD_TOOL_AXIS_LINE : tool_;
  switch (tool) {
    case BOARD_TOOL_PEN:
    case BOARD_TOOL_ERASER:
      ReleaseCapture();
      break;
    case BOARD_TOOL_LINE:
    case BOARD_TOOL_AXIS_LINE:
      ReleaseCapture();
      if (tool == BOARD_TOOL_AXIS_LINE || shift) ApplyAxisRule(anchorX_, anchorY_, &px, &py);
      DrawLine(transparent_, penColour_, penWidth_, ToBoard(anchorX_), ToBoard(anchorY_), ToBoard(px), ToBoard(py), 1,
               1);
      break;
    case BOARD_TOOL_PICKER:
      PickColour(px, py);
      break;
    case BOARD_TOOL_POINTER:
      ShowCursor(ToBoard(px), ToBoard(py), 1);
      break;
    case BOARD_TOOL_MARK:
      DrawMark(ToBoard(px), ToBoard(py), 1);
      break;
    default:
      break;
  }
}

void CDocumentPageBoardView::PickColour(int x, int y) {
  const COLORREF colour = EnsureBitmaps() ? GetPixel(boardDC_, x, y) : RGB(255, 255, 255);
  if (previousTool_ == BOARD_TOOL_PEN || previousTool_ == BOARD_TOOL_LINE || previousTool_ == BOARD_TOOL_AXIS_LINE)
    penColour_ = colour;
  else if (previousTool_ == BOARD_TOOL_TEXT)
    textBox_.m_textColour = colour;
  std::swap(previousTool_, tool_);
  if (notifyWindow_) PostMessageW(notifyWindow_, notifyMessage_, 5, tool_);
}

void CDocumentPageBoardView::TextPress(int x, int y) {
  HWND box = textBox_.Window();
  if (!box) return;
  textWasVisible_ = IsWindowVisible(box) != FALSE;
  textPress_ = {x, y};
  textBox_.ApplyFont();
  if (!textWasVisible_) {
    MoveWindow(box, x, y, 15 * textBox_.m_fontHeight, 3 * textBox_.m_fontHeight, TRUE);
    ShowWindow(box, SW_SHOW);
    tracker_->m_rect = BoxRectInView();
  }
  textBox_.ApplyFont();
  tracker_->GetFrameRect(&textOldFrame_);
  if (!tracker_->BeginDrag(hwnd_, x, y, false)) TextDragEnded(false);
}

void CDocumentPageBoardView::TextDragEnded(bool changed) {
  buttonDown_ = false;
  HWND box = textBox_.Window();
  if (!box) return;
  if (!changed && textWasVisible_) {
    const RECT inBox = BoxRectInView();
    if (!PtInRect(&inBox, textPress_)) {
      FinishTextInput(false);
      return;
    }
  }
  RECT frame;
  tracker_->GetFrameRect(&frame);
  InvalidateRect(hwnd_, &frame, FALSE);
  if (changed) {
    InvalidateRect(hwnd_, &textOldFrame_, TRUE);
    const RECT& r = tracker_->m_rect;
    MoveWindow(box, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  SetFocus(box);
}

}  // namespace PageBoardView
