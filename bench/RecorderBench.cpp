// The screen recorder at 1280x800 on a private Xvfb: a window whose whole
// picture moves every 40 ms (the worst case: every block changes), recorded
// for 5 s. Printed: the pictures read from the screen per second against
// the 25 the file declares (goal: at least 24), and the cores the
// recorder's threads used meanwhile (goal: at most one).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/PrivateXvfb.h"
#include "media/CVideoCapture.h"
#include "platform/audio/AudioDevice.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"
#include "tests/support/TempDir.h"
#include "tests/support/Windows.h"

namespace {

constexpr int kW = 1280, kH = 800;

// A picture twice as wide as the window, scrolled by 8 pixels a tick.
struct Moving {
  HBITMAP bitmap = nullptr;
  int step = 0;
};
Moving g_moving;

LRESULT MovingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_TIMER) {
    ++g_moving.step;
    InvalidateRect(h, nullptr, FALSE);
    return 0;
  }
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, g_moving.bitmap);
    BitBlt(dc, 0, 0, kW, kH, mem, (g_moving.step * 8) % kW, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// CPU seconds of this process's threads whose names start with `prefix` (the recorder's
// threads name themselves "avi-record" and "avi-writer").
double ThreadsCpuSeconds(const std::string& prefix) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) != 0) continue;
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the name in parentheses: state is field 3, utime 14, stime 15.
    std::istringstream in(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && in >> field; ++i)
      if (i >= 14) ticks += std::atol(field.c_str());
    total += double(ticks) / double(sysconf(_SC_CLK_TCK));
  }
  return total;
}

void BM_RecorderAt1280x800(benchmark::State& state) {
  PrivateXvfb xvfb;
  if (!xvfb.Ok() || !test_support::StartWindows(platform::DisplayKind::X11)) {
    state.SkipWithError("no Xvfb");
    return;
  }
  void* bits = nullptr;
  g_moving.bitmap = CreateDIBSection32(kW * 2, kH, &bits);
  auto* px = static_cast<uint32_t*>(bits);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW * 2; ++x) {
      // Smooth shapes with fine grain, as a camera picture has.
      uint32_t r = uint32_t(128 + 100 * std::sin(x * 0.011) + ((x * 7 + y * 13) % 17));
      uint32_t g = uint32_t(128 + 100 * std::cos(y * 0.013 + x * 0.003) + ((x * 5 + y * 3) % 11));
      uint32_t b = uint32_t((x / 4 + y / 4) % 256);
      px[size_t(y) * kW * 2 + x] = 0xFF000000u | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
    }
  WNDCLASSEXW wc;
  wc.lpfnWndProc = &MovingProc;
  wc.lpszClassName = u"RecorderBenchMoving";
  RegisterClassExW(&wc);
  HWND win = CreateWindowExW(0, u"RecorderBenchMoving", u"", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr,
                             nullptr, nullptr);
  SetTimer(win, 1, 40, nullptr);
  UpdateWindow(win);
  const TempDir folder("lumora-bench-recorder");
  const std::string dir = folder.str();
  for (auto _ : state) {
    CVideoCapture rec;
    rec.Create(nullptr);
    rec.SetMicrophone(platform::audio::kToneMicrophone);
    rec.SetCaptureRect(0, 0, kW, kH);
    if (!rec.InitRecording()) {
      state.SkipWithError("the recorder did not start");
      break;
    }
    std::string file = dir + "/bench.avi";
    if (!rec.StartRecording(std::u16string(file.begin(), file.end()))) {
      state.SkipWithError("the recorder did not start");
      break;
    }
    auto t0 = std::chrono::steady_clock::now();
    platform::MessageLoop loop;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) loop.PumpOne(true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = ThreadsCpuSeconds("avi-");
    rec.StopRecording();
    // Each frame of the file is one tick of its 25 a second; those that did
    // not get a picture of their own show the last one again.
    const double frames = double(rec.FramesWritten());
    state.counters["recorder_pictures_per_s"] = frames > 0 ? double(rec.PicturesGrabbed()) * 25.0 / frames : 0;
    state.counters["recorder_cores"] = cpu / seconds;
    state.counters["recorder_frames_in_file"] = frames;
  }
  DestroyWindow(win);
  DeleteObject(g_moving.bitmap);
  platform::ShutdownWindowSystem();
}
BENCHMARK(BM_RecorderAt1280x800)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
