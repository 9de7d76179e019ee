// Under a private Xvfb: five seconds of a demo window, an X window, recorded
// with the synthetic microphone play in ffmpeg with picture, sound and
// watermark, and the picture moves. A recording at 1280x800 holds as many
// pictures as its declared rate says, and shows what the X server shows,
// another program's window included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "media/CVideoCapture.h"
#include "platform/audio/AudioDevice.h"
#include "tests/support/TempDir.h"
#include "tests/support/Windows.h"
#include "tests/media/RecorderTestSupport.h"

// Last: Xlib's macros would change the names above.
#include <X11/Xlib.h>

namespace {

using namespace rectest;
namespace fs = std::filesystem;

TEST(RecorderX11, FiveSecondsOfADemoWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  WNDCLASSEXW wc;
  wc.lpfnWndProc = &DemoProc;
  wc.lpszClassName = u"RecorderX11Demo";
  RegisterClassExW(&wc);
  HWND demo = CreateWindowExW(0, u"RecorderX11Demo", u"demo", WS_POPUP | WS_VISIBLE, 60, 40, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(demo);
  SetTimer(demo, 1, 40, nullptr);
  UpdateWindow(demo);
  TempDir folder("lumora-recorder-x11");
  const fs::path& dir = folder.path();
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
  if (std::getenv("LUMORA_KEEP_RECORDINGS")) {
    folder.keep();
    std::cout << "the recordings are kept in " << dir << "\n";
  }
}

// ffprobe's count of the pictures it decoded, the declared rate and the
// video stream's duration.
struct Counted {
  long pictures = 0;
  std::string rate;
  double seconds = 0;
};
Counted CountPictures(const std::string& file) {
  std::string text = Shell(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames,r_frame_rate,duration -of default=nw=1 '" +
      file + "'");
  Counted c;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "nb_read_frames") c.pictures = std::atol(v.c_str());
    if (k == "r_frame_rate") c.rate = v;
    if (k == "duration") c.seconds = std::atof(v.c_str());
  }
  return c;
}

// A window of another program over part of the recorded area: a plain Xlib
// window filled with one colour.
class ForeignWindow {
 public:
  ForeignWindow(int x, int y, int w, int h, unsigned long rgb) {
    d_ = XOpenDisplay(nullptr);
    if (!d_) return;
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.background_pixel = rgb;
    w_ = XCreateWindow(d_, DefaultRootWindow(d_), x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d_, w_);
    XSync(d_, False);
  }
  ~ForeignWindow() {
    if (!d_) return;
    XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  bool Ok() const { return d_ != nullptr; }
  // Keeps it on top of the windows the test maps after it.
  void Raise() {
    XRaiseWindow(d_, w_);
    XSync(d_, False);
  }

 private:
  Display* d_ = nullptr;
  Window w_ = 0;
};

TEST(RecorderX11, FullSizeRecordingHoldsItsDeclaredRate) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  if (GetSystemMetrics(SM_CXSCREEN) < 1280 || GetSystemMetrics(SM_CYSCREEN) < 800)
    GTEST_SKIP() << "needs a 1280x800 screen";
  WNDCLASSEXW wc;
  wc.lpfnWndProc = &DemoProc;
  wc.lpszClassName = u"RecorderX11Full";
  RegisterClassExW(&wc);
  HWND demo = CreateWindowExW(0, u"RecorderX11Full", u"demo", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(demo);
  SetTimer(demo, 1, 40, nullptr);
  UpdateWindow(demo);
  {
    // Our window maps once painted: the other program's goes on top after.
    platform::MessageLoop loop;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!platform::IsShownByDisplay(demo) && std::chrono::steady_clock::now() < until) loop.PumpOne(true);
    ASSERT_TRUE(platform::IsShownByDisplay(demo));
  }
  ForeignWindow other(900, 400, 200, 150, 0xFF00FF);
  ASSERT_TRUE(other.Ok());
  TempDir folder("lumora-recorder-x11-full");
  const fs::path& dir = folder.path();
  std::string file = (dir / "full.avi").string();
  {
    CVideoCapture rec;
    ASSERT_TRUE(rec.Create(nullptr));
    rec.SetMicrophone(platform::audio::kToneMicrophone);
    rec.SetCaptureRect(0, 0, 1280, 800);
    ASSERT_TRUE(rec.InitRecording()) << rec.LastError();
    ASSERT_TRUE(rec.StartRecording(std::u16string(file.begin(), file.end()))) << rec.LastError();
    platform::MessageLoop loop;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    other.Raise();
    while (std::chrono::steady_clock::now() < end) loop.PumpOne(true);
    rec.StopRecording();
    ASSERT_TRUE(rec.LastRecordingWritten()) << rec.LastError();
    std::cout << "screen read through " << rec.ScreenMethod() << ", " << rec.PicturesGrabbed() << " pictures read, "
              << rec.FramesWritten() << " frames written\n";
    // Xvfb is local: the pixels come through shared memory.
    EXPECT_STREQ(rec.ScreenMethod(), "MIT-SHM");
  }

  // Every tick of the declared rate holds a picture a player decodes.
  Counted c = CountPictures(file);
  EXPECT_EQ(c.rate, "25/1");
  ASSERT_GT(c.seconds, 2.5);
  EXPECT_NEAR(double(c.pictures) / c.seconds, 25.0, 0.5) << c.pictures << " pictures in " << c.seconds << " s";
  EXPECT_EQ(DecodeErrors(file), "");

  // What the X server shows is recorded, the other program's window too.
  std::string png = (dir / "frame.png").string();
  Shell("ffmpeg -nostdin -v error -ss 2 -i '" + file + "' -frames:v 1 '" + png + "'");
  platform::Image frame;
  ASSERT_EQ(frame.Load(png), 0);
  ASSERT_EQ(frame.Width(), 1280);
  uint32_t p = frame.Row(475)[1000];
  EXPECT_GT((p >> 16) & 0xFF, 200u) << std::hex << p;
  EXPECT_LT((p >> 8) & 0xFF, 50u) << std::hex << p;
  EXPECT_GT(p & 0xFF, 200u) << std::hex << p;

  DestroyWindow(demo);
  platform::ShutdownWindowSystem();
  if (std::getenv("LUMORA_KEEP_RECORDINGS")) {
    folder.keep();
    std::cout << "the recordings are kept in " << dir << "\n";
  }
}

}  // namespace
