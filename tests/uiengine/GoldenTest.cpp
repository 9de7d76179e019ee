// A fixture window drawn headless by style, compared with a reviewed
// reference picture (skins/golden/expected.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>

#include "DrawFixture.h"
#include "platform/Text.h"
#include "EngineFixture.h"
#include "platform/gfx/Image.h"
#include "uiengine/duImage.h"

namespace {

const std::string kSkin = std::string(LUMORA_SOURCE_DIR) + "/tests/uiengine/skins/golden/";

// Writes the canvas as PNG through ImageMagick, for review of a new render.
void SavePng(const MemoryCanvas& c, const std::string& path) {
  std::string raw = path + ".rgb";
  {
    std::ofstream out(raw, std::ios::binary);
    for (int y = 0; y < c.height(); ++y)
      for (int x = 0; x < c.width(); ++x) {
        COLORREF p = c.At(x, y);
        const char rgb[3] = {static_cast<char>(GetRValue(p)), static_cast<char>(GetGValue(p)),
                             static_cast<char>(GetBValue(p))};
        out.write(rgb, 3);
      }
  }
  std::string cmd = "convert -size " + std::to_string(c.width()) + "x" + std::to_string(c.height()) +
                    " -depth 8 rgb:" + raw + " -define png:exclude-chunks=date,time -strip PNG24:" + path;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::remove(raw.c_str());
}

class GoldenTest : public EngineTest {};

// Counts pixels further apart than text antialiasing moves them.
int CountDiffering(const duPicture& expected, const std::function<COLORREF(int, int)>& actual) {
  int differing = 0;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x) {
      const unsigned char* e = expected.Row(y) + x * 3;
      COLORREF a = actual(x, y);
      int d = std::max({std::abs(e[2] - GetRValue(a)), std::abs(e[1] - GetGValue(a)), std::abs(e[0] - GetBValue(a))});
      if (d > 24) ++differing;
    }
  return differing;
}

bool LoadExpected(duPicture* expected) {
  std::ifstream in(kSkin + "expected.png", std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !data.empty() && DecodePicture(data.data(), data.size(), DU_IMAGE_PNG, expected);
}

TEST_F(GoldenTest, FixtureWindowMatchesTheReference) {
  ASSERT_NE(Open(platform::utf8_to_utf16(kSkin)), nullptr);
  HWND host = nullptr;
  duWindow* w = Attach(u"golden", &host);
  ASSERT_NE(w, nullptr);
  w->GetPluginByName(u"down")->state(DU_STATE_PRESS);
  w->GetPluginByName(u"check")->state(DU_STATE_CHECKED);

  MemoryCanvas canvas(w->width(), w->height(), RGB(0, 0, 0));
  RECT area{0, 0, w->width(), w->height()};
  w->DrawPlugins(canvas.dc(), &area, canvas.bits());
  const std::string actual = std::string(LUMORA_BINARY_DIR) + "/golden-actual.png";
  SavePng(canvas, actual);

  duPicture expected;
  ASSERT_TRUE(LoadExpected(&expected)) << "no reference picture; review " << actual << " and commit it as expected.png";
  ASSERT_EQ(expected.width, canvas.width());
  ASSERT_EQ(expected.height, canvas.height());
  // Text edges may shift by a shade between font builds; shapes may not.
  EXPECT_LE(CountDiffering(expected, [&](int x, int y) { return canvas.At(x, y); }), 20)
      << "render differs from the reference; see " << actual;
}

TEST_F(GoldenTest, WholeWindowRedrawOnTheHostMatchesTheReference) {
  ASSERT_NE(Open(platform::utf8_to_utf16(kSkin)), nullptr);
  HWND host = nullptr;
  duWindow* w = Attach(u"golden", &host);
  ASSERT_NE(w, nullptr);
  w->GetPluginByName(u"down")->state(DU_STATE_PRESS);
  w->GetPluginByName(u"check")->state(DU_STATE_CHECKED);
  SetWindowPos(host, HWND_TOP, 0, 0, w->width(), w->height(), SWP_SHOWWINDOW);
  w->Redraw(1);
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(host, &shot));
  duPicture expected;
  ASSERT_TRUE(LoadExpected(&expected));
  ASSERT_EQ(shot.Width(), expected.width);
  ASSERT_EQ(shot.Height(), expected.height);
  auto pixel = [&](int x, int y) {
    std::uint32_t p = shot.Row(y)[x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  };
  EXPECT_LE(CountDiffering(expected, pixel), 20);

  // A translucent plugin redrawn alone blends over what lies beneath it (the
  // window's frame picture), not over its own earlier pixels (the checked
  // mark's orange).
  duPlugin* check = w->GetPluginByName(u"check");
  RECT r;
  check->GetRect(&r);
  check->visible(FALSE);
  w->Redraw(1);
  ASSERT_TRUE(platform::SnapshotWindow(host, &shot));
  const COLORREF beneath = pixel(r.left + 10, r.top + 10);
  check->visible(TRUE);
  w->Redraw(1);
  check->alpha(128);
  check->state(DU_STATE_NORMAL);
  check->Redraw(0);
  ASSERT_TRUE(platform::SnapshotWindow(host, &shot));
  COLORREF under = pixel(r.left + 10, r.top + 10);
  COLORREF fill = RGB(255, 240, 200);
  EXPECT_NEAR(GetRValue(under), (GetRValue(beneath) + GetRValue(fill)) / 2, 3);
  EXPECT_NEAR(GetGValue(under), (GetGValue(beneath) + GetGValue(fill)) / 2, 3);
  EXPECT_NEAR(GetBValue(under), (GetBValue(beneath) + GetBValue(fill)) / 2, 3);
}

// A control redrawn alone shows what a paint of the whole window shows in its
// place: the checked box draws only its mark, so its edge shows the frame
// beneath it, never the zeroed black of a fresh bitmap, and a plugin that
// overlaps it (the button here) keeps its place in the drawing order.
TEST_F(GoldenTest, OneControlRedrawnAloneShowsWhatTheWholeWindowShows) {
  ASSERT_NE(Open(platform::utf8_to_utf16(kSkin)), nullptr);
  HWND host = nullptr;
  duWindow* w = Attach(u"golden", &host);
  ASSERT_NE(w, nullptr);
  SetWindowPos(host, HWND_TOP, 0, 0, w->width(), w->height(), SWP_SHOWWINDOW);
  duPlugin* check = w->GetPluginByName(u"check");
  duPlugin* ok = w->GetPluginByName(u"ok");
  // the button reaches into the box's left edge
  RECT cr;
  check->GetRect(&cr);
  const RECT over{10, 20, cr.left + 6, 44};
  ok->SetRect(&over);
  check->state(DU_STATE_CHECKED);
  w->Redraw(1);
  platform::Image whole, alone;
  ASSERT_TRUE(platform::SnapshotWindow(host, &whole));
  // something else drawn over the box's place first, as an earlier state would
  HDC dc = GetDC(host);
  HBRUSH stale = CreateSolidBrush(RGB(10, 200, 10));
  FillRect(dc, &cr, stale);
  DeleteObject(stale);
  ReleaseDC(host, dc);
  check->Redraw(0);
  ASSERT_TRUE(platform::SnapshotWindow(host, &alone));
  int differing = 0, black = 0;
  for (int y = cr.top; y < cr.bottom; ++y)
    for (int x = cr.left; x < cr.right; ++x) {
      differing += (alone.Row(y)[x] & 0xFFFFFF) != (whole.Row(y)[x] & 0xFFFFFF);
      black += (alone.Row(y)[x] & 0xFFFFFF) == 0;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(black, 0);
}

}  // namespace
