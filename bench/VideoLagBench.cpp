// How far remote video lags after a minute through a lossy relay: two media
// managers on loopback, the synthetic camera at 15 fps on the sender, the
// relay dropping one media packet in ten (resends work). Each picture the
// receiver hands to its display is read back to the frame number the camera
// drew into it; its lag is the time since the camera made it. Printed: the
// median lag over the run's first five seconds (the peer: what the path
// costs before anything could pile up) and over its last five (goal: under
// 150 ms), and their difference, the drift.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "media/CClientMediaManager.h"
#include "media/CSampleGrabberCB.h"
#include "media/CVideoStreamManager.h"
#include "tests/media/MediaRelayProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSender = 31, kReceiver = 32;

struct Lags {
  std::mutex m;
  Clock::time_point start = Clock::now();
  std::map<int, Clock::time_point> captured;     // by frame number mod 1024
  std::vector<std::pair<double, double>> shown;  // seconds since start, lag ms
};

int NumberOfBgr(const uint8_t* bgr, int w, int h) {
  if (w < 160 || h < 16) return -1;
  int n = 0;
  for (int bit = 0; bit < 10; ++bit) {
    const uint8_t* p = bgr + (size_t(h - 1 - 8) * size_t(w) + size_t(bit * 16 + 8)) * 3;
    int l = (p[0] + p[1] + p[2]) / 3;
    if (l > 190)
      n = n * 2 + 1;
    else if (l < 60)
      n = n * 2;
    else
      return -1;
  }
  return n;
}

void OnCaptured(uint32_t n, void* context) {
  auto* l = static_cast<Lags*>(context);
  std::lock_guard<std::mutex> g(l->m);
  l->captured[int(n % 1024)] = Clock::now();
}

void OnShown(uint32_t id, const VideoPicture& p, void*, void* context) {
  const auto now = Clock::now();
  auto* l = static_cast<Lags*>(context);
  if (!l || id != kSender || p.width == 0) return;
  const int n = NumberOfBgr(p.data, p.width, p.height);
  std::lock_guard<std::mutex> g(l->m);
  auto it = l->captured.find(n);
  if (n < 0 || it == l->captured.end()) return;
  l->shown.emplace_back(std::chrono::duration<double>(now - l->start).count(),
                        std::chrono::duration<double, std::milli>(now - it->second).count());
}

double MedianLag(const std::vector<std::pair<double, double>>& shown, double from, double to) {
  std::vector<double> v;
  for (auto& [at, lag] : shown)
    if (at >= from && at < to) v.push_back(lag);
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_VideoLagAfterAMinuteAtTenPercentLoss(benchmark::State& state) {
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  constexpr double kSeconds = 60;
  for (auto _ : state) {
    MediaRelayProcess relay({"--drop-rate", "0.1"});
    if (!relay.Ok()) {
      state.SkipWithError("relay did not start");
      return;
    }
    Lags lags;
    SetSyntheticCaptureObserver(&OnCaptured, &lags);
    {
      CClientMediaManager sender, receiver;
      for (auto* m : {&sender, &receiver}) {
        m->SetVideoServer("127.0.0.1", relay.VideoPort());
        m->SetAudioServer("127.0.0.1", relay.AudioPort());
      }
      sender.SetOwnId(kSender);
      receiver.SetOwnId(kReceiver);
      sender.StartSession(u"", 1, 15, &OnShown, 0, 0, 0);
      receiver.StartSession(u"", 1, 15, &OnShown, 0, 0, 0);
      sender.StartThreads();
      receiver.StartThreads();
      receiver.AddRemoteUser(kSender);
      receiver.AddVideoStream(kSender, &lags, 2, 1, 15);
      sender.EnableVideoSend(1);
      sender.StartVideoSend(10008161);
      {
        std::lock_guard<std::mutex> g(lags.m);
        lags.start = Clock::now();
      }
      sender.RestartVideoCapture(1, 15, kSyntheticCameraName);
      std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    }
    SetSyntheticCaptureObserver(nullptr, nullptr);
    std::lock_guard<std::mutex> g(lags.m);
    const double first = MedianLag(lags.shown, 0, 5), last = MedianLag(lags.shown, kSeconds - 5, kSeconds);
    if (first < 0 || last < 0) {
      state.SkipWithError("too few pictures were shown");
      return;
    }
    state.counters["lag_first_5s_ms"] = first;
    state.counters["lag_after_60s_at_10pct_loss_ms"] = last;
    state.counters["lag_drift_ms"] = last - first;
    state.counters["pictures"] = double(lags.shown.size());
  }
}
BENCHMARK(BM_VideoLagAfterAMinuteAtTenPercentLoss)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
