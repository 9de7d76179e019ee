#pragma once
// One participant's video drawn in a child window of the owner's window.
// Frames pushed on the stream manager's render thread are copied into a pool
// of five buffers; the window takes the newest filled one on its own thread
// and draws it stretched over its client area (I420, YUY2 or bottom-up
// RGB24). A push that finds no free buffer drops the frame, so the render
// thread never waits for the window.
//
// Threads: the render thread pushes into the pool (the owner serialises
// pushes against teardown); the window's thread delivers, paints, moves and
// tears down; the picture on show is under pictureLock_.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gfx/GdiExtra.h"
#include "platform/gui/Window.h"

class CFrameBufferPool {
 public:
  struct Buffer {
    std::vector<uint8_t> data;
    uint32_t length = 0;
    int refs = 0;
  };
  static constexpr int kBuffers = 5;

  explicit CFrameBufferPool(uint32_t bufferSize);
  ~CFrameBufferPool();
  Buffer* GetFree();
  void PutFilled(Buffer* buffer);
  // Waits up to timeoutMs for a filled buffer; null on time-out or stop.
  Buffer* WaitFilled(int timeoutMs);
  void ReleaseBuffer(Buffer* buffer);
  void Stop();
  uint32_t BufferSize() const { return size_; }

 private:
  std::mutex lock_;
  std::condition_variable filled_;
  bool stop_ = false;
  std::deque<Buffer*> free_;
  std::deque<Buffer*> filledList_;
  std::vector<Buffer> buffers_;
  uint32_t size_;
};

// Header of the picture format a display shows: code 1 I420, 6 YUY2, 0 RGB24.
BITMAPINFOHEADER VideoFormatHeader(int formatCode, int width, int height);

class CDSVideoShowWnd {
 public:
  CDSVideoShowWnd(HWND parent, int formatCode, int width, int height, const RECT& rect);
  ~CDSVideoShowWnd();
  CDSVideoShowWnd(const CDSVideoShowWnd&) = delete;
  CDSVideoShowWnd& operator=(const CDSVideoShowWnd&) = delete;

  // Creates the child window at the stored rectangle; false when the
  // window cannot be made.
  bool BuildGraph();
  bool RunGraph();
  void PushFrame(const uint8_t* bytes, uint32_t length);
  void Teardown();
  void Move(const RECT& rect);
  bool Built() const { return state_ == 1; }
  HWND Window() const { return window_; }
  const RECT& Rect() const { return rect_; }
  const BITMAPINFOHEADER& Header() const { return header_; }
  CFrameBufferPool* Pool() { return pool_.get(); }
  // Takes the filled frames, keeps the newest and redraws (the window does
  // this on its own thread when frames arrive).
  void Deliver();
  uint32_t FramesShown() const { return shown_; }

 private:
  static LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HDC dc);

  std::unique_ptr<CFrameBufferPool> pool_;
  HWND parent_;
  int state_ = 0;
  HWND window_ = nullptr;
  BITMAPINFOHEADER header_;
  RECT rect_;
  std::mutex pictureLock_;
  std::vector<uint8_t> picture_;  // the frame on show, under pictureLock_
  uint32_t shown_ = 0;
  std::atomic<bool> framePosted_{false};  // a notice of new frames waits in the window's queue
};

class CVideoDisplay {
 public:
  void Create(HWND parent, int formatCode, int width, int height, int left, int top, int right, int bottom);
  bool Start();
  void Stop();
  void PushFrame(const uint8_t* bytes, uint32_t length);
  void Move(int left, int top, int right, int bottom);
  void Destroy();
  CDSVideoShowWnd* Window() { return wnd_.get(); }

 private:
  std::unique_ptr<CDSVideoShowWnd> wnd_;
};
