#pragma once
// The way into a classroom as one object with one state, the way a browser's
// navigation is one request: the link waiting for the user's word, the login
// an entry needs, the wait, the password question, the questions about
// leaving the class, a line change and a lost connection. Whatever arrives
// between two steps (a link during the password question, say) is one of its
// transitions, never a flag that somebody reads later by chance.
//
// The login, the wait and the questions are modal: an event can come from
// the loop inside one of them. Such an event changes the state or the link
// waiting, and what it asks for is done once the step is over, from the loop
// (PostResume), never nested in the step.
//
// It drives the windows through IEntryWindows, so that its transitions run
// without them. Threads: the user-interface thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "app/CUserInfo.h"
#include "app/StartParam.h"
#include "classroom/CRoomSession.h"

// How the wait of an entry ended.
struct EntryWaitEnd {
  bool entered = false;
  std::u16string text;  // why it failed; empty when the user cancelled it
};

inline constexpr char16_t kLeaveClassQuestion[] = u"您当前已经在教室中，进入新教室需退出当前教室\r\n您确定要退出吗?";
inline constexpr char16_t kSwitchUserQuestion[] = u"切换用户时将退出当前用户打开的所有窗口，\r\n您确定要切换用户吗?";
inline constexpr char16_t kReconnectQuestion[] = u"网络异常断开，是否重连？";
inline constexpr char16_t kEntryLostText[] = u"网络异常断开，请重新进入教室。";
// The service's answer to an entry with a session it does not know.
inline constexpr int kErrorSessionUnknown = 425;

// What the entry drives: the main window, or a test's stand-in.
class IEntryWindows {
 public:
  virtual ~IEntryWindows() = default;
  // The login window, modal. `link`: the link whose web ticket logs its user
  // in; `again`: the account the service forgot logs in once more (with its
  // password when it logged in by one). True once somebody is logged in.
  virtual bool LogIn(const StartParamFields* link, bool again) = 0;
  // Makes the visit to `entry` as `user` the current one.
  virtual CRoomSession& NewVisit(const RoomEntry& entry, const CUserInfo& user) = 0;
  // The visit made last (it stays after the leave); null before the first.
  virtual CRoomSession* LastVisit() const = 0;
  // The wait of the entry into `visit`, modal, bounded by its time-out.
  virtual EntryWaitEnd Wait(CRoomSession& visit) = 0;
  // Ends the wait running as cancelled; `text` is its reason unless it has
  // one already.
  virtual void CancelWait(const std::u16string& text) = 0;
  // The classroom window of the visit entered; false when it was not made.
  virtual bool OpenClassroomWindow() = 0;
  virtual bool ClassroomOpen() const = 0;
  // Leaves the classroom: its window goes.
  virtual void CloseClassroom() = 0;
  virtual void RaiseClassroom() = 0;
  // Where a question is asked: over the main window, or over the classroom
  // (its box in front, if one is up) while a class goes on in it.
  enum class Over { kMainWindow, kClassroom };
  // An OK/Cancel question, modal over `over`: true for OK.
  virtual bool Ask(const std::u16string& question, Over over) = 0;
  virtual void Tell(const std::u16string& text) = 0;
  // Posts the entry's request: Resume runs from the loop.
  virtual void PostResume() = 0;
  // The logged-in user changed (a login, a log-out): the name, the title.
  virtual void UserChanged() = 0;
  // The lobby's page: now, or a while after (its browser's start would take
  // the cores an entry needs).
  virtual void ShowLobby(bool later) = 0;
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
  };

  explicit CClassroomEntry(IEntryWindows& windows) : windows_(windows) {}

  // In class is the classroom window's life: whatever closes it (the user,
  // a kick, the end of the class) leaves the entry idle.
  State Current() const;
  // Anything but idle or in class: a login, an entry or a question runs.
  bool Busy() const { return state_ != State::kIdle; }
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
  // The login window the user asked for (not during another step). A link
  // given meanwhile is entered after the login, dropped if it is cancelled.
  bool LogIn();
  // 切换: asks when somebody is logged in; OK leaves the classroom and
  // logs the user out for the login window.
  void SwitchUser();
  // The network line changed: the classroom the user is in is entered again.
  void LineChanged();
  // The classroom connection closed.
  void ConnectionLost();
  // What the service says during the entry.
  void StepDone();
  void PasswordAsked();
  void Refused(int code);
  void Answered() { answered_ = true; }
  // The lobby's timer; the lobby was loaded (by whatever asked).
  void LobbyTimeUp();
  void LobbyShown() { lobbyWaits_ = false; }

  // Enters the link waiting at once, or else the classroom of the last visit
  // again; false when a step runs or the login it needed failed.
  bool EnterNow();

 private:
  // One entry with its logins and retries; `own`: a re-entry's user (the
  // visit's), null for the logged-in user.
  bool Enter(const RoomEntry& where, const StartParamFields* link, const CUserInfo* own);
  bool Reenter();
  bool Login(const StartParamFields* link, bool again);
  // A link's user takes the login's place: another account's link logs the
  // present one out, so that the link's ticket logs its user in.
  void TakeLinkUser(const StartParamFields& link);
  // The step is over: a link that came meanwhile is taken from the loop.
  void Settle();
  // After a no: a connection lost under the question is asked about now;
  // else the classroom comes to the front again when `raise`.
  void AfterNo(bool raise);

  IEntryWindows& windows_;
  State state_ = State::kIdle;
  std::optional<StartParamFields> pending_;
  int refusal_ = 0;        // the service's code when it refused this entry
  bool answered_ = false;  // the service itself said why this entry failed
  bool lost_ = false;      // the connection was lost under a question
  bool lobbyWaits_ = false;
};

const char* EntryStateName(CClassroomEntry::State state);
