#include "program/Program.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/CIspManage.h"
#include "app/CrashHandler.h"
#include "app/InstanceWindow.h"
#include "app/SingleInstance.h"
#include "app/CSoftConfig.h"
#include "app/CUserInfo.h"
#include "app/CUserSettingManage.h"
#include "app/MessageBox.h"
#include "dialogs/CMessageBox.h"
#include "dialogs/CTips.h"
#include "app/ProgramInfo.h"
#include "app/ServerTime.h"
#include "app/Logging.h"
#include "app/skin/SkinGlobals.h"
#include "app/RememberedPassword.h"
#include "app/StartParam.h"
#include "app/UpdateCheck.h"
#include "dialogs/CDlgFinishClass.h"
#include "dialogs/CDlgInfo.h"
#include "dialogs/CDlgOptions.h"
#include "dialogs/ClassPopups.h"
#include "classroom/ClassDialogs.h"
#include "program/CDlgLogin.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/appdata.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/PlainDialog.h"
#include "platform/gui/Shell.h"
#include "platform/gui/Clipboard.h"
#include "platform/gfx/Gdi.h"
#include "platform/gfx/TextAhead.h"
#include "platform/widgets/CommonControls.h"
#include "platform/widgets/Tooltip.h"
#include "platform/gui/Window.h"
#include "app/skin/SkinDialog.h"
#include "program/ProgramLog.h"
#include "uiengine/duDefs.h"
#include "program/CDlgCrashNotify.h"
#include "program/CDlgInput.h"
#include "program/CDlgWait.h"
#include "program/CMainDlg.h"
#include "uiengine/duExports.h"
#include "uiengine/duFont.h"
#include "uiengine/duResManager.h"
#include "platform/Files.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

std::string g_MachineIdUtf8;
std::u16string g_FaceFolder;
HWND g_hMainWnd = nullptr;
std::unique_ptr<CSharedMemory> g_InstanceChannel;

HGLOBAL CreateDibFromBitmap(int bitsPerPixel, HBITMAP bitmap) {
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
  BitmapBits pixels;
  if (!bitmap || !GetBitmapBits(bitmap, &pixels) || !pixels.data || pixels.width <= 0 || pixels.height <= 0)
    return nullptr;
  const size_t w = static_cast<size_t>(pixels.width), h = static_cast<size_t>(pixels.height);
  const size_t row = (static_cast<size_t>(bitsPerPixel) * w + 31) / 32 * 4;
  const size_t image = h * row, total = 40 + image;
  HGLOBAL block = GlobalAlloc(GHND, total);
  auto* out = block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
  if (!out) {
    if (block) GlobalFree(block);
    return nullptr;
  }
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(w));
  put32(8, static_cast<uint32_t>(h));  // positive: the rows go bottom-up
  out[12] = 1;
  out[14] = static_cast<uint8_t>(bitsPerPixel);
  put32(20, static_cast<uint32_t>(image));
  const size_t step = static_cast<size_t>(bitsPerPixel / 8);
  for (size_t y = 0; y < h; ++y) {
    const uint32_t* src = pixels.Row(static_cast<int>(h - 1 - y));
    uint8_t* dst = out + 40 + y * row;
    for (size_t x = 0; x < w; ++x) {
      dst[x * step] = static_cast<uint8_t>(src[x]);
      dst[x * step + 1] = static_cast<uint8_t>(src[x] >> 8);
      dst[x * step + 2] = static_cast<uint8_t>(src[x] >> 16);
    }
  }
  GlobalUnlock(block);
  return block;
}

namespace {

// The wait of one conversion: its own wait window, whose end is the
// conversion's.
class DocumentWaitWindow final : public IDocumentWait {
 public:
  bool Show(HWND owner, std::function<void(bool converted)> ended) override {
    wait_.mode = WAIT_MODE_OPEN_DOCUMENT;
    return wait_.Show(owner, [ended = std::move(ended)](INT_PTR result) { ended(result == 1); }) != nullptr;
  }
  void ShowProgress(const std::u16string& text) override { wait_.ShowProgress(text); }
  void Done() override { wait_.Post(WM_NET_RESULT, 0); }
  void Fail(const std::u16string& text) override {
    wait_.SetErrorText(text);
    wait_.Post(WM_NET_RESULT, 1);
  }

 private:
  CDlgWait wait_;
};

}  // namespace

std::unique_ptr<IDocumentWait> MakeDocumentWait() { return std::make_unique<DocumentWaitWindow>(); }

void RegisterShellDialogs() {
  // (the line choice is the main window's, registered with it)
  GetClassDialogs().documentWait = &MakeDocumentWait;
}

namespace {

constexpr int kUpdateGraceMs = 200;

// The network layer's pools, queues and threads (some 10 ms of work on the
// way to the login window) are made on a thread of their own from the start
// on (once this start is the instance), while the skin loads; the program
// waits for them where it first needs them.
std::thread g_networkStart;
// LUMORA_KEEPALIVE_MS when it was refused, for the log once it is open.
const char* g_refusedKeepAlive = nullptr;

void StartNetwork() {
  // A test that takes the network away hears the keep-alive's verdict in
  // seconds, not in three quarters of a minute. Chosen before the start,
  // which sets the keep-alive timer.
  if (const char* chosen = std::getenv("LUMORA_KEEPALIVE_MS")) {
    uint32_t ms = 0;
    const char* end = chosen + std::strlen(chosen);
    if (std::from_chars(chosen, end, ms).ptr == end && ms >= 100 && ms <= CNetworkManager::kKeepAliveIntervalMs)
      CNetworkManager::GetInstance()->SetKeepAliveInterval(ms);
    else
      g_refusedKeepAlive = chosen;
  }
  g_networkStart = std::thread([] {
    platform::set_current_thread_name("net-start");
    CNetworkManager::GetInstance()->Init();
  });
}

void NetworkStarted() {
  if (g_networkStart.joinable()) g_networkStart.join();
}

// The login window's first paint decodes its pictures and lays out its
// texts, most of the way it has to the screen. Painted once into memory by a
// window of the same skin that is never shown, while the update description
// is still on its way, the login window then draws what is ready: the user
// still sees nothing before the check is done.
class CLoginPrepaint : public CSkinDialog {
 public:
  CLoginPrepaint() : CSkinDialog(kLoginSkinWindow) {}

 protected:
  bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) override { return false; }
};

void PaintLoginOffScreen() {
  CLoginPrepaint prepaint;
  const HWND window = prepaint.CreateHidden(nullptr);
  if (!window) return;
  RECT r{};
  GetClientRect(window, &r);
  if (HDC dc = CreateCompatibleDC(nullptr)) {
    if (HBITMAP picture = CreateCompatibleBitmap(dc, std::max<LONG>(1, r.right), std::max<LONG>(1, r.bottom))) {
      const HGDIOBJ before = SelectObject(dc, picture);
      SendMessageW(window, WM_PRINT, reinterpret_cast<WPARAM>(dc), 0);
      SelectObject(dc, before);
      DeleteObject(picture);
    }
    DeleteDC(dc);
  }
  DestroyWindow(window);
}

// Without a display the window system would take its hidden back end,
// which is for tests and is asked for by name: the program would run where
// nobody sees it, and keep the instance lock that hands every later start on
// the desktop over to it.
bool OpenDisplay() {
  const char* asked = std::getenv("LUMORA_DISPLAY");
  const char* display = std::getenv("DISPLAY");
  const bool hidden = asked && std::strcmp(asked, "headless") == 0;
  if (!hidden && !(display && *display)) {
    std::fprintf(stderr, "lumora: no display to show the windows on: DISPLAY is not set\n");
    return false;
  }
  if (!platform::InitWindowSystem()) {
    const std::string why = platform::DisplayOpenFailure();
    std::fprintf(stderr, "lumora: the display %s cannot be opened%s%s\n", display ? display : "",
                 why.empty() ? "" : ": ", why.c_str());
    return false;
  }
  return true;
}

// The process's one loop, until WM_QUIT: every box and dialog of the
// program opens from it and ends back into it; none runs a loop of its own.
int RunLoop(platform::MessageLoop& loop) { return loop.Run(); }

// What is said before the skin is there (it failed to load), in the plain
// box; the loop runs until it is closed.
void TellWithoutSkin(const std::u16string& text) {
  platform::MessageLoop loop;
  auto box = platform::OpenFallbackMessageBox(nullptr, text, LoadResString(kIdsProductTitle), 0,
                                              [](int) { PostQuitMessage(0); });
  if (box) RunLoop(loop);
}

// The notice process started by the crash handler: no instance check, no
// crash handlers of its own, only the skin and the notice.
int RunCrashNotice(const CrashNoticeArgs& args) {
  // its lines follow the crashed program's in the same log
  g_SoftConfig.Load(std::filesystem::path(platform::data_dir()) / "SoftConfig.xml");
  InitLogging();
  if (!OpenDisplay()) return 1;
  platform::RegisterCommonControls();
  g_pSkinManager = LoadSkin();
  if (!g_pSkinManager) {
    TellWithoutSkin(LoadResString(kIdsSkinLoadFailed));
    return 0;
  }
  {
    platform::MessageLoop loop;
    CDlgCrashNotify notice(args);
    if (notice.Show(nullptr, [](INT_PTR) { PostQuitMessage(0); })) RunLoop(loop);
  }
  g_pSkinManager->Destroy();
  g_pSkinManager = nullptr;
  return 0;
}

// The program's start once the update check has let it go on: the main
// window, the start link or the login. False when the window could not be
// made.
bool OpenMainWindow(std::unique_ptr<CMainDlg>& main, const std::u16string& commandLine, int showCommand) {
  StartParamFields startLink;
  const bool linkAtStart = HandleStartParam(commandLine, startLink);

  NetworkStarted();
  CNetworkManager* network = CNetworkManager::GetInstance();
  if (g_refusedKeepAlive)
    LOG4CPLUS_WARN(ProgramLog(), "LUMORA_KEEPALIVE_MS=" << g_refusedKeepAlive << " is not 100 to 15000 ms: ignored");
  // the media and network libraries are loaded now: take our crash handlers
  // back from any of them
  if (const int putBack = ReassertCrashHandlers())
    LOG4CPLUS_INFO(ProgramLog(), putBack << " crash handlers were put back");
  main = std::make_unique<CMainDlg>();
  // shown once the login is done, or at once for a link, never before
  if (!main->CreateHidden(nullptr)) return false;
  // Links handed over while the update wait ran are queued; from here on
  // they reach the main window in order.
  if (g_InstanceChannel) ConnectHandOver(*g_InstanceChannel, main->m_hWnd);
  {
    std::lock_guard<platform::CriticalSection> g(network->MainWindowLock());
    network->SetMainWindow(main->m_hWnd);
  }
  SetWindowTextW(main->m_hWnd, LoadResString(kIdsProductTitle).c_str());
  // Nobody is logged in at a plain start: the login window comes first (the
  // main window shows once it is done), and closing it ends the program as
  // the main window's close does. A link handed over meanwhile is entered
  // once the login is done.
  if (linkAtStart) {
    ShowWindow(main->m_hWnd, showCommand);
    main->OfferEntry(startLink);
  } else {
    main->StartWithLogin(showCommand);
  }
  return true;
}

// The program ends with `code` once the boxes it told are closed.
void QuitAfterBoxes(int code) {
  WhenNoBoxKept([code] { PostQuitMessage(code); });
}

int Run(const std::u16string& commandLine, int showCommand) {
  InitLogging();
  MoveStoredPasswordsToSecretStore(g_UserSetting, g_SoftConfig.password_key);
  platform::MessageLoop loop;
  std::unique_ptr<CMainDlg> main;
  std::unique_ptr<CDlgWait> wait;
  // The update check's end, from the loop: the program ends (after telling
  // why, or for the updater), or goes on to its main window.
  auto checked = [&](bool fetched, const std::u16string& failure) {
    if (!fetched) {
      if (!failure.empty()) TellBox(failure);
      QuitAfterBoxes(0);
      return;
    }
    auto open = [&] {
      if (!OpenMainWindow(main, commandLine, showCommand)) QuitAfterBoxes(0);
    };
    if (!CheckUpdate()) {
      open();
      return;
    }
    OfferUpdate([open](bool updaterStarted) {
      if (!updaterStarted) {
        open();
        return;
      }
      LOG4CPLUS_INFO(ProgramLog(), "a newer version is offered: starting the updater");
      QuitAfterBoxes(0);
    });
  };
  // The description was fetched while the program started: the wait shows
  // only while its transfer is still under way.
  int fetched = -1;
  const auto waitFrom = std::chrono::steady_clock::now();
  if (!UpdateDownloadDone(&fetched, 0)) PaintLoginOffScreen();
  const auto measured =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - waitFrom);
  // The wait dialog only for a transfer that takes a while: one about to
  // end is waited for, not shown with a window made and painted for it.
  if (UpdateDownloadDone(&fetched, std::max<int>(1, kUpdateGraceMs - static_cast<int>(measured.count())))) {
    if (fetched != 0)
      LOG4CPLUS_WARN(ProgramLog(), "update description " << UpdateDescriptionUrl() << " not downloaded: " << fetched);
    checked(fetched == 0, u"更新检测失败");
  } else {
    wait = std::make_unique<CDlgWait>();
    wait->mode = WAIT_MODE_UPDATE;
    CDlgWait* w = wait.get();
    if (!wait->Show(nullptr, [&checked, w](INT_PTR r) { checked(r == 1, r == 1 ? u"" : w->GetErrorText()); }))
      checked(false, {});
  }
  loop.AddMessageFilter([&main](MSG* m) { return main && main->PreTranslateMessage(m); });
  const int code = RunLoop(loop);
  CloseKeptDialogs();
  CloseKeptBoxes();
  wait.reset();
  if (main && main->m_hWnd && IsWindow(main->m_hWnd)) DestroyWindow(main->m_hWnd);
  return code;
}

}  // namespace

int LumoraMain(int argc, char** argv) {
  // The fonts are found and the skin's configuration (a quarter of a
  // megabyte of XML) is read while the display opens, which mostly waits;
  // the skin's fonts are then loaded ahead as soon as it names them. First
  // of all: fontconfig's set-up is the longest way to the login window.
  platform::PrepareTextAhead();
  struct TextAheadEnded {
    ~TextAheadEnded() { platform::EndTextAhead(); }
  } textAheadEnded;
  PrefetchSkin();
  std::vector<std::string> args(argv + 1, argv + argc);
  CrashNoticeArgs notice;
  if (ParseCrashNoticeArgs(args, notice)) return RunCrashNotice(notice);
  {
    std::string why;
    if (!InstallCrashHandlers(DefaultCrashHandlerOptions(), why))
      std::fprintf(stderr, "lumora: warning: no crash reports: %s\n", why.c_str());
  }
  std::u16string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += u" ";
    commandLine += platform::utf8_to_utf16(argv[i]);
  }
  g_bTestVersion = commandLine == u"-testversion";
  if (g_bTestVersion) commandLine.clear();
  // The update description is fetched while the display opens and the skin
  // and the windows are made: the check then rarely keeps the login window
  // waiting. A start that hands its link over to the running instance stops
  // it again.
  const std::string data = platform::data_dir();
  g_SoftConfig.Load(std::filesystem::path(data) / "SoftConfig.xml");
  StartUpdateDownload();
  struct DownloadStopped {
    ~DownloadStopped() { StopUpdateDownload(); }
  } downloadStopped;

  if (!OpenDisplay()) return 1;
  platform::RegisterCommonControls();
  if (!g_bTestVersion) {
    // A failed check has been logged; this start then runs on its own
    // rather than leaving the user with nothing.
    if (StartSingleInstance(g_InstanceChannel, commandLine) == CSharedMemory::kHandedOver) return 0;
  }

  StartNetwork();
  // A start that ends before the main window (no skin, a failed or offered
  // update) stops the network it started.
  struct NetworkStopped {
    ~NetworkStopped() {
      NetworkStarted();
      CNetworkManager::GetInstance()->Shutdown();
    }
  } networkStopped;

  g_pSkinManager = LoadSkin();
  if (!g_pSkinManager) {
    // the skinned box needs the skin: the platform's plain box says it
    TellWithoutSkin(LoadResString(kIdsSkinLoadFailed));
    return 0;
  }
  // Every message of the program shows in the skinned box from here on (the
  // plain one stands in where the skin lacks its window).
  RegisterSkinMessageBox();
  RegisterFinishClassDialogs();
  RegisterInfoDialogs();
  RegisterOptionsDialog();
  RegisterClassPopups();
  RegisterShellDialogs();
  CUserInfoWindow::SetServerClock(&CurrentServerTime);
  ReassertCrashHandlers();
  CIspManage::SetDetectRunner(&RunLineDetection);

  g_UserSetting.Load(std::filesystem::path(data) / "UserConfig.xml");
  g_FaceFolder = platform::utf8_to_utf16(data) + u"face/";
  LoadFaceBitmaps(g_SkinFolder);
  ReplacePendingUpdater(platform::program_dir());
  g_MachineIdUtf8 = platform::utf16_to_utf8(GetMachineId());
  g_ProductVersionUtf8 = platform::utf16_to_utf8(GetProductVersion());
  CLoggedInUser::StartAs(g_MachineIdUtf8, g_ProductVersionUtf8);

  const int code = Run(commandLine, SW_SHOW);

  if (g_InstanceChannel) g_InstanceChannel->Stop();
  CDlgWait::ReapWorkers();
  StopKeyringJobs();
  CNetworkManager::GetInstance()->Shutdown();
  CIspManage::SetDetectRunner(nullptr);
  SetMessageBoxHandler(nullptr);
  CUserInfoWindow::SetServerClock(nullptr);
  g_pSkinManager->Destroy();
  g_pSkinManager = nullptr;
  for (HBITMAP& b : g_FaceBitmaps) {
    if (b) DeleteObject(b);
    b = nullptr;
  }
  return code;
}
