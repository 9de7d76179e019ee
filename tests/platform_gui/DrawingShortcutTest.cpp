// The drawing layer takes shortcuts for the common cases (solid fills as row
// fills, one-rectangle clips tested without regions, blits read in place,
// one reused mask for shapes). Each shortcut must write exactly the pixels
// the general path writes; these tests draw the same random work both ways
// and compare every pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/gfx/Gdi.h"
#include "platform/gui/Window.h"
#include "platform/gfx/Image.h"

namespace {

constexpr int kW = 97, kH = 83;

// A memory DC over a 32-bit bitmap whose pixels the test can read and write.
struct Surface {
  Surface() {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection32(kW, kH, &raw);
    old = SelectObject(dc, bitmap);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  std::uint32_t* Pixels() const { return static_cast<std::uint32_t*>(raw); }
  std::vector<std::uint32_t> Copy() const { return {Pixels(), Pixels() + kW * kH}; }
  void Load(const std::vector<std::uint32_t>& from) { std::memcpy(raw, from.data(), from.size() * 4); }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  void* raw = nullptr;
};

std::vector<std::uint32_t> Noise(std::mt19937& rng) {
  std::vector<std::uint32_t> v(kW * kH);
  for (auto& p : v) p = 0xFF000000u | (rng() & 0xFFFFFF);
  return v;
}

// No clip, one rectangle, and a region of several rectangles.
enum class Clip { None, Rect, Ragged };

void ApplyClip(HDC dc, Clip clip) {
  if (clip == Clip::None) {
    SelectClipRgn(dc, nullptr);
    return;
  }
  HRGN r = CreateRectRgn(9, 7, 71, 60);
  if (clip == Clip::Ragged) {
    HRGN more = CreateRectRgn(40, 30, 95, 80);
    CombineRgn(r, r, more, RGN_OR);
    DeleteObject(more);
    HRGN hole = CreateRectRgn(20, 20, 30, 45);
    CombineRgn(r, r, hole, RGN_DIFF);
    DeleteObject(hole);
  }
  SelectClipRgn(dc, r);
  DeleteObject(r);
}

// A pattern brush of one colour walks the general per-pixel path; a solid
// brush of the same colour takes the row-fill path.
HBRUSH PlainPatternBrush(COLORREF c) {
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection32(8, 8, &bits);
  const std::uint32_t px = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  for (int i = 0; i < 64; ++i) static_cast<std::uint32_t*>(bits)[i] = px;
  HBRUSH brush = CreatePatternBrush(b);
  DeleteObject(b);
  return brush;
}

TEST(DrawingShortcut, SolidFillsMatchTheGeneralPath) {
  std::mt19937 rng(7);
  const DWORD rops[] = {PATCOPY,
                        PATINVERT,
                        DSTINVERT,
                        BLACKNESS,
                        WHITENESS,
                        0x00A000C9 /* pattern and dest */,
                        0x000F0001 /* not pattern */,
                        0x00AF0229 /* dest or not pattern */};
  Surface fast, slow;
  for (Clip clip : {Clip::None, Clip::Rect, Clip::Ragged}) {
    for (DWORD rop : rops) {
      SCOPED_TRACE(testing::Message() << "clip " << static_cast<int>(clip) << " rop " << std::hex << rop);
      const auto start = Noise(rng);
      fast.Load(start);
      slow.Load(start);
      ApplyClip(fast.dc, clip);
      ApplyClip(slow.dc, clip);
      for (int i = 0; i < 12; ++i) {
        const COLORREF c = RGB(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF);
        const int x = static_cast<int>(rng() % 120) - 12, y = static_cast<int>(rng() % 100) - 10;
        const int w = static_cast<int>(rng() % 70) - 10, h = static_cast<int>(rng() % 60) - 10;
        HBRUSH solid = CreateSolidBrush(c), pattern = PlainPatternBrush(c);
        HGDIOBJ o1 = SelectObject(fast.dc, solid), o2 = SelectObject(slow.dc, pattern);
        ASSERT_EQ(PatBlt(fast.dc, x, y, w, h, rop), PatBlt(slow.dc, x, y, w, h, rop));
        SelectObject(fast.dc, o1);
        SelectObject(slow.dc, o2);
        const RECT rc{x, y, x + w, y + h};
        ASSERT_EQ(FillRect(fast.dc, &rc, solid), FillRect(slow.dc, &rc, pattern));
        DeleteObject(solid);
        DeleteObject(pattern);
      }
      ASSERT_EQ(fast.Copy(), slow.Copy());
    }
  }
  // A touched frame shows the fills landed at all (the two paths could
  // agree by both doing nothing).
  Surface one;
  one.Load(std::vector<std::uint32_t>(kW * kH, 0xFF000000u));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const RECT rc{2, 3, 5, 4};
  FillRect(one.dc, &rc, red);
  DeleteObject(red);
  EXPECT_EQ(one.Pixels()[3 * kW + 2], 0xFFFF0000u);
  EXPECT_EQ(one.Pixels()[3 * kW + 4], 0xFFFF0000u);
  EXPECT_EQ(one.Pixels()[3 * kW + 5], 0xFF000000u);
  EXPECT_EQ(one.Pixels()[4 * kW + 2], 0xFF000000u);
}

// A clipped line is the unclipped line cut to the clip, pixel for pixel, in
// every mix mode and for thin and wide pens.
TEST(DrawingShortcut, ClippedLinesAreUnclippedLinesCut) {
  std::mt19937 rng(11);
  struct Case {
    int width;
    int style;
    int rop2;
  };
  const Case cases[] = {{1, PS_SOLID, R2_COPYPEN}, {1, PS_SOLID, R2_XORPEN}, {1, PS_DOT, R2_NOT},
                        {3, PS_SOLID, R2_COPYPEN}, {3, PS_SOLID, R2_XORPEN}, {6, PS_SOLID, R2_MERGEPEN}};
  Surface clipped, whole;
  for (Clip clip : {Clip::Rect, Clip::Ragged}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "clip " << static_cast<int>(clip) << " width " << c.width << " rop2 "
                                      << c.rop2);
      const auto start = Noise(rng);
      clipped.Load(start);
      whole.Load(start);
      ApplyClip(clipped.dc, clip);
      HPEN pen = CreatePen(c.style, c.width, RGB(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF));
      HGDIOBJ o1 = SelectObject(clipped.dc, pen), o2 = SelectObject(whole.dc, pen);
      SetROP2(clipped.dc, c.rop2);
      SetROP2(whole.dc, c.rop2);
      for (int i = 0; i < 60; ++i) {
        const int x0 = static_cast<int>(rng() % 130) - 16, y0 = static_cast<int>(rng() % 110) - 13;
        const int x1 = static_cast<int>(rng() % 130) - 16, y1 = static_cast<int>(rng() % 110) - 13;
        for (Surface* s : {&clipped, &whole}) {
          MoveToEx(s->dc, x0, y0, nullptr);
          LineTo(s->dc, x1, y1);
        }
      }
      SelectObject(clipped.dc, o1);
      SelectObject(whole.dc, o2);
      DeleteObject(pen);
      // The same region, asked pixel by pixel.
      HRGN region = CreateRectRgn(0, 0, 0, 0);
      GetClipRgn(clipped.dc, region);
      int changed = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const std::uint32_t want = PtInRegion(region, x, y) ? whole.Pixels()[y * kW + x] : start[y * kW + x];
          ASSERT_EQ(clipped.Pixels()[y * kW + x], want) << x << "," << y;
          changed += want != start[y * kW + x];
        }
      DeleteObject(region);
      EXPECT_GT(changed, 50);
      SelectClipRgn(clipped.dc, nullptr);
    }
  }
}

// Wide pens in copy mode are stroked by cairo straight into the bitmap; a
// pen of the inverse colour in the not-copy mode writes the same colour
// through the general mask path. Every slope, width and clip, lines that
// leave the bitmap and lines far outside it, must give the same pixels.
TEST(DrawingShortcut, WideCopyLinesMatchTheGeneralPath) {
  struct Line {
    const char* name;
    int x0, y0, x1, y1;
  };
  const Line lines[] = {
      {"horizontal", 5, 40, 90, 40},
      {"vertical", 48, 2, 48, 80},
      {"diagonal", 3, 3, 79, 79},
      {"shallow", 2, 10, 95, 31},
      {"steep", 60, 1, 71, 82},
      {"backwards", 90, 70, 4, 12},
      {"dot", 30, 30, 30, 30},
      {"short", 50, 50, 52, 51},
      {"left edge", -3, -5, 20, 90},
      {"over the bitmap", -40, 20, 140, 60},
      {"bottom right out", 80, 70, 130, 120},
      {"all outside", -30, -30, -8, -60},
      {"long", -900000, 30, 900000, 50},
      {"far outside", -3000000, 40, 3000000, 41},
      {"far end", 40, 40, 2500000, 1900000},
  };
  const int widths[] = {2, 3, 4, 5, 8, 13};
  std::mt19937 rng(23);
  Surface fast, slow;
  for (Clip clip : {Clip::Rect, Clip::None, Clip::Ragged}) {
    for (int width : widths) {
      for (const Line& l : lines) {
        SCOPED_TRACE(testing::Message() << "clip " << static_cast<int>(clip) << " width " << width << " " << l.name);
        const auto start = Noise(rng);
        fast.Load(start);
        slow.Load(start);
        ApplyClip(fast.dc, clip);
        ApplyClip(slow.dc, clip);
        const COLORREF c = RGB(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF);
        HPEN plain = CreatePen(PS_SOLID, width, c), inverse = CreatePen(PS_SOLID, width, c ^ 0xFFFFFF);
        HGDIOBJ o1 = SelectObject(fast.dc, plain), o2 = SelectObject(slow.dc, inverse);
        SetROP2(fast.dc, R2_COPYPEN);
        SetROP2(slow.dc, R2_NOTCOPYPEN);
        MoveToEx(fast.dc, l.x0, l.y0, nullptr);
        MoveToEx(slow.dc, l.x0, l.y0, nullptr);
        ASSERT_TRUE(LineTo(fast.dc, l.x1, l.y1));
        ASSERT_TRUE(LineTo(slow.dc, l.x1, l.y1));
        SelectObject(fast.dc, o1);
        SelectObject(slow.dc, o2);
        DeleteObject(plain);
        DeleteObject(inverse);
        const auto got = fast.Copy(), want = slow.Copy();
        for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(got[i], want[i]) << "at " << i % kW << "," << i / kW;
      }
    }
  }
  // Many random lines, short and long, each path on one picture: a rounding
  // that differs for a rare slope shows here.
  for (Clip clip : {Clip::None, Clip::Rect}) {
    const auto start = Noise(rng);
    fast.Load(start);
    slow.Load(start);
    ApplyClip(fast.dc, clip);
    ApplyClip(slow.dc, clip);
    for (int i = 0; i < 1500; ++i) {
      auto coord = [&](int size) { return static_cast<int>(rng() % (320 + size)) - 160; };
      int x0 = coord(kW), y0 = coord(kH), x1 = coord(kW), y1 = coord(kH);
      if (i % 2 == 0) {
        // A long, nearly level or upright line across the bitmap: where it
        // meets a clip edge its outline is cut at a tiny angle.
        const int far = 1000 + static_cast<int>(rng() % 900000);
        x0 = -far;
        x1 = far;
        if (i % 4 == 0) {
          std::swap(x0, y0);
          std::swap(x1, y1);
        }
      }
      const int width = 2 + static_cast<int>(rng() % 9);
      const COLORREF c = RGB(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF);
      HPEN plain = CreatePen(PS_SOLID, width, c), inverse = CreatePen(PS_SOLID, width, c ^ 0xFFFFFF);
      HGDIOBJ o1 = SelectObject(fast.dc, plain), o2 = SelectObject(slow.dc, inverse);
      SetROP2(fast.dc, R2_COPYPEN);
      SetROP2(slow.dc, R2_NOTCOPYPEN);
      MoveToEx(fast.dc, x0, y0, nullptr);
      MoveToEx(slow.dc, x0, y0, nullptr);
      LineTo(fast.dc, x1, y1);
      LineTo(slow.dc, x1, y1);
      SelectObject(fast.dc, o1);
      SelectObject(slow.dc, o2);
      DeleteObject(plain);
      DeleteObject(inverse);
      if (i % 50 == 49) {
        ASSERT_EQ(fast.Copy(), slow.Copy()) << "clip " << static_cast<int>(clip) << " line " << i;
      }
    }
    EXPECT_NE(fast.Copy(), start);
  }
  // Both paths drawing nothing would agree too: a line lands where it should.
  Surface one;
  one.Load(std::vector<std::uint32_t>(kW * kH, 0xFFFFFFFFu));
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
  HGDIOBJ old = SelectObject(one.dc, pen);
  MoveToEx(one.dc, 10, 20, nullptr);
  LineTo(one.dc, 60, 20);
  SelectObject(one.dc, old);
  DeleteObject(pen);
  for (int x : {10, 35, 60}) {
    EXPECT_EQ(one.Pixels()[19 * kW + x], 0xFF0000FFu) << x;
    EXPECT_EQ(one.Pixels()[21 * kW + x], 0xFF0000FFu) << x;
    EXPECT_EQ(one.Pixels()[23 * kW + x], 0xFFFFFFFFu) << x;
  }
  EXPECT_EQ(one.Pixels()[20 * kW + 63], 0xFFFFFFFFu);
}

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// In a child window the DC's pixels lie at an offset in the top-level
// window's backing store and its clip is the child's area: lines inside the
// child, across its edges and outside it give the same pixels both ways.
TEST(DrawingShortcut, WideCopyLinesInAChildWindowMatchTheGeneralPath) {
  platform::SetHeadlessScreenSize(500, 300);
  ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::Headless));
  WNDCLASSEXW wc;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = u"LineHost";
  RegisterClassExW(&wc);
  HWND tops[2], children[2];
  for (int i = 0; i < 2; ++i) {
    tops[i] = CreateWindowExW(0, u"LineHost", u"", WS_POPUP | WS_VISIBLE, 10 + 230 * i, 10, 200, 160, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(tops[i]);
    children[i] = CreateWindowExW(0, u"LineHost", u"", WS_CHILD | WS_VISIBLE, 37, 23, 120, 90, tops[i], nullptr,
                                  nullptr, nullptr);
    ASSERT_TRUE(children[i]);
    HDC dc = GetDC(tops[i]);
    const RECT all{0, 0, 200, 160};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(tops[i], dc);
  }
  struct Line {
    int x0, y0, x1, y1, width;
  };
  const Line lines[] = {{10, 10, 100, 70, 3}, {60, 5, 61, 80, 5},     {-20, 40, 150, 45, 4},
                        {5, -30, 90, 120, 2}, {110, 80, 200, 140, 7}, {-60, -60, -10, -5, 3}};
  std::mt19937 rng(31);
  for (const Line& l : lines) {
    const COLORREF c = RGB(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF);
    for (int i = 0; i < 2; ++i) {
      HDC dc = GetDC(children[i]);
      HPEN pen = CreatePen(PS_SOLID, l.width, i == 0 ? c : c ^ 0xFFFFFF);
      HGDIOBJ old = SelectObject(dc, pen);
      SetROP2(dc, i == 0 ? R2_COPYPEN : R2_NOTCOPYPEN);
      MoveToEx(dc, l.x0, l.y0, nullptr);
      LineTo(dc, l.x1, l.y1);
      SelectObject(dc, old);
      DeleteObject(pen);
      ReleaseDC(children[i], dc);
    }
  }
  platform::Image fast, slow;
  ASSERT_TRUE(platform::SnapshotWindow(tops[0], &fast));
  ASSERT_TRUE(platform::SnapshotWindow(tops[1], &slow));
  int drawn = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 200; ++x) {
      ASSERT_EQ(fast.Row(y)[x], slow.Row(y)[x]) << x << "," << y;
      drawn += (fast.Row(y)[x] & 0xFFFFFF) != 0xFFFFFF;
      // Nothing outside the child.
      if (x < 37 || y < 23 || x >= 157 || y >= 113) {
        ASSERT_EQ(fast.Row(y)[x] & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
      }
    }
  EXPECT_GT(drawn, 300);
  for (HWND h : tops) DestroyWindow(h);
}

// A wide XOR line drawn twice leaves nothing; a later small line must not
// see anything of a larger shape drawn before it.
TEST(DrawingShortcut, ShapesDoNotInheritEarlierMasks) {
  std::mt19937 rng(5);
  Surface a, b;
  for (int round = 0; round < 20; ++round) {
    const auto start = Noise(rng);
    a.Load(start);
    b.Load(start);
    HPEN big = CreatePen(PS_SOLID, 9, RGB(10, 200, 30)), small = CreatePen(PS_SOLID, 2, RGB(250, 5, 90));
    SetROP2(a.dc, R2_XORPEN);
    SetROP2(b.dc, R2_XORPEN);
    const int bx0 = static_cast<int>(rng() % kW), by0 = static_cast<int>(rng() % kH);
    const int bx1 = static_cast<int>(rng() % kW), by1 = static_cast<int>(rng() % kH);
    HGDIOBJ old = SelectObject(a.dc, big);
    for (int k = 0; k < 2; ++k) {
      MoveToEx(a.dc, bx0, by0, nullptr);
      LineTo(a.dc, bx1, by1);
    }
    const int sx = static_cast<int>(rng() % kW), sy = static_cast<int>(rng() % kH);
    SelectObject(a.dc, small);
    MoveToEx(a.dc, sx, sy, nullptr);
    LineTo(a.dc, sx + 7, sy + 3);
    SelectObject(a.dc, old);
    old = SelectObject(b.dc, small);
    MoveToEx(b.dc, sx, sy, nullptr);
    LineTo(b.dc, sx + 7, sy + 3);
    SelectObject(b.dc, old);
    DeleteObject(big);
    DeleteObject(small);
    ASSERT_EQ(a.Copy(), b.Copy()) << "round " << round;
  }
}

// Blitting from another bitmap reads it in place; blitting within one
// bitmap reads a copy. Both give the pixels of the same source picture,
// whatever the overlap and however far the rectangles reach outside.
TEST(DrawingShortcut, BlitFromAnotherBitmapEqualsBlitWithinOne) {
  std::mt19937 rng(3);
  const DWORD rops[] = {SRCCOPY, SRCINVERT, SRCAND, SRCPAINT, NOTSRCCOPY, 0x00C000CA /* source and pattern */};
  Surface self, target, source;
  for (Clip clip : {Clip::None, Clip::Ragged}) {
    for (DWORD rop : rops) {
      for (bool stretch : {false, true}) {
        SCOPED_TRACE(testing::Message() << "rop " << std::hex << rop << " stretch " << stretch);
        const auto start = Noise(rng);
        self.Load(start);
        target.Load(start);
        source.Load(start);
        ApplyClip(self.dc, clip);
        ApplyClip(target.dc, clip);
        HBRUSH brush = CreateSolidBrush(RGB(30, 140, 220));
        HGDIOBJ o1 = SelectObject(self.dc, brush), o2 = SelectObject(target.dc, brush);
        const int x = static_cast<int>(rng() % 60) - 10, y = static_cast<int>(rng() % 50) - 10;
        const int sx = x + static_cast<int>(rng() % 21) - 10, sy = y + static_cast<int>(rng() % 21) - 10;
        const int w = 10 + static_cast<int>(rng() % 60), h = 10 + static_cast<int>(rng() % 50);
        const int sw = stretch ? w / 2 + 3 : w, sh = stretch ? h * 2 / 3 : h;
        ASSERT_TRUE(StretchBlt(self.dc, x, y, w, h, self.dc, sx, sy, sw, sh, rop));
        ASSERT_TRUE(StretchBlt(target.dc, x, y, w, h, source.dc, sx, sy, sw, sh, rop));
        SelectObject(self.dc, o1);
        SelectObject(target.dc, o2);
        DeleteObject(brush);
        ASSERT_EQ(self.Copy(), target.Copy());
        EXPECT_NE(self.Copy(), start);
      }
    }
  }
}

}  // namespace
