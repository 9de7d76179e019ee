#pragma once
// The pixels that drawing by style writes: the bitmap selected into a memory
// device context. The engine blends pictures into these pixels itself.
#include <cstdint>

#include "uiengine/duGdi.h"

struct duDib {
  unsigned char* bits = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;         // bytes from one row to the next in memory
  int bytesPerPixel = 4;  // blue, green, red [, unused]
  bool bottomUp = false;

  unsigned char* Pixel(int x, int y) const {
    int row = bottomUp ? height - 1 - y : y;
    return bits + static_cast<std::ptrdiff_t>(row) * stride + static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
  }
};

// The bitmap selected into `hdc` whose pixels are `dibBits`, and the clip box
// in the DC's coordinates. False when the DC has no such bitmap.
bool DibFromDC(HDC hdc, void* dibBits, duDib* dib, RECT* clip);
