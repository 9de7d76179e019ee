// AAC encoding: our encoder node against the ffmpeg program with the same
// encoder settings on the same 60 seconds of stereo 44.1 kHz PCM. Both are
// single-threaded; the ratio is our CPU time over ffmpeg's (user + system
// of the child), so the goal is "at most 1.2".
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "media/CAudioEncoder.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;

// Two drifting tones and a little noise: busier than a pure tone, so the
// encoder does real work in every band.
std::vector<int16_t> MakePcm() {
  std::vector<int16_t> pcm(size_t(kRate) * kSeconds * 2);
  uint32_t noise = 12345;
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    double t = double(i) / kRate;
    noise = noise * 1103515245u + 12345u;
    double n = (double((noise >> 16) & 0x7FFF) / 32768.0 - 0.5) * 0.05;
    double l = 0.3 * std::sin(2 * M_PI * (440 + 40 * std::sin(t)) * t) + n;
    double r = 0.3 * std::sin(2 * M_PI * (660 + 30 * std::sin(0.7 * t)) * t) + n;
    pcm[2 * i] = int16_t(l * 32767);
    pcm[2 * i + 1] = int16_t(r * 32767);
  }
  return pcm;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds of one ffmpeg run, or -1.
double FfmpegCpuSeconds(const std::string& pcmPath) {
  std::string rate = std::to_string(kRate), bits = std::to_string(2 * kRate);
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v",      "error", "-f",      "s16le", "-ar",
                                   rate,     "-ac",      "2",       "-i",    pcmPath,   "-c:a",  "aac",
                                   "-b:a",   bits,       "-aac_ms", "0",     "-aac_is", "0",     "-aac_tns",
                                   "0",      "-aac_pns", "0",       "-f",    "null",    "-"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_AacEncodeAgainstFfmpeg(benchmark::State& state) {
  static const std::vector<int16_t> pcm = MakePcm();
  // Written once, removed at exit.
  static const struct PcmFile {
    TempDir dir{"lumora-bench-aac"};
    std::string path = dir.str() + "/pcm.raw";
    PcmFile() {
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(pcm.data(), 2, pcm.size(), f);
        std::fclose(f);
      }
    }
  } file;
  const std::string& path = file.path;
  for (auto _ : state) {
    CAudioEncoder enc;
    if (!enc.Open(2 * kRate, kRate)) {
      state.SkipWithError("encoder did not open");
      return;
    }
    size_t bytes = 0;
    double t0 = ThreadCpuSeconds();
    for (size_t off = 0; off + 2048 <= pcm.size(); off += 2048) {
      enc.Input(1, reinterpret_cast<const uint8_t*>(pcm.data() + off), 4096, 0);
      bytes += enc.LastLength();
    }
    double ours = ThreadCpuSeconds() - t0;
    double theirs = FfmpegCpuSeconds(path);
    if (theirs <= 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["ours_s"] = ours;
    state.counters["ffmpeg_s"] = theirs;
    state.counters["aac_encode_vs_ffmpeg"] = ours / theirs;
  }
}
BENCHMARK(BM_AacEncodeAgainstFfmpeg)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
