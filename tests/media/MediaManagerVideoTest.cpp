// The media manager's video half without a relay: what a session prepares,
// the camera size for every size code, starting and stopping the camera,
// and a session on a machine without a camera.
#include <gtest/gtest.h>

#include <log4cplus/logger.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "media/CClientMediaManager.h"
#include "tests/media/KeepLines.h"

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

// Opened at once or on the devices' own thread: the missing camera is told
// in the log and the session goes on with audio.
TEST(MediaManagerVideo, WithoutACameraTheSessionHasAudioOnly) {
  unsetenv("LUMORA_SYNTHETIC_VIDEO");
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  if (!ListCameraNames().empty()) GTEST_SKIP() << "this machine has a camera";
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  for (const bool background : {false, true}) {
    logger.removeAllAppenders();
    logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    auto* keep = new KeepLines;
    logger.addAppender(log4cplus::SharedAppenderPtr(keep));
    CClientMediaManager m;
    m.SetOwnId(3);
    if (background) {
      m.StartSessionInBackground(1, 15, nullptr, {}, 0);
      m.WaitForDevices();
    } else {
      EXPECT_EQ(m.StartSession(u"", 1, 15, nullptr, 0, 0, 0), 1);
    }
    EXPECT_FALSE(m.VideoCapturePrepared()) << background;
    EXPECT_TRUE(m.AudioCapturePrepared()) << background;
    EXPECT_EQ(m.RestartVideoCapture(1, 15, ""), 0) << background;
    m.StartThreads();
    m.Stop();
    EXPECT_NE(keep->All().find("no camera opened; the session goes on without video capture"), std::string::npos)
        << background << "\n"
        << keep->All();
    logger.removeAllAppenders();
  }
}

// The devices open on a thread of their own while the owner goes on (the
// channels are bound at once); a call that needs a device waits for the
// opening instead of finding the device missing.
TEST(MediaManagerVideo, DevicesOpenOffTheOwnersThreadAndWhatNeedsThemWaits) {
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> entered;
  std::future<std::thread::id> opener = entered.get_future();
  CClientMediaManager m;
  m.SetOwnId(3);
  m.StartSessionInBackground(
      0, 15, nullptr,
      [&] {
        entered.set_value(std::this_thread::get_id());
        released.wait_for(std::chrono::seconds(20));
        return CClientMediaManager::DeviceChoice{0, 0};
      },
      0);
  ASSERT_EQ(opener.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_NE(opener.get(), std::this_thread::get_id());
  EXPECT_FALSE(m.VideoCapturePrepared()) << "returned before the devices opened";
  EXPECT_NE(m.VideoChannel()->LocalPort(), 0) << "the channels do not wait for the devices";
  release.set_value();
  EXPECT_EQ(m.RestartVideoCapture(0, 15, kSyntheticCameraName), 1) << "the camera call waits for the opening";
  EXPECT_TRUE(m.Camera()->Running());
  EXPECT_TRUE(m.AudioCapturePrepared());
  m.Stop();
}

// Held devices wait for the owner's word (the classroom gives it once its
// window is painted); a call that needs them gives it itself, and a session
// stopped first never opens them. Released to wait for a second word (the
// classroom's first page), they wait for it: the session's own start must
// not have given that word in advance.
TEST(MediaManagerVideo, HeldDevicesOpenOnlyWhenReleasedOrNeeded) {
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  for (const int way : {0, 1, 2, 3}) {  // released, needed, stopped first, released to wait
    std::atomic<bool> chosen{false};
    auto m = std::make_unique<CClientMediaManager>();
    m->SetOwnId(3);
    m->StartSessionInBackground(
        0, 15, nullptr,
        [&] {
          chosen = true;
          return CClientMediaManager::DeviceChoice{0, 0};
        },
        0, true);
    EXPECT_NE(m->VideoChannel()->LocalPort(), 0) << way << ": the channels do not wait for the devices";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(chosen) << way << ": the devices opened before they were released";
    if (way == 0) {
      m->OpenDevicesInBackground();
      m->WaitForDevices();
      EXPECT_TRUE(chosen);
      EXPECT_TRUE(m->AudioCapturePrepared());
    } else if (way == 3) {
      m->OpenDevicesInBackground(std::chrono::seconds(30));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(chosen) << "the devices did not wait for the word";
      EXPECT_TRUE(m->DevicesHeld());
      m->ProceedWithDevices();
      m->WaitForDevices();
      EXPECT_TRUE(chosen);
      EXPECT_FALSE(m->DevicesHeld());
    } else if (way == 1) {
      EXPECT_EQ(m->RestartVideoCapture(0, 15, kSyntheticCameraName), 1) << "the camera call opens them";
      EXPECT_TRUE(chosen);
    } else {
      m->Stop();
      m->OpenDevicesInBackground();
      m->WaitForDevices();
      EXPECT_FALSE(chosen) << "a stopped session opened its devices";
      EXPECT_FALSE(m->AudioCapturePrepared());
    }
    m.reset();
  }
}

// Leaving while the devices open: the stop cuts the opening short and waits
// for its thread before the devices go (the sanitizer build sees a late
// touch of them).
TEST(MediaManagerVideo, AStopWhileTheDevicesOpenWaitsForTheOpening) {
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  logger.removeAllAppenders();
  logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  auto* keep = new KeepLines;
  logger.addAppender(log4cplus::SharedAppenderPtr(keep));
  std::promise<void> entered;
  std::future<void> opening = entered.get_future();
  {
    auto m = std::make_unique<CClientMediaManager>();
    m->SetOwnId(3);
    CClientMediaManager* self = m.get();
    m->StartSessionInBackground(
        0, 15, nullptr,
        [self, &entered] {
          entered.set_value();
          // still choosing when the stop comes
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (!self->Stopped() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return CClientMediaManager::DeviceChoice{};
        },
        0);
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    m.reset();
  }
  const std::string said = keep->All();
  logger.removeAllAppenders();
  EXPECT_NE(said.find("the session ended while its devices were opening"), std::string::npos) << said;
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
    // the camera chosen again after one that failed opens, and shows
    ASSERT_EQ(m.RestartVideoCapture(0, 15, kSyntheticCameraName), 1) << "a failed camera ends capture for good";
    EXPECT_TRUE(m.VideoCapturePrepared());
    EXPECT_TRUE(previews.WaitFor(3)) << "the own preview shows the camera chosen again";
    m.StopVideoCapture();
  }
  {
    std::lock_guard<std::mutex> l(previews.m);
    previews.count = 0;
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
