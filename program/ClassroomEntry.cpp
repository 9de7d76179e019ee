#include "program/ClassroomEntry.h"

#include <utility>

#include "app/Logging.h"
#include "platform/Text.h"
#include "program/ProgramLog.h"

const char* EntryStateName(CClassroomEntry::State state) {
  switch (state) {
    case CClassroomEntry::State::kIdle:
      return "idle";
    case CClassroomEntry::State::kLoggingIn:
      return "logging in";
    case CClassroomEntry::State::kEntering:
      return "entering";
    case CClassroomEntry::State::kWaitingForPassword:
      return "waiting for the password";
    case CClassroomEntry::State::kInClass:
      return "in class";
    case CClassroomEntry::State::kAskingAboutLink:
      return "asking about a link";
    case CClassroomEntry::State::kAskingToSwitch:
      return "asking to switch the user";
    case CClassroomEntry::State::kAskingToReconnect:
      return "asking to reconnect";
  }
  return "?";
}

CClassroomEntry::State CClassroomEntry::Current() const {
  return state_ == State::kIdle && windows_.ClassroomOpen() ? State::kInClass : state_;
}

void CClassroomEntry::LinkArrived(const StartParamFields& link) {
  if (pending_)
    LOG4CPLUS_INFO(ProgramLog(), "the link to classroom " << pending_->classroomId << " gives way to a newer one");
  pending_ = link;
  if (state_ == State::kLoggingIn)
    LOG4CPLUS_INFO(ProgramLog(), "classroom " << link.classroomId << " waits for the login window");
  else if (Busy())
    LOG4CPLUS_INFO(ProgramLog(),
                   "classroom " << link.classroomId << " waits while the entry is " << EntryStateName(state_));
  else
    windows_.PostResume();
}

void CClassroomEntry::Resume() {
  if (Busy() || !pending_) return;
  StartParamFields link = *std::exchange(pending_, std::nullopt);
  if (!windows_.ClassroomOpen()) {
    Enter(RoomEntry{link.classroomId, link.addresses}, &link, nullptr);
    return;
  }
  state_ = State::kAskingAboutLink;
  const bool yes = windows_.Ask(kLeaveClassQuestion, IEntryWindows::Over::kClassroom);
  state_ = State::kIdle;
  if (yes) {
    windows_.CloseClassroom();
    Enter(RoomEntry{link.classroomId, link.addresses}, &link, nullptr);
    return;
  }
  // Declined: the link is forgotten, and the class goes on as it was.
  const CRoomSession* visit = windows_.LastVisit();
  LOG4CPLUS_INFO(ProgramLog(), "the link to classroom " << link.classroomId << " was declined: staying in classroom "
                                                        << (visit ? visit->ClassroomId() : 0));
  AfterNo(true);
}

void CClassroomEntry::AfterNo(bool raise) {
  if (std::exchange(lost_, false)) {
    state_ = State::kAskingToReconnect;
    const bool again = windows_.Ask(kReconnectQuestion, IEntryWindows::Over::kMainWindow);
    state_ = State::kIdle;
    if (again) {
      Reenter();
      return;
    }
  } else if (raise && windows_.ClassroomOpen()) {
    windows_.RaiseClassroom();
  }
  Settle();
}

bool CClassroomEntry::LogIn() {
  if (Busy()) return false;
  const bool ok = Login(nullptr, false);
  if (ok && pending_)
    LOG4CPLUS_INFO(ProgramLog(),
                   "logged in: entering classroom " << pending_->classroomId << " of the link given meanwhile");
  if (lost_)
    AfterNo(false);  // the class was lost under the login window
  else
    Settle();
  return ok;
}

bool CClassroomEntry::Login(const StartParamFields* link, bool again) {
  const State before = std::exchange(state_, State::kLoggingIn);
  const bool ok = windows_.LogIn(link, again);
  state_ = before;
  if (!ok) {
    // a link given while the login window was open goes with it
    if (pending_) LOG4CPLUS_INFO(ProgramLog(), "the login was cancelled: the link given meanwhile is dropped");
    pending_.reset();
    return false;
  }
  windows_.UserChanged();
  // A login on the way into a classroom leaves the lobby's page until the
  // classroom is up: the page is behind it then.
  lobbyWaits_ = before != State::kIdle || pending_;
  windows_.ShowLobby(lobbyWaits_);
  return true;
}

void CClassroomEntry::SwitchUser() {
  if (Busy()) return;
  if (!g_UserInfo.session_key.empty()) {
    state_ = State::kAskingToSwitch;
    const bool yes = windows_.Ask(kSwitchUserQuestion, IEntryWindows::Over::kMainWindow);
    state_ = State::kIdle;
    if (!yes) {
      AfterNo(false);
      return;
    }
  }
  lost_ = false;
  if (windows_.ClassroomOpen()) LOG4CPLUS_INFO(ProgramLog(), "switching the user: leaving the classroom");
  windows_.CloseClassroom();
  g_UserInfo.user_id = 0;
  g_UserInfo.user_name.clear();
  g_UserInfo.login_account.clear();
  g_UserInfo.password_digest.clear();
  g_UserInfo.session_key.clear();
  windows_.UserChanged();
  Login(nullptr, false);
  Settle();
}

void CClassroomEntry::LineChanged() {
  if (Busy()) {
    LOG4CPLUS_INFO(ProgramLog(), "the line changed while the entry is " << EntryStateName(state_)
                                                                        << ": the next connection takes it");
    return;
  }
  if (!windows_.ClassroomOpen()) return;
  LOG4CPLUS_INFO(ProgramLog(), "the line changed: entering the classroom again");
  windows_.CloseClassroom();
  Reenter();
}

void CClassroomEntry::ConnectionLost() {
  if (state_ == State::kEntering || state_ == State::kWaitingForPassword) {
    // A classroom that refuses the entry (a guest in a paid class, say)
    // says why and then closes the connection: its reason, already given
    // to the wait, is the only message.
    windows_.CancelWait(kEntryLostText);
    return;
  }
  if (!windows_.ClassroomOpen()) return;
  LOG4CPLUS_WARN(ProgramLog(), "the classroom connection was lost");
  windows_.CloseClassroom();
  // Under a question the reconnection is asked after it, unless its answer
  // leaves the class anyway.
  lost_ = true;
  if (!Busy()) AfterNo(false);
}

void CClassroomEntry::StepDone() {
  if (state_ == State::kWaitingForPassword) state_ = State::kEntering;
}

void CClassroomEntry::PasswordAsked() {
  if (state_ == State::kEntering) state_ = State::kWaitingForPassword;
}

void CClassroomEntry::Refused(int code) {
  refusal_ = code;
  answered_ = true;
}

void CClassroomEntry::LobbyTimeUp() {
  // an entry under way shows it as it ends
  if (!Busy() && lobbyWaits_) windows_.ShowLobby(false);
}

bool CClassroomEntry::EnterNow() {
  if (Busy()) return false;
  if (pending_) {
    StartParamFields link = *std::exchange(pending_, std::nullopt);
    return Enter(RoomEntry{link.classroomId, link.addresses}, &link, nullptr);
  }
  return Reenter();
}

bool CClassroomEntry::Reenter() {
  const CRoomSession* visit = windows_.LastVisit();
  if (!visit) {
    LOG4CPLUS_WARN(ProgramLog(), "no classroom to enter");
    Settle();
    return false;
  }
  // copied: the entry replaces the visit
  const RoomEntry where = visit->Entry();
  const CUserInfo own = visit->User();
  return Enter(where, nullptr, &own);
}

void CClassroomEntry::TakeLinkUser(const StartParamFields& link) {
  if (!link.hasUser) return;  // a guest link enters as whoever is logged in
  if (!g_UserInfo.session_key.empty() && g_UserInfo.user_id != link.userId) {
    LOG4CPLUS_INFO(ProgramLog(),
                   "the link is user " << link.userId << "'s: user " << g_UserInfo.user_id << " logs out");
    g_UserInfo.session_key.clear();
    g_UserInfo.user_name.clear();
    g_UserInfo.login_account.clear();
    g_UserInfo.password_digest.clear();
    windows_.UserChanged();
  }
  g_UserInfo.web_ticket = link.webTicket;
}

bool CClassroomEntry::Enter(const RoomEntry& where, const StartParamFields* link, const CUserInfo* own) {
  if (Busy()) return false;
  state_ = State::kEntering;
  if (link) TakeLinkUser(*link);
  // A re-entry is the visit's own user's. Another account logged in
  // meanwhile does not take it over: its visit goes on with its own login.
  bool other = own && own->user_id != g_UserInfo.user_id;
  if (other)
    LOG4CPLUS_INFO(ProgramLog(), "classroom " << where.classroomId << " is entered again as its user " << own->user_id
                                              << ", not as user " << g_UserInfo.user_id);
  bool result = true;
  for (int attempt = 0;; ++attempt) {
    if (!other && g_UserInfo.session_key.empty()) {
      if (!Login(attempt == 0 ? link : nullptr, attempt > 0)) {
        result = false;
        break;
      }
    }
    // Each entry is a visit of its own: a failed one leaves nothing behind
    // for the next.
    CRoomSession& visit = windows_.NewVisit(where, other ? *own : g_UserInfo);
    refusal_ = 0;
    answered_ = false;
    state_ = State::kEntering;
    const EntryWaitEnd end = windows_.Wait(visit);
    state_ = State::kEntering;
    if (end.entered) {
      windows_.OpenClassroomWindow();
      break;
    }
    if (refusal_ == kErrorSessionUnknown && attempt == 0 && !other) {
      // The service restarted, or ended the session: the session key is
      // worth nothing now, a new login gets one.
      LOG4CPLUS_INFO(ProgramLog(), "the classroom service does not know the session: logging in again");
      g_UserInfo.session_key.clear();
      windows_.UserChanged();
      continue;
    }
    if (end.text.empty()) break;  // the user cancelled
    LOG4CPLUS_WARN(ProgramLog(),
                   "entering classroom " << where.classroomId << " failed: " << platform::utf16_to_utf8(end.text));
    // A refusal is the service's answer and stands. A network that did not
    // carry the entry may carry the next one: the same classroom is
    // offered again at once, where the lobby would ask for its link.
    if (answered_) {
      windows_.Tell(end.text);
      break;
    }
    if (!windows_.Ask(end.text + u"\r\n是否重试？", IEntryWindows::Over::kMainWindow)) break;
    LOG4CPLUS_INFO(ProgramLog(), "entering classroom " << where.classroomId << " again");
  }
  state_ = State::kIdle;
  windows_.UserChanged();
  if (lobbyWaits_) windows_.ShowLobby(windows_.ClassroomOpen());  // counted from the classroom's window
  Settle();
  return result;
}

void CClassroomEntry::Settle() {
  state_ = State::kIdle;
  if (pending_) windows_.PostResume();
}
