// The splitter: drags with their limits, the outline, refitting on release,
// docking on resize with pixel and percent anchors, sizes that never reach
// zero, and panes that are removed while the bar lives.
#include "ControlFixture.h"
#include "platform/gfx/Image.h"

namespace {

using platform::MessageClock;

class SplitterTest : public ControlTest {
 protected:
  // First 0..100, bar 100..104, second 104..300 in a 300-pixel parent,
  // minimums 20 and 30 (or the vertical twin).
  duWindow* BuildPanes(bool vertical = false, const std::string& firstWidth = "width=\"100\"") {
    if (vertical)
      return Build(
          "<static name=\"P\" left=\"0\" top=\"0\" width=\"100\" height=\"200\">"
          "  <static name=\"a\" left=\"0\" top=\"0\" width=\"100\" height=\"60\"/>"
          "  <splitter name=\"s\" vert=\"true\" firstpluginname=\"a\" secondpluginname=\"b\""
          "            firstminpixel=\"20\" secondminpixel=\"30\" left=\"0\" top=\"60\" width=\"100\""
          "            height=\"4\"/>"
          "  <static name=\"b\" left=\"0\" top=\"64\" width=\"100\" height=\"136\"/>"
          "</static>");
    return Build(
        "<static name=\"P\" left=\"0\" top=\"0\" width=\"300\" height=\"100\">"
        "  <static name=\"a\" left=\"0\" top=\"0\" height=\"100\" " +
        firstWidth +
        "/>"
        "  <splitter name=\"s\" firstpluginname=\"a\" secondpluginname=\"b\" firstminpixel=\"20\""
        "            secondminpixel=\"30\" left=\"100\" top=\"0\" width=\"4\" height=\"100\"/>"
        "  <static name=\"b\" left=\"104\" top=\"0\" width=\"196\" height=\"100\"/>"
        "</static>");
  }
  std::string Spans(bool vertical = false) {
    std::string out;
    for (const char16_t* n : {u"a", u"s", u"b"}) {
      RECT r{};
      Get(n)->GetRect(&r);
      if (!out.empty()) out += " ";
      out += vertical ? std::to_string(r.top) + ".." + std::to_string(r.bottom)
                      : std::to_string(r.left) + ".." + std::to_string(r.right);
    }
    return out;
  }
  void Drag(int fromX, int fromY, int toX, int toY) {
    MessageClock::Advance(1000);
    Press(fromX, fromY);
    MoveTo(toX, toY);
    Release();
  }
};

struct DragCase {
  const char* name;
  int from, to;
  const char* spans;  // first, bar, second
};

TEST_F(SplitterTest, DragTable) {
  const DragCase cases[] = {
      {"to the first minimum", 102, 10, "0..20 20..24 24..300"},
      {"to the second minimum", 102, 290, "0..266 266..270 270..300"},
      {"within the limits", 102, 150, "0..148 148..152 152..300"},
      {"back and forth", 102, 101, "0..99 99..103 103..300"},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(BuildPanes(), nullptr);
    Drag(c.from, 50, c.to, 50);
    EXPECT_EQ(Spans(), c.spans);
    // Normal again, shown focused: the press gave it the focus.
    EXPECT_EQ(Get(u"s")->state(), DU_STATE_FOCUS);
    TearDown();
    SetUp();
  }
}

TEST_F(SplitterTest, VerticalDragUsesTheRows) {
  ASSERT_NE(BuildPanes(true), nullptr);
  Drag(50, 62, 50, 5);
  EXPECT_EQ(Spans(true), "0..20 20..24 24..200");
  Drag(50, 22, 50, 199);
  EXPECT_EQ(Spans(true), "0..166 166..170 170..200");
}

// The outline is the bar's size, stops at the limits and inverts what lies
// under it; the release repaints it away.
TEST_F(SplitterTest, OutlineFollowsWithinTheLimits) {
  ASSERT_NE(BuildPanes(), nullptr);
  auto* s = C<duSplitter>(u"s");
  platform::Image before;
  ASSERT_TRUE(platform::SnapshotWindow(host_, &before));
  MessageClock::Advance(1000);
  Press(102, 50);
  MoveTo(5, 50);
  RECT o = s->DragOutline();
  EXPECT_EQ(o.left, 20);
  EXPECT_EQ(o.right, 24);
  EXPECT_EQ(o.top, 0);
  EXPECT_EQ(o.bottom, 100);
  platform::Image during;
  ASSERT_TRUE(platform::SnapshotWindow(host_, &during));
  int inverted = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 20; x < 24; ++x) inverted += (before.Row(y)[x] & 0xFFFFFF) == (~during.Row(y)[x] & 0xFFFFFF);
  EXPECT_EQ(inverted, 200) << "half the outline's pixels, in a checkerboard";
  EXPECT_EQ((before.Row(50)[30] ^ during.Row(50)[30]) & 0xFFFFFF, 0u) << "nothing outside it";
  MoveTo(200, 50);
  o = s->DragOutline();
  EXPECT_EQ(o.left, 198);
  MoveTo(295, 50);
  o = s->DragOutline();
  EXPECT_EQ(o.left, 266);
  Release();
  EXPECT_TRUE(IsRectEmpty(&(o = s->DragOutline())));
  PumpMessages();
  platform::Image after;
  ASSERT_TRUE(platform::SnapshotWindow(host_, &after));
  EXPECT_EQ(after.Row(50)[21] & 0xFFFFFF, before.Row(50)[21] & 0xFFFFFF);
}

TEST_F(SplitterTest, ClickClosesGapsAndKeepsTheSecondsRightEdge) {
  ASSERT_NE(Build("<static name=\"P\" left=\"0\" top=\"0\" width=\"300\" height=\"100\">"
                  "  <static name=\"a\" left=\"0\" top=\"0\" width=\"90\" height=\"100\"/>"
                  "  <splitter name=\"s\" firstpluginname=\"a\" secondpluginname=\"b\" left=\"100\" top=\"0\""
                  "            width=\"4\" height=\"100\"/>"
                  "  <static name=\"b\" left=\"110\" top=\"0\" width=\"190\" height=\"100\"/>"
                  "</static>"),
            nullptr);
  // The first layout docked the bar to the second plugin; click where it is.
  const int at = Get(u"s")->left() + 2;
  Drag(at, 50, at, 50);
  EXPECT_EQ(Spans(), "0..90 90..94 94..300");
}

struct DockCase {
  const char* name;
  const char* first;  // attributes of the first plugin
  const char* spans;  // after the window grew from 200 to 250 (or 300)
  int grownTo;
};

// The bar comes first in the parent's order here, so the first plugin is
// resized after the bar has written its size, in the same pass.
TEST_F(SplitterTest, DockedToTheSecondOnResize) {
  const DockCase cases[] = {
      {"first in pixels", "width=\"100\"", "0..150 150..154 154..250", 250},
      {"first in percent", "horzanchor=\"1\" width=\"50%\"", "0..99 200..204 204..300", 300},
  };
  for (const DockCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(Build("<static name=\"P\" left=\"0\" top=\"0\" right=\"0\" horzanchor=\"2\" height=\"100\">"
                    "  <splitter name=\"s\" firstpluginname=\"a\" secondpluginname=\"b\" left=\"100\" top=\"0\""
                    "            width=\"4\" height=\"100\"/>"
                    "  <static name=\"a\" left=\"0\" top=\"0\" height=\"100\" " +
                        std::string(c.first) +
                        "/>"
                        "  <static name=\"b\" left=\"-96\" top=\"0\" width=\"96\" height=\"100\"/>"
                        "</static>",
                    "", 200),
              nullptr);
    ASSERT_EQ(Spans(), "0..100 100..104 104..200");
    SetWindowPos(host_, nullptr, 0, 0, c.grownTo, 200, SWP_NOMOVE | SWP_NOZORDER);
    PumpMessages();
    EXPECT_EQ(Spans(), c.spans);
    TearDown();
    SetUp();
  }
}

// A move or a resize that would squeeze a plugin below one pixel writes one
// pixel: a plugin of zero width could never be dragged back.
TEST_F(SplitterTest, NeverWritesZeroOrNegativeSizes) {
  ASSERT_NE(BuildPanes(), nullptr);
  auto* s = C<duSplitter>(u"s");
  s->MoveHorz(150);
  EXPECT_EQ(Get(u"a")->pos_width(), 1);
  EXPECT_EQ(Spans(), "0..1 1..5 5..300");
  s->MoveHorz(-400);
  EXPECT_GE(Get(u"b")->pos_width(), 1);
  EXPECT_GE(Get(u"b")->width(), 1);
  // Percent anchors keep at least one percent.
  TearDown();
  SetUp();
  ASSERT_NE(BuildPanes(false, "horzanchor=\"1\" width=\"10%\""), nullptr);
  ASSERT_EQ(Get(u"a")->width(), 30);
  C<duSplitter>(u"s")->MoveHorz(99);
  EXPECT_EQ(Get(u"a")->pos_width(), 1);
}

TEST_F(SplitterTest, InertWithoutBothPlugins) {
  ASSERT_NE(Build("<static name=\"P\" left=\"0\" top=\"0\" width=\"300\" height=\"100\">"
                  "  <static name=\"a\" left=\"0\" top=\"0\" width=\"100\" height=\"100\"/>"
                  "  <splitter name=\"s\" firstpluginname=\"a\" secondpluginname=\"nobody\" left=\"100\""
                  "            top=\"0\" width=\"4\" height=\"100\"/>"
                  "</static>"),
            nullptr);
  Drag(102, 50, 10, 50);
  EXPECT_EQ(Get(u"a")->width(), 100);
  EXPECT_EQ(Get(u"s")->left(), 100);
  EXPECT_EQ(window_->GetCapturePlugin(), nullptr);
}

// The panes are held by handle: removing one makes the bar inert instead of
// leaving it a pointer to a freed plugin (AddressSanitizer would see it).
TEST_F(SplitterTest, RemovedPaneMakesTheBarInert) {
  ASSERT_NE(BuildPanes(), nullptr);
  window_->RemovePlugin(u"b");
  EXPECT_EQ(C<duSplitter>(u"s")->secondplugin(), nullptr);
  Drag(102, 50, 150, 50);
  C<duSplitter>(u"s")->MoveHorz(10);
  Get(u"P")->Resize(nullptr);
  EXPECT_EQ(Get(u"a")->width(), 100);
  EXPECT_EQ(Get(u"s")->left(), 100);
}

}  // namespace

namespace {

// A column as a window lays one out: a list above, a group below it (a
// strip on top of a view that fills the rest), a box at the foot, a bar
// between each. The group's children move with it when a bar moves.
class SplitterColumnTest : public SplitterTest {
 protected:
  duWindow* BuildColumn() {
    return Build(
        "<static name=\"list\" left=\"0\" top=\"0\" width=\"100\" height=\"60\"/>"
        "<splitter name=\"s1\" vert=\"true\" dockfirst=\"true\" firstpluginname=\"list\" secondpluginname=\"area\""
        "          firstminpixel=\"20\" secondminpixel=\"40\" left=\"0\" top=\"60\" width=\"100\" height=\"4\"/>"
        "<static name=\"area\" left=\"0\" top=\"64\" width=\"100\" bottom=\"44\" vertanchor=\"2\">"
        "  <static name=\"strip\" left=\"0\" top=\"0\" width=\"100\" height=\"10\"/>"
        "  <static name=\"view\" left=\"0\" top=\"10\" width=\"100\" bottom=\"0\" vertanchor=\"2\"/>"
        "</static>"
        "<splitter name=\"s2\" vert=\"true\" firstpluginname=\"area\" secondpluginname=\"input\""
        "          firstminpixel=\"40\" secondminpixel=\"20\" left=\"0\" top=\"-44\" width=\"100\" height=\"4\"/>"
        "<static name=\"input\" left=\"0\" top=\"-40\" width=\"100\" height=\"40\"/>");
  }
  std::string Rows() {
    std::string out;
    for (const char16_t* n : {u"list", u"s1", u"area", u"strip", u"view", u"s2", u"input"}) {
      RECT r{};
      Get(n)->GetRect(&r);
      if (!out.empty()) out += " ";
      out += std::to_string(r.top) + ".." + std::to_string(r.bottom);
    }
    return out;
  }
};

// The upper bar shortens the list and the group moves up whole, its strip
// above its view; the lower bar lengthens the box at the foot, which keeps
// its foot; a drag past the group's least height stops there. A taller
// window then goes to the group: the list keeps its height, the box its
// own, both counted from their edges.
TEST_F(SplitterColumnTest, TheGroupsChildrenMoveWithIt) {
  ASSERT_NE(BuildColumn(), nullptr);
  ASSERT_EQ(Rows(), "0..60 60..64 64..156 64..74 74..156 156..160 160..200");
  Drag(50, 62, 50, 30);
  EXPECT_EQ(Rows(), "0..28 28..32 32..156 32..42 42..156 156..160 160..200");
  Drag(50, 158, 50, 120);
  EXPECT_EQ(Rows(), "0..28 28..32 32..118 32..42 42..118 118..122 122..200");
  Drag(50, 120, 50, 40);
  EXPECT_EQ(Rows(), "0..28 28..32 32..72 32..42 42..72 72..76 76..200");
  SetWindowPos(host_, nullptr, 0, 0, 300, 250, SWP_NOMOVE | SWP_NOZORDER);
  PumpMessages();
  EXPECT_EQ(Rows(), "0..28 28..32 32..122 32..42 42..122 122..126 126..250");
}

}  // namespace
