// The skinned window on the headless back end: its frame (hit test, size
// limits, layout on size changes, moving and sizing, shape and opacity),
// painting, anchor layout, and input routed from scripted input to plugins
// and to the host, including hosts that remove plugins or the window while
// they handle a notification.
#include <gtest/gtest.h>

#include "WindowFixture.h"
#include "platform/gfx/Image.h"
#include "platform/gui/GuiShell.h"
#include "uiengine/controls/duButtonShared.h"

namespace {

using platform::MessageClock;

constexpr int kIn = DU_EVENT_MOUSEIN, kLeave = DU_EVENT_MOUSELEAVE, kLDown = DU_EVENT_MOUSELDOWN,
              kLUp = DU_EVENT_MOUSELUP, kDb = DU_EVENT_MOUSEDBCLICK, kKill = DU_EVENT_KILLFOCUS,
              kSet = DU_EVENT_SETFOCUS;

DWORD HotKeys(UINT modifiers, UINT vk) { return static_cast<DWORD>(modifiers | (vk << 16)); }

class WindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    window_ = OpenWindow(kFixtureWindow, u"w");
    ASSERT_NE(window_, nullptr);
  }
  LRESULT HitAt(int x, int y) {
    POINT p{x, y};
    ClientToScreen(host_, &p);
    return SendMessageW(host_, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  }
  bool HostSaw(UINT m) { return std::find(HostMessages().begin(), HostMessages().end(), m) != HostMessages().end(); }
};

TEST_F(WindowTest, InitShowsAndPlacesTheHostAndSubclassesIt) {
  EXPECT_TRUE(IsWindowVisible(host_));
  RECT r;
  GetWindowRect(host_, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 200);
  EXPECT_EQ(window_->GetWndProc(), &RecordingHostProc);
  EXPECT_EQ(P(u"a")->inits, 1);
  // The bottom bar is laid out from the host's size.
  EXPECT_EQ(RectOf(u"bar").top, 80);
  EXPECT_EQ(RectOf(u"bar").right, 190);
  // Messages the window answers itself never reach the host; others do.
  HostMessages().clear();
  SendMessageW(host_, WM_ERASEBKGND, 0, 0);
  SendMessageW(host_, WM_NCHITTEST, 0, MAKELPARAM(150, 150));
  SendMessageW(host_, WM_SETCURSOR, reinterpret_cast<WPARAM>(host_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  SendMessageW(host_, WM_PAINT, 0, 0);
  SendMessageW(host_, WM_USER + 5, 0, 0);
  EXPECT_EQ(HostMessages(), std::vector<UINT>{WM_USER + 5});
  // Detaching gives the host its own procedure back.
  duWindowManager::Instance()->duDetach(host_);
  EXPECT_EQ(GetWindowLongPtrW(host_, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingHostProc));
}

TEST_F(WindowTest, HitTestByBorderStrips) {
  struct Case {
    int x, y;
    LRESULT code;
  } cases[] = {
      {0, 0, HTTOPLEFT},   {199, 0, HTTOPRIGHT}, {0, 99, HTBOTTOMLEFT}, {199, 99, HTBOTTOMRIGHT}, {3, 3, HTTOPLEFT},
      {4, 4, HTCLIENT},    {100, 0, HTTOP},      {100, 3, HTTOP},       {0, 50, HTLEFT},          {196, 50, HTRIGHT},
      {100, 96, HTBOTTOM}, {100, 95, HTCLIENT},  {100, 50, HTCLIENT},   {195, 50, HTCLIENT},
  };
  for (const Case& c : cases) EXPECT_EQ(HitAt(c.x, c.y), c.code) << c.x << "," << c.y;
  // Maximised, the whole window is client area.
  ShowWindow(host_, SW_MAXIMIZE);
  PumpMessages();
  EXPECT_EQ(HitAt(0, 0), HTCLIENT);
  ShowWindow(host_, SW_RESTORE);
  PumpMessages();
  // Without a border nothing sizes.
  window_->bordersize(0);
  EXPECT_EQ(HitAt(0, 0), HTCLIENT);
  EXPECT_EQ(HitAt(199, 99), HTCLIENT);
}

TEST_F(WindowTest, SizeLimitsFollowTheSkinAndTheWorkArea) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  const int ww = work.right - work.left, wh = work.bottom - work.top;
  struct Case {
    int maxW, maxH;
    int expectW, expectH;
  } cases[] = {
      {0, 0, ww, wh},           // 0 is no limit, not a 0 x 0 window
      {300, 250, 300, 250},     // the skin's limit
      {ww + 50, 250, ww, 250},  // capped by the work area
  };
  for (const Case& c : cases) {
    window_->maxwidth(c.maxW)->maxheight(c.maxH);
    MINMAXINFO mmi{};
    SendMessageW(host_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, 120);
    EXPECT_EQ(mmi.ptMinTrackSize.y, 80);
    EXPECT_EQ(mmi.ptMaxTrackSize.x, c.expectW) << c.maxW;
    EXPECT_EQ(mmi.ptMaxTrackSize.y, c.expectH) << c.maxH;
    EXPECT_EQ(mmi.ptMaxSize.x, c.expectW);
    EXPECT_EQ(mmi.ptMaxSize.y, c.expectH);
  }
  EXPECT_TRUE(HostSaw(WM_GETMINMAXINFO));
  // A maximised window takes the work area.
  window_->maxwidth(0)->maxheight(0);
  ShowWindow(host_, SW_MAXIMIZE);
  PumpMessages();
  RECT r;
  GetWindowRect(host_, &r);
  EXPECT_EQ(r.right - r.left, ww);
  EXPECT_EQ(RectOf(u"bar").right, ww - 10);
}

TEST_F(WindowTest, SizingLaysOutOnlyWhenTheRectangleChanges) {
  duPlugin* bar = window_->GetPluginByName(u"bar");
  bar->pos_left(30);  // takes effect at the next layout only
  RECT current;
  GetWindowRect(host_, &current);
  SendMessageW(host_, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&current));
  EXPECT_EQ(RectOf(u"bar").left, 10) << "the same rectangle lays nothing out";
  RECT wider = current;
  wider.right += 40;
  SendMessageW(host_, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&wider));
  EXPECT_EQ(RectOf(u"bar").left, 30);
  EXPECT_EQ(RectOf(u"bar").right, 230);
  EXPECT_EQ(window_->width(), 240);
  EXPECT_EQ(window_->pos_width(), 240);
  // During the sizing loop a position change lays nothing out; outside it
  // even a move does.
  bar->pos_left(40);
  SendMessageW(host_, WM_ENTERSIZEMOVE, 0, 0);
  SetWindowPos(host_, nullptr, 120, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(RectOf(u"bar").left, 30);
  SendMessageW(host_, WM_EXITSIZEMOVE, 0, 0);
  SetWindowPos(host_, nullptr, 130, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(RectOf(u"bar").left, 40);
  EXPECT_EQ(window_->width(), 200) << "laid out from the host's real size";
}

// The moving and sizing loop runs inside the press's dispatch; a thread
// timer feeds it the drag while it runs.
POINT g_dragTo;
void DragStep(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  platform::InjectMouseMove(g_dragTo.x, g_dragTo.y);
  platform::InjectMouseButton(0, false);
}

void Drag(HWND host, POINT fromClient, POINT toScreen) {
  POINT from = fromClient;
  ClientToScreen(host, &from);
  g_dragTo = toScreen;
  MessageClock::Advance(1000);  // no double click with an earlier press
  SetTimer(nullptr, 0, 10, DragStep);
  MessageClock::Advance(10);
  // Both before the loop runs: the timer comes only once the queue is empty.
  platform::InjectMouseMove(from.x, from.y);
  platform::InjectMouseButton(0, true);
  PumpMessages();
}

TEST_F(WindowTest, CaptionMovesAndBorderSizesWithoutTouchingTheDesktopSetting) {
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, 0);
  // The caption band, where no plugin is, moves the window.
  Drag(host_, POINT{90, 10}, POINT{230, 160});
  RECT r;
  GetWindowRect(host_, &r);
  EXPECT_EQ(r.left, 140);
  EXPECT_EQ(r.top, 150);
  EXPECT_EQ(r.right - r.left, 200);
  // The bottom-right corner sizes it, and the plugins follow.
  Drag(host_, POINT{198, 98}, POINT{140 + 198 + 60, 150 + 98 + 30});
  GetWindowRect(host_, &r);
  EXPECT_EQ(r.right - r.left, 260);
  EXPECT_EQ(r.bottom - r.top, 130);
  EXPECT_EQ(RectOf(u"bar").right, 250);
  EXPECT_EQ(RectOf(u"bar").top, 110);
  // Not below the skin's minimum.
  Drag(host_, POINT{258, 128}, POINT{140, 150});
  GetWindowRect(host_, &r);
  EXPECT_EQ(r.right - r.left, 120);
  EXPECT_EQ(r.bottom - r.top, 80);
  // Below the caption band, or with no caption, nothing moves.
  Drag(host_, POINT{90, 25}, POINT{0, 0});
  window_->captionheight(-1);
  Drag(host_, POINT{90, 10}, POINT{0, 0});
  RECT after;
  GetWindowRect(host_, &after);
  EXPECT_TRUE(EqualRect(&r, &after));
  BOOL full = TRUE;
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &full, 0);
  EXPECT_EQ(full, FALSE) << "the user's drag setting is left as it was";
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
}

// A title text or banner stretched over the caption band is part of the
// caption: a press on it moves the window, as a press beside it does. A
// control the user clicks, a static that shows a cursor of its own, and a
// static below the band keep their presses.
TEST_F(WindowTest, TitleStaticsInTheCaptionBandMoveTheWindow) {
  duWindowManager::Instance()->Destroy();
  window_ = OpenWindow(
      "<duwindow name=\"t\" width=\"300\" height=\"200\" x=\"100\" y=\"100\" captionheight=\"60\">"
      "  <static name=\"title\" text=\"Title\" left=\"0\" top=\"0\" right=\"0\" horzanchor=\"2\" height=\"30\"/>"
      "  <static name=\"banner\" left=\"0\" top=\"30\" right=\"0\" horzanchor=\"2\" height=\"30\">"
      "    <static name=\"note\" text=\"note\" left=\"150\" top=\"5\" width=\"100\" height=\"20\"/>"
      "  </static>"
      "  <button name=\"close\" left=\"-28\" top=\"5\" width=\"24\" height=\"20\"/>"
      "  <static name=\"link\" cursor=\"hand\" left=\"10\" top=\"35\" width=\"60\" height=\"20\"/>"
      "  <static name=\"body\" left=\"0\" top=\"60\" right=\"0\" bottom=\"0\" horzanchor=\"2\" vertanchor=\"2\"/>"
      "</duwindow>",
      u"t", "<t type=\"duwindow\"/><t type=\"static\"/><t type=\"button\"/>");
  ASSERT_NE(window_, nullptr);
  const struct {
    const char* what;
    POINT at;
    bool moves;
  } cases[] = {
      {"the title static", {120, 12}, true},       {"the banner", {100, 45}, true},
      {"a text on the banner", {180, 40}, true},   {"the close button", {285, 12}, false},
      {"a static with a cursor", {30, 45}, false}, {"a static below the band", {120, 100}, false},
  };
  for (const auto& c : cases) {
    SetWindowPos(host_, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    PumpMessages();
    Drag(host_, c.at, POINT{100 + c.at.x + 70, 100 + c.at.y + 40});
    RECT r;
    GetWindowRect(host_, &r);
    if (c.moves) {
      EXPECT_EQ(r.left, 170) << c.what;
      EXPECT_EQ(r.top, 140) << c.what;
    } else {
      EXPECT_EQ(r.left, 100) << c.what;
      EXPECT_EQ(r.top, 100) << c.what;
    }
  }
}

// A control window (the talk input) keeps the keyboard while a button of
// the caption band is pressed, as a title bar's buttons leave it; a press on
// a button below takes it, so Space clicks that button, and another press
// there leaves it with the skin.
TEST_F(WindowTest, OnlyACaptionButtonLeavesTheKeyboardWithAControlWindow) {
  duWindowManager::Instance()->Destroy();
  window_ = OpenWindow(
      "<duwindow name=\"t\" width=\"300\" height=\"200\" x=\"100\" y=\"100\" captionheight=\"30\">"
      "  <button name=\"min\" left=\"-28\" top=\"5\" width=\"24\" height=\"20\"/>"
      "  <button name=\"ok\" left=\"10\" top=\"100\" width=\"60\" height=\"24\"/>"
      "</duwindow>",
      u"t", "<t type=\"duwindow\"/><t type=\"button\"/>");
  ASSERT_NE(window_, nullptr);
  ShowWindow(host_, SW_SHOW);
  HWND child = CreateWindowExW(0, u"RecordingHost", u"c", WS_CHILD | WS_VISIBLE, 10, 150, 100, 20, host_, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  SetFocus(child);
  PumpMessages();
  ASSERT_EQ(GetFocus(), child);
  MessageClock::Advance(1000);
  Click(285, 15);
  EXPECT_EQ(GetFocus(), child) << "the caption button";
  MessageClock::Advance(1000);
  Click(40, 112);
  EXPECT_EQ(GetFocus(), host_) << "the button below";
  EXPECT_EQ(window_->GetFocusPlugin(), window_->GetPluginByName(u"ok"));
  Notices().clear();
  platform::InjectKey(VK_SPACE, true);
  platform::InjectKey(VK_SPACE, false);
  PumpMessages();
  EXPECT_EQ(NoticeNames({DU_EVENT_BTNCLICK}), std::vector<std::string>{"ok:" + std::to_string(DU_EVENT_BTNCLICK)});
  DestroyWindow(child);
}

TEST_F(WindowTest, CaptionDoubleClickMaximisesAndRestoresWhenEnabled) {
  auto doubleClick = [&](int x, int y) {
    MessageClock::Advance(1000);
    MoveTo(x, y);
    for (int i = 0; i < 2; ++i) {
      platform::InjectMouseButton(0, true);
      platform::InjectMouseButton(0, false);
    }
    PumpMessages();
  };
  // Each press also starts a caption drag that ends at once.
  doubleClick(90, 10);
  EXPECT_FALSE(IsZoomed(host_)) << "not enabled";
  window_->SetDbClickMaximize(TRUE);
  doubleClick(90, 10);
  EXPECT_TRUE(IsZoomed(host_));
  doubleClick(90, 10);
  EXPECT_FALSE(IsZoomed(host_));
  doubleClick(40, 50);  // over a plugin
  EXPECT_FALSE(IsZoomed(host_));
}

// SW_SHOWNORMAL restores a maximised window as SW_RESTORE does; a place the
// display gives the window (another program, a window manager) decides
// whether it is maximised; a window whose place to go back to is the whole
// work area (one maximised from its start) restores to a smaller one,
// centred.
TEST_F(WindowTest, TheMaximisedStateFollowsRestoresAndPlacesFromTheDisplay) {
  window_->maxwidth(0)->maxheight(0);
  RECT normal, work, r;
  GetWindowRect(host_, &normal);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  auto at = [&](const RECT& want) {
    GetWindowRect(host_, &r);
    return EqualRect(&r, &want) != FALSE;
  };
  ShowWindow(host_, SW_SHOWMAXIMIZED);
  ASSERT_TRUE(IsZoomed(host_));
  ShowWindow(host_, SW_SHOWNORMAL);
  EXPECT_FALSE(IsZoomed(host_));
  EXPECT_TRUE(at(normal));

  ShowWindow(host_, SW_SHOWMAXIMIZED);
  const RECT sized{10, 20, 260, 170};
  platform::PlaceFromDisplay(host_, sized);
  EXPECT_FALSE(IsZoomed(host_)) << "sized from outside";
  EXPECT_TRUE(at(sized));
  ShowWindow(host_, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(at(work));
  ShowWindow(host_, SW_SHOWNORMAL);
  EXPECT_TRUE(at(sized));

  platform::PlaceFromDisplay(host_, work);
  EXPECT_TRUE(IsZoomed(host_)) << "given the whole work area";
  ShowWindow(host_, SW_SHOWNORMAL);
  EXPECT_TRUE(at(sized));

  SetWindowPos(host_, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top, SWP_NOZORDER);
  ShowWindow(host_, SW_SHOWMAXIMIZED);
  ShowWindow(host_, SW_SHOWNORMAL);
  GetWindowRect(host_, &r);
  EXPECT_LT(r.right - r.left, work.right - work.left);
  EXPECT_LT(r.bottom - r.top, work.bottom - work.top);
  EXPECT_EQ(r.left - work.left, work.right - r.right);
  EXPECT_EQ(r.top - work.top, work.bottom - r.bottom);
}

TEST_F(WindowTest, PaintingClipsToAncestorsBlendsAndSparesChildWindows) {
  OnNotice() = nullptr;
  // A plugin crossing its parent's edge shows only inside it; one wholly
  // outside does not show at all; a translucent one is blended.
  auto* m = duWindowManager::Instance();
  duPlugin* a = window_->GetPluginByName(u"a");
  duPlugin* inner = m->CreatePluginInWindow(u"probe", u"inner", a, TRUE);
  duPlugin* outside = m->CreatePluginInWindow(u"probe", u"outside", a, TRUE);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outside, nullptr);
  RECT innerRect{50, 40, 90, 60}, outsideRect{150, 75, 160, 79};  // a is (10, 30, 70, 70)
  inner->SetRect(&innerRect);
  outside->SetRect(&outsideRect);
  static_cast<Probe*>(inner)->tint = RGB(255, 255, 0);
  static_cast<Probe*>(outside)->tint = RGB(255, 255, 255);
  window_->GetPluginByName(u"b")->alpha(128);
  HWND child = CreateWindowExW(0, u"RecordingHost", u"c", WS_CHILD | WS_VISIBLE, 110, 35, 20, 20, host_, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  HDC dc = GetDC(host_);
  window_->PaintFrame(dc);
  ReleaseDC(host_, dc);
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(host_, &shot));
  auto at = [&](int x, int y) { return shot.Row(y)[x] & 0xFFFFFF; };
  EXPECT_EQ(at(60, 50), 0xFFFF00u) << "inside its parent";
  EXPECT_EQ(at(80, 50), 0x000000u) << "cut at its parent's edge";
  EXPECT_EQ(at(155, 77), 0x000000u) << "wholly outside its parent";
  EXPECT_EQ(at(20, 40), 0xC80000u);
  const unsigned green = (at(150, 40) >> 8) & 0xFF;
  EXPECT_NEAR(green, 100, 1) << "half of green over black";
  EXPECT_EQ(at(150, 40) & 0xFF00FF, 0u);
  EXPECT_NE((at(115, 40) >> 8) & 0xFF, green) << "the child window keeps its pixels";
  DestroyWindow(child);
}

// A paint of a part of the window (a caption changed) draws there what a
// whole paint draws, blended and clipped alike, and nothing elsewhere.
TEST_F(WindowTest, APartPaintedAloneMatchesTheWholePaintThereAndLeavesTheRest) {
  OnNotice() = nullptr;
  auto* m = duWindowManager::Instance();
  duPlugin* inner = m->CreatePluginInWindow(u"probe", u"inner", window_->GetPluginByName(u"a"), TRUE);
  ASSERT_NE(inner, nullptr);
  RECT innerRect{50, 40, 90, 60};
  inner->SetRect(&innerRect);
  static_cast<Probe*>(inner)->tint = RGB(255, 255, 0);
  window_->GetPluginByName(u"b")->alpha(128);
  HDC dc = GetDC(host_);
  window_->PaintFrame(dc);
  platform::Image whole;
  ASSERT_TRUE(platform::SnapshotWindow(host_, &whole));

  RECT all{0, 0, whole.Width(), whole.Height()};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const int paintsBefore = window_->FramePaints();
  const RECT part{40, 35, 140, 65};  // across a, the yellow plugin and translucent b
  window_->PaintFrame(dc, &part);
  ReleaseDC(host_, dc);
  EXPECT_EQ(window_->FramePaints(), paintsBefore) << "counted as a whole paint";
  platform::Image after;
  ASSERT_TRUE(platform::SnapshotWindow(host_, &after));
  ASSERT_EQ(after.Width(), whole.Width());
  int differing = 0, repainted = 0;
  for (int y = 0; y < whole.Height(); ++y)
    for (int x = 0; x < whole.Width(); ++x) {
      const unsigned a = after.Row(y)[x] & 0xFFFFFF;
      const bool inside = x >= part.left && x < part.right && y >= part.top && y < part.bottom;
      if (inside && a != (whole.Row(y)[x] & 0xFFFFFF)) ++differing;
      if (!inside && a != 0xFFFFFFu) ++repainted;
    }
  EXPECT_EQ(differing, 0) << "pixels of the part unlike the whole paint";
  EXPECT_EQ(repainted, 0) << "pixels drawn outside the part";
}

TEST_F(WindowTest, OpacityAndColourKey) {
  COLORREF key = 1;
  EXPECT_EQ(window_->maskcolor(&key), 0) << "never layered";
  window_->alpha(128);
  EXPECT_EQ(window_->alpha(), 255) << "the template's value stays";
  COLORREF k;
  BYTE a;
  DWORD flags;
  ASSERT_TRUE(GetLayeredWindowAttributes(host_, &k, &a, &flags));
  EXPECT_EQ(a, 128);
  EXPECT_EQ(flags, LWA_ALPHA);
  EXPECT_EQ(window_->maskcolor(RGB(255, 0, 255)), 1);
  ASSERT_TRUE(GetLayeredWindowAttributes(host_, &k, &a, &flags));
  EXPECT_EQ(flags, LWA_COLORKEY) << "the colour key switches the opacity off";
  window_->alpha(200);
  ASSERT_TRUE(GetLayeredWindowAttributes(host_, &k, &a, &flags));
  EXPECT_EQ(flags, LWA_COLORKEY | LWA_ALPHA);
  EXPECT_EQ(a, 200);
  ASSERT_EQ(window_->maskcolor(&key), 1);
  EXPECT_EQ(key, RGB(255, 0, 255));
  // Every plugin of a subtree but the excluded ones.
  duPlugin* bPlugin = window_->GetPluginByName(u"b");
  EXPECT_EQ(window_->SetPluginsAlpha(window_, 300, nullptr, 0), 0);
  EXPECT_EQ(window_->SetPluginsAlpha(window_, 90, &bPlugin, 1), 1);
  EXPECT_EQ(window_->GetPluginByName(u"a")->alpha(), 90);
  EXPECT_EQ(bPlugin->alpha(), 255);
}

TEST_F(WindowTest, AnchorPlacementTable) {
  constexpr int C = DU_POS_CENTER;
  struct Case {
    RECT parent;
    int left, right, horzAnchor, width;
    int top, bottom, vertAnchor, height;
    RECT before;  // kept on an axis with an unknown mode
    RECT expected;
  } cases[] = {
      {{0, 0, 400, 300}, 10, 20, 2, 0, 5, 0, 0, 10, {}, {10, 5, 380, 15}},
      {{0, 0, 400, 300}, -50, 0, 0, 40, -30, 0, 0, 20, {}, {350, 270, 390, 290}},
      {{0, 0, 400, 300}, C, 0, 0, 101, C, 0, 0, 11, {}, {149, 144, 250, 155}},
      {{0, 0, 400, 300}, C, 0, 1, 50, C, 0, 1, 50, {}, {100, 75, 300, 225}},
      {{0, 0, 401, 300}, 0, 0, 1, 50, 0, 0, 1, 10, {}, {0, 0, 200, 30}},
      {{100, 0, 500, 300}, 10, -30, 2, 0, 0, 7, 2, 0, {}, {110, 0, 130, 293}},
      {{0, 0, 400, 300}, C, 15, 2, 0, C, -5, 2, 0, {}, {15, -5, 385, 5}},
      {{0, 0, 400, 300}, 0, 0, 3, 50, 10, 0, 0, 20, {7, 8, 9, 10}, {7, 10, 9, 30}},
      {{0, 0, 400, 300}, -10, 5, 2, 0, 0, 0, 4, 0, {1, 2, 3, 4}, {390, 2, 395, 4}},
  };
  auto* m = duWindowManager::Instance();
  duPlugin* parent = window_->GetPluginByName(u"a");
  duPlugin* probe = m->CreatePluginInWindow(u"probe", u"anchored", parent, TRUE);
  ASSERT_NE(probe, nullptr);
  for (const Case& c : cases) {
    parent->SetRect(&c.parent);
    probe->SetRect(&c.before);
    probe->SetPosition(c.left, c.top, c.right, c.bottom, c.horzAnchor, c.vertAnchor, c.width, c.height);
    probe->Resize(nullptr);
    RECT r;
    probe->GetRect(&r);
    EXPECT_TRUE(EqualRect(&r, &c.expected))
        << c.left << "/" << c.horzAnchor << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  // The root keeps its rectangle and lays out all its descendants.
  probe->SetPosition(-20, -20, 0, 0, 0, 0, 10, 10);
  RECT root{0, 0, 77, 55};
  window_->SetRect(&root);
  window_->Resize(nullptr);
  RECT r;
  window_->GetRect(&r);
  EXPECT_TRUE(EqualRect(&r, &root));
  EXPECT_EQ(RectOf(u"a").left, 10);
  EXPECT_EQ(RectOf(u"bar").right, 67);
  probe->GetRect(&r);
  EXPECT_EQ(r.left, RectOf(u"a").right - 20);
}

TEST_F(WindowTest, EqualZOrdersFollowTheDocumentWithTheWindowLast) {
  const char* xml =
      "<duwindow name=\"z\" width=\"100\" height=\"100\">"
      "  <probe name=\"p1\" width=\"10\" height=\"10\"><probe name=\"p1c\" width=\"5\" height=\"5\"/></probe>"
      "  <probe name=\"p2\" width=\"10\" height=\"10\"/>"
      "  <probe name=\"low\" zorder=\"-1\" width=\"10\" height=\"10\"/>"
      "  <probe name=\"high\" zorder=\"3\" width=\"10\" height=\"10\"/>"
      "</duwindow>";
  for (int round = 0; round < 3; ++round) {
    duWindowManager::Instance()->Destroy();
    window_ = OpenWindow(xml, u"z");
    ASSERT_NE(window_, nullptr);
    std::vector<std::u16string> order;
    for (int i = 0; i < window_->GetPluginCount(); ++i) order.emplace_back(window_->GetPluginAt(i)->name());
    EXPECT_EQ(order, (std::vector<std::u16string>{u"high", u"p2", u"p1c", u"p1", u"z", u"low"}));
    EXPECT_EQ(P(u"p1")->inits, 1);
    EXPECT_EQ(P(u"p2")->inits, 1);
    EXPECT_EQ(P(u"low")->inits, 0);
  }
}

TEST_F(WindowTest, DoubleClickGivesDownUpDoubleUp) {
  MoveTo(120, 50);
  Notices().clear();
  HookLog().clear();
  MessageClock::Advance(1000);
  for (int i = 0; i < 2; ++i) {
    platform::InjectMouseButton(0, true);
    platform::InjectMouseButton(0, false);
  }
  PumpMessages();
  EXPECT_EQ(NoticeNames({kLDown, kLUp, kDb}), (std::vector<std::string>{"b:3845", "b:3846", "b:3856", "b:3846"}));
  std::vector<std::string> hooks;
  for (const auto& h : HookLog())
    if (h.find("Down") != std::string::npos || h.find("Up") != std::string::npos || h.find("Db") != std::string::npos)
      hooks.push_back(h);
  EXPECT_EQ(hooks, (std::vector<std::string>{"b:LDown", "b:LUp", "b:DbClick", "b:LUp"}));
  EXPECT_EQ(window_->GetFocusPlugin(), window_->GetPluginByName(u"b"));
}

TEST_F(WindowTest, HoverAndLeaveFollowTheMouse) {
  MoveTo(120, 50);
  MoveTo(125, 52);  // within one plugin: no event
  MoveTo(30, 50);
  MoveTo(90, 50);  // the window itself
  EXPECT_EQ(NoticeNames({kIn, kLeave}), (std::vector<std::string>{"b:3843", "b:3844", "a:3843", "a:3844", "w:3843"}));
  EXPECT_EQ(window_->GetHotPlugin(), window_);
  // Leaving the host makes the window hot; coming back raises its leave.
  MoveTo(30, 50);
  Notices().clear();
  SendMessageW(host_, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(window_->GetHotPlugin(), window_);
  MoveTo(120, 50);
  EXPECT_EQ(NoticeNames({kIn, kLeave}), (std::vector<std::string>{"a:3844", "w:3844", "b:3843"}));
}

TEST_F(WindowTest, PluginRemovedDuringItsOwnPressGetsNoHookAndFocusIsDropped) {
  window_->SetFocusPlugin(window_->GetPluginByName(u"a"));
  MoveTo(120, 50);
  Notices().clear();
  HookLog().clear();
  OnNotice() = [&](const Notice& n) {
    if (n.code == kLDown && n.senderName == u"b") window_->RemovePlugin(u"b");
  };
  Click(120, 50);
  EXPECT_EQ(std::count(HookLog().begin(), HookLog().end(), "b:LDown"), 0);
  EXPECT_EQ(window_->GetPluginByName(u"b"), nullptr);
  ASSERT_FALSE(Notices().empty());
  std::vector<std::string> focus = NoticeNames({kKill, kSet});
  EXPECT_EQ(focus, std::vector<std::string>{"a:3857"});
  for (const Notice& n : Notices()) {
    if (n.code == kKill) {
      EXPECT_EQ(n.first, 0) << "no plugin gains the focus";
    }
  }
  EXPECT_EQ(window_->GetFocusPlugin(), nullptr);
  EXPECT_EQ(window_->GetHotPlugin(), nullptr);
}

TEST_F(WindowTest, HostDestroyingTheWindowInsideANotificationIsSafe) {
  struct Case {
    int code;
    bool destroyHost;
  } cases[] = {{kIn, false}, {kLDown, false}, {kLDown, true}, {kSet, true}, {kLUp, false}};
  for (const Case& c : cases) {
    duWindowManager::Instance()->Destroy();
    window_ = OpenWindow(kFixtureWindow, u"w");
    ASSERT_NE(window_, nullptr);
    HWND host = host_;
    MoveTo(90, 50);
    int seen = 0;
    OnNotice() = [&, host](const Notice& n) {
      if (n.code != c.code || seen++ != 0) return;
      if (c.destroyHost)
        DestroyWindow(host);
      else
        duWindowManager::Instance()->duDetach(host);
    };
    Click(30, 50);
    EXPECT_EQ(seen, 1) << c.code;
    EXPECT_EQ(duWindowManager::Instance()->duGetWindow(host), nullptr) << c.code << " " << c.destroyHost;
    if (!c.destroyHost) {
      EXPECT_EQ(GetWindowLongPtrW(host, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingHostProc));
      EXPECT_TRUE(HostSaw(WM_LBUTTONUP)) << "the host's own procedure still gets its input";
    }
    OnNotice() = nullptr;
  }
}

TEST_F(WindowTest, WheelAndKeysGoToTheFocusPlugin) {
  MoveTo(120, 50);
  HookLog().clear();
  platform::InjectMouseWheel(120);
  PumpMessages();
  EXPECT_TRUE(HookLog().empty()) << "nobody has the focus";
  window_->SetFocusPlugin(window_->GetPluginByName(u"a"));
  HookLog().clear();
  platform::InjectMouseWheel(-120);
  platform::InjectKey('K', true);
  platform::InjectKey('K', false);
  PumpMessages();
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"a:Wheel-120", "a:KeyDown75"}));
}

TEST_F(WindowTest, CaptureTakesTheMouseAndBlocksFocusChanges) {
  duPlugin* a = window_->GetPluginByName(u"a");
  EXPECT_EQ(a->SetCapture(), a);
  EXPECT_EQ(GetCapture(), host_);
  HookLog().clear();
  Notices().clear();
  Click(120, 50);  // over b
  EXPECT_EQ(NoticeNames({kLDown, kLUp}), (std::vector<std::string>{"a:3845", "a:3846"}));
  EXPECT_EQ(window_->GetFocusPlugin(), nullptr);
  RECT before, after;
  GetWindowRect(host_, &before);
  Drag(host_, POINT{90, 10}, POINT{0, 0});  // no caption drag either
  GetWindowRect(host_, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  a->ReleaseCapture();
  EXPECT_EQ(window_->GetCapturePlugin(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(std::count(HookLog().begin(), HookLog().end(), "a:CaptureChanged"), 1);
}

TEST_F(WindowTest, DisabledPluginIsHotButNeverTakesTheFocus) {
  duPlugin* b = window_->GetPluginByName(u"b");
  b->disable(TRUE);
  HookLog().clear();
  Click(120, 50);
  EXPECT_EQ(window_->GetHotPlugin(), b);
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"b:In", "b:LDown", "b:LUp"}));
  EXPECT_EQ(window_->GetFocusPlugin(), nullptr);
}

TEST_F(WindowTest, HotKeyGivesExactlyOneClickAndDiesWithItsPlugin) {
  duPlugin* b = window_->GetPluginByName(u"b");
  ASSERT_EQ(window_->AddHotKey(b, HotKeys(MOD_CONTROL, 'K')), 1);
  EXPECT_EQ(window_->AddHotKey(window_->GetPluginByName(u"a"), HotKeys(MOD_CONTROL, 'K')), 0) << "taken";
  EXPECT_EQ(window_->AddHotKey(window_->GetPluginByName(u"a"), HotKeys(MOD_CONTROL, 'J')), 1);
  Notices().clear();
  auto press = [] {
    platform::InjectKey(VK_CONTROL, true);
    platform::InjectKey('K', true);
    platform::InjectKey('K', false);
    platform::InjectKey(VK_CONTROL, false);
    PumpMessages();
  };
  press();
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0].sender, b);
  EXPECT_EQ(Notices()[0].code, 1);
  EXPECT_EQ(Notices()[0].first, 0);
  EXPECT_EQ(Notices()[0].second, 0);
  // Removed, its hot key and timer stop; a new plugin of its name gets
  // neither.
  ASSERT_EQ(b->SetTimer(7, 50), 1);
  window_->RemovePlugin(u"b");
  duPlugin* again = duWindowManager::Instance()->CreatePluginInWindow(u"probe", u"b", window_, TRUE);
  ASSERT_NE(again, nullptr);
  Notices().clear();
  HookLog().clear();
  press();
  MessageClock::Advance(100);
  PumpMessages();
  EXPECT_TRUE(Notices().empty());
  EXPECT_TRUE(HookLog().empty());
  EXPECT_TRUE(RegisterHotKey(nullptr, 99, MOD_CONTROL, 'K')) << "the key was given back";
  UnregisterHotKey(nullptr, 99);
  EXPECT_EQ(window_->AddHotKey(again, HotKeys(MOD_CONTROL, 'K')), 1);
}

TEST_F(WindowTest, TimersReachTheirPluginUntilItGoes) {
  duPlugin* a = window_->GetPluginByName(u"a");
  ASSERT_EQ(a->SetTimer(5, 20), 1);
  HookLog().clear();
  MessageClock::Advance(25);
  PumpMessages();
  EXPECT_EQ(HookLog(), std::vector<std::string>{"a:Timer5"});
  EXPECT_TRUE(HostSaw(WM_TIMER));
  // A timer no plugin set reaches only the host.
  SetTimer(host_, 3, 20, nullptr);
  HookLog().clear();
  HostMessages().clear();
  MessageClock::Advance(25);
  PumpMessages();
  EXPECT_EQ(std::count(HookLog().begin(), HookLog().end(), "a:Timer5"), 1);
  EXPECT_EQ(std::count(HostMessages().begin(), HostMessages().end(), WM_TIMER), 2);
  KillTimer(host_, 3);
  EXPECT_EQ(a->KillTimer(5), 1);
}

TEST_F(WindowTest, RightButtonAndPrintAndUnnamedPlugins) {
  // Right press and release go to the hot plugin as events and hooks.
  MoveTo(120, 50);
  Notices().clear();
  HookLog().clear();
  Click(120, 50, 1);
  EXPECT_EQ(NoticeNames({DU_EVENT_MOUSERDOWN, DU_EVENT_MOUSERUP}), (std::vector<std::string>{"b:3847", "b:3848"}));
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"b:RDown", "b:RUp"}));
  // WM_PRINT paints into the DC it brings.
  HDC screen = GetDC(host_);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection32(200, 100, &bits);
  HGDIOBJ old = SelectObject(memory, bitmap);
  HostMessages().clear();
  EXPECT_EQ(SendMessageW(host_, WM_PRINT, reinterpret_cast<WPARAM>(memory), 0), 0);
  EXPECT_EQ(GetPixel(memory, 20, 40), RGB(200, 0, 0));
  EXPECT_EQ(GetPixel(memory, 120, 40), RGB(0, 200, 0));
  EXPECT_TRUE(HostMessages().empty());
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(host_, screen);

  // A plugin without a name is never found by name: moving over it raises
  // its events, but it never becomes hot and none of its hooks run.
  duWindowManager::Instance()->Destroy();
  window_ = OpenWindow(
      "<duwindow name=\"u\" width=\"200\" height=\"100\" x=\"100\" y=\"100\">"
      "  <probe name=\"a\" left=\"10\" top=\"10\" width=\"50\" height=\"50\"/>"
      "  <probe left=\"100\" top=\"10\" width=\"50\" height=\"50\"/>"
      "</duwindow>",
      u"u");
  ASSERT_NE(window_, nullptr);
  MoveTo(20, 20);
  Notices().clear();
  HookLog().clear();
  MoveTo(110, 20);
  MoveTo(112, 22);
  EXPECT_EQ(NoticeNames({kIn, kLeave}), (std::vector<std::string>{"a:3844", ":3843", "a:3844", ":3843"}));
  EXPECT_EQ(window_->GetHotPlugin(), window_->GetPluginByName(u"a"));
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"a:Leave", "a:Leave"}));
}

}  // namespace
