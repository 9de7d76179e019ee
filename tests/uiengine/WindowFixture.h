#pragma once
// A skinned fixture window for frame and input tests: a host that records
// its own messages and the notifications it gets, and a probe control that
// fills its rectangle with one colour and logs every hook that reaches it.
#include <functional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "SkinFixture.h"
#include "platform/Text.h"
#include "platform/msg/MessageClock.h"

inline std::vector<std::string>& HookLog() {
  static std::vector<std::string> log;
  return log;
}

class Probe : public duPlugin {
 public:
  int OnCreate() override {
    RegisterAttribute(u"tint", DU_ATTR_COLOR, &tint);
    return 0;
  }
  int OnInit() override {
    ++inits;
    return 0;
  }
  int DrawObject(HDC hdc, const RECT* origin, void*) override {
    RECT r;
    GetRect(&r);
    OffsetRect(&r, -origin->left, -origin->top);
    HBRUSH b = CreateSolidBrush(tint);
    FillRect(hdc, &r, b);
    DeleteObject(b);
    return 1;
  }
  int OnMouseIn(POINT*) override { return Log("In"); }
  int OnMouseLeave(POINT*) override { return Log("Leave"); }
  int OnMouseLDown(POINT*) override { return Log("LDown"); }
  int OnMouseLUp(POINT*) override { return Log("LUp"); }
  int OnMouseRDown(POINT*) override { return Log("RDown"); }
  int OnMouseRUp(POINT*) override { return Log("RUp"); }
  int OnMouseDbClick(POINT*) override { return Log("DbClick"); }
  int OnMouseWheel(int, int delta, POINT*) override { return Log("Wheel" + std::to_string(delta)); }
  int OnKeyDown(int vk, int, int) override { return Log("KeyDown" + std::to_string(vk)); }
  int OnKillFocus() override { return Log("KillFocus"); }
  int OnSetFocus() override { return Log("SetFocus"); }
  int OnTimer(int id) override { return Log("Timer" + std::to_string(id)); }
  int OnCaptureChanged(duPlugin*) override { return Log("CaptureChanged"); }

  COLORREF tint = RGB(0, 0, 0);
  int inits = 0;

 private:
  int Log(const std::string& what) {
    HookLog().push_back(platform::utf16_to_utf8(name()) + ":" + what);
    return 0;
  }
};

inline int ProbeFactory(const char16_t*, duPlugin** out) {
  *out = new Probe();
  return 1;
}

// What reached the host's own procedure, and a hook into its notifications.
inline std::vector<UINT>& HostMessages() {
  static std::vector<UINT> messages;
  return messages;
}
inline std::function<void(const Notice&)>& OnNotice() {
  static std::function<void(const Notice&)> f;
  return f;
}

inline LRESULT RecordingHostProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  HostMessages().push_back(m);
  // As the application's windows do: the skin goes with the window.
  if (m == WM_DESTROY && duWindowManager::Instance() != nullptr) duWindowManager::Instance()->duDeleteWindow(hwnd);
  if (m == WM_SKIN_NOTIFY) {
    auto* sender = reinterpret_cast<duPlugin*>(w);
    auto* info = reinterpret_cast<duEventInfo*>(l);
    Notice n{sender, sender != nullptr ? sender->name() : u"", info->code, info->first, info->second};
    Notices().push_back(n);
    if (OnNotice()) OnNotice()(n);
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

inline HWND MakeRecordingHost() {
  static bool registered = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = RecordingHostProc;
    wc.lpszClassName = u"RecordingHost";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, u"RecordingHost", u"host", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

inline void PumpMessages() {
  MSG m;
  for (int i = 0; i < 10000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// A window of 200 x 100 at (100, 100) with a drag band of 20 pixels, a
// sizing border of 4, two probes side by side and a bar anchored to the
// bottom that stretches with the window.
inline const char* kFixtureWindow =
    "<duwindow name=\"w\" width=\"200\" height=\"100\" x=\"100\" y=\"100\" captionheight=\"20\" bordersize=\"4\""
    "          minwidth=\"120\" minheight=\"80\">"
    "  <probe name=\"a\" left=\"10\" top=\"30\" width=\"60\" height=\"40\" tint=\"RGB(200,0,0)\"/>"
    "  <probe name=\"b\" left=\"100\" top=\"30\" width=\"60\" height=\"40\" tint=\"RGB(0,200,0)\"/>"
    "  <probe name=\"bar\" left=\"10\" top=\"-20\" right=\"10\" horzanchor=\"2\" height=\"14\""
    "         tint=\"RGB(0,0,220)\"/>"
    "</duwindow>";

class WindowFixture : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!platform::MessageClock::IsManual()) platform::MessageClock::UseManual(1000000);
    HookLog().clear();
    HostMessages().clear();
    OnNotice() = nullptr;
    // Off every window, so the first move of a test is a move.
    platform::InjectMouseMove(790, 590);
    PumpMessages();
  }
  void TearDown() override {
    OnNotice() = nullptr;
    EngineTest::TearDown();
  }
  duWindow* OpenWindow(const std::string& windows, const char16_t* name,
                       const std::string& plugins = "<t type=\"duwindow\"/>") {
    skin_.WriteConfig(SkinXml("", plugins, windows));
    duWindowManager* m = Open(skin_.Folder16());
    if (m == nullptr) return nullptr;
    m->duAddPlugin(u"probe", ProbeFactory);
    host_ = MakeRecordingHost();
    hosts_.push_back(host_);
    if (!m->duAttach(host_, name)) return nullptr;
    PumpMessages();
    return m->duGetWindow(host_);
  }
  Probe* P(const char16_t* name) { return dynamic_cast<Probe*>(window_->GetPluginByName(name)); }
  RECT RectOf(const char16_t* name) {
    RECT r{};
    if (duPlugin* p = window_->GetPluginByName(name)) p->GetRect(&r);
    return r;
  }
  // Client point to the screen, for injected input.
  void MoveTo(int x, int y) {
    POINT p{x, y};
    ClientToScreen(host_, &p);
    platform::InjectMouseMove(p.x, p.y);
    PumpMessages();
  }
  void Click(int x, int y, int button = 0) {
    MoveTo(x, y);
    platform::InjectMouseButton(button, true);
    PumpMessages();
    platform::InjectMouseButton(button, false);
    PumpMessages();
  }
  std::vector<std::string> NoticeNames(std::initializer_list<int> codes) {
    std::vector<std::string> out;
    for (const Notice& n : Notices())
      for (int c : codes)
        if (n.code == c) out.push_back(platform::utf16_to_utf8(n.senderName) + ":" + std::to_string(n.code));
    return out;
  }

  TempSkin skin_;
  duWindow* window_ = nullptr;
  HWND host_ = nullptr;
};
