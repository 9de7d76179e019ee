// A 50-item list with its scroll bar and a combo box under a private X
// server, driven by xdotool (a real X client): the wheel, a held arrow and
// a thumb drag scroll the list; typed text reaches the combo box.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <functional>

#include "ControlFixture.h"

namespace {

using platform::MessageClock;

bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    PumpMessages();
    if (done()) return true;
    poll(nullptr, 0, 10);
  }
  return done();
}

class X11Lists : public ControlTest {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ControlTest::SetUp();
    platform::ShutdownWindowSystem();
    ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::X11));
  }
  static void Xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
  std::string Screen(int x, int y) {
    POINT p{x, y};
    ClientToScreen(host_, &p);
    return std::to_string(p.x) + " " + std::to_string(p.y);
  }
};

TEST_F(X11Lists, XdotoolScrollsTheListAndFillsTheCombo) {
  ASSERT_NE(Build("<listbox name=\"lb\" itemheight=\"20\" bordersize=\"2\" vertscrollbar=\"sb\""
                  "         left=\"20\" top=\"20\" width=\"120\" height=\"104\">"
                  "  <scrollbar name=\"sb\" arrowheight=\"8\" left=\"104\" top=\"0\" width=\"16\" height=\"104\"/>"
                  "</listbox>"
                  "<combobox name=\"cb\" left=\"160\" top=\"20\" width=\"120\" height=\"24\" rightborder=\"20\"/>"),
            nullptr);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(host_); }));
  auto* list = C<duListBox>(u"lb");
  auto* bar = C<duScroll>(u"sb");
  for (int i = 0; i < 50; ++i) list->InsertItem(-1, u"item");

  // A click on an item gives the list the focus, and with it the wheel.
  Xdotool("mousemove " + Screen(60, 32) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return list->GetSelItem() == 0; }));
  Xdotool("click 5 click 5 click 5");
  EXPECT_TRUE(PumpUntil([&] { return list->FirstVisible() == 3; })) << list->FirstVisible();

  // The down arrow held through two repeats.
  Xdotool("mousemove " + Screen(132, 120) + " mousedown 1");
  ASSERT_TRUE(PumpUntil([&] { return list->FirstVisible() == 4; })) << list->FirstVisible();
  for (int i = 0; i < 2; ++i) {
    MessageClock::Advance(100);
    PumpMessages();
  }
  Xdotool("mouseup 1");
  PumpUntil([&] { return bar->PartState(DU_SBP_DOWN) != DU_STATE_PRESS; });
  EXPECT_EQ(list->FirstVisible(), 6);

  // The thumb dragged to the end.
  const RECT thumb = bar->PartRect(DU_SBP_THUMB);
  Xdotool("mousemove " + Screen(132, 20 + thumb.top + 2) + " mousedown 1");
  ASSERT_TRUE(PumpUntil([&] { return bar->Dragging() != 0; }));
  Xdotool("mousemove " + Screen(132, 190));
  PumpUntil([&] { return list->FirstVisible() == 45; });
  Xdotool("mouseup 1");
  ASSERT_TRUE(PumpUntil([&] { return bar->Dragging() == 0; }));
  EXPECT_EQ(list->FirstVisible(), 45);

  // Typed into the combo box's editor, kept when the focus moves on.
  auto* combo = C<duComboBox>(u"cb");
  Xdotool("mousemove " + Screen(200, 32) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return combo->EditWindow() != nullptr && GetFocus() == combo->EditWindow(); }));
  Xdotool("type --delay 20 Room");
  EXPECT_TRUE(PumpUntil([&] {
    char16_t typed[16] = {};
    GetWindowTextW(combo->EditWindow(), typed, 16);
    return std::u16string(typed) == u"Room";
  }));
  Xdotool("mousemove " + Screen(60, 32) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return combo->EditWindow() == nullptr; }));
  EXPECT_EQ(std::u16string(combo->text() != nullptr ? combo->text() : u""), u"Room");
}

}  // namespace
