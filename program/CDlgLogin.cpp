#include "program/CDlgLogin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "app/CIspManage.h"
#include "app/CSoftConfig.h"
#include "app/CUrlGetfile.h"
#include "app/CUserInfo.h"
#include "app/CUserSettingManage.h"
#include "app/MessageBox.h"
#include "app/RememberedPassword.h"
#include "app/ShellHelpers.h"
#include "dialogs/CMenuWindow.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/widgets/Edit.h"
#include "platform/widgets/Tooltip.h"
#include "program/CDlgWait.h"
#include "app/skin/SkinGlobals.h"
#include "app/skin/ToolTips.h"
#include "app/ServerTime.h"
#include "app/Logging.h"
#include "program/Program.h"
#include "program/ProgramLog.h"
#include "protocol/message_catalogue.h"
#include "socketlayer/SL_Crypto_AES.h"
#include "socketlayer/SL_Crypto_Base64.h"
#include "socketlayer/SL_Crypto_Hex.h"
#include "socketlayer/SL_Crypto_MD5.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowManager.h"

using HelloMsg = lum::MsgHelloNotify;
using LoginResMsg = lum::MsgClientLoginRes;
using GuestResMsg = lum::MsgClientTempUserLoginRes;

namespace {
constexpr const char16_t* kAccountBox = u"dlglogin_combobox_useranme";
constexpr const char16_t* kLineBox = u"dlglogin_combobox_ISP";
constexpr const char16_t* kListWindow = u"combobox_popup_list";
constexpr const char16_t* kListControl = u"combobox_popup_listbox";
}  // namespace

struct FaceJob {
  HWND target = nullptr;
  uint64_t attempt = 0;
  std::string url;
  std::string path;
  CUrlGetfile getter;
};

std::u16string LowerAscii(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

std::u16string TrimSpace(const std::u16string& text) {
  auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000; };
  size_t b = 0, e = text.size();
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::u16string FacePath(const std::u16string& folder, int32_t userId) {
  return folder + platform::utf8_to_utf16(std::to_string(userId)) + u"_jpg";
}

// The ticks of a remembered login are written only once the keyring has
// kept the password: a keyring that refuses, whose prompt is dismissed, that
// does not answer in time or never returns leaves the file saying the
// password is not remembered (as at the next start it is not), and the user
// hears of it. An answer that comes after a later login of the same account
// asked again leaves the ticks to that one.
static std::map<std::u16string, uint64_t>& KeyringAsks() {
  static std::map<std::u16string, uint64_t> asks;
  return asks;
}

static void KeepRememberedDigest(const std::u16string& account, const std::string& digest, bool autoLogin) {
  const uint64_t ask = ++KeyringAsks()[account];
  RememberDigestLater(account, digest, [account, autoLogin, ask](const KeyringAnswer& answer) {
    if (KeyringAsks()[account] != ask) return;
    if (answer.ok) {
      g_UserSetting.SetRememberPassword(account, true);
      if (autoLogin) g_UserSetting.SetAutoLogin(account, true);
      return;
    }
    LOG4CPLUS_WARN(ProgramLog(), "the password of " << platform::utf16_to_utf8(account) << " is not remembered");
    // the answer may come after a link's classroom opened: the box goes
    // over what the user works in then, never hidden under it
    TellBox(answer.timedOut ? kPasswordNotKeptSlowText : kPasswordNotKeptText, BoxFor(BoxOwnerNow()),
            LoadResString(kIdsProductTitle).c_str());
  });
}

// The password typed last in this run, as its digest and its length: a
// login again with that digest shows as many stars as were typed. Only the
// length is kept, in memory, never the password; a password that came from
// the keyring has no known length and shows the stars of any.
namespace {
struct TypedPassword {
  std::string digest;
  size_t length = 0;
};
TypedPassword& LastTyped() {
  static TypedPassword typed;
  return typed;
}
std::u16string StarsFor(const std::string& digest) {
  const TypedPassword& typed = LastTyped();
  if (!digest.empty() && digest == typed.digest && typed.length > 0) return std::u16string(typed.length, u'*');
  return kRememberedPasswordStars;
}
}  // namespace

CDlgLogin::CDlgLogin() : CSkinDialog(kLoginSkinWindow) {}

CDlgLogin::~CDlgLogin() {
  keyringSelf_.reset();
  // the network manager forgets the window while the object is still whole
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  StopFaceThread();
}

bool CDlgLogin::WebTicketStart() const { return webTicket_; }

std::u16string CDlgLogin::EditText(int id) const {
  HWND edit = EditWindow(id);
  if (!edit) return {};
  char16_t buffer[512] = {};
  const int n = GetWindowTextW(edit, buffer, 512);
  return std::u16string(buffer, static_cast<size_t>(n < 0 ? 0 : n));
}

void CDlgLogin::SetEditText(int id, const std::u16string& text) {
  if (HWND edit = EditWindow(id)) {
    settingText_ = true;
    SetWindowTextW(edit, text.c_str());
    settingText_ = false;
  }
}

BOOL CDlgLogin::OnInitDialog() {
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  SetWindowTextW(m_hWnd, LoadResString(kIdsProductTitle).c_str());
  for (int id : {kAccountEditId, kPasswordEditId})
    if (HWND e = EditWindow(id)) SetWindowLongPtrW(e, GWL_STYLE, GetWindowLongPtrW(e, GWL_STYLE) | WS_TABSTOP);
  if (HWND pass = EditWindow(kPasswordEditId)) SendMessageW(pass, EM_SETPASSWORDCHAR, u'*', 0);
  {
    auto* manager = CNetworkManager::GetInstance();
    std::lock_guard<platform::CriticalSection> g(manager->LoginWindowLock());
    manager->SetLoginWindow(m_hWnd);
  }
  // Decided once: a link handed over while this window is open does not turn
  // a typed login into a web-ticket one halfway.
  webTicket_ = againAccount_.empty() && ticketUser_ != 0;
  keyringSelf_ = std::make_shared<CDlgLogin*>(this);
  // Whether this desktop keeps passwords is asked off this thread. The boxes
  // are offered meanwhile and refused when no secret service runs; a keyring
  // that does not answer in time leaves them offered, and each keeping then
  // says whether it worked.
  canRemember_ = true;
  CheckSecretStoreLater(ForThisWindow([](CDlgLogin& self, const KeyringAnswer& answer) {
    if (answer.ok || answer.timedOut) return;
    self.canRemember_ = false;
    self.OfferRemember(false);
  }));
  if (!againAccount_.empty() && !againDigest_.empty()) {
    // the same account and password as before, without asking
    LoadUser(againAccount_);
    rememberedPassword_ = platform::utf8_to_utf16(againDigest_);
    rememberedFor_ = LowerAscii(againAccount_);
    if (placeholder_.empty()) {
      placeholder_ = StarsFor(againDigest_);
      SetEditText(kPasswordEditId, placeholder_);
    }
    guest_ = false;
    DoLogin();
    if (!m_hWnd) return TRUE;
  } else if (WebTicketStart()) {
    SetPluginChecked(u"dlglogin_checkbox_rememberpass", false);
    SetPluginChecked(u"dlglogin_button_autologin", false);
    SetEditText(kAccountEditId, u"********");
    SetEditText(kPasswordEditId, u"*******");
    PostMessageW(m_hWnd, WM_LOGIN_WEB_TICKET, 0, 0);
  } else {
    std::map<int, std::u16string> users;
    std::u16string defaultName;
    g_UserSetting.GetDefaultUser(users, defaultName);
    for (auto& [index, name] : users) accounts_[name] = index;
    currentAccount_ = defaultName;
    // an account that logs in automatically does so when its password
    // comes, unless the window was opened to switch the user
    if (switching_) LOG4CPLUS_INFO(ProgramLog(), "the login window opens to switch the user: no automatic login");
    if (!defaultName.empty()) LoadUser(defaultName, !switching_);
  }
  CIspManage* isp = CIspManage::GetInstance();
  std::u16string line = isp->GetIspName(-1);
  switch (isp->GetCurIsp()) {
    case 0:
      break;
    case 1:
      line = u"电信";
      break;
    case 2:
      line = u"联通";
      break;
    default:
      line = u"自动";
      break;
  }
  SetPluginText(kLineBox, line);
  tooltip_ = platform::CreateWindowTooltip(m_hWnd, nullptr);
  // the account shown is taken whole, as a dialog's first box is: a name
  // typed over it replaces it rather than being joined to it
  if (HWND account = EditWindow(kAccountEditId)) {
    SetFocus(account);
    SendMessageW(account, EM_SETSEL, 0, -1);
  }
  return TRUE;
}

void CDlgLogin::OnDestroy() {
  keyringSelf_.reset();
  if (tooltip_ && IsWindow(tooltip_)) DestroyWindow(tooltip_);
  tooltip_ = nullptr;
  StopFaceThread();
  KillTimer(m_hWnd, kLoginTimerId);
  auto* manager = CNetworkManager::GetInstance();
  {
    std::lock_guard<platform::CriticalSection> g(manager->LoginWindowLock());
    manager->SetLoginWindow(nullptr);
  }
}

// Without a secret store both boxes stay unticked and take no clicks; their
// tip says why.
void CDlgLogin::OfferRemember(bool offered) {
  for (const char16_t* name : {u"dlglogin_checkbox_rememberpass", u"dlglogin_button_autologin"}) {
    duPlugin* box = Plugin(name);
    if (!box) continue;
    if (!offered) {
      SetPluginChecked(name, false);
      box->tooltip(kNoSecretStoreTip);
    }
    box->disable(offered ? FALSE : TRUE);
    // only the box changes: its part is drawn, not the whole window (at
    // start, before the window has been seen, that was two whole paints)
    box->Redraw(FALSE);
  }
}

// The ticks of the account typed in: its record's when it has one; none
// when the ticks shown were another account's record; the user's own ticks
// stay while a new account is typed.
void CDlgLogin::ShowTicksOf(const std::u16string& account) {
  std::u16string stored;
  bool remember = false, autoLogin = false;
  const bool known = !account.empty() && g_UserSetting.GetLoginInfo(LowerAscii(account), stored, remember, autoLogin);
  if (!known && !ticksFromRecord_) return;
  remember = remember && canRemember_;
  SetPluginChecked(u"dlglogin_checkbox_rememberpass", remember);
  SetPluginChecked(u"dlglogin_button_autologin", autoLogin && remember);
  ticksFromRecord_ = known;
}

KeyringDone CDlgLogin::ForThisWindow(std::function<void(CDlgLogin&, const KeyringAnswer&)> f) {
  std::weak_ptr<CDlgLogin*> life = keyringSelf_;
  return [life, f = std::move(f)](const KeyringAnswer& answer) {
    if (auto self = life.lock(); self && *self && (*self)->m_hWnd) f(**self, answer);
  };
}

void CDlgLogin::LoadUser(const std::u16string& name, bool logIn) {
  std::u16string stored;
  bool remember = false, autoLogin = false;
  const bool known = g_UserSetting.GetLoginInfo(name, stored, remember, autoLogin);
  // the file's "password" is not read: the password is in the secret store
  remember = remember && canRemember_;
  autoLogin = autoLogin && remember;
  SetPluginChecked(u"dlglogin_checkbox_rememberpass", remember);
  SetPluginChecked(u"dlglogin_button_autologin", autoLogin);
  ticksFromRecord_ = known;
  SetEditText(kAccountEditId, name);
  currentAccount_ = name;
  rememberedPassword_.clear();
  placeholder_.clear();
  SetEditText(kPasswordEditId, u"");
  if (!remember) return;
  const std::u16string lower = LowerAscii(name);
  LookUpDigestLater(lower,
                    ForThisWindow([lower, logIn = logIn && autoLogin](CDlgLogin& self, const KeyringAnswer& answer) {
                      self.RememberedDigestCame(lower, answer, logIn);
                    }));
}

// Taken only while nothing has moved on: the same account shown, no password
// typed, no login under way. A password the keyring keeps but did not give
// (locked, or slow) is told then: the window would otherwise show its ticks
// over an empty password and do nothing.
void CDlgLogin::RememberedDigestCame(const std::u16string& account, const KeyringAnswer& answer, bool logIn) {
  const std::string& digest = answer.digest;
  if (LowerAscii(currentAccount_) != account) return;
  if (!rememberedPassword_.empty() || !EditText(kPasswordEditId).empty()) return;
  if (phase_ != Phase::Idle || wait_.Window()) return;
  if (digest.empty()) {
    if (!answer.locked && !answer.timedOut) return;
    LOG4CPLUS_WARN(ProgramLog(), "the remembered password of " << platform::utf16_to_utf8(account)
                                                               << " did not come from the keyring ("
                                                               << (answer.locked ? "locked" : "no answer in time")
                                                               << "): the user is asked to type it");
    if (HWND pass = EditWindow(kPasswordEditId)) SetFocus(pass);
    TellBox(answer.locked ? kKeyringLockedText : kKeyringSlowText, BoxFor(m_hWnd),
            LoadResString(kIdsProductTitle).c_str());
    return;
  }
  rememberedPassword_ = platform::utf8_to_utf16(digest);
  rememberedFor_ = account;
  placeholder_ = kRememberedPasswordStars;
  SetEditText(kPasswordEditId, placeholder_);
  if (logIn && IsPluginChecked(u"dlglogin_button_autologin")) {
    guest_ = false;
    DoLogin();
  }
}

void CDlgLogin::DoLogin() {
  const std::u16string title = LoadResString(kIdsProductTitle);
  const std::u16string account = TrimSpace(EditText(kAccountEditId));
  const char16_t* problem = nullptr;
  const std::u16string password = EditText(kPasswordEditId);
  if (account.empty())
    problem = u"帐号不能为空";
  else if (account.size() > kMaxAccountLength)
    problem = u"帐号过长";
  else if (password.empty())
    problem = u"密码不能为空";
  else if (password.size() > kMaxAccountLength)
    problem = u"密码过长";
  if (problem) {
    TellBox(problem, BoxFor(m_hWnd), title.c_str());
    return;
  }
  // automatic login needs the password remembered
  autoLogin_ = canRemember_ && IsPluginChecked(u"dlglogin_button_autologin");
  remember_ = autoLogin_ || (canRemember_ && IsPluginChecked(u"dlglogin_checkbox_rememberpass"));
  // the user logged in stays until the server accepts this one
  typedAccount_ = platform::utf16_to_utf8(account);
  if (rememberedFor_ != LowerAscii(account)) rememberedPassword_.clear();
  digest_ = !rememberedPassword_.empty() ? platform::utf16_to_utf8(rememberedPassword_)
                                         : Md5HexLower(platform::utf16_to_utf8(password));
  if (rememberedPassword_.empty())  // a star a character, as the box draws them
    LastTyped() =
        TypedPassword{digest_, static_cast<size_t>(std::count_if(password.begin(), password.end(),
                                                                 [](char16_t c) { return c < 0xDC00 || c > 0xDFFF; }))};
  RunLoginWait(WaitFor::kAccount);
}

void CDlgLogin::StartWait() {
  ++attempt_;
  accepted_.reset();
  phase_ = Phase::Draining;
  PostMessageW(m_hWnd, WM_LOGIN_ATTEMPT_MARK, static_cast<WPARAM>(attempt_), 0);
  // every way of logging in has the same time-out
  SetTimer(m_hWnd, kLoginTimerId, kLoginTimeoutMs, nullptr);
  wait_.mode = WAIT_MODE_LOGIN;
}

void CDlgLogin::RunLoginWait(WaitFor what) {
  StartWait();
  waitFor_ = what;
  const HWND self = m_hWnd;
  const uint64_t attempt = attempt_;
  const HWND shown = wait_.Show(m_hWnd, [self, attempt](INT_PTR result) {
    PostMessageW(self, WM_LOGIN_WAIT_ENDED, static_cast<WPARAM>(result), static_cast<LPARAM>(attempt));
  });
  if (!shown && !wait_.Window()) LOG4CPLUS_WARN(ProgramLog(), "the login's wait window could not be made");
}

void CDlgLogin::OnLoginWaitEnded(INT_PTR result, uint64_t attempt) {
  if (attempt != attempt_) return;
  KillTimer(m_hWnd, kLoginTimerId);
  phase_ = Phase::Idle;
  if (waitFor_ == WaitFor::kWebTicket) {
    if (result == 1) {
      if (accepted_) CLoggedInUser::LogIn(*std::exchange(accepted_, std::nullopt));
      // the title names the link's user, not whoever was logged in before
      const std::u16string name = platform::utf8_to_utf16(g_UserInfo.user_name);
      if (g_hMainWnd) SendMessageW(g_hMainWnd, WM_MAIN_SET_TITLE, reinterpret_cast<WPARAM>(name.c_str()), 0);
      EndDialog(kLoginTicketResult);
      return;
    }
    // the window goes: its reason stands over what the user sees then
    FailedAttempt(BoxOwnerNow());
    EndDialog(0);
    return;
  }
  if (result != 1) {
    FailedAttempt(m_hWnd);
    return;
  }
  // logged in as the login ends, not while its wait could still be cancelled
  if (accepted_) CLoggedInUser::LogIn(*std::exchange(accepted_, std::nullopt));
  if (waitFor_ == WaitFor::kAccount) {
    const std::u16string account = TrimSpace(EditText(kAccountEditId));
    const std::u16string lower = LowerAscii(account);
    // the file keeps the ticks; the password goes to the secret store, which
    // answers after this window has gone
    auto it = accounts_.find(account);
    g_UserSetting.SaveLogin({lower, u"", false, false}, it != accounts_.end() ? it->second : 0);
    if (remember_) {
      KeepRememberedDigest(lower, digest_, autoLogin_);
    } else if (canRemember_) {
      ++KeyringAsks()[lower];
      ForgetDigestLater(lower);
    }
    if (g_hMainWnd) SendMessageW(g_hMainWnd, WM_MAIN_SET_TITLE, reinterpret_cast<WPARAM>(account.c_str()), 0);
  } else {
    const std::u16string name = platform::utf8_to_utf16(g_UserInfo.user_name);
    if (g_hMainWnd) SendMessageW(g_hMainWnd, WM_MAIN_SET_TITLE, reinterpret_cast<WPARAM>(name.c_str()), 0);
  }
  LOG4CPLUS_INFO(ProgramLog(), "logged in as user " << g_UserInfo.user_id);
  // logged in once the line chosen is in force (the automatic one detected)
  const HWND self = m_hWnd;
  ApplyLineChoice([this, self] {
    if (IsWindow(self) && m_hWnd == self) EndDialog(kLoginAccountResult);
  });
}

void CDlgLogin::FailedAttempt(HWND over) {
  StopFaceThread();
  CNetworkManager::GetInstance()->GetLoginClient()->close_connection();
  const std::u16string text = wait_.GetErrorText();
  // The password the server refused is chosen, with the keyboard on it once
  // the box is answered: the next typed one takes its place.
  if (HWND pass = EditWindow(kPasswordEditId); pass && !guest_) {
    SetFocus(pass);
    SendMessageW(pass, EM_SETSEL, 0, -1);
  }
  if (!text.empty()) {
    LOG4CPLUS_WARN(ProgramLog(), "login failed: " << platform::utf16_to_utf8(text));
    TellBox(text, BoxFor(over), LoadResString(kIdsProductTitle).c_str());
  }
}

void CDlgLogin::Login(bool guest) {
  if (wait_.Window()) {
    LOG4CPLUS_INFO(ProgramLog(), "a login is already under way: the new one is not started");
    return;
  }
  if (WebTicketStart()) {
    OnWebTicketLogin();
    return;
  }
  guest_ = guest;
  if (guest)
    RunLoginWait(WaitFor::kGuest);
  else
    DoLogin();
}

void CDlgLogin::OnWebTicketLogin() { RunLoginWait(WaitFor::kWebTicket); }

void CDlgLogin::OnLoginHello(WPARAM wParam) {
  auto hello = RoomMessageFromWParam<HelloMsg>(wParam);
  if (phase_ != Phase::WaitHello || !wait_.Window()) return;
  g_LoginServerTime = hello->body.server_time;
  g_LoginServerTick = platform::tick_ms32();
  wait_.SetText(u"连接登陆服务器成功");
  PostMessageW(wait_.m_hWnd, WM_WAIT_PROGRESS, 0, 0);
  const int64_t random = hello->body.server_random;
  phase_ = Phase::WaitReply;
  if (WebTicketStart())
    SendClientWebTicketLoginReq(random, ticketUser_, ticket_, g_ProductVersionUtf8, g_MachineIdUtf8);
  else if (guest_)
    SendClientTempUserLoginReq(random, g_ProductVersionUtf8, g_MachineIdUtf8);
  else
    SendClientPasswordLoginReq(random, typedAccount_, digest_, g_ProductVersionUtf8, g_MachineIdUtf8);
}

void CDlgLogin::OnLoginFailed(WPARAM wParam) {
  if (phase_ != Phase::WaitReply && phase_ != Phase::WaitHello) return;
  if (!wait_.Window()) return;
  wait_.SetErrorText(CNetworkManager::GetInstance()->GetErrorText(static_cast<int>(wParam)));
  phase_ = Phase::Idle;
  PostMessageW(wait_.m_hWnd, WM_NET_RESULT, 1, 0);
}

// The server ended the connection, or said what cannot be read, while the
// login waited for it: told now, not when the minute is over.
void CDlgLogin::OnLoginLost(WPARAM wParam) {
  if (phase_ != Phase::WaitReply && phase_ != Phase::WaitHello) return;
  if (!wait_.Window()) return;
  const bool unreadable = wParam == kLoginLostUnreadable;
  LOG4CPLUS_WARN(ProgramLog(), "the login server "
                                   << (unreadable ? "answered what cannot be read" : "closed the connection")
                                   << (phase_ == Phase::WaitHello ? " before its greeting" : ""));
  wait_.SetErrorText(unreadable ? kLoginUnreadableText : kLoginClosedText);
  phase_ = Phase::Idle;
  PostMessageW(wait_.m_hWnd, WM_NET_RESULT, 1, 0);
}

void CDlgLogin::OnLoginRes(WPARAM wParam, bool guest) {
  std::unique_ptr<SL_Rpc_MessageBase> owner(reinterpret_cast<SL_Rpc_MessageBase*>(wParam));
  const auto& reply =
      guest ? static_cast<GuestResMsg*>(owner.get())->body : static_cast<LoginResMsg*>(owner.get())->body;
  if (phase_ != Phase::WaitReply || !wait_.Window()) return;
  // The whole user this login makes, taken over when the login ends: none
  // of the user before it stays (a guest has no web ticket of its own, a
  // web ticket's login no password).
  CUserInfo user;
  user.check_code = reply.check_code;
  user.login_ticket = reply.login_ticket;
  std::string key;
  if (guest) {
    user.password_digest = kGuestDigest;
    key = user.password_digest;
  } else if (WebTicketStart()) {
    user.web_ticket = ticket_;
    unsigned char d[16];
    SL_Crypto_MD5 md5;
    md5.digest(reinterpret_cast<const unsigned char*>(ticket_.data()), static_cast<int>(ticket_.size()), d);
    key.assign(reinterpret_cast<char*>(d), 16);
  } else {
    user.web_ticket = reply.web_ticket;
    user.password_digest = digest_;
    key = digest_;
  }
  lum::login_server::ClientLoginResUserInfo info;
  if (!DecodeLoginUserInfo(info, reply.user_info, key) || info.session_key.empty()) {
    // a record we cannot read is no login: nothing of it is taken over
    LOG4CPLUS_WARN(ProgramLog(),
                   "the login reply's user record could not be read (" << reply.user_info.size() << " bytes)");
    wait_.SetErrorText(u"登录失败：服务器返回的用户信息无法解读");
    phase_ = Phase::Idle;
    PostMessageW(wait_.m_hWnd, WM_NET_RESULT, 1, 0);
    return;
  }
  // the account typed, for a login again later
  if (!guest && !WebTicketStart()) user.login_account = LowerAscii(platform::utf8_to_utf16(typedAccount_));
  user.user_id = info.user_id;
  user.user_name =
      guest ? info.user_name : platform::utf16_to_utf8(LowerAscii(platform::utf8_to_utf16(info.user_name)));
  user.user_rolelist = info.user_rolelist;
  user.session_key = info.session_key;
  user.client_ip = info.client_ip;
  user.avatar_url = info.avatar_url;
  user.money_balance = info.money_balance;
  user.score_balance = info.score_balance;
  if (!info.avatar_url.empty()) user.face_image_path = FacePath(g_FaceFolder, info.user_id);
  accepted_ = std::move(user);
  if (info.avatar_url.empty()) {
    phase_ = Phase::Idle;
    PostMessageW(wait_.m_hWnd, WM_NET_RESULT, 0, 0);
    return;
  }
  wait_.SetText(guest ? u"游客登录成功" : u"用户登录成功，正在下载用户头像");
  PostMessageW(wait_.m_hWnd, WM_WAIT_PROGRESS, 0, 0);
  StopFaceThread();
  phase_ = Phase::WaitFace;
  faceJob_ = std::make_shared<FaceJob>();
  faceJob_->target = m_hWnd;
  faceJob_->attempt = attempt_;
  faceJob_->url = info.avatar_url;
  faceJob_->path = platform::utf16_to_utf8(accepted_->face_image_path);
  faceJob_->getter.SetMaxBytes(kFaceMaxBytes);
  faceThread_ = std::thread([job = faceJob_] {
    platform::set_current_thread_name("face-download");
    const int r = job->getter.Download(job->url.c_str(), job->path.c_str(), 0, true);
    PostMessageW(job->target, WM_LOGIN_FACE_DONE, r == 0 ? 0 : 1, static_cast<LPARAM>(job->attempt));
  });
}

void CDlgLogin::StopFaceThread() {
  if (faceJob_) faceJob_->getter.Abort();
  if (faceThread_.joinable()) faceThread_.join();
  faceJob_.reset();
}

void CDlgLogin::OnFaceDownloaded(WPARAM wParam, LPARAM lParam) {
  if (static_cast<uint64_t>(lParam) != attempt_ || phase_ != Phase::WaitFace) return;
  if (faceThread_.joinable()) faceThread_.join();
  if (!wait_.Window()) return;
  if (wParam == 1) wait_.SetErrorText(u"用户头像下载失败");
  if (wParam == 0 || wParam == 1) {
    phase_ = Phase::Idle;
    PostMessageW(wait_.m_hWnd, WM_NET_RESULT, 0, 0);
  }
}

void CDlgLogin::OnLoginTimer() {
  KillTimer(m_hWnd, kLoginTimerId);
  const Phase phase = phase_;
  phase_ = Phase::Idle;
  if (!wait_.Window()) return;
  if (phase == Phase::WaitFace) {
    // logged in: the user's picture is not worth a failed login
    LOG4CPLUS_WARN(ProgramLog(), "the user picture did not come in time: logged in without it");
    StopFaceThread();
    PostMessageW(wait_.m_hWnd, WM_NET_RESULT, 0, 0);
    return;
  }
  // A wait that ends without a word looks like nothing happened: the user
  // is told what did not answer.
  const bool greeted = phase == Phase::WaitReply;
  LOG4CPLUS_WARN(ProgramLog(), "the login server did not " << (greeted ? "answer the login" : "greet") << " within "
                                                           << kLoginTimeoutMs / 1000 << " s");
  wait_.SetErrorText(greeted ? kLoginUnansweredText : kLoginUnreachableText);
  PostMessageW(wait_.m_hWnd, WM_NET_RESULT, 1, 0);
}

void CDlgLogin::OnPasswordChange() {
  if (settingText_) return;
  InvalidateRect(EditWindow(kPasswordEditId), nullptr, TRUE);
  const std::u16string now = EditText(kPasswordEditId);
  if (now != placeholder_ && !rememberedPassword_.empty()) {
    rememberedPassword_.clear();
    placeholder_ = now;
  }
}

void CDlgLogin::OnAccountChange() {
  if (settingText_) return;
  const std::u16string now = TrimSpace(EditText(kAccountEditId));
  if (now != currentAccount_) {
    currentAccount_ = now;
    placeholder_.clear();
    rememberedPassword_.clear();
    SetEditText(kPasswordEditId, u"");
    ShowTicksOf(now);
  }
}

// A click changes the record of the account shown, which from then on owns
// the ticks.
void CDlgLogin::OnRememberClick() {
  if (!canRemember_) return;
  const bool on = IsPluginChecked(u"dlglogin_checkbox_rememberpass");
  const std::u16string account = LowerAscii(currentAccount_);
  if (g_UserSetting.SetRememberPassword(account, on)) ticksFromRecord_ = true;
  if (!on) {
    ForgetDigestLater(account);
    g_UserSetting.SetAutoLogin(account, false);
    SetPluginChecked(u"dlglogin_button_autologin", false);
  }
}

void CDlgLogin::OnAutoLoginClick() {
  if (!canRemember_) return;
  const bool on = IsPluginChecked(u"dlglogin_button_autologin");
  const std::u16string account = LowerAscii(currentAccount_);
  if (g_UserSetting.SetAutoLogin(account, on)) ticksFromRecord_ = true;
  if (on) {
    g_UserSetting.SetRememberPassword(account, true);
    SetPluginChecked(u"dlglogin_checkbox_rememberpass", true);
  }
}

// The remembered accounts under the account box. The account is typed into
// the box's own edit window, which stays for the dialog's life (the keyboard
// reaches it from the start and through Tab); the list's choice is copied
// into it.
void CDlgLogin::OnUserListButton() {
  duPlugin* box = Plugin(kAccountBox);
  if (!box || !g_pSkinManager) return;
  CComboPopupList list(g_pSkinManager);
  for (const auto& entry : accounts_) list.AddItem(entry.first.c_str(), 0);
  const std::u16string before = EditText(kAccountEditId);
  box->text(before.c_str());
  const duPluginHandle life = box->GetHandle();
  const int shown = list.ShowList(m_hWnd, box, 140, 80, kListWindow, kListControl, nullptr);
  // the dialog may have gone while the list was open
  box = life.Get();
  if (!box || !m_hWnd || shown != 0 || list.GetChosenIndex() < 0) return;
  const std::u16string after = box->text() ? box->text() : u"";
  if (after == before) return;
  SetEditText(kAccountEditId, after);
  currentAccount_ = after;
  rememberedPassword_.clear();
  LoadUser(after);
}

void CDlgLogin::OnLineListButton() {
  duPlugin* box = Plugin(kLineBox);
  if (!box || !g_pSkinManager) return;
  CIspManage* isp = CIspManage::GetInstance();
  CComboPopupList list(g_pSkinManager);
  for (int i = 0; i < 3; ++i) list.AddItem(isp->GetIspName(i).c_str(), 0);
  list.ShowList(m_hWnd, box, 80, 80, kListWindow, kListControl, nullptr);
}

void CDlgLogin::ApplyLineChoice(std::function<void()> applied) {
  CIspManage* isp = CIspManage::GetInstance();
  const std::u16string now = PluginText(kLineBox);
  if (now == isp->GetIspName(0)) {
    isp->AutoDetectIsp(m_hWnd, std::move(applied));
    return;
  }
  if (now == isp->GetIspName(1))
    isp->SetCurIsp(1);
  else if (now == isp->GetIspName(2))
    isp->SetCurIsp(2);
  if (applied) applied();
}

void CDlgLogin::OnSkinNotify(WPARAM wParam, LPARAM lParam) {
  if (SkinToolTipEvent(tooltip_, m_hWnd, wParam, lParam)) return;
  if (NotifyCode(lParam) != 1) return;
  const std::u16string name = NotifySender(wParam);
  if (name == u"sys_button_min") {
    ShowWindow(m_hWnd, SW_MINIMIZE);
  } else if (name == u"sys_button_close" || name == u"dlg_button_close") {
    EndDialog(0);
  } else if (name == u"dlglogin_button_login") {
    Login(false);
  } else if (name == u"dlglogin_button_login2") {
    Login(true);
  } else if (name == u"dlglogin_button_reguser") {
    OpenUrl(g_SoftConfig.register_page);
  } else if (name == u"dlglogin_button_findpass") {
    OpenUrl(g_SoftConfig.GetPasswordPage());
  } else if (name == u"dlglogin_checkbox_rememberpass") {
    OnRememberClick();
  } else if (name == u"dlglogin_button_autologin") {
    OnAutoLoginClick();
  } else if (name == kAccountBox) {
    OnUserListButton();
  } else if (name == kLineBox) {
    OnLineListButton();
  }
}

bool CDlgLogin::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  platform::RelayToTooltip(tooltip_, m_hWnd, message, wParam, lParam);
  switch (message) {
    case WM_SKIN_NOTIFY:
      OnSkinNotify(wParam, lParam);
      return true;
    case WM_LOGIN_FACE_DONE:
      OnFaceDownloaded(wParam, lParam);
      return true;
    case WM_LOGIN_FAILED:
      OnLoginFailed(wParam);
      return true;
    case WM_LOGIN_LOST:
      OnLoginLost(wParam);
      return true;
    case WM_LOGIN_HELLO:
      OnLoginHello(wParam);
      return true;
    case WM_LOGIN_RES:
      OnLoginRes(wParam, false);
      return true;
    case WM_TEMP_USER_LOGIN_RES:
      OnLoginRes(wParam, true);
      return true;
    case WM_LOGIN_WEB_TICKET:
      // (Return may have started the ticket's login before this came)
      Login(false);
      return true;
    case WM_LOGIN_WAIT_ENDED:
      OnLoginWaitEnded(static_cast<INT_PTR>(wParam), static_cast<uint64_t>(lParam));
      return true;
    case WM_LOGIN_ATTEMPT_MARK:
      if (static_cast<uint64_t>(wParam) == attempt_ && phase_ == Phase::Draining) phase_ = Phase::WaitHello;
      return true;
    case WM_TIMER:
      if (wParam == kLoginTimerId) OnLoginTimer();
      return true;
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == kPasswordEditId)
        OnPasswordChange();
      else if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == kAccountEditId)
        OnAccountChange();
      else if (LOWORD(wParam) == IDOK)
        Login(false);
      else if (LOWORD(wParam) == IDCANCEL)
        EndDialog(0);
      return true;
    default:
      return false;
  }
}
