#pragma once
// Helpers of the audio tests: tones, pitch, ADTS framing for outside tools,
// temporary files and running a tool.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace audiotest {

// Interleaved 16-bit tone, `channels` equal channels, amplitude 0.5.
inline std::vector<int16_t> Tone(double hz, int rate, int channels, size_t frames) {
  std::vector<int16_t> out(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i) {
    auto v = int16_t(std::lround(16383 * std::sin(2 * M_PI * hz * double(i) / rate)));
    for (int c = 0; c < channels; ++c) out[i * size_t(channels) + size_t(c)] = v;
  }
  return out;
}

// The strongest frequency between 50 Hz and 6 kHz (5 Hz steps) in one
// channel of interleaved samples, by Goertzel over at most `maxFrames` frames.
inline double DominantHz(const std::vector<int16_t>& s, int rate, int channels, size_t firstFrame = 0,
                         size_t maxFrames = 16384) {
  size_t frames = s.size() / size_t(channels);
  if (firstFrame >= frames) return 0;
  size_t n = std::min<size_t>(frames - firstFrame, maxFrames);
  double best = 0, bestHz = 0;
  for (double hz = 50; hz <= 6000; hz += 5) {
    double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
      double s0 = s[(firstFrame + i) * size_t(channels)] + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (power > best) {
      best = power;
      bestHz = hz;
    }
  }
  return bestHz;
}

// The pitch of sound played out live: the median of the strongest
// frequencies of up to eight windows of 4,096 frames (85 ms at 48 kHz)
// from `firstFrame` to the last sound. A busy machine's play-out may skip
// or drop a stretch, as it is meant to when it falls behind; the window
// with the seam reads a few Hz off, and the sound around it is still at
// its pitch. A sender or player at the wrong rate moves every window.
inline double SteadyHz(const std::vector<int16_t>& s, int rate, int channels, size_t firstFrame,
                       int16_t threshold = 2000) {
  constexpr size_t kWindow = 4096;
  size_t end = s.size() / size_t(channels);
  while (end > firstFrame && std::abs(s[(end - 1) * size_t(channels)]) <= threshold) --end;
  std::vector<double> pitches;
  for (size_t at = firstFrame; at + kWindow <= end && pitches.size() < 8; at += kWindow)
    pitches.push_back(DominantHz(s, rate, channels, at, kWindow));
  if (pitches.empty()) return DominantHz(s, rate, channels, firstFrame);
  std::sort(pitches.begin(), pitches.end());
  return pitches[pitches.size() / 2];
}

// The pitch of a tone to a few hundredths of a percent: the median of the
// mean frequencies over every run of 50 periods (between rising zero
// crossings of the first channel, placed between samples) from
// `firstFrame` on. A mean over many periods is not misled by the period to
// period wobble a lossy codec leaves in a tone (AAC at 48 kHz makes single
// periods of a 1 kHz tone run 47.4 to 48.4 samples, and their median 0.2%
// long, while the tone has its 1,000 periods a second). A run with a period
// more than 3% off the usual one holds a gap, a skip or a glitch, and is
// left out. A seam that shifts the phase by less than that (a frame dropped
// or covered on a busy machine) still moves every run across it; runs are
// short and start at every period, so such a seam touches a few of many and
// the median stays with the rest, while a rate mismatch moves them all.
// (Runs much shorter let the codec's wobble, which repeats with its
// frames, lean the median: 25 periods read 48 kHz 0.02% flat.)
// 0 when no run is clean.
inline double WindowedHz(const std::vector<int16_t>& s, int rate, int channels, size_t firstFrame = 0,
                         size_t frameCount = SIZE_MAX) {
  constexpr size_t kPeriods = 50;
  const size_t frames = s.size() / size_t(channels);
  const size_t end = frameCount > frames ? frames : std::min(frames, firstFrame + frameCount);
  std::vector<double> rises;
  int16_t last = 0;
  for (size_t i = firstFrame; i < end; ++i) {
    const int16_t v = s[i * size_t(channels)];
    if (last < 0 && v >= 0) rises.push_back(double(i) - double(v) / (double(v) - last));
    last = v;
  }
  if (rises.size() <= kPeriods) return 0;
  std::vector<double> periods;
  for (size_t i = 1; i < rises.size(); ++i) periods.push_back(rises[i] - rises[i - 1]);
  std::vector<double> sorted = periods;
  std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
  const double usual = sorted[sorted.size() / 2];
  // odd[i]: how many of the first i periods are off
  std::vector<size_t> odd(periods.size() + 1, 0);
  for (size_t i = 0; i < periods.size(); ++i)
    odd[i + 1] = odd[i] + (std::abs(periods[i] - usual) > 0.03 * usual ? 1 : 0);
  std::vector<double> runs;
  for (size_t i = 0; i + kPeriods <= periods.size(); ++i)
    if (odd[i + kPeriods] == odd[i]) runs.push_back(double(rate) * kPeriods / (rises[i + kPeriods] - rises[i]));
  if (runs.empty()) return 0;
  std::nth_element(runs.begin(), runs.begin() + std::ptrdiff_t(runs.size() / 2), runs.end());
  return runs[runs.size() / 2];
}

inline double Rms(const std::vector<int16_t>& s, size_t first = 0, size_t count = SIZE_MAX) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = first; i < s.size() && n < count; ++i, ++n) sum += double(s[i]) * s[i];
  return n ? std::sqrt(sum / double(n)) : 0;
}

// First sample index whose neighbourhood is clearly not silence.
inline size_t FirstSound(const std::vector<int16_t>& s, int16_t threshold = 2000) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] > threshold || s[i] < -threshold) return i;
  return s.size();
}

inline int RateIndex(int rate) {
  const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  for (int i = 0; i < 13; ++i)
    if (rates[i] == rate) return i;
  return 15;
}

// A raw AAC-LC frame behind a 7-byte ADTS header, as files carry them.
inline void AppendAdts(std::vector<uint8_t>& out, const uint8_t* frame, size_t len, int rate, int channels) {
  size_t total = len + 7;
  int sf = RateIndex(rate);
  out.push_back(0xFF);
  out.push_back(0xF1);  // MPEG-4, layer 0, no CRC
  out.push_back(uint8_t((1 << 6) | (sf << 2) | ((channels >> 2) & 1)));
  out.push_back(uint8_t(((channels & 3) << 6) | ((total >> 11) & 3)));
  out.push_back(uint8_t((total >> 3) & 0xFF));
  out.push_back(uint8_t(((total & 7) << 5) | 0x1F));
  out.push_back(0xFC);
  out.insert(out.end(), frame, frame + len);
}

inline void WriteFile(const std::string& path, const void* data, size_t len) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), std::streamsize(len));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs a command line (fixed test strings only) and returns its exit code
// with stdout and stderr together in *output.
inline int RunTool(const std::string& cmd, std::string* output) {
  std::string full = cmd + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  output->clear();
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

template <class Pred>
bool WaitFor(Pred pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

}  // namespace audiotest
