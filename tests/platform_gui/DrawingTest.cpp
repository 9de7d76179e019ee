// Drawing: blend arithmetic, clipping at every edge, pen styles, mix modes,
// regions and text measured against what is rendered.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Gdi.h"

namespace {

// A memory DC with a bitmap selected; released at the end of the test.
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
  std::uint32_t At(int x, int y) const {
    BitmapBits b;
    GetBitmapBits(bitmap, &b);
    return b.Row(y)[x];
  }
  // Read from the pixels: GetPixel answers CLR_INVALID outside a clip region.
  COLORREF Color(int x, int y) const {
    std::uint32_t p = At(x, y);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  int Count(COLORREF c) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += Color(x, y) == c;
    return n;
  }
  // Bounding box of pixels that differ from `background`.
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

struct BlendCase {
  COLORREF src, dst;
  BYTE constant;
  BYTE srcAlpha;  // 255: opaque source without per-pixel alpha
  bool perPixel;
  COLORREF expected;
};

TEST(Drawing, AlphaBlendArithmetic) {
  const BlendCase cases[] = {
      {RGB(0, 0, 0), RGB(255, 255, 255), 128, 255, false, RGB(127, 127, 127)},
      {RGB(255, 255, 255), RGB(0, 0, 0), 128, 255, false, RGB(128, 128, 128)},
      {RGB(200, 100, 50), RGB(10, 20, 30), 255, 255, false, RGB(200, 100, 50)},
      {RGB(200, 100, 50), RGB(10, 20, 30), 0, 255, false, RGB(10, 20, 30)},
      // Per-pixel: a half-transparent red (premultiplied 128) over blue.
      {RGB(255, 0, 0), RGB(0, 0, 255), 255, 128, true, RGB(128, 0, 127)},
      // Both: the pixel's alpha and the constant multiply.
      {RGB(255, 0, 0), RGB(0, 0, 255), 128, 128, true, RGB(64, 0, 191)},
      {RGB(255, 0, 0), RGB(0, 0, 255), 255, 0, true, RGB(0, 0, 255)},
  };
  for (const auto& c : cases) {
    Canvas dst(4, 4, c.dst);
    Canvas src(2, 2, c.src);
    if (c.perPixel) {
      BitmapBits b;
      ASSERT_TRUE(GetBitmapBits(src.bitmap, &b));
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
          std::uint32_t a = c.srcAlpha, p = b.Row(y)[x];
          auto pm = [a](std::uint32_t v) { return (v * a + 127) / 255; };
          b.Row(y)[x] = (a << 24) | (pm((p >> 16) & 0xFF) << 16) | (pm((p >> 8) & 0xFF) << 8) | pm(p & 0xFF);
        }
    }
    BLENDFUNCTION bf{AC_SRC_OVER, 0, c.constant, static_cast<BYTE>(c.perPixel ? AC_SRC_ALPHA : 0)};
    ASSERT_TRUE(AlphaBlend(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, 2, 2, bf));
    EXPECT_EQ(dst.Color(1, 1), c.expected) << "src " << c.src << " dst " << c.dst << " ca " << int(c.constant);
    EXPECT_EQ(dst.Color(0, 0), c.dst) << "outside the destination rectangle";
  }
  Canvas a(4, 4), b(2, 2);
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, 0};
  EXPECT_FALSE(AlphaBlend(a.dc, 0, 0, 4, 4, b.dc, 0, 0, 3, 3, bf)) << "source rectangle outside the source";
}

// Every operation drawn partly or wholly outside a 16 x 16 bitmap changes
// only pixels inside it (ASan watches the memory around the pixels).
TEST(Drawing, ClippingAtEveryEdge) {
  struct Op {
    const char* name;
    void (*draw)(HDC, int, int);
  };
  const Op ops[] = {
      {"FillRect",
       [](HDC dc, int x, int y) {
         RECT r{x, y, x + 10, y + 10};
         FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
       }},
      {"Rectangle wide pen",
       [](HDC dc, int x, int y) {
         HPEN pen = CreatePen(PS_SOLID, 5, 0);
         HGDIOBJ old = SelectObject(dc, pen);
         Rectangle(dc, x, y, x + 10, y + 10);
         SelectObject(dc, old);
         DeleteObject(pen);
       }},
      {"LineTo",
       [](HDC dc, int x, int y) {
         MoveToEx(dc, x - 20, y - 20, nullptr);
         LineTo(dc, x + 20, y + 20);
       }},
      {"RoundRect", [](HDC dc, int x, int y) { RoundRect(dc, x, y, x + 12, y + 12, 6, 6); }},
      {"PatBlt", [](HDC dc, int x, int y) { PatBlt(dc, x, y, 10, 10, DSTINVERT); }},
      {"BitBlt",
       [](HDC dc, int x, int y) {
         Canvas src(10, 10, 0);
         BitBlt(dc, x, y, 10, 10, src.dc, 0, 0, SRCCOPY);
       }},
      {"StretchBlt",
       [](HDC dc, int x, int y) {
         Canvas src(3, 3, 0);
         StretchBlt(dc, x, y, 10, 10, src.dc, 0, 0, 3, 3, SRCCOPY);
       }},
      {"DrawText",
       [](HDC dc, int x, int y) {
         RECT r{x, y, x + 40, y + 20};
         DrawTextW(dc, u"WWWW", -1, &r, DT_NOCLIP | DT_SINGLELINE);
       }},
  };
  const POINT places[] = {{-5, 3}, {11, 3}, {3, -5}, {3, 11}, {-50, -50}, {100, 3}, {3, 100}, {-5, -5}, {11, 11}};
  for (const auto& op : ops)
    for (POINT p : places) {
      Canvas c(16, 16);
      op.draw(c.dc, p.x, p.y);
      // Clip region: the same drawing limited to a band writes nothing outside it.
      Canvas clipped(16, 16);
      IntersectClipRect(clipped.dc, 4, 4, 12, 12);
      op.draw(clipped.dc, p.x, p.y);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          if (x < 4 || y < 4 || x >= 12 || y >= 12) {
            ASSERT_EQ(clipped.Color(x, y), RGB(255, 255, 255)) << op.name << " at " << p.x << "," << p.y;
          }
        }
      }
    }
}

// A copy takes only the part of the source rectangle that lies on the source:
// pixels beyond its edges leave the destination as it was, whether the
// rectangle overlaps the source, lies wholly outside it, or the source DC
// itself has a moved viewport.
TEST(Drawing, BlitSourceRectanglePartlyOrWhollyOffTheSource) {
  struct Case {
    const char* name;
    int sx, sy, w, h;
    int origin;       // viewport origin of the source DC
    int expectedInk;  // destination pixels copied from the source
  } cases[] = {
      {"inside", 2, 2, 4, 4, 0, 16},
      {"over the right edge", 6, 0, 6, 3, 0, 6},
      {"over the top-left corner", -3, -3, 5, 5, 0, 4},
      {"wholly right of the source", 20, 0, 5, 5, 0, 0},
      {"wholly above the source", 0, -9, 5, 5, 0, 0},
      {"shifted viewport", 0, 0, 4, 4, 6, 4},
  };
  for (const Case& c : cases) {
    Canvas src(8, 8, RGB(0, 0, 0));
    SetViewportOrgEx(src.dc, c.origin, c.origin, nullptr);
    Canvas dst(16, 16);
    ASSERT_TRUE(BitBlt(dst.dc, 4, 4, c.w, c.h, src.dc, c.sx, c.sy, SRCCOPY)) << c.name;
    EXPECT_EQ(dst.Count(RGB(0, 0, 0)), c.expectedInk) << c.name;
    // The scaled path agrees with the plain copy.
    Canvas scaled(16, 16);
    ASSERT_TRUE(StretchBlt(scaled.dc, 4, 4, c.w * 2, c.h * 2, src.dc, c.sx, c.sy, c.w, c.h, SRCCOPY)) << c.name;
    EXPECT_EQ(scaled.Count(RGB(0, 0, 0)), std::min(c.expectedInk * 4, 12 * 12)) << c.name;
  }
}

std::string Runs(const Canvas& c, int y, int from, int to) {
  std::string s;
  for (int x = from; x < to; ++x) s += c.Color(x, y) == RGB(255, 255, 255) ? '.' : '#';
  return s;
}

TEST(Drawing, PenStylesAndLineEnds) {
  struct Case {
    int style;
    const char* pattern;  // first 24 pixels of a horizontal line from x = 0
  };
  const Case cases[] = {
      {PS_SOLID, "########################"},      {PS_DASH, "##################......"},
      {PS_DOT, "###...###...###...###..."},        {PS_DASHDOT, "#########......###......"},
      {PS_DASHDOTDOT, "#########...###...###..."}, {PS_NULL, "........................"},
  };
  for (const auto& c : cases) {
    Canvas canvas(40, 4);
    SetBkMode(canvas.dc, TRANSPARENT);
    HPEN pen = CreatePen(c.style, 1, 0);
    SelectObject(canvas.dc, pen);
    MoveToEx(canvas.dc, 0, 1, nullptr);
    LineTo(canvas.dc, 30, 1);
    EXPECT_EQ(Runs(canvas, 1, 0, 24), c.pattern) << "style " << c.style;
    EXPECT_EQ(canvas.Color(30, 1), RGB(255, 255, 255)) << "the end point is left out";
    SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
  // Widths: a 5-pixel pen covers 5 rows around a horizontal line.
  Canvas wide(40, 20);
  HPEN pen = CreatePen(PS_SOLID, 5, 0);
  SelectObject(wide.dc, pen);
  MoveToEx(wide.dc, 10, 10, nullptr);
  LineTo(wide.dc, 30, 10);
  int rows = 0;
  for (int y = 0; y < 20; ++y) rows += wide.Color(20, y) == 0;
  EXPECT_EQ(rows, 5);
  SelectObject(wide.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

TEST(Drawing, MixModesAndPatternInvertUndoThemselves) {
  Canvas c(32, 32, RGB(10, 200, 30));
  SetROP2(c.dc, R2_XORPEN);
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(255, 0, 255));
  SelectObject(c.dc, pen);
  MoveToEx(c.dc, 2, 2, nullptr);
  LineTo(c.dc, 28, 20);
  EXPECT_NE(c.Count(RGB(10, 200, 30)), 32 * 32);
  MoveToEx(c.dc, 2, 2, nullptr);
  LineTo(c.dc, 28, 20);
  EXPECT_EQ(c.Count(RGB(10, 200, 30)), 32 * 32) << "XOR drawn twice restores";
  SetROP2(c.dc, R2_NOT);
  SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  Rectangle(c.dc, 4, 4, 20, 20);
  EXPECT_EQ(c.Color(4, 4), RGB(245, 55, 225));
  Rectangle(c.dc, 4, 4, 20, 20);
  EXPECT_EQ(c.Count(RGB(10, 200, 30)), 32 * 32) << "each outline pixel inverted once";
  // R2_MASKPEN (the highlighter) ANDs the pen into the board.
  Canvas board(16, 4, RGB(10, 200, 30));
  SetROP2(board.dc, R2_MASKPEN);
  HPEN mask = CreatePen(PS_SOLID, 1, RGB(0x0F, 0xF0, 0xFF));
  SelectObject(board.dc, mask);
  MoveToEx(board.dc, 0, 1, nullptr);
  LineTo(board.dc, 10, 1);
  EXPECT_EQ(board.Color(5, 1), RGB(10 & 0x0F, 200 & 0xF0, 30));
  SelectObject(board.dc, GetStockObject(BLACK_PEN));
  SetROP2(c.dc, R2_COPYPEN);
  // Pattern brush with PATINVERT twice gives back the original.
  Canvas pattern(8, 8, RGB(0, 0, 0));
  SetPixel(pattern.dc, 1, 1, RGB(255, 255, 255));
  HBRUSH brush = CreatePatternBrush(pattern.bitmap);
  ASSERT_TRUE(brush);
  SelectObject(c.dc, brush);
  PatBlt(c.dc, 0, 0, 32, 32, PATINVERT);
  EXPECT_EQ(c.Color(9, 9), RGB(245, 55, 225)) << "pattern repeats every 8 pixels";
  EXPECT_EQ(c.Color(10, 9), RGB(10, 200, 30));
  PatBlt(c.dc, 0, 0, 32, 32, PATINVERT);
  EXPECT_EQ(c.Count(RGB(10, 200, 30)), 32 * 32);
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(brush);
  DeleteObject(pen);
  DeleteObject(mask);
}

TEST(Drawing, TransparentBltSkipsKeyColour) {
  Canvas board(8, 8, RGB(255, 255, 255));
  Canvas stamp(4, 4, RGB(0, 0, 0));
  SetPixel(stamp.dc, 1, 1, RGB(255, 0, 0));
  ASSERT_TRUE(TransparentBlt(board.dc, 2, 2, 4, 4, stamp.dc, 0, 0, 4, 4, RGB(0, 0, 0)));
  EXPECT_EQ(board.Color(3, 3), RGB(255, 0, 0));
  EXPECT_EQ(board.Count(RGB(255, 255, 255)), 63);
}

TEST(Drawing, RegionShapes) {
  HRGN round = CreateRoundRectRgn(0, 0, 100, 50, 20, 20);
  EXPECT_TRUE(PtInRegion(round, 50, 0));
  EXPECT_TRUE(PtInRegion(round, 99, 25));
  EXPECT_FALSE(PtInRegion(round, 0, 0)) << "corners are cut";
  EXPECT_FALSE(PtInRegion(round, 99, 49));
  EXPECT_FALSE(PtInRegion(round, 100, 25)) << "right edge excluded";
  RECT box;
  EXPECT_EQ(GetRgnBox(round, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 100);
  EXPECT_EQ(box.bottom, 50);
  // Half-rounded: round top corners, square bottom corners.
  HRGN half = CreateRectRgn(0, 0, 1, 1);
  HRGN bottom = CreateRectRgn(0, 25, 100, 50);
  EXPECT_EQ(CombineRgn(half, round, bottom, RGN_OR), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(half, 0, 49));
  EXPECT_FALSE(PtInRegion(half, 0, 0));
  // XOR of overlapping rectangles leaves the overlap out.
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), x = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(x, a, b, RGN_XOR);
  EXPECT_FALSE(PtInRegion(x, 7, 7));
  EXPECT_TRUE(PtInRegion(x, 2, 2));
  EXPECT_TRUE(PtInRegion(x, 12, 12));
  EXPECT_EQ(CombineRgn(x, a, b, RGN_AND), SIMPLEREGION);
  EXPECT_EQ(CombineRgn(x, a, a, RGN_DIFF), NULLREGION);
  // An ellipse covers about pi * a * b pixels.
  HRGN e = CreateEllipticRgn(0, 0, 200, 100);
  Canvas c(200, 100);
  FillRgn(c.dc, e, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_NEAR(c.Count(0), 3.14159 * 100 * 50, 200);
  // A clip region of a round rectangle limits drawing to it.
  Canvas clip(100, 50);
  SelectClipRgn(clip.dc, round);
  RECT all{0, 0, 100, 50};
  FillRect(clip.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(clip.Color(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(clip.Color(50, 25), 0u);
  for (HRGN r : {round, half, bottom, a, b, x, e}) EXPECT_TRUE(DeleteObject(r));
  EXPECT_FALSE(DeleteObject(round)) << "a deleted handle is refused";
}

TEST(Drawing, TextMeasurementMatchesRenderedExtent) {
  EXPECT_STREQ(FontFamilyForFace(u"宋体"), "WenQuanYi Zen Hei");
  EXPECT_STREQ(FontFamilyForFace(u"微软雅黑"), "WenQuanYi Zen Hei");
  EXPECT_STREQ(FontFamilyForFace(u"Arial"), "DejaVu Sans");
  EXPECT_STREQ(FontFamilyForFace(u"System"), "DejaVu Sans");
  struct Case {
    const char16_t* face;
    int height;
    const char16_t* text;
  };
  const Case cases[] = {
      {u"Arial", -14, u"Hello, Lumora"}, {u"宋体", -16, u"教室白板"}, {u"微软雅黑", 20, u"聊天 chat"}};
  auto len = [](const char16_t* t) { return static_cast<int>(std::char_traits<char16_t>::length(t)); };
  for (const auto& k : cases) {
    Canvas c(300, 60);
    HFONT font = CreateFontW(k.height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, k.face);
    ASSERT_TRUE(font);
    SelectObject(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    RECT calc{10, 10, 10, 10};
    int h = DrawTextW(c.dc, k.text, -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SIZE extent;
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, k.text, len(k.text), &extent));
    EXPECT_EQ(calc.right - calc.left, extent.cx);
    EXPECT_EQ(h, extent.cy);
    EXPECT_GT(extent.cx, 20);
    RECT r{10, 10, 290, 50};
    DrawTextW(c.dc, k.text, -1, &r, DT_SINGLELINE | DT_NOPREFIX);
    RECT ink = c.Ink(RGB(255, 255, 255));
    ASSERT_LT(ink.left, ink.right) << "the text (CJK included) renders";
    EXPECT_GE(ink.left, calc.left - 1);
    EXPECT_LE(ink.right, calc.right + 1);
    EXPECT_GE(ink.top, calc.top);
    EXPECT_LE(ink.bottom, calc.bottom);
    EXPECT_GT(ink.right - ink.left, extent.cx * 3 / 4) << "the measure is not far wider than the ink";
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
}

TEST(Drawing, DrawTextAlignmentWordBreakAndPrefix) {
  Canvas c(200, 100);
  SetBkMode(c.dc, TRANSPARENT);
  RECT r{0, 0, 200, 100};
  DrawTextW(c.dc, u"Right", -1, &r, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
  RECT ink = c.Ink(RGB(255, 255, 255));
  EXPECT_GE(ink.right, 190);
  EXPECT_GE(ink.bottom, 85);
  Canvas centre(200, 100);
  SetBkMode(centre.dc, TRANSPARENT);
  DrawTextW(centre.dc, u"Mid", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ink = centre.Ink(RGB(255, 255, 255));
  EXPECT_NEAR((ink.left + ink.right) / 2, 100, 3);
  EXPECT_NEAR((ink.top + ink.bottom) / 2, 50, 4);
  // Word break wraps into several lines within the width.
  RECT narrow{0, 0, 60, 0};
  int one = DrawTextW(c.dc, u"one", -1, &narrow, DT_CALCRECT | DT_SINGLELINE);
  narrow = RECT{0, 0, 60, 0};
  int many = DrawTextW(c.dc, u"several words that wrap", -1, &narrow, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(many, 3 * one);
  EXPECT_LE(narrow.right, 60);
  // A prefix '&' is not drawn; "&&" is one ampersand; DT_NOPREFIX keeps them.
  SIZE plain, prefixed, kept;
  RECT m{0, 0, 0, 0};
  DrawTextW(c.dc, u"Save", -1, &m, DT_CALCRECT | DT_SINGLELINE);
  plain.cx = m.right;
  m = RECT{};
  DrawTextW(c.dc, u"&Save", -1, &m, DT_CALCRECT | DT_SINGLELINE);
  prefixed.cx = m.right;
  m = RECT{};
  DrawTextW(c.dc, u"&Save", -1, &m, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  kept.cx = m.right;
  EXPECT_EQ(plain.cx, prefixed.cx);
  EXPECT_GT(kept.cx, plain.cx);
}

// Text on a transparent background drawn again is composited from the
// line's image drawn once; opaque text is drawn glyph by glyph. Over a
// background of the opaque text's own background colour both must give the
// same pixels, when the image is made and when it is reused, clipped or not.
TEST(Drawing, TransparentTextGivesThePixelsOfTextDrawnDirectly) {
  struct Case {
    const char16_t* face;
    int height, weight;
    bool italic;
    const char16_t* text;
    RECT rect;
    UINT format;
    COLORREF ink, back;
    RECT clip;  // empty: none
    POINT viewport;
  };
  const UINT line = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  const Case cases[] = {
      {u"Arial",
       -13,
       FW_NORMAL,
       false,
       u"Student A",
       {4, 4, 120, 24},
       line | DT_END_ELLIPSIS,
       RGB(0, 0, 0),
       RGB(255, 255, 255),
       {},
       {0, 0}},
      {u"Arial",
       -13,
       FW_NORMAL,
       false,
       u"Student with a long name",
       {4, 4, 70, 24},
       line | DT_END_ELLIPSIS,
       RGB(255, 255, 255),
       RGB(47, 128, 209),
       {},
       {0, 0}},
      {u"宋体",
       -16,
       FW_NORMAL,
       false,
       u"教室白板 chat",
       {0, 0, 160, 30},
       line | DT_CENTER,
       RGB(20, 40, 90),
       RGB(230, 233, 238),
       {},
       {0, 0}},
      {u"Arial",
       20,
       FW_BOLD,
       false,
       u"Wide W text",
       {10, 6, 150, 34},
       line | DT_RIGHT,
       RGB(200, 30, 30),
       RGB(250, 240, 120),
       {60, 12, 103, 25},
       {-7, 3}},
      {u"Arial",
       -18,
       FW_NORMAL,
       true,
       u"fij Tilted",
       {3, 2, 90, 14},
       DT_SINGLELINE | DT_NOPREFIX,
       RGB(10, 120, 40),
       RGB(255, 255, 255),
       {},
       {0, 0}},
      {u"Tahoma",
       -12,
       FW_NORMAL,
       false,
       u"several words that wrap over lines",
       {2, 2, 70, 60},
       DT_WORDBREAK,
       RGB(128, 0, 128),
       RGB(240, 250, 255),
       {0, 10, 200, 45},
       {0, 0}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&k - cases));
    Canvas composited(170, 64, k.back), direct(170, 64, k.back);
    HFONT font = CreateFontW(k.height, 0, 0, 0, k.weight, k.italic, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, k.face);
    ASSERT_TRUE(font);
    for (Canvas* c : {&composited, &direct}) {
      SelectObject(c->dc, font);
      SetTextColor(c->dc, k.ink);
      SetBkColor(c->dc, k.back);
      SetBkMode(c->dc, c == &composited ? TRANSPARENT : OPAQUE);
      SetViewportOrgEx(c->dc, k.viewport.x, k.viewport.y, nullptr);
      if (k.clip.right > k.clip.left) IntersectClipRect(c->dc, k.clip.left, k.clip.top, k.clip.right, k.clip.bottom);
    }
    // A text's first draw is direct, the second makes the line's image and
    // the others reuse it; backgrounds of many channel values meet the
    // blend's rounding.
    const COLORREF backs[] = {k.back,          RGB(13, 77, 201),  RGB(250, 128, 3),
                              RGB(99, 99, 99), RGB(201, 45, 160), RGB(140, 230, 70)};
    for (COLORREF bg : backs) {
      HBRUSH back = CreateSolidBrush(bg);
      for (Canvas* c : {&composited, &direct}) {
        RECT all{-20, -20, 200, 100};
        FillRect(c->dc, &all, back);
      }
      DeleteObject(back);
      SetBkColor(direct.dc, bg);
      RECT a = k.rect, b = k.rect;
      DrawTextW(composited.dc, k.text, -1, &a, k.format);
      DrawTextW(direct.dc, k.text, -1, &b, k.format);
      BitmapBits one, two;
      ASSERT_TRUE(GetBitmapBits(composited.bitmap, &one));
      ASSERT_TRUE(GetBitmapBits(direct.bitmap, &two));
      int differ = 0, inked = 0;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 170; ++x) {
          differ += one.Row(y)[x] != two.Row(y)[x];
          inked += (two.Row(y)[x] & 0xFFFFFF) != (RGB(GetBValue(bg), GetGValue(bg), GetRValue(bg)) & 0xFFFFFF);
        }
      EXPECT_EQ(differ, 0) << "over " << bg;
      EXPECT_GT(inked, 20) << "the text shows";
    }
    for (Canvas* c : {&composited, &direct}) SelectObject(c->dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
}

TEST(Drawing, SelectAndDeleteKeepObjectsAlive) {
  Canvas c(10, 10);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ old = SelectObject(c.dc, brush);
  EXPECT_TRUE(DeleteObject(brush));
  // The DC still holds the brush; drawing with it is safe.
  Rectangle(c.dc, 0, 0, 10, 10);
  EXPECT_EQ(c.Color(5, 5), RGB(1, 2, 3));
  EXPECT_EQ(SelectObject(c.dc, brush), nullptr) << "a deleted handle cannot be selected";
  SelectObject(c.dc, old);
  EXPECT_EQ(GetPixel(c.dc, 10, 10), CLR_INVALID);
  int saved = SaveDC(c.dc);
  SetTextColor(c.dc, RGB(9, 9, 9));
  SetViewportOrgEx(c.dc, 3, 3, nullptr);
  EXPECT_TRUE(RestoreDC(c.dc, saved));
  EXPECT_EQ(GetTextColor(c.dc), 0u);
  POINT org;
  GetViewportOrgEx(c.dc, &org);
  EXPECT_EQ(org.x, 0);
}

// The bitmap a memory DC starts with is handed out when another is selected
// and selected back before the DC is deleted, never deleted by the caller:
// it is one bitmap shared by every memory DC, so no DC leaves a handle of
// its own behind (one for each DC made and painted with grew the program by
// every window it painted).
// Large bitmaps (a board's page, a window's back buffer) live in memory of
// their own that starts on a huge page, so that the system can fault each in
// 2 MiB at a time; every pixel is drawable, the last row's last one too, and
// each size is its own (rounded lengths must not overlap the next bitmap).
TEST(Drawing, LargeBitmapsStartOnAHugePageAndAreDrawableToTheirLastPixel) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
  struct Size {
    int w, h;
    bool ownMemory;
  };
  const Size sizes[] = {{64, 64, false},    {723, 724, false},  {725, 725, true},  {1280, 800, true},
                        {1440, 1024, true}, {1441, 1025, true}, {4097, 513, true}, {2048, 4096, true}};
  std::vector<std::unique_ptr<Canvas>> all;
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    all.push_back(std::make_unique<Canvas>(s.w, s.h, RGB(0, 0, 255)));
    Canvas& c = *all.back();
    BitmapBits bits;
    ASSERT_TRUE(GetBitmapBits(c.bitmap, &bits));
    if (s.ownMemory) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bits.data) % kHugePage, 0u);
    }
    EXPECT_EQ(c.Color(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(c.Color(s.w - 1, s.h - 1), RGB(0, 0, 255));
    bits.Row(s.h - 1)[s.w - 1] = 0xFF00FF00u;
    EXPECT_EQ(c.Color(s.w - 1, s.h - 1), RGB(0, 255, 0));
  }
  // none was written through another's memory
  for (size_t i = 0; i < all.size(); ++i) {
    Canvas& c = *all[i];
    EXPECT_EQ(c.Color(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(c.Color(c.width - 2, c.height - 1), RGB(0, 0, 255));
    EXPECT_EQ(c.Color(c.width - 1, c.height - 1), RGB(0, 255, 0));
  }
}

TEST(Drawing, TheBitmapAMemoryDcStartsWithIsSharedAndLeavesNothingBehind) {
  HGDIOBJ first = nullptr;
  {
    Canvas c(4, 4);
    first = c.old;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetObjectType(first), static_cast<DWORD>(OBJ_BITMAP));
    // selected out and back in again, it keeps its one handle
    EXPECT_EQ(SelectObject(c.dc, first), c.bitmap);
    EXPECT_EQ(SelectObject(c.dc, c.bitmap), first);
    Canvas other(4, 4);
    EXPECT_EQ(other.old, first) << "each DC made a first bitmap of its own";
  }
  // it stays for the next DC
  EXPECT_EQ(GetObjectType(first), static_cast<DWORD>(OBJ_BITMAP));
  Canvas next(4, 4);
  EXPECT_EQ(next.old, first);
}

}  // namespace
