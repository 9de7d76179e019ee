#pragma once
// The context menu's colour helpers: HLS packed as hue, lightness and
// saturation bytes (hue scaled from 360 degrees to 255), converted by
// truncation. Not the skin engine's helpers, which round differently.
#include <cstdint>

#include "platform/msg/WinTypes.h"

namespace listctrl {

std::uint32_t RGBtoHLS(COLORREF colour);
COLORREF HLStoRGB(std::uint32_t hls);
BYTE HueToRGB(double m1, double m2, double hue);
// Moves lightness and saturation by percentages: towards 255 for positive
// values (by that share of what remains), scaled down for negative ones.
COLORREF AdjustColorHLS(COLORREF colour, int lightnessPercent, int saturationPercent);

}  // namespace listctrl
