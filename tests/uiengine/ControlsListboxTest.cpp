// The list box's items, visible range and scroll bar, its mouse events, the
// hot and selected items across removals, and a handler that destroys the
// list while it reports a selection.
#include "ControlFixture.h"
#include "platform/gfx/GdiExtra.h"
#include "platform/gfx/Image.h"

namespace {

using platform::MessageClock;

// Items: white normal, light blue over, dark blue selected.
const char* kListTheme =
    "<dsstyle><style name=\"item\">"
    "<rect state=\"normal\" fillcolor=\"RGB(255,255,255)\" bborder=\"false\"/>"
    "<rect state=\"over\" fillcolor=\"RGB(200,220,255)\" bborder=\"false\"/>"
    "<rect state=\"focus\" fillcolor=\"RGB(0,80,200)\" bborder=\"false\"/>"
    "</style></dsstyle>";

class ListBoxTest : public ControlTest {
 protected:
  // A 120 x 104 list at (20, 20) with a 2-pixel border: 100 pixels, five
  // 20-pixel items, show at once. Its bar is 16 wide on its right edge.
  duWindow* BuildList(int items) {
    duWindow* w = Build(
        "<listbox name=\"lb\" itemheight=\"20\" bordersize=\"2\" itemstyle=\"item\" vertscrollbar=\"sb\""
        "         left=\"20\" top=\"20\" width=\"120\" height=\"104\">"
        "  <scrollbar name=\"sb\" arrowheight=\"8\" left=\"104\" top=\"0\" width=\"16\" height=\"104\"/>"
        "</listbox>",
        kListTheme);
    if (w == nullptr || L() == nullptr) return nullptr;
    for (int i = 0; i < items; ++i) L()->InsertItem(-1, platform::utf8_to_utf16("item " + std::to_string(i)).c_str());
    return w;
  }
  duListBox* L() { return C<duListBox>(u"lb"); }
  duScroll* Bar() { return C<duScroll>(u"sb"); }
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> out;
    for (int i = 0; i < L()->GetItemCount(); ++i) out.emplace_back(L()->GetItemText(i));
    return out;
  }
  // Events of the list as "code:first:second".
  std::vector<std::string> ListEvents() {
    std::vector<std::string> out;
    for (const Notice& n : Notices())
      if (n.senderName == u"lb" && n.code < 0xF00)
        out.push_back(std::to_string(n.code) + ":" + std::to_string(n.first) + ":" + std::to_string(n.second));
    return out;
  }
  // Screen point of item i's middle, with the first visible item at the top.
  void OverItem(int i) { MoveTo(60, 20 + 2 + 20 * (i - L()->FirstVisible()) + 10); }
};

TEST_F(ListBoxTest, InsertItemIndexesTable) {
  const struct {
    int index, result;
    std::vector<std::u16string> after;
  } cases[] = {
      {-2, -1, {u"a", u"b", u"c"}},     {-1, 3, {u"a", u"b", u"c", u"x"}}, {0, 0, {u"x", u"a", u"b", u"c"}},
      {1, 1, {u"a", u"x", u"b", u"c"}}, {3, 3, {u"a", u"b", u"c", u"x"}},  // the count appends
      {4, -1, {u"a", u"b", u"c"}},                                         // past the count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    ASSERT_NE(BuildList(0), nullptr);
    for (const char16_t* t : {u"a", u"b", u"c"}) L()->InsertItem(-1, t);
    EXPECT_EQ(L()->InsertItem(c.index, u"x"), c.result);
    EXPECT_EQ(Texts(), c.after);
    if (c.result >= 0) {
      EXPECT_EQ(L()->GetItemHeight(c.result), 20) << "the list's item defaults";
      EXPECT_EQ(std::u16string(L()->GetItemStyle(c.result)), u"item");
    }
  }
  ASSERT_NE(BuildList(0), nullptr);
  EXPECT_EQ(L()->InsertItem(-1, nullptr), 0);
  EXPECT_EQ(Texts(), std::vector<std::u16string>{u""});
  EXPECT_EQ(L()->GetItemText(1), nullptr);
  EXPECT_EQ(L()->GetItemHeight(-1), 0);
  L()->SetItemText(0, nullptr);
  EXPECT_EQ(Texts(), std::vector<std::u16string>{u""});
}

TEST_F(ListBoxTest, VisibleRangeDrivesTheScrollBar) {
  ASSERT_NE(BuildList(4), nullptr);
  EXPECT_FALSE(Bar()->visible()) << "four items fit";
  EXPECT_EQ(L()->LastVisible(), 4);
  L()->InsertItem(-1, u"five");
  EXPECT_TRUE(Bar()->visible());
  EXPECT_EQ(L()->LastVisible(), 4);
  EXPECT_EQ(Bar()->page(), 5);
  EXPECT_EQ(Bar()->maxpos(), 5);
  for (int i = 0; i < 45; ++i) L()->InsertItem(-1, u"more");
  EXPECT_EQ(Bar()->maxpos(), 50);
  EXPECT_EQ(Bar()->step(), 1);
  L()->VScroll(DU_SB_THUMB, 10);
  EXPECT_EQ(L()->FirstVisible(), 10);
  EXPECT_EQ(L()->LastVisible(), 14);
  L()->VScroll(0, 20);
  L()->VScroll(8, 20);
  EXPECT_EQ(L()->FirstVisible(), 10) << "codes outside 1..7 do nothing";
  // Scrolled down, the bar stays even when the rest fits.
  while (L()->GetItemCount() > 12) L()->RemoveAt(L()->GetItemCount() - 1);
  L()->VScroll(DU_SB_THUMB, 10);
  EXPECT_EQ(L()->LastVisible(), 12);
  EXPECT_TRUE(Bar()->visible());
  L()->RemoveAll();
  EXPECT_FALSE(Bar()->visible());
  EXPECT_EQ(L()->GetItemCount(), 0);
  EXPECT_EQ(L()->FirstVisible(), 0);
  EXPECT_EQ(L()->RemoveAt(0), 0);
}

TEST_F(ListBoxTest, ClicksSelectAndReport) {
  ASSERT_NE(BuildList(3), nullptr);
  OverItem(1);
  EXPECT_EQ(L()->GetHotItem(), 1);
  Click(60, 20 + 2 + 30);
  EXPECT_EQ(L()->GetSelItem(), 1);
  MessageClock::Advance(1000);  // not a double click
  Click(60, 20 + 2 + 30);
  MessageClock::Advance(1000);
  Click(60, 20 + 2 + 10);
  // The pause between the clicks is long enough to hover.
  EXPECT_EQ(ListEvents(), (std::vector<std::string>{"1:-1:1", "2:1:0", "1:1:1", "1:1:0"}));
  Notices().clear();
  MessageClock::Advance(1000);
  Click(60, 20 + 2 + 70);  // below the last item
  EXPECT_EQ(L()->GetSelItem(), -1);
  EXPECT_EQ(L()->GetHotItem(), -1);
  EXPECT_TRUE(ListEvents().empty());
  OverItem(2);
  Click(60, 20 + 2 + 50, 1);
  EXPECT_EQ(ListEvents(), std::vector<std::string>{"3:2:0"});
  MessageClock::Advance(1000);
  Click(60, 20 + 2 + 50);
  Notices().clear();
  Click(60, 20 + 2 + 50);
  EXPECT_EQ(ListEvents(), std::vector<std::string>{"4:2:0"}) << "a double click";
  EXPECT_EQ(L()->SetSelItem(3), -1);
  EXPECT_EQ(L()->SetSelItem(2), 2);
  L()->SetHotItem(7);
  EXPECT_EQ(L()->GetHotItem(), -1);
}

TEST_F(ListBoxTest, RemovingTheHotOrSelectedItemForgetsIt) {
  for (int victim : {0, 1}) {
    SCOPED_TRACE(victim);
    ASSERT_NE(BuildList(3), nullptr);
    OverItem(1);
    Click(60, 20 + 2 + 30);
    ASSERT_EQ(L()->GetSelItem(), 1);
    OverItem(victim);
    L()->RemoveAt(victim);
    EXPECT_EQ(L()->GetHotItem(), -1);
    EXPECT_EQ(L()->GetSelItem(), victim == 1 ? -1 : 0) << "the selection follows its item";
    // Neither a redraw nor the pointer reaches the freed record.
    HDC dc = GetDC(host_);
    window_->PaintFrame(dc);
    ReleaseDC(host_, dc);
    MoveTo(200, 180);
    Click(60, 20 + 2 + 10);
  }
}

TEST_F(ListBoxTest, WheelArrowRepeatAndThumbDragScrollTheList) {
  ASSERT_NE(BuildList(50), nullptr);
  ASSERT_TRUE(Bar()->visible());
  L()->OnMouseWheel(0, -360, nullptr);
  EXPECT_EQ(L()->FirstVisible(), 3);
  EXPECT_EQ(Bar()->pos(), 3);
  // The down arrow at the bar's bottom, held for two repeats.
  MessageClock::Advance(1000);
  Press(20 + 104 + 8, 20 + 100);
  MessageClock::Advance(100);
  PumpMessages();
  MessageClock::Advance(100);
  PumpMessages();
  Release();
  EXPECT_EQ(L()->FirstVisible(), 6);
  // 50 items, 5 a page: the 9-pixel thumb travels 79 pixels for 45 items.
  const RECT thumb = Bar()->PartRect(DU_SBP_THUMB);
  Press(20 + 112, 20 + thumb.top + 2);
  MoveTo(20 + 112, 20 + thumb.top + 2 + 200);
  Release();
  EXPECT_EQ(L()->FirstVisible(), 45);
  EXPECT_EQ(L()->LastVisible(), 49);
  OverItem(49);
  EXPECT_EQ(L()->GetHotItem(), 49);
}

// Scripts and scroll bars hand VScroll any position: it stays an item
// index, so drawing and hit tests never read outside the items.
TEST_F(ListBoxTest, VScrollKeepsThePositionWithinTheItems) {
  const struct {
    int items, position, first;
  } cases[] = {{50, -1, 0}, {50, -1000, 0}, {50, 49, 49}, {50, 50, 49}, {50, 1 << 30, 49}, {0, -5, 0}, {0, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " items, position " + std::to_string(c.position));
    ASSERT_NE(BuildList(c.items), nullptr);
    L()->VScroll(DU_SB_THUMB, c.position);
    EXPECT_EQ(L()->FirstVisible(), c.first);
    EXPECT_GE(L()->LastVisible(), L()->FirstVisible());
    // Drawn and pointed at where it stands.
    UpdateWindow(host_);
    MoveTo(5, 5);
    OverItem(L()->FirstVisible());
    if (c.items > 0) {
      EXPECT_EQ(L()->GetHotItem(), c.first);
    }
  }
}

// A list whose last item shows only in part: the bar's page counts whole
// items, so its end shows the last item whole.
TEST_F(ListBoxTest, TheBarsEndShowsTheLastItemWhole) {
  ASSERT_NE(Build("<listbox name=\"lb\" itemheight=\"20\" itemstyle=\"item\" vertscrollbar=\"sb\""
                  "         left=\"20\" top=\"20\" width=\"120\" height=\"122\">"
                  "  <scrollbar name=\"sb\" arrowheight=\"8\" left=\"-16\" top=\"0\" width=\"16\" bottom=\"0\""
                  "             vertanchor=\"2\"/>"
                  "</listbox>",
                  kListTheme),
            nullptr);
  for (int i = 0; i < 14; ++i) L()->InsertItem(-1, u"size");
  ASSERT_TRUE(Bar()->visible());
  EXPECT_EQ(Bar()->page(), 6) << "six of 122 pixels whole, the seventh in part";
  EXPECT_EQ(Bar()->maxpos(), 14);
  for (int i = 0; i < 10; ++i) L()->OnMouseWheel(0, -120, nullptr);
  EXPECT_EQ(L()->FirstVisible(), 8);
  EXPECT_EQ(Bar()->pos(), 8);
  L()->EnsureVisible(0);
  EXPECT_EQ(L()->FirstVisible(), 0);
  EXPECT_EQ(Bar()->pos(), 0) << "the bar follows the list";
  L()->EnsureVisible(13);
  EXPECT_EQ(L()->FirstVisible(), 8) << "scrolled the least that shows it whole";
  L()->EnsureVisible(10);
  EXPECT_EQ(L()->FirstVisible(), 8) << "already shown";
}

// The keyboard walks the items as a drop-down's user expects: the chosen
// item moves and stays in view, Enter reports it, typed letters find it.
TEST_F(ListBoxTest, KeysMoveTheSelectionAndEnterReportsIt) {
  ASSERT_NE(BuildList(0), nullptr);
  const char16_t* names[] = {u"Arial",     u"Courier New", u"DejaVu Sans", u"DejaVu Serif", u"FreeMono",  u"Liberation",
                             u"Noto Sans", u"Noto Serif",  u"Times",       u"Ubuntu",       u"WenQuanYi", u"Zen"};
  for (const char16_t* n : names) L()->InsertItem(-1, n);
  L()->focus(TRUE);
  ASSERT_EQ(window_->GetFocusPlugin(), L());
  const struct {
    UINT vk;
    int selected, first;
  } steps[] = {
      {VK_DOWN, 0, 0}, {VK_DOWN, 1, 0},  {VK_END, 11, 7},  {VK_UP, 10, 7},   {VK_HOME, 0, 0},
      {VK_NEXT, 5, 1}, {VK_NEXT, 10, 6}, {VK_NEXT, 11, 7}, {VK_PRIOR, 6, 6}, {VK_PRIOR, 1, 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.vk);
    Key(s.vk);
    EXPECT_EQ(L()->GetSelItem(), s.selected);
    EXPECT_EQ(L()->FirstVisible(), s.first);
    EXPECT_GE(L()->LastVisible(), s.selected);
  }
  EXPECT_TRUE(ListEvents().empty()) << "moving reports nothing";
  // Typed letters: one quick run is one prefix; the same letter again steps
  // on; after a pause a new search begins.
  const struct {
    UINT vk;
    int advance, selected;
  } typed[] = {{'N', 1000, 6}, {'N', 100, 7},  {'D', 1000, 2},  {'E', 100, 2},  {'J', 100, 2},
               {'D', 1000, 3}, {'F', 1000, 4}, {'W', 1000, 10}, {'Q', 1000, 10}};
  for (const auto& t : typed) {
    SCOPED_TRACE(static_cast<char>(t.vk));
    MessageClock::Advance(t.advance);
    Key(t.vk);
    EXPECT_EQ(L()->GetSelItem(), t.selected);
  }
  Notices().clear();
  Key(VK_RETURN);
  EXPECT_EQ(ListEvents(), std::vector<std::string>{"1:10:10"});
}

TEST_F(ListBoxTest, DrawsItemsByStateInsideTheBorder) {
  ASSERT_NE(BuildList(6), nullptr);
  OverItem(0);
  Click(60, 20 + 2 + 10);                                                       // selected and hot: drawn over
  L()->SetItemIcon(1, reinterpret_cast<HICON>(static_cast<uintptr_t>(0xBAD)));  // unknown: ignored
  OverItem(2);
  L()->SetSelItem(3);
  HDC dc = GetDC(host_);
  window_->PaintFrame(dc);
  ReleaseDC(host_, dc);
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(host_, &shot));
  auto at = [&](int y) { return shot.Row(20 + y)[60] & 0xFFFFFF; };
  EXPECT_EQ(at(2 + 10), 0xFFFFFFu) << "item 0, left normal";
  EXPECT_EQ(at(2 + 30), 0xFFFFFFu) << "item 1";
  EXPECT_EQ(at(2 + 50), 0xC8DCFFu) << "item 2, over";
  EXPECT_EQ(at(2 + 70), 0x0050C8u) << "item 3, selected";
  EXPECT_EQ(at(2 + 90), 0xFFFFFFu);
  EXPECT_NE(at(102), 0xFFFFFFu) << "the sixth item stops at the border";
  EXPECT_NE(shot.Row(20 + 50)[20 + 110] & 0xFFFFFF, 0xC8DCFFu) << "items end at the scroll bar";
}

TEST_F(ListBoxTest, HandlerDestroyingTheListOnSelection) {
  ASSERT_NE(BuildList(3), nullptr);
  int seen = 0;
  OnNotice() = [&](const Notice& n) {
    if (n.senderName == u"lb" && n.code == DU_EVENT_LBSELCHANGED) {
      ++seen;
      window_->RemovePlugin(u"lb");
    }
  };
  OverItem(1);
  Click(60, 20 + 2 + 30);
  OnNotice() = nullptr;
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(Get(u"lb"), nullptr);
  EXPECT_EQ(Get(u"sb"), nullptr);
  MoveTo(60, 40);
}

}  // namespace
