#pragma once
// A headless (or X11) screen with the product skin loaded, an active owner
// window, and a script of steps run inside the popup loops: each step is
// posted to a driver window and posts the next one after it, so input a step
// injects is handled before the next step looks.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "dialogs/CMessageBox.h"

#include "platform/Text.h"
#include "platform/widgets/Dialogs.h"
#include "platform/gfx/Image.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/Shell.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"
#include "tests/support/Serve.h"
#include "tests/support/Windows.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

namespace popup_test {

inline constexpr UINT kStep = WM_USER + 77;
inline constexpr UINT kRoomEvent = WM_USER + 78;

inline std::deque<std::function<void()>>& Script() {
  static std::deque<std::function<void()>> steps;
  return steps;
}
inline int& RoomEvents() {
  static int n = 0;
  return n;
}
inline HWND& Driver() {
  static HWND h = nullptr;
  return h;
}

inline LRESULT DriverProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == kStep) {
    if (!Script().empty()) {
      auto step = std::move(Script().front());
      Script().pop_front();
      step();
      if (!Script().empty()) PostMessageW(hwnd, kStep, 0, 0);
    }
    return 0;
  }
  if (m == kRoomEvent) {
    ++RoomEvents();
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

inline void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The skinned box shown over `owner` (without a loop of its own, as the
// program shows it), the loop served until it is answered: its button, or
// -1 when it could not be shown. The steps run from the loop meanwhile.
inline int ShowBox(HWND owner, const char16_t* text, const char16_t* caption, unsigned type) {
  CMessageBox box(text, caption, type);
  std::optional<int> button;
  if (!box.Open(owner, [&](int pressed) { button = pressed; })) return -1;
  test_support::ServeUntil([&] { return button.has_value(); });
  return *button;
}

inline void Click(int x, int y) {
  platform::InjectMouseMove(x, y);
  platform::InjectMouseButton(0, true);
  platform::InjectMouseButton(0, false);
}

// The centre of a control of `hwnd`'s skin in screen coordinates.
inline POINT ControlCentre(HWND hwnd, const char16_t* name) {
  duWindow* w = duWindowManager::Instance()->duGetWindow(hwnd);
  duPlugin* p = w ? w->GetPluginByName(name) : nullptr;
  EXPECT_NE(p, nullptr) << platform::utf16_to_utf8(name);
  RECT r{};
  if (p) p->GetRect(&r);
  POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(hwnd, &c);
  return c;
}

inline duPlugin* Control(HWND hwnd, const char16_t* name) {
  duWindow* w = duWindowManager::Instance()->duGetWindow(hwnd);
  return w ? w->GetPluginByName(name) : nullptr;
}

inline std::u16string SkinFolder() { return test_support::ProductSkinFolder(); }

class PopupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::Automatic, 1024, 768));
    ASSERT_NE(duLoadStyleW(SkinFolder().c_str(), 1), nullptr);
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = DriverProc;
    wc.lpszClassName = u"PopupTestOwner";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassExW(&wc);
  }
  static void TearDownTestSuite() {
    if (duWindowManager* m = duWindowManager::Instance()) m->Destroy();
  }
  void SetUp() override {
    Script().clear();
    RoomEvents() = 0;
    // the steps answer the dialogs: they may show on the headless display
    platform::SetDialogHook([](HWND) {});
    owner_ = CreateWindowExW(0, u"PopupTestOwner", u"owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner_);
    Driver() = owner_;
    SetForegroundWindow(owner_);
    SetActiveWindow(owner_);
    SetFocus(owner_);
    Pump();
  }
  void TearDown() override {
    EXPECT_TRUE(Script().empty()) << "steps left: the popup closed early";
    Script().clear();
    DestroyWindow(owner_);
    Pump();
    platform::SetDialogHook(nullptr);
  }
  // Queues the steps; the first runs once the popup's loop takes messages.
  void Steps(std::initializer_list<std::function<void()>> steps) {
    for (auto& s : steps) Script().push_back(s);
    PostMessageW(owner_, kStep, 0, 0);
  }
  HWND owner_ = nullptr;
};

}  // namespace popup_test
