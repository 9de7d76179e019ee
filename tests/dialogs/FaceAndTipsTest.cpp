// The emoticon picker (placement, choosing, closing), pictures put into a
// rich text control, and the tips: the account tip's fields and placement,
// the notice tip, the balloon, and when each hides.
#include <map>

#include "PopupFixture.h"
#include "app/CSoftConfig.h"
#include "app/CUserInfo.h"
#include "classroom/CClassroomState.h"
#include "dialogs/CFaceWindow.h"
#include "dialogs/CTips.h"
#include "platform/widgets/RichEdit.h"
#include "tests/support/Windows.h"
#include "uiengine/duFont.h"
#include "uiengine/duResManager.h"
#include "tests/classroom/TestVisit.h"

using namespace popup_test;

namespace {

TEST(FacePicker, SitsCentredAboveThePointAndNeverOffTheScreensOrigin) {
  struct Case {
    int x, y, w, h;
    POINT expected;
  } cases[] = {
      {500, 400, 432, 236, {284, 164}}, {100, 400, 432, 236, {0, 164}},  // near the left edge
      {500, 100, 432, 236, {284, 0}},                                    // near the top
      {3, 5, 432, 236, {0, 0}},                                          // the top-left corner
      {216, 236, 432, 236, {0, 0}},                                      // exactly fits
      {500, 400, 433, 237, {284, 163}},                                  // half the width truncated
  };
  for (const Case& c : cases) {
    const POINT p = CFaceWindow::PickerPosition(c.x, c.y, c.w, c.h);
    EXPECT_EQ(p.x, c.expected.x) << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.expected.y) << c.x << "," << c.y;
  }
}

TEST(FacePicker, ReadsTheNumberFromTheButtonName) {
  const std::map<std::u16string, int> names = {{u"0_face", 0},     {u"7_face", 7},   {u"12_face", 12},
                                               {u"106_face", 106}, {u"face", -1},    {u"7face", -1},
                                               {u"_face", -1},     {u"x7_face", -1}, {u"7_fac", -1}};
  for (const auto& [name, n] : names)
    EXPECT_EQ(CFaceWindow::FaceNumber(name.c_str()), n) << platform::utf16_to_utf8(name);
  EXPECT_EQ(CFaceWindow::FaceNumber(nullptr), -1);
}

class FacePickerTest : public PopupTest {};

TEST_F(FacePickerTest, AButtonGivesItsNumberAndAClickElsewhereGivesMinusOne) {
  CFaceWindow picker;
  Steps({[&] {
    HWND w = picker.GetHWND();
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 432);
    EXPECT_EQ(r.bottom - r.top, 236);
    EXPECT_EQ(r.left, 400 - 432 / 2);
    EXPECT_EQ(r.bottom, 500);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetActiveWindow(), owner_);
    const POINT p = ControlCentre(w, u"7_face");
    Click(p.x, p.y);
  }});
  EXPECT_EQ(picker.ShowFacePicker(owner_, 400, 500, 0, 0, nullptr), 7);

  CFaceWindow again;
  Steps({[&] {
           // the picker's body between the buttons is no button: it stays open
           RECT r{};
           GetWindowRect(again.GetHWND(), &r);
           Click(r.left + 2, r.top + 2);
         },
         [&] {
           EXPECT_EQ(again.GetCloseFlag(), 0);
           Click(20, 740);
         }});
  EXPECT_EQ(again.ShowFacePicker(owner_, 400, 500, 0, 0, nullptr), -1);
}

// Opened for a button near the screen's right edge (the classroom's
// emoticon button on a 1024-wide screen), the picker keeps its last columns
// on the screen and still chooses.
TEST_F(FacePickerTest, NearTheScreensRightEdgeItStaysWhollyOnTheScreen) {
  const int screen = GetSystemMetrics(SM_CXSCREEN);
  ASSERT_GT(screen, 432);
  CFaceWindow picker;
  Steps({[&] {
    HWND w = picker.GetHWND();
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right, screen);
    EXPECT_EQ(r.right - r.left, 432);
    EXPECT_EQ(r.bottom, 500);
    const POINT p = ControlCentre(w, u"7_face");
    Click(p.x, p.y);
  }});
  EXPECT_EQ(picker.ShowFacePicker(owner_, screen - 150, 500, 0, 0, nullptr), 7);
}

TEST_F(FacePickerTest, ShowPopupHidesAndShowsThePickerInPlace) {
  CFaceWindow picker;
  picker.ShowPopup(0);  // no window yet: nothing happens
  RECT before{};
  Steps({[&] {
    HWND w = picker.GetHWND();
    GetWindowRect(w, &before);
    picker.ShowPopup(0);
    EXPECT_FALSE(IsWindowVisible(w));
    picker.ShowPopup(1);
    EXPECT_TRUE(IsWindowVisible(w));
    RECT after{};
    GetWindowRect(w, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, 432);
    // the skin is attached again: its buttons still choose
    const POINT p = ControlCentre(w, u"106_face");
    Click(p.x, p.y);
  }});
  EXPECT_EQ(picker.ShowFacePicker(owner_, 500, 600, 0, 0, nullptr), 106);
}

TEST(RichEditPictures, GoInTaggedOnlyWithABitmapAndARichControl) {
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::Automatic));
  HWND edit = CreateWindowExW(0, platform::kRichEditClassName, u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 60, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_TRUE(edit);
  HWND plain = CreateWindowExW(0, u"EDIT", u"", WS_POPUP, 0, 0, 200, 60, nullptr, nullptr, nullptr, nullptr);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection32(24, 24, &bits);
  ASSERT_TRUE(bmp);
  SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"hi "));
  EXPECT_EQ(InsertRichEditBitmap(edit, nullptr, 3), 0);
  EXPECT_EQ(InsertRichEditBitmap(plain, bmp, 3), 0);     // no object interface
  HBITMAP notABitmap = reinterpret_cast<HBITMAP>(edit);  // the control refuses it
  EXPECT_EQ(InsertRichEditBitmap(edit, notABitmap, 3), 0);
  platform::RichObjects* objects = nullptr;
  ASSERT_TRUE(SendMessageW(edit, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&objects)));
  EXPECT_EQ(objects->GetObjectCount(), 0);
  EXPECT_EQ(InsertRichEditBitmap(edit, bmp, 42), 1);
  ASSERT_EQ(objects->GetObjectCount(), 1);
  platform::RichObject o;
  ASSERT_TRUE(objects->GetObject(0, &o));
  EXPECT_EQ(o.value, 42u);
  EXPECT_EQ(o.cp, 3);
  CBODRichEdit family;
  EXPECT_EQ(InsertRichEditBitmap(static_cast<CBODRichEdit*>(nullptr), bmp, 1), 0);
  DeleteObject(bmp);
  DestroyWindow(edit);
  DestroyWindow(plain);
}

// --- tips ---------------------------------------------------------------------

TEST(AccountTip, CutsTheClassroomNameByDisplayWidth) {
  const struct {
    std::u16string name, shown;
  } cases[] = {
      {u"ABCDEFGHIJ", u"ABCDEFGHI"},                     // ten capitals: width 20
      {u"abcdefghijklmnopqrs", u"abcdefghijklmnopqrs"},  // nineteen small letters, whole
      {u"abcdefghijklmnopqrst", u"abcdefghijklmnopqrs"},
      {u"数学课一二三四五六七", u"数学课一二三四五六"},    // two per character
      {u"a数学课一二三四五六七", u"a数学课一二三四五六"},  // 19 exactly
      {u"ab数学课一二三四五六七", u"ab数学课一二三四五"},
      {u"{|}~", u"{|}~"},                                                 // up to "z" counts 1, above 2
      {u"12345678901234567\U0001F600x", u"12345678901234567\U0001F600"},  // a pair is one character
      {u"123456789012345678\U0001F600x", u"123456789012345678"},          // and never splits
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(CutClassroomName(c.name), c.shown) << platform::utf16_to_utf8(c.name);
}

TEST(AccountTip, ShowsThePriceByPayTypeAndMinutesNeverBelowZero) {
  EXPECT_EQ(PriceText(0, 125000, 0, "元"), u"免费");
  EXPECT_EQ(PriceText(1, 125000, 0, "元/课时"), u"12.50元/课时");
  EXPECT_EQ(PriceText(2, 0, 80000, "元"), u"8.00元/小时");
  EXPECT_EQ(PriceText(3, 1, 1, "元"), u"");
  EXPECT_EQ(MinutesSinceStart(0, 5000), u"");
  EXPECT_EQ(MinutesSinceStart(1000, 1000 + 59), u"0分钟");
  EXPECT_EQ(MinutesSinceStart(1000, 1000 + 125 * 60 + 1), u"125分钟");
  EXPECT_EQ(MinutesSinceStart(100000, 99000), u"0分钟");  // server clock behind the start
}

TEST(AccountTip, OpensOnlyWebAddressesAndHandsTheTicketOnlyToTheOpener) {
  std::vector<std::u16string> opened;
  CUserInfoWindow::SetUrlOpener([&](std::u16string_view url) {
    opened.emplace_back(url);
    return 42;
  });
  CUserInfo user;
  user.web_ticket = "T1CKET";
  user.user_id = 77;
  g_SoftConfig.login_page = u"https://school.example/login?x=1";
  EXPECT_EQ(CUserInfoWindow::OpenTicketPage(user, u"index.php?r=ucenter/recharge", "recharge"), 42);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(
      opened[0],
      u"https://school.example/login?x=1&ticket_code=T1CKET&userid=77&url_go=index%2Ephp%3Fr%3Ducenter%2Frecharge");
  for (const char16_t* page : {u"file:///etc/passwd?", u"javascript:alert(1)?", u"", u"httpx://a?"}) {
    g_SoftConfig.login_page = page;
    EXPECT_EQ(CUserInfoWindow::OpenTicketPage(user, u"w", "withdraw"), 0) << platform::utf16_to_utf8(page);
  }
  EXPECT_EQ(opened.size(), 1u);
  CUserInfoWindow::SetUrlOpener(nullptr);
  g_SoftConfig.login_page.clear();
}

class TipsTest : public PopupTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    platform::MessageClock::UseManual(1000000);
    ASSERT_TRUE(duWindowManager::Instance()->duAttach(owner_, u"DlgISPChoose"));
    anchor_ = Control(owner_, u"DlgISPChooseTelcom");
    ASSERT_NE(anchor_, nullptr);
    anchor_->GetRect(&anchorRect_);
    POINT tl{anchorRect_.left, anchorRect_.top};
    ClientToScreen(owner_, &tl);
    anchorScreen_ =
        RECT{tl.x, tl.y, tl.x + (anchorRect_.right - anchorRect_.left), tl.y + (anchorRect_.bottom - anchorRect_.top)};
  }
  void TearDown() override {
    duWindowManager::Instance()->duDetach(owner_);
    platform::MessageClock::UseReal();
    PopupTest::TearDown();
  }
  void Advance(uint64_t ms) {
    platform::MessageClock::Advance(ms);
    Pump();
  }
  duPlugin* anchor_ = nullptr;
  RECT anchorRect_{};
  RECT anchorScreen_{};
};

TEST_F(TipsTest, AccountTipFillsItsFieldsBesideTheControlAndHidesAfterThePointerLeaves) {
  const auto visit = MakeVisit(501, 1001, kRoleTeacher, NetworkRoomRequests(), "teacher1");
  CClassroomState& room = visit->Room();
  room.classroom_name = "ABCDEFGHIJ";
  room.real_start_time = 1700000000;
  room.teacher_fullname = "王老师";
  room.pay_type = 1;
  room.price = 125000;
  room.price_unitname = "元";
  room.participants.push_back(std::make_unique<CUserListItem>(1, u"a", 1, 1, false));
  room.participants.push_back(std::make_unique<CUserListItem>(2, u"b", 2, 1, false));
  CUserInfoWindow::SetServerClock([] { return int64_t{1700000000 + 30 * 60 + 5}; });

  CUserInfoWindow tip;
  ASSERT_TRUE(tip.CreateTip(owner_));
  tip.SetSession(visit);
  HWND w = tip.GetHWND();
  EXPECT_FALSE(IsWindowVisible(w));
  platform::InjectMouseMove((anchorScreen_.left + anchorScreen_.right) / 2, anchorScreen_.top + 2);
  Pump();
  tip.ShowForControl(owner_, anchor_);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(GetActiveWindow(), owner_);
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, anchorScreen_.right);  // at the control's right edge
  EXPECT_EQ(r.top, anchorScreen_.top);
  const std::map<std::u16string, std::u16string> fields = {
      {u"dlgclassroomtip_userinfo1", u"teacher1"}, {u"dlgclassroomtip_userinfo41", u"ABCDEFGHI"},
      {u"dlgclassroomtip_userinfo6", u"30分钟"},   {u"dlgclassroomtip_userinfo7", u"王老师"},
      {u"dlgclassroomtip_userinfo8", u"2"},        {u"dlgclassroomtip_userinfo9", u"12.50元"}};
  for (const auto& [name, text] : fields) {
    duPlugin* p = Control(w, name.c_str());
    ASSERT_NE(p, nullptr) << platform::utf16_to_utf8(name);
    EXPECT_EQ(std::u16string(p->text()), text) << platform::utf16_to_utf8(name);
  }
  EXPECT_FALSE(std::u16string(Control(w, u"dlgclassroomtip_userinfo5")->text()).empty());

  Advance(400);
  EXPECT_TRUE(IsWindowVisible(w)) << "the pointer is still on the control";
  platform::InjectMouseMove(r.left + 20, r.top + 20);  // onto the tip
  Advance(400);
  EXPECT_TRUE(IsWindowVisible(w));
  platform::InjectMouseMove(1000, 740);
  Advance(399);
  EXPECT_TRUE(IsWindowVisible(w));
  Advance(1);
  EXPECT_FALSE(IsWindowVisible(w));

  // near the screen's right edge the tip goes 220 pixels left of the control
  SetWindowPos(owner_, nullptr, 1024 - 200, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  POINT tl{anchorRect_.left, anchorRect_.top};
  ClientToScreen(owner_, &tl);
  tip.ShowForControl(owner_, anchor_);
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, tl.x - 220);
  DestroyWindow(w);
  CUserInfoWindow::SetServerClock(nullptr);
}

TEST_F(TipsTest, NoticeTipShowsUnderTheControlAndHidesOnlyAtAThirtySecondTick) {
  DlgSpecialMessage tip;
  ASSERT_TRUE(tip.CreateTip(owner_));
  HWND w = tip.GetHWND();
  tip.ShowAt(owner_, anchor_);  // nothing set yet: an empty line
  tip.SetText(u"老师把发言权交给了你");
  platform::InjectMouseMove(anchorScreen_.left + 3, anchorScreen_.top + 3);
  Pump();
  tip.ShowAt(owner_, anchor_);
  EXPECT_TRUE(IsWindowVisible(w));
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, anchorScreen_.left + 1);
  EXPECT_EQ(r.top, anchorScreen_.bottom);
  EXPECT_EQ(std::u16string(Control(w, u"dlgclassroom_tip_static1")->text()), u"老师把发言权交给了你");
  platform::InjectMouseMove(1000, 740);
  Advance(29999);
  EXPECT_TRUE(IsWindowVisible(w)) << "the pointer left, but no tick yet";
  Advance(1);
  EXPECT_FALSE(IsWindowVisible(w));
  DestroyWindow(w);
}

// The rows of a tip's picture where its text is drawn, as runs of rows
// (first, last) inside its border: one run per line of text. The text is a
// dark brown on a light ground.
std::vector<std::pair<int, int>> TextRows(HWND tip) {
  UpdateWindow(tip);
  platform::Image shot;
  EXPECT_TRUE(platform::SnapshotWindow(tip, &shot));
  std::vector<std::pair<int, int>> runs;
  for (int y = 2; y < shot.Height() - 2; ++y) {
    bool ink = false;
    for (int x = 2; x < shot.Width() - 2 && !ink; ++x) {
      const uint32_t p = shot.Row(y)[x];
      ink = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 500;
    }
    if (!ink) continue;
    if (!runs.empty() && runs.back().second == y - 1)
      runs.back().second = y;
    else
      runs.push_back({y, y});
  }
  return runs;
}

// The lines `text` takes in the skin's default font at `width`, as the
// platform lays out text.
int LinesAt(const std::u16string& text, int width) {
  auto* font =
      static_cast<duFont*>(duWindowManager::Instance()->duGetResManager()->duGetResObj(u"default", DU_RES_FONT));
  EXPECT_NE(font, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, font->hFont());
  RECT one{0, 0, width, 0}, all{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), -1, &one, DT_CALCRECT | DT_SINGLELINE);
  DrawTextW(dc, text.c_str(), -1, &all, DT_CALCRECT | DT_WORDBREAK);
  SelectObject(dc, previous);
  DeleteDC(dc);
  return (all.bottom - all.top) / std::max<int>(1, one.bottom - one.top);
}

// A notice longer than the tip's line is shown whole: the tip grows down
// to hold its lines, draws every one of them (the product skin's text style
// once drew one line ending in "..." in the taller tip), and is one line
// high again for a short one.
TEST_F(TipsTest, ALongNoticeIsShownOnAsManyLinesAsItNeeds) {
  DlgSpecialMessage tip;
  ASSERT_TRUE(tip.CreateTip(owner_));
  HWND w = tip.GetHWND();
  platform::InjectMouseMove(anchorScreen_.left + 3, anchorScreen_.top + 3);
  Pump();
  auto size = [&] {
    RECT r{};
    GetWindowRect(w, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
  };
  const std::u16string shortText = u"老师把发言权交给了你";
  const std::u16string microphone = u"麦克风无法使用，其他人听不到您的声音。请在“选项设置”中选择可用的麦克风。";
  const std::u16string camera = u"摄像头无法使用，其他人看不到您的图像。请在“选项设置”中选择可用的摄像头。";
  struct Case {
    const char* what;
    std::u16string text;
    int lines;
  };
  // the text starts 8 pixels in and keeps 8 from the right edge
  const Case cases[] = {
      {"one line", shortText, 1},
      {"the microphone", microphone, LinesAt(microphone, 260 - 16)},
      {"a tip over both devices", shortText + u"\r\n" + microphone + u"\r\n" + camera,
       1 + LinesAt(microphone, 260 - 16) + LinesAt(camera, 260 - 16)},
      {"one line again", shortText, 1},
  };
  ASSERT_GE(cases[1].lines, 2) << "the warning fits one line: the case shows nothing";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tip.SetText(c.text);
    tip.ShowAt(owner_, anchor_);
    const SIZE shown = size();
    EXPECT_EQ(shown.cx, 260);
    if (c.lines == 1) {
      EXPECT_EQ(shown.cy, 28);
    }
    const auto rows = TextRows(w);
    ASSERT_EQ(static_cast<int>(rows.size()), c.lines) << "lines drawn in a tip " << shown.cy << " high";
    // the lines sit in the middle of the tip, clear of its edges
    const int above = rows.front().first, below = shown.cy - 1 - rows.back().second;
    EXPECT_GE(above, 3);
    EXPECT_GE(below, 3);
    EXPECT_NEAR(above, below, 3);
  }
  DestroyWindow(w);
}

// A tip is drawn over every program's windows: when the user turns to
// another program (ours loses the activation) it goes at once, though the
// pointer rests where it would keep it, and it does not come back by itself.
TEST_F(TipsTest, TipsGoWhenTheUserTurnsToAnotherProgram) {
  DlgSpecialMessage notice;
  CUserInfoWindow account;
  ASSERT_TRUE(notice.CreateTip(owner_));
  ASSERT_TRUE(account.CreateTip(owner_));
  notice.SetText(u"老师把发言权交给了你");
  platform::InjectMouseMove(anchorScreen_.left + 3, anchorScreen_.top + 3);
  Pump();
  const HWND tips[] = {notice.GetHWND(), account.GetHWND()};
  notice.ShowAt(owner_, anchor_);
  account.ShowForControl(owner_, anchor_);
  SetActiveWindow(owner_);
  Pump();
  for (HWND tip : tips) EXPECT_TRUE(IsWindowVisible(tip));
  SetActiveWindow(nullptr);  // another program's window is active now
  Pump();
  for (HWND tip : tips) EXPECT_FALSE(IsWindowVisible(tip));
  SetActiveWindow(owner_);
  Pump();
  Advance(30000);
  for (HWND tip : tips) EXPECT_FALSE(IsWindowVisible(tip)) << "back by itself";
  for (HWND tip : tips) DestroyWindow(tip);
}

TEST_F(TipsTest, ATipWhoseControlIsRemovedHidesAtItsNextTick) {
  DlgSpecialMessage tip;
  ASSERT_TRUE(tip.CreateTip(owner_));
  platform::InjectMouseMove(anchorScreen_.left + 3, anchorScreen_.top + 3);
  Pump();
  tip.ShowAt(owner_, anchor_);
  ASSERT_TRUE(IsWindowVisible(tip.GetHWND()));
  ASSERT_TRUE(duWindowManager::Instance()->duGetWindow(owner_)->RemovePlugin(u"DlgISPChooseTelcom"));
  anchor_ = nullptr;
  Advance(30000);  // the pointer is where the control was: that no longer keeps the tip
  EXPECT_FALSE(IsWindowVisible(tip.GetHWND()));
  DestroyWindow(tip.GetHWND());
}

TEST_F(TipsTest, TipsDoNothingWithoutAnchorOrWindow) {
  CUserInfoWindow notMade;
  notMade.ShowForControl(owner_, anchor_);
  DlgSpecialMessage tip;
  ASSERT_TRUE(tip.CreateTip(owner_));
  tip.ShowAt(owner_, nullptr);
  tip.ShowAt(nullptr, anchor_);
  EXPECT_FALSE(IsWindowVisible(tip.GetHWND()));
  DestroyWindow(tip.GetHWND());
}

TEST(Balloon, PointsRightOrLeftByTheAnchorsPlace) {
  const struct {
    int x;
    std::u16string file;
    int left;
  } cases[] = {
      {111, u"qp_bg.bmp", 1}, {500, u"qp_bg.bmp", 390}, {110, u"qp_bg_right.bmp", 90}, {0, u"qp_bg_right.bmp", -20}};
  for (const auto& c : cases) {
    const auto [file, left] = CToolTipEx::Placement(c.x);
    EXPECT_EQ(file, c.file) << c.x;
    EXPECT_EQ(left, c.left) << c.x;
  }
}

TEST_F(TipsTest, BalloonIsLayeredOverTheControlAndGoesAfterThreeSeconds) {
  HWND w = ShowToolTip(owner_, u"点击这个按钮可以申请一对一辅导", anchor_);
  ASSERT_TRUE(w);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(GetActiveWindow(), owner_);
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(w, &key, &alpha, &flags));
  EXPECT_EQ(key, RGB(0x22, 0x41, 0x78));
  EXPECT_EQ(alpha, 230);
  EXPECT_EQ(flags, LWA_COLORKEY | LWA_ALPHA);
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, anchorScreen_.left - 110);  // the anchor is right of 110
  EXPECT_EQ(r.top, anchorScreen_.top - 136);
  EXPECT_EQ(r.right - r.left, 180);  // the background's size
  EXPECT_EQ(r.bottom - r.top, 136);
  UpdateWindow(w);
  Advance(2999);
  EXPECT_TRUE(IsWindow(w));
  Advance(1);
  EXPECT_FALSE(IsWindow(w));
}

}  // namespace
