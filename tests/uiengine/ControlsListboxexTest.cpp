// The child-plugin list: stacking and scroll range, selection by click with
// its event, and hot and selected children removed from under it.
#include "ControlFixture.h"

namespace {

using platform::MessageClock;

class ListBoxExTest : public ControlTest {
 protected:
  // A 120 x 100 list at (20, 20) of `n` 20-pixel statics "i0".."i<n-1>"
  // and a scroll bar on its right edge.
  duWindow* BuildList(int n) {
    std::string items;
    for (int i = 0; i < n; ++i)
      items += "<static name=\"i" + std::to_string(i) + "\" left=\"0\" top=\"0\" width=\"100\" height=\"20\"/>";
    return Build("<listboxex name=\"lx\" vertscrollbar=\"sb\" left=\"20\" top=\"20\" width=\"120\" height=\"100\">" +
                 items +
                 "<scrollbar name=\"sb\" arrowheight=\"8\" left=\"104\" top=\"0\" width=\"16\" height=\"100\"/>"
                 "</listboxex>");
  }
  duListBoxEx* L() { return C<duListBoxEx>(u"lx"); }
  duScroll* Bar() { return C<duScroll>(u"sb"); }
  int TopOf(const char16_t* name) {
    RECT r{};
    Get(name)->GetRect(&r);
    return r.top;
  }
};

TEST_F(ListBoxExTest, StacksItsChildrenAndScrollsByItems) {
  ASSERT_NE(BuildList(4), nullptr);
  EXPECT_FALSE(Bar()->visible()) << "four fit";
  EXPECT_EQ(TopOf(u"i3"), 80);
  ASSERT_NE(BuildList(8), nullptr);
  ASSERT_TRUE(Bar()->visible());
  EXPECT_EQ(Bar()->maxpos(), 8) << "the range is the item count";
  EXPECT_EQ(Bar()->page(), 5);
  EXPECT_EQ(L()->ItemCount(), 8);
  Bar()->pos(3);
  L()->RefreshPane();
  EXPECT_EQ(TopOf(u"i3"), 20) << "three items scrolled out above";
  // At the end of the range the last item ends at the list's bottom.
  Bar()->OnMouseWheel(0, -120 * 10, nullptr);
  L()->RefreshPane();
  EXPECT_EQ(Bar()->pos(), 3);
  EXPECT_EQ(TopOf(u"i7") + 20, 120);
}

TEST_F(ListBoxExTest, ClickSelectsAndReportsTheChildren) {
  ASSERT_NE(BuildList(3), nullptr);
  MoveTo(60, 20 + 30);
  EXPECT_EQ(L()->GetHotItem(), Get(u"i1"));
  Click(60, 20 + 30);
  EXPECT_EQ(L()->GetSelItem(), Get(u"i1"));
  std::vector<std::pair<LPARAM, LPARAM>> changes;
  for (const Notice& n : Notices())
    if (n.senderName == u"lx" && n.code == DU_EVENT_LBEXSELCHANGED) changes.emplace_back(n.first, n.second);
  EXPECT_EQ(changes, (std::vector<std::pair<LPARAM, LPARAM>>{{0, reinterpret_cast<LPARAM>(Get(u"i1"))}}));
}

TEST_F(ListBoxExTest, RemovedHotAndSelectedChildrenReadAsNone) {
  ASSERT_NE(BuildList(3), nullptr);
  MoveTo(60, 20 + 30);
  Click(60, 20 + 30);
  ASSERT_EQ(L()->GetSelItem(), Get(u"i1"));
  ASSERT_EQ(L()->GetHotItem(), Get(u"i1"));
  window_->RemovePlugin(u"i1");
  EXPECT_EQ(L()->GetSelItem(), nullptr);
  EXPECT_EQ(L()->GetHotItem(), nullptr);
  // Drawing and the next click touch nothing freed.
  HDC dc = GetDC(host_);
  window_->PaintFrame(dc);
  ReleaseDC(host_, dc);
  MessageClock::Advance(1000);
  MoveTo(60, 20 + 10);
  Click(60, 20 + 10);
  EXPECT_EQ(L()->GetSelItem(), Get(u"i0"));
  // A handler removing the pressed child during its own event.
  OnNotice() = [&](const Notice& n) {
    if (n.senderName == u"lx" && n.code == DU_EVENT_LBEXSELCHANGED) window_->RemovePlugin(u"i2");
  };
  MessageClock::Advance(1000);
  MoveTo(60, 20 + 30);  // i2 moved up into i1's place
  Click(60, 20 + 30);
  OnNotice() = nullptr;
  EXPECT_EQ(L()->GetSelItem(), nullptr);
  L()->SetSelItem(Get(u"sb"));
  EXPECT_EQ(L()->GetSelItem(), nullptr) << "the scroll bar is not an item";
}

}  // namespace
