// The fixture window moved by its caption and sized by its border, once
// headless and once under an X server: both end at the same place and size
// and show the same pixels.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>

#include "WindowFixture.h"
#include "platform/gfx/Image.h"
#include "tests/support/Windows.h"

namespace {

using platform::MessageClock;

// Screen point where the pending drag ends. Drag sets it and DragStep reads it when its timer
// fires.
POINT g_dragTo;
// Runs as a thread timer callback inside the drag loop that the press starts. It kills its own
// timer first, so it acts only once. It then moves the pointer to g_dragTo and releases the
// button, which ends the loop.
void DragStep(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  platform::InjectMouseMove(g_dragTo.x, g_dragTo.y);
  platform::InjectMouseButton(0, false);
}

// The loop of the drag runs inside the press; a thread timer ends it.
void Drag(HWND host, POINT fromClient, int dx, int dy) {
  POINT from = fromClient;
  ClientToScreen(host, &from);
  // The target is the press point in screen coordinates offset by (dx, dy). For example, the
  // caption drag starts at client (90, 10) and ends 40 right and 30 down from it.
  g_dragTo = POINT{from.x + dx, from.y + dy};
  // The manual clock jumps a second before each press, so each drag's events are a second apart
  // from the previous drag's.
  MessageClock::Advance(1000);
  // The timer is due 10 ms after it is set. The clock is then advanced by those 10 ms, so the
  // timer is already due when the drag loop first looks for messages.
  SetTimer(nullptr, 0, 10, DragStep);
  MessageClock::Advance(10);
  platform::InjectMouseMove(from.x, from.y);
  platform::InjectMouseButton(0, true);
  // Dispatching the injected press enters the drag loop. The loop returns only after DragStep has
  // moved the pointer and released the button.
  PumpMessages();
}

// What one run records for comparison: the window's snapshot, its screen rectangle, and the
// rectangle of the plugin named "bar".
struct Outcome {
  platform::Image shot;
  RECT rect{};
  RECT bar{};
};

void RunScenario(platform::DisplayKind kind, Outcome* out) {
  ASSERT_TRUE(test_support::StartWindows(kind));
  // Only the first run switches to the manual clock. Later runs keep that clock and the time it
  // has reached.
  if (!MessageClock::IsManual()) MessageClock::UseManual(1000000);
  {
    // This scope ends the skin, the manager and the host window before the window system is shut
    // down below.
    TempSkin skin;
    skin.WriteConfig(SkinXml("", "<t type=\"duwindow\"/>", kFixtureWindow));
    auto* m = static_cast<duWindowManager*>(duLoadStyleW(skin.Folder16().c_str(), 0));
    ASSERT_NE(m, nullptr);
    m->duAddPlugin(u"probe", ProbeFactory);
    HWND host = MakeRecordingHost();
    ASSERT_TRUE(m->duAttach(host, u"w"));
    // Waits at most 400 rounds of about 10 ms each for the display to report the window as shown.
    // The check after the loop fails the run if it never is.
    for (int i = 0; i < 400 && !platform::IsShownByDisplay(host); ++i) {
      PumpMessages();
      poll(nullptr, 0, 10);
    }
    ASSERT_TRUE(platform::IsShownByDisplay(host));
    Drag(host, POINT{90, 10}, 40, 30);   // by the caption
    Drag(host, POINT{198, 98}, 50, 20);  // by the bottom-right corner
    Drag(host, POINT{1, 60}, 10, 0);     // by the left edge
    InvalidateRect(host, nullptr, TRUE);
    UpdateWindow(host);
    for (int i = 0; i < 20; ++i) {
      PumpMessages();
      poll(nullptr, 0, 5);
    }
    // Read after the repaint and pumping, so the rectangle reflects all three drags.
    GetWindowRect(host, &out->rect);
    m->duGetWindow(host)->GetPluginByName(u"bar")->GetRect(&out->bar);
    // Under X11 the pixels are read back from the display itself. Headless, they come from the
    // window's own image.
    if (kind == platform::DisplayKind::X11)
      ASSERT_TRUE(platform::SnapshotFromDisplay(host, &out->shot));
    else
      ASSERT_TRUE(platform::SnapshotWindow(host, &out->shot));
    m->Destroy();
    DestroyWindow(host);
    PumpMessages();
  }
  // Shuts the window system down so the next run can start it again with another display kind.
  platform::ShutdownWindowSystem();
}

TEST(X11Window, MovedAndSizedByItsFrameLikeHeadless) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
  Outcome headless, x11;
  // Sets the headless screen size before the headless run starts its window system.
  platform::SetHeadlessScreenSize(1024, 768);
  // A failed ASSERT inside RunScenario only returns from that function, so ASSERT_NO_FATAL_FAILURE
  // is what stops the test here.
  ASSERT_NO_FATAL_FAILURE(RunScenario(platform::DisplayKind::Headless, &headless));
  ASSERT_NO_FATAL_FAILURE(RunScenario(platform::DisplayKind::X11, &x11));
  // Moved by (40, 30), then 50 x 20 larger, then 10 narrower from the left.
  const RECT expected{150, 130, 390, 250};
  EXPECT_TRUE(EqualRect(&headless.rect, &expected))
      << headless.rect.left << "," << headless.rect.top << " " << headless.rect.right << "," << headless.rect.bottom;
  EXPECT_TRUE(EqualRect(&x11.rect, &expected))
      << x11.rect.left << "," << x11.rect.top << " " << x11.rect.right << "," << x11.rect.bottom;
  EXPECT_TRUE(EqualRect(&x11.bar, &headless.bar));
  // The bar's right edge is checked against a fixed value that depends on the window's final
  // width.
  EXPECT_EQ(headless.bar.right, 230) << "the bar follows the new width";
  ASSERT_EQ(x11.shot.Width(), headless.shot.Width());
  ASSERT_EQ(x11.shot.Height(), headless.shot.Height());
  int differing = 0, red = 0;
  for (int y = 0; y < x11.shot.Height(); ++y)
    for (int x = 0; x < x11.shot.Width(); ++x) {
      // Masking with 0xFFFFFF compares only the low 24 bits of each pixel, so the top byte may
      // differ between the two snapshots.
      differing += (x11.shot.Row(y)[x] & 0xFFFFFF) != (headless.shot.Row(y)[x] & 0xFFFFFF);
      // Counts headless pixels that are exactly 0xC80000 in their low 24 bits. The test expects 60
      // × 40 = 2400 of them.
      red += (headless.shot.Row(y)[x] & 0xFFFFFF) == 0xC80000u;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(red, 60 * 40) << "the plugins were painted";
}

}  // namespace
