// Draws arbitrary pictures through StretchDIBitsChecked, as video frames and
// pictures from peers reach the video windows: any header, any source and
// destination rectangle, any number of bytes.
//
// Input: width, height (signed), bit count, format choice, destination size
// and source rectangle, one byte each or two; the rest are the picture bytes.
#include <cstddef>
#include <cstdint>

#include "platform/gfx/Gdi.h"

// fontconfig and Pango keep their caches for the life of the process (the
// stock fonts load them when the first DC is made); they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libharfbuzz.so\n"
         "leak:libglib-2.0.so\nleak:libgobject-2.0.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  static HDC dc = [] {
    HDC d = CreateCompatibleDC(nullptr);
    SelectObject(d, CreateCompatibleBitmap(d, 64, 64));
    return d;
  }();
  static const DWORD kFormats[4] = {BI_RGB, BI_I420, BI_YUY2, MakeFourCc('R', 'L', 'E', '8')};
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = static_cast<int8_t>(data[0]);
  bi.bmiHeader.biHeight = static_cast<int8_t>(data[1]);
  bi.bmiHeader.biBitCount = static_cast<WORD>(data[2] & 0x38);
  bi.bmiHeader.biCompression = kFormats[data[3] & 3];
  const int width = static_cast<int8_t>(data[4]), height = static_cast<int8_t>(data[5]);
  const int srcX = static_cast<int8_t>(data[6]), srcY = static_cast<int8_t>(data[7]);
  const int srcW = static_cast<int8_t>(data[8]), srcH = static_cast<int8_t>(data[9]);
  const int x = static_cast<int8_t>(data[10]), y = static_cast<int8_t>(data[11]);
  StretchDIBitsChecked(dc, x, y, width, height, srcX, srcY, srcW, srcH, data + 12, size - 12, &bi, SRCCOPY);
  return 0;
}
