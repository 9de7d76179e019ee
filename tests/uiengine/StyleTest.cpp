// Style groups drawn by state: image, text and rectangle styles, their
// placement, text measuring, grey-free pictures registered in memory, and
// images loaded on first draw.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>

#include "DrawFixture.h"
#include "EngineFixture.h"
#include "SkinFixture.h"
#include "uiengine/duFont.h"
#include "uiengine/duImage.h"
#include "uiengine/duImageStyle.h"
#include "uiengine/duRectStyle.h"
#include "uiengine/duRgn.h"
#include "uiengine/duTextStyle.h"

namespace {

// Builds a w x h picture of one colour, writing three bytes per pixel in blue, green, red order,
// so pixel x of a row starts at byte x * 3 (x = 2 starts at byte 6).
std::unique_ptr<duPicture> Solid(int w, int h, COLORREF c) {
  auto p = std::make_unique<duPicture>();
  p->Resize(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* px = p->Row(y) + x * 3;
      px[0] = GetBValue(c);
      px[1] = GetGValue(c);
      px[2] = GetRValue(c);
    }
  return p;
}

// Each test gets a skin of fonts and style groups, opened through the engine, plus three 4 x 4
// pictures registered in memory under the names the styles' picfile attributes use.
class StyleTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // In "states" the third image has no state, "all" uses the normalall keyword, "nomode" has no
    // paintmode, "placed" positions rectangles from the right and bottom edges, and "text" and
    // "lines" vary alignment and line wrapping per state.
    skin_.WriteConfig(SkinXml(
        "<dsfont><font name=\"f\" fontface=\"DejaVu Sans\" height=\"14\"/></dsfont>"
        "<dsstyle>"
        "<style name=\"states\">"
        "  <image state=\"normal\" picfile=\"red\" paintmode=\"stretch\"/>"
        "  <image state=\"over\" picfile=\"blue\" paintmode=\"stretch\"/>"
        "  <image picfile=\"green\" paintmode=\"stretch\"/>"
        "</style>"
        "<style name=\"all\"><image state=\"normalall\" picfile=\"red\" paintmode=\"tile\"/></style>"
        "<style name=\"nomode\"><image state=\"all\" picfile=\"red\"/></style>"
        "<style name=\"placed\">"
        "  <rect state=\"all\" left=\"-10\" width=\"8\" fillcolor=\"RGB(0,0,255)\" bborder=\"false\"/>"
        "  <rect state=\"all\" top=\"-6\" fillcolor=\"RGB(0,255,0)\" bborder=\"false\"/>"
        "</style>"
        "<style name=\"box\"><rect state=\"all\" fillcolor=\"RGB(255,255,0)\" bordercolor=\"RGB(255,0,0)\"/></style>"
        "<style name=\"text\">"
        "  <text state=\"normal\" font=\"f\" textcolor=\"RGB(0,0,0)\" halign=\"center\" valign=\"center\"/>"
        "  <text state=\"over\" font=\"f\" textcolor=\"RGB(0,0,0)\" halign=\"Center\"/>"
        "</style>"
        "<style name=\"lines\">"
        "  <text state=\"normal\" font=\"f\" textcolor=\"RGB(0,0,0)\" bsingleline=\"false\"/>"
        "  <text state=\"over\" font=\"f\" textcolor=\"RGB(0,0,0)\" bsingleline=\"false\" valign=\"center\"/>"
        "  <text state=\"press\" font=\"f\" textcolor=\"RGB(0,0,0)\" bsingleline=\"false\" valign=\"bottom\"/>"
        "  <text state=\"checked\" font=\"f\" textcolor=\"RGB(0,0,0)\" valign=\"center\"/>"
        "</style>"
        "</dsstyle>",
        "<t type=\"duwindow\"/>", ""));
    // The resource manager exists only after the skin is opened, so res_ and the registrations
    // must follow this call.
    manager_ = Open(skin_.Folder16());
    ASSERT_NE(manager_, nullptr);
    res_ = manager_->duGetResManager();
    // The pictures are made in memory rather than loaded from files, so each style draws a known
    // solid colour.
    Register(u"red", Solid(4, 4, RGB(255, 0, 0)));
    Register(u"blue", Solid(4, 4, RGB(0, 0, 255)));
    Register(u"green", Solid(4, 4, RGB(0, 255, 0)));
  }
  // duAddResObj answers 1 when it accepts the image; a failed ASSERT here ends only this helper,
  // not the calling test.
  void Register(const char16_t* name, std::unique_ptr<duPicture> picture) {
    auto* image = static_cast<duImage*>(res_->duCreateResObj(name, DU_RES_IMAGE));
    image->SetPicture(std::move(picture));
    ASSERT_EQ(res_->duAddResObj(image), 1);
  }
  duStyleGroup* Group(const char16_t* name) {
    return static_cast<duStyleGroup*>(res_->duGetResObj(name, DU_RES_STYLEGROUP));
  }
  // The default rectangle matches the 100 x 20 canvases, and the origin is fixed at 0, 0 so
  // rectangle coordinates are canvas coordinates.
  void Draw(MemoryCanvas& c, const char16_t* group, int state, const char16_t* text = u"", RECT r = {0, 0, 100, 20}) {
    POINT o{0, 0};
    Group(group)->Draw(c.dc(), &o, c.bits(), &r, state, text);
  }

  TempSkin skin_;
  duWindowManager* manager_ = nullptr;
  duResManager* res_ = nullptr;
};

TEST_F(StyleTest, StylesApplyByStateBits) {
  const COLORREF white = RGB(255, 255, 255), red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  // A state with no matching style leaves the canvas white: "states" has nothing for press because
  // its stateless image never draws, and "all" covers normal, over, press, focus and disable but
  // not checked.
  struct {
    const char16_t* group;
    int state;
    COLORREF expected;
  } cases[] = {
      {u"states", DU_STATE_NORMAL, red},   {u"states", DU_STATE_OVER, blue}, {u"states", DU_STATE_PRESS, white},
      {u"all", DU_STATE_NORMAL, red},      {u"all", DU_STATE_OVER, red},     {u"all", DU_STATE_PRESS, red},
      {u"all", DU_STATE_FOCUS, red},       {u"all", DU_STATE_DISABLE, red},  {u"all", DU_STATE_CHECKED, white},
      {u"nomode", DU_STATE_NORMAL, white},
  };
  for (const auto& c : cases) {
    // A new canvas for each case, starting white, so no earlier draw shows through.
    MemoryCanvas canvas(100, 20);
    Draw(canvas, c.group, c.state);
    EXPECT_EQ(canvas.At(50, 10), c.expected) << platform::utf16_to_utf8(c.group) << " " << c.state;
  }
  // The over state resolves to the second declared style of the group.
  EXPECT_EQ(Group(u"states")->GetStyle(DU_STATE_OVER), Group(u"states")->GetStyleByIndex(1));
  EXPECT_EQ(Group(u"states")->GetStyleByIndex(2)->state(), 0);  // no state: never drawn
  // An unknown group name gives 0 even with every drawing argument null.
  EXPECT_EQ(duDrawByStyle(u"missing", nullptr, nullptr, nullptr, nullptr, 1, nullptr), 0);
  MemoryCanvas canvas(100, 20);
  POINT o{0, 0};
  RECT r{0, 0, 100, 20};
  // On success the call answers 1, and the stretched image fills the whole rectangle, corner pixel
  // included.
  EXPECT_EQ(duDrawByStyle(u"states", canvas.dc(), &o, canvas.bits(), &r, DU_STATE_OVER, nullptr), 1);
  EXPECT_EQ(canvas.At(0, 0), blue);
}

// left -10 with width 8 places the blue rectangle from x = 100 - 10 = 90 up to 98 exclusive, so
// columns 90 to 97 are blue and 89 and 98 stay white.
TEST_F(StyleTest, PlacementInsideTheUnchangedRectangle) {
  MemoryCanvas canvas(100, 20);
  Draw(canvas, u"placed", DU_STATE_NORMAL);
  EXPECT_EQ(canvas.At(90, 5), RGB(0, 0, 255));
  EXPECT_EQ(canvas.At(97, 5), RGB(0, 0, 255));
  EXPECT_EQ(canvas.At(98, 5), RGB(255, 255, 255));
  EXPECT_EQ(canvas.At(89, 5), RGB(255, 255, 255));
  // A top of -6 starts the green rectangle at row 20 - 6 = 14 and runs to the bottom, so row 13
  // stays white.
  EXPECT_EQ(canvas.At(10, 14), RGB(0, 255, 0));  // top -6 of 20
  EXPECT_EQ(canvas.At(10, 13), RGB(255, 255, 255));
}

TEST_F(StyleTest, RectangleFillsAndFramesItsBox) {
  MemoryCanvas canvas(100, 20);
  // The box spans 10,5 to 30,15 with exclusive right and bottom edges: its border pixels are at
  // 10,5 and 29,14, the yellow fill is inside, and column 30 is outside.
  Draw(canvas, u"box", DU_STATE_NORMAL, u"", RECT{10, 5, 30, 15});
  EXPECT_EQ(canvas.At(10, 5), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(29, 14), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(20, 10), RGB(255, 255, 0));
  EXPECT_EQ(canvas.At(30, 10), RGB(255, 255, 255));
  // Pen keywords are matched exactly, so the upper-case "DASH" falls back to PS_SOLID.
  EXPECT_EQ(duRectStyle::PenStyleOf(u"dashnotdot"), PS_DASHDOTDOT);
  EXPECT_EQ(duRectStyle::PenStyleOf(u"DASH"), PS_SOLID);
  EXPECT_EQ(duRectStyle::PenStyleOf(u"dot"), PS_DOT);
}

TEST_F(StyleTest, TextAlignsByExactKeywordsAndMeasures) {
  const COLORREF white = RGB(255, 255, 255);
  MemoryCanvas centred(200, 30), left(200, 30);
  Draw(centred, u"text", DU_STATE_NORMAL, u"Lumora", RECT{0, 0, 200, 30});
  Draw(left, u"text", DU_STATE_OVER, u"Lumora", RECT{0, 0, 200, 30});
  // InkLeft finds the leftmost column in the rectangle that differs from white; the ASSERTs
  // require that some ink was found.
  int centredInk = centred.InkLeft(RECT{0, 0, 200, 30}, white);
  int leftInk = left.InkLeft(RECT{0, 0, 200, 30}, white);
  ASSERT_GE(centredInk, 0);
  ASSERT_GE(leftInk, 0);
  EXPECT_LT(leftInk, 5);  // "Center" with a capital is no keyword: left aligned
  EXPECT_GT(centredInk, 60);

  // none starts at 5 x 5 to show that a state with no text style writes a size of 0 x 0 rather
  // than leaving the old values.
  SIZE wide{}, narrow{}, none{5, 5};
  Group(u"text")->CalcTextSize(DU_STATE_NORMAL, u"WWWWWW", &wide);
  Group(u"text")->CalcTextSize(DU_STATE_NORMAL, u"iii", &narrow);
  Group(u"text")->CalcTextSize(DU_STATE_CHECKED, u"WWWWWW", &none);
  EXPECT_GT(wide.cx, narrow.cx);
  EXPECT_GT(wide.cy, 8);
  EXPECT_EQ(none.cx, 0);
  EXPECT_EQ(none.cy, 0);
  // A group with only a rectangle style measures text as width 0.
  Group(u"box")->CalcTextSize(DU_STATE_NORMAL, u"x", &none);
  EXPECT_EQ(none.cx, 0);
}

// Text on lines of its own is placed as a block: at the top, in the
// middle or at the bottom of its box, as its valign says; one line ends in
// "..." where it does not fit.
TEST_F(StyleTest, TextOnSeveralLinesIsPlacedAsABlock) {
  const COLORREF white = RGB(255, 255, 255);
  const RECT box{0, 0, 90, 120};
  // The rows with ink, first and last (-1: none).
  auto rows = [&](MemoryCanvas& c) {
    std::pair<int, int> r{-1, -1};
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x)
        if (c.At(x, y) != white) {
          if (r.first < 0) r.first = y;
          r.second = y;
          break;
        }
    return r;
  };
  const char16_t* text = u"Lumora draws these words on lines";
  SIZE line{};
  // The normal style is measured without a box, so line.cy is the height of a single line, the
  // unit the checks below compare against.
  Group(u"lines")->CalcTextSize(DU_STATE_NORMAL, text, &line);
  MemoryCanvas top(90, 120), middle(90, 120), bottom(90, 120), single(90, 120);
  Draw(top, u"lines", DU_STATE_NORMAL, text, box);
  Draw(middle, u"lines", DU_STATE_OVER, text, box);
  Draw(bottom, u"lines", DU_STATE_PRESS, text, box);
  // The checked style lacks bsingleline="false", so the same text stays on one line.
  Draw(single, u"lines", DU_STATE_CHECKED, text, box);
  const auto t = rows(top), m = rows(middle), b = rows(bottom), s = rows(single);
  ASSERT_GE(t.first, 0);
  // A distance greater than two line heights between the first and last inked rows means at least
  // three lines.
  EXPECT_GT(t.second - t.first, 2 * line.cy) << "the words take three lines or more";
  EXPECT_LT(t.first, 6);
  // Centred vertically: the white space above and below the block differ by at most 4 pixels.
  EXPECT_NEAR(m.first - box.top, box.bottom - 1 - m.second, 4) << m.first << ".." << m.second;
  EXPECT_GT(b.first, m.first);
  EXPECT_GT(b.second, box.bottom - 8);
  EXPECT_EQ(m.second - m.first, t.second - t.first) << "the same lines, moved";
  EXPECT_LT(s.second - s.first, line.cy) << "one line";

  // Index 1 is the over style, the second text element of "lines"; MeasureText wraps within the
  // 90-pixel box width.
  auto* style = static_cast<duTextStyle*>(Group(u"lines")->GetStyleByIndex(1));
  const SIZE measured = style->MeasureText(&box, text);
  EXPECT_GE(measured.cy, 3 * line.cy);
  EXPECT_LE(measured.cx, box.right - box.left);
  // Index 3 is the checked style, whose single line measures one line height.
  auto* oneLine = static_cast<duTextStyle*>(Group(u"lines")->GetStyleByIndex(3));
  EXPECT_EQ(oneLine->MeasureText(&box, text).cy, line.cy);
}

}  // namespace

namespace {

// Images from the skin folder, loaded per window and on first draw.
class WindowImageTest : public EngineTest {
 protected:
  // The PNG files are made with an external convert command before the skin is written; a nonzero
  // exit status fails the setup.
  void SetUp() override {
    EngineTest::SetUp();
    // Each entry is a file name and a colour separated by the first colon.
    for (const char* entry : {"red:#ff0000", "blue:#0000ff", "late:#00ff00"}) {
      std::string s(entry);
      std::string name = s.substr(0, s.find(':'));
      std::string colour = s.substr(s.find(':') + 1);
      ASSERT_EQ(std::system(("convert -size 4x4 xc:'" + colour + "' PNG32:" + skin_.Folder() + name + ".png").c_str()),
                0);
    }
    // "gone" names a file that is never created; window "two" uses red through style r and blue
    // through style b and its icon.
    skin_.WriteConfig(SkinXml(
        "<dsimage><image name=\"red\" value=\"red.png\"/><image name=\"blue\" value=\"blue.png\"/>"
        "<image name=\"late\" value=\"late.png\"/><image name=\"gone\" value=\"gone.png\"/></dsimage>"
        "<dsstyle><style name=\"r\"><image state=\"all\" picfile=\"red\" paintmode=\"stretch\"/></style>"
        "<style name=\"b\"><image state=\"all\" picfile=\"blue\" paintmode=\"stretch\"/></style>"
        "<style name=\"l\"><image state=\"all\" picfile=\"late\" paintmode=\"stretch\"/></style>"
        "<style name=\"g\"><image state=\"all\" picfile=\"gone\" paintmode=\"stretch\"/></style></dsstyle>",
        "<t type=\"duwindow\"/>",
        "<duwindow name=\"one\" width=\"20\" height=\"20\"><panel name=\"p\" style=\"r\" width=\"20\" "
        "height=\"20\"/></duwindow>"
        "<duwindow name=\"two\" width=\"20\" height=\"20\"><panel name=\"p\" style=\"r\" width=\"20\" height=\"20\"/>"
        "<panel name=\"q\" style=\"b\" icon=\"blue\"/></duwindow>"));
    ASSERT_NE(Open(skin_.Folder16()), nullptr);
  }
  duImage* Image(const char16_t* name) {
    return static_cast<duImage*>(duGetResManager()->duGetResObj(name, DU_RES_IMAGE));
  }
  TempSkin skin_;
};

// An image is decoded when a window that uses it is attached and released when the last such
// window is deleted: red lives through both windows, blue only through the second.
TEST_F(WindowImageTest, ImagesLiveWhileAWindowUsesThem) {
  EXPECT_EQ(Image(u"red"), nullptr);  // deferred: nothing decoded at open
  HWND first = nullptr, second = nullptr;
  ASSERT_NE(Attach(u"one", &first), nullptr);
  ASSERT_NE(Image(u"red"), nullptr);
  EXPECT_EQ(Image(u"red")->GetWidth(), 4);
  EXPECT_EQ(Image(u"blue"), nullptr);
  ASSERT_NE(Attach(u"two", &second), nullptr);
  ASSERT_NE(Image(u"blue"), nullptr);
  duWindowManager* m = duWindowManager::Instance();
  m->duDeleteWindow(second);
  EXPECT_EQ(Image(u"blue"), nullptr);  // only the second window used it
  EXPECT_NE(Image(u"red"), nullptr);
  m->duDeleteWindow(first);
  EXPECT_EQ(Image(u"red"), nullptr);
}

TEST_F(WindowImageTest, AStyleSwitchedInLaterDrawsItsImage) {
  duWindow* w = Attach(u"one");
  ASSERT_NE(w, nullptr);
  // Plugin p starts with style r, so the late image has not been loaded before the style is
  // switched.
  duPlugin* p = w->GetPluginByName(u"p");
  EXPECT_EQ(Image(u"late"), nullptr);
  p->style(u"l");
  MemoryCanvas canvas(20, 20);
  RECT area{0, 0, 20, 20};
  // Drawing with the new style is what loads late.png and paints the panel green.
  w->DrawPlugins(canvas.dc(), &area, canvas.bits());
  EXPECT_EQ(canvas.At(10, 10), RGB(0, 255, 0));
  EXPECT_NE(Image(u"late"), nullptr);
  // A missing file leaves an image of size 0 that draws nothing.
  p->style(u"g");
  MemoryCanvas blank(20, 20);
  w->DrawPlugins(blank.dc(), &area, blank.bits());
  EXPECT_EQ(blank.At(10, 10), RGB(255, 255, 255));
  ASSERT_NE(Image(u"gone"), nullptr);
  EXPECT_EQ(Image(u"gone")->GetWidth(), 0);
}

TEST_F(WindowImageTest, RecolouringShiftsHueInRealChannelOrder) {
  ASSERT_NE(Attach(u"one"), nullptr);
  duImage* red = Image(u"red");
  ASSERT_NE(red, nullptr);
  // The image is marked for recolouring so that AdjustSkinColor changes its pixels.
  red->colorize(1);
  duWindowManager* m = duWindowManager::Instance();
  // Reads the first pixel from its blue, green, red bytes back into an RGB value.
  auto pixel = [&] {
    const unsigned char* px = red->Picture()->Row(0);
    return RGB(px[2], px[1], px[0]);
  };
  ASSERT_EQ(m->AdjustSkinColor(85, 0, 0, 0), 1);  // a third of the circle: red becomes green
  EXPECT_GT(GetGValue(pixel()), 200);
  EXPECT_LT(GetRValue(pixel()), 40);
  EXPECT_LT(GetBValue(pixel()), 40);
  ASSERT_EQ(m->AdjustSkinColor(0, 0, 0, 0), 1);  // each recolouring starts from the file
  EXPECT_GE(GetRValue(pixel()), 253);
  EXPECT_LE(GetGValue(pixel()), 2);
  EXPECT_LE(GetBValue(pixel()), 2);
}

}  // namespace

namespace {

// The halfroundrect keyword with radii of 10 rounds the top corners only; the inclusive
// coordinates 0..99 and 0..49 give a box of 100 x 50.
TEST(RegionResource, HalfRoundRectCurvesOnlyTheTopCorners) {
  duResManager res;
  std::unique_ptr<duRgn, duResBaseDeleter> rgn(static_cast<duRgn*>(res.duCreateResObj(u"r", DU_RES_RGN)));
  ASSERT_NE(rgn, nullptr);
  EXPECT_EQ(rgn->GetHRgn(0, 0, 99, 49), nullptr);  // no type yet: no region
  rgn->type(u"halfroundrect");
  rgn->roundx(10);
  rgn->roundy(10);
  HRGN region = rgn->GetHRgn(0, 0, 99, 49);
  ASSERT_NE(region, nullptr);
  RECT box{};
  GetRgnBox(region, &box);
  EXPECT_EQ(box.right - box.left, 100);
  EXPECT_EQ(box.bottom - box.top, 50);
  EXPECT_FALSE(PtInRegion(region, 0, 0));
  EXPECT_FALSE(PtInRegion(region, 99, 0));
  EXPECT_TRUE(PtInRegion(region, 0, 49));
  EXPECT_TRUE(PtInRegion(region, 99, 49));
  EXPECT_TRUE(PtInRegion(region, 50, 0));
  // Each call builds a new region rather than handing back the previous one.
  EXPECT_EQ(rgn->GetHRgn(0, 0, 10, 10) != region, true);
  rgn->type(u"HalfRoundRect");  // keywords are exact: the last region comes back
  HRGN last = rgn->GetHRgn(0, 0, 5, 5);
  EXPECT_NE(last, nullptr);
  DeleteObject(region);
  DeleteObject(last);
}

}  // namespace

namespace {

TEST_F(StyleTest, GrayDrawingTurnsColoursToTheirGreyValue) {
  // Red's grey value weighs its channel by 306 / 1024.
  const int redGrey = (306 * 255) >> 10;  // 76
  MemoryCanvas canvas(100, 20);
  POINT o{0, 0};
  RECT r{0, 0, 100, 20};
  DrawStyleGroupGray(Group(u"states"), canvas.dc(), &o, canvas.bits(), &r, DU_STATE_NORMAL, nullptr);
  EXPECT_EQ(canvas.At(50, 10), RGB(redGrey, redGrey, redGrey));
  // The grey drawing leaves the image count at three: nothing is added to the resource manager.
  EXPECT_EQ(res_->duGetResObjCount(DU_RES_IMAGE), 3);  // the grey copy was only borrowed
  Group(u"states")->Draw(canvas.dc(), &o, canvas.bits(), &r, DU_STATE_NORMAL, nullptr);
  EXPECT_EQ(canvas.At(50, 10), RGB(255, 0, 0));  // the style points at its own picture again
  MemoryCanvas box(100, 20);
  DrawStyleGroupGray(Group(u"box"), box.dc(), &o, box.bits(), &r, DU_STATE_ALL, nullptr);
  // Yellow adds the red and green weights: (907 * 255) >> 10 = 225.
  const int yellowGrey = ((306 + 601) * 255) >> 10;
  EXPECT_EQ(box.At(50, 10), RGB(yellowGrey, yellowGrey, yellowGrey));
  EXPECT_EQ(box.At(0, 0), RGB(redGrey, redGrey, redGrey));
  Group(u"box")->Draw(box.dc(), &o, box.bits(), &r, DU_STATE_NORMAL, nullptr);
  EXPECT_EQ(box.At(50, 10), RGB(255, 255, 0));  // brush and pen rebuilt from the real colours
  MemoryCanvas none(100, 20);
  // A state with no style draws nothing in grey drawing either.
  DrawStyleGroupGray(Group(u"states"), none.dc(), &o, none.bits(), &r, DU_STATE_CHECKED, nullptr);
  EXPECT_EQ(none.At(50, 10), RGB(255, 255, 255));
}

}  // namespace

namespace {

// A new font defaults to height 12 and weight 400; names are unique within a type, and index order
// is by name, so a comes first although it was added after b.
TEST(ResourceManager, NamesAreUniquePerTypeAndOrdered) {
  duResManager res;
  auto* b = static_cast<duFont*>(res.duCreateResObj(u"b", DU_RES_FONT));
  auto* a = static_cast<duFont*>(res.duCreateResObj(u"a", DU_RES_FONT));
  auto* again = static_cast<duFont*>(res.duCreateResObj(u"a", DU_RES_FONT));
  ASSERT_TRUE(a && b && again);
  EXPECT_EQ(b->height(), 12);
  EXPECT_EQ(b->weight(), 400);
  EXPECT_EQ(res.duAddResObj(b), 1);
  EXPECT_EQ(res.duAddResObj(a), 1);
  EXPECT_EQ(res.duAddResObj(again), 0);  // the caller keeps the rejected object
  again->Destroy();
  EXPECT_EQ(res.duAddResObj(nullptr), 0);
  EXPECT_EQ(res.duGetResObjByIndex(0, DU_RES_FONT), a);
  EXPECT_EQ(res.duGetResObjByIndex(2, DU_RES_FONT), nullptr);
  EXPECT_EQ(res.duGetResObjCount(DU_RES_FONT), 2);
  // 6 is not a resource type: it has no objects and creates nothing, as an empty name creates
  // nothing.
  EXPECT_EQ(res.duGetResObjCount(6), 0);
  EXPECT_EQ(res.duGetResObj(u"a", DU_RES_IMAGE), nullptr);
  EXPECT_EQ(res.duGetResObj(u"", DU_RES_FONT), nullptr);
  EXPECT_EQ(res.duCreateResObj(u"x", 6), nullptr);
  EXPECT_EQ(res.duCreateResObj(u"", DU_RES_FONT), nullptr);
  EXPECT_NE(a->CreateFont(), nullptr);
  // The first delete answers 1 and the second finds nothing and answers 0.
  EXPECT_EQ(res.duDeleteResObj(u"a", DU_RES_FONT), 1);
  EXPECT_EQ(res.duDeleteResObj(u"a", DU_RES_FONT), 0);
  std::unique_ptr<duStyleBase, duStyleDeleter> style(res.duCreateStyle(DU_STYLE_RECT));
  EXPECT_EQ(style->GetType(), DU_STYLE_RECT);
  // 4 is not a style type, so no style is created.
  EXPECT_EQ(res.duCreateStyle(4), nullptr);
}

// Font attributes come from the skin's dsfont element; the style group is then edited directly.
TEST_F(StyleTest, FontsLoadFromTheThemeAndGroupsEditTheirStyles) {
  auto* font = static_cast<duFont*>(res_->duGetResObj(u"f", DU_RES_FONT));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->height(), 14);
  EXPECT_EQ(font->weight(), 0);  // a missing integer attribute reads as 0
  EXPECT_EQ(std::u16string(font->font()), u"DejaVu Sans");
  EXPECT_NE(font->hFont(), nullptr);
  duStyleGroup* group = Group(u"states");
  int count = group->GetStyleCount();
  duStyleBase* added = group->CreateStyle(DU_STYLE_TEXT);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(group->GetStyleCount(), count + 1);
  // An unknown style type adds nothing.
  EXPECT_EQ(group->CreateStyle(9), nullptr);
  EXPECT_EQ(group->RemoveStyle(added), 1);
  // After the removal, index count is past the end again, so nothing is removed.
  EXPECT_EQ(group->RemoveStyleAt(count), 0);
  EXPECT_EQ(group->GetStyleByIndex(-1), nullptr);
}

}  // namespace
