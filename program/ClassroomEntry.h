#pragma once
// The way into a classroom as one object with one state, the way a browser's
// navigation is one request: the link waiting for the user's word, the login
// an entry needs, the wait, the password question, the questions about
// leaving the class, a line change and a lost connection. Whatever arrives
// between two steps (a link during the password question, say) is one of its
// transitions, never a flag that somebody reads later by chance.
//
// No step runs a loop of its own. Each step (the login, the wait, the
// password, a question) is an object the entry owns, with a window of its
// own that shows and returns at once; its end comes back later as an event
// from the loop (StepEnded: answered, cancelled, failed, gone with its
// owner). For the user the steps are modal (the window a step stands over
// takes no input while it is up); for the code nothing waits on a call
// stack, so an event that comes meanwhile is always handled here, in the
// state the entry is in, and never inside a step that knows nothing of it.
// An event a question cannot act on (a line change, 切换) is kept and acted
// on once it is answered. A step goes with the entry's object: destroying
// it closes its window and reports nothing.
//
// The service's time-out of an entry is the entry's: it bounds the
// service's silence, and pauses while the user is asked for the password.
//
// It drives the windows through IEntryWindows, so that its transitions run
// without them. Threads: the user-interface thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/CUserInfo.h"
#include "app/StartParam.h"
#include "classroom/CRoomSession.h"

inline constexpr char16_t kLeaveClassQuestion[] = u"您当前已经在教室中，进入新教室需退出当前教室\r\n您确定要退出吗?";
inline constexpr char16_t kSwitchUserQuestion[] = u"切换用户时将退出当前用户打开的所有窗口，\r\n您确定要切换用户吗?";
inline constexpr char16_t kReconnectQuestion[] = u"网络异常断开，是否重连？";
// The question after what the classroom said as it went, when it said
// something.
inline std::u16string ReconnectQuestion(const std::u16string& said) {
  return said.empty() ? std::u16string(kReconnectQuestion) : said + u"\r\n" + kReconnectQuestion;
}
inline constexpr char16_t kEntryLostText[] = u"网络异常断开，请重新进入教室。";
inline constexpr char16_t kRetrySuffix[] = u"\r\n是否重试？";
inline constexpr uint32_t kEnterTimeoutMs = 30000;
inline constexpr char16_t kEnterTimeoutText[] = u"进入教室失败：教室服务器在30秒内没有应答。";
// What a failure that brought no text of its own says.
inline constexpr char16_t kEnterFailedText[] = u"进入教室失败。";
// The service's answer to an entry with a session it does not know.
inline constexpr int kErrorSessionUnknown = 425;

// How a step ended.
struct StepEnd {
  enum class How {
    kDone,       // answered yes or OK, logged in, the password typed
    kCancelled,  // answered no, closed, cancelled by the user
    kFailed,     // the wait's own failure (its connection); `text` says why
    kGone,       // gone with the window it stood over, unanswered
  };
  How how = How::kDone;
  std::u16string text;  // kFailed: why; the password step's kDone: what was typed
};

// A step's window. It goes with this object, reporting nothing.
class IEntryStep {
 public:
  virtual ~IEntryStep() = default;
};

// The wait of an entry: the service's steps as they come.
class IEntryWaitStep : public IEntryStep {
 public:
  virtual void Progress(const std::u16string& text) = 0;
  // The classroom was entered: its connection stays when the wait goes.
  virtual void Entered() = 0;
};

// What the login step is for.
struct LoginStep {
  const StartParamFields* link = nullptr;  // the link whose web ticket logs its user in
  bool again = false;                      // the account the service forgot logs in once more
  bool switching = false;                  // opened to switch the user: no automatic login
};

// What the entry drives: the main window, or a test's stand-in. Every Show
// returns at once; the step's end comes to CClassroomEntry::StepEnded with
// its id, from the loop, always (a window that could not be made ends as
// failed, or as answered by whatever answered it at once).
class IEntryWindows {
 public:
  virtual ~IEntryWindows() = default;
  virtual std::unique_ptr<IEntryStep> ShowLogin(uint64_t id, const LoginStep& how) = 0;
  // Makes the visit to `entry` as `user` the current one.
  virtual CRoomSession& NewVisit(const RoomEntry& entry, const CUserInfo& user) = 0;
  // The visit made last (it stays after the leave); null before the first.
  virtual CRoomSession* Visit() const = 0;
  // The wait of the entry into `visit`: it connects to its server.
  virtual std::unique_ptr<IEntryWaitStep> ShowWait(uint64_t id, CRoomSession& visit) = 0;
  // The password of classroom `classroomId` (the box names it), over the
  // wait.
  virtual std::unique_ptr<IEntryStep> ShowPassword(uint64_t id, int32_t classroomId) = 0;
  virtual void SendPassword(const std::u16string& password) = 0;
  // Where a question is asked: over the main window, or over the classroom
  // (its box in front, if one is up) while a class goes on in it; a question
  // over the classroom goes with it.
  enum class Over { kMainWindow, kClassroom };
  // An OK/Cancel question.
  virtual std::unique_ptr<IEntryStep> Ask(uint64_t id, const std::u16string& question, Over over) = 0;
  // A notice (a refusal, a kick's text) over the main window: the entry's
  // next step waits until it is closed.
  virtual std::unique_ptr<IEntryStep> Tell(uint64_t id, const std::u16string& text) = 0;
  // The entry's time-out: `ms` from now TimeUp comes, unless stopped (0).
  virtual void SetTimeOut(uint32_t ms) = 0;
  virtual uint64_t NowMs() const = 0;
  // The classroom window of the visit entered; false when it was not made.
  virtual bool OpenClassroomWindow() = 0;
  virtual bool ClassroomOpen() const = 0;
  // Leaves the classroom: its window goes, and whatever stood over it.
  // What the classroom has to say as it goes (a recording it stopped, with
  // its file); empty when nothing.
  virtual std::u16string CloseClassroom() = 0;
  virtual void RaiseClassroom() = 0;
  // Posts the entry's request: Resume runs from the loop.
  virtual void PostResume() = 0;
  // The logged-in user changed (a login, a log-out): the name, the title.
  virtual void UserChanged() = 0;
  // The lobby's page: now, or a while after (its browser's start would take
  // the cores an entry needs).
  virtual void ShowLobby(bool later) = 0;
  // The login the program started with ended: the main window shows, or
  // the program ends.
  virtual void FirstLoginEnded(bool loggedIn) = 0;
};

class CClassroomEntry {
 public:
  enum class State {
    kIdle,
    kLoggingIn,
    kEntering,
    kWaitingForPassword,
    kInClass,
    kAskingAboutLink,
    kAskingToSwitch,
    kAskingToReconnect,
    kAskingToRetry,
    kTelling,  // a refusal or a kick's text is up: the next step waits for it
    kCount     // (not a state: how many there are)
  };
  // What the entry hears, each through its member below.
  enum class Event {
    kLink,                // LinkArrived
    kLineChange,          // LineChanged
    kConnectionLost,      // ConnectionLost
    kSwitchInMainWindow,  // SwitchUser(kMainWindow)
    kSwitchInClassroom,   // SwitchUser(kClassroom)
    kKick,                // Kicked
    kClassEnd,            // ClassEnded
    kProgress,            // ServiceStep: a step of the service's entry done
    kPasswordAsked,       // PasswordAsked
    kRefused,             // Refused: the service's answer, a wrong password, a kick during the entry
    kEntered,             // Entered: the service's last message of the entry
    kStepDone,            // StepEnded: yes, logged in, the password typed, the notice closed
    kStepCancelled,       // StepEnded: no, closed, cancelled
    kStepFailed,          // StepEnded: could not show; the wait's connection failed
    kStepGone,            // StepEnded: gone with the window it stood over
    kTimeUp,              // TimeUp
    kCount                // (not an event: how many there are)
  };
  // Where 切换 was chosen.
  enum class SwitchFrom { kMainWindow, kClassroom };

  explicit CClassroomEntry(IEntryWindows& windows) : windows_(windows) {}

  // In class is the classroom window's life: whatever closes it (the user,
  // a kick, the end of the class) leaves the entry idle.
  State Current() const;
  // Anything but idle or in class: a login, an entry or a question runs.
  bool Busy() const { return state_ != State::kIdle; }
  // The service is waited for (the entry's wait is up).
  bool Waiting() const { return state_ == State::kEntering || state_ == State::kWaitingForPassword; }
  const std::optional<StartParamFields>& PendingLink() const { return pending_; }

  // ---- events ----
  // A link that passed its checks (handed over, typed, or a guest link of
  // the lobby): the last one waits for the user's word, replacing an
  // earlier. It changes nothing of the classroom the user is in until he
  // agrees to leave it, and nothing of an entry under way.
  void LinkArrived(const StartParamFields& link);
  // The posted request: the link waiting is entered, or asked about while a
  // class goes on. Nothing while a step runs: its end posts it again.
  void Resume();
  // The login window the user asked for (not during another step), or the
  // one the program starts with (`first`); `switching`: opened by 切换,
  // without the automatic login. A link given meanwhile is entered after
  // the login, dropped if it is cancelled.
  bool LogIn(bool first = false, bool switching = false);
  // 切换: asks when somebody is logged in; OK leaves the classroom and
  // logs the user out for the login window, opened to switch.
  void SwitchUser(SwitchFrom from);
  // The network line changed: the classroom the user is in is entered again.
  void LineChanged();
  // The classroom connection closed.
  void ConnectionLost();
  // The service put the user out of the classroom: the class is left and
  // `text` told (nothing when empty), before any next step (a link waiting,
  // 切换 asked in the classroom, whose question went with it).
  void Kicked(const std::u16string& text);
  // The class ended: the classroom stays for its evaluation.
  void ClassEnded();
  // What the service says during the entry.
  void ServiceStep(const std::u16string& text);
  void PasswordAsked();
  // The service refused the entry (`code`, or 0 for a failure without one:
  // a wrong password, a kick during the entry), saying `text`.
  void Refused(int code, const std::u16string& text);
  void Entered();
  // The entry's time-out ran out.
  void TimeUp();
  // A step ended; `id` names it (a step replaced meanwhile is stale).
  void StepEnded(uint64_t id, const StepEnd& end);
  // The lobby's timer; the lobby was loaded (by whatever asked).
  void LobbyTimeUp();
  void LobbyShown() { lobbyWaits_ = false; }

  // Enters the link waiting at once, or else the classroom of the last visit
  // again; false when a step runs.
  bool EnterNow();

 private:
  // One entry, with its logins and retries.
  struct Target {
    RoomEntry where;
    std::optional<StartParamFields> link;
    std::optional<CUserInfo> own;  // a re-entry's user (the visit's)
    bool other = false;            // entered as `own`, not as the logged-in user
    int attempt = 0;
  };
  // What a login is for.
  enum class LoginFor { kUser, kFirst, kSwitch, kEntry };

  void BeginEntry(const RoomEntry& where, const StartParamFields* link, const CUserInfo* own);
  bool Reenter();
  void NextAttempt();
  void StartLogin(LoginFor why, const LoginStep& how);
  void StartWait();
  // The attempt under way ended without the classroom: a retry, a login
  // again, or the end of the entry.
  void AttemptFailed(bool cancelled, bool answered, std::u16string text);
  // The entry is over; `told`, when not empty, is told first, and the next
  // step waits for it.
  void FinishEntry(const std::u16string& told = {});
  // A notice the next step waits for.
  void Notify(const std::u16string& text);
  void Heard(Event e) const;
  void LoginEnded(const StepEnd& end);
  void QuestionEnded(const StepEnd& end);
  void PasswordEnded(const StepEnd& end);
  void WaitEnded(const StepEnd& end);
  void Ask(State asking, const std::u16string& question, IEntryWindows::Over over);
  void SwitchNow();
  // Leaves the classroom; a question over it goes with it, unanswered.
  void LeaveClassroom();
  // A link's user takes the login's place: another account's link logs the
  // present one out, so that the link's ticket logs its user in.
  void TakeLinkUser(const StartParamFields& link);
  // The step is over: what was kept meanwhile is acted on, else a link
  // that came is taken from the loop.
  void Settle();
  void PauseTimeOut();
  void RunTimeOut();

  IEntryWindows& windows_;
  State state_ = State::kIdle;
  std::optional<StartParamFields> pending_;
  std::optional<StartParamFields> asked_;  // the link the question is about
  std::optional<Target> target_;
  LoginFor loginFor_ = LoginFor::kUser;
  IEntryWindows::Over askedOver_ = IEntryWindows::Over::kMainWindow;
  std::optional<SwitchFrom> switchWanted_;  // 切换 kept for after the step
  bool lineChanged_ = false;                // a line change kept for after the question
  bool lost_ = false;                       // the class was lost under a step: asked after it
  std::u16string kickText_;                 // a kick's text, told before the next step
  std::u16string leftSaid_;                 // what the classroom said as it went, told with the next step
  bool heard_ = false;                      // the service spoke on this attempt's connection
  int refusal_ = 0;                         // the service's code when it refused this entry
  bool lobbyWaits_ = false;
  uint64_t lastId_ = 0;
  uint64_t stepId_ = 0, waitId_ = 0, passwordId_ = 0;
  std::unique_ptr<IEntryStep> step_;  // the login or a question
  std::unique_ptr<IEntryWaitStep> wait_;
  std::unique_ptr<IEntryStep> password_;
  uint32_t timeLeftMs_ = 0;
  uint64_t timeFrom_ = 0;
};

const char* EntryStateName(CClassroomEntry::State state);
const char* EntryEventName(CClassroomEntry::Event event);
