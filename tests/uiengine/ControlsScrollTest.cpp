// The scroll bar's moves by part, wheel and drag with their scroll codes,
// the repeat timer, its geometry at the edges of the range, and a handler
// that removes the bar during its own event.
#include "ControlFixture.h"

namespace {

using platform::MessageClock;

class ScrollTest : public ControlTest {
 protected:
  // A 16 x 116 vertical bar at (50, 20) with 8-pixel arrows: a 100-pixel
  // track. Range 100, page 20: a 20-pixel thumb at 8 + pos.
  duWindow* BuildBar(const std::string& extra = "maxpos=\"100\" page=\"20\" step=\"5\"",
                     const std::string& size = "width=\"16\" height=\"116\"") {
    return Build("<scrollbar name=\"sb\" arrowheight=\"8\" left=\"50\" top=\"20\" " + size + " " + extra + "/>");
  }
  duScroll* B() { return C<duScroll>(u"sb"); }
  // Events as "code:pos" pairs.
  std::vector<std::string> Moves() {
    std::vector<std::string> out;
    for (const Notice& n : Notices())
      if (n.code == DU_EVENT_VSCROLL || n.code == DU_EVENT_HSCROLL)
        out.push_back(std::to_string(n.first) + ":" + std::to_string(n.second));
    return out;
  }
};

struct PressCase {
  int pos;    // before the press
  int y;      // from the bar's top
  int part;   // found under the pointer
  int moved;  // pos afterwards
  int code;
};

TEST_F(ScrollTest, PressOnEachPartMovesAndReportsOnce) {
  const PressCase cases[] = {
      {0, 3, DU_SBP_UP, 0, DU_SB_LINEUP},  // already at the start: reported anyway
      {10, 3, DU_SBP_UP, 5, DU_SB_LINEUP},       {78, 112, DU_SBP_DOWN, 80, DU_SB_LINEDOWN},  // capped at maxpos - page
      {40, 20, DU_SBP_PAGEUP, 20, DU_SB_PAGEUP},                                              // pos - page
      {70, 20, DU_SBP_PAGEUP, 50, DU_SB_PAGEUP}, {40, 100, DU_SBP_PAGEDOWN, 60, DU_SB_PAGEDOWN},
      {40, 55, DU_SBP_THUMB, 40, DU_SB_NONE},
  };
  ASSERT_NE(BuildBar(), nullptr);
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.pos * 1000 + c.y);
    MoveTo(5, 5);
    B()->pos(c.pos);
    MessageClock::Advance(1000);
    Notices().clear();
    Press(58, 20 + c.y);
    EXPECT_EQ(B()->CurrentPart(), c.part);
    EXPECT_EQ(B()->pos(), c.moved);
    EXPECT_EQ(Moves(), std::vector<std::string>{std::to_string(c.code) + ":" + std::to_string(c.moved)});
    Release();
  }
}

TEST_F(ScrollTest, HeldArrowRepeatsEveryTenthUntilReleased) {
  ASSERT_NE(BuildBar(), nullptr);
  MessageClock::Advance(1000);
  Press(58, 132);  // the down arrow
  EXPECT_EQ(B()->PartState(DU_SBP_DOWN), DU_STATE_PRESS);
  for (int i = 0; i < 3; ++i) {
    MessageClock::Advance(100);
    PumpMessages();
  }
  EXPECT_EQ(B()->pos(), 20);
  // At the end the repeat goes on reporting the same place.
  B()->pos(80);
  MessageClock::Advance(100);
  PumpMessages();
  EXPECT_EQ(Moves(), (std::vector<std::string>{"2:5", "2:10", "2:15", "2:20", "2:80"}));
  Release();
  EXPECT_EQ(B()->PartState(DU_SBP_DOWN), DU_STATE_OVER);
  Notices().clear();
  MessageClock::Advance(500);
  PumpMessages();
  EXPECT_TRUE(Moves().empty()) << "the release stops the repeat";
}

TEST_F(ScrollTest, WheelStepsTable) {
  const struct {
    int pos, step, delta, moved, code;
  } cases[] = {
      {10, 3, 240, 4, DU_SB_WHEELUP},                                       // two notches back by 3
      {2, 3, 120, 0, DU_SB_WHEELUP},      {10, 3, 0, 10, DU_SB_WHEELDOWN},  // no notch: towards the user, no move
      {79, 5, -120, 80, DU_SB_WHEELDOWN}, {0, 5, -360, 15, DU_SB_WHEELDOWN},
      {10, 5, 60, 10, DU_SB_WHEELUP},  // under a notch
  };
  ASSERT_NE(BuildBar(), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delta);
    B()->pos(c.pos);
    B()->step(c.step);
    Notices().clear();
    B()->OnMouseWheel(0, c.delta, nullptr);
    EXPECT_EQ(Moves(), std::vector<std::string>{std::to_string(c.code) + ":" + std::to_string(c.moved)});
  }
}

TEST_F(ScrollTest, ThumbDragFollowsThePointerWithinTheRange) {
  ASSERT_NE(BuildBar(), nullptr);
  MessageClock::Advance(1000);
  Press(58, 30);  // thumb at 8..28 from the bar's top
  EXPECT_TRUE(B()->Dragging());
  MoveTo(58, 70);  // 40 of the 80 free pixels
  EXPECT_EQ(B()->pos(), 40);
  EXPECT_EQ(B()->PartRect(DU_SBP_THUMB).top, 48);
  MoveTo(300, 190);  // outside the bar, past the end
  EXPECT_EQ(B()->pos(), 80);
  MoveTo(58, 0);
  EXPECT_EQ(B()->pos(), 0);
  Release();
  EXPECT_FALSE(B()->Dragging());
  EXPECT_EQ(B()->PartState(DU_SBP_THUMB), DU_STATE_NORMAL);
  EXPECT_EQ(Moves(), (std::vector<std::string>{"0:0", "3:40", "3:80", "3:0"}));
}

TEST_F(ScrollTest, HorizontalBarReportsHScroll) {
  ASSERT_NE(BuildBar("maxpos=\"100\" page=\"20\" step=\"5\" vert=\"false\"", "width=\"116\" height=\"16\""), nullptr);
  EXPECT_EQ(B()->PartRect(DU_SBP_DOWN).left, 108);
  Click(50 + 112, 28);
  EXPECT_EQ(Events(), std::vector<std::string>{"sb:2:2"}) << "HScroll, one step forward";
  EXPECT_EQ(B()->pos(), 5);
}

// Geometry at the edges: none of these divides by nothing or leaves the bar.
TEST_F(ScrollTest, GeometryAtTheEdgesOfTheRange) {
  const struct {
    const char* attrs;
    const char* size;
    int thumbTop, thumbBottom;
  } cases[] = {
      {"maxpos=\"100\" page=\"20\" pos=\"80\"", "width=\"16\" height=\"116\"", 88, 108},
      {"maxpos=\"100\" page=\"20\" pos=\"40\"", "width=\"16\" height=\"116\"", 48, 68},
      {"maxpos=\"50\" page=\"50\" pos=\"0\"", "width=\"16\" height=\"116\"", 8, 108},  // everything fits
      {"maxpos=\"10\" page=\"50\" pos=\"0\"", "width=\"16\" height=\"116\"", 8, 108},  // page beyond range
      {"maxpos=\"100\" page=\"20\" pos=\"10\"", "width=\"16\" height=\"10\"", 8, 8},   // shorter than its arrows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs + std::string(" ") + c.size);
    ASSERT_NE(BuildBar(c.attrs, c.size), nullptr);
    EXPECT_EQ(B()->PartRect(DU_SBP_THUMB).top, c.thumbTop);
    EXPECT_EQ(B()->PartRect(DU_SBP_THUMB).bottom, c.thumbBottom);
    const int pos = B()->pos();
    // A drag with no room to move keeps the position.
    MessageClock::Advance(1000);
    Press(58, 20 + (c.thumbTop + c.thumbBottom) / 2);
    MoveTo(58, 90);
    Release();
    if (B()->maxpos() <= B()->page()) {
      EXPECT_EQ(B()->pos(), pos);
    }
    EXPECT_GE(B()->pos(), 0);
    Notices().clear();
    B()->OnMouseWheel(0, -120, nullptr);
    EXPECT_GE(B()->pos(), 0) << "a page beyond the range never scrolls below 0";
  }
}

TEST_F(ScrollTest, PutsIgnoreNegativesAndNeitherClampNorReport) {
  ASSERT_NE(BuildBar(), nullptr);
  B()->pos(95);  // beyond maxpos - page: kept as given
  EXPECT_EQ(B()->pos(), 95);
  for (int v : {-1, -100}) {
    B()->pos(v)->maxpos(v)->page(v)->arrowheight(v)->step(v);
  }
  EXPECT_EQ(B()->pos(), 95);
  EXPECT_EQ(B()->maxpos(), 100);
  EXPECT_EQ(B()->page(), 20);
  EXPECT_EQ(B()->arrowheight(), 8);
  EXPECT_EQ(B()->step(), 5);
  EXPECT_TRUE(Moves().empty());
}

TEST_F(ScrollTest, HandlerRemovingTheBarDuringItsEvent) {
  for (const char* how : {"press", "repeat", "drag"}) {
    SCOPED_TRACE(how);
    ASSERT_NE(BuildBar(), nullptr);
    MessageClock::Advance(1000);
    const std::string mode = how;
    int seen = 0;
    OnNotice() = [&](const Notice& n) {
      if (n.senderName != u"sb" || n.code >= 0xF00) return;
      ++seen;
      if (mode == "press" || (mode == "repeat" && seen == 2) || (mode == "drag" && n.first == DU_SB_THUMB))
        window_->RemovePlugin(u"sb");
    };
    Press(58, mode == "drag" ? 30 : 132);
    MessageClock::Advance(100);
    PumpMessages();
    MoveTo(58, 70);
    Release();
    MessageClock::Advance(300);
    PumpMessages();
    OnNotice() = nullptr;
    EXPECT_EQ(Get(u"sb"), nullptr);
    EXPECT_EQ(seen, mode == "press" ? 1 : 2);
  }
}

}  // namespace
