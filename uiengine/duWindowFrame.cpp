// The skinned window as its host's painter and frame: double-buffered
// painting with ancestor clipping and translucent plugins, window shape,
// opacity and colour key, size limits, layout on size changes, border sizing
// and the caption band. The host has no frame of its own; the skin draws it.
#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/Thread.h"
#include "platform/gui/Window.h"
#include "uiengine/duGdi.h"
#include "uiengine/controls/duStatic.h"
#include "uiengine/duItemBase.h"
#include "uiengine/duRgn.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"
#include "platform/gui/Monitors.h"

namespace {

// The one procedure of every skinned host: it finds the host's window and
// lets it handle the message.
LRESULT SkinSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  duWindowManager* manager = duWindowManager::Instance();
  duWindow* window = manager != nullptr ? manager->duGetWindow(hwnd) : nullptr;
  if (window == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return window->WindowProc(hwnd, message, wParam, lParam);
}

// Whole-frame buffers of the sizes painted last on this thread.
struct FrameBuffers {
  struct Buffer {
    SIZE size{};
    HBITMAP bitmap = nullptr;
    void* bits = nullptr;
  };
  static constexpr size_t kKept = 3;
  std::deque<Buffer> buffers;  // most recently used first
  bool busy = false;

  ~FrameBuffers() {
    for (auto& b : buffers) DeleteObject(b.bitmap);
  }
  // A cleared buffer of this size, kept for the next paint.
  HBITMAP Take(int width, int height, void** bits) {
    for (auto it = buffers.begin(); it != buffers.end(); ++it) {
      if (it->size.cx != width || it->size.cy != height) continue;
      Buffer b = *it;
      buffers.erase(it);
      buffers.push_front(b);
      std::memset(b.bits, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
      *bits = b.bits;
      return b.bitmap;
    }
    Buffer b;
    b.bitmap = CreateDIBSection32(width, height, &b.bits);
    if (b.bitmap == nullptr) return nullptr;
    b.size = SIZE{width, height};
    buffers.push_front(b);
    if (buffers.size() > kKept) {
      DeleteObject(buffers.back().bitmap);
      buffers.pop_back();
    }
    *bits = b.bits;
    return b.bitmap;
  }
};

FrameBuffers& ThreadFrameBuffers() { return platform::thread_owned<FrameBuffers>(); }

bool Overlaps(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Within(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Whether the plugin or one of its ancestors crosses its own parent's edge;
// if so, `visibleRect` is what all of them leave of it (possibly empty).
bool NeedsClipping(duPlugin* plugin, RECT* visibleRect) {
  RECT own;
  plugin->GetRect(&own);
  RECT v = own;
  bool clip = false, empty = false;
  for (duPlugin* p = plugin; p->GetParent() != nullptr; p = p->GetParent()) {
    RECT r, parent;
    p->GetRect(&r);
    p->GetParent()->GetRect(&parent);
    if (!Within(r, parent)) clip = true;
    if (!Overlaps(r, parent)) empty = true;
    if (!IntersectRect(&v, &v, &parent)) empty = true;
  }
  if (empty) SetRectEmpty(&v);
  *visibleRect = v;
  return clip;
}

}  // namespace

void duWindow::Subclass() {
  HWND host = hwnd();
  if (host == nullptr || previousProc_ != nullptr) return;
  previousProc_ =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(host, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&SkinSubclassProc)));
}

void duWindow::Unsubclass() {
  HWND host = hwnd();
  if (host == nullptr || previousProc_ == nullptr) return;
  if (IsWindow(host) && GetWindowLongPtrW(host, GWL_WNDPROC) == reinterpret_cast<LONG_PTR>(&SkinSubclassProc))
    SetWindowLongPtrW(host, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
  previousProc_ = nullptr;
}

int duWindow::alpha() { return duPlugin::alpha(); }

duCtrlBase* duWindow::alpha(int value) {
  // Applies the opacity to the host without storing it: the template's
  // alpha stays what the window reports.
  HWND host = hwnd();
  if (host == nullptr) return this;
  SetWindowLongPtrW(host, GWL_EXSTYLE, GetWindowLongPtrW(host, GWL_EXSTYLE) | WS_EX_LAYERED);
  COLORREF key = 0;
  BYTE old = 0;
  DWORD flags = 0;
  GetLayeredWindowAttributes(host, &key, &old, &flags);
  SetLayeredWindowAttributes(host, key, static_cast<BYTE>(value & 0xFF), flags | LWA_ALPHA);
  return this;
}

BOOL duWindow::maskcolor(COLORREF colour) {
  HWND host = hwnd();
  if (host == nullptr) return 0;
  const LONG_PTR ex = GetWindowLongPtrW(host, GWL_EXSTYLE);
  if ((ex & WS_EX_LAYERED) == 0) SetWindowLongPtrW(host, GWL_EXSTYLE, ex | WS_EX_LAYERED);
  return SetLayeredWindowAttributes(host, colour, 0, LWA_COLORKEY);
}

BOOL duWindow::maskcolor(COLORREF* out) {
  HWND host = hwnd();
  if (host == nullptr || (GetWindowLongPtrW(host, GWL_EXSTYLE) & WS_EX_LAYERED) == 0) return 0;
  COLORREF key = 0;
  BYTE a = 0;
  DWORD flags = 0;
  const BOOL ok = GetLayeredWindowAttributes(host, &key, &a, &flags);
  if (ok && out != nullptr) *out = key;
  return ok;
}

BOOL duWindow::SetPluginsAlpha(duPlugin* root, unsigned alphaValue, duPlugin** exclude, int excludeCount) {
  if (root == nullptr || alphaValue > 255) return 0;
  std::deque<duPlugin*> queue{root};
  while (!queue.empty()) {
    duPlugin* p = queue.front();
    queue.pop_front();
    bool skipped = false;
    for (int i = 0; exclude != nullptr && i < excludeCount; ++i) skipped = skipped || exclude[i] == p;
    if (!skipped) p->alpha(static_cast<int>(alphaValue));
    for (duPlugin* c = p->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) queue.push_back(c);
  }
  return 1;
}

void duWindow::DrawClipped(duPlugin* plugin, HDC frame, const RECT& visibleRect, POINT origin) {
  if (IsRectEmpty(&visibleRect)) return;
  RECT t;
  plugin->GetRect(&t);
  const int w = t.right - t.left, h = t.bottom - t.top;
  if (w <= 0 || h <= 0) return;
  HDC scratch = CreateCompatibleDC(frame);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection32(w, h, &bits);
  if (scratch != nullptr && bitmap != nullptr) {
    HGDIOBJ old = SelectObject(scratch, bitmap);
    BitBlt(scratch, 0, 0, w, h, frame, t.left - origin.x, t.top - origin.y, SRCCOPY);
    plugin->DrawObject(scratch, &t, bits);
    RECT v = visibleRect;
    OffsetRect(&v, -origin.x, -origin.y);
    OffsetRect(&t, -origin.x, -origin.y);
    const int a = plugin->alpha();
    if (a == 255) {
      BitBlt(frame, v.left, v.top, v.right - v.left, v.bottom - v.top, scratch, v.left - t.left, v.top - t.top,
             SRCCOPY);
    } else {
      BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(a & 0xFF), 0};
      AlphaBlend(frame, v.left, v.top, v.right - v.left, v.bottom - v.top, scratch, v.left - t.left, v.top - t.top,
                 v.right - v.left, v.bottom - v.top, blend);
    }
    SelectObject(scratch, old);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (scratch != nullptr) DeleteDC(scratch);
}

void duWindow::PaintFrame(HDC hdc, const RECT* only) {
  HWND host = hwnd();
  if (hdc == nullptr || host == nullptr) return;
  RECT window;
  GetWindowRect(host, &window);
  RECT area{0, 0, window.right - window.left, window.bottom - window.top};
  if (only != nullptr) {
    RECT part;
    if (!IntersectRect(&part, &area, only)) return;
    if (!EqualRect(&part, &area)) {
      // A caption or a row changed: what lies under it is drawn, not the
      // whole window.
      duWindowManager* manager = duWindowManager::Instance();
      if (manager != nullptr) manager->duGlobalLock();
      PaintPart(hdc, part);
      if (manager != nullptr) manager->duReleaseLock();
      return;
    }
  }
  ++framePaints_;
  duWindowManager* manager = duWindowManager::Instance();
  if (manager != nullptr) manager->duGlobalLock();
  HDC memory = area.right > 0 && area.bottom > 0 ? CreateCompatibleDC(hdc) : nullptr;
  void* bits = nullptr;
  // The frame is drawn into a buffer of the window's size kept from an
  // earlier paint and cleared, as a new one would be: a window-sized
  // allocation per paint costs more than many of its plugins, and first
  // touching fresh pages more than drawing into them. The buffers are the
  // thread's, shared by its windows, so a window opened again (a classroom
  // entered again) paints into warm memory. A paint inside a paint gets a
  // buffer of its own.
  HBITMAP bitmap = nullptr;
  FrameBuffers& kept = ThreadFrameBuffers();
  const bool shared = memory != nullptr && !kept.busy;
  if (shared) {
    bitmap = kept.Take(area.right, area.bottom, &bits);
  } else if (memory != nullptr) {
    bitmap = CreateDIBSection32(area.right, area.bottom, &bits);
  }
  if (memory != nullptr && bitmap != nullptr) {
    if (shared) kept.busy = true;
    HGDIOBJ old = SelectObject(memory, bitmap);
    PaintArea(memory, area, bits);
    ClipChildWindows(hdc, area);
    BitBlt(hdc, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
    SelectClipRgn(hdc, nullptr);
    GdiFlush();
    SelectObject(memory, old);
    if (shared) kept.busy = false;
  }
  if (bitmap != nullptr && !shared) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  if (manager != nullptr) manager->duReleaseLock();
}

void duWindow::PaintPart(HDC hdc, const RECT& part) {
  ++partPaints_;
  const int w = part.right - part.left, h = part.bottom - part.top;
  HDC memory = CreateCompatibleDC(hdc);
  void* bits = nullptr;
  HBITMAP bitmap = memory != nullptr ? CreateDIBSection32(w, h, &bits) : nullptr;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    PaintArea(memory, part, bits);
    ClipChildWindows(hdc, part);
    BitBlt(hdc, part.left, part.top, w, h, memory, 0, 0, SRCCOPY);
    SelectClipRgn(hdc, nullptr);
    GdiFlush();
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  if (memory != nullptr) DeleteDC(memory);
}

void duWindow::PaintArea(HDC hdc, const RECT& area, void* bits) {
  const POINT origin{area.left, area.top};
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) {
    duPlugin* p = *it;
    if (p == nullptr || p->visible() == 0) continue;
    RECT v, own;
    p->GetRect(&own);
    const bool clipped = NeedsClipping(p, &v);
    // (a plugin without a size of its own may still draw: it is left to it)
    if (!IsRectEmpty(&own) && !Overlaps(clipped ? v : own, area)) continue;
    if (clipped)
      DrawClipped(p, hdc, v, origin);
    else if (p->alpha() == 255)
      p->DrawObject(hdc, &area, bits);
    else
      DrawClipped(p, hdc, own, origin);
  }
  if (focusCue_) DrawFocusCue(hdc, area);
}

void duWindow::DrawFocusCue(HDC hdc, const RECT& area) {
  duPlugin* p = focus_.Get();
  if (p == nullptr || !IsTabStop(p)) return;
  RECT r;
  p->GetRect(&r);
  // A ring in the skin's accent blue just outside the control, where no
  // state of the control's own drawing reaches.
  InflateRect(&r, 2, 2);
  if (!Overlaps(r, area)) return;
  OffsetRect(&r, -area.left, -area.top);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(47, 128, 209));
  HGDIOBJ oldPen = SelectObject(hdc, pen);
  HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
  Rectangle(hdc, r.left, r.top, r.right, r.bottom);
  SelectObject(hdc, oldBrush);
  SelectObject(hdc, oldPen);
  DeleteObject(pen);
}

void duWindow::ClipChildWindows(HDC hdc, const RECT& area) {
  HWND host = hwnd();
  RECT window;
  GetWindowRect(host, &window);
  HRGN clip = CreateRectRgn(area.left, area.top, area.right, area.bottom);
  for (HWND child = GetWindow(host, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (::GetParent(child) != host || !IsWindowVisible(child)) continue;
    RECT c;
    GetWindowRect(child, &c);
    HRGN cut = CreateRectRgn(c.left - window.left, c.top - window.top, c.right - window.left, c.bottom - window.top);
    CombineRgn(clip, clip, cut, RGN_XOR);
    DeleteObject(cut);
  }
  SelectClipRgn(hdc, clip);
  DeleteObject(clip);
}

LRESULT duWindow::OnPaintMessage(HWND host, WPARAM wParam) {
  if (wParam != 0) {
    PaintFrame(reinterpret_cast<HDC>(wParam));
    return 0;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(host, &ps);
  PaintFrame(dc, &ps.rcPaint);
  EndPaint(host, &ps);
  return 0;
}

BOOL duWindow::ApplyRegion(const RECT* rect) {
  if (rect == nullptr) return 0;
  if (rgn_[0] == 0) return 1;
  auto* region = static_cast<duRgn*>(GetResObj(rgn_, DU_RES_RGN));
  HRGN shape = region != nullptr ? region->GetHRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
  if (shape != nullptr && SetWindowRgn(hwnd(), shape, TRUE) == 0) DeleteObject(shape);
  return 1;
}

void duWindow::OnGetMinMaxInfo(MINMAXINFO* info) {
  if (info == nullptr) return;
  const RECT work = MonitorOfWindow(hwnd()).work;
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  // The skin's smallest size, as far as the work area holds it: a window
  // that may not be smaller than the screen a panel leaves could neither
  // fit nor be maximised there.
  info->ptMinTrackSize = POINT{workWidth > 0 ? std::min(minWidth_, workWidth) : minWidth_,
                               workHeight > 0 ? std::min(minHeight_, workHeight) : minHeight_};
  // 0 means no limit of the skin's own: the work area alone decides.
  const int w = maxWidth_ > 0 && maxWidth_ < workWidth ? maxWidth_ : workWidth;
  const int h = maxHeight_ > 0 && maxHeight_ < workHeight ? maxHeight_ : workHeight;
  info->ptMaxSize = POINT{w, h};
  info->ptMaxTrackSize = POINT{w, h};
}

void duWindow::LayOut(int width, int height) {
  pos_width(width);
  pos_height(height);
  RECT r{0, 0, width, height};
  SetRect(&r);
  Resize(nullptr);
  ApplyRegion(&r);
}

LRESULT duWindow::HitTest(LPARAM lParam) {
  HWND host = hwnd();
  if (IsZoomed(host)) return HTCLIENT;
  lastHit_ = static_cast<int>(HTCLIENT);
  if (borderSize_ == 0) return HTCLIENT;
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(host, &p);
  RECT c;
  GetClientRect(host, &c);
  const int s = borderSize_;
  const RECT leftStrip{c.left, c.top, s, c.bottom}, topStrip{c.left, c.top, c.right, s},
      rightStrip{c.right - s, c.top, c.right, c.bottom}, bottomStrip{c.left, c.bottom - s, c.right, c.bottom};
  const bool l = PtInRect(&leftStrip, p), t = PtInRect(&topStrip, p), r = PtInRect(&rightStrip, p),
             b = PtInRect(&bottomStrip, p);
  LRESULT code = HTCLIENT;
  if (t && l)
    code = HTTOPLEFT;
  else if (t && r)
    code = HTTOPRIGHT;
  else if (b && l)
    code = HTBOTTOMLEFT;
  else if (b && r)
    code = HTBOTTOMRIGHT;
  else if (t)
    code = HTTOP;
  else if (l)
    code = HTLEFT;
  else if (r)
    code = HTRIGHT;
  else if (b)
    code = HTBOTTOM;
  lastHit_ = static_cast<int>(code);
  return code;
}

LRESULT duWindow::OnSetCursorMessage(HWND host, UINT message, WPARAM wParam, LPARAM lParam) {
  LPCWSTR shape = nullptr;
  switch (static_cast<LRESULT>(static_cast<short>(LOWORD(lParam)))) {
    case HTLEFT:
    case HTRIGHT:
      shape = IDC_SIZEWE;
      break;
    case HTTOP:
    case HTBOTTOM:
      shape = IDC_SIZENS;
      break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
      shape = IDC_SIZENWSE;
      break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
      shape = IDC_SIZENESW;
      break;
    default:
      return DefWindowProcW(host, message, wParam, lParam);
  }
  ::SetCursor(LoadCursorW(nullptr, shape));
  return 1;
}

namespace {

// A title text or a banner stretched over the caption band answers no click
// of its own: pressing it is pressing the caption. A static that shows a
// cursor of its own is one the user is meant to click.
bool PartOfCaption(duWindow* window, duPlugin* hot) {
  if (hot == nullptr) return false;
  if (hot == window) return true;
  const char16_t* cursor = hot->cursor();
  return dynamic_cast<duStatic*>(hot) != nullptr && (cursor == nullptr || cursor[0] == 0);
}

}  // namespace

bool duWindow::InCaption(POINT client) {
  if (captionHeight_ == -1 || !PartOfCaption(this, hot_.Get()) || lastHit_ != static_cast<int>(HTCLIENT)) return false;
  RECT band;
  GetRect(&band);
  band.bottom = band.top + captionHeight_;
  return PtInRect(&band, client) != 0;
}

void duWindow::CaptionDrag(POINT client) {
  HWND host = hwnd();
  if (!InCaption(client) || IsZoomed(host)) return;
  POINT screen = client;
  ClientToScreen(host, &screen);
  // The drag shows the window as it moves; the user's own setting for that
  // is read but never changed.
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &savedDragFullWindows_, 0);
  if (::GetCapture() == host) ::ReleaseCapture();
  SendMessageW(host, WM_SYSCOMMAND, SC_MOVE | 9, MAKELPARAM(screen.x, screen.y));
}

void duWindow::CaptionDoubleClick(POINT client) {
  HWND host = hwnd();
  if (dbClickMaximize_ == 0 || !InCaption(client)) return;
  if (IsZoomed(host))
    SendMessageW(host, WM_SYSCOMMAND, SC_RESTORE, 0);
  else if (!IsIconic(host))
    SendMessageW(host, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
}
