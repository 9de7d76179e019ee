// The push graph's child list and the microphone node's buffer handling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "media/CMediaNode.h"
#include "media/CWaveInCapture.h"

namespace {

struct Recorder : CMediaNode {
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<int>* order = nullptr;
  int tag = 0;
  int Input(uint32_t, const uint8_t* d, uint32_t n, uint32_t) override {
    buffers.emplace_back(d, d + n);
    if (order) order->push_back(tag);
    return 0;
  }
  int Output(uint32_t, const uint8_t*, uint32_t, uint32_t) override { return 0; }
};

struct SinkCase {
  const char* name;
  std::vector<int> add;       // node numbers added in order
  std::vector<bool> results;  // AddSink's answers
  std::vector<int> remove;    // then removed
  std::vector<int> expected;  // the children, in slot order
};
void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.name; }

class Sinks : public ::testing::TestWithParam<SinkCase> {};

TEST_P(Sinks, KeepOrderAndLimit) {
  const SinkCase& c = GetParam();
  Recorder nodes[10];
  std::vector<int> order;
  for (int i = 0; i < 10; ++i) {
    nodes[i].tag = i;
    nodes[i].order = &order;
  }
  CMediaSink sink;
  for (size_t i = 0; i < c.add.size(); ++i)
    EXPECT_EQ(sink.AddSink(&nodes[c.add[i]]), bool(c.results[i])) << "add #" << i;
  for (int r : c.remove) sink.RemoveSink(&nodes[r]);
  ASSERT_EQ(sink.SinkCount(), int(c.expected.size()));
  for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(sink.Sink(int(i)), &nodes[c.expected[i]]);
  // Output reaches exactly these children, once each, in slot order.
  uint8_t byte = 7;
  sink.Output(1, &byte, 1, 0);
  EXPECT_EQ(order, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Sinks,
                         ::testing::Values(SinkCase{"NinthRefused",
                                                    {0, 1, 2, 3, 4, 5, 6, 7, 8},
                                                    {1, 1, 1, 1, 1, 1, 1, 1, 0},
                                                    {},
                                                    {0, 1, 2, 3, 4, 5, 6, 7}},
                                           SinkCase{"DuplicateKeptOnce", {0, 1, 0}, {1, 1, 1}, {}, {0, 1}},
                                           SinkCase{"DuplicateWhenFullStillTrue",
                                                    {0, 1, 2, 3, 4, 5, 6, 7, 3},
                                                    {1, 1, 1, 1, 1, 1, 1, 1, 1},
                                                    {},
                                                    {0, 1, 2, 3, 4, 5, 6, 7}},
                                           SinkCase{"RemoveFromMiddle", {0, 1, 2, 3}, {1, 1, 1, 1}, {1}, {0, 2, 3}},
                                           SinkCase{"RemoveThenAddFillsEnd",
                                                    {0, 1, 2, 3, 4, 5, 6, 7, 9},
                                                    {1, 1, 1, 1, 1, 1, 1, 1, 0},
                                                    {0},
                                                    {1, 2, 3, 4, 5, 6, 7}},
                                           SinkCase{"RemoveAbsentChangesNothing", {0, 1}, {1, 1}, {5}, {0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sinks, ClearEmptiesAndAllowsAgain) {
  Recorder a, b;
  CMediaSink sink;
  sink.AddSink(&a);
  sink.AddSink(&b);
  sink.ClearSinks();
  EXPECT_EQ(sink.SinkCount(), 0);
  EXPECT_TRUE(sink.AddSink(&b));
  EXPECT_EQ(sink.Sink(0), &b);
}

struct PadCase {
  const char* name;
  int bits;
  size_t given;  // bytes delivered by the device
};
void PrintTo(const PadCase& c, std::ostream* os) { *os << c.name; }

class ShortReads : public ::testing::TestWithParam<PadCase> {};

// Whatever the device delivers, children get exactly the used length: the
// device's bytes first, then silence of the sample format; a long delivery
// is cut. The hook sees the same buffer before the children.
TEST_P(ShortReads, PaddedToUsedLength) {
  const PadCase& c = GetParam();
  CWaveInCapture mic;
  platform::audio::PcmFormat f;
  f.channels = 2;
  f.bitsPerSample = c.bits;
  f.sampleRate = 22050;
  mic.SetFormat(f);
  mic.SetFramesPerBuffer(100);
  const uint32_t used = 2 * uint32_t(c.bits / 8) * 100;
  ASSERT_EQ(mic.UsedLength(), used);

  Recorder child;
  mic.AddSink(&child);
  std::vector<std::vector<uint8_t>> hooked;
  mic.SetHook([](const uint8_t* d, uint32_t n,
                 void* ctx) { static_cast<std::vector<std::vector<uint8_t>>*>(ctx)->emplace_back(d, d + n); },
              &hooked);

  std::vector<uint8_t> data(c.given);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x11 + i % 7);
  mic.OnDeviceData(data.data(), data.size());

  ASSERT_EQ(child.buffers.size(), 1u);
  const std::vector<uint8_t>& got = child.buffers[0];
  ASSERT_EQ(got.size(), used);
  size_t kept = std::min<size_t>(c.given, used);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + std::ptrdiff_t(kept), got.begin()));
  uint8_t silence = c.bits == 8 ? 128 : 0;
  for (size_t i = kept; i < used; ++i) ASSERT_EQ(got[i], silence) << "byte " << i;
  ASSERT_EQ(hooked.size(), 1u);
  EXPECT_EQ(hooked[0], got);
}

INSTANTIATE_TEST_SUITE_P(Table, ShortReads,
                         ::testing::Values(PadCase{"Empty16", 16, 0}, PadCase{"Short16", 16, 123},
                                           PadCase{"Full16", 16, 400}, PadCase{"Long16", 16, 1000},
                                           PadCase{"Short8", 8, 37}, PadCase{"Empty8", 8, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Microphone, VolumeIsSoftwareGain) {
  CWaveInCapture mic;
  mic.SetVolume(50);
  EXPECT_EQ(mic.VolumeLevel(), 32767u);
  mic.SetVolume(250);
  EXPECT_EQ(mic.VolumeLevel(), 65535u);

  platform::audio::PcmFormat f;
  mic.SetFormat(f);
  mic.SetFramesPerBuffer(1);
  Recorder child;
  mic.AddSink(&child);
  mic.SetVolume(50);
  int16_t in[2] = {20000, -20000};
  mic.OnDeviceData(reinterpret_cast<uint8_t*>(in), sizeof in);
  ASSERT_EQ(child.buffers.size(), 1u);
  int16_t out[2];
  std::memcpy(out, child.buffers[0].data(), sizeof out);
  EXPECT_EQ(out[0], 9999);
  EXPECT_EQ(out[1], -9999);
}

// Buffers a device (or a capture thread woken late on a busy machine)
// hands over together carry the times they were recorded at, each its own:
// with the tick of the handing over, two shared a millisecond, and the
// receiver took them for one frame. Samples lost in a stall move the times
// on to the clock again.
TEST(Microphone, BuffersHandedOverTogetherKeepTheirOwnTimes) {
  struct Stamps : CMediaNode {
    std::vector<uint32_t> at;
    int Input(uint32_t, const uint8_t*, uint32_t, uint32_t ts) override {
      at.push_back(ts);
      return 0;
    }
    int Output(uint32_t, const uint8_t*, uint32_t, uint32_t) override { return 0; }
  } child;
  CWaveInCapture mic;
  platform::audio::PcmFormat f;
  f.sampleRate = 44100;
  mic.SetFormat(f);
  mic.SetFramesPerBuffer(1024);
  mic.AddSink(&child);
  std::vector<uint8_t> buffer(mic.UsedLength());
  for (int i = 0; i < 5; ++i) mic.OnDeviceData(buffer.data(), buffer.size());
  ASSERT_EQ(child.at.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(child.at[i] - child.at[0], i * 1024 * 1000 / 44100) << i;
  // a stall: half a second and more of samples that never came
  std::this_thread::sleep_for(std::chrono::milliseconds(CWaveInCapture::kResyncMs + 150));
  mic.OnDeviceData(buffer.data(), buffer.size());
  EXPECT_GE(child.at[5] - child.at[0], CWaveInCapture::kResyncMs + 150);
  mic.OnDeviceData(buffer.data(), buffer.size());
  EXPECT_EQ(child.at[6] - child.at[5], 23u);
}

TEST(Microphone, RefusesBuffersBeyondItsLimitAndUnknownDevices) {
  CWaveInCapture mic;
  platform::audio::PcmFormat f;
  mic.SetFormat(f);
  mic.SetFramesPerBuffer(2001);  // 8,004 bytes
  EXPECT_EQ(mic.OpenDevice(platform::audio::kToneMicrophone, 100), 0);
  mic.SetFramesPerBuffer(1024);
  EXPECT_EQ(mic.Open(100000, 100), 0);
  EXPECT_EQ(mic.OpenDevice("lumora-no-such-device", 100), 0);
  EXPECT_FALSE(mic.Running());
}

// The tone microphone runs on its own thread; Close returns only after that
// thread has delivered its last buffer. The child is freed right after
// Close, so a late delivery would be a use after free under ASan.
TEST(Microphone, CloseJoinsTheCaptureThread) {
  struct Counter : CMediaNode {
    std::atomic<int> n{0};
    int Input(uint32_t, const uint8_t*, uint32_t, uint32_t) override {
      ++n;
      return 0;
    }
    int Output(uint32_t, const uint8_t*, uint32_t, uint32_t) override { return 0; }
  };
  CWaveInCapture mic;
  platform::audio::PcmFormat f;
  f.sampleRate = 48000;
  mic.SetFormat(f);
  mic.SetFramesPerBuffer(480);
  for (int round = 0; round < 3; ++round) {
    auto counter = std::make_unique<Counter>();
    mic.AddSink(counter.get());
    ASSERT_EQ(mic.OpenDevice(platform::audio::kToneMicrophone, 100), 1);
    EXPECT_EQ(mic.OpenDevice(platform::audio::kToneMicrophone, 100), 1);  // already running
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counter->n < 2 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(counter->n.load(), 2);
    mic.Close();
    EXPECT_FALSE(mic.Running());
    // a sink that has gone away is known by its address alone (volatile, so
    // the compiler does not take handing on that address for a use)
    CMediaNode* volatile gone = counter.get();
    counter.reset();
    std::this_thread::yield();
    mic.RemoveSink(gone);
  }
}

}  // namespace
