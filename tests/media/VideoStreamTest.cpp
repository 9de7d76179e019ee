// The stream manager's render pass on a manual clock: pacing of H.264
// streams, the unpaced preview, frames for streams that went away, and the
// ordered mode that waits for a missing frame until its deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <mutex>
#include <string>
#include <thread>

#include "media/CVideoStreamManager.h"
#include "platform/ManualClock.h"
#include "tests/media/VideoTestSupport.h"
#include "tests/media/KeepLines.h"
#include "tests/media/ThreadWaits.h"

namespace {

struct Delivery {
  uint32_t id;
  uint64_t at;
  uint32_t timestamp;
};

struct Recorder {
  platform::ManualClock* clock;
  std::vector<Delivery> seen;
  static void Callback(uint32_t id, const VideoPicture& p, void* user, void*) {
    auto* r = static_cast<Recorder*>(user);
    r->seen.push_back({id, r->clock->now_ms(), p.timestamp});
  }
  std::vector<Delivery> Of(uint32_t id) const {
    std::vector<Delivery> out;
    for (auto& d : seen)
      if (d.id == id) out.push_back(d);
    return out;
  }
};

struct PaceCase {
  const char* what;
  int kind;
  int fps;
  double arrivalMs;  // frames arrive this far apart (0: all at once)
  int frames;
  int ticks;
  int expected;         // frames delivered
  uint64_t minSpacing;  // ms between deliveries at least (the schedule less a tick)
};

// Paced streams show at most one frame per frame interval; a sender twice
// as fast as the stream's rate is shown at that rate, the newest picture
// each time, in order.
TEST(StreamPacing, Table) {
  static const auto encoded = videotest::EncodePattern(0, 15, kInputI420, 80);
  const PaceCase cases[] = {
      {"raw preview: one per tick", 0, 15, 0, 10, 11, 10, 10},
      {"H.264 at 15 fps", 2, 15, 1000.0 / 30, 60, 200, 30, 60},
      {"H.264 at 5 fps", 2, 5, 100, 20, 200, 10, 190},
      {"H.264 at 30 fps", 2, 30, 1000.0 / 60, 80, 134, 40, 30},
      {"H.264 without a rate: one a second", 2, 0, 500, 6, 300, 3, 1000},
  };
  for (const auto& c : cases) {
    platform::ManualClock clock(100000);
    CVideoStreamManager m(true, true, clock);
    Recorder r{&clock, {}};
    m.SetFrameCallback(&Recorder::Callback, &r);
    m.StartWithoutThread();
    m.AddStream(7, 800, c.kind, 0, c.fps);
    std::vector<uint8_t> raw(100, 1);
    int pushed = 0;
    for (int t = 0; t < c.ticks; ++t) {
      while (pushed < c.frames && double(pushed) * c.arrivalMs <= t * 10.0) {
        const auto& f = c.kind == 0 ? raw : encoded[size_t(pushed)];
        ASSERT_EQ(m.PushInput(7, uint32_t(f.size()), f.data(), nullptr, uint16_t(pushed + 1), uint32_t(pushed),
                              c.kind == 0 ? kStreamRaw : kStreamH264),
                  0);
        ++pushed;
      }
      m.RenderTick();
      clock.advance(10);
    }
    auto d = r.Of(7);
    EXPECT_NEAR(int(d.size()), c.expected, 1) << c.what;
    for (size_t i = 1; i < d.size(); ++i) {
      EXPECT_GE(d[i].at - d[i - 1].at, c.minSpacing) << c.what;
      EXPECT_GT(d[i].timestamp, d[i - 1].timestamp) << c.what << ": in order";
      // the picture shown is at most two intervals behind the newest
      if (c.kind == 2 && c.fps > 0)
        EXPECT_LE((d[i].at - 100000) - uint64_t(d[i].timestamp * c.arrivalMs), uint64_t(2 * 1000 / c.fps + 20))
            << c.what << " frame " << d[i].timestamp;
    }
    if (c.kind == 0) {
      ASSERT_EQ(d.size(), 10u);
      EXPECT_EQ(d.back().timestamp, 9u) << "the preview shows every frame";
    }
  }
}

// A sender 2% faster than its announced 15 fps, through a channel that
// loses one frame in ten and gets it back by a resend 150 ms later (the
// frames behind it wait, in order): over a minute the display stays within
// two frame intervals of what has arrived, and the delay from capture to
// display does not grow.
TEST(StreamPacing, LagStaysBoundedUnderLossAndAFastSender) {
  static const auto encoded = videotest::EncodePattern(0, 15, kInputI420, 300);
  constexpr uint64_t kStart = 100000;
  constexpr double kCaptureMs = 1000.0 / (15 * 1.02);
  constexpr int kFrames = int(60000 / kCaptureMs);
  constexpr double kInterval = 1000.0 / 15;
  std::mt19937 random(1);
  std::vector<double> arrival(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    double due = i * kCaptureMs + 20 + (random() % 10 == 0 ? 150 : 0);
    arrival[size_t(i)] = i ? std::max(due, arrival[size_t(i) - 1]) : due;
  }
  platform::ManualClock clock(kStart);
  CVideoStreamManager m(true, true, clock);
  Recorder r{&clock, {}};
  m.SetFrameCallback(&Recorder::Callback, &r);
  m.StartWithoutThread();
  m.AddStream(7, 800, 2, 1, 15);
  struct Shown {
    double at, lag;
    bool newest;
    double behindArrival;
  };
  std::vector<Shown> shown;
  int pushed = 0;
  for (int t = 0; t < 6100; ++t) {
    const double now = t * 10.0;
    while (pushed < kFrames && arrival[size_t(pushed)] <= now) {
      const auto& f = encoded[size_t(pushed) % encoded.size()];
      m.PushInput(7, uint32_t(f.size()), f.data(), nullptr, uint16_t(pushed + 1), uint32_t(pushed), kStreamH264);
      ++pushed;
    }
    const size_t before = r.seen.size();
    m.RenderTick();
    if (r.seen.size() > before) {
      const uint32_t n = r.seen.back().timestamp;
      // the manager notes arrival at the tick the frame was pushed
      const double arrivedAt = std::ceil(arrival[n] / 10) * 10;
      shown.push_back({now, now - n * kCaptureMs, int(n) == pushed - 1, now - arrivedAt});
    }
    clock.advance(10);
  }
  ASSERT_GT(shown.size(), 800u);
  for (const Shown& s : shown)
    if (!s.newest) ASSERT_LE(s.behindArrival, 2 * kInterval + 10) << "at " << s.at << " ms";
  auto medianLag = [&](double from, double to) {
    std::vector<double> lags;
    for (const Shown& s : shown)
      if (s.at >= from && s.at < to) lags.push_back(s.lag);
    std::sort(lags.begin(), lags.end());
    return lags.empty() ? 1e9 : lags[lags.size() / 2];
  };
  const double early = medianLag(5000, 15000), late = medianLag(50000, 60000);
  EXPECT_LE(late, early + 20) << "the delay grew from " << early << " to " << late << " ms";
  EXPECT_LT(late, 150);
}

// Frames arriving at the stream's own rate leave as fast as they come: the
// queue, and with it the delay, stays bounded.
TEST(StreamPacing, ArrivalsAtTheStreamRateDoNotPileUp) {
  static const auto encoded = videotest::EncodePattern(0, 15, kInputI420, 300);
  platform::ManualClock clock(100000);
  CVideoStreamManager m(true, true, clock);
  Recorder r{&clock, {}};
  m.SetFrameCallback(&Recorder::Callback, &r);
  m.StartWithoutThread();
  m.AddStream(7, 800, 2, 0, 15);
  size_t pushed = 0;
  for (int t = 0; t < 2000; ++t) {  // 20 s of 10 ms ticks; a frame every 66.7 ms
    while (pushed < encoded.size() && double(pushed) * 1000.0 / 15 <= t * 10.0) {
      m.PushInput(7, uint32_t(encoded[pushed].size()), encoded[pushed].data(), nullptr, uint16_t(pushed + 1),
                  uint32_t(pushed), kStreamH264);
      ++pushed;
    }
    m.RenderTick();
    clock.advance(10);
  }
  ASSERT_EQ(pushed, 300u);
  ASSERT_GE(r.seen.size(), 298u);
  // The last frame left within two frame times of its arrival.
  EXPECT_LE(r.seen.back().at - 100000, uint64_t(299 * 1000 / 15 + 140));
}

TEST(StreamManager, RefusesUnknownSendersAndFreesFramesOfRemovedStreams) {
  platform::ManualClock clock;
  CVideoStreamManager m(true, true, clock);
  Recorder r{&clock, {}};
  m.SetFrameCallback(&Recorder::Callback, &r);
  uint8_t b[8] = {};
  m.AddStream(1, 800, 0, 0, 15);
  EXPECT_EQ(m.PushInput(1, 8, b, nullptr, 1, 1, kStreamRaw), -1) << "queued but not running";
  m.StartWithoutThread();
  m.AddStream(1, 800, 0, 0, 15);
  EXPECT_EQ(m.PushInput(2, 8, b, nullptr, 1, 1, kStreamRaw), -1) << "no stream";
  EXPECT_EQ(m.SetDisplayContext(2, &r), 0);
  EXPECT_EQ(m.SetDisplayContext(1, &r), 1);
  EXPECT_EQ(m.GetDisplayContext(1), &r);
  uint32_t len = 0;
  EXPECT_EQ(m.PushInput(1, 8, b, &len, 1, 1, kStreamRaw), 0);
  EXPECT_EQ(len, 8u);
  m.RemoveStream(1);
  m.RenderTick();
  m.AddStream(1, 800, 0, 0, 15);
  m.RenderTick();
  m.RenderTick();
  EXPECT_TRUE(r.seen.empty()) << "the frame queued before the removal is gone";
  EXPECT_EQ(m.PushInput(1, 8, b, nullptr, 1, 1, kStreamH264), 0);
  m.RenderTick();
  m.RenderTick();
  EXPECT_TRUE(r.seen.empty()) << "a raw stream shows only raw frames";
}

// With no frame to show the render thread sleeps: a pass every 10 ms in a
// class where nobody speaks was much of what an idle program cost. A frame
// that comes wakes it at once.
TEST(StreamManager, AnIdleRenderThreadSleepsAndWakesForTheNextFrame) {
  CVideoStreamManager m(true, true);  // the real clock
  std::atomic<int> shown{0};
  m.SetFrameCallback([](uint32_t, const VideoPicture&, void* n, void*) { ++*static_cast<std::atomic<int>*>(n); },
                     &shown);
  m.StartRenderThread();
  m.AddStream(1, 800, 0, 0, 15);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long waits = WaitsOfThreads("video-render");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(WaitsOfThreads("video-render") - waits, 2) << "waits of an idle thread in 500 ms";
  uint8_t b[8] = {};
  ASSERT_EQ(m.PushInput(1, 8, b, nullptr, 1, 1, kStreamRaw), 0);
  const auto pushed = std::chrono::steady_clock::now();
  while (shown.load() == 0 && std::chrono::steady_clock::now() - pushed < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(shown.load(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - pushed, std::chrono::milliseconds(300)) << "the frame waited";
  m.StopRenderThread();
}

TEST(StreamManager, OrderedModeWaitsForAGapUntilTheDeadline) {
  platform::ManualClock clock(50000);
  CVideoStreamManager m(false, true, clock);
  Recorder r{&clock, {}};
  m.SetFrameCallback(&Recorder::Callback, &r);
  m.StartWithoutThread();
  m.AddStream(3, 800, 0, 0, 15);
  uint8_t b[4] = {};
  // Sequence 1, then 3 and 4 (2 is missing), pushed out of time order.
  m.PushInput(3, 4, b, nullptr, 1, 100, kStreamRaw);
  m.PushInput(3, 4, b, nullptr, 4, 400, kStreamRaw);
  m.PushInput(3, 4, b, nullptr, 3, 300, kStreamRaw);
  for (int t = 0; t < 20; ++t) {
    m.RenderTick();
    clock.advance(10);
  }
  ASSERT_EQ(r.seen.size(), 1u) << "3 waits for 2";
  clock.advance(800);
  for (int t = 0; t < 3; ++t) {
    m.RenderTick();
    clock.advance(10);
  }
  ASSERT_EQ(r.seen.size(), 3u);
  EXPECT_EQ(r.seen[1].timestamp, 300u);
  EXPECT_EQ(r.seen[2].timestamp, 400u);
  // A frame older than the last played one is refused.
  m.PushInput(3, 4, b, nullptr, 2, 200, kStreamRaw);
  m.RenderTick();
  m.RenderTick();
  EXPECT_EQ(r.seen.size(), 3u);
}

// The frame number the pattern carries, read off a decoded bottom-up
// B, G, R picture; -1 when the squares are not clear.
int PatternNumberOfBgr(const VideoPicture& p) {
  if (p.width < 160 || p.height < 16) return -1;
  int n = 0;
  for (int bit = 0; bit < 10; ++bit) {
    const uint8_t* px = p.data + (size_t(p.height - 1 - 8) * size_t(p.width) + size_t(bit * 16 + 8)) * 3;
    const int l = (px[0] + px[1] + px[2]) / 3;
    if (l > 190)
      n = n * 2 + 1;
    else if (l < 60)
      n = n * 2;
    else
      return -1;
  }
  return n;
}

// Two groups of pictures that are both late when the stream comes due: the
// first is dropped undecoded, the second decoded from its key frame, and
// the newest picture is shown intact.
TEST(StreamPacing, CatchingUpAcrossAKeyFrameShowsTheNewestPictureIntact) {
  static const auto encoded = videotest::EncodePattern(1, 15, kInputI420, 90);
  ASSERT_TRUE(IsVideoKeyFrame(kStreamH264, encoded[45].data(), uint32_t(encoded[45].size())));
  platform::ManualClock clock(100000);
  CVideoStreamManager m(true, true, clock);
  struct Seen {
    int number = -2;
    uint32_t timestamp = 0;
  } seen;
  m.SetFrameCallback(
      [](uint32_t, const VideoPicture& p, void* user, void*) {
        auto* s = static_cast<Seen*>(user);
        s->number = PatternNumberOfBgr(p);
        s->timestamp = p.timestamp;
      },
      &seen);
  m.StartWithoutThread();
  m.AddStream(4, 800, 2, 1, 15);
  for (int i = 0; i < 90; ++i)
    m.PushInput(4, uint32_t(encoded[size_t(i)].size()), encoded[size_t(i)].data(), nullptr, uint16_t(i + 1),
                uint32_t(i), kStreamH264);
  m.RenderTick();  // moves 51
  m.RenderTick();  // and the rest
  clock.advance(1000);
  m.RenderTick();
  EXPECT_EQ(seen.timestamp, 89u);
  EXPECT_EQ(seen.number, 89) << "the picture decoded from the key frame on";
  EXPECT_EQ(m.PendingFrames(4), 0u);
}

// Frames lost on the way (a network that stalled; the channel marks the
// frame after them): what follows them up to the next key frame is never
// decoded, since it would be built on a picture that is not the one it was
// made from, and shown wrong or as an older moment. The picture stays, then
// goes on at the key frame, said with its stamp.
TEST(StreamManager, AfterLostFramesThePictureWaitsForTheNextKeyFrame) {
  static const auto encoded = videotest::EncodePattern(0, 15, kInputI420, 50);
  ASSERT_TRUE(IsVideoKeyFrame(kStreamH264, encoded[45].data(), uint32_t(encoded[45].size())));
  KeepLines* keep = KeepProgramLog();
  platform::ManualClock clock(100000);
  CVideoStreamManager m(true, true, clock);
  std::vector<int> seen;
  m.SetFrameCallback([](uint32_t, const VideoPicture& p, void* user,
                        void*) { static_cast<std::vector<int>*>(user)->push_back(PatternNumberOfBgr(p)); },
                     &seen);
  m.StartWithoutThread();
  m.AddStream(1, 800, 2, 0, 15);
  for (int i = 0; i < 50; ++i) {
    if (i >= 10 && i < 20) continue;  // lost
    m.PushInput(1, uint32_t(encoded[size_t(i)].size()), encoded[size_t(i)].data(), nullptr, uint16_t(i + 1),
                uint32_t(1000 + 67 * i), kStreamH264, i == 20);
    m.RenderTick();
    clock.advance(67);
    m.RenderTick();
  }
  std::vector<int> expected;
  for (int i = 0; i < 10; ++i) expected.push_back(i);
  for (int i = 45; i < 50; ++i) expected.push_back(i);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(m.DroppedFrames(1), 25u) << "frames 20 to 44";
  const std::string said = keep->All();
  EXPECT_NE(said.find("video of user 1: frames were lost on the way"), std::string::npos) << said;
  EXPECT_NE(said.find("video of user 1 goes on at a key frame stamped " + std::to_string(1000 + 67 * 45) + ", " +
                      std::to_string(67 * 36) + " ms after the last frame before the loss; 25 frames dropped"),
            std::string::npos)
      << said;
  log4cplus::Logger::getInstance("logger").removeAllAppenders();
}

// A stream reset starts over as a new stream: the pictures and references
// before it are gone (a frame that needs them shows nothing), and the frames
// after it show what a new stream shows, with the decoder kept.
TEST(StreamManager, AResetStreamStartsOverAsANewStream) {
  static const auto encoded = videotest::EncodePattern(0, 15, kInputI420, 4);
  ASSERT_FALSE(IsVideoKeyFrame(kStreamH264, encoded[3].data(), uint32_t(encoded[3].size())));
  CVideoStreamManager m(true, false);
  std::vector<int> seen;
  m.SetFrameCallback([](uint32_t, const VideoPicture& p, void* user,
                        void*) { static_cast<std::vector<int>*>(user)->push_back(PatternNumberOfBgr(p)); },
                     &seen);
  m.AddStream(1, 800, 2, 0, 15);
  auto push = [&](size_t i) {
    m.PushInput(1, uint32_t(encoded[i].size()), encoded[i].data(), nullptr, uint16_t(i), uint32_t(i), kStreamH264);
  };
  for (size_t i = 0; i < 3; ++i) push(i);
  ASSERT_EQ(seen, (std::vector<int>{0, 1, 2}));
  m.ResetStream(1);
  push(3);
  EXPECT_EQ(seen.size(), 3u) << "a frame decoded from the references before the reset";
  for (size_t i = 0; i < 4; ++i) push(i);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 1, 2, 3}));
}

// A window that lets a participant go while another takes the participant
// up (the main area's video moved to the full-screen pop-up) needs no key
// frame: the stream goes on decoding in between, the new window is shown
// the last picture at once and the next frame decodes from the pictures
// before it. One not taken up again is gone after a while.
TEST(StreamManager, AStreamTakenUpByAnotherWindowGoesOnAndShowsItsLastPictureAtOnce) {
  static const auto encoded = videotest::EncodePattern(0, 15, kInputI420, 6);
  ASSERT_FALSE(IsVideoKeyFrame(kStreamH264, encoded[3].data(), uint32_t(encoded[3].size())));
  platform::ManualClock clock(100000);
  CVideoStreamManager m(true, false, clock);
  std::vector<std::pair<int, void*>> seen;
  m.SetFrameCallback(
      [](uint32_t, const VideoPicture& p, void* user, void* context) {
        static_cast<std::vector<std::pair<int, void*>>*>(user)->emplace_back(PatternNumberOfBgr(p), context);
      },
      &seen);
  int mainArea = 0, popup = 0;
  auto push = [&](size_t i) {
    m.PushInput(1, uint32_t(encoded[i].size()), encoded[i].data(), nullptr, uint16_t(i), uint32_t(i), kStreamH264);
  };
  using Seen = std::vector<std::pair<int, void*>>;
  EXPECT_FALSE(m.ShowLastPicture(1)) << "no stream";
  m.AddStream(1, 800, 2, 0, 15);
  EXPECT_FALSE(m.ShowLastPicture(1)) << "nothing decoded yet";
  m.SetDisplayContext(1, &mainArea);
  push(0);
  push(1);
  m.RemoveStream(1);
  EXPECT_TRUE(m.Kept(1));
  EXPECT_EQ(m.GetDisplayContext(1), nullptr);
  push(2);  // decoded on, shown nowhere
  m.AddStream(1, 800, 2, 0, 15);
  EXPECT_FALSE(m.Kept(1));
  m.SetDisplayContext(1, &popup);
  EXPECT_TRUE(m.ShowLastPicture(1));
  push(3);
  EXPECT_EQ(seen, (Seen{{0, &mainArea}, {1, &mainArea}, {2, nullptr}, {2, &popup}, {3, &popup}}));

  // let go and not taken up again: gone after a while, and a stream made
  // anew needs a key frame
  m.RemoveStream(1);
  clock.advance(CVideoStreamManager::kKeptMs - 1);
  m.RenderTick();
  EXPECT_TRUE(m.Kept(1));
  clock.advance(1);
  m.RenderTick();
  EXPECT_FALSE(m.Kept(1));
  EXPECT_EQ(m.PushInput(1, 8, encoded[4].data(), nullptr, 4, 4, kStreamH264), -1) << "no stream";
  m.AddStream(1, 800, 2, 0, 15);
  m.SetDisplayContext(1, &popup);
  seen.clear();
  push(4);
  EXPECT_TRUE(seen.empty()) << "a new decoder cannot decode a frame that needs the ones before it";
  EXPECT_FALSE(m.ShowLastPicture(1));
}

// Frames that are all key frames (the raw preview, or a sender of nothing
// but key frames) keep to the bounds too: each one past them drops what
// waits before it.
TEST(StreamBounds, KeyFramesPastTheBoundReplaceTheBacklog) {
  platform::ManualClock clock(100000);
  CVideoStreamManager m(true, true, clock);
  Recorder r{&clock, {}};
  m.SetFrameCallback(&Recorder::Callback, &r);
  m.StartWithoutThread();
  m.AddStream(10, 800, 0, 0, 15);
  std::vector<uint8_t> frame(640 * 480 * 2, 7);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(m.PushInput(10, uint32_t(frame.size()), frame.data(), nullptr, uint16_t(i), uint32_t(i), kStreamRaw), 0);
    EXPECT_LE(m.PendingBytes(10), kMaxStreamBytes);
  }
  for (int t = 0; t < 20; ++t) m.RenderTick();
  ASSERT_FALSE(r.seen.empty());
  EXPECT_EQ(r.seen.back().timestamp, 99u) << "the newest is shown";
  EXPECT_EQ(m.PendingFrames(10), 0u);
}

// A participant sending far faster than anything is shown: the frames
// waiting for the stream stay within the bounds, the sender loses frames up
// to its next key frame (said once), and is shown again from there.
TEST(StreamBounds, AFloodIsCutToTheNextKeyFrameAndSaidOnce) {
  static const auto encoded = videotest::EncodePattern(0, 15, kInputI420, 2);
  ASSERT_TRUE(IsVideoKeyFrame(kStreamH264, encoded[0].data(), uint32_t(encoded[0].size())));
  ASSERT_FALSE(IsVideoKeyFrame(kStreamH264, encoded[1].data(), uint32_t(encoded[1].size())));
  struct Case {
    const char* what;
    uint32_t bytes;
    uint32_t accepted;  // frames taken before the bound
  };
  const Case cases[] = {
      {"64 KB frames: the frame bound", 64 << 10, kMaxStreamFrames},
      {"200 KB frames: the byte bound", 200 << 10, uint32_t(kMaxStreamBytes / (200 << 10))},
  };
  for (const Case& c : cases) {
    log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
    logger.removeAllAppenders();
    logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    auto* keep = new KeepLines;
    logger.addAppender(log4cplus::SharedAppenderPtr(keep));
    platform::ManualClock clock(100000);
    CVideoStreamManager m(true, true, clock);
    Recorder r{&clock, {}};
    m.SetFrameCallback(&Recorder::Callback, &r);
    m.StartWithoutThread();
    m.AddStream(9, 800, 2, 0, 15);
    // a P slice's start code and header, then noise
    std::vector<uint8_t> flood(c.bytes, 0x5A);
    flood[0] = 0, flood[1] = 0, flood[2] = 1, flood[3] = 0x41;
    uint32_t taken = 0;
    for (int i = 0; i < 2000; ++i) {
      taken += m.PushInput(9, c.bytes, flood.data(), nullptr, uint16_t(i), uint32_t(i), kStreamH264) == 0;
      if (i % 100 == 99) m.RenderTick();  // the render thread falls far behind, but drains
      EXPECT_LE(m.PendingFrames(9), kMaxStreamFrames) << c.what;
      EXPECT_LE(m.PendingBytes(9), kMaxStreamBytes) << c.what;
    }
    EXPECT_EQ(taken, c.accepted) << c.what << ": nothing after the bound without a key frame";
    EXPECT_EQ(m.DroppedFrames(9), 2000 - c.accepted) << c.what;
    // the key frame is taken, and what follows it again
    EXPECT_EQ(m.PushInput(9, uint32_t(encoded[0].size()), encoded[0].data(), nullptr, 3000, 3000, kStreamH264), 0);
    EXPECT_EQ(m.PushInput(9, uint32_t(encoded[1].size()), encoded[1].data(), nullptr, 3001, 3001, kStreamH264), 0);
    EXPECT_EQ(m.PendingFrames(9), 2u) << "the backlog before the key frame went";
    for (int t = 0; t < 60; ++t) {
      m.RenderTick();
      clock.advance(10);
    }
    ASSERT_FALSE(r.seen.empty());
    EXPECT_EQ(r.seen.back().timestamp, 3001u) << c.what << ": shown again from the key frame on";
    EXPECT_EQ(m.PendingFrames(9), 0u);
    EXPECT_EQ(m.PendingBytes(9), 0u);
    const std::vector<std::string> lines = keep->Lines();
    logger.removeAllAppenders();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("over the bound") != std::string::npos; }),
              1)
        << c.what;
  }
}

}  // namespace
