// Layout containers and panels: the seven arrangements with their own
// numbers, re-arranging when a child is shown or hidden, the group panel's
// collapse and expand, and the panel node's items.
#include "ControlFixture.h"

namespace {

using platform::MessageClock;

// Children are built inside a layout named "L", and their rectangles are read back relative to it.
class LayoutTest : public ControlTest {
 protected:
  // Rectangles of the named children relative to the layout, "l,t,r,b" each.
  std::string Relative(std::initializer_list<const char16_t*> names) {
    // Subtracting L's top-left corner makes the expected strings independent of where the layout
    // sits. In the table, L is at (10, 10).
    RECT l{};
    Get(u"L")->GetRect(&l);
    std::string out;
    for (const char16_t* n : names) {
      RECT r{};
      Get(n)->GetRect(&r);
      if (!out.empty()) out += " ";
      out += std::to_string(r.left - l.left) + "," + std::to_string(r.top - l.top) + "," +
             std::to_string(r.right - l.left) + "," + std::to_string(r.bottom - l.top);
    }
    return out;
  }
};

// Each case describes one arrangement: the layout's attributes, its children's sizes and the
// expected relative rectangles.
struct LayoutCase {
  const char* name;
  const char* layout;    // attributes of the 100 x 60 layout
  const char* children;  // "w h" pairs
  const char* expected;  // relative rectangles
};

TEST_F(LayoutTest, ArrangementsTable) {
  // Worked examples from the table follow. "Row from the right" puts b at 100-4-20 = 76 and a at
  // 76-2-10 = 64. "Equal widths" ignores the 5 pixel widths and splits 100 into 34, 33 and 33.
  // "Wrapping rows" cannot fit the third child on the first row, because 90+40 exceeds 100. That
  // row is 20 high (its tallest child), so the next row starts at 3+20+5 = 28, and the 90 wide
  // fourth child starts a row at 28+10+5 = 43.
  const LayoutCase cases[] = {
      {"row", "type=\"1\" startx=\"5\" xspace=\"3\"", "10 10,20 10", "5,0,15,10 18,0,38,10"},
      {"row from the right", "type=\"2\" startx=\"4\" xspace=\"2\"", "10 10,20 10", "64,0,74,10 76,0,96,10"},
      {"column", "type=\"3\" starty=\"5\" yspace=\"3\"", "10 10,10 20", "0,5,10,15 0,18,10,38"},
      {"column from the bottom", "type=\"4\"", "10 10,10 20", "0,30,10,40 0,40,10,60"},
      {"equal widths", "type=\"5\"", "5 10,5 10,5 10", "0,0,34,10 34,0,67,10 67,0,100,10"},
      {"equal heights", "type=\"6\" starty=\"1\" yspace=\"2\"", "10 5,10 5,10 5", "0,1,10,20 0,22,10,40 0,42,10,60"},
      {"wrapping rows", "type=\"7\" startx=\"2\" starty=\"3\" xspace=\"4\" yspace=\"5\"", "40 10,40 20,40 10,90 10",
       "2,3,42,13 46,3,86,23 2,28,42,38 2,43,92,53"},
      {"wrapping, first child too wide", "type=\"7\" startx=\"2\" starty=\"3\" xspace=\"4\" yspace=\"5\"",
       "120 10,40 10", "2,3,122,13 2,18,42,28"},
      {"no arrangement", "type=\"0\" startx=\"5\"", "10 10,20 10", "0,0,10,10 0,0,20,10"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string children;
    std::vector<std::u16string> names;
    std::string sizes = c.children;
    size_t at = 0;
    // The loop splits "w h,w h" at commas and builds statics c0, c1 and so on in order. It stops
    // at the pair with no comma after it.
    for (int i = 0; at <= sizes.size(); ++i) {
      size_t comma = sizes.find(',', at);
      std::string pair = sizes.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      std::string w = pair.substr(0, pair.find(' ')), h = pair.substr(pair.find(' ') + 1);
      // A name is a single digit after "c", so u'0' + i gives distinct names only for up to ten
      // children.
      names.push_back(u"c" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
      children += "<static name=\"c" + std::to_string(i) + "\" width=\"" + w + "\" height=\"" + h + "\"/>";
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    ASSERT_NE(Build("<layout name=\"L\" left=\"10\" top=\"10\" width=\"100\" height=\"60\" " + std::string(c.layout) +
                    ">" + children + "</layout>"),
              nullptr);
    std::string got;
    // Relative is called once per name, and the results are joined with spaces in the same format
    // as expected.
    for (const auto& n : names) got += (got.empty() ? "" : " ") + Relative({n.c_str()});
    EXPECT_EQ(got, c.expected);
    // Tearing down and setting up again gives each case a fresh window, so the same names c0, c1
    // and so on can be built again.
    TearDown();
    SetUp();
  }
}

TEST_F(LayoutTest, HidingAChildRearrangesAtOnce) {
  ASSERT_NE(Build("<layout name=\"L\" type=\"1\" startx=\"5\" xspace=\"3\" left=\"10\" top=\"10\" width=\"100\""
                  "        height=\"60\">"
                  "  <static name=\"a\" width=\"10\" height=\"10\"/><static name=\"b\" width=\"20\" height=\"10\"/>"
                  "</layout>"
                  "<layout name=\"Z\" type=\"0\" left=\"10\" top=\"100\" width=\"100\" height=\"60\">"
                  "  <static name=\"x\" left=\"3\" width=\"10\" height=\"10\"/>"
                  "  <static name=\"y\" left=\"40\" width=\"20\" height=\"10\"/>"
                  "</layout>"),
            nullptr);
  EXPECT_EQ(Relative({u"a", u"b"}), "5,0,15,10 18,0,38,10");
  Get(u"a")->visible(FALSE);
  // With a hidden, b moves back to startx: 5..25.
  EXPECT_EQ(Relative({u"b"}), "5,0,25,10");
  Get(u"a")->visible(TRUE);
  EXPECT_EQ(Relative({u"a", u"b"}), "5,0,15,10 18,0,38,10");
  // Type 0 leaves its children where the anchors put them.
  Get(u"x")->visible(FALSE);
  RECT y{};
  Get(u"y")->GetRect(&y);
  // y keeps its own left of 40 inside Z, which is 10 + 40 = 50 in window coordinates, even after x
  // is hidden.
  EXPECT_EQ(y.left, 50);
}

TEST_F(LayoutTest, RowFromTheRightFollowsTheWindowWidth) {
  ASSERT_NE(Build("<layout name=\"L\" type=\"2\" left=\"0\" top=\"0\" right=\"0\" horzanchor=\"2\" height=\"30\">"
                  "  <static name=\"a\" width=\"10\" height=\"10\"/><static name=\"b\" width=\"20\" height=\"10\"/>"
                  "</layout>"),
            nullptr);
  // The layout is anchored to both sides of the host, so the last child ends at the host's right
  // edge. That edge is 300 before the resize and 350 after.
  EXPECT_EQ(Get(u"b")->right(), 300);
  SetWindowPos(host_, nullptr, 0, 0, 350, 200, SWP_NOMOVE | SWP_NOZORDER);
  // The resize takes effect in the layout only after the host's size messages are processed.
  PumpMessages();
  EXPECT_EQ(Get(u"b")->right(), 350);
  // a sits directly left of b with no gap: 350 - 20 = 330.
  EXPECT_EQ(Get(u"a")->right(), 330);
}

class GroupPanelTest : public ControlTest {};

TEST_F(GroupPanelTest, HeadClickCollapsesAndExpands) {
  ASSERT_NE(Build("<grouppanel name=\"g\" headheight=\"20\" left=\"10\" top=\"10\" width=\"100\" height=\"100\"/>"),
            nullptr);
  auto* g = C<duGroupPanel>(u"g");
  EXPECT_TRUE(g->expand());
  // The point (20, 15) falls inside the head, which spans window y 10..30. Collapsing leaves only
  // the 20 pixel head.
  Click(20, 15);
  EXPECT_EQ(Get(u"g")->height(), 20);
  EXPECT_FALSE(g->expand());
  MessageClock::Advance(1000);
  Click(20, 15);
  EXPECT_EQ(Get(u"g")->height(), 100);
  // Each toggle reports one event, in order: collapse first, then expand.
  EXPECT_EQ(Events(), (std::vector<std::string>{"g:1:1", "g:1:0"}));
  // A press in the body, released on the head, is no click of the head.
  Notices().clear();
  MessageClock::Advance(1000);
  // The press lands in the body at y 80 and is released on the head. Neither step counts as a head
  // click, so nothing is reported and the height stays at 100.
  Press(20, 80);
  MoveTo(20, 15);
  Release();
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Get(u"g")->height(), 100);
}

TEST_F(GroupPanelTest, CollapsingTwiceKeepsTheOpenHeight) {
  ASSERT_NE(Build("<grouppanel name=\"g\" headheight=\"20\" left=\"10\" top=\"10\" width=\"100\" height=\"100\"/>"),
            nullptr);
  auto* g = C<duGroupPanel>(u"g");
  // A second collapse must not record the collapsed 20 as the open height. Otherwise expanding
  // would restore 20 instead of 100.
  g->expand(FALSE);
  g->expand(FALSE);
  EXPECT_EQ(Get(u"g")->height(), 20);
  g->expand(TRUE);
  EXPECT_EQ(Get(u"g")->height(), 100);
}

class PanelNodeTest : public ControlTest {
 protected:
  duWindow* BuildNode() {
    // The column layout places n at 0..20, then a, b and c 10 pixels each below it. "far" sits
    // outside L, under another parent.
    return Build(
        "<layout name=\"L\" type=\"3\" left=\"0\" top=\"0\" width=\"100\" height=\"200\">"
        "  <impanelnode name=\"n\" width=\"100\" height=\"20\"/>"
        "  <static name=\"a\" width=\"100\" height=\"10\"/>"
        "  <static name=\"b\" width=\"100\" height=\"10\"/>"
        "  <static name=\"c\" width=\"100\" height=\"10\"/>"
        "</layout>"
        "<static name=\"far\" left=\"150\" width=\"10\" height=\"10\"/>");
  }
  std::string Order() {
    std::string out;
    // The children are walked forwards, and then backwards, to build the same string. A mismatch
    // means the sibling links disagree.
    for (duPlugin* p = Get(u"L")->GetFirstChild(); p != nullptr; p = p->GetNextSibling())
      out += platform::utf16_to_utf8(p->name());
    std::string back;
    for (duPlugin* p = Get(u"L")->GetLastChild(); p != nullptr; p = p->GetPreSibling())
      back = platform::utf16_to_utf8(p->name()) + back;
    EXPECT_EQ(out, back) << "links both ways agree";
    return out;
  }
};

TEST_F(PanelNodeTest, AppendedItemsFollowTheNode) {
  ASSERT_NE(BuildNode(), nullptr);
  auto* n = C<duIMPanelNode>(u"n");
  EXPECT_FALSE(n->AppendItem(nullptr));
  EXPECT_TRUE(n->AppendItem(Get(u"c")));
  // Appending c moves it right behind the node, giving "ncab". Appending b then places it after c,
  // giving "ncba".
  EXPECT_EQ(Order(), "ncab");
  EXPECT_TRUE(n->AppendItem(Get(u"b")));
  EXPECT_EQ(Order(), "ncba");
  // Appended twice in a row, or from another parent: the tree stays.
  EXPECT_TRUE(n->AppendItem(Get(u"b")));
  EXPECT_TRUE(n->AppendItem(Get(u"far")));
  EXPECT_EQ(Order(), "ncba");
  // The repeated b and the outside "far" do not move in the tree but are still listed. The items
  // are c, b, b and far, which makes four.
  EXPECT_EQ(n->GetItemCount(), 4u);
  EXPECT_EQ(n->GetItem(3), Get(u"far"));
  EXPECT_EQ(n->GetItem(4), nullptr);
  EXPECT_EQ(n->GetItem(-1), nullptr);
  // Only the first entry of a name goes.
  EXPECT_TRUE(n->RemoveItem(u"b"));
  EXPECT_EQ(n->GetItemCount(), 3u);
  // After the first b is removed, the items are c, b and far, so index 1 is the second b.
  EXPECT_EQ(n->GetItem(1), Get(u"b"));
  EXPECT_FALSE(n->RemoveItem(u"nobody"));
}

TEST_F(PanelNodeTest, ExpandShowsItemsAndReports) {
  ASSERT_NE(BuildNode(), nullptr);
  auto* n = C<duIMPanelNode>(u"n");
  n->Expand(TRUE);
  EXPECT_EQ(Get(u"n")->state(), DU_STATE_CHECKED);
  EXPECT_EQ(Events(), std::vector<std::string>{"n:1:1"});
  n->AppendItem(Get(u"a"));
  n->AppendItem(Get(u"far"));
  Notices().clear();
  // The point (50, 10) is inside the node's 0..20 band.
  Click(50, 10);  // expanded and pressed: collapses
  EXPECT_FALSE(n->IsExpand());
  EXPECT_EQ(Get(u"a")->visible(), 0);
  EXPECT_EQ(Get(u"far")->visible(), 0);
  // The layout closed the gap the hidden item left.
  EXPECT_EQ(Get(u"b")->top(), 20);
  MessageClock::Advance(1000);
  Click(50, 10);
  EXPECT_TRUE(n->IsExpand());
  EXPECT_NE(Get(u"far")->visible(), 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"n:1:0", "n:1:1"}));
}

// Showing an item tells the host, whose handler removes the next item and
// then the node itself.
TEST_F(PanelNodeTest, HandlerRemovesItemsWhileExpanding) {
  ASSERT_NE(BuildNode(), nullptr);
  auto* n = C<duIMPanelNode>(u"n");
  n->AppendItem(Get(u"a"));
  n->AppendItem(Get(u"b"));
  n->AppendItem(Get(u"c"));
  OnNotice() = [&](const Notice& note) {
    if (note.code != DU_EVENT_SHOWCONTROL) return;
    if (note.senderName == u"a") window_->RemovePlugin(u"b");
    if (note.senderName == u"c") window_->RemovePlugin(u"n");
  };
  // Collapsing hides a, b and c in turn, and each hide sends DU_EVENT_SHOWCONTROL. The handler
  // removes b before it is reached, then removes the node itself while handling c.
  n->Expand(FALSE);
  EXPECT_EQ(Get(u"b"), nullptr);
  EXPECT_EQ(Get(u"n"), nullptr);
  // c was still hidden before the node was removed, so removing the node did not stop the hide of
  // the item being handled.
  EXPECT_EQ(Get(u"c")->visible(), 0);
}

}  // namespace
