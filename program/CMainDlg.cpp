#include "program/CMainDlg.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <list>
#include <map>

#include "app/CDeviceSetting.h"
#include "app/CIspManage.h"
#include "app/InstanceWindow.h"
#include "app/CSoftConfig.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "app/ShellHelpers.h"
#include "app/StartParam.h"
#include "classroom/ClassDialogs.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDocumentsPanel.h"
#include "classroom/CStatusPanel.h"
#include "media/MediaDevices.h"
#include "module/DocumentManager/CDocumentManager.h"
#include "program/CDlgInput.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "program/ProgramLog.h"
#include "protocol/message_catalogue.h"
#include "platform/Text.h"
#include "platform/appdata.h"
#include "platform/msg/WindowMessage.h"
#include "platform/widgets/Tooltip.h"
#include "dialogs/CMenuWindow.h"
#include "program/CDlgLogin.h"
#include "program/CDlgWait.h"
#include "platform/Clock.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "app/skin/SkinGlobals.h"
#include "app/skin/ToolTips.h"
#include "app/Logging.h"
#include "program/Program.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"

using DocumentManager::CDocumentManager;

namespace {
// The main window while its window exists, for BoxOwnerNow.
CMainDlg* g_mainDlg = nullptr;
}  // namespace

HWND BoxOwnerNow() {
  if (!g_mainDlg || !g_mainDlg->m_hWnd) return nullptr;
  return platform::BoxOwnerFor(g_mainDlg->BoxWindow());
}

CMainDlg::CMainDlg() : CSkinDialog(u"DlgMain") {}

CMainDlg::~CMainDlg() {
  // its own teardown (tray, network manager, instance channel) runs while the
  // object is still whole
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

void CMainDlg::OnBeforeAttach() {
  g_hMainWnd = m_hWnd;
  // Whatever changes the line (the choice over either window, the login's
  // line box, a detection's worker), the button follows from the loop.
  const HWND self = m_hWnd;
  CIspManage::GetInstance()->SetChangeListener([self] { PostMessageW(self, kLineChangedMessage, 0, 0); });
  if (CIspManage::GetInstance()->GetCurIsp() == 0) {
    detectingAtStart_ = true;
    CIspManage::GetInstance()->AutoDetectIsp(nullptr, [self] { PostMessageW(self, kStartLineDetectedMessage, 0, 0); });
  }
  icon_ = LoadProgramIcon();
  if (icon_) {
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }
}

BOOL CMainDlg::OnInitDialog() {
  g_mainDlg = this;
  CenterWindow();
  // its dialog keys from whichever loop runs (a document's wait over the classroom too)
  platform::KeepDialogKeys(m_hWnd);
  // 菜单 → 切换用户 of the classroom is the entry's 切换, asked over the classroom
  GetClassDialogs().switchUser = [this] { entry_.SwitchUser(CClassroomEntry::SwitchFrom::kClassroom); };
  // the classroom's line button is the main window's line choice, over the classroom
  GetClassDialogs().lineChoice = [this](HWND over, std::function<void()> applied) {
    ChooseLine(over, std::move(applied));
  };
  // 菜单 → 进入教室 of the classroom is the main window's, its box over the classroom
  GetClassDialogs().enterByAddress = [this](HWND over) { EnterByAddress(over); };
  // the lobby is the service's web page, over the skin's lobby area (whose
  // own text shows only while no page can)
  SetPluginText(u"dlgmain_mainweb_text", u"课程大厅");
  RECT lobby{};
  PluginRect(u"dlgmain_mainweb", &lobby);
  // The hall is the logged-in user's page: it is loaded with the ticket
  // once somebody has logged in, and the view shows when it has come.
  lobby_.onGuestLink = [this](const StartParamFields& link) { OfferEntry(link); };
  if (!lobby_.Create(m_hWnd, lobby, u"about:blank", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN))
    LOG4CPLUS_WARN(ProgramLog(), "the lobby view could not be made");
  else if (!g_UserInfo.session_key.empty())
    LoadLobby();
  tray_.hWnd = m_hWnd;
  tray_.uID = 1;
  tray_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  tray_.uCallbackMessage = WM_TRAY_NOTIFY;
  tray_.hIcon = icon_;
  const std::u16string tip = LoadResString(kIdsProductTitle).substr(0, 127);
  std::copy(tip.begin(), tip.end(), tray_.szTip);
  trayAdded_ = Shell_NotifyIconW(NIM_ADD, &tray_) != FALSE;
  // A desktop's tray may come up after us (a start at the desktop's login):
  // the icon waits and docks in it, and again in a tray that restarts.
  if (!trayAdded_)
    LOG4CPLUS_WARN(ProgramLog(), "the tray icon could not be made");
  else if (!platform::TrayIconAvailable())
    LOG4CPLUS_INFO(ProgramLog(), "no tray yet: the icon docks when one appears");
  UpdateIspButton();
  const std::filesystem::path config = std::filesystem::path(platform::data_dir()) / "UserConfig.xml";
  CDeviceSetting::AddDefaultSections(config);
  std::error_code ec;
  std::filesystem::create_directories(platform::utf16_to_utf8(g_FaceFolder), ec);
  CDeviceSetting devices(config);
  for (const std::u16string& folder : {devices.GetPhotoPath(), devices.GetVideoPath()})
    if (!folder.empty()) std::filesystem::create_directories(platform::utf16_to_utf8(folder), ec);
  // Recordings that the last run could not close are finished while this
  // one starts: in the folder recorded to now and in the first one.
  const std::string chosen = platform::utf16_to_utf8(devices.GetVideoPath());
  const std::string first = (std::filesystem::path(platform::data_dir()) / "video/").string();
  std::vector<std::string> videoFolders = {first};
  if (!chosen.empty() &&
      std::filesystem::path(chosen).lexically_normal() != std::filesystem::path(first).lexically_normal())
    videoFolders.push_back(chosen);
  cutRecordings_.Start(videoFolders, m_hWnd, kCutRecordingsMessage);
  RefreshUserDisplay();
  tooltip_ = platform::CreateWindowTooltip(m_hWnd, nullptr);
  return TRUE;
}

void CMainDlg::UpdateIspButton() {
  const std::u16string text = CIspManage::GetInstance()->LineButtonText(!g_UserInfo.session_key.empty(),
                                                                        session_ ? session_->ServerIndex() : 0);
  if (PluginText(u"sys_button_mainisp") == text) return;
  LOG4CPLUS_INFO(ProgramLog(), "line button: " << platform::utf16_to_utf8(text));
  SetPluginText(u"sys_button_mainisp", text);
}

void CMainDlg::RefreshUserDisplay() {
  const bool in = !g_UserInfo.session_key.empty();
  SetPluginText(u"user_name", in ? platform::utf8_to_utf16(g_UserInfo.user_name) : std::u16string(u"未登录"));
  SetPluginText(u"dlgmain_userinfo_login", in ? std::u16string(u"已登录") : std::u16string(u"登录"));
  // the login names the user in the title; nobody logged in, nobody named
  if (!in) OnSetTitleText(nullptr);
}

void CMainDlg::OnCutRecordingsFinished() {
  KillTimer(m_hWnd, kCutRecordingsTimer);
  if (entry_.Busy() || HasWaitDialog()) {
    SetTimer(m_hWnd, kCutRecordingsTimer, kCutRecordingsRetryMs, nullptr);
    return;
  }
  const std::vector<FinishedRecording> finished = cutRecordings_.Take();
  if (finished.empty()) return;
  // over the classroom a link has just opened, which comes to the front
  // after it, or over whatever the user looks at
  const HWND active = GetActiveWindow();
  const HWND over = classroom_.Exists() ? classroom_.m_hWnd : active ? active : m_hWnd;
  TellBox(CutRecordingsNotice(finished), BoxFor(over), LoadResString(kIdsProductTitle).c_str());
}

void CMainDlg::OnDestroy() {
  if (g_mainDlg == this) g_mainDlg = nullptr;
  GetClassDialogs().switchUser = nullptr;
  GetClassDialogs().lineChoice = nullptr;
  GetClassDialogs().enterByAddress = nullptr;
  cutRecordings_.Stop();
  if (tooltip_ && IsWindow(tooltip_)) DestroyWindow(tooltip_);
  tooltip_ = nullptr;
  // later starts are no longer taken once the window is gone
  if (g_InstanceChannel) g_InstanceChannel->Stop();
  if (trayAdded_) Shell_NotifyIconW(NIM_DELETE, &tray_);
  trayAdded_ = false;
  auto* manager = CNetworkManager::GetInstance();
  {
    std::lock_guard<platform::CriticalSection> g(manager->MainWindowLock());
    manager->SetMainWindow(nullptr);
  }
  g_hMainWnd = nullptr;
  CIspManage::DestroyInstance();
}

// ---- the entry's steps: each a window of its own, shown without a loop ----

namespace {

StepEnd::How LoginHow(INT_PTR r) {
  if (r == kLoginAccountResult || r == kLoginTicketResult) return StepEnd::How::kDone;
  return r == CSkinDialog::kEndedWithOwner ? StepEnd::How::kGone : StepEnd::How::kCancelled;
}

class LoginStepWindow final : public IEntryStep {
 public:
  CDlgLogin login;
};

// The wait of an entry: a failed or cancelled one takes its connection with
// it; an entered one leaves it to the classroom.
class WaitStepWindow final : public IEntryWaitStep {
 public:
  explicit WaitStepWindow(HWND& current) : current_(current) {}
  ~WaitStepWindow() override {
    if (current_ == wait.m_hWnd) current_ = nullptr;
    if (!entered_) CNetworkManager::GetInstance()->CloseRoomConnection();
  }
  void Progress(const std::u16string& text) override { wait.ShowProgress(text); }
  void Entered() override {
    entered_ = true;
    wait.CloseWithResult(1);
  }
  CDlgWait wait;

 private:
  HWND& current_;  // the main window's note of the wait up
  bool entered_ = false;
};

class PasswordStepWindow final : public IEntryStep {
 public:
  CDlgInputPassword prompt;
};

class QuestionStepWindow final : public IEntryStep {
 public:
  ~QuestionStepWindow() override {
    if (gone) gone();
  }
  std::unique_ptr<IOpenMessageBox> box;
  std::function<void()> gone;  // called as the entry lets the step go
};

}  // namespace

bool CMainDlg::StartWithLogin(int showCommand) {
  showCommand_ = showCommand;
  // The login window opens once the line is detected: keys typed into it
  // while the detection's wait came up went to the wait, and the window
  // would show 自动 and detect the line a second time at 登录.
  if (detectingAtStart_) {
    LOG4CPLUS_INFO(ProgramLog(), "the login window waits for the line detection");
    loginAfterDetection_ = true;
    return true;
  }
  return entry_.LogIn(true);
}

void CMainDlg::StepEnded(uint64_t id, StepEnd end) {
  stepEnds_[id] = std::move(end);
  PostMessageW(m_hWnd, kEntryStepEndedMessage, static_cast<WPARAM>(id), 0);
}

std::unique_ptr<IEntryStep> CMainDlg::ShowLogin(uint64_t id, const LoginStep& how) {
  auto step = std::make_unique<LoginStepWindow>();
  CDlgLogin& login = step->login;
  if (how.again && !g_UserInfo.login_account.empty() && !g_UserInfo.password_digest.empty())
    login.LogInAgain(g_UserInfo.login_account, g_UserInfo.password_digest);
  else if (how.link && how.link->hasUser)
    login.UseWebTicket(how.link->userId, how.link->webTicket);
  if (how.switching) login.ForSwitching();
  // (a window that could not be made reported nothing: it ends here)
  if (!login.Show(m_hWnd, [this, id](INT_PTR r) { StepEnded(id, StepEnd{LoginHow(r), {}}); }))
    StepEnded(id, StepEnd{StepEnd::How::kFailed, {}});
  return step;
}

std::unique_ptr<IEntryWaitStep> CMainDlg::ShowWait(uint64_t id, CRoomSession& visit) {
  auto step = std::make_unique<WaitStepWindow>(entryWait_);
  CDlgWait& wait = step->wait;
  // the visit waited for is the one the entry has just bound
  wait.ForVisit(session_.get() == &visit ? session_ : nullptr);
  const HWND shown = wait.Show(m_hWnd, [this, id, &wait](INT_PTR r) {
    if (r == 1)
      StepEnded(id, StepEnd{StepEnd::How::kDone, {}});
    else if (r == CSkinDialog::kEndedWithOwner)
      StepEnded(id, StepEnd{StepEnd::How::kGone, {}});
    else if (wait.CancelledByUser())
      StepEnded(id, StepEnd{StepEnd::How::kCancelled, {}});
    else
      StepEnded(id, StepEnd{StepEnd::How::kFailed, wait.GetErrorText()});
  });
  if (!shown) StepEnded(id, StepEnd{StepEnd::How::kFailed, {}});
  entryWait_ = wait.Window();
  return step;
}

std::unique_ptr<IEntryStep> CMainDlg::ShowPassword(uint64_t id, int32_t classroomId) {
  auto step = std::make_unique<PasswordStepWindow>();
  CDlgInputPassword& prompt = step->prompt;
  // a password box names its classroom: typed for one, it is never taken
  // for another's
  if (classroomId) prompt.ForClassroom(classroomId);
  LOG4CPLUS_INFO(ProgramLog(), "the password of classroom " << classroomId << " is asked");
  const HWND over = entryWait_ && IsWindow(entryWait_) ? entryWait_ : m_hWnd;
  if (!prompt.Show(over, [this, id, &prompt](INT_PTR r) {
        if (r == kIdInputOk)
          StepEnded(id, StepEnd{StepEnd::How::kDone, prompt.Text()});
        else
          StepEnded(id,
                    StepEnd{r == CSkinDialog::kEndedWithOwner ? StepEnd::How::kGone : StepEnd::How::kCancelled, {}});
      }))
    StepEnded(id, StepEnd{StepEnd::How::kFailed, {}});
  return step;
}

void CMainDlg::SendPassword(const std::u16string& password) {
  if (!session_) return;
  lum::room_server::CheckPasswordReq check;
  check.password = platform::utf16_to_utf8(password);
  session_->Requests().SendCheckPasswordReq(check);
}

std::unique_ptr<IEntryStep> CMainDlg::Ask(uint64_t id, const std::u16string& question, Over over) {
  auto step = std::make_unique<QuestionStepWindow>();
  // A box that takes the keyboard is seen. A link's question in class
  // belongs over the classroom; while the user is at a box of the main
  // window (the options, which the hand-over brings forward), it would open
  // behind that box and still take the keyboard, and a Return meant for the
  // box would leave the class. It waits until the user is back: the box
  // gone, or the classroom activated.
  if (over == Over::kClassroom && UserAtMainWindowsBox()) {
    LOG4CPLUS_INFO(ProgramLog(), "the question waits while a box of the main window is in front");
    QuestionStepWindow* waiting = step.get();
    waitingQuestion_ = id;
    waitingQuestionLooks_ = 0;
    openWaitingQuestion_ = [this, id, question, waiting] {
      waiting->box = OpenQuestion(id, question, Over::kClassroom);
    };
    step->gone = [this, id] {
      if (waitingQuestion_ != id) return;
      waitingQuestion_ = 0;
      openWaitingQuestion_ = nullptr;
      if (IsWindow(m_hWnd)) KillTimer(m_hWnd, kWaitingQuestionTimer);
    };
    SetTimer(m_hWnd, kWaitingQuestionTimer, kWaitingQuestionPollMs, nullptr);
    return step;
  }
  step->box = OpenQuestion(id, question, over);
  return step;
}

bool CMainDlg::UserAtMainWindowsBox() const {
  if (!classroom_.Exists()) return false;
  const HWND box = platform::BoxOwnerFor(m_hWnd);
  if (!box || box == m_hWnd || !IsWindowVisible(box)) return false;
  // a box of the classroom over the lobby (the class's evaluation) is the
  // classroom's: the question comes over it, and it goes with its classroom
  if (classroom_.Boxes().Shows(box)) return false;
  // the user in the classroom (or a box of its) left the main window's box
  // behind: the question opens over the classroom at once
  const HWND active = GetActiveWindow();
  return !active || GetAncestor(active, GA_ROOTOWNER) != classroom_.m_hWnd;
}

void CMainDlg::OnWaitingQuestionTimer() {
  if (!waitingQuestion_ || !openWaitingQuestion_) {
    KillTimer(m_hWnd, kWaitingQuestionTimer);
    return;
  }
  if (UserAtMainWindowsBox()) return;
  // The classroom first, activated in front of the main window the box
  // left active (a window manager raises what it activates, not what a
  // program raises); the question opens over it once it is, or after a
  // bound.
  const HWND active = GetActiveWindow();
  if (classroom_.Exists() && (!active || GetAncestor(active, GA_ROOTOWNER) != classroom_.m_hWnd) &&
      ++waitingQuestionLooks_ <= kWaitingQuestionActivationLooks) {
    if (waitingQuestionLooks_ == 1) {
      BringWindowToTop(classroom_.m_hWnd);
      SetForegroundWindow(classroom_.m_hWnd);
    }
    return;
  }
  KillTimer(m_hWnd, kWaitingQuestionTimer);
  auto open = std::move(openWaitingQuestion_);
  openWaitingQuestion_ = nullptr;
  waitingQuestion_ = 0;
  LOG4CPLUS_INFO(ProgramLog(), "the waiting question opens: the user is back from the main window's box");
  open();
}

std::unique_ptr<IOpenMessageBox> CMainDlg::OpenQuestion(uint64_t id, const std::u16string& question, Over over) {
  // A question about the class goes over the classroom, whatever the window
  // manager has activated meanwhile: owned by the main window it could open
  // under the classroom, which took clicks while the box waited unseen. Over
  // a box that holds the classroom (the class-time notice, a document's
  // wait) it holds that box too, and goes with the classroom; a pop-up
  // beside the class (a raised hand's video) is no owner, as the question
  // would neither hold the classroom nor show over it.
  HWND owner = m_hWnd;
  if (over == Over::kClassroom) owner = platform::BoxOwnerFor(BoxWindow());
  auto box = OpenMessageBox(question, 1, owner, LoadResString(kIdsProductTitle).c_str(), [this, id](int button) {
    StepEnded(id, StepEnd{button == kIdOk      ? StepEnd::How::kDone
                          : button == kBoxGone ? StepEnd::How::kGone
                                               : StepEnd::How::kCancelled,
                          {}});
  });
  // The classroom and its question come in front of what a hand-over
  // raised (the main window), or a Return meant for that would answer it
  // unseen.
  if (over == Over::kClassroom && classroom_.Exists()) {
    if (const HWND shown = platform::BoxOwnerFor(classroom_.m_hWnd); shown && shown != classroom_.m_hWnd) {
      BringWindowToTop(classroom_.m_hWnd);
      BringWindowToTop(shown);
      SetForegroundWindow(shown);
    }
  }
  return box;
}

std::unique_ptr<IEntryStep> CMainDlg::Tell(uint64_t id, const std::u16string& text) {
  auto step = std::make_unique<QuestionStepWindow>();
  step->box = OpenMessageBox(text, 0, BoxWindow(), LoadResString(kIdsProductTitle).c_str(), [this, id](int button) {
    StepEnded(id, StepEnd{button == kBoxGone ? StepEnd::How::kGone : StepEnd::How::kDone, {}});
  });
  return step;
}

void CMainDlg::SetTimeOut(uint32_t ms) {
  if (ms)
    SetTimer(m_hWnd, kEnterTimeoutTimer, ms, nullptr);
  else
    KillTimer(m_hWnd, kEnterTimeoutTimer);
}

uint64_t CMainDlg::NowMs() const { return platform::monotonic_ms(); }

void CMainDlg::FirstLoginEnded(bool loggedIn) {
  if (loggedIn) {
    ShowWindow(m_hWnd, showCommand_);
    return;
  }
  // closing the first login window ends the program as the window's close does
  LOG4CPLUS_INFO(ProgramLog(), "the login window was closed");
  Quit(kExitClosed);
}

CRoomSession& CMainDlg::BindVisit(std::shared_ptr<CRoomSession> session) {
  events_.Bind(session);
  classroom_.Bind(session);
  session_ = std::move(session);
  return *session_;
}

CRoomSession& CMainDlg::NewVisit(const RoomEntry& entry, const CUserInfo& user) {
  CRoomSession& visit = BindVisit(std::make_shared<CRoomSession>(entry, user, NetworkRoomRequests()));
  const std::u16string data = platform::utf8_to_utf16(platform::data_dir());
  if (!CDocumentManager::GetInstance().Init(data + u"image/", data + u"document/", visit.UserId()))
    LOG4CPLUS_WARN(ProgramLog(), "the document store could not be prepared in " << platform::data_dir());
  PrefetchSoundDevices();  // listed while the entry waits for the server
  return visit;
}

bool CMainDlg::OpenClassroomWindow() {
  if (CreateClassroomWindow()) return true;
  LOG4CPLUS_WARN(ProgramLog(), "the classroom window could not be made");
  CNetworkManager::GetInstance()->CloseRoomConnection();
  session_->Room().Reset();
  return false;
}

HWND CMainDlg::BoxWindow() const {
  return classroom_.Exists() && IsWindowVisible(classroom_.m_hWnd) ? classroom_.m_hWnd : m_hWnd;
}

void CMainDlg::PostResume() { PostMessageW(m_hWnd, WM_ENTER_ROOM_REQUEST, 0, 0); }

void CMainDlg::UserChanged() {
  RefreshUserDisplay();
  UpdateIspButton();
}

void CMainDlg::ShowLobby(bool later) {
  if (later)
    SetTimer(m_hWnd, kLobbyTimer, kLobbyAfterEntryMs, nullptr);
  else
    LoadLobby();
}

bool CMainDlg::CreateClassroomWindow() {
  // mapped once, maximised: never first at its centred size
  if (!classroom_.CreateHidden(nullptr)) return false;
  LOG4CPLUS_INFO(ProgramLog(), "in classroom " << session_->ClassroomId() << " as user " << session_->UserId());
  UpdateIspButton();  // the line in use, where the program chooses it
  classroom_.ShowMaximizeState(true);
  ShowWindow(classroom_.m_hWnd, SW_SHOWMAXIMIZED);
  RaiseClassroomSoon();
  return true;
}

std::u16string CMainDlg::CloseClassroom() {
  if (!classroom_.Exists()) return {};
  DestroyWindow(classroom_.m_hWnd);
  return classroom_.TakeClosingNotice();
}

void CMainDlg::RaiseClassroomSoon() {
  // The lobby takes the activation back when a box over it goes; the
  // classroom comes to the front once that has settled.
  SetTimer(m_hWnd, kRaiseClassroomTimer, 50, nullptr);
}

void CMainDlg::OnTimer(UINT_PTR id) {
  if (id == kRaiseClassroomTimer) {
    KillTimer(m_hWnd, kRaiseClassroomTimer);
    if (classroom_.Exists()) {
      BringWindowToTop(classroom_.m_hWnd);
      SetForegroundWindow(classroom_.m_hWnd);
      // A box the main window waits for (the options, opened before the
      // class was entered again under them) stays in front of the user,
      // over the window that came: hidden behind it, it would hold the main
      // window unseen.
      // (not over a question the classroom itself waits for: that one is seen)
      if (const HWND box = platform::BoxOwnerFor(m_hWnd);
          box && box != m_hWnd && platform::WindowHolds(classroom_.m_hWnd) == 0) {
        BringWindowToTop(box);
        SetForegroundWindow(box);
      }
    }
  } else if (id == kWaitingQuestionTimer) {
    OnWaitingQuestionTimer();
  } else if (id == kCutRecordingsTimer) {
    OnCutRecordingsFinished();
  } else if (id == kLobbyTimer) {
    KillTimer(m_hWnd, kLobbyTimer);
    entry_.LobbyTimeUp();
  } else if (id == kEnterTimeoutTimer) {
    KillTimer(m_hWnd, kEnterTimeoutTimer);
    entry_.TimeUp();
  }
}

void CMainDlg::OnSetTitleText(const char16_t* text) {
  std::u16string title = LoadResString(kIdsProductTitle);
  if (text) {
    // appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "(" + text
    title += u'(';
    title += text;
    title += u')';
  }
  SetWindowTextW(m_hWnd, title.c_str());
  SetPluginText(u"dlgmain_title", title);
  if (trayAdded_) {
    const std::u16string tip = title.substr(0, 127);
    std::fill(std::begin(tray_.szTip), std::end(tray_.szTip), u'\0');
    std::copy(tip.begin(), tip.end(), tray_.szTip);
    Shell_NotifyIconW(NIM_MODIFY, &tray_);
  }
}

void CMainDlg::OnTrayNotify(LPARAM lParam) {
  if (lParam == WM_LBUTTONDOWN || lParam == WM_LBUTTONDBLCLK) {
    ShowWindow(m_hWnd, SW_SHOW);
    SetForegroundWindow(m_hWnd);
  } else if (lParam == WM_RBUTTONUP) {
    ShowTrayMenu();
  }
}

POINT TrayMenuPosition(POINT cursor, const RECT& desktop) {
  POINT at{cursor.x - 140, cursor.y - 150};
  if (desktop.right - cursor.x < 20) at.x = desktop.right - 160;
  if (at.x - 160 < desktop.left) at.x = desktop.left + 10;
  if (at.y < desktop.top) at.y = cursor.y + 10;
  return at;
}

void CMainDlg::ShowTrayMenu() {
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT desktop{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  const POINT at = TrayMenuPosition(cursor, desktop);
  SetForegroundWindow(m_hWnd);
  CMenuWindow menu;
  menu.SetSkinWindowName(u"wnd_popupmenu_tray");
  const std::u16string chosen = menu.Create(m_hWnd, at.x, at.y, 0, 0, nullptr, u"") == 0 ? menu.GetResult() : u"";
  if (chosen == u"menu_item5") {
    PostMessageW(m_hWnd, WM_QUIT_REQUEST, 0, 0);
  } else if (chosen == u"menu_item1") {
    ShowWindow(m_hWnd, SW_SHOW);
    SetForegroundWindow(m_hWnd);
  } else if (chosen == u"menu_item2") {
    SwitchUser();
  } else if (chosen == u"menu_item3") {
    RunOptions();
  } else if (chosen == u"menu_item4") {
    RunAbout();
  } else if (!chosen.empty()) {
    LOG4CPLUS_INFO(ProgramLog(), "the tray menu's " << platform::utf16_to_utf8(chosen) << " is not part of this build");
  }
  PostMessageW(m_hWnd, WM_MAIN_NOP, 0, 0);
}

void CMainDlg::ShowMainMenu(duPlugin* button) {
  if (!button) return;
  RECT r{};
  button->GetRect(&r);
  POINT corner{r.left, r.bottom}, top{r.left, r.top};
  ClientToScreen(m_hWnd, &corner);
  ClientToScreen(m_hWnd, &top);
  SetForegroundWindow(m_hWnd);
  CMenuWindow menu;
  menu.SetSkinWindowName(u"wnd_popupmenu_mainmenu");
  menu.SetAnchor(RECT{top.x, top.y, top.x + (r.right - r.left), corner.y});
  const std::u16string chosen =
      menu.Create(m_hWnd, corner.x, corner.y, 0, 0, nullptr, u"") == 0 ? menu.GetResult() : u"";
  if (chosen == u"menu_item1")
    SwitchUser();
  else if (chosen == u"menu_item2")
    RunOptions();
  else if (chosen == u"menu_item3")
    RunAbout();
  else if (chosen == u"menu_item4")
    EnterByAddress();
}

void CMainDlg::RunOptions() {
  // (one options window at a time: a second click brings it to the front)
  if (!GetClassDialogs().options) return;
  // It reads the visit when it saves: the class may have been entered again
  // (a link, a reconnection) while it was open.
  GetClassDialogs().options(m_hWnd, [this] { return classroom_.Exists() ? session_ : nullptr; });
}

void CMainDlg::RunAbout() {
  if (GetClassDialogs().about) GetClassDialogs().about(m_hWnd);
}

void CMainDlg::SwitchUser() {
  entry_.SwitchUser(CClassroomEntry::SwitchFrom::kMainWindow);
  UpdateIspButton();
}

void CMainDlg::EnterByAddress(HWND over) {
  if (auto* open = OpenDialogOf<CDlgInputClassroomURL>()) {
    RaiseDialog(*open);
    return;
  }
  // over the window it was asked from, and gone with it
  const HWND window = over && IsWindow(over) ? over : m_hWnd;
  OpenDialog(std::make_unique<CDlgInputClassroomURL>(), BoxFor(window),
             std::function<void(CDlgInputClassroomURL&, INT_PTR)>([this](CDlgInputClassroomURL& input, INT_PTR r) {
               StartParamFields link;
               if (r == kIdInputOk && HandleStartParam(input.Text(), link)) OfferEntry(link);
             }));
}

void CMainDlg::OnSize() {
  // the skin lays its areas out after this message
  PostMessageW(m_hWnd, kPlaceLobbyMessage, 0, 0);
}

void CMainDlg::PlaceLobby() {
  RECT lobby{};
  if (lobby_.m_hWnd && PluginRect(u"dlgmain_mainweb", &lobby)) lobby_.MoveTo(lobby);
}

void CMainDlg::Quit(int code) {
  CloseClassroom();
  if (m_hWnd && IsWindow(m_hWnd)) {
    DestroyWindow(m_hWnd);
    PostQuitMessage(code);
  }
}

void CMainDlg::OnSkinNotify(WPARAM wParam, LPARAM lParam) {
  if (SkinToolTipEvent(tooltip_, m_hWnd, wParam, lParam)) return;
  if (NotifyCode(lParam) != 1) return;
  const std::u16string name = NotifySender(wParam);
  if (name == u"sys_button_close") {
    // leaving a class by closing the program is asked about first; the
    // question goes with the class (a kick, a lost connection)
    if (classroom_.Exists()) {
      AskBox(u"您在教室中，确定要关闭吗？", 1, BoxFor(m_hWnd, session_), LoadResString(kIdsProductTitle).c_str(),
             [this](int button) {
               if (button == kIdOk) Quit(kExitQuitRequest);
             });
      return;
    }
    Quit(kExitQuitRequest);
  } else if (name == u"sys_button_min" || name == u"sys_button_mainmin") {
    ShowWindow(m_hWnd, SW_MINIMIZE);
  } else if (name == u"sys_button_max") {
    ShowWindow(m_hWnd, IsZoomed(m_hWnd) ? SW_RESTORE : SW_MAXIMIZE);
    // the check button turned itself over at the click: it shows the state
    // the window is in
    ShowMaximizeState(IsZoomed(m_hWnd) != FALSE);
  } else if (name == u"dlgmain_userinfo_login") {
    if (g_UserInfo.session_key.empty()) ShowLogin();
  } else if (name == u"user_name") {
    if (g_UserInfo.session_key.empty())
      ShowLogin();
    else
      OpenSitePage(g_SoftConfig.my_info, true);
  } else if (name == u"user_name_static_extend") {
    // in class it switches as the menus do: asked, and the class left;
    // out of class the login window opens to switch, never logging the
    // account shown in by itself
    if (classroom_.Exists())
      SwitchUser();
    else
      ShowLogin(true);
  } else if (name == u"user_rmb_static_extend") {
    OpenSitePage(g_SoftConfig.register_page, false);
  } else if (name == u"dlgmain_navigation_hall") {
    LoadLobby();
  } else if (name == u"dlgmain_navigation_onlineclass") {
    g_SoftConfig.SetHallUrl(g_UserInfo.user_id, false);
    if (lobby_.m_hWnd) lobby_.Navigate(g_SoftConfig.online_class);
  } else if (name == u"dlgmain_navigation_site") {
    if (IsGuest())
      OpenSitePage(g_SoftConfig.register_page, false);
    else
      OpenSitePage(g_SoftConfig.web_home, true);
  } else if (name == u"dlgmain_navigation_user_info") {
    if (IsGuest())
      OpenSitePage(g_SoftConfig.register_page, false);
    else
      OpenSitePage(g_SoftConfig.my_info, true);
  } else if (name == u"dlgmain_navigation_account") {
    if (IsGuest())
      OpenSitePage(g_SoftConfig.register_page, false);
    else
      OpenSitePage(g_SoftConfig.account_page, true);
  } else if (name == u"dlgmain_navigation_help") {
    OpenSitePage(g_SoftConfig.help_page, true);
  } else if (name == u"dlgmain_navigation_bbs") {
    OpenSitePage(g_SoftConfig.bbs_page, false);
  } else if (name == u"dlgmain_navigation_refresh") {
    // kept in the table so that a skin with the button gets no surprise: it does nothing
  } else if (name == u"sys_button_mainisp" || name == u"sys_button_combian") {
    ChooseLine(m_hWnd);
  } else if (name == u"dlgmain_button_enter") {
    EnterByAddress();
  } else if (name == u"sys_button_mainmenu") {
    ShowMainMenu(reinterpret_cast<duPlugin*>(wParam));
  } else if (name == u"dlgmain_navigation_settings") {
    RunOptions();
  }
}

bool CMainDlg::IsGuest() const { return session_ && session_->IsGuest(); }

void CMainDlg::OpenSitePage(const std::u16string& page, bool withTicket) {
  // A page opened as the logged-in user carries the web ticket: it reaches
  // the browser through a private file, never on a command line.
  const std::u16string address = withTicket ? g_SoftConfig.BuildTicketUrl(g_UserInfo, page) : page;
  const int r = withTicket ? OpenUrlPrivately(address) : OpenUrl(address);
  if (r <= 32)
    LOG4CPLUS_WARN(ProgramLog(), "the page " << platform::utf16_to_utf8(page) << " was not opened (" << r << ")");
}

void CMainDlg::LoadLobby() {
  entry_.LobbyShown();
  KillTimer(m_hWnd, kLobbyTimer);
  g_SoftConfig.SetHallUrl(g_UserInfo.user_id, false);
  if (lobby_.m_hWnd && !g_SoftConfig.current_hall_url.empty()) {
    LOG4CPLUS_INFO(ProgramLog(), "the lobby page is asked for");  // not its address, which carries the ticket
    lobby_.Navigate(g_SoftConfig.BuildTicketUrl(g_UserInfo, g_SoftConfig.current_hall_url));
  }
}

void CMainDlg::ChooseLine(HWND over, std::function<void()> applied) {
  if (auto* open = OpenDialogOf<DlgIspChoose>()) {
    RaiseDialog(*open);
    return;
  }
  const int32_t before = CIspManage::GetInstance()->GetCurIsp();
  // the choice is the window's it was opened over: gone with it, nothing changes
  OpenDialog(std::make_unique<DlgIspChoose>(), BoxFor(over),
             std::function<void(DlgIspChoose&, INT_PTR)>([this, before, applied](DlgIspChoose&, INT_PTR r) {
               CIspManage* isp = CIspManage::GetInstance();
               if (r != 1) return;
               if (applied) applied();
               if (isp->GetCurIsp() != before) {
                 LOG4CPLUS_INFO(ProgramLog(), "the line changed to " << isp->GetCurIsp());
                 entry_.LineChanged();
               }
             }));
}

void CMainDlg::OnRoomEvent(UINT message, WPARAM wParam) {
  ++roomEvents_;
  events_.Apply(message, wParam);
}

bool CMainDlg::PreTranslateMessage(MSG* msg) {
  return msg->message == WM_RBUTTONDOWN || msg->message == WM_RBUTTONDBLCLK;
}

bool CMainDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  platform::RelayToTooltip(tooltip_, m_hWnd, message, wParam, lParam);
  constexpr auto routedHere = [](UINT m) { return CRoomEvents::Handles(m); };
  if (routedHere(message)) {
    auto handle = [this](UINT m, WPARAM w, LPARAM l) {
      // the answer to a document the classroom window announced
      if (m == WM_NET_RESULT && l == lum::MsgAddDocumentRes::kMsgId && classroom_.Exists())
        classroom_.Documents().AddDocumentAnswered(static_cast<int>(static_cast<LPARAM>(w)));
      OnRoomEvent(m, w);
    };
    handle(message, wParam, lParam);
    // A burst (a class arriving, a round of hands) is handled here while
    // the loop's pass lasts: through the loop and the window procedures, a
    // notice cost as much again as in its handler.
    MSG next;
    while (m_hWnd && platform::TakeNextInRun(m_hWnd, routedHere, &next)) handle(next.message, next.wParam, next.lParam);
    return true;
  }
  switch (message) {
    case WM_SKIN_NOTIFY:
      OnSkinNotify(wParam, lParam);
      return true;
    case WM_SIZE:
      OnSize();
      return false;
    case kPlaceLobbyMessage:
      PlaceLobby();
      return true;
    case kCutRecordingsMessage:
      OnCutRecordingsFinished();
      return true;
    case kLineChangedMessage:
      UpdateIspButton();
      return true;
    case kStartLineDetectedMessage:
      detectingAtStart_ = false;
      if (loginAfterDetection_) {
        loginAfterDetection_ = false;
        // a link handed over meanwhile has its own login going: the main
        // window shows under it, as at a start by a link
        if (!entry_.LogIn(true)) ShowWindow(m_hWnd, showCommand_);
      }
      return true;
    case WM_TRAY_NOTIFY:
      OnTrayNotify(lParam);
      return true;
    case WM_QUIT_REQUEST:
      Quit(kExitQuitRequest);
      return true;
    case WM_ENTER_ROOM_REQUEST:
      entry_.Resume();
      return true;
    case kEntryStepEndedMessage: {
      const auto id = static_cast<uint64_t>(wParam);
      const auto it = stepEnds_.find(id);
      if (it == stepEnds_.end()) return true;
      const StepEnd end = std::move(it->second);
      stepEnds_.erase(it);
      entry_.StepEnded(id, end);
      return true;
    }
    case WM_MAIN_NOP:
      return true;
    case WM_HANDOVER_READY:
      if (g_InstanceChannel) {
        int32_t last = 0;
        const int n = OnHandOverReady(*g_InstanceChannel, m_hWnd, classroom_.Exists() ? classroom_.m_hWnd : nullptr,
                                      [&](const StartParamFields& link) {
                                        last = link.classroomId;
                                        OfferEntry(link);
                                      });
        LOG4CPLUS_INFO(ProgramLog(), n << " start link(s) handed over; classroom " << last);
      }
      return true;
    case WM_MAIN_SET_TITLE:
      OnSetTitleText(reinterpret_cast<const char16_t*>(wParam));
      return true;
    case WM_CLOSE:
      Quit(kExitClosed);
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL)
        Quit(kExitClosed);
      else if (LOWORD(wParam) == kIdAppAbout)
        RunAbout();
      return true;
    case WM_TIMER:
      OnTimer(wParam);
      return true;
    default:
      return false;
  }
}

// ---- the entry, as the room events tell it ---------------------------------

bool CMainDlg::HasWaitDialog() const { return entry_.Waiting(); }

void CMainDlg::EntryStep(const std::u16string& text) { entry_.ServiceStep(text); }

void CMainDlg::EntryRefused(int code, const std::u16string& text) { entry_.Refused(code, text); }

void CMainDlg::EntryFailed(const std::u16string& text) { entry_.Refused(0, text); }

void CMainDlg::EntryPasswordAsked() { entry_.PasswordAsked(); }

void CMainDlg::EntryDone() { entry_.Entered(); }

int CMainDlg::CameraCount() const { return CountVideoCaptureDevices(); }

void CMainDlg::ImageServices(const ServiceAddress& image, const ServiceAddress& screenshot) {
  // ports travel as 16-bit numbers that arrive sign-extended
  auto& transfer = CDocumentManager::GetInstance().Transfer();
  transfer.SetImageService(image.host, image.port & 0xFFFF);
  transfer.SetScreenShotService(screenshot.host, screenshot.port & 0xFFFF);
}

void CMainDlg::RoomDisconnected() { entry_.ConnectionLost(); }

void CMainDlg::RequestFailed(int code) {
  // the room server answers every request, with 200 when it went through
  if (code == 200) return;
  LOG4CPLUS_INFO(ProgramLog(), "a classroom request failed with code " << code);
  classroom_.Status().ShowErrorText(code);
}

void CMainDlg::Kicked(int kickType) {
  LOG4CPLUS_INFO(ProgramLog(), "left the classroom by a kick of type " << kickType);
  // A guest put out of a paid classroom is shown the way to an account.
  if (kickType == kKickGuest) {
    entry_.Kicked({});
    LOG4CPLUS_INFO(ProgramLog(), "the guest notice is shown");
    GetClassDialogs().guestNotice(m_hWnd);
    return;
  }
  // The kick's text is told before anything the class's end lets go on (a
  // link waiting, 切换 asked in the classroom): the entry tells it.
  entry_.Kicked(CNetworkManager::GetInstance()->GetKickTypeText(kickType));
}
