#pragma once
// The skin's "wait.gif", turned once into one bitmap per frame and stepped
// by the owning window's timer. Shared by every window that shows it.
#include <vector>

#include "platform/gfx/Image.h"
#include "platform/gui/Window.h"

class CWaitAnimation {
 public:
  CWaitAnimation() = default;
  CWaitAnimation(const CWaitAnimation&) = delete;
  CWaitAnimation& operator=(const CWaitAnimation&) = delete;
  ~CWaitAnimation() { Free(); }

  // Every frame of the skin's picture; a missing picture leaves none.
  void Load();
  void Free();
  // Draws the next frame at the top left of `where` in the window.
  void Step(HWND hwnd, const RECT& where);

 private:
  platform::Image animation_;
  std::vector<HBITMAP> frames_;
  int frameIndex_ = 0;
};
