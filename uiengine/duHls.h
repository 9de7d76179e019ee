#pragma once
// The classic integer RGB <-> HLS conversion on a 0..255 scale for both sides
// (grey has hue 170 and saturation 0).
struct duHls {
  int hue = 0;
  int lightness = 0;
  int saturation = 0;
};

duHls RgbToHls(int red, int green, int blue);
void HlsToRgb(const duHls& hls, unsigned char* red, unsigned char* green, unsigned char* blue);
