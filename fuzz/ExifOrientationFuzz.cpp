// Fuzz target: the orientation a photo's EXIF data records (libexif over the
// file's bytes), and the photo turned upright by it. The orientation is
// always one of the eight; turning moves every pixel once and swaps the
// sides only for 5 to 8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "module/DocumentManager/PictureOrientation.h"
#include "platform/gfx/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int orientation = DocumentManager::ExifOrientation(data, size);
  if (orientation < 1 || orientation > 8) std::abort();
  // a small picture of distinct pixels, its size from the input
  const int w = 1 + (size > 0 ? data[0] % 7 : 0), h = 1 + (size > 1 ? data[1] % 5 : 0);
  platform::Image picture;
  picture.Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture.Row(y)[x] = 0xFF000000u | static_cast<uint32_t>(y * w + x + 1);
  const platform::Image upright = DocumentManager::Upright(picture, orientation);
  const bool across = orientation >= 5;
  if (upright.Width() != (across ? h : w) || upright.Height() != (across ? w : h)) std::abort();
  // each source pixel lands exactly once
  uint64_t sum = 0, expected = 0;
  for (int y = 0; y < upright.Height(); ++y)
    for (int x = 0; x < upright.Width(); ++x) sum += upright.Row(y)[x] & 0xFFFFFF;
  for (int i = 1; i <= w * h; ++i) expected += static_cast<uint64_t>(i);
  if (sum != expected) std::abort();
  return 0;
}
