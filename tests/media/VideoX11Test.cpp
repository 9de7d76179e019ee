// Under a private Xvfb: the receiver's video window, an X window, shows the
// sender's pattern as the X server sees it (read back from the server).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gfx/Image.h"
#include "platform/gui/Window.h"
#include "tests/support/Windows.h"
#include "tests/media/VideoEndToEndSupport.h"

namespace {

using namespace videotest;

// Under Xvfb: the receiver's video window, in an X window, shows the
// sender's pattern as the X server sees it.
TEST(VideoEndToEndX11, ShownOnTheDisplay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  WNDCLASSEXW wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"VideoE2EParent";
  RegisterClassExW(&wc);
  HWND parent = CreateWindowExW(0, u"VideoE2EParent", u"video", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 50, 50, 400,
                                300, nullptr, nullptr, nullptr, nullptr);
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
