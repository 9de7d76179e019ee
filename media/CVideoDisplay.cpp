/*
 * Shows one video stream in a child window. A pushing thread copies each frame into a free buffer
 * of a five-buffer pool, queues it as filled, and keeps at most one notice waiting in the window's
 * queue. On that notice, the window's thread drains the filled queue, keeps only the newest frame
 * as its picture and repaints it stretched over the client area. CFrameBufferPool hands buffers
 * out under one mutex. A stopped pool gives nothing out and takes nothing back.
 */
#include "media/CVideoDisplay.h"
#include "media/MediaLog.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <chrono>
#include <cstring>

namespace {

constexpr UINT kFrameArrived = WM_APP + 0x164;
const char16_t* const kClassName = u"LumoraVideoWindow";

}  // namespace

// Every buffer starts zeroed at the full picture size and on the free list. buffers_ is sized only
// here, so the Buffer pointers held in the lists stay valid.
CFrameBufferPool::CFrameBufferPool(uint32_t bufferSize) : buffers_(kBuffers), size_(bufferSize) {
  for (auto& b : buffers_) {
    b.data.assign(bufferSize, 0);
    free_.push_back(&b);
  }
}

CFrameBufferPool::~CFrameBufferPool() { Stop(); }

void CFrameBufferPool::Stop() {
  std::lock_guard<std::mutex> l(lock_);
  stop_ = true;
  filled_.notify_all();
}

CFrameBufferPool::Buffer* CFrameBufferPool::GetFree() {
  std::lock_guard<std::mutex> l(lock_);
  // After Stop, or while all five buffers are out, no buffer is given and the caller drops its
  // frame.
  if (stop_ || free_.empty()) return nullptr;
  Buffer* b = free_.front();
  free_.pop_front();
  ++b->refs;
  return b;
}

void CFrameBufferPool::PutFilled(Buffer* buffer) {
  std::lock_guard<std::mutex> l(lock_);
  if (stop_ || !buffer) return;
  filledList_.push_back(buffer);
  filled_.notify_one();
}

CFrameBufferPool::Buffer* CFrameBufferPool::WaitFilled(int timeoutMs) {
  std::unique_lock<std::mutex> l(lock_);
  filled_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return stop_ || !filledList_.empty(); });
  if (stop_ || filledList_.empty()) return nullptr;
  Buffer* b = filledList_.front();
  filledList_.pop_front();
  return b;
}

void CFrameBufferPool::ReleaseBuffer(Buffer* buffer) {
  std::lock_guard<std::mutex> l(lock_);
  // A buffer goes back to the free list only when its last reference is released, and never once
  // the pool is stopped.
  if (!buffer || --buffer->refs > 0) return;
  buffer->refs = 0;
  if (!stop_) free_.push_back(buffer);
}

BITMAPINFOHEADER VideoFormatHeader(int formatCode, int width, int height) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  const uint32_t w = uint32_t(width > 0 ? width : 0), ht = uint32_t(height > 0 ? height : 0);
  if (formatCode == 1) {
    h.biCompression = BI_I420;
    h.biBitCount = 12;
    // For 320x240 this is 76800 luma bytes plus half again for the two quarter-size chroma planes:
    // 115200.
    h.biSizeImage = w * ht * 3 / 2;
  } else if (formatCode == 6) {
    h.biCompression = BI_YUY2;
    h.biBitCount = 16;
    h.biSizeImage = w * ht * 2;
  } else if (formatCode == 0) {
    h.biCompression = BI_RGB;
    h.biBitCount = 24;
    // RGB rows are padded to a multiple of four bytes: width 175 gives 525, rounded up to 528,
    // times the height.
    h.biSizeImage = ((w * 3 + 3) & ~3u) * ht;
  }
  // Other codes leave biSizeImage at 0, which BuildGraph refuses.
  return h;
}

CDSVideoShowWnd::CDSVideoShowWnd(HWND parent, int formatCode, int width, int height, const RECT& rect)
    : parent_(parent), header_(VideoFormatHeader(formatCode, width, height)), rect_(rect) {
  pool_ = std::make_unique<CFrameBufferPool>(header_.biSizeImage);
}

CDSVideoShowWnd::~CDSVideoShowWnd() { Teardown(); }

bool CDSVideoShowWnd::BuildGraph() {
  if (state_ == 1) return true;
  if (!parent_ || !IsWindow(parent_) || header_.biSizeImage == 0) {
    LOG4CPLUS_WARN(MediaLog(), "video window not built: no parent window or no picture format");
    return false;
  }
  WNDCLASSEXW wc;
  wc.lpfnWndProc = &CDSVideoShowWnd::WndProc;
  wc.lpszClassName = kClassName;
  platform::RegisterClassOnce(wc);
  window_ = CreateWindowExW(0, kClassName, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect_.left, rect_.top,
                            rect_.right - rect_.left, rect_.bottom - rect_.top, parent_, nullptr, nullptr, nullptr);
  if (!window_) {
    LOG4CPLUS_WARN(MediaLog(), "video window could not be created");
    return false;
  }
  // Until this pointer is stored, messages sent during creation reach WndProc with no object, so
  // nothing is delivered or painted.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  state_ = 1;
  return true;
}

bool CDSVideoShowWnd::RunGraph() {
  if (state_ != 1) return false;
  InvalidateRect(window_, nullptr, FALSE);
  return true;
}

void CDSVideoShowWnd::PushFrame(const uint8_t* bytes, uint32_t length) {
  if (!pool_ || !bytes) return;
  CFrameBufferPool::Buffer* b = pool_->GetFree();
  if (!b) return;  // the window is behind: this frame is dropped
  // A longer frame is cut to the buffer. A shorter one leaves a length under biSizeImage, which
  // Paint will not draw, and the window shows black.
  uint32_t n = std::min<uint32_t>(length, uint32_t(b->data.size()));
  std::memcpy(b->data.data(), bytes, n);
  b->length = n;
  pool_->PutFilled(b);
  // Posting never waits for the window's thread. One notice waits at a
  // time: the window takes every frame there is when it comes to it, and a
  // notice for each frame would keep its thread's queue full of paints, with
  // everything else waiting behind them.
  if (window_ && !framePosted_.exchange(true) && !PostMessageW(window_, kFrameArrived, 0, 0)) framePosted_.store(false);
}

void CDSVideoShowWnd::Deliver() {
  if (!pool_) return;
  // Before the frames are taken: one pushed after this is told again.
  framePosted_.store(false);
  CFrameBufferPool::Buffer* newest = nullptr;
  // WaitFilled(0) never blocks. Each older frame is released when a newer one replaces it: with A,
  // B and C waiting, A and B go back to the free list and only C is copied.
  while (CFrameBufferPool::Buffer* b = pool_->WaitFilled(0)) {
    if (newest) pool_->ReleaseBuffer(newest);
    newest = b;
  }
  if (!newest) return;
  {
    std::lock_guard<std::mutex> l(pictureLock_);
    // Copying lets the buffer return to the pool at once, while Paint reads picture_ under its own
    // lock.
    picture_.assign(newest->data.begin(), newest->data.begin() + newest->length);
    ++shown_;
  }
  pool_->ReleaseBuffer(newest);
  if (window_) {
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
  }
}

void CDSVideoShowWnd::Paint(HDC dc) {
  RECT rc;
  GetClientRect(window_, &rc);
  std::lock_guard<std::mutex> l(pictureLock_);
  BITMAPINFO bi{};
  bi.bmiHeader = header_;
  // A picture shorter than the format needs, or a failed stretch, fills the whole client area
  // black instead of leaving old pixels.
  if (picture_.size() < header_.biSizeImage ||
      !StretchDIBitsChecked(dc, 0, 0, rc.right, rc.bottom, 0, 0, header_.biWidth, header_.biHeight, picture_.data(),
                            picture_.size(), &bi, SRCCOPY)) {
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc, &rc, black);
    DeleteObject(black);
  }
}

LRESULT CDSVideoShowWnd::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // This is null before BuildGraph stores the object and after Teardown clears it. Frame notices
  // and paints are then not passed on.
  auto* self = reinterpret_cast<CDSVideoShowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case kFrameArrived:
      if (self) self->Deliver();
      return 0;
    case WM_ERASEBKGND:
      // The background is not erased because Paint covers the whole client area with the picture
      // or with black, so erasing first would only flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (self) self->Paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void CDSVideoShowWnd::Move(const RECT& rect) {
  // The rectangle is kept even with no window, so a later BuildGraph creates the window there.
  rect_ = rect;
  if (window_) {
    SetWindowPos(window_, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
}

void CDSVideoShowWnd::Teardown() {
  if (state_ != 1) {
    if (pool_) pool_->Stop();
    return;
  }
  state_ = 0;
  if (window_) {
    // The pointer is cleared before destroying, so messages sent during destruction reach no
    // object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    window_ = nullptr;
  }
  if (pool_) pool_->Stop();
}

void CVideoDisplay::Create(HWND parent, int formatCode, int width, int height, int left, int top, int right,
                           int bottom) {
  wnd_ = std::make_unique<CDSVideoShowWnd>(parent, formatCode, width, height, RECT{left, top, right, bottom});
}

bool CVideoDisplay::Start() { return wnd_ && wnd_->BuildGraph() && wnd_->RunGraph(); }

void CVideoDisplay::Stop() {
  if (wnd_) wnd_->Teardown();
}

void CVideoDisplay::PushFrame(const uint8_t* bytes, uint32_t length) {
  // Frames pushed before Start has built the window are dropped here instead of filling the pool.
  if (wnd_ && wnd_->Built()) wnd_->PushFrame(bytes, length);
}

void CVideoDisplay::Move(int left, int top, int right, int bottom) {
  if (wnd_) wnd_->Move(RECT{left, top, right, bottom});
}

void CVideoDisplay::Destroy() { wnd_.reset(); }
