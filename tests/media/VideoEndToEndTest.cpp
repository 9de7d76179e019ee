// Two media managers through the local relay: the sender's synthetic camera
// reaches the receiver, decoded, in order, also when the relay loses 10% of
// the packets. Under Xvfb (VideoEndToEnd.ShownOnTheDisplay) the receiver's
// video window shows the pattern on the X server.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "media/CClientMediaManager.h"
#include "media/CVideoShowBase.h"
#include "platform/gui/Image.h"
#include "platform/gui/Window.h"
#include "tests/media/MediaRelayProcess.h"

namespace {

// The pattern's counter from a bottom-up B, G, R picture (luma from green
// and the others is enough for black against white squares).
int PatternNumberRgb(const uint8_t* bgr, int w, int h) {
  if (w < 160 || h < 16) return -1;
  int n = 0;
  for (int bit = 0; bit < 10; ++bit) {
    int sum = 0;
    for (int y = 4; y < 12; ++y)
      for (int x = bit * 16 + 4; x < bit * 16 + 12; ++x) {
        const uint8_t* p = bgr + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 3;
        sum += (p[0] + p[1] + p[2]) / 3;
      }
    int mean = sum / 64;
    if (mean > 190)
      n = n * 2 + 1;
    else if (mean < 60)
      n = n * 2;
    else
      return -1;
  }
  return n;
}

struct Received {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> numbers;
  int unreadable = 0;
  int width = 0;
  CVideoShowBase* show = nullptr;
};

void OnFrame(uint32_t id, const VideoPicture& p, void* user, void* context) {
  auto* r = static_cast<Received*>(context);
  if (!r || id != 11 || p.width == 0) return;  // the receiver's own preview has no size
  if (r->show) CVideoShowBase::OnManagerFrame(id, p, user, r->show);
  std::lock_guard<std::mutex> l(r->m);
  r->width = p.width;
  int n = PatternNumberRgb(p.data, p.width, p.height);
  if (n < 0)
    ++r->unreadable;
  else
    r->numbers.push_back(n);
  r->cv.notify_all();
}

class Pair {
 public:
  explicit Pair(const MediaRelayProcess& relay, Received* received) {
    for (auto* m : {&sender, &receiver}) {
      m->SetVideoServer("127.0.0.1", relay.VideoPort());
      m->SetAudioServer("127.0.0.1", relay.AudioPort());
    }
    sender.SetOwnId(11);
    receiver.SetOwnId(12);
    EXPECT_EQ(sender.StartSession(u"", 1, 15, &OnFrame, 0, 0, 0), 1);
    EXPECT_EQ(receiver.StartSession(u"", 1, 15, &OnFrame, 0, 0, 0), 1);
    sender.StartThreads();
    receiver.StartThreads();
    receiver.AddRemoteUser(11);
    receiver.AddVideoStream(11, received, 2, 1, 15);
    sender.EnableVideoSend(1);
    sender.StartVideoSend(kOwnViewerKey);
    EXPECT_TRUE(sender.VideoCapturePrepared());
    EXPECT_EQ(sender.RestartVideoCapture(1, 15, kSyntheticCameraName), 1);
  }
  CClientMediaManager sender, receiver;
};

bool WaitFrames(Received& r, size_t n, int seconds) {
  std::unique_lock<std::mutex> l(r.m);
  return r.cv.wait_for(l, std::chrono::seconds(seconds), [&] { return r.numbers.size() >= n; });
}

class VideoEndToEnd : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
    setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  }
};

TEST_P(VideoEndToEnd, ReceiverGetsTheSendersPatternInOrder) {
  std::vector<std::string> args;
  if (*GetParam()) args = {"--drop-rate", GetParam()};
  MediaRelayProcess relay(args);
  ASSERT_TRUE(relay.Ok());
  Received r;
  {
    Pair p(relay, &r);
    ASSERT_TRUE(WaitFrames(r, 30, 60)) << "frames received: " << r.numbers.size();
    EXPECT_GT(p.sender.VideoFramesSent(), 0u);
    EXPECT_EQ(p.sender.CaptureFormatCode(), kInputYUY2);
  }
  std::lock_guard<std::mutex> l(r.m);
  EXPECT_EQ(r.width, 320);
  for (size_t i = 1; i < r.numbers.size(); ++i)
    EXPECT_GT(r.numbers[i], r.numbers[i - 1]) << "in order, at " << i;
  // Thinned from the camera's 30 to 15 fps: mostly every second frame.
  EXPECT_LE(r.unreadable, int(r.numbers.size()) / 5);
}

INSTANTIATE_TEST_SUITE_P(Loss, VideoEndToEnd, ::testing::Values("", "0.1"));

// Under Xvfb: the receiver's video window, in an X window, shows the
// sender's pattern as the X server sees it.
TEST(VideoEndToEndX11, ShownOnTheDisplay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::X11));
  WNDCLASSEXW wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"VideoE2EParent";
  RegisterClassExW(&wc);
  HWND parent = CreateWindowExW(0, u"VideoE2EParent", u"video", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 50, 50,
                                400, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent);
  struct Show final : CVideoShowBase {
    void ResetAudioLevel() override {}
    bool ShowUserName() override { return true; }
  } show;
  show.userId = 11;
  show.videoWidth = 320;
  show.videoHeight = 240;
  show.parentWindow = parent;
  show.videoArea = RECT{40, 30, 360, 270};
  show.ResetDisplay();
  MediaRelayProcess relay;
  ASSERT_TRUE(relay.Ok());
  Received r;
  r.show = &show;
  {
    Pair p(relay, &r);
    ASSERT_TRUE(WaitFrames(r, 10, 60));
    platform::MessageLoop loop;
    CDSVideoShowWnd* w = show.Display()->Window();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int readable = -1;
    while (std::chrono::steady_clock::now() < end && readable < 0) {
      while (loop.PumpOne(false) && w->FramesShown() == 0) {
      }
      for (int i = 0; i < 50; ++i) loop.PumpOne(false);
      if (w->FramesShown() == 0) continue;
      platform::Image shot;
      if (!platform::SnapshotFromDisplay(parent, &shot)) continue;
      // The video area, read back as B, G, R bottom-up for the reader.
      std::vector<uint8_t> bgr(320 * 240 * 3);
      for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
          uint32_t px = shot.Row(30 + y)[40 + x];
          uint8_t* o = &bgr[(size_t(239 - y) * 320 + size_t(x)) * 3];
          o[0] = uint8_t(px);
          o[1] = uint8_t(px >> 8);
          o[2] = uint8_t(px >> 16);
        }
      readable = PatternNumberRgb(bgr.data(), 320, 240);
      if (readable >= 0) {
        // Below the counter: colour bars, not black.
        uint32_t bar = shot.Row(30 + 120)[40 + 5];
        EXPECT_GT((bar & 0xFF) + ((bar >> 8) & 0xFF) + ((bar >> 16) & 0xFF), 100u);
        platform::SaveSnapshotPng(parent, std::string(LUMORA_BINARY_DIR) + "/video_e2e_x11.png");
      }
    }
    EXPECT_GE(readable, 0) << "the X server shows the pattern's counter";
  }
  show.StopShow();
  DestroyWindow(parent);
  platform::ShutdownWindowSystem();
}

}  // namespace
