// The tab control: tabs placed in a strip, scrolled by the previous and next
// buttons, selected and closed by the mouse, inserted and removed with the
// selected and hot positions following their tabs.
#include "ControlFixture.h"

namespace {

using platform::MessageClock;

// "tab" measures captions with its "all" text style; "big" has no text style
// for "all" and measures nothing.
const char* kTabTheme =
    "<dsfont><font name=\"f\" fontface=\"DejaVu Sans\" height=\"12\" weight=\"400\"/></dsfont>"
    "<dsstyle><style name=\"tab\"><text state=\"all\" font=\"f\" textcolor=\"RGB(0,0,0)\"/></style>"
    "<style name=\"big\"><text state=\"normal\" font=\"f\" textcolor=\"RGB(0,0,0)\"/></style></dsstyle>";

class TabCtrlTest : public ControlTest {
 protected:
  duTabCtrl* BuildStrip(const std::string& attrs, int width = 150, int height = 30) {
    if (Build("<tabctrl name=\"tc\" left=\"0\" top=\"0\" width=\"" + std::to_string(width) + "\" height=\"" +
                  std::to_string(height) + "\" tabstyle=\"tab\" " + attrs +
                  "/>"
                  "<static name=\"p0\" left=\"0\" top=\"40\" width=\"300\" height=\"100\"/>"
                  "<static name=\"p1\" left=\"0\" top=\"40\" width=\"300\" height=\"100\"/>"
                  "<static name=\"p2\" left=\"0\" top=\"40\" width=\"300\" height=\"100\"/>",
              kTabTheme) == nullptr)
      return nullptr;
    tc_ = C<duTabCtrl>(u"tc");
    return tc_;
  }
  // A fixed tab of `extent` pixels at `pos`.
  BOOL Add(int pos, int extent, const char16_t* page = nullptr, BOOL select = FALSE, BOOL closable = FALSE) {
    return tc_->InsertTab(pos, u"t", FALSE, 0, 0, extent, extent, nullptr, 0, 0, 0, 0,
                          page != nullptr ? Get(page) : nullptr, select, closable);
  }
  std::string Rect(int pos) {
    RECT r{};
    const BOOL placed = tc_->GetTabRect(pos, &r);
    if (!placed) return "-";
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }
  bool Shown(const char16_t* page) { return Get(page)->GetItemBase()->OwnVisible() != 0; }
  duTabCtrl* tc_ = nullptr;
};

TEST_F(TabCtrlTest, FixedTabsArePlacedOnlyWhereTheyFit) {
  struct Case {
    const char* attrs;
    int height;
    std::vector<std::string> rects;
  };
  const Case cases[] = {
      // A row: the third tab would end at 180 in a 150-pixel strip.
      {"", 30, {"0,0,50,30", "50,0,110,30", "-"}},
      {"docktype=\"2\"", 30, {"0,0,50,30", "50,0,110,30", "-"}},
      // A column of the same extents in a 150-pixel-tall control.
      {"docktype=\"1\"", 150, {"0,0,150,50", "0,50,150,110", "-"}},
      // Scroll buttons 40 wide at the right edge shrink the strip to 110.
      {"showprenextbutton=\"true\" prenextbuttonleft=\"-40\" prenextbuttonwidth=\"40\" prenextbuttonheight=\"30\"",
       30,
       {"0,0,50,30", "50,0,110,30", "-"}},
      // Any other dock type places nothing.
      {"docktype=\"5\"", 30, {"-", "-", "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    ASSERT_NE(BuildStrip(c.attrs, 150, c.height), nullptr);
    for (int extent : {50, 60, 70}) ASSERT_TRUE(Add(-1, extent));
    EXPECT_EQ((std::vector<std::string>{Rect(0), Rect(1), Rect(2)}), c.rects);
  }
}

TEST_F(TabCtrlTest, ScrollButtonsFollowOverflowAndScrollOneTab) {
  ASSERT_NE(BuildStrip("showprenextbutton=\"true\" prenextbuttonleft=\"-40\" prenextbuttonwidth=\"40\" "
                       "prenextbuttonheight=\"30\" prenextbuttonspace=\"3\""),
            nullptr);
  RECT pre{}, next{};
  tc_->GetPreButtonRect(&pre);
  tc_->GetNextButtonRect(&next);
  // (40 - 3) / 2 = 18: the odd pixel goes to the next button.
  EXPECT_EQ(pre.left, 110);
  EXPECT_EQ(pre.right, 128);
  EXPECT_EQ(next.left, 131);
  EXPECT_EQ(next.right, 150);
  ASSERT_TRUE(Add(-1, 50));
  ASSERT_TRUE(Add(-1, 60));
  EXPECT_FALSE(tc_->GetNextButtonEnabled());
  ASSERT_TRUE(Add(-1, 70));
  EXPECT_TRUE(tc_->GetNextButtonEnabled());
  EXPECT_FALSE(tc_->GetPreButtonEnabled());
  EXPECT_EQ(tc_->GetLastShownTab(), 1);

  Click(140, 10);
  EXPECT_FALSE(tc_->IsTabShown(0));
  EXPECT_EQ(tc_->GetFirstShownTab(), 1);
  EXPECT_EQ(Rect(1), "0,0,60,30");
  EXPECT_EQ(Rect(2), "-");  // 60 + 70 still exceeds 110
  EXPECT_TRUE(tc_->GetPreButtonEnabled());
  EXPECT_TRUE(tc_->GetNextButtonEnabled());
  MessageClock::Advance(1000);
  Click(140, 10);
  EXPECT_EQ(Rect(2), "0,0,70,30");
  EXPECT_FALSE(tc_->GetNextButtonEnabled());
  // Hovering an enabled button lights it; the press and release on it
  // scroll back.
  MessageClock::Advance(1000);
  MoveTo(115, 10);
  EXPECT_EQ(tc_->GetPreButtonState(), DU_STATE_OVER);
  Click(115, 10);
  EXPECT_EQ(tc_->GetFirstShownTab(), 1);
  EXPECT_EQ(tc_->GetPreButtonState(), DU_STATE_NORMAL);
}

TEST_F(TabCtrlTest, InsertPositionsAndTheSelectionFollowingIt) {
  struct Case {
    int pos;
    BOOL select;
    BOOL ok;
    int selectedAfter;  // tab 1 of three is selected before
    int count;
  };
  const Case cases[] = {
      {-2, FALSE, FALSE, 1, 3}, {4, FALSE, FALSE, 1, 3},  // outside -1..count
      {-1, FALSE, TRUE, 1, 4},  {3, FALSE, TRUE, 1, 4},   // appending moves nothing
      {0, FALSE, TRUE, 2, 4},   {1, FALSE, TRUE, 2, 4},   // before or at the selection
      {2, FALSE, TRUE, 1, 4},                             // after it
      {-1, TRUE, TRUE, 3, 4},   {0, TRUE, TRUE, 0, 4},    // select: the new tab
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pos) + " select " + std::to_string(c.select));
    ASSERT_NE(BuildStrip("", 300), nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Add(-1, 40));
    ASSERT_TRUE(tc_->SetSelTab(1));
    EXPECT_EQ(Add(c.pos, 40, nullptr, c.select), c.ok);
    EXPECT_EQ(tc_->GetSelTab(), c.selectedAfter);
    EXPECT_EQ(tc_->GetTabCount(), c.count);
    // Only the selected tab looks selected.
    for (int i = 0; i < tc_->GetTabCount(); ++i)
      EXPECT_EQ(tc_->GetTabRecord(i)->state, i == c.selectedAfter ? DU_STATE_CHECKED : DU_STATE_NORMAL) << i;
  }
}

TEST_F(TabCtrlTest, SelectingSwapsPagesWithoutScrolling) {
  ASSERT_NE(BuildStrip(""), nullptr);
  ASSERT_TRUE(Add(-1, 50, u"p0", TRUE));
  ASSERT_TRUE(Add(-1, 50, u"p1"));
  ASSERT_TRUE(Add(-1, 50));
  EXPECT_TRUE(Shown(u"p0"));
  EXPECT_EQ(tc_->GetTabPage(1), Get(u"p1"));
  EXPECT_EQ(tc_->GetTabPage(2), nullptr);
  EXPECT_TRUE(tc_->SetSelTab(1));
  EXPECT_FALSE(Shown(u"p0"));
  EXPECT_TRUE(Shown(u"p1"));
  EXPECT_FALSE(tc_->SetSelTab(3));
  EXPECT_FALSE(tc_->SetSelTab(-1));
  EXPECT_EQ(tc_->GetSelTab(), 1);
  EXPECT_TRUE(Shown(u"p1"));
}

TEST_F(TabCtrlTest, ClickSelectsButPressAndReleaseOnDifferentTabsSelectsNeither) {
  ASSERT_NE(BuildStrip(""), nullptr);
  ASSERT_TRUE(Add(-1, 50, u"p0"));
  ASSERT_TRUE(Add(-1, 50, u"p1"));
  MoveTo(10, 10);
  EXPECT_EQ(tc_->GetHotTab(), 0);
  EXPECT_EQ(tc_->GetTabRecord(0)->state, DU_STATE_OVER);
  platform::InjectMouseButton(0, true);
  PumpMessages();
  EXPECT_EQ(tc_->GetTabRecord(0)->state, DU_STATE_PRESS);
  MoveTo(60, 10);
  EXPECT_EQ(tc_->GetTabRecord(0)->state, DU_STATE_NORMAL);
  EXPECT_EQ(tc_->GetTabRecord(1)->state, DU_STATE_OVER);
  Release();
  EXPECT_EQ(tc_->GetSelTab(), -1);

  MessageClock::Advance(1000);
  Click(60, 10);
  EXPECT_EQ(tc_->GetSelTab(), 1);
  EXPECT_TRUE(Shown(u"p1"));
  MoveTo(10, 10);
  EXPECT_EQ(tc_->GetTabRecord(1)->state, DU_STATE_CHECKED);
  MoveTo(60, 10);
  EXPECT_EQ(tc_->GetTabRecord(1)->state, DU_STATE_CHECKEDOVER);
  MoveTo(200, 150);
  EXPECT_EQ(tc_->GetHotTab(), -1);
  EXPECT_EQ(tc_->GetTabRecord(1)->state, DU_STATE_CHECKED);
}

TEST_F(TabCtrlTest, CloseButtonPicksTheNextSelection) {
  struct Case {
    int tabs;
    int closing;
    int selectedAfter;
    int countAfter;
  };
  const Case cases[] = {
      {1, 0, -1, 0},  // the only tab: no selection
      {3, 2, 1, 2},   // the last: the one before it
      {3, 1, 1, 2},   // any other: the tab taking its place
      {3, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tabs) + " closing " + std::to_string(c.closing));
    ASSERT_NE(BuildStrip("closebuttonleft=\"-14\" closebuttontop=\"4\" closebuttonwidth=\"10\" "
                         "closebuttonheight=\"10\"",
                         300),
              nullptr);
    const char16_t* pages[] = {u"p0", u"p1", u"p2"};
    for (int i = 0; i < c.tabs; ++i) ASSERT_TRUE(Add(-1, 50, pages[i], FALSE, TRUE));
    Click(50 * c.closing + 10, 20);
    ASSERT_EQ(tc_->GetSelTab(), c.closing);
    // Hovering and pressing the close button of the selected tab.
    MessageClock::Advance(1000);
    MoveTo(50 * c.closing + 40, 8);
    EXPECT_EQ(tc_->GetTabRecord(c.closing)->closeState, DU_STATE_OVER);
    // Straight onto another tab or off the strip, it goes out.
    MoveTo(c.closing == 0 && c.tabs > 1 ? 60 : 10, 8);
    if (c.tabs > 1) {
      EXPECT_EQ(tc_->GetTabRecord(c.closing)->closeState, DU_STATE_NORMAL);
    }
    MoveTo(250, 8);
    EXPECT_EQ(tc_->GetTabRecord(c.closing)->closeState, DU_STATE_NORMAL);
    MoveTo(50 * c.closing + 40, 8);
    Click(50 * c.closing + 40, 8);
    EXPECT_EQ(tc_->GetTabCount(), c.countAfter);
    EXPECT_EQ(tc_->GetSelTab(), c.selectedAfter);
    EXPECT_FALSE(Shown(pages[c.closing]));
    if (c.selectedAfter >= 0) {
      EXPECT_EQ(tc_->GetTabRecord(c.selectedAfter)->state, DU_STATE_CHECKED);
      EXPECT_TRUE(Shown(tc_->GetTabRecord(c.selectedAfter)->page));
    }
    // The page is hidden, not removed.
    EXPECT_NE(Get(pages[c.closing]), nullptr);
  }
}

TEST_F(TabCtrlTest, RemovalKeepsSelectedAndHotOnTheirTabs) {
  struct Case {
    const char* what;
    int remove;  // -1: RemoveAllTabs
    int selectedAfter;
    int hotAfter;
  };
  // Tab 2 is selected and tab 1 hot before each removal, of four tabs.
  const Case cases[] = {
      {"before both", 0, 1, 0}, {"the hot tab", 1, 1, -1}, {"the selected tab", 2, -1, 1},
      {"after both", 3, 2, 1},  {"all", -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(BuildStrip("", 300), nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Add(-1, 50));
    ASSERT_TRUE(tc_->SetSelTab(2));
    MoveTo(60, 10);
    ASSERT_EQ(tc_->GetHotTab(), 1);
    if (c.remove >= 0)
      EXPECT_TRUE(tc_->RemoveTab(c.remove, FALSE));
    else
      tc_->RemoveAllTabs(FALSE);
    EXPECT_EQ(tc_->GetSelTab(), c.selectedAfter);
    EXPECT_EQ(tc_->GetHotTab(), c.hotAfter);
    if (c.selectedAfter >= 0) {
      EXPECT_EQ(tc_->GetTabRecord(c.selectedAfter)->state, DU_STATE_CHECKED);
    }
    // The next move and click work on the tabs that are left.
    MessageClock::Advance(1000);
    MoveTo(200, 150);
    if (c.hotAfter >= 0) {
      EXPECT_EQ(tc_->GetTabRecord(c.hotAfter)->state, DU_STATE_NORMAL);
    }
    Click(10, 10);
    EXPECT_EQ(tc_->GetSelTab(), c.remove == -1 ? -1 : 0);
  }
  EXPECT_FALSE(tc_->RemoveTab(0, FALSE));
}

TEST_F(TabCtrlTest, RemoveTabCanRemoveItsPage) {
  ASSERT_NE(BuildStrip(""), nullptr);
  ASSERT_TRUE(Add(-1, 50, u"p0", TRUE));
  ASSERT_TRUE(Add(-1, 50, u"p1"));
  ASSERT_TRUE(Add(-1, 50, u"p2"));
  EXPECT_TRUE(tc_->RemoveTab(0, TRUE));
  EXPECT_EQ(Get(u"p0"), nullptr);
  EXPECT_TRUE(tc_->RemoveTab(0, FALSE));
  EXPECT_NE(Get(u"p1"), nullptr);
  tc_->RemoveAllTabs(TRUE);
  EXPECT_EQ(Get(u"p2"), nullptr);
  EXPECT_EQ(tc_->GetTabCount(), 0);
}

TEST_F(TabCtrlTest, AutosizeTabsFollowTheirCaption) {
  ASSERT_NE(BuildStrip("docktype=\"1\"", 80, 190), nullptr);
  ASSERT_TRUE(tc_->InsertTab(-1, u"Documents", TRUE, 6, 8, 0, 0, nullptr, 0, 0, 0, 0, nullptr, FALSE, FALSE));
  int size[2] = {};
  tc_->GetTabTextSize(0, size);
  EXPECT_GT(size[0], 30);
  EXPECT_GT(size[1], 8);
  RECT r{};
  ASSERT_TRUE(tc_->GetTabRect(0, &r));
  EXPECT_EQ(r.bottom - r.top, 6 + 8 + size[0]);
  EXPECT_EQ(r.right - r.left, 80);
  // A longer caption is measured again; turning autosize off keeps the
  // extent it had.
  tc_->SetTabText(0, u"Documents and pages");
  int longer[2] = {};
  tc_->GetTabTextSize(0, longer);
  EXPECT_GT(longer[0], size[0]);
  tc_->SetTabAutoSize(0, FALSE);
  ASSERT_TRUE(tc_->GetTabRect(0, &r));
  EXPECT_EQ(r.bottom - r.top, 6 + 8 + longer[0]);
  tc_->GetTabTextSize(0, size);
  EXPECT_EQ(size[0], 0);
  // A style without a text style for every state measures nothing; an
  // empty caption measures nothing.
  tc_->SetTabStyle(0, u"big");
  tc_->SetTabAutoSize(0, TRUE);
  tc_->GetTabTextSize(0, size);
  EXPECT_EQ(size[0], 0);
  tc_->SetTabStyle(0, u"tab");
  tc_->SetTabText(0, nullptr);
  tc_->GetTabTextSize(0, size);
  EXPECT_EQ(size[0], 0);
}

TEST_F(TabCtrlTest, IconAndCloseRectanglesFromEitherEdge) {
  ASSERT_NE(BuildStrip("closebuttonleft=\"-12\" closebuttontop=\"-12\" closebuttonwidth=\"8\" "
                       "closebuttonheight=\"8\"",
                       300),
            nullptr);
  ASSERT_TRUE(Add(-1, 60));
  ASSERT_TRUE(tc_->InsertTab(-1, u"x", FALSE, 0, 0, 80, 0, u"nothing", 4, 5, 16, 16, nullptr, FALSE, TRUE));
  RECT icon{}, close{};
  ASSERT_TRUE(tc_->GetTabIconRect(1, &icon));
  EXPECT_EQ(icon.left, 64);
  EXPECT_EQ(icon.top, 5);
  EXPECT_EQ(icon.right, 80);
  tc_->GetCloseButtonRect(1, &close);
  EXPECT_EQ(close.left, 128);
  EXPECT_EQ(close.top, 18);
  EXPECT_EQ(close.bottom, 26);
  tc_->GetCloseButtonRect(7, &close);
  EXPECT_TRUE(IsRectEmpty(&close));
  EXPECT_FALSE(tc_->GetTabIconRect(7, &icon));
  // Getters and setters at positions without a tab change nothing.
  tc_->SetTabText(9, u"x");
  tc_->SetTabIconLeft(9, 3);
  EXPECT_EQ(tc_->GetTabText(9), nullptr);
  EXPECT_EQ(tc_->GetTabIconLeft(9), 0);
  EXPECT_EQ(tc_->GetTabPage(9), nullptr);
}

TEST_F(TabCtrlTest, DestroyedWithItsTabsWhileSelected) {
  ASSERT_NE(BuildStrip(""), nullptr);
  ASSERT_TRUE(Add(-1, 50, u"p0", TRUE, TRUE));
  ASSERT_TRUE(Add(-1, 50, u"p1"));
  MoveTo(10, 10);
  ASSERT_EQ(window_->RemovePlugin(u"tc"), 1);
  EXPECT_EQ(Get(u"tc"), nullptr);
  // The window keeps working without it, and the pages stay.
  MoveTo(20, 10);
  Click(20, 10);
  EXPECT_NE(Get(u"p0"), nullptr);
}

// The host hears of every page shown or hidden while it happens, and may
// remove tabs, pages or the control itself from its handler.
TEST_F(TabCtrlTest, HostChangesTheStripWhileAPageIsShownOrHidden) {
  struct Case {
    const char* what;
    const char16_t* page;  // the page whose event the host acts on
    LPARAM shown;
    int action;  // 0 remove the control, 1 remove all tabs, 2 remove the tab being selected
    bool close;  // through the close button instead of a click on tab 1
  };
  const Case cases[] = {
      {"remove the control as the old page hides", u"p0", 0, 0, false},
      {"remove the control as the new page shows", u"p1", 1, 0, false},
      {"remove all tabs as the old page hides", u"p0", 0, 1, false},
      {"remove the new tab as its page shows", u"p1", 1, 2, false},
      {"remove the control as the closed tab's page hides", u"p0", 0, 0, true},
      {"remove all tabs as the closed tab's page hides", u"p0", 0, 1, true},
      {"remove the control as the next page shows", u"p1", 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(BuildStrip("closebuttonleft=\"-14\" closebuttontop=\"4\" closebuttonwidth=\"10\" "
                         "closebuttonheight=\"10\"",
                         300),
              nullptr);
    ASSERT_TRUE(Add(-1, 50, u"p0", TRUE, TRUE));
    ASSERT_TRUE(Add(-1, 50, u"p1", FALSE, TRUE));
    ASSERT_TRUE(Add(-1, 50, u"p2", FALSE, TRUE));
    bool acted = false;
    MessageClock::Advance(1000);  // no double click with the last case's
    MoveTo(250, 150);
    OnNotice() = [&](const Notice& n) {
      if (acted || n.code != DU_EVENT_SHOWCONTROL || n.senderName != c.page || n.first != c.shown) return;
      acted = true;
      if (c.action == 0)
        window_->RemovePlugin(u"tc");
      else if (c.action == 1)
        C<duTabCtrl>(u"tc")->RemoveAllTabs(FALSE);
      else
        C<duTabCtrl>(u"tc")->RemoveTab(1, FALSE);
    };
    if (c.close) {
      MoveTo(40, 8);
      Click(40, 8);
    } else {
      Click(60, 20);
    }
    OnNotice() = nullptr;
    EXPECT_TRUE(acted);
    duTabCtrl* tc = C<duTabCtrl>(u"tc");
    if (c.action == 0) {
      EXPECT_EQ(tc, nullptr);
      continue;
    }
    ASSERT_NE(tc, nullptr);
    // Whatever is left is consistent: a selection, if any, is a tab drawn
    // as selected.
    const int sel = tc->GetSelTab();
    if (sel >= 0) {
      ASSERT_LT(sel, tc->GetTabCount());
      EXPECT_EQ(tc->GetTabRecord(sel)->state & DU_STATE_CHECKED, DU_STATE_CHECKED);
    }
    MessageClock::Advance(1000);
    Click(10, 20);
  }
  // Inserting with select while the host removes every tab.
  ASSERT_NE(BuildStrip(""), nullptr);
  OnNotice() = [&](const Notice& n) {
    if (n.code == DU_EVENT_SHOWCONTROL && n.first == 1) C<duTabCtrl>(u"tc")->RemoveAllTabs(FALSE);
  };
  EXPECT_TRUE(Add(-1, 50, u"p0", TRUE));
  OnNotice() = nullptr;
  EXPECT_EQ(tc_->GetTabCount(), 0);
  EXPECT_EQ(tc_->GetSelTab(), -1);
}

}  // namespace
