#include "program/CMainDlg.h"

#include <filesystem>

#include "app/CDeviceSetting.h"
#include "app/CIspManage.h"
#include "app/InstanceWindow.h"
#include "app/CSoftConfig.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "app/ShellHelpers.h"
#include "app/StartParam.h"
#include "program/CDlgInput.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Text.h"
#include "platform/appdata.h"
#include "program/CDlgLogin.h"
#include "program/CDlgWait.h"
#include "program/Program.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"

namespace {

struct RoomEventRow {
  UINT message;
  const char* handler;
};

// The room events the main window takes, with the handler each one has in
// the classroom window's code.
const RoomEventRow kRoomEvents[] = {
    {2027, "OnRoomHello"}, {2028, "OnRoomDisconnected"}, {2029, "OnKeepAliveRes"},
    {2030, "OnEnterRoomNotify"}, {2031, "OnEnterRoomRes"}, {2032, "OnCheckRoomPasswordRes"},
    {2033, "OnGetRoomInfoNotify"}, {2034, "OnGetUserListNotify"}, {2035, "OnGetDocumentListNotify"},
    {2036, "OnLeaveRoomNotify"}, {2037, "OnKickUserNotify"}, {2038, "OnChatNotify"}, {2039, "OnMediaNotify"},
    {2042, "OnForceMediaNotify"}, {2043, "OnForceMediaReq"}, {2044, "OnHandupNotify"},
    {2045, "OnCancelHandupNotify"}, {2046, "OnClearHandupListNotify"}, {2047, "OnGrantWhiteboardNotify"},
    {2048, "OnAddDocumentNotify"}, {2049, "OnRemoveDocumentNotify"}, {2050, "OnGetDocumentPageNotify"},
    {2051, "OnChangeDocumentPageNotify"}, {2052, "OnChangePageScrollPosNotify"},
    {2053, "OnChangePageCursorPosNotify"}, {2054, "OnGetPageDrawListNotify"}, {2055, "OnAddPageDrawNotify"},
    {2056, "OnClearPageDrawNotify"}, {2057, "OnStartClassNotify"}, {2058, "OnEndClassNotify"},
    {2059, "OnSwitchViewNotify"}, {2060, "OnShareBrowseNotify"}, {2061, "OnClassRoomSetNotify"},
    {2062, "OnMediaDeviceSettingNotify"}, {2063, "OnDownloadCompletePageImageNotify"},
    {2064, "OnRealtimeFeedbackNotify"}, {2065, "OnAddBlackListNotify"}, {2066, "OnRemoveBlackListNotify"},
    {2067, "OnAddForbidChatListNotify"}, {2068, "OnRemoveForbidChatListNotify"},
    {2069, "OnGetSpecialListNotify"}, {2070, "OnCounsellingNotify"}, {2071, "OnCancelCounsellingNotify"},
    {2072, "OnCounsellingStartNotify"}, {2073, "OnCounsellingEndNotify"}, {2074, "OnCourseScheduleNotify"},
    {2075, "OnBalanceChangeNotify"}, {2076, "OnAddFavoriteRes"}, {2077, "OnUserLessonInfoNotify"},
    {2078, "OnPromptNotify"}, {2079, "OnLockClassroomNotify"}, {2080, "OnUnlockClassroomNotify"},
    {2081, "OnStartClassRes"}, {2082, "OnEndClassRes"},
};

bool g_ShowingLogin = false;

}  // namespace

CMainDlg::CMainDlg() = default;

CMainDlg::~CMainDlg() = default;

bool CMainDlg::IsRoomEvent(UINT message) { return RoomEventName(message) != nullptr; }

const char* CMainDlg::RoomEventName(UINT message) {
  for (const RoomEventRow& row : kRoomEvents)
    if (row.message == message) return row.handler;
  return nullptr;
}

BOOL CMainDlg::OnInitDialog() {
  g_hMainWnd = m_hWnd;
  opening_ = false;
  g_ShowingLogin = false;
  if (CIspManage::GetInstance()->GetCurIsp() == 0) CIspManage::GetInstance()->AutoDetectIsp();
  icon_ = LoadProgramIcon();
  if (icon_) {
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }
  if (!AttachSkin(u"DlgMain")) LOG_WARN("the skin has no window DlgMain");
  CenterWindow();
  // the lobby is the service's web page, over the skin's lobby area (whose
  // own text shows only while no page can)
  g_SoftConfig.SetHallUrl(g_UserInfo.user_id, false);
  SetPluginText(u"dlgmain_mainweb_text", u"课程大厅");
  RECT lobby{};
  PluginRect(u"dlgmain_mainweb", &lobby);
  if (!lobby_.Create(m_hWnd, lobby, u"about:blank")) LOG_WARN("the lobby view could not be made");
  else if (!g_SoftConfig.current_hall_url.empty()) lobby_.Navigate(g_SoftConfig.current_hall_url);
  tray_.hWnd = m_hWnd;
  tray_.uID = 1;
  tray_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  tray_.uCallbackMessage = WM_TRAY_NOTIFY;
  tray_.hIcon = icon_;
  const std::u16string tip = LoadResString(kIdsProductTitle).substr(0, 127);
  std::copy(tip.begin(), tip.end(), tray_.szTip);
  trayAdded_ = Shell_NotifyIconW(NIM_ADD, &tray_) != FALSE;
  if (!trayAdded_) LOG_INFO("no tray to show the icon in");
  SetPluginText(u"sys_button_mainisp", CIspManage::GetInstance()->GetIspName(-1));
  const std::filesystem::path config = std::filesystem::path(platform::data_dir()) / "UserConfig.xml";
  CDeviceSetting::AddDefaultSections(config);
  std::error_code ec;
  std::filesystem::create_directories(platform::utf16_to_utf8(g_FaceFolder), ec);
  CDeviceSetting devices(config);
  for (const std::u16string& folder : {devices.GetPhotoPath(), devices.GetVideoPath()})
    if (!folder.empty()) std::filesystem::create_directories(platform::utf16_to_utf8(folder), ec);
  RefreshUserDisplay();
  return TRUE;
}

void CMainDlg::RefreshUserDisplay() {
  const bool in = !g_UserInfo.session_key.empty();
  SetPluginText(u"user_name", in ? platform::utf8_to_utf16(g_UserInfo.user_name) : std::u16string(u"未登录"));
  SetPluginText(u"dlgmain_userinfo_login", in ? std::u16string(u"已登录") : std::u16string(u"登录"));
}

void CMainDlg::OnDestroy() {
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
  DetachSkin();
}

bool CMainDlg::ShowLogin() {
  if (g_ShowingLogin) return false;
  g_ShowingLogin = true;
  CDlgLogin login;
  const INT_PTR r = login.DoModal(m_hWnd);
  g_ShowingLogin = false;
  const bool ok = r == kLoginAccountResult || r == kLoginTicketResult;
  if (ok) RefreshUserDisplay();
  return ok;
}

bool CMainDlg::OpenClassroom() {
  if (opening_) return false;
  opening_ = true;
  bool ok = false;
  if (g_UserInfo.session_key.empty() && !ShowLogin()) {
    opening_ = false;
    g_AutoEnterRoom = 0;
    return false;
  }
  g_DlgWait.mode = WAIT_MODE_ENTER_ROOM;
  SetTimer(m_hWnd, kEnterTimeoutTimer, kEnterTimeoutMs, nullptr);
  ok = g_DlgWait.DoModal(GetActiveWindow()) == 1;
  // every way out of entering stops both timers
  KillTimer(m_hWnd, kEnterTimeoutTimer);
  KillTimer(m_hWnd, kOpenClassroomTimer);
  if (ok) {
    LOG_INFO("connected to classroom " << g_UserInfo.room_to_enter
                                       << "; the classroom window is not part of this build, so entering stops here");
    CNetworkManager::GetInstance()->GetRoomClient()->close_connection();
    ok = false;
  } else {
    const std::u16string text = g_DlgWait.GetErrorText();
    if (!text.empty()) ShowMessageBox(text, 0, m_hWnd, LoadResString(kIdsProductTitle).c_str());
  }
  g_AutoEnterRoom = 0;
  opening_ = false;
  RefreshUserDisplay();
  return ok;
}

void CMainDlg::OnEnterRoomRequest() {
  if (!classroom_ || !IsWindow(classroom_)) {
    OpenClassroom();
    return;
  }
  if (ShowMessageBox(u"您当前已经在教室中，进入新教室需退出当前教室\r\n您确定要退出吗?", 1, m_hWnd,
                     LoadResString(kIdsProductTitle).c_str()) == kIdOk) {
    DestroyWindow(classroom_);
    classroom_ = nullptr;
    SetTimer(m_hWnd, kOpenClassroomTimer, 1, nullptr);
  }
}

void CMainDlg::OnTimer(UINT_PTR id) {
  if (id == kOpenClassroomTimer) {
    KillTimer(m_hWnd, kOpenClassroomTimer);
    OpenClassroom();
  } else if (id == kEnterTimeoutTimer) {
    KillTimer(m_hWnd, kEnterTimeoutTimer);
    KillTimer(m_hWnd, kOpenClassroomTimer);
    LOG_WARN("the classroom did not answer within " << kEnterTimeoutMs / 1000 << " s");
    if (IsWindow(g_DlgWait.m_hWnd)) PostMessageW(g_DlgWait.m_hWnd, WM_NET_RESULT, 1, 0);
  }
}

void CMainDlg::OnSetTitleText(const char16_t* text) {
  std::u16string title = LoadResString(kIdsProductTitle);
  if (text) title += u"(" + std::u16string(text) + u")";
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
  }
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
  if (classroom_ && IsWindow(classroom_)) DestroyWindow(classroom_);
  classroom_ = nullptr;
  if (m_hWnd && IsWindow(m_hWnd)) {
    DestroyWindow(m_hWnd);
    PostQuitMessage(code);
  }
}

void CMainDlg::OnSkinNotify(WPARAM wParam, LPARAM lParam) {
  if (NotifyCode(lParam) != 1) return;
  const std::u16string name = NotifySender(wParam);
  if (name == u"sys_button_close") {
    Quit(kExitClosed);
  } else if (name == u"sys_button_min") {
    ShowWindow(m_hWnd, SW_MINIMIZE);
  } else if (name == u"sys_button_max") {
    ShowWindow(m_hWnd, IsZoomed(m_hWnd) ? SW_RESTORE : SW_MAXIMIZE);
  } else if (name == u"dlgmain_userinfo_login" || name == u"user_name") {
    if (g_UserInfo.session_key.empty()) ShowLogin();
  } else if (name == u"dlgmain_navigation_help") {
    OpenUrl(g_SoftConfig.help_page);
  } else if (name == u"dlgmain_navigation_account") {
    OpenUrl(g_SoftConfig.account_page);
  } else if (name == u"dlgmain_navigation_bbs") {
    OpenUrl(g_SoftConfig.bbs_page);
  } else if (name == u"sys_button_mainisp") {
    DlgIspChoose choose;
    if (choose.DoModal(m_hWnd) == 1)
      SetPluginText(u"sys_button_mainisp", CIspManage::GetInstance()->GetIspName(-1));
  } else if (name == u"dlgmain_button_enter") {
    CDlgInputClassroomURL input;
    if (input.DoModal(m_hWnd) == kIdInputOk && HandleStartParam(input.Text()) && g_AutoEnterRoom)
      PostMessageW(m_hWnd, WM_ENTER_ROOM_REQUEST, 0, 0);
  }
}

void CMainDlg::OnRoomEvent(UINT message, std::unique_ptr<SL_Rpc_MessageBase>) {
  ++roomEvents_;
  if (message == WM_ROOM_HELLO && IsWindow(g_DlgWait.m_hWnd)) {
    g_DlgWait.SetText(u"连接教室服务器成功");
    PostMessageW(g_DlgWait.m_hWnd, WM_WAIT_PROGRESS, 0, 0);
    PostMessageW(g_DlgWait.m_hWnd, WM_NET_RESULT, 0, 0);
  } else if (message == WM_ROOM_DISCONNECTED && IsWindow(g_DlgWait.m_hWnd)) {
    g_DlgWait.Cancel();
  }
}

bool CMainDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_RBUTTONDOWN || msg->message == WM_RBUTTONDBLCLK) return true;
  return m_hWnd && IsDialogMessageW(m_hWnd, msg);
}

bool CMainDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (IsRoomEvent(message)) {
    std::unique_ptr<SL_Rpc_MessageBase> object;
    if (message != WM_ROOM_DISCONNECTED) object.reset(reinterpret_cast<SL_Rpc_MessageBase*>(wParam));
    OnRoomEvent(message, std::move(object));
    return true;
  }
  switch (message) {
    case WM_INITDIALOG: result = OnInitDialog(); return true;
    case WM_DESTROY: OnDestroy(); return false;
    case WM_SKIN_NOTIFY: OnSkinNotify(wParam, lParam); return true;
    case WM_SIZE: OnSize(); return false;
    case kPlaceLobbyMessage: PlaceLobby(); return true;
    case WM_TRAY_NOTIFY: OnTrayNotify(lParam); return true;
    case WM_QUIT_REQUEST: Quit(kExitQuitRequest); return true;
    case WM_ENTER_ROOM_REQUEST: OnEnterRoomRequest(); return true;
    case WM_NET_RESULT:
      // a room request failed; the classroom window shows the code
      LOG_INFO("a classroom request failed with code " << static_cast<int>(wParam));
      return true;
    case WM_MAIN_NOP: return true;
    case WM_HANDOVER_READY:
      if (g_InstanceChannel) {
        const int n = OnHandOverReady(*g_InstanceChannel, m_hWnd);
        LOG_INFO(n << " start link(s) handed over; classroom " << g_UserInfo.room_to_enter);
      }
      return true;
    case WM_MAIN_SET_TITLE: OnSetTitleText(reinterpret_cast<const char16_t*>(wParam)); return true;
    case WM_CLOSE: Quit(kExitClosed); return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) Quit(kExitClosed);
      return true;
    case WM_TIMER: OnTimer(wParam); return true;
    default: return false;
  }
}
