// The share dialog and the options dialog under a private Xvfb, clicked with
// xdotool: the link copied is read back by xclip and decodes to the
// classroom, and the options saved are read back by xmllint beside the saved
// accounts. Screenshots are left in the build folder (class-dialogs-x11/).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PopupFixture.h"
#include "uiengine/controls/duCheckBox.h"
#include "app/CSoftConfig.h"
#include "app/CUserInfo.h"
#include "app/StartParam.h"
#include "dialogs/CDlgInfo.h"
#include "dialogs/CDlgOptions.h"
#include "platform/Spawn.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/NativeChild.h"
#include "platform/web/WebView.h"
#include "uiengine/controls/duHwndObj.h"
#include "program/Program.h"
#include "tests/support/ShowDialog.h"
#include "tests/support/TempDir.h"
#include "app/skin/SkinGlobals.h"
#include "tests/support/PrivateKeyring.h"

extern char** environ;

using namespace popup_test;
namespace fs = std::filesystem;

namespace {

const std::string kShots = std::string(LUMORA_BINARY_DIR) + "/class-dialogs-x11/";

// Pumps messages until `done` holds or `within` passes, woken by the server.
template <class Done>
bool PumpUntil(Done done, std::chrono::milliseconds within = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end) {
    Pump();
    if (done()) return true;
    pollfd fd{platform::GuiSystem::Get()->Backend().WaitFd(), POLLIN, 0};
    poll(&fd, fd.fd >= 0 ? 1 : 0, 5);
  }
  Pump();
  return done();
}

// Runs a tool while this thread keeps serving the X server (xclip reads our
// selection through it); its exit status, -1 when it did not end in time.
int RunTool(std::vector<std::string> args, std::string* output) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  int status = -1;
  auto drain = [&] {
    char buffer[4096];
    pollfd fd{out[0], POLLIN, 0};
    while (poll(&fd, 1, 0) > 0) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      output->append(buffer, static_cast<size_t>(n));
    }
  };
  const bool ended = PumpUntil([&] {
    drain();
    return waitpid(pid, &status, WNOHANG) == pid;
  });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  drain();
  close(out[0]);
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ClickAt(POINT p) {
  const std::string x = std::to_string(p.x), y = std::to_string(p.y);
  const std::string cmd = "xdotool mousemove " + std::to_string(p.x + 3) + " " + std::to_string(p.y + 3) +
                          " mousemove " + x + " " + y + " click 1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void Shot(const std::string& name) {
  fs::create_directories(kShots);
  const std::string cmd = "xwd -root -silent | convert xwd:- " + kShots + name + ".png";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// A dialog whose steps run from the loop once the server shows it.
template <class Dialog>
class OnServer : public Dialog {
 public:
  using Dialog::Dialog;
  std::function<void(HWND)> script;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_APP + 93) {
      EXPECT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(hwnd); }));
      UpdateWindow(hwnd);
      Pump();
      auto s = std::move(script);
      if (s) s(hwnd);
      return true;
    }
    const bool handled = Dialog::ProcessWindowMessage(hwnd, message, wParam, lParam, result);
    if (message == WM_INITDIALOG) PostMessageW(hwnd, WM_APP + 93, 0, 0);
    return handled;
  }
};

class ClassDialogsX11 : public PopupTest {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdotool", "xclip", "xmllint", "xwd", "convert"})
      if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    ASSERT_EQ(platform::CurrentDisplayKind(), platform::DisplayKind::X11);
    PopupTest::SetUp();
    g_pSkinManager = duWindowManager::Instance();
  }
};

TEST_F(ClassDialogsX11, TheShareLinkIsShownCopiedAndDecodesToTheClassroom) {
  const std::vector<RoomServerAddress> servers{{"10.0.0.5", 8000, 1}, {"10.0.0.6", 8001, 2}};
  const std::u16string link = BuildShareUrl(42, servers, g_SoftConfig.start_param_key);
  ASSERT_FALSE(link.empty());
  OnServer<CDlgShareCourse> dialog(link);
  std::string copied;
  int xclip = -1;
  dialog.script = [&](HWND h) {
    Shot("share");
    ClickAt(ControlCentre(h, u"button_copy"));
    EXPECT_TRUE(PumpUntil([&] { return GetClipboardOwner() != nullptr; }));
    xclip = RunTool({"xclip", "-o", "-selection", "clipboard"}, &copied);
    ClickAt(ControlCentre(h, u"button_close"));
  };
  EXPECT_EQ(test_support::ShowAndServe(dialog, owner_), 0);
  ASSERT_EQ(xclip, 0);
  EXPECT_EQ(copied, platform::utf16_to_utf8(link));
  StartParamFields fields;
  ASSERT_TRUE(DecodeStartParam(platform::utf8_to_utf16(copied), g_SoftConfig.start_param_key, fields));
  EXPECT_FALSE(fields.hasUser);
  EXPECT_EQ(fields.classroomId, 42);
  ASSERT_EQ(fields.addresses.size(), 2u);
  EXPECT_EQ(fields.addresses[0].ip, "10.0.0.5");
  EXPECT_EQ(fields.addresses[0].port, 8000);
}

// The share page's area is a page's white from the moment the dialog opens:
// the page's first drawing waits for the web helper's page process to
// start, and until then the area showed the helper's bare grey window.
TEST_F(ClassDialogsX11, TheSharePagesAreaIsWhiteWhileItsPageComes) {
  if (platform::WebHelperPath().empty()) GTEST_SKIP() << "the web helper is not built";
  const std::u16string saved = g_SoftConfig.current_share_url;
  // an empty page: white when it is drawn
  g_SoftConfig.current_share_url = u"data:text/html,<html><body></body></html>";
  OnServer<CDlgShareCourse> dialog(u"mirel://share/");
  int shots = 0, embeddedShots = 0, worst = 0;
  std::uint32_t seen = 0;
  dialog.script = [&](HWND h) {
    auto* host = dynamic_cast<duHwndObj*>(Control(h, u"hwndobj_download_courseware"));
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->GetAttach(), nullptr) << "no page area";
    RECT r{};
    host->GetRect(&r);
    InflateRect(&r, -4, -4);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Clock::time_point embeddedAt{};
    // from the dialog's first showing until the helper's view has been in
    // its area a while (its page process takes a second or two to draw; a
    // loaded machine takes longer to start the helper at all)
    while (Clock::now() - start < std::chrono::seconds(45)) {
      Pump();
      const bool embedded = platform::NativeChildClient(host->GetAttach()) != 0;
      if (embedded && embeddedAt == Clock::time_point{}) embeddedAt = Clock::now();
      if (embedded && embeddedShots >= 10 && Clock::now() - embeddedAt > std::chrono::seconds(4)) break;
      platform::Image shot;
      if (!platform::SnapshotFromDisplay(h, &shot) || shot.Width() < r.right || shot.Height() < r.bottom) continue;
      ++shots;
      embeddedShots += embedded;
      int off = 0;
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
          if ((shot.Row(y)[x] & 0xFFFFFF) != 0xFFFFFF) {
            if (++off == 1 && !seen) seen = shot.Row(y)[x] & 0xFFFFFF;
          }
      if (off > worst) {
        worst = off;
        Shot("share-page-coming");
      }
      PumpUntil([] { return false; }, std::chrono::milliseconds(40));
    }
    ClickAt(ControlCentre(h, u"button_close"));
  };
  EXPECT_EQ(test_support::ShowAndServe(dialog, owner_), 0);
  g_SoftConfig.current_share_url = saved;
  EXPECT_GT(embeddedShots, 5) << "the page never came into its area (" << shots << " looks)";
  EXPECT_EQ(worst, 0) << "the page's area showed pixels other than white (" << std::hex << seen << std::dec
                      << ") while its page came";
}

std::string XPath(const fs::path& file, const std::string& expression) {
  std::string out;
  EXPECT_EQ(RunTool({"xmllint", "--xpath", expression, file.string()}, &out), 0) << expression;
  if (!out.empty() && out.back() == '\n') out.pop_back();  // newer xmllint ends the value with a line
  return out;
}

TEST_F(ClassDialogsX11, OptionsSavedAreReadBackByXmllintWithTheAccountsIntact) {
  const TempDir made("lumora-options-x11");
  const fs::path dir = made.path();
  const fs::path file = dir / "UserConfig.xml";
  std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config version=\"1.1.0.0\">\n"
                         "<temp_path document=\"/tmp/d/\" image_transfer=\"/tmp/n/\"/>\n"
                         "<login_info default_user=\"alice\">\n<user name=\"alice\" index=\"0\" password=\"stored\" "
                         "remember_password=\"true\" auto_login=\"false\" show_prompt=\"true\"/>\n"
                         "</login_info>\n</config>\n";
  CUserInfo alice;
  alice.user_name = "alice";
  alice.login_account = u"alice";
  alice.password_digest = "5f4dcc3b5aa765d61d8327deb882cf99";
  CLoggedInUser::LogIn(alice);
  // automatic login remembers the password: in a keyring of our own
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.Ready());
  keyring.UseInThisProcess();
  OnServer<CDlgOptions> dialog(file);
  dialog.devices = [](CDlgOptions::DeviceKind) { return std::vector<std::u16string>{u"设备 1"}; };
  std::vector<std::string> autoStart;
  dialog.setAutoStart = [&](bool on, std::u16string_view) {
    autoStart.push_back(on ? "on" : "off");
    return true;
  };
  dialog.script = [&](HWND h) {
    ClickAt(ControlCentre(h, u"DlgOptionsSelectDevice1"));
    ClickAt(ControlCentre(h, u"dlgoptions_checkbox_autowindows"));
    ClickAt(ControlCentre(h, u"dlgoptions_checkbox_autologin"));
    EXPECT_TRUE(PumpUntil([&] {
      auto* box = dynamic_cast<duCheckBox*>(Control(h, u"dlgoptions_checkbox_autologin"));
      return box && box->checked();
    }));
    Shot("options");
    ClickAt(ControlCentre(h, u"dlg_button_ok"));
  };
  EXPECT_EQ(test_support::ShowAndServe(dialog, owner_), kOptionsEnded);
  // automatic login is written once the keyring has kept the password
  EXPECT_TRUE(
      PumpUntil([&] { return XPath(file, "string(/config/login_info/user[@name='alice']/@auto_login)") == "true"; }));
  EXPECT_EQ(XPath(file, "string(/config/devicesetting/videosize)"), "1");
  EXPECT_EQ(XPath(file, "string(/config/devicesetting/videodevice)"), "设备 1");
  EXPECT_EQ(XPath(file, "string(/config/devicesetting/videofps)"), "10");
  EXPECT_EQ(XPath(file, "string(/config/recordsetting/videoquality)"), "中");
  EXPECT_EQ(XPath(file, "string(/config/syssetting/autostart)"), "1");
  EXPECT_EQ(autoStart, std::vector<std::string>{"on"});
  EXPECT_EQ(XPath(file, "string(/config/login_info/user[@name='alice']/@password)"), "stored");
  EXPECT_EQ(XPath(file, "string(/config/login_info/user[@name='alice']/@auto_login)"), "true");
  EXPECT_EQ(XPath(file, "string(/config/login_info/user[@name='alice']/@remember_password)"), "true");
  EXPECT_EQ(keyring.Lookup("alice"), g_UserInfo.password_digest);
  EXPECT_EQ(XPath(file, "string(/config/temp_path/@document)"), "/tmp/d/");
  CLoggedInUser::LogOut();
}

}  // namespace
