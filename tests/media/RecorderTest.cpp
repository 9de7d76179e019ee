// The screen and sound recorder, headless: real files checked with ffprobe
// and decoded by ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "media/CVideoCapture.h"
#include "platform/audio/AudioDevice.h"
#include "platform/gui/Image.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowMessage.h"

namespace {

namespace fs = std::filesystem;

std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// ffprobe's view of each stream: "v.codec_name" -> "msvideo1", ...
std::map<std::string, std::string> Probe(const std::string& file) {
  std::string text = Shell("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,sample_rate,"
                         "channels,duration,nb_frames -of default=nw=1 '" + file + "'");
  std::map<std::string, std::string> out;
  std::string prefix;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "codec_name") prefix = (v == "msvideo1") ? "v." : "a.";
    out[prefix + k] = v;
  }
  return out;
}

// What `ffmpeg -v error` says while decoding the whole file (nothing when clean).
std::string DecodeErrors(const std::string& file) {
  int status = 0;
  std::string out = Shell("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1", &status);
  if (status != 0) out += "\n(exit status " + std::to_string(status) + ")";
  return out;
}

LRESULT DemoProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  static int step = 0;
  if (m == WM_TIMER) {
    ++step;
    InvalidateRect(h, nullptr, FALSE);
    return 0;
  }
  if (m == WM_PAINT) {
    // A moving pattern: a white field, a green bar sweeping across and
    // eight red and black squares changing with each step.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
    FillRect(dc, &rc, white);
    int x = (step * 8) % (rc.right - 20);
    RECT bar{x, 0, x + 20, rc.bottom};
    FillRect(dc, &bar, green);
    for (int i = 0; i < 8; ++i) {
      RECT sq{i * 24, rc.bottom - 24, i * 24 + 20, rc.bottom - 4};
      FillRect(dc, &sq, ((step >> i) & 1) ? red : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    DeleteObject(white);
    DeleteObject(green);
    DeleteObject(red);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetHeadlessScreenSize(800, 600);
    ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::Headless));
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &DemoProc;
    wc.lpszClassName = u"RecorderTestDemo";
    RegisterClassExW(&wc);
    demo = CreateWindowExW(0, u"RecorderTestDemo", u"", WS_POPUP | WS_VISIBLE, 100, 80, 320, 240, nullptr, nullptr,
                           nullptr, nullptr);
    ASSERT_TRUE(demo);
    SetTimer(demo, 1, 40, nullptr);
    UpdateWindow(demo);
    dir = fs::temp_directory_path() /
          ("lumora-recorder-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    DestroyWindow(demo);
    platform::ShutdownWindowSystem();
    if (!std::getenv("LUMORA_KEEP_RECORDINGS")) fs::remove_all(dir);
  }
  // Runs the window's messages (the recording asks them for pictures) for
  // `ms` of the monotonic clock: the recording's own length.
  void PumpFor(int ms) {
    platform::MessageLoop loop;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) loop.PumpOne(true);
  }
  template <class F>
  bool PumpUntil(F done) {
    platform::MessageLoop loop;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop.PumpOne(true);
    }
    return true;
  }
  std::string Path(const char* name) const { return (dir / name).string(); }
  static std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

  HWND demo = nullptr;
  fs::path dir;
};

TEST(RecorderWatermark, BuiltInResourceDecodesWithTheDefaultKey) {
  platform::Image wm;
  std::string why;
  ASSERT_TRUE(DecodeWatermark(BuiltInWatermarkResource(), kDefaultWatermarkKey, &wm, &why)) << why;
  EXPECT_EQ(wm.Width(), 96);
  EXPECT_EQ(wm.Height(), 28);
}

TEST(RecorderWatermark, DamagedResourceOrWrongKeyLeavesNoWatermark) {
  std::string good = BuiltInWatermarkResource();
  std::string flipped = good;
  flipped[good.size() / 2] = flipped[good.size() / 2] == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::string resource;
    std::string key;
  } cases[] = {
      {"not hexadecimal", "zz" + good.substr(2), kDefaultWatermarkKey},
      {"odd length", good.substr(0, good.size() - 1), kDefaultWatermarkKey},
      {"cut short", good.substr(0, 200), kDefaultWatermarkKey},
      {"one digit changed", flipped, kDefaultWatermarkKey},
      {"wrong key", good, "0123456789abcdef"},
      {"short key", good, "short"},
      {"empty", "", kDefaultWatermarkKey},
  };
  for (const Case& c : cases) {
    CVideoCapture rec(c.resource, c.key);
    EXPECT_FALSE(rec.HasWatermark()) << c.what;
  }
  CVideoCapture ok(good, kDefaultWatermarkKey);
  EXPECT_TRUE(ok.HasWatermark());
}

TEST(RecorderWaveFormat, SelectorsGiveTheTwelveFormats) {
  struct Case {
    int selector, rate, channels, bits, block, perSecond;
  } cases[] = {
      {1, 11025, 1, 8, 1, 11025},    {2, 11025, 2, 8, 2, 22050},     {4, 11025, 1, 16, 2, 22050},
      {8, 11025, 2, 16, 4, 44100},   {16, 22050, 1, 8, 1, 22050},    {32, 22050, 2, 8, 2, 44100},
      {64, 22050, 1, 16, 2, 44100},  {128, 22050, 2, 16, 4, 88200},  {256, 44100, 1, 8, 1, 44100},
      {512, 44100, 2, 8, 2, 88200},  {1024, 44100, 1, 16, 2, 88200}, {2048, 44100, 2, 16, 4, 176400},
  };
  for (const Case& c : cases) {
    RecorderWaveFormat f;
    ASSERT_TRUE(WaveFormatFromSelector(c.selector, &f)) << c.selector;
    EXPECT_EQ(f.sampleRate, c.rate) << c.selector;
    EXPECT_EQ(f.channels, c.channels) << c.selector;
    EXPECT_EQ(f.bitsPerSample, c.bits) << c.selector;
    EXPECT_EQ(f.BlockAlign(), c.block) << c.selector;
    EXPECT_EQ(f.BytesPerSecond(), c.perSecond) << c.selector;
  }
  for (int bad : {0, 3, 4096, -1, 96}) {
    RecorderWaveFormat f;
    EXPECT_FALSE(WaveFormatFromSelector(bad, &f)) << bad;
  }
}

// Three seconds of the demo window with the tone microphone: the file's
// streams, their lengths, a clean decode, the sound and the watermark.
TEST_F(Recorder, ThreeSecondsOfPictureSoundAndWatermark) {
  CVideoCapture rec;
  ASSERT_TRUE(rec.HasWatermark());
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone(platform::audio::kToneMicrophone);
  rec.SetCaptureRect(100, 80, 420, 320);
  ASSERT_TRUE(rec.InitRecording()) << rec.LastError();
  EXPECT_EQ(rec.GetState(), CVideoCapture::kInitialised);
  std::string file = Path("class.avi");
  ASSERT_TRUE(rec.StartRecording(U16(file))) << rec.LastError();
  EXPECT_EQ(rec.GetState(), CVideoCapture::kRecording);
  PumpFor(3000);
  rec.StopRecording();
  EXPECT_EQ(rec.GetState(), CVideoCapture::kInitialised);

  auto p = Probe(file);
  EXPECT_EQ(p["v.codec_name"], "msvideo1");
  EXPECT_EQ(p["v.width"], "320");
  EXPECT_EQ(p["v.height"], "240");
  EXPECT_EQ(p["a.codec_name"], "pcm_s16le");
  EXPECT_EQ(p["a.sample_rate"], "22050");
  EXPECT_EQ(p["a.channels"], "1");
  EXPECT_NEAR(std::atof(p["v.duration"].c_str()), 3.0, 0.15) << "video";
  // The audio header counts samples (a byte count would say 6 s).
  EXPECT_NEAR(std::atof(p["a.nb_frames"].c_str()) / 22050, 3.0, 0.15) << "audio header";
  EXPECT_EQ(DecodeErrors(file), "");

  // The tone is in the sound.
  std::string pcm = Shell("ffmpeg -nostdin -v error -i '" + file + "' -map 0:a -f s16le -");
  EXPECT_NEAR(double(pcm.size()) / 2 / 22050, 3.0, 0.15) << "audio decoded";
  ASSERT_GE(pcm.size(), 22050u * 2);
  int peak = 0;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2)
    peak = std::max(peak, std::abs(int(int16_t(uint8_t(pcm[i]) | uint8_t(pcm[i + 1]) << 8))));
  EXPECT_GT(peak, 1000);

  // A frame from the middle: the watermark against the top-right corner,
  // the demo window's picture elsewhere.
  std::string png = Path("frame.png");
  Shell("ffmpeg -nostdin -v error -ss 1.5 -i '" + file + "' -frames:v 1 '" + png + "'");
  platform::Image frame;
  ASSERT_EQ(frame.Load(png), 0);
  ASSERT_EQ(frame.Width(), 320);
  const platform::Image& wm = rec.Watermark();
  int opaque = 0, matching = 0;
  for (int y = 0; y < wm.Height(); ++y)
    for (int x = 0; x < wm.Width(); ++x) {
      uint32_t w = wm.Row(y)[x];
      if ((w >> 24) != 255) continue;
      ++opaque;
      uint32_t f = frame.Row(y)[320 - wm.Width() + x];
      bool near = true;
      for (int sh = 0; sh < 24; sh += 8)
        near = near && std::abs(int((w >> sh) & 0xFF) - int((f >> sh) & 0xFF)) <= 12;
      matching += near;
    }
  ASSERT_GT(opaque, 1000);
  // msvideo1 codes 4x4 blocks in two or eight colours: the letters' edges blur.
  EXPECT_GT(matching, opaque * 85 / 100);
  // Below the watermark: the demo's white field or its pattern, not blue.
  uint32_t below = frame.Row(60)[300];
  EXPECT_FALSE((below & 0xFF) > 150 && ((below >> 16) & 0xFF) < 100) << std::hex << below;
}

// All zeros means the whole screen; a damaged watermark records without it.
TEST_F(Recorder, ZeroRectangleRecordsTheWholeScreen) {
  CVideoCapture rec("00ff", kDefaultWatermarkKey);
  ASSERT_FALSE(rec.HasWatermark());
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone(platform::audio::kToneMicrophone);
  rec.SetCaptureRect(0, 0, 0, 0);
  ASSERT_TRUE(rec.InitRecording());
  std::string file = Path("screen.avi");
  ASSERT_TRUE(rec.StartRecording(U16(file)));
  ASSERT_TRUE(PumpUntil([&] { return rec.FramesWritten() >= 5; }));
  rec.StopRecording();
  auto p = Probe(file);
  EXPECT_EQ(p["v.width"], "800");
  EXPECT_EQ(p["v.height"], "600");
  EXPECT_EQ(DecodeErrors(file), "");
}

TEST_F(Recorder, StartTwiceOpensOneFile) {
  CVideoCapture rec;
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone(platform::audio::kToneMicrophone);
  rec.SetCaptureRect(100, 80, 420, 320);
  ASSERT_TRUE(rec.InitRecording());
  std::string first = Path("first.avi"), second = Path("second.avi");
  ASSERT_TRUE(rec.StartRecording(U16(first)));
  ASSERT_TRUE(rec.StartRecording(U16(second)));
  EXPECT_EQ(rec.GetState(), CVideoCapture::kRecording);
  ASSERT_TRUE(PumpUntil([&] { return rec.FramesWritten() >= 3; }));
  rec.StopRecording();
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(Probe(first)["v.codec_name"], "msvideo1");
  // Stopping again releases nothing and keeps the state.
  rec.StopRecording();
  EXPECT_EQ(rec.GetState(), CVideoCapture::kInitialised);
}

// Stop while frames and sound are on their way, again and again: every file
// closes whole (ASan and TSan watch the threads).
TEST_F(Recorder, StopWhileWritingIsClean) {
  CVideoCapture rec;
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone(platform::audio::kToneMicrophone);
  rec.SetCaptureRect(100, 80, 420, 320);
  ASSERT_TRUE(rec.InitRecording());
  for (int i = 0; i < 4; ++i) {
    std::string file = Path(("run" + std::to_string(i) + ".avi").c_str());
    ASSERT_TRUE(rec.StartRecording(U16(file)));
    ASSERT_TRUE(PumpUntil([&] { return rec.FramesWritten() >= 1 + i; }));
    rec.StopRecording();
    EXPECT_EQ(DecodeErrors(file), "") << i;
  }
}

// A microphone that cannot start: the check says so, a recording still makes
// a playable picture and Stop ends its threads.
TEST_F(Recorder, NoMicrophoneStillRecordsAndStops) {
  CVideoCapture rec;
  ASSERT_TRUE(rec.Create(nullptr));
  rec.SetMicrophone("lumora-no-such-microphone");
  rec.SetCaptureRect(100, 80, 420, 320);
  EXPECT_FALSE(rec.InitRecording());
  EXPECT_NE(rec.LastError().find("There is no driver present for the microphone!"), std::string::npos);
  std::string file = Path("mute.avi");
  ASSERT_TRUE(rec.StartRecording(U16(file)));
  ASSERT_TRUE(PumpUntil([&] { return rec.FramesWritten() >= 3; }));
  rec.StopRecording();
  EXPECT_EQ(Probe(file)["v.codec_name"], "msvideo1");
  EXPECT_EQ(DecodeErrors(file), "");
}

}  // namespace
