// The skinned edit: the EDIT window it creates from its attributes, its text,
// its skin-drawn border and background, the small plugins in its border, and
// its end with the plugin.
#include <functional>

#include "ControlFixture.h"
#include "platform/widgets/Edit.h"
#include "platform/gfx/Image.h"
#include "uiengine/controls/duEdit.h"

namespace {

using platform::MessageClock;

// A frame drawn in the border (blue), a white face, and a red text style
// that must never show a password.
constexpr const char* kEditTheme =
    "<dsfont><font name=\"f\" fontface=\"DejaVu Sans\" height=\"14\" weight=\"700\"/></dsfont>"
    "<dsstyle><style name=\"frame\">"
    "  <rect state=\"normalall\" fillcolor=\"RGB(0,0,255)\" bborder=\"false\"/>"
    "  <rect state=\"normalall\" fillcolor=\"RGB(255,255,255)\" bborder=\"false\" left=\"3\" top=\"3\" right=\"-3\""
    "        bottom=\"-3\"/>"
    "  <text state=\"normalall\" font=\"f\" textcolor=\"RGB(255,0,0)\" left=\"3\" valign=\"center\"/>"
    "</style>"
    "<style name=\"knob\"><rect state=\"normal\" fillcolor=\"RGB(0,160,0)\" bborder=\"false\"/>"
    "  <rect state=\"over\" fillcolor=\"RGB(250,200,0)\" bborder=\"false\"/></style></dsstyle>";

class EditTest : public ControlTest {
 protected:
  duWindow* BuildEdits() {
    return Build(
        "<edit name=\"e\" style=\"frame\" font=\"f\" resid=\"1234\" text=\"hello\" leftborder=\"3\""
        "      topborder=\"3\" rightborder=\"20\" bottomborder=\"3\" textcolor=\"RGB(0,0,0)\""
        "      left=\"10\" top=\"10\" width=\"150\" height=\"24\">"
        "  <button name=\"knob\" style=\"knob\" left=\"-18\" top=\"4\" width=\"14\" height=\"16\"/>"
        "</edit>"
        "<edit name=\"pw\" style=\"frame\" password=\"true\" multiline=\"true\" text=\"secret\""
        "      leftborder=\"3\" topborder=\"3\" rightborder=\"3\" bottomborder=\"3\""
        "      left=\"10\" top=\"50\" width=\"150\" height=\"24\"/>"
        "<edit name=\"plain\" style=\"frame\" text=\"secret\" leftborder=\"3\" topborder=\"3\""
        "      rightborder=\"3\" bottomborder=\"3\" left=\"10\" top=\"90\" width=\"150\" height=\"24\"/>"
        "<edit name=\"multi\" multiline=\"true\" wantreturn=\"true\" left=\"10\" top=\"130\""
        "      width=\"150\" height=\"60\"/>",
        kEditTheme);
  }
  duEdit* E(const char16_t* n) { return C<duEdit>(n); }
  static LONG_PTR Style(HWND w) { return GetWindowLongPtrW(w, GWL_STYLE); }
  int CountColour(const platform::Image& shot, const RECT& r, std::uint32_t rgb) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += (shot.Row(y)[x] & 0xFFFFFF) == rgb;
    return n;
  }
  // Pixels of the text style's red, antialiased edges included.
  int CountReddish(const platform::Image& shot, const RECT& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const std::uint32_t p = shot.Row(y)[x];
        n += ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 120 && (p & 0xFF) < 120;
      }
    return n;
  }
};

struct StyleCase {
  BOOL multiline, password, wantreturn;
  DWORD expected;
};

// Password wins over multi-line: a multi-line edit would show the password.
TEST(EditStyle, AttributesToWindowStyle) {
  const DWORD base = WS_CHILD | WS_VISIBLE;
  const StyleCase cases[] = {
      {0, 0, 0, base | ES_AUTOHSCROLL},
      {1, 0, 0, base | ES_MULTILINE},
      {0, 1, 0, base | ES_PASSWORD | ES_AUTOHSCROLL},
      {1, 1, 0, base | ES_PASSWORD | ES_AUTOHSCROLL},
      {0, 0, 1, base | ES_AUTOHSCROLL | ES_WANTRETURN},
      {1, 0, 1, base | ES_MULTILINE | ES_WANTRETURN},
      {1, 1, 1, base | ES_PASSWORD | ES_AUTOHSCROLL | ES_WANTRETURN},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.multiline) + std::to_string(c.password) + std::to_string(c.wantreturn));
    EXPECT_EQ(duEdit::EditStyle(c.multiline, c.password, c.wantreturn), c.expected);
  }
}

TEST_F(EditTest, CreatesItsEditWindowFromTheAttributes) {
  ASSERT_NE(BuildEdits(), nullptr);
  HWND e = E(u"e")->GetAttach();
  ASSERT_TRUE(IsWindow(e));
  EXPECT_EQ(GetParent(e), host_);
  EXPECT_EQ(GetDlgCtrlID(e), 1234);
  EXPECT_EQ(GetPropW(e, u"duHWNDOBJ"), static_cast<HANDLE>(E(u"e")));
  EXPECT_EQ(Style(e) & (ES_MULTILINE | ES_PASSWORD | ES_AUTOHSCROLL), ES_AUTOHSCROLL);
  EXPECT_NE(Style(E(u"pw")->GetAttach()) & ES_PASSWORD, 0);
  EXPECT_EQ(Style(E(u"pw")->GetAttach()) & ES_MULTILINE, 0);
  EXPECT_NE(Style(E(u"multi")->GetAttach()) & ES_MULTILINE, 0);
  EXPECT_EQ(Style(E(u"multi")->GetAttach()) & (ES_AUTOHSCROLL | ES_AUTOVSCROLL), 0);
  // On the plugin's rectangle, the client area inside the borders.
  RECT w{}, c{};
  GetWindowRect(e, &w);
  GetClientRect(e, &c);
  POINT tl{w.left, w.top};
  ScreenToClient(host_, &tl);
  EXPECT_EQ(tl.x, 10);
  EXPECT_EQ(tl.y, 10);
  EXPECT_EQ(c.right - c.left, 150 - 3 - 20);
  EXPECT_EQ(c.bottom - c.top, 24 - 3 - 3);
  EXPECT_NE(SendMessageW(e, WM_GETFONT, 0, 0), 0) << "the skin's font";
}

// A border put changes nothing until the edit's frame is computed again.
TEST_F(EditTest, BorderPutAppliesAtTheNextFrameChange) {
  ASSERT_NE(BuildEdits(), nullptr);
  HWND e = E(u"e")->GetAttach();
  RECT c{};
  E(u"e")->topborder(8);
  GetClientRect(e, &c);
  EXPECT_EQ(c.bottom - c.top, 24 - 3 - 3);
  SetWindowPos(e, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  GetClientRect(e, &c);
  EXPECT_EQ(c.bottom - c.top, 24 - 8 - 3);
}

TEST_F(EditTest, TextFollowsTheEditWindow) {
  ASSERT_NE(BuildEdits(), nullptr);
  duEdit* e = E(u"e");
  EXPECT_EQ(std::u16string(e->text()), u"hello");
  e->text(u"world");
  char16_t buffer[32] = {};
  GetWindowTextW(e->GetAttach(), buffer, 32);
  EXPECT_EQ(std::u16string(buffer), u"world");
  // What the user types is what text() reads, and it stays stored.
  SetFocus(e->GetAttach());
  SendMessageW(e->GetAttach(), EM_SETSEL, 5, 5);
  platform::InjectCommittedText(u"!");
  PumpMessages();
  EXPECT_EQ(std::u16string(e->text()), u"world!");
  EXPECT_EQ(std::u16string(e->GetItemBase()->text()), u"world!");
}

// The skin draws the frame into the border and the face behind the text; a
// password edit never gets its text drawn by the skin's text style, a plain
// edit with the same style does.
TEST_F(EditTest, SkinDrawsBorderAndBackgroundButNeverThePassword) {
  ASSERT_NE(BuildEdits(), nullptr);
  InvalidateRect(host_, nullptr, TRUE);
  UpdateWindow(host_);
  PumpMessages();
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(host_, &shot));
  EXPECT_EQ(shot.Row(10)[60] & 0xFFFFFF, 0x0000FFu) << "border frame";
  EXPECT_EQ(shot.Row(11)[100] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(shot.Row(20)[150] & 0xFFFFFF, 0x00A000u) << "the knob in the right border";
  RECT pw{13, 53, 157, 71}, plain{13, 93, 157, 111};
  EXPECT_EQ(CountReddish(shot, pw), 0) << "the password in the skin's red";
  EXPECT_GT(CountReddish(shot, plain), 20) << "the same style shows a plain edit's text";
  EXPECT_GT(CountColour(shot, pw, 0xFFFFFFu), 100) << "the skin's face behind the text";
  // Without a style the edit keeps its own light background.
  RECT multi{12, 132, 158, 188};
  EXPECT_EQ(CountColour(shot, multi, 0x000000u), 0);
}

TEST_F(EditTest, BorderPluginsHoverAndClick) {
  ASSERT_NE(BuildEdits(), nullptr);
  MoveTo(60, 20);
  EXPECT_EQ(Get(u"e")->state(), DU_STATE_OVER);
  MoveTo(150, 20);
  EXPECT_EQ(Get(u"knob")->state(), DU_STATE_OVER);
  MessageClock::Advance(1000);
  Click(150, 20);
  EXPECT_EQ(Events(), std::vector<std::string>{"knob:1:0"});
  // The click reached the EDIT window as well: it has the focus.
  EXPECT_EQ(GetFocus(), E(u"e")->GetAttach());
  MoveTo(250, 150);
  EXPECT_EQ(Get(u"e")->state(), DU_STATE_NORMAL);
  EXPECT_EQ(Get(u"knob")->state(), DU_STATE_NORMAL);
  // A read-only edit still lights up but its border plugins do not.
  SendMessageW(E(u"e")->GetAttach(), EM_SETREADONLY, TRUE, 0);
  Notices().clear();
  MessageClock::Advance(1000);
  Click(150, 20);
  EXPECT_EQ(Get(u"e")->state(), DU_STATE_OVER);
  EXPECT_TRUE(Events().empty());
}

// The border plugins are held by handle: a handler that removes the knob
// while it is clicked leaves the edit working.
TEST_F(EditTest, HandlerRemovesABorderPlugin) {
  ASSERT_NE(BuildEdits(), nullptr);
  OnNotice() = [&](const Notice& n) {
    if (n.senderName == u"knob" && n.code == DU_EVENT_BTNCLICK) window_->RemovePlugin(u"knob");
  };
  MoveTo(150, 20);
  Click(150, 20);
  EXPECT_EQ(Get(u"knob"), nullptr);
  MoveTo(145, 21);
  MoveTo(250, 150);
  InvalidateRect(host_, nullptr, TRUE);
  UpdateWindow(host_);
  PumpMessages();
  EXPECT_EQ(Get(u"e")->state(), DU_STATE_NORMAL);
}

// The product's edit style has pictures for normal, over, focus and disable
// only: an edit whose window is disabled and enabled again, with the pointer
// over it meanwhile, keeps the skin's face behind its text.
TEST_F(EditTest, AnEditEnabledAgainKeepsTheSkinsFace) {
  constexpr const char* kStates =
      "<dsfont><font name=\"f\" fontface=\"DejaVu Sans\" height=\"14\"/></dsfont>"
      "<dsstyle><style name=\"edit\">"
      "  <rect state=\"normal\" fillcolor=\"RGB(255,255,255)\" bordercolor=\"RGB(0,0,255)\"/>"
      "  <rect state=\"over\" fillcolor=\"RGB(255,255,255)\" bordercolor=\"RGB(0,160,0)\"/>"
      "  <rect state=\"focus\" fillcolor=\"RGB(255,255,255)\" bordercolor=\"RGB(0,160,0)\"/>"
      "  <rect state=\"disable\" fillcolor=\"RGB(230,230,230)\" bordercolor=\"RGB(0,0,255)\"/>"
      "</style></dsstyle>";
  ASSERT_NE(Build("<edit name=\"e\" style=\"edit\" font=\"f\" resid=\"1234\" text=\"\" leftborder=\"3\""
                  "      topborder=\"3\" rightborder=\"3\" bottomborder=\"3\" textcolor=\"RGB(0,0,0)\""
                  "      left=\"10\" top=\"10\" width=\"150\" height=\"24\"/>",
                  kStates),
            nullptr);
  HWND e = E(u"e")->GetAttach();
  ASSERT_TRUE(IsWindow(e));
  const RECT face{20, 16, 150, 28};
  auto blackPixels = [&] {
    InvalidateRect(host_, nullptr, TRUE);
    UpdateWindow(host_);
    InvalidateRect(e, nullptr, TRUE);
    UpdateWindow(e);
    PumpMessages();
    platform::Image shot;
    EXPECT_TRUE(platform::SnapshotWindow(host_, &shot));
    return CountColour(shot, face, 0x000000u);
  };
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"shown", [] {}},
      {"disabled", [&] { EnableWindow(e, FALSE); }},
      {"pointer over the disabled edit", [&] { MoveTo(60, 20); }},
      {"clicked while disabled", [&] { Click(60, 20); }},
      {"enabled again", [&] { EnableWindow(e, TRUE); }},
      {"clicked into", [&] { Click(60, 20); }},
      {"focus elsewhere",
       [&] {
         SetFocus(host_);
         PumpMessages();
       }},
      {"pointer gone", [&] { MoveTo(250, 150); }},
      {"plugin disabled", [&] { E(u"e")->disable(TRUE); }},
      {"plugin enabled", [&] { E(u"e")->disable(FALSE); }},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(blackPixels(), 0) << step.what << " state " << E(u"e")->state();
  }
}

TEST_F(EditTest, RemovingThePluginDestroysItsEditWindow) {
  ASSERT_NE(BuildEdits(), nullptr);
  HWND e = E(u"e")->GetAttach();
  window_->RemovePlugin(u"e");
  EXPECT_FALSE(IsWindow(e));
  // The host and the other edits go on.
  EXPECT_TRUE(IsWindow(E(u"plain")->GetAttach()));
  HWND multi = E(u"multi")->GetAttach();
  duWindowManager::Instance()->duDeleteWindow(host_);
  EXPECT_FALSE(IsWindow(multi));
}

}  // namespace
