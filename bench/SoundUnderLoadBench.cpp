// Whether a speaker's sound goes out on time when the machine is busy, and
// whether his own video makes it worse: a sender's tone microphone at
// 48 kHz (and its synthetic camera at 320x240 and 10 fps, or none) beside
// eight CPU-bound processes, for 30 s, sending to the local relay, which
// logs when the system received each packet. Printed: the sound's gaps of a
// tenth of a second or more and its longest gap, with the video and
// without it (goal: under 100 ms with it), and their ratio. The sound's
// threads run ahead of the machine's ordinary work only where the system
// allows a raised priority; without that right the gaps are the machine's.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/CClientMediaManager.h"
#include "media/CSampleGrabberCB.h"
#include "platform/audio/AudioDevice.h"
#include "tests/media/MediaRelayProcess.h"

extern char** environ;

namespace {

namespace pa = platform::audio;

constexpr uint32_t kSender = 51;

struct Gaps {
  int count = 0;  // of 100 ms or more
  double longestMs = 0;
  int packets = 0;
};

// The gaps between the sender's sound packets as the system received them
// (the relay's packet log: ARRIVED HANDLED RELAY SSRC SEQ TIMESTAMP BYTES).
Gaps SoundGaps(const std::string& path) {
  Gaps g;
  std::ifstream in(path);
  double last = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    double arrived = 0, handled = 0;
    std::string relay;
    uint32_t ssrc = 0;
    if (!(words >> arrived >> handled >> relay >> ssrc) || relay != "audio" || ssrc != kSender) continue;
    ++g.packets;
    if (last >= 0) {
      const double ms = 1000 * (arrived - last);
      g.longestMs = std::max(g.longestMs, ms);
      g.count += ms >= 100 ? 1 : 0;
    }
    last = arrived;
  }
  return g;
}

// Eight processes that keep a processor each busy, while they live.
class Busy {
 public:
  Busy() {
    for (int i = 0; i < 8; ++i) {
      char sh[] = "/bin/sh", c[] = "-c", loop[] = "while :; do :; done";
      char* argv[] = {sh, c, loop, nullptr};
      pid_t pid = -1;
      if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
    }
  }
  ~Busy() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

Gaps SendUnderLoad(bool video, benchmark::State& state) {
  const std::string log = "/tmp/lumora-bench-sound-" + std::to_string(getpid()) + (video ? "-video" : "") + ".log";
  std::remove(log.c_str());
  MediaRelayProcess relay({"--packet-log", log});
  if (!relay.Ok()) {
    state.SkipWithError("relay did not start");
    return {};
  }
  const std::vector<pa::DeviceInfo> mics = pa::ListCaptureDevices();
  int mic = -1;
  for (size_t i = 0; i < mics.size(); ++i)
    if (mics[i].name == pa::kToneMicrophone) mic = int(i);
  {
    CClientMediaManager sender;
    sender.SetOwnId(kSender);
    sender.SetAudioServer("127.0.0.1", relay.AudioPort());
    sender.SetVideoServer("127.0.0.1", relay.VideoPort());
    sender.StartSession(u"", 1, 10, nullptr, mic, 0, 48000);
    sender.StartThreads();
    sender.EnableAudioSend(1);
    sender.EnableVideoSend(1);
    sender.StartVideoSend(10008161);
    Busy busy;
    if (video) sender.RestartVideoCapture(1, 10, kSyntheticCameraName);
    sender.ReopenAudioCapture(0, 100);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    sender.StopAudioCapture();
    sender.StopVideoCapture();
  }
  relay.Stop();
  const Gaps g = SoundGaps(log);
  std::remove(log.c_str());
  return g;
}

void BM_SoundSentBesideEightBusyProcesses(benchmark::State& state) {
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  for (auto _ : state) {
    const Gaps alone = SendUnderLoad(false, state), withVideo = SendUnderLoad(true, state);
    if (alone.packets < 100 || withVideo.packets < 100) {
      state.SkipWithError("too little sound was sent");
      return;
    }
    state.counters["sound_send_gaps_alone"] = alone.count;
    state.counters["sound_send_gaps_with_video"] = withVideo.count;
    state.counters["sound_longest_send_gap_alone_ms"] = alone.longestMs;
    state.counters["sound_longest_send_gap_with_video_ms"] = withVideo.longestMs;
    state.counters["sound_send_gap_with_video_vs_alone"] = withVideo.longestMs / std::max(alone.longestMs, 1.0);
  }
}
BENCHMARK(BM_SoundSentBesideEightBusyProcesses)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
