#pragma once
// Helpers of the recorder tests: a demo window with a moving pattern, and
// what ffprobe and ffmpeg make of a recording.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/gfx/Image.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

namespace rectest {

inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// ffprobe's view of each stream: "v.codec_name" -> "msvideo1", ...
inline std::map<std::string, std::string> Probe(const std::string& file) {
  std::string text = Shell(
      "ffprobe -v error -show_entries "
      "stream=codec_type,codec_name,width,height,sample_rate,"
      "channels,duration,nb_frames -of default=nw=1 '" +
      file + "'");
  std::map<std::string, std::string> out;
  std::string prefix;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "codec_name") prefix = (v == "msvideo1") ? "v." : "a.";
    out[prefix + k] = v;
  }
  return out;
}

// What `ffmpeg -v error` says while decoding the whole file (nothing when
// clean).
inline std::string DecodeErrors(const std::string& file) {
  int status = 0;
  std::string out = Shell("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1", &status);
  if (status != 0) out += "\n(exit status " + std::to_string(status) + ")";
  return out;
}

inline LRESULT DemoProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  static int step = 0;
  if (m == WM_TIMER) {
    ++step;
    InvalidateRect(h, nullptr, FALSE);
    return 0;
  }
  if (m == WM_PAINT) {
    // A moving pattern: a white field, a green bar sweeping across and
    // eight red and black squares changing with each step.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
    FillRect(dc, &rc, white);
    int x = (step * 8) % (rc.right - 20);
    RECT bar{x, 0, x + 20, rc.bottom};
    FillRect(dc, &bar, green);
    for (int i = 0; i < 8; ++i) {
      RECT sq{i * 24, rc.bottom - 24, i * 24 + 20, rc.bottom - 4};
      FillRect(dc, &sq, ((step >> i) & 1) ? red : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    DeleteObject(white);
    DeleteObject(green);
    DeleteObject(red);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// How many of the watermark's opaque pixels the frame shows at the top-right
// corner (within a colour step of the file's 15-bit pixels).
inline void MatchWatermark(const platform::Image& frame, const platform::Image& wm, int* opaque, int* matching) {
  *opaque = *matching = 0;
  for (int y = 0; y < wm.Height(); ++y)
    for (int x = 0; x < wm.Width(); ++x) {
      uint32_t w = wm.Row(y)[x];
      if ((w >> 24) != 255) continue;
      ++*opaque;
      uint32_t f = frame.Row(y)[frame.Width() - wm.Width() + x];
      bool near = true;
      for (int sh = 0; sh < 24; sh += 8) near = near && std::abs(int((w >> sh) & 0xFF) - int((f >> sh) & 0xFF)) <= 12;
      *matching += near;
    }
}

// The loudest sample of the file's sound.
inline int SoundPeak(const std::string& file) {
  std::string pcm = Shell("ffmpeg -nostdin -v error -i '" + file + "' -map 0:a -f s16le -");
  int peak = 0;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2)
    peak = std::max(peak, std::abs(int(int16_t(uint8_t(pcm[i]) | uint8_t(pcm[i + 1]) << 8))));
  return peak;
}

}  // namespace rectest
