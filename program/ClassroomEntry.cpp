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
    case CClassroomEntry::State::kAskingToRetry:
      return "asking to try again";
    case CClassroomEntry::State::kTelling:
      return "telling";
    case CClassroomEntry::State::kCount:
      break;
  }
  return "?";
}

const char* EntryEventName(CClassroomEntry::Event event) {
  using E = CClassroomEntry::Event;
  switch (event) {
    case E::kLink:
      return "a link";
    case E::kLineChange:
      return "a line change";
    case E::kConnectionLost:
      return "the connection lost";
    case E::kSwitchInMainWindow:
      return "切换 in the main window";
    case E::kSwitchInClassroom:
      return "切换 in the classroom's menu";
    case E::kKick:
      return "a kick";
    case E::kClassEnd:
      return "the class's end";
    case E::kProgress:
      return "a step of the service";
    case E::kPasswordAsked:
      return "the password asked";
    case E::kRefused:
      return "a refusal";
    case E::kEntered:
      return "entered";
    case E::kStepDone:
      return "a step done";
    case E::kStepCancelled:
      return "a step cancelled";
    case E::kStepFailed:
      return "a step failed";
    case E::kStepGone:
      return "a step gone with its window";
    case E::kTimeUp:
      return "the time-out";
    case E::kCount:
      break;
  }
  return "?";
}

namespace {

bool Asking(CClassroomEntry::State s) {
  using State = CClassroomEntry::State;
  return s == State::kAskingAboutLink || s == State::kAskingToSwitch || s == State::kAskingToReconnect ||
         s == State::kAskingToRetry;
}

}  // namespace

CClassroomEntry::State CClassroomEntry::Current() const {
  return state_ == State::kIdle && windows_.ClassroomOpen() ? State::kInClass : state_;
}

void CClassroomEntry::Heard(Event e) const {
  LOG4CPLUS_DEBUG(ProgramLog(), "entry: " << EntryEventName(e) << " while " << EntryStateName(Current()));
}

void CClassroomEntry::LinkArrived(const StartParamFields& link) {
  Heard(Event::kLink);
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
    BeginEntry(RoomEntry{link.classroomId, link.addresses}, &link, nullptr);
    return;
  }
  asked_ = link;
  Ask(State::kAskingAboutLink, kLeaveClassQuestion, IEntryWindows::Over::kClassroom);
}

void CClassroomEntry::Ask(State asking, const std::u16string& question, IEntryWindows::Over over) {
  state_ = asking;
  askedOver_ = over;
  stepId_ = ++lastId_;
  step_ = windows_.Ask(stepId_, question, over);
}

bool CClassroomEntry::LogIn(bool first, bool switching) {
  if (Busy()) return false;
  StartLogin(first ? LoginFor::kFirst : LoginFor::kUser, LoginStep{nullptr, false, switching});
  return true;
}

void CClassroomEntry::StartLogin(LoginFor why, const LoginStep& how) {
  loginFor_ = why;
  state_ = State::kLoggingIn;
  stepId_ = ++lastId_;
  step_ = windows_.ShowLogin(stepId_, how);
}

void CClassroomEntry::LoginEnded(const StepEnd& end) {
  const LoginFor why = loginFor_;
  state_ = State::kIdle;
  if (end.how != StepEnd::How::kDone) {
    // a link given while the login window was open goes with it
    if (pending_) LOG4CPLUS_INFO(ProgramLog(), "the login was cancelled: the link given meanwhile is dropped");
    pending_.reset();
    if (why == LoginFor::kEntry) {
      FinishEntry();
    } else if (why == LoginFor::kFirst) {
      windows_.FirstLoginEnded(false);
    } else {
      Settle();
    }
    return;
  }
  windows_.UserChanged();
  // A login on the way into a classroom leaves the lobby's page until the
  // classroom is up: the page is behind it then.
  lobbyWaits_ = why == LoginFor::kEntry || pending_.has_value();
  windows_.ShowLobby(lobbyWaits_);
  if (why == LoginFor::kFirst) windows_.FirstLoginEnded(true);
  if (why == LoginFor::kEntry) {
    StartWait();
    return;
  }
  if (pending_)
    LOG4CPLUS_INFO(ProgramLog(),
                   "logged in: entering classroom " << pending_->classroomId << " of the link given meanwhile");
  Settle();
}

void CClassroomEntry::SwitchUser(SwitchFrom from) {
  Heard(from == SwitchFrom::kClassroom ? Event::kSwitchInClassroom : Event::kSwitchInMainWindow);
  switch (state_) {
    case State::kIdle:
      break;
    case State::kLoggingIn:
      LOG4CPLUS_INFO(ProgramLog(), "切换 while the login window is up: nothing more to do");
      return;
    case State::kAskingToSwitch:
      LOG4CPLUS_INFO(ProgramLog(), "切换 while it is asked about already");
      return;
    default:
      switchWanted_ = from;
      LOG4CPLUS_INFO(ProgramLog(), "切换 waits while the entry is " << EntryStateName(state_));
      return;
  }
  if (g_UserInfo.session_key.empty()) {
    SwitchNow();
    return;
  }
  const bool overClass = from == SwitchFrom::kClassroom && windows_.ClassroomOpen();
  Ask(State::kAskingToSwitch, kSwitchUserQuestion,
      overClass ? IEntryWindows::Over::kClassroom : IEntryWindows::Over::kMainWindow);
}

void CClassroomEntry::SwitchNow() {
  lost_ = false;
  lineChanged_ = false;
  if (windows_.ClassroomOpen()) LOG4CPLUS_INFO(ProgramLog(), "switching the user: leaving the classroom");
  LeaveClassroom();
  CLoggedInUser::LogOut();
  windows_.UserChanged();
  StartLogin(LoginFor::kSwitch, LoginStep{nullptr, false, true});
}

void CClassroomEntry::LineChanged() {
  Heard(Event::kLineChange);
  const bool open = windows_.ClassroomOpen();
  if (state_ == State::kIdle) {
    if (!open) {
      LOG4CPLUS_INFO(ProgramLog(), "the line changed: the next entry takes it");
      return;
    }
    LOG4CPLUS_INFO(ProgramLog(), "the line changed: entering the classroom again");
    LeaveClassroom();
    Reenter();
    return;
  }
  if (open && (state_ == State::kAskingAboutLink || state_ == State::kAskingToSwitch)) {
    LOG4CPLUS_INFO(ProgramLog(), "the line changed while " << EntryStateName(state_) << ": kept for after the answer");
    lineChanged_ = true;
    return;
  }
  LOG4CPLUS_INFO(ProgramLog(),
                 "the line changed while the entry is " << EntryStateName(state_) << ": the next connection takes it");
}

void CClassroomEntry::ConnectionLost() {
  Heard(Event::kConnectionLost);
  if (Waiting()) {
    // A classroom that refuses the entry (a guest in a paid class, say)
    // says why and then closes the connection: its reason has ended the
    // entry already, and this finds no wait. A close before the service
    // spoke on this attempt is the last classroom's (a kick, a drop, whose
    // close comes after the entry it let in began), or of a connection
    // that never answered: the time-out says that.
    if (!heard_) {
      LOG4CPLUS_INFO(ProgramLog(),
                     "a classroom connection closed before this entry's classroom spoke: not this entry's");
      return;
    }
    AttemptFailed(false, false, kEntryLostText);
    return;
  }
  if (!windows_.ClassroomOpen()) return;
  LOG4CPLUS_WARN(ProgramLog(), "the classroom connection was lost");
  // What the classroom said as it went comes with the question, in one box.
  if (state_ == State::kIdle) {
    LeaveClassroom();
    Ask(State::kAskingToReconnect, ReconnectQuestion(std::exchange(leftSaid_, {})), IEntryWindows::Over::kMainWindow);
    return;
  }
  // Under a step the reconnection is asked after it, unless its answer
  // leaves the class anyway; a question over the classroom goes with it.
  lost_ = true;
  LeaveClassroom();
}

void CClassroomEntry::Kicked(const std::u16string& text) {
  Heard(Event::kKick);
  if (!windows_.ClassroomOpen()) return;
  LOG4CPLUS_INFO(ProgramLog(), "put out of the classroom while " << EntryStateName(Current()));
  // told before whatever comes next: a question over the classroom goes
  // with it, and what it was about waits for the notice
  kickText_ = text;
  const bool idle = state_ == State::kIdle;
  LeaveClassroom();
  if (idle && state_ == State::kIdle) Settle();
}

void CClassroomEntry::ClassEnded() {
  Heard(Event::kClassEnd);
  LOG4CPLUS_INFO(ProgramLog(),
                 "the class ended while " << EntryStateName(Current()) << ": nothing of the entry changes");
}

void CClassroomEntry::LeaveClassroom() {
  // a question over the classroom goes with it, unanswered
  const bool goes = step_ && Asking(state_) && askedOver_ == IEntryWindows::Over::kClassroom;
  if (goes) step_.reset();
  // A recording that the classroom's going stops is said, with its file:
  // the user would find the record switch off in the classroom entered
  // again, and the rest of the lesson not recorded, without knowing.
  const std::u16string said = windows_.CloseClassroom();
  if (!said.empty()) leftSaid_ = leftSaid_.empty() ? said : leftSaid_ + u"\r\n" + said;
  if (goes) QuestionEnded(StepEnd{StepEnd::How::kGone, {}});
}

void CClassroomEntry::ServiceStep(const std::u16string& text) {
  Heard(Event::kProgress);
  LOG4CPLUS_INFO(ProgramLog(), "entering the classroom: " << platform::utf16_to_utf8(text));
  if (!Waiting()) return;
  heard_ = true;
  if (wait_) wait_->Progress(text);
}

void CClassroomEntry::PasswordAsked() {
  Heard(Event::kPasswordAsked);
  if (state_ != State::kEntering) return;
  heard_ = true;
  // the user's typing is not the service's silence
  PauseTimeOut();
  state_ = State::kWaitingForPassword;
  passwordId_ = ++lastId_;
  password_ = windows_.ShowPassword(passwordId_, target_ ? target_->where.classroomId : 0);
}

void CClassroomEntry::Refused(int code, const std::u16string& text) {
  Heard(Event::kRefused);
  if (!Waiting()) return;
  refusal_ = code;
  AttemptFailed(false, true, text);
}

void CClassroomEntry::Entered() {
  Heard(Event::kEntered);
  if (!Waiting()) return;
  windows_.SetTimeOut(0);
  password_.reset();
  if (wait_) wait_->Entered();
  wait_.reset();
  windows_.OpenClassroomWindow();
  FinishEntry();
}

void CClassroomEntry::TimeUp() {
  Heard(Event::kTimeUp);
  if (state_ != State::kEntering) return;  // paused meanwhile, or over
  LOG4CPLUS_WARN(ProgramLog(), "the classroom did not answer within " << kEnterTimeoutMs / 1000 << " s");
  AttemptFailed(false, false, kEnterTimeoutText);
}

void CClassroomEntry::PauseTimeOut() {
  const uint64_t spent = windows_.NowMs() - timeFrom_;
  timeLeftMs_ = spent >= timeLeftMs_ ? 0 : timeLeftMs_ - static_cast<uint32_t>(spent);
  windows_.SetTimeOut(0);
}

void CClassroomEntry::RunTimeOut() {
  timeFrom_ = windows_.NowMs();
  windows_.SetTimeOut(timeLeftMs_ > 0 ? timeLeftMs_ : 1);
}

void CClassroomEntry::StepEnded(uint64_t id, const StepEnd& end) {
  Heard(end.how == StepEnd::How::kDone        ? Event::kStepDone
        : end.how == StepEnd::How::kCancelled ? Event::kStepCancelled
        : end.how == StepEnd::How::kFailed    ? Event::kStepFailed
                                              : Event::kStepGone);
  if (id != 0 && id == waitId_ && wait_) {
    wait_.reset();
    WaitEnded(end);
  } else if (id != 0 && id == passwordId_ && password_) {
    password_.reset();
    PasswordEnded(end);
  } else if (id != 0 && id == stepId_ && step_) {
    step_.reset();
    if (state_ == State::kLoggingIn) {
      LoginEnded(end);
    } else if (state_ == State::kTelling) {
      // what waited for the notice goes on
      Settle();
    } else {
      QuestionEnded(end);
    }
  }
  // else: a step the entry closed or replaced meanwhile
}

void CClassroomEntry::WaitEnded(const StepEnd& end) {
  if (!Waiting()) return;
  if (end.how == StepEnd::How::kFailed) {
    AttemptFailed(false, false, end.text);
    return;
  }
  if (end.how == StepEnd::How::kGone) LOG4CPLUS_INFO(ProgramLog(), "the entry's wait went with its window");
  AttemptFailed(true, false, {});
}

void CClassroomEntry::PasswordEnded(const StepEnd& end) {
  if (state_ != State::kWaitingForPassword) return;
  if (end.how == StepEnd::How::kDone) {
    windows_.SendPassword(end.text);
    state_ = State::kEntering;
    RunTimeOut();
    return;
  }
  LOG4CPLUS_INFO(ProgramLog(), "the classroom's password was not given");
  AttemptFailed(true, false, {});
}

void CClassroomEntry::QuestionEnded(const StepEnd& end) {
  const bool yes = end.how == StepEnd::How::kDone;
  const State asked = state_;
  state_ = State::kIdle;
  switch (asked) {
    case State::kAskingAboutLink: {
      if (!asked_) break;
      StartParamFields link = *std::exchange(asked_, std::nullopt);
      const CRoomSession* visit = windows_.Visit();
      const int32_t staying = visit ? visit->ClassroomId() : 0;
      if (!yes && windows_.ClassroomOpen()) {
        // Declined: the link is forgotten, and the class goes on as it was.
        LOG4CPLUS_INFO(ProgramLog(), "the link to classroom " << link.classroomId
                                                              << " was declined: staying in classroom " << staying);
        windows_.RaiseClassroom();
        Settle();
        return;
      }
      if (!yes) {
        // The question went with its classroom (a kick, a lost connection,
        // the class left): no answer, and no class to stay in. The link is
        // taken as from the lobby, once what the class's end tells is read.
        LOG4CPLUS_INFO(ProgramLog(), "the question about classroom " << link.classroomId << " went with classroom "
                                                                     << staying
                                                                     << ": the link is taken as from the lobby");
        if (!kickText_.empty()) {
          if (!pending_) pending_ = link;
          Settle();
          return;
        }
      }
      LeaveClassroom();
      BeginEntry(RoomEntry{link.classroomId, link.addresses}, &link, nullptr);
      return;
    }
    case State::kAskingToSwitch:
      if (yes) {
        switchWanted_.reset();
        SwitchNow();
        return;
      }
      if (end.how == StepEnd::How::kGone && askedOver_ == IEntryWindows::Over::kClassroom) {
        // asked in the classroom, which went (a kick, a lost connection):
        // the user still wants to switch, and is asked over the main window
        LOG4CPLUS_INFO(ProgramLog(), "切换 asked in a classroom that went: asked again over the main window");
        switchWanted_ = SwitchFrom::kMainWindow;
      }
      break;
    case State::kAskingToReconnect:
      if (yes) {
        Reenter();
        return;
      }
      break;
    case State::kAskingToRetry:
      if (yes && target_) {
        LOG4CPLUS_INFO(ProgramLog(), "entering classroom " << target_->where.classroomId << " again");
        ++target_->attempt;
        NextAttempt();
        return;
      }
      FinishEntry();
      return;
    default:
      break;
  }
  Settle();
}

bool CClassroomEntry::EnterNow() {
  if (Busy()) return false;
  if (pending_) {
    StartParamFields link = *std::exchange(pending_, std::nullopt);
    BeginEntry(RoomEntry{link.classroomId, link.addresses}, &link, nullptr);
    return true;
  }
  return Reenter();
}

bool CClassroomEntry::Reenter() {
  const CRoomSession* visit = windows_.Visit();
  if (!visit) {
    LOG4CPLUS_WARN(ProgramLog(), "no classroom to enter");
    Settle();
    return false;
  }
  // copied: the entry replaces the visit
  const RoomEntry where = visit->Entry();
  const CUserInfo own = visit->User();
  BeginEntry(where, nullptr, &own);
  return true;
}

void CClassroomEntry::TakeLinkUser(const StartParamFields& link) {
  if (!link.hasUser) return;  // a guest link enters as whoever is logged in
  const int32_t before = g_UserInfo.user_id;
  if (CLoggedInUser::TakeLinkTicket(link.userId, link.webTicket)) {
    LOG4CPLUS_INFO(ProgramLog(), "the link is user " << link.userId << "'s: user " << before << " logs out");
    windows_.UserChanged();
  }
}

void CClassroomEntry::BeginEntry(const RoomEntry& where, const StartParamFields* link, const CUserInfo* own) {
  // what was kept for the class left is moot: this entry takes the new line
  lost_ = false;
  lineChanged_ = false;
  Target t;
  t.where = where;
  if (link) t.link = *link;
  if (own) t.own = *own;
  if (link) TakeLinkUser(*link);
  // A re-entry is the visit's own user's. Another account logged in
  // meanwhile does not take it over: its visit goes on with its own login.
  t.other = own && own->user_id != g_UserInfo.user_id;
  if (t.other)
    LOG4CPLUS_INFO(ProgramLog(), "classroom " << where.classroomId << " is entered again as its user " << own->user_id
                                              << ", not as user " << g_UserInfo.user_id);
  target_ = std::move(t);
  state_ = State::kEntering;
  NextAttempt();
}

void CClassroomEntry::NextAttempt() {
  const Target& t = *target_;
  if (!t.other && g_UserInfo.session_key.empty()) {
    StartLogin(LoginFor::kEntry, LoginStep{t.attempt == 0 && t.link ? &*t.link : nullptr, t.attempt > 0, false});
    return;
  }
  StartWait();
}

void CClassroomEntry::StartWait() {
  const Target& t = *target_;
  // Each entry is a visit of its own: a failed one leaves nothing behind
  // for the next.
  CRoomSession& visit = windows_.NewVisit(t.where, t.other ? *t.own : g_UserInfo);
  refusal_ = 0;
  heard_ = false;
  state_ = State::kEntering;
  timeLeftMs_ = kEnterTimeoutMs;
  RunTimeOut();
  waitId_ = ++lastId_;
  wait_ = windows_.ShowWait(waitId_, visit);
}

void CClassroomEntry::AttemptFailed(bool cancelled, bool answered, std::u16string text) {
  windows_.SetTimeOut(0);
  password_.reset();
  wait_.reset();  // its connection goes with it
  state_ = State::kEntering;
  Target& t = *target_;
  if (refusal_ == kErrorSessionUnknown && t.attempt == 0 && !t.other) {
    // The service restarted, or ended the session: the session key is
    // worth nothing now, a new login gets one.
    LOG4CPLUS_INFO(ProgramLog(), "the classroom service does not know the session: logging in again");
    CLoggedInUser::SessionLost();
    windows_.UserChanged();
    ++t.attempt;
    NextAttempt();
    return;
  }
  if (cancelled) {
    LOG4CPLUS_INFO(ProgramLog(), "the entry into classroom " << t.where.classroomId << " was cancelled");
    FinishEntry();
    return;
  }
  if (text.empty()) text = kEnterFailedText;
  LOG4CPLUS_WARN(ProgramLog(),
                 "entering classroom " << t.where.classroomId << " failed: " << platform::utf16_to_utf8(text));
  // A refusal is the service's answer and stands. A network that did not
  // carry the entry may carry the next one: the same classroom is offered
  // again at once, where the lobby would ask for its link.
  if (answered) {
    FinishEntry(text);
    return;
  }
  Ask(State::kAskingToRetry, text + kRetrySuffix, IEntryWindows::Over::kMainWindow);
}

void CClassroomEntry::FinishEntry(const std::u16string& told) {
  target_.reset();
  state_ = State::kIdle;
  windows_.UserChanged();
  if (lobbyWaits_) windows_.ShowLobby(windows_.ClassroomOpen());  // counted from the classroom's window
  if (!told.empty()) {
    Notify(told);
    return;
  }
  Settle();
}

void CClassroomEntry::Notify(const std::u16string& text) {
  state_ = State::kTelling;
  stepId_ = ++lastId_;
  step_ = windows_.Tell(stepId_, text);
}

void CClassroomEntry::Settle() {
  state_ = State::kIdle;
  if (!kickText_.empty()) {
    const std::u16string said = std::exchange(leftSaid_, {});
    Notify(said.empty() ? std::exchange(kickText_, {}) : std::exchange(kickText_, {}) + u"\r\n" + said);
    return;
  }
  if (std::exchange(lost_, false) && !windows_.ClassroomOpen()) {
    Ask(State::kAskingToReconnect, ReconnectQuestion(std::exchange(leftSaid_, {})), IEntryWindows::Over::kMainWindow);
    return;
  }
  if (!leftSaid_.empty()) {
    Notify(std::exchange(leftSaid_, {}));
    return;
  }
  if (switchWanted_) {
    const SwitchFrom from = *std::exchange(switchWanted_, std::nullopt);
    LOG4CPLUS_INFO(ProgramLog(), "切换 chosen meanwhile is taken now");
    SwitchUser(from);
    return;
  }
  if (std::exchange(lineChanged_, false) && windows_.ClassroomOpen()) {
    LOG4CPLUS_INFO(ProgramLog(), "the line changed meanwhile: entering the classroom again");
    LeaveClassroom();
    Reenter();
    return;
  }
  if (pending_) windows_.PostResume();
}

void CClassroomEntry::LobbyTimeUp() {
  // an entry under way shows it as it ends
  if (!Busy() && lobbyWaits_) windows_.ShowLobby(false);
}
