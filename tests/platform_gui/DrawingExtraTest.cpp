// The drawing additions: pictures in RGB and video formats, text alignment,
// edges, gradients, polygon regions, icons, image lists and the screen DC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gui/GuiSystem.h"
#include "platform/gfx/GdiObjects.h"
#include "platform/gfx/Image.h"
#include "platform/gui/SysMetrics.h"
#include "platform/Text.h"

#if defined(__SANITIZE_ADDRESS__)
#define LUMORA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMORA_TEST_ASAN 1
#endif
#endif
#ifdef LUMORA_TEST_ASAN
#include <atomic>
// the sanitizer's allocator interface (GCC ships no header for it)
extern "C" {
std::size_t __sanitizer_get_current_allocated_bytes();
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                              void (*)(const volatile void*));
}
#else
#include <malloc.h>
#endif

namespace {

struct Canvas {
  Canvas(int w, int h, COLORREF fill = RGB(255, 255, 255)) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, w, h);
    old = SelectObject(dc, bitmap);
    RECT all{0, 0, w, h};
    HBRUSH b = CreateSolidBrush(fill);
    FillRect(dc, &all, b);
    DeleteObject(b);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  COLORREF Color(int x, int y) const {
    BitmapBits b;
    GetBitmapBits(bitmap, &b);
    std::uint32_t p = b.Row(y)[x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  RECT Ink(COLORREF background) const {
    RECT r{width, height, 0, 0};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (Color(x, y) != background) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x + 1);
          r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    return r;
  }
  int width, height;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

bool Near(COLORREF a, COLORREF b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

BITMAPINFO Header(int w, int h, int bits, DWORD compression) {
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biBitCount = static_cast<WORD>(bits);
  bi.bmiHeader.biCompression = compression;
  return bi;
}

TEST(DibTest, BottomUpRgbRowsLandTopDownAndTheSourceRectCountsFromTheBottom) {
  // 2 x 2, 24-bit, rows padded to 8 bytes; the first row in memory is the bottom one.
  const std::uint8_t bits[16] = {
      0,   0, 255, 0,   255, 0,   0, 0,  // bottom: red, green
      255, 0, 0,   255, 255, 255, 0, 0,  // top: blue, white
  };
  BITMAPINFO bi = Header(2, 2, 24, BI_RGB);
  Canvas c(4, 4, RGB(0, 0, 0));
  ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(c.Color(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(c.Color(1, 0), RGB(255, 255, 255));
  EXPECT_EQ(c.Color(0, 1), RGB(255, 0, 0));
  EXPECT_EQ(c.Color(1, 1), RGB(0, 255, 0));
  // Source row 0 of a bottom-up picture is its bottom row: red, green.
  ASSERT_EQ(StretchDIBits(c.dc, 2, 2, 2, 2, 0, 0, 2, 1, bits, &bi, DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(c.Color(2, 2), RGB(255, 0, 0));
  EXPECT_EQ(c.Color(3, 3), RGB(0, 255, 0));
  // Top-down (negative height): memory order is screen order.
  bi.bmiHeader.biHeight = -2;
  ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(c.Color(0, 0), RGB(255, 0, 0));
}

struct YuvCase {
  const char* name;
  DWORD format;
  std::uint8_t y, u, v;
  COLORREF expected;  // BT.601 limited range
};
void PrintTo(const YuvCase& c, std::ostream* os) { *os << c.name; }

class YuvTest : public ::testing::TestWithParam<YuvCase> {};

TEST_P(YuvTest, VideoFrameIsConvertedAndScaled) {
  const YuvCase& k = GetParam();
  const int w = 16, h = 8;
  std::vector<std::uint8_t> frame;
  if (k.format == BI_I420) {
    frame.assign(static_cast<size_t>(w * h), k.y);
    frame.insert(frame.end(), static_cast<size_t>(w * h / 4), k.u);
    frame.insert(frame.end(), static_cast<size_t>(w * h / 4), k.v);
  } else {
    for (int i = 0; i < w * h / 2; ++i) frame.insert(frame.end(), {k.y, k.u, k.y, k.v});
  }
  BITMAPINFO bi = Header(w, h, k.format == BI_I420 ? 12 : 16, k.format);
  Canvas c(40, 20, RGB(0, 0, 0));
  ASSERT_EQ(StretchDIBitsChecked(c.dc, 2, 2, 32, 16, 0, 0, w, h, frame.data(), frame.size(), &bi, SRCCOPY), h)
      << platform::LastDibError();
  EXPECT_TRUE(Near(c.Color(18, 10), k.expected, 6)) << std::hex << c.Color(18, 10);
  EXPECT_EQ(c.Ink(RGB(0, 0, 0)).right, 34) << "scaled to the destination width";
  // One byte short is refused, not read past.
  EXPECT_EQ(StretchDIBitsChecked(c.dc, 0, 0, w, h, 0, 0, w, h, frame.data(), frame.size() - 1, &bi, SRCCOPY), 0);
  EXPECT_STREQ(platform::LastDibError(), "picture shorter than its header says");
}

INSTANTIATE_TEST_SUITE_P(Formats, YuvTest,
                         ::testing::Values(YuvCase{"I420Red", BI_I420, 81, 90, 240, RGB(255, 0, 0)},
                                           YuvCase{"I420Grey", BI_I420, 126, 128, 128, RGB(128, 128, 128)},
                                           YuvCase{"YUY2Blue", BI_YUY2, 41, 240, 110, RGB(0, 0, 255)},
                                           YuvCase{"YUY2White", BI_YUY2, 235, 128, 128, RGB(255, 255, 255)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each picture is drawn through a memory DC of its own, as every video frame
// is: a hundred of them leave the handle table as they found it (each DC's
// first bitmap once stayed in it, a few hundred bytes a frame).
TEST(DibTest, DrawnPicturesLeaveNothingInTheHandleTable) {
  const int w = 16, h = 8;
  const std::vector<std::uint8_t> i420(static_cast<size_t>(w * h * 3 / 2), 128), rgb(static_cast<size_t>(w * h * 3), 7);
  const BITMAPINFO yuv = Header(w, h, 12, BI_I420), bgr = Header(w, h, 24, BI_RGB);
  Canvas c(40, 20);
  auto draw = [&] {
    ASSERT_EQ(StretchDIBitsChecked(c.dc, 0, 0, 32, 16, 0, 0, w, h, i420.data(), i420.size(), &yuv, SRCCOPY), h);
    ASSERT_EQ(StretchDIBitsChecked(c.dc, 0, 0, 8, 8, 2, 2, 4, 4, rgb.data(), rgb.size(), &bgr, SRCCOPY), 4);
  };
  draw();
  const std::size_t before = platform::GdiTable::Instance().Size();
  for (int frame = 0; frame < 100; ++frame) draw();
  EXPECT_EQ(platform::GdiTable::Instance().Size(), before);
}

// The heap as a test can see it: the bytes held, and (glibc) the bytes the
// heap takes from the system or (sanitizer, whose heap keeps no holes of
// glibc's kind) the allocations made so far.
#ifdef LUMORA_TEST_ASAN
std::atomic<long> g_allocations{0};
struct HeapUse {
  long held, allocations;
};
HeapUse HeapNow() {
  static const bool hooked = [] {
    __sanitizer_install_malloc_and_free_hooks([](const volatile void*, size_t) { g_allocations.fetch_add(1); },
                                              [](const volatile void*) {});
    return true;
  }();
  (void)hooked;
  return HeapUse{static_cast<long>(__sanitizer_get_current_allocated_bytes()), g_allocations.load()};
}
#else
struct HeapUse {
  long held, taken;
};
HeapUse HeapNow() {
  const struct mallinfo2 m = mallinfo2();
  return HeapUse{static_cast<long>(m.uordblks + m.hblkhd), static_cast<long>(m.arena + m.hblkhd)};
}
#endif

// A memory DC used the usual way, a bitmap selected in and the first one
// selected back before it goes, leaves nothing behind: every paint of a
// control and every video picture makes one.
TEST(DcTest, AMemoryDcUsedAndDeletedLeavesNothingBehind) {
  HDC screen = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
  constexpr int kDcs = 200;
  const HeapUse before = HeapNow();
  for (int i = 0; i < kDcs; ++i) {
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ first = SelectObject(dc, bitmap);
    ASSERT_NE(first, nullptr);
    SelectObject(dc, first);
    DeleteDC(dc);
  }
  const HeapUse after = HeapNow();
  EXPECT_LT(after.held - before.held, 4 << 10) << "bytes left behind by " << kDcs << " DCs";
  DeleteObject(bitmap);
  DeleteDC(screen);
}

// A camera's picture drawn 15 times a second by the thread of its window
// leaves nothing behind, and the heap does not grow around it. The memory DC
// of each picture once left its first bitmap behind, and those small
// leftovers among the large buffers made and freed for each picture (a
// converter's tables among them) fragmented glibc's heap: the preview of a
// speaking teacher took 0.8 MB more a second.
TEST(DibTest, AVideoPictureDrawnAgainAndAgainLeavesTheHeapAsItWas) {
  const int w = 320, h = 240;
  std::vector<std::uint8_t> frame;
  for (int i = 0; i < w * h / 2; ++i) frame.insert(frame.end(), {41, 240, 41, 110});
  BITMAPINFO bi = Header(w, h, 16, BI_YUY2);
  Canvas c(340, 260, RGB(0, 0, 0));
  auto draw = [&] {
    return StretchDIBitsChecked(c.dc, 2, 2, 328, 246, 0, 0, w, h, frame.data(), frame.size(), &bi, SRCCOPY);
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(draw(), h) << platform::LastDibError();
  constexpr int kPictures = 60;
  const HeapUse before = HeapNow();
  for (int i = 0; i < kPictures; ++i) draw();
  const HeapUse after = HeapNow();
  EXPECT_LT(after.held - before.held, 16 << 10) << "bytes left behind by " << kPictures << " pictures";
#ifdef LUMORA_TEST_ASAN
  // a converter made afresh for each picture costs some eighty
  EXPECT_LT((after.allocations - before.allocations) / kPictures, 30) << "allocations a picture";
#else
  EXPECT_LT(after.taken - before.taken, 1 << 20) << "the heap grew by that around " << kPictures << " pictures";
#endif
  EXPECT_TRUE(Near(c.Color(170, 130), RGB(0, 0, 255), 6)) << std::hex << c.Color(170, 130);
  // a picture of another size and format after them is its own
  std::vector<std::uint8_t> small(16 * 8, 81);
  small.insert(small.end(), 8 * 4, 90);
  small.insert(small.end(), 8 * 4, 240);
  BITMAPINFO smallInfo = Header(16, 8, 12, BI_I420);
  ASSERT_EQ(StretchDIBitsChecked(c.dc, 0, 0, 32, 16, 0, 0, 16, 8, small.data(), small.size(), &smallInfo, SRCCOPY), 8);
  EXPECT_TRUE(Near(c.Color(16, 8), RGB(255, 0, 0), 6)) << std::hex << c.Color(16, 8);
}

TEST(DibTest, BadHeadersDrawNothing) {
  std::vector<std::uint8_t> bits(64, 0);
  Canvas c(8, 8);
  struct {
    int w, h, bpp;
    DWORD compression;
  } bad[] = {{0, 2, 24, BI_RGB},
             {2, 0, 24, BI_RGB},
             {100000, 1, 24, BI_RGB},
             {2, 2, 8, BI_RGB},
             {2, 2, 16, MakeFourCc('N', 'O', 'P', 'E')}};
  for (auto& b : bad) {
    BITMAPINFO bi = Header(b.w, b.h, b.bpp, b.compression);
    EXPECT_EQ(StretchDIBitsChecked(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits.data(), bits.size(), &bi, SRCCOPY), 0);
  }
  EXPECT_EQ(c.Ink(RGB(255, 255, 255)).right, 0) << "nothing was drawn";
}

TEST(TextAlignTest, RightBottomAndCentreMoveTheTextAroundThePoint) {
  HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  struct {
    UINT align;
    const char* name;
  } cases[] = {
      {TA_LEFT | TA_TOP, "left top"}, {TA_RIGHT | TA_TOP, "right top"}, {TA_CENTER | TA_BOTTOM, "centre bottom"}};
  for (auto& k : cases) {
    Canvas c(300, 100);
    SelectObject(c.dc, font);
    EXPECT_EQ(SetTextAlign(c.dc, k.align), 0u);
    TextOutW(c.dc, 150, 50, u"Mirror", 6);
    RECT ink = c.Ink(RGB(255, 255, 255));
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    if ((k.align & TA_CENTER) == TA_CENTER) {
      EXPECT_LT(ink.left, 150) << k.name;
      EXPECT_GT(ink.right, 150) << k.name;
    } else if (k.align & TA_RIGHT) {
      EXPECT_LE(ink.right, 150) << k.name;
      EXPECT_GT(ink.right, 140) << k.name;
    } else {
      EXPECT_GE(ink.left, 150) << k.name;
    }
    if (k.align & TA_BOTTOM)
      EXPECT_LE(ink.bottom, 50) << k.name;
    else
      EXPECT_GE(ink.top, 50) << k.name;
  }
  // The alignment is part of the DC state that SaveDC keeps.
  Canvas c(10, 10);
  SetTextAlign(c.dc, TA_RIGHT);
  int saved = SaveDC(c.dc);
  SetTextAlign(c.dc, TA_LEFT);
  RestoreDC(c.dc, saved);
  EXPECT_EQ(GetTextAlign(c.dc), TA_RIGHT);
  DeleteObject(font);
}

// Laid-out texts are reused between calls: each call still measures and
// draws with the font, decoration and width it is given, even when a font of
// the same face replaces a deleted one.
TEST(TextLayoutTest, TheSameTextFollowsTheFontDecorationAndWidthOfEachCall) {
  struct Case {
    int height;
    BOOL underline;
  };
  const Case cases[] = {{-12, FALSE}, {-30, FALSE}, {-12, TRUE}, {-12, FALSE}};
  LONG widths[4] = {}, inkBottoms[4] = {};
  for (int i = 0; i < 4; ++i) {
    HFONT font = CreateFontW(cases[i].height, 0, 0, 0, FW_NORMAL, 0, cases[i].underline, 0, 0, 0, 0, 0, 0, u"Arial");
    Canvas c(400, 80);
    HGDIOBJ old = SelectObject(c.dc, font);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"Mirror", 6, &size));
    widths[i] = size.cx;
    SetBkMode(c.dc, TRANSPARENT);
    SetTextColor(c.dc, RGB(0, 0, 0));
    TextOutW(c.dc, 10, 10, u"Mirror", 6);
    inkBottoms[i] = c.Ink(RGB(255, 255, 255)).bottom;
    SelectObject(c.dc, old);
    DeleteObject(font);
  }
  EXPECT_GT(widths[1], widths[0] * 2) << "the larger font after the smaller one";
  EXPECT_EQ(widths[3], widths[0]) << "the first font again";
  EXPECT_GT(inkBottoms[2], inkBottoms[0]) << "the underline is drawn below the letters";
  EXPECT_EQ(inkBottoms[3], inkBottoms[0]) << "no underline once the font has none";

  // The same text cut to different widths.
  HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  Canvas c(10, 10);
  HGDIOBJ old = SelectObject(c.dc, font);
  const char16_t* text = u"A sentence long enough to be cut short";
  RECT wide{0, 0, 600, 30}, narrow{0, 0, 80, 30}, wideAgain{0, 0, 600, 30};
  DrawTextW(c.dc, text, -1, &wide, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  DrawTextW(c.dc, text, -1, &narrow, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  DrawTextW(c.dc, text, -1, &wideAgain, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(narrow.right, 80);
  EXPECT_GT(wide.right, 200);
  EXPECT_EQ(wideAgain.right, wide.right);
  SelectObject(c.dc, old);
  DeleteObject(font);
}

// A link's underline lies under its text: what an underlined font draws
// over the plain one is a line a clear row below the letters' ink, never a
// mark across or against them. The skin's link font (a small CJK face
// whose ideographs reach below the baseline) and a Latin one, on text
// without descenders.
TEST(TextLayoutTest, AnUnderlineLiesBelowTheLettersInk) {
  struct Case {
    const char16_t* face;
    int height;
    const char16_t* text;
  };
  const Case cases[] = {{u"WenQuanYi Zen Hei", 12, u"找回密码"},
                        {u"WenQuanYi Zen Hei", 12, u"注册帐号"},
                        {u"WenQuanYi Zen Hei", 12, u"www.lumora.cn"},
                        {u"DejaVu Sans", -12, u"lumora.cn"},
                        {u"WenQuanYi Zen Hei", -20, u"游客登录"}};
  for (const Case& k : cases) {
    auto draw = [&](BOOL underline, Canvas& c) {
      HFONT font = CreateFontW(k.height, 0, 0, 0, FW_NORMAL, 0, underline, 0, 0, 0, 0, 0, 0, k.face);
      HGDIOBJ old = SelectObject(c.dc, font);
      SetBkMode(c.dc, TRANSPARENT);
      SetTextColor(c.dc, RGB(47, 128, 209));
      RECT r{4, 4, 236, 36};
      DrawTextW(c.dc, k.text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      SelectObject(c.dc, old);
      DeleteObject(font);
    };
    Canvas plain(240, 40), underlined(240, 40);
    draw(FALSE, plain);
    draw(TRUE, underlined);
    const RECT letters = plain.Ink(RGB(255, 255, 255));
    ASSERT_LT(letters.top, letters.bottom) << platform::utf16_to_utf8(k.text);
    // every pixel the underline adds is below the letters' ink, with a
    // clear row between
    int added = 0, across = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 240; ++x)
        if (underlined.Color(x, y) != plain.Color(x, y)) (y <= letters.bottom ? across : added)++;
    EXPECT_EQ(across, 0) << platform::utf16_to_utf8(k.text) << ": pixels changed among the letters";
    EXPECT_GT(added, letters.right - letters.left - 4)
        << platform::utf16_to_utf8(k.text) << ": a line as wide as the text";
  }
}

// A word wider than its box is cut where it meets the edge and goes on in
// the next line: no hyphen is drawn at the cut, a character that is not in
// the text. Letters like "l" are strokes down; a hyphen is the only run of
// dark pixels across.
TEST(TextLayoutTest, AWordCutAtTheEdgeGetsNoHyphen) {
  HFONT font = CreateFontW(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  auto longestRun = [&](const std::u16string& text) {
    Canvas c(120, 200);
    HGDIOBJ old = SelectObject(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    SetTextColor(c.dc, RGB(0, 0, 0));
    RECT r{4, 4, 84, 196};
    const int height = DrawTextW(c.dc, text.c_str(), -1, &r, DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(c.dc, old);
    int longest = 0;
    for (int y = 0; y < 200; ++y) {
      int run = 0;
      for (int x = 0; x < 120; ++x) {
        const COLORREF p = c.Color(x, y);
        run = (GetRValue(p) * 3 + GetGValue(p) * 6 + GetBValue(p)) / 10 < 110 ? run + 1 : 0;
        longest = std::max(longest, run);
      }
    }
    return std::make_pair(height, longest);
  };
  const auto [height, run] = longestRun(std::u16string(40, u'l'));
  EXPECT_GT(height, 60) << "the word is cut into lines";
  EXPECT_LE(run, 3) << "a stroke across was drawn at a cut";
  EXPECT_GE(longestRun(u"lll-lll").second, 5) << "a typed hyphen is seen";
  DeleteObject(font);
}

TEST(EdgeTest, SunkenEdgeColoursAndAdjustedRectangle) {
  Canvas c(20, 20);
  RECT r{2, 2, 18, 18};
  ASSERT_TRUE(DrawEdge(c.dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST | BF_MIDDLE));
  EXPECT_EQ(r.left, 4);
  EXPECT_EQ(r.bottom, 16);
  EXPECT_EQ(c.Color(2, 2), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(c.Color(17, 17), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(c.Color(3, 3), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(c.Color(16, 16), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(c.Color(10, 10), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(c.Color(1, 1), RGB(255, 255, 255)) << "nothing outside the rectangle";
  // A checked box shows a mark; an unchecked one does not.
  Canvas box(16, 16), checked(16, 16);
  RECT b{0, 0, 16, 16};
  DrawFrameControl(box.dc, &b, DFC_BUTTON, DFCS_BUTTONCHECK);
  DrawFrameControl(checked.dc, &b, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  RECT inside{2, 2, 14, 14};
  auto inked = [&](const Canvas& k) {
    int n = 0;
    for (int y = inside.top; y < inside.bottom; ++y)
      for (int x = inside.left; x < inside.right; ++x) n += k.Color(x, y) != GetSysColor(COLOR_WINDOW);
    return n;
  };
  EXPECT_EQ(inked(box), 0);
  EXPECT_GT(inked(checked), 10);
  EXPECT_FALSE(DrawFrameControl(box.dc, &b, 99, 0));
}

TEST(GradientTest, RectanglesAndTrianglesInterpolate) {
  Canvas c(101, 20);
  TRIVERTEX v[2];
  v[0].x = 0;
  v[0].y = 0;
  v[0].Red = 0xFF00;
  v[1].x = 101;
  v[1].y = 10;
  v[1].Blue = 0xFF00;
  GRADIENT_RECT gr{0, 1};
  ASSERT_TRUE(GradientFill(c.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(c.Color(0, 5), RGB(255, 0, 0));
  EXPECT_TRUE(Near(c.Color(100, 5), RGB(0, 0, 255), 3));
  EXPECT_TRUE(Near(c.Color(50, 5), RGB(128, 0, 127), 3));
  EXPECT_EQ(c.Color(50, 15), RGB(255, 255, 255)) << "below the rectangle";
  // Moved by the viewport origin and cut by a clip with a hole, the ramp
  // keeps its colours along the rectangle and only the clip's pixels change.
  Canvas e(104, 20);
  SetViewportOrgEx(e.dc, 3, 5, nullptr);
  HRGN clip = CreateRectRgn(0, 0, 104, 20);
  HRGN hole = CreateRectRgn(40, 0, 60, 20);
  CombineRgn(clip, clip, hole, RGN_DIFF);
  SelectClipRgn(e.dc, clip);
  ASSERT_TRUE(GradientFill(e.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(e.Color(3, 5), RGB(255, 0, 0));
  EXPECT_EQ(e.Color(2, 5), RGB(255, 255, 255)) << "left of the moved rectangle";
  EXPECT_EQ(e.Color(3, 4), RGB(255, 255, 255)) << "above the moved rectangle";
  EXPECT_EQ(e.Color(33, 14), c.Color(30, 9));
  EXPECT_EQ(e.Color(73, 10), c.Color(70, 5));
  EXPECT_EQ(e.Color(103, 10), c.Color(100, 5));
  EXPECT_EQ(e.Color(50, 10), RGB(255, 255, 255)) << "in the clip's hole";
  EXPECT_EQ(e.Color(73, 15), RGB(255, 255, 255)) << "below the moved rectangle";
  DeleteObject(clip);
  DeleteObject(hole);
  // Vertical from the lower vertex index upward still runs top to bottom.
  GRADIENT_RECT flipped{1, 0};
  Canvas d(10, 101);
  v[1].x = 10;
  v[1].y = 101;
  ASSERT_TRUE(GradientFill(d.dc, v, 2, &flipped, 1, GRADIENT_FILL_RECT_V));
  EXPECT_EQ(d.Color(5, 0), RGB(255, 0, 0));
  EXPECT_TRUE(Near(d.Color(5, 100), RGB(0, 0, 255), 3));
  // A triangle has its vertices' colours at its corners and nothing outside.
  Canvas t(50, 50);
  TRIVERTEX tv[3];
  tv[0].x = 0, tv[0].y = 0, tv[0].Green = 0xFF00;
  tv[1].x = 40, tv[1].y = 0, tv[1].Green = 0xFF00;
  tv[2].x = 0, tv[2].y = 40, tv[2].Green = 0xFF00;
  GRADIENT_TRIANGLE tri{0, 1, 2};
  ASSERT_TRUE(GradientFill(t.dc, tv, 3, &tri, 1, GRADIENT_FILL_TRIANGLE));
  EXPECT_EQ(t.Color(5, 5), RGB(0, 255, 0));
  EXPECT_EQ(t.Color(35, 35), RGB(255, 255, 255));
  GRADIENT_RECT outOfRange{0, 7};
  EXPECT_TRUE(GradientFill(t.dc, tv, 3, &outOfRange, 1, GRADIENT_FILL_RECT_H)) << "a bad index skips the mesh";
}

TEST(PolygonRegionTest, FillModesDecideTheStarsCentre) {
  const POINT star[5] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
  HRGN alternate = CreatePolygonRgn(star, 5, ALTERNATE);
  HRGN winding = CreatePolygonRgn(star, 5, WINDING);
  ASSERT_TRUE(alternate && winding);
  EXPECT_FALSE(PtInRegion(alternate, 50, 50)) << "the centre is crossed twice";
  EXPECT_TRUE(PtInRegion(winding, 50, 50));
  EXPECT_TRUE(PtInRegion(alternate, 50, 10));
  EXPECT_FALSE(PtInRegion(alternate, 5, 80));
  EXPECT_EQ(CreatePolygonRgn(star, 2, ALTERNATE), nullptr);
  EXPECT_EQ(CreatePolygonRgn(star, 5, 3), nullptr);
  DeleteObject(alternate);
  DeleteObject(winding);
}

// An 8 x 8 red square in a 16 x 16 picture, the rest masked off.
HICON MakeIcon() {
  Canvas colour(16, 16, RGB(0, 0, 0)), mask(16, 16, RGB(255, 255, 255));
  RECT in{4, 4, 12, 12};
  HBRUSH red = CreateSolidBrush(RGB(220, 0, 0));
  FillRect(colour.dc, &in, red);
  DeleteObject(red);
  FillRect(mask.dc, &in, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SelectObject(colour.dc, colour.old);
  SelectObject(mask.dc, mask.old);
  ICONINFO ii;
  ii.hbmColor = colour.bitmap;
  ii.hbmMask = mask.bitmap;
  HICON icon = CreateIconIndirect(&ii);
  colour.old = SelectObject(colour.dc, colour.bitmap);
  mask.old = SelectObject(mask.dc, mask.bitmap);
  return icon;
}

TEST(IconTest, MaskedIconDrawsOnlyItsShapeAndRoundTrips) {
  HICON icon = MakeIcon();
  ASSERT_TRUE(icon);
  Canvas c(40, 40, RGB(0, 0, 255));
  ASSERT_TRUE(DrawIconEx(c.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(c.Color(8, 8), RGB(220, 0, 0));
  EXPECT_EQ(c.Color(1, 1), RGB(0, 0, 255)) << "masked pixels leave the background";
  ASSERT_TRUE(DrawIconEx(c.dc, 20, 20, icon, 8, 8, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(c.Color(24, 24), RGB(220, 0, 0));
  EXPECT_EQ(c.Color(20, 20), RGB(0, 0, 255)) << "scaled: the margin shrinks with it";
  ICONINFO back;
  ASSERT_TRUE(GetIconInfo(icon, &back));
  HICON again = CreateIconIndirect(&back);
  DeleteObject(back.hbmColor);
  DeleteObject(back.hbmMask);
  platform::Image a, b;
  ASSERT_EQ(a.FromIcon(icon), 0);
  ASSERT_EQ(b.FromIcon(again), 0);
  EXPECT_EQ(a.Frame(0).pixels, b.Frame(0).pixels);
  EXPECT_EQ(a.Row(8)[8], 0xFFDC0000u);
  EXPECT_EQ(a.Row(0)[0] >> 24, 0u);
  ASSERT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DrawIconEx(c.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL)) << "a destroyed icon is refused";
  EXPECT_FALSE(DestroyIcon(icon));
  DestroyIcon(again);
  ICONINFO none;
  EXPECT_EQ(CreateIconIndirect(&none), nullptr) << "an icon needs a mask";
}

TEST(ImageListTest, StripWithMaskColourIsCutAndDrawnTransparently) {
  // Three 16 x 16 pictures side by side on a magenta mask colour, each with a
  // different square in it.
  Canvas strip(48, 16, RGB(255, 0, 255));
  const COLORREF colours[3] = {RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255)};
  for (int i = 0; i < 3; ++i) {
    RECT r{i * 16 + 4, 4, i * 16 + 12, 12};
    HBRUSH b = CreateSolidBrush(colours[i]);
    FillRect(strip.dc, &r, b);
    DeleteObject(b);
  }
  SelectObject(strip.dc, strip.old);
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 1);
  ASSERT_TRUE(list);
  EXPECT_EQ(ImageList_AddMasked(list, strip.bitmap, RGB(255, 0, 255)), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  int w = 0, h = 0;
  ASSERT_TRUE(ImageList_GetIconSize(list, &w, &h));
  EXPECT_EQ(w, 16);
  Canvas c(32, 16);
  ASSERT_TRUE(ImageList_Draw(list, 1, c.dc, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(c.Color(8, 8), RGB(0, 160, 0));
  EXPECT_EQ(c.Color(1, 1), RGB(255, 255, 255)) << "the mask colour is transparent";
  EXPECT_FALSE(ImageList_Draw(list, 3, c.dc, 0, 0, ILD_NORMAL));
  ASSERT_TRUE(ImageList_Remove(list, 0));
  ASSERT_TRUE(ImageList_Draw(list, 1, c.dc, 16, 0, ILD_NORMAL));
  EXPECT_EQ(c.Color(24, 8), RGB(0, 0, 255)) << "later pictures move down after a removal";
  HICON icon = ImageList_GetIcon(list, 0, 0);
  platform::Image img;
  ASSERT_EQ(img.FromIcon(icon), 0);
  EXPECT_EQ(img.Width(), 16);
  DestroyIcon(icon);
  ASSERT_TRUE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0) << "a destroyed list's handle is refused";
  EXPECT_EQ(ImageList_Create(0, 16, 0, 1, 1), nullptr);
}

// An image list draws its pictures at their own size without a blit; the
// pixels are those AlphaBlend gives for the same premultiplied picture, also
// where the picture is half transparent, clipped or moved by the viewport.
TEST(ImageListTest, PicturesBlendAsAlphaBlendDoes) {
  // Alphas and channels whose straight and premultiplied forms convert back
  // and forth exactly.
  const std::uint32_t alphas[] = {0, 64, 128, 200, 255};
  const COLORREF backs[] = {RGB(255, 255, 255), RGB(47, 128, 209), RGB(0, 0, 0)};
  Canvas strip(8, 8);
  BitmapBits bits;
  ASSERT_TRUE(GetBitmapBits(strip.bitmap, &bits));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const std::uint32_t a = alphas[(x + y) % 5];
      const std::uint32_t r = x % 2 ? 255 : 0, g = y % 3 ? 255 : 0, b = (x + y) % 2 ? 0 : 255;
      auto pm = [a](std::uint32_t v) { return (v * a + 127) / 255; };
      bits.Row(y)[x] = (a << 24) | (pm(r) << 16) | (pm(g) << 8) | pm(b);
    }
  HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR32, 1, 1);
  ASSERT_TRUE(list);
  ASSERT_EQ(ImageList_Add(list, strip.bitmap, nullptr), 0);
  for (COLORREF back : backs) {
    Canvas drawn(20, 20, back), blended(20, 20, back);
    for (Canvas* c : {&drawn, &blended}) {
      SetViewportOrgEx(c->dc, 3, -2, nullptr);
      IntersectClipRect(c->dc, 0, 5, 9, 30);  // cuts the picture's right and top
    }
    ASSERT_TRUE(ImageList_Draw(list, 0, drawn.dc, 4, 4, ILD_TRANSPARENT));
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(blended.dc, 4, 4, 8, 8, strip.dc, 0, 0, 8, 8, bf));
    int differ = 0, changed = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        BitmapBits a, b;
        GetBitmapBits(drawn.bitmap, &a);
        GetBitmapBits(blended.bitmap, &b);
        differ += a.Row(y)[x] != b.Row(y)[x];
        changed += drawn.Color(x, y) != back;
      }
    EXPECT_EQ(differ, 0) << "over " << back;
    EXPECT_GT(changed, 10);
    // The picture covers (7, 2) to (15, 10) on the bitmap, the clip (3, 3) to (12, 28).
    EXPECT_EQ(drawn.Color(8, 2), back) << "above the clip";
    EXPECT_EQ(drawn.Color(13, 5), back) << "right of the clip";
  }
  ImageList_Destroy(list);
}

LRESULT FillProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

TEST(ScreenDcTest, DrawingOnTheScreenReachesTheWindowsThatShowEachPixel) {
  platform::SetHeadlessScreenSize(400, 300);
  ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::Headless));
  WNDCLASSEXW wc;
  wc.lpfnWndProc = FillProc;
  wc.lpszClassName = u"ScreenDcTest";
  RegisterClassExW(&wc);
  HWND below = CreateWindowExW(0, u"ScreenDcTest", u"below", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
  HWND above = CreateWindowExW(0, u"ScreenDcTest", u"above", WS_POPUP | WS_VISIBLE, 60, 10, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
  UpdateWindow(below);
  UpdateWindow(above);
  HDC screen = GetDC(nullptr);
  ASSERT_TRUE(screen);
  EXPECT_EQ(GetPixel(screen, 20, 20), RGB(255, 255, 255)) << "the screen DC reads our windows";
  RECT band{0, 40, 200, 50};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(screen, &band, red);
  DeleteObject(red);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  platform::Image a, b;
  ASSERT_TRUE(platform::SnapshotWindow(below, &a));
  ASSERT_TRUE(platform::SnapshotWindow(above, &b));
  EXPECT_EQ(a.Row(35)[20] & 0xFFFFFF, 0xFF0000u) << "the visible part of the lower window";
  EXPECT_EQ(a.Row(35)[70] & 0xFFFFFF, 0xFFFFFFu) << "the hidden part stays as it was";
  EXPECT_EQ(b.Row(35)[20] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(b.Row(5)[20] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0) << "released once";
  DestroyWindow(above);
  DestroyWindow(below);
}

// Small rounded shapes are drawn from masks kept per thread: a shape drawn
// after others of the same box (other corners, pens, fills), elsewhere and
// partly off the bitmap, gives the pixels of a first drawing on a thread
// that has drawn nothing yet.
TEST(RoundedShapeTest, DrawnAgainGivesThePixelsOfAFirstDrawing) {
  struct Shape {
    int pen;  // width; 0: none
    bool fill;
    int corner;  // 0: an ellipse
  };
  const Shape shapes[] = {{1, true, 6}, {1, true, 10}, {3, true, 6}, {1, false, 6},
                          {0, true, 6}, {1, true, 0},  {2, false, 0}};
  const POINT places[] = {{5, 5}, {23, 17}, {-9, -7}, {38, 29}};
  auto draw = [](const Shape& s, POINT at) {
    Canvas c(48, 40);
    HPEN pen = s.pen ? CreatePen(PS_SOLID, s.pen, RGB(20, 40, 200)) : static_cast<HPEN>(GetStockObject(NULL_PEN));
    HBRUSH brush = s.fill ? CreateSolidBrush(RGB(250, 160, 30)) : static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(c.dc, pen), oldBrush = SelectObject(c.dc, brush);
    if (s.corner)
      RoundRect(c.dc, at.x, at.y, at.x + 20, at.y + 14, s.corner, s.corner);
    else
      Ellipse(c.dc, at.x, at.y, at.x + 20, at.y + 14);
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, oldBrush);
    if (s.pen) DeleteObject(pen);
    if (s.fill) DeleteObject(brush);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) pixels.push_back(c.Color(x, y));
    return pixels;
  };
  for (const Shape& s : shapes)
    for (const POINT& at : places) {
      std::vector<COLORREF> first;
      std::thread([&] { first = draw(s, at); }).join();
      const std::vector<COLORREF> again = draw(s, at);
      int differing = 0;
      for (size_t i = 0; i < first.size(); ++i) differing += first[i] != again[i];
      EXPECT_EQ(differing, 0) << "pen " << s.pen << " fill " << s.fill << " corner " << s.corner << " at " << at.x
                              << "," << at.y;
    }
}

// Polygons of up to four corners are drawn from masks kept per thread too.
// The same corners drawn after other shapes, elsewhere and partly off the
// bitmap, give the pixels of the corners given with one repeated (five
// points, never cached) on a thread that has drawn nothing yet.
TEST(PolygonMaskTest, CachedCornersGiveThePixelsOfAnUncachedDrawing) {
  struct Shape {
    std::vector<POINT> corners;  // from the place
    bool hatched;
  };
  const Shape shapes[] = {{{{0, 6}, {12, 6}, {6, 0}}, false},            // an arrow up
                          {{{0, 0}, {12, 0}, {6, 6}}, false},            // and down
                          {{{0, 0}, {14, 3}, {11, 13}, {2, 9}}, false},  // a skewed quad
                          {{{0, 0}, {14, 3}, {11, 13}, {2, 9}}, true},
                          {{{3, 0}, {0, 10}, {9, 4}}, true}};
  const POINT places[] = {{5, 5}, {23, 17}, {-6, -4}, {38, 29}};
  auto draw = [](const Shape& s, POINT at, bool repeatLast) {
    Canvas c(48, 40);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(20, 40, 200));
    HBRUSH brush = s.hatched ? CreateHatchBrush(HS_DIAGCROSS, RGB(0, 120, 0)) : CreateSolidBrush(RGB(250, 160, 30));
    HGDIOBJ oldPen = SelectObject(c.dc, pen), oldBrush = SelectObject(c.dc, brush);
    std::vector<POINT> pts;
    for (POINT p : s.corners) pts.push_back(POINT{p.x + at.x, p.y + at.y});
    if (repeatLast) pts.push_back(pts.back());
    Polygon(c.dc, pts.data(), static_cast<int>(pts.size()));
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) pixels.push_back(c.Color(x, y));
    return pixels;
  };
  for (const Shape& s : shapes)
    for (const POINT& at : places) {
      std::vector<COLORREF> uncached;
      std::thread([&] { uncached = draw(s, at, true); }).join();
      for (int pass = 0; pass < 2; ++pass) {
        const std::vector<COLORREF> cached = draw(s, at, false);
        int differing = 0, painted = 0;
        for (size_t i = 0; i < cached.size(); ++i) {
          differing += cached[i] != uncached[i];
          painted += cached[i] != RGB(255, 255, 255);
        }
        EXPECT_EQ(differing, 0) << "shape " << (&s - shapes) << " at " << at.x << "," << at.y << " pass " << pass;
        EXPECT_GT(painted, 0) << "part of it shows";
      }
    }
}

}  // namespace
