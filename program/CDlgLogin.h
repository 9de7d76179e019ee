#pragma once
// The login window: account and password, guest, or the web ticket of a
// start parameter. Drives a wait window of its own in its login mode (shown
// over it without a loop of its own: the attempt goes on when the wait
// posts its end) and turns the server's enciphered user record into the
// logged-in user as the login ends (CLoggedInUser::LogIn).
//
// Each attempt has a number; login replies are taken only while an attempt
// waits for them, and a marker posted when the attempt starts drains replies
// that an earlier (cancelled or timed-out) connection left in the queue.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/CUserInfo.h"
#include "app/RememberedPassword.h"
#include "app/skin/SkinDialog.h"
#include "program/CDlgWait.h"

#include "program/LoginRecord.h"

// The login window of the skin.
inline constexpr char16_t kLoginSkinWindow[] = u"DlgUserLogin";
inline constexpr int kLoginTicketResult = 1;
inline constexpr int kLoginAccountResult = 203;
inline constexpr int kAccountEditId = 1003;
inline constexpr int kPasswordEditId = 2000;
inline constexpr int kMaxAccountLength = 100;
// What the password box shows for a remembered password: as many stars
// whatever its length, which is kept nowhere.
inline constexpr char16_t kRememberedPasswordStars[] = u"********";
inline constexpr int kLoginTimeoutMs = 60000;
// What a login that timed out says: the server never greeted the
// connection, or greeted it and never answered the login.
inline constexpr char16_t kLoginUnreachableText[] = u"连接登陆服务器失败：服务器在60秒内没有应答，请检查网络后重试。";
inline constexpr char16_t kLoginUnansweredText[] = u"登陆服务器在60秒内没有答复登录请求，请稍后重试。";
// What a login says at once when the server ends the connection, or answers
// with what cannot be read.
inline constexpr char16_t kLoginClosedText[] = u"连接登陆服务器失败：服务器关闭了连接，请稍后重试。";
inline constexpr char16_t kLoginUnreadableText[] = u"连接登陆服务器失败：服务器的应答无法解读，请稍后重试。";
// A user picture larger than this is refused.
inline constexpr long long kFaceMaxBytes = 2 * 1024 * 1024;
inline constexpr const char* kGuestDigest = "7c4f2b9d1a8e36f05b2d9c7e4a1f8b63";

// The account's ASCII letters lower-cased, as the server names users.
std::u16string LowerAscii(std::u16string text);
// White space cut from both ends.
std::u16string TrimSpace(const std::u16string& text);
// The user picture's path for `userId` in `folder`: named by the id, never by
// a name the server sent.
std::u16string FacePath(const std::u16string& folder, int32_t userId);

class CDlgLogin : public CSkinDialog {
 public:
  CDlgLogin();
  ~CDlgLogin() override;

  // Takes the line named in the line box: the automatic line runs the line
  // detection (a wait over this window), the other two become the current
  // line; then `applied` runs (not when the window went meanwhile).
  void ApplyLineChoice(std::function<void()> applied = nullptr);
  // Before it shows: logs `account` in again at once with the password digest
  // of its earlier login (the service forgot the session); the window stays
  // for the user when that fails.
  void LogInAgain(const std::u16string& account, const std::string& digest) {
    againAccount_ = account;
    againDigest_ = digest;
  }
  // Before it shows: logs in at once as the user a start link named, with
  // the link's web ticket (the user agreed to enter its classroom).
  void UseWebTicket(int32_t userId, std::string ticket) {
    ticketUser_ = userId;
    ticket_ = std::move(ticket);
  }
  // Before it shows: opened to switch the user, it shows the default
  // account without logging it in, whatever its automatic login says.
  void ForSwitching() { switching_ = true; }
  // The window's own wait (its attempts run in it).
  const CDlgWait& LoginWait() const { return wait_; }
  CDlgWait& LoginWait() { return wait_; }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  enum class Phase { Idle, Draining, WaitHello, WaitReply, WaitFace };

  BOOL OnInitDialog() override;
  void OnDestroy() override;
  void OnSkinNotify(WPARAM wParam, LPARAM lParam);
  // Shows `name` with its record's ticks; its remembered password follows
  // when the keyring answers (RememberedDigestCame), and then logs it in
  // when `logIn` and the record says so (the default account at the start).
  void LoadUser(const std::u16string& name, bool logIn = false);
  void RememberedDigestCame(const std::u16string& account, const KeyringAnswer& answer, bool logIn);
  // `f` with this window, when the keyring's answer comes while it is there.
  KeyringDone ForThisWindow(std::function<void(CDlgLogin&, const KeyringAnswer&)> f);
  void ShowTicksOf(const std::u16string& account);
  void OfferRemember(bool offered);
  // The login button, the guest button and Return: one login at a time,
  // since every way shares the window's one wait, and a window opened for a
  // link's ticket logs in with that ticket whichever of them is pressed.
  void Login(bool guest);
  void DoLogin();
  // The wait of an attempt, shown over the window; its end comes back as
  // WM_LOGIN_WAIT_ENDED and goes on in OnLoginWaitEnded.
  enum class WaitFor { kAccount, kGuest, kWebTicket };
  void RunLoginWait(WaitFor what);
  void OnLoginWaitEnded(INT_PTR result, uint64_t attempt);
  void OnWebTicketLogin();
  void OnLoginHello(WPARAM wParam);
  void OnLoginFailed(WPARAM wParam);
  void OnLoginLost(WPARAM wParam);
  void OnLoginRes(WPARAM wParam, bool guest);
  void OnFaceDownloaded(WPARAM wParam, LPARAM lParam);
  void OnLoginTimer();
  void OnPasswordChange();
  void OnAccountChange();
  void OnRememberClick();
  void OnAutoLoginClick();
  void OnUserListButton();
  void OnLineListButton();
  void StartWait();
  // The attempt failed: its reason told over `over`.
  void FailedAttempt(HWND over);
  void StopFaceThread();
  std::u16string EditText(int id) const;
  void SetEditText(int id, const std::u16string& text);
  bool WebTicketStart() const;

  std::map<std::u16string, int> accounts_;
  std::u16string rememberedPassword_;
  std::u16string rememberedFor_;
  std::u16string placeholder_;
  std::u16string currentAccount_;
  bool guest_ = false;
  HWND tooltip_ = nullptr;
  // the window logs in with the web ticket of a start link (decided when it opens)
  bool webTicket_ = false;
  bool settingText_ = false;
  Phase phase_ = Phase::Idle;
  uint64_t attempt_ = 0;
  std::thread faceThread_;
  std::shared_ptr<struct FaceJob> faceJob_;
  // the account typed and its password's digest, for this window's login
  std::string typedAccount_;
  std::string digest_;
  // the user the server accepted, logged in when the attempt's wait ends well
  std::optional<CUserInfo> accepted_;
  bool remember_ = false;
  bool autoLogin_ = false;
  // a secret service answers, or has not yet said it is not there: the
  // password can be remembered
  bool canRemember_ = false;
  // what the keyring's answers find this window by; gone with the window
  std::shared_ptr<CDlgLogin*> keyringSelf_;
  // the ticks shown are an account's record (not the user's own for an
  // account typed in): another account typed in does not take them over
  bool ticksFromRecord_ = false;
  std::u16string againAccount_;
  int32_t ticketUser_ = 0;
  std::string ticket_;
  std::string againDigest_;
  bool switching_ = false;
  WaitFor waitFor_ = WaitFor::kAccount;
  CDlgWait wait_;
};

// What the login window tells when the keyring keeps the account's password
// but does not give it: it stayed locked when asked to unlock, or did not
// answer in time.
inline constexpr char16_t kKeyringLockedText[] =
    u"密钥环仍然锁着，没有取出记住的密码，因此没有自动登录。请输入密码登录。";
inline constexpr char16_t kKeyringSlowText[] =
    u"密钥环没有及时应答，没有取出记住的密码，因此没有自动登录。请输入密码登录。";

// What the login dialog posts to itself when an attempt starts: replies
// dispatched before it belong to an earlier connection.
inline constexpr UINT WM_LOGIN_ATTEMPT_MARK = 2098;
// What the login window's wait posts it when it ends: wParam its result,
// lParam the attempt.
inline constexpr UINT WM_LOGIN_WAIT_ENDED = 2099;
