// Buttons, check boxes, radio buttons and statics: the release table of each
// state machine, radio groups, hot keys, sizing by text, icons, and handlers
// that remove plugins while an event is raised.
#include "ControlFixture.h"
#include "DrawFixture.h"

namespace {

using platform::MessageClock;

class ButtonTest : public ControlTest {
 protected:
  // Button "b" pressed, then released away from it, a while after any
  // click before: whether that clicked nothing.
  bool PressedAndReleasedElsewhereClicksNothing() {
    Notices().clear();
    MessageClock::Advance(1000);
    Press(20, 15);
    MoveTo(250, 150);
    Release();
    return Events().empty();
  }
};

constexpr const char* kButtons =
    "<button name=\"b\" left=\"10\" top=\"10\" width=\"60\" height=\"20\"/>"
    "<checkbox name=\"c\" left=\"10\" top=\"40\" width=\"60\" height=\"20\"/>"
    "<radio name=\"r\" groupid=\"1\" left=\"10\" top=\"70\" width=\"60\" height=\"20\"/>"
    "<radio name=\"r2\" groupid=\"1\" left=\"80\" top=\"70\" width=\"60\" height=\"20\"/>";

struct ReleaseCase {
  const char16_t* control;
  int before;
  int after;
  const char* event;  // "" for none
};

// The state found at the release decides the new state and the event.
TEST_F(ButtonTest, ReleaseTable) {
  const ReleaseCase cases[] = {
      {u"b", DU_STATE_PRESS, DU_STATE_OVER, "b:1:0"},
      {u"b", DU_STATE_NORMAL, DU_STATE_OVER, ""},
      {u"b", DU_STATE_OVER, DU_STATE_OVER, ""},
      {u"c", DU_STATE_PRESS, DU_STATE_CHECKED, "c:1:1"},
      {u"c", DU_STATE_OVER, DU_STATE_NORMAL, ""},
      {u"c", DU_STATE_NORMAL, DU_STATE_NORMAL, ""},
      {u"c", DU_STATE_CHECKEDPRESS, DU_STATE_NORMAL, "c:1:0"},
      {u"c", DU_STATE_CHECKEDOVER, DU_STATE_CHECKED, ""},
      {u"c", DU_STATE_CHECKED, DU_STATE_CHECKED, ""},
      {u"r", DU_STATE_PRESS, DU_STATE_CHECKED, "r:1:1"},
      {u"r", DU_STATE_OVER, DU_STATE_NORMAL, ""},
      {u"r", DU_STATE_CHECKEDPRESS, DU_STATE_NORMAL, "r:1:0"},
      {u"r", DU_STATE_CHECKEDOVER, DU_STATE_CHECKED, ""},
  };
  ASSERT_NE(Build(kButtons), nullptr);
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(platform::utf16_to_utf8(c.control) + " from " + std::to_string(c.before));
    Notices().clear();
    duPlugin* p = Get(c.control);
    p->state(c.before);
    POINT pt{0, 0};
    p->OnMouseLUp(&pt);
    EXPECT_EQ(p->state(), c.after);
    std::vector<std::string> expected;
    if (*c.event != 0) expected.push_back(c.event);
    EXPECT_EQ(Events(), expected);
  }
}

TEST_F(ButtonTest, ClickedWithTheMouseAndBySpaceWhenFocused) {
  ASSERT_NE(Build(kButtons), nullptr);
  Click(20, 15);
  EXPECT_EQ(Events(), std::vector<std::string>{"b:1:0"});
  EXPECT_EQ(Get(u"b")->state(), DU_STATE_OVER);
  // The press gave it the focus: Space clicks it again.
  Notices().clear();
  Key(VK_SPACE);
  EXPECT_EQ(Events(), std::vector<std::string>{"b:1:0"});

  // Two clicks in quick succession: a click, then a double click that
  // clicks as well.
  Notices().clear();
  MessageClock::Advance(1000);
  Click(20, 15);
  Click(20, 15);
  EXPECT_EQ(Events(), (std::vector<std::string>{"b:1:0", "b:2:0", "b:1:0"}));

  EXPECT_TRUE(PressedAndReleasedElsewhereClicksNothing());
}

// A button its owner marked as chosen (a tool of the board's tool bar)
// keeps the mark while the mouse passes over it, clicks it or presses it
// and leaves: only the owner takes it away.
TEST_F(ButtonTest, AChosenButtonKeepsItsMarkUnderTheMouse) {
  ASSERT_NE(Build(kButtons), nullptr);
  duPlugin* b = Get(u"b");
  // (the mark may show with the focus the click gives: any checked state)
  b->state(DU_STATE_CHECKED);
  MoveTo(20, 15);
  EXPECT_GE(b->state(), DU_STATE_CHECKED) << "passed over";
  MoveTo(250, 150);
  EXPECT_GE(b->state(), DU_STATE_CHECKED) << "left";
  Click(20, 15);
  EXPECT_EQ(Events(), std::vector<std::string>{"b:1:0"}) << "a chosen button still clicks";
  EXPECT_GE(b->state(), DU_STATE_CHECKED) << "clicked";
  MoveTo(250, 150);
  EXPECT_GE(b->state(), DU_STATE_CHECKED) << "left after the click";
  EXPECT_TRUE(PressedAndReleasedElsewhereClicksNothing());
  EXPECT_GE(b->state(), DU_STATE_CHECKED) << "pressed and left";

  // an unmarked button lights under the mouse and goes out as it leaves
  b->state(DU_STATE_NORMAL);
  MoveTo(20, 15);
  EXPECT_EQ(b->state(), DU_STATE_OVER);
  MoveTo(250, 150);
  EXPECT_TRUE(b->state() == DU_STATE_NORMAL || b->state() == DU_STATE_FOCUS) << b->state();
}

TEST_F(ButtonTest, CheckBoxTogglesByClickAndSpace) {
  ASSERT_NE(Build(kButtons), nullptr);
  auto* c = C<duCheckBox>(u"c");
  Click(20, 45);
  EXPECT_TRUE(c->checked());
  MessageClock::Advance(1000);
  Click(20, 45);
  EXPECT_FALSE(c->checked());
  Key(VK_SPACE);
  EXPECT_TRUE(c->checked());
  EXPECT_EQ(Events(), (std::vector<std::string>{"c:1:1", "c:1:0", "c:1:1"}));
}

// Quick clicks come as a click and double clicks, every second press of
// the mouse: each is a click, as a user meant it (a button once took only
// the first of each pair), and a double click released off the control is
// no click, as a press released there is not.
TEST_F(ButtonTest, EachOfQuickClicksIsAClick) {
  ASSERT_NE(Build(kButtons), nullptr);
  auto* c = C<duCheckBox>(u"c");
  struct Case {
    const char* what;
    POINT at;
    int clicks;
    std::vector<std::string> events;
    bool checked;
  };
  const Case cases[] = {
      {"five on the button", {20, 15}, 5, {"b:1:0", "b:2:0", "b:1:0", "b:1:0", "b:2:0", "b:1:0", "b:1:0"}, false},
      {"four on the check box", {20, 45}, 4, {"c:1:1", "c:1:0", "c:1:1", "c:1:0"}, false},
      {"three on the check box", {20, 45}, 3, {"c:1:1", "c:1:0", "c:1:1"}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c->checked(FALSE);
    Notices().clear();
    for (int i = 0; i < k.clicks; ++i) {
      MessageClock::Advance(i == 0 ? 1000 : 150);
      Click(k.at.x, k.at.y);
    }
    EXPECT_EQ(Events(), k.events);
    EXPECT_EQ(c->checked() != 0, k.checked);
  }
  // the second press of a pair released elsewhere
  for (POINT at : {POINT{20, 15}, POINT{20, 45}}) {
    c->checked(FALSE);
    MessageClock::Advance(1000);
    Click(at.x, at.y);
    Notices().clear();
    MessageClock::Advance(150);
    Press(at.x, at.y);
    MoveTo(250, 150);
    Release();
    for (const std::string& e : Events()) EXPECT_EQ(e.find(":1:"), std::string::npos) << e;
  }
  EXPECT_TRUE(c->checked()) << "the first click only";
  EXPECT_EQ(Get(u"b")->state(), DU_STATE_NORMAL);
}

TEST_F(ButtonTest, DisabledControlsNeverClick) {
  ASSERT_NE(Build("<button name=\"b\" left=\"10\" top=\"10\" width=\"60\" height=\"20\" hotkey=\"" +
                  std::to_string((0x41 << 16) | MOD_CONTROL) + "\"/>" +
                  "<checkbox name=\"c\" left=\"10\" top=\"40\" width=\"60\" height=\"20\"/>"),
            nullptr);
  // The hot key works while the button is enabled ...
  platform::InjectKey(VK_CONTROL, true);
  Key(0x41);
  platform::InjectKey(VK_CONTROL, false);
  PumpMessages();
  EXPECT_EQ(Events(), std::vector<std::string>{"b:1:0"});
  Notices().clear();
  // ... and nothing clicks once it is disabled: mouse, Space, double click
  // or hot key.
  Click(20, 15);  // gives it the focus first
  Get(u"b")->disable(TRUE);
  Get(u"c")->disable(TRUE);
  Notices().clear();
  MessageClock::Advance(1000);
  Click(20, 15);
  Click(20, 15);
  Key(VK_SPACE);
  platform::InjectKey(VK_CONTROL, true);
  Key(0x41);
  platform::InjectKey(VK_CONTROL, false);
  MessageClock::Advance(1000);
  Click(20, 45);
  Click(20, 45);
  PumpMessages();
  EXPECT_TRUE(Events().empty()) << Events()[0];
  EXPECT_FALSE(C<duCheckBox>(u"c")->checked());
}

TEST_F(ButtonTest, SkinCheckedStartsChecked) {
  ASSERT_NE(Build("<checkbox name=\"on\" checked=\"true\"/><checkbox name=\"off\"/>"
                  "<radio name=\"r\" checked=\"true\"/>"),
            nullptr);
  EXPECT_TRUE(C<duCheckBox>(u"on")->checked());
  EXPECT_EQ(Get(u"on")->state(), DU_STATE_CHECKED);
  EXPECT_FALSE(C<duCheckBox>(u"off")->checked());
  EXPECT_TRUE(C<duRadio>(u"r")->checked());
  // Disabled and checked reports its own state.
  Get(u"on")->disable(TRUE);
  EXPECT_EQ(Get(u"on")->state(), DU_STATE_CHECKEDDISABLE);
}

// Groups are numbered among siblings only: the same number under another
// parent is another group.
TEST_F(ButtonTest, RadioGroupsAreSiblingsOfOneNumber) {
  ASSERT_NE(Build("<layout name=\"A\" left=\"0\" top=\"0\" width=\"300\" height=\"100\">"
                  "  <radio name=\"a1\" groupid=\"1\" left=\"10\" top=\"10\" width=\"50\" height=\"20\"/>"
                  "  <radio name=\"a2\" groupid=\"1\" left=\"70\" top=\"10\" width=\"50\" height=\"20\"/>"
                  "  <radio name=\"a3\" groupid=\"2\" left=\"130\" top=\"10\" width=\"50\" height=\"20\"/>"
                  "</layout>"
                  "<layout name=\"B\" left=\"0\" top=\"100\" width=\"300\" height=\"100\">"
                  "  <radio name=\"b1\" groupid=\"1\" left=\"10\" top=\"10\" width=\"50\" height=\"20\"/>"
                  "</layout>"),
            nullptr);
  C<duRadio>(u"b1")->checked(TRUE);
  C<duRadio>(u"a3")->checked(TRUE);
  C<duRadio>(u"a1")->checked(TRUE);
  Click(80, 15);  // a2
  EXPECT_FALSE(C<duRadio>(u"a1")->checked());
  EXPECT_TRUE(C<duRadio>(u"a2")->checked());
  EXPECT_TRUE(C<duRadio>(u"a3")->checked());
  EXPECT_TRUE(C<duRadio>(u"b1")->checked());
  // Clicking the checked one leaves its group unchecked.
  MessageClock::Advance(1000);
  Click(80, 15);
  EXPECT_FALSE(C<duRadio>(u"a1")->checked());
  EXPECT_FALSE(C<duRadio>(u"a2")->checked());
  EXPECT_EQ(Events(), (std::vector<std::string>{"a2:1:1", "a2:1:0"}));
}

// Handlers may remove plugins, the sender included, while an event climbs;
// under AddressSanitizer any touch of a freed control fails the test.
TEST_F(ButtonTest, HandlerRemovesPluginsDuringEvents) {
  ASSERT_NE(Build(kButtons), nullptr);
  OnNotice() = [&](const Notice& n) {
    if (n.code >= 0xF00) return;
    if (n.senderName == u"b") window_->RemovePlugin(u"c");
    if (n.senderName == u"r") window_->RemovePlugin(u"r");
  };
  Click(20, 15);
  EXPECT_EQ(Get(u"c"), nullptr);
  MessageClock::Advance(1000);
  Click(20, 75);
  EXPECT_EQ(Get(u"r"), nullptr);
  EXPECT_EQ(Events(), (std::vector<std::string>{"b:1:0", "r:1:1"}));
  // The window still works afterwards.
  MessageClock::Advance(1000);
  Click(90, 75);
  EXPECT_TRUE(C<duRadio>(u"r2")->checked());
}

TEST_F(ButtonTest, ResizeByTextAddsTheFixedParts) {
  ASSERT_NE(Build("<button name=\"b\" style=\"label\" autosize=\"true\" fixleft=\"5\" fixright=\"7\" text=\"Hi\""
                  "        left=\"10\" top=\"10\" width=\"200\" height=\"20\"/>"
                  "<button name=\"fixed\" style=\"label\" text=\"Hi\" left=\"10\" top=\"40\" width=\"200\""
                  "        height=\"20\"/>",
                  kTextTheme),
            nullptr);
  SIZE size{};
  static_cast<duStyleGroup*>(duGetResManager()->duGetResObj(u"label", DU_RES_STYLEGROUP))
      ->CalcTextSize(DU_STATE_NORMAL, u"Hi", &size);
  ASSERT_GT(size.cx, 0);
  EXPECT_EQ(Get(u"b")->width(), 12 + size.cx);
  EXPECT_EQ(Get(u"b")->pos_width(), 12 + size.cx);
  EXPECT_EQ(Get(u"fixed")->width(), 200);
  // A longer caption widens it at once.
  Get(u"b")->text(u"Hi Hi Hi");
  EXPECT_GT(Get(u"b")->width(), 12 + size.cx);
}

// A static draws with every state mask, so styles for one state still show.
TEST_F(ButtonTest, StaticDrawsWithTheMaskAllAndIconsArePlaced) {
  const std::string theme =
      "<dsimage><image name=\"dot\" value=\"dot.bmp\"/></dsimage>"
      "<dsstyle><style name=\"overonly\"><rect state=\"over\" fillcolor=\"RGB(0,0,255)\" bborder=\"false\"/>"
      "</style></dsstyle>";
  // A 4x4 red bitmap for the icon.
  std::vector<unsigned char> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,  0,
                                    4,   0,   0, 0, 4, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 48, 0,
                                    0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0};
  bmp[2] = static_cast<unsigned char>(bmp.size() + 48);
  for (int i = 0; i < 16; ++i) bmp.insert(bmp.end(), {0, 0, 255});
  skin_.WriteBytes("dot.bmp", bmp);
  ASSERT_NE(Build("<static name=\"s\" style=\"overonly\" left=\"0\" top=\"0\" width=\"20\" height=\"10\"/>"
                  "<button name=\"b\" icon=\"dot\" iconx=\"-1\" icony=\"2\" iconwidth=\"4\" iconheight=\"4\""
                  "        left=\"30\" top=\"0\" width=\"20\" height=\"10\"/>"
                  "<button name=\"wide\" icon=\"dot\" iconx=\"-1\" icony=\"0\" iconwidth=\"8\" iconheight=\"4\""
                  "        left=\"60\" top=\"0\" width=\"4\" height=\"10\"/>",
                  theme),
            nullptr);
  MemoryCanvas canvas(80, 10, RGB(255, 255, 255));
  RECT area{0, 0, 80, 10};
  for (const char16_t* n : {u"s", u"b", u"wide"}) Get(n)->DrawObject(canvas.dc(), &area, canvas.bits());
  EXPECT_EQ(canvas.At(5, 5), RGB(0, 0, 255));
  // Centred: (20 - 4) / 2 = 8 from the button's left, 2 from its top.
  EXPECT_EQ(canvas.At(38, 2), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(37, 2), RGB(255, 255, 255));
  EXPECT_EQ(canvas.At(42, 2), RGB(255, 255, 255));
  EXPECT_EQ(canvas.At(38, 1), RGB(255, 255, 255));
  // Wider than its control: (4 - 8) / 2 = -2, left of the control's edge.
  EXPECT_EQ(canvas.At(58, 1), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(57, 1), RGB(255, 255, 255));
}

}  // namespace

namespace {

// A 4x4 bitmap of one colour, as the skin's pictures are read.
std::vector<unsigned char> SolidBitmap(COLORREF colour) {
  std::vector<unsigned char> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,  0,
                                    4,   0,   0, 0, 4, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 48, 0,
                                    0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0};
  bmp[2] = static_cast<unsigned char>(bmp.size() + 48);
  for (int i = 0; i < 16; ++i)
    bmp.insert(bmp.end(), {static_cast<unsigned char>(GetBValue(colour)), static_cast<unsigned char>(GetGValue(colour)),
                           static_cast<unsigned char>(GetRValue(colour))});
  return bmp;
}

int Luminance(COLORREF c) { return (GetRValue(c) * 306 + GetGValue(c) * 601 + GetBValue(c) * 117) / 1024; }

int Distance(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
         std::abs(GetBValue(a) - GetBValue(b));
}

}  // namespace

// A disabled control does not look as it does when it works: where the skin
// has no look for the disabled state (the video bar's white glyphs, the
// board's tools in an ink whose grey is as dark as the ink, a checked tool)
// it shows faint over its background; where the skin has one, that look is
// drawn as the skin gives it.
TEST_F(ButtonTest, ADisabledControlIsDrawnDisabled) {
  const COLORREF dark = RGB(34, 48, 64), light = RGB(255, 255, 255), ink = RGB(59, 91, 122);
  const std::string theme =
      "<dsimage><image name=\"white\" value=\"white.bmp\"/><image name=\"ink\" value=\"ink.bmp\"/></dsimage>"
      "<dsstyle><style name=\"bar\"><rect state=\"over\" fillcolor=\"RGB(63,86,110)\" bborder=\"false\"/>"
      "<rect state=\"checkedall\" fillcolor=\"RGB(47,128,209)\" bborder=\"false\"/></style>"
      "<style name=\"own\"><rect state=\"normal\" fillcolor=\"RGB(0,128,0)\" bborder=\"false\"/>"
      "<rect state=\"disable\" fillcolor=\"RGB(200,200,200)\" bborder=\"false\"/></style></dsstyle>";
  skin_.WriteBytes("white.bmp", SolidBitmap(light));
  skin_.WriteBytes("ink.bmp", SolidBitmap(ink));
  ASSERT_NE(Build("<button name=\"glyph\" style=\"bar\" icon=\"white\" iconx=\"2\" icony=\"2\" iconwidth=\"4\""
                  " iconheight=\"4\" graydisable=\"true\" left=\"0\" top=\"0\" width=\"10\" height=\"10\"/>"
                  "<checkbox name=\"vcr\" style=\"bar\" icon=\"white\" iconx=\"2\" icony=\"2\" iconwidth=\"4\""
                  " iconheight=\"4\" left=\"0\" top=\"0\" width=\"10\" height=\"10\"/>"
                  "<button name=\"pen\" style=\"bar\" icon=\"ink\" iconx=\"2\" icony=\"2\" iconwidth=\"4\""
                  " iconheight=\"4\" graydisable=\"true\" left=\"0\" top=\"0\" width=\"10\" height=\"10\"/>"
                  "<button name=\"own\" style=\"own\" icon=\"ink\" iconx=\"2\" icony=\"2\" iconwidth=\"4\""
                  " iconheight=\"4\" left=\"0\" top=\"0\" width=\"10\" height=\"10\"/>",
                  theme),
            nullptr);
  Get(u"vcr")->state(DU_STATE_CHECKED);
  // The control drawn alone over `background`: its icon's pixel and its
  // corner's (the style's, outside the icon).
  struct Look {
    COLORREF icon, corner;
  };
  auto draw = [&](const char16_t* name, bool disabled, COLORREF background) {
    MemoryCanvas canvas(10, 10, background);
    RECT area{0, 0, 10, 10};
    Get(name)->disable(disabled ? TRUE : FALSE);
    Get(name)->DrawObject(canvas.dc(), &area, canvas.bits());
    Get(name)->disable(FALSE);
    return Look{canvas.At(3, 3), canvas.At(8, 8)};
  };
  {
    SCOPED_TRACE("a white glyph on the dark bar");
    const Look on = draw(u"glyph", false, dark), off = draw(u"glyph", true, dark);
    EXPECT_EQ(on.icon, light);
    EXPECT_GT(Distance(off.icon, on.icon), 200);
    EXPECT_GT(Luminance(off.icon), Luminance(dark)) << "the glyph is still seen";
  }
  {
    SCOPED_TRACE("a checked tool");
    const Look on = draw(u"vcr", false, dark), off = draw(u"vcr", true, dark);
    EXPECT_EQ(on.corner, RGB(47, 128, 209));
    EXPECT_GT(Distance(off.corner, on.corner), 100);
    EXPECT_GT(Distance(off.icon, on.icon), 200);
  }
  {
    SCOPED_TRACE("an ink tool on a light panel");
    const Look on = draw(u"pen", false, light), off = draw(u"pen", true, light);
    EXPECT_EQ(on.icon, ink);
    EXPECT_GT(Luminance(off.icon), Luminance(on.icon) + 80) << "grey as dark as the ink reads as enabled";
    EXPECT_EQ(GetRValue(off.icon), GetBValue(off.icon)) << "not grey";
  }
  {
    SCOPED_TRACE("the skin's own disabled look");
    const Look on = draw(u"own", false, light), off = draw(u"own", true, light);
    EXPECT_EQ(on.corner, RGB(0, 128, 0));
    EXPECT_EQ(off.corner, RGB(200, 200, 200));
    EXPECT_GT(Distance(off.icon, on.icon), 150);
  }
}
