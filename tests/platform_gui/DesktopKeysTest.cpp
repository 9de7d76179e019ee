// The keyboard and the stacking as the X server has them, among real X
// clients under a private Xvfb: a window manager (openbox) whose Alt+Tab and
// Alt+F4 take keys our windows never see, another program (xlogo), and
// xdotool typing as a person does (Alt held, 0.4 s between presses) and
// raising a window as a pager does. Each key is typed once and checked once.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/Spawn.h"
#include "platform/gui/Shell.h"
#include "platform/gui/Window.h"
#include "tests/support/Windows.h"

// Xlib last: its macros would otherwise clash with GoogleTest's names.
#include <X11/Xlib.h>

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
  ~Client() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

std::string Tool(std::vector<std::string> argv) {
  platform::ProcessOptions o;
  o.argv = std::move(argv);
  o.environment = platform::inherit_environment({"PATH", "DISPLAY", "XAUTHORITY", "HOME"});
  o.environment.push_back("LC_ALL=C.UTF-8");
  o.timeout = 30s;
  return platform::run_process(o).out;
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds within = 15s) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end) {
    Pump();
    if (done()) return true;
    poll(nullptr, 0, 20);
  }
  Pump();
  return done();
}

// A person's pause between two presses, while our windows go on working.
void Pause() {
  const auto end = std::chrono::steady_clock::now() + 400ms;
  while (std::chrono::steady_clock::now() < end) {
    Pump();
    poll(nullptr, 0, 20);
  }
  Pump();
}

// xdotool, one key action at a time, as typed on the keyboard.
void Keys(const std::string& action, const std::string& keys) {
  Tool({"xdotool", action, keys});
  Pause();
}

// Alt held, a key pressed, Alt let go.
void WithAlt(const std::string& key) {
  Keys("keydown", "alt");
  Keys("key", key);
  Keys("keyup", "alt");
}

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
};
std::vector<Seen> g_seen;

LRESULT RecordingProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_CHAR || m == WM_CLOSE) g_seen.push_back({hwnd, m, w});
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

HWND MakeWindow(const char16_t* title, int x, int y, int w, int h, HWND owner = nullptr, DWORD exStyle = 0,
                DWORD style = WS_POPUP | WS_VISIBLE) {
  static const bool registered = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"DesktopKeysWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(exStyle, u"DesktopKeysWindow", title, style, x, y, w, h, owner, nullptr, nullptr, nullptr);
}

// The characters `hwnd` was given, and whether any key reached it as a
// command (with Alt taken as held).
std::u16string Typed(HWND hwnd) {
  std::u16string out;
  for (const Seen& s : g_seen)
    if (s.hwnd == hwnd && s.message == WM_CHAR) out.push_back(static_cast<char16_t>(s.wParam));
  return out;
}
int Commands(HWND hwnd) {
  int n = 0;
  for (const Seen& s : g_seen)
    if (s.hwnd == hwnd && s.message == WM_SYSKEYDOWN) ++n;
  return n;
}
bool PressedDown(HWND hwnd, UINT vk) {
  for (const Seen& s : g_seen)
    if (s.hwnd == hwnd && s.message == WM_KEYDOWN && s.wParam == vk) return true;
  return false;
}

std::string Id(HWND hwnd) { return std::to_string(platform::DisplayWindowId(hwnd)); }
bool HasKeyboard(HWND hwnd) { return Tool({"xdotool", "getwindowfocus"}) == Id(hwnd) + "\n"; }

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

// Whether the server stacks `upper` above `lower` (both children of the
// root window).
bool StackedAbove(HWND upper, HWND lower) {
  const std::vector<Window> stack = RootChildren();
  const Window u = platform::DisplayWindowId(upper), l = platform::DisplayWindowId(lower);
  int at = -1, lowerAt = -1;
  for (size_t i = 0; i < stack.size(); ++i) {
    if (stack[i] == u) at = static_cast<int>(i);
    if (stack[i] == l) lowerAt = static_cast<int>(i);
  }
  return at >= 0 && lowerAt >= 0 && at > lowerAt;
}

class DesktopKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    for (const char* tool : {"xdotool", "xlogo", "openbox"})
      if (platform::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11)) << "no X display";
  }
  void TearDown() override {
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
    Pump();
    platform::ShutdownWindowSystem();
  }
  HWND Keep(HWND h) {
    windows_.push_back(h);
    return h;
  }
  // openbox on the display, managing a window of another program. The
  // window manager comes up before our windows, as on a desktop.
  void StartDesktop() {
    wm_ = std::make_unique<Client>(std::vector<std::string>{"openbox", "--sm-disable"});
    ASSERT_TRUE(wm_->Started());
    ASSERT_TRUE(PumpUntil([] {
      return Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
    })) << "openbox did not start";
    // One mapped while openbox was still starting may never show: it is
    // started again then (a program's start, not the user's input).
    for (int start = 0; start < 3 && logoId_.empty(); ++start) {
      logo_ = std::make_unique<Client>(
          std::vector<std::string>{"xlogo", "-geometry", "120x120+600+400", "-name", "lumora-other"});
      ASSERT_TRUE(logo_->Started());
      PumpUntil([&] {
        logoId_ = Tool({"xdotool", "search", "--onlyvisible", "--name", "lumora-other"});
        return !logoId_.empty();
      });
    }
    ASSERT_FALSE(logoId_.empty()) << "xlogo never showed";
    logoId_ = logoId_.substr(0, logoId_.find('\n'));
  }
  std::vector<HWND> windows_;
  std::unique_ptr<Client> wm_, logo_;
  std::string logoId_;
};

// Alt+Tab to another program and back: openbox takes Alt's release each
// time, and the keys typed afterwards are text, not commands.
TEST_F(DesktopKeys, UnderAWindowManagerAltTabAwayAndBackLosesNoKeys) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  HWND ours = Keep(MakeWindow(u"Lumora talk", 40, 40, 320, 200));
  ASSERT_TRUE(ours);
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == ours && HasKeyboard(ours); }))
      << Tool({"xdotool", "getwindowfocus"});
  Keys("type", "S1");
  PumpUntil([&] { return Typed(ours).size() >= 2; });
  ASSERT_EQ(Typed(ours), u"S1");

  WithAlt("Tab");
  ASSERT_TRUE(PumpUntil([] { return GetActiveWindow() == nullptr; })) << "Alt+Tab did not leave our window";
  EXPECT_EQ(Tool({"xdotool", "getwindowfocus"}), logoId_ + "\n");
  WithAlt("Tab");
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == ours && HasKeyboard(ours); }))
      << "Alt+Tab did not come back: " << Tool({"xdotool", "getwindowfocus"});

  g_seen.clear();
  Keys("type", "S2");
  Keys("key", "Return");
  // what arrives in the while a busy machine takes (typed once, never again)
  PumpUntil([&] { return Typed(ours).size() >= 3 || Commands(ours) >= 3; });
  EXPECT_EQ(Typed(ours), u"S2\r");
  EXPECT_EQ(Commands(ours), 0) << "keys came as commands, as with Alt held";
  EXPECT_TRUE(PressedDown(ours, VK_RETURN));
  EXPECT_FALSE(GetKeyState(VK_MENU) < 0);
}

// A tab that shows a bar on its click, and the bar, which takes the
// keyboard on a press as a text box does.
HWND g_bar = nullptr;
LRESULT TabProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONUP && g_bar) ShowWindow(g_bar, SW_SHOW);
  return RecordingProc(hwnd, m, w, l);
}
LRESULT BarProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONDOWN) SetFocus(hwnd);
  return RecordingProc(hwnd, m, w, l);
}
HWND MakeChild(const char16_t* cls, WNDPROC proc, HWND parent, int x, int y, int w, int h, bool visible) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = cls;
  RegisterClassExW(&wc);
  return CreateWindowExW(0, cls, cls, WS_CHILD | (visible ? WS_VISIBLE : 0), x, y, w, h, parent, nullptr, nullptr,
                         nullptr);
}

// A click on a tab, a click where the tab's bar shows, and keys, read from
// the server in one go (the program was busy while they were made): each
// goes by the windows as the one before it left them, so the second click
// reaches the bar and the keys the bar it gave the keyboard to.
TEST_F(DesktopKeys, InputReadInOneGoGoesWhereTheInputBeforeItLeftTheWindows) {
  HWND top = Keep(MakeWindow(u"Lumora tabs", 40, 40, 400, 200));
  ASSERT_TRUE(top);
  HWND tab = MakeChild(u"DesktopKeysTab", TabProc, top, 10, 10, 80, 30, true);
  g_bar = MakeChild(u"DesktopKeysBar", BarProc, top, 100, 60, 280, 30, false);
  ASSERT_TRUE(tab && g_bar);
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == top && HasKeyboard(top); }))
      << Tool({"xdotool", "getwindowfocus"});
  SetFocus(tab);
  // no pumping between: all of it waits on the connection
  Tool({"xdotool", "mousemove", "--window", Id(top), "40", "25", "click", "1", "mousemove", "--window", Id(top), "200",
        "75", "click", "1", "type", "ab"});
  PumpUntil([&] { return Typed(g_bar).size() + Typed(tab).size() + Typed(top).size() >= 2; });
  EXPECT_TRUE(IsWindowVisible(g_bar));
  EXPECT_EQ(GetFocus(), g_bar) << "the click on the bar went to the window that was there before the tab's click";
  EXPECT_EQ(Typed(g_bar), u"ab");
  EXPECT_EQ(Typed(tab), u"");
  g_bar = nullptr;
}

INT_PTR CancelRecordingProc(HWND dialog, UINT m, WPARAM w, LPARAM) {
  if (m == WM_INITDIALOG) return TRUE;
  if (m == WM_COMMAND && LOWORD(w) == IDCANCEL) {
    g_seen.push_back({dialog, WM_COMMAND, IDCANCEL});
    DestroyWindow(dialog);
    return TRUE;
  }
  return FALSE;
}

// Without a window manager nobody else closes a window on Alt+F4: the
// dialog closes as a window manager's close would, as cancelled.
TEST_F(DesktopKeys, WithoutAWindowManagerAltF4ClosesTheDialog) {
  HWND owner = Keep(MakeWindow(u"Lumora owner", 40, 40, 420, 300));
  ASSERT_TRUE(owner);
  HWND dialog = CreateDialogParamW(nullptr, nullptr, owner, CancelRecordingProc, 0);
  ASSERT_TRUE(dialog);
  Keep(dialog);
  SetWindowPos(dialog, nullptr, 100, 100, 200, 120, SWP_NOZORDER);
  ShowWindow(dialog, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == dialog && HasKeyboard(dialog); }))
      << Tool({"xdotool", "getwindowfocus"});

  WithAlt("F4");
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(dialog); })) << "Alt+F4 left the dialog open";
  bool cancelled = false;
  for (const Seen& s : g_seen) cancelled |= s.hwnd == dialog && s.message == WM_COMMAND && s.wParam == IDCANCEL;
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(IsWindow(owner)) << "only the dialog closes";
}

// Without a window manager, a pager raises our main window over the
// classroom, its pop-up and its tip: our order learns it from the server,
// and bringing the classroom forward again (a second start) puts it in
// front with its pop-up, and the keyboard in it.
TEST_F(DesktopKeys, WithoutAWindowManagerAWindowRaisedFromOutsideIsKnownAndBroughtBack) {
  HWND main = Keep(MakeWindow(u"Lumora main", 0, 0, 500, 400));
  ASSERT_TRUE(main);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(main); }));
  HWND classroom = Keep(MakeWindow(u"Lumora classroom", 100, 80, 500, 400));
  ASSERT_TRUE(classroom);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(classroom); }));
  SetActiveWindow(classroom);
  HWND popup = Keep(MakeWindow(u"Lumora hand", 420, 300, 150, 120, classroom, 0, WS_POPUP));
  ShowWindow(popup, SW_SHOWNOACTIVATE);
  HWND tip = Keep(MakeWindow(u"Lumora tip", 300, 60, 80, 24, nullptr, WS_EX_TOPMOST, WS_POPUP));
  ShowWindow(tip, SW_SHOWNOACTIVATE);
  ASSERT_TRUE(PumpUntil([&] {
    return platform::IsShownByDisplay(popup) && platform::IsShownByDisplay(tip) && HasKeyboard(classroom) &&
           StackedAbove(classroom, main) && StackedAbove(popup, classroom);
  })) << platform::IsShownByDisplay(popup)
      << platform::IsShownByDisplay(tip) << HasKeyboard(classroom) << StackedAbove(classroom, main)
      << StackedAbove(popup, classroom);
  ASSERT_EQ(GetActiveWindow(), classroom);

  // where the main window and the classroom overlap, and nothing else lies
  const POINT both{200, 200};
  ASSERT_EQ(WindowFromPoint(both), classroom);
  Tool({"xdotool", "windowraise", Id(main)});
  EXPECT_TRUE(PumpUntil([&] { return WindowFromPoint(both) == main; })) << "our order never learnt of the raise";
  // a topmost window of ours goes back over it
  EXPECT_TRUE(PumpUntil([&] { return StackedAbove(tip, main); }));

  // what a second start does with the classroom in front as the user left it
  SetForegroundWindow(GetLastActivePopup(classroom));
  EXPECT_TRUE(PumpUntil([&] {
    return StackedAbove(classroom, main) && StackedAbove(popup, classroom) && StackedAbove(tip, main);
  })) << Tool({"xwininfo", "-root", "-children"});
  EXPECT_EQ(WindowFromPoint(both), classroom);
  EXPECT_EQ(GetActiveWindow(), classroom);
  EXPECT_TRUE(HasKeyboard(classroom));
}

}  // namespace
