// How much of a voice a listener loses through a relay that drops one media
// packet in ten (resends pass): two media managers on loopback, the
// sender's tone microphone at 44.1 kHz, the receiver's test speaker. For a
// minute of speech the speaker's output is searched for holes, 10 ms at a
// time (a block whose peak stays under a sixteenth of the tone's is silent),
// and the frames the receiver dropped to keep up are counted. Printed: the
// share of the speech lost (silent or dropped; goal under 0.5%) and the
// longest hole (goal at most 100 ms), whatever caused them, with the load
// the machine had (a busy machine stalls the programs and leaves holes of
// its own).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "media/CClientMediaManager.h"
#include "platform/audio/AudioDevice.h"
#include "tests/media/MediaRelayProcess.h"

namespace {

namespace pa = platform::audio;

constexpr uint32_t kSender = 41, kReceiver = 42;
constexpr uint32_t kRate = 44100;

int IndexOf(const std::vector<pa::DeviceInfo>& list, const char* name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return int(i);
  return -1;
}

struct Holes {
  double seconds = 0;  // from the first loud block to the last
  double silent = 0;
  double longest = 0;
};

// The left channel of 48 kHz stereo, in blocks of 10 ms.
Holes HolesIn(const std::vector<int16_t>& stereo) {
  constexpr size_t kBlock = 480;
  std::vector<bool> loud;
  for (size_t at = 0; at + kBlock * 2 <= stereo.size(); at += kBlock * 2) {
    int peak = 0;
    for (size_t i = at; i < at + kBlock * 2; i += 2) peak = std::max(peak, std::abs(int(stereo[i])));
    loud.push_back(peak >= 1000);
  }
  Holes h;
  size_t first = 0, last = loud.size();
  while (first < loud.size() && !loud[first]) ++first;
  while (last > first && !loud[last - 1]) --last;
  h.seconds = double(last - first) / 100;
  size_t run = 0;
  for (size_t i = first; i < last; ++i) {
    run = loud[i] ? 0 : run + 1;
    if (!loud[i]) h.silent += 0.01;
    h.longest = std::max(h.longest, double(run) / 100);
  }
  return h;
}

void BM_SoundAtTenPercentLoss(benchmark::State& state) {
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  constexpr double kSeconds = 60;
  for (auto _ : state) {
    MediaRelayProcess relay({"--drop-rate", "0.1", "--seed", "7"});
    if (!relay.Ok()) {
      state.SkipWithError("relay did not start");
      return;
    }
    pa::SetSyntheticToneHz(1000);
    const int mic = IndexOf(pa::ListCaptureDevices(), pa::kToneMicrophone);
    const int speaker = IndexOf(pa::ListPlaybackDevices(), pa::kTestSpeaker);
    if (mic < 0 || speaker < 0) {
      state.SkipWithError("no synthetic sound devices");
      return;
    }
    std::vector<int16_t> heard;
    uint64_t dropped = 0;
    {
      CClientMediaManager receiver, sender;
      receiver.SetOwnId(kReceiver);
      receiver.SetAudioServer("127.0.0.1", relay.AudioPort());
      receiver.StartSession(u"", 0, 15, nullptr, 0, speaker, kRate);
      receiver.StartThreads();
      receiver.AddRemoteUser(kSender);
      receiver.AddAudioUser(kSender, nullptr, nullptr, kRate);
      sender.SetOwnId(kSender);
      sender.SetAudioServer("127.0.0.1", relay.AudioPort());
      sender.StartSession(u"", 0, 15, nullptr, mic, speaker, kRate);
      sender.StartThreads();
      sender.EnableAudioSend(1);
      pa::SyntheticSpeakerTake();
      sender.ReopenAudioCapture(0, 100);
      // what the speaker played, taken before its 60 s bound drops any
      const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds);
      while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const std::vector<int16_t> more = pa::SyntheticSpeakerTake();
        heard.insert(heard.end(), more.begin(), more.end());
      }
      sender.StopAudioCapture();
      dropped = receiver.AudioManager()->BacklogDropped(kSender);
      receiver.RemoveAudioUser(kSender);
    }
    const Holes h = HolesIn(heard);
    if (h.seconds < kSeconds / 2) {
      state.SkipWithError("the tone was not heard");
      return;
    }
    const double frameSeconds = 1024.0 / kRate;
    state.counters["sound_lost_at_10pct_loss_pct"] = 100 * (h.silent + double(dropped) * frameSeconds) / h.seconds;
    state.counters["sound_longest_hole_at_10pct_loss_ms"] = 1000 * h.longest;
    state.counters["sound_silent_s"] = h.silent;
    state.counters["sound_frames_dropped"] = double(dropped);
    state.counters["sound_heard_s"] = h.seconds;
  }
}
BENCHMARK(BM_SoundAtTenPercentLoss)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
