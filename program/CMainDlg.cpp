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
#include "app/skin/SkinGlobals.h"
#include "app/skin/ToolTips.h"
#include "app/Logging.h"
#include "program/Program.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"

using DocumentManager::CDocumentManager;

namespace {

bool g_ShowingLogin = false;

}  // namespace

CMainDlg::CMainDlg() : CSkinDialog(u"DlgMain") {}

CMainDlg::~CMainDlg() {
  // its own teardown (tray, network manager, instance channel) runs while the
  // object is still whole
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

void CMainDlg::OnBeforeAttach() {
  g_hMainWnd = m_hWnd;
  opening_ = false;
  g_ShowingLogin = false;
  if (CIspManage::GetInstance()->GetCurIsp() == 0) CIspManage::GetInstance()->AutoDetectIsp();
  icon_ = LoadProgramIcon();
  if (icon_) {
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }
}

BOOL CMainDlg::OnInitDialog() {
  CenterWindow();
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
  if (!trayAdded_) LOG4CPLUS_INFO(ProgramLog(), "no tray to show the icon in");
  SetPluginText(u"sys_button_mainisp", CIspManage::GetInstance()->GetIspName(-1));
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

void CMainDlg::RefreshUserDisplay() {
  const bool in = !g_UserInfo.session_key.empty();
  SetPluginText(u"user_name", in ? platform::utf8_to_utf16(g_UserInfo.user_name) : std::u16string(u"未登录"));
  SetPluginText(u"dlgmain_userinfo_login", in ? std::u16string(u"已登录") : std::u16string(u"登录"));
}

void CMainDlg::OnCutRecordingsFinished() {
  KillTimer(m_hWnd, kCutRecordingsTimer);
  if (opening_ || g_ShowingLogin || HasWaitDialog()) {
    SetTimer(m_hWnd, kCutRecordingsTimer, kCutRecordingsRetryMs, nullptr);
    return;
  }
  const std::vector<FinishedRecording> finished = cutRecordings_.Take();
  if (finished.empty()) return;
  // over the classroom a link has just opened, which comes to the front
  // after it, or over whatever the user looks at
  const HWND active = GetActiveWindow();
  const HWND over = classroom_.Exists() ? classroom_.m_hWnd : active ? active : m_hWnd;
  ShowMessageBox(CutRecordingsNotice(finished), 0, over, LoadResString(kIdsProductTitle).c_str());
}

void CMainDlg::OnDestroy() {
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

bool CMainDlg::ShowLogin(const StartParamFields* link) {
  if (g_ShowingLogin) return false;
  g_ShowingLogin = true;
  CDlgLogin login;
  if (link && link->hasUser) login.UseWebTicket(link->userId, link->webTicket);
  const INT_PTR r = login.DoModal(m_hWnd);
  g_ShowingLogin = false;
  const bool ok = r == kLoginAccountResult || r == kLoginTicketResult;
  if (ok) {
    RefreshUserDisplay();
    // A login on the way into a classroom leaves the lobby's page until the
    // classroom is up: the page is behind it then, and its browser's start
    // would take the cores the entry needs.
    if (opening_ || pending_) {
      lobbyPending_ = true;
      SetTimer(m_hWnd, kLobbyTimer, kLobbyAfterEntryMs, nullptr);
    } else {
      LoadLobby();
    }
  }
  // A link that arrived while the login window was open waits for it: a
  // login enters its classroom (the last link's), a cancelled one drops it.
  // An entry that asked for this login goes on by itself.
  if (!ok) {
    if (pending_ && !opening_)
      LOG4CPLUS_INFO(ProgramLog(), "the login was cancelled: the link given meanwhile is dropped");
    pending_.reset();
  } else if (pending_ && !opening_) {
    LOG4CPLUS_INFO(ProgramLog(),
                   "logged in: entering classroom " << pending_->classroomId << " of the link given meanwhile");
    PostMessageW(m_hWnd, WM_ENTER_ROOM_REQUEST, 0, 0);
  }
  return ok;
}

void CMainDlg::OfferEntry(const StartParamFields& link) {
  if (pending_)
    LOG4CPLUS_INFO(ProgramLog(), "the link to classroom " << pending_->classroomId << " gives way to a newer one");
  pending_ = link;
  PostMessageW(m_hWnd, WM_ENTER_ROOM_REQUEST, 0, 0);
}

CRoomSession& CMainDlg::BindSession(std::unique_ptr<CRoomSession> session) {
  events_.Bind(session.get());
  classroom_.Bind(session.get());
  session_ = std::move(session);
  return *session_;
}

void CMainDlg::TakeLinkUser(const StartParamFields& link) {
  if (!link.hasUser) return;  // a guest link enters as whoever is logged in
  if (!g_UserInfo.session_key.empty() && g_UserInfo.user_id != link.userId) {
    LOG4CPLUS_INFO(ProgramLog(),
                   "the link is user " << link.userId << "'s: user " << g_UserInfo.user_id << " logs out");
    g_UserInfo.session_key.clear();
    g_UserInfo.user_name.clear();
    g_UserInfo.login_account.clear();
    g_UserInfo.password_digest.clear();
    RefreshUserDisplay();
  }
  g_UserInfo.web_ticket = link.webTicket;
}

bool CMainDlg::OpenClassroom() {
  if (opening_) return false;
  // A login window already open, also one for another account while this
  // one is logged in, enters the classroom once it is done; entering now
  // would put the classroom under it.
  if (g_ShowingLogin) {
    const int32_t waiting = pending_ ? pending_->classroomId : session_ ? session_->ClassroomId() : 0;
    LOG4CPLUS_INFO(ProgramLog(), "classroom " << waiting << " waits for the login window");
    return false;
  }
  // What is entered: the link the user agreed to, or else the visit of last
  // again. The link is spent here, whatever the entry comes to.
  std::optional<StartParamFields> link = std::exchange(pending_, std::nullopt);
  RoomEntry entry;
  if (link) {
    entry = RoomEntry{link->classroomId, link->addresses};
    TakeLinkUser(*link);
  } else if (session_) {
    entry = session_->Entry();
  } else {
    LOG4CPLUS_WARN(ProgramLog(), "no classroom to enter");
    return false;
  }
  opening_ = true;
  bool result = true;
  for (int attempt = 0;; ++attempt) {
    if (g_UserInfo.session_key.empty()) {
      result = attempt == 0 ? ShowLogin(link ? &*link : nullptr) : LogInAgain();
      if (!result) {
        opening_ = false;
        return false;
      }
    }
    // Each entry is a visit of its own, made as the user logged in now: a
    // failed one leaves nothing behind for the next.
    BindSession(std::make_unique<CRoomSession>(entry, g_UserInfo, NetworkRoomRequests()));
    g_DlgWait.session = session_.get();
    const std::u16string data = platform::utf8_to_utf16(platform::data_dir());
    if (!CDocumentManager::GetInstance().Init(data + u"image/", data + u"document/", session_->UserId()))
      LOG4CPLUS_WARN(ProgramLog(), "the document store could not be prepared in " << platform::data_dir());
    PrefetchSoundDevices();  // listed while the entry waits for the server
    entryRefusal_ = 0;
    entryAnswered_ = false;
    g_DlgWait.mode = WAIT_MODE_ENTER_ROOM;
    SetTimer(m_hWnd, kEnterTimeoutTimer, kEnterTimeoutMs, nullptr);
    const bool entered = g_DlgWait.DoModal(GetActiveWindow()) == 1;
    g_DlgWait.session = nullptr;
    // every way out of entering stops both timers, so a late time-out cannot
    // end the next wait
    KillTimer(m_hWnd, kEnterTimeoutTimer);
    KillTimer(m_hWnd, kOpenClassroomTimer);
    if (entered) {
      if (!CreateClassroomWindow()) {
        LOG4CPLUS_WARN(ProgramLog(), "the classroom window could not be made");
        CNetworkManager::GetInstance()->CloseRoomConnection();
        session_->Room().Reset();
      }
      break;
    }
    CNetworkManager::GetInstance()->CloseRoomConnection();
    if (entryRefusal_ == kErrorSessionUnknown && attempt == 0) {
      // The service restarted, or ended the session: the session key is
      // worth nothing now, a new login gets one.
      LOG4CPLUS_INFO(ProgramLog(), "the classroom service does not know the session: logging in again");
      g_UserInfo.session_key.clear();
      RefreshUserDisplay();
      continue;
    }
    const std::u16string text = g_DlgWait.GetErrorText();
    if (text.empty()) break;  // the user cancelled
    LOG4CPLUS_WARN(ProgramLog(),
                   "entering classroom " << entry.classroomId << " failed: " << platform::utf16_to_utf8(text));
    // A refusal is the service's answer and stands. A network that did not
    // carry the entry may carry the next one: the same classroom is
    // offered again at once, where the lobby would ask for its link.
    if (entryAnswered_) {
      ShowMessageBox(text, 0, m_hWnd, LoadResString(kIdsProductTitle).c_str());
      break;
    }
    if (ShowMessageBox(text + u"\r\n是否重试？", 1, m_hWnd, LoadResString(kIdsProductTitle).c_str()) != kIdOk) break;
    LOG4CPLUS_INFO(ProgramLog(), "entering classroom " << entry.classroomId << " again");
  }
  opening_ = false;
  RefreshUserDisplay();
  if (lobbyPending_) {
    if (classroom_.Exists())
      SetTimer(m_hWnd, kLobbyTimer, kLobbyAfterEntryMs, nullptr);  // counted from the classroom's window
    else
      LoadPendingLobby();  // no classroom: the lobby is what the user sees
  }
  if (result) SetPluginText(u"sys_button_mainisp", CIspManage::GetInstance()->GetIspName(-1));
  return result;
}

bool CMainDlg::LogInAgain() {
  if (g_ShowingLogin) return false;
  if (g_UserInfo.login_account.empty() || g_UserInfo.password_digest.empty()) return ShowLogin();
  g_ShowingLogin = true;
  CDlgLogin login;
  login.LogInAgain(g_UserInfo.login_account, g_UserInfo.password_digest);
  const INT_PTR r = login.DoModal(m_hWnd);
  g_ShowingLogin = false;
  const bool ok = r == kLoginAccountResult || r == kLoginTicketResult;
  if (ok) RefreshUserDisplay();
  return ok;
}

bool CMainDlg::CreateClassroomWindow() {
  if (!classroom_.Create(nullptr)) return false;
  LOG4CPLUS_INFO(ProgramLog(), "in classroom " << session_->ClassroomId() << " as user " << session_->UserId());
  classroom_.ShowMaximizeState(true);
  ShowWindow(classroom_.m_hWnd, SW_SHOWMAXIMIZED);
  RaiseClassroomSoon();
  return true;
}

void CMainDlg::CloseClassroom() {
  if (classroom_.Exists()) DestroyWindow(classroom_.m_hWnd);
}

void CMainDlg::OnEnterRoomRequest() {
  // none: a cancelled login dropped it, or an earlier request took it
  if (!pending_) return;
  if (!classroom_.Exists()) {
    OpenClassroom();
    return;
  }
  // Out of the waiting place while the user decides: a link handed over
  // meanwhile asks its own question.
  StartParamFields link = std::move(*pending_);
  pending_.reset();
  if (ShowMessageBox(u"您当前已经在教室中，进入新教室需退出当前教室\r\n您确定要退出吗?", 1, m_hWnd,
                     LoadResString(kIdsProductTitle).c_str()) == kIdOk) {
    pending_ = std::move(link);
    CloseClassroom();
    SetTimer(m_hWnd, kOpenClassroomTimer, 1, nullptr);
    return;
  }
  // Declined: the link is forgotten, and the class goes on as it was.
  LOG4CPLUS_INFO(ProgramLog(), "the link to classroom " << link.classroomId << " was declined: staying in classroom "
                                                        << session_->ClassroomId());
  RaiseClassroomSoon();
}

void CMainDlg::RaiseClassroomSoon() {
  // The lobby takes the activation back when a box over it goes; the
  // classroom comes to the front once that has settled.
  SetTimer(m_hWnd, kRaiseClassroomTimer, 50, nullptr);
}

void CMainDlg::OnTimer(UINT_PTR id) {
  if (id == kOpenClassroomTimer) {
    KillTimer(m_hWnd, kOpenClassroomTimer);
    OpenClassroom();
  } else if (id == kRaiseClassroomTimer) {
    KillTimer(m_hWnd, kRaiseClassroomTimer);
    if (classroom_.Exists()) {
      BringWindowToTop(classroom_.m_hWnd);
      SetForegroundWindow(classroom_.m_hWnd);
    }
  } else if (id == kCutRecordingsTimer) {
    OnCutRecordingsFinished();
  } else if (id == kLobbyTimer) {
    if (!opening_) LoadPendingLobby();  // an entry still under way sets it again as it ends
  } else if (id == kEnterTimeoutTimer) {
    KillTimer(m_hWnd, kEnterTimeoutTimer);
    KillTimer(m_hWnd, kOpenClassroomTimer);
    LOG4CPLUS_WARN(ProgramLog(), "the classroom did not answer within " << kEnterTimeoutMs / 1000 << " s");
    if (IsWindow(g_DlgWait.m_hWnd)) {
      if (g_DlgWait.GetErrorText().empty()) g_DlgWait.SetErrorText(kEnterTimeoutText);
      PostMessageW(g_DlgWait.m_hWnd, WM_NET_RESULT, 1, 0);
    }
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
  // a second click while the dialog is open (from the tray, say) is ignored
  if (optionsOpen_ || !GetClassDialogs().options) return;
  optionsOpen_ = true;
  GetClassDialogs().options(m_hWnd, classroom_.Exists() ? session_.get() : nullptr);
  optionsOpen_ = false;
}

void CMainDlg::RunAbout() {
  if (aboutOpen_ || !GetClassDialogs().about) return;
  aboutOpen_ = true;
  GetClassDialogs().about(m_hWnd);
  aboutOpen_ = false;
}

void CMainDlg::SwitchUser() {
  if (switchingUser_) return;
  switchingUser_ = true;
  if (!g_UserInfo.session_key.empty()) {
    if (ShowMessageBox(u"切换用户时将退出当前用户打开的所有窗口，\r\n您确定要切换用户吗?", 1, m_hWnd,
                       LoadResString(kIdsProductTitle).c_str()) != kIdOk) {
      SetPluginText(u"sys_button_mainisp", CIspManage::GetInstance()->GetIspName(-1));
      switchingUser_ = false;
      return;
    }
  }
  CloseClassroom();
  g_UserInfo.user_id = 0;
  g_UserInfo.user_name.clear();
  g_UserInfo.login_account.clear();
  g_UserInfo.password_digest.clear();
  g_UserInfo.session_key.clear();
  RefreshUserDisplay();
  ShowLogin();
  SetPluginText(u"sys_button_mainisp", CIspManage::GetInstance()->GetIspName(-1));
  switchingUser_ = false;
}

void CMainDlg::EnterByAddress() {
  CDlgInputClassroomURL input;
  StartParamFields link;
  if (input.DoModal(m_hWnd) == kIdInputOk && HandleStartParam(input.Text(), link)) OfferEntry(link);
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
    // leaving a class by closing the program is asked about first
    if (classroom_.Exists() &&
        ShowMessageBox(u"您在教室中，确定要关闭吗？", 1, m_hWnd, LoadResString(kIdsProductTitle).c_str()) != kIdOk)
      return;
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
    if (!switchingUser_) {
      switchingUser_ = true;
      ShowLogin();
      switchingUser_ = false;
    }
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
    ChooseLine();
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

void CMainDlg::LoadPendingLobby() {
  if (lobbyPending_)
    LoadLobby();
  else
    KillTimer(m_hWnd, kLobbyTimer);
}

void CMainDlg::LoadLobby() {
  lobbyPending_ = false;
  KillTimer(m_hWnd, kLobbyTimer);
  g_SoftConfig.SetHallUrl(g_UserInfo.user_id, false);
  if (lobby_.m_hWnd && !g_SoftConfig.current_hall_url.empty()) {
    LOG4CPLUS_INFO(ProgramLog(), "the lobby page is asked for");  // not its address, which carries the ticket
    lobby_.Navigate(g_SoftConfig.BuildTicketUrl(g_UserInfo, g_SoftConfig.current_hall_url));
  }
}

void CMainDlg::ChooseLine() {
  CIspManage* isp = CIspManage::GetInstance();
  const int32_t before = isp->GetCurIsp();
  DlgIspChoose choose;
  const bool chosen = choose.DoModal(m_hWnd) == 1;
  if (chosen && isp->GetCurIsp() != before && classroom_.Exists()) {
    // the classroom is entered again over the new line
    LOG4CPLUS_INFO(ProgramLog(), "the line changed to " << isp->GetCurIsp() << ": entering the classroom again");
    CloseClassroom();
    SetTimer(m_hWnd, kOpenClassroomTimer, 1, nullptr);
    OpenClassroom();
  }
  SetPluginText(u"sys_button_mainisp", isp->GetIspName(-1));
}

void CMainDlg::OnRoomEvent(UINT message, WPARAM wParam) {
  ++roomEvents_;
  events_.Apply(message, wParam);
}

bool CMainDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_RBUTTONDOWN || msg->message == WM_RBUTTONDBLCLK) return true;
  return m_hWnd && IsDialogMessageW(m_hWnd, msg);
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
    case WM_TRAY_NOTIFY:
      OnTrayNotify(lParam);
      return true;
    case WM_QUIT_REQUEST:
      Quit(kExitQuitRequest);
      return true;
    case WM_ENTER_ROOM_REQUEST:
      OnEnterRoomRequest();
      return true;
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

bool CMainDlg::HasWaitDialog() const { return g_DlgWait.m_hWnd && IsWindow(g_DlgWait.m_hWnd); }

void CMainDlg::EntryStep(const std::u16string& text) {
  LOG4CPLUS_INFO(ProgramLog(), "entering the classroom: " << platform::utf16_to_utf8(text));
  g_DlgWait.SetText(text);
  PostMessageW(g_DlgWait.m_hWnd, WM_WAIT_PROGRESS, 0, 0);
}

void CMainDlg::EntryRefused(int code, const std::u16string& text) {
  entryRefusal_ = code;
  EntryFailed(text);
}

void CMainDlg::EntryFailed(const std::u16string& text) {
  entryAnswered_ = true;
  g_DlgWait.SetErrorText(text);
  PostMessageW(g_DlgWait.m_hWnd, WM_NET_RESULT, 1, 0);
}

void CMainDlg::EntryPasswordAsked() { PostMessageW(g_DlgWait.m_hWnd, WM_WAIT_NEED_PASSWORD, 0, 0); }

void CMainDlg::EntryDone() { SendMessageW(g_DlgWait.m_hWnd, WM_NET_RESULT, 0, 0); }

int CMainDlg::CameraCount() const { return CountVideoCaptureDevices(); }

void CMainDlg::ImageServices(const ServiceAddress& image, const ServiceAddress& screenshot) {
  // ports travel as 16-bit numbers that arrive sign-extended
  auto& transfer = CDocumentManager::GetInstance().Transfer();
  transfer.SetImageService(image.host, image.port & 0xFFFF);
  transfer.SetScreenShotService(screenshot.host, screenshot.port & 0xFFFF);
}

void CMainDlg::RoomDisconnected() {
  const std::u16string title = LoadResString(kIdsProductTitle);
  if (classroom_.Exists()) {
    LOG4CPLUS_WARN(ProgramLog(), "the classroom connection was lost");
    CloseClassroom();
    if (ShowMessageBox(u"网络异常断开，是否重连？", 1, m_hWnd, title.c_str()) == kIdOk) OpenClassroom();
  } else if (HasWaitDialog()) {
    // A classroom that refuses the entry (a guest in a paid class, say)
    // says why and then closes the connection: its reason, already given to
    // the wait, is the only message. The entry shows the wait's text.
    if (g_DlgWait.GetErrorText().empty()) g_DlgWait.SetErrorText(u"网络异常断开，请重新进入教室。");
    g_DlgWait.Cancel();
  }
}

void CMainDlg::RequestFailed(int code) {
  // the room server answers every request, with 200 when it went through
  if (code == 200) return;
  LOG4CPLUS_INFO(ProgramLog(), "a classroom request failed with code " << code);
  classroom_.Status().ShowErrorText(code);
}

void CMainDlg::Kicked(int kickType) {
  classroom_.CloseRoom();
  LOG4CPLUS_INFO(ProgramLog(), "left the classroom by a kick of type " << kickType);
  // A guest put out of a paid classroom is shown the way to an account.
  if (kickType == kKickGuest) {
    LOG4CPLUS_INFO(ProgramLog(), "the guest notice is shown");
    GetClassDialogs().guestNotice(m_hWnd);
    return;
  }
  ShowMessageBox(CNetworkManager::GetInstance()->GetKickTypeText(kickType), 0, m_hWnd,
                 LoadResString(kIdsProductTitle).c_str());
}
