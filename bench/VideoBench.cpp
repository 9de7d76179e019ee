// Video coding and transport:
// - encoding 300 frames of the 640x480 test pattern (YUY2, as cameras give
//   it) through our encoder class against ffmpeg's libx264 with the same
//   stream settings on the same raw frames, the processor's own
//   instructions in use on both sides, CPU time, goal at most 1.2;
// - decoding the resulting stream through our decoder against ffmpeg
//   decoding the same file, CPU time, goal at most 1.2;
// - capture to the screen through the relay on loopback (two media
//   managers, the synthetic camera, the receiver's video window on a private
//   Xvfb, the pixels read back from the X server), median and p99 printed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/CClientMediaManager.h"
#include "media/CSampleGrabberCB.h"
#include "media/CVideoEncoder.h"
#include "media/CVideoShowBase.h"
#include "media/CVideoStreamManager.h"
#include "platform/gui/ScreenReader.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"
#include "tests/support/TempDir.h"
#include "tests/support/Windows.h"
#include "bench/PrivateXvfb.h"
#include "tests/media/MediaRelayProcess.h"

extern char** environ;

namespace {

constexpr int kW = 640, kH = 480, kFrames = 300;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double ChildCpuSeconds(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

std::vector<uint8_t> Yuy2Frames() {
  std::vector<uint8_t> all;
  std::vector<uint8_t> i420;
  for (int n = 0; n < kFrames; ++n) {
    SyntheticPatternI420(uint32_t(n), kW, kH, &i420);
    const uint8_t* y = i420.data();
    const uint8_t* u = y + kW * kH;
    const uint8_t* v = u + (kW / 2) * (kH / 2);
    for (int r = 0; r < kH; ++r)
      for (int x = 0; x < kW; x += 2) {
        int c = (r / 2) * (kW / 2) + x / 2;
        all.insert(all.end(), {y[r * kW + x], u[c], y[r * kW + x + 1], v[c]});
      }
  }
  return all;
}

struct Files {
  TempDir dir{"lumora-bench-video"};
  std::string raw = dir.str() + "/frames.yuy2";
  std::string h264 = dir.str() + "/frames.h264";
  std::vector<uint8_t> frames = Yuy2Frames();
  std::vector<std::vector<uint8_t>> encoded;
  Files() {
    if (FILE* f = std::fopen(raw.c_str(), "wb")) {
      std::fwrite(frames.data(), 1, frames.size(), f);
      std::fclose(f);
    }
  }
};
Files& TheFiles() {
  static Files f;
  return f;
}

// The encoder's settings in x264's own option names. The processor's
// instructions are left to ffmpeg's defaults (x264 finds and uses them), as
// ours are left to x264's.
const char* kX264Params =
    "threads=1:keyint=45:min-keyint=15:scenecut=40:bframes=0:b-adapt=0:ref=1:deblock=3,0:cabac=0:"
    "partitions=i4x4,i8x8,p8x8,b8x8:8x8dct=0:weightp=0:direct=spatial:me=hex:merange=16:subme=6:chroma-me=1:"
    "fast-pskip=1:dct-decimate=1:nr=1:deadzone-inter=21:deadzone-intra=11:psnr=1:ssim=0:qp=28:qpmin=22:"
    "qpmax=40:qpstep=2:rc-lookahead=0:sync-lookahead=0:mbtree=0:psy=0:repeat-headers=1:annexb=1:level=5.1";

void BM_X264EncodeAgainstFfmpeg(benchmark::State& state) {
  Files& files = TheFiles();
  for (auto _ : state) {
    CVideoEncoderX264 enc;
    enc.Open(VideoEncoderSettings{3, 30, 128000, 0, 15}, kInputYUY2);
    if (!enc.IsOpen()) {
      state.SkipWithError("encoder did not open");
      return;
    }
    std::vector<uint8_t> out(kW * kH * 2);
    files.encoded.clear();
    const size_t frameBytes = size_t(kW) * kH * 2;
    double t0 = ThreadCpuSeconds();
    for (int n = 0; n < kFrames; ++n) {
      uint32_t len = 0;
      enc.Encode(files.frames.data() + frameBytes * size_t(n), uint32_t(frameBytes), out.data(), uint32_t(out.size()),
                 &len);
      files.encoded.emplace_back(out.begin(), out.begin() + len);
    }
    double ours = ThreadCpuSeconds() - t0;
    double theirs = ChildCpuSeconds({"ffmpeg",       "-nostdin",  "-v",         "error",    "-f",         "rawvideo",
                                     "-pix_fmt",     "yuyv422",   "-s",         "640x480",  "-r",         "15",
                                     "-i",           files.raw,   "-sws_flags", "neighbor", "-pix_fmt",   "yuv420p",
                                     "-c:v",         "libx264",   "-threads",   "1",        "-profile:v", "baseline",
                                     "-x264-params", kX264Params, "-f",         "null",     "-"});
    if (theirs <= 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.counters["ours_s"] = ours;
    state.counters["ffmpeg_s"] = theirs;
    state.counters["h264_encode_vs_ffmpeg"] = ours / theirs;
  }
  if (FILE* f = std::fopen(files.h264.c_str(), "wb")) {
    for (auto& e : files.encoded) std::fwrite(e.data(), 1, e.size(), f);
    std::fclose(f);
  }
}
BENCHMARK(BM_X264EncodeAgainstFfmpeg)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_H264DecodeAgainstFfmpeg(benchmark::State& state) {
  Files& files = TheFiles();
  if (files.encoded.size() != size_t(kFrames)) {
    state.SkipWithError("the encoding benchmark makes the stream first");
    return;
  }
  for (auto _ : state) {
    CH264Decoder dec(uint64_t(kW) * kH * 3 / 2);  // the receive limit would refuse 640x480
    int pictures = 0;
    double t0 = ThreadCpuSeconds();
    for (auto& e : files.encoded) pictures += dec.Decode(e.data(), uint32_t(e.size()));
    double ours = ThreadCpuSeconds() - t0;
    if (pictures != kFrames) {
      state.SkipWithError("not every frame decoded");
      return;
    }
    double theirs =
        ChildCpuSeconds({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", files.h264, "-f", "null", "-"});
    if (theirs <= 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.counters["ours_s"] = ours;
    state.counters["ffmpeg_s"] = theirs;
    state.counters["h264_decode_vs_ffmpeg"] = ours / theirs;
  }
}
BENCHMARK(BM_H264DecodeAgainstFfmpeg)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Capture to the screen: the synthetic camera notes when each frame is made;
// the receiver shows the stream in a video window on a private Xvfb, and a
// thread of the benchmark reads the frame's number off the pixels the X
// server holds (the pattern's counter, top left of the picture), as a user
// would see it.
struct Latency {
  std::mutex m;
  std::map<int, std::chrono::steady_clock::time_point> captured;
  std::vector<double> ms;
  CVideoShowBase* show = nullptr;
};

// The pattern's counter from 0xRRGGBB rows (top row first): ten cells of 16
// pixels, white for 1 and black for 0.
int NumberOnScreen(const uint32_t* px, int stride) {
  int n = 0;
  for (int bit = 0; bit < 10; ++bit) {
    int sum = 0;
    for (int y = 4; y < 12; ++y)
      for (int x = bit * 16 + 4; x < bit * 16 + 12; ++x) {
        uint32_t p = px[size_t(y) * size_t(stride) + size_t(x)];
        sum += int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
      }
    int mean = sum / 64;
    if (mean > 190)
      n = n * 2 + 1;
    else if (mean < 60)
      n = n * 2;
    else
      return -1;
  }
  return n;
}

void OnCaptured(uint32_t n, void* context) {
  auto* l = static_cast<Latency*>(context);
  std::lock_guard<std::mutex> g(l->m);
  l->captured[int(n % 1024)] = std::chrono::steady_clock::now();
}

void OnDecoded(uint32_t id, const VideoPicture& p, void* user, void* context) {
  auto* l = static_cast<Latency*>(context);
  if (!l || id != 21 || p.width == 0) return;
  CVideoShowBase::OnManagerFrame(id, p, user, l->show);
}

void BM_CaptureToScreenThroughRelay(benchmark::State& state) {
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  PrivateXvfb xvfb;
  if (!xvfb.Ok() || !test_support::StartWindows(platform::DisplayKind::X11)) {
    state.SkipWithError("no Xvfb");
    return;
  }
  WNDCLASSEXW wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"VideoBenchParent";
  RegisterClassExW(&wc);
  const POINT origin{50, 50};
  HWND parent = CreateWindowExW(0, u"VideoBenchParent", u"video", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, origin.x,
                                origin.y, 400, 300, nullptr, nullptr, nullptr, nullptr);
  for (auto _ : state) {
    struct Show final : CVideoShowBase {
      void ResetAudioLevel() override {}
      bool ShowUserName() override { return false; }
    } show;
    show.userId = 21;
    show.videoWidth = 320;
    show.videoHeight = 240;
    show.parentWindow = parent;
    show.videoArea = RECT{40, 30, 360, 270};
    show.ResetDisplay();
    MediaRelayProcess relay;
    if (!relay.Ok()) {
      state.SkipWithError("relay did not start");
      break;
    }
    Latency lat;
    lat.show = &show;
    SetSyntheticCaptureObserver(&OnCaptured, &lat);
    std::atomic<bool> done{false};
    {
      CClientMediaManager sender, receiver;
      for (auto* m : {&sender, &receiver}) {
        m->SetVideoServer("127.0.0.1", relay.VideoPort());
        m->SetAudioServer("127.0.0.1", relay.AudioPort());
      }
      sender.SetOwnId(21);
      receiver.SetOwnId(22);
      sender.StartSession(u"", 1, 15, &OnDecoded, 0, 0, 0);
      receiver.StartSession(u"", 1, 15, &OnDecoded, 0, 0, 0);
      sender.StartThreads();
      receiver.StartThreads();
      receiver.AddRemoteUser(21);
      receiver.AddVideoStream(21, &lat, 2, 1, 15);
      sender.EnableVideoSend(1);
      sender.StartVideoSend(10008161);
      sender.RestartVideoCapture(1, 15, kSyntheticCameraName);
      // The watcher: the counter's strip, read back from the server every
      // millisecond; a number seen for the first time is a frame on screen.
      std::thread watcher([&] {
        auto reader = platform::ScreenReader::Open();
        if (!reader) return;
        const RECT strip{origin.x + 40, origin.y + 30, origin.x + 40 + 160, origin.y + 30 + 16};
        std::vector<uint32_t> px(160 * 16);
        int last = -1;
        while (!done) {
          if (reader->Read(strip, px.data(), 160)) {
            int n = NumberOnScreen(px.data(), 160);
            auto now = std::chrono::steady_clock::now();
            if (n >= 0 && n != last) {
              last = n;
              std::lock_guard<std::mutex> g(lat.m);
              auto it = lat.captured.find(n);
              if (it != lat.captured.end()) {
                lat.ms.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
                lat.captured.erase(it);
              }
            }
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      platform::MessageLoop loop;
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
      while (std::chrono::steady_clock::now() < end) {
        loop.PumpOne(true);
        std::lock_guard<std::mutex> g(lat.m);
        if (lat.ms.size() >= 300) break;
      }
      done = true;
      watcher.join();
    }
    SetSyntheticCaptureObserver(nullptr, nullptr);
    show.StopShow();
    if (lat.ms.size() < 20) {
      state.SkipWithError("too few frames reached the screen");
      break;
    }
    std::sort(lat.ms.begin(), lat.ms.end());
    state.counters["screen_latency_median_ms"] = lat.ms[lat.ms.size() / 2];
    state.counters["screen_latency_p99_ms"] = lat.ms[std::min(lat.ms.size() - 1, lat.ms.size() * 99 / 100)];
    state.counters["frames"] = double(lat.ms.size());
  }
  DestroyWindow(parent);
  platform::ShutdownWindowSystem();
}
BENCHMARK(BM_CaptureToScreenThroughRelay)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
