// The stream manager's render pass on a manual clock: pacing of H.264
// streams, the unpaced preview, frames for streams that went away, and the
// ordered mode that waits for a missing frame until its deadline.
#include <gtest/gtest.h>

#include "media/CVideoStreamManager.h"
#include "platform/ManualClock.h"
#include "tests/media/VideoTestSupport.h"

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
  int frames;
  int ticks;
  int expected;         // frames delivered
  uint64_t minSpacing;  // ms between deliveries at least (the schedule less a tick)
};

TEST(StreamPacing, Table) {
  static const auto encoded = videotest::EncodePattern(0, 15, kInputI420, 40);
  const PaceCase cases[] = {
      {"raw preview: one per tick", 0, 15, 10, 11, 10, 10},
      {"H.264 at 15 fps", 2, 15, 40, 100, 15, 60},
      {"H.264 at 5 fps", 2, 5, 40, 100, 5, 200},
      {"H.264 at 30 fps", 2, 30, 40, 100, 30, 30},
      {"H.264 without a rate: one a second", 2, 0, 40, 250, 3, 1000},
  };
  for (const auto& c : cases) {
    platform::ManualClock clock(100000);
    CVideoStreamManager m(true, true, clock);
    Recorder r{&clock, {}};
    m.SetFrameCallback(&Recorder::Callback, &r);
    m.StartWithoutThread();
    m.AddStream(7, 800, c.kind, 0, c.fps);
    std::vector<uint8_t> raw(100, 1);
    for (int i = 0; i < c.frames; ++i) {
      const auto& f = c.kind == 0 ? raw : encoded[size_t(i)];
      ASSERT_EQ(m.PushInput(7, uint32_t(f.size()), f.data(), nullptr, uint16_t(i + 1), uint32_t(i), 
                            c.kind == 0 ? kStreamRaw : kStreamH264), 0);
    }
    for (int t = 0; t < c.ticks; ++t) {
      m.RenderTick();
      clock.advance(10);
    }
    auto d = r.Of(7);
    EXPECT_EQ(int(d.size()), c.expected) << c.what;
    for (size_t i = 1; i < d.size(); ++i) {
      EXPECT_GE(d[i].at - d[i - 1].at, c.minSpacing) << c.what;
      EXPECT_EQ(d[i].timestamp, d[i - 1].timestamp + 1) << c.what << ": in order, none skipped";
    }
  }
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

}  // namespace
