// The login window's two drop-down lists on the headless display: the line
// box offers the three lines and the chosen one is taken at login; the
// account box offers the remembered accounts, and choosing another one loads
// what was remembered for it while choosing the shown one keeps what was
// typed. Remembered passwords are in a real GNOME Keyring on a private
// session bus, as on a desktop; stopped, it stands for a desktop without one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/CIspManage.h"
#include "app/CSoftConfig.h"
#include "app/CUserInfo.h"
#include "app/CUserSettingManage.h"
#include "app/MessageBox.h"
#include "app/RememberedPassword.h"
#include "platform/Text.h"
#include "platform/gfx/Image.h"
#include "platform/gui/Window.h"
#include "program/CDlgLogin.h"
#include "program/CDlgWait.h"
#include "app/skin/SkinGlobals.h"
#include "program/Program.h"
#include "uiengine/controls/duListBox.h"
#include "uiengine/duDefs.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"
#include "tests/support/Loopback.h"
#include "tests/support/ProgramSkin.h"
#include "tests/support/TempDir.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/UserRecord.h"

namespace {

constexpr UINT kStep = WM_USER + 41;

// Steps run one after the other from the message loop that is running, the
// drop-down list's own included; input a step injects is handled before the
// next step runs.
std::deque<std::function<void()>>& Script() {
  static std::deque<std::function<void()>> steps;
  return steps;
}

LRESULT StepProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kStep) {
    if (!Script().empty()) {
      auto step = std::move(Script().front());
      Script().pop_front();
      step();
      if (!Script().empty()) PostMessageW(hwnd, kStep, 0, 0);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Pumps until `done` (the keyring's answers come from its own thread); false
// after 20 s.
template <class F>
bool PumpUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void Click(POINT at) {
  platform::InjectMouseMove(at.x, at.y);
  platform::InjectMouseButton(0, true);
  platform::InjectMouseButton(0, false);
}

// The dialog with its skin controls and edit windows open to the test.
class LoginWindow : public CDlgLogin {
 public:
  using CSkinDialog::EditWindow;
  using CSkinDialog::IsPluginChecked;
  using CSkinDialog::Plugin;
  using CSkinDialog::PluginText;
};

std::u16string WindowText(HWND hwnd) {
  char16_t buffer[256] = {};
  const int n = GetWindowTextW(hwnd, buffer, 256);
  return std::u16string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

// What a drop-down list shows and where it opened.
struct OpenList {
  HWND window = nullptr;
  RECT rect{};
  std::vector<std::u16string> items;
};

class LoginLists : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keyring_ = new PrivateKeyring;
    keyring_->UseInThisProcess();
    ASSERT_TRUE(test_support::StartHeadlessWindows(1024, 768));
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = StepProc;
    wc.lpszClassName = u"LoginListSteps";
    RegisterClassExW(&wc);
  }

  static void TearDownTestSuite() {
    delete keyring_;
    keyring_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(keyring_->Ready()) << "no private GNOME Keyring (dbus-daemon, gnome-keyring-daemon, secret-tool)";
    ASSERT_TRUE(keyring_->StartKeyring());
    folder_ = dir_.path();
    const std::filesystem::path config = folder_ / "UserConfig.xml";
    ASSERT_TRUE(g_UserSetting.Load(config));
    CIspManage::GetInstance()->SetFilePath(config);
    CIspManage::GetInstance()->SetCurIsp(0);
    ASSERT_TRUE(test_support::LoadProgramSkin());
    stepper_ = CreateWindowExW(0, u"LoginListSteps", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(stepper_, nullptr);
    Script().clear();
  }

  void TearDown() override {
    EXPECT_TRUE(Script().empty()) << "steps left: a list did not open";
    Script().clear();
    if (stepper_) DestroyWindow(stepper_);
    test_support::UnloadProgramSkin();
    CLoggedInUser::LogOut();
    std::filesystem::remove_all(folder_);
  }

  // Remembers `name` as the last login does (the digest in the keyring);
  // the one saved last is the default account.
  static void Remember(const std::u16string& name, const std::u16string& digest, bool remember, bool autoLogin) {
    ASSERT_TRUE(g_UserSetting.SaveUser({name, u"", remember, autoLogin}));
    ASSERT_TRUE(g_UserSetting.ShiftUserIndex(name, 0));
    if (!digest.empty()) {
      ASSERT_TRUE(keyring_->Store(platform::utf16_to_utf8(name), platform::utf16_to_utf8(digest)));
    }
  }

  // Keeps the screen as a PNG file when LUMORA_SHOT_DIR names a folder.
  static void Shot(HWND window, const char* name) {
    const char* dir = std::getenv("LUMORA_SHOT_DIR");
    if (!dir) return;
    MSG m;
    while (PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&m);
    platform::SaveSnapshotPng(window, std::string(dir) + "/" + name);
  }

  void Open(LoginWindow& dialog) {
    ASSERT_NE(dialog.Create(nullptr), nullptr);
    ShowWindow(dialog.m_hWnd, SW_SHOW);
    UpdateWindow(dialog.m_hWnd);
    Pump();
  }

  // A screen point of the box `name`: `dx` from its right edge (negative:
  // inside), in its middle height.
  static POINT FromRight(LoginWindow& dialog, const char16_t* name, int dx) {
    RECT r{};
    duPlugin* box = dialog.Plugin(name);
    EXPECT_NE(box, nullptr) << platform::utf16_to_utf8(name);
    if (box) box->GetRect(&r);
    POINT p{r.right + dx, (r.top + r.bottom) / 2};
    ClientToScreen(dialog.m_hWnd, &p);
    return p;
  }

  // Presses the drop strip of the box `name`; while the list is open, takes
  // down what it shows and then runs `choose` with it. False when no list
  // opened under the box.
  bool DropDown(LoginWindow& dialog, const char16_t* name, OpenList& seen,
                const std::function<void(const OpenList&)>& choose) {
    return PressAndWatch(dialog, FromRight(dialog, name, -8), name, seen, choose);
  }

  // Presses at `at` (on the screen); the rest as DropDown.
  bool PressAndWatch(LoginWindow& dialog, POINT at, const char16_t* name, OpenList& seen,
                     const std::function<void(const OpenList&)>& choose) {
    bool opened = false;
    Script().push_back([at] { Click(at); });
    Script().push_back([&] {
      RECT box{};
      dialog.Plugin(name)->GetRect(&box);
      POINT below{box.left + 10, box.bottom + 10};
      ClientToScreen(dialog.m_hWnd, &below);
      HWND popup = WindowFromPoint(below);
      duWindow* skin = popup && popup != dialog.m_hWnd ? g_pSkinManager->duGetWindow(popup) : nullptr;
      auto* list = skin ? dynamic_cast<duListBox*>(skin->GetPluginByName(u"combobox_popup_listbox")) : nullptr;
      if (!list) {
        Script().clear();
        return;
      }
      opened = true;
      seen.window = popup;
      GetWindowRect(popup, &seen.rect);
      for (int i = 0; i < list->GetItemCount(); ++i) seen.items.emplace_back(list->GetItemText(i));
      choose(seen);
    });
    PostMessageW(stepper_, kStep, 0, 0);
    Pump();
    return opened;
  }

  // Clicks row `row` of an open list (rows of 20 pixels under a 1-pixel
  // border).
  static void ClickRow(const OpenList& list, int row) {
    Click(POINT{list.rect.left + 20, list.rect.top + 1 + 20 * row + 10});
  }
  static void ClickOutside(const OpenList& list) { Click(POINT{list.rect.right + 60, list.rect.bottom + 60}); }

  // Clicks the middle of the skin control `name`.
  static void ClickControl(LoginWindow& dialog, const char16_t* name) {
    RECT r{};
    duPlugin* control = dialog.Plugin(name);
    ASSERT_NE(control, nullptr) << platform::utf16_to_utf8(name);
    control->GetRect(&r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(dialog.m_hWnd, &p);
    Click(p);
    Pump();
  }

  // The account, the password box and the two ticks (R remember, A
  // automatic login).
  static std::string State(LoginWindow& dialog) {
    std::string marks = platform::utf16_to_utf8(WindowText(dialog.EditWindow(kAccountEditId)) + u"|" +
                                                WindowText(dialog.EditWindow(kPasswordEditId))) +
                        "|";
    marks += dialog.IsPluginChecked(u"dlglogin_checkbox_rememberpass") ? 'R' : '-';
    marks += dialog.IsPluginChecked(u"dlglogin_button_autologin") ? 'A' : '-';
    return marks;
  }

  TempDir dir_{"lumora-loginlists"};
  std::filesystem::path folder_;
  HWND stepper_ = nullptr;
  static PrivateKeyring* keyring_;
};
PrivateKeyring* LoginLists::keyring_ = nullptr;

TEST_F(LoginLists, TheLineBoxOffersTheThreeLinesAndTheChoiceIsTakenAtLogin) {
  CIspManage* isp = CIspManage::GetInstance();
  LoginWindow dialog;
  Open(dialog);
  Shot(dialog.m_hWnd, "login-window.png");
  EXPECT_EQ(dialog.PluginText(u"dlglogin_combobox_ISP"), u"自动");
  RECT box{};
  dialog.Plugin(u"dlglogin_combobox_ISP")->GetRect(&box);
  POINT corner{box.left, box.bottom};
  ClientToScreen(dialog.m_hWnd, &corner);
  const struct {
    int row;
    int line;
  } choices[] = {{2, 2}, {1, 1}};
  for (const auto& c : choices) {
    OpenList seen;
    ASSERT_TRUE(DropDown(dialog, u"dlglogin_combobox_ISP", seen, [&](const OpenList& l) {
      Shot(nullptr, "login-lines.png");
      ClickRow(l, c.row);
    }));
    EXPECT_EQ(seen.items, (std::vector<std::u16string>{isp->GetIspName(0), isp->GetIspName(1), isp->GetIspName(2)}));
    EXPECT_EQ(seen.rect.left, corner.x);
    EXPECT_EQ(seen.rect.top, corner.y);
    EXPECT_EQ(seen.rect.right - seen.rect.left, 80);
    EXPECT_FALSE(IsWindow(seen.window)) << "the list stays open after a choice";
    EXPECT_EQ(dialog.PluginText(u"dlglogin_combobox_ISP"), isp->GetIspName(c.line));
    dialog.ApplyLineChoice();
    EXPECT_EQ(isp->GetCurIsp(), c.line);
  }
  // closing the list without a choice keeps the line
  OpenList seen;
  ASSERT_TRUE(DropDown(dialog, u"dlglogin_combobox_ISP", seen, ClickOutside));
  EXPECT_EQ(dialog.PluginText(u"dlglogin_combobox_ISP"), isp->GetIspName(1));
  DestroyWindow(dialog.m_hWnd);
}

TEST_F(LoginLists, TheAccountBoxLoadsWhatWasRememberedForTheChosenAccount) {
  const std::u16string digest = u"0123456789abcdef0123456789abcdef";
  // used last first: bob (the default), zoe, amy; the list is in name order
  Remember(u"amy", u"", false, false);
  Remember(u"zoe", digest, true, true);
  Remember(u"bob", digest, true, false);
  LoginWindow dialog;
  Open(dialog);
  ASSERT_FALSE(dialog.LoginWait().Window());
  HWND account = dialog.EditWindow(kAccountEditId);
  HWND password = dialog.EditWindow(kPasswordEditId);
  ASSERT_NE(account, nullptr);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(GetFocus(), account) << "the account is typed into at once";
  EXPECT_EQ(WindowText(account), u"bob");
  EXPECT_TRUE(PumpUntil([&] { return WindowText(password) == u"********"; }))
      << "as many stars whatever the password's length: " << platform::utf16_to_utf8(WindowText(password));
  Shot(nullptr, "login-remembered.png");
  SetWindowTextW(password, u"typed1");
  // a press on the text puts the keyboard into the account's edit window
  // and opens no list
  SetFocus(password);
  OpenList none;
  EXPECT_FALSE(PressAndWatch(dialog, FromRight(dialog, u"dlglogin_combobox_useranme", -100),
                             u"dlglogin_combobox_useranme", none, ClickOutside));
  EXPECT_EQ(GetFocus(), account);

  RECT box{};
  dialog.Plugin(u"dlglogin_combobox_useranme")->GetRect(&box);
  POINT corner{box.left, box.bottom};
  ClientToScreen(dialog.m_hWnd, &corner);
  auto state = [&] {
    std::string marks = platform::utf16_to_utf8(WindowText(account) + u"|" + WindowText(password)) + "|";
    marks += dialog.IsPluginChecked(u"dlglogin_checkbox_rememberpass") ? 'R' : '-';
    marks += dialog.IsPluginChecked(u"dlglogin_button_autologin") ? 'A' : '-';
    return marks;
  };
  struct Step {
    const char* what;
    std::function<void()> before;  // the user's typing before the list opens
    int row;                       // -1: closed without a choice
    const char* after;
  };
  const Step steps[] = {
      {"another account with its password and automatic login", nullptr, 2, "zoe|********|RA"},
      {"the shown account again keeps a retyped password", [&] { SetWindowTextW(password, u"xyz"); }, 2, "zoe|xyz|RA"},
      {"an account remembered without automatic login", nullptr, 1, "bob|********|R-"},
      {"no choice changes nothing", [&] { SetWindowTextW(password, u"p"); }, -1, "bob|p|R-"},
      {"an account with nothing remembered clears the typed password", nullptr, 0, "amy||--"},
  };
  for (const Step& s : steps) {
    if (s.before) s.before();
    OpenList seen;
    ASSERT_TRUE(DropDown(dialog, u"dlglogin_combobox_useranme", seen, [&](const OpenList& l) {
      Shot(nullptr, "login-accounts.png");
      if (s.row < 0)
        ClickOutside(l);
      else
        ClickRow(l, s.row);
    })) << s.what;
    EXPECT_EQ(seen.items, (std::vector<std::u16string>{u"amy", u"bob", u"zoe"})) << s.what;
    EXPECT_EQ(seen.rect.left, corner.x);
    EXPECT_EQ(seen.rect.top, corner.y);
    EXPECT_EQ(seen.rect.right - seen.rect.left, 140);
    // the keyring's answers for the chosen account come in order after it
    PumpUntil([&] { return state() == s.after; });
    EXPECT_EQ(state(), s.after) << s.what;
    EXPECT_FALSE(dialog.LoginWait().Window()) << "choosing an account never logs in";
  }
  // typing another account still drops the password typed for the last one
  SetWindowTextW(password, u"q");
  SetWindowTextW(account, u"carl");
  EXPECT_EQ(state(), "carl||--");
  DestroyWindow(dialog.m_hWnd);
}

// The ticks shown belong to the account typed in: its record's when it has
// one, none when it has none; ticks the user sets for a new account stay
// while its name is typed. What the window shows is what the login saves.
TEST_F(LoginLists, EachAccountTypedInShowsItsOwnTicks) {
  const std::u16string digest = u"0123456789abcdef0123456789abcdef";
  Remember(u"zoe", digest, true, true);
  Remember(u"bob", digest, true, false);
  LoginWindow dialog;
  Open(dialog);
  ASSERT_FALSE(dialog.LoginWait().Window());
  HWND account = dialog.EditWindow(kAccountEditId);
  ASSERT_NE(account, nullptr);
  auto type = [&](const char16_t* text) { return [&, text] { SetWindowTextW(account, text); }; };
  auto click = [&](const char16_t* box) { return [&, box] { ClickControl(dialog, box); }; };
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* after;
  };
  const Step steps[] = {
      {"the default account", [] {}, "bob|********|R-"},
      {"an account with no record", type(u"carl"), "carl||--"},
      {"an account with its record", type(u"zoe"), "zoe||RA"},
      {"on to a new name", type(u"zoex"), "zoex||--"},
      {"ticked for the new account", click(u"dlglogin_checkbox_rememberpass"), "zoex||R-"},
      {"the user's ticks stay while the name is typed", type(u"zoexy"), "zoexy||R-"},
      {"automatic login ticks both", click(u"dlglogin_button_autologin"), "zoexy||RA"},
      {"an account written in capitals", type(u"Bob"), "Bob||R-"},
  };
  for (const Step& step : steps) {
    step.act();
    // the remembered password comes with the keyring's answer, not at once
    PumpUntil([&] { return State(dialog) == step.after; });
    EXPECT_EQ(State(dialog), step.after) << step.what;
  }
  DestroyWindow(dialog.m_hWnd);
}

// Where no secret service runs the password cannot be kept safe: neither box
// is offered (unticked, taking no clicks), the tip says why, and an account
// remembered earlier with automatic login does not log in by itself.
TEST_F(LoginLists, WithoutASecretServiceRememberingIsNotOfferedAndTheTipSaysWhy) {
  Remember(u"bob", u"0123456789abcdef0123456789abcdef", true, true);
  keyring_->StopKeyring();
  LoginWindow dialog;
  Open(dialog);
  // whether a secret service runs is the keyring thread's first answer
  EXPECT_TRUE(PumpUntil([&] { return dialog.Plugin(u"dlglogin_button_autologin")->disable(); }));
  EXPECT_FALSE(dialog.LoginWait().Window()) << "the remembered account logged in by itself";
  EXPECT_EQ(State(dialog), "bob||--");
  for (const char16_t* box : {u"dlglogin_checkbox_rememberpass", u"dlglogin_button_autologin"}) {
    duPlugin* control = dialog.Plugin(box);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->disable()) << platform::utf16_to_utf8(box);
    ASSERT_NE(control->tooltip(), nullptr);
    EXPECT_EQ(std::u16string(control->tooltip()), kNoSecretStoreTip);
    ClickControl(dialog, box);
    EXPECT_EQ(State(dialog), "bob||--") << "a click ticked " << platform::utf16_to_utf8(box);
  }
  Shot(dialog.m_hWnd, "login-no-keyring.png");
  DestroyWindow(dialog.m_hWnd);
}

// A window opened for a link logs in with the link's ticket as it opens.
// Return pressed before that login began (or while it runs) is the same
// login, not a second one over it with the stars the window shows in place
// of an account: one wait, no account kept.
TEST_F(LoginLists, ReturnAsALinksLoginStartsIsThatLoginOnce) {
  // a login server that takes the connection and never greets
  test_support::StalledServer silent;
  g_SoftConfig.login_server_ip = u"127.0.0.1";
  g_SoftConfig.login_server_port = silent.Port();

  LoginWindow dialog;
  dialog.UseWebTicket(2001, "wts-91ac-ticket");
  ASSERT_NE(dialog.Create(nullptr), nullptr);
  const uint64_t before = dialog.LoginWait().Generation();
  Script().push_back([&] {
    // Return again while the wait is up
    SendMessageW(dialog.m_hWnd, WM_COMMAND, IDOK, 0);
  });
  Script().push_back([&] {
    EXPECT_EQ(dialog.LoginWait().Generation(), before + 1) << "another wait over the first";
    if (dialog.LoginWait().Window()) dialog.LoginWait().Cancel();
  });
  PostMessageW(stepper_, kStep, 0, 0);
  // Return before the posted start of the ticket's login is taken
  SendMessageW(dialog.m_hWnd, WM_COMMAND, IDOK, 0);
  Pump();
  EXPECT_EQ(dialog.LoginWait().Generation(), before + 1) << "logins started";
  std::map<int, std::u16string> users;
  std::u16string defaultName;
  g_UserSetting.GetDefaultUser(users, defaultName);
  EXPECT_TRUE(users.empty()) << platform::utf16_to_utf8(users.begin()->second);
  if (IsWindow(dialog.m_hWnd)) DestroyWindow(dialog.m_hWnd);
}

// A login again (the service forgot the session) with the password typed in
// this run shows as many stars as were typed, and the window keeps them when
// that login does not get through: seven typed, seven shown.
TEST_F(LoginLists, ALoginAgainShowsAStarForEachCharacterTyped) {
  // a login server that takes the connection and never greets
  test_support::StalledServer silent;
  g_SoftConfig.login_server_ip = u"127.0.0.1";
  g_SoftConfig.login_server_port = silent.Port();
  {
    LoginWindow typed;
    Open(typed);
    SetWindowTextW(typed.EditWindow(kAccountEditId), u"kim");
    SetWindowTextW(typed.EditWindow(kPasswordEditId), u"secret1");
    ASSERT_EQ(WindowText(typed.EditWindow(kPasswordEditId)), u"secret1");
    const uint64_t before = typed.LoginWait().Generation();
    SendMessageW(typed.m_hWnd, WM_COMMAND, IDOK, 0);
    Pump();
    ASSERT_EQ(typed.LoginWait().Generation(), before + 1) << "the typed login did not start";
    typed.LoginWait().Cancel();
    Pump();
    DestroyWindow(typed.m_hWnd);
  }
  LoginWindow again;
  again.LogInAgain(u"kim", Md5HexLower("secret1"));
  Open(again);
  HWND password = again.EditWindow(kPasswordEditId);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(WindowText(password), u"*******") << "stars for the password of seven characters";
  if (again.LoginWait().Window()) again.LoginWait().Cancel();
  Pump();
  EXPECT_EQ(WindowText(password), u"*******");
  // a digest that was not typed here has no known length
  LoginWindow other;
  other.LogInAgain(u"kim", Md5HexLower("another password"));
  DestroyWindow(again.m_hWnd);
  Open(other);
  EXPECT_EQ(WindowText(other.EditWindow(kPasswordEditId)), kRememberedPasswordStars);
  if (other.LoginWait().Window()) other.LoginWait().Cancel();
  Pump();
  DestroyWindow(other.m_hWnd);
}

// A login typed to switch the user changes nobody until the server accepts
// it: after it failed, the user logged in keeps their name and password (an
// options dialog would otherwise keep the typed password under their
// account).
TEST_F(LoginLists, ALoginToSwitchLeavesTheUserLoggedInUntilItIsAccepted) {
  // a login server nobody listens at: the login fails
  int free = -1;
  {
    test_support::StalledServer gone;
    free = gone.Port();
  }
  g_SoftConfig.login_server_ip = u"127.0.0.1";
  g_SoftConfig.login_server_port = free;
  CLoggedInUser::LogIn(test_support::WholeUser(2001));
  const std::string before = test_support::UserFields(g_UserInfo);

  LoginWindow dialog;
  dialog.ForSwitching();
  Open(dialog);
  SetWindowTextW(dialog.EditWindow(kAccountEditId), u"bob");
  SetWindowTextW(dialog.EditWindow(kPasswordEditId), u"not-alices");
  std::vector<std::u16string> told;
  SetMessageBoxHandler([&](const void*, const std::u16string& text, const std::u16string&, unsigned) {
    told.push_back(text);
    return kIdOk;
  });
  const uint64_t waits = dialog.LoginWait().Generation();
  SendMessageW(dialog.m_hWnd, WM_COMMAND, IDOK, 0);
  PumpUntil([&] { return !told.empty(); });
  SetMessageBoxHandler(nullptr);
  EXPECT_EQ(dialog.LoginWait().Generation(), waits + 1) << "no login was tried";
  ASSERT_EQ(told.size(), 1u) << "the failure is told once";
  EXPECT_EQ(test_support::UserFields(g_UserInfo), before) << "the failed login changed the user logged in";
  if (IsWindow(dialog.m_hWnd)) DestroyWindow(dialog.m_hWnd);
}

}  // namespace
