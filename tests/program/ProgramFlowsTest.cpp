// The program's own flows as a user meets them, each a real `lumora` under a
// private Xvfb against the local service: a link handed over while the
// login window is open, the settings of an account whose service name is a
// display name, a newer version announced, the restart after a crash, and a
// refusal that closes the classroom connection. The desktop's browser is a
// stand-in `xdg-open` on PATH that writes down what it was asked to open.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <memory>
#include <regex>
#include <sstream>

#include "ProgramProcess.h"
#include "StartLink.h"
#include "app/CSoftConfig.h"
#include "app/CrashHandler.h"
#include "app/StartParam.h"
#include "platform/Text.h"
#include "program/LoginRecord.h"
#include "tests/support/CutRecordingFile.h"
#include "tests/support/PrivateKeyring.h"
// after gtest: the X headers define names gtest uses
#include <X11/Xutil.h>

namespace {

int PortOf(const std::string& log, const std::string& name) {
  const size_t at = log.find(" " + name + "=");
  return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + name.size() + 2);
}

// The command line of a process, empty when it has just gone.
std::string CommandLine(const fs::path& proc) {
  try {
    return ReadFile(proc / "cmdline");
  } catch (const std::exception&) {
    return {};
  }
}

// The ids of the processes whose whole command line is `argv`.
std::vector<pid_t> ProcessesWith(const std::vector<std::string>& argv) {
  std::string wanted;
  for (const std::string& a : argv) wanted += a + '\0';
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (CommandLine(entry.path()) == wanted) found.push_back(std::stoi(name));
  }
  return found;
}

// The command lines of the processes running `program`, each argument
// followed by a zero byte.
std::vector<std::string> CommandLinesOf(const fs::path& program) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = CommandLine(entry.path());
    if (cmdline.rfind(program.string() + '\0', 0) == 0) found.push_back(cmdline);
  }
  return found;
}

constexpr int kLoginWidth = 380;
constexpr int kMainWidth = 960;

class ProgramFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsThere()) GTEST_SKIP() << "needs DISPLAY, xdotool and xmllint";
    ASSERT_NE(x_.get(), nullptr);
    // the desktop's browser: writes down each address it is given
    fs::create_directories(folder_ / "bin");
    WriteFile(folder_ / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + Opened().string() + "'\n");
    fs::permissions(folder_ / "bin" / "xdg-open", fs::perms::owner_all);
  }
  void StartService(const std::vector<std::string>& extra = {}) {
    service_ = std::make_unique<LocalService>(folder_, extra);
    ASSERT_TRUE(service_->Ready()) << ReadFile(folder_ / "devserver.err");
    roomPort_ = PortOf(ReadFile(folder_ / "devserver.log"), "room");
    ASSERT_GT(roomPort_, 0);
  }
  void TearDown() override {
    if (run_) run_->Stop();
  }
  fs::path Opened() const { return folder_ / "opened"; }
  std::vector<std::string> Env() const {
    std::vector<std::string> env{
        "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
        "PATH=" + (folder_ / "bin").string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")};
    env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
    return env;
  }
  void Start(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{(folder_ / "lumora").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    run_ = std::make_unique<Child>(argv, folder_ / "lumora.out", folder_ / "lumora.err", folder_.Dir(), Env());
  }
  // A second start with `link`, which hands it to the running program.
  void HandOver(const std::string& link) {
    Child second({(folder_ / "lumora").string(), link}, folder_ / "second.out", folder_ / "second.err", folder_.Dir(),
                 Env());
    EXPECT_EQ(second.Wait(30), 0) << ReadFile(folder_ / "second.err");
  }
  std::string Errors() const { return ReadFile(folder_ / "lumora.err"); }
  bool StderrHas(const std::string& text, double seconds = 40) {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, seconds);
  }
  std::string GuestLink(int classroom) const {
    return platform::utf16_to_utf8(
        BuildShareUrl(classroom, {{"127.0.0.1", roomPort_, 1}}, CSoftConfig::kDefaultStartParamKey));
  }
  // The top-level "Lumora" window of that width; 0 when none is mapped.
  Window OfWidth(int width) {
    for (Window w : x_.FindAll("Lumora"))
      if (x_.Width(w) == width) return w;
    return 0;
  }
  // Any mapped top-level window of that size (dialogs without a title).
  Window OfSize(int width, int height) {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable && wa.width == width &&
          wa.height == height)
        found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
  }
  Window WaitOfSize(int width, int height, double seconds = 40) {
    Window w = 0;
    WaitFor([&] { return (w = OfSize(width, height)) != 0; }, seconds);
    return w;
  }
  Window WaitOfWidth(int width, double seconds = 40) {
    Window w = 0;
    WaitFor([&] { return (w = OfWidth(width)) != 0; }, seconds);
    return w;
  }
  void Click(Window w, int x, int y) {
    Xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  // Asks the window manager to activate `w`, as a pager or a task bar does.
  void ActivateByPager(Window w) {
    Display* d = x_.get();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // a pager's request
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
  }
  // Focuses a window, and once it has the keyboard standing still, clicks
  // at (x, y) in it and types `text`.
  void TypeAt(Window w, int x, int y, const std::string& text) {
    Xdotool("windowfocus " + std::to_string(w));
    ASSERT_TRUE(x_.AwaitKeyboard(w)) << x_.KeyboardOwner();
    Click(w, x, y);
    Xdotool("type --delay 10 '" + text + "'");
  }
  // Logs in at the login window `login` with an account.
  void LogIn(Window login, const std::string& account, const std::string& password) {
    TypeAt(login, 180, 174, account);
    Xdotool("key Tab");
    Xdotool("type --delay 15 '" + password + "'");
    Xdotool("key Return");
    ASSERT_TRUE(StderrHas("logged in as user")) << Errors();
  }
  // Starts the program with the local service and logs in at its login
  // window; the main window, settled, or 0.
  Window StartLoggedIn(const std::string& account, const std::string& password) {
    StartService();
    Start();
    Window login = WaitOfWidth(kLoginWidth);
    EXPECT_NE(login, 0u) << Errors();
    if (!login) return 0;
    LogIn(login, account, password);
    Window main = x_.WaitWindow("Lumora(" + account + ")");
    EXPECT_NE(main, 0u) << Errors();
    EXPECT_TRUE(main == 0 || x_.Settle(main, 10));
    return main;
  }
  std::string Attribute(const std::string& xpath) {
    const fs::path out = folder_ / "xpath";
    const std::string cmd = "xmllint --xpath '" + xpath + "' '" + (folder_ / "UserConfig.xml").string() + "' > '" +
                            out.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return "(xmllint failed)";
    std::string value = ReadFile(out);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  ProgramFolder folder_;
  XConnection x_;
  std::unique_ptr<LocalService> service_;
  std::unique_ptr<Child> run_;
  int roomPort_ = 0;
  std::vector<std::string> extraEnv_;  // for every start
};

// Links given while the start's login window is open wait for the login and
// enter the last one's classroom; the main window stays hidden meanwhile.
TEST_F(ProgramFlows, LinksHandedOverDuringTheLoginAreEnteredOnceLoggedIn) {
  StartService();
  Start();
  Window login = WaitOfWidth(kLoginWidth);
  ASSERT_NE(login, 0u) << Errors();
  HandOver(GuestLink(503));
  HandOver(GuestLink(501));
  ASSERT_TRUE(StderrHas("start link(s) handed over; classroom 501")) << Errors();
  EXPECT_EQ(OfWidth(kMainWidth), 0u) << "the main window shows behind the login window" << Shot("handover-login");
  LogIn(login, "student1", "pass2001");
  EXPECT_TRUE(StderrHas("in classroom 501 as user 2001")) << Errors() << Shot("handover-entered");
  EXPECT_EQ(Errors().find("in classroom 503"), std::string::npos) << Errors();
}

// A link handed over while "切换" has the login window open (the user still
// logged in) waits for that login as at start-up: dropped when it is
// cancelled, entered once it is done, never under the login window.
TEST_F(ProgramFlows, ALinkHandedOverWhileSwitchingWaitsForThatLogin) {
  const Window main = StartLoggedIn("student1", "pass2001");
  ASSERT_NE(main, 0u);
  Window login = 0;
  auto waits = [&] { return Occurrences(Errors(), "classroom 503 waits for the login window"); };
  for (bool cancel : {true, false}) {
    Click(main, kMainWidth - 150 + 22, 62);  // 切换
    ASSERT_NE(login = WaitOfWidth(kLoginWidth), 0u) << Errors() << Shot("switch-login");
    const int before = waits();
    HandOver(GuestLink(503));
    auto entered = [&] { return Errors().find("in classroom 503") != std::string::npos; };
    WaitFor([&] { return waits() > before || entered(); }, 40);
    ASSERT_FALSE(entered()) << "entered under the login window" << Errors() << Shot("switch-handover");
    ASSERT_GT(waits(), before) << Errors();
    if (cancel) {
      x_.Close(login);
      ASSERT_TRUE(StderrHas("the login was cancelled: the link given meanwhile is dropped")) << Errors();
      ASSERT_TRUE(WaitFor([&] { return OfWidth(kLoginWidth) == 0; }, 20));
    } else {
      const int logins = Occurrences(Errors(), "logged in as user");
      auto loggedIn = [&] { return Occurrences(Errors(), "logged in as user") > logins; };
      Xdotool("windowfocus " + std::to_string(login));
      ASSERT_TRUE(x_.AwaitKeyboard(login)) << x_.KeyboardOwner();
      TypeLogin(login, "student1", "pass2001", 24);  // the boxes hold the account logged in
      ASSERT_TRUE(WaitFor(loggedIn, 40)) << Errors();
    }
  }
  EXPECT_TRUE(StderrHas("in classroom 503 as user 2001")) << Errors() << Shot("switch-entered");
  EXPECT_EQ(Occurrences(Errors(), "in classroom 503"), 1) << Errors();
}

// A link of another user handed over to a guest logs the guest out and its
// ticket logs its user in: the main window's title (and the tray's tip with
// it) names that user, not the guest.
TEST_F(ProgramFlows, ALinksLoginNamesItsUserInTheTitle) {
  StartService();
  Start();
  Window login = WaitOfWidth(kLoginWidth);
  ASSERT_NE(login, 0u) << Errors();
  auto guest = [&] { return Shell("xdotool search --onlyvisible --name '^Lumora\\(游客'"); };
  ASSERT_TRUE(x_.Settle(login, 10));
  Click(login, 180, 328);  // 游客登录
  WaitFor([&] { return !guest().empty(); }, 40);
  ASSERT_FALSE(guest().empty()) << Errors() << Shot("guest");
  HandOver(UserLink(folder_.Dir(), 2001, "wt-student1-91ac", 503, roomPort_));
  ASSERT_TRUE(StderrHas("in classroom 503 as user 2001")) << Errors();
  EXPECT_NE(x_.WaitWindow("Lumora(李同学)", 20), 0u) << Errors() << Shot("link-title");
  EXPECT_EQ(guest(), "") << Errors();
}

// student1's service name is 李同学: the settings of the account are kept
// under "student1", where the login keeps its record. The folder's isp.txt
// cannot be written, so the line detection fails and chooses line 1; the
// file then has one "syssetting" for the line and the defaults alike.
// Automatic login set in the options remembers the password of this login
// (in the desktop's keyring, here one on a private session bus): the next
// start logs in by itself, and 切换 then opens the login window without it.
TEST_F(ProgramFlows, SettingsOfAnAccountWithADisplayNameAreKeptUnderTheAccount) {
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.Ready()) << "no private GNOME Keyring (dbus-daemon, gnome-keyring-daemon, secret-tool)";
  extraEnv_ = keyring.Env();
  fs::create_directory(folder_ / "isp.txt");  // no file can be written there
  StartService({"--isp-reply", "1"});         // which would have chosen line 2
  Start();
  Window login = WaitOfWidth(kLoginWidth);
  ASSERT_NE(login, 0u) << Errors();
  LogIn(login, "student1", "pass2001");
  Window main = x_.WaitWindow("Lumora(student1)");
  ASSERT_NE(main, 0u) << Errors();
  ASSERT_TRUE(x_.Settle(main, 10));
  Click(main, 292, 52);  // 设置
  Window options = WaitOfSize(520, 490);
  ASSERT_NE(options, 0u) << Errors() << Shot("options-missing");
  ASSERT_TRUE(x_.Settle(options, 10));
  Click(options, 180, 415);  // 自动登录
  Click(options, 290, 415);  // 试听结束时不再提示
  Click(options, 376, 463);  // 确定
  ASSERT_TRUE(WaitFor([&] { return OfSize(520, 490) == 0; }, 20)) << Shot("options-open");
  // written once the keyring has kept the password
  EXPECT_TRUE(
      WaitFor([&] { return Attribute("string(//login_info/user[@name=\"student1\"]/@auto_login)") == "true"; }, 20))
      << ReadFile(folder_ / "UserConfig.xml");
  EXPECT_EQ(Attribute("string(//login_info/user[@name=\"student1\"]/@show_prompt)"), "false");
  EXPECT_EQ(Attribute("count(//login_info/user)"), "1") << ReadFile(folder_ / "UserConfig.xml");
  EXPECT_EQ(Attribute("count(/config/syssetting)"), "1") << ReadFile(folder_ / "UserConfig.xml");
  EXPECT_EQ(Attribute("string(/config/syssetting/isp)"), "1") << ReadFile(folder_ / "UserConfig.xml");
  EXPECT_EQ(Attribute("string(/config/syssetting/autostart)"), "1") << ReadFile(folder_ / "UserConfig.xml");
  EXPECT_EQ(Attribute("string(//login_info/user[@name=\"student1\"]/@remember_password)"), "true");
  EXPECT_EQ(Attribute("string(//login_info/user[@name=\"student1\"]/@password)"), "");
  EXPECT_EQ(keyring.Lookup("student1"), Md5HexLower("pass2001"));
  x_.Close(main);
  ASSERT_EQ(run_->Wait(30), 18) << Errors();
  Start();
  const Window again = x_.WaitWindow("Lumora(student1)", 60);
  ASSERT_NE(again, 0u) << "no automatic login at the next start" << Errors() << Shot("options-autologin");
  // 切换 opens the login window to switch the user: the account it shows,
  // automatic login and all, is not logged in again by itself
  const int logins = Occurrences(Errors(), "logged in as user");
  ASSERT_TRUE(x_.Settle(again, 10));
  Click(again, kMainWidth - 150 + 22, 62);  // 切换
  const Window switched = WaitOfWidth(kLoginWidth);
  ASSERT_NE(switched, 0u) << Errors() << Shot("switch-autologin");
  EXPECT_TRUE(StderrHas("the login window opens to switch the user: no automatic login")) << Errors();
  EXPECT_FALSE(WaitFor([&] { return Occurrences(Errors(), "logged in as user") > logins; }, 5)) << Errors();
  EXPECT_NE(OfWidth(kLoginWidth), 0u) << "the login window went by itself" << Shot("switch-autologin-gone");
  // the account it shows is replaced by the one typed straight away
  Xdotool("type --delay 15 student2");
  Xdotool("key Tab");
  Xdotool("type --delay 15 pass2002");
  Xdotool("key Return");
  EXPECT_NE(x_.WaitWindow("Lumora(student2)", 30), 0u) << Errors() << Shot("switch-typed-over");
}

// On a first start the line is detected before the login window opens (its
// wait takes the keys typed while it is up): the window shows the line
// found, so logging in does not detect it a second time.
TEST_F(ProgramFlows, TheFirstLoginWindowOpensOnceTheLineIsDetected) {
  StartService({"--isp-reply", "1", "--line-stall", "2"});
  Start();
  Window login = WaitOfWidth(kLoginWidth);
  ASSERT_NE(login, 0u) << Errors();
  LogIn(login, "student1", "pass2001");
  ASSERT_NE(x_.WaitWindow("Lumora(student1)"), 0u) << Errors();
  EXPECT_EQ(Occurrences(ReadFile(folder_ / "devserver.log"), "web line list asked"), 1) << Errors();
}

// Every page button of the main window opens its page in the browser; the
// pages of the logged-in user go through the ticket login page, handed to
// the browser as a private file so the ticket is on no command line.
TEST_F(ProgramFlows, TheMainWindowsButtonsOpenTheirPages) {
  const Window main = StartLoggedIn("student1", "pass2001");
  ASSERT_NE(main, 0u);
  struct Button {
    const char* name;
    int x, y;
    const char* page;  // what the browser is to show in the end
    bool ticket;
  } buttons[] = {
      {"个人信息", 172, 52, "url_go=lobby%2Fme", true},
      {"我的账户", 236, 52, "url_go=lobby%2Faccount", true},
      {"论坛", 340, 52, "/lobby/bbs", false},
      {"帮助", 388, 52, "url_go=lobby%2Fhelp", true},
      {"网站首页", 444, 52, "url_go=http%3A%2F%2F127", true},
      {"注册", kMainWidth - 198 + 20, 62, "/lobby/register", false},
  };
  for (const Button& b : buttons) {
    std::error_code ec;
    fs::remove(Opened(), ec);
    Click(main, b.x, b.y);
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(Opened()).empty(); }, 20)) << b.name << Errors() << Shot("buttons");
    std::string opened = ReadFile(Opened());
    while (!opened.empty() && opened.back() == '\n') opened.pop_back();
    EXPECT_EQ(opened.find("ticket_code"), std::string::npos) << b.name << ": " << opened;
    std::string shown = opened;
    if (b.ticket) {
      ASSERT_EQ(opened.rfind("file://", 0), 0u) << b.name << ": " << opened;
      shown = ReadFile(opened.substr(7));
      EXPECT_NE(shown.find("/lobby/login&amp;ticket_code=wt-student1-91ac&amp;userid=2001"), std::string::npos)
          << b.name << ": " << shown;
    }
    EXPECT_NE(shown.find(b.page), std::string::npos) << b.name << ": " << shown;
  }
}

// The login window's controls tell what they do when the pointer rests on
// them: the tip is a small window of its own beside the pointer.
TEST_F(ProgramFlows, TheLoginWindowShowsTheTipOfTheControlUnderThePointer) {
  StartService();
  Start();
  Window login = WaitOfWidth(kLoginWidth);
  ASSERT_NE(login, 0u) << Errors();
  ASSERT_TRUE(x_.Settle(login, 10));
  auto tips = [&] {
    std::vector<Window> found;
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return found;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable && wa.height < 40 && wa.width > 20)
        found.push_back(kids[i]);
    }
    if (kids) XFree(kids);
    return found;
  };
  ASSERT_TRUE(tips().empty());
  Xdotool("mousemove --window " + std::to_string(login) + " 120 330");  // 游客登录
  Xdotool("mousemove --window " + std::to_string(login) + " 124 331");
  EXPECT_TRUE(WaitFor([&] { return !tips().empty(); }, 10)) << Shot("login-tip");
}

// Where no secret service runs, the two boxes that would keep the password
// refuse clicks and their tip says why: resting the pointer on either shows
// that tip, a wrapped window of two lines or more, also after the pointer has
// crossed the window (and rested where there is nothing to say) on its way.
TEST_F(ProgramFlows, WithoutAKeyringTheRefusingBoxesShowTheirTip) {
  extraEnv_ = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_ / "no-bus").string()};
  StartService();
  Start();
  Window login = WaitOfWidth(kLoginWidth);
  ASSERT_NE(login, 0u) << Errors();
  ASSERT_TRUE(x_.Settle(login, 10));
  // The mapped windows other than the program's own top-level ones.
  auto tip = [&]() -> Window {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (kids[i] != login && XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable &&
          wa.override_redirect)
        found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
  };
  const std::string at = "mousemove --window " + std::to_string(login) + " ";
  struct Box {
    const char* name;
    int x, y;
  } boxes[] = {{"记住密码", 110, 247}, {"自动登录", 205, 247}};
  for (const Box& b : boxes) {
    Xdotool(at + "300 120");  // an empty part of the window first
    poll(nullptr, 0, 1200);
    ASSERT_TRUE(WaitFor([&] { return tip() == 0; }, 10)) << b.name;
    Xdotool(at + std::to_string(b.x) + " " + std::to_string(b.y));
    Xdotool(at + std::to_string(b.x + 3) + " " + std::to_string(b.y + 1));
    Window w = 0;
    ASSERT_TRUE(WaitFor([&] { return (w = tip()) != 0; }, 10)) << b.name << " shows no tip" << Shot("keyring-tip");
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(x_.get(), w, &wa));
    // the long reason wraps at the tip's width: two lines or more, where
    // one line is under 30 pixels high
    EXPECT_GT(wa.height, 30) << b.name << " " << wa.width << "x" << wa.height << Shot("keyring-tip");
    EXPECT_GT(wa.width, 200) << b.name << " " << wa.width << "x" << wa.height;
  }
}

// With no updater installed, a newer version is announced in a box; its OK
// opens the update page in the browser and the program goes on to the login.
TEST_F(ProgramFlows, ANewerVersionWithoutUpdaterIsAnnouncedAndTheLoginFollows) {
  StartService({"--update-version", "99.0.0.0"});
  Start();
  ASSERT_TRUE(StderrHas("发现新版本 99.0.0.0")) << Errors();
  Window box = 0;
  ASSERT_TRUE(WaitFor([&] {
    for (Window w : x_.FindAll("Lumora"))
      if (x_.Width(w) != kLoginWidth) box = w;
    return box != 0;
  })) << Errors();
  ASSERT_TRUE(x_.Settle(box, 10));
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(x_.get(), box, &wa));
  Click(box, wa.width - 190 + 40, wa.height - 27);  // 确定, the first of two buttons at the right
  EXPECT_TRUE(WaitFor([&] { return ReadFile(Opened()).find("/update") != std::string::npos; }, 20))
      << ReadFile(Opened()) << Errors() << Shot("update-box");
  EXPECT_NE(WaitOfWidth(kLoginWidth), 0u) << Errors();
  EXPECT_EQ(run_->Wait(0.2), -1) << "the program ended: " << Errors();
}

// The notice after a crash restarts the program into the classroom it was
// in, by that classroom's guest-kind share link: whether it was entered from
// the main window or by a start link carrying the web ticket, no ticket
// reaches a command line.
class ProgramFlowsCrash : public ProgramFlows, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramFlowsCrash, RestartsIntoTheClassroomByItsShareLinkAlone) {
  const bool userLink = GetParam();
  // A desktop that keeps cores: no limit on their size, and the sanitizer's
  // own refusal of cores off. The program turns them off itself: its tickets
  // would be in the core.
  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &limit), 0);
  const struct rlimit before = limit;
  if (limit.rlim_max == 0) GTEST_SKIP() << "cores are off for this test's user (hard limit 0)";
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &limit), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_CORE, &limit); }
  } restore{before};
  const char* asan = std::getenv("ASAN_OPTIONS");
  extraEnv_ = {"ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "disable_coredump=0"};
  StartService();
  const std::string ticketLink = UserLink(folder_.Dir(), 2001, "wt-student1-91ac", 501, roomPort_);
  if (userLink) {
    Start({ticketLink});
  } else {
    Start();
    Window login = WaitOfWidth(kLoginWidth);
    ASSERT_NE(login, 0u) << Errors();
    LogIn(login, "student1", "pass2001");
    Window main = x_.WaitWindow("Lumora(student1)");
    ASSERT_NE(main, 0u) << Errors();
    ASSERT_TRUE(x_.Settle(main, 10));
    Click(main, kMainWidth - 92 + 40, 53);  // 进入教室
    Window input = WaitOfSize(420, 160);
    ASSERT_NE(input, 0u) << Errors();
    TypeAt(input, 200, 82, GuestLink(501));
    Xdotool("key Return");
  }
  ASSERT_TRUE(StderrHas("in classroom 501 as user 2001")) << Errors();
  const pid_t crashed = run_->Pid();
  // no core of it, whatever the limit it was started with
  std::string coreLimit;
  {
    std::istringstream limits(ReadFile("/proc/" + std::to_string(crashed) + "/limits"));
    for (std::string line; std::getline(limits, line);)
      if (line.rfind("Max core file size", 0) == 0) coreLimit = line;
  }
  EXPECT_TRUE(std::regex_search(coreLimit, std::regex(R"(^Max core file size\s+0\s+0\s+bytes)"))) << coreLimit;
  const std::string share = GuestLink(501);
  const std::vector<std::string> notice{(folder_ / "lumora").string(), kCrashNoticeSwitch,
                                        "--crashed-pid=" + std::to_string(crashed), share};
  struct Reaper {
    std::function<void()> f;
    ~Reaper() { f(); }
  } reaper{[&] {
    for (pid_t pid : ProcessesWith(notice)) kill(pid, SIGTERM);
    for (pid_t pid : ProcessesWith({(folder_ / "lumora").string(), share})) kill(pid, SIGTERM);
  }};
  ASSERT_EQ(kill(crashed, SIGSEGV), 0);
  EXPECT_EQ(run_->Wait(30), 128 + SIGSEGV) << Errors();
  // the crash report is there, and no kernel core in the program's working
  // folder (where this system's pattern, a plain name, puts cores)
  std::vector<std::string> reports;
  std::error_code noFolder;
  for (const auto& e : fs::directory_iterator(folder_ / "crash", noFolder))
    reports.push_back(e.path().filename().string());
  EXPECT_EQ(reports.size(), 1u);
  std::string pattern = ReadFile("/proc/sys/kernel/core_pattern");
  if (!pattern.empty() && pattern[0] != '|' && pattern[0] != '/') {
    for (const auto& e : fs::directory_iterator(folder_.Dir()))
      EXPECT_NE(e.path().filename().string().rfind("core", 0), 0u) << "a kernel core: " << e.path();
  }
  // the notice's whole command line, as every local user can read it
  EXPECT_TRUE(WaitFor([&] { return !ProcessesWith(notice).empty(); }, 20)) << [&] {
    std::string all;
    for (const std::string& c : CommandLinesOf(folder_ / "lumora")) all += "\n" + c;
    return all;
  }();
  for (const std::string& cmdline : CommandLinesOf(folder_ / "lumora"))
    EXPECT_EQ(cmdline.find(ticketLink), std::string::npos) << "a ticket on a command line: " << cmdline;
  Window shown = WaitOfWidth(340);
  ASSERT_NE(shown, 0u);
  ASSERT_TRUE(StderrHas("the restart is offered", 20)) << Errors();
  Click(shown, 196, 133);
  ASSERT_TRUE(StderrHas("the program was started again with the classroom link")) << Errors();
  EXPECT_TRUE(WaitFor([&] { return !ProcessesWith({(folder_ / "lumora").string(), share}).empty(); }, 20));
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramFlowsCrash, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EnteredByUserLink" : "EnteredFromMainWindow"; });

// A recording a killed program left unfinished is finished at the next
// start and the user is told where it is; a start link's classroom is
// entered meanwhile, the box answered or not (the entry used to wait for
// the box, which its wait dialog had opened inside itself).
TEST_F(ProgramFlows, ARecordingLeftUnfinishedIsToldWithoutHoldingTheEntry) {
  if (Shell("command -v ffmpeg").empty()) GTEST_SKIP() << "needs ffmpeg";
  StartService();
  // a recording of the program's kind (Microsoft Video 1 and PCM), as a
  // killed program leaves it under its temporary name
  const fs::path video = folder_ / "video";
  fs::create_directories(video);
  const fs::path whole = folder_ / "whole.avi";
  Shell(
      "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=640x480:rate=15 -f lavfi -i sine=frequency=440 -t 20 "
      "-c:v msvideo1 -c:a pcm_s16le -ar 22050 '" +
      whole.string() + "'");
  ASSERT_GT(fs::file_size(whole), 1000000u) << "ffmpeg made no recording";
  const fs::path cut = video / "2024-05-06-10-11-12.part.avi";
  WriteFile(cut, test_support::AsCut(ReadFile(whole)));
  Start({UserLink(folder_.Dir(), 2001, "wt-student1-91ac", 501, roomPort_)});
  ASSERT_TRUE(StderrHas("in classroom 501 as user 2001", 60)) << Errors();
  const std::string told = "message box: 上次的录像没有正常结束";
  ASSERT_TRUE(WaitFor([&] { return ReadFile(folder_ / "log.log").find(told) != std::string::npos; }, 30))
      << ReadFile(folder_ / "log.log");
  // the box is over the classroom, where the user looks (the top-level
  // windows bottom to top: the box after the classroom, the widest)
  auto boxOverClassroom = [&] {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return false;
    int classroom = -1, box = -1, widest = 0;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (!XGetWindowAttributes(d, kids[i], &wa) || wa.map_state != IsViewable) continue;
      if (wa.width >= 1000 && wa.width > widest) {
        widest = wa.width;
        classroom = static_cast<int>(i);
      }
      for (Window w : x_.FindAll("Lumora"))
        if (w == kids[i] && wa.width < 600) box = static_cast<int>(i);
    }
    if (kids) XFree(kids);
    return classroom >= 0 && box > classroom;
  };
  EXPECT_TRUE(WaitFor(boxOverClassroom, 10)) << x_.Listing();
  WaitFor([] { return false; }, 1);  // the box painted
  Shot("cut-recording-told");
  EXPECT_EQ(Occurrences(ReadFile(folder_ / "log.log"), told), 1);
  EXPECT_NE(ReadFile(folder_ / "log.log").find((video / "2024-05-06-10-11-12.avi").string() + "（"), std::string::npos);
  EXPECT_FALSE(fs::exists(cut));
}

// A guest kept out of a paid classroom hears only why: the classroom's own
// reason, not a lost connection first.
TEST_F(ProgramFlows, AGuestKeptOutOfAPaidClassroomIsToldOnlyWhy) {
  StartService();
  Start();
  Window login = WaitOfWidth(kLoginWidth);
  ASSERT_NE(login, 0u) << Errors();
  ASSERT_TRUE(x_.Settle(login, 10));
  Click(login, 180, 328);  // 游客登录
  ASSERT_TRUE(StderrHas("logged in as user")) << Errors();
  HandOver(GuestLink(501));
  // a box about the lost connection would have come first and held the
  // reason back until it was closed
  ASSERT_TRUE(StderrHas("您是游客，不能进入计费课程。")) << Errors() << Shot("guest-refused");
  EXPECT_EQ(Errors().find("网络异常断开"), std::string::npos) << Errors();
}

// A start with a link shows the login window over the main window. The
// login minimised by its "_" is not lost: without a window manager both go
// and a second start brings them back; under openbox both become icons, and
// the manager's activation of the main window (its task bar) or a second
// start brings the login back managed, its "_" still working, and it still
// logs in.
TEST_F(ProgramFlows, TheLoginMinimisedOverTheMainWindowComesBack) {
  if (std::system("command -v openbox >/dev/null") != 0) GTEST_SKIP() << "needs openbox";
  StartService();
  Start({GuestLink(501)});
  const Window login = WaitOfWidth(kLoginWidth);
  ASSERT_NE(login, 0u) << Errors();
  const Window main = WaitOfWidth(kMainWidth);
  ASSERT_NE(main, 0u) << "no main window behind the login window" << Shot("link-login");
  Display* d = x_.get();
  auto viewable = [&](Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
  };
  auto property = [&](Window w, const char* name) {
    std::vector<unsigned long> out;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32)
      out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return out;
  };
  auto wmState = [&](Window w) {
    const auto v = property(w, "WM_STATE");
    return v.empty() ? 0ul : v.front();
  };
  auto managed = [&](Window w) {
    const auto all = property(DefaultRootWindow(d), "_NET_CLIENT_LIST");
    return std::find(all.begin(), all.end(), w) != all.end();
  };
  auto framed = [&](Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return false;
    if (kids) XFree(kids);
    return parent != root;
  };
  auto minimise = [&] {
    x_.Settle(login, 10);
    Click(login, 380 - 40, 15);  // its "_"
    return WaitFor([&] { return !viewable(login); }, 15);
  };
  auto startAgain = [&] {
    Child second({(folder_ / "lumora").string()}, folder_ / "second.out", folder_ / "second.err", folder_.Dir(), Env());
    EXPECT_EQ(second.Wait(30), 0) << ReadFile(folder_ / "second.err");
  };
  auto back = [&] { return viewable(login) && viewable(main); };

  ASSERT_TRUE(minimise()) << Shot("login-minimised");
  EXPECT_TRUE(WaitFor([&] { return !viewable(main); }, 10)) << "the main window stays, waiting on a login that is gone";
  startAgain();
  EXPECT_TRUE(WaitFor(back, 20)) << Shot("login-second-start");

  Child wm({"/usr/bin/openbox", "--sm-disable"}, folder_ / "openbox.out", folder_ / "openbox.err", folder_.Dir());
  ASSERT_TRUE(WaitFor([&] { return framed(login) && framed(main); }, 30)) << ReadFile(folder_ / "openbox.err");
  // Under the manager it comes back by the manager's activation of the main
  // window (its task bar), and then by a second start; each time managed,
  // and each time its "_" makes an icon of both again.
  auto backManaged = [&] {
    return back() && managed(login) && wmState(login) == NormalState && wmState(main) == NormalState;
  };
  auto minimisedManaged = [&] { return minimise() && WaitFor([&] { return wmState(main) == IconicState; }, 10); };
  ASSERT_TRUE(minimisedManaged()) << "main: WM_STATE " << wmState(main) << Shot("login-minimised-openbox");
  ActivateByPager(main);
  ASSERT_TRUE(WaitFor(backManaged, 20)) << "login: WM_STATE " << wmState(login) << ", managed " << managed(login)
                                        << Shot("login-back-openbox");
  ASSERT_TRUE(minimisedManaged()) << "login: WM_STATE " << wmState(login) << ", main: WM_STATE " << wmState(main)
                                  << Shot("login-minimised-again-openbox");
  startAgain();
  ASSERT_TRUE(WaitFor(backManaged, 20)) << "login: WM_STATE " << wmState(login) << ", managed " << managed(login)
                                        << Shot("login-second-start-openbox");
  LogIn(login, "student1", "pass2001");
  wm.Stop();
}

// The login's account field keeps the caret while the login window goes
// and comes back: typed in three parts, with the window minimised by its
// "_" and brought back by a second start (under openbox also by the
// manager), and with another program's window given the keyboard in front
// of it and the login turned to again (a click on its banner without a
// window manager, the manager's activation under openbox). The account
// typed whole logs in.
class ProgramFlowsLoginCaret : public ProgramFlows, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramFlowsLoginCaret, TheAccountFieldKeepsTheCaretWhenTheLoginComesBack) {
  const bool managed = GetParam();
  if (managed && std::system("command -v openbox >/dev/null") != 0) GTEST_SKIP() << "needs openbox";
  StartService();
  Start();
  const Window login = WaitOfWidth(kLoginWidth);
  ASSERT_NE(login, 0u) << Errors();
  Display* d = x_.get();
  std::unique_ptr<Child> wm;
  auto viewable = [&](Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
  };
  if (managed) {
    wm = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, folder_ / "openbox.out",
                                 folder_ / "openbox.err", folder_.Dir());
    ASSERT_TRUE(WaitFor(
        [&] {
          Window root = 0, parent = 0, *kids = nullptr;
          unsigned n = 0;
          if (!XQueryTree(d, login, &root, &parent, &kids, &n)) return false;
          if (kids) XFree(kids);
          return parent != root;
        },
        30))
        << ReadFile(folder_ / "openbox.err");
    ActivateByPager(login);
  }
  TypeAt(login, 180, 174, "te");
  // minimised and brought back
  auto minimised = [&] {
    x_.Settle(login, 10);
    Click(login, kLoginWidth - 40, 15);  // its "_"
    return WaitFor([&] { return !viewable(login); }, 15);
  };
  auto cameBack = [&] { return WaitFor([&] { return viewable(login) && x_.HasFocus(login); }, 20); };
  ASSERT_TRUE(minimised()) << Shot("caret-minimised");
  {
    Child second({(folder_ / "lumora").string()}, folder_ / "second.out", folder_ / "second.err", folder_.Dir(), Env());
    EXPECT_EQ(second.Wait(30), 0) << ReadFile(folder_ / "second.err");
  }
  ASSERT_TRUE(cameBack()) << Shot("caret-second-start");
  Xdotool("type --delay 15 ac");
  if (managed) {
    ASSERT_TRUE(minimised()) << Shot("caret-minimised-openbox");
    ActivateByPager(login);
    ASSERT_TRUE(cameBack()) << Shot("caret-manager");
  }
  Xdotool("type --delay 15 he");
  // another program's window in front of the login, with the keyboard
  int lx = 0, ly = 0;
  x_.Origin(login, &lx, &ly);
  const Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), lx + 40, ly + 150, 200, 120, 0, 0, 0xFFFFFF);
  XSelectInput(d, other, KeyPressMask);
  XMapRaised(d, other);
  XFlush(d);
  ASSERT_TRUE(WaitFor([&] { return viewable(other); }, 10));
  if (managed)
    ActivateByPager(other);
  else
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
  XFlush(d);
  ASSERT_TRUE(WaitFor([&] { return x_.HasFocus(other); }, 10)) << Shot("caret-other");
  Xdotool("type --delay 15 zz");
  // the login turned to again
  if (managed)
    ActivateByPager(login);
  else
    Click(login, kLoginWidth - 60, 80);  // its banner, beside the other window
  ASSERT_TRUE(cameBack()) << Shot("caret-back");
  Xdotool("type --delay 15 r1");
  Xdotool("key Tab");
  Xdotool("type --delay 15 secret1");
  Xdotool("key Return");
  EXPECT_TRUE(StderrHas("logged in as user 1001")) << Errors() << Shot("caret-login");
  XDestroyWindow(d, other);
  XFlush(d);
  if (wm) wm->Stop();
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramFlowsLoginCaret, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UnderOpenbox" : "WithoutAWindowManager"; });

// Every window of the program moves by its title: a press on the title text
// (and on the login's banner) and a drag move the window by the drag, read
// from the X server, without a window manager (the program moves it itself)
// and under openbox. Then Escape closes the dialog.
class ProgramFlowsTitles : public ProgramFlows, public ::testing::WithParamInterface<bool> {
 protected:
  // Where the window's own X window starts on the screen.
  struct Corner {
    int x = 0, y = 0;
  };
  Corner Origin(Window w) {
    Corner c;
    x_.Origin(w, &c.x, &c.y);
    return c;
  }
  // A press at (x, y) of the window, a drag by (dx, dy) in steps, a
  // release; whether the window followed.
  bool DragMoves(Window w, int x, int y, int dx, int dy) {
    if (!x_.Settle(w, 5)) return false;
    const Corner from = Origin(w);
    const int sx = from.x + x, sy = from.y + y;
    Xdotool("mousemove --sync " + std::to_string(sx) + " " + std::to_string(sy));
    Xdotool("mousedown 1");
    for (int step = 1; step <= 4; ++step)
      Xdotool("mousemove --sync " + std::to_string(sx + dx * step / 4) + " " + std::to_string(sy + dy * step / 4));
    Xdotool("mouseup 1");
    return WaitFor(
        [&] {
          const Corner now = Origin(w);
          return now.x == from.x + dx && now.y == from.y + dy;
        },
        10);
  }
  // A visible window of the program of that size (under a window manager
  // too, whose frames hold them); 0 when none comes.
  Window Mine(int width, int height, double seconds = 15) {
    Window found = 0;
    WaitFor(
        [&] {
          std::istringstream in(
              Shell("xdotool search --onlyvisible --pid " + std::to_string(run_->Pid()) + " 2>/dev/null"));
          for (unsigned long w; in >> w;) {
            XWindowAttributes wa{};
            if (XGetWindowAttributes(x_.get(), static_cast<Window>(w), &wa) && wa.width == width &&
                (height == 0 || wa.height == height))
              found = static_cast<Window>(w);
          }
          return found != 0;
        },
        seconds);
    return found;
  }
  std::string At(Window w) {
    const Corner p = Origin(w);
    return " (at " + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  }
};

TEST_P(ProgramFlowsTitles, EveryWindowMovesByItsTitle) {
  const bool managed = GetParam();
  if (managed && std::system("command -v openbox >/dev/null") != 0) GTEST_SKIP() << "needs openbox";
  StartService();
  Start();
  const Window login = Mine(kLoginWidth, 0, 40);
  ASSERT_NE(login, 0u) << Errors();
  std::unique_ptr<Child> wm;
  auto framed = [&](Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x_.get(), w, &root, &parent, &kids, &n)) return false;
    if (kids) XFree(kids);
    return parent != root;
  };
  if (managed) {
    wm = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, folder_ / "openbox.out",
                                 folder_ / "openbox.err", folder_.Dir());
    ASSERT_TRUE(WaitFor([&] { return framed(login); }, 30)) << ReadFile(folder_ / "openbox.err");
  }
  EXPECT_TRUE(DragMoves(login, 120, 14, 60, 40)) << "the login's title" << At(login) << Shot("title-login");
  EXPECT_TRUE(DragMoves(login, 60, 100, -40, 30)) << "the login's banner" << At(login) << Shot("banner-login");
  // the manager gives the keyboard to the window it activates
  if (managed) Xdotool("windowactivate --sync " + std::to_string(login));
  LogIn(login, "teacher1", "secret1");
  const Window main = Mine(kMainWidth, 0, 40);
  ASSERT_NE(main, 0u) << Errors() << Shot("title-no-main");
  if (managed) {
    ASSERT_TRUE(WaitFor([&] { return framed(main); }, 30));
  }
  EXPECT_TRUE(DragMoves(main, 300, 14, 50, 30)) << "the main window's title" << At(main) << Shot("title-main");
  // the menu's 选项设置 and 关于, each moved by its title and closed
  const struct {
    const char* what;
    int item, width, height;
  } dialogs[] = {{"选项设置", 46, 520, 490}, {"关于", 74, 340, 210}};
  for (const auto& d : dialogs) {
    ASSERT_TRUE(x_.Settle(main, 5));
    Click(main, kMainWidth - 188 + 22, 15);
    const Window menu = Mine(130, 120, 15);
    ASSERT_NE(menu, 0u) << Errors();
    ASSERT_TRUE(x_.Settle(menu, 5));
    Click(menu, 60, d.item);
    const Window dialog = Mine(d.width, d.height);
    ASSERT_NE(dialog, 0u) << d.what << Errors();
    EXPECT_TRUE(DragMoves(dialog, d.width / 2, 14, -70, 45))
        << d.what << At(dialog) << Shot(std::string("title-") + (d.width == 520 ? "options" : "about"));
    Xdotool("key Escape");
    EXPECT_TRUE(WaitFor([&] { return Mine(d.width, d.height, 0) == 0; }, 10)) << d.what << " stays open";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramFlowsTitles, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UnderOpenbox" : "WithoutAWindowManager"; });

}  // namespace
