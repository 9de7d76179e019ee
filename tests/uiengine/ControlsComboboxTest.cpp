// The combo box's presses (drop-down request or in-place editor), the
// editor's text reaching the control when it loses the focus, a drop-down
// list answering ComboList, and the editor when the combo box goes first.
#include <string>

#include "ControlFixture.h"

namespace {

using platform::MessageClock;

class ComboBoxTest : public ControlTest {
 protected:
  // A 120 x 24 combo box at (20, 20): text area 22..120 x 22..42, a
  // 20-pixel drop-down strip on the right. A list at (20, 44) stands for
  // the application's drop-down.
  duWindow* BuildCombo(const std::string& extra = "", int rightborder = 20) {
    return Build(
        "<combobox name=\"cb\" left=\"20\" top=\"20\" width=\"120\" height=\"24\" leftborder=\"2\""
        "          topborder=\"2\" bottomborder=\"2\" text=\"start\" resid=\"77\" rightborder=\"" +
        std::to_string(rightborder) + "\" " + extra +
        "/>"
        "<listbox name=\"lb\" itemheight=\"20\" left=\"20\" top=\"44\" width=\"120\" height=\"100\"/>");
  }
  duComboBox* Cb() { return C<duComboBox>(u"cb"); }
  std::u16string Text() { return Cb()->text() != nullptr ? Cb()->text() : u""; }
  int ComboLists() {
    int n = 0;
    for (const Notice& x : Notices()) n += x.senderName == u"cb" && x.code == DU_EVENT_COMBOLIST;
    return n;
  }
  void Type(const std::u16string& s) {
    for (char16_t c : s) {
      platform::InjectChar(c);
      PumpMessages();
    }
  }
};

TEST_F(ComboBoxTest, PressOpensTheEditorOrAsksForTheList) {
  const struct {
    const char* attrs;
    int rightborder;
    int x, y;
    int lists;
    bool editor;
  } cases[] = {
      {"editable=\"false\"", 20, 21, 21, 1, false},  // a border corner
      {"editable=\"false\"", 20, 60, 30, 1, false},
      {"", 20, 130, 30, 1, false},  // the drop-down strip
      {"", 20, 60, 21, 0, false},   // the top border: nothing
      {"", 20, 60, 30, 0, true},
      {"", 0, 139, 30, 0, true},  // no strip: never a list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.attrs) + " " + std::to_string(c.x));
    ASSERT_NE(BuildCombo(c.attrs, c.rightborder), nullptr);
    Notices().clear();
    MessageClock::Advance(1000);
    Press(c.x, c.y);
    EXPECT_EQ(ComboLists(), c.lists);
    EXPECT_EQ(Cb()->EditWindow() != nullptr, c.editor);
    Release();
    EXPECT_EQ(Cb()->state(), DU_STATE_PRESS) << "no release handling: pressed until the pointer leaves";
    if (c.editor) {
      EXPECT_EQ(GetFocus(), Cb()->EditWindow());
      EXPECT_EQ(GetDlgCtrlID(Cb()->EditWindow()), 77);
    }
  }
}

TEST_F(ComboBoxTest, TypedTextArrivesWhenTheEditorLosesTheFocus) {
  ASSERT_NE(BuildCombo(), nullptr);
  Click(60, 30);
  HWND edit = Cb()->EditWindow();
  ASSERT_NE(edit, nullptr);
  char16_t shown[64] = {};
  GetWindowTextW(edit, shown, 64);
  EXPECT_EQ(std::u16string(shown), u"start");
  Type(u"Room 12");  // replaces the selected text
  EXPECT_EQ(Text(), u"start") << "not before the editor closes";
  SetFocus(host_);
  PumpMessages();
  EXPECT_EQ(Text(), u"Room 12");
  EXPECT_EQ(Cb()->EditWindow(), nullptr);
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_TRUE(Notices().empty() || ComboLists() == 0) << "closing raises nothing";

  // A long text is cut to 255 characters.
  MoveTo(200, 150);
  MessageClock::Advance(1000);
  Click(60, 30);
  ASSERT_NE(Cb()->EditWindow(), nullptr);
  const std::u16string longText(300, u'x');
  SetWindowTextW(Cb()->EditWindow(), longText.c_str());
  SetFocus(host_);
  PumpMessages();
  EXPECT_EQ(Text(), std::u16string(255, u'x'));
}

TEST_F(ComboBoxTest, ChosenItemOfTheDropDownBecomesTheText) {
  ASSERT_NE(BuildCombo("editable=\"false\""), nullptr);
  duListBox* list = C<duListBox>(u"lb");
  ASSERT_NE(list, nullptr);
  list->visible(FALSE);
  OnNotice() = [&](const Notice& n) {
    if (n.senderName == u"cb" && n.code == DU_EVENT_COMBOLIST) {
      list->RemoveAll();
      for (const char16_t* t : {u"Line 1", u"Line 2", u"Line 3"}) list->InsertItem(-1, t);
      list->visible(TRUE);
    }
    if (n.senderName == u"lb" && n.code == DU_EVENT_LBSELCHANGED) {
      Cb()->text(list->GetItemText(static_cast<int>(n.second)));
      list->visible(FALSE);
    }
  };
  Click(60, 30);
  ASSERT_TRUE(list->visible());
  MessageClock::Advance(1000);
  MoveTo(60, 44 + 30);
  Click(60, 44 + 30);
  OnNotice() = nullptr;
  EXPECT_EQ(Text(), u"Line 2");
  EXPECT_FALSE(list->visible());
}

TEST_F(ComboBoxTest, RemovedWhileEditingClosesTheEditor) {
  ASSERT_NE(BuildCombo(), nullptr);
  Click(60, 30);
  HWND edit = Cb()->EditWindow();
  ASSERT_NE(edit, nullptr);
  window_->RemovePlugin(u"cb");
  EXPECT_FALSE(IsWindow(edit)) << "the editor goes with its combo box";
  // Messages to the gone editor, and the focus moving on, reach nothing.
  SendMessageW(edit, WM_KILLFOCUS, 0, 0);
  SetFocus(host_);
  PumpMessages();
  EXPECT_EQ(Get(u"cb"), nullptr);
}

}  // namespace
