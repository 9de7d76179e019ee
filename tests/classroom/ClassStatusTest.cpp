// The class-status rules of the classroom window: durations, prices, titles,
// status tips, the class-state button's checks and the counselling balance.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/CUserInfo.h"
#include "classroom/CClassroomState.h"
#include "classroom/ClassStatus.h"
#include "classroom/RoomEvents.h"
#include "tests/classroom/TestVisit.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Text.h"
#include "protocol/message_catalogue.h"

namespace {

// Turns the UTF-16 texts the classroom functions return into UTF-8, so that each expectation can
// be written as a plain narrow literal and printed when it fails.
std::string U8(const std::u16string& s) { return platform::utf16_to_utf8(s); }

class ClassStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { s.Reset(); }
  void TearDown() override { s.Reset(); }
  // Appends a participant named u"u" with camera media. The default feedback of 1 is an understood
  // answer, 0 is not understood and -1 is no answer (see the statistics below). The entry goes at
  // the end, so a repeated id comes after the first one with that id.
  void Add(int32_t id, int32_t role, int32_t feedback = 1, bool hand = false) {
    auto p = std::make_unique<CUserListItem>(id, u"u", role, kMediaCamera, hand);
    p->feedback = feedback;
    s.participants.push_back(std::move(p));
  }
  CClassroomState s;
};

// Hours show only from 60 minutes and days only from 1440, and a zero hour is left out under a
// whole day. For example, 4385 = 3×1440 + 65 gives three days and 65 minutes, that is 1 hour 5
// minutes, while 1441 has no hour piece. A negative count is shown as zero.
TEST(ClassDuration, DaysAndHoursOnlyWhenThereAreAny) {
  const std::pair<int64_t, const char*> cases[] = {
      {-3, "0分钟"},           {0, "0分钟"},        {1, "1分钟"},       {59, "59分钟"},     {60, "1小时0分钟"},
      {61, "1小时1分钟"},      {125, "2小时5分钟"}, {1440, "1天0分钟"}, {1441, "1天1分钟"}, {1500, "1天1小时0分钟"},
      {4385, "3天1小时5分钟"},
  };
  for (const auto& [minutes, text] : cases) EXPECT_EQ(U8(ClassDurationText(minutes)), text) << minutes;
}

TEST(ClassDuration, ElapsedMinutesRunOnFromTheStoredServerTime) {
  struct Case {
    uint64_t now, tick;
    int64_t server, start;
    int64_t minutes;
  };
  // Elapsed time is (server − start) seconds plus (now − tick) milliseconds, floored to minutes.
  // For example, in the fifth case 30 s by the server plus 30 000 ms by the tick make 60 s, which
  // is 1 minute. In the wrapped case the tick difference is taken as 0x2000 = 8192 ms rather than
  // a huge or negative value.
  const Case cases[] = {
      {10'000, 10'000, 1000, 1000, 0},          {69'999, 10'000, 1000, 1000, 0},  // 59.999 s
      {70'000, 10'000, 1000, 1000, 1},          {10'000, 10'000, 1000 + 7500, 1000, 125},
      {40'000, 10'000, 1030, 1000, 1},           // 30 s by the server, 30 s by the tick
      {0x1'0000'1000, 0xFFFF'F000, 100, 40, 1},  // the 32-bit tick wrapped: 8.192 s + 60 s
      {10'000, 10'000, 1000, 1600, -10},         // a start after the server time: before the class
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassElapsedMinutes(c.now, c.tick, c.server, c.start), c.minutes) << c.now << " " << c.server;
}

TEST(ClassDuration, ClassTimeTextByStatus) {
  // Only status 2 uses the minutes. Statuses 0 and 1 share the preparing text, and an unknown
  // status such as 5 gives an empty text.
  const std::tuple<int32_t, int64_t, const char*> cases[] = {
      {0, 5, "课前准备中"},
      {1, 5, "课前准备中"},
      {2, 0, "已经上课：0分钟"},
      {2, 125, "已经上课：2小时5分钟"},
      {3, 5, "已下课"},
      {4, 5, "正在进行一对一辅导"},
      {5, 5, ""},
  };
  for (const auto& [status, minutes, text] : cases) EXPECT_EQ(U8(ClassTimeText(status, minutes)), text) << status;
}

TEST(ClassPrice, PriceTextByPayType) {
  // Prices are in ten-thousandths of a yuan, so 15000 becomes 1.50. Pay type 1 reads only `price`
  // and uses the unit passed in, pay type 2 reads only `timePrice` per hour, pay type 0 is free
  // whatever the prices, and any other type gives no text.
  const std::tuple<int32_t, int32_t, int32_t, const char*> cases[] = {
      {0, 15000, 15000, "免费"},    {1, 15000, 0, "1.50元/课时"}, {1, 2000000, 0, "200.00元/课时"},
      {2, 0, 15000, "1.50元/小时"}, {2, 0, 50, "0.00元/小时"},  // single precision: just below 0.005
      {2, 0, 51, "0.01元/小时"},    {3, 15000, 15000, ""},        {-1, 15000, 15000, ""},
  };
  for (const auto& [pay, price, timePrice, text] : cases)
    EXPECT_EQ(U8(PriceText(pay, price, timePrice, u"课时")), text) << pay << " " << price << " " << timePrice;
}

TEST_F(ClassStatusTest, RoomStateTitleAndCounsellingTexts) {
  s.pay_type = 2;
  s.time_price = 15000;
  // Without planned times both dates are empty around "至". Only the beginning and the end of the
  // dated text are checked below; the formatted times in between are not.
  EXPECT_EQ(U8(RoomStateText(s)), "上课时间： 至      费率：1.50元/小时");
  s.plan_start_time = 1700000000;
  s.plan_end_time = 1700003600;
  const std::string text = U8(RoomStateText(s));
  EXPECT_TRUE(text.rfind("上课时间：2023-11-", 0) == 0) << text;
  EXPECT_NE(text.find(" 至 2023-11-"), std::string::npos) << text;
  const std::string tail = "     费率：1.50元/小时";
  EXPECT_TRUE(text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) << text;

  // An hourly fee of 120000 ten-thousandths is 12.00 yuan an hour, and divided by 60 it is 0.20
  // yuan a minute.
  EXPECT_EQ(U8(CounsellingFeeText(120000)), "课后辅导收费为：12.00元/小时，0.20元/分钟");
  EXPECT_EQ(U8(CounsellingFeeText(0)), "课后辅导收费为：0.00元/小时，0.00元/分钟");

  EXPECT_EQ(U8(RoomTitleText(u"Lumora", u"数学", u"第一课", false, u"t1")), "Lumora - 数学 - 第一课");
  // With the flag set, the last argument is added in parentheses after the course.
  EXPECT_EQ(U8(RoomTitleText(u"Lumora", u"数学", u"第一课", true, u"t1")), "Lumora - 数学(t1) - 第一课");
  // a classroom without a course or a period (or both) leaves out the piece
  // with its dash
  const struct {
    const char16_t *course, *period;
    const char* title;
  } kPieces[] = {{u"", u"", "Lumora"}, {u"数学", u"", "Lumora - 数学"}, {u"", u"第一课", "Lumora - 第一课"}};
  for (const auto& c : kPieces) EXPECT_EQ(U8(RoomTitleText(u"Lumora", c.course, c.period, false, u"t1")), c.title);
}

// Students see every code from 0 to 13. Every other role sees only codes 7, 8, 11 and 12.
TEST(ClassStatusTip, WhoSeesWhichTip) {
  for (int code = 0; code <= 13; ++code) {
    const bool everybody = code == 7 || code == 8 || code == 11 || code == 12;
    EXPECT_TRUE(StatusTipShownTo(code, kRoleStudent)) << code;
    for (int32_t role : {kRoleTeacher, kRolePlatformAdmin, kRoleClassroomAdmin, kRoleGuest})
      EXPECT_EQ(StatusTipShownTo(code, role), everybody) << code << " role " << role;
  }
}

TEST_F(ClassStatusTest, StatusTipTexts) {
  // For codes 0 and 1 the classroom status picks the wording: status 4, counselling, gives the
  // counselling text instead of the speaking one.
  const std::tuple<int, int32_t, const char*> cases[] = {
      {0, 2, "老师给您递了麦，您现在可以发言。"},
      {0, 4, "辅导计费开始，您可以发言了。"},
      {1, 2, "发言结束，请认真听课。"},
      {1, 4, "老师对您的辅导已结束。"},
      {2, 2, "您获得画笔操控权，可以在右侧面板上笔划。"},
      {3, 2, "您获得教室控制权，可以打开文档并在右侧面板上笔划。"},
      {4, 2, "操作权限被收回，请认真听课。"},
      {5, 2, "您被老师禁言，不能发送文字信息。"},
      {6, 2, "您已解除禁言，可以发送文字信息。"},
      {7, 2, "教室有违规操作，已经被管理员锁定。"},
      {8, 2, "教室已经解锁，可以正常授课。"},
      {9, 2, "老师离开教室，扣费停止。"},
      {10, 2, "老师进入教室，继续扣费。"},
      {12, 2, ""},  // nobody raised a hand: no tip
      {13, 2, ""},
      {-1, 2, ""},
  };
  for (const auto& [code, status, text] : cases) {
    s.classroom_status = status;
    EXPECT_EQ(U8(StatusTipText(code, s)), text) << code << " in status " << status;
  }
}

// Only kRoleStudent entries are counted. The teacher, admin and guest are ignored even with a
// feedback of 0, and a student's -1 counts toward the total but in neither group. The rate is
// not-understood divided by the total: 2/4 gives 50.00% and 2/5 gives 40.00%. An empty class gives
// 0.00% instead of dividing by zero.
TEST_F(ClassStatusTest, StatisticsCountStudentsOnlyAndSurviveAnEmptyClass) {
  EXPECT_EQ(U8(StatusTipText(11, s)), "学生人数:0人,听懂:0人,没听懂:0人,非听懂率:0.00%");
  Add(1001, kRoleTeacher, 0);
  Add(3001, kRolePlatformAdmin, 0);
  EXPECT_EQ(U8(StatusTipText(11, s)), "学生人数:0人,听懂:0人,没听懂:0人,非听懂率:0.00%");
  Add(2001, kRoleStudent, 1);
  Add(2002, kRoleStudent, 0, true);
  Add(2003, kRoleStudent, 0, true);
  Add(2004, kRoleStudent, -1);
  Add(9001, kRoleGuest, 0);
  EXPECT_EQ(U8(StatusTipText(11, s)), "学生人数:4人,听懂:1人,没听懂:2人,非听懂率:50.00%");
  Add(2005, kRoleStudent, 1);
  EXPECT_EQ(U8(StatusTipText(11, s)), "学生人数:5人,听懂:2人,没听懂:2人,非听懂率:40.00%");
  // Both raised hands belong to students 2002 and 2003.
  EXPECT_EQ(U8(StatusTipText(12, s)), "有2个学生举手，您可以右键列表中举手学生做出响应。");
}

// The counts the tips tell follow the class through arrivals, hands and
// answers changed, leaves and a cleared list: they agree with a walk of
// the class after every change.
TEST_F(ClassStatusTest, TheCountsOfHandsAndAnswersFollowEveryChangeOfTheClass) {
  auto& p = s.participants;
  // Recounts by walking the whole list. Hands are counted for any role, including the teacher's
  // raised hand, while answers are counted only for students.
  auto agree = [&](const char* when) {
    size_t hands = 0, understood = 0, lost = 0;
    for (const auto& e : p) {
      hands += e->handup;
      understood += e->role == kRoleStudent && e->feedback == 1;
      lost += e->role == kRoleStudent && e->feedback == 0;
    }
    EXPECT_EQ(p.HandsUp(), hands) << when;
    EXPECT_EQ(p.StudentsWhoUnderstood(), understood) << when;
    EXPECT_EQ(p.StudentsWhoDidNot(), lost) << when;
  };
  Add(1001, kRoleTeacher, 0, true);
  // id%5 == 0 makes a guest, id%3 − 1 cycles the feedback through −1, 0 and 1, and id%4 == 0
  // raises the hand. For example, 2008 is a student with feedback 1 and a raised hand, and 2005 is
  // a guest with feedback 0.
  for (int32_t id = 2001; id <= 2040; ++id) Add(id, id % 5 == 0 ? kRoleGuest : kRoleStudent, id % 3 - 1, id % 4 == 0);
  Add(2007, kRoleStudent, 0, true);  // a second entry of an id: the first is the one changed
  agree("after the arrivals");
  for (int32_t id = 2001; id <= 2040; id += 3) EXPECT_TRUE(p.SetHandUp(id, id % 2 == 0));
  for (int32_t id = 2002; id <= 2040; id += 7) EXPECT_TRUE(p.SetFeedback(id, id % 3 == 0 ? 1 : 0));
  EXPECT_TRUE(p.SetHandUp(2007, false));
  EXPECT_TRUE(p.SetFeedback(1001, 1));  // the teacher's answer is nobody's statistics
  // An unknown id changes nothing and reports false.
  EXPECT_FALSE(p.SetHandUp(9999, true));
  EXPECT_FALSE(p.SetFeedback(9999, 0));
  agree("after the changes");
  for (int32_t id : {2004, 2007, 2010, 1001}) EXPECT_TRUE(s.RemoveUser(id));
  // Removing directly from the list, not through RemoveUser, must keep the counts right too.
  p.pop_back();
  agree("after the leaves");
  p.LowerAllHands();
  EXPECT_EQ(p.HandsUp(), 0u);
  agree("after the list was cleared");
  p.clear();
  agree("after the class went");
}

// A hand-up round of a class of 10,001 and its answers, applied as the room
// events apply them with the teacher's tip told after each notice: a few
// steps of the participant state per notice, where each tip walked the whole
// class. Counted in steps, not timed.
TEST_F(ClassStatusTest, AHandUpRoundOfAClassOf10001CostsAFewStepsPerNotice) {
  // Records the text of the latest status tip as rendered from the visit's room state; every other
  // callback is left empty.
  struct TipView : IClassStatusView {
    void ShowStatusTip(int code, int32_t) override { last = U8(StatusTipText(code, *room)); }
    void ShowStatusTipToAll(int) override {}
    void UpdateHandsButton() override {}
    void UpdateNetworkState() override {}
    bool ShowPrompt() const override { return true; }
    void OnTrialEnd(int) override {}
    void OnClassTimeReached() override {}
    void OnClassStarted(int32_t) override {}
    void OnClassEnded(int32_t, bool) override {}
    void UpdateCounsellingState() override {}
    void StartEndRefused(bool, int64_t) override {}
    void UpdateBalanceText() override {}
    void SetFavoriteState(bool, bool) override {}
    void OnLocked() override {}
    void OnUnlocked() override {}
    const CClassroomState* room = nullptr;
    std::string last;
  } view;
  ClassroomPanels panels;
  panels.status = &view;
  s.teacher_id = 1001;
  constexpr int32_t kStudents = 10000, kFirst = 100000;
  Add(1001, kRoleTeacher);
  for (int32_t i = 0; i < kStudents; ++i) Add(kFirst + i, kRoleStudent, -1);
  auto visit = MakeVisit(501, 1001, kRoleTeacher);
  // `s` is moved into the visit, so the view must read the visit's room, not the moved-from
  // fixture member.
  visit->Room() = std::move(s);
  CClassroomState& room = visit->Room();
  view.room = &room;
  visit->AttachPanels(&panels);
  CRoomEvents events;
  events.Bind(visit);
  // Builds each notice on the heap and hands it to Apply as a WPARAM through its
  // SL_Rpc_MessageBase base. Feedback notices also carry the answer. Cancel and clear notices
  // carry only the sender, and any other message becomes a hand-up.
  auto notice = [&](UINT message, int32_t id, int16_t feedback = 0) {
    if (message == WM_ROOM_REALTIME_FEEDBACK_NOTIFY) {
      auto* m = new lum::MsgRealtimeFeedbackNotify;
      m->body.from_user_id = id;
      m->body.feedback_result = feedback;
      return events.Apply(message, reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m)));
    }
    auto hand = [&](auto* m) {
      m->body.from_user_id = id;
      return events.Apply(message, reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m)));
    };
    if (message == WM_ROOM_CANCEL_HANDUP_NOTIFY) return hand(new lum::MsgCancelHandupNotify);
    if (message == WM_ROOM_CLEAR_HANDUP_LIST_NOTIFY) return hand(new lum::MsgClearHandupListNotify);
    return hand(new lum::MsgHandupNotify);
  };
  // Work() counts steps of the participant state. The 20,000 notices below (10,000 hands, 5,000
  // cancels and 5,000 answers) must average fewer than 8 steps each, whereas a walk of the 10,001
  // entries per notice would exceed that bound many times over.
  const uint64_t before = room.participants.Work();
  for (int32_t i = 0; i < kStudents; ++i) ASSERT_TRUE(notice(WM_ROOM_HANDUP_NOTIFY, kFirst + i));
  EXPECT_EQ(view.last, "有10000个学生举手，您可以右键列表中举手学生做出响应。");
  // Cancelling every second student leaves 5000 hands up.
  for (int32_t i = 0; i < kStudents; i += 2) ASSERT_TRUE(notice(WM_ROOM_CANCEL_HANDUP_NOTIFY, kFirst + i));
  EXPECT_EQ(view.last, "有5000个学生举手，您可以右键列表中举手学生做出响应。");
  // The first 1500 answer 0 and the next 3500 answer 1. With 10,000 students (the teacher is not
  // counted), 1500 not understood gives 15.00%, and the last tip is now the statistics one.
  for (int32_t i = 0; i < 5000; ++i)
    ASSERT_TRUE(notice(WM_ROOM_REALTIME_FEEDBACK_NOTIFY, kFirst + i, i < 1500 ? 0 : 1));
  EXPECT_EQ(view.last, "学生人数:10000人,听懂:3500人,没听懂:1500人,非听懂率:15.00%");
  const uint64_t steps = room.participants.Work() - before;
  std::printf("%llu steps for 20,000 notices in a class of 10,001\n", static_cast<unsigned long long>(steps));
  EXPECT_LT(steps, 20000u * 8) << "steps of the participant state";
  // After a clear there are no hands, so tip 12 renders empty.
  ASSERT_TRUE(notice(WM_ROOM_CLEAR_HANDUP_LIST_NOTIFY, 1001));
  EXPECT_EQ(view.last, "") << "no hand up: no tip";
}

TEST_F(ClassStatusTest, TipsForPayingListenersReachOnlyThem) {
  // During status 2 only a student in a pay-type-2 classroom is reached. During counselling,
  // status 4, only a speaking student is reached, whatever the pay type. Statuses 1 and 3 reach
  // nobody.
  const std::tuple<int32_t, int32_t, int32_t, int32_t, bool> cases[] = {
      // status, pay type, own role, own media, reaches
      {2, 2, kRoleStudent, kMediaCamera, true},    {2, 1, kRoleStudent, kMediaCamera, false},
      {2, 2, kRoleTeacher, kMediaCamera, false},   {2, 2, kRoleGuest, kMediaCamera, false},
      {4, 0, kRoleStudent, kMediaSpeaking, true},  {4, 0, kRoleStudent, kMediaCamera, false},
      {4, 2, kRoleTeacher, kMediaSpeaking, false}, {1, 2, kRoleStudent, kMediaSpeaking, false},
      {3, 2, kRoleStudent, kMediaSpeaking, false},
  };
  for (const auto& [status, pay, role, media, reaches] : cases) {
    s.classroom_status = status;
    s.pay_type = pay;
    EXPECT_EQ(StatusTipToAllReaches(s, role, media), reaches) << status << " " << pay << " " << role << " " << media;
  }
}

TEST_F(ClassStatusTest, ClassStateButtonChecksTheMarginOnTheStoredServerTime) {
  s.server_time = 1'000'000;
  s.start_class_error_seconds = 600;
  s.end_class_error_seconds = 300;
  struct Case {
    bool start;
    int64_t ahead;
    int64_t refusedMinutes;  // -1: the request goes out
  };
  // A request is refused once the planned time is at least the margin ahead: 600 s for a start and
  // 300 s for an end. The refusal gives the whole minutes left, so 600 gives 10, 3599 gives 59 and
  // 300 gives 5. A planned time already passed always lets the request go.
  const Case cases[] = {
      {true, 599, -1},  {true, 600, 10}, {true, 3599, 59}, {true, -100, -1},
      {false, 299, -1}, {false, 300, 5}, {false, 0, -1},
  };
  for (const Case& c : cases) {
    s.plan_start_time = s.plan_end_time = s.server_time + c.ahead;
    const auto refused = ClassStateRefusal(c.start, s);
    EXPECT_EQ(refused.value_or(-1), c.refusedMinutes) << c.start << " " << c.ahead;
  }
  EXPECT_EQ(U8(ClassStateRefusalText(true, 10)), "离上课时间还有:10分钟,现在不能上课。");
  EXPECT_EQ(U8(ClassStateRefusalText(false, 5)), "离下课时间还有:5分钟,现在不能下课。");
}

// Ten minutes of counselling at 12 yuan an hour cost 2 yuan: 20000 in the
// service's ten-thousandths, the unit of the balance too.
TEST(ClassCounselling, BalanceMustPayTenMinutes) {
  // Ten minutes cost price / 6, so at 120000 a balance must reach 20000. At a price of 0, even a
  // zero balance is not short.
  const std::tuple<int64_t, double, bool> cases[] = {
      {19999, 120000, true}, {20000, 120000, false}, {0, 0, false}, {5, 120000, true}, {1'000'000, 120000, false},
  };
  for (const auto& [balance, price, shortOf] : cases)
    EXPECT_EQ(CounsellingBalanceShort(balance, price), shortOf) << balance << " " << price;
}

// The quality number is appended to both the resource name and the image file name.
TEST(ClassNetwork, PictureByQuality) {
  EXPECT_EQ(U8(NetworkStateResourceName(0)), "dlgclassroom_button_networkstate0");
  EXPECT_EQ(U8(NetworkStateResourceName(4)), "dlgclassroom_button_networkstate4");
  EXPECT_EQ(U8(NetworkStateImageFile(3)), "ClassRoom/networkstate3.png");
}

}  // namespace

namespace {

TEST(ClassShareBrowse, OnlyWebPagesAreFollowed) {
  // Only http and https count, in any letter case, and something must follow "://". A leading
  // space, other schemes and plain paths are all rejected.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"http://example.org/a", true},
      {u"HTTPS://example.org", true},
      {u"https://x", true},
      {u"http://", false},
      {u"file:///etc/passwd", false},
      {u"javascript:alert(1)", false},
      {u"ftp://example.org", false},
      {u"", false},
      {u" http://example.org", false},
      {u"c:\\windows\\calc.exe", false},
  };
  for (const auto& [address, web] : cases) EXPECT_EQ(IsWebAddress(address), web) << platform::utf16_to_utf8(address);
}

}  // namespace
