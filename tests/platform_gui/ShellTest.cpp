// The desktop side of the window layer on the headless display: the tray
// record, activation of the program as a whole, last active popups, the
// desktop window, startup ids and the installed fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/gui/GuiShell.h"
#include "platform/gui/Shell.h"
#include "platform/gui/Window.h"

namespace {

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> g_seen;

LRESULT Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ACTIVATEAPP || m == WM_ACTIVATE || m >= WM_USER) g_seen.push_back({hwnd, m, w, l});
  return DefWindowProcW(hwnd, m, w, l);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    platform::SetHeadlessScreenSize(1024, 768);
    ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::Headless));
    static bool registered = [] {
      WNDCLASSEXW wc;
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = u"ShellTestWindow";
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
  }
  void TearDown() override {
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
    Pump();
    platform::SetHeadlessTrayPresent(false);
    platform::ShutdownWindowSystem();
  }
  HWND Make(HWND owner = nullptr, DWORD style = WS_POPUP | WS_VISIBLE) {
    HWND h = CreateWindowExW(0, u"ShellTestWindow", u"", style, 10, 10, 100, 80, owner, nullptr, nullptr, nullptr);
    windows_.push_back(h);
    return h;
  }
  std::vector<HWND> windows_;
};

int CountOf(HWND hwnd, UINT message, WPARAM wParam) {
  return static_cast<int>(std::count_if(g_seen.begin(), g_seen.end(), [&](const Seen& s) {
    return s.hwnd == hwnd && s.message == message && s.wParam == wParam;
  }));
}

TEST_F(Shell, TheProgramAsAWholeGainsAndLosesTheActivation) {
  HWND main = Make();
  HWND other = Make();
  SetActiveWindow(main);
  g_seen.clear();

  // Another program takes over: every window of ours hears it once.
  platform::ActivateFromDisplay(nullptr);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(CountOf(main, WM_ACTIVATEAPP, FALSE), 1);
  EXPECT_EQ(CountOf(other, WM_ACTIVATEAPP, FALSE), 1);
  EXPECT_EQ(CountOf(main, WM_ACTIVATE, WA_INACTIVE), 1);

  // Back to us, and then a switch between our own windows: only the first
  // tells the program it is active again.
  g_seen.clear();
  platform::ActivateFromDisplay(other);
  SetActiveWindow(main);
  EXPECT_EQ(CountOf(main, WM_ACTIVATEAPP, TRUE), 1);
  EXPECT_EQ(CountOf(other, WM_ACTIVATEAPP, TRUE), 1);
  EXPECT_EQ(CountOf(main, WM_ACTIVATEAPP, FALSE), 0);
  EXPECT_EQ(GetForegroundWindow(), main);
}

TEST_F(Shell, LastActivePopupIsTheOwnedWindowActiveLastWhileItIsShown) {
  HWND owner = Make();
  HWND first = Make(owner);
  HWND second = Make(owner);
  HWND unrelated = Make();
  SetActiveWindow(first);
  SetActiveWindow(second);
  SetActiveWindow(unrelated);
  EXPECT_EQ(GetLastActivePopup(owner), second);
  EXPECT_EQ(GetLastActivePopup(unrelated), unrelated);
  ShowWindow(second, SW_HIDE);
  EXPECT_EQ(GetLastActivePopup(owner), owner);
  DestroyWindow(second);
  EXPECT_EQ(GetLastActivePopup(owner), owner);
  EXPECT_EQ(GetLastActivePopup(nullptr), nullptr);
}

TEST_F(Shell, DesktopWindowCoversTheScreen) {
  HWND desktop = GetDesktopWindow();
  ASSERT_TRUE(desktop);
  EXPECT_FALSE(IsWindow(desktop));  // not one of our windows
  RECT r{}, c{};
  ASSERT_TRUE(GetWindowRect(desktop, &r));
  ASSERT_TRUE(GetClientRect(desktop, &c));
  EXPECT_EQ(r.right - r.left, 1024);
  EXPECT_EQ(r.bottom - r.top, 768);
  EXPECT_EQ(c.right, 1024);
}

TEST_F(Shell, TrayKeepsTheIconAndPostsMouseInput) {
  constexpr UINT kNotify = WM_USER + 1;
  HWND w = Make();
  NOTIFYICONDATAW nid;
  nid.hWnd = w;
  nid.uID = 7;
  nid.uFlags = NIF_MESSAGE | NIF_TIP;
  nid.uCallbackMessage = kNotify;
  // a tip longer than the record holds keeps its first 127 units
  std::u16string longTip(200, u'课');
  std::copy(longTip.begin(), longTip.begin() + 127, nid.szTip);

  // Added before the desktop has a tray, the icon waits for one and shows
  // in it once it comes.
  EXPECT_FALSE(platform::TrayIconAvailable());
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  EXPECT_TRUE(platform::HeadlessTrayIcons().empty());
  EXPECT_FALSE(platform::InjectTrayMouse(w, 7, WM_LBUTTONDOWN));
  platform::SetHeadlessTrayPresent(true);
  EXPECT_TRUE(platform::TrayIconAvailable());
  EXPECT_EQ(platform::HeadlessTrayIcons().size(), 1u);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid)) << "the same icon twice";

  // NIM_MODIFY changes only the flagged fields.
  NOTIFYICONDATAW tip;
  tip.hWnd = w;
  tip.uID = 7;
  tip.uFlags = NIF_TIP;
  std::u16string text = u"Lumora(老师)";
  std::copy(text.begin(), text.end(), tip.szTip);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &tip));
  auto icons = platform::HeadlessTrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, text);
  EXPECT_EQ(icons[0].callbackMessage, kNotify);

  g_seen.clear();
  ASSERT_TRUE(platform::InjectTrayMouse(w, 7, WM_RBUTTONUP));
  Pump();
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, kNotify);
  EXPECT_EQ(g_seen[0].wParam, 7u);
  EXPECT_EQ(g_seen[0].lParam, static_cast<LPARAM>(WM_RBUTTONUP));

  tip.uID = 8;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &tip)) << "an icon never added";
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
  EXPECT_TRUE(platform::HeadlessTrayIcons().empty());
  EXPECT_FALSE(platform::InjectTrayMouse(w, 7, WM_LBUTTONDOWN));

  // The icon outlives a tray that goes away and shows in the next one, as
  // with the X trays.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  platform::SetHeadlessTrayPresent(false);
  EXPECT_TRUE(platform::HeadlessTrayIcons().empty());
  EXPECT_FALSE(platform::InjectTrayMouse(w, 7, WM_LBUTTONDOWN));
  tip.uID = 7;
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &tip));
  platform::SetHeadlessTrayPresent(true);
  ASSERT_EQ(platform::HeadlessTrayIcons().size(), 1u);
  EXPECT_EQ(platform::HeadlessTrayIcons()[0].tip, text);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));

  // An icon whose window goes away leaves the tray with it.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  DestroyWindow(w);
  EXPECT_TRUE(platform::HeadlessTrayIcons().empty());
}

TEST_F(Shell, WindowIconsAreKeptPerSize) {
  HWND w = Make();
  auto big = reinterpret_cast<HICON>(LoadCursorW(nullptr, IDC_HAND));
  auto small = reinterpret_cast<HICON>(LoadCursorW(nullptr, IDC_IBEAM));
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
  EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
  EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
  // the previous icon comes back from the next WM_SETICON
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
}

// The families match what fontconfig's own tool lists.
TEST(Fonts, InstalledFamiliesMatchFcList) {
  std::vector<std::u16string> families = platform::InstalledFontFamilies();
  ASSERT_FALSE(families.empty());
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());

  platform::ProcessOptions o;
  o.argv = {"fc-list", ":", "family"};
  o.environment = platform::inherit_environment({"PATH", "HOME"});
  platform::ProcessResult r = platform::run_process(o);
  if (!r.ok()) GTEST_SKIP() << "fc-list: " << platform::describe(r);
  std::istringstream lines(r.out);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    // fc-list gives every name of a family, comma-separated: the first is ours
    std::string first = line.substr(0, line.find(','));
    if (first.empty()) continue;
    EXPECT_TRUE(std::binary_search(families.begin(), families.end(), platform::utf8_to_utf16(first))) << first;
    ++checked;
  }
  EXPECT_GT(checked, 0);
  EXPECT_TRUE(std::binary_search(families.begin(), families.end(), std::u16string(u"DejaVu Sans")));
}

int CollectUntilTwo(const LOGFONTW* font, const void*, DWORD type, LPARAM param) {
  auto* names = reinterpret_cast<std::vector<std::u16string>*>(param);
  names->push_back(font->lfFaceName);
  EXPECT_EQ(type, TRUETYPE_FONTTYPE);
  return names->size() < 2 ? 1 : 0;
}

TEST(Fonts, EnumerationStopsWhenTheCallbackSaysSoAndFiltersByFace) {
  std::vector<std::u16string> names;
  EXPECT_EQ(EnumFontFamiliesExW(nullptr, nullptr, CollectUntilTwo, reinterpret_cast<LPARAM>(&names), 0), 0);
  EXPECT_EQ(names.size(), 2u);

  names.clear();
  LOGFONTW filter;
  std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), filter.lfFaceName);
  EnumFontFamiliesExW(nullptr, &filter, CollectUntilTwo, reinterpret_cast<LPARAM>(&names), 0);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], face);
}

}  // namespace
