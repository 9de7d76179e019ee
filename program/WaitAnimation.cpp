/*
 * Loads the skin's wait.gif as one bitmap per frame and draws the frames in turn. Load must run
 * before Step draws anything. Free deletes the bitmaps, and Load and the destructor both call it.
 */
#include "program/WaitAnimation.h"

#include "platform/Text.h"
#include "app/skin/SkinGlobals.h"

void CWaitAnimation::Load() {
  Free();
  animation_ = platform::Image();
  // Frames are kept only when Load returns 0; otherwise frames_ stays empty and Step returns at
  // once.
  if (animation_.Load(platform::utf16_to_utf8(g_SkinFolder) + "wait.gif", platform::ImageFormat::Gif) == 0)
    for (int i = 0; i < animation_.FrameCount(); ++i) frames_.push_back(animation_.ToBitmap(i));
  frameIndex_ = 0;
}

void CWaitAnimation::Free() {
  for (HBITMAP b : frames_) DeleteObject(b);
  frames_.clear();
}

void CWaitAnimation::Step(HWND hwnd, const RECT& where) {
  if (frames_.empty()) return;
  frameIndex_ = (frameIndex_ + 1) % static_cast<int>(frames_.size());
  HDC dc = GetDC(hwnd);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, frames_[static_cast<size_t>(frameIndex_)]);
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, where.left, where.top, animation_.Width(), animation_.Height(), mem, 0, 0, animation_.Width(),
             animation_.Height(), blend);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(hwnd, dc);
}
