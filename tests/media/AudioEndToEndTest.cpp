// Two media managers through the loopback relay: the sender's tone
// microphone is encoded, sent, relayed (also with loss), received, decoded
// and played on the receiver's test speaker at the tone's pitch.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/CClientMediaManager.h"
#include "platform/audio/AudioDevice.h"
#include "tests/media/AudioTestSupport.h"
#include "tests/media/MediaRelayProcess.h"

namespace {

using namespace audiotest;
namespace pa = platform::audio;

constexpr uint32_t kSender = 11;
constexpr uint32_t kReceiver = 22;

int IndexOf(const std::vector<pa::DeviceInfo>& list, const char* name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return int(i);
  return -1;
}

struct Level {
  std::atomic<int> calls{0};
  static void Hook(const uint8_t*, uint32_t, void* ctx) { ++static_cast<Level*>(ctx)->calls; }
};

struct Scenario {
  const char* name;
  std::vector<std::string> relayArgs;
  double toneHz;
};
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class AudioAcrossRelay : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1); }
  void TearDown() override {
    unsetenv("LUMORA_SYNTHETIC_AUDIO");
    pa::SelectPlaybackDevice("default");
  }
};

class ToneAcrossRelay : public AudioAcrossRelay, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ToneAcrossRelay, ReachesTheReceiversSpeakerAtPitch) {
  const Scenario& sc = GetParam();
  MediaRelayProcess relay(sc.relayArgs);
  ASSERT_TRUE(relay.Ok());
  pa::SetSyntheticToneHz(sc.toneHz);
  int mic = IndexOf(pa::ListCaptureDevices(), pa::kToneMicrophone);
  int speaker = IndexOf(pa::ListPlaybackDevices(), pa::kTestSpeaker);
  ASSERT_GE(mic, 0);
  ASSERT_GE(speaker, 0);
  pa::SelectPlaybackDevice("default");  // the session's choice has to put the speaker in place

  // The receiver: subscribes to the sender and plays it at rate 0, the
  // sender's default.
  CClientMediaManager rx;
  rx.SetOwnId(kReceiver);
  rx.SetAudioServer("127.0.0.1", relay.AudioPort());
  ASSERT_EQ(rx.StartSession(u"", 0, 15, nullptr, 0, speaker, 0), 1);
  EXPECT_EQ(pa::SelectedPlaybackDevice(), pa::kTestSpeaker);
  rx.SetVideoServer("127.0.0.1", relay.VideoPort());  // after the session: registers at once
  rx.StartThreads();
  rx.AddRemoteUser(kSender);
  Level level;
  rx.AddAudioUser(kSender, &Level::Hook, &level, 0);
  pa::SyntheticSpeakerTake();

  // The sender: audio only, no video ever started; its microphone is the
  // one chosen at the session start, though it is reopened with index 0.
  CClientMediaManager tx;
  tx.SetOwnId(kSender);
  tx.SetAudioServer("127.0.0.1", relay.AudioPort());
  tx.SetVideoServer("127.0.0.1", relay.VideoPort());
  ASSERT_EQ(tx.StartSession(u"", 0, 15, nullptr, mic, speaker, 0), 1);
  tx.StartThreads();
  tx.EnableVideoSend(1);
  tx.EnableAudioSend(1);
  ASSERT_EQ(tx.ReopenAudioCapture(0, 100), 1);
  EXPECT_EQ(tx.MicrophoneIndex(), mic);

  // About two seconds of sound at the receiver's hook.
  ASSERT_TRUE(WaitFor([&] { return level.calls >= 80; }, 20000)) << level.calls;
  tx.StopAudioCapture();
  tx.Stop();
  rx.RemoveAudioUser(kSender);
  rx.Stop();

  std::vector<int16_t> kept = pa::SyntheticSpeakerTake();
  size_t first = FirstSound(kept);
  ASSERT_LT(first, kept.size());
  ASSERT_GT(kept.size() - first, size_t(pa::kMixerRate));  // a second of it at least
  EXPECT_NEAR(SteadyHz(kept, pa::kMixerRate, 2, first / 2 + 4800), sc.toneHz, 5);
  EXPECT_GT(Rms(kept, first + 9600, 48000), 4000);
}

// The sender changes its sample rate between two speeches, as a teacher
// does in the options while in class: the rate announced with the next
// speech is the one its voice goes out at, and the receiver, whose player
// for the sender is still there (or still playing out), plays it at pitch,
// within 0.05% at every rate (a sender and a speaker whose rates differ by
// a fifth of a percent would fill the receiver's queue by 2 ms a second).
TEST_F(AudioAcrossRelay, ARateChangedBetweenSpeechesIsHeardAtPitch) {
  MediaRelayProcess relay(std::vector<std::string>{});
  ASSERT_TRUE(relay.Ok());
  pa::SetSyntheticToneHz(1000);
  const int mic = IndexOf(pa::ListCaptureDevices(), pa::kToneMicrophone);
  const int speaker = IndexOf(pa::ListPlaybackDevices(), pa::kTestSpeaker);
  ASSERT_GE(mic, 0);
  ASSERT_GE(speaker, 0);
  CClientMediaManager rx;
  rx.SetOwnId(kReceiver);
  rx.SetAudioServer("127.0.0.1", relay.AudioPort());
  ASSERT_EQ(rx.StartSession(u"", 0, 15, nullptr, 0, speaker, 0), 1);
  rx.StartThreads();
  rx.AddRemoteUser(kSender);
  CClientMediaManager tx;
  tx.SetOwnId(kSender);
  tx.SetAudioServer("127.0.0.1", relay.AudioPort());
  ASSERT_EQ(tx.StartSession(u"", 0, 15, nullptr, mic, speaker, 44100), 1);
  tx.StartThreads();
  tx.EnableAudioSend(1);

  // each speech: the rate set before it (what the options saved), then
  // announced to the receiver, whose place for the sender is made again
  for (uint32_t rate : {44100u, 48000u, 22050u}) {
    Level level;
    rx.RemoveAudioUser(kSender);
    rx.AddAudioUser(kSender, &Level::Hook, &level, rate);
    ASSERT_TRUE(tx.SetAudioSampleRate(rate)) << rate;
    EXPECT_EQ(tx.AudioEncoder()->SampleRate(), rate);
    EXPECT_EQ(uint32_t(tx.Microphone()->Format().sampleRate), rate);
    pa::SyntheticSpeakerTake();
    ASSERT_EQ(tx.ReopenAudioCapture(0, 100), 1);
    // a second and more of it
    ASSERT_TRUE(WaitFor([&] { return level.calls * 1024.0 / rate >= 1.2; }, 20000)) << rate << ": " << level.calls;
    tx.StopAudioCapture();
    std::vector<int16_t> kept = pa::SyntheticSpeakerTake();
    const size_t first = FirstSound(kept);
    ASSERT_LT(first + 2 * 24000, kept.size()) << rate << ": not heard";
    EXPECT_NEAR(SteadyHz(kept, pa::kMixerRate, 2, first / 2 + 4800), 1000, 10) << rate;
    EXPECT_NEAR(WindowedHz(kept, pa::kMixerRate, 2, first / 2 + 4800), 1000, 0.5) << rate;
  }
  // and while the microphone is open too
  ASSERT_EQ(tx.ReopenAudioCapture(0, 100), 1);
  ASSERT_TRUE(tx.SetAudioSampleRate(48000));
  EXPECT_TRUE(tx.Microphone()->Running());
  EXPECT_EQ(uint32_t(tx.Microphone()->Format().sampleRate), 48000u);
  tx.Stop();
  rx.RemoveAudioUser(kSender);
  rx.Stop();
}

INSTANTIATE_TEST_SUITE_P(Relay, ToneAcrossRelay,
                         ::testing::Values(Scenario{"Clean", {}, 880},
                                           Scenario{"TenPercentLoss", {"--drop-rate", "0.1", "--seed", "7"}, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
