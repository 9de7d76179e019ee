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
#include "tests/support/UserRecord.h"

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
  CUserInfo me;
  me.user_id = user;
  me.session_key = "key-" + std::to_string(user);
  CLoggedInUser::LogIn(me);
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
  CRoomSession* Visit() const override { return visit.get(); }
  std::unique_ptr<IEntryWaitStep> ShowWait(uint64_t id, CRoomSession&) override {
    did.push_back("wait" + In());
    return std::make_unique<Step>(*this, "wait", id, false);
  }
  std::unique_ptr<IEntryStep> ShowPassword(uint64_t id, int32_t classroom) override {
    did.push_back("password of " + std::to_string(classroom));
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
  std::unique_ptr<IEntryStep> Tell(uint64_t id, const std::u16string& text) override {
    did.push_back("tell " + platform::utf16_to_utf8(text));
    return std::make_unique<Step>(*this, "notice", id, false);
  }
  void SetTimeOut(uint32_t ms) override {
    if (timers) did.push_back(ms ? "time-out " + std::to_string(ms) : "time-out off");
  }
  uint64_t NowMs() const override { return now; }
  bool OpenClassroomWindow() override {
    did.push_back("open");
    return open = true;
  }
  bool ClassroomOpen() const override { return open; }
  std::u16string CloseClassroom() override {
    if (open) did.push_back("close");
    open = false;
    return std::exchange(closingNotice, std::u16string());
  }
  std::u16string closingNotice;  // what the classroom says as it goes next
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
//
// The states and events are the entry's own enums: a state or an event
// added there fails here until its situations and cells are written. Each
// state is reached in one or more situations (the question about switching
// the user asked over the main window, or in the classroom's menu); each
// situation has a cell for every event.

using Event = CClassroomEntry::Event;

constexpr char kKickText[] = "您已被请出教室";
constexpr char kRefusalText[] = "用户数达到上限";

// A state reached a way the users met.
struct Situation {
  const char* name;
  State state;
  std::function<void(Windows&)> reach;  // from a fresh stand-in, user 2004 logged in
};

const std::vector<Situation>& Situations() {
  static const std::vector<Situation> all = {
      {"idle", State::kIdle, [](Windows&) {}},
      {"in class", State::kInClass, [](Windows& w) { w.InClass(502, 2004); }},
      {"logging in", State::kLoggingIn, [](Windows& w) { w.entry.LogIn(); }},
      {"entering", State::kEntering,
       [](Windows& w) {
         // the service has spoken on this attempt's connection
         w.entry.LinkArrived(Link(501));
         w.Pump();
         w.entry.ServiceStep(u"连接教室服务器成功");
       }},
      {"waiting for the password", State::kWaitingForPassword,
       [](Windows& w) {
         w.entry.LinkArrived(Link(501));
         w.Pump();
         w.entry.PasswordAsked();
       }},
      {"asking about a link", State::kAskingAboutLink,
       [](Windows& w) {
         w.InClass(502, 2004);
         w.entry.LinkArrived(Link(501));
         w.Pump();
       }},
      {"asking to switch in the main window", State::kAskingToSwitch,
       [](Windows& w) {
         w.InClass(502, 2004);
         w.entry.SwitchUser(From::kMainWindow);
       }},
      {"asking to switch in the classroom", State::kAskingToSwitch,
       [](Windows& w) {
         w.InClass(502, 2004);
         w.entry.SwitchUser(From::kClassroom);
       }},
      {"asking to reconnect", State::kAskingToReconnect,
       [](Windows& w) {
         w.InClass(502, 2004);
         w.entry.ConnectionLost();
       }},
      {"asking to try again", State::kAskingToRetry,
       [](Windows& w) {
         w.entry.LinkArrived(Link(501));
         w.Pump();
         w.End(How::kFailed, u"连接教室服务器失败");
       }},
      {"telling a refusal", State::kTelling,
       [](Windows& w) {
         w.entry.LinkArrived(Link(501));
         w.Pump();
         w.entry.Refused(431, platform::utf8_to_utf16(kRefusalText));
       }},
  };
  return all;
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
      // refusal with the kick's text, in class the kick
      if (w.entry.Waiting())
        w.entry.Refused(0, platform::utf8_to_utf16(kKickText));
      else
        w.entry.Kicked(platform::utf8_to_utf16(kKickText));
      break;
    case Event::kClassEnd:
      w.entry.ClassEnded();
      break;
    case Event::kProgress:
      w.entry.ServiceStep(u"获取教室信息成功");
      break;
    case Event::kPasswordAsked:
      w.entry.PasswordAsked();
      break;
    case Event::kRefused:
      w.entry.Refused(431, u"用户数达到上限");
      break;
    case Event::kEntered:
      w.entry.Entered();
      break;
    case Event::kStepDone:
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
    case Event::kCount:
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
const std::string kTellRefusal = std::string("tell ") + kRefusalText;

using Cells = std::map<std::pair<std::string, Event>, Cell>;
// Every (situation, event) pair the entry meets, and what it does.
const Cells& TheCells() {
  using E = Event;
  using S = State;
  static const Cells cells = {
      // ---- idle ----
      {{"idle", E::kLink}, {{"visit 503 as 2004", "wait [entering]"}, S::kEntering}},
      {{"idle", E::kLineChange}, {{}, S::kIdle}},
      {{"idle", E::kConnectionLost}, {{}, S::kIdle}},
      {{"idle", E::kSwitchInMainWindow}, {{"ask switch [asking to switch the user]"}, S::kAskingToSwitch}},
      {{"idle", E::kSwitchInClassroom}, {{"ask switch [asking to switch the user]"}, S::kAskingToSwitch}},
      {{"idle", E::kKick}, {{}, S::kIdle}},
      {{"idle", E::kClassEnd}, {{}, S::kIdle}},
      {{"idle", E::kProgress}, {{}, S::kIdle}},
      {{"idle", E::kPasswordAsked}, {{}, S::kIdle}},
      {{"idle", E::kRefused}, {{}, S::kIdle}},
      {{"idle", E::kEntered}, {{}, S::kIdle}},
      {{"idle", E::kStepDone}, {{}, S::kIdle}},
      {{"idle", E::kStepCancelled}, {{}, S::kIdle}},
      {{"idle", E::kStepFailed}, {{}, S::kIdle}},
      {{"idle", E::kStepGone}, {{}, S::kIdle}},
      {{"idle", E::kTimeUp}, {{}, S::kIdle}},
      // ---- in class ----
      {{"in class", E::kLink}, {{"ask leave over the classroom [asking about a link]"}, S::kAskingAboutLink}},
      {{"in class", E::kLineChange}, {{"close", "visit 502 as 2004", "wait [entering]"}, S::kEntering}},
      {{"in class", E::kConnectionLost}, {{"close", "ask reconnect [asking to reconnect]"}, S::kAskingToReconnect}},
      {{"in class", E::kSwitchInMainWindow}, {{"ask switch [asking to switch the user]"}, S::kAskingToSwitch}},
      {{"in class", E::kSwitchInClassroom},
       {{"ask switch over the classroom [asking to switch the user]"}, S::kAskingToSwitch}},
      // the kick's text is told, and whatever comes next waits for it
      {{"in class", E::kKick}, {{"close", kTellKick}, S::kTelling}},
      {{"in class", E::kClassEnd}, {{}, S::kInClass}},
      {{"in class", E::kProgress}, {{}, S::kInClass}},
      {{"in class", E::kPasswordAsked}, {{}, S::kInClass}},
      {{"in class", E::kRefused}, {{}, S::kInClass}},
      {{"in class", E::kEntered}, {{}, S::kInClass}},
      {{"in class", E::kStepDone}, {{}, S::kInClass}},
      {{"in class", E::kStepCancelled}, {{}, S::kInClass}},
      {{"in class", E::kStepFailed}, {{}, S::kInClass}},
      {{"in class", E::kStepGone}, {{}, S::kInClass}},
      {{"in class", E::kTimeUp}, {{}, S::kInClass}},
      // ---- logging in ----
      {{"logging in", E::kLink}, {{}, S::kLoggingIn}},
      {{"logging in", E::kLineChange}, {{}, S::kLoggingIn}},
      {{"logging in", E::kConnectionLost}, {{}, S::kLoggingIn}},
      {{"logging in", E::kSwitchInMainWindow}, {{}, S::kLoggingIn}},
      {{"logging in", E::kSwitchInClassroom}, {{}, S::kLoggingIn}},
      {{"logging in", E::kKick}, {{}, S::kLoggingIn}},
      {{"logging in", E::kClassEnd}, {{}, S::kLoggingIn}},
      {{"logging in", E::kProgress}, {{}, S::kLoggingIn}},
      {{"logging in", E::kPasswordAsked}, {{}, S::kLoggingIn}},
      {{"logging in", E::kRefused}, {{}, S::kLoggingIn}},
      {{"logging in", E::kEntered}, {{}, S::kLoggingIn}},
      {{"logging in", E::kStepDone}, {{}, S::kIdle}},
      {{"logging in", E::kStepCancelled}, {{}, S::kIdle}},
      {{"logging in", E::kStepFailed}, {{}, S::kIdle}},
      {{"logging in", E::kStepGone}, {{}, S::kIdle}},
      {{"logging in", E::kTimeUp}, {{}, S::kLoggingIn}},
      // ---- entering ----
      {{"entering", E::kLink}, {{}, S::kEntering}},
      {{"entering", E::kLineChange}, {{}, S::kEntering}},
      {{"entering", E::kConnectionLost}, {{"closed wait", kRetryLost}, S::kAskingToRetry}},
      {{"entering", E::kSwitchInMainWindow}, {{}, S::kEntering}},
      {{"entering", E::kSwitchInClassroom}, {{}, S::kEntering}},
      {{"entering", E::kKick}, {{"closed wait", kTellKick}, S::kTelling}},
      {{"entering", E::kClassEnd}, {{}, S::kEntering}},
      {{"entering", E::kProgress}, {{}, S::kEntering}},
      {{"entering", E::kPasswordAsked}, {{"password of 501"}, S::kWaitingForPassword}},
      // a refusal that is no kick is told as the service's answer: no retry
      {{"entering", E::kRefused}, {{"closed wait", kTellRefusal}, S::kTelling}},
      {{"entering", E::kEntered}, {{"entered", "open"}, S::kInClass}},
      {{"entering", E::kStepDone}, {{}, S::kIdle}},
      {{"entering", E::kStepCancelled}, {{}, S::kIdle}},
      {{"entering", E::kStepFailed}, {{kRetryFailed}, S::kAskingToRetry}},
      {{"entering", E::kStepGone}, {{}, S::kIdle}},
      {{"entering", E::kTimeUp}, {{"closed wait", kRetryTimedOut}, S::kAskingToRetry}},
      // ---- waiting for the password ----
      {{"waiting for the password", E::kLink}, {{}, S::kWaitingForPassword}},
      {{"waiting for the password", E::kLineChange}, {{}, S::kWaitingForPassword}},
      {{"waiting for the password", E::kConnectionLost},
       {{"closed password", "closed wait", kRetryLost}, S::kAskingToRetry}},
      {{"waiting for the password", E::kSwitchInMainWindow}, {{}, S::kWaitingForPassword}},
      {{"waiting for the password", E::kSwitchInClassroom}, {{}, S::kWaitingForPassword}},
      {{"waiting for the password", E::kKick}, {{"closed password", "closed wait", kTellKick}, S::kTelling}},
      {{"waiting for the password", E::kClassEnd}, {{}, S::kWaitingForPassword}},
      {{"waiting for the password", E::kProgress}, {{}, S::kWaitingForPassword}},
      {{"waiting for the password", E::kPasswordAsked}, {{}, S::kWaitingForPassword}},
      {{"waiting for the password", E::kRefused}, {{"closed password", "closed wait", kTellRefusal}, S::kTelling}},
      // the service let the user in after all: the password box goes
      {{"waiting for the password", E::kEntered}, {{"closed password", "entered", "open"}, S::kInClass}},
      {{"waiting for the password", E::kStepDone}, {{"send password door"}, S::kEntering}},
      {{"waiting for the password", E::kStepCancelled}, {{"closed wait"}, S::kIdle}},
      {{"waiting for the password", E::kStepFailed}, {{"closed wait"}, S::kIdle}},
      {{"waiting for the password", E::kStepGone}, {{"closed wait"}, S::kIdle}},
      {{"waiting for the password", E::kTimeUp}, {{}, S::kWaitingForPassword}},
      // ---- asking about a link ----
      {{"asking about a link", E::kLink}, {{}, S::kAskingAboutLink}},
      {{"asking about a link", E::kLineChange}, {{}, S::kAskingAboutLink}},
      {{"asking about a link", E::kConnectionLost},
       {{"closed question", "close", "visit 501 as 2004", "wait [entering]"}, S::kEntering}},
      {{"asking about a link", E::kSwitchInMainWindow}, {{}, S::kAskingAboutLink}},
      {{"asking about a link", E::kSwitchInClassroom}, {{}, S::kAskingAboutLink}},
      // the question goes with the classroom; the link is entered as from
      // the lobby once the kick's text is read
      {{"asking about a link", E::kKick}, {{"closed question", "close", kTellKick}, S::kTelling}},
      {{"asking about a link", E::kClassEnd}, {{}, S::kAskingAboutLink}},
      {{"asking about a link", E::kProgress}, {{}, S::kAskingAboutLink}},
      {{"asking about a link", E::kPasswordAsked}, {{}, S::kAskingAboutLink}},
      {{"asking about a link", E::kRefused}, {{}, S::kAskingAboutLink}},
      {{"asking about a link", E::kEntered}, {{}, S::kAskingAboutLink}},
      {{"asking about a link", E::kStepDone}, {{"close", "visit 501 as 2004", "wait [entering]"}, S::kEntering}},
      {{"asking about a link", E::kStepCancelled}, {{"raise"}, S::kInClass}},
      {{"asking about a link", E::kStepFailed}, {{"raise"}, S::kInClass}},
      {{"asking about a link", E::kStepGone},
       {{"classroom went", "visit 501 as 2004", "wait [entering]"}, S::kEntering}},
      {{"asking about a link", E::kTimeUp}, {{}, S::kAskingAboutLink}},
      // ---- asking to switch in the main window ----
      {{"asking to switch in the main window", E::kLink}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the main window", E::kLineChange}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the main window", E::kConnectionLost}, {{"close"}, S::kAskingToSwitch}},
      {{"asking to switch in the main window", E::kSwitchInMainWindow}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the main window", E::kSwitchInClassroom}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the main window", E::kKick}, {{"close"}, S::kAskingToSwitch}},
      {{"asking to switch in the main window", E::kClassEnd}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the main window", E::kProgress}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the main window", E::kPasswordAsked}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the main window", E::kRefused}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the main window", E::kEntered}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the main window", E::kStepDone},
       {{"close", "login to switch [logging in]"}, S::kLoggingIn}},
      {{"asking to switch in the main window", E::kStepCancelled}, {{}, S::kInClass}},
      {{"asking to switch in the main window", E::kStepFailed}, {{}, S::kInClass}},
      {{"asking to switch in the main window", E::kStepGone}, {{}, S::kInClass}},
      {{"asking to switch in the main window", E::kTimeUp}, {{}, S::kAskingToSwitch}},
      // ---- asking to switch in the classroom ----
      {{"asking to switch in the classroom", E::kLink}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the classroom", E::kLineChange}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the classroom", E::kConnectionLost},
       {{"closed question", "close", "ask reconnect [asking to reconnect]"}, S::kAskingToReconnect}},
      {{"asking to switch in the classroom", E::kSwitchInMainWindow}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the classroom", E::kSwitchInClassroom}, {{}, S::kAskingToSwitch}},
      // the question goes with the classroom; after the kick's text the user
      // is asked again, over the main window
      {{"asking to switch in the classroom", E::kKick}, {{"closed question", "close", kTellKick}, S::kTelling}},
      {{"asking to switch in the classroom", E::kClassEnd}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the classroom", E::kProgress}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the classroom", E::kPasswordAsked}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the classroom", E::kRefused}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the classroom", E::kEntered}, {{}, S::kAskingToSwitch}},
      {{"asking to switch in the classroom", E::kStepDone}, {{"close", "login to switch [logging in]"}, S::kLoggingIn}},
      {{"asking to switch in the classroom", E::kStepCancelled}, {{}, S::kInClass}},
      {{"asking to switch in the classroom", E::kStepFailed}, {{}, S::kInClass}},
      // (the classroom went under it)
      {{"asking to switch in the classroom", E::kStepGone},
       {{"classroom went", "ask switch [asking to switch the user]"}, S::kAskingToSwitch}},
      {{"asking to switch in the classroom", E::kTimeUp}, {{}, S::kAskingToSwitch}},
      // ---- asking to reconnect ----
      {{"asking to reconnect", E::kLink}, {{}, S::kAskingToReconnect}},
      {{"asking to reconnect", E::kLineChange}, {{}, S::kAskingToReconnect}},
      {{"asking to reconnect", E::kConnectionLost}, {{}, S::kAskingToReconnect}},
      {{"asking to reconnect", E::kSwitchInMainWindow}, {{}, S::kAskingToReconnect}},
      {{"asking to reconnect", E::kSwitchInClassroom}, {{}, S::kAskingToReconnect}},
      {{"asking to reconnect", E::kKick}, {{}, S::kAskingToReconnect}},
      {{"asking to reconnect", E::kClassEnd}, {{}, S::kAskingToReconnect}},
      {{"asking to reconnect", E::kProgress}, {{}, S::kAskingToReconnect}},
      {{"asking to reconnect", E::kPasswordAsked}, {{}, S::kAskingToReconnect}},
      {{"asking to reconnect", E::kRefused}, {{}, S::kAskingToReconnect}},
      {{"asking to reconnect", E::kEntered}, {{}, S::kAskingToReconnect}},
      {{"asking to reconnect", E::kStepDone}, {{"visit 502 as 2004", "wait [entering]"}, S::kEntering}},
      {{"asking to reconnect", E::kStepCancelled}, {{}, S::kIdle}},
      {{"asking to reconnect", E::kStepFailed}, {{}, S::kIdle}},
      {{"asking to reconnect", E::kStepGone}, {{}, S::kIdle}},
      {{"asking to reconnect", E::kTimeUp}, {{}, S::kAskingToReconnect}},
      // ---- asking to try again ----
      {{"asking to try again", E::kLink}, {{}, S::kAskingToRetry}},
      {{"asking to try again", E::kLineChange}, {{}, S::kAskingToRetry}},
      {{"asking to try again", E::kConnectionLost}, {{}, S::kAskingToRetry}},
      {{"asking to try again", E::kSwitchInMainWindow}, {{}, S::kAskingToRetry}},
      {{"asking to try again", E::kSwitchInClassroom}, {{}, S::kAskingToRetry}},
      {{"asking to try again", E::kKick}, {{}, S::kAskingToRetry}},
      {{"asking to try again", E::kClassEnd}, {{}, S::kAskingToRetry}},
      {{"asking to try again", E::kProgress}, {{}, S::kAskingToRetry}},
      {{"asking to try again", E::kPasswordAsked}, {{}, S::kAskingToRetry}},
      {{"asking to try again", E::kRefused}, {{}, S::kAskingToRetry}},
      {{"asking to try again", E::kEntered}, {{}, S::kAskingToRetry}},
      {{"asking to try again", E::kStepDone}, {{"visit 501 as 2004", "wait [entering]"}, S::kEntering}},
      {{"asking to try again", E::kStepCancelled}, {{}, S::kIdle}},
      {{"asking to try again", E::kStepFailed}, {{}, S::kIdle}},
      {{"asking to try again", E::kStepGone}, {{}, S::kIdle}},
      {{"asking to try again", E::kTimeUp}, {{}, S::kAskingToRetry}},
      // ---- telling a refusal ----
      // nothing goes on before the notice is read: a link, 切换 and a line
      // change are taken after it
      {{"telling a refusal", E::kLink}, {{}, S::kTelling}},
      {{"telling a refusal", E::kLineChange}, {{}, S::kTelling}},
      {{"telling a refusal", E::kConnectionLost}, {{}, S::kTelling}},
      {{"telling a refusal", E::kSwitchInMainWindow}, {{}, S::kTelling}},
      {{"telling a refusal", E::kSwitchInClassroom}, {{}, S::kTelling}},
      {{"telling a refusal", E::kKick}, {{}, S::kTelling}},
      {{"telling a refusal", E::kClassEnd}, {{}, S::kTelling}},
      {{"telling a refusal", E::kProgress}, {{}, S::kTelling}},
      {{"telling a refusal", E::kPasswordAsked}, {{}, S::kTelling}},
      {{"telling a refusal", E::kRefused}, {{}, S::kTelling}},
      {{"telling a refusal", E::kEntered}, {{}, S::kTelling}},
      {{"telling a refusal", E::kStepDone}, {{}, S::kIdle}},
      {{"telling a refusal", E::kStepCancelled}, {{}, S::kIdle}},
      {{"telling a refusal", E::kStepFailed}, {{}, S::kIdle}},
      {{"telling a refusal", E::kStepGone}, {{}, S::kIdle}},
      {{"telling a refusal", E::kTimeUp}, {{}, S::kTelling}},
  };
  return cells;
}

std::vector<State> AllStates() {
  std::vector<State> all;
  for (int s = 0; s < static_cast<int>(State::kCount); ++s) all.push_back(static_cast<State>(s));
  return all;
}

std::vector<Event> AllEvents() {
  std::vector<Event> all;
  for (int e = 0; e < static_cast<int>(Event::kCount); ++e) all.push_back(static_cast<Event>(e));
  return all;
}

struct Pair {
  const Situation* situation;
  Event event;
};

class EveryEventInEveryState : public ::testing::TestWithParam<Pair> {};

TEST_P(EveryEventInEveryState, HasItsAnswer) {
  const Pair p = GetParam();
  const auto it = TheCells().find({p.situation->name, p.event});
  Windows w;
  LogInAs(2004);
  p.situation->reach(w);
  w.did.clear();
  ASSERT_EQ(EntryStateName(w.entry.Current()), std::string(EntryStateName(p.situation->state)))
      << "the state was not reached";
  Fire(w, p.event);
  ASSERT_NE(it, TheCells().end()) << "nobody wrote what " << EntryEventName(p.event) << " does while "
                                  << p.situation->name << "; it did:\n"
                                  << ::testing::PrintToString(w.did) << " ending " << EntryStateName(w.entry.Current());
  EXPECT_EQ(w.did, it->second.did);
  EXPECT_EQ(EntryStateName(w.entry.Current()), std::string(EntryStateName(it->second.end)));
  // at rest, no link waits for nothing
  if (!w.entry.Busy()) {
    EXPECT_FALSE(w.entry.PendingLink()) << "a link left waiting for nothing";
  }
}

std::vector<Pair> AllPairs() {
  std::vector<Pair> all;
  for (const Situation& s : Situations())
    for (Event e : AllEvents()) all.push_back({&s, e});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryEventInEveryState, ::testing::ValuesIn(AllPairs()),
                         [](const ::testing::TestParamInfo<Pair>& info) {
                           std::string name = info.param.situation->name;
                           name += "_";
                           name += EntryEventName(info.param.event);
                           std::string out;
                           for (char c : name)
                             if (isalnum(static_cast<unsigned char>(c)))
                               out += c;
                             else if (!out.empty() && out.back() != '_')
                               out += '_';
                           return out + "_" + std::to_string(static_cast<int>(info.param.event));
                         });

// Every state of the entry is met in a situation of the table, and the
// table writes no cell of a situation or event it does not know.
TEST(EveryEventInEveryStateTable, ReachesEveryStateAndWritesNoCellItDoesNotKnow) {
  for (State s : AllStates()) {
    bool met = false;
    for (const Situation& situation : Situations()) met = met || situation.state == s;
    EXPECT_TRUE(met) << "no situation of the table is in the state " << EntryStateName(s);
  }
  EXPECT_EQ(TheCells().size(), Situations().size() * AllEvents().size());
  for (const auto& [key, cell] : TheCells()) {
    bool known = false;
    for (const Situation& situation : Situations()) known = known || key.first == situation.name;
    EXPECT_TRUE(known) << "a cell of a situation the table does not reach: " << key.first;
  }
}

// ---- ways through several steps --------------------------------------

class ClassroomEntryWays : public ::testing::Test {
 protected:
  void SetUp() override { LogInAs(2004); }
  Windows w;
};

TEST_F(ClassroomEntryWays, ALinkDuringTheLoginWindowIsEnteredAsTheUserLoggedIn) {
  CLoggedInUser::LogOut();
  w.entry.LogIn(true);
  w.entry.LinkArrived(Link(501));
  w.End(How::kDone, {}, 2001);
  w.entry.Entered();
  EXPECT_EQ(w.did, (std::vector<std::string>{"login [logging in]", "main window shown", "visit 501 as 2001",
                                             "wait [entering]", "entered", "open"}));
  EXPECT_EQ(w.entry.Current(), State::kInClass);
}

TEST_F(ClassroomEntryWays, TheFirstLoginClosedEndsTheProgramAndDropsTheLinkGivenMeanwhile) {
  CLoggedInUser::LogOut();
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
  EXPECT_EQ(w.did, (std::vector<std::string>{"visit 502 as 2004", "wait [entering]", "password of 502",
                                             "send password door", "entered", "open",
                                             "ask leave over the classroom [asking about a link]", "raise"}));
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
                                             "password of 502", "send password door", "time-out 26000", "time-out off",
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
  EXPECT_EQ(w.entry.Current(), State::kTelling) << "the link waits until the refusal is read";
  w.End(How::kDone);
  EXPECT_EQ(w.did, (std::vector<std::string>{"visit 502 as 2004", "wait [entering]", "closed wait",
                                             "tell 用户数达到上限", "visit 501 as 2004", "wait [entering]"}));
}

TEST_F(ClassroomEntryWays, ASessionTheServiceForgotLogsInAgainOnce) {
  CUserInfo me = g_UserInfo;
  me.login_account = u"student4";
  me.password_digest = "d";
  CLoggedInUser::LogIn(me);
  w.entry.LinkArrived(Link(501));
  w.Pump();
  w.entry.Refused(kErrorSessionUnknown, u"会话无效");
  w.End(How::kDone, {}, 2004);
  w.entry.Refused(kErrorSessionUnknown, u"会话无效");
  EXPECT_EQ(w.did,
            (std::vector<std::string>{"visit 501 as 2004", "wait [entering]", "closed wait", "login again [logging in]",
                                      "visit 501 as 2004", "wait [entering]", "closed wait", "tell 会话无效"}));
}

// The user switched away from, or logged out by another user's link, leaves
// nothing behind: not a ticket the next login's pages and classrooms would
// carry, nor a balance, a picture or a session.
TEST_F(ClassroomEntryWays, ASwitchOrAnotherUsersLinkLeavesNothingOfTheUserWhoWent) {
  using test_support::UserFields;
  w.InClass(501, 2004);
  CLoggedInUser::LogIn(test_support::WholeUser(2004));
  w.entry.SwitchUser(From::kMainWindow);
  w.End(How::kDone);  // yes
  ASSERT_EQ(w.entry.Current(), State::kLoggingIn);
  EXPECT_EQ(UserFields(g_UserInfo), UserFields(CUserInfo())) << "switched";

  Windows link;
  CLoggedInUser::LogIn(test_support::WholeUser(2004));
  link.entry.LinkArrived(Link(501, 2003));
  link.Pump();
  ASSERT_EQ(link.entry.Current(), State::kLoggingIn);
  CUserInfo linked;
  linked.user_id = 2003;
  linked.web_ticket = "ticket-2003";
  EXPECT_EQ(UserFields(g_UserInfo), UserFields(linked)) << "logged out by the link";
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
// as from the lobby, once the kick's text is read: never the text over the
// classroom the link opened.
TEST_F(ClassroomEntryWays, AKickUnderTheLinkQuestionEntersTheLinkOnceItsTextIsRead) {
  w.InClass(501, 2001);
  w.entry.LinkArrived(Link(503));
  w.Pump();
  w.entry.Kicked(u"您已被请出教室");
  w.Pump();
  EXPECT_EQ(w.did, (std::vector<std::string>{"ask leave over the classroom [asking about a link]", "closed question",
                                             "close", "tell 您已被请出教室"}));
  EXPECT_EQ(w.entry.Current(), State::kTelling);
  w.End(How::kDone);
  EXPECT_EQ(w.did, (std::vector<std::string>{"ask leave over the classroom [asking about a link]", "closed question",
                                             "close", "tell 您已被请出教室", "visit 503 as 2001", "wait [entering]"}));
}

// A kick during the password step, with a link waiting: the kick's reason
// is told, and the next classroom's password box waits until it is read;
// that box names its classroom.
TEST_F(ClassroomEntryWays, AKickDuringThePasswordIsToldBeforeTheNextClassroomsPassword) {
  w.entry.LinkArrived(Link(502));
  w.Pump();
  w.entry.PasswordAsked();
  w.entry.LinkArrived(Link(503));
  w.entry.Refused(0, u"您已被请出教室");  // the kick, during the entry
  w.Pump();
  EXPECT_EQ(w.did, (std::vector<std::string>{"visit 502 as 2004", "wait [entering]", "password of 502",
                                             "closed password", "closed wait", "tell 您已被请出教室"}));
  w.End(How::kDone);
  w.entry.PasswordAsked();
  EXPECT_EQ(w.did, (std::vector<std::string>{"visit 502 as 2004", "wait [entering]", "password of 502",
                                             "closed password", "closed wait", "tell 您已被请出教室",
                                             "visit 503 as 2004", "wait [entering]", "password of 503"}));
}

// 切换用户 asked in the classroom's menu, and the class goes under the
// question (a kick): the kick's text, then the same question over the main
// window. Answered yes, the login window opens to switch.
TEST_F(ClassroomEntryWays, AKickUnderTheClassroomsSwitchQuestionAsksItAgainOverTheMainWindow) {
  w.InClass(501, 2004);
  w.entry.SwitchUser(From::kClassroom);
  w.entry.Kicked(u"您已被请出教室");
  w.Pump();
  w.End(How::kDone);  // the notice read
  w.End(How::kDone);  // yes
  EXPECT_EQ(w.did,
            (std::vector<std::string>{"ask switch over the classroom [asking to switch the user]", "closed question",
                                      "close", "tell 您已被请出教室", "ask switch [asking to switch the user]",
                                      "login to switch [logging in]"}));
  EXPECT_EQ(g_UserInfo.session_key, "");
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

// A recording the classroom's going stops is said, naming its file: with
// the reconnection's question when the connection was lost (under a step
// too, asked after it), and with the notice when the user was put out.
TEST_F(ClassroomEntryWays, ARecordingStoppedByTheClassroomsGoingIsSaid) {
  const std::u16string stopped = u"教室已关闭，录像已停止，录像保存在“/v/1.avi”。";
  const std::string said = platform::utf16_to_utf8(stopped);
  w.InClass(501, 2001);
  w.closingNotice = stopped;
  w.entry.ConnectionLost();
  EXPECT_EQ(w.did,
            (std::vector<std::string>{"close", "ask " + said + "\r\n网络异常断开，是否重连？ [asking to reconnect]"}));
  w.End(How::kDone);
  w.entry.Entered();
  w.did.clear();
  w.entry.SwitchUser(From::kMainWindow);
  w.closingNotice = stopped;
  w.entry.ConnectionLost();
  w.End(How::kCancelled);
  EXPECT_EQ(w.did, (std::vector<std::string>{"ask switch [asking to switch the user]", "close",
                                             "ask " + said + "\r\n网络异常断开，是否重连？ [asking to reconnect]"}));
  w.End(How::kDone);
  w.entry.Entered();
  w.did.clear();
  w.closingNotice = stopped;
  w.entry.Kicked(u"您已被请出教室");
  EXPECT_EQ(w.did, (std::vector<std::string>{"close", "tell 您已被请出教室\r\n" + said}));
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
  w.entry.Kicked({});        // (a kick with nothing to tell: the link is entered at once)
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
