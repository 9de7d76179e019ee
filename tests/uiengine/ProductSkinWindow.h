/*
 * Helpers for picture tests of the product skin: they write pixels to a PNG file, read a PNG back
 * into a duPicture, and count the pixels of a rendering that stray from a stored picture. WritePng
 * and CountDiffering take pixels from the same kind of (x, y) callback, so one source can write a
 * reference and later be compared with it. The picture that ReadPng fills is the expected side of
 * CountDiffering.
 */
#pragma once
// The product skin's control test window ("controls_test" in skin/default/),
// and pictures of it written and compared as PNG files.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/Text.h"
#include "uiengine/duImage.h"
#include "tests/support/Windows.h"

inline std::u16string ProductSkinFolder() { return test_support::ProductSkinFolder(); }

// Writes 0xRRGGBB pixels as a PNG through ImageMagick.
inline bool WritePng(int width, int height, const std::function<COLORREF(int, int)>& pixel, const std::string& path) {
  // The raw bytes go to a file named after the target, and it is removed whatever convert returns.
  const std::string raw = path + ".rgb";
  {
    // The scope closes the stream, so the file is flushed before the external command reads it.
    std::ofstream out(raw, std::ios::binary);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        COLORREF p = pixel(x, y);
        const char rgb[3] = {static_cast<char>(GetRValue(p)), static_cast<char>(GetGValue(p)),
                             static_cast<char>(GetBValue(p))};
        out.write(rgb, 3);
      }
  }
  // Leaving out the date and time chunks and stripping metadata makes the same pixels give the
  // same PNG bytes on every run.
  const std::string cmd = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                          " -depth 8 rgb:" + raw + " -define png:exclude-chunks=date,time -strip PNG24:" + path;
  // Any nonzero exit status counts as failure, including one from a command that cannot be found.
  const bool ok = std::system(cmd.c_str()) == 0;
  std::remove(raw.c_str());
  return ok;
}

inline bool ReadPng(const std::string& path, duPicture* out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty or unreadable file fails before any decoding.
  return !data.empty() && DecodePicture(data.data(), data.size(), DU_IMAGE_PNG, out);
}

// Pixels further apart than text antialiasing moves them; -1 for another size.
inline int CountDiffering(const duPicture& expected, int width, int height,
                          const std::function<COLORREF(int, int)>& actual) {
  if (expected.width != width || expected.height != height) return -1;
  int differing = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Expected pixels take three bytes each; below, e[2] is set against red and e[0] against
      // blue.
      const unsigned char* e = expected.Row(y) + x * 3;
      COLORREF a = actual(x, y);
      // The largest channel gap decides. For example, gaps of 10 in red and 30 in blue give d =
      // 30, and the pixel counts; a gap of 24 in every channel does not count.
      int d = std::max({std::abs(e[2] - GetRValue(a)), std::abs(e[1] - GetGValue(a)), std::abs(e[0] - GetBValue(a))});
      if (d > 24) ++differing;
    }
  return differing;
}
