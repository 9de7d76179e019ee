// The video display window and the video show base, headless: the buffer
// pool, what the window shows, where the video goes, and the level meter.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "media/CClientMediaManager.h"
#include "media/CVideoShowBase.h"
#include "platform/gfx/Image.h"
#include "platform/gui/Window.h"
#include "tests/support/Windows.h"
#include "tests/media/VideoTestSupport.h"

namespace {

// Counts how often the base class calls the two overrides, so the tests can check that StopShow
// calls each of them once.
class ShowBase final : public CVideoShowBase {
 public:
  void ResetAudioLevel() override { ++resets; }
  bool ShowUserName() override {
    ++names;
    return true;
  }
  int resets = 0, names = 0;
};

// Each test gets an 800x600 headless window system and a visible 500x400 pop-up parent at the
// origin that paints itself white. Any snapshot pixel outside the video window should therefore
// read white. TearDown destroys the parent before shutting the window system down.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_support::StartHeadlessWindows(800, 600));
    WNDCLASSEXW wc;
    // Fills the whole client area white on each paint; the "outside the video" check at row 10
    // depends on it.
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        RECT rc;
        GetClientRect(h, &rc);
        FillRect(dc, &rc, white);
        DeleteObject(white);
        EndPaint(h, &ps);
        return 0;
      }
      return DefWindowProcW(h, m, w, l);
    };
    wc.lpszClassName = u"VideoShowTestParent";
    RegisterClassExW(&wc);
    // WS_CLIPCHILDREN keeps the parent's white fill from painting over the child video window.
    parent = CreateWindowExW(0, u"VideoShowTestParent", u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 500, 400,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    // Paints the parent at once, so it is white before any frame arrives.
    UpdateWindow(parent);
  }
  void TearDown() override {
    DestroyWindow(parent);
    platform::ShutdownWindowSystem();
  }
  // Handles posted messages until `done` or 10 s.
  template <class F>
  bool PumpUntil(F done) {
    platform::MessageLoop loop;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before each message, so a condition that already holds returns true
    // without pumping. Callers wrap the result in ASSERT_TRUE, so a timeout fails the test.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop.PumpOne(false);
    }
    return true;
  }
  HWND parent = nullptr;
};

// A 176x144 picture at 24 bits is 176*3 = 528 bytes a row (already a multiple of 4) times 144 =
// 76032. The 80000-byte frames are longer than that, and each is tagged in byte 0 with its push
// index.
TEST(FrameBufferPool, SixPushesKeepFiveAndDropTheSixth) {
  CDSVideoShowWnd wnd(nullptr, 0, 176, 144, RECT{0, 0, 176, 144});
  EXPECT_EQ(wnd.Header().biSizeImage, 76032u);
  std::vector<uint8_t> frame(80000, 7);
  for (int i = 0; i < 6; ++i) {
    frame[0] = uint8_t(i);
    wnd.PushFrame(frame.data(), uint32_t(frame.size()));
  }
  CFrameBufferPool* pool = wnd.Pool();
  int kept = 0;
  // WaitFilled(0) returns null once nothing filled is left, which ends the loop after the kept
  // buffers.
  while (CFrameBufferPool::Buffer* b = pool->WaitFilled(0)) {
    EXPECT_EQ(b->data[0], kept) << "in push order";
    EXPECT_EQ(b->length, 76032u) << "cut to the picture size";
    ++kept;
    pool->ReleaseBuffer(b);
  }
  EXPECT_EQ(kept, 5);
  EXPECT_NE(pool->GetFree(), nullptr) << "released buffers are free again";
}

// Expected sizes: code 1 at 12 bits is 176*144*1.5 = 38016; code 6 at 16 bits is 320*240*2; code 0
// rows are padded to 4 bytes, so a 5-pixel row of 15 bytes takes 16, times 2 rows = 32. Code 9
// gets size 0 and 0 bits.
TEST(VideoFormatHeaderTest, SizesByFormat) {
  struct Case {
    int code, w, h;
    uint32_t size;
    int bits;
  } cases[] = {{1, 176, 144, 38016, 12},
               {6, 320, 240, 153600, 16},
               {0, 176, 144, 76032, 24},
               {0, 5, 2, 32, 24},
               {9, 176, 144, 0, 0}};
  for (const auto& c : cases) {
    BITMAPINFOHEADER h = VideoFormatHeader(c.code, c.w, c.h);
    EXPECT_EQ(h.biSizeImage, c.size) << c.code;
    EXPECT_EQ(h.biBitCount, c.bits) << c.code;
  }
}

// In mode 0 the video is centred at its natural size: (400-320)/2 = 40 and (300-240)/2 = 30. When
// the area is taller-limited (200 high, at top 20), the top is 20 + (200-240)/2 = 0. With odd
// slack, (401-320)/2 = 40 is cut off on both sides, so the width becomes 321.
TEST(GetVideoRectTest, Table) {
  struct Case {
    uint8_t mode;
    RECT area;
    int w, h;
    RECT expected;
  } cases[] = {
      {0, {0, 0, 400, 300}, 320, 240, {40, 30, 360, 270}},
      {0, {0, 0, 300, 300}, 320, 240, {0, 0, 300, 300}},     // narrower than the video: the whole area
      {1, {0, 0, 400, 300}, 320, 240, {0, 0, 400, 300}},     // fill mode
      {0, {10, 20, 410, 220}, 320, 240, {50, 0, 370, 240}},  // taller video: e is negative
      {0, {0, 0, 401, 301}, 320, 240, {40, 30, 361, 271}},   // odd slack truncates
  };
  for (const auto& c : cases) {
    ShowBase s;
    s.videoArea = c.area;
    s.videoWidth = c.w;
    s.videoHeight = c.h;
    s.SetDisplayMode(c.mode);
    RECT r;
    s.GetVideoRect(&r);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

TEST_F(Headless, DisplayShowsPushedPictureInTheVideoRectangle) {
  ShowBase s;
  s.userId = 42;
  s.videoWidth = 176;
  s.videoHeight = 144;
  s.parentWindow = parent;
  // 352x288 is twice 176x144; the window check below expects its left at 20 and a height of 288.
  s.videoArea = RECT{20, 30, 372, 318};  // twice the size
  std::vector<uint8_t> frame(76032);
  s.PushFrame(42, frame.data(), uint32_t(frame.size()), 0);  // no display yet: dropped
  EXPECT_TRUE(s.ResetDisplay());
  ASSERT_NE(s.Display(), nullptr);
  CDSVideoShowWnd* w = s.Display()->Window();
  ASSERT_TRUE(w->Built());
  RECT wr;
  GetWindowRect(w->Window(), &wr);
  EXPECT_EQ(wr.left, 20);
  EXPECT_EQ(wr.bottom - wr.top, 288);
  // Bottom-up RGB: top half red, bottom half blue.
  for (int r = 0; r < 144; ++r)
    for (int x = 0; x < 176; ++x) {
      uint8_t* p = &frame[(size_t(r) * 176 + x) * 3];
      bool bottomHalf = r < 72;
      p[0] = bottomHalf ? 255 : 0;
      p[2] = bottomHalf ? 0 : 255;
    }
  s.PushFrame(42, frame.data(), uint32_t(frame.size()), 0);
  ASSERT_TRUE(PumpUntil([&] { return w->FramesShown() >= 1; }));
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(parent, &shot));
  // Row 40 is 10 pixels inside the video's top at 30, row 300 is inside its bottom at 318, and row
  // 10 is above the video; column 100 lies between 20 and 372.
  EXPECT_EQ(shot.Row(40)[100] & 0xFFFFFF, 0xFF0000u) << "top of the video: red";
  EXPECT_EQ(shot.Row(300)[100] & 0xFFFFFF, 0x0000FFu) << "bottom: blue";
  EXPECT_EQ(shot.Row(10)[100] & 0xFFFFFF, 0xFFFFFFu) << "outside the video: the parent";
  s.SetDisplayMode(0);  // natural size, centred
  GetWindowRect(w->Window(), &wr);
  // Natural size inside the 352-wide area: 20 + (352-176)/2 = 108.
  EXPECT_EQ(wr.left, 20 + (352 - 176) / 2);
  // StopShow drops the display, unbinds the user, and calls ResetAudioLevel once.
  s.StopShow();
  EXPECT_EQ(s.Display(), nullptr);
  EXPECT_EQ(s.userId, 0u);
  EXPECT_EQ(s.resets, 1);
  s.PushFrame(42, frame.data(), uint32_t(frame.size()), 0);  // after StopShow: nothing
}

// Frames that come faster than the window takes them leave one notice in
// its queue, not one each: the window shows the newest of them once, and a
// frame after that is told again.
TEST_F(Headless, FramesWaitingForTheWindowAreToldOnce) {
  CVideoDisplay d;
  d.Create(parent, 0, 176, 144, 0, 0, 176, 144);
  ASSERT_TRUE(d.Start());
  CDSVideoShowWnd* w = d.Window();
  std::vector<uint8_t> frame(76032);
  // the notices waiting for the window, handled
  auto notices = [&] {
    int n = 0;
    MSG m;
    // Only messages from WM_APP up to 0xBFFF addressed to the video window are removed. Each one
    // is dispatched, so the window handles it and may show a frame while it is being counted.
    while (PeekMessageW(&m, w->Window(), WM_APP, 0xBFFF, PM_REMOVE)) {
      DispatchMessageW(&m);
      ++n;
    }
    return n;
  };
  // The second round proves that, once the first notice is handled, a later frame posts a new
  // notice: the shown count reaches 2.
  for (int round = 1; round <= 2; ++round) {
    for (int i = 0; i < 4; ++i) d.PushFrame(frame.data(), uint32_t(frame.size()));
    EXPECT_EQ(notices(), 1) << "round " << round;
    EXPECT_EQ(w->FramesShown(), uint32_t(round)) << "the newest shown once";
  }
  d.Stop();
  d.Destroy();
}

// Binding at the media manager: the stream carries this object as its
// display context from ShowUserVideo to StopShow; the camera button removes
// and re-adds it.
TEST(VideoShowBinding, StreamFollowsShowStopAndTheCameraButton) {
  CClientMediaManager m;
  m.SetOwnId(1);
  ASSERT_EQ(m.StartSession(u"", 0, 15, nullptr, 0, 0, 0), 1);
  m.StartThreads();
  // Runs once for a remote user (id 2) and once for the manager's own user (id 1, matching
  // SetOwnId).
  for (bool own : {false, true}) {
    ShowBase s;
    s.SetMediaManager(&m);
    s.userId = own ? 1 : 2;
    s.ownUser = own;
    s.videoWidth = 320;
    s.videoHeight = 240;
    s.ShowUserVideo();
    EXPECT_EQ(m.StreamManager()->GetDisplayContext(s.userId), &s) << own;
    const uint32_t id = s.userId;
    s.StopVideo();
    EXPECT_EQ(m.StreamManager()->GetDisplayContext(id), nullptr) << own;
    s.StartVideo();
    EXPECT_EQ(m.StreamManager()->GetDisplayContext(id), &s) << own;
    s.StopShow();
    EXPECT_EQ(m.StreamManager()->GetDisplayContext(id), nullptr) << own;
    EXPECT_EQ(s.userId, 0u);
    s.ShowUserVideo();  // unbound: nothing
    // After StopShow, userId is 0, so ShowUserVideo has no user to bind and leaves id 0 without a
    // context.
    EXPECT_EQ(m.StreamManager()->GetDisplayContext(0), nullptr);
  }
  m.Stop();
}

// The own preview is shown in the camera's format: each one lands upright
// (counter squares at the top left, the first and last of 513 white).
TEST_F(Headless, EveryCameraFormatIsShownUpright) {
  struct Case {
    int code, formatId;
  } cases[] = {{1, kFormatI420}, {6, kFormatYUY2}, {0, kFormatRGB24}};
  for (const auto& c : cases) {
    CVideoDisplay d;
    d.Create(parent, c.code, 176, 144, 0, 0, 176, 144);
    ASSERT_TRUE(d.Start());
    auto frame = videotest::PatternFrame(513, 176, 144, c.formatId);
    d.PushFrame(frame.data(), uint32_t(frame.size()));
    ASSERT_TRUE(PumpUntil([&] { return d.Window()->FramesShown() >= 1; }));
    platform::Image shot;
    ASSERT_TRUE(platform::SnapshotWindow(d.Window()->Window(), &shot));
    // Average of R, G and B from a 0xRRGGBB pixel.
    auto luma = [&](int x, int y) {
      uint32_t p = shot.Row(y)[x];
      return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
    };
    // 513 is 512 + 1, so across ten 16-pixel squares bit 9 (x 0 to 15) and bit 0 (x 144 to 159)
    // are white and the rest are black. x = 8 and x = 152 sample the white ones, and x = 24
    // samples a black one. A flipped picture would put the squares at the bottom instead.
    EXPECT_GT(luma(8, 8), 220) << "format " << c.code;
    EXPECT_LT(luma(24, 8), 30) << "format " << c.code;
    EXPECT_GT(luma(152, 8), 220) << "format " << c.code;
    EXPECT_LT(luma(168, 140), 220) << "format " << c.code << ": bars, not a square, at the bottom";
    d.Stop();
    d.Destroy();
  }
}

// Magnitudes are compared with a direct DFT sum for each bin. Running the inverse on the forward
// output must give back the input, so the inverse carries the 1/n factor.
TEST(FftTest, MatchesTheDefinitionAndInverts) {
  const int n = 16;
  double in[n], re[n], im[n], back[n], backIm[n];
  for (int i = 0; i < n; ++i) in[i] = std::sin(i * 0.7) + (i % 3);
  ComputeFFT(n, false, in, nullptr, re, im);
  for (int k = 0; k < n; ++k) {
    double r = 0, m = 0;
    for (int t = 0; t < n; ++t) {
      r += in[t] * std::cos(2 * M_PI * k * t / n);
      m -= in[t] * std::sin(2 * M_PI * k * t / n);
    }
    EXPECT_NEAR(std::hypot(re[k], im[k]), std::hypot(r, m), 1e-9) << k;
  }
  ComputeFFT(n, true, re, im, back, backIm);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(back[i], in[i], 1e-9);
  double untouched[3] = {5, 5, 5};
  ComputeFFT(3, false, in, nullptr, untouched, untouched);
  EXPECT_EQ(untouched[0], 5) << "not a power of two: nothing done";
}

// 16-bit little-endian samples, low byte first. The sine makes 8 cycles in 512 samples, so it
// lands exactly on bin 8 of a 512-point transform.
std::vector<uint8_t> TonePcm(double amplitude, int samples) {
  std::vector<uint8_t> b(size_t(samples) * 2);
  for (int i = 0; i < samples; ++i) {
    auto v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * 8 * i / 512.0)));
    b[size_t(2 * i)] = uint8_t(v & 0xFF);
    b[size_t(2 * i + 1)] = uint8_t((uint16_t(v) >> 8) & 0xFF);
  }
  return b;
}

// 512 samples of 2 bytes make the 1024 bytes one level needs.
TEST(LevelMeter, LoudStaysHighSilenceFallsAndOverflowIsDropped) {
  ShowBase s;
  s.userId = 5;
  auto quiet = TonePcm(100, 512), loud = TonePcm(32000, 512);
  CVideoShowBase::VideoShowAudioHook(quiet.data(), 1024, &s);
  const int quietLevel = s.AudioLevel();
  EXPECT_NEAR(quietLevel, 50, 1) << "a bin-centred tone of amplitude A reads A / 2";
  EXPECT_LT(quietLevel, 199);
  CVideoShowBase::VideoShowAudioHook(loud.data(), 1024, &s);
  EXPECT_EQ(s.AudioLevel(), CVideoShowBase::kMaxLevel) << "loud input is the top of the scale, not wrapped";
  std::vector<uint8_t> silence(1024, 0);
  CVideoShowBase::VideoShowAudioHook(silence.data(), 1024, &s);
  EXPECT_EQ(s.AudioLevel(), 0) << "silence shows as silence";
  // 1500 bytes: one level from the first 1024, the other 476 dropped.
  std::vector<uint8_t> big = TonePcm(100, 750);
  CVideoShowBase::VideoShowAudioHook(big.data(), 1500, &s);
  EXPECT_EQ(s.AudioLevel(), quietLevel);
  CVideoShowBase::VideoShowAudioHook(silence.data(), 1000, &s);
  EXPECT_EQ(s.AudioLevel(), quietLevel) << "the buffer started empty again: 1000 bytes compute nothing";
  // A null context and an unbound user (id 0) are both ignored, so the level stays at the quiet
  // reading.
  CVideoShowBase::VideoShowAudioHook(loud.data(), 1024, nullptr);  // null context: nothing
  s.userId = 0;
  CVideoShowBase::VideoShowAudioHook(silence.data(), 1024, &s);  // unbound: nothing
  EXPECT_EQ(s.AudioLevel(), quietLevel);
  // StopShow sets the level to 0 and calls each override once even though the object is already
  // unbound.
  s.StopShow();
  EXPECT_EQ(s.AudioLevel(), 0);
  EXPECT_EQ(s.resets, 1);
  EXPECT_EQ(s.names, 1) << "unbound StopShow still calls both";
}

}  // namespace
