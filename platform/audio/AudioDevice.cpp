#include "platform/audio/AudioDevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/Sleep.h"
#include "platform/Thread.h"
#include "platform/log/ModuleLog.h"

namespace platform::audio {

namespace {

// The one file of this library that logs.
LUMORA_MODULE_LOG(AudioLog, "audio")

// ALSA says the same things again at every device list and open (on a
// machine without a sound card some thirty lines each time): each message is
// logged the first time only. A kind is the place in ALSA and its text.
class AlsaMessages {
 public:
  // True the first time this kind is seen. Past kMaxKinds nothing new is
  // logged, once said.
  bool First(const std::string& kind, bool* full) {
    std::lock_guard<std::mutex> hold(lock_);
    *full = false;
    if (seen_.count(kind)) return false;
    if (seen_.size() >= kMaxKinds) {
      *full = !toldFull_;
      toldFull_ = true;
      return false;
    }
    seen_.insert(kind);
    return true;
  }

 private:
  static constexpr size_t kMaxKinds = 256;
  std::mutex lock_;
  std::set<std::string> seen_;
  bool toldFull_ = false;
};

void AlsaToLog(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  static AlsaMessages* const messages = new AlsaMessages;  // ALSA may call in while the program exits
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  std::ostringstream said;
  said << "alsa: " << (function ? function : "?") << " (" << (file ? file : "?") << ":" << line << "): " << text
       << (err ? std::string(": ") + snd_strerror(err) : std::string());
  bool full = false;
  // Notes, not warnings: ALSA complains of every card its configuration
  // names and the machine lacks, whether or not one is used; what the
  // program cannot do without a device it says in its own words.
  if (messages->First(said.str(), &full)) {
    LOG4CPLUS_INFO(AudioLog(), said.str());
  } else if (full) {
    LOG4CPLUS_INFO(AudioLog(), "alsa: too many kinds of message; no more are logged");
  }
}

void RouteAlsaMessages() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(AlsaToLog); });
}

void SetError(std::string* error, const std::string& text) {
  LOG4CPLUS_WARN(AudioLog(), "" << text);
  if (error) *error = text;
}

// Keeps a loop from running ahead of real time by more than `leadMs`: a real
// device blocks on its own, but ALSA's null and file plug-ins and the
// synthetic devices would otherwise go as fast as the processor allows.
class Pacer {
 public:
  Pacer(int rate, uint32_t leadMs) : rate_(rate), leadMs_(leadMs), start_(system_clock().now_ms()) {}
  // How far behind its time the loop was at the last Done (0 when on time).
  uint64_t Behind() const { return behind_; }
  void Done(size_t frames, const std::atomic<bool>& stop) {
    frames_ += frames;
    uint64_t due = start_ + frames_ * 1000 / uint64_t(rate_);
    const uint64_t at = system_clock().now_ms();
    behind_ = at > due ? at - due : 0;
    for (;;) {
      uint64_t now = system_clock().now_ms();
      if (stop || now + leadMs_ >= due) return;
      sleep_ms(uint32_t(std::min<uint64_t>(due - now - leadMs_, 20)));
    }
  }

 private:
  int rate_;
  uint32_t leadMs_;
  uint64_t start_;
  uint64_t frames_ = 0;
  uint64_t behind_ = 0;
};

bool SwitchSet() {
  const char* v = std::getenv("LUMORA_SYNTHETIC_AUDIO");
  return v && *v && std::strcmp(v, "0") != 0;
}

std::string OneLine(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// The first line of a hint's description: ALSA gives "card, device" there
// and what kind of PCM it is on the second.
std::string FirstLine(const char* text) {
  std::string s = text ? text : "";
  const size_t end = s.find_first_of("\r\n");
  return end == std::string::npos ? s : s.substr(0, end);
}

// The PCM devices of the sound cards that work in the direction, as the
// cards' control interfaces tell them (a device without a capture stream
// is no microphone).
std::vector<SoundHardware::Pcm> CardPcms(bool capture) {
  std::vector<SoundHardware::Pcm> out;
  snd_pcm_info_t* info = nullptr;
  snd_ctl_card_info_t* card = nullptr;
  if (snd_pcm_info_malloc(&info) < 0) return out;
  if (snd_ctl_card_info_malloc(&card) < 0) {
    snd_pcm_info_free(info);
    return out;
  }
  for (int number = -1; snd_card_next(&number) == 0 && number >= 0;) {
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, ("hw:" + std::to_string(number)).c_str(), 0) < 0) continue;
    if (snd_ctl_card_info(ctl, card) == 0) {
      for (int device = -1; snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0;) {
        snd_pcm_info_set_device(info, unsigned(device));
        snd_pcm_info_set_subdevice(info, 0);
        snd_pcm_info_set_stream(info, capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK);
        if (snd_ctl_pcm_info(ctl, info) < 0) continue;  // not in this direction
        out.push_back({snd_ctl_card_info_get_id(card), OneLine(snd_ctl_card_info_get_name(card)), device,
                       OneLine(snd_pcm_info_get_name(info))});
      }
    }
    snd_ctl_close(ctl);
  }
  snd_ctl_card_info_free(card);
  snd_pcm_info_free(info);
  return out;
}

// The sound servers ALSA's configuration reaches in the direction.
std::vector<DeviceInfo> SoundServers(bool capture) {
  std::vector<DeviceInfo> out;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) != 0 || !hints) return out;
  for (void** h = hints; *h; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* desc = snd_device_name_get_hint(*h, "DESC");
    char* ioid = snd_device_name_get_hint(*h, "IOID");
    const bool wanted = !ioid || std::strcmp(ioid, capture ? "Input" : "Output") == 0;
    if (name && wanted && (std::strcmp(name, "pulse") == 0 || std::strcmp(name, "pipewire") == 0))
      out.push_back({name, FirstLine(desc).empty() ? std::string(name) : FirstLine(desc)});
    std::free(name);
    std::free(desc);
    std::free(ioid);
  }
  snd_device_name_free_hint(hints);
  return out;
}

std::vector<DeviceInfo> ListDevices(bool capture) {
  RouteAlsaMessages();
  SoundHardware hw;
  hw.pcms = CardPcms(capture);
  hw.servers = SoundServers(capture);
  return DevicesOf(hw, SwitchSet(), capture);
}

// The threads that carry sound run ahead of the machine's ordinary work
// where the system allows it (said once): a busy machine that paused them
// for a few hundred milliseconds left holes in the voice, at the speaker's
// end as at the listener's.
void RaiseForSound(const char* what) {
  const int nice = raise_current_thread_for_sound();
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    LOG4CPLUS_INFO(AudioLog(), "the " << what << " thread runs at nice " << nice
                                      << (nice < 0 ? "" : " (the system allows no higher priority)"));
}

// ---------------------------------------------------------------- capture

class ThreadedCapture : public CaptureStream {
 public:
  ~ThreadedCapture() override { Stop(); }
  void Stop() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 protected:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::atomic<double> g_toneHz{1000.0};

class ToneCapture final : public ThreadedCapture {
 public:
  // Recording starts when the device is opened, as a real one's does: a
  // thread that starts late on a busy machine hands over what it owes at
  // once instead of leaving the start out.
  ToneCapture(const PcmFormat& f, size_t period, CaptureCallback cb)
      : format_(f), period_(period), cb_(std::move(cb)), pacer_(f.sampleRate, 0) {
    thread_ = std::thread([this] { Run(); });
  }

 private:
  void Run() {
    set_current_thread_name("tone-mic");
    RaiseForSound("tone microphone");
    std::vector<uint8_t> buf(period_ * size_t(format_.BytesPerFrame()));
    double phase = 0;
    while (!stop_) {
      // A period is handed over once its last frame has "been recorded".
      pacer_.Done(period_, stop_);
      if (stop_) break;
      double step = 2 * M_PI * g_toneHz.load() / format_.sampleRate;
      uint8_t* p = buf.data();
      for (size_t i = 0; i < period_; ++i) {
        double v = 0.5 * std::sin(phase);
        phase += step;
        if (phase > 2 * M_PI) phase -= 2 * M_PI;
        for (int c = 0; c < format_.channels; ++c) {
          if (format_.bitsPerSample == 8) {
            *p++ = uint8_t(128 + std::lround(v * 127));
          } else {
            int16_t s = int16_t(std::lround(v * 32767));
            std::memcpy(p, &s, 2);
            p += 2;
          }
        }
      }
      cb_(buf.data(), buf.size());
    }
  }

  PcmFormat format_;
  size_t period_;
  CaptureCallback cb_;
  Pacer pacer_;
};

class AlsaCapture final : public ThreadedCapture {
 public:
  AlsaCapture(snd_pcm_t* pcm, const PcmFormat& f, size_t period, CaptureCallback cb)
      : pcm_(pcm), format_(f), period_(period), cb_(std::move(cb)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~AlsaCapture() override {
    Stop();
    snd_pcm_close(pcm_);
  }

 private:
  // The device is non-blocking and waited on in slices, so Stop is never
  // held up by a device that has stopped delivering. Reads are gathered
  // into whole periods; a period ends short only when the device fails.
  void Run() {
    set_current_thread_name("alsa-capture");
    RaiseForSound("capture");
    const size_t bpf = size_t(format_.BytesPerFrame());
    std::vector<uint8_t> buf(period_ * bpf);
    size_t filled = 0;
    Pacer pacer(format_.sampleRate, 200);
    while (!stop_) {
      int w = snd_pcm_wait(pcm_, 100);
      if (w == 0) continue;
      snd_pcm_sframes_t n = w < 0 ? w : snd_pcm_readi(pcm_, buf.data() + filled * bpf, period_ - filled);
      if (n == -EAGAIN) continue;
      if (n < 0) {
        int rc = snd_pcm_recover(pcm_, int(n), 1);
        if (rc < 0) {
          LOG4CPLUS_ERROR(AudioLog(), "capture ended: " << snd_strerror(rc));
          if (filled) cb_(buf.data(), filled * bpf);
          return;
        }
        continue;
      }
      filled += size_t(n);
      if (filled < period_) continue;
      cb_(buf.data(), buf.size());
      filled = 0;
      pacer.Done(period_, stop_);
    }
  }

  snd_pcm_t* pcm_;
  PcmFormat format_;
  size_t period_;
  CaptureCallback cb_;
};

// ---------------------------------------------------------------- output

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(const int16_t* frames, size_t count) = 0;
  virtual uint32_t LeadMs() const = 0;
  // Closing then drops what the device still holds instead of playing it
  // out: the stream goes on elsewhere at once.
  virtual void DropOnClose() {}
};

class AlsaSink final : public OutputSink {
 public:
  explicit AlsaSink(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~AlsaSink() override {
    // Whatever is still in the device's buffer (at most its 100 ms) plays
    // out; drain waits only in blocking mode.
    if (drop_) {
      snd_pcm_drop(pcm_);
    } else {
      snd_pcm_nonblock(pcm_, 0);
      snd_pcm_drain(pcm_);
    }
    snd_pcm_close(pcm_);
  }
  void DropOnClose() override { drop_ = true; }
  // Non-blocking with bounded waits: a device that stops taking sound
  // costs this period (dropped, logged once) instead of the mixer thread.
  void Write(const int16_t* frames, size_t count) override {
    int idle = 0;
    while (count > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames, count);
      if (n == -EAGAIN) {
        if (++idle > 20) {
          if (!stalled_) LOG4CPLUS_WARN(AudioLog(), "playback device stalled, sound dropped");
          stalled_ = true;
          return;
        }
        snd_pcm_wait(pcm_, 100);
        continue;
      }
      if (n < 0) {
        if (snd_pcm_recover(pcm_, int(n), 1) < 0) {
          if (!failed_) LOG4CPLUS_ERROR(AudioLog(), "playback write failed: " << snd_strerror(int(n)));
          failed_ = true;
          return;
        }
        continue;
      }
      idle = 0;
      stalled_ = false;
      frames += size_t(n) * kMixerChannels;
      count -= size_t(n);
    }
  }
  uint32_t LeadMs() const override { return 200; }

 private:
  snd_pcm_t* pcm_;
  bool failed_ = false;
  bool stalled_ = false;
  bool drop_ = false;
};

std::mutex g_speakerLock;
std::deque<int16_t> g_speakerKept;  // under g_speakerLock
constexpr size_t kSpeakerKeepSamples = size_t(60) * kMixerRate * kMixerChannels;

class SpeakerSink final : public OutputSink {
 public:
  SpeakerSink() {
    const char* path = std::getenv("LUMORA_SYNTHETIC_SPEAKER_WAV");
    if (path && *path) {
      wav_ = std::fopen(path, "wb");
      if (!wav_)
        LOG4CPLUS_WARN(AudioLog(), "test speaker cannot write " << path << ": " << std::strerror(errno));
      else
        WriteHeader();
    }
  }
  ~SpeakerSink() override {
    if (wav_) {
      WriteHeader();
      std::fclose(wav_);
    }
  }
  void Write(const int16_t* frames, size_t count) override {
    size_t n = count * kMixerChannels;
    // What goes to a file is not kept besides: a program's minute of sound
    // in memory would read as memory it keeps.
    if (!wav_) {
      std::lock_guard<std::mutex> l(g_speakerLock);
      g_speakerKept.insert(g_speakerKept.end(), frames, frames + n);
      if (g_speakerKept.size() > kSpeakerKeepSamples)
        g_speakerKept.erase(g_speakerKept.begin(),
                            g_speakerKept.begin() + std::ptrdiff_t(g_speakerKept.size() - kSpeakerKeepSamples));
    } else {
      // WAV is little-endian, like every machine this runs on.
      dataBytes_ += uint32_t(std::fwrite(frames, 2, n, wav_) * 2);
    }
  }
  uint32_t LeadMs() const override { return 20; }

 private:
  void WriteHeader() {
    auto u32 = [this](uint32_t v) { std::fwrite(&v, 4, 1, wav_); };
    auto u16 = [this](uint16_t v) { std::fwrite(&v, 2, 1, wav_); };
    long pos = std::ftell(wav_);
    std::fseek(wav_, 0, SEEK_SET);
    std::fwrite("RIFF", 1, 4, wav_);
    u32(36 + dataBytes_);
    std::fwrite("WAVEfmt ", 1, 8, wav_);
    u32(16);
    u16(1);
    u16(kMixerChannels);
    u32(kMixerRate);
    u32(kMixerRate * kMixerChannels * 2);
    u16(kMixerChannels * 2);
    u16(16);
    std::fwrite("data", 1, 4, wav_);
    u32(dataBytes_);
    if (pos > 44) std::fseek(wav_, pos, SEEK_SET);
    std::fflush(wav_);
  }

  std::FILE* wav_ = nullptr;
  uint32_t dataBytes_ = 0;
};

std::unique_ptr<OutputSink> OpenSink(const std::string& name, std::string* error) {
  if (name == kTestSpeaker) return std::make_unique<SpeakerSink>();
  RouteAlsaMessages();
  snd_pcm_t* pcm = nullptr;
  int rc = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (rc < 0) {
    SetError(error, "cannot open playback device \"" + name + "\": " + snd_strerror(rc));
    return nullptr;
  }
  rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kMixerChannels, kMixerRate, 1,
                          100000);
  if (rc < 0) {
    snd_pcm_close(pcm);
    SetError(error, "playback device \"" + name + "\" refuses 48 kHz stereo: " + snd_strerror(rc));
    return nullptr;
  }
  return std::make_unique<AlsaSink>(pcm);
}

// ---------------------------------------------------------------- mixer

class MixerVoice final : public Voice {
 public:
  explicit MixerVoice(const PcmFormat& f) : format_(f), step_(double(f.sampleRate) / kMixerRate) {}

  int Write(const uint8_t* data, size_t bytes) override {
    size_t bpf = size_t(format_.BytesPerFrame());
    if (bytes % bpf != 0) return -1;
    std::vector<int16_t> out;
    Convert(data, bytes / bpf, out);
    std::lock_guard<std::mutex> l(lock_);
    if (closed_) return -1;
    buffers_.push_back(std::move(out));
    return 0;
  }
  size_t Queued() const override {
    std::lock_guard<std::mutex> l(lock_);
    return buffers_.size();
  }
  bool WaitDrained(uint32_t timeoutMs) override { return WaitBelow(1, timeoutMs); }
  bool WaitBelow(size_t count, uint32_t timeoutMs) override {
    std::unique_lock<std::mutex> l(lock_);
    return changed_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return buffers_.size() < count; });
  }
  void Reset() override {
    std::lock_guard<std::mutex> l(lock_);
    buffers_.clear();
    readPos_ = 0;
    changed_.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> l(lock_);
    closed_ = true;
    buffers_.clear();
    changed_.notify_all();
  }

  // Adds up to `frames` frames of this voice into acc (48 kHz stereo).
  void MixInto(int32_t* acc, size_t frames) {
    std::lock_guard<std::mutex> l(lock_);
    size_t done = 0;
    bool popped = false;
    while (done < frames && !buffers_.empty()) {
      const std::vector<int16_t>& b = buffers_.front();
      size_t avail = b.size() / kMixerChannels - readPos_;
      size_t n = std::min(avail, frames - done);
      const int16_t* src = b.data() + readPos_ * kMixerChannels;
      for (size_t i = 0; i < n * kMixerChannels; ++i) acc[done * kMixerChannels + i] += src[i];
      done += n;
      readPos_ += n;
      if (readPos_ * kMixerChannels >= b.size()) {
        buffers_.pop_front();
        readPos_ = 0;
        popped = true;
      }
    }
    if (popped) changed_.notify_all();
  }

 private:
  // To 48 kHz stereo by linear interpolation, carrying the last frame and
  // the phase from one buffer to the next so joins are seamless.
  void Convert(const uint8_t* data, size_t frames, std::vector<int16_t>& out) {
    auto sample = [&](size_t i, int c) -> double {
      int ch = format_.channels == 1 ? 0 : c;
      if (format_.bitsPerSample == 8) return (int(data[i * format_.channels + size_t(ch)]) - 128) * 256.0;
      int16_t s;
      std::memcpy(&s, data + (i * size_t(format_.channels) + size_t(ch)) * 2, 2);
      return s;
    };
    if (frames == 0) return;
    out.reserve(size_t(double(frames) / step_ + 2) * kMixerChannels);
    double t = phase_;
    while (t <= double(frames - 1)) {
      double fl = std::floor(t);
      long i = long(fl);
      double frac = t - fl;
      for (int c = 0; c < kMixerChannels; ++c) {
        double a = i < 0 ? prev_[c] : sample(size_t(i), c);
        double b = frac == 0 ? a : sample(size_t(i + 1), c);
        out.push_back(int16_t(std::lround(a + (b - a) * frac)));
      }
      t += step_;
    }
    phase_ = t - double(frames);
    for (int c = 0; c < kMixerChannels; ++c) prev_[c] = sample(frames - 1, c);
  }

  const PcmFormat format_;
  const double step_;
  double phase_ = 0;  // writer thread only
  double prev_[kMixerChannels] = {0, 0};
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::vector<int16_t>> buffers_;  // converted, under lock_
  size_t readPos_ = 0;                        // frames of the front buffer already mixed
  bool closed_ = false;
};

// Hands out MixerVoice objects wrapped so that dropping the last reference
// closes the voice; the mixer only keeps weak references.
class Mixer {
 public:
  static constexpr size_t kPeriodFrames = kMixerRate / 100;  // 10 ms
  // A playback that falls this far behind its time is said.
  static constexpr uint64_t kStallSaidMs = 60;

  // The clock the mixer thread paces itself by must outlive the mixer,
  // which is destroyed at exit: made first, it is destroyed last.
  Mixer() { system_clock(); }

  std::shared_ptr<Voice> Open(const PcmFormat& f, std::string* error) {
    std::lock_guard<std::mutex> l(lock_);
    if (!running_) {
      if (thread_.joinable()) thread_.join();
      std::unique_ptr<OutputSink> sink = OpenSink(device_, error);
      if (!sink) return nullptr;
      running_ = true;
      thread_ = std::thread([this, s = std::move(sink), d = device_]() mutable { Run(std::move(s), d); });
    }
    auto voice = std::shared_ptr<MixerVoice>(new MixerVoice(f), [](MixerVoice* v) {
      v->Close();
      delete v;
    });
    voices_.push_back(voice);
    return voice;
  }

  void Select(const std::string& name) {
    std::lock_guard<std::mutex> l(lock_);
    device_ = name;
  }
  std::string Selected() {
    std::lock_guard<std::mutex> l(lock_);
    return device_;
  }

  std::atomic<uint32_t> volume{0xFFFFFFFFu};  // right << 16 | left

  std::shared_ptr<void> AddTap(PlaybackTap tap) {
    std::lock_guard<std::mutex> l(tapLock_);
    uint64_t id = ++tapId_;
    taps_.emplace_back(id, std::move(tap));
    return std::shared_ptr<void>(nullptr, [this, id](void*) {
      std::lock_guard<std::mutex> l2(tapLock_);
      taps_.remove_if([id](const auto& t) { return t.first == id; });
    });
  }

  ~Mixer() {
    {
      std::lock_guard<std::mutex> l(lock_);
      voices_.clear();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  // `playing` is the device `sink` was opened on. A device selected while
  // the stream runs takes it over at the next period: a speaker chosen
  // mid-class, or set by a session whose peers were already heard, is the
  // one that plays. One that cannot be opened leaves the stream where it is,
  // said once per choice.
  void Run(std::unique_ptr<OutputSink> sink, std::string playing) {
    set_current_thread_name("audio-mixer");
    RaiseForSound("playback");
    std::vector<int32_t> acc(kPeriodFrames * kMixerChannels);
    std::vector<int16_t> out(kPeriodFrames * kMixerChannels);
    std::atomic<bool> never{false};
    auto pacer = std::make_unique<Pacer>(kMixerRate, sink->LeadMs());
    std::string refused;  // the last choice that could not be opened
    std::string wanted;
    uint64_t worstBehind = 0;  // of the stretch behind its time now
    for (;;) {
      std::fill(acc.begin(), acc.end(), 0);
      {
        std::lock_guard<std::mutex> l(lock_);
        for (auto it = voices_.begin(); it != voices_.end();) {
          if (auto v = it->lock()) {
            v->MixInto(acc.data(), kPeriodFrames);
            ++it;
          } else {
            it = voices_.erase(it);
          }
        }
        if (voices_.empty()) {
          running_ = false;
          break;
        }
        wanted = device_;
      }
      if (wanted == playing) {
        refused.clear();
      } else if (wanted != refused) {
        // Opened outside the lock: voices keep opening and writing meanwhile.
        std::string error;
        if (std::unique_ptr<OutputSink> next = OpenSink(wanted, &error)) {
          sink->DropOnClose();
          sink = std::move(next);
          pacer = std::make_unique<Pacer>(kMixerRate, sink->LeadMs());
          LOG4CPLUS_INFO(AudioLog(), "playback moved from \"" << playing << "\" to \"" << wanted << "\"");
          playing = wanted;
          refused.clear();
        } else {
          LOG4CPLUS_WARN(AudioLog(), "playback stays on \"" << playing << "\": " << error);
          refused = wanted;
        }
      }
      uint32_t vol = volume.load();
      int32_t gain[2] = {int32_t(vol & 0xFFFF), int32_t(vol >> 16)};
      for (size_t i = 0; i < acc.size(); ++i) {
        int64_t s = int64_t(acc[i]) * (gain[i % 2] + (gain[i % 2] == 0xFFFF ? 1 : 0)) / 65536;
        out[i] = int16_t(std::clamp<int64_t>(s, -32768, 32767));
      }
      {
        std::lock_guard<std::mutex> l(tapLock_);
        for (auto& t : taps_) t.second(out.data(), kPeriodFrames);
      }
      sink->Write(out.data(), kPeriodFrames);
      pacer->Done(kPeriodFrames, never);
      // The program did not run (a machine too busy, or stopped): what the
      // voices were to get meanwhile may come too late for its time.
      // Said once it has caught up, with how far behind it was.
      const uint64_t behind = pacer->Behind();
      if (behind >= kStallSaidMs) {
        worstBehind = std::max(worstBehind, behind);
      } else if (worstBehind) {
        LOG4CPLUS_INFO(AudioLog(), "playback was " << worstBehind << " ms behind its time: the program did not run");
        worstBehind = 0;
      }
    }
    // The sink is closed (and drained) outside the lock: a new voice may
    // already be waiting to start the next stream.
    sink.reset();
  }

  std::mutex lock_;
  std::list<std::weak_ptr<MixerVoice>> voices_;  // under lock_
  bool running_ = false;                         // under lock_
  std::string device_ = "default";               // under lock_
  std::mutex tapLock_;                           // held while taps run, so a removed tap never runs
  std::list<std::pair<uint64_t, PlaybackTap>> taps_;
  uint64_t tapId_ = 0;
  std::thread thread_;
};

Mixer& TheMixer() {
  static Mixer mixer;
  return mixer;
}

}  // namespace

bool PcmFormat::Valid() const {
  return (channels == 1 || channels == 2) && (bitsPerSample == 8 || bitsPerSample == 16) && sampleRate >= 8000 &&
         sampleRate <= 96000;
}

bool SyntheticDevicesListed() { return SwitchSet(); }

std::vector<DeviceInfo> DevicesOf(const SoundHardware& hw, bool synthetic, bool capture) {
  std::vector<DeviceInfo> out;
  // The system's default reaches a card or a server; without either it is
  // ALSA's own stand-in (a null device, or nothing), which records silence
  // or plays nowhere.
  if (!hw.pcms.empty() || !hw.servers.empty()) out.push_back({"default", kDefaultDeviceDescription});
  for (const DeviceInfo& server : hw.servers) out.push_back(server);
  for (const SoundHardware::Pcm& p : hw.pcms) {
    std::string said = p.cardName.empty() ? p.card : p.cardName;
    if (!p.pcmName.empty() && p.pcmName != said) said += ": " + p.pcmName;
    out.push_back({"plughw:CARD=" + p.card + ",DEV=" + std::to_string(p.device), said});
  }
  if (synthetic)
    out.push_back(capture ? DeviceInfo{kToneMicrophone, "Lumora tone microphone"}
                          : DeviceInfo{kTestSpeaker, "Lumora test speaker"});
  return out;
}
std::vector<DeviceInfo> ListCaptureDevices() { return ListDevices(true); }
std::vector<DeviceInfo> ListPlaybackDevices() { return ListDevices(false); }

std::unique_ptr<CaptureStream> OpenCapture(const std::string& name, const PcmFormat& format, size_t framesPerPeriod,
                                           CaptureCallback callback, std::string* error) {
  if (!format.Valid() || framesPerPeriod == 0 || !callback) {
    SetError(error, "capture format refused");
    return nullptr;
  }
  if (name == kToneMicrophone) return std::make_unique<ToneCapture>(format, framesPerPeriod, std::move(callback));
  RouteAlsaMessages();
  snd_pcm_t* pcm = nullptr;
  int rc = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (rc < 0) {
    SetError(error, "cannot open capture device \"" + name + "\": " + snd_strerror(rc));
    return nullptr;
  }
  snd_pcm_format_t f = format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  rc = snd_pcm_set_params(pcm, f, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(format.channels), unsigned(format.sampleRate),
                          1, 200000);
  if (rc < 0) {
    snd_pcm_close(pcm);
    SetError(error, "capture device \"" + name + "\" refuses the format: " + snd_strerror(rc));
    return nullptr;
  }
  return std::make_unique<AlsaCapture>(pcm, format, framesPerPeriod, std::move(callback));
}

std::shared_ptr<Voice> OpenVoice(const PcmFormat& format, std::string* error) {
  if (!format.Valid()) {
    SetError(error, "playback format refused");
    return nullptr;
  }
  return TheMixer().Open(format, error);
}

void SelectPlaybackDevice(const std::string& name) { TheMixer().Select(name); }
std::string SelectedPlaybackDevice() { return TheMixer().Selected(); }

void SetOutputVolume(uint16_t left, uint16_t right) { TheMixer().volume = uint32_t(right) << 16 | left; }
void GetOutputVolume(uint16_t* left, uint16_t* right) {
  uint32_t v = TheMixer().volume.load();
  if (left) *left = uint16_t(v & 0xFFFF);
  if (right) *right = uint16_t(v >> 16);
}

std::shared_ptr<void> AddPlaybackTap(PlaybackTap tap) { return TheMixer().AddTap(std::move(tap)); }

void SetSyntheticToneHz(double hz) { g_toneHz = hz; }

std::vector<int16_t> SyntheticSpeakerTake() {
  std::lock_guard<std::mutex> l(g_speakerLock);
  std::vector<int16_t> out(g_speakerKept.begin(), g_speakerKept.end());
  g_speakerKept.clear();
  return out;
}

}  // namespace platform::audio
