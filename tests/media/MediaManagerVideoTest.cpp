// The media manager's video half without a relay: what a session prepares,
// the camera size for every size code, starting and stopping the camera,
// and a session on a machine without a camera.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdlib>

#include "media/CClientMediaManager.h"

namespace {

struct Previews {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  static void Callback(uint32_t, const VideoPicture&, void*, void* context) {
    if (!context) return;
    auto* p = static_cast<Previews*>(context);
    std::lock_guard<std::mutex> l(p->m);
    ++p->count;
    p->cv.notify_all();
  }
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(20), [&] { return count >= n; });
  }
};

TEST(MediaManagerVideo, WithoutACameraTheSessionHasAudioOnly) {
  unsetenv("LUMORA_SYNTHETIC_VIDEO");
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  if (!ListCameraNames().empty()) GTEST_SKIP() << "this machine has a camera";
  CClientMediaManager m;
  m.SetOwnId(3);
  EXPECT_EQ(m.StartSession(u"", 1, 15, nullptr, 0, 0, 0), 1);
  EXPECT_FALSE(m.VideoCapturePrepared());
  EXPECT_TRUE(m.AudioCapturePrepared());
  EXPECT_EQ(m.RestartVideoCapture(1, 15, ""), 0);
  m.StartThreads();
  m.Stop();
}

TEST(MediaManagerVideo, CameraOpensAtTheEncodersSizeForEveryCode) {
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  SetSyntheticCameraFormats({kFormatYUY2, kFormatI420, kFormatRGB24});
  struct Case {
    int code, w, h;
  } cases[] = {{0, 176, 144}, {1, 320, 240}, {2, 352, 288}, {3, 640, 480}, {9, 176, 144}};
  for (const auto& c : cases) {
    CClientMediaManager m;
    m.SetOwnId(3);
    ASSERT_EQ(m.StartSession(u"", c.code, 15, nullptr, 0, 0, 0), 1);
    ASSERT_TRUE(m.VideoCapturePrepared()) << c.code;
    EXPECT_EQ(m.Camera()->Width(), c.w) << c.code;
    EXPECT_EQ(m.Camera()->Height(), c.h) << c.code;
    EXPECT_EQ(m.VideoEncoder()->Width(), c.w) << c.code;
    EXPECT_EQ(m.VideoEncoder()->Height(), c.h) << c.code;
    EXPECT_TRUE(m.VideoEncoder()->IsOpen()) << c.code;
    EXPECT_FALSE(m.Camera()->Running()) << "built, not run, at the start of a session";
  }
}

TEST(MediaManagerVideo, RestartRunsTheChosenCameraAndStopHaltsIt) {
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  SetSyntheticCameraFormats({kFormatRGB24});
  Previews previews;
  {
    CClientMediaManager m;
    m.SetOwnId(3);
    ASSERT_EQ(m.StartSession(u"", 0, 15, &Previews::Callback, 0, 0, 0), 1);
    EXPECT_EQ(m.CaptureFormatCode(), kInputRGB24) << "a camera with RGB24 only";
    m.StartThreads();
    m.AddVideoStream(3, &previews, 0, 0, 15);
    EXPECT_EQ(m.RestartVideoCapture(0, 15, "no such camera"), 0);
    EXPECT_FALSE(m.VideoCapturePrepared()) << "a camera that is not there leaves capture off";
    EXPECT_EQ(m.RestartVideoCapture(0, 15, kSyntheticCameraName), 0) << "only while prepared";
  }
  {
    CClientMediaManager m;
    m.SetOwnId(3);
    ASSERT_EQ(m.StartSession(u"", 0, 15, &Previews::Callback, 0, 0, 0), 1);
    m.StartThreads();
    m.AddVideoStream(3, &previews, 0, 0, 15);
    ASSERT_EQ(m.RestartVideoCapture(0, 15, kSyntheticCameraName), 1);
    EXPECT_TRUE(m.Camera()->Running());
    EXPECT_TRUE(previews.WaitFor(3)) << "the own preview shows the camera";
    EXPECT_EQ(m.VideoFramesSent(), 0u) << "sending is off";
    m.StopVideoCapture();
    EXPECT_FALSE(m.Camera()->Running());
    EXPECT_TRUE(m.VideoCapturePrepared()) << "the graph stays built";
    m.Stop();
    EXPECT_EQ(m.Camera(), nullptr);
  }
  SetSyntheticCameraFormats({kFormatYUY2, kFormatI420, kFormatRGB24});
}

}  // namespace
