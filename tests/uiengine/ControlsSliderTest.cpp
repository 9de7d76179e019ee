// The slider's presses and drags with their own numbers, its position
// across resizes and setters, and the progress bar's filled part.
#include "ControlFixture.h"

namespace {

using platform::MessageClock;

class SliderTest : public ControlTest {
 protected:
  // A 200 x 20 slider at (50, 50), positions 0..10, thumb 10 x 20.
  duWindow* BuildSlider(const std::string& extra = "maxpos=\"10\"") {
    return Build("<slider name=\"s\" " + extra +
                 " thumbwidth=\"10\" thumbheight=\"20\" left=\"50\" top=\"50\""
                 "        width=\"200\" height=\"20\"/>");
  }
  duSlider* S() { return C<duSlider>(u"s"); }
};

struct PressCase {
  int x;         // from the slider's left edge
  int position;  // reported and kept
  int fill;      // width of the filled part afterwards
};

// Each case presses at 50 + x on the window, since the slider's left edge is at 50.
TEST_F(SliderTest, PressPositionsTable) {
  // The position is x / 200 × 10 + 0.5, truncated, and the fill is position × 20. For example, x =
  // 57 gives 2.85 + 0.5 = 3.35, so position 3 and fill 60; x = 10 gives exactly 1.0, so position
  // 1.
  const PressCase cases[] = {
      {57, 3, 60},                // 57 / 200 x 10 + 0.5 = 3.35
      {49, 2, 40},                // 2.95
      {0, 0, 0},      {5, 0, 0},  // 0.25
      {10, 1, 20},                // exactly a half goes up
      {199, 10, 200},
  };
  ASSERT_NE(BuildSlider(), nullptr);
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.x);
    Notices().clear();
    // Spacing the presses 1000 apart on the clock keeps consecutive cases from being taken as a
    // double click.
    MessageClock::Advance(1000);
    // Off the thumb first, so the press jumps there without a drag.
    S()->pos(c.x < 100 ? 10 : 0);
    Click(50 + c.x, 60);
    EXPECT_EQ(S()->pos(), c.position);
    EXPECT_EQ(S()->ForeRect().right, c.fill);
    // Each press reports exactly one change, carrying the new position.
    EXPECT_EQ(Events(), std::vector<std::string>{"s:1:" + std::to_string(c.position)});
    for (const Notice& n : Notices())
      if (n.code == DU_EVENT_SLIDERCHANGED) {
        EXPECT_EQ(n.second, 10) << "the second argument is maxpos";
      }
  }
}

TEST_F(SliderTest, ThumbStaysInsideAndPutsSnap) {
  ASSERT_NE(BuildSlider(), nullptr);
  S()->pos(0);
  // The thumb's left edge is position × (200 − 10) / 10, so position 0 gives 0, 10 gives 190 and 5
  // gives 95.
  EXPECT_EQ(S()->ThumbRect().left, 0);
  EXPECT_EQ(S()->ThumbRect().right, 10);
  S()->pos(10);
  EXPECT_EQ(S()->ThumbRect().left, 190);
  EXPECT_EQ(S()->ThumbRect().right, 200);
  EXPECT_EQ(S()->ForeRect().right, 200);
  S()->pos(5);
  EXPECT_EQ(S()->ThumbRect().left, 95);
  // Above maxpos: nothing changes.
  S()->pos(11);
  EXPECT_EQ(S()->pos(), 5);
  // The fill is still 5 × 20 = 100, from the position kept before the rejected put.
  EXPECT_EQ(S()->ForeRect().right, 100);
  EXPECT_TRUE(Events().empty()) << "puts raise nothing";
}

TEST_F(SliderTest, DragPastTheEndKeepsReportingMaxpos) {
  ASSERT_NE(BuildSlider("maxpos=\"10\" pos=\"5\""), nullptr);
  EXPECT_EQ(S()->pos(), 5);
  MessageClock::Advance(1000);
  // Window x 150 is slider x 100, inside the thumb at 95..105, so this starts a drag instead of a
  // jump.
  Press(150, 60);  // on the thumb at 95..105 of the slider
  EXPECT_EQ(S()->ThumbState(), DU_STATE_PRESS);
  MoveTo(320, 60);
  MoveTo(330, 60);
  EXPECT_EQ(S()->pos(), 10);
  Release();
  EXPECT_EQ(S()->ThumbState(), DU_STATE_NORMAL);
  // The press reports 5 and each of the two moves reports 10, even though the second move leaves
  // the position at 10.
  EXPECT_EQ(Events(), (std::vector<std::string>{"s:1:5", "s:1:10", "s:1:10"}));
  // The release neither moved nor reported.
  Notices().clear();
  MoveTo(60, 60);
  EXPECT_EQ(S()->pos(), 10);
  EXPECT_TRUE(Events().empty());
}

TEST_F(SliderTest, ThumbLightsUnderThePointer) {
  ASSERT_NE(BuildSlider("maxpos=\"10\" pos=\"5\""), nullptr);
  MoveTo(60, 60);
  EXPECT_EQ(S()->ThumbState(), DU_STATE_NORMAL);
  MoveTo(150, 60);  // the thumb lies at 95..105 of the slider
  EXPECT_EQ(S()->ThumbState(), DU_STATE_OVER);
  MoveTo(200, 60);
  EXPECT_EQ(S()->ThumbState(), DU_STATE_NORMAL);
  MoveTo(150, 60);
  MoveTo(150, 150);  // off the slider
  EXPECT_EQ(S()->ThumbState(), DU_STATE_NORMAL);
  EXPECT_TRUE(Events().empty());
}

TEST_F(SliderTest, ResizeKeepsThePositionNotThePixels) {
  ASSERT_NE(BuildSlider("maxpos=\"10\" pos=\"3\""), nullptr);
  // Position 3 × 20 pixels per step gives 60; at 400 wide each step is 40, so the fill becomes
  // 120.
  EXPECT_EQ(S()->ForeRect().right, 60);
  Get(u"s")->pos_width(400);
  Get(u"s")->Resize(nullptr);
  EXPECT_EQ(S()->pos(), 3);
  EXPECT_EQ(S()->ForeRect().right, 120);
}

TEST_F(SliderTest, WithoutMaxposFollowsTheMouseAndReportsZero) {
  ASSERT_NE(BuildSlider("maxpos=\"0\""), nullptr);
  S()->pos(3);
  EXPECT_EQ(S()->pos(), 0);
  Click(50 + 57, 60);
  // With maxpos 0 the fill follows the pointer's pixel, 57, while the reported position stays 0.
  EXPECT_EQ(S()->ForeRect().right, 57);
  EXPECT_EQ(Events(), std::vector<std::string>{"s:1:0"});
}

TEST_F(SliderTest, VerticalRunsDown) {
  ASSERT_NE(Build("<slider name=\"s\" vert=\"true\" maxpos=\"4\" thumbwidth=\"20\" thumbheight=\"10\" left=\"50\""
                  "        top=\"10\" width=\"20\" height=\"100\"/>"),
            nullptr);
  Click(60, 10 + 60);
  EXPECT_EQ(S()->pos(), 2);  // 60 / 100 x 4 + 0.5 = 2.9
  // The fill is 2 × 100 / 4 = 50, and the thumb top is 2 × (100 − 10) / 4 = 45.
  EXPECT_EQ(S()->ForeRect().bottom, 50);
  EXPECT_EQ(S()->ThumbRect().top, 45);
  EXPECT_EQ(S()->ThumbRect().left, 0);
}

class ProgressTest : public ControlTest {};

struct FillCase {
  float position;
  int direction;
  RECT fill;
};

// The 102 × 12 bar fills inside a one-pixel border, 100 × 10 from (1, 1). Direction 0 fills from
// the left: 50 ends at 51 and 33.3 at 34. Direction 1 fills half the height, rows 6..11. Positions
// above 100 fill everything. A negative position or direction 2 gives an empty rectangle.
TEST_F(ProgressTest, FillTable) {
  const FillCase cases[] = {
      {50, 0, {1, 1, 51, 11}},   {50, 1, {1, 6, 101, 11}},   {150, 0, {1, 1, 101, 11}}, {-1, 0, {0, 0, 0, 0}},
      {100, 0, {1, 1, 101, 11}}, {33.3f, 0, {1, 1, 34, 11}}, {50, 2, {0, 0, 0, 0}},
  };
  ASSERT_NE(Build("<progress name=\"p\" left=\"0\" top=\"0\" width=\"102\" height=\"12\"/>"), nullptr);
  auto* p = C<duProgress>(u"p");
  EXPECT_EQ(p->position(), 50.0f) << "a fresh bar shows half";
  for (const FillCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " direction " + std::to_string(c.direction));
    p->position(c.position);
    p->directiontype(c.direction);
    // FillArea is given the bar's whole rectangle and returns the filled part inside it.
    const RECT f = p->FillArea(RECT{0, 0, 102, 12});
    EXPECT_TRUE(EqualRect(&f, &c.fill)) << f.left << "," << f.top << "," << f.right << "," << f.bottom;
  }
}

}  // namespace
