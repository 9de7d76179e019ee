// Tab buttons: a group of siblings with at most one selected, each showing
// its page; selection by click and by property, and handlers that remove
// tabs while the selection events are raised.
#include "ControlFixture.h"

namespace {

using platform::MessageClock;

class TabTest : public ControlTest {
 protected:
  duWindow* BuildTabs(const std::string& firstSelected = "true", const std::string& secondSelected = "false") {
    return Build(
        "<layout name=\"bar\" left=\"0\" top=\"0\" width=\"300\" height=\"30\">"
        "  <tabbutton name=\"t1\" tabpage=\"p1\" selected=\"" +
        firstSelected +
        "\" left=\"0\" top=\"0\" width=\"50\" height=\"30\"/>"
        "  <tabbutton name=\"t2\" tabpage=\"p2\" selected=\"" +
        secondSelected +
        "\" left=\"60\" top=\"0\" width=\"50\" height=\"30\"/>"
        "  <tabbutton name=\"t3\" tabpage=\"nowhere\" left=\"120\" top=\"0\" width=\"50\" height=\"30\"/>"
        "</layout>"
        "<layout name=\"other\" left=\"0\" top=\"170\" width=\"300\" height=\"30\">"
        "  <tabbutton name=\"o1\" tabpage=\"p1\" selected=\"true\" left=\"0\" top=\"0\" width=\"50\""
        "             height=\"30\"/>"
        "</layout>"
        "<static name=\"p1\" left=\"0\" top=\"40\" width=\"300\" height=\"100\"/>"
        "<static name=\"p2\" left=\"0\" top=\"40\" width=\"300\" height=\"100\"/>");
  }
  bool Shown(const char16_t* page) { return Get(page)->GetItemBase()->OwnVisible() != 0; }
};

TEST_F(TabTest, ClickSelectsAndSwapsPages) {
  ASSERT_NE(BuildTabs(), nullptr);
  EXPECT_EQ(Get(u"t1")->state(), DU_STATE_CHECKED);
  EXPECT_TRUE(Shown(u"p1"));
  EXPECT_FALSE(Shown(u"p2"));
  Notices().clear();
  Click(70, 10);
  EXPECT_TRUE(C<duTabButton>(u"t2")->selected());
  EXPECT_FALSE(C<duTabButton>(u"t1")->selected());
  EXPECT_FALSE(Shown(u"p1"));
  EXPECT_TRUE(Shown(u"p2"));
  EXPECT_EQ(Get(u"t2")->state(), DU_STATE_CHECKEDOVER);
  EXPECT_EQ(Events(), (std::vector<std::string>{"t1:1:0", "t2:1:1"}));
  // The tab of another parent with the same page keeps its selection.
  EXPECT_TRUE(C<duTabButton>(u"o1")->selected());
  // Clicking the selected tab raises nothing; it stays pressed-looking
  // until the pointer leaves.
  Notices().clear();
  MessageClock::Advance(1000);
  Click(70, 10);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Get(u"t2")->state(), DU_STATE_CHECKEDPRESS);
  MoveTo(250, 100);
  // Checked again, shown focused: the click gave it the focus.
  EXPECT_EQ(Get(u"t2")->state(), DU_STATE_CHECKEDFOCUS);
}

TEST_F(TabTest, SelectedPutTrueAndFalse) {
  ASSERT_NE(BuildTabs(), nullptr);
  // Put on the selected tab deselects and reselects it.
  Notices().clear();
  C<duTabButton>(u"t1")->selected(TRUE);
  EXPECT_EQ(Events(), (std::vector<std::string>{"t1:1:0", "t1:1:1"}));
  EXPECT_TRUE(Shown(u"p1"));
  // False never selects (and never deselects: tabs lose the selection only
  // to another tab).
  Notices().clear();
  C<duTabButton>(u"t2")->selected(FALSE);
  EXPECT_FALSE(C<duTabButton>(u"t2")->selected());
  EXPECT_TRUE(C<duTabButton>(u"t1")->selected());
  EXPECT_TRUE(Events().empty());
  // A tab whose page does not exist still selects.
  C<duTabButton>(u"t3")->selected(TRUE);
  EXPECT_TRUE(C<duTabButton>(u"t3")->selected());
  EXPECT_FALSE(Shown(u"p1"));
  EXPECT_EQ(C<duTabButton>(u"t3")->tabpage(), nullptr);
}

TEST_F(TabTest, TwoSelectedInTheSkinAreBothDeselected) {
  ASSERT_NE(BuildTabs("true", "true"), nullptr);
  EXPECT_TRUE(Shown(u"p1"));
  EXPECT_TRUE(Shown(u"p2"));
  Notices().clear();
  Click(130, 10);
  EXPECT_EQ(Events(), (std::vector<std::string>{"t1:1:0", "t2:1:0", "t3:1:1"}));
  EXPECT_FALSE(Shown(u"p1"));
  EXPECT_FALSE(Shown(u"p2"));
}

// A handler of the deselection removes the next tab of the group, and one of
// the selection removes the tab itself: neither is touched afterwards.
TEST_F(TabTest, HandlerRemovesTabsWhileSelecting) {
  ASSERT_NE(BuildTabs("true", "true"), nullptr);
  OnNotice() = [&](const Notice& n) {
    if (n.code != DU_EVENT_TBBSELECTED) return;
    if (n.senderName == u"t1" && n.first == 0) window_->RemovePlugin(u"t2");
    if (n.senderName == u"t3" && n.first == 1) window_->RemovePlugin(u"t3");
  };
  Click(130, 10);
  EXPECT_EQ(Get(u"t2"), nullptr);
  EXPECT_EQ(Get(u"t3"), nullptr);
  EXPECT_EQ(Events(), (std::vector<std::string>{"t1:1:0", "t3:1:1"}));
  // Removed by the handler of its own property put: stops there too.
  OnNotice() = [&](const Notice& n) {
    if (n.code == DU_EVENT_TBBSELECTED && n.first == 1) window_->RemovePlugin(n.senderName.c_str());
  };
  C<duTabButton>(u"t1")->selected(TRUE);
  EXPECT_EQ(Get(u"t1"), nullptr);
}

}  // namespace
