/*
 * Converts colours between RGB and an HLS value packed as hue, lightness and saturation bytes, and
 * shifts a colour's lightness and saturation. AdjustColorHLS unpacks the result of RGBtoHLS, moves
 * two of its bytes, keeps the hue byte and converts back through HLStoRGB, which calls HueToRGB
 * once per channel.
 */
#include "listctrl/ColorHls.h"

#include <algorithm>

#include "platform/gfx/Gdi.h"

namespace listctrl {

std::uint32_t RGBtoHLS(COLORREF c) {
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  // Lightness is (max + min) / 510, so pure red gives 255 / 510 = 0.5, which is stored as byte 127
  // after truncation.
  const double l = (mx + mn) / 510.0;
  double h = 0, s = 0;
  if (mx != mn) {
    const double d = mx - mn;
    s = l <= 0.5 ? d / (mx + mn) : d / (510.0 - mx - mn);
    const double rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
    if (b == mx)
      h = 4 + gc - rc;
    else if (g == mx)
      h = 2 + rc - bc;
    else
      h = bc - gc;
    h *= 60;
    if (h < 0) h += 360;
    if (h >= 360) h -= 360;
  }
  // Degrees are scaled to a byte, e.g. 120 gives 120 * 255 / 360 = 85.
  const auto hb = static_cast<std::uint32_t>(h * 255 / 360);
  const auto lb = static_cast<std::uint32_t>(l * 255);
  const auto sb = static_cast<std::uint32_t>(s * 255);
  return hb | (lb << 8) | (sb << 16);
}

BYTE HueToRGB(double m1, double m2, double hue) {
  if (hue < 0)
    hue += 360;
  else if (hue > 360)
    hue -= 360;
  double v;
  if (hue < 60)
    v = m1 + (m2 - m1) * hue / 60;
  else if (hue < 180)
    v = m2;
  else if (hue < 240)
    v = m1 + (m2 - m1) * (240 - hue) / 60;
  else
    v = m1;
  return static_cast<BYTE>(std::clamp(v, 0.0, 1.0) * 255);
}

COLORREF HLStoRGB(std::uint32_t hls) {
  const int hb = hls & 0xFF, lb = (hls >> 8) & 0xFF, sb = (hls >> 16) & 0xFF;
  // Zero saturation is grey, with each channel taking the lightness byte.
  if (sb == 0) return RGB(lb, lb, lb);
  const double h = hb * 360.0 / 255, l = lb / 255.0, s = sb / 255.0;
  const double m2 = l <= 0.5 ? l + l * s : l + s - l * s;
  const double m1 = 2 * l - m2;
  // Red samples the hue 120 degrees on and blue 120 degrees back, and HueToRGB wraps these into 0
  // to 360.
  return RGB(HueToRGB(m1, m2, h + 120), HueToRGB(m1, m2, h), HueToRGB(m1, m2, h - 120));
}

COLORREF AdjustColorHLS(COLORREF colour, int lp, int sp) {
  const std::uint32_t hls = RGBtoHLS(colour);
  int l = (hls >> 8) & 0xFF, s = (hls >> 16) & 0xFF;
  auto move = [](int v, int p) {
    if (p > 0) return v + (255 - v) * p / 100;
    if (p < 0) return v * (100 + p) / 100;
    return v;
  };
  l = std::clamp(move(l, lp), 0, 255);
  s = std::clamp(move(s, sp), 0, 255);
  return HLStoRGB((hls & 0xFF) | (static_cast<std::uint32_t>(l) << 8) | (static_cast<std::uint32_t>(s) << 16));
}

}  // namespace listctrl
