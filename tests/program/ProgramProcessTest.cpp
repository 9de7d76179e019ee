// The program as a user meets it: a real `lumora` process started in a
// folder of its own against the local service. The ways out before the
// login run on the headless display; the login cases run under a private
// Xvfb and are driven by xdotool and an X client of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <X11/Xutil.h>

#include "ProgramProcess.h"
#include "StartLink.h"
#include "../classroom/ServiceControl.h"
#include "app/CSoftConfig.h"
#include "app/StoredPassword.h"
#include "platform/Text.h"
#include "program/LoginRecord.h"
#include "protocol/SL_Rpc_MessageHead.h"
#include "tests/support/ShowDialog.h"
#include "tests/support/Loopback.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/TempDir.h"

namespace {

struct ProgramRun {
  std::unique_ptr<Child> child;
  fs::path err;
  std::string Errors() const { return ReadFile(err); }
};

// Each folder has its own instance lock (XDG_RUNTIME_DIR), so programs of
// tests running side by side never hand their starts to each other.
ProgramRun StartProgram(const ProgramFolder& folder, const std::vector<std::string>& env = {},
                        const std::vector<std::string>& args = {}) {
  ProgramRun r;
  r.err = folder / "lumora.err";
  std::vector<std::string> argv{(folder / "lumora").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> fullEnv{"XDG_RUNTIME_DIR=" + (folder / "run").string()};
  fullEnv.insert(fullEnv.end(), env.begin(), env.end());
  r.child = std::make_unique<Child>(argv, folder / "lumora.out", r.err, folder.Dir(), fullEnv);
  return r;
}

// ---- the ways out before the login window ----------------------------------

struct DoorCase {
  const char* name;
  bool skin;
  std::vector<std::string> service;  // devserver switches; empty: no service
  const char* softConfig;            // written when there is no service
  const char* message;               // on stderr
  bool settingsWritten;
  bool updaterStarted;
};

class ProgramDoors : public ::testing::TestWithParam<DoorCase> {};

TEST_P(ProgramDoors, EndsWithCodeZeroAndItsMessage) {
  const DoorCase& c = GetParam();
  ProgramFolder folder(c.skin);
  std::unique_ptr<LocalService> service;
  if (!c.service.empty()) {
    service = std::make_unique<LocalService>(folder, c.service);
    ASSERT_TRUE(service->Ready()) << ReadFile(folder / "devserver.err");
  } else if (c.softConfig) {
    WriteFile(folder / "SoftConfig.xml", c.softConfig);
  }
  const fs::path args = folder / "updater-args";
  WriteFile(folder / "update.exe", "#!/bin/sh\necho \"$@\" > '" + args.string() + "'\n");
  fs::permissions(folder / "update.exe", fs::perms::owner_all);

  ProgramRun run = StartProgram(folder, {"LUMORA_DISPLAY=headless"});
  ASSERT_TRUE(run.child->Started());
  EXPECT_EQ(run.child->Wait(60), 0) << run.Errors();
  EXPECT_NE(run.Errors().find(c.message), std::string::npos) << run.Errors();
  EXPECT_EQ(fs::exists(folder / "UserConfig.xml"), c.settingsWritten);
  if (c.updaterStarted) {
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(args).empty(); }, 20));
    // the updater learns the version, the folder and the address to fetch from
    EXPECT_NE(ReadFile(args).find(folder.Dir().string()), std::string::npos) << ReadFile(args);
  } else {
    EXPECT_FALSE(fs::exists(args));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramDoors,
    ::testing::Values(DoorCase{"NoSkin", false, {}, nullptr, "皮肤未能载入", false, false},
                      DoorCase{
                          "UpdateServiceUnreachable",
                          true,
                          {},
                          "<config><update URL=\"http://127.0.0.1:1/update\" file_name=\"JudgeUpdate.xml\"/></config>",
                          "更新检测失败",
                          true,
                          false},
                      DoorCase{"NewerVersionStartsTheUpdater",
                               true,
                               {"--update-version", "99.0.0.0"},
                               nullptr,
                               "starting the updater",
                               true,
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// A second start fetches the update description too before it hands its
// link over. Half-way through the running program's fetch, it must not
// truncate the file under it: the program would read a damaged description
// and miss the newer version. Neither start leaves a part of it behind.
TEST(ProgramStart, ASecondStartDuringTheUpdateCheckLeavesTheFirstItsDescription) {
  ProgramFolder folder;
  LocalService service(folder, {"--update-version", "99.0.0.0", "--update-stall", "3"});
  ASSERT_TRUE(service.Ready()) << ReadFile(folder / "devserver.err");
  const fs::path args = folder / "updater-args";
  WriteFile(folder / "update.exe", "#!/bin/sh\necho \"$@\" > '" + args.string() + "'\n");
  fs::permissions(folder / "update.exe", fs::perms::owner_all);
  const auto halves = [&] {
    const std::string log = ReadFile(folder / "devserver.log");
    size_t n = 0;
    for (size_t at = log.find("half sent"); at != std::string::npos; at = log.find("half sent", at + 1)) ++n;
    return n;
  };

  // and one left by a start killed while it fetched, long ago
  WriteFile(folder / "JudgeUpdate.xml.999999999.part", "<JudgeUpdate last_");

  ProgramRun first = StartProgram(folder, {"LUMORA_DISPLAY=headless"});
  ASSERT_TRUE(WaitFor([&] { return halves() == 1; }, 30)) << first.Errors();
  ProgramRun second;
  second.err = folder / "second.err";
  second.child = std::make_unique<Child>(
      std::vector<std::string>{(folder / "lumora").string()}, folder / "second.out", second.err, folder.Dir(),
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + (folder / "run").string(), "LUMORA_DISPLAY=headless"});
  EXPECT_EQ(second.child->Wait(30), 0) << second.Errors();

  EXPECT_EQ(first.child->Wait(30), 0) << first.Errors();
  EXPECT_NE(first.Errors().find("starting the updater"), std::string::npos) << first.Errors();
  EXPECT_TRUE(WaitFor([&] { return !ReadFile(args).empty(); }, 20));
  EXPECT_NE(ReadFile(folder / "JudgeUpdate.xml").find("last_version=\"99.0.0.0\""), std::string::npos);
  for (const auto& entry : fs::directory_iterator(folder.Dir()))
    EXPECT_EQ(entry.path().string().find("JudgeUpdate.xml."), std::string::npos) << "left behind: " << entry.path();
}

// Started from a terminal with no display (a remote shell, a console), the
// program says so and ends: run hidden it would keep the instance lock, and
// every later start on the desktop would be handed over to it.
TEST(ProgramStart, WithoutADisplayItSaysSoAndEnds) {
  ProgramFolder folder(true);
  WriteFile(folder / "SoftConfig.xml",
            "<config><update URL=\"http://127.0.0.1:1/update\" file_name=\"JudgeUpdate.xml\"/></config>");
  ProgramRun run = StartProgram(folder, {"DISPLAY=", "LUMORA_DISPLAY="});
  ASSERT_TRUE(run.child->Started());
  EXPECT_EQ(run.child->Wait(20), 1) << run.Errors();
  EXPECT_NE(run.Errors().find("DISPLAY is not set"), std::string::npos) << run.Errors();
  EXPECT_FALSE(fs::exists(folder / "UserConfig.xml")) << "it went on past the display";

  // the hidden display the tests use is still there when asked for by name
  ProgramRun hidden = StartProgram(folder, {"DISPLAY=", "LUMORA_DISPLAY=headless"});
  ASSERT_TRUE(hidden.child->Started());
  EXPECT_EQ(hidden.child->Wait(60), 0) << hidden.Errors();
  EXPECT_NE(hidden.Errors().find("更新检测失败"), std::string::npos) << hidden.Errors();
}

// A display that does not open is told with the step that failed and the
// system's reason: "cannot be opened" alone left the user (and scripts/run,
// right after its X server had started) guessing.
TEST(ProgramStart, ADisplayThatDoesNotOpenIsToldWithTheStepThatFailed) {
  ProgramFolder folder(true);
  int n = 4242;  // a display no server has
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) ++n;
  const std::string display = ":" + std::to_string(n);
  ProgramRun run = StartProgram(folder, {"DISPLAY=" + display, "LUMORA_DISPLAY="});
  EXPECT_EQ(run.child->Wait(20), 1) << run.Errors();
  EXPECT_NE(run.Errors().find("lumora: the display " + display +
                              " cannot be opened: no X server takes connections at /tmp/.X11-unix/X" +
                              std::to_string(n) + " (No such file or directory)"),
            std::string::npos)
      << run.Errors();
}

// A display the program cannot draw on (a 16-bit VNC desktop) is named with
// its reason, not only as a display that could not be opened.
TEST(ProgramStart, ADisplayOfTooFewColoursIsRefusedWithItsReason) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
  ProgramFolder folder(true);
  Child xvfb({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x16", "-nolisten", "tcp", "-noreset"},
             folder / "xvfb.out", folder / "xvfb.err", folder.Dir());
  ASSERT_TRUE(WaitFor([&] { return ReadFile(folder / "xvfb.out").find('\n') != std::string::npos; }, 30));
  const std::string out = ReadFile(folder / "xvfb.out");
  const std::string display = ":" + out.substr(0, out.find('\n'));
  ProgramRun run = StartProgram(folder, {"DISPLAY=" + display, "LUMORA_DISPLAY="});
  EXPECT_EQ(run.child->Wait(20), 1) << run.Errors();
  EXPECT_NE(run.Errors().find("shows 16-bit colour; 24-bit true colour is needed"), std::string::npos) << run.Errors();
}

// The display goes away under the program (the desktop session ends, the X
// server dies): it ends at once with the reason in its log, and leaves no
// crash report for its next start to offer.
TEST(ProgramStart, TheDisplayGoingAwayEndsItWithoutACrashReport) {
  if (!fs::exists("/usr/bin/Xvfb") || std::system("command -v xwininfo >/dev/null") != 0)
    GTEST_SKIP() << "no Xvfb or xwininfo";
  ProgramFolder folder(true);
  LocalService service(folder);
  ASSERT_TRUE(service.Ready()) << ReadFile(folder / "devserver.err");
  // -noreset: xwininfo polling while the program starts would otherwise
  // reset the server and turn the program's connection away
  auto xvfb = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                                               "1280x800x24", "-nolisten", "tcp", "-noreset"},
                                      folder / "xvfb.out", folder / "xvfb.err", folder.Dir());
  ASSERT_TRUE(WaitFor([&] { return ReadFile(folder / "xvfb.out").find('\n') != std::string::npos; }, 30));
  const std::string out = ReadFile(folder / "xvfb.out");
  const std::string display = ":" + out.substr(0, out.find('\n'));
  ProgramRun run = StartProgram(folder, {"DISPLAY=" + display, "LUMORA_DISPLAY="});
  ASSERT_TRUE(WaitFor(
      [&] {
        return Shell("DISPLAY=" + display + " xwininfo -root -children 2>/dev/null").find("380x350") !=
               std::string::npos;
      },
      60))
      << run.Errors();

  xvfb.reset();  // the server ends
  EXPECT_EQ(run.child->Wait(20), 1) << run.Errors();
  EXPECT_NE(run.Errors().find("the connection to the display " + display + " was lost"), std::string::npos)
      << run.Errors();
  EXPECT_NE(ReadFile(folder / "log.log").find("was lost: the program ends"), std::string::npos);
  EXPECT_TRUE(!fs::exists(folder / "crash") || fs::is_empty(folder / "crash")) << "a crash report was left";
}

// ---- the login under X -------------------------------------------------------

class ProgramLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsThere()) GTEST_SKIP() << "needs DISPLAY, xdotool and xmllint";
    ASSERT_NE(x_.get(), nullptr);
    service_ = std::make_unique<LocalService>(folder_);
    ASSERT_TRUE(service_->Ready()) << ReadFile(folder_ / "devserver.err");
  }
  void TearDown() override {
    if (run_.child) run_.child->Stop();
  }
  // Starts the program and waits for its login window.
  Window StartToLogin(const std::vector<std::string>& args = {}) {
    run_ = StartProgram(folder_, env_, args);
    // the login window by its size: the main window has the same title
    login_ = 0;
    WaitFor(
        [&] {
          for (Window w : x_.FindAll("Lumora"))
            if (x_.Width(w) == 380) login_ = w;
          return login_ != 0;
        },
        40);
    return login_;
  }
  // Relative to the login window where it is at the moment of the click.
  void Click(int x, int y) {
    Xdotool("mousemove --window " + std::to_string(login_) + " " + std::to_string(x) + " " + std::to_string(y) +
            " click 1");
  }
  void Type(const std::string& text) { Xdotool("type --delay 15 '" + text + "'"); }
  void EnterAccount(const std::string& account, const std::string& password) {
    // There is no window manager to give the clicked window the keyboard;
    // xdotool does what one would. Keys typed before would go elsewhere.
    Xdotool("windowfocus " + std::to_string(login_));
    ASSERT_TRUE(WaitFor([&] { return x_.HasFocus(login_); }, 10));
    // The program places its window after mapping it; a click aimed before
    // it settles lands beside the account box and the typing is lost.
    int lastX = -1, lastY = -1, stillReads = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
          int x = 0, y = 0;
          x_.Origin(login_, &x, &y);
          stillReads = (x == lastX && y == lastY) ? stillReads + 1 : 0;
          lastX = x;
          lastY = y;
          return stillReads >= 10;  // about 200 ms in one place
        },
        10));
    // After the activation, so restoring the focus on activation cannot
    // take it back from the account box.
    Click(180, 174);
    Type(account);
    Xdotool("key Tab");
    Type(password);
  }
  // The program runs over `keyring`, giving up a call to it after `waitMs`
  // (0: the program's own wait).
  void UseKeyring(const PrivateKeyring& keyring, int waitMs = 0) {
    env_ = keyring.Env();
    if (waitMs) env_.push_back("LUMORA_KEYRING_WAIT_MS=" + std::to_string(waitMs));
  }
  // The boxes under the password on the login window.
  static constexpr int kRememberPassword = 110;
  static constexpr int kAutoLogin = 190;  // checks 记住密码 too
  // A GNOME Keyring of its own for the program, and a login that ticks
  // automatic login there: the main window, 0 when none came.
  Window LogInRememberedOn(const PrivateKeyring& keyring) {
    EXPECT_TRUE(keyring.Ready()) << "no private GNOME Keyring (dbus-daemon, gnome-keyring-daemon, secret-tool)";
    if (!keyring.Ready()) return 0;
    UseKeyring(keyring);
    return LogInTicking(kAutoLogin, "teacher1", "secret1");
  }
  // Starts the program and logs in with one of the boxes above ticked: the
  // main window, 0 when none came.
  Window LogInTicking(int box, const std::string& account, const std::string& password) {
    if (StartToLogin() == 0) return 0;
    EnterAccount(account, password);
    Click(box, 247);
    Xdotool("key Return");
    return x_.WaitWindow("Lumora(" + account + ")");
  }
  // Points the program's login at `port` of this machine, in place of the
  // service's login port, which is returned ("" when the file names none).
  std::string PointLoginAt(int port) {
    std::string config = ReadFile(folder_ / "SoftConfig.xml");
    const auto at = config.find("port=\"");  // the login server's comes first
    if (at == std::string::npos) return {};
    const size_t end = config.find('"', at + 6);
    const std::string was = config.substr(at + 6, end - at - 6);
    config.replace(at, end - at + 1, "port=\"" + std::to_string(port) + "\"");
    WriteFile(folder_ / "SoftConfig.xml", config);
    return was;
  }
  bool StderrHas(const std::string& text, double seconds = 30) {
    return WaitFor([&] { return run_.Errors().find(text) != std::string::npos; }, seconds);
  }

  ProgramFolder folder_;
  XConnection x_;
  std::unique_ptr<LocalService> service_;
  ProgramRun run_;
  Window login_ = 0;
  std::vector<std::string> env_;  // for every program start
};

TEST_F(ProgramLogin, RightPasswordReachesTheMainWindowAndClosingItEndsWith18) {
  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
  EnterAccount("teacher1", "secret1");
  Xdotool("key Return");
  Window main = x_.WaitWindow("Lumora(teacher1)");
  ASSERT_NE(main, 0u) << run_.Errors();
  // the user picture, named by the user's id
  EXPECT_EQ(ReadFile(folder_ / "face" / "1001_jpg"),
            ReadFile(fs::path(LUMORA_SOURCE_DIR) / "skin/default/MainDialog/defuser.png"));
  x_.Close(main);
  EXPECT_EQ(run_.child->Wait(30), 18) << run_.Errors();
  // a password typed without "remember" is not kept
  const std::string config = ReadFile(folder_ / "UserConfig.xml");
  EXPECT_NE(config.find("teacher1"), std::string::npos);
  EXPECT_EQ(config.find("secret1"), std::string::npos);
}

// The lobby is the local service's page, inside the main window; its guest
// link enters that classroom. Run with the WebKitGTK helper (label webkit).
TEST_F(ProgramLogin, LobbyPageShowsInTheMainWindowAndItsGuestLinkEnters) {
  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
  EnterAccount("teacher1", "secret1");
  Xdotool("key Return");
  Window main = x_.WaitWindow("Lumora(teacher1)");
  ASSERT_NE(main, 0u) << run_.Errors();
  ASSERT_TRUE(
      WaitFor([&] { return ReadFile(folder_ / "log.log").find("the lobby page is shown") != std::string::npos; }, 40))
      << run_.Errors();
  // the page's blue title strip, painted by the helper below the main window's bar
  const fs::path pixel = folder_ / "pixel";
  const std::string probe = "xwd -silent -id " + std::to_string(main) +
                            " | convert xwd:- -format '%[hex:p{400,100}]' info: > '" + pixel.string() + "' 2>/dev/null";
  EXPECT_TRUE(WaitFor([&] { return std::system(probe.c_str()) == 0 && ReadFile(pixel).substr(0, 6) == "2F80D1"; }, 20))
      << "the lobby shows " << ReadFile(pixel);
  Xdotool("mousemove --window " + std::to_string(main) + " 80 200 click 1");
  EXPECT_TRUE(StderrHas("in classroom 501 as user 1001")) << run_.Errors();
  EXPECT_NE(ReadFile(folder_ / "log.log").find("guest link from the lobby: classroom 501"), std::string::npos);
}

struct RefusedCase {
  const char* name;
  std::string account;
  std::string password;
  const char* message;
};

class ProgramLoginRefused : public ProgramLogin, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ProgramLoginRefused, ShowsWhyAndKeepsTheLoginWindow) {
  const RefusedCase& c = GetParam();
  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
  EnterAccount(c.account, c.password);
  Xdotool("key Return");
  ASSERT_TRUE(StderrHas(c.message)) << run_.Errors();
  // the login window stays, under the message box that shares its title
  EXPECT_EQ(x_.Find("Lumora(" + c.account + ")"), 0u);
  ASSERT_TRUE(WaitFor([&] { return x_.FindAll("Lumora").size() == 2; }, 20));
  // closing the box, then the login window, ends the program as closing does
  for (int round = 0; round < 100 && run_.child->Wait(0.2) == -1; ++round)
    for (Window w : x_.FindAll("Lumora")) x_.Close(w);
  EXPECT_EQ(run_.child->Wait(30), 18) << run_.Errors();
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramLoginRefused,
                         ::testing::Values(RefusedCase{"WrongPassword", "teacher1", "wrong", "密码错误"},
                                           RefusedCase{"UnknownAccount", "nobody", "x", "帐号不存在"},
                                           // 100 characters are an account the server is asked about...
                                           RefusedCase{"HundredCharacters", std::string(100, 'a'), "x", "帐号不存在"},
                                           // ...101 are refused before any connection
                                           RefusedCase{"HundredAndOneCharacters", std::string(101, 'a'), "x",
                                                       "帐号过长"},
                                           RefusedCase{"EmptyPassword", "teacher1", "", "密码不能为空"}),
                         [](const auto& info) { return std::string(info.param.name); });

// After a refused password the user types the right one as they would
// anywhere: the refused one is taken out as the next key comes, not kept in
// front of it (a wrong password then a right one made a longer wrong one).
TEST_F(ProgramLogin, APasswordTypedAfterARefusedOneReplacesIt) {
  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
  EnterAccount("teacher1", "wrong");
  Xdotool("key Return");
  ASSERT_TRUE(StderrHas("密码错误")) << run_.Errors();
  ASSERT_TRUE(WaitFor([&] { return x_.FindAll("Lumora").size() == 2; }, 20));
  Window box = 0;
  for (Window w : x_.FindAll("Lumora"))
    if (w != login_) box = w;
  ASSERT_NE(box, 0u);
  ASSERT_TRUE(WaitFor([&] { return x_.HasFocus(box); }, 10)) << "the box has the keyboard";
  Xdotool("key Return");
  ASSERT_TRUE(WaitFor([&] { return x_.FindAll("Lumora").size() == 1; }, 20)) << "Return answers the box";
  ASSERT_TRUE(WaitFor([&] { return x_.HasFocus(login_); }, 10)) << "the login window has the keyboard back";
  Type("secret1");
  Xdotool("key Return");
  EXPECT_NE(x_.WaitWindow("Lumora(teacher1)"), 0u) << run_.Errors();
}

TEST_F(ProgramLogin, AnOversizedUserPictureIsCutOffAndTheLoginStillSucceeds) {
  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
  EnterAccount("student2", "pass2002");  // its picture is 3 MB
  Xdotool("key Return");
  Window main = x_.WaitWindow("Lumora(student2)");
  ASSERT_NE(main, 0u) << run_.Errors();
  std::error_code ec;
  const auto size = fs::file_size(folder_ / "face" / "2002_jpg", ec);
  EXPECT_FALSE(ec);
  EXPECT_LE(size, 2u * 1024 * 1024);
  x_.Close(main);
  EXPECT_EQ(run_.child->Wait(30), 18) << run_.Errors();
}

TEST_F(ProgramLogin, GuestNeedsNoAccount) {
  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
  Click(180, 328);  // 游客登录
  ASSERT_TRUE(WaitFor([&] { return run_.Errors().find("logged in as user") != std::string::npos; }, 40))
      << run_.Errors();
  Window main = 0;
  ASSERT_TRUE(WaitFor([&] {
    for (int id = 1; id < 100 && !main; ++id) main = x_.Find("Lumora(游客" + std::to_string(100000 + id) + ")");
    return main != 0 || x_.Find("Lumora") == 0;
  }));
  EXPECT_EQ(x_.Find("Lumora"), 0u) << "the login window is gone";
}

TEST_F(ProgramLogin, LoginServerUnreachableSaysSo) {
  // the service's login port, replaced by a port nobody listens on
  ASSERT_NE(PointLoginAt(1), "");
  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
  EnterAccount("teacher1", "secret1");
  Xdotool("key Return");
  EXPECT_TRUE(StderrHas("连接登陆服务器失败")) << run_.Errors();
}

// A login server that takes the connection and then never says a word (a
// network that carries nothing any more, here tools/netproxy.py black-holing
// it): after the minute the login is given, the user is told the server
// could not be reached, where the wait used to end without a word.
TEST_F(ProgramLogin, ALoginServerThatNeverAnswersIsToldAfterTheMinute) {
  const std::string loginPort = PointLoginAt(1);
  ASSERT_NE(loginPort, "");
  Child proxy({"/usr/bin/python3", std::string(LUMORA_SOURCE_DIR) + "/tools/netproxy.py", "--target",
               "127.0.0.1:" + loginPort, "--max-seconds", "300"},
              folder_ / "proxy.log", folder_ / "proxy.err", folder_.Dir());
  ASSERT_TRUE(WaitFor([&] { return PortOf(ReadFile(folder_ / "proxy.log"), "control") > 0; }, 30));
  const int control = PortOf(ReadFile(folder_ / "proxy.log"), "control");
  ASSERT_NE(Control(control, "blackhole").find("\"blackhole\": true"), std::string::npos);
  PointLoginAt(PortOf(ReadFile(folder_ / "proxy.log"), "listen"));
  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
  EnterAccount("teacher1", "secret1");
  Xdotool("key Return");
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(StderrHas("Lumora: 连接登陆服务器失败：服务器在60秒内没有应答，请检查网络后重试。", 90)) << run_.Errors();
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_GT(waited, 55) << "told before the minute was over";
  EXPECT_NE(Control(control, "state").find("\"number\": 1"), std::string::npos)
      << "the connection went through the proxy";
  Shot("login-unanswered");
  // the login window stays for another try, under the box
  EXPECT_EQ(x_.Find("Lumora(teacher1)"), 0u);
}

// A server that ends the connection, says what cannot be read, or refuses
// the classroom's greeting is told as soon as it does, with its own reason:
// the waits of a minute (login) and half a minute (entry) are far off when
// the text comes, and their "no answer" is never what is said.
struct ConnectionFaultCase {
  const char* name;
  const char* control;  // the service's control command that makes it go wrong
  bool byLink;          // entering classroom 501 by a student's link; else the typed login
  const char* message;
};

class ProgramConnectionFaults : public ProgramLogin, public ::testing::WithParamInterface<ConnectionFaultCase> {};

TEST_P(ProgramConnectionFaults, AreToldAtOnceWithTheirReason) {
  const ConnectionFaultCase& c = GetParam();
  const std::string log = ReadFile(folder_ / "devserver.log");
  const int control = PortOf(log, "control");
  ASSERT_GT(control, 0) << log;
  ASSERT_NE(Control(control, c.control).find("\"ok\": true"), std::string::npos);
  if (c.byLink) {
    run_ = StartProgram(folder_, env_, {UserLink(folder_.Dir(), 2001, "wt-student1-91ac", 501, PortOf(log, "room"))});
  } else {
    ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
    EnterAccount("teacher1", "secret1");
    Xdotool("key Return");
  }
  // well inside the waits' time-outs, so only the fault itself can say it
  ASSERT_TRUE(StderrHas(c.message, 20)) << run_.Errors();
  EXPECT_EQ(run_.Errors().find("没有应答"), std::string::npos) << run_.Errors();
  EXPECT_EQ(run_.Errors().find("没有答复"), std::string::npos) << run_.Errors();
  // a typed login's window stays, under the box that says it
  if (!c.byLink) {
    EXPECT_TRUE(WaitFor([&] { return x_.FindAll("Lumora").size() == 2; }, 20)) << Shot("told");
  }
  Shot(std::string("told-") + c.name);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramConnectionFaults,
                         ::testing::Values(ConnectionFaultCase{"LoginConnectionClosed", "login-fault close", false,
                                                               "连接登陆服务器失败：服务器关闭了连接"},
                                           ConnectionFaultCase{"LoginAnsweredGarbage", "login-fault garbage", false,
                                                               "连接登陆服务器失败：服务器的应答无法解读"},
                                           ConnectionFaultCase{"ClassroomHelloRefused", "refuse 10 421", true,
                                                               "教室未开启"},
                                           // the session unknown (a service restarted): the entry logs in again
                                           ConnectionFaultCase{"ClassroomHelloRefusedTheSession", "refuse 10 425", true,
                                                               "does not know the session: logging in again"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What is not a login server on the login port: a server of the service
// that opens with another message, a web server's error page, random bytes,
// a greeting cut short. Each is what cannot be read, said as soon as it
// came, never "closed the connection" (the server keeps it open) nor the
// minute's "no answer".
std::string Framed(uint16_t id, const std::string& body) {
  SL_Rpc_MessageHead head{};
  head.length = static_cast<int32_t>(SL_Rpc_MessageHead::kSize + body.size());
  head.msg_id = id;
  char bytes[SL_Rpc_MessageHead::kSize];
  head.to_network(bytes);
  return std::string(bytes, sizeof bytes) + body;
}

std::string RandomBytes() {
  std::string bytes(256, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  bytes[0] = '\x9c';  // as any first byte but 0 does, a length no message has
  return bytes;
}

struct HostileLoginCase {
  const char* name;
  std::string bytes;
  bool closeAfter;
};

class ProgramHostileLogin : public ProgramLogin, public ::testing::WithParamInterface<HostileLoginCase> {};

TEST_P(ProgramHostileLogin, IsToldAsUnreadableAtOnce) {
  const HostileLoginCase& c = GetParam();
  test_support::HostileServer hostile(c.bytes, c.closeAfter);
  ASSERT_NE(PointLoginAt(hostile.Port()), "");
  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
  EnterAccount("teacher1", "secret1");
  Xdotool("key Return");
  const auto pressed = std::chrono::steady_clock::now();
  // well inside the login's minute, so only the bytes themselves can say it
  ASSERT_TRUE(StderrHas("连接登陆服务器失败：服务器的应答无法解读", 20)) << run_.Errors();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  std::printf("%s: told %.2f s after Return\n", c.name, took);
  EXPECT_EQ(hostile.Served(), 1);
  for (const char* other : {"服务器关闭了连接", "没有应答", "没有答复"})
    EXPECT_EQ(run_.Errors().find(other), std::string::npos) << other << "\n" << run_.Errors();
  EXPECT_TRUE(WaitFor([&] { return x_.FindAll("Lumora").size() == 2; }, 20)) << Shot("hostile");
  Shot(std::string("hostile-") + c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramHostileLogin,
    ::testing::Values(
        // the classroom server's error answer, well framed, in place of the greeting
        HostileLoginCase{"AnotherMessageFirst", Framed(201, std::string("\x08\x00\x01\x00\x00\x01\xa4\x00", 8)), false},
        HostileLoginCase{"AnHttpErrorPage",
                         "HTTP/1.1 400 Bad Request\r\nServer: nginx\r\nContent-Type: text/html\r\n"
                         "Content-Length: 150\r\nConnection: keep-alive\r\n\r\n<html>\r\n<head><title>400 Bad "
                         "Request</title></head>\r\n<body>\r\n<center><h1>400 Bad Request</h1></center>\r\n"
                         "<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n",
                         false},
        HostileLoginCase{"RandomBytes", RandomBytes(), false},
        // half a greeting, and the connection ends
        HostileLoginCase{"AGreetingCutShort", Framed(10, std::string(40, '\x01')).substr(0, 30), true},
        // a greeting (error code 200, a server random), then the classroom's
        // answer where the login's was awaited: it once waited out its minute
        HostileLoginCase{
            "AGreetingThenAnotherMessage",
            Framed(10, std::string("\x06\x00\x01\x00\xC8\x0A\x00\x03\x00\x00\x00\x00\x00\x00\x00\x4D\x00", 17)) +
                Framed(201, std::string("\x08\x00\x01\x00\x00\x01\xa4\x00", 8)),
            false}),
    [](const auto& info) { return std::string(info.param.name); });

// The login's minute belongs to its attempt, whatever the user does behind
// its wait: a click into the account box (which lands on the wait standing
// over it), the account typed again, Tab, the password and Return leave the
// wait up and the minute running (Tab and Return pressed its 取消 before),
// and the minute ends it with its text.
TEST_F(ProgramLogin, TypingBehindTheLoginsWaitKeepsItsMinute) {
  // half a greeting, and then nothing
  test_support::HostileServer silent(Framed(10, std::string(40, '\x01')).substr(0, 30), false);
  ASSERT_NE(PointLoginAt(silent.Port()), "");
  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
  EnterAccount("teacher1", "secret1");
  Xdotool("key Return");
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return silent.Served() == 1; }, 20)) << run_.Errors();
  ASSERT_NE(x_.WaitWindow("等待登录", 20), 0u) << run_.Errors();
  Shot("login-wait-typed-behind-before");
  Click(180, 174);
  Type("teacher1");
  Xdotool("key Tab");
  Type("secret1");
  Xdotool("key Return");
  ASSERT_TRUE(StderrHas("连接登陆服务器失败：服务器在60秒内没有应答，请检查网络后重试。", 100))
      << Shot("login-wait-typed-behind") << run_.Errors() << ReadFile(folder_ / "log.log");
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  std::printf("told %.1f s after Return\n", waited);
  EXPECT_GT(waited, 55) << "told before the minute was over";
  EXPECT_LT(waited, 80) << "the minute was lost";
  // the wait is gone with its attempt, and one attempt was made
  EXPECT_TRUE(x_.Gone("等待登录", 10)) << Shot("login-wait-typed-behind-after");
  EXPECT_EQ(silent.Served(), 1);
}

// The remembered password goes to the desktop's secret store (here a GNOME
// Keyring on a private session bus), read back with secret-tool; the
// settings file keeps only the ticks.
TEST_F(ProgramLogin, RememberedPasswordLogsInAutomaticallyAtTheNextStart) {
  PrivateKeyring keyring;
  Window main = LogInRememberedOn(keyring);
  ASSERT_NE(main, 0u) << run_.Errors();
  x_.Close(main);
  ASSERT_EQ(run_.child->Wait(30), 18) << run_.Errors();

  const std::string file = (folder_ / "UserConfig.xml").string();
  auto attr = [&](const char* name) {
    const std::string cmd = "xmllint --xpath 'string(//login_info/user[@name=\"teacher1\"]/@" + std::string(name) +
                            ")' '" + file + "' > '" + (folder_ / "attr").string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return std::string("(xmllint failed)");
    std::string value = ReadFile(folder_ / "attr");
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  };
  EXPECT_EQ(attr("auto_login"), "true");
  EXPECT_EQ(attr("remember_password"), "true");
  // nothing in the file logs anyone in: neither the password, nor its
  // digest, nor anything made of them
  EXPECT_EQ(attr("password"), "");
  const std::string digest = Md5HexLower("secret1");
  EXPECT_EQ(ReadFile(file).find("secret1"), std::string::npos);
  EXPECT_EQ(ReadFile(file).find(digest), std::string::npos);
  EXPECT_EQ(keyring.Lookup("teacher1"), digest);
  // nor how long the password is (the box shows as many stars for any)
  EXPECT_EQ(ReadFile(file).find("password_len"), std::string::npos) << ReadFile(file);

  // the next start needs no input at all; the length an older version kept
  // in the file is dropped as the file is read
  std::string text = ReadFile(file);
  const size_t user = text.find("<user name=\"teacher1\"");
  ASSERT_NE(user, std::string::npos) << text;
  text.insert(user + 21, " password_len=\"7\"");
  WriteFile(file, text);
  ASSERT_EQ(attr("password_len"), "7");
  run_ = StartProgram(folder_, env_);
  main = x_.WaitWindow("Lumora(teacher1)");
  ASSERT_NE(main, 0u) << run_.Errors();
  x_.Close(main);
  EXPECT_EQ(run_.child->Wait(30), 18) << run_.Errors();
  EXPECT_EQ(ReadFile(file).find("password_len"), std::string::npos) << ReadFile(file);
  EXPECT_EQ(attr("auto_login"), "true");
}

// The login keyring locked at the start (as a desktop's automatic login
// leaves it): the look-up of the remembered password asks it to unlock, and
// when it stays locked (no prompt can be shown on this bus) the user is told
// to type the password, where the window once showed both ticks over an
// empty password and did nothing.
TEST_F(ProgramLogin, ALockedKeyringAtTheStartIsAskedToUnlockAndTheUserIsToldToTypeThePassword) {
  PrivateKeyring keyring;
  Window main = LogInRememberedOn(keyring);
  ASSERT_NE(main, 0u) << run_.Errors();
  ASSERT_TRUE(WaitFor([&] { return keyring.Lookup("teacher1") == Md5HexLower("secret1"); }, 20));
  x_.Close(main);
  ASSERT_EQ(run_.child->Wait(30), 18) << run_.Errors();
  ASSERT_TRUE(keyring.Lock());
  ASSERT_EQ(keyring.Lookup("teacher1"), "") << "the keyring is not locked";

  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
  ASSERT_TRUE(StderrHas("message box: 密钥环仍然锁着，没有取出记住的密码", 60)) << run_.Errors();
  EXPECT_NE(run_.Errors().find("the keyring stayed locked when asked to unlock"), std::string::npos) << run_.Errors();
  Window box = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (Window w : x_.FindAll("Lumora"))
          if (w != login_) box = w;
        return box != 0;
      },
      20))
      << x_.Listing();
  ASSERT_TRUE(x_.Settle(box, 10));
  Shot("keyring-locked-at-start");
  EXPECT_EQ(x_.Find("Lumora(teacher1)"), 0u) << "logged in without the password";
  // the user answers the box and types the password: the login goes on
  Xdotool("windowfocus " + std::to_string(box));
  Xdotool("key Return");
  ASSERT_TRUE(WaitFor([&] { return x_.FindAll("Lumora").size() == 1; }, 20)) << x_.Listing();
  EnterAccount("", "secret1");
  Xdotool("key Return");
  main = x_.WaitWindow("Lumora(teacher1)");
  ASSERT_NE(main, 0u) << run_.Errors();
  x_.Close(main);
  EXPECT_EQ(run_.child->Wait(30), 18) << run_.Errors();
}

// A keyring that never answers (as one whose unlock prompt stays up) is
// asked off the interface thread: the login window comes and takes the
// login while the keyring is still asked whether it runs, the main window
// comes while it still has the password to keep, and when the wait for it
// is given up the user is told the password was not remembered, which the
// file never said it was.
TEST_F(ProgramLogin, AKeyringThatNeverAnswersLeavesTheProgramAnswering) {
  PrivateKeyring keyring(PrivateKeyring::kNeverAnswers);
  ASSERT_TRUE(keyring.Ready()) << "no private session bus (dbus-daemon)";
  UseKeyring(keyring, 10000);
  Window main = LogInTicking(kRememberPassword, "teacher1", "secret1");
  ASSERT_NE(main, 0u) << run_.Errors();
  EXPECT_EQ(run_.Errors().find("密码未能记住"), std::string::npos) << "told before the keyring was given up";
  const std::string file = (folder_ / "UserConfig.xml").string();
  auto remembered = [&] { return ReadFile(file).find("remember_password=\"true\"") != std::string::npos; };
  EXPECT_FALSE(remembered()) << "said before the keyring kept it\n" << ReadFile(file);
  // the login went through while the keyring was still asked whether it runs
  ASSERT_TRUE(StderrHas("the keyring did not answer whether it runs", 60)) << run_.Errors();
  ASSERT_TRUE(StderrHas("密码未能记住：密钥环没有及时应答", 60)) << run_.Errors();
  EXPECT_TRUE(WaitFor([&] { return !x_.FindAll("Lumora").empty(); }, 20)) << "no box";
  Shot("keyring-never-answers");
  EXPECT_NE(run_.Errors().find("the keyring did not answer keeping a password"), std::string::npos);
  EXPECT_FALSE(remembered()) << ReadFile(file);
  EXPECT_EQ(ReadFile(file).find("auto_login=\"true\""), std::string::npos) << ReadFile(file);
  // the box, then the main window
  for (int round = 0; round < 100 && !x_.FindAll("Lumora").empty(); ++round)
    for (Window w : x_.FindAll("Lumora")) x_.Close(w);
  x_.Close(main);
  EXPECT_EQ(run_.child->Wait(30), 18) << run_.Errors();
}

// A settings file of an older version keeps the password enciphered with a
// key every copy holds. The start takes it out of the file and hands it to
// the keyring without waiting for it: over a keyring that never answers the
// login window comes at once, and when the keyring is given up the account
// no longer says its password is remembered.
TEST_F(ProgramLogin, APasswordOfAnOlderVersionLeavesTheFileWithoutHoldingTheStart) {
  PrivateKeyring keyring(PrivateKeyring::kNeverAnswers);
  ASSERT_TRUE(keyring.Ready()) << "no private session bus (dbus-daemon)";
  UseKeyring(keyring, 5000);
  const std::string old = platform::utf16_to_utf8(
      EncryptStoredPassword(platform::utf8_to_utf16(Md5HexLower("secret1")), CSoftConfig::kDefaultPasswordKey));
  const fs::path file = folder_ / "UserConfig.xml";
  WriteFile(file,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config version=\"1.1.0.0\">\n"
            "<login_info default_user=\"teacher1\">\n<user name=\"teacher1\" password=\"" +
                old +
                "\" password_len=\"7\" remember_password=\"true\" auto_login=\"true\" index=\"0\"/>\n"
                "</login_info>\n<temp_path document=\"" +
                (folder_ / "temp/document/").string() + "\" image_transfer=\"" + (folder_ / "temp/network/").string() +
                "\"/>\n</config>\n");
  // the start used to ask the keyring on its own thread, twice, for the D-Bus
  // wait of 25 s each
  ASSERT_NE(StartToLogin(), 0u) << "no login window: the start waited for the keyring\n" << run_.Errors();
  EXPECT_EQ(ReadFile(file).find(old), std::string::npos) << ReadFile(file);
  ASSERT_TRUE(StderrHas("the keyring did not answer keeping a password", 60)) << run_.Errors();
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::string text = ReadFile(file);
        return text.find("remember_password=\"false\" auto_login=\"false\"") != std::string::npos;
      },
      20))
      << ReadFile(file);
  EXPECT_EQ(x_.Find("Lumora(teacher1)"), 0u) << "logged in with a password the keyring never gave";
  x_.Close(login_);
  EXPECT_EQ(run_.child->Wait(30), 18) << run_.Errors();
}

// A keyring whose daemon died at its unlock prompt (a stand-in whose prompt
// never completes, not even when dismissed): keeping the password never
// returns, and its cancel is ignored. The user is told when the wait is
// given up, the file never says the password is remembered, and closing the
// main window ends the program, the call still under way.
TEST_F(ProgramLogin, AKeyringCallThatNeverReturnsIsToldAndTheProgramStillEnds) {
  PrivateKeyring keyring(PrivateKeyring::kPromptNeverEnds);
  ASSERT_TRUE(keyring.Ready()) << "no stand-in keyring (dbus-daemon, lumora_stuck_keyring)";
  UseKeyring(keyring, 5000);
  Window main = LogInTicking(kAutoLogin, "teacher1", "secret1");
  ASSERT_NE(main, 0u) << run_.Errors();
  const std::string file = (folder_ / "UserConfig.xml").string();
  auto ticked = [&] {
    const std::string text = ReadFile(file);
    return text.find("remember_password=\"true\"") != std::string::npos ||
           text.find("auto_login=\"true\"") != std::string::npos;
  };
  EXPECT_FALSE(ticked()) << ReadFile(file);
  ASSERT_TRUE(StderrHas("密码未能记住：密钥环没有及时应答", 60)) << run_.Errors();
  ASSERT_TRUE(StderrHas("did not end when cancelled: left to itself", 20)) << run_.Errors();
  Shot("keyring-call-never-returns");
  EXPECT_FALSE(ticked()) << ReadFile(file);
  // the box, then the main window: the program ends, the call under way
  for (int round = 0; round < 100 && x_.FindAll("Lumora").size() > 1; ++round)
    for (Window w : x_.FindAll("Lumora"))
      if (w != main) x_.Close(w);
  x_.Close(main);
  EXPECT_EQ(run_.child->Wait(30), 18) << run_.Errors();
  EXPECT_FALSE(ticked()) << ReadFile(file);
}

// The keyring's refusal comes after a link has opened the classroom: the
// box "密码未能记住" belongs to the classroom, stacked over it, never hidden
// under the maximised window while it takes the keyboard.
TEST_F(ProgramLogin, APasswordNotKeptToldInClassShowsOverTheClassroom) {
  PrivateKeyring keyring(PrivateKeyring::kNeverAnswers);
  ASSERT_TRUE(keyring.Ready()) << "no private session bus (dbus-daemon)";
  UseKeyring(keyring, 25000);
  ASSERT_NE(LogInTicking(kRememberPassword, "student1", "pass2001"), 0u) << run_.Errors();
  const int roomPort = PortOf(ReadFile(folder_ / "devserver.log"), "room");
  Child second({(folder_ / "lumora").string(), UserLink(folder_.Dir(), 2001, "wt-student1-91ac", 501, roomPort)},
               folder_ / "second.out", folder_ / "second.err", folder_.Dir(),
               {"XDG_RUNTIME_DIR=" + (folder_ / "run").string()});
  ASSERT_EQ(second.Wait(30), 0) << ReadFile(folder_ / "second.err");
  ASSERT_TRUE(StderrHas("in classroom 501 as user 2001", 60)) << run_.Errors();
  ASSERT_TRUE(StderrHas("message box: 密码未能记住", 60)) << run_.Errors();
  // the mapped windows of the program, bottom first
  auto ours = [&] {
    std::vector<Window> out;
    for (Window w : x_.Children(DefaultRootWindow(x_.get()))) {
      XWindowAttributes wa{};
      if (XGetWindowAttributes(x_.get(), w, &wa) && wa.map_state == IsViewable && x_.PidOf(w) == run_.child->Pid())
        out.push_back(w);
    }
    return out;
  };
  Window box = 0, room = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        box = room = 0;
        // the box's width follows its text; the main window is 960 wide
        for (Window w : ours()) {
          if (x_.Width(w) < 600) box = w;
          if (x_.Width(w) == 1024) room = w;
        }
        return box && room;
      },
      20))
      << x_.Listing();
  Window owner = 0;
  XGetTransientForHint(x_.get(), box, &owner);
  EXPECT_EQ(owner, room) << "the box belongs to another window" << Shot("password-not-kept-in-class");
  const std::vector<Window> order = ours();
  EXPECT_GT(std::find(order.begin(), order.end(), box) - order.begin(),
            std::find(order.begin(), order.end(), room) - order.begin())
      << "the box is under the classroom" << x_.Listing();
  EXPECT_TRUE(WaitFor([&] { return x_.HasFocus(box); }, 10)) << "the box does not have the keyboard";
}

// The program starts before the desktop's tray (a start at the desktop's
// login): its icon docks when trayer comes, and again when trayer restarts.
TEST_F(ProgramLogin, TheTrayIconDocksWhenATrayComesAfterTheProgramAndAgainAfterItRestarts) {
  if (std::system("command -v trayer >/dev/null") != 0) GTEST_SKIP() << "needs trayer";
  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
  EnterAccount("teacher1", "secret1");
  Xdotool("key Return");
  ASSERT_NE(x_.WaitWindow("Lumora(teacher1)"), 0u) << run_.Errors();
  ASSERT_TRUE(StderrHas("no tray yet: the icon docks when one appears")) << run_.Errors();
  // A shown window of class "lumora" inside the tray's window.
  std::unique_ptr<Child> tray;
  auto docked = [&] {
    if (!tray) return false;
    std::function<bool(Window, int)> holdsIcon = [&](Window w, int depth) {
      if (depth > 6) return false;
      for (Window kid : x_.Children(w)) {
        XClassHint hint{};
        XWindowAttributes wa{};
        bool found = false;
        if (XGetClassHint(x_.get(), kid, &hint)) {
          found = hint.res_name && std::string(hint.res_name) == "lumora" && XGetWindowAttributes(x_.get(), kid, &wa) &&
                  wa.map_state == IsViewable;
          if (hint.res_name) XFree(hint.res_name);
          if (hint.res_class) XFree(hint.res_class);
        }
        if (found || holdsIcon(kid, depth + 1)) return true;
      }
      return false;
    };
    for (Window w : x_.Children(DefaultRootWindow(x_.get())))
      if (x_.PidOf(w) == tray->Pid() && holdsIcon(w, 0)) return true;
    return false;
  };
  const std::vector<std::string> trayer{"/usr/bin/trayer",
                                        "--edge",
                                        "top",
                                        "--align",
                                        "right",
                                        "--widthtype",
                                        "request",
                                        "--height",
                                        "24",
                                        "--SetDockType",
                                        "false",
                                        "--SetPartialStrut",
                                        "false"};
  for (const char* round : {"started after the program", "restarted"}) {
    tray = std::make_unique<Child>(trayer, folder_ / "trayer.out", folder_ / "trayer.err", folder_.Dir());
    EXPECT_TRUE(WaitFor(docked, 30)) << "no icon in the tray " << round << Shot("tray");
    tray.reset();  // ended (SIGTERM)
  }
}

// The web helper's accessibility: on a session bus where no accessibility
// bus runs, the helper starts none that outlives it (at-spi-bus-launcher,
// its dbus-daemon, at-spi2-registryd), neither at a SIGTERM nor at a normal
// quit. Run with the WebKitGTK helper (label webkit).
TEST_F(ProgramLogin, TheWebHelperLeavesNoAccessibilityServicesRunning) {
  // a session bus of our own, with the desktop's services to start on demand
  const TempDir made("lumora-session-bus");
  const fs::path dir = made.path();
  const std::string address = "unix:path=" + (dir / "bus").string();
  WriteFile(dir / "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>" +
                address +
                "</listen><standard_session_servicedirs/><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                "</policy></busconfig>\n");
  Child bus({"/usr/bin/dbus-daemon", "--nofork", "--nosyslog", "--config-file=" + (dir / "bus.conf").string()},
            dir / "bus.out", dir / "bus.err", dir);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "bus"); }, 20)) << ReadFile(dir / "bus.err");
  env_ = {"DBUS_SESSION_BUS_ADDRESS=" + address};
  // what runs with our bus in its environment (started on it, or by a
  // process that had it, as the helper's own bus has)
  auto left = [&] {
    std::string found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string cmdline = ReadFile(entry.path() / "cmdline");
      const std::string environment = ReadFile(entry.path() / "environ");
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      // (the desktop's keyring, which the login asks for, is started on the
      // bus too: a service of the session, not the helper's)
      const bool accessibility =
          cmdline.find("at-spi") != std::string::npos || cmdline.find("lumora-web-a11y-") != std::string::npos;
      if (accessibility && environment.find(address) != std::string::npos) found += "\n" + name + " " + cmdline;
    }
    return found;
  };
  for (const bool quit : {false, true}) {
    ASSERT_NE(StartToLogin(), 0u) << run_.Errors();
    // (the account the last round typed is in its box again)
    Xdotool("windowfocus " + std::to_string(login_));
    ASSERT_TRUE(x_.AwaitKeyboard(login_)) << x_.KeyboardOwner();
    TypeLogin(login_, "teacher1", "secret1", 20);
    Window main = x_.WaitWindow("Lumora(teacher1)");
    ASSERT_NE(main, 0u) << run_.Errors();
    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(folder_ / "log.log").find("the lobby page is shown") != std::string::npos; }, 40))
        << run_.Errors();
    // The helper's own bus was made from a file of its own: in the
    // program's private runtime folder under a name nobody could take
    // first, never a name in /tmp that follows from the helper's id.
    std::string configs;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string cmdline = ReadFile(entry.path() / "cmdline");
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      if (cmdline.find("dbus-daemon") == std::string::npos || cmdline.find("lumora-web-a11y-") == std::string::npos ||
          ReadFile(entry.path() / "environ").find(address) == std::string::npos)
        continue;
      const size_t at = cmdline.find("--config-file=") + 14;
      configs += cmdline.substr(at, cmdline.find(' ', at) - at) + "\n";
    }
    const std::string prefix = (folder_ / "run").string() + "/lumora-web-a11y-";
    EXPECT_TRUE(configs.size() == prefix.size() + 6 + 6 && configs.rfind(prefix, 0) == 0 &&
                configs.compare(configs.size() - 6, 6, ".conf\n") == 0)
        << "the accessibility bus's configuration: " << configs;
    if (quit) {
      x_.Close(main);
      EXPECT_EQ(run_.child->Wait(30), 18) << run_.Errors();
    } else {
      run_.child->Stop();
    }
    EXPECT_TRUE(WaitFor([&] { return left().empty(); }, 20))
        << (quit ? "after a quit" : "after SIGTERM") << ", left running:" << left();
    WriteFile(folder_ / "log.log", "");
  }
}

}  // namespace

// ---- one program per user, and the way back after a crash ----------------------

#include "app/CSoftConfig.h"
#include "app/CrashHandler.h"
#include "app/StartParam.h"
#include "platform/Text.h"

namespace {

std::string ShareLink(int32_t classroom) {
  return platform::utf16_to_utf8(BuildShareUrl(classroom, {{"127.0.0.1", 1, 1}}, CSoftConfig::kDefaultStartParamKey));
}

// The ids of the processes running `program` with `argument`.
std::vector<pid_t> ProcessesOf(const fs::path& program, const std::string& argument) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = ReadFile(entry.path() / "cmdline");
    if (cmdline == program.string() + '\0' + argument + '\0') found.push_back(std::stoi(name));
  }
  return found;
}

TEST_F(ProgramLogin, XdgOpenOfALinkReachesTheRunningProgramAndTheSecondStartEndsWithZero) {
  // the desktop's way: our desktop file in a private XDG configuration
  const fs::path home = folder_ / "home";
  fs::create_directories(home);
  const std::string xdg = "HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() + "/share' XDG_CONFIG_HOME='" +
                          home.string() + "/config' XDG_DATA_DIRS='" + home.string() + "/share' ";
  ASSERT_EQ(std::system((xdg + LUMORA_SOURCE_DIR + "/scripts/install-desktop --user --program '" +
                         (folder_ / "lumora").string() + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_NE(StartToLogin(), 0u) << run_.Errors();

  // xdg-open runs our Exec line in the foreground: its status is the second
  // start's
  const std::string link = ShareLink(4242);
  const std::string open = xdg + "XDG_RUNTIME_DIR='" + (folder_ / "run").string() + "' timeout 60 xdg-open '" + link +
                           "' > '" + (folder_ / "second.err").string() + "' 2>&1";
  const int status = std::system(open.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << ReadFile(folder_ / "second.err");
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(folder_ / "second.err");
  EXPECT_TRUE(StderrHas("1 start link(s) handed over; classroom 4242")) << run_.Errors();
  // the running program goes on; the second start did not become one
  EXPECT_EQ(run_.child->Wait(0.2), -1);
  EXPECT_TRUE(ProcessesOf(folder_ / "lumora", link).empty());
}

// The crash, its report and the restart into the classroom: see
// ProgramFlowsTest.cpp, which enters a classroom before the crash.

}  // namespace

// ---- the look -----------------------------------------------------------------

#include "app/CIspManage.h"
#include "platform/Text.h"
#include "platform/gui/Window.h"
#include "program/CDlgLogin.h"
#include "app/skin/SkinGlobals.h"
#include "uiengine/duExports.h"
#include "uiengine/duWindowManager.h"
#include "tests/support/ProgramSkin.h"

namespace {

std::string g_headlessPng;
CSkinDialog* g_headlessLogin = nullptr;

TEST_F(ProgramLogin, LoginWindowUnderX11LooksAsTheHeadlessRendering) {
  // The line is kept from an earlier run: on a first run the window shows
  // 自动 or the detected line, by whether the detection the main window
  // starts ends before the login window opens.
  {
    std::ofstream config(folder_ / "UserConfig.xml");
    config << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config><syssetting><isp>1</isp></syssetting></config>\n";
  }
  Window login = StartToLogin();
  ASSERT_NE(login, 0u) << run_.Errors();
  // the X server's own picture of the window, taken by xwd
  const fs::path shot = folder_ / "x11.png";
  const std::string cmd = "xwd -silent -id " + std::to_string(login) + " | convert xwd:- PNG24:'" + shot.string() + "'";
  // the window is painted once it shows its login button's blue and two
  // pictures in a row are the same
  const fs::path before = folder_ / "x11-before.png";
  ASSERT_TRUE(WaitFor([&] {
    std::error_code ec;
    fs::rename(shot, before, ec);
    if (std::system(cmd.c_str()) != 0) return false;
    const std::string same = "compare -metric AE '" + shot.string() + "' '" + before.string() + "' null: 2>/dev/null";
    if (std::system(same.c_str()) != 0) return false;
    const fs::path pixel = folder_ / "pixel";
    const std::string probe =
        "convert '" + shot.string() + "' -format '%[hex:p{181,291}]' info: > '" + pixel.string() + "' 2>/dev/null";
    if (std::system(probe.c_str()) != 0) return false;
    const unsigned long p = std::strtoul(ReadFile(pixel).c_str(), nullptr, 16);
    return (p & 0xff) > 180 && ((p >> 16) & 0xff) < 120;
  }));

  // The same window on the headless display, in this process.
  ASSERT_TRUE(test_support::StartHeadlessWindows());
  ASSERT_TRUE(test_support::LoadProgramSkin());
  CIspManage::GetInstance()->SetFilePath(folder_ / "isp-settings.xml");
  CIspManage::GetInstance()->SetCurIsp(1);  // the line kept above
  g_headlessPng = (folder_ / "headless.png").string();
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND w = GetActiveWindow();
    if (!w) return;
    UpdateWindow(w);
    platform::SaveSnapshotPng(w, g_headlessPng);
    g_headlessLogin->EndDialog(0);
  });
  {
    CDlgLogin dialog;
    g_headlessLogin = &dialog;
    test_support::ShowAndServe(dialog, nullptr);
    g_headlessLogin = nullptr;
  }
  KillTimer(nullptr, timer);
  test_support::UnloadProgramSkin();

  // ImageMagick counts the pixels further apart than text antialiasing moves them
  const fs::path count = folder_ / "differing";
  std::system(
      ("compare -metric AE -fuzz 10% '" + shot.string() + "' '" + g_headlessPng + "' null: 2>'" + count.string() + "'")
          .c_str());
  const std::string text = ReadFile(count);
  ASSERT_FALSE(text.empty());
  const long differing = std::strtol(text.c_str(), nullptr, 10);
  EXPECT_LT(differing, 60) << "x11 " << shot << " headless " << g_headlessPng;
}

}  // namespace
