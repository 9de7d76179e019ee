#pragma once
// Helpers of the video tests: the synthetic pattern in each camera format,
// encoding a run of frames, and comparing pictures.
#include <cmath>
#include <cstdint>
#include <vector>

#include "media/CSampleGrabberCB.h"
#include "media/CVideoEncoder.h"

namespace videotest {

// The pattern of frame n in a camera format (8 YUY2, 1 I420, 21 RGB24
// bottom-up), made independently of the synthetic camera's own converters.
inline std::vector<uint8_t> PatternFrame(uint32_t n, int w, int h, int formatId) {
  std::vector<uint8_t> i420;
  SyntheticPatternI420(n, w, h, &i420);
  if (formatId == kFormatI420) return i420;
  const uint8_t* y = i420.data();
  const uint8_t* u = y + w * h;
  const uint8_t* v = u + (w / 2) * (h / 2);
  std::vector<uint8_t> out;
  if (formatId == kFormatYUY2) {
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; x += 2) {
        int c = (r / 2) * (w / 2) + x / 2;
        out.insert(out.end(), {y[r * w + x], u[c], y[r * w + x + 1], v[c]});
      }
    return out;
  }
  out.resize(size_t(w) * h * 3);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      double Y = 1.164 * (y[r * w + x] - 16), U = u[(r / 2) * (w / 2) + x / 2] - 128.0,
             V = v[(r / 2) * (w / 2) + x / 2] - 128.0;
      auto c = [](double d) { return uint8_t(d < 0 ? 0 : d > 255 ? 255 : std::lround(d)); };
      uint8_t* o = &out[(size_t(h - 1 - r) * w + x) * 3];
      o[0] = c(Y + 2.018 * U);
      o[1] = c(Y - 0.391 * U - 0.813 * V);
      o[2] = c(Y + 1.596 * V);
    }
  return out;
}

// Luma PSNR in dB of two pictures of the same size.
inline double LumaPsnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += double(a[i] - b[i]) * double(a[i] - b[i]);
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (se / double(n)));
}

// Encodes frames 0..count-1 of the pattern; each element one encoded frame.
inline std::vector<std::vector<uint8_t>> EncodePattern(int sizeCode, int fps, int formatCode, int count,
                                                       bool processorSpecific = true) {
  CVideoEncoderX264 enc;
  enc.UseProcessorSpecificCode(processorSpecific);
  enc.Open(VideoEncoderSettings{sizeCode, 30, 128000, 0, fps}, formatCode);
  const int formatId = formatCode == kInputI420 ? kFormatI420 : formatCode == kInputYUY2 ? kFormatYUY2 : kFormatRGB24;
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> buf(307200);
  for (int i = 0; i < count; ++i) {
    auto f = PatternFrame(uint32_t(i), enc.Width(), enc.Height(), formatId);
    uint32_t n = 0;
    enc.Encode(f.data(), uint32_t(f.size()), buf.data(), uint32_t(buf.size()), &n);
    out.emplace_back(buf.begin(), buf.begin() + n);
  }
  return out;
}

}  // namespace videotest
