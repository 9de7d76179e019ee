// The playback side: the manager's queues and their limits, players,
// pausing, and the sound output's bounded waits. The test speaker stands in
// for the sound device.
#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/CAudioEncoder.h"
#include "media/CAudioManager.h"
#include "media/CClientMediaManager.h"
#include "platform/ManualClock.h"
#include "platform/audio/AudioDevice.h"
#include "tests/media/AudioTestSupport.h"
#include "tests/media/KeepLines.h"
#include "tests/media/ThreadWaits.h"

namespace {

using namespace audiotest;
namespace pa = platform::audio;

std::vector<std::vector<uint8_t>> EncodedTone(int rate, double hz, double seconds) {
  CAudioEncoder enc;
  EXPECT_TRUE(enc.Open(2 * uint32_t(rate), uint32_t(rate)));
  std::vector<std::vector<uint8_t>> frames;
  enc.SetOutputCallback([](const uint8_t* d, uint32_t n, uint32_t,
                           void* ctx) { static_cast<std::vector<std::vector<uint8_t>>*>(ctx)->emplace_back(d, d + n); },
                        &frames);
  std::vector<int16_t> pcm = Tone(hz, rate, 2, size_t(rate * seconds));
  for (size_t off = 0; off + 1024 <= pcm.size() / 2; off += 1024)
    enc.Input(1, reinterpret_cast<const uint8_t*>(pcm.data() + off * 2), 4096, 0);
  return frames;
}

// Queues the frames as a live sender's arrive: each when its time has come
// (1,024 samples at `rate` apart). A burst of them is what a stalled
// program or sender leaves, and most of it is dropped as backlog.
void QueueLive(CAudioManager& m, uint32_t sender, const std::vector<std::vector<uint8_t>>& frames, int rate,
               size_t from = 0, size_t to = SIZE_MAX) {
  const auto start = std::chrono::steady_clock::now();
  to = std::min(to, frames.size());
  for (size_t i = from; i < to; ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i - from) * 1024 * 1000000 / rate));
    m.QueuePacket(sender, frames[i].data(), uint32_t(frames[i].size()), uint16_t(i), uint32_t(i));
  }
}

struct HookCount {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> bytes{0};
  static void Hook(const uint8_t*, uint32_t n, void* ctx) {
    auto* self = static_cast<HookCount*>(ctx);
    ++self->calls;
    self->bytes += n;
  }
};

class Playback : public ::testing::Test {
 protected:
  void SetUp() override { pa::SelectPlaybackDevice(pa::kTestSpeaker); }
  void TearDown() override {
    pa::SelectPlaybackDevice("default");
    pa::SyntheticSpeakerTake();
  }
};

TEST_F(Playback, FramesOfUnknownSendersAreDroppedAtOnce) {
  CAudioManager m;
  std::vector<uint8_t> f(100, 1);
  m.QueuePacket(7, f.data(), uint32_t(f.size()), 1, 0);
  EXPECT_EQ(m.IncomingCount(), 0u);
  m.AddUser(7, 44100);
  m.QueuePacket(7, f.data(), uint32_t(f.size()), 2, 0);
  m.QueuePacket(8, f.data(), uint32_t(f.size()), 3, 0);
  EXPECT_EQ(m.IncomingCount(), 1u);
  m.RemoveUser(7);
  m.QueuePacket(7, f.data(), uint32_t(f.size()), 4, 0);
  EXPECT_EQ(m.IncomingCount(), 1u);
  m.RunPass();  // the frame of the removed player is freed here
  EXPECT_EQ(m.IncomingCount(), 0u);
}

// Adding a participant again keeps the player, at the rate announced now
// (the sender may have changed it since).
TEST_F(Playback, AddingTwiceKeepsThePlayerAndRateZeroIsTheSendersDefault) {
  CAudioManager m;
  EXPECT_TRUE(m.AddUser(3, 48000));
  CAudioFaadWaveOutPlay* first = m.Player(3);
  EXPECT_TRUE(m.AddUser(3, 48000));
  EXPECT_EQ(m.Player(3), first);
  EXPECT_EQ(m.UserSampleRate(3), 48000u);
  EXPECT_TRUE(m.AddUser(3, 22050));
  EXPECT_EQ(m.Player(3), first);
  EXPECT_EQ(m.UserSampleRate(3), 22050u);
  EXPECT_TRUE(m.AddUser(4, 0));
  EXPECT_EQ(m.UserSampleRate(4), kDefaultAudioSampleRate);

  // Through the media manager too, and the default is what a sender uses
  // when its settings give no rate.
  CClientMediaManager mm;
  mm.SetOwnId(1);
  ASSERT_EQ(mm.StartSession(u"", 0, 15, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(mm.AudioEncoder()->SampleRate(), kDefaultAudioSampleRate);
  mm.AddAudioUser(9, nullptr, nullptr, 0);
  EXPECT_EQ(mm.AudioManager()->UserSampleRate(9), mm.AudioEncoder()->SampleRate());
  mm.Stop();
}

TEST_F(Playback, IncomingQueueIsCapped) {
  CAudioManager m;
  m.AddUser(5, 44100);
  std::vector<uint8_t> f(50, 1);
  for (size_t i = 0; i < CAudioManager::kIncomingLimit + 250; ++i)
    m.QueuePacket(5, f.data(), uint32_t(f.size()), uint16_t(i), 0);
  EXPECT_EQ(m.IncomingCount(), CAudioManager::kIncomingLimit);
  EXPECT_EQ(m.DroppedIncoming(), 250u);
}

// A sound device that does not take more (over 50 buffers queued) stops the
// player from taking frames; its queue grows to 200 and then drops.
TEST_F(Playback, BlockedDeviceFillsPlayerQueueTo200) {
  CAudioManager m;
  ASSERT_TRUE(m.AddUser(5, 48000));
  CWaveOutPlay* out = m.Player(5)->SoundOutput();
  ASSERT_TRUE(out->Opened());
  // Two seconds of silence per buffer and ten buffers to spare, so the
  // device stays full however slowly this runs.
  std::vector<int16_t> silence(2 * 48000 * 2);
  for (size_t i = 0; i <= CWaveOutPlay::kFullAbove + 10; ++i)
    ASSERT_EQ(out->Input(5, reinterpret_cast<uint8_t*>(silence.data()), uint32_t(silence.size() * 2), 0), 0);
  ASSERT_TRUE(m.Player(5)->IsFull());

  std::vector<std::vector<uint8_t>> frames = EncodedTone(48000, 1000, 1.0);
  HookCount hook;
  m.SetUserHook(5, &HookCount::Hook, &hook);
  for (int i = 0; i < 300; ++i) {
    const auto& f = frames[size_t(i) % frames.size()];
    m.QueuePacket(5, f.data(), uint32_t(f.size()), uint16_t(i), uint32_t(i));
  }
  for (int pass = 0; pass < 3; ++pass) m.RunPass();
  EXPECT_EQ(m.IncomingCount(), 0u);
  EXPECT_EQ(m.PlayerQueueLength(5), CAudioManager::kPlayerLimit);
  EXPECT_EQ(hook.calls.load(), 0);
  // Removing the player does not wait for the queued minute of sound.
  auto t0 = std::chrono::steady_clock::now();
  m.RemoveUser(5);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// After a stall (the program or the sender stopped for two seconds), the
// frames held back arrive at once: the player keeps about 200 ms of them,
// the newest, so the voice is no further behind than that; the rest is
// dropped from the oldest end and said in the log once, with its count.
TEST_F(Playback, AStallsBacklogIsDroppedDownToTheNewestFifthOfASecond) {
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  KeepLines* keep = KeepProgramLog();
  struct Case {
    int rate;
    size_t kept;  // frames of at most about 200 ms at the rate
  };
  size_t seen = 0;  // lines about the backlog
  for (const Case c : {Case{44100, 9}, Case{22050, 5}}) {
    CAudioManager m;  // passes run here, one at a time
    ASSERT_TRUE(m.AddUser(5, uint32_t(c.rate)));
    std::vector<std::vector<uint8_t>> frames = EncodedTone(c.rate, 1000, 2.0);
    for (size_t i = 0; i < frames.size(); ++i)
      m.QueuePacket(5, frames[i].data(), uint32_t(frames[i].size()), uint16_t(i), uint32_t(i));
    m.RunPass();
    // still to play before the newest frame: here and at the sound output
    const size_t left = m.FramesWaiting(5) + m.Player(5)->SoundOutput()->Queued();
    EXPECT_LE(left, c.kept) << c.rate << " Hz: frames still to play of the " << frames.size();
    EXPECT_GE(m.BacklogDropped(5), frames.size() - c.kept) << c.rate;
    for (int pass = 0; pass < 100 && m.FramesWaiting(5) > 0; ++pass) m.RunPass();
    m.RunPass();  // the pass after the backlog says it
    EXPECT_EQ(m.Player(5)->lastSeq, frames.size() - 1) << "the newest frame is played";
    const uint64_t dropped = m.BacklogDropped(5);
    std::vector<std::string> said;
    for (const std::string& l : keep->Lines())
      if (l.find("fell behind") != std::string::npos) said.push_back(l);
    ASSERT_EQ(said.size(), seen + 1) << keep->All();
    EXPECT_NE(said.back().find("sound of 5 fell behind: " + std::to_string(dropped) + " frames dropped"),
              std::string::npos)
        << said.back();
    seen = said.size();
  }
  // The same backlog coming a few frames at a time over many passes (a
  // sender catching up after its own stall): what the sound output holds
  // counts too, so the voice is no further behind than that either. (A
  // frame a pass went on to the output past the bound: the voice stayed
  // 0.7 s behind for the rest of the speech.)
  for (const Case c : {Case{44100, 9}, Case{22050, 5}}) {
    CAudioManager m;
    ASSERT_TRUE(m.AddUser(5, uint32_t(c.rate)));
    std::vector<std::vector<uint8_t>> frames = EncodedTone(c.rate, 1000, 2.0);
    size_t most = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      m.QueuePacket(5, frames[i].data(), uint32_t(frames[i].size()), uint16_t(i), uint32_t(i));
      if (i % 3 != 2) continue;
      m.RunPass();
      most = std::max(most, m.FramesWaiting(5) + m.Player(5)->SoundOutput()->Queued());
    }
    EXPECT_LE(most, c.kept + 1) << c.rate << " Hz: frames still to play at most, of the " << frames.size();
  }
  logger.removeAllAppenders();
}

// A frame or two the channel gave up (lost for good) are covered by the
// last sound again, fading out, so the voice goes on without a hole; a
// longer gap is a pause (the sender stopped a while) and frames dropped as
// backlog are no gap at all.
TEST_F(Playback, AFrameOrTwoMissingAreCoveredAndALongerGapStaysAPause) {
  const std::vector<std::vector<uint8_t>> frames = EncodedTone(44100, 1000, 0.3);
  ASSERT_GE(frames.size(), 8u);
  struct Case {
    const char* what;
    std::vector<uint16_t> seqs;
    uint64_t covered;
  } cases[] = {
      {"none missing, across the wrap", {65534, 65535, 0, 1}, 0},
      {"one missing", {1, 2, 3, 5, 6}, 1},
      {"two missing", {1, 2, 5, 6}, 2},
      {"three missing: a pause", {1, 2, 6, 7}, 0},
      {"one missing at the wrap", {65533, 65534, 0, 1}, 1},
  };
  for (const Case& c : cases) {
    CAudioManager m;  // passes run here, one at a time
    ASSERT_TRUE(m.AddUser(5, 44100));
    for (size_t i = 0; i < c.seqs.size(); ++i)
      m.QueuePacket(5, frames[i].data(), uint32_t(frames[i].size()), c.seqs[i], uint32_t(i));
    // passes as the playback thread makes them, until all is played
    for (int pass = 0; pass < 500 && m.FramesWaiting(5) > 0; ++pass) {
      m.RunPass();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(m.FramesWaiting(5), 0u) << c.what;
    EXPECT_EQ(m.Player(5)->Covered(), c.covered) << c.what;
  }
  // The covered frames are sound the output plays like any other: the voice
  // counts as playing until they end, so a frame that comes in time after
  // them is not taken for one that came late.
  {
    platform::ManualClock clock(50000);
    CAudioManager m;
    m.SetClock(clock);
    ASSERT_TRUE(m.AddUser(5, 44100));
    for (uint16_t seq : {1, 2, 3, 5, 6})
      m.QueuePacket(5, frames[seq].data(), uint32_t(frames[seq].size()), seq, uint32_t(seq));
    for (int pass = 0; pass < 50 && m.FramesWaiting(5) > 0; ++pass) m.RunPass();
    ASSERT_EQ(m.FramesWaiting(5), 0u);
    ASSERT_EQ(m.Player(5)->Covered(), 1u);
    const uint64_t frame = 23;  // 1,024 samples at 44.1 kHz, rounded
    EXPECT_TRUE(m.Player(5)->Buffer().Playing(50000 + 6 * frame - 1)) << "five frames and the one covered";
    EXPECT_FALSE(m.Player(5)->Buffer().Playing(50000 + 6 * frame));
  }
  // a backlog dropped leaves no gap to cover
  CAudioManager m;
  ASSERT_TRUE(m.AddUser(5, 44100));
  const std::vector<std::vector<uint8_t>> many = EncodedTone(44100, 1000, 1.0);
  for (size_t i = 0; i < many.size(); ++i)
    m.QueuePacket(5, many[i].data(), uint32_t(many[i].size()), uint16_t(i + 1), uint32_t(i));
  for (int pass = 0; pass < 100 && m.FramesWaiting(5) > 0; ++pass) m.RunPass();
  EXPECT_GT(m.BacklogDropped(5), 0u);
  EXPECT_EQ(m.Player(5)->Covered(), 0u);
}

// A voice fed each frame as it comes runs dry at every frame that is late.
// A stretch of sound starts once its buffer is there; frames that came late
// enough to leave a hole make the buffer as long as they were late (so the
// next ones as late leave none), a pause of the speaker does not, and the
// buffer shrinks again when no hole came for a while.
TEST(PlayoutBuffer, AStretchStartsWithItsBufferAndLateFramesLengthenIt) {
  PlayoutBuffer b;
  const double f = 1024.0 * 1000 / 44100;  // 23.2 ms
  uint64_t now = 10000;
  // a speech's first frames gather until 80 ms are there
  EXPECT_FALSE(b.Ready(now, 1, 10000, false, f));
  now += 23;
  EXPECT_FALSE(b.Ready(now, 2, 10000, false, f));
  now += 23;
  EXPECT_FALSE(b.Ready(now, 3, 10000, false, f)) << "69.6 ms gathered, 46 ms waited";
  now += 23;
  EXPECT_TRUE(b.Ready(now, 4, 10000, false, f));
  // then they play as they come while the output sounds
  uint64_t arrived = 10069;
  for (int i = 0; i < 10; ++i) {
    b.Played(now, f);
    arrived += 23;
    now = arrived;
    EXPECT_TRUE(b.Ready(now, 4, arrived, true, f)) << i;
  }
  // the output ran dry: the next frames come 120 ms after it did
  b.Played(now, f);
  for (int i = 0; i < 4; ++i) b.Played(now, f);  // what it held
  const uint64_t dry = now + 5 * 23;
  now = dry + 120;
  EXPECT_FALSE(b.Ready(now, 1, now, false, f)) << "a hole: the buffer is gathered first";
  EXPECT_EQ(b.LateHoles(), 1u);
  EXPECT_EQ(b.LastLateMs(), 120u);
  EXPECT_EQ(b.BufferMs(), 143u);
  EXPECT_FALSE(b.Ready(now + 22, 2, now, false, f)) << "46 ms gathered, a hole of 142 ms";
  EXPECT_TRUE(b.Ready(now + 23, 2, now, false, f)) << "the hole has lasted as long as the buffer";
  // far later frames are a pause of the speaker, not a hole
  b.Played(now + 23, f);
  now += 23 + 23 + PlayoutBuffer::kPauseMs + 100;
  EXPECT_FALSE(b.Ready(now, 1, now, false, f));
  EXPECT_EQ(b.LateHoles(), 1u);
  EXPECT_EQ(b.BufferMs(), 143u);
  // a burst of late frames that brings its buffer along plays at once
  EXPECT_TRUE(b.Ready(now, 7, now, false, f));
  // a speech that starts long after the last hole starts with less
  b.Played(now, f);
  now += PlayoutBuffer::kShrinkAfterMs;
  EXPECT_FALSE(b.Ready(now, 1, now, false, f));
  EXPECT_EQ(b.BufferMs(), 143u - PlayoutBuffer::kShrinkMs);
  // and the buffer never grows past its bound, however late frames come
  EXPECT_TRUE(b.Ready(now + 200, 1, now, false, f));
  b.Played(now + 200, f);
  now += 200 + 23 + 400;
  b.Ready(now, 1, now, false, f);
  EXPECT_EQ(b.BufferMs(), PlayoutBuffer::kMaxBufferMs);
}

// Paused: the device closes, frames that arrive are taken and discarded;
// resumed: the device opens again and the next frames are heard.
TEST_F(Playback, PauseDiscardsAndResumeReopens) {
  CAudioManager m;
  ASSERT_TRUE(m.AddUser(5, 44100));
  HookCount hook;
  m.SetUserHook(5, &HookCount::Hook, &hook);
  std::vector<std::vector<uint8_t>> frames = EncodedTone(44100, 1000, 0.5);
  auto feed = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
      m.QueuePacket(5, frames[i].data(), uint32_t(frames[i].size()), uint16_t(i), uint32_t(i));
    for (size_t i = 0; i < count + 2; ++i) m.RunPass();
  };
  feed(0, 5);
  int heard = hook.calls;
  EXPECT_GE(heard, 3);  // the encoder's first frames may be priming only
  EXPECT_EQ(m.Player(5)->lastSeq, 4);

  m.PauseUser(5);
  EXPECT_EQ(m.Player(5)->State(), CAudioFaadWaveOutPlay::kStopped);
  EXPECT_FALSE(m.Player(5)->SoundOutput()->Opened());
  feed(5, 5);
  EXPECT_EQ(hook.calls.load(), heard);
  EXPECT_EQ(m.PlayerQueueLength(5), 0u);

  m.ResumeUser(5);
  EXPECT_TRUE(m.Player(5)->SoundOutput()->Opened());
  feed(10, 5);
  EXPECT_EQ(hook.calls.load(), heard + 5);
  EXPECT_EQ(hook.bytes.load() % 4096, 0u);
}

// Pausing lets what the device already has play out before it closes.
TEST_F(Playback, PauseClosesAfterQueuedSoundHasPlayed) {
  CAudioManager m;
  ASSERT_TRUE(m.AddUser(5, 32000));
  pa::SyntheticSpeakerTake();
  std::vector<int16_t> tone = Tone(500, 32000, 2, 16000);  // half a second
  for (size_t off = 0; off < tone.size(); off += 2048) {
    uint32_t bytes = uint32_t(std::min<size_t>(2048, tone.size() - off) * 2);
    ASSERT_EQ(m.Player(5)->SoundOutput()->Input(5, reinterpret_cast<uint8_t*>(tone.data() + off), bytes, 0), 0);
  }
  m.PauseUser(5);
  EXPECT_FALSE(m.Player(5)->SoundOutput()->Opened());
  std::vector<int16_t> kept = pa::SyntheticSpeakerTake();
  size_t first = FirstSound(kept), last = kept.size();
  while (last > first && std::abs(int(kept[last - 1])) < 2000) --last;
  EXPECT_NEAR(double(last - first) / 2 / pa::kMixerRate, 0.5, 0.02);
}

// Closing waits for queued sound only so long, then drops the rest.
TEST_F(Playback, CloseWaitsABoundedTime) {
  CWaveOutPlay out;
  pa::PcmFormat f;
  f.sampleRate = 48000;
  out.SetFormat(f);
  ASSERT_TRUE(out.Open());
  std::vector<int16_t> second(48000 * 2);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(out.Input(0, reinterpret_cast<uint8_t*>(second.data()), uint32_t(second.size() * 2), 0), 0);
  EXPECT_TRUE(out.IsPlaying());
  auto t0 = std::chrono::steady_clock::now();
  out.Close(100);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_FALSE(out.Opened());
  EXPECT_FALSE(out.IsPlaying());
  EXPECT_EQ(out.Input(0, reinterpret_cast<uint8_t*>(second.data()), 4, 0), -1);
}

// The playback thread plays a participant's frames on the speaker at the
// sender's pitch.
TEST_F(Playback, ThreadPlaysToTheSpeaker) {
  CAudioManager m;
  ASSERT_TRUE(m.AddUser(5, 22050));
  ASSERT_TRUE(m.Start());
  pa::SyntheticSpeakerTake();
  std::vector<std::vector<uint8_t>> frames = EncodedTone(22050, 660, 1.0);
  QueueLive(m, 5, frames, 22050);
  ASSERT_TRUE(WaitFor([&] { return m.FramesWaiting(5) == 0; }, 10000));
  ASSERT_TRUE(WaitFor([&] { return !m.Player(5)->SoundOutput()->IsPlaying(); }, 10000));
  m.Stop();
  std::vector<int16_t> kept = pa::SyntheticSpeakerTake();
  size_t first = FirstSound(kept);
  ASSERT_LT(first, kept.size());
  EXPECT_NEAR(SteadyHz(kept, pa::kMixerRate, 2, first / 2 + 4800), 660, 5);
}

// A participant's player made while no speaker could be opened (the
// teacher already speaking when a student enters, on a machine whose
// "default" cannot play) plays once the session chooses a speaker that can.
TEST_F(Playback, APlayerMadeWithoutASpeakerPlaysOnceOneIsChosen) {
  pa::SelectPlaybackDevice("lumora_no_such_pcm");
  // The stream the tests before left stops once their voices are gone.
  ASSERT_TRUE(WaitFor([] { return !pa::OpenVoice(pa::PcmFormat{}); }, 5000));
  CAudioManager m;
  ASSERT_TRUE(m.AddUser(5, 22050));
  ASSERT_FALSE(m.Player(5)->SoundOutput()->Opened());
  // told at once: the classroom asks this and says it on screen
  EXPECT_TRUE(m.Player(5)->SoundOutput()->Failed());
  EXPECT_EQ(CWaveOutPlay::FailedNow(), 1);
  ASSERT_TRUE(m.Start());
  pa::SyntheticSpeakerTake();
  std::vector<std::vector<uint8_t>> frames = EncodedTone(22050, 660, 1.0);
  const size_t half = frames.size() / 2;
  QueueLive(m, 5, frames, 22050, 0, half);
  ASSERT_TRUE(WaitFor([&] { return m.FramesWaiting(5) == 0; }, 10000));
  pa::SelectPlaybackDevice(pa::kTestSpeaker);
  QueueLive(m, 5, frames, 22050, half);
  ASSERT_TRUE(WaitFor([&] { return m.FramesWaiting(5) == 0; }, 10000));
  ASSERT_TRUE(WaitFor([&] { return !m.Player(5)->SoundOutput()->IsPlaying(); }, 10000));
  EXPECT_EQ(CWaveOutPlay::FailedNow(), 0) << "the speaker chosen plays";
  m.Stop();
  std::vector<int16_t> kept = pa::SyntheticSpeakerTake();
  const size_t first = FirstSound(kept);
  ASSERT_LT(first + 2 * 9600, kept.size()) << "nothing heard on the chosen speaker";
  EXPECT_NEAR(SteadyHz(kept, pa::kMixerRate, 2, first / 2 + 4800), 660, 5);
}

// Whatever rate a player was made at, it plays a participant's voice at the
// rate the frames decode at: a player kept, or taken back while it played
// out, when the participant speaks again at another rate; and a sender whose
// frames decode only at another rate than the one announced for it.
TEST_F(Playback, APlayerPlaysAtTheRateItsFramesDecodeAt) {
  struct Case {
    const char* what;
    uint32_t made;       // the rate the player was made at
    bool removed;        // the participant stopped speaking before being added again
    uint32_t announced;  // the rate given when added again; 0: not added again
    uint32_t sender;     // the rate of the frames
  };
  const Case cases[] = {
      {"kept, speaking again at another rate", 44100, false, 48000, 48000},
      {"taken back while playing out, at another rate", 48000, true, 44100, 44100},
      {"the rate announced is not the sender's", 22050, false, 0, 44100},
      {"the rate announced is not the sender's either way", 44100, false, 0, 22050},
  };
  for (const Case& c : cases) {
    CAudioManager m;
    ASSERT_TRUE(m.AddUser(5, c.made));
    if (c.removed) m.RemoveUser(5);
    if (c.announced) {
      ASSERT_TRUE(m.AddUser(5, c.announced));
    }
    ASSERT_TRUE(m.Start());
    pa::SyntheticSpeakerTake();
    std::vector<std::vector<uint8_t>> frames = EncodedTone(int(c.sender), 1000, 1.0);
    QueueLive(m, 5, frames, int(c.sender));
    ASSERT_TRUE(WaitFor([&] { return m.FramesWaiting(5) == 0; }, 10000)) << c.what;
    ASSERT_TRUE(WaitFor([&] { return !m.Player(5)->SoundOutput()->IsPlaying(); }, 10000)) << c.what;
    m.Stop();
    EXPECT_EQ(m.UserSampleRate(5), c.sender) << c.what;
    std::vector<int16_t> kept = pa::SyntheticSpeakerTake();
    const size_t first = FirstSound(kept);
    ASSERT_LT(first + 2 * 9600, kept.size()) << c.what << ": nothing heard";
    // a tenth of a second in, past the start of the sound
    EXPECT_NEAR(SteadyHz(kept, pa::kMixerRate, 2, first / 2 + 4800), 1000, 10) << c.what;
  }
}

// With nothing to play the playback thread sleeps: a pass every 10 ms in a
// class where nobody speaks was much of what an idle program cost. A frame
// that comes wakes it at once.
TEST_F(Playback, AnIdleThreadSleepsAndWakesForTheNextFrame) {
  CAudioManager m;
  ASSERT_TRUE(m.AddUser(5, 22050));
  ASSERT_TRUE(m.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long waits = WaitsOfThreads("audio-playback");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(WaitsOfThreads("audio-playback") - waits, 2) << "waits of an idle thread in 500 ms";
  std::vector<std::vector<uint8_t>> frames = EncodedTone(22050, 660, 0.1);
  ASSERT_FALSE(frames.empty());
  m.QueuePacket(5, frames[0].data(), uint32_t(frames[0].size()), 1, 1);
  EXPECT_TRUE(WaitFor([&] { return m.FramesWaiting(5) == 0; }, 300)) << "the frame waited";
  m.Stop();
}

// Removing a participant (leaving, or the floor taken away) lets the voice
// already queued for them play out, and no more: nothing that arrives after
// the removal, and nothing past the play-out bound.
TEST_F(Playback, RemovingAParticipantLetsTheQueuedVoicePlayOutWithinABound) {
  {
    CAudioManager m;
    ASSERT_TRUE(m.AddUser(5, 44100));
    HookCount hook;
    ASSERT_TRUE(m.SetUserHook(5, &HookCount::Hook, &hook));
    pa::SyntheticSpeakerTake();
    // the voice queued at the removal: less than the backlog that is dropped
    std::vector<std::vector<uint8_t>> frames = EncodedTone(44100, 1000, 0.2);
    ASSERT_LE(frames.size() * 1024 * 1000 / 44100, CAudioManager::kBehindMs);
    for (size_t i = 0; i < frames.size(); ++i)
      m.QueuePacket(5, frames[i].data(), uint32_t(frames[i].size()), uint16_t(i), uint32_t(i));
    m.RunPass();
    m.RemoveUser(5);
    EXPECT_FALSE(m.HasUser(5));
    m.QueuePacket(5, frames[0].data(), uint32_t(frames[0].size()), 999, 999);
    EXPECT_EQ(m.IncomingCount(), 0u) << "nothing is taken after the removal";
    ASSERT_TRUE(m.Start());
    ASSERT_TRUE(WaitFor([&] { return m.LeavingCount() == 0; }, 10000));
    m.Stop();
    std::vector<int16_t> kept = pa::SyntheticSpeakerTake();
    size_t first = FirstSound(kept), last = kept.size();
    while (last > first && std::abs(int(kept[last - 1])) < 2000) --last;
    EXPECT_GE(hook.calls.load(), int(frames.size()) - 1) << "every queued frame was decoded";
    EXPECT_GT(double(last - first) / 2 / pa::kMixerRate, 0.1) << "the last words were heard";
  }
  {
    platform::ManualClock clock(1000);
    CAudioManager m;
    m.SetClock(clock);
    ASSERT_TRUE(m.AddUser(6, 44100));
    HookCount hook;
    ASSERT_TRUE(m.SetUserHook(6, &HookCount::Hook, &hook));
    std::vector<std::vector<uint8_t>> frames = EncodedTone(44100, 1000, 4.0);
    ASSERT_GT(frames.size(), 160u);
    for (size_t i = 0; i < frames.size(); ++i)
      m.QueuePacket(6, frames[i].data(), uint32_t(frames[i].size()), uint16_t(i), uint32_t(i));
    m.RemoveUser(6);
    int passes = 0;
    for (; m.LeavingCount() > 0 && passes < 1000; ++passes) {
      m.RunPass();
      clock.advance(CAudioManager::kPassMs);
    }
    EXPECT_LE(passes, int(CAudioManager::kPlayOutMs / CAudioManager::kPassMs) + 1) << "the play-out is bounded";
    EXPECT_LT(hook.calls.load(), int(frames.size()));
  }
}

// A sender whose sample rate is not the one the player was opened for is
// said once, with both rates, however long it goes on; a sender at the
// player's rate says nothing.
TEST_F(Playback, ASampleRateMismatchIsSaidOnceWithBothRates) {
  struct Case {
    uint32_t player, sender;
    const char* said;  // nullptr: nothing
  };
  const Case cases[] = {
      {22050, 44100, "do not decode at 22050 Hz"},
      {44100, 22050, "do not decode at 44100 Hz"},
      {22050, 22050, nullptr},
  };
  for (const Case& c : cases) {
    log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
    logger.removeAllAppenders();
    logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    auto* keep = new KeepLines;
    logger.addAppender(log4cplus::SharedAppenderPtr(keep));
    {
      CAudioManager m;
      ASSERT_TRUE(m.AddUser(5, c.player));
      std::vector<std::vector<uint8_t>> frames = EncodedTone(int(c.sender), 1000, 6.0);
      for (size_t i = 0; i < frames.size(); ++i) {
        m.QueuePacket(5, frames[i].data(), uint32_t(frames[i].size()), uint16_t(i), uint32_t(i));
        m.RunPass();
        m.RunPass();
      }
    }
    const std::vector<std::string> lines = keep->Lines();
    logger.removeAllAppenders();
    std::vector<std::string> said;
    for (const std::string& l : lines)
      if (l.find("disagree on the sample rate") != std::string::npos) said.push_back(l);
    if (!c.said) {
      EXPECT_TRUE(said.empty()) << said.front();
      continue;
    }
    ASSERT_EQ(said.size(), 1u) << c.player << " / " << c.sender;
    EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(std::to_string(c.sender)), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("user 5"), std::string::npos) << said[0];
    // (a loaded machine's backlog, dropped to keep up, is another line)
    EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                              return l.find("dropped") != std::string::npos &&
                                     l.find("fell behind") == std::string::npos;
                            }),
              1)
        << "no line per hundred failed frames once the reason is known";
    if (std::getenv("LUMORA_SHOW_LOG")) std::printf("%s\n", said[0].c_str());
  }
}

}  // namespace
