// The sound device layer: the real ALSA code against ALSA's file plug-in
// (capture from a file, playback into one), the mixer, and the synthetic
// devices and the switch that lists them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioDevice.h"
#include "tests/media/AudioTestSupport.h"

namespace {

using namespace audiotest;
namespace pa = platform::audio;

// ALSA reads its configuration once per process: the test's own top-level
// file includes the system's and adds a capture device that plays a file.
class AlsaFiles : public ::testing::Environment {
 public:
  void SetUp() override {
    made = std::make_unique<TempDir>("lumora-alsa");
    dir = made->str();
    input = dir + "/in.raw";
    std::vector<int16_t> tone = Tone(750, 48000, 2, 48000);  // one second
    WriteFile(input, tone.data(), tone.size() * 2);
    std::string conf = dir + "/asound.conf";
    std::string text =
        "</usr/share/alsa/alsa.conf>\n"
        "pcm.lumora_file_in {\n  type file\n  slave.pcm null\n  file \"" +
        dir +
        "/echo.raw\"\n"
        "  infile \"" +
        input + "\"\n  format raw\n}\n";
    WriteFile(conf, text.data(), text.size());
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  }
  void TearDown() override { made.reset(); }
  std::unique_ptr<TempDir> made;
  std::string dir, input;
};
AlsaFiles* g_files = static_cast<AlsaFiles*>(::testing::AddGlobalTestEnvironment(new AlsaFiles));

struct Captured {
  std::mutex lock;
  std::vector<int16_t> pcm;
  std::vector<size_t> sizes;
  void Add(const uint8_t* d, size_t n) {
    std::lock_guard<std::mutex> l(lock);
    sizes.push_back(n);
    size_t old = pcm.size();
    pcm.resize(old + n / 2);
    std::memcpy(pcm.data() + old, d, n / 2 * 2);
  }
  size_t Samples() {
    std::lock_guard<std::mutex> l(lock);
    return pcm.size();
  }
};

TEST(AlsaCapture, ReadsTheFilePlugInsInput) {
  Captured got;
  pa::PcmFormat f;
  f.sampleRate = 48000;
  std::string error;
  auto stream = pa::OpenCapture(
      "lumora_file_in", f, 1024, [&](const uint8_t* d, size_t n) { got.Add(d, n); }, &error);
  ASSERT_TRUE(stream) << error;
  ASSERT_TRUE(WaitFor([&] { return got.Samples() >= 48000; }, 10000));
  stream->Stop();
  std::lock_guard<std::mutex> l(got.lock);
  for (size_t n : got.sizes) EXPECT_EQ(n, 4096u);  // reads gathered into whole periods
  EXPECT_NEAR(DominantHz(got.pcm, 48000, 2), 750, 5);
}

TEST(AlsaCapture, RefusesUnknownDevicesAndFormats) {
  std::string error;
  pa::PcmFormat f;
  // ALSA's own complaint goes to the log, not to stderr.
  std::string errPath = g_files->dir + "/stderr.txt";
  fflush(stderr);
  int saved = dup(2);
  FILE* err = std::fopen(errPath.c_str(), "w");
  ASSERT_TRUE(err);
  dup2(fileno(err), 2);
  bool opened = bool(pa::OpenCapture(
      "lumora_no_such_pcm", f, 1024, [](const uint8_t*, size_t) {}, &error));
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(err);
  EXPECT_FALSE(opened);
  EXPECT_NE(error.find("lumora_no_such_pcm"), std::string::npos) << error;
  std::vector<uint8_t> printed = ReadFile(errPath);
  EXPECT_EQ(std::string(printed.begin(), printed.end()).find("ALSA lib"), std::string::npos);
  f.channels = 3;
  EXPECT_FALSE(pa::OpenCapture(
      pa::kToneMicrophone, f, 1024, [](const uint8_t*, size_t) {}, &error));
}

// A voice at 22,050 Hz mono goes through the mixer (converted to 48 kHz
// stereo, scaled by the volume) and ALSA's file plug-in into a raw file.
TEST(AlsaPlayback, MixerWritesThroughTheFilePlugIn) {
  std::string out = g_files->dir + "/played.raw";
  pa::SelectPlaybackDevice("file:FILE=" + out + ",FORMAT=raw");
  pa::SetOutputVolume(32768, 65535);
  {
    pa::PcmFormat f;
    f.channels = 1;
    f.sampleRate = 22050;
    std::string error;
    std::shared_ptr<pa::Voice> voice = pa::OpenVoice(f, &error);
    ASSERT_TRUE(voice) << error;
    std::vector<int16_t> tone = Tone(600, 22050, 1, 22050 / 2);
    for (size_t off = 0; off < tone.size(); off += 1024) {
      size_t n = std::min<size_t>(1024, tone.size() - off);
      ASSERT_EQ(voice->Write(reinterpret_cast<const uint8_t*>(tone.data() + off), n * 2), 0);
    }
    EXPECT_EQ(voice->Write(reinterpret_cast<const uint8_t*>(tone.data()), 3), 0 - 1);  // not whole frames
    EXPECT_TRUE(voice->WaitDrained(10000));
  }
  pa::SetOutputVolume(65535, 65535);
  pa::SelectPlaybackDevice("default");
  // The mixer closes its stream once the last voice is gone; the file is
  // complete when the next voice can start a new one.
  std::vector<uint8_t> raw;
  ASSERT_TRUE(WaitFor(
      [&] {
        raw = ReadFile(out);
        return raw.size() >= 48000 * 4 / 2;
      },
      10000));
  std::vector<int16_t> pcm(raw.size() / 2);
  std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
  size_t first = FirstSound(pcm);
  ASSERT_LT(first, pcm.size());
  size_t frame = first / 2 + 100;
  EXPECT_NEAR(DominantHz(pcm, 48000, 2, frame), 600, 5);
  // Left at half volume, right at full.
  double left = 0, right = 0;
  for (size_t i = frame; i < frame + 4800 && 2 * i + 1 < pcm.size(); ++i) {
    left += std::abs(double(pcm[2 * i]));
    right += std::abs(double(pcm[2 * i + 1]));
  }
  EXPECT_NEAR(left / right, 0.5, 0.02);
}

TEST(AlsaPlayback, UnopenableDeviceIsReported) {
  pa::SelectPlaybackDevice("lumora_no_such_pcm");
  std::string error;
  pa::PcmFormat f;
  EXPECT_FALSE(pa::OpenVoice(f, &error));
  EXPECT_NE(error.find("lumora_no_such_pcm"), std::string::npos) << error;
  pa::SelectPlaybackDevice("default");
}

// Two voices at different rates are summed; the test speaker keeps it.
TEST(TestSpeaker, MixesVoices) {
  pa::SelectPlaybackDevice(pa::kTestSpeaker);
  pa::SyntheticSpeakerTake();
  {
    pa::PcmFormat a, b;
    a.sampleRate = 44100;
    b.sampleRate = 16000;
    b.channels = 1;
    auto va = pa::OpenVoice(a), vb = pa::OpenVoice(b);
    ASSERT_TRUE(va && vb);
    std::vector<int16_t> ta = Tone(1000, 44100, 2, 44100 / 4), tb = Tone(300, 16000, 1, 16000 / 4);
    // Quarter amplitude each so the sum cannot clip.
    for (auto& s : ta) s = int16_t(s / 2);
    for (auto& s : tb) s = int16_t(s / 2);
    ASSERT_EQ(va->Write(reinterpret_cast<uint8_t*>(ta.data()), ta.size() * 2), 0);
    ASSERT_EQ(vb->Write(reinterpret_cast<uint8_t*>(tb.data()), tb.size() * 2), 0);
    EXPECT_EQ(va->Queued(), 1u);
    EXPECT_TRUE(va->WaitDrained(5000));
    EXPECT_TRUE(vb->WaitDrained(5000));
    EXPECT_EQ(va->Queued(), 0u);
  }
  pa::SelectPlaybackDevice("default");
  std::vector<int16_t> kept = pa::SyntheticSpeakerTake();
  size_t first = FirstSound(kept, 1000);
  ASSERT_LT(first, kept.size());
  // Each tone, filtered by the other's absence: compare power at both.
  auto power = [&](double hz) {
    double w = 2 * M_PI * hz / 48000, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = first / 2; i < first / 2 + 9600 && 2 * i < kept.size(); ++i) {
      double s0 = kept[2 * i] + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
  };
  double p1000 = power(1000), p300 = power(300), p700 = power(700);
  EXPECT_GT(p1000, 100 * p700);
  EXPECT_GT(p300, 100 * p700);
}

// A speaker chosen while sound plays takes over at once: a student whose
// devices open after the teacher began speaking hears him on the chosen
// speaker, not on the one the stream started on. A choice that cannot be
// opened leaves the sound where it was.
TEST(AlsaPlayback, ARunningStreamMovesToTheNewlySelectedDevice) {
  std::string out = g_files->dir + "/before-switch.raw";
  pa::SelectPlaybackDevice("file:FILE=" + out + ",FORMAT=raw");
  pa::SyntheticSpeakerTake();
  pa::PcmFormat f;
  std::string error;
  std::shared_ptr<pa::Voice> voice = pa::OpenVoice(f, &error);
  ASSERT_TRUE(voice) << error;
  auto play = [&](double hz) {
    std::vector<int16_t> tone = Tone(hz, 44100, 2, 44100 / 4);
    ASSERT_EQ(voice->Write(reinterpret_cast<const uint8_t*>(tone.data()), tone.size() * 2), 0);
    ASSERT_TRUE(voice->WaitDrained(10000));
  };
  play(500);
  pa::SelectPlaybackDevice(pa::kTestSpeaker);
  play(900);
  std::vector<int16_t> heard;
  auto hears = [&](double hz) {
    return WaitFor(
        [&] {
          std::vector<int16_t> more = pa::SyntheticSpeakerTake();
          heard.insert(heard.end(), more.begin(), more.end());
          size_t first = FirstSound(heard, 1000);
          return first + 2 * 4800 < heard.size() && std::abs(DominantHz(heard, 48000, 2, first / 2) - hz) < 10;
        },
        5000);
  };
  EXPECT_TRUE(hears(900)) << heard.size() << " samples heard on the chosen speaker";
  EXPECT_GE(ReadFile(out).size(), size_t(48000) * 4 / 8) << "the first device played nothing";

  heard.clear();
  pa::SyntheticSpeakerTake();
  pa::SelectPlaybackDevice("lumora_no_such_pcm");
  play(700);
  EXPECT_TRUE(hears(700)) << "a device that cannot be opened silenced the stream";
  voice.reset();
  pa::SelectPlaybackDevice("default");
}

TEST(Devices, SyntheticOnlyWithTheSwitch) {
  unsetenv("LUMORA_SYNTHETIC_AUDIO");
  for (bool capture : {true, false}) {
    std::vector<pa::DeviceInfo> list = capture ? pa::ListCaptureDevices() : pa::ListPlaybackDevices();
    for (const auto& d : list) {
      EXPECT_EQ(d.description.find('\n'), std::string::npos) << d.name;
      EXPECT_NE(d.name, pa::kToneMicrophone);
      EXPECT_NE(d.name, pa::kTestSpeaker);
      EXPECT_NE(d.name, "null") << "ALSA's null device records silence and plays nowhere";
    }
    if (!list.empty()) {
      EXPECT_EQ(list[0].name, "default");
    }
  }
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  EXPECT_EQ(pa::ListCaptureDevices().back().name, pa::kToneMicrophone);
  EXPECT_EQ(pa::ListPlaybackDevices().back().name, pa::kTestSpeaker);
  setenv("LUMORA_SYNTHETIC_AUDIO", "0", 1);
  for (const auto& d : pa::ListCaptureDevices()) EXPECT_NE(d.name, pa::kToneMicrophone);
  unsetenv("LUMORA_SYNTHETIC_AUDIO");
}

// The lists hold what records or plays, each in the words the machine's
// sound settings use: the default when a card or a server is behind it,
// the servers, each card's devices of that direction by card and device
// name; never ALSA's null device, its mixing or surround layers or its raw
// hardware names.
TEST(Devices, TheListsHoldTheMachinesDevicesInTheirOwnWords) {
  pa::SoundHardware none;
  pa::SoundHardware card;
  card.pcms = {{"PCH", "HDA Intel PCH", 0, "ALC892 Analog"}, {"PCH", "HDA Intel PCH", 3, "HDMI 0"}};
  pa::SoundHardware usb;
  usb.pcms = {{"Camera", "USB Camera", 0, "USB Audio"}};
  pa::SoundHardware server = card;
  server.servers = {{"pulse", "PulseAudio Sound Server"}};
  struct Case {
    const char* what;
    const pa::SoundHardware& hw;
    bool synthetic;
    std::vector<std::string> names, said;
  } cases[] = {
      {"no sound at all", none, false, {}, {}},
      {"no sound, the test devices", none, true, {pa::kToneMicrophone}, {"Lumora tone microphone"}},
      {"a card",
       card,
       false,
       {"default", "plughw:CARD=PCH,DEV=0", "plughw:CARD=PCH,DEV=3"},
       {pa::kDefaultDeviceDescription, "HDA Intel PCH: ALC892 Analog", "HDA Intel PCH: HDMI 0"}},
      {"a camera's microphone",
       usb,
       false,
       {"default", "plughw:CARD=Camera,DEV=0"},
       {pa::kDefaultDeviceDescription, "USB Camera: USB Audio"}},
      {"a card behind a sound server",
       server,
       true,
       {"default", "pulse", "plughw:CARD=PCH,DEV=0", "plughw:CARD=PCH,DEV=3", pa::kToneMicrophone},
       {pa::kDefaultDeviceDescription, "PulseAudio Sound Server", "HDA Intel PCH: ALC892 Analog",
        "HDA Intel PCH: HDMI 0", "Lumora tone microphone"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names, said;
    for (const auto& d : pa::DevicesOf(c.hw, c.synthetic, true)) {
      names.push_back(d.name);
      said.push_back(d.description);
    }
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(said, c.said) << c.what;
  }
  EXPECT_EQ(pa::DevicesOf(none, true, false).back().name, pa::kTestSpeaker);
}

}  // namespace
