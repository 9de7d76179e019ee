// The room events applied to the classroom state without a window: each
// test posts the message objects the session client would post and checks
// the state and what the windows were asked to do.
#include <gtest/gtest.h>

#include "app/CUserInfo.h"
#include "classroom/ClassStatus.h"
#include "classroom/RoomEvents.h"
#include "module/SocketLayerNetWork/CheckCode.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/ManualClock.h"
#include "protocol/message_catalogue.h"
#include "tests/classroom/RecordedRequests.h"
#include "tests/classroom/TestVisit.h"

using namespace lum::room_server;

namespace {

// The entry, the document store and the classroom window's parts in one
// recorder; the chat and the shared page are absent.
struct View : IRoomEntryView,
              IRoomDocuments,
              IClassroomWindowView,
              IClassStatusView,
              IVideoView,
              IBoardToolsView,
              IParticipantsView {
  bool wait = false;
  std::vector<std::string> calls;
  // The entry.
  bool HasWaitDialog() const override { return wait; }
  void EntryStep(const std::u16string&) override { calls.push_back("step"); }
  void EntryFailed(const std::u16string&) override { calls.push_back("failed"); }
  void EntryRefused(int, const std::u16string& text) override { EntryFailed(text); }
  void EntryPasswordAsked() override {}
  void EntryDone() override { calls.push_back("done"); }
  int CameraCount() const override { return 0; }
  void ImageServices(const ServiceAddress&, const ServiceAddress&) override {}
  void RoomDisconnected() override {}
  void Kicked(int type) override { calls.push_back("kicked " + std::to_string(type)); }
  void RequestFailed(int code) override { calls.push_back("error " + std::to_string(code)); }
  // The class's status.
  void ShowStatusTip(int, int32_t) override {}
  void ShowStatusTipToAll(int code) override { calls.push_back("tip all " + std::to_string(code)); }
  void UpdateHandsButton() override {}
  void UpdateNetworkState() override {}
  bool ShowPrompt() const override { return true; }
  void OnTrialEnd(int kind) override { calls.push_back("trial " + std::to_string(kind)); }
  void OnClassTimeReached() override {}
  void OnClassStarted(int32_t from) override { calls.push_back("started by " + std::to_string(from)); }
  void OnClassEnded(int32_t from, bool) override { calls.push_back("ended by " + std::to_string(from)); }
  void UpdateCounsellingState() override {}
  void StartEndRefused(bool start, int64_t minutes) override {
    calls.push_back(std::string(start ? "start" : "end") + " in " + std::to_string(minutes));
  }
  void UpdateBalanceText() override {}
  void SetFavoriteState(bool, bool) override {}
  void OnLocked() override { calls.push_back("locked"); }
  void OnUnlocked() override { calls.push_back("unlocked"); }
  // The participant rows: this view has no rows of its own and refreshes.
  void RefreshPanels() override { calls.push_back("refresh"); }
  void ParticipantJoined(int32_t) override { RefreshPanels(); }
  void ParticipantLeaving(int32_t) override {}
  void ParticipantLeft(int32_t) override { RefreshPanels(); }
  void ParticipantChanged(int32_t) override { RefreshPanels(); }
  // The board and the video.
  void EnableBoardTools(bool disable, bool disableDocuments) override {
    calls.push_back(std::string("tools ") + (disable ? "off" : "on") + (disableDocuments ? " documents off" : ""));
  }
  void SetBoardReadOnly(bool) override {}
  void StartLocalMedia() override { calls.push_back("media on"); }
  void StopLocalMedia() override {}
  void StopUserVideo(int32_t) override {}
  void ShowLatestHandUp() override {}
  void MediaSettings(int16_t& sizeIndex, int16_t& frameRate, int32_t& sampleRate) const override {
    sizeIndex = 1;
    frameRate = 15;
    sampleRate = 44100;
  }
  void ClassEnded() override { calls.push_back("recordings stopped"); }
  void UpdateMedia(bool teacher, int32_t id, int, int action, int, int) override {
    calls.push_back("media " + std::to_string(id) + " " + std::to_string(action));
    places.push_back(std::string(teacher ? "teacher " : "student ") + std::to_string(id));
  }
  std::vector<std::string> places;
  void SetSpeakButton(bool on) override { calls.push_back(std::string("speak ") + (on ? "on" : "off")); }
  // The window's own part.
  void SelectDocumentTab() override {}
  void SwitchView(int) override {}
  void PageInfoArrived() override { calls.push_back("shown again"); }
  // A store of one document of 12 pages: it keeps pages 1 to 12 only.
  void AddDocument(int32_t, int32_t id, int, int, const std::u16string&) override {
    calls.push_back("document " + std::to_string(id));
  }
  void SetCurrentDocument(int32_t) override {}
  void RemoveDocument(int32_t) override {}
  bool SetDocumentPage(int32_t id, int page, int, int, int, int, int, const std::string&, int) override {
    calls.push_back("page " + std::to_string(id) + " " + std::to_string(page));
    return id == 1 && page >= 1 && page <= 12;
  }
  void TransferPageImage(const std::string& image, int32_t, int page) override {
    calls.push_back("ahead " + image + " " + std::to_string(page));
  }
  void ChangeDocumentPage(int32_t, int) override {}
  void SetPageScrollPos(int32_t, int, int, int) override {}
  void SetPageCursorPos(int32_t, int, int, int) override {}
  void AddPageDraw(int32_t, int, const std::string&) override {}
  void ClearPageDraws(int32_t, int) override {}
  void PageDownloadCount(int32_t, int, int) override {}
  bool Called(const std::string& c) const { return std::find(calls.begin(), calls.end(), c) != calls.end(); }
};

template <class M>
WPARAM Post(const typename M::body_type& body) {
  auto* m = new M;
  m->body = body;
  return reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m));
}

UserInfo User(int32_t id, int16_t role, int8_t media = 2) {
  UserInfo u;
  u.user_id = id;
  u.user_name = "u";
  u.role_type = role;
  u.media_status = media;
  return u;
}

class RoomEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    As(2001, 0);
    Room().teacher_id = 1001;
  }

  // The room from now on as `user` (with `role`) sees it.
  void As(int32_t user, int32_t role) {
    visit = visit ? SeenBy(*visit, user, role) : MakeVisit(501, user, role, sent);
    visit->AttachPanels(open ? &panels : nullptr);
    events.Bind(visit);
  }
  // The classroom window made (its panels attached to the visit) or gone.
  void Window(bool made) {
    open = made;
    visit->AttachPanels(open ? &panels : nullptr);
  }
  CClassroomState& Room() { return visit->Room(); }

  void Enter(int32_t id, int16_t role) {
    EnterClassroomNotify n;
    n.user_info = User(id, role);
    ASSERT_TRUE(events.Apply(WM_ROOM_ENTER_NOTIFY, Post<lum::MsgEnterRoomNotify>(n)));
  }

  void HandsChanged(int32_t id) {
    CommonNotify n;
    n.from_user_id = id;
    ASSERT_TRUE(events.Apply(WM_ROOM_HANDUP_NOTIFY, Post<lum::MsgHandupNotify>(n)));
  }

  View view;
  bool open = true;
  ClassroomPanels panels{&view, &view, &view, &view, &view, nullptr, nullptr};
  platform::ManualClock ticks{5000};
  // The requests the handlers send.
  RecordedRequests sent;
  std::shared_ptr<CRoomSession> visit;
  CRoomEvents events{&view, &view, &ticks};
};

TEST_F(RoomEventsTest, EntrySequenceFillsStateAndReportsEachStepOnce) {
  view.wait = true;
  Window(false);
  GetClassroomInfoNotify info;
  info.classroom_info.classroom_id = 501;
  info.classroom_info.teacher_id = 1001;
  info.classroom_info.online_user_count = 3;
  info.classroom_info.document_count = 1;
  events.Apply(WM_ROOM_INFO_NOTIFY, Post<lum::MsgGetRoomInfoNotify>(info));
  GetUserListNotify first, second;
  first.user_list = {User(1001, 2), User(2001, 4)};
  second.user_list = {User(3001, 0)};
  events.Apply(WM_ROOM_USER_LIST_NOTIFY, Post<lum::MsgGetUserListNotify>(first));
  EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "step"), 1);
  events.Apply(WM_ROOM_USER_LIST_NOTIFY, Post<lum::MsgGetUserListNotify>(second));
  EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "step"), 2);
  EXPECT_EQ(visit->Role(), 1);  // wire 4 is a student
  GetDocumentListNotiy docs;
  docs.document_list.resize(1);
  docs.document_list[0].document_id = 4;
  events.Apply(WM_ROOM_DOCUMENT_LIST_NOTIFY, Post<lum::MsgGetDocumentListNotify>(docs));
  GetSpecialListNotify special;
  special.special_user_list.resize(2);
  special.special_user_list[0].user_id = 7;
  special.special_user_list[0].list_type = 1;
  special.special_user_list[1].user_id = 8;
  special.special_user_list[1].list_type = 2;
  events.Apply(WM_ROOM_SPECIAL_LIST_NOTIFY, Post<lum::MsgGetSpecialListNotify>(special));
  EXPECT_EQ(view.calls, (std::vector<std::string>{"step", "step", "document 4", "step", "done"}));
  ASSERT_EQ(Room().participants.size(), 3u);
  EXPECT_EQ(Room().participants.back()->role, 3);
  // the same list told again lists nobody twice, as told last
  first.user_list[1].user_name = "李同学";
  events.Apply(WM_ROOM_USER_LIST_NOTIFY, Post<lum::MsgGetUserListNotify>(first));
  EXPECT_EQ(Room().participants.size(), 3u);
  ASSERT_NE(Room().FindUser(2001), nullptr);
  EXPECT_EQ(Room().FindUser(2001)->name, u"李同学");
  ASSERT_EQ(Room().black_list.size(), 1u);
  EXPECT_EQ(Room().black_list[0]->user_id, 7);
  ASSERT_EQ(Room().forbid_chat_list.size(), 1u);
  EXPECT_EQ(Room().forbid_chat_list[0]->user_id, 8);
}

TEST_F(RoomEventsTest, EnterAnswersAndPasswordAnswers) {
  view.wait = true;
  Window(false);
  struct Case {
    UINT message;
    int code;
    const char* call;  // nullptr: nothing
  };
  const Case cases[] = {{WM_ROOM_ENTER_RES, 200, nullptr},
                        {WM_ROOM_ENTER_RES, 442, "failed"},
                        {WM_ROOM_CHECK_PASSWORD_RES, 200, nullptr},
                        {WM_ROOM_CHECK_PASSWORD_RES, 439, "failed"},
                        // a bare code before the classroom window: the
                        // greeting refused the connection
                        {WM_NET_RESULT, 425, "failed"},
                        {WM_NET_RESULT, 200, nullptr}};
  for (const auto& c : cases) {
    view.calls.clear();
    CommonErrorRes res;
    res.error_code = static_cast<int16_t>(c.code);
    if (c.message == WM_NET_RESULT)
      events.Apply(c.message, static_cast<WPARAM>(static_cast<LPARAM>(c.code)));
    else
      events.Apply(c.message, c.message == WM_ROOM_ENTER_RES ? Post<lum::MsgEnterRoomRes>(res)
                                                             : Post<lum::MsgCheckRoomPasswordRes>(res));
    EXPECT_EQ(view.calls.size(), c.call ? 1u : 0u) << c.message << " " << c.code;
    if (c.call && !view.calls.empty()) {
      EXPECT_EQ(view.calls[0], c.call);
    }
  }
}

TEST_F(RoomEventsTest, SecondArrivalUpdatesMediaAndHandOnlyAndLeaveReturnsTheBoard) {
  Enter(1001, 2);
  Enter(2002, 1);
  view.calls.clear();
  EnterClassroomNotify again;
  again.user_info = User(2002, 1, 3);
  again.user_info.handup_flag = true;
  again.user_info.media_device_info.video_width = 640;
  events.Apply(WM_ROOM_ENTER_NOTIFY, Post<lum::MsgEnterRoomNotify>(again));
  ASSERT_EQ(Room().participants.size(), 2u);
  EXPECT_EQ(Room().FindUser(2002)->media_state, 3);
  EXPECT_TRUE(Room().FindUser(2002)->handup);
  EXPECT_EQ(Room().FindUser(2002)->video_width, 640);
  EXPECT_TRUE(view.calls.empty());  // no refresh

  GrantWhiteboardReq grant;
  grant.from_user_id = 1001;
  grant.to_user_id = 2002;
  grant.op_type = 2;
  events.Apply(WM_ROOM_GRANT_WHITEBOARD_NOTIFY, Post<lum::MsgGrantWhiteboardNotify>(grant));
  EXPECT_EQ(Room().white_board_ower_id, 2002);
  CommonNotify hand;
  hand.from_user_id = 2002;
  events.Apply(WM_ROOM_HANDUP_NOTIFY, Post<lum::MsgHandupNotify>(hand));
  LeaveClassroomReq leave;
  leave.from_user_id = 2002;
  events.Apply(WM_ROOM_LEAVE_NOTIFY, Post<lum::MsgLeaveRoomNotify>(leave));
  EXPECT_EQ(Room().FindUser(2002), nullptr);
  EXPECT_TRUE(Room().handup_list.empty());
  EXPECT_EQ(Room().white_board_ower_id, 1001);
  EXPECT_EQ(Room().participants.RoleCount(kRoleStudent), 0u);
  EXPECT_TRUE(Room().participants.RoleIndexList(3).empty());
}

TEST_F(RoomEventsTest, KicksCloseTheClassroomForTheLocalUserOrEverybody) {
  struct Case {
    int32_t to;
    bool closes;
  };
  for (const Case c : {Case{2001, true}, Case{0, true}, Case{2002, false}}) {
    Enter(2002, 1);
    view.calls.clear();
    KickUserReq kick;
    kick.to_user_id = c.to;
    kick.kick_type = 7;
    events.Apply(WM_ROOM_KICK_USER_NOTIFY, Post<lum::MsgKickUserNotify>(kick));
    EXPECT_EQ(view.Called("kicked 7"), c.closes) << c.to;
    Room().participants.clear();
  }
  Window(false);
  view.wait = true;
  view.calls.clear();
  KickUserReq guest;
  guest.to_user_id = 2001;
  guest.kick_type = 14;
  events.Apply(WM_ROOM_KICK_USER_NOTIFY, Post<lum::MsgKickUserNotify>(guest));
  EXPECT_EQ(view.calls, (std::vector<std::string>{"failed"}));
}

TEST_F(RoomEventsTest, StartAndEndRefusalsShowWholeMinutes) {
  struct Case {
    bool start;
    int64_t ahead;
    int16_t code;
    const char* shown;  // nullptr: nothing
  };
  const Case cases[] = {
      {true, 600, 421, "start in 10"},
      {true, 61, 421, "start in 1"},
      {false, 119, 400, "end in 1"},
      // accepted: the notice follows, nothing is told, also inside the margin
      {true, 1, 200, nullptr},
      {true, 300, 200, nullptr},
      {false, -30, 200, nullptr},
      // refused for another reason than the time: the server's reason
      {true, 1, 400, "error 400"},
      {false, -30, 427, "error 427"},
  };
  for (const auto& c : cases) {
    view.calls.clear();
    StartEndClassRes res;
    res.error_code = c.code;
    res.server_current_time = 1000000;
    res.plan_start_time = res.plan_end_time = 1000000 + c.ahead;
    events.Apply(c.start ? WM_ROOM_START_CLASS_RES : WM_ROOM_END_CLASS_RES,
                 c.start ? Post<lum::MsgStartClassRes>(res) : Post<lum::MsgEndClassRes>(res));
    EXPECT_EQ(view.calls.size(), c.shown ? 1u : 0u) << c.ahead << " " << c.code;
    if (c.shown && !view.calls.empty()) {
      EXPECT_EQ(view.calls[0], c.shown);
    }
  }
}

// Class control from somebody without the role for it changes nothing.
TEST_F(RoomEventsTest, LockAndClassStateComeOnlyFromTheirRoles) {
  Enter(1001, 2);  // teacher
  Enter(2002, 1);  // student
  Enter(3001, 0);  // platform administrator (wire role 0)
  Enter(3002, 5);  // classroom administrator
  Enter(9001, 9);  // guest
  struct Case {
    UINT message;
    int32_t from;
    const char* effect;  // nullptr: dropped
  };
  // The service decides who may lock and unlock and relays only that: the
  // client believes everybody but a listed student or guest, the service
  // itself (0) and an administrator who has not entered (4242) too.
  const Case cases[] = {
      {WM_ROOM_LOCK_NOTIFY, 2002, nullptr},        {WM_ROOM_LOCK_NOTIFY, 9001, nullptr},
      {WM_ROOM_LOCK_NOTIFY, 4242, "locked"},       {WM_ROOM_UNLOCK_NOTIFY, 0, "unlocked"},
      {WM_ROOM_LOCK_NOTIFY, 3001, "locked"},       {WM_ROOM_UNLOCK_NOTIFY, 2002, nullptr},
      {WM_ROOM_UNLOCK_NOTIFY, 3002, "unlocked"},   {WM_ROOM_LOCK_NOTIFY, 0, "locked"},
      {WM_ROOM_UNLOCK_NOTIFY, 1001, "unlocked"},   {WM_ROOM_LOCK_NOTIFY, 3002, "locked"},
      {WM_ROOM_START_CLASS_NOTIFY, 2002, nullptr}, {WM_ROOM_START_CLASS_NOTIFY, 3001, nullptr},
      {WM_ROOM_START_CLASS_NOTIFY, 0, nullptr},    {WM_ROOM_START_CLASS_NOTIFY, 1001, "started by 1001"},
      {WM_ROOM_END_CLASS_NOTIFY, 2002, nullptr},   {WM_ROOM_END_CLASS_NOTIFY, 1001, "ended by 1001"},
  };
  for (const Case& c : cases) {
    view.calls.clear();
    const bool locked = Room().is_locked;
    const int32_t status = Room().classroom_status;
    CommonReq lock;
    lock.from_user_id = c.from;
    StartClassReq start;
    start.from_user_id = c.from;
    EndClassReq end;
    end.from_user_id = c.from;
    if (c.message == WM_ROOM_LOCK_NOTIFY) events.Apply(c.message, Post<lum::MsgLockClassroomNotify>(lock));
    if (c.message == WM_ROOM_UNLOCK_NOTIFY) events.Apply(c.message, Post<lum::MsgUnlockClassroomNotify>(lock));
    if (c.message == WM_ROOM_START_CLASS_NOTIFY) events.Apply(c.message, Post<lum::MsgStartClassNotify>(start));
    if (c.message == WM_ROOM_END_CLASS_NOTIFY) events.Apply(c.message, Post<lum::MsgEndClassNotify>(end));
    if (c.effect) {
      EXPECT_TRUE(view.Called(c.effect)) << c.message << " from " << c.from;
      // the class's end stops what is being recorded
      if (c.message == WM_ROOM_END_CLASS_NOTIFY) EXPECT_TRUE(view.Called("recordings stopped"));
    } else {
      EXPECT_TRUE(view.calls.empty()) << c.message << " from " << c.from;
      EXPECT_EQ(Room().is_locked, locked) << c.message << " from " << c.from;
      EXPECT_EQ(Room().classroom_status, status) << c.message << " from " << c.from;
    }
  }
  EXPECT_TRUE(Room().is_locked);
  EXPECT_EQ(Room().classroom_status, 3);
}

// The greeting of the classroom connection opens the entry: the enter
// request carries the low 32 bits of the server's random number.
TEST_F(RoomEventsTest, TheGreetingOfAWaitingEntryIsAnsweredWithTheEnterRequest) {
  view.wait = true;
  lum::common::HelloNotify hello;
  hello.server_random = 0x500000007;
  events.Apply(WM_ROOM_HELLO, Post<lum::MsgHelloNotify>(hello));
  ASSERT_EQ(sent.Names(), std::vector<std::string>{"SendEnterRoomReq"});
  const auto enter = sent.Of<lum::MsgEnterRoomReq>().at(0);
  EXPECT_EQ(enter.classroom_id, 501);
  EXPECT_EQ(enter.from_user_id, 2001);
  EXPECT_EQ(enter.check_code, SocketLayerNetWork::EnterClassroomCheckCode(2001, "", enter.client_random, 7));
  // a second hello on the way in asks nothing more
  events.Apply(WM_ROOM_HELLO, Post<lum::MsgHelloNotify>(hello));
  EXPECT_EQ(sent.Names(), std::vector<std::string>{"SendEnterRoomReq"});
}

// Each server time is stored with the tick it came at, so the class time
// runs on from the newest one and counts each second once.
TEST_F(RoomEventsTest, KeepAliveStoresTheTickOfItsServerTime) {
  lum::common::HelloNotify hello;
  hello.server_time = 1700000000;
  events.Apply(WM_ROOM_HELLO, Post<lum::MsgHelloNotify>(hello));
  EXPECT_EQ(Room().server_time_tick_ms, 5000u);
  EXPECT_TRUE(sent.calls.empty()) << "no entry waits for the greeting: nothing is asked";
  Room().real_start_time = 1700000000;
  ticks.advance(60000);
  lum::common::KeepAliveReq alive;
  alive.current_time_res = 1700000060;
  events.Apply(WM_ROOM_KEEPALIVE_RES, Post<lum::MsgKeepAliveRes>(alive));
  EXPECT_EQ(Room().server_time_tick_ms, 65000u);
  ticks.advance(59000);
  // 119 s after the start: one minute, not the two that adding the minute
  // since the greeting to the keep-alive's time would give.
  EXPECT_EQ(ClassElapsedMinutes(ticks.now_ms(), Room().server_time_tick_ms, Room().server_time, Room().real_start_time),
            1);
  ticks.advance(1000);
  EXPECT_EQ(ClassElapsedMinutes(ticks.now_ms(), Room().server_time_tick_ms, Room().server_time, Room().real_start_time),
            2);
}

TEST_F(RoomEventsTest, TrialNoticeComesAMinuteEarlyAndNeverToTheTeacher) {
  Room().classroom_status = 2;
  Room().pay_type = 1;
  Room().test_duration_minutes = 15;
  Room().plan_start_time = 100000;
  for (auto [role, minutes, shown] : {std::tuple{1, 14, true}, {1, 13, false}, {2, 14, false}}) {
    visit->SetRole(role);
    view.calls.clear();
    lum::common::KeepAliveReq alive;
    alive.current_time_res = 100000 + minutes * 60;
    events.Apply(WM_ROOM_KEEPALIVE_RES, Post<lum::MsgKeepAliveRes>(alive));
    EXPECT_EQ(Room().server_time, alive.current_time_res);
    EXPECT_EQ(view.Called("trial 1"), shown) << role << " " << minutes;
  }
}

// The lesson information arrives while the wait dialog still shows the
// entry: the trial minutes used before count once the window is up.
TEST_F(RoomEventsTest, TrialMinutesUsedBeforeCountFromTheEntryOn) {
  Room().classroom_status = 2;
  Room().pay_type = 1;
  Room().test_duration_minutes = 15;
  Room().plan_start_time = 100000;
  visit->SetRole(1);
  Window(false);
  UserLessonInfoNotity lesson;
  lesson.sum_test_duration = 5;
  events.Apply(WM_ROOM_USER_LESSON_INFO_NOTIFY, Post<lum::MsgUserLessonInfoNotify>(lesson));
  EXPECT_EQ(Room().sum_test_duration, 5);
  EXPECT_FALSE(Room().is_buy_order);
  Window(true);
  for (auto [minutes, shown] : {std::pair{8, false}, {9, true}}) {
    view.calls.clear();
    lum::common::KeepAliveReq alive;
    alive.current_time_res = 100000 + minutes * 60;
    events.Apply(WM_ROOM_KEEPALIVE_RES, Post<lum::MsgKeepAliveRes>(alive));
    EXPECT_EQ(view.Called("trial 1"), shown) << minutes;
  }
  // a listener who bought the lesson is never told
  Window(false);
  lesson.is_buy_order = 1;
  events.Apply(WM_ROOM_USER_LESSON_INFO_NOTIFY, Post<lum::MsgUserLessonInfoNotify>(lesson));
  Window(true);
  view.calls.clear();
  lum::common::KeepAliveReq alive;
  alive.current_time_res = 100000 + 14 * 60;
  events.Apply(WM_ROOM_KEEPALIVE_RES, Post<lum::MsgKeepAliveRes>(alive));
  EXPECT_FALSE(view.Called("trial 1"));
}

// Without trial minutes, or for a listener who bought the lesson, there is
// no trial to end: neither the keep-alive nor the lesson information at the
// entry tells of one.
TEST_F(RoomEventsTest, NoTrialNoticeWithoutTrialMinutesOrForABuyer) {
  Room().classroom_status = 2;
  Room().plan_start_time = 100000;
  visit->SetRole(1);
  struct Case {
    int pay;
    int trial;
    int16_t bought;
    bool shown;
  };
  const Case cases[] = {
      {1, 0, 0, false}, {2, 0, 0, false}, {1, 15, 1, false}, {2, 15, 1, false}, {1, 15, 0, true}, {2, 15, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pay) + " " + std::to_string(c.trial) + " " + std::to_string(c.bought));
    Room().pay_type = c.pay;
    Room().test_duration_minutes = c.trial;
    view.calls.clear();
    UserLessonInfoNotity lesson;
    lesson.is_buy_order = c.bought;
    lesson.sum_test_duration = 15;
    events.Apply(WM_ROOM_USER_LESSON_INFO_NOTIFY, Post<lum::MsgUserLessonInfoNotify>(lesson));
    EXPECT_EQ(view.Called("trial 2"), c.shown);
    lum::common::KeepAliveReq alive;
    alive.current_time_res = 100000 + 60;
    events.Apply(WM_ROOM_KEEPALIVE_RES, Post<lum::MsgKeepAliveRes>(alive));
    EXPECT_EQ(view.Called("trial 1"), c.shown);
  }
}

TEST_F(RoomEventsTest, ClassStartAndCounsellingEndUseTheServerClock) {
  lum::common::HelloNotify hello;
  hello.server_time = 1700000000;
  events.Apply(WM_ROOM_HELLO, Post<lum::MsgHelloNotify>(hello));
  EXPECT_EQ(Room().server_time_at_connect, 1700000000);
  ticks.advance(90500);
  StartClassReq start;
  start.from_user_id = 1001;
  events.Apply(WM_ROOM_START_CLASS_NOTIFY, Post<lum::MsgStartClassNotify>(start));
  EXPECT_EQ(Room().classroom_status, 2);
  EXPECT_EQ(Room().real_start_time, 1700000090);
  Enter(1001, 2);
  Enter(2002, 1);
  Room().FindUser(2002)->media_state = 3;
  Room().white_board_ower_id = 2002;
  Room().white_board_optype = 2;
  EndClassReq end;
  end.is_counselling = 1;
  end.counselling_price = 120000;
  end.from_user_id = 1001;
  events.Apply(WM_ROOM_END_CLASS_NOTIFY, Post<lum::MsgEndClassNotify>(end));
  EXPECT_EQ(Room().classroom_status, 4);
  EXPECT_TRUE(Room().counselling_end_flag);
  EXPECT_DOUBLE_EQ(Room().counselling_price, 120000.0);
  EXPECT_EQ(Room().FindUser(2002)->media_state, 2);
  EXPECT_EQ(Room().white_board_ower_id, 1001);
  EXPECT_EQ(Room().white_board_optype, 3);
}

TEST_F(RoomEventsTest, MicrophoneGoesOnToTheWaitingStudentAndForcedSpeakingIsAnsweredOnce) {
  As(1001, 2);  // the local user teaches
  Enter(1001, 2);
  Enter(2002, 1);
  Enter(2003, 1);
  Room().tutoring_partner_id = 2003;
  MediaReq stop;
  stop.from_user_id = 1001;
  stop.to_user_id = 2002;
  stop.action = 2;
  events.Apply(WM_ROOM_MEDIA_NOTIFY, Post<lum::MsgMediaNotify>(stop));
  EXPECT_EQ(sent.Count("SendForceMediaReq"), 1);
  EXPECT_EQ(Room().FindUser(2002)->media_state, 2);

  // A notice from somebody unknown changes only who is to speak next.
  Room().speaking_student_id = 2002;
  MediaReq stranger;
  stranger.from_user_id = 4242;
  stranger.to_user_id = 4242;
  stranger.action = 2;
  events.Apply(WM_ROOM_MEDIA_NOTIFY, Post<lum::MsgMediaNotify>(stranger));
  EXPECT_EQ(Room().speaking_student_id, 2002);
  EXPECT_EQ(Room().tutoring_partner_id, 0);

  // The local user asked to speak answers only while not speaking already.
  As(2002, visit->Role());
  ProcessMediaReq force;
  force.from_user_id = 1001;
  force.to_user_id = 2002;
  events.Apply(WM_ROOM_FORCE_MEDIA_REQ, Post<lum::MsgForceMediaReq>(force));
  Room().FindUser(2002)->media_state = 3;
  events.Apply(WM_ROOM_FORCE_MEDIA_REQ, Post<lum::MsgForceMediaReq>(force));
  EXPECT_EQ(sent.Count("SendForceMediaRes"), 1);
}

TEST_F(RoomEventsTest, OnlyTheTeacherStartsMediaAsksToSpeakAndGrantsTheBoard) {
  As(2002, visit->Role());
  Enter(1001, 2);
  Enter(2002, 1);
  Enter(2003, 1);
  Enter(3001, 3);
  struct Case {
    int32_t from, to;
    int action;
    int media;  // the target's media state afterwards
  };
  const Case media[] = {
      {2003, 2003, 1, 2},  // a student cannot start himself
      {3001, 2003, 1, 2},  // nor can an administrator
      {1001, 2003, 1, 3},
      {2003, 2003, 2, 2},  // but anybody may stop his own
  };
  for (const Case& c : media) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " action " << c.action);
    const int32_t speakingBefore = Room().speaking_student_id;
    MediaReq r;
    r.from_user_id = c.from;
    r.to_user_id = c.to;
    r.action = static_cast<int16_t>(c.action);
    view.calls.clear();
    events.Apply(WM_ROOM_MEDIA_NOTIFY, Post<lum::MsgMediaNotify>(r));
    EXPECT_EQ(Room().FindUser(c.to)->media_state, c.media);
    if (c.action == 1 && c.media == 2) {
      EXPECT_TRUE(view.calls.empty());
      EXPECT_EQ(Room().speaking_student_id, speakingBefore);
    }
  }
  // A request to speak from a student is not answered; the teacher's is.
  for (int32_t from : {2003, 1001}) {
    ProcessMediaReq force;
    force.from_user_id = from;
    force.to_user_id = 2002;
    events.Apply(WM_ROOM_FORCE_MEDIA_REQ, Post<lum::MsgForceMediaReq>(force));
  }
  EXPECT_EQ(sent.Count("SendForceMediaRes"), 1);
  // The board moves only when the teacher hands it over.
  GrantWhiteboardReq grant;
  grant.from_user_id = 2003;
  grant.to_user_id = 2003;
  grant.op_type = 3;
  Room().white_board_ower_id = 1001;
  Room().white_board_optype = 3;
  events.Apply(WM_ROOM_GRANT_WHITEBOARD_NOTIFY, Post<lum::MsgGrantWhiteboardNotify>(grant));
  EXPECT_EQ(Room().white_board_ower_id, 1001);
  grant.from_user_id = 1001;
  grant.op_type = 2;
  events.Apply(WM_ROOM_GRANT_WHITEBOARD_NOTIFY, Post<lum::MsgGrantWhiteboardNotify>(grant));
  EXPECT_EQ(Room().white_board_ower_id, 2003);
  EXPECT_EQ(Room().white_board_optype, 2);
  // An administrator's "收回授权", relayed by the service, gives it back to
  // the teacher, also from one who has not entered the classroom.
  for (int32_t from : {3002, 4242}) {
    Room().white_board_ower_id = 2003;
    grant.from_user_id = from;
    grant.to_user_id = 1001;
    grant.op_type = 3;
    events.Apply(WM_ROOM_GRANT_WHITEBOARD_NOTIFY, Post<lum::MsgGrantWhiteboardNotify>(grant));
    EXPECT_EQ(Room().white_board_ower_id, 1001) << from;
  }
}

TEST_F(RoomEventsTest, ARefusedRequestToSpeakIsNotShownAsSpeaking) {
  As(1001, 2);  // the teacher watches the answers
  Enter(1001, 2);
  Enter(2002, 1);
  HandsChanged(2002);
  struct Case {
    int16_t result;
    int media;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {-1, 2, {"refresh"}},
      {1, 3, {"media 2002 1", "speak off", "refresh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    Room().FindUser(2002)->media_state = 2;
    view.calls.clear();
    ProcessMediaRes res;
    res.from_user_id = 2002;
    res.to_user_id = 1001;
    res.result = c.result;
    events.Apply(WM_ROOM_FORCE_MEDIA_NOTIFY, Post<lum::MsgForceMediaNotify>(res));
    EXPECT_EQ(Room().FindUser(2002)->media_state, c.media);
    EXPECT_EQ(Room().handup_list, std::vector<int32_t>{2002}) << "the hand goes with the student's own cancel";
    EXPECT_EQ(view.calls, c.calls);
  }
  // The student without a camera refuses without starting his media.
  As(2002, visit->Role());
  visit->SetRole(1);
  for (int media : {1, 2}) {
    SCOPED_TRACE(media);
    Room().FindUser(2002)->media_state = media;
    view.calls.clear();
    ProcessMediaReq force;
    force.from_user_id = 1001;
    force.to_user_id = 2002;
    events.Apply(WM_ROOM_FORCE_MEDIA_REQ, Post<lum::MsgForceMediaReq>(force));
    EXPECT_EQ(view.Called("media on"), media == 2);
  }
}

// The answer to "speak" goes to the teacher who asked; the video place
// follows who now speaks, in the teacher's window and in everybody else'Room().
TEST_F(RoomEventsTest, AnAnsweringStudentIsShownInTheStudentsPlace) {
  Enter(1001, 2);
  Enter(2002, 1);
  Enter(2003, 1);
  struct Case {
    int32_t self;
    int32_t speaker;
    int32_t asker;
    const char* place;
  };
  const Case cases[] = {
      {1001, 2002, 1001, "student 2002"},  // the teacher who asked
      {2003, 2002, 1001, "student 2002"},  // a classmate
      {2002, 2002, 1001, "student 2002"},  // the student himself
      {2003, 1001, 1001, "teacher 1001"},  // the teacher answering himself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.self) + " sees " + std::to_string(c.speaker));
    As(c.self, c.self == 1001 ? 2 : 1);
    view.places.clear();
    ProcessMediaRes res;
    res.from_user_id = c.speaker;
    res.to_user_id = c.asker;
    res.result = 1;
    events.Apply(WM_ROOM_FORCE_MEDIA_NOTIFY, Post<lum::MsgForceMediaNotify>(res));
    EXPECT_EQ(view.places, std::vector<std::string>{c.place});
  }
}

TEST_F(RoomEventsTest, PenOnlyKeepsTheDocumentControlsOffAlsoAfterAnUnlock) {
  Enter(1001, 2);
  Enter(2001, 1);
  struct Case {
    int16_t op;
    const char* tools;
  };
  for (const Case c : {Case{2, "tools on documents off"}, Case{3, "tools on"}}) {
    view.calls.clear();
    GrantWhiteboardReq grant;
    grant.from_user_id = 1001;
    grant.to_user_id = 2001;
    grant.op_type = c.op;
    events.Apply(WM_ROOM_GRANT_WHITEBOARD_NOTIFY, Post<lum::MsgGrantWhiteboardNotify>(grant));
    EXPECT_TRUE(view.Called(c.tools)) << c.op;
    EXPECT_EQ(Room().board_grantee_id, 2001);
  }
  GrantWhiteboardReq pen;
  pen.from_user_id = 1001;
  pen.to_user_id = 2001;
  pen.op_type = 2;
  events.Apply(WM_ROOM_GRANT_WHITEBOARD_NOTIFY, Post<lum::MsgGrantWhiteboardNotify>(pen));
  Enter(3001, 5);
  CommonReq admin;
  admin.from_user_id = 3001;
  events.Apply(WM_ROOM_LOCK_NOTIFY, Post<lum::MsgLockClassroomNotify>(admin));
  EXPECT_TRUE(Room().is_locked);
  view.calls.clear();
  events.Apply(WM_ROOM_UNLOCK_NOTIFY, Post<lum::MsgUnlockClassroomNotify>(admin));
  EXPECT_FALSE(Room().is_locked);
  EXPECT_TRUE(view.Called("tools on documents off"));
  EXPECT_EQ(Room().white_board_ower_id, 2001);
}

TEST_F(RoomEventsTest, DrawingsConvertByTheirType) {
  PageDraw line;
  line.draw_type = 100;
  line.line_width = 300;
  line.transparency = 1;
  line.color_value = 0xFF;
  line.start_pos_x = 1;
  line.end_pos_x = 9;
  line.end_pos_y = -4;
  bool transparent = false;
  uint8_t width = 0;
  int32_t colour = 0;
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  auto r = ConvertPageDraw(line);
  ASSERT_TRUE(r.GetLine(transparent, width, colour, x1, y1, x2, y2));
  EXPECT_EQ(std::tuple(transparent, width, colour, x1, x2, y2), std::tuple(true, 44, 0xFF, 1, 9, -4));

  PageDraw text;
  text.draw_type = 1;
  text.font_info.size = 266;
  text.font_info.name = "宋体";
  text.draw_text = "字";
  std::u16string words, face;
  uint8_t size = 0;
  r = ConvertPageDraw(text);
  ASSERT_TRUE(r.GetText(words, face, size, colour, x1, y1, x2, y2));
  EXPECT_EQ(std::tuple(words, face, size), std::tuple(u"字", u"宋体", 10));

  PageDraw eraser = line;
  eraser.draw_type = 2;
  EXPECT_EQ(ConvertPageDraw(eraser).GetKind(), 3);  // an eraser, not a line
  PageDraw mark = line;
  mark.draw_type = 200;
  int16_t mx = 0, my = 0;
  ASSERT_TRUE(ConvertPageDraw(mark).GetMark(mx, my));
  EXPECT_EQ(mx, 1);
  PageDraw other = line;
  other.draw_type = 5;
  EXPECT_TRUE(ConvertPageDraw(other).Bytes().empty());
}

TEST_F(RoomEventsTest, AddedDocumentMakesTheDocumentCounterTheLargerId) {
  // a counter that only grew by one would hand out 4 next, an id other
  // documents may hold already
  Room().max_document_id = 3;
  AddDocumentReq add;
  add.document_id = 7;
  add.page_count = 2;
  events.Apply(WM_ROOM_ADD_DOCUMENT_NOTIFY, Post<lum::MsgAddDocumentNotify>(add));
  EXPECT_EQ(Room().max_document_id, 7);
  add.document_id = 2;
  events.Apply(WM_ROOM_ADD_DOCUMENT_NOTIFY, Post<lum::MsgAddDocumentNotify>(add));
  EXPECT_EQ(Room().max_document_id, 7);
  add.document_id = 8;
  events.Apply(WM_ROOM_ADD_DOCUMENT_NOTIFY, Post<lum::MsgAddDocumentNotify>(add));
  EXPECT_EQ(Room().max_document_id, 8);
}

// A page notice for a page the store does not keep asks the service for
// nothing more (each such request would be refused, and each refusal shown
// in a box) and shows nothing; a kept page fetches the next one ahead and
// asks for its drawings.
TEST_F(RoomEventsTest, APageNoticeOutsideTheDocumentAsksForNothing) {
  for (int16_t page : {int16_t(-32768), int16_t(32767), int16_t(0), int16_t(5)}) {
    view.calls.clear();
    sent.calls.clear();
    GetDocumentPageNotify n;
    n.classroom_id = 501;
    n.document_id = 1;
    n.page.page_id = page;
    n.page.draws_count = 2;
    n.page.page_image_file = "p.png";
    n.page.next_page_image_file = "q.png";
    ASSERT_TRUE(events.Apply(WM_ROOM_DOCUMENT_PAGE_NOTIFY, Post<lum::MsgGetDocumentPageNotify>(n)));
    if (page != 5) {
      EXPECT_TRUE(sent.calls.empty()) << page << ": " << sent.calls.front();
      EXPECT_EQ(view.calls, std::vector<std::string>{"page 1 " + std::to_string(page)}) << page;
    } else {
      EXPECT_EQ(sent.Names(), std::vector<std::string>{"SendGetPageDrawListReq"});
      EXPECT_EQ(view.calls, (std::vector<std::string>{"page 1 5", "ahead q.png 6", "shown again"}));
    }
  }
}

// The media subscriptions the network side posts belong to the window,
// which does nothing with them but must free them.
TEST_F(RoomEventsTest, MediaSubscriptionsPassingThroughAreFreed) {
  static int freed = 0;
  struct Req : lum::MsgSubscribeMediaReq {
    ~Req() { ++freed; }
  };
  struct Res : lum::MsgSubscribeMediaRes {
    ~Res() { ++freed; }
  };
  EXPECT_TRUE(
      events.Apply(WM_ROOM_SUBSCRIBE_MEDIA_REQ, reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(new Req))));
  EXPECT_TRUE(
      events.Apply(WM_ROOM_SUBSCRIBE_MEDIA_RES, reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(new Res))));
  EXPECT_EQ(freed, 2);
}

TEST_F(RoomEventsTest, MessagesOutsideTheRoomEventsAreLeftAlone) {
  EXPECT_FALSE(events.Apply(WM_ROOM_END_CLASS_RES + 1, 0));
  EXPECT_FALSE(events.Apply(WM_NET_RESULT - 1, 0));
  EXPECT_TRUE(events.Apply(WM_ROOM_PROMPT_NOTIFY, Post<lum::MsgPromptNotify>(PromptNotify())));
}

// Without the classroom window its panels are absent: each event still
// changes the state it carries, and reaches nobody. With the window but
// without one of its panels, the events of that panel reach nobody either.
TEST_F(RoomEventsTest, AnEventWhoseOwnerIsAbsentChangesTheStateAndReachesNobody) {
  Window(false);
  Enter(3001, 1);
  EXPECT_NE(Room().FindUser(3001), nullptr);
  HandsChanged(3001);
  EXPECT_TRUE(Room().FindUser(3001)->handup);
  CommonReq lock;
  lock.from_user_id = 1001;
  ASSERT_TRUE(events.Apply(WM_ROOM_LOCK_NOTIFY, Post<lum::MsgLockClassroomNotify>(lock)));
  EXPECT_TRUE(Room().is_locked);
  lum::common::KeepAliveReq alive;
  alive.current_time_res = 1700000060;
  ASSERT_TRUE(events.Apply(WM_ROOM_KEEPALIVE_RES, Post<lum::MsgKeepAliveRes>(alive)));
  EXPECT_EQ(Room().server_time, 1700000060);
  EXPECT_TRUE(view.calls.empty()) << view.calls.front();

  Window(true);
  ChatReq chat;
  chat.from_user_id = 3001;
  chat.chat_text = "hello";
  EXPECT_TRUE(events.Apply(WM_ROOM_CHAT_NOTIFY, Post<lum::MsgChatNotify>(chat)));
  ShareBrowseReq share;
  share.from_user_id = 1001;
  share.url = "https://example.com/lesson";
  EXPECT_TRUE(events.Apply(WM_ROOM_SHARE_BROWSE_NOTIFY, Post<lum::MsgShareBrowseNotify>(share)));
  EXPECT_EQ(Room().sharebrowse_url, "https://example.com/lesson");
  EXPECT_TRUE(view.calls.empty()) << view.calls.front();
}

}  // namespace
