// The way into a classroom without windows. The stand-in windows write down
// what the entry made them do; a step shows and returns, and the test ends
// it later, as the loop would hand its end over. First every event in every
// state, as one table that has a cell for each pair; then the ways through
// several steps that users took.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "module/SocketLayerNetWork/NetworkManager.h"
#include "platform/Text.h"
#include "program/ClassroomEntry.h"

namespace {

using State = CClassroomEntry::State;
using How = StepEnd::How;
using From = CClassroomEntry::SwitchFrom;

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

// A step's window: it says so when the entry closes it before it ended.
struct Step : IEntryWaitStep {
  Step(Windows& w, std::string what, uint64_t id, bool overClassroom);
  ~Step() override;
  void Progress(const std::u16string&) override {}
  void Entered() override;
  Windows& w;
  std::string what;
  uint64_t id;
  bool overClassroom;
  bool ended = false;
};

struct Windows final : IEntryWindows {
  std::vector<std::string> did;
  std::vector<Step*> steps;  // open, the newest last
  std::shared_ptr<CRoomSession> visit;
  bool open = false;
  bool posted = false;
  bool timers = false;  // the time-out's settings are written down too
  uint64_t now = 0;
  // last: the steps it still holds write into the above as it goes
  CClassroomEntry entry{*this};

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
  Step* Top() const { return steps.empty() ? nullptr : steps.back(); }
  // The newest step ends as `how`; a login done logs in as `user`.
  void End(How how, std::u16string text = {}, int user = 2001) {
    Step* s = Top();
    if (!s) {
      entry.StepEnded(9999, StepEnd{how, text});  // stale: no step is up
      Pump();
      return;
    }
    if (how == How::kDone && s->what.rfind("login", 0) == 0) LogInAs(user);
    if (how == How::kGone && s->overClassroom) {
      // what the window stood over went: the classroom, and the question with it
      did.push_back("classroom went");
      open = false;
    }
    s->ended = true;
    entry.StepEnded(s->id, StepEnd{how, text});
    Pump();
  }

  std::unique_ptr<IEntryStep> ShowLogin(uint64_t id, const LoginStep& how) override {
    const std::string what = how.again                       ? "login again"
                             : how.link && how.link->hasUser ? "login by link"
                             : how.switching                 ? "login to switch"
                                                             : "login";
    did.push_back(what + In());
    return std::make_unique<Step>(*this, what, id, false);
  }
  CRoomSession& NewVisit(const RoomEntry& where, const CUserInfo& user) override {
    did.push_back("visit " + std::to_string(where.classroomId) + " as " + std::to_string(user.user_id));
    visit = std::make_shared<CRoomSession>(where, user, NetworkRoomRequests());
    return *visit;
  }
  CRoomSession* LastVisit() const override { return visit.get(); }
  std::unique_ptr<IEntryWaitStep> ShowWait(uint64_t id, CRoomSession&) override {
    did.push_back("wait" + In());
    return std::make_unique<Step>(*this, "wait", id, false);
  }
  std::unique_ptr<IEntryStep> ShowPassword(uint64_t id) override {
    did.push_back("password");
    return std::make_unique<Step>(*this, "password", id, false);
  }
  void SendPassword(const std::u16string& password) override {
    did.push_back("send password " + platform::utf16_to_utf8(password));
  }
  std::unique_ptr<IEntryStep> Ask(uint64_t id, const std::u16string& question, Over over) override {
    const std::string q = question == kLeaveClassQuestion   ? "leave"
                          : question == kSwitchUserQuestion ? "switch"
                          : question == kReconnectQuestion  ? "reconnect"
                                                            : platform::utf16_to_utf8(question);
    did.push_back("ask " + q + (over == Over::kClassroom ? " over the classroom" : "") + In());
    return std::make_unique<Step>(*this, "question", id, over == Over::kClassroom);
  }
  void Tell(const std::u16string& text) override { did.push_back("tell " + platform::utf16_to_utf8(text)); }
  void SetTimeOut(uint32_t ms) override {
    if (timers) did.push_back(ms ? "time-out " + std::to_string(ms) : "time-out off");
  }
  uint64_t NowMs() const override { return now; }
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
  void PostResume() override { posted = true; }
  void UserChanged() override {}
  void ShowLobby(bool) override {}
  void FirstLoginEnded(bool loggedIn) override { did.push_back(loggedIn ? "main window shown" : "program ends"); }
};

Step::Step(Windows& w, std::string what, uint64_t id, bool overClassroom)
    : w(w), what(std::move(what)), id(id), overClassroom(overClassroom) {
  w.steps.push_back(this);
}

Step::~Step() {
  if (!ended) w.did.push_back("closed " + what);
  std::erase(w.steps, this);
}

void Step::Entered() {
  ended = true;
  w.did.push_back("entered");
}

// ---- every event in every state ----------------------------------------

enum class Event {
  kLink,
  kLineChange,
  kConnectionLost,
  kSwitchInMainWindow,
  kSwitchInClassroom,
  kKick,
  kClassEnd,
  kStepDone,       // yes, logged in, the password typed, the service let the user in
  kStepCancelled,  // no, closed, cancelled by the user
  kStepFailed,     // could not show; the wait's connection failed
  kStepGone,       // what it stood over went
  kTimeUp,
};
constexpr Event kEvents[] = {
    Event::kLink,     Event::kLineChange, Event::kConnectionLost, Event::kSwitchInMainWindow, Event::kSwitchInClassroom,
    Event::kKick,     Event::kClassEnd,   Event::kStepDone,       Event::kStepCancelled,      Event::kStepFailed,
    Event::kStepGone, Event::kTimeUp};
constexpr State kStates[] = {State::kIdle,
                             State::kInClass,
                             State::kLoggingIn,
                             State::kEntering,
                             State::kWaitingForPassword,
                             State::kAskingAboutLink,
                             State::kAskingToSwitch,
                             State::kAskingToReconnect,
                             State::kAskingToRetry};

const char* EventName(Event e) {
  switch (e) {
    case Event::kLink:
      return "link";
    case Event::kLineChange:
      return "line change";
    case Event::kConnectionLost:
      return "connection lost";
    case Event::kSwitchInMainWindow:
      return "切换 in the main window";
    case Event::kSwitchInClassroom:
      return "切换 in the classroom's menu";
    case Event::kKick:
      return "kick";
    case Event::kClassEnd:
      return "class end";
    case Event::kStepDone:
      return "step done";
    case Event::kStepCancelled:
      return "step cancelled";
    case Event::kStepFailed:
      return "step failed";
    case Event::kStepGone:
      return "step gone with its owner";
    case Event::kTimeUp:
      return "time up";
  }
  return "?";
}

constexpr char kKickText[] = "您已被请出教室";

// Brings a fresh stand-in (user 2004 logged in) into `s`.
void Reach(Windows& w, State s) {
  LogInAs(2004);
  switch (s) {
    case State::kIdle:
      break;
    case State::kInClass:
      w.InClass(502, 2004);
      break;
    case State::kLoggingIn:
      w.entry.LogIn();
      break;
    case State::kEntering:
      // the service has spoken on this attempt's connection
      w.entry.LinkArrived(Link(501));
      w.Pump();
      w.entry.ServiceStep(u"连接教室服务器成功");
      break;
    case State::kWaitingForPassword:
      w.entry.LinkArrived(Link(501));
      w.Pump();
      w.entry.PasswordAsked();
      break;
    case State::kAskingAboutLink:
      w.InClass(502, 2004);
      w.entry.LinkArrived(Link(501));
      w.Pump();
      break;
    case State::kAskingToSwitch:
      w.InClass(502, 2004);
      w.entry.SwitchUser(From::kMainWindow);
      break;
    case State::kAskingToReconnect:
      w.InClass(502, 2004);
      w.entry.ConnectionLost();
      break;
    case State::kAskingToRetry:
      w.entry.LinkArrived(Link(501));
      w.Pump();
      w.End(How::kFailed, u"连接教室服务器失败");
      break;
  }
  w.did.clear();
}

void Fire(Windows& w, Event e) {
  switch (e) {
    case Event::kLink:
      w.entry.LinkArrived(Link(503));
      break;
    case Event::kLineChange:
      w.entry.LineChanged();
      break;
    case Event::kConnectionLost:
      w.entry.ConnectionLost();
      break;
    case Event::kSwitchInMainWindow:
      w.entry.SwitchUser(From::kMainWindow);
      break;
    case Event::kSwitchInClassroom:
      w.entry.SwitchUser(From::kClassroom);
      break;
    case Event::kKick:
      // as the room events hand it on: during the entry the service's
      // refusal, in class the kick
      if (w.entry.Waiting())
        w.entry.Refused(0, platform::utf8_to_utf16(kKickText));
      else
        w.entry.Kicked();
      break;
    case Event::kClassEnd:
      w.entry.ClassEnded();
      break;
    case Event::kStepDone:
      if (w.entry.Current() == State::kEntering)
        w.entry.Entered();  // the service's last step
      else
        w.End(How::kDone, w.Top() && w.Top()->what == "password" ? u"door" : u"");
      break;
    case Event::kStepCancelled:
      w.End(How::kCancelled);
      break;
    case Event::kStepFailed:
      w.End(How::kFailed, u"连接教室服务器失败");
      break;
    case Event::kStepGone:
      w.End(How::kGone);
      break;
    case Event::kTimeUp:
      w.entry.TimeUp();
      break;
  }
  w.Pump();
}

struct Cell {
  std::vector<std::string> did;
  State end;
};

const std::string kRetryLost = "ask 网络异常断开，请重新进入教室。\r\n是否重试？ [asking to try again]";
const std::string kRetryFailed = "ask 连接教室服务器失败\r\n是否重试？ [asking to try again]";
const std::string kRetryTimedOut = "ask 进入教室失败：教室服务器在30秒内没有应答。\r\n是否重试？ [asking to try again]";
const std::string kTellKick = std::string("tell ") + kKickText;

// Every (state, event) pair the entry meets, and what it does.
const std::map<std::pair<State, Event>, Cell>& Cells() {
  using E = Event;
  using S = State;
  static const std::map<std::pair<State, Event>, Cell> cells = {
      // ---- idle: nobody in class, nothing up ----
      {{S::kIdle, E::kLink}, {{"visit 503 as 2004", "wait [entering]"}, S::kEntering}},
      {{S::kIdle, E::kLineChange}, {{}, S::kIdle}},
      {{S::kIdle, E::kConnectionLost}, {{}, S::kIdle}},
      {{S::kIdle, E::kSwitchInMainWindow}, {{"ask switch [asking to switch the user]"}, S::kAskingToSwitch}},
      {{S::kIdle, E::kSwitchInClassroom}, {{"ask switch [asking to switch the user]"}, S::kAskingToSwitch}},
      {{S::kIdle, E::kKick}, {{}, S::kIdle}},
      {{S::kIdle, E::kClassEnd}, {{}, S::kIdle}},
      {{S::kIdle, E::kStepDone}, {{}, S::kIdle}},
      {{S::kIdle, E::kStepCancelled}, {{}, S::kIdle}},
      {{S::kIdle, E::kStepFailed}, {{}, S::kIdle}},
      {{S::kIdle, E::kStepGone}, {{}, S::kIdle}},
      {{S::kIdle, E::kTimeUp}, {{}, S::kIdle}},
      // ---- in class 502 ----
      {{S::kInClass, E::kLink}, {{"ask leave over the classroom [asking about a link]"}, S::kAskingAboutLink}},
      {{S::kInClass, E::kLineChange}, {{"close", "visit 502 as 2004", "wait [entering]"}, S::kEntering}},
      {{S::kInClass, E::kConnectionLost}, {{"close", "ask reconnect [asking to reconnect]"}, S::kAskingToReconnect}},
      {{S::kInClass, E::kSwitchInMainWindow}, {{"ask switch [asking to switch the user]"}, S::kAskingToSwitch}},
      {{S::kInClass, E::kSwitchInClassroom},
       {{"ask switch over the classroom [asking to switch the user]"}, S::kAskingToSwitch}},
      {{S::kInClass, E::kKick}, {{"close"}, S::kIdle}},
      {{S::kInClass, E::kClassEnd}, {{}, S::kInClass}},
      {{S::kInClass, E::kStepDone}, {{}, S::kInClass}},
      {{S::kInClass, E::kStepCancelled}, {{}, S::kInClass}},
      {{S::kInClass, E::kStepFailed}, {{}, S::kInClass}},
      {{S::kInClass, E::kStepGone}, {{}, S::kInClass}},
      {{S::kInClass, E::kTimeUp}, {{}, S::kInClass}},
      // ---- the login window is up ----
      {{S::kLoggingIn, E::kLink}, {{}, S::kLoggingIn}},  // entered once logged in
      {{S::kLoggingIn, E::kLineChange}, {{}, S::kLoggingIn}},
      {{S::kLoggingIn, E::kConnectionLost}, {{}, S::kLoggingIn}},
      {{S::kLoggingIn, E::kSwitchInMainWindow}, {{}, S::kLoggingIn}},
      {{S::kLoggingIn, E::kSwitchInClassroom}, {{}, S::kLoggingIn}},
      {{S::kLoggingIn, E::kKick}, {{}, S::kLoggingIn}},
      {{S::kLoggingIn, E::kClassEnd}, {{}, S::kLoggingIn}},
      {{S::kLoggingIn, E::kStepDone}, {{}, S::kIdle}},
      {{S::kLoggingIn, E::kStepCancelled}, {{}, S::kIdle}},
      {{S::kLoggingIn, E::kStepFailed}, {{}, S::kIdle}},
      {{S::kLoggingIn, E::kStepGone}, {{}, S::kIdle}},
      {{S::kLoggingIn, E::kTimeUp}, {{}, S::kLoggingIn}},
      // ---- the wait of the entry into 501 is up ----
      {{S::kEntering, E::kLink}, {{}, S::kEntering}},  // taken once the entry is over
      {{S::kEntering, E::kLineChange}, {{}, S::kEntering}},
      {{S::kEntering, E::kConnectionLost}, {{"closed wait", kRetryLost}, S::kAskingToRetry}},
      {{S::kEntering, E::kSwitchInMainWindow}, {{}, S::kEntering}},  // kept for after the entry
      {{S::kEntering, E::kSwitchInClassroom}, {{}, S::kEntering}},
      {{S::kEntering, E::kKick}, {{"closed wait", kTellKick}, S::kIdle}},
      {{S::kEntering, E::kClassEnd}, {{}, S::kEntering}},
      {{S::kEntering, E::kStepDone}, {{"entered", "open"}, S::kInClass}},
      {{S::kEntering, E::kStepCancelled}, {{}, S::kIdle}},
      {{S::kEntering, E::kStepFailed}, {{kRetryFailed}, S::kAskingToRetry}},
      {{S::kEntering, E::kStepGone}, {{}, S::kIdle}},
      {{S::kEntering, E::kTimeUp}, {{"closed wait", kRetryTimedOut}, S::kAskingToRetry}},
      // ---- the password box over the wait ----
      {{S::kWaitingForPassword, E::kLink}, {{}, S::kWaitingForPassword}},
      {{S::kWaitingForPassword, E::kLineChange}, {{}, S::kWaitingForPassword}},
      {{S::kWaitingForPassword, E::kConnectionLost},
       {{"closed password", "closed wait", kRetryLost}, S::kAskingToRetry}},
      {{S::kWaitingForPassword, E::kSwitchInMainWindow}, {{}, S::kWaitingForPassword}},
      {{S::kWaitingForPassword, E::kSwitchInClassroom}, {{}, S::kWaitingForPassword}},
      {{S::kWaitingForPassword, E::kKick}, {{"closed password", "closed wait", kTellKick}, S::kIdle}},
      {{S::kWaitingForPassword, E::kClassEnd}, {{}, S::kWaitingForPassword}},
      {{S::kWaitingForPassword, E::kStepDone}, {{"send password door"}, S::kEntering}},
      {{S::kWaitingForPassword, E::kStepCancelled}, {{"closed wait"}, S::kIdle}},
      {{S::kWaitingForPassword, E::kStepFailed}, {{"closed wait"}, S::kIdle}},
      {{S::kWaitingForPassword, E::kStepGone}, {{"closed wait"}, S::kIdle}},
      {{S::kWaitingForPassword, E::kTimeUp}, {{}, S::kWaitingForPassword}},  // paused while asked
      // ---- in 502, asked about the link to 501 ----
      {{S::kAskingAboutLink, E::kLink}, {{}, S::kAskingAboutLink}},  // asked about after this one
      {{S::kAskingAboutLink, E::kLineChange}, {{}, S::kAskingAboutLink}},
      // the question goes with the classroom: no answer, and the link is
      // taken as from the lobby
      {{S::kAskingAboutLink, E::kConnectionLost},
       {{"closed question", "close", "visit 501 as 2004", "wait [entering]"}, S::kEntering}},
      {{S::kAskingAboutLink, E::kSwitchInMainWindow}, {{}, S::kAskingAboutLink}},
      {{S::kAskingAboutLink, E::kSwitchInClassroom}, {{}, S::kAskingAboutLink}},
      {{S::kAskingAboutLink, E::kKick},
       {{"closed question", "close", "visit 501 as 2004", "wait [entering]"}, S::kEntering}},
      {{S::kAskingAboutLink, E::kClassEnd}, {{}, S::kAskingAboutLink}},
      {{S::kAskingAboutLink, E::kStepDone}, {{"close", "visit 501 as 2004", "wait [entering]"}, S::kEntering}},
      {{S::kAskingAboutLink, E::kStepCancelled}, {{"raise"}, S::kInClass}},
      {{S::kAskingAboutLink, E::kStepFailed}, {{"raise"}, S::kInClass}},
      {{S::kAskingAboutLink, E::kStepGone}, {{"classroom went", "visit 501 as 2004", "wait [entering]"}, S::kEntering}},
      {{S::kAskingAboutLink, E::kTimeUp}, {{}, S::kAskingAboutLink}},
      // ---- in 502, asked whether to switch the user (over the main window) ----
      {{S::kAskingToSwitch, E::kLink}, {{}, S::kAskingToSwitch}},
      {{S::kAskingToSwitch, E::kLineChange}, {{}, S::kAskingToSwitch}},
      {{S::kAskingToSwitch, E::kConnectionLost}, {{"close"}, S::kAskingToSwitch}},  // reconnection asked after a no
      {{S::kAskingToSwitch, E::kSwitchInMainWindow}, {{}, S::kAskingToSwitch}},
      {{S::kAskingToSwitch, E::kSwitchInClassroom}, {{}, S::kAskingToSwitch}},
      {{S::kAskingToSwitch, E::kKick}, {{"close"}, S::kAskingToSwitch}},
      {{S::kAskingToSwitch, E::kClassEnd}, {{}, S::kAskingToSwitch}},
      {{S::kAskingToSwitch, E::kStepDone}, {{"close", "login to switch [logging in]"}, S::kLoggingIn}},
      {{S::kAskingToSwitch, E::kStepCancelled}, {{}, S::kInClass}},
      {{S::kAskingToSwitch, E::kStepFailed}, {{}, S::kInClass}},
      {{S::kAskingToSwitch, E::kStepGone}, {{}, S::kInClass}},
      {{S::kAskingToSwitch, E::kTimeUp}, {{}, S::kAskingToSwitch}},
      // ---- 502 lost, asked whether to reconnect ----
      {{S::kAskingToReconnect, E::kLink}, {{}, S::kAskingToReconnect}},
      {{S::kAskingToReconnect, E::kLineChange}, {{}, S::kAskingToReconnect}},  // the reconnection takes it
      {{S::kAskingToReconnect, E::kConnectionLost}, {{}, S::kAskingToReconnect}},
      {{S::kAskingToReconnect, E::kSwitchInMainWindow}, {{}, S::kAskingToReconnect}},
      {{S::kAskingToReconnect, E::kSwitchInClassroom}, {{}, S::kAskingToReconnect}},
      {{S::kAskingToReconnect, E::kKick}, {{}, S::kAskingToReconnect}},
      {{S::kAskingToReconnect, E::kClassEnd}, {{}, S::kAskingToReconnect}},
      {{S::kAskingToReconnect, E::kStepDone}, {{"visit 502 as 2004", "wait [entering]"}, S::kEntering}},
      {{S::kAskingToReconnect, E::kStepCancelled}, {{}, S::kIdle}},
      {{S::kAskingToReconnect, E::kStepFailed}, {{}, S::kIdle}},
      {{S::kAskingToReconnect, E::kStepGone}, {{}, S::kIdle}},
      {{S::kAskingToReconnect, E::kTimeUp}, {{}, S::kAskingToReconnect}},
      // ---- the entry into 501 failed, asked whether to try again ----
      {{S::kAskingToRetry, E::kLink}, {{}, S::kAskingToRetry}},
      {{S::kAskingToRetry, E::kLineChange}, {{}, S::kAskingToRetry}},
      {{S::kAskingToRetry, E::kConnectionLost}, {{}, S::kAskingToRetry}},
      {{S::kAskingToRetry, E::kSwitchInMainWindow}, {{}, S::kAskingToRetry}},
      {{S::kAskingToRetry, E::kSwitchInClassroom}, {{}, S::kAskingToRetry}},
      {{S::kAskingToRetry, E::kKick}, {{}, S::kAskingToRetry}},
      {{S::kAskingToRetry, E::kClassEnd}, {{}, S::kAskingToRetry}},
      {{S::kAskingToRetry, E::kStepDone}, {{"visit 501 as 2004", "wait [entering]"}, S::kEntering}},
      {{S::kAskingToRetry, E::kStepCancelled}, {{}, S::kIdle}},
      {{S::kAskingToRetry, E::kStepFailed}, {{}, S::kIdle}},
      {{S::kAskingToRetry, E::kStepGone}, {{}, S::kIdle}},
      {{S::kAskingToRetry, E::kTimeUp}, {{}, S::kAskingToRetry}},
  };
  return cells;
}

struct Pair {
  State state;
  Event event;
};

class EveryEventInEveryState : public ::testing::TestWithParam<Pair> {};

TEST_P(EveryEventInEveryState, HasItsAnswer) {
  const Pair p = GetParam();
  const auto it = Cells().find({p.state, p.event});
  ASSERT_NE(it, Cells().end()) << "nobody wrote what " << EventName(p.event) << " does while "
                               << EntryStateName(p.state);
  Windows w;
  Reach(w, p.state);
  ASSERT_EQ(w.entry.Current(), p.state) << "the state was not reached";
  Fire(w, p.event);
  EXPECT_EQ(w.did, it->second.did);
  EXPECT_EQ(EntryStateName(w.entry.Current()), std::string(EntryStateName(it->second.end)));
  // at rest, no link waits for nothing
  if (!w.entry.Busy()) {
    EXPECT_FALSE(w.entry.PendingLink()) << "a link left waiting for nothing";
  }
}

std::vector<Pair> AllPairs() {
  std::vector<Pair> all;
  for (State s : kStates)
    for (Event e : kEvents) all.push_back({s, e});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryEventInEveryState, ::testing::ValuesIn(AllPairs()),
                         [](const ::testing::TestParamInfo<Pair>& info) {
                           std::string name = EntryStateName(info.param.state);
                           name += "_";
                           name += std::to_string(static_cast<int>(info.param.event));
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(EveryEventInEveryStateTable, WritesNoCellOfAStateOrEventItDoesNotKnow) {
  EXPECT_EQ(Cells().size(), std::size(kStates) * std::size(kEvents));
}

// ---- ways through several steps --------------------------------------

class ClassroomEntryWays : public ::testing::Test {
 protected:
  void SetUp() override { LogInAs(2004); }
  Windows w;
};

TEST_F(ClassroomEntryWays, ALinkDuringTheLoginWindowIsEnteredAsTheUserLoggedIn) {
  g_UserInfo = CUserInfo();
  w.entry.LogIn(true);
  w.entry.LinkArrived(Link(501));
  w.End(How::kDone, {}, 2001);
  w.entry.Entered();
  EXPECT_EQ(w.did, (std::vector<std::string>{"login [logging in]", "main window shown", "visit 501 as 2001",
                                             "wait [entering]", "entered", "open"}));
  EXPECT_EQ(w.entry.Current(), State::kInClass);
}

TEST_F(ClassroomEntryWays, TheFirstLoginClosedEndsTheProgramAndDropsTheLinkGivenMeanwhile) {
  g_UserInfo = CUserInfo();
  w.entry.LogIn(true);
  w.entry.LinkArrived(Link(501));
  w.End(How::kCancelled);
  EXPECT_EQ(w.did, (std::vector<std::string>{"login [logging in]", "program ends"}));
  EXPECT_FALSE(w.entry.PendingLink());
}

// A link handed over twice during the password box waits for that entry,
// and is asked about once, after it.
TEST_F(ClassroomEntryWays, ALinkDuringThePasswordIsAskedAboutOnceTheEntryIsDone) {
  w.entry.LinkArrived(Link(502));
  w.Pump();
  w.entry.PasswordAsked();
  w.entry.LinkArrived(Link(501));
  w.entry.LinkArrived(Link(501));
  w.Pump();
  w.End(How::kDone, u"door");
  w.entry.Entered();
  w.Pump();
  w.End(How::kCancelled);
  EXPECT_EQ(w.did, (std::vector<std::string>{"visit 502 as 2004", "wait [entering]", "password", "send password door",
                                             "entered", "open", "ask leave over the classroom [asking about a link]",
                                             "raise"}));
  EXPECT_EQ(w.entry.Current(), State::kInClass);
}

// The service's time-out counts the service's silence, not the user's
// typing: a password typed after 35 s still enters.
TEST_F(ClassroomEntryWays, TheTimeOutPausesWhileThePasswordIsAsked) {
  w.timers = true;
  w.entry.LinkArrived(Link(502));
  w.Pump();
  w.now += 4000;
  w.entry.PasswordAsked();
  w.now += 35000;
  w.entry.TimeUp();  // a late tick of the timer stopped: nothing
  w.End(How::kDone, u"door");
  w.now += 2000;
  w.entry.Entered();
  EXPECT_EQ(w.did, (std::vector<std::string>{"visit 502 as 2004", "time-out 30000", "wait [entering]", "time-out off",
                                             "password", "send password door", "time-out 26000", "time-out off",
                                             "entered", "open"}));
  // and what is left of it still ends a silent service
  Windows again;
  again.entry.LinkArrived(Link(502));
  again.Pump();
  again.now += 29000;
  again.entry.PasswordAsked();
  again.End(How::kDone, u"door");
  again.entry.TimeUp();
  EXPECT_EQ(again.entry.Current(), State::kAskingToRetry);
}

TEST_F(ClassroomEntryWays, ALinkDuringAnEntryTheServiceRefusedIsEnteredAfterIt) {
  w.entry.LinkArrived(Link(502));
  w.Pump();
  w.entry.LinkArrived(Link(501));
  w.entry.Refused(431, u"用户数达到上限");
  w.Pump();
  EXPECT_EQ(w.did, (std::vector<std::string>{"visit 502 as 2004", "wait [entering]", "closed wait",
                                             "tell 用户数达到上限", "visit 501 as 2004", "wait [entering]"}));
}

TEST_F(ClassroomEntryWays, ASessionTheServiceForgotLogsInAgainOnce) {
  g_UserInfo.login_account = u"student4";
  g_UserInfo.password_digest = "d";
  w.entry.LinkArrived(Link(501));
  w.Pump();
  w.entry.Refused(kErrorSessionUnknown, u"会话无效");
  w.End(How::kDone, {}, 2004);
  w.entry.Refused(kErrorSessionUnknown, u"会话无效");
  EXPECT_EQ(w.did,
            (std::vector<std::string>{"visit 501 as 2004", "wait [entering]", "closed wait", "login again [logging in]",
                                      "visit 501 as 2004", "wait [entering]", "closed wait", "tell 会话无效"}));
}

TEST_F(ClassroomEntryWays, ALinkOfAnotherUserLogsThePresentOneOutAndInByItsTicket) {
  w.entry.LinkArrived(Link(501, 2003));
  w.Pump();
  w.End(How::kDone, {}, 2003);
  EXPECT_EQ(w.did, (std::vector<std::string>{"login by link [logging in]", "visit 501 as 2003", "wait [entering]"}));
  EXPECT_EQ(g_UserInfo.user_id, 2003);
  // cancelled, the entry is not made
  Windows other;
  LogInAs(2004);
  other.entry.LinkArrived(Link(501, 2003));
  other.Pump();
  other.End(How::kCancelled);
  EXPECT_EQ(other.did, (std::vector<std::string>{"login by link [logging in]"}));
  EXPECT_EQ(other.entry.Current(), State::kIdle);
}

// A kick (or the class left) under the question about a link: the
// question went unanswered, and with no classroom left the link is entered
// as from the lobby.
TEST_F(ClassroomEntryWays, AKickUnderTheLinkQuestionEntersTheLink) {
  w.InClass(501, 2001);
  w.entry.LinkArrived(Link(503));
  w.Pump();
  w.entry.Kicked();
  w.Pump();
  EXPECT_EQ(w.did, (std::vector<std::string>{"ask leave over the classroom [asking about a link]", "closed question",
                                             "close", "visit 503 as 2001", "wait [entering]"}));
}

// A line change and 切换 while the question is up are kept: after a no the
// line change enters the classroom again, then 切换 is asked.
TEST_F(ClassroomEntryWays, ALineChangeAndSwitchUnderAQuestionAreActedOnAfterIt) {
  w.InClass(501, 2001);
  w.entry.LinkArrived(Link(503));
  w.Pump();
  w.entry.LineChanged();
  w.entry.SwitchUser(From::kMainWindow);
  w.End(How::kCancelled);
  EXPECT_EQ(w.did, (std::vector<std::string>{"ask leave over the classroom [asking about a link]", "raise",
                                             "ask switch [asking to switch the user]"}));
  w.End(How::kCancelled);
  EXPECT_EQ(w.did, (std::vector<std::string>{"ask leave over the classroom [asking about a link]", "raise",
                                             "ask switch [asking to switch the user]", "close", "visit 501 as 2001",
                                             "wait [entering]"}));
  // the line change alone: re-entered after the no
  Windows line;
  line.InClass(501, 2001);
  line.entry.LinkArrived(Link(503));
  line.Pump();
  line.entry.LineChanged();
  line.End(How::kCancelled);
  EXPECT_EQ(line.did, (std::vector<std::string>{"ask leave over the classroom [asking about a link]", "raise", "close",
                                                "visit 501 as 2001", "wait [entering]"}));
  // after a yes the new entry takes the new line: nothing more
  Windows yes;
  yes.InClass(501, 2001);
  yes.entry.LinkArrived(Link(503));
  yes.Pump();
  yes.entry.LineChanged();
  yes.End(How::kDone);
  yes.entry.Entered();
  yes.Pump();
  EXPECT_EQ(yes.did, (std::vector<std::string>{"ask leave over the classroom [asking about a link]", "close",
                                               "visit 503 as 2001", "wait [entering]", "entered", "open"}));
}

// The classroom's 切换用户 goes through the entry as the main window's does:
// asked over the classroom, the class left, the login window opened to
// switch; a link handed over meanwhile is entered as the new user.
TEST_F(ClassroomEntryWays, SwitchFromTheClassroomMenuLogsInTheNewUserBeforeALinkGivenMeanwhile) {
  w.InClass(501, 2001);
  w.entry.SwitchUser(From::kClassroom);
  w.End(How::kDone);
  EXPECT_EQ(g_UserInfo.session_key, "") << "logged out for the login window";
  w.entry.LinkArrived(Link(503));
  w.Pump();
  w.End(How::kDone, {}, 2003);
  EXPECT_EQ(w.did, (std::vector<std::string>{"ask switch over the classroom [asking to switch the user]", "close",
                                             "login to switch [logging in]", "visit 503 as 2003", "wait [entering]"}));
}

TEST_F(ClassroomEntryWays, SwitchDuringTheEntryIsAskedOnceInClass) {
  w.entry.LinkArrived(Link(501));
  w.Pump();
  w.entry.SwitchUser(From::kMainWindow);
  w.entry.Entered();
  EXPECT_EQ(w.did, (std::vector<std::string>{"visit 501 as 2004", "wait [entering]", "entered", "open",
                                             "ask switch [asking to switch the user]"}));
}

// A re-entry (a line change, a reconnection) is the visit's own user's,
// whoever logged in since, and never the link waiting.
TEST_F(ClassroomEntryWays, AReentryIsTheVisitsOwnUsersNotALinkWaiting) {
  w.InClass(502, 2004);
  LogInAs(2001);
  w.entry.LineChanged();
  w.entry.LinkArrived(Link(501));
  w.entry.Entered();
  w.Pump();
  EXPECT_EQ(w.did, (std::vector<std::string>{"close", "visit 502 as 2004", "wait [entering]", "entered", "open",
                                             "ask leave over the classroom [asking about a link]"}));
  EXPECT_EQ(g_UserInfo.user_id, 2001);
}

TEST_F(ClassroomEntryWays, ALostConnectionUnderSwitchIsAskedAfterANo) {
  w.InClass(502, 2004);
  w.entry.SwitchUser(From::kMainWindow);
  w.entry.ConnectionLost();
  w.End(How::kCancelled);
  w.End(How::kDone);
  EXPECT_EQ(w.did,
            (std::vector<std::string>{"ask switch [asking to switch the user]", "close",
                                      "ask reconnect [asking to reconnect]", "visit 502 as 2004", "wait [entering]"}));
}

TEST_F(ClassroomEntryWays, TheSwitchButtonOutOfClassOpensTheLoginToSwitch) {
  w.entry.LogIn(false, true);
  EXPECT_EQ(w.did, (std::vector<std::string>{"login to switch [logging in]"}));
}

// The close of the classroom left (a kick's, a drop's) can come after the
// entry it let in has begun: before the new classroom spoke it is not this
// entry's. Once the classroom spoke, a close ends the attempt.
TEST_F(ClassroomEntryWays, AConnectionClosedBeforeTheClassroomSpokeIsTheLastOnes) {
  w.InClass(501, 2004);
  w.entry.LinkArrived(Link(503));
  w.Pump();
  w.entry.Kicked();
  w.entry.ConnectionLost();  // 501's connection, closed by the service after the kick
  EXPECT_EQ(w.entry.Current(), State::kEntering);
  w.entry.ServiceStep(u"连接教室服务器成功");
  w.entry.ConnectionLost();
  EXPECT_EQ(w.entry.Current(), State::kAskingToRetry);
}

TEST_F(ClassroomEntryWays, NothingOfTheEntryRunsTwiceAtOnce) {
  w.entry.LinkArrived(Link(502));
  w.Pump();
  EXPECT_FALSE(w.entry.LogIn());
  EXPECT_FALSE(w.entry.EnterNow());
  w.entry.Resume();
  EXPECT_EQ(w.did, (std::vector<std::string>{"visit 502 as 2004", "wait [entering]"}));
}

}  // namespace
