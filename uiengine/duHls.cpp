/*
 * Converts between RGB and HLS using integer arithmetic, where adding half the divisor before each
 * division rounds to nearest instead of truncating. Hue wraps around the 0..255 range. HlsToRgb
 * derives two levels, m1 and m2, from lightness and saturation, and HueToRgb maps each channel's
 * hue onto a piecewise ramp between them.
 */
#include "uiengine/duHls.h"

#include <algorithm>

namespace {

constexpr int kHlsMax = 255;
constexpr int kRgbMax = 255;
// The hue given to colours with equal channels (greys), where hue carries no meaning: 255 * 2 / 3
// = 170.
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

int HueToRgb(int n1, int n2, int hue) {
  // Callers pass hue plus or minus kHlsMax / 3 (85), so a single wrap brings it back into range.
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
  if (hue < kHlsMax / 6) return n1 + (((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6));
  if (hue < kHlsMax / 2) return n2;
  if (hue < kHlsMax * 2 / 3) return n1 + (((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6));
  return n1;
}

unsigned char ToByte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

}  // namespace

duHls RgbToHls(int r, int g, int b) {
  duHls out;
  const int cMax = std::max({r, g, b});
  const int cMin = std::min({r, g, b});
  // Example: pure red (255, 0, 0) gives (255 * 255 + 255) / 510 = 128.
  out.lightness = ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
  if (cMax == cMin) {
    out.saturation = 0;
    out.hue = kUndefinedHue;
    return out;
  }
  const int sum = cMax + cMin;
  const int diff = cMax - cMin;
  if (out.lightness <= kHlsMax / 2)
    out.saturation = (diff * kHlsMax + sum / 2) / sum;
  else
    out.saturation = (diff * kHlsMax + (2 * kRgbMax - sum) / 2) / (2 * kRgbMax - sum);
  // For red: diff = 255, so gDelta = (255 * 42 + 127) / 255 = 42, bDelta is also 42, and the hue
  // is bDelta - gDelta = 0. Saturation takes the else branch (lightness 128) and gives (65025 +
  // 127) / 255 = 255.
  const int rDelta = ((cMax - r) * (kHlsMax / 6) + diff / 2) / diff;
  const int gDelta = ((cMax - g) * (kHlsMax / 6) + diff / 2) / diff;
  const int bDelta = ((cMax - b) * (kHlsMax / 6) + diff / 2) / diff;
  if (r == cMax)
    out.hue = bDelta - gDelta;
  else if (g == cMax)
    out.hue = kHlsMax / 3 + rDelta - bDelta;
  else
    out.hue = 2 * kHlsMax / 3 + gDelta - rDelta;
  if (out.hue < 0) out.hue += kHlsMax;
  if (out.hue > kHlsMax) out.hue -= kHlsMax;
  return out;
}

void HlsToRgb(const duHls& hls, unsigned char* red, unsigned char* green, unsigned char* blue) {
  const int h = hls.hue, l = hls.lightness, s = hls.saturation;
  if (s == 0) {
    *red = *green = *blue = ToByte(l * kRgbMax / kHlsMax);
    return;
  }
  const int m2 =
      l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax : l + s - (l * s + kHlsMax / 2) / kHlsMax;
  const int m1 = 2 * l - m2;
  *red = ToByte((HueToRgb(m1, m2, h + kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax);
  *green = ToByte((HueToRgb(m1, m2, h) * kRgbMax + kHlsMax / 2) / kHlsMax);
  *blue = ToByte((HueToRgb(m1, m2, h - kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax);
}
