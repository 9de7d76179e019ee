// The product skin's control test window under a private X server: it shows
// the same pixels as on the headless back end, and clicks, keys and drags
// made by xdotool (a real X client) raise the controls' events.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <algorithm>
#include <functional>

#include "ControlFixture.h"
#include "ProductSkinWindow.h"
#include "platform/gfx/Image.h"
#include "tests/support/Windows.h"

namespace {

using platform::MessageClock;

// Pumps until `done` holds, for at most about five seconds.
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    PumpMessages();
    if (done()) return true;
    poll(nullptr, 0, 10);
  }
  return done();
}

bool HasEvent(const std::string& sender, int code, LPARAM first) {
  for (const Notice& n : Notices())
    if (platform::utf16_to_utf8(n.senderName) == sender && n.code == code && n.first == first) return true;
  return false;
}

struct Shown {
  duWindowManager* manager = nullptr;
  HWND host = nullptr;
  duWindow* window = nullptr;
};

void ShowTestWindow(Shown* s, const char16_t* templateName = u"controls_test") {
  s->manager = static_cast<duWindowManager*>(duLoadStyleW(ProductSkinFolder().c_str(), 1));
  ASSERT_NE(s->manager, nullptr);
  s->host = MakeRecordingHost();
  ASSERT_TRUE(s->manager->duAttach(s->host, templateName));
  s->window = s->manager->duGetWindow(s->host);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(s->host); }));
  InvalidateRect(s->host, nullptr, TRUE);
  UpdateWindow(s->host);
  PumpMessages();
}

void CloseTestWindow(Shown* s) {
  if (s->manager != nullptr) s->manager->Destroy();
  if (s->host != nullptr) DestroyWindow(s->host);
  PumpMessages();
}

// Inside the window's rounded region (corners of 6 pixels are cut).
bool InsideShape(int x, int y, int w, int h) {
  const bool cornerX = x < 6 || x >= w - 6, cornerY = y < 6 || y >= h - 6;
  return !(cornerX && cornerY);
}

class X11Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    if (!MessageClock::IsManual()) MessageClock::UseManual(1000000);
  }
  // Runs xdotool with client coordinates of the window turned into screen
  // coordinates by the caller.
  static void Xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
  // Presses at `from`, moves through `path` and releases, letting the window
  // take each step (and its capture) before the next.
  static void Drag(duWindow* w, POINT from, std::initializer_list<POINT> path) {
    Xdotool("mousemove " + std::to_string(from.x) + " " + std::to_string(from.y) + " mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return w->GetCapturePlugin() != nullptr; })) << "the press took the capture";
    for (POINT p : path) {
      Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
      PumpMessages();
    }
    Xdotool("mouseup 1");
    ASSERT_TRUE(PumpUntil([&] { return w->GetCapturePlugin() == nullptr; })) << "the release ended the drag";
  }
  std::string At(duWindow* w, const char16_t* name, int dx = -1, int dy = -1) {
    RECT r{};
    w->GetPluginByName(name)->GetRect(&r);
    POINT p{dx < 0 ? (r.left + r.right) / 2 : r.left + dx, dy < 0 ? (r.top + r.bottom) / 2 : r.top + dy};
    ClientToScreen(w->hwnd(), &p);
    return std::to_string(p.x) + " " + std::to_string(p.y);
  }
};

TEST_F(X11Controls, SamePixelsAsHeadless) {
  for (const char16_t* name : {u"controls_test", u"lists_test"}) {
    SCOPED_TRACE(platform::utf16_to_utf8(name));
    platform::Image headless, x11;
    ASSERT_TRUE(test_support::StartHeadlessWindows(1024, 768));
    {
      Shown s;
      ASSERT_NO_FATAL_FAILURE(ShowTestWindow(&s, name));
      ASSERT_TRUE(platform::SnapshotWindow(s.host, &headless));
      CloseTestWindow(&s);
    }
    platform::ShutdownWindowSystem();
    ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
    {
      Shown s;
      ASSERT_NO_FATAL_FAILURE(ShowTestWindow(&s, name));
      ASSERT_TRUE(platform::SnapshotFromDisplay(s.host, &x11));
      CloseTestWindow(&s);
    }
    platform::ShutdownWindowSystem();
    ASSERT_EQ(x11.Width(), headless.Width());
    ASSERT_EQ(x11.Height(), headless.Height());
    int differing = 0;
    for (int y = 0; y < x11.Height(); ++y)
      for (int x = 0; x < x11.Width(); ++x)
        if (InsideShape(x, y, x11.Width(), x11.Height()))
          differing += (x11.Row(y)[x] & 0xFFFFFF) != (headless.Row(y)[x] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(X11Controls, XdotoolInputRaisesTheControlsEvents) {
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  Shown s;
  ASSERT_NO_FATAL_FAILURE(ShowTestWindow(&s));
  duWindow* w = s.window;
  Notices().clear();

  // Typing into the skinned edit: the plugin's text is what was typed, and
  // the host hears of the change.
  HostMessages().clear();
  auto* entry = dynamic_cast<duHwndObj*>(w->GetPluginByName(u"entry"));
  entry->text(u"");
  Xdotool("mousemove " + At(w, u"entry") + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == entry->GetAttach(); }));
  Xdotool("type --delay 20 Lumora");
  EXPECT_TRUE(PumpUntil([&] { return std::u16string(entry->text()) == u"Lumora"; }))
      << platform::utf16_to_utf8(entry->text());
  EXPECT_NE(std::find(HostMessages().begin(), HostMessages().end(), static_cast<UINT>(WM_COMMAND)),
            HostMessages().end());
  Notices().clear();

  Xdotool("mousemove " + At(w, u"ok") + " click 1");
  EXPECT_TRUE(PumpUntil([] { return HasEvent("ok", DU_EVENT_BTNCLICK, 0); })) << "button click";
  Notices().clear();
  // The click focused the button: Space clicks it again.
  Xdotool("key space");
  EXPECT_TRUE(PumpUntil([] { return HasEvent("ok", DU_EVENT_BTNCLICK, 0); })) << "Space";
  Notices().clear();
  // Its hot key reaches the host as a click too.
  Xdotool("mousemove " + At(w, u"note") + " key ctrl+o");
  EXPECT_TRUE(PumpUntil([] { return HasEvent("ok", DU_EVENT_BTNCLICK, 0); })) << "hot key";

  MessageClock::Advance(1000);
  Xdotool("mousemove " + At(w, u"remember", 8, 8) + " click 1");
  EXPECT_TRUE(PumpUntil([] { return HasEvent("remember", DU_EVENT_CKCLICK, 1); })) << "check box";
  MessageClock::Advance(1000);
  Xdotool("mousemove " + At(w, u"two", 8, 8) + " click 1");
  EXPECT_TRUE(PumpUntil([] { return HasEvent("two", DU_EVENT_RADIOCLICK, 1); })) << "radio";
  EXPECT_FALSE(dynamic_cast<duRadio*>(w->GetPluginByName(u"one"))->checked());

  MessageClock::Advance(1000);
  Xdotool("mousemove " + At(w, u"tab_b") + " click 1");
  EXPECT_TRUE(PumpUntil([] { return HasEvent("tab_b", DU_EVENT_TBBSELECTED, 1); })) << "tab";
  EXPECT_TRUE(HasEvent("tab_a", DU_EVENT_TBBSELECTED, 0));
  EXPECT_EQ(w->GetPluginByName(u"page_a")->visible(), 0);
  MessageClock::Advance(1000);
  Xdotool("mousemove " + At(w, u"tab_a") + " click 1");
  EXPECT_TRUE(PumpUntil([] { return HasEvent("tab_a", DU_EVENT_TBBSELECTED, 1); }));

  // Drag the splitter 40 pixels left; the first pane ends where the bar
  // begins.
  MessageClock::Advance(1000);
  const int leftBefore = w->GetPluginByName(u"left")->width();
  RECT bar{};
  w->GetPluginByName(u"split")->GetRect(&bar);
  POINT from{bar.left + 3, bar.top + 30};
  ClientToScreen(s.host, &from);
  Drag(w, from, {{from.x - 20, from.y}, {from.x - 40, from.y}});
  EXPECT_TRUE(PumpUntil([&] { return w->GetPluginByName(u"left")->width() == leftBefore - 40; }))
      << w->GetPluginByName(u"left")->width();
  EXPECT_EQ(w->GetPluginByName(u"split")->left(), w->GetPluginByName(u"left")->right());

  // Drag the slider's thumb to the end of its track.
  MessageClock::Advance(1000);
  auto* slider = dynamic_cast<duSlider*>(w->GetPluginByName(u"volume"));
  RECT sr{};
  slider->GetRect(&sr);
  const RECT thumb = slider->ThumbRect();
  POINT grip{sr.left + (thumb.left + thumb.right) / 2, sr.top + 10};
  ClientToScreen(s.host, &grip);
  Notices().clear();
  Drag(w, grip, {{grip.x + 300, grip.y}});
  EXPECT_TRUE(PumpUntil([&] { return HasEvent("volume", DU_EVENT_SLIDERCHANGED, 10); })) << "slider";
  EXPECT_EQ(slider->pos(), 10);

  MessageClock::Advance(1000);
  Xdotool("mousemove " + At(w, u"group", 40, 10) + " click 1");
  EXPECT_TRUE(PumpUntil([] { return HasEvent("group", DU_EVENT_GROUPPANEEXPAND, 1); })) << "group panel";
  EXPECT_EQ(w->GetPluginByName(u"group")->height(), 24);

  CloseTestWindow(&s);
  platform::ShutdownWindowSystem();
}

// The lists window: a list item and a list-box-ex row picked, the tab strip
// scrolled by its next button, a tab selected and closed by its button.
TEST_F(X11Controls, XdotoolDrivesTheListsWindow) {
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  Shown s;
  ASSERT_NO_FATAL_FAILURE(ShowTestWindow(&s, u"lists_test"));
  duWindow* w = s.window;
  auto* list = dynamic_cast<duListBox*>(w->GetPluginByName(u"list"));
  for (const char16_t* line : {u"Mathematics", u"Physics", u"Chemistry", u"Biology", u"History", u"Music"})
    list->InsertItem(-1, line);
  auto* tabs = dynamic_cast<duTabCtrl*>(w->GetPluginByName(u"tabs"));
  duPlugin* page = w->GetPluginByName(u"tab_page");
  for (const char16_t* title : {u"Chat", u"Documents", u"Whiteboard", u"Members", u"Settings"})
    ASSERT_TRUE(tabs->InsertTab(-1, title, TRUE, 14, 26, 0, 0, nullptr, 0, 0, 0, 0, page, FALSE, TRUE));
  w->Redraw(TRUE);
  PumpMessages();
  Notices().clear();

  Xdotool("mousemove " + At(w, u"list", 40, 50) + " click 1");
  EXPECT_TRUE(PumpUntil([&] { return list->GetSelItem() == 2; })) << list->GetSelItem();
  // From no selection (-1) to the third item.
  EXPECT_TRUE(HasEvent("list", DU_EVENT_LBSELCHANGED, -1));
  MessageClock::Advance(1000);
  Xdotool("mousemove " + At(w, u"row_b", 30, 12) + " click 1");
  auto* listex = dynamic_cast<duListBoxEx*>(w->GetPluginByName(u"listex"));
  EXPECT_TRUE(PumpUntil([&] { return listex->GetSelItem() == w->GetPluginByName(u"row_b"); }));

  // The strip overflows: the next button hides the first tab.
  RECT next{};
  tabs->GetNextButtonRect(&next);
  ASSERT_TRUE(tabs->GetNextButtonEnabled());
  MessageClock::Advance(1000);
  POINT p{(next.left + next.right) / 2, (next.top + next.bottom) / 2};
  ClientToScreen(s.host, &p);
  Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
  EXPECT_TRUE(PumpUntil([&] { return tabs->GetFirstShownTab() == 1; })) << tabs->GetFirstShownTab();
  EXPECT_TRUE(tabs->GetPreButtonEnabled());

  // A click on the first shown tab selects it and shows its page.
  page->visible(FALSE);
  RECT tab{};
  ASSERT_TRUE(tabs->GetTabRect(1, &tab));
  MessageClock::Advance(1000);
  p = POINT{tab.left + 12, (tab.top + tab.bottom) / 2};
  ClientToScreen(s.host, &p);
  Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
  EXPECT_TRUE(PumpUntil([&] { return tabs->GetSelTab() == 1; })) << tabs->GetSelTab();
  EXPECT_TRUE(PumpUntil([&] { return page->GetItemBase()->OwnVisible() != 0; }));

  // Its close button removes it; the tab that takes its place is selected.
  RECT close{};
  tabs->GetCloseButtonRect(1, &close);
  MessageClock::Advance(1000);
  p = POINT{(close.left + close.right) / 2, (close.top + close.bottom) / 2};
  ClientToScreen(s.host, &p);
  Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
  EXPECT_TRUE(PumpUntil([&] { return tabs->GetTabRecord(1)->closeState == DU_STATE_OVER; }));
  Xdotool("click 1");
  EXPECT_TRUE(PumpUntil([&] { return tabs->GetTabCount() == 4; })) << tabs->GetTabCount();
  EXPECT_EQ(tabs->GetSelTab(), 1);
  EXPECT_EQ(std::u16string(tabs->GetTabText(1)), u"Whiteboard");

  CloseTestWindow(&s);
  platform::ShutdownWindowSystem();
}

}  // namespace
