// A student who comes into a class while the teacher speaks (or back after a
// reconnection): how soon he sees the teacher, and what the key frames that
// make it soon cost.
//
// First picture: a sender's synthetic camera at 320x240 and 10 fps through
// the local relay, running for seconds before each of twelve receivers
// joins, each at another moment of the sender's key-frame spacing; the time
// from a receiver's subscription to its first decoded picture. Printed: the
// median and the worst (goal: at most 1 s).
//
// Bits: 30 s of a camera's picture (a textured scene drifting slowly, with a
// sensor's noise; the test pattern's flat bars cost a key frame almost
// nothing and would flatter the spacing) encoded by the video encoder with
// key frames at the sender's spacing and with the encoder's own interval of
// 45 frames alone. Printed: both bit rates and their ratio, the share of
// bits the spacing costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "media/CClientMediaManager.h"
#include "media/CSampleGrabberCB.h"
#include "media/CVideoEncoder.h"
#include "tests/media/MediaRelayProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSender = 41;
constexpr int kSizeCode = 1, kFps = 10;

struct FirstPicture {
  std::mutex m;
  std::condition_variable cv;
  bool seen = false;
  Clock::time_point at;
  static void OnFrame(uint32_t id, const VideoPicture& p, void*, void* context) {
    auto* f = static_cast<FirstPicture*>(context);
    if (!f || id != kSender || p.width == 0) return;
    std::lock_guard<std::mutex> l(f->m);
    if (f->seen) return;
    f->seen = true;
    f->at = Clock::now();
    f->cv.notify_all();
  }
};

void BM_LateJoinerFirstPicture(benchmark::State& state) {
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  constexpr int kJoins = 12;
  for (auto _ : state) {
    MediaRelayProcess relay;
    if (!relay.Ok()) {
      state.SkipWithError("relay did not start");
      return;
    }
    CClientMediaManager sender;
    sender.SetVideoServer("127.0.0.1", relay.VideoPort());
    sender.SetAudioServer("127.0.0.1", relay.AudioPort());
    sender.SetOwnId(kSender);
    sender.StartSession(u"", kSizeCode, kFps, nullptr, 0, 0, 0);
    sender.StartThreads();
    sender.EnableVideoSend(1);
    sender.StartVideoSend(10008161);
    if (sender.RestartVideoCapture(kSizeCode, kFps, kSyntheticCameraName) != 1) {
      state.SkipWithError("the synthetic camera did not start");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // past the speech's start
    std::mt19937 phase(7);
    std::vector<double> firsts;
    for (int j = 0; j < kJoins; ++j) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 900)(phase)));
      FirstPicture first;
      CClientMediaManager receiver;
      receiver.SetVideoServer("127.0.0.1", relay.VideoPort());
      receiver.SetAudioServer("127.0.0.1", relay.AudioPort());
      receiver.SetOwnId(uint32_t(100 + j));
      receiver.StartSession(u"", kSizeCode, kFps, &FirstPicture::OnFrame, 0, 0, 0);
      receiver.StartThreads();
      const Clock::time_point joined = Clock::now();
      receiver.AddRemoteUser(kSender);
      receiver.AddVideoStream(kSender, &first, 2, kSizeCode, kFps);
      std::unique_lock<std::mutex> l(first.m);
      if (!first.cv.wait_for(l, std::chrono::seconds(20), [&] { return first.seen; })) {
        state.SkipWithError("a receiver saw no picture");
        return;
      }
      firsts.push_back(std::chrono::duration<double, std::milli>(first.at - joined).count());
    }
    std::sort(firsts.begin(), firsts.end());
    state.counters["late_join_first_picture_median_ms"] = firsts[firsts.size() / 2];
    state.counters["late_join_first_picture_worst_ms"] = firsts.back();
  }
}
BENCHMARK(BM_LateJoinerFirstPicture)->Iterations(1)->Unit(benchmark::kMillisecond);

// A camera's scene at frame `n`: a still background of blotches and fine
// detail, a speaker's head (a shaded disc) swaying in front of it, all
// under a sensor's noise. I420.
void CameraScene(int n, int w, int h, std::mt19937& noise, std::vector<uint8_t>* out) {
  static const std::vector<int> detail = [] {
    std::mt19937 r(11);
    std::vector<int> d(1 << 16);
    for (int& v : d) v = int(r() % 17) - 8;
    return d;
  }();
  std::uniform_int_distribution<int> grain(-4, 4);
  out->assign(size_t(w) * size_t(h) * 3 / 2, 128);
  const double cx = w / 2 + 25 * std::sin(n / 7.0), cy = h / 2 + 8 * std::sin(n / 11.0), r = h / 3.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
      int v;
      if (d < r)
        v = 170 - int(60 * d / r) + detail[size_t((x * 7 + y * 1031) & 0xFFFF)] / 4;
      else
        v = 100 + int(50 * std::sin(x / 13.0 + y / 29.0) * std::cos(y / 17.0 - x / 23.0)) +
            detail[size_t((x * 131 + y * 257) & 0xFFFF)];
      (*out)[size_t(y) * size_t(w) + size_t(x)] = uint8_t(std::clamp(v + grain(noise), 16, 235));
    }
}

// Bits per second of 30 s of the scene at 10 fps, a key frame forced every
// `keyEvery` frames (0: the encoder's own interval).
double EncodedKbitPerSecond(int keyEvery) {
  CVideoEncoderX264 enc;
  enc.Open(VideoEncoderSettings{kSizeCode, 30, 128000, 0, kFps}, kInputI420);
  std::vector<uint8_t> frame, out(CClientMediaManager::kEncodeBufferBytes);
  std::mt19937 noise(3);
  uint64_t bytes = 0;
  constexpr int kFrames = 30 * kFps;
  for (int i = 0; i < kFrames; ++i) {
    CameraScene(i, enc.Width(), enc.Height(), noise, &frame);
    if (keyEvery > 0 && i % keyEvery == 0) enc.ForceKeyFrame();
    uint32_t n = 0;
    enc.Encode(frame.data(), uint32_t(frame.size()), out.data(), uint32_t(out.size()), &n);
    bytes += n;
  }
  return double(bytes) * 8 / 1000 / (double(kFrames) / kFps);
}

void BM_KeyFrameSpacingBits(benchmark::State& state) {
  const int keyEvery = int(CClientMediaManager::kKeyFrameEveryMs * kFps / 1000);
  for (auto _ : state) {
    const double spaced = EncodedKbitPerSecond(keyEvery), own = EncodedKbitPerSecond(0);
    state.counters["key_spacing_kbit_s"] = spaced;
    state.counters["encoder_interval_kbit_s"] = own;
    state.counters["key_spacing_bits_vs_encoder_interval"] = spaced / own;
  }
}
BENCHMARK(BM_KeyFrameSpacingBits)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
