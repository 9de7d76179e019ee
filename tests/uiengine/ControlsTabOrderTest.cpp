// The keyboard's way through a skinned window: Tab and Shift+Tab, as a
// dialog hands them to the window, reach every control that takes input in
// the order the skin stands them, the control windows among them: a text
// input hosted by a plugin, a list the application placed over the skin,
// tab buttons; a text input of several lines lets Tab go on instead of
// keeping it. A window whose own text boxes are its tab stops keeps their
// order while the keyboard is in one of them.
#include <algorithm>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "platform/gui/GuiSystem.h"
#include "platform/widgets/RichEdit.h"

namespace {

// A plain child window of the host's own (a list, the board).
LPCWSTR PlainClass() {
  static bool registered = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"TabOrderPlain";
    return RegisterClassExW(&wc) != 0;
  }();
  return registered ? u"TabOrderPlain" : nullptr;
}

class TabOrderTest : public ControlTest {
 protected:
  // Title-bar button (the mouse's), a tab group, a button, the board's
  // place, the list's place, the talk tools, the talk input, send.
  void SetUp() override {
    ControlTest::SetUp();
    ASSERT_NE(Build("<button name=\"close\" left=\"270\" top=\"2\" width=\"20\" height=\"16\"/>"
                    "<tabbutton name=\"tab1\" left=\"10\" top=\"32\" width=\"40\" height=\"18\"/>"
                    "<tabbutton name=\"tab2\" left=\"52\" top=\"32\" width=\"40\" height=\"18\"/>"
                    "<button name=\"tool\" left=\"100\" top=\"32\" width=\"40\" height=\"18\"/>"
                    "<static name=\"boardplace\" left=\"10\" top=\"54\" width=\"120\" height=\"80\"/>"
                    "<static name=\"listplace\" left=\"140\" top=\"54\" width=\"150\" height=\"40\"/>"
                    "<static name=\"talk\" left=\"140\" top=\"96\" width=\"150\" height=\"100\">"
                    "  <button name=\"face\" left=\"0\" top=\"0\" width=\"40\" height=\"16\"/>"
                    "  <static name=\"label\" left=\"42\" top=\"0\" width=\"40\" height=\"16\"/>"
                    "  <button name=\"off\" left=\"84\" top=\"0\" width=\"40\" height=\"16\"/>"
                    "  <hwndobj name=\"input\" left=\"0\" top=\"20\" width=\"150\" height=\"50\"/>"
                    "</static>"
                    "<button name=\"send\" left=\"240\" top=\"176\" width=\"50\" height=\"18\"/>"),
              nullptr);
    // the caption band, whose buttons the keyboard leaves to the mouse
    window_->captionheight(30);
    Get(u"off")->disable(TRUE);
    platform::RegisterRichEditClass();
    input_ = CreateWindowExW(0, platform::kRichEditClassName, u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN,
                             0, 0, 10, 10, host_, nullptr, nullptr, nullptr);
    ASSERT_NE(input_, nullptr);
    ASSERT_NE(C<duHwndObj>(u"input")->Attach(input_), 0);
    // a list of the application's own over its place, and the board, which
    // takes no keys, over its own
    list_ = CreateWindowExW(0, PlainClass(), u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 145, 59, 100, 30, host_, nullptr,
                            nullptr, nullptr);
    board_ =
        CreateWindowExW(0, PlainClass(), u"", WS_CHILD | WS_VISIBLE, 15, 59, 100, 60, host_, nullptr, nullptr, nullptr);
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(board_, nullptr);
    PumpMessages();
  }

  // Tab (Shift+Tab) pressed where the keyboard is, as the window's dialog
  // keys see it.
  void Tab(bool back = false) {
    MSG m{};
    m.hwnd = GetFocus();
    m.message = WM_KEYDOWN;
    m.wParam = VK_TAB;
    m.lParam = static_cast<LPARAM>(1 | platform::KeyModifierBits(back ? MOD_SHIFT : 0));
    if (!m.hwnd) m.hwnd = host_;
    if (m.hwnd == host_ || IsChild(host_, m.hwnd)) {
      // a dialog's handling of the key: the control may keep it
      const LRESULT code = SendMessageW(m.hwnd, WM_GETDLGCODE, m.wParam, reinterpret_cast<LPARAM>(&m));
      if (code & DLGC_WANTALLKEYS) return;
      SendMessageW(host_, WM_NEXTDLGCTL, back ? 1 : 0, 0);
    }
    PumpMessages();
  }
  // Where the keyboard is: a control window's name here, else the skin's
  // focused plugin.
  std::string Where() {
    const HWND f = GetFocus();
    if (f == input_) return "input";
    if (f == list_) return "list";
    if (f == board_) return "board";
    duPlugin* p = window_->GetFocusPlugin();
    if (f != host_ || p == nullptr) return "?";
    return platform::utf16_to_utf8(p->name());
  }
  std::vector<std::string> Walk(int presses, bool back) {
    std::vector<std::string> out;
    for (int i = 0; i < presses; ++i) {
      Tab(back);
      out.push_back(Where());
    }
    return out;
  }

  HWND input_ = nullptr, list_ = nullptr, board_ = nullptr;
};

TEST_F(TabOrderTest, TabFromTheBoardReachesEveryControlInTheSkinsOrderAndShiftTabWalksBack) {
  SetFocus(board_);
  ASSERT_EQ(Where(), "board");
  const std::vector<std::string> forward{"list", "face", "input", "send", "tab1", "tab2", "tool", "list"};
  EXPECT_EQ(Walk(static_cast<int>(forward.size()), false), forward);
  std::vector<std::string> back{"tool", "tab2", "tab1", "send", "input", "face", "list"};
  EXPECT_EQ(Walk(static_cast<int>(back.size()), true), back);
}

TEST_F(TabOrderTest, TheTalkInputLetsTabGoOnAndKeepsWhatIsTyped) {
  SetWindowTextW(input_, u"half a line");
  SetFocus(input_);
  Tab();
  EXPECT_EQ(Where(), "send");
  Tab(true);
  EXPECT_EQ(Where(), "input");
  // the half-typed line is not selected: the next key adds to it
  DWORD start = 0, end = 0;
  SendMessageW(input_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, end);
  char16_t text[32] = {};
  GetWindowTextW(input_, text, 32);
  EXPECT_EQ(std::u16string(text), u"half a line");
}

TEST_F(TabOrderTest, SpaceOnATabButtonReachedByTabSelectsIt) {
  SetFocus(board_);
  for (const char* want : {"list", "face", "input", "send", "tab1", "tab2"}) {
    Tab();
    ASSERT_EQ(Where(), want);
  }
  ASSERT_FALSE(C<duTabButton>(u"tab2")->selected());
  Key(VK_SPACE);
  EXPECT_TRUE(C<duTabButton>(u"tab2")->selected());
}

TEST_F(TabOrderTest, TextBoxesThatAreTabStopsKeepTheirOwnOrder) {
  // two text boxes of the host's own, both tab stops, as a login's are
  HWND account = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20, 140, 80, 20, host_, nullptr,
                                 nullptr, nullptr);
  HWND password = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20, 170, 80, 20, host_, nullptr,
                                  nullptr, nullptr);
  ASSERT_NE(account, nullptr);
  ASSERT_NE(password, nullptr);
  SetFocus(account);
  // the host's own order takes them, the window hands the key on
  SendMessageW(host_, WM_NEXTDLGCTL, 0, 0);
  EXPECT_EQ(GetFocus(), account);
}

}  // namespace
