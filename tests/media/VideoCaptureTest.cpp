// Camera capture: which format a camera ends up with, thinning to the
// requested rate, the synthetic camera and what a failed start leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "media/CSampleGrabberCB.h"
#include "platform/ManualClock.h"

namespace {

// A camera that offers a fixed set of formats and accepts some of them.
class FakeCamera final : public CameraSource {
 public:
  // OfferedFormats returns the offered list unchanged; SetFormat succeeds only for an id in the
  // accepted list, so the two lists together decide which negotiation path runs.
  FakeCamera(std::vector<int> offered, std::vector<int> accepted)
      : offered_(std::move(offered)), accepted_(std::move(accepted)) {}
  std::vector<int> OfferedFormats() override { return offered_; }
  // The size and rate arguments are ignored. Every attempt is appended to tried, so a test can see
  // which format the grabber settled on last.
  bool SetFormat(int id, int, int, int) override {
    tried.push_back(id);
    return std::find(accepted_.begin(), accepted_.end(), id) != accepted_.end();
  }
  bool Start(FrameSink) override { return true; }
  void Stop() override {}
  std::vector<int> tried;

 private:
  std::vector<int> offered_, accepted_;
};

// formatId is checked only when built is 0; -1 there just marks the failing rows.
struct NegotiationCase {
  const char* what;
  std::vector<int> offered, accepted;
  int built;     // 0 or failure
  int formatId;  // after a successful build
};

// Going by these rows, YUY2 wins over I420, I420 over RGB24, and NV12, UYVY and RGB32 are never
// tried to success. A refused usable format falls through to the next usable one, and every
// failure returns -2.
TEST(CaptureFormat, NegotiationTable) {
  const NegotiationCase cases[] = {
      {"YUY2 offered and accepted", {kFormatRGB24, kFormatI420, kFormatYUY2}, {kFormatYUY2}, 0, kFormatYUY2},
      {"only RGB24", {kFormatRGB24}, {kFormatRGB24}, 0, kFormatRGB24},
      {"I420 before RGB24", {kFormatRGB24, kFormatI420}, {kFormatRGB24, kFormatI420}, 0, kFormatI420},
      {"YUY2 refused at the size: next usable", {kFormatYUY2, kFormatRGB24}, {kFormatRGB24}, 0, kFormatRGB24},
      {"only unusable formats", {kFormatNV12, kFormatUYVY, kFormatRGB32}, {kFormatNV12}, -2, -1},
      {"nothing offered", {}, {}, -2, -1},
      {"usable offered, none accepted", {kFormatYUY2, kFormatI420}, {}, -2, -1},
  };
  for (const auto& c : cases) {
    CSampleGrabberCB g;
    auto cam = std::make_unique<FakeCamera>(c.offered, c.accepted);
    FakeCamera* raw = cam.get();
    // YUY2 at 320x240 and 15 fps is requested in every row, whatever the camera offers. The
    // grabber takes ownership of the camera, and raw stays valid only while g lives.
    int rc = g.BuildWithCamera(std::move(cam), kFormatYUY2, 320, 240, 15);
    EXPECT_EQ(rc, c.built) << c.what;
    EXPECT_EQ(g.Built(), rc == 0) << c.what;
    if (rc == 0) {
      EXPECT_EQ(g.FormatId(), c.formatId) << c.what;
      // The last format tried equals the chosen one, so no attempt follows a successful SetFormat.
      EXPECT_EQ(raw->tried.back(), c.formatId) << c.what;
      EXPECT_EQ(g.Width(), 320);
    }
  }
}

// Driver frames whose rows are padded come out tight (RGB24: padded to 4
// bytes and bottom-up); frames shorter than their rows are refused.
TEST(CaptureRepack, PaddedRowsTable) {
  // stride is the driver's bytes per row. For I420 the chroma rows use half of it.
  struct Case {
    const char* what;
    int format, w, h;
    uint32_t stride;
    int cut;  // bytes taken off the driver's frame
    bool ok;
  } cases[] = {
      {"YUY2, tight", kFormatYUY2, 4, 2, 8, 0, true},
      {"YUY2, padded rows", kFormatYUY2, 4, 2, 16, 0, true},
      {"YUY2, last row short", kFormatYUY2, 4, 2, 16, 9, false},
      {"I420, padded luma and chroma", kFormatI420, 4, 2, 8, 0, true},
      {"I420, chroma short", kFormatI420, 4, 2, 8, 1, false},
      {"BGR24, padded, turned bottom-up", kFormatRGB24, 2, 3, 12, 0, true},
      {"stride below a row", kFormatYUY2, 4, 2, 6, 0, false},
  };
  for (const auto& c : cases) {
    // row is the tight width of a picture row in bytes: for YUY2 at w=4 it is 8, for RGB24 at w=2
    // it is 6.
    const uint32_t row = c.format == kFormatI420   ? uint32_t(c.w)
                         : c.format == kFormatYUY2 ? uint32_t(c.w) * 2
                                                   : uint32_t(c.w) * 3;
    // Driver frame: byte value = row number * 16 + column; padding 0xEE.
    const int rows = c.format == kFormatI420 ? c.h + c.h / 2 : c.h;
    std::vector<uint8_t> src;
    for (int r = 0; r < rows; ++r) {
      const bool chroma = c.format == kFormatI420 && r >= c.h;
      // A chroma row has half the stride and half the picture bytes: stride 8 gives 4, and row 4
      // gives 2.
      const uint32_t stride = chroma ? c.stride / 2 : c.stride, n = chroma ? row / 2 : row;
      const int copies = chroma ? 2 : 1;  // a chroma "row" here stands for one U row and one V row
      for (int k = 0; k < copies; ++k)
        for (uint32_t x = 0; x < stride; ++x) src.push_back(x < n ? uint8_t(r * 16 + int(x)) : 0xEE);
    }
    // The 16 extra bytes filled with 0x55 show any write past the frame's end.
    std::vector<uint8_t> out(CaptureFrameBytes(c.format, c.w, c.h) + 16, 0x55);
    // cut shortens the stated length. For "YUY2, last row short": 2 rows of stride 16 make 32
    // bytes, minus 9 is 23, below the 24 at which the second row's 8 picture bytes end (16 + 8),
    // so the frame is refused.
    bool ok =
        RepackCameraRows(c.format, c.w, c.h, src.data(), uint32_t(src.size()) - uint32_t(c.cut), c.stride, out.data());
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!ok) continue;
    EXPECT_EQ(std::count(out.begin(), out.begin() + CaptureFrameBytes(c.format, c.w, c.h), 0xEE), 0)
        << c.what << ": no padding copied";
    // The byte just past CaptureFrameBytes must still hold 0x55.
    EXPECT_EQ(out[CaptureFrameBytes(c.format, c.w, c.h)], 0x55) << c.what << ": nothing past the frame";
    // RGB24 at 2x3: the source rows are 6 bytes and the output rows 8. The rows come out in
    // reverse, so out[0] is source row 2 and out[16 + 5] is source row 0, byte 5.
    if (c.format == kFormatRGB24) {
      EXPECT_EQ(out[0], 2 * 16) << "the top source row is the last picture row";
      EXPECT_EQ(out[8], 1 * 16) << "picture rows are 8 bytes apart (6 padded to 8)";
      EXPECT_EQ(out[16 + 5], 5);
    } else {
      // out[row] is the first byte of the second output row, taken from source row 1, whose bytes
      // start at 1 * 16.
      EXPECT_EQ(out[row], 16) << c.what << ": the second row follows the first directly";
    }
  }
}

// YUY2 is 176*144*2 = 50688 and I420 is 176*144*3/2 = 38016. An RGB24 row of 175*3 = 525 bytes
// rounds up to 528, and NV12 gives 0.
TEST(CaptureFormat, FrameBytes) {
  EXPECT_EQ(CaptureFrameBytes(kFormatYUY2, 176, 144), 50688u);
  EXPECT_EQ(CaptureFrameBytes(kFormatI420, 176, 144), 38016u);
  EXPECT_EQ(CaptureFrameBytes(kFormatRGB24, 175, 2), 528u * 2) << "RGB rows are padded to 4 bytes";
  EXPECT_EQ(CaptureFrameBytes(kFormatNV12, 176, 144), 0u);
}

struct ThinCase {
  int fps;
  // frames is how many frames the camera delivers; delivered is how many the callback should
  // count.
  int cameraIntervalMs;  // 0: a 30 fps camera as a millisecond timer sees it (33, 33, 34)
  int frames;
  int delivered;
};

// ctx points at an int that counts the frames the grabber passes on.
void CountFrame(CSampleGrabberCB*, const CaptureFrame&, void* ctx) { ++*static_cast<int*>(ctx); }

TEST(CaptureThinning, ManualClockTable) {
  const ThinCase cases[] = {
      {10, 0, 30, 10},  // every third
      {15, 0, 30, 15},  // every second
      {30, 0, 30, 30},  // at its own rate nothing is lost to timer rounding
      {0, 0, 30, 30},   // no rate: everything
      {5, 100, 20, 10}, {20, 10, 100, 20},
  };
  for (const auto& c : cases) {
    // The clock starts at 5000 ms and moves only through advance below.
    platform::ManualClock clock(5000);
    CSampleGrabberCB g;
    g.SetClock(clock);
    g.BuildWithCamera(std::make_unique<FakeCamera>(std::vector<int>{kFormatYUY2}, std::vector<int>{kFormatYUY2}),
                      kFormatYUY2, 176, 144, c.fps);
    int n = 0;
    g.SetFrameCallback(&CountFrame, &n);
    uint8_t byte = 0;
    for (int i = 0; i < c.frames; ++i) {
      // Each call is one camera frame. The clock moves after it, so the first frame sees the start
      // time.
      g.SampleCB(CaptureFrame{&byte, 176, 144, 1, kFormatYUY2});
      // With interval 0, three frames take 33 + 33 + 34 = 100 ms, so 30 frames span 1 s. At 15 fps
      // that gives 15 delivered. {5,100,20,10} spans 2 s at 5 fps, giving 10; {20,10,100,20} spans
      // 1 s at 20 fps, giving 20.
      clock.advance(uint64_t(c.cameraIntervalMs ? c.cameraIntervalMs : i % 3 == 2 ? 34 : 33));
    }
    EXPECT_EQ(n, c.delivered) << c.fps << " fps, camera every " << c.cameraIntervalMs << " ms";
  }
}

// Only the value "1" lists the synthetic camera; unset and "0" both hide it.
TEST(SyntheticCamera, ListedOnlyWithTheSwitch) {
  unsetenv("LUMORA_SYNTHETIC_VIDEO");
  auto names = ListCameraNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), kSyntheticCameraName), 0);
  setenv("LUMORA_SYNTHETIC_VIDEO", "0", 1);
  names = ListCameraNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), kSyntheticCameraName), 0);
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  names = ListCameraNames();
  ASSERT_EQ(std::count(names.begin(), names.end(), kSyntheticCameraName), 1);
  EXPECT_EQ(names.back(), kSyntheticCameraName) << "after the real cameras";
  // After the list is emptied, EnumVideoCaptureDeviceNames returns 0 and refills it with the same
  // names ListCameraNames gave.
  CameraNameList().clear();
  EXPECT_EQ(EnumVideoCaptureDeviceNames(), 0);
  EXPECT_EQ(CameraNameList(), names);
  unsetenv("LUMORA_SYNTHETIC_VIDEO");
}

// The capture thread writes here through Collect while the test waits. m guards frames and last,
// and cv wakes the waiter.
struct Collected {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::vector<uint8_t>> frames;
  CaptureFrame last;
};

// The bytes are copied into frames, so they stay readable after the callback returns.
void Collect(CSampleGrabberCB*, const CaptureFrame& f, void* ctx) {
  auto* c = static_cast<Collected*>(ctx);
  std::lock_guard<std::mutex> l(c->m);
  c->frames.emplace_back(f.data, f.data + f.size);
  c->last = f;
  c->cv.notify_all();
}

// The synthetic camera in each format: frames of the format's size whose
// counter squares count up.
TEST(SyntheticCamera, DeliversCountingFramesInEachFormat) {
  for (int id : {int(kFormatYUY2), int(kFormatI420), int(kFormatRGB24)}) {
    // The synthetic camera offers only this format. The setting is global, so it is restored after
    // the loop.
    SetSyntheticCameraFormats({id});
    CSampleGrabberCB g;
    // YUY2 is requested, but only id is offered, so FormatId must report id. Rate 0 means no
    // thinning.
    ASSERT_EQ(g.BuildCaptureGraph(kSyntheticCameraName, kFormatYUY2, 176, 144, 0), 0);
    EXPECT_EQ(g.FormatId(), id);
    Collected c;
    g.SetFrameCallback(&Collect, &c);
    ASSERT_TRUE(g.RunGraph());
    {
      std::unique_lock<std::mutex> l(c.m);
      // The test waits up to 20 s for three frames and fails if they do not come.
      ASSERT_TRUE(c.cv.wait_for(l, std::chrono::seconds(20), [&] { return c.frames.size() >= 3; }));
    }
    g.StopGraph();
    ASSERT_EQ(c.frames[0].size(), CaptureFrameBytes(id, 176, 144));
    EXPECT_EQ(c.last.width, 176);
    EXPECT_EQ(c.last.formatId, id);
    if (id == kFormatI420) {
      EXPECT_EQ(ReadPatternNumber(c.frames[0].data(), 176, 144), 0);
      EXPECT_EQ(ReadPatternNumber(c.frames[2].data(), 176, 144), 2);
    }
    if (id == kFormatRGB24) {
      // Bottom-up: the counter squares (top rows) are at the end of the buffer.
      const uint8_t* top = c.frames[0].data() + size_t(143) * 176 * 3;
      EXPECT_LT(top[0], 10) << "frame 0: the first square is black";
      EXPECT_GT(c.frames[0][0] + c.frames[0][1] + c.frames[0][2], 30) << "the bottom row is a colour bar";
    }
  }
  SetSyntheticCameraFormats({kFormatYUY2, kFormatI420, kFormatRGB24});
}

// RGB24 rows are padded to 4 bytes: at 166 pixels, 498 bytes of picture and
// 2 of padding per row.
TEST(SyntheticCamera, Rgb24RowsArePaddedToFourBytes) {
  // 166*3 = 498 bytes of picture are padded to 500, so the frame is 500*144 bytes.
  SetSyntheticCameraFormats({kFormatRGB24});
  CSampleGrabberCB g;
  ASSERT_EQ(g.BuildCaptureGraph(kSyntheticCameraName, kFormatYUY2, 166, 144, 0), 0);
  Collected c;
  g.SetFrameCallback(&Collect, &c);
  ASSERT_TRUE(g.RunGraph());
  {
    std::unique_lock<std::mutex> l(c.m);
    ASSERT_TRUE(c.cv.wait_for(l, std::chrono::seconds(20), [&] { return !c.frames.empty(); }));
  }
  g.StopGraph();
  const auto& f = c.frames[0];
  ASSERT_EQ(f.size(), 500u * 144);
  EXPECT_EQ(f[498] | f[499], 0) << "padding";
  EXPECT_TRUE(std::equal(f.begin(), f.begin() + 3, f.begin() + 500)) << "the next row starts after the padding";
  SetSyntheticCameraFormats({kFormatYUY2, kFormatI420, kFormatRGB24});
}

// With only NV12 offered the build fails, Built stays false and RunGraph refuses to start.
TEST(SyntheticCamera, OfferingNoUsableFormatFailsTheStart) {
  SetSyntheticCameraFormats({kFormatNV12});
  CSampleGrabberCB g;
  EXPECT_NE(g.BuildCaptureGraph(kSyntheticCameraName, kFormatYUY2, 176, 144, 15), 0);
  EXPECT_FALSE(g.Built());
  EXPECT_FALSE(g.RunGraph());
  SetSyntheticCameraFormats({kFormatYUY2, kFormatI420, kFormatRGB24});
}

// The first of a repeated name keeps it, and later ones get " (2)", " (3)" in order of appearance.
// Other names are untouched.
TEST(CameraNames, TwoCamerasOfOneNameAreBothReachable) {
  std::vector<std::string> in = {"USB Camera", "Integrated", "USB Camera", "USB Camera"};
  std::vector<std::string> want = {"USB Camera", "Integrated", "USB Camera (2)", "USB Camera (3)"};
  EXPECT_EQ(DisambiguateCameraNames(in), want);
}

TEST(CameraNames, UnknownNameFailsAndPatternReadsBack) {
  CSampleGrabberCB g;
  EXPECT_NE(g.BuildCaptureGraph("no such camera", kFormatYUY2, 176, 144, 15), 0);
  // The counter is written into a 320x240 I420 pattern and read back, including the larger
  // counters 513 and 1023.
  for (uint32_t n : {0u, 1u, 513u, 1023u}) {
    std::vector<uint8_t> p;
    SyntheticPatternI420(n, 320, 240, &p);
    EXPECT_EQ(ReadPatternNumber(p.data(), 320, 240), int(n));
  }
}

}  // namespace
