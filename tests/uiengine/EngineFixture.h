/*
 * Tests of the skin engine share one host window class, whose procedure records every
 * WM_SKIN_NOTIFY into a process-wide list and answers 77, and one control type, TestPanel, that
 * fills five declared attributes from the skin, draws its style group and logs events coming up
 * from its descendants. EngineTest starts headless windowing once per process and empties both
 * static logs before each test. A test calls Open first, which loads a skin and registers
 * TestPanel under "panel", then Attach, which relies on the manager Open created. TearDown
 * destroys that manager before the host windows it was attached to.
 */
#pragma once
// A host window that records WM_SKIN_NOTIFY, a test control type that draws
// its style group and records what reaches it, and a fixture that tears the
// engine root down after each test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tinyxml.h>

#include "platform/gui/Window.h"
#include "tests/support/Windows.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duExports.h"
#include "uiengine/duItemBase.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duResManager.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

// One recorded notification; the sender's name is copied when the notice arrives, so it stays
// readable after the plugin is removed.
struct Notice {
  duPlugin* sender;
  std::u16string senderName;
  int code;
  LPARAM first;
  LPARAM second;
};

// A function-local static shared by every test; EngineTest::SetUp clears it.
inline std::vector<Notice>& Notices() {
  static std::vector<Notice> notices;
  return notices;
}

// The wparam carries the sending plugin and the lparam a duEventInfo. The fixed result 77 lets
// tests check that FireEvent hands the host's answer back to its caller.
inline LRESULT HostProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SKIN_NOTIFY) {
    auto* sender = reinterpret_cast<duPlugin*>(w);
    auto* info = reinterpret_cast<duEventInfo*>(l);
    Notices().push_back({sender, sender != nullptr ? sender->name() : u"", info->code, info->first, info->second});
    return 77;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

inline HWND MakeHost(DWORD style = WS_POPUP | WS_BORDER | WS_THICKFRAME, DWORD exStyle = WS_EX_CLIENTEDGE) {
  // Registration runs once per process; if it fails, every later call returns nullptr without
  // retrying.
  static bool registered = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"SkinHost";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(exStyle, u"SkinHost", u"host", style, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
}

// A control that draws its style group over its rectangle and records the
// descendants' events it observes.
class TestPanel : public duPlugin {
 public:
  // Each field is bound by address, apart from the icon array, which is passed as it stands. Event
  // code 1, "Click", is registered here, so a later RegisterEvent of code 1 meets it as a repeat.
  int OnCreate() override {
    RegisterAttribute(u"count", DU_ATTR_INT, &count);
    RegisterAttribute(u"flag", DU_ATTR_BOOL, &flag);
    RegisterAttribute(u"icon", DU_ATTR_IMAGE, icon);
    RegisterAttribute(u"tint", DU_ATTR_COLOR, &tint);
    RegisterAttribute(u"ratio", DU_ATTR_FLOAT, &ratio);
    RegisterEvent(1, u"Click", DU_VT_INT, DU_VT_INT);
    return 0;
  }
  int OnInit() override {
    ++inits;
    return 0;
  }
  int OnMessage(duPlugin* sender, HWND, int code, LPARAM, LPARAM, BOOL*) override {
    // Produces "<own name><<sender name>:<code>", e.g. "c<d:1". The code is added to '0' as one
    // character, so only codes 0 to 9 print as a digit.
    Observed().push_back(std::u16string(name()) + u"<" + sender->name() + u":" + static_cast<char16_t>(u'0' + code));
    return 0;
  }
  int OnTimer(int id) override {
    lastTimer = id;
    return 0;
  }
  // The draw is counted even when nothing is drawn: with no resource manager, no style group of
  // this name or no origin, it returns 0. The rectangle is moved into origin-relative coordinates,
  // e.g. rect (16,16,26,26) with origin (10,10) gives local (6,6,16,16).
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override {
    ++draws;
    duResManager* res = duGetResManager();
    auto* group = res ? static_cast<duStyleGroup*>(res->duGetResObj(style(), DU_RES_STYLEGROUP)) : nullptr;
    if (group == nullptr || origin == nullptr) return 0;
    RECT r;
    GetRect(&r);
    POINT o{origin->left, origin->top};
    RECT local{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
    group->Draw(hdc, &o, dibBits, &local, state(), text());
    return 1;
  }

  // Shared by every TestPanel instance, not kept per panel.
  static std::vector<std::u16string>& Observed() {
    static std::vector<std::u16string> observed;
    return observed;
  }

  int count = 0;
  int flag = 0;
  char16_t icon[kNameCapacity] = {};
  COLORREF tint = 0;
  float ratio = 0;
  // Raised by OnInit; tests expect exactly one per plugin.
  int inits = 0;
  int draws = 0;
  int lastTimer = 0;
};

// Ignores the type name it is given and always succeeds.
inline int TestPanelFactory(const char16_t*, duPlugin** out) {
  *out = new TestPanel();
  return 1;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda's result is cached, so the 800x600 headless display starts only once, yet each
    // SetUp still fails on it.
    static const bool windows = [] { return test_support::StartHeadlessWindows(800, 600); }();
    ASSERT_TRUE(windows);
    Notices().clear();
    TestPanel::Observed().clear();
  }
  void TearDown() override {
    // The engine is torn down before the host windows it was attached to are destroyed.
    if (duWindowManager* m = duWindowManager::Instance()) m->Destroy();
    for (HWND h : hosts_) DestroyWindow(h);
  }
  // Opens `skin`, registers the test control as "panel" and attaches the
  // template `name` to a new host window.
  duWindowManager* Open(const std::u16string& folder) {
    // On a failed load nothing is registered and nullptr is returned.
    auto* m = static_cast<duWindowManager*>(duLoadStyleW(folder.c_str(), 0));
    if (m != nullptr) m->duAddPlugin(u"panel", TestPanelFactory);
    return m;
  }
  duWindow* Attach(const char16_t* name, HWND* hostOut = nullptr) {
    HWND host = MakeHost();
    // The host is kept even when attaching fails, so TearDown still destroys it.
    hosts_.push_back(host);
    if (hostOut) *hostOut = host;
    duWindowManager* m = duWindowManager::Instance();
    if (m == nullptr || !m->duAttach(host, name)) return nullptr;
    return m->duGetWindow(host);
  }
  // Gives nullptr both for an unknown name and for a plugin that is not a TestPanel.
  TestPanel* Panel(duWindow* w, const char16_t* name) { return dynamic_cast<TestPanel*>(w->GetPluginByName(name)); }

  std::vector<HWND> hosts_;
};
