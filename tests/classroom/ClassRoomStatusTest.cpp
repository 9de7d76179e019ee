// The classroom window's class status, headless on the product skin: room
// events go through CRoomEvents to the window's panels as the window
// attaches them, and the test reads the window's controls, its message boxes,
// the dialogs it asks for and the requests it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "RecordedRequests.h"
#include "TestVisit.h"
#include "RoomTestSupport.h"
#include "app/CSoftConfig.h"
#include "app/CUserInfo.h"
#include "app/CUserSettingManage.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CStatusPanel.h"
#include "classroom/CVideoPanel.h"
#include "classroom/ClassDialogs.h"
#include "classroom/RoomEvents.h"
#include "dialogs/ClassPopups.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/audio/AudioDevice.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/Window.h"
#include "platform/gfx/Image.h"
#include "tests/support/TempDir.h"
#include "tests/support/Windows.h"
#include "program/Program.h"
#include "app/skin/SkinGlobals.h"
#include "protocol/message_catalogue.h"
#include "uiengine/controls/duScroll.h"
#include "uiengine/duDefs.h"
#include "uiengine/duExports.h"
#include "uiengine/duWindow.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowManager.h"

using namespace lum::room_server;

namespace {

// The main window's part of the room events: a refused request is shown
// by the classroom window's status panel.
struct MainPart : IRoomEntryView {
  explicit MainPart(CDlgClassRoom& r) : room(r) {}
  CDlgClassRoom& room;
  bool HasWaitDialog() const override { return false; }
  void EntryStep(const std::u16string&) override {}
  void EntryFailed(const std::u16string&) override {}
  void EntryRefused(int, const std::u16string&) override {}
  void EntryPasswordAsked() override {}
  void EntryDone() override {}
  int CameraCount() const override { return 0; }
  void ImageServices(const ServiceAddress&, const ServiceAddress&) override {}
  void RoomDisconnected() override {}
  void RequestFailed(int code) override {
    if (code != 200) room.Status().ShowErrorText(code);
  }
  void Kicked(int) override {}
};

// The video panel's part, recorded instead of started.
struct RecordedVideo : IVideoView {
  std::vector<std::string> media;
  void UpdateMedia(bool teacher, int32_t id, int, int action, int, int) override {
    media.push_back(std::string(teacher ? "teacher " : "student ") + std::to_string(id) + " action " +
                    std::to_string(action));
  }
  void StopUserVideo(int32_t) override {}
  void SetSpeakButton(bool) override {}
  void ShowLatestHandUp() override {}
  void StartLocalMedia() override {}
  void StopLocalMedia() override {}
  void MediaSettings(int16_t& sizeIndex, int16_t& frameRate, int32_t& sampleRate) const override {
    sizeIndex = 1;
    frameRate = 15;
    sampleRate = 44100;
  }
  void ClassEnded() override {}
};

std::string U8(const std::u16string& s) { return platform::utf16_to_utf8(s); }

class ClassRoomStatus : public test_support::ProgramSkinTest {
 protected:
  static void SetUpTestSuite() {
    StartWithProgramSkin(0, 0, 1);
    RegisterClassPopups();
  }

  void SetUp() override {
    saved_ = GetClassDialogs();
    GetClassDialogs().statusTip = [this](HWND, const RECT&, const std::u16string& text) { tips.push_back(U8(text)); };
    GetClassDialogs().trialEnd = [this](HWND, const std::u16string& text, const std::u16string&,
                                        std::function<void(bool)> ended) -> KeptOpen {
      trials.push_back(U8(text));
      ended(trialAnswer);
      return nullptr;
    };
    SetMessageBoxHandler([this](const void*, const std::u16string& text, const std::u16string&, unsigned) {
      boxes.push_back(U8(text));
      if (onBox) onBox(U8(text));
      return kIdOk;
    });
    visit_ = MakeVisit(501, 0, 0, requests);
    Bind();
    auto& s = State();
    s.classroom_id = 501;
    s.teacher_id = 1001;
    s.classroom_status = 1;
    s.course_name = "数学";
    s.period_name = "第一课";
    s.pay_type = 2;
    s.time_price = 15000;
    s.test_duration_minutes = 15;
    s.start_class_error_seconds = 600;
    s.end_class_error_seconds = 600;
    s.participants.push_back(std::make_unique<CUserListItem>(1001, u"王老师", kRoleTeacher, kMediaCamera, false));
    s.participants.push_back(std::make_unique<CUserListItem>(2001, u"小明", kRoleStudent, kMediaCamera, false));
    s.participants.push_back(
        std::make_unique<CUserListItem>(3001, u"管理员", kRoleClassroomAdmin, kMediaCamera, false));
  }
  void TearDown() override {
    room.CloseRoom();
    GetClassDialogs() = saved_;
    SetMessageBoxHandler({});
  }

  // The greeting sets the server clock; the window opens as `user`.
  void Open(int32_t user, int32_t role, int64_t serverTime) {
    visit_ = SeenBy(*visit_, user, role);
    visit_->User().user_name = user == 1001 ? "teacher1" : "student1";
    Bind();
    lum::common::HelloNotify hello;
    hello.server_time = serverTime;
    events.Apply(WM_ROOM_HELLO, Post<lum::MsgHelloNotify>(hello));
    ASSERT_NE(room.Create(nullptr), nullptr);
    HearWithRecordedVideo();
    Pump();  // what the set-up posted to itself
  }
  // The panels the window attached to the visit, its video recorded.
  void HearWithRecordedVideo() {
    panels = room.Panels();
    panels.video = &video;
    visit_->AttachPanels(&panels);
  }
  void Bind() {
    room.Bind(visit_);
    events.Bind(visit_);
  }
  CClassroomState& State() { return visit_->Room(); }
  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  std::string Text(const char16_t* name) {
    duPlugin* p = room.Plugin(name);
    return p && p->text() ? U8(p->text()) : std::string("(missing)");
  }
  void KeepAlive(int64_t serverTime) {
    lum::common::KeepAliveReq alive;
    alive.current_time_res = serverTime;
    events.Apply(WM_ROOM_KEEPALIVE_RES, Post<lum::MsgKeepAliveRes>(alive));
  }

  // What the window and the events ask of the classroom server.
  RecordedRequests requests;
  std::shared_ptr<CRoomSession> visit_;
  CDlgClassRoom room;
  MainPart mainPart{room};
  RecordedVideo video;
  ClassroomPanels panels;
  CRoomEvents events{&mainPart};
  std::vector<std::string> tips, trials, boxes;
  std::function<void(const std::string&)> onBox;
  bool trialAnswer = true;

 private:
  ClassDialogs saved_;
};

constexpr int64_t kNow = 1700000000;

// A classroom whose course and period are empty is titled by what it has,
// in its window and on the share page, with no empty piece between dashes.
TEST_F(ClassRoomStatus, AClassroomWithoutCourseOrPeriodLeavesThemOutOfItsTitle) {
  State().course_name.clear();
  State().period_name.clear();
  State().plan_start_time = kNow + 1200;
  State().plan_end_time = kNow + 5400;
  Open(2001, kRoleStudent, kNow);
  char16_t title[256] = {};
  GetWindowTextW(room.m_hWnd, title, 256);
  EXPECT_EQ(U8(title), "Lumora");
  const std::string share = U8(g_SoftConfig.current_share_url);
  EXPECT_NE(share.find("&title=Lumora&url="), std::string::npos) << share;
}

TEST_F(ClassRoomStatus, TeacherStartsTheClassOnlyInsideTheMarginAndTheClassCountsFromZero) {
  State().plan_start_time = kNow + 1200;
  State().plan_end_time = kNow + 5400;
  Open(1001, kRoleTeacher, kNow);
  EXPECT_EQ(Text(u"dlgclassroom_static_roominfo"), "课前准备中");
  char16_t title[256] = {};
  GetWindowTextW(room.m_hWnd, title, 256);
  EXPECT_EQ(U8(title), "Lumora - 数学 - 第一课");

  // Twenty minutes early: refused by the window itself, nothing sent.
  room.Status().OnClassStateButton();
  EXPECT_EQ(boxes, std::vector<std::string>{"离上课时间还有:20分钟,现在不能上课。"});
  EXPECT_EQ(requests.Count("SendStartClassReq"), 0);

  // Inside the margin by the keep-alive's server time: the start goes out.
  boxes.clear();
  KeepAlive(kNow + 700);
  EXPECT_TRUE(boxes.empty());
  room.Status().OnClassStateButton();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(requests.Count("SendStartClassReq"), 1);
}

TEST_F(ClassRoomStatus, TheClassTimeNoticeComesOnceAndTheStartShowsZeroMinutes) {
  State().plan_start_time = kNow - 10;
  State().plan_end_time = kNow + 3600;
  Open(1001, kRoleTeacher, kNow);
  EXPECT_EQ(boxes, std::vector<std::string>{"上课时间已到，请老师开始上课。"});
  EXPECT_EQ(Text(u"dlgclassroom_button_classstate"), "上课");
  EXPECT_EQ(requests.Count("SendStartClassReq"), 1);
  KeepAlive(kNow + 15);
  KeepAlive(kNow + 30);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(requests.Count("SendStartClassReq"), 1);

  StartClassReq start;
  start.from_user_id = 1001;
  events.Apply(WM_ROOM_START_CLASS_NOTIFY, Post<lum::MsgStartClassNotify>(start));
  EXPECT_EQ(State().classroom_status, kStatusInClass);
  EXPECT_EQ(Text(u"dlgclassroom_static_roominfo"), "已经上课：0分钟");
  // its next click ends the class, and the button says so
  EXPECT_EQ(Text(u"dlgclassroom_button_classstate"), "下课");
  if (const char* dir = std::getenv("LUMORA_SNAPSHOT_DIR")) {
    Pump();
    platform::SaveSnapshotPng(room.m_hWnd, std::string(dir) + "/classroom-status.png");
  }
}

// The class-state button is a plain button that carries the class's state
// as its check: it is drawn in every state a user's mouse and keyboard can
// give it once checked (a click too early to end the class left it focused
// and checked, which the skin drew as nothing until the classroom was left).
TEST_F(ClassRoomStatus, TheClassStateButtonStaysDrawnThroughTheTeachersClicks) {
  State().plan_start_time = kNow - 600;
  State().plan_end_time = kNow + 3600;
  Open(1001, kRoleTeacher, kNow);
  StartClassReq start;
  start.from_user_id = 1001;
  events.Apply(WM_ROOM_START_CLASS_NOTIFY, Post<lum::MsgStartClassNotify>(start));
  ASSERT_EQ(Text(u"dlgclassroom_button_classstate"), "下课");
  MoveWindow(room.m_hWnd, 0, 0, 1280, 800, TRUE);
  Pump();
  RECT button{};
  ASSERT_TRUE(room.PluginRect(u"dlgclassroom_button_classstate", &button));
  // The share of the button's face in the skin's strong button colour.
  auto drawn = [&] {
    Pump();
    UpdateWindow(room.m_hWnd);
    platform::Image shot;
    if (!platform::SnapshotWindow(room.m_hWnd, &shot)) return 0.0;
    int strong = 0, all = 0;
    for (int y = button.top + 6; y < button.bottom - 6; ++y)
      for (int x = button.left + 6; x < button.right - 6; ++x, ++all) {
        const uint32_t p = shot.Row(y)[x];
        const int r = (p >> 16) & 0xFF, b = p & 0xFF;
        if (b > 150 && b - r > 80) ++strong;
      }
    return all ? static_cast<double>(strong) / all : 0.0;
  };
  EXPECT_GT(drawn(), 0.5) << "before any click";
  const LPARAM at = MAKELPARAM((button.left + button.right) / 2, (button.top + button.bottom) / 2);
  for (int click = 1; click <= 2; ++click) {
    boxes.clear();
    SendMessageW(room.m_hWnd, WM_MOUSEMOVE, 0, at);
    SendMessageW(room.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(room.m_hWnd, WM_LBUTTONUP, 0, at);
    EXPECT_EQ(boxes, std::vector<std::string>{"离下课时间还有:60分钟,现在不能下课。"});
    EXPECT_GT(drawn(), 0.5) << "under the mouse after click " << click;
    SendMessageW(room.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(button.left - 300, button.bottom + 200));
    EXPECT_GT(drawn(), 0.5) << "the mouse gone after click " << click;
  }
  EXPECT_EQ(Text(u"dlgclassroom_button_classstate"), "下课");
  EXPECT_EQ(requests.Count("SendEndClassReq"), 0);
}

TEST_F(ClassRoomStatus, AStudentSeesTheClassStartedByTheTeacherOnlyAndWaitsForTheEnd) {
  State().plan_start_time = kNow - 60;
  Open(2001, kRoleStudent, kNow);
  StartClassReq fake;
  fake.from_user_id = 2001;
  events.Apply(WM_ROOM_START_CLASS_NOTIFY, Post<lum::MsgStartClassNotify>(fake));
  EXPECT_EQ(Text(u"dlgclassroom_static_roominfo"), "课前准备中");
  StartClassReq start;
  start.from_user_id = 1001;
  events.Apply(WM_ROOM_START_CLASS_NOTIFY, Post<lum::MsgStartClassNotify>(start));
  EXPECT_EQ(Text(u"dlgclassroom_static_roominfo"), "已经上课：0分钟");
  EXPECT_TRUE(boxes.empty()) << "the class-time notice is the teacher's";
  EndClassReq end;
  end.from_user_id = 1001;
  events.Apply(WM_ROOM_END_CLASS_NOTIFY, Post<lum::MsgEndClassNotify>(end));
  EXPECT_EQ(Text(u"dlgclassroom_static_roominfo"), "已下课");
}

TEST_F(ClassRoomStatus, AnAdministratorsLockStopsTheTeachersVideoWithItsTip) {
  State().plan_start_time = kNow + 3600;
  Open(1001, kRoleTeacher, kNow);
  // the service relays locks only from who may lock: one that names a
  // listed student as its sender is not believed
  CommonReq fromStudent;
  fromStudent.from_user_id = 2001;
  events.Apply(WM_ROOM_LOCK_NOTIFY, Post<lum::MsgLockClassroomNotify>(fromStudent));
  EXPECT_TRUE(video.media.empty());
  EXPECT_TRUE(tips.empty());
  CommonReq lock;
  lock.from_user_id = 3001;
  events.Apply(WM_ROOM_LOCK_NOTIFY, Post<lum::MsgLockClassroomNotify>(lock));
  EXPECT_TRUE(State().is_locked);
  EXPECT_NE(std::find(video.media.begin(), video.media.end(), "teacher 1001 action 2"), video.media.end());
  EXPECT_EQ(tips, std::vector<std::string>{"教室有违规操作，已经被管理员锁定。"});
  events.Apply(WM_ROOM_UNLOCK_NOTIFY, Post<lum::MsgUnlockClassroomNotify>(lock));
  EXPECT_EQ(tips.back(), "教室已经解锁，可以正常授课。");
}

// Without a test's hook the tip shows in the classroom's own tip window,
// beside the splitter.
TEST_F(ClassRoomStatus, TheLockTipShowsInTheTipWindow) {
  State().plan_start_time = kNow + 3600;
  GetClassDialogs().statusTip = nullptr;
  Open(1001, kRoleTeacher, kNow);
  CommonReq lock;
  lock.from_user_id = 3001;
  events.Apply(WM_ROOM_LOCK_NOTIFY, Post<lum::MsgLockClassroomNotify>(lock));
  Pump();
  struct Found {
    HWND owner, tip = nullptr;
  } found{room.m_hWnd};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND h, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Found*>(p);
        duWindow* w = g_pSkinManager->duGetWindow(h);
        if (GetWindow(h, GW_OWNER) == f->owner && IsWindowVisible(h) && w && w->name() &&
            std::u16string(w->name()) == u"DlgSpecialMessage")
          f->tip = h;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  ASSERT_NE(found.tip, nullptr) << "a visible tip window";
  if (const char* dir = std::getenv("LUMORA_SNAPSHOT_DIR"))
    platform::SaveSnapshotPng(nullptr, std::string(dir) + "/classroom-tip.png");
}

TEST_F(ClassRoomStatus, ATrialStudentIsToldAMinuteBeforeTheLimitOnceAndLeavesWhenRefusing) {
  State().classroom_status = kStatusInClass;
  State().pay_type = 1;
  State().plan_start_time = kNow;
  State().real_start_time = kNow;
  Open(2001, kRoleStudent, kNow);
  auto& s = State();
  KeepAlive(kNow + 13 * 60);
  EXPECT_TRUE(trials.empty());
  KeepAlive(kNow + 14 * 60);
  EXPECT_EQ(trials, std::vector<std::string>{"试听结束"});
  KeepAlive(kNow + 14 * 60 + 15);
  EXPECT_EQ(trials.size(), 1u) << "accepted once, never asked again";
  EXPECT_TRUE(room.Exists());

  // A fresh classroom where the listener does not go on: the window goes.
  room.CloseRoom();  // which empties the classroom state
  s.classroom_id = 501;
  s.teacher_id = 1001;
  s.classroom_status = kStatusInClass;
  s.pay_type = 1;
  s.test_duration_minutes = 15;
  s.plan_start_time = kNow;
  s.real_start_time = kNow;
  trialAnswer = false;
  ASSERT_NE(room.Create(nullptr), nullptr);
  HearWithRecordedVideo();
  KeepAlive(kNow + 14 * 60 + 30);
  EXPECT_EQ(trials.size(), 2u);
  Pump();
  EXPECT_FALSE(room.Exists());
}

// The tips are the visit's account's choice: a login made since (another
// account's link, say) does not turn them back on.
TEST_F(ClassRoomStatus, TipsTurnedOffByTheVisitsAccountStayOffAfterAnotherLogin) {
  TempDir folder{"lumora-status-prompt"};
  ASSERT_TRUE(g_UserSetting.Load(folder.path() / "UserConfig.xml"));
  ASSERT_TRUE(g_UserSetting.SaveUser(UserLoginRecord{u"student1", u"", false, false}));
  ASSERT_TRUE(g_UserSetting.SetShowPrompt(u"student1", false));
  ASSERT_TRUE(g_UserSetting.SaveUser(UserLoginRecord{u"another", u"", false, false}));
  ASSERT_TRUE(g_UserSetting.SetShowPrompt(u"another", true));
  State().classroom_status = kStatusInClass;
  State().pay_type = 1;
  State().plan_start_time = kNow;
  State().real_start_time = kNow;
  Open(2001, kRoleStudent, kNow);
  visit_->User().login_account = u"student1";
  CUserInfo another = g_UserInfo;
  another.login_account = u"another";
  CLoggedInUser::LogIn(another);
  KeepAlive(kNow + 14 * 60);
  CLoggedInUser::LogOut();
  EXPECT_TRUE(trials.empty()) << trials.front();
}

TEST_F(ClassRoomStatus, ASecond427WhileTheFirstIsOpenIsDroppedAndOtherCodesStillShow) {
  State().plan_start_time = kNow + 3600;
  Open(1001, kRoleTeacher, kNow);
  bool nested = false;
  onBox = [&](const std::string&) {
    if (nested) return;
    nested = true;
    room.Status().ShowErrorText(427);
    room.Status().ShowErrorText(401);
  };
  room.Status().ShowErrorText(427);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], U8(CNetworkManager::GetInstance()->GetErrorText(401)));
  onBox = nullptr;
  Pump();  // the boxes' ends are taken up
  room.Status().ShowErrorText(427);
  EXPECT_EQ(boxes.size(), 3u) << "closed boxes do not hold later ones back";
}

// The refusals of a burst of requests (the twenty of one stroke, say) come
// back while the first one's box is open: one box each refusal, however
// many came, and a box again once it was closed.
TEST_F(ClassRoomStatus, ABurstOfOneRefusalShowsOneBoxAndAnotherRefusalItsOwn) {
  State().plan_start_time = kNow + 3600;
  Open(2001, kRoleStudent, kNow);
  const std::string classroom = U8(CNetworkManager::GetInstance()->GetErrorText(422));
  const std::string user = U8(CNetworkManager::GetInstance()->GetErrorText(426));
  ASSERT_NE(classroom, user);
  int opened = 0;
  onBox = [&](const std::string& text) {
    if (++opened > 2) return;
    if (text == classroom) {
      for (int i = 0; i < 19; ++i) room.Status().ShowErrorText(422);
      room.Status().ShowErrorText(426);
    } else {
      room.Status().ShowErrorText(426);  // its own box is open
      room.Status().ShowErrorText(422);  // and so is the first's, under it
    }
  };
  room.Status().ShowErrorText(422);
  EXPECT_EQ(boxes, (std::vector<std::string>{classroom, user}));
  onBox = nullptr;
  Pump();  // the boxes' ends are taken up
  room.Status().ShowErrorText(422);
  EXPECT_EQ(boxes.size(), 3u) << "a closed box holds no later one back";
}

TEST_F(ClassRoomStatus, HandsButtonRefusesWhoAlreadySpeaksAndAsksForBalanceInCounselling) {
  Open(2001, kRoleStudent, kNow);
  auto& s = State();
  s.FindUser(2001)->media_state = kMediaSpeaking;
  room.Status().OnHandsButton();
  EXPECT_EQ(boxes, std::vector<std::string>{"您已经与老师互动，不用再举手。"});
  EXPECT_EQ(requests.Count("SendHandupReq"), 0);

  s.FindUser(2001)->media_state = kMediaCamera;
  s.classroom_status = kStatusCounselling;
  s.counselling_price = 120000;  // 12 yuan an hour: ten minutes cost 20000
  visit_->User().money_balance = 19999;
  boxes.clear();
  room.Status().OnHandsButton();
  EXPECT_EQ(boxes, std::vector<std::string>{"余额不足"});
  visit_->User().money_balance = 20000;
  room.Status().OnHandsButton();
  EXPECT_EQ(requests.Count("SendHandupReq"), 1);
  EXPECT_EQ(requests.Count("SendCounsellingReq"), 1);
  EXPECT_EQ(Text(u"dlgclassroom_button_talktools_hands"), "取消");
}

TEST_F(ClassRoomStatus, TheLocalSoundPopupSetsTheMixerAndComesBackWithANewWindow) {
  State().plan_start_time = kNow + 3600;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Open(2001, kRoleStudent, kNow);
    duPlugin* button = room.Plugin(u"dlgclassroom_videocontrol_localsound");
    ASSERT_NE(button, nullptr);
    room.Video().ShowVolumeSlider(1, button);
    // The popup: the visible window the classroom owns with the slider.
    struct Found {
      HWND owner, popup = nullptr;
    } found{room.m_hWnd};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM p) -> BOOL {
          auto* f = reinterpret_cast<Found*>(p);
          duWindow* w = g_pSkinManager->duGetWindow(h);
          if (GetWindow(h, GW_OWNER) == f->owner && IsWindowVisible(h) && w &&
              w->GetPluginByName(u"dlgclassroom_videocontrol_slider"))
            f->popup = h;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    HWND popup = found.popup;
    duPlugin* scroll =
        popup ? g_pSkinManager->duGetWindow(popup)->GetPluginByName(u"dlgclassroom_videocontrol_slider") : nullptr;
    ASSERT_NE(scroll, nullptr) << "the popup shows over the button";
    dynamic_cast<duScroll*>(scroll)->pos(83);
    duEventInfo e;
    e.code = DU_EVENT_VSCROLL;
    e.second = 83;
    SendMessageW(popup, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(scroll), reinterpret_cast<LPARAM>(&e));
    uint16_t left = 0, right = 0;
    platform::audio::GetOutputVolume(&left, &right);
    EXPECT_EQ(left, 17 * 655);
    EXPECT_EQ(right, 17 * 655);
    room.CloseRoom();
    State().plan_start_time = kNow + 3600;
  }
}

// The visible window owned by `owner` whose skin window is `skinName` (null
// name: any window without a skin), or null.
HWND OwnedWindow(HWND owner, const char16_t* skinName) {
  struct Found {
    HWND owner;
    const char16_t* name;
    HWND hwnd = nullptr;
  } found{owner, skinName};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND h, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Found*>(p);
        if (!IsWindowVisible(h) || (GetWindow(h, GW_OWNER) != f->owner && GetParent(h) != f->owner)) return TRUE;
        duWindow* w = g_pSkinManager->duGetWindow(h);
        const bool match = f->name ? w && w->name() && std::u16string(w->name()) == f->name : w == nullptr;
        if (match) f->hwnd = h;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.hwnd;
}

// The pointer resting on the user-name area opens the account tip beside it,
// filled with the user's account and the classroom's price.
TEST_F(ClassRoomStatus, ThePointerOnTheUserNameShowsTheAccountTip) {
  State().plan_start_time = kNow + 3600;
  State().classroom_name = "Algebra";
  Open(2001, kRoleStudent, kNow);
  duPlugin* name = room.Plugin(u"dlgclassroom_static_username_charge");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(OwnedWindow(room.m_hWnd, u"DlgClassRoomTip"), nullptr);
  duEventInfo e;
  e.code = DU_EVENT_MOUSEHOVER;
  SendMessageW(room.m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(name), reinterpret_cast<LPARAM>(&e));
  Pump();
  HWND tip = OwnedWindow(room.m_hWnd, u"DlgClassRoomTip");
  ASSERT_NE(tip, nullptr) << "the account tip shows";
  duWindow* w = g_pSkinManager->duGetWindow(tip);
  auto text = [&](const char16_t* control) {
    duPlugin* p = w->GetPluginByName(control);
    return p && p->text() ? U8(p->text()) : std::string("(missing)");
  };
  EXPECT_EQ(text(u"dlgclassroomtip_userinfo1"), "student1");
  EXPECT_EQ(text(u"dlgclassroomtip_userinfo41"), "Algebra");
  EXPECT_EQ(text(u"dlgclassroomtip_userinfo9"), "1.50元/小时");
  // beside the control: at its top, right of it or (no room) left of it,
  // and wholly on the screen (the area is at the window's foot)
  RECT r{}, tipRect{};
  name->GetRect(&r);
  POINT tl{r.left, r.top};
  ClientToScreen(room.m_hWnd, &tl);
  GetWindowRect(tip, &tipRect);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(tipRect.top, std::min<int>(tl.y, screenHeight - (tipRect.bottom - tipRect.top)));
  EXPECT_LE(tipRect.bottom, screenHeight);
  EXPECT_TRUE(tipRect.left == tl.x + (r.right - r.left) || tipRect.left == tl.x - 220) << tipRect.left;
  EXPECT_EQ(GetActiveWindow(), room.m_hWnd) << "the tip takes no activation";
}

// After rating the lesson, a student offered counselling sees the balloon
// point at the hand-up button; without the offer the button is disabled and
// no balloon shows.
class ClassEndBalloon : public ClassRoomStatus, public ::testing::WithParamInterface<bool> {};

TEST_P(ClassEndBalloon, AfterTheRatingPointsAtTheHandsButtonOnlyWhenCounsellingIsOffered) {
  const bool offered = GetParam();
  State().plan_start_time = kNow - 60;
  State().classroom_status = 2;
  int rated = 0;
  GetClassDialogs().finishStudent = [&](HWND, int32_t,
                                        std::function<void(std::optional<ClassEvaluation>)> ended) -> KeptOpen {
    ++rated;
    ended(std::nullopt);
    return nullptr;
  };
  Open(2001, kRoleStudent, kNow);
  EndClassReq end;
  end.from_user_id = 1001;
  end.is_counselling = offered ? 1 : 0;
  events.Apply(WM_ROOM_END_CLASS_NOTIFY, Post<lum::MsgEndClassNotify>(end));
  Pump();
  EXPECT_EQ(rated, 1);
  HWND balloon = OwnedWindow(room.m_hWnd, nullptr);
  duPlugin* hands = room.Plugin(u"dlgclassroom_button_talktools_hands");
  ASSERT_NE(hands, nullptr);
  if (offered) {
    ASSERT_NE(balloon, nullptr) << "the balloon shows";
    RECT b{}, r{};
    GetWindowRect(balloon, &b);
    hands->GetRect(&r);
    POINT at{r.left, r.top};
    ClientToScreen(room.m_hWnd, &at);
    EXPECT_EQ(b.top, at.y - 136) << "above the button";
    EXPECT_TRUE(b.left == at.x - 110 || b.left == at.x - 20) << b.left;
    EXPECT_EQ(U8(hands->tooltip() ? hands->tooltip() : u""), "点击这个按钮可以申请一对一辅导");
  } else {
    EXPECT_EQ(balloon, nullptr);
    EXPECT_TRUE(hands->disable());
  }
}

INSTANTIATE_TEST_SUITE_P(Offer, ClassEndBalloon, ::testing::Bool());

}  // namespace
