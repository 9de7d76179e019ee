// lumora-audio-check: records a few seconds from a microphone, sends them
// through the AAC encoder and the playback path (decoder, mixer) and plays
// them back, to check a machine's sound set-up end to end.
//
//   lumora-audio-check [--mic NAME] [--speaker NAME] [--seconds N] [--list]
//
// Devices are ALSA names ("default" unless given) or the synthetic ones.
#include <log4cplus/configurator.h>
#include <log4cplus/initializer.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/CAudioEncoder.h"
#include "media/CAudioManager.h"
#include "media/CWaveInCapture.h"
#include "platform/audio/AudioDevice.h"

namespace {

constexpr uint32_t kRate = 44100;

// Shared by the encoder's output callback, the capture hook and main's wait loop; each of them
// reads or writes the members only while holding lock.
struct Recording {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> frames;
  double sumSquares = 0;
  uint64_t samples = 0;
  int peak = 0;
  // Keeps a copy of each encoded frame in arrival order, to be played back later with sequence
  // numbers 0, 1, 2 and so on; the third argument is ignored.
  static void OnFrame(const uint8_t* d, uint32_t n, uint32_t, void* ctx) {
    auto* self = static_cast<Recording*>(ctx);
    std::lock_guard<std::mutex> l(self->lock);
    self->frames.emplace_back(d, d + n);
  }
  // Reads the captured bytes as 16-bit samples in host byte order, two bytes each, and skips a
  // trailing odd byte; main's loop stops once seconds * kRate * 2 of these values have arrived.
  static void OnPcm(const uint8_t* d, uint32_t n, void* ctx) {
    auto* self = static_cast<Recording*>(ctx);
    std::lock_guard<std::mutex> l(self->lock);
    for (uint32_t i = 0; i + 1 < n; i += 2) {
      int16_t s;
      std::memcpy(&s, d + i, 2);
      self->sumSquares += double(s) * s;
      // The peak is kept as an int so that abs(-32768), which is 32768, still fits.
      self->peak = std::max(self->peak, std::abs(int(s)));
      ++self->samples;
    }
  }
};

int Usage() {
  std::fprintf(stderr, "usage: lumora-audio-check [--mic NAME] [--speaker NAME] [--seconds N] [--list]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The reasons a device does not open are logged; here they go to stderr.
  log4cplus::Initializer logging;
  log4cplus::BasicConfigurator(log4cplus::Logger::getDefaultHierarchy(), true).configure();
  std::string mic = "default", speaker = "default";
  double seconds = 2;
  // --list prints both device lists and exits as soon as it is reached. Every other option needs a
  // value, so an option given last with no value is a usage error.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--list") {
      std::printf("microphones:\n");
      for (const auto& d : platform::audio::ListCaptureDevices())
        std::printf("  %s  (%s)\n", d.name.c_str(), d.description.c_str());
      std::printf("speakers:\n");
      for (const auto& d : platform::audio::ListPlaybackDevices())
        std::printf("  %s  (%s)\n", d.name.c_str(), d.description.c_str());
      return 0;
    }
    if (i + 1 >= argc) return Usage();
    if (a == "--mic")
      mic = argv[++i];
    else if (a == "--speaker")
      speaker = argv[++i];
    else if (a == "--seconds")
      seconds = std::atof(argv[++i]);
    else
      return Usage();
  }
  // Written with ! so that a NaN from atof is refused together with 0 (what atof gives for a
  // non-number) and values above 60.
  if (!(seconds > 0 && seconds <= 60)) return Usage();

  CAudioEncoder encoder;
  if (!encoder.Open(2 * kRate, kRate)) {
    std::fprintf(stderr, "the AAC encoder does not open\n");
    return 1;
  }
  Recording rec;
  encoder.SetOutputCallback(&Recording::OnFrame, &rec);
  CWaveInCapture capture;
  platform::audio::PcmFormat f;
  f.sampleRate = int(kRate);
  capture.SetFormat(f);
  capture.SetFramesPerBuffer(1024);
  capture.SetHook(&Recording::OnPcm, &rec);
  capture.AddSink(&encoder);
  std::printf("recording %.1f s from \"%s\"...\n", seconds, mic.c_str());
  std::fflush(stdout);
  if (!capture.OpenDevice(mic, 100)) {
    std::fprintf(stderr, "microphone \"%s\" does not open (see the ALSA names with --list)\n", mic.c_str());
    return 1;
  }
  // Polls every 10 ms until enough samples have arrived, or until 5 s past the planned end if the
  // device delivers too few; for example, 2 s wants 176,400 values.
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    {
      std::lock_guard<std::mutex> l(rec.lock);
      if (rec.samples >= uint64_t(seconds * kRate * 2)) break;
    }
    if (std::chrono::steady_clock::now() > end + std::chrono::seconds(5)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  capture.Close();
  // Level in dBFS is the RMS over full scale 32768: an RMS of 3276.8 gives -20 dBFS, and silence
  // prints -120.
  double rms = rec.samples ? std::sqrt(rec.sumSquares / double(rec.samples)) : 0;
  std::printf("recorded %zu AAC frames, level %.1f dBFS RMS, peak %d\n", rec.frames.size(),
              rms > 0 ? 20 * std::log10(rms / 32768) : -120.0, rec.peak);

  // The playback device is chosen before the manager is built, and user 1 is the only stream it
  // plays.
  platform::audio::SelectPlaybackDevice(speaker);
  CAudioManager player;
  if (!player.AddUser(1, kRate) || !player.Player(1)->SoundOutput()->Opened()) {
    std::fprintf(stderr, "speaker \"%s\" does not open\n", speaker.c_str());
    return 1;
  }
  player.Start();
  std::printf("playing back on \"%s\"...\n", speaker.c_str());
  std::fflush(stdout);
  // Fed at the rate it plays, as a live sender's frames arrive: frames
  // queued far ahead would be a backlog the player drops.
  uint16_t seq = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& frame : rec.frames) {
    // Frame n is due n * 1024 samples after start, worked out in 64-bit microseconds; at 44100 Hz,
    // frame 1 goes at 23,219 µs.
    std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(seq) * 1024 * 1000000 / kRate));
    player.QueuePacket(1, frame.data(), uint32_t(frame.size()), seq++, 0);
  }
  // Waits while frames are still queued or output is still playing, but for no longer than the
  // recording's length plus 10 s.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 10);
  while ((player.FramesWaiting(1) || player.Player(1)->SoundOutput()->IsPlaying()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  player.Stop();
  player.Clear();
  std::printf("done\n");
  // Exit status 1 when the encoder produced no frames, so an empty recording counts as a failure.
  return rec.frames.empty() ? 1 : 0;
}
