// Ending a web helper that will not go: one that ignores SIGTERM and stops
// talking (as a helper stuck in WebKit may) is killed and reaped, and the
// views' thread goes on. Under a private Xvfb, with a stand-in helper.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Pump.h"
#include "platform/gui/Window.h"
#include "platform/web/WebView.h"
#include "tests/support/Windows.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kParentClass[] = u"WebStopTestParent";

TEST(WebHelperStop, AHelperThatIgnoresSigtermIsKilledAndReapedAndTheViewGoesOn) {
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11)) << "no X display";
  const fs::path root = fs::temp_directory_path() / ("lumora_web_stop_" + std::to_string(getpid()));
  fs::create_directories(root);
  const fs::path pidFile = root / "helper.pid";
  // takes the first command, then closes the socket but stays, deaf to SIGTERM
  // (an ignored signal stays ignored across exec)
  const fs::path helper = root / "lumora-web";
  std::ofstream(helper) << "#!/bin/sh\ntrap '' TERM\necho $$ > '" << pidFile.string() << ".new'\nmv '"
                        << pidFile.string() << ".new' '" << pidFile.string()
                        << "'\nhead -c 1 <&3 >/dev/null\nexec 3>&-\nexec sleep 600\n";
  fs::permissions(helper, fs::perms::owner_all);
  setenv("LUMORA_WEB_HELPER", helper.c_str(), 1);
  setenv("LUMORA_WEB_ENGINE", "helper", 1);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProcW(h, m, w, l); };
  wc.lpszClassName = kParentClass;
  RegisterClassExW(&wc);
  HWND parent = CreateWindowExW(0, kParentClass, u"Web stop test", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent);
  ASSERT_TRUE(web_test::PumpUntil(
      parent, [&] { return platform::IsShownByDisplay(parent); }, 60));

  std::unique_ptr<platform::WebView> view = platform::CreateWebView(parent, {}, nullptr);
  view->Navigate("http://127.0.0.1:9/");
  // the helper's end is seen on this thread; before it was bounded, this
  // never came back
  ASSERT_TRUE(web_test::PumpUntil(
      parent, [&] { return fs::exists(pidFile) && platform::WebHelperPid() == 0; }, 60))
      << "the helper's end was not seen";
  EXPECT_EQ(view->Kind(), platform::WebEngineKind::kPlaceholder);

  int pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  // reaped, not a zombie of ours: gone from the process table
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);

  view.reset();
  DestroyWindow(parent);
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
