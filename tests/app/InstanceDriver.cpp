// A small program that runs the single-instance and crash handling code as real
// processes for the tests, standing in for the program's own start-up.
// Every event goes as one line to the file named by LUMORA_TEST_LOG.
//   instance [--wait-for=TEXT] [--iconic] [text]   become the instance or hand over
//   crash KIND [link]                          install the handlers and crash
//   --crash-notice --crashed-pid=N [link]      the notice's restart
//   anything else                              logs "started <args>" (and with
//                                              LUMORA_TEST_LINK_INSTANCE runs
//                                              as "instance <args>")
#include "app/CrashHandler.h"
#include "app/InstanceWindow.h"
#include "app/MessageBox.h"
#include "app/SingleInstance.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"
#include "platform/widgets/CommonControls.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void logLine(const std::string& line) {
  const char* path = std::getenv("LUMORA_TEST_LOG");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string l = line + "\n";
  if (write(fd, l.data(), l.size()) < 0) std::abort();
  close(fd);
}

bool logHas(const std::string& prefix) {
  const char* path = std::getenv("LUMORA_TEST_LOG");
  if (!path) return false;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

CSharedMemory* g_channel = nullptr;

LRESULT MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HANDOVER_READY) {
    for (const HandOverRecord& r : g_channel->TakeRecords()) {
      logLine("delivered " + r.text + "|" + r.startupId + "|iconic=" + (IsIconic(hwnd) ? "1" : "0"));
      DeliverHandOver(hwnd, r);
      logLine(std::string("raised iconic=") + (IsIconic(hwnd) ? "1" : "0"));
      if (r.text == "quit") PostQuitMessage(0);
    }
    return 0;
  }
  if (message == WM_TIMER) {
    PostQuitMessage(3);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

int runInstance(const std::vector<std::string>& args) {
  std::string waitFor;
  bool iconic = false;
  std::string text;
  for (const std::string& a : args) {
    if (a.rfind("--wait-for=", 0) == 0)
      waitFor = a.substr(11);
    else if (a == "--iconic")
      iconic = true;
    else
      text = a;
  }
  std::unique_ptr<CSharedMemory> owned;
  CSharedMemory::Role role = StartSingleInstance(owned, platform::utf8_to_utf16(text));
  if (role == CSharedMemory::kHandedOver) {
    logLine("handed-over " + text);
    return 0;
  }
  if (role == CSharedMemory::kFailed) {
    logLine("failed");
    return 2;
  }
  CSharedMemory& channel = *owned;
  g_channel = &channel;
  logLine("instance " + std::to_string(getpid()));
  SetMessageBoxHandler([](const void*, const std::u16string&, const std::u16string&, unsigned) {
    logLine("message-box");
    // A user who takes a while to close the box: later starts must still
    // be taken meanwhile.
    if (const char* awaited = std::getenv("LUMORA_TEST_BOX_WAITS_FOR")) {
      for (int i = 0; i < 2000 && !logHas(awaited); ++i) usleep(5000);
      logLine("message-box-closed");
    }
    return kIdOk;
  });
  // The wait and update phase: later starts are taken and queued meanwhile.
  // It lasts until the log shows what the test waits for (at most 10 s), not
  // a fixed time a loaded machine could outlast before the later start runs.
  for (int i = 0; !waitFor.empty() && i < 2000 && !logHas(waitFor); ++i) usleep(5000);
  // The X display only when a test asks for it (it checks activation there).
  bool x11 = std::getenv("LUMORA_TEST_X11") != nullptr;
  platform::RegisterCommonControls();
  if (!platform::InitWindowSystem(x11 ? platform::DisplayKind::Automatic : platform::DisplayKind::Headless)) return 2;
  WNDCLASSEXW wc;
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = u"InstanceDriverMain";
  RegisterClassExW(&wc);
  HWND main = CreateWindowExW(0, u"InstanceDriverMain", u"Lumora", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr, nullptr,
                              nullptr);
  ShowWindow(main, iconic ? SW_MINIMIZE : SW_SHOW);
  ConnectHandOver(channel, main);
  logLine("main-window");
  SetTimer(main, 1, 30000, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  channel.Stop();
  DestroyWindow(main);
  logLine("ended");
  return 0;
}

// The crashes, kept out of the sanitizers' reach so the signal is the real one.
__attribute__((noinline, no_sanitize("address", "undefined"))) void nullWrite() {
  volatile int* p = nullptr;
  *p = 1;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int recurse(int n) {
  volatile char pad[512];
  pad[0] = static_cast<char>(n);
  // Always true at run time; keeps the compiler from calling it endless.
  if (pad[0] != static_cast<char>(n) + 1) return recurse(n + 1) + pad[0];
  return 0;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int divide(int a, int b) {
  volatile int d = b;
  return a / d;
}

int runCrash(const std::vector<std::string>& args) {
  std::string why;
  if (!InstallCrashHandlers(DefaultCrashHandlerOptions(), why)) {
    logLine("failed " + why);
    return 2;
  }
  if (args.size() > 1) SetCrashShareLink(args[1]);
  logLine("crashing " + args[0]);
  const std::string& kind = args[0];
  if (kind == "null-ui") nullWrite();
  if (kind == "null-worker") {
    std::thread worker([] {
      platform::set_current_thread_name("worker");
      nullWrite();
    });
    worker.join();
  }
  if (kind == "recursion") return recurse(0);
  if (kind == "exception") throw std::runtime_error("nobody catches this");
  if (kind == "divzero") return divide(1, 0);
  return 4;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "instance") return runInstance({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "crash" && args.size() >= 2) return runCrash({args.begin() + 1, args.end()});
  CrashNoticeArgs notice;
  if (ParseCrashNoticeArgs(args, notice)) {
    logLine("notice pid=" + std::to_string(notice.crashedPid) + " link=" + notice.link);
    std::string why;
    if (RestartAfterCrash(notice, platform::program_path(), 10000, why) != 0) {
      logLine("notice-failed " + why);
      return 2;
    }
    return 0;
  }
  std::string all;
  for (const std::string& a : args) all += (all.empty() ? "" : " ") + a;
  logLine("started " + all);
  // As the desktop starts the program with a link: it becomes the instance
  // or hands the link over.
  if (std::getenv("LUMORA_TEST_LINK_INSTANCE")) return runInstance(args);
  return 0;
}
