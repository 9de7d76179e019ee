// Under a private Xvfb: five seconds of a demo window, an X window, recorded
// with the synthetic microphone play in ffmpeg with picture, sound and
// watermark, and the picture moves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/CVideoCapture.h"
#include "platform/audio/AudioDevice.h"
#include "tests/media/RecorderTestSupport.h"

namespace {

using namespace rectest;
namespace fs = std::filesystem;

TEST(RecorderX11, FiveSecondsOfADemoWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::X11));
  WNDCLASSEXW wc;
  wc.lpfnWndProc = &DemoProc;
  wc.lpszClassName = u"RecorderX11Demo";
  RegisterClassExW(&wc);
  HWND demo = CreateWindowExW(0, u"RecorderX11Demo", u"demo", WS_POPUP | WS_VISIBLE, 60, 40, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(demo);
  SetTimer(demo, 1, 40, nullptr);
  UpdateWindow(demo);
  fs::path dir = fs::temp_directory_path() / ("lumora-recorder-x11-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string file = (dir / "demo.avi").string();
  {
    CVideoCapture rec;
    ASSERT_TRUE(rec.Create(nullptr));
    rec.SetMicrophone(platform::audio::kToneMicrophone);
    RECT r;
    GetWindowRect(demo, &r);
    rec.SetCaptureRect(r.left, r.top, r.right, r.bottom);
    ASSERT_TRUE(rec.InitRecording()) << rec.LastError();
    ASSERT_TRUE(rec.StartRecording(std::u16string(file.begin(), file.end()))) << rec.LastError();
    platform::MessageLoop loop;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) loop.PumpOne(true);
    rec.StopRecording();

    auto p = Probe(file);
    EXPECT_EQ(p["v.codec_name"], "msvideo1");
    EXPECT_EQ(p["v.width"], "400");
    EXPECT_EQ(p["v.height"], "300");
    EXPECT_EQ(p["a.codec_name"], "pcm_s16le");
    EXPECT_NEAR(std::atof(p["v.duration"].c_str()), 5.0, 0.25);
    EXPECT_NEAR(std::atof(p["a.nb_frames"].c_str()) / 22050, 5.0, 0.25);
    EXPECT_EQ(DecodeErrors(file), "");
    EXPECT_GT(SoundPeak(file), 1000);

    platform::Image one, two;
    std::string a = (dir / "a.png").string(), b = (dir / "b.png").string();
    Shell("ffmpeg -nostdin -v error -ss 1 -i '" + file + "' -frames:v 1 '" + a + "'");
    Shell("ffmpeg -nostdin -v error -ss 3 -i '" + file + "' -frames:v 1 '" + b + "'");
    ASSERT_EQ(one.Load(a), 0);
    ASSERT_EQ(two.Load(b), 0);
    int opaque = 0, matching = 0;
    MatchWatermark(one, rec.Watermark(), &opaque, &matching);
    EXPECT_GT(matching, opaque * 85 / 100);
    int differing = 0;
    for (int y = 0; y < one.Height(); ++y)
      for (int x = 0; x < one.Width(); ++x) differing += one.Row(y)[x] != two.Row(y)[x];
    EXPECT_GT(differing, 1000) << "the picture does not move";
  }
  DestroyWindow(demo);
  platform::ShutdownWindowSystem();
  fs::remove_all(dir);
}

}  // namespace
