// The way into a classroom without windows: each event in each state, as
// one table. The stand-in windows write down what the entry made them do;
// a case's script runs inside the modal steps (the login, the wait, the
// questions), where the real program's loop delivers whatever comes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module/SocketLayerNetWork/NetworkManager.h"
#include "platform/Text.h"
#include "program/ClassroomEntry.h"

namespace {

using State = CClassroomEntry::State;

StartParamFields Link(int classroom, int user = 0) {
  StartParamFields link;
  link.classroomId = classroom;
  link.addresses = {RoomServerAddress{"127.0.0.1", 9000 + classroom}};
  link.hasUser = user != 0;
  link.userId = user;
  link.webTicket = user ? "ticket-" + std::to_string(user) : "";
  return link;
}

void LogInAs(int user) {
  g_UserInfo = CUserInfo();
  g_UserInfo.user_id = user;
  g_UserInfo.session_key = "key-" + std::to_string(user);
}

struct Windows;

// What a case does inside a modal step; the step's answer is returned.
using LoginStep = std::function<bool(Windows&)>;
using WaitStep = std::function<EntryWaitEnd(Windows&)>;
using AskStep = std::function<bool(Windows&)>;

struct Windows final : IEntryWindows {
  CClassroomEntry entry{*this};
  std::vector<std::string> did;
  std::vector<LoginStep> logins;  // taken in order; none left: logs in (as 2001 unless told)
  std::vector<WaitStep> waits;    // none left: entered
  std::vector<AskStep> answers;   // none left: no
  std::shared_ptr<CRoomSession> visit;
  bool open = false;
  bool posted = false;

  // the loop: the entry's posted request runs until none is left
  void Pump() {
    for (int i = 0; i < 10 && std::exchange(posted, false); ++i) entry.Resume();
  }
  void InClass(int classroom, int user) {
    LogInAs(user);
    NewVisit(RoomEntry{classroom, Link(classroom).addresses}, g_UserInfo);
    did.clear();
    open = true;
  }
  std::string In() const { return std::string(" [") + EntryStateName(entry.Current()) + "]"; }

  bool LogIn(const StartParamFields* link, bool again) override {
    did.push_back(std::string(again ? "login again" : link ? "login by link" : "login") + In());
    if (logins.empty()) {
      // a login again is the same account's
      LogInAs(again ? g_UserInfo.user_id : link && link->hasUser ? link->userId : 2001);
      return true;
    }
    LoginStep step = logins.front();
    logins.erase(logins.begin());
    return step(*this);
  }
  CRoomSession& NewVisit(const RoomEntry& where, const CUserInfo& user) override {
    did.push_back("visit " + std::to_string(where.classroomId) + " as " + std::to_string(user.user_id));
    visit = std::make_shared<CRoomSession>(where, user, NetworkRoomRequests());
    return *visit;
  }
  CRoomSession* LastVisit() const override { return visit.get(); }
  EntryWaitEnd Wait(CRoomSession&) override {
    did.push_back("wait" + In());
    if (waits.empty()) return {true, {}};
    WaitStep step = waits.front();
    waits.erase(waits.begin());
    return step(*this);
  }
  void CancelWait(const std::u16string& text) override {
    did.push_back("cancel wait: " + platform::utf16_to_utf8(text));
  }
  bool OpenClassroomWindow() override {
    did.push_back("open");
    return open = true;
  }
  bool ClassroomOpen() const override { return open; }
  void CloseClassroom() override {
    if (open) did.push_back("close");
    open = false;
  }
  void RaiseClassroom() override { did.push_back("raise"); }
  bool Ask(const std::u16string& question, Over over) override {
    const std::string q = question == kLeaveClassQuestion   ? "leave"
                          : question == kSwitchUserQuestion ? "switch"
                          : question == kReconnectQuestion  ? "reconnect"
                                                            : platform::utf16_to_utf8(question);
    did.push_back("ask " + q + (over == Over::kClassroom ? " over the classroom" : "") + In());
    if (answers.empty()) return false;
    AskStep step = answers.front();
    answers.erase(answers.begin());
    return step(*this);
  }
  void Tell(const std::u16string& text) override { did.push_back("tell " + platform::utf16_to_utf8(text)); }
  void PostResume() override { posted = true; }
  void UserChanged() override {}
  void ShowLobby(bool) override {}
};

// Steps that do something and answer.
LoginStep LoginThen(std::function<void(Windows&)> meanwhile, bool ok) {
  return [=](Windows& w) {
    meanwhile(w);
    if (ok) LogInAs(2001);
    return ok;
  };
}
WaitStep WaitThen(std::function<void(Windows&)> meanwhile, EntryWaitEnd end = {true, {}}) {
  return [=](Windows& w) {
    meanwhile(w);
    return end;
  };
}
AskStep AnswerThen(std::function<void(Windows&)> meanwhile, bool yes) {
  return [=](Windows& w) {
    meanwhile(w);
    return yes;
  };
}
AskStep Answer(bool yes) {
  return AnswerThen([](Windows&) {}, yes);
}
std::function<void(Windows&)> LinkTo(int classroom) {
  return [classroom](Windows& w) { w.entry.LinkArrived(Link(classroom)); };
}

struct Case {
  const char* what;
  int inClass;  // the classroom the user (2004) is in at the start; 0: none
  std::function<void(Windows&)> setUp;
  std::function<void(Windows&)> act;
  std::vector<std::string> did;
  State end;
  int userAfter = 0;  // the logged-in user afterwards, when it matters
};

class ClassroomEntryTransitions : public ::testing::TestWithParam<Case> {};

TEST_P(ClassroomEntryTransitions, DoWhatTheStateCallsFor) {
  const Case& c = GetParam();
  Windows w;
  LogInAs(2004);
  if (c.inClass) w.InClass(c.inClass, 2004);
  if (c.setUp) c.setUp(w);
  c.act(w);
  w.Pump();
  EXPECT_EQ(w.did, c.did);
  EXPECT_EQ(EntryStateName(w.entry.Current()), std::string(EntryStateName(c.end)));
  EXPECT_FALSE(w.entry.PendingLink()) << "a link left waiting for nothing";
  if (c.userAfter) {
    EXPECT_EQ(g_UserInfo.user_id, c.userAfter);
  }
}

const Case kCases[] = {
    // ---- a link arriving in each state ----
    {"a link while idle is entered",
     0,
     nullptr,
     LinkTo(501),
     {"visit 501 as 2004", "wait [entering]", "open"},
     State::kInClass},
    {"a link while in class is asked about; yes leaves for it",
     503,
     [](Windows& w) { w.answers = {Answer(true)}; },
     LinkTo(501),
     {"ask leave over the classroom [asking about a link]", "close", "visit 501 as 2004", "wait [entering]", "open"},
     State::kInClass},
    {"a link while in class declined: the class goes on",
     503,
     nullptr,
     LinkTo(501),
     {"ask leave over the classroom [asking about a link]", "raise"},
     State::kInClass},
    {"a link during the login window is entered once logged in",
     0,
     [](Windows& w) { w.logins = {LoginThen(LinkTo(501), true)}; },
     [](Windows& w) { w.entry.LogIn(); },
     {"login [logging in]", "visit 501 as 2001", "wait [entering]", "open"},
     State::kInClass},
    {"a link during the entry is asked about once it ends",
     0,
     [](Windows& w) { w.waits = {WaitThen(LinkTo(501))}; },
     LinkTo(502),
     {"visit 502 as 2004", "wait [entering]", "open", "ask leave over the classroom [asking about a link]", "raise"},
     State::kInClass},
    {"a link during the password question is asked about once, after it",
     503,
     [](Windows& w) {
       w.answers = {Answer(true)};  // to 502
       w.waits = {WaitThen([](Windows& w) {
         w.entry.PasswordAsked();
         EXPECT_EQ(w.entry.Current(), State::kWaitingForPassword);
         w.entry.LinkArrived(Link(501));
         w.entry.LinkArrived(Link(501));  // handed over twice: still one question
         w.entry.StepDone();              // the password was right
         EXPECT_EQ(w.entry.Current(), State::kEntering);
       })};
     },
     LinkTo(502),
     {"ask leave over the classroom [asking about a link]", "close", "visit 502 as 2004", "wait [entering]", "open",
      "ask leave over the classroom [asking about a link]", "raise"},
     State::kInClass},
    {"a link during the question about another waits for its own",
     503,
     [](Windows& w) {
       w.answers = {AnswerThen(LinkTo(502), false), Answer(false)};
     },
     LinkTo(501),
     {"ask leave over the classroom [asking about a link]", "raise",
      "ask leave over the classroom [asking about a link]", "raise"},
     State::kInClass},
    {"a link during the entry that failed is entered after it",
     0,
     [](Windows& w) {
       w.waits = {WaitThen(
           [](Windows& w) {
             w.entry.Refused(431);
             LinkTo(501)(w);
           },
           {false, u"用户数达到上限"})};
     },
     LinkTo(502),
     {"visit 502 as 2004", "wait [entering]", "tell 用户数达到上限", "visit 501 as 2004", "wait [entering]", "open"},
     State::kInClass},
    // ---- the login ----
    {"a cancelled login drops the link given meanwhile",
     0,
     [](Windows& w) { w.logins = {LoginThen(LinkTo(501), false)}; },
     [](Windows& w) { w.entry.LogIn(); },
     {"login [logging in]"},
     State::kIdle},
    {"a link of another user logs the present one out and in by its ticket",
     0,
     nullptr,
     [](Windows& w) { w.entry.LinkArrived(Link(501, 2003)); },
     {"login by link [logging in]", "visit 501 as 2003", "wait [entering]", "open"},
     State::kInClass,
     2003},
    {"an entry whose login is cancelled is not made",
     0,
     [](Windows& w) { w.logins = {LoginThen([](Windows&) {}, false)}; },
     [](Windows& w) { w.entry.LinkArrived(Link(501, 2003)); },
     {"login by link [logging in]"},
     State::kIdle},
    // ---- the entry's end ----
    {"a refused entry is told, not offered again",
     0,
     [](Windows& w) {
       w.waits = {WaitThen([](Windows& w) { w.entry.Refused(431); }, {false, u"用户数达到上限"})};
     },
     LinkTo(501),
     {"visit 501 as 2004", "wait [entering]", "tell 用户数达到上限"},
     State::kIdle},
    {"a session the service forgot logs in again once",
     0,
     [](Windows& w) {
       w.waits = {WaitThen([](Windows& w) { w.entry.Refused(kErrorSessionUnknown); }, {false, u"会话无效"})};
     },
     LinkTo(501),
     {"visit 501 as 2004", "wait [entering]", "login again [logging in]", "visit 501 as 2004", "wait [entering]",
      "open"},
     State::kInClass},
    {"an unanswered entry is offered again",
     0,
     [](Windows& w) {
       w.waits = {WaitThen([](Windows&) {}, {false, u"连接教室服务器失败"})};
       w.answers = {Answer(true)};
     },
     LinkTo(501),
     {"visit 501 as 2004", "wait [entering]", "ask 连接教室服务器失败\r\n是否重试？ [entering]", "visit 501 as 2004",
      "wait [entering]", "open"},
     State::kInClass},
    {"a cancelled wait says nothing",
     0,
     [](Windows& w) {
       w.waits = {WaitThen([](Windows&) {}, {false, u""})};
     },
     LinkTo(501),
     {"visit 501 as 2004", "wait [entering]"},
     State::kIdle},
    // ---- the line ----
    {"a line change re-enters the classroom the user is in, not a link waiting",
     502,
     [](Windows& w) { w.entry.LinkArrived(Link(501)); },
     [](Windows& w) { w.entry.LineChanged(); },
     {"close", "visit 502 as 2004", "wait [entering]", "open", "ask leave over the classroom [asking about a link]",
      "raise"},
     State::kInClass},
    {"a line change during the entry waits for the next connection",
     0,
     [](Windows& w) { w.waits = {WaitThen([](Windows& w) { w.entry.LineChanged(); })}; },
     LinkTo(502),
     {"visit 502 as 2004", "wait [entering]", "open"},
     State::kInClass},
    {"a re-entry is the session's own user's, whoever logged in since",
     502,
     [](Windows&) { LogInAs(2001); },
     [](Windows& w) { w.entry.LineChanged(); },
     {"close", "visit 502 as 2004", "wait [entering]", "open"},
     State::kInClass,
     2001},
    // ---- the connection ----
    {"a lost connection asks; yes enters the same classroom again",
     502,
     [](Windows& w) { w.answers = {Answer(true)}; },
     [](Windows& w) { w.entry.ConnectionLost(); },
     {"close", "ask reconnect [asking to reconnect]", "visit 502 as 2004", "wait [entering]", "open"},
     State::kInClass},
    {"a lost connection declined leaves the user out",
     502,
     nullptr,
     [](Windows& w) { w.entry.ConnectionLost(); },
     {"close", "ask reconnect [asking to reconnect]"},
     State::kIdle},
    {"a link waiting while the connection is lost waits for the reconnection",
     502,
     [](Windows& w) {
       w.answers = {AnswerThen(LinkTo(501), true), Answer(false)};
     },
     [](Windows& w) { w.entry.ConnectionLost(); },
     {"close", "ask reconnect [asking to reconnect]", "visit 502 as 2004", "wait [entering]", "open",
      "ask leave over the classroom [asking about a link]", "raise"},
     State::kInClass},
    {"a lost connection during the entry cancels its wait",
     0,
     [](Windows& w) {
       w.waits = {WaitThen([](Windows& w) { w.entry.ConnectionLost(); }, {false, u""})};
     },
     LinkTo(502),
     {"visit 502 as 2004", "wait [entering]", "cancel wait: 网络异常断开，请重新进入教室。"},
     State::kIdle},
    {"a lost connection under the link's question: a no asks to reconnect",
     502,
     [](Windows& w) {
       w.answers = {AnswerThen([](Windows& w) { w.entry.ConnectionLost(); }, false), Answer(true)};
     },
     LinkTo(501),
     {"ask leave over the classroom [asking about a link]", "close", "ask reconnect [asking to reconnect]",
      "visit 502 as 2004", "wait [entering]", "open"},
     State::kInClass},
    // ---- switching the user ----
    {"切换 in class asks; yes leaves the class for the login window",
     503,
     [](Windows& w) { w.answers = {Answer(true)}; },
     [](Windows& w) { w.entry.SwitchUser(); },
     {"ask switch [asking to switch the user]", "close", "login [logging in]"},
     State::kIdle,
     2001},
    {"切换 declined keeps the class and the user",
     503,
     nullptr,
     [](Windows& w) { w.entry.SwitchUser(); },
     {"ask switch [asking to switch the user]"},
     State::kInClass,
     2004},
    {"a link during 切换's login is entered as the new user",
     503,
     [](Windows& w) {
       w.answers = {Answer(true)};
       w.logins = {LoginThen(LinkTo(501), true)};
     },
     [](Windows& w) { w.entry.SwitchUser(); },
     {"ask switch [asking to switch the user]", "close", "login [logging in]", "visit 501 as 2001", "wait [entering]",
      "open"},
     State::kInClass,
     2001},
    {"nothing of the entry runs twice at once",
     0,
     [](Windows& w) {
       w.waits = {WaitThen([](Windows& w) {
         EXPECT_FALSE(w.entry.LogIn());
         w.entry.SwitchUser();
         EXPECT_FALSE(w.entry.EnterNow());
       })};
     },
     LinkTo(502),
     {"visit 502 as 2004", "wait [entering]", "open"},
     State::kInClass},
};

INSTANTIATE_TEST_SUITE_P(Table, ClassroomEntryTransitions, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "case" + std::to_string(info.index);
                         });

}  // namespace
