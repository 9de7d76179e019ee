// Our windows among real X clients under a private Xvfb: a window manager
// (openbox), another program (xlogo), a tray (trayer), and the X tools that
// read what we told the server (xprop, xwininfo, xdotool).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <libintl.h>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Spawn.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/chooser/Language.h"
#include "platform/gui/GuiShell.h"
#include "platform/gfx/Image.h"
#include "platform/gui/Shell.h"
#include "platform/gui/Window.h"
#include "tests/support/Serve.h"
#include "tests/support/Windows.h"
#include "tests/support/TempDir.h"

// Xlib last: its macros would otherwise clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Another program on the display for the length of a test.
class Client {
 public:
  explicit Client(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~Client() { Stop(SIGTERM); }
  void Stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

std::string Tool(std::vector<std::string> argv) {
  platform::ProcessOptions o;
  o.argv = std::move(argv);
  o.environment = platform::inherit_environment({"PATH", "DISPLAY", "XAUTHORITY", "HOME"});
  o.environment.push_back("LC_ALL=C.UTF-8");  // xprop prints UTF-8 text as it is
  o.timeout = 30s;
  platform::ProcessResult r = platform::run_process(o);
  return r.out;
}

std::string Hex(unsigned long id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", id);
  return buf;
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Handles our messages until `done` holds or 15 seconds have passed.
bool PumpUntil(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < end) {
    Pump();
    if (done()) return true;
    poll(nullptr, 0, 20);
  }
  Pump();
  return done();
}

// Handles our messages for a while.
void PumpFor(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    Pump();
    poll(nullptr, 0, 20);
  }
  Pump();
}

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> g_seen;

LRESULT RecordingProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ACTIVATEAPP || m == WM_ACTIVATE || m == WM_NCACTIVATE || m >= WM_USER) g_seen.push_back({m, w, l});
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH b = CreateSolidBrush(RGB(230, 238, 250));
    FillRect(dc, &r, b);
    DeleteObject(b);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// The class of the test's windows, "DesktopTestWindow".
void RegisterTestClass() {
  static bool registered = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"DesktopTestWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

HWND MakeWindow(const char16_t* title, int x, int y, HWND owner = nullptr) {
  RegisterTestClass();
  return CreateWindowExW(0, u"DesktopTestWindow", title, WS_POPUP | WS_VISIBLE, x, y, 240, 160, owner, nullptr, nullptr,
                         nullptr);
}

bool Saw(UINT message, WPARAM wParam) {
  for (const Seen& s : g_seen)
    if (s.message == message && s.wParam == wParam) return true;
  return false;
}

bool SawCallback(UINT message, LPARAM mouse) {
  for (const Seen& s : g_seen)
    if (s.message == message && s.lParam == mouse) return true;
  return false;
}

// A 16 x 16 icon in the skin's blue, loaded the way the program loads one.
HICON BlueIcon() {
  const TempDir dir("lumora-icon");
  const std::string png = dir.str() + "/icon.png";
  platform::Image picture;
  picture.Create(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) picture.Row(y)[x] = 0xFF2A6FD6u;
  HICON icon = nullptr;
  if (picture.Save(png) == 0) {
    std::u16string path(png.begin(), png.end());
    icon = static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  }
  return icon;
}

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11)) << "no X display";
  }
  void TearDown() override {
    for (HWND h : platform_windows_)
      if (IsWindow(h)) DestroyWindow(h);
    Pump();
    platform::ShutdownWindowSystem();
  }
  HWND Keep(HWND h) {
    platform_windows_.push_back(h);
    return h;
  }
  std::vector<HWND> platform_windows_;
};

TEST_F(Desktop, ClickingAnotherProgramDeactivatesOursAndForegroundBringsItBack) {
  for (const char* tool : {"openbox", "xlogo", "xdotool", "xprop"})
    if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  Client wm({"openbox", "--sm-disable"});
  ASSERT_TRUE(wm.Started());
  // xlogo is in the window manager's hands once it sits in a frame; one
  // mapped while openbox was still starting may be left out, so it is
  // started again then.
  std::unique_ptr<Client> logo;
  std::string logoId;
  for (int attempt = 0; attempt < 3 && logoId.empty(); ++attempt) {
    logo = std::make_unique<Client>(std::vector<std::string>{"xlogo", "-geometry", "120x120+500+300"});
    ASSERT_TRUE(logo->Started());
    auto framed = [&] {
      std::string info = Tool({"xwininfo", "-name", "xlogo", "-tree"});
      size_t root = info.find("Root window id: "), parent = info.find("Parent window id: ");
      if (root == std::string::npos || parent == std::string::npos) return false;
      if (info.substr(root + 16, info.find(' ', root + 16) - root - 16) ==
          info.substr(parent + 18, info.find(' ', parent + 18) - parent - 18))
        return false;
      size_t id = info.find("Window id: ");
      logoId = info.substr(id + 11, info.find(' ', id + 11) - id - 11);
      return true;
    };
    auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end && !framed()) poll(nullptr, 0, 50);
  }
  ASSERT_FALSE(logoId.empty()) << "openbox never managed xlogo";

  HWND ours = Keep(MakeWindow(u"Lumora activation", 40, 40));
  ASSERT_TRUE(ours);
  const std::string ourId = Hex(platform::DisplayWindowId(ours));
  ASSERT_TRUE(PumpUntil([&] {
    return platform::IsShownByDisplay(ours) &&
           Tool({"xdotool", "getwindowfocus"}).find(std::to_string(platform::DisplayWindowId(ours))) == 0;
  })) << "our window never had the focus";
  EXPECT_EQ(GetActiveWindow(), ours);

  g_seen.clear();
  Tool({"xdotool", "mousemove", "--window", logoId, "30", "30", "click", "1"});

  ASSERT_TRUE(PumpUntil([] { return GetActiveWindow() == nullptr; })) << "still active after the click on xlogo";
  EXPECT_TRUE(Saw(WM_ACTIVATEAPP, FALSE));
  EXPECT_TRUE(Saw(WM_ACTIVATE, WA_INACTIVE));
  EXPECT_TRUE(Saw(WM_NCACTIVATE, FALSE));
  EXPECT_EQ(GetForegroundWindow(), nullptr);

  // Back to the front through the window manager, which records it and
  // gives the window the focus.
  g_seen.clear();
  EXPECT_TRUE(SetForegroundWindow(ours));
  EXPECT_TRUE(PumpUntil([&] {
    return GetActiveWindow() == ours && Tool({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).find(ourId) != std::string::npos;
  })) << Tool({"xprop", "-root", "_NET_ACTIVE_WINDOW"})
      << Tool({"xwininfo", "-root", "-tree"})
      << Tool({"xwininfo", "-id", std::to_string(platform::DisplayWindowId(ours))});
  EXPECT_EQ(GetActiveWindow(), ours);
  EXPECT_TRUE(Saw(WM_ACTIVATEAPP, TRUE));
}

// Without a window manager: once the user has turned to another program, a
// timer of ours that wants a window in front leaves the keyboard where it
// is; a click on our window brings the activation and the focus back.
TEST_F(Desktop, ABackgroundProgramDoesNotTakeTheFocusUntilTheUserTurnsToIt) {
  for (const char* tool : {"xlogo", "xdotool"})
    if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  HWND ours = Keep(MakeWindow(u"Lumora in the background", 40, 40));
  HWND second = Keep(MakeWindow(u"Lumora second", 40, 260));
  ASSERT_TRUE(ours && second);
  const std::string ourId = std::to_string(platform::DisplayWindowId(ours));
  auto focusIs = [](const std::string& id) { return Tool({"xdotool", "getwindowfocus"}) == id + "\n"; };
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(ours) && platform::IsShownByDisplay(second); }));
  SetActiveWindow(ours);
  ASSERT_TRUE(PumpUntil([&] { return focusIs(ourId); })) << Tool({"xdotool", "getwindowfocus"});

  Client logo({"xlogo", "-geometry", "120x120+500+300", "-name", "lumora-other"});
  ASSERT_TRUE(logo.Started());
  std::string logoId;
  ASSERT_TRUE(PumpUntil([&] {
    logoId = Tool({"xdotool", "search", "--onlyvisible", "--name", "lumora-other"});
    return !logoId.empty();
  }));
  logoId = logoId.substr(0, logoId.find('\n'));
  Tool({"xdotool", "windowfocus", "--sync", logoId});
  ASSERT_TRUE(PumpUntil([] { return GetActiveWindow() == nullptr; })) << "still active with the focus on xlogo";

  // What a timer does: the window to the front, and another one shown.
  g_seen.clear();
  EXPECT_FALSE(SetForegroundWindow(second));
  EXPECT_EQ(SetActiveWindow(ours), nullptr);
  HWND popup = Keep(MakeWindow(u"Lumora popup", 300, 40));
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(popup); }));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_FALSE(Saw(WM_ACTIVATEAPP, TRUE));
  EXPECT_TRUE(focusIs(logoId)) << Tool({"xdotool", "getwindowfocus"});

  // The user clicks our window: it is active and has the keyboard.
  Tool({"xdotool", "mousemove", "--window", ourId, "30", "30", "click", "1"});
  EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == ours && focusIs(ourId); }))
      << Tool({"xdotool", "getwindowfocus"});
  EXPECT_TRUE(Saw(WM_ACTIVATEAPP, TRUE));
}

TEST_F(Desktop, OwnedWindowsStayAboveTheirOwner) {
  if (platform::find_on_path("xprop").empty()) GTEST_SKIP() << "xprop is not installed";
  HWND owner = Keep(MakeWindow(u"Lumora owner", 40, 40));
  HWND dialog = Keep(CreateWindowExW(0, u"DesktopTestWindow", u"Lumora owned", WS_POPUP | WS_VISIBLE, 80, 80, 120, 80,
                                     owner, nullptr, nullptr, nullptr));
  ASSERT_TRUE(owner && dialog);
  Pump();
  std::string prop = Tool({"xprop", "-id", Hex(platform::DisplayWindowId(dialog)), "WM_TRANSIENT_FOR"});
  EXPECT_NE(prop.find(Hex(platform::DisplayWindowId(owner))), std::string::npos) << prop;
  EXPECT_EQ(GetLastActivePopup(owner), dialog);
}

TEST_F(Desktop, TheServerKnowsWhoWeAre) {
  if (platform::find_on_path("xprop").empty()) GTEST_SKIP() << "xprop is not installed";
  HWND w = Keep(MakeWindow(u"课堂 Lumora", 40, 40));
  ASSERT_TRUE(w);
  Pump();
  const std::string id = Hex(platform::DisplayWindowId(w));
  std::string props = Tool({"xprop", "-id", id, "WM_CLASS", "_NET_WM_PID", "_NET_WM_NAME"});
  EXPECT_NE(props.find("WM_CLASS(STRING) = \"lumora\", \"Lumora\""), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(getpid()) + "\n"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"课堂 Lumora\""), std::string::npos) << props;

  SetWindowTextW(w, u"白板 whiteboard");
  Pump();
  props = Tool({"xprop", "-id", id, "_NET_WM_NAME"});
  EXPECT_NE(props.find("\"白板 whiteboard\""), std::string::npos) << props;

  // An icon of 16 x 16 pixels given by WM_SETICON.
  HICON icon = BlueIcon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
  Pump();
  props = Tool({"xprop", "-id", id, "_NET_WM_ICON"});
  EXPECT_NE(props.find("Icon (16 x 16)"), std::string::npos) << props.substr(0, 200);
}

TEST_F(Desktop, TrayIconDocksAndTakesClicks) {
  for (const char* tool : {"trayer", "xdotool", "xwininfo"})
    if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  constexpr UINT kTrayNotify = WM_USER + 1;
  HWND w = Keep(MakeWindow(u"Lumora tray owner", 40, 40));
  NOTIFYICONDATAW nid;
  nid.hWnd = w;
  nid.uID = 1;
  nid.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
  nid.uCallbackMessage = kTrayNotify;
  nid.hIcon = BlueIcon();
  ASSERT_TRUE(nid.hIcon);
  const std::u16string tip = u"Lumora tray test";
  std::copy(tip.begin(), tip.end(), nid.szTip);

  // Added before the desktop has a tray (a program started at the
  // desktop's login, ahead of its panel): kept, shown nowhere, and docked
  // once the tray announces itself.
  EXPECT_FALSE(platform::TrayIconAvailable());
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid)) << "no icon kept without a tray";
  Pump();
  EXPECT_EQ(Tool({"xwininfo", "-name", "Lumora tray test"}).find("IsViewable"), std::string::npos)
      << "an icon without a tray is on the screen";

  const std::vector<std::string> trayer{"trayer",  "--edge",   "top", "--align",       "right", "--widthtype",
                                        "request", "--height", "24",  "--SetDockType", "false", "--SetPartialStrut",
                                        "false"};
  auto tray = std::make_unique<Client>(trayer);
  ASSERT_TRUE(tray->Started());
  ASSERT_TRUE(PumpUntil([] { return platform::TrayIconAvailable(); })) << "trayer never took the tray selection";
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid)) << "the same icon twice";

  // Docked: xwininfo finds the icon window inside the tray, not on the root.
  std::string info;
  auto docked = [&] {
    info = Tool({"xwininfo", "-name", "Lumora tray test", "-tree"});
    size_t root = info.find("Root window id: "), parent = info.find("Parent window id: ");
    if (root == std::string::npos || parent == std::string::npos) return false;
    std::string rootId = info.substr(root + 16, info.find(' ', root + 16) - root - 16);
    std::string parentId = info.substr(parent + 18, info.find(' ', parent + 18) - parent - 18);
    return rootId != parentId;
  };
  ASSERT_TRUE(PumpUntil(docked)) << info;

  // The tray dies: the icon is not left on the screen. A new tray takes it.
  tray->Stop(SIGKILL);
  EXPECT_TRUE(PumpUntil([] {
    return !platform::TrayIconAvailable() &&
           Tool({"xwininfo", "-name", "Lumora tray test"}).find("IsViewable") == std::string::npos;
  })) << Tool({"xwininfo", "-name", "Lumora tray test", "-tree"});
  tray = std::make_unique<Client>(trayer);
  ASSERT_TRUE(PumpUntil(docked)) << "not docked into the new tray: " << info;

  const size_t idAt = info.find("Window id: ");
  ASSERT_NE(idAt, std::string::npos) << info;
  const std::string iconId = info.substr(idAt + 11, info.find(' ', idAt + 11) - idAt - 11);

  // What the tray shows is the icon: xwd reads the docked window back.
  if (!platform::find_on_path("xwd").empty() && !platform::find_on_path("convert").empty()) {
    std::string pixel;
    EXPECT_TRUE(PumpUntil([&] {
      platform::ProcessOptions o;
      o.argv = {"sh", "-c", "xwd -silent -id " + iconId + " | convert xwd:- -format '%[pixel:p{w/2,h/2}]' info:"};
      o.environment = platform::inherit_environment({"PATH", "DISPLAY", "XAUTHORITY", "HOME"});
      o.timeout = 30s;
      pixel = platform::run_process(o).out;
      return pixel == "srgb(42,111,214)";
    })) << pixel;
  }
  // Resting on the icon shows its tip, on the screen beside it.
  Tool({"xdotool", "mousemove", "--window", iconId, "4", "4"});
  EXPECT_TRUE(PumpUntil([] {
    HWND tip = platform::TrayTipWindow();
    return tip && platform::IsShownByDisplay(tip) &&
           Tool({"xwininfo", "-id", std::to_string(platform::DisplayWindowId(tip))}).find("IsViewable") !=
               std::string::npos;
  })) << "no tip";
  if (HWND tip = platform::TrayTipWindow()) {
    RECT r;
    GetWindowRect(tip, &r);
    EXPECT_GT(r.right - r.left, 60) << "the tip's text does not fit";
    EXPECT_LE(r.right, 1024);
  }

  g_seen.clear();
  Tool({"xdotool", "mousemove", "--window", iconId, "4", "4", "click", "1"});
  EXPECT_TRUE(PumpUntil([] { return !IsWindowVisible(platform::TrayTipWindow()); })) << "the click left the tip";
  EXPECT_TRUE(
      PumpUntil([&] { return SawCallback(kTrayNotify, WM_LBUTTONDOWN) && SawCallback(kTrayNotify, WM_LBUTTONUP); }));
  Tool({"xdotool", "click", "3"});
  EXPECT_TRUE(PumpUntil([&] { return SawCallback(kTrayNotify, WM_RBUTTONUP); }));
  for (const Seen& s : g_seen)
    if (s.message == kTrayNotify) {
      EXPECT_EQ(s.wParam, 1u);
    }

  // The tip changes in place; removal takes the icon out of the tray.
  const std::u16string tip2 = u"Lumora tray renamed";
  std::fill(std::begin(nid.szTip), std::end(nid.szTip), u'\0');
  std::copy(tip2.begin(), tip2.end(), nid.szTip);
  nid.uFlags = NIF_TIP;
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  EXPECT_TRUE(PumpUntil([] {
    return Tool({"xwininfo", "-root", "-tree"}).find("Lumora tray renamed") != std::string::npos;
  }));
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
  EXPECT_TRUE(PumpUntil([] {
    return Tool({"xwininfo", "-root", "-tree"}).find("Lumora tray renamed") == std::string::npos;
  }));
}

// The real chooser `r` shown, answered from another thread as a user would:
// once its window is found (`name`, xdotool's pattern for its name), `found`
// is told its id, then `answer` acts on it every 300 ms until the chooser has
// answered, for 60 s at most.
platform::FileDialogAnswer ShowAnswered(const platform::FileDialogRequest& r, const std::string& name,
                                        const std::function<void(const std::string& id)>& answer,
                                        const std::function<void(const std::string& id)>& found = {}) {
  std::atomic<bool> done{false};
  std::thread user([&] {
    const auto end = std::chrono::steady_clock::now() + 60s;
    std::string id;
    while (!done && std::chrono::steady_clock::now() < end) {
      if (id.empty()) {
        id = Tool({"xdotool", "search", "--name", name});
        id = id.substr(0, id.find('\n'));
        if (!id.empty() && found) found(id);
      } else {
        answer(id);
      }
      poll(nullptr, 0, 300);
    }
  });
  std::optional<platform::FileDialogAnswer> a;
  auto run = platform::OpenFileDialog(r, [&](platform::FileDialogAnswer answer) { a = std::move(answer); });
  test_support::ServeUntil([&] { return a.has_value(); });
  done = true;
  user.join();
  return *a;
}

// The real chooser, answered the way a user would: Enter in its window.
TEST_F(Desktop, ChooserFolderChoiceComesBack) {
  if (platform::find_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  const TempDir made("lumora-chooser");
  const std::string folder = made.str();
  HWND owner = Keep(MakeWindow(u"Lumora dialog owner", 40, 40));
  Pump();

  platform::FileDialogRequest r;
  r.kind = platform::FileDialogKind::Folder;
  r.owner = owner;
  r.title = u"Lumora folder test";
  r.folder = platform::utf8_to_utf16(folder);
  // Enter in it until it has answered
  platform::FileDialogAnswer a = ShowAnswered(r, "Lumora folder test", [](const std::string& id) {
    // typed, not sent: GTK ignores key events another client sends
    Tool({"xdotool", "windowfocus", "--sync", id});
    Tool({"xdotool", "key", "Return"});
  });
  EXPECT_TRUE(a.chosen) << a.error;
  EXPECT_EQ(platform::utf16_to_utf8(a.path), folder);
  EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
}

// The real chooser as the document button opens it. 作业.txt with its name
// in GBK bytes (from an archive packed on Chinese Windows) is listed under
// the program's filters, where GTK names it "(invalid encoding)" and
// zenity's patterns miss it; chosen from the list by the keyboard, it comes
// back as its own bytes, which zenity gave as "(null)". The window carries
// the program's title, not the chooser's name.
TEST_F(Desktop, TheChooserListsAndReturnsANameInGbk) {
  for (const char* tool : {"xdotool", "xprop"})
    if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  const TempDir made("lumora-chooser");
  const std::string gbk = made.str() + "/\xD7\xF7\xD2\xB5.txt";
  // a file the filters leave out, whose name comes before every other
  for (const char* name : {"\xD7\xF7\xD2\xB5.txt", "aa.bin"})
    ASSERT_EQ(TempDir::read(made.write(name, "homework\n")), "homework\n") << name;
  HWND owner = Keep(MakeWindow(u"Lumora chooser owner", 40, 40));
  Pump();

  platform::FileDialogRequest r;
  r.kind = platform::FileDialogKind::Open;
  r.owner = owner;
  r.title = u"打开文档";
  r.folder = platform::utf8_to_utf16(made.str());
  r.filters = {{u"All available files", {u"*.pdf", u"*.ppt", u"*.txt"}}, {u"文本文件", {u"*.txt"}}};
  // the first file of its list taken until it has answered
  std::string title, windowClass;
  platform::FileDialogAnswer a = ShowAnswered(
      r, "^打开文档$",
      [](const std::string& id) {
        Tool({"xdotool", "windowfocus", "--sync", id});
        Tool({"xdotool", "key", "Down", "Return"});
      },
      [&](const std::string& id) {
        title = Tool({"xprop", "-id", id, "_NET_WM_NAME"});
        windowClass = Tool({"xprop", "-id", id, "WM_CLASS"});
      });
  ASSERT_TRUE(a.chosen) << a.error;
  EXPECT_EQ(platform::utf16_to_path(a.path), gbk);
  EXPECT_EQ(platform::readable_path(a.path), platform::utf8_to_utf16(made.str() + "/作业.txt"));
  EXPECT_NE(title.find("\"打开文档\""), std::string::npos) << title;
  EXPECT_EQ(windowClass.find("zenity"), std::string::npos) << windowClass;
  EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
}

// The chooser's own words come from GTK's Chinese catalogue on any desktop
// (run in a child for each, as the chooser sets its locale once): a desktop
// at C.UTF-8, as a fresh install or a container is, showed "Recent" and
// "Other Locations" beside our Chinese buttons.
TEST(ChooserWords, AreChineseWhateverTheDesktopsLanguage) {
  if (access("/usr/share/locale/zh_CN/LC_MESSAGES/gtk30.mo", R_OK) != 0)
    GTEST_SKIP() << "GTK's Chinese catalogue is not installed";
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    const char* words;  // "Home" as the chooser shows it
  };
  const Case cases[] = {
      {{{"LANG", "C.UTF-8"}}, "主目录"},
      {{{"LANG", "C"}}, "主目录"},
      {{{"LC_ALL", "POSIX"}}, "主目录"},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "en_GB:en"}}, "主目录"},
      // a language this machine has no locale for
      {{{"LANG", "de_DE.UTF-8"}}, "主目录"},
      // a Chinese desktop keeps its own, traditional characters here
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "zh_TW"}}, "家目錄"},
      {{{"LANG", "zh_TW.UTF-8"}}, "家目錄"},
  };
  for (const Case& c : cases) {
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
      for (const auto& [name, value] : c.env) setenv(name, value, 1);
      platform::ChooserSpeaksChinese();
      // as GTK reads its catalogue
      bind_textdomain_codeset("gtk30", "UTF-8");
      const char* words = dgettext("gtk30", "Home");
      (void)!write(pipes[1], words, std::strlen(words));
      _exit(0);
    }
    close(pipes[1]);
    std::string words;
    char buffer[256];
    for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;) words.append(buffer, static_cast<size_t>(n));
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string setting = c.env.front().first + std::string("=") + c.env.front().second;
    EXPECT_EQ(words, c.words) << setting;
  }
}

// A path typed into the chooser and Enter: the file is chosen, as a click
// on 打开 would choose it.
TEST_F(Desktop, ChooserTakesATypedPathOnEnter) {
  if (platform::find_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  const TempDir made("lumora-chooser");
  const std::string file = made.write("lesson.pdf", "%PDF-1.4\n").string();
  ASSERT_EQ(TempDir::read(file), "%PDF-1.4\n");
  HWND owner = Keep(MakeWindow(u"Lumora typed path owner", 40, 40));
  Pump();

  platform::FileDialogRequest r;
  r.kind = platform::FileDialogKind::Open;
  r.owner = owner;
  r.title = u"Lumora typed path";
  r.folder = u"/";
  r.filters = {{u"All available files", {u"*.pdf", u"*.txt"}}};
  bool typed = false;
  std::chrono::steady_clock::time_point answerBy;
  platform::FileDialogAnswer a = ShowAnswered(r, "^Lumora typed path$", [&](const std::string& id) {
    if (!typed) {
      // "/" opens the location field; the rest goes into it
      Tool({"xdotool", "windowfocus", "--sync", id});
      Tool({"xdotool", "type", "--delay", "40", "/"});
      poll(nullptr, 0, 800);
      Tool({"xdotool", "type", "--delay", "20", file.substr(1)});
      poll(nullptr, 0, 800);
      Tool({"xdotool", "key", "Return"});
      typed = true;
      answerBy = std::chrono::steady_clock::now() + 20s;
    } else if (std::chrono::steady_clock::now() > answerBy) {
      // no answer to Enter: closed, so the case fails rather than hangs
      Tool({"xdotool", "windowfocus", "--sync", id});
      Tool({"xdotool", "key", "Escape"});
    }
  });
  EXPECT_TRUE(a.chosen) << "Enter chose nothing: " << a.error;
  EXPECT_EQ(platform::utf16_to_utf8(a.path), file);
}

// A launcher's startup id: the window carries its time, and the launcher is
// told once the window is shown ("remove", in 20-byte client messages).
TEST_F(Desktop, StartupIsReportedCompleteWhenTheWindowShows) {
  Display* watcher = XOpenDisplay(nullptr);
  ASSERT_TRUE(watcher);
  const Window root = DefaultRootWindow(watcher);
  XSelectInput(watcher, root, PropertyChangeMask);
  XSync(watcher, False);
  const Atom begin = XInternAtom(watcher, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(watcher, "_NET_STARTUP_INFO", False);

  platform::SetStartupId("launcher-42 \"quoted\"_TIME1234");
  HWND w = Keep(MakeWindow(u"Lumora startup", 40, 40));
  std::string message;
  bool ended = false;
  ASSERT_TRUE(PumpUntil([&] {
    while (XPending(watcher)) {
      XEvent e;
      XNextEvent(watcher, &e);
      if (e.type != ClientMessage || e.xclient.format != 8) continue;
      if (e.xclient.message_type == begin)
        message.clear();
      else if (e.xclient.message_type != more)
        continue;
      for (int i = 0; i < 20 && !ended; ++i) {
        if (e.xclient.data.b[i] == 0)
          ended = true;
        else
          message += e.xclient.data.b[i];
      }
    }
    return ended;
  })) << "no complete message: "
      << message;
  EXPECT_EQ(message, R"(remove: ID=launcher-42\ \"quoted\"_TIME1234)");
  std::string props = Tool({"xprop", "-id", Hex(platform::DisplayWindowId(w)), "_NET_WM_USER_TIME"});
  EXPECT_NE(props.find("= 1234"), std::string::npos) << props;
  platform::SetStartupId("");
  XCloseDisplay(watcher);
}

// Another program's window embedded in one of ours (as the web view is)
// takes the keyboard from another window of ours: the embedding window
// becomes the active one, and the program stays active.
TEST_F(Desktop, FocusIntoAnEmbeddedWindowActivatesItsHost) {
  HWND host = Keep(MakeWindow(u"Lumora host", 40, 40));
  HWND other = Keep(MakeWindow(u"Lumora other", 400, 40));
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(host) && platform::IsShownByDisplay(other); }));
  Display* client = XOpenDisplay(nullptr);
  ASSERT_TRUE(client);
  Window plug = XCreateSimpleWindow(client, platform::DisplayWindowId(host), 10, 10, 100, 60, 0, 0, 0xFFFFFF);
  XMapWindow(client, plug);
  XSetInputFocus(client, platform::DisplayWindowId(other), RevertToParent, CurrentTime);
  XSync(client, False);
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == other; }));
  g_seen.clear();
  XSetInputFocus(client, plug, RevertToParent, CurrentTime);
  XSync(client, False);
  EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == host; })) << GetActiveWindow();
  int lost = 0;
  for (const Seen& s : g_seen) lost += s.message == WM_ACTIVATEAPP && s.wParam == FALSE;
  EXPECT_EQ(lost, 0) << "the program lost the activation to a window inside it";
  XCloseDisplay(client);
}

// With no window manager, another program's window comes over ours, then
// ours is raised and given the keyboard from outside (as xdotool or a
// pager does): it stays in front of the other program's window, even when
// a hidden topmost window of ours (a tip not shown yet) heads our order.
TEST_F(Desktop, OurWindowRaisedFromOutsideStaysAboveAnotherProgramsWindow) {
  HWND ours = Keep(MakeWindow(u"Lumora front", 40, 40));
  HWND second = Keep(MakeWindow(u"Lumora second", 80, 80));
  HWND tip = Keep(CreateWindowExW(WS_EX_TOPMOST, u"DesktopTestWindow", u"Lumora tip", WS_POPUP, 0, 0, 60, 20, nullptr,
                                  nullptr, nullptr, nullptr));
  ASSERT_TRUE(ours && second && tip);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(ours) && platform::IsShownByDisplay(second); }));
  Display* client = XOpenDisplay(nullptr);
  ASSERT_TRUE(client);
  const Window ourX = platform::DisplayWindowId(ours);
  XSetInputFocus(client, platform::DisplayWindowId(second), RevertToParent, CurrentTime);
  XSync(client, False);
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == second; }));
  const Window other = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 400, 300, 0, 0, 0x808080);
  XMapRaised(client, other);
  XRaiseWindow(client, ourX);
  XSetInputFocus(client, ourX, RevertToParent, CurrentTime);
  XSync(client, False);
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == ours; }));
  // bottom first: ours must come after the other program's window
  auto oursAbove = [&] {
    Window root = None, parent = None, *kids = nullptr;
    unsigned n = 0;
    XSync(client, False);
    if (!XQueryTree(client, DefaultRootWindow(client), &root, &parent, &kids, &n)) return false;
    int at = -1, otherAt = -1;
    for (unsigned i = 0; i < n; ++i) {
      if (kids[i] == ourX) at = static_cast<int>(i);
      if (kids[i] == other) otherAt = static_cast<int>(i);
    }
    if (kids) XFree(kids);
    return at > otherAt && otherAt >= 0;
  };
  EXPECT_TRUE(PumpUntil(oursAbove)) << Tool({"xwininfo", "-root", "-children"});
  XCloseDisplay(client);
}

}  // namespace

namespace {

// The children of the root window, bottom first, as the server stacks them.
std::vector<Window> RootChildren() {
  std::vector<Window> out;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return out;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
    for (unsigned i = 0; i < count; ++i) out.push_back(children[i]);
  if (children) XFree(children);
  XCloseDisplay(d);
  return out;
}

// The child of the root window that holds `x` (a window manager's frame, or
// the window itself).
Window TopLevelOf(Window x) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return x;
  for (int depth = 0; depth < 16; ++depth) {
    Window root, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, x, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == None || parent == root) break;
    x = parent;
  }
  XCloseDisplay(d);
  return x;
}

// Whether the server shows `upper` (or its frame) above `lower`'s frame.
bool StackedAbove(Window upper, Window lower) {
  const Window u = TopLevelOf(upper), l = TopLevelOf(lower);
  std::vector<Window> stack = RootChildren();
  auto iu = std::find(stack.begin(), stack.end(), u), il = std::find(stack.begin(), stack.end(), l);
  return iu != stack.end() && il != stack.end() && iu > il;
}
bool StackedAbove(HWND upper, HWND lower) {
  return StackedAbove(platform::DisplayWindowId(upper), platform::DisplayWindowId(lower));
}

// Where the server shows the window's top left corner.
POINT ShownAt(HWND hwnd) {
  POINT p{-1, -1};
  Display* d = XOpenDisplay(nullptr);
  if (!d) return p;
  int x = 0, y = 0;
  Window child;
  if (XTranslateCoordinates(d, platform::DisplayWindowId(hwnd), DefaultRootWindow(d), 0, 0, &x, &y, &child))
    p = POINT{x, y};
  XCloseDisplay(d);
  return p;
}

int g_sizes = 0;
SIZE g_lastSize{};
SIZE g_smallest{};  // what the sizing windows answer to WM_GETMINMAXINFO; 0: nothing

LRESULT SizingProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SIZE) {
    ++g_sizes;
    g_lastSize = SIZE{LOWORD(l), HIWORD(l)};
  }
  if (m == WM_GETMINMAXINFO && g_smallest.cx > 0)
    reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = POINT{g_smallest.cx, g_smallest.cy};
  return RecordingProc(hwnd, m, w, l);
}

// A window the user sizes: it has a sizing frame.
HWND MakeSizingWindow(const char16_t* title, int x, int y, DWORD style = WS_POPUP | WS_THICKFRAME | WS_VISIBLE) {
  static bool registered = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = SizingProc;
    wc.lpszClassName = u"DesktopSizingWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, u"DesktopSizingWindow", title, style, x, y, 240, 160, nullptr, nullptr, nullptr, nullptr);
}

// Starts openbox and waits until it manages the display: a window of a
// probe connection gets its frame (one mapped while openbox is still
// starting may be left out, so it is mapped again).
std::unique_ptr<Client> StartOpenbox() {
  auto wm = std::make_unique<Client>(std::vector<std::string>{"openbox", "--sm-disable"});
  if (!wm->Started()) return nullptr;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  bool framed = false;
  for (int attempt = 0; attempt < 30 && !framed; ++attempt) {
    XMapWindow(d, probe);
    XSync(d, False);
    for (int i = 0; i < 20 && !framed; ++i) {
      poll(nullptr, 0, 25);
      Window root, parent = None, *children = nullptr;
      unsigned count = 0;
      if (XQueryTree(d, probe, &root, &parent, &children, &count)) framed = parent != root;
      if (children) XFree(children);
    }
    if (!framed) {
      XUnmapWindow(d, probe);
      XSync(d, False);
    }
  }
  XDestroyWindow(d, probe);
  XCloseDisplay(d);
  return framed ? std::move(wm) : nullptr;
}

}  // namespace

// Without a window manager: a click on the owner, or its raise by a timer,
// leaves its pop-ups (a tip that never activates, an owned pop-up window)
// above it.
TEST_F(Desktop, OwnerClickedOrRaisedStaysBelowItsPopups) {
  if (platform::find_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  HWND owner = Keep(MakeWindow(u"Lumora classroom", 40, 40));
  HWND tip = Keep(CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, u"DesktopTestWindow", u"Lumora tip",
                                  WS_POPUP | WS_VISIBLE, 60, 60, 100, 30, owner, nullptr, nullptr, nullptr));
  HWND popup = Keep(CreateWindowExW(WS_EX_TOOLWINDOW, u"DesktopTestWindow", u"Lumora video", WS_POPUP | WS_VISIBLE, 150,
                                    90, 100, 80, owner, nullptr, nullptr, nullptr));
  ASSERT_TRUE(owner && tip && popup);
  ASSERT_TRUE(PumpUntil([&] {
    return platform::IsShownByDisplay(owner) && platform::IsShownByDisplay(tip) && platform::IsShownByDisplay(popup);
  }));
  Tool({"xdotool", "mousemove", "--window", std::to_string(platform::DisplayWindowId(owner)), "200", "140", "click",
        "1"});
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == owner; }));
  PumpFor(400ms);  // what the click started has settled
  EXPECT_TRUE(StackedAbove(tip, owner));
  EXPECT_TRUE(StackedAbove(popup, owner));

  // the main window's raise timer
  SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Pump();
  EXPECT_TRUE(StackedAbove(tip, owner));
  EXPECT_TRUE(StackedAbove(popup, owner));
  const std::vector<HWND> ours{tip, popup, owner};
  std::vector<HWND> order;
  for (HWND h : TopLevelZOrder())
    if (std::find(ours.begin(), ours.end(), h) != ours.end()) order.push_back(h);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order.back(), owner);

  // another program raises the owner
  Tool({"xdotool", "windowraise", std::to_string(platform::DisplayWindowId(owner))});
  EXPECT_TRUE(PumpUntil([&] { return StackedAbove(tip, owner) && StackedAbove(popup, owner); }));
}

// Another program sizes and moves our window (as a window manager's frame
// does): the window follows and lays itself out once for a burst of them.
TEST_F(Desktop, SizeAndPlaceGivenByAnotherProgramAreFollowed) {
  if (platform::find_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  HWND w = Keep(MakeSizingWindow(u"Lumora sized", 40, 40));
  ASSERT_TRUE(w);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(w); }));
  Pump();
  g_sizes = 0;
  const std::string id = std::to_string(platform::DisplayWindowId(w));
  Tool({"xdotool", "windowsize", id, "300", "200", "windowsize", id, "320", "210", "windowsize", id, "333", "222",
        "windowmove", id, "70", "90"});
  ASSERT_TRUE(PumpUntil([&] {
    RECT r;
    GetWindowRect(w, &r);
    return r.left == 70 && r.top == 90 && r.right - r.left == 333 && r.bottom - r.top == 222;
  }));
  EXPECT_EQ(g_lastSize.cx, 333);
  EXPECT_EQ(g_lastSize.cy, 222);
  EXPECT_EQ(g_sizes, 1) << "one layout for the burst";
  // our own size afterwards is not undone by the server's older news
  SetWindowPos(w, nullptr, 0, 0, 260, 180, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PumpFor(400ms);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right - r.left, 260);
  EXPECT_EQ(r.bottom - r.top, 180);
}

// Under openbox: a dialog names its owner to the window manager, the pop-ups
// that the manager does not frame stay above their owner when it is clicked,
// and a size the manager gives is laid out.
TEST_F(Desktop, UnderAWindowManagerOwnedWindowsStayAboveAndSizesAreFollowed) {
  for (const char* tool : {"openbox", "xdotool", "xprop"})
    if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  auto wm = StartOpenbox();
  ASSERT_TRUE(wm) << "openbox did not start";
  HWND owner = Keep(MakeSizingWindow(u"Lumora classroom", 40, 40));
  ASSERT_TRUE(owner);
  RegisterTestClass();
  HWND dialog = Keep(CreateWindowExW(0, u"DesktopTestWindow", u"Lumora dialog", WS_CAPTION | WS_VISIBLE, 300, 60, 160,
                                     100, owner, nullptr, nullptr, nullptr));
  HWND tip = Keep(CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, u"DesktopTestWindow", u"Lumora tip",
                                  WS_POPUP | WS_VISIBLE, 60, 60, 100, 30, owner, nullptr, nullptr, nullptr));
  ASSERT_TRUE(dialog && tip);
  ASSERT_TRUE(PumpUntil([&] {
    return platform::IsShownByDisplay(owner) && platform::IsShownByDisplay(dialog) && platform::IsShownByDisplay(tip) &&
           TopLevelOf(platform::DisplayWindowId(owner)) != platform::DisplayWindowId(owner);
  })) << "openbox never framed the window: "
      << platform::IsShownByDisplay(owner) << platform::IsShownByDisplay(dialog) << platform::IsShownByDisplay(tip)
      << "\n"
      << Tool({"xwininfo", "-root", "-tree"});
  std::string prop = Tool({"xprop", "-id", Hex(platform::DisplayWindowId(dialog)), "WM_TRANSIENT_FOR"});
  EXPECT_NE(prop.find(Hex(platform::DisplayWindowId(owner))), std::string::npos) << prop;

  Tool({"xdotool", "mousemove", "--window", std::to_string(platform::DisplayWindowId(owner)), "200", "140", "click",
        "1"});
  EXPECT_TRUE(PumpUntil([&] { return StackedAbove(tip, owner) && StackedAbove(dialog, owner); }))
      << Tool({"xwininfo", "-root", "-children"});
  PumpFor(400ms);
  EXPECT_TRUE(StackedAbove(tip, owner)) << Tool({"xwininfo", "-root", "-children"});

  // a list the dialog drops down stays above the dialog when its owner, below
  // both, moves (the move restacks what the owner owns, the dialog's too)
  HWND list = Keep(CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, u"DesktopTestWindow", u"Lumora list",
                                   WS_POPUP | WS_VISIBLE, 320, 120, 80, 60, dialog, nullptr, nullptr, nullptr));
  ASSERT_TRUE(list);
  EXPECT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(list) && StackedAbove(list, dialog); }))
      << Tool({"xwininfo", "-root", "-children"});
  SetWindowPos(owner, nullptr, 50, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(PumpUntil([&] { return ShownAt(owner).x == 50 && ShownAt(owner).y == 50; }))
      << "openbox never moved the window";
  PumpFor(400ms);
  EXPECT_TRUE(StackedAbove(list, dialog)) << Tool({"xwininfo", "-root", "-children"});
  EXPECT_TRUE(StackedAbove(dialog, owner));
  DestroyWindow(list);

  g_sizes = 0;
  Tool({"xdotool", "windowsize", std::to_string(platform::DisplayWindowId(owner)), "400", "300"});
  EXPECT_TRUE(PumpUntil([&] {
    RECT c;
    GetClientRect(owner, &c);
    return c.right == 400 && c.bottom == 300 && g_lastSize.cx == 400 && g_lastSize.cy == 300;
  }));
  // the window's place on the screen is where the frame shows it
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, platform::DisplayWindowId(owner), DefaultRootWindow(d), 0, 0, &x, &y, &child);
  XCloseDisplay(d);
  RECT r;
  GetWindowRect(owner, &r);
  EXPECT_EQ(r.left, x);
  EXPECT_EQ(r.top, y);
}

// What a window manager is told of each window's sizes: the smallest size a
// window asks for, and for a dialog of fixed size that size as both its
// smallest and largest, again when the program sizes it; the place is ours,
// not an uninitialised one.
TEST_F(Desktop, TheWindowManagerIsToldEachWindowsSizeLimits) {
  if (platform::find_on_path("xprop").empty()) GTEST_SKIP() << "xprop is not installed";
  g_smallest = SIZE{300, 200};
  struct Forget {
    ~Forget() { g_smallest = SIZE{}; }
  } forget;
  HWND sizable = Keep(MakeSizingWindow(u"Lumora sizable", 40, 50));
  HWND dialog = Keep(MakeWindow(u"Lumora dialog", 400, 60));
  ASSERT_TRUE(sizable && dialog);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(sizable) && platform::IsShownByDisplay(dialog); }));
  auto hints = [](HWND h) { return Tool({"xprop", "-id", Hex(platform::DisplayWindowId(h)), "WM_NORMAL_HINTS"}); };
  std::string seen = hints(sizable);
  EXPECT_NE(seen.find("user specified location: 40, 50"), std::string::npos) << seen;
  EXPECT_NE(seen.find("program specified minimum size: 300 by 200"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("maximum size"), std::string::npos) << seen;
  seen = hints(dialog);
  EXPECT_NE(seen.find("user specified location: 400, 60"), std::string::npos) << seen;
  EXPECT_NE(seen.find("program specified minimum size: 240 by 160"), std::string::npos) << seen;
  EXPECT_NE(seen.find("program specified maximum size: 240 by 160"), std::string::npos) << seen;
  SetWindowPos(dialog, nullptr, 0, 0, 320, 180, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  seen = hints(dialog);
  EXPECT_NE(seen.find("program specified maximum size: 320 by 180"), std::string::npos) << seen;
}

// Under openbox, a minimised window is an icon that the window manager keeps
// (its WM_STATE, its client list, for its task bar and window list), and
// the window's own pop-ups and dialogs go off the screen. The manager's
// activation (_NET_ACTIVE_WINDOW, as a task bar asks it) brings the window
// back showing its last picture before the program has read a single event,
// and the pop-ups come back with it.
TEST_F(Desktop, UnderAWindowManagerAMinimisedWindowIsAnIconThatComesBackWithItsPicture) {
  for (const char* tool : {"openbox", "xdotool", "xprop"})
    if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  auto wm = StartOpenbox();
  ASSERT_TRUE(wm) << "openbox did not start";
  HWND owner = Keep(MakeWindow(u"Lumora classroom", 40, 40));
  HWND tip = Keep(CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, u"DesktopTestWindow", u"Lumora tip",
                                  WS_POPUP | WS_VISIBLE, 60, 60, 100, 30, owner, nullptr, nullptr, nullptr));
  HWND video = Keep(CreateWindowExW(0, u"DesktopTestWindow", u"Lumora video", WS_POPUP | WS_VISIBLE, 300, 60, 160, 100,
                                    owner, nullptr, nullptr, nullptr));
  ASSERT_TRUE(owner && tip && video);
  const Window x = platform::DisplayWindowId(owner);
  ASSERT_TRUE(PumpUntil([&] {
    return platform::IsShownByDisplay(owner) && platform::IsShownByDisplay(tip) && platform::IsShownByDisplay(video) &&
           TopLevelOf(x) != x;
  }));
  auto state = [&] { return Tool({"xprop", "-id", Hex(x), "WM_STATE"}); };
  ShowWindow(owner, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(owner));
  EXPECT_TRUE(PumpUntil([&] { return state().find("Iconic") != std::string::npos; })) << state();
  EXPECT_NE(Tool({"xprop", "-root", "_NET_CLIENT_LIST"}).find(Hex(x)), std::string::npos);
  EXPECT_FALSE(platform::IsShownByDisplay(tip));
  EXPECT_FALSE(platform::IsShownByDisplay(video));

  // restored by the manager while the program reads nothing
  Tool({"xdotool", "windowactivate", std::to_string(x)});
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  bool viewable = false;
  for (int i = 0; i < 200 && !viewable; ++i) {
    XWindowAttributes a{};
    viewable = XGetWindowAttributes(d, x, &a) && a.map_state == IsViewable;
    if (!viewable) poll(nullptr, 0, 25);
  }
  ASSERT_TRUE(viewable) << state();
  unsigned long pixel = 0;
  if (XImage* image = XGetImage(d, x, 120, 80, 1, 1, AllPlanes, ZPixmap)) {
    pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  EXPECT_EQ(pixel, 0xE6EEFAu) << "not the window's last picture";
  EXPECT_TRUE(PumpUntil([&] {
    return !IsIconic(owner) && platform::IsShownByDisplay(tip) && platform::IsShownByDisplay(video);
  })) << IsIconic(owner)
      << platform::IsShownByDisplay(tip) << platform::IsShownByDisplay(video);
  EXPECT_NE(state().find("Normal"), std::string::npos) << state();
}

namespace {

// Two modal boxes of one window, the second opened while the first is up
// (a refusal that comes while another is answered): the window manager keeps
// the second on top of the first, the one to answer, also when the first is
// raised (clicked, or raised by another program).
struct Boxes {
  HWND owner = nullptr;
  HWND first = nullptr, second = nullptr;
  bool secondOnTop = false;
  std::string transientFor, firstX;
  int waits = 0, looks = 0;
};
Boxes g_boxes;

INT_PTR BoxProc(HWND hwnd, UINT message, WPARAM, LPARAM param) {
  if (message == WM_INITDIALOG) {
    const bool second = param == 2;
    (second ? g_boxes.second : g_boxes.first) = hwnd;
    MoveWindow(hwnd, second ? 120 : 100, second ? 120 : 100, 200, 120, TRUE);
    SetTimer(hwnd, 1, 100, nullptr);
    return TRUE;
  }
  if (message != WM_TIMER) return FALSE;
  if (hwnd == g_boxes.first) {
    // the first opens the second, and ends once the second has
    KillTimer(hwnd, 1);
    DialogBoxParamW(nullptr, u"", g_boxes.owner, BoxProc, 2);
    EndDialog(hwnd, 1);
    return TRUE;
  }
  // once both are on the screen the first is raised; the second looks a
  // second later
  if (!platform::IsShownByDisplay(g_boxes.first) || !platform::IsShownByDisplay(hwnd)) {
    if (++g_boxes.waits < 200) return TRUE;
  } else if (++g_boxes.looks == 1) {
    g_boxes.transientFor = Tool({"xprop", "-id", Hex(platform::DisplayWindowId(hwnd)), "WM_TRANSIENT_FOR"});
    g_boxes.firstX = Hex(platform::DisplayWindowId(g_boxes.first));
    Tool({"xdotool", "windowraise", std::to_string(platform::DisplayWindowId(g_boxes.first))});
    return TRUE;
  } else if (g_boxes.looks < 10) {
    return TRUE;
  }
  g_boxes.secondOnTop = StackedAbove(hwnd, g_boxes.first);
  KillTimer(hwnd, 1);
  EndDialog(hwnd, 2);
  return TRUE;
}

}  // namespace

TEST_F(Desktop, UnderAWindowManagerAModalBoxOpenedWhileAnotherIsUpIsOnTop) {
  for (const char* tool : {"openbox", "xdotool", "xprop"})
    if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  auto wm = StartOpenbox();
  ASSERT_TRUE(wm) << "openbox did not start";
  g_boxes = Boxes{};
  g_boxes.owner = Keep(MakeWindow(u"Lumora classroom", 40, 40));
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(g_boxes.owner); }));
  EXPECT_EQ(DialogBoxParamW(nullptr, u"", g_boxes.owner, BoxProc, 1), 1);
  EXPECT_GE(g_boxes.looks, 10) << "the boxes never both showed";
  EXPECT_NE(g_boxes.transientFor.find("# " + g_boxes.firstX), std::string::npos) << g_boxes.transientFor;
  EXPECT_TRUE(g_boxes.secondOnTop) << "the older box is above";
}

namespace {

// The window's state as the server has it: mapped and viewable.
bool Viewable(Window x) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XWindowAttributes a{};
  const bool viewable = XGetWindowAttributes(d, x, &a) && a.map_state == IsViewable;
  XCloseDisplay(d);
  return viewable;
}

bool InClientList(Window x) { return Tool({"xprop", "-root", "_NET_CLIENT_LIST"}).find(Hex(x)) != std::string::npos; }

}  // namespace

// A box minimised by its own "_" over the window it belongs to (the login
// window over the main window): with the owner waiting on it, both go; with
// an owner of its own use, the box goes alone. Bringing the box forward (a
// second start of the program does) brings back what went, owner first.
TEST_F(Desktop, WithoutAWindowManagerABoxMinimisedOverItsOwnerComesBackWhenBroughtForward) {
  HWND owner = Keep(MakeWindow(u"Lumora main", 40, 40));
  HWND box = Keep(MakeWindow(u"Lumora login", 80, 80, owner));
  ASSERT_TRUE(owner && box);
  const Window ox = platform::DisplayWindowId(owner), bx = platform::DisplayWindowId(box);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(ox) && Viewable(bx); }));
  for (const bool modal : {true, false}) {
    SCOPED_TRACE(modal ? "the owner waits on the box" : "the owner is in use");
    EnableWindow(owner, modal ? FALSE : TRUE);
    SetActiveWindow(box);
    ShowWindow(box, SW_MINIMIZE);
    EXPECT_EQ(IsIconic(owner) != FALSE, modal);
    EXPECT_TRUE(PumpUntil([&] { return !Viewable(bx) && Viewable(ox) != modal; }))
        << "box viewable " << Viewable(bx) << ", owner viewable " << Viewable(ox);
    SetForegroundWindow(box);
    EXPECT_TRUE(PumpUntil([&] { return Viewable(ox) && Viewable(bx); }))
        << "box viewable " << Viewable(bx) << ", owner viewable " << Viewable(ox);
    EXPECT_FALSE(IsIconic(owner));
    EXPECT_FALSE(IsIconic(box));
    EXPECT_EQ(GetActiveWindow(), box);
  }
}

// Under a manager that makes one icon of a window and its boxes (openbox
// does): the box minimised by itself, or with its waiting owner, comes back
// managed when the owner is brought back by the manager or the box is
// brought forward; it is not left withdrawn. The box of the second round
// is minimised as soon as the server shows it again, while we may not yet
// have heard that it is mapped: still an icon is asked of the manager.
TEST_F(Desktop, UnderAWindowManagerABoxMinimisedOverItsOwnerComesBackWithIt) {
  for (const char* tool : {"openbox", "xdotool", "xprop"})
    if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  auto wm = StartOpenbox();
  ASSERT_TRUE(wm) << "openbox did not start";
  HWND owner = Keep(MakeWindow(u"Lumora main", 40, 40));
  HWND box = Keep(MakeWindow(u"Lumora login", 80, 80, owner));
  ASSERT_TRUE(owner && box);
  const Window ox = platform::DisplayWindowId(owner), bx = platform::DisplayWindowId(box);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(ox) && Viewable(bx) && TopLevelOf(bx) != bx && TopLevelOf(ox) != ox; }));
  auto state = [&](Window x) { return Tool({"xprop", "-id", Hex(x), "WM_STATE"}); };
  auto back = [&] {
    return Viewable(ox) && Viewable(bx) && InClientList(bx) && !IsIconic(owner) && !IsIconic(box) &&
           state(bx).find("Normal") != std::string::npos;
  };
  for (const bool modal : {true, false}) {
    SCOPED_TRACE(modal ? "the owner waits on the box" : "the owner is in use");
    EnableWindow(owner, modal ? FALSE : TRUE);
    SetActiveWindow(box);
    ShowWindow(box, SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(owner) && state(ox).find("Iconic") != std::string::npos; }))
        << state(ox);
    EXPECT_FALSE(Viewable(bx));
    if (!modal) {
      // back by the manager, as its task bar does
      Tool({"xdotool", "windowactivate", std::to_string(ox)});
    } else {
      SetForegroundWindow(box);
    }
    EXPECT_TRUE(PumpUntil(back)) << "box: " << state(bx) << " managed " << InClientList(bx) << " viewable "
                                 << Viewable(bx) << ", owner: " << state(ox);
  }
}

// A window manager that ended leaves its check window's id on the root
// window: gone, or by now another window's that does not name itself. No
// manager runs then; a minimised window is taken off the screen, and
// restored it comes back.
TEST_F(Desktop, AStaleWindowManagerCheckIsNoWindowManager) {
  HWND w = Keep(MakeWindow(u"Lumora classroom", 40, 40));
  ASSERT_TRUE(w);
  const Window x = platform::DisplayWindowId(w);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(x); }));
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const Window root = DefaultRootWindow(d);
  const Window other = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
  const Window gone = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(d, gone);
  for (const Window named : {gone, other}) {
    SCOPED_TRACE(named == gone ? "a window that is gone" : "a window that does not name itself");
    XChangeProperty(d, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&named), 1);
    XSync(d, False);
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_TRUE(PumpUntil([&] { return !Viewable(x); })) << "left on the screen while minimised";
    ShowWindow(w, SW_RESTORE);
    EXPECT_TRUE(PumpUntil([&] { return Viewable(x); }));
    EXPECT_FALSE(IsIconic(w));
  }
  XDeleteProperty(d, root, check);
  XDestroyWindow(d, other);
  XCloseDisplay(d);
}

// Another program's window in front of ours, the user working there: a
// pop-up shown beside its owner without the activation (as a raised hand's
// video is) comes up right above the owner and under that window; neither
// its showing, nor a raise of ours without the activation, nor a box of
// ours that comes up with it, lifts any other window of ours over that
// window. Without a window manager and under openbox.
TEST_F(Desktop, AWindowShownWithoutTheActivationStaysUnderTheProgramInFront) {
  for (const char* tool : {"openbox", "xdotool"})
    if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  HWND main = Keep(MakeWindow(u"Lumora main", 20, 20));
  HWND owner = Keep(MakeWindow(u"Lumora classroom", 40, 40, main));
  RegisterTestClass();
  HWND popup = Keep(CreateWindowExW(0, u"DesktopTestWindow", u"Lumora hand", WS_POPUP, 150, 90, 100, 80, owner, nullptr,
                                    nullptr, nullptr));
  ASSERT_TRUE(main && owner && popup);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(main) && platform::IsShownByDisplay(owner); }));
  Display* client = XOpenDisplay(nullptr);
  ASSERT_TRUE(client);
  const Window other = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 400, 300, 0, 0, 0x808080);
  XSync(client, False);
  auto under = [&](HWND h) { return StackedAbove(other, platform::DisplayWindowId(h)); };
  std::unique_ptr<Client> wm;
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
    if (managed) {
      wm = StartOpenbox();
      ASSERT_TRUE(wm) << "openbox did not start";
      ASSERT_TRUE(PumpUntil([&] {
        return TopLevelOf(platform::DisplayWindowId(owner)) != platform::DisplayWindowId(owner) &&
               TopLevelOf(other) != other;
      })) << Tool({"xwininfo", "-root", "-tree"});
      Tool({"xdotool", "windowactivate", "--sync", std::to_string(other)});
    } else {
      XMapRaised(client, other);
      XSetInputFocus(client, other, RevertToParent, CurrentTime);
      XSync(client, False);
    }
    ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == nullptr && under(main) && under(owner); }))
        << Tool({"xwininfo", "-root", "-children"});

    SetWindowPos(popup, HWND_NOTOPMOST, 150, 90, 100, 80, SWP_NOACTIVATE);
    ShowWindow(popup, SW_SHOWNA);
    ASSERT_TRUE(
        PumpUntil([&] { return platform::IsShownByDisplay(popup) && Viewable(platform::DisplayWindowId(popup)); }));
    EXPECT_TRUE(PumpUntil([&] { return StackedAbove(popup, owner); })) << Tool({"xwininfo", "-root", "-children"});
    PumpFor(300ms);  // what a window manager does with it has settled
    for (HWND h : {popup, owner, main}) EXPECT_TRUE(under(h)) << Tool({"xwininfo", "-root", "-children"});
    EXPECT_EQ(GetActiveWindow(), nullptr);

    // a timer of ours raises the owner without the activation
    SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    PumpFor(300ms);
    for (HWND h : {popup, owner, main}) EXPECT_TRUE(under(h)) << Tool({"xwininfo", "-root", "-children"});
    EXPECT_TRUE(StackedAbove(popup, owner));

    if (!managed) {
      // a box that comes up with the activation comes alone
      HWND box = Keep(MakeWindow(u"Lumora box", 300, 200, owner));
      ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(box); }));
      PumpFor(300ms);
      for (HWND h : {popup, owner, main}) EXPECT_TRUE(under(h)) << Tool({"xwininfo", "-root", "-children"});
      DestroyWindow(box);
    }
    ShowWindow(popup, SW_HIDE);
    Pump();
  }
  XDestroyWindow(client, other);
  XCloseDisplay(client);
}

// The chooser over an owner in the lower right corner of a 1024x768 screen
// without a window manager: it opens at its own size, all of it on the
// screen (打开 and 取消 at its foot with it), on the owner's side.
TEST_F(Desktop, TheChooserFitsTheScreenOverAnOwnerInItsCorner) {
  for (const char* tool : {"xdotool", "xwininfo"})
    if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  const SIZE screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  HWND owner = Keep(MakeWindow(u"Lumora corner owner", screen.cx - 200, screen.cy - 120));
  Pump();

  platform::FileDialogRequest r;
  r.kind = platform::FileDialogKind::Open;
  r.owner = owner;
  r.title = u"Lumora corner chooser";
  r.folder = u"/";
  std::string where;
  platform::FileDialogAnswer a = ShowAnswered(r, "^Lumora corner chooser$", [&](const std::string& id) {
    if (where.empty()) where = Tool({"xwininfo", "-id", id});
    Tool({"xdotool", "windowfocus", "--sync", id});
    Tool({"xdotool", "key", "Escape"});
  });
  EXPECT_FALSE(a.chosen);
  auto value = [&](const char* label) {
    const size_t at = where.find(label);
    return at == std::string::npos ? -100000 : std::atoi(where.c_str() + at + std::strlen(label));
  };
  const int x = value("Absolute upper-left X:"), y = value("Absolute upper-left Y:");
  const int width = value("Width:"), height = value("Height:");
  EXPECT_GE(x, 0) << where;
  EXPECT_GE(y, 0) << where;
  EXPECT_LE(x + width, screen.cx) << where;
  EXPECT_LE(y + height, screen.cy) << where;
  // the size it asks for, which fits
  EXPECT_EQ(width, 760) << where;
  EXPECT_EQ(height, 520) << where;
  // pushed into the screen from over its owner: against the far corner
  EXPECT_EQ(x + width, screen.cx) << where;
  EXPECT_EQ(y + height, screen.cy) << where;
}
