#include "program/CDlgWait.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/CIspManage.h"
#include "app/CSoftConfig.h"
#include "app/CUrlGetfile.h"
#include "app/PlainHttpGet.h"
#include "app/Logging.h"
#include "classroom/CRoomSession.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Sleep.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/appdata.h"
#include "program/Program.h"
#include "program/ProgramLog.h"
#include "uiengine/duDefs.h"

namespace {

constexpr UINT_PTR kAnimationTimer = 1;

struct ModeRow {
  int mode;
  const char16_t* caption;
  const char16_t* firstText;
  void (*worker)(const std::shared_ptr<CDlgWait::Run>&);
};

const ModeRow kModes[] = {
    {WAIT_MODE_UPDATE, u"检测更新", u"正在下载配置文件", &UpdateCheckWorker},
    {WAIT_MODE_LOGIN, u"等待登录", u"正在连接登录服务器", &LoginConnectWorker},
    {WAIT_MODE_ENTER_ROOM, u"等待进入教室", u"正在进入教室", &RoomConnectWorker},
    {WAIT_MODE_OPEN_DOCUMENT, u"等待打开文档", u"正在打开文档", nullptr},
    {WAIT_MODE_DETECT_LINE, u"等待检测线路", u"正在检测线路", &LineListWorker},
};

void Finish(const std::shared_ptr<CDlgWait::Run>& run, int result, const std::u16string& text) {
  {
    std::lock_guard<std::mutex> g(run->lock);
    run->errorText = text;
  }
  if (!run->stop) CDlgWait::PostResult(run->target, result, run->generation);
}

// A download that a cancel can abort from the user-interface thread.
// The description is fetched into a file of this process's own and put in
// place whole: a second start fetches it too before it hands its link over,
// and the running instance's check must never read a file that start has
// just truncated. A failed fetch leaves the last description as it was.
// Parts left by a start that ended while it fetched (killed, or lost with
// its display): their process is gone.
void RemoveStaleParts(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path described(path);
  const std::string prefix = described.filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(described.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() + 5 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 5, 5, ".part") != 0)
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 5);
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    const auto pid = static_cast<pid_t>(std::stol(digits));
    if (pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) fs::remove(entry.path(), ec);
  }
}

template <class Fetch>
int FetchInPlace(const std::string& path, Fetch fetch) {
  RemoveStaleParts(path);
  const std::string part = path + "." + std::to_string(getpid()) + ".part";
  const int result = fetch(part);
  if (result == 0 && std::rename(part.c_str(), path.c_str()) == 0) return 0;
  std::remove(part.c_str());
  return result != 0 ? result : -1;
}

int Download(const std::shared_ptr<CDlgWait::Run>& run, const std::string& url, const std::string& path) {
  CUrlGetfile getter;
  {
    std::lock_guard<std::mutex> g(run->lock);
    if (run->stop) return -1;
    run->transfer = &getter;
  }
  const int result =
      FetchInPlace(path, [&](const std::string& into) { return getter.Download(url.c_str(), into.c_str(), 0, true); });
  std::lock_guard<std::mutex> g(run->lock);
  run->transfer = nullptr;
  return result;
}

// The description lands in the data folder, where CheckUpdate reads it.
std::string UpdatePath() { return platform::data_dir() + platform::utf16_to_utf8(g_SoftConfig.update_file_name); }

struct EarlyDownload {
  std::mutex lock;
  std::condition_variable over;
  bool started = false;
  bool stopping = false;
  bool done = false;
  int result = -1;
  CUrlGetfile* transfer = nullptr;  // while it runs, when libcurl fetches
  std::atomic<bool> abort{false};   // for a plain HTTP fetch
  std::thread thread;
};

EarlyDownload& Early() {
  static EarlyDownload early;
  return early;
}

// Workers asked to stop, of every wait window: a window may go before its
// worker has seen the request (a connect still under way), and nobody waits
// for it on the way out of a step.
std::mutex g_stoppedLock;
struct StoppedWorkers {
  std::vector<std::thread> threads;
  // what the program's end did not reap (a test's, say) is joined last
  ~StoppedWorkers() {
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }
};
std::vector<std::thread>& Stopped() {
  static StoppedWorkers stopped;
  return stopped.threads;
}

}  // namespace

std::string UpdateDescriptionUrl() {
  return platform::utf16_to_utf8(g_SoftConfig.update_url) + "/" +
         platform::utf16_to_utf8(g_SoftConfig.update_file_name);
}

void StartUpdateDownload() {
  EarlyDownload& e = Early();
  std::lock_guard<std::mutex> g(e.lock);
  if (e.started) return;
  e.started = true;
  e.thread = std::thread([url = UpdateDescriptionUrl(), path = UpdatePath()] {
    platform::set_current_thread_name("update-check");
    EarlyDownload& e = Early();
    int result;
    if (PlainHttpSuits(url)) {
      result = FetchInPlace(path, [&](const std::string& into) { return PlainHttpGet(url, into, e.abort); });
    } else {
      std::optional<CUrlGetfile> getter;
      {
        std::lock_guard<std::mutex> g(e.lock);
        if (e.stopping) return;  // stopped before it began
        e.transfer = &getter.emplace();
      }
      result = FetchInPlace(
          path, [&](const std::string& into) { return getter->Download(url.c_str(), into.c_str(), 0, true); });
    }
    {
      std::lock_guard<std::mutex> g(e.lock);
      e.transfer = nullptr;
      e.done = true;
      e.result = result;
    }
    e.over.notify_all();
  });
}

bool UpdateDownloadDone(int* result, int waitMs) {
  EarlyDownload& e = Early();
  std::unique_lock<std::mutex> g(e.lock);
  if (e.started && waitMs > 0) e.over.wait_for(g, std::chrono::milliseconds(waitMs), [&e] { return e.done; });
  if (!e.started || !e.done) return false;
  *result = e.result;
  return true;
}

void StopUpdateDownload() {
  EarlyDownload& e = Early();
  {
    std::lock_guard<std::mutex> g(e.lock);
    e.stopping = true;
    e.abort = true;
    if (e.transfer) e.transfer->Abort();
    if (!e.thread.joinable()) return;
  }
  e.thread.join();
}

void UpdateCheckWorker(const std::shared_ptr<CDlgWait::Run>& run) {
  const std::string url = UpdateDescriptionUrl();
  int result = -1;
  EarlyDownload& e = Early();
  bool early;
  {
    std::lock_guard<std::mutex> g(e.lock);
    early = e.started;
  }
  if (early) {
    // The transfer started at the start of the program: its result, once
    // it is there, unless the wait is cancelled first.
    std::unique_lock<std::mutex> g(e.lock);
    while (!e.done && !run->stop) e.over.wait_for(g, std::chrono::milliseconds(50));
    if (!e.done) return;
    result = e.result;
  } else {
    result = Download(run, url, UpdatePath());
  }
  if (result == 0) {
    Finish(run, 0, u"");
  } else {
    LOG4CPLUS_WARN(ProgramLog(), "update description " << url << " not downloaded: " << result);
    Finish(run, 1, u"更新检测失败");
  }
}

void LoginConnectWorker(const std::shared_ptr<CDlgWait::Run>& run) {
  const std::string host = platform::utf16_to_utf8(g_SoftConfig.login_server_ip);
  const auto port = static_cast<uint16_t>(g_SoftConfig.login_server_port);
  auto* client = CNetworkManager::GetInstance()->GetLoginClient();
  client->close_connection();
  if (run->stop) return;
  if (client->open(host.c_str(), port) != 0) {
    LOG4CPLUS_WARN(ProgramLog(), "login server " << host << ":" << port << " unreachable");
    Finish(run, 1, u"连接登陆服务器失败");
  }
  // success: the server's greeting continues at the login dialog
}

void RoomConnectWorker(const std::shared_ptr<CDlgWait::Run>& run) {
  CNetworkManager* network = CNetworkManager::GetInstance();
  auto* client = network->GetRoomClient();
  network->CloseRoomConnection();
  for (uint32_t left = network->RoomReopenPauseMs(platform::monotonic_ms()); left > 0 && !run->stop;
       left = network->RoomReopenPauseMs(platform::monotonic_ms()))
    platform::sleep_ms(std::min<uint32_t>(left, 100));
  if (run->stop) return;
  if (run->roomServer) {
    const RoomServerAddress& s = *run->roomServer;
    if (client->open(s.ip.c_str(), static_cast<uint16_t>(s.port)) == 0) return;
    LOG4CPLUS_WARN(ProgramLog(), "classroom server " << s.ip << ":" << s.port << " unreachable");
  }
  Finish(run, 1, u"连接教室服务器失败");
}

void LineListWorker(const std::shared_ptr<CDlgWait::Run>& run) {
  const std::string url = platform::utf16_to_utf8(g_SoftConfig.isp_url);
  if (url.empty()) {
    Finish(run, 1, u"");
    return;
  }
  const std::filesystem::path file = std::filesystem::path(platform::data_dir()) / "isp.txt";
  // DetectLine reads the whole answer once the transfer is done; an
  // unreachable list leaves the line as it was and still succeeds. A file
  // that cannot be written, or a transfer that cannot even be set up, is no
  // detection at all: the line detection then falls back to line 1.
  const int detected = CIspManage::GetInstance()->DetectLine(url, file);
  if (detected == -1 || detected == -2 || detected == -3) {
    LOG4CPLUS_WARN(ProgramLog(), "the line list cannot be fetched into " << file.string() << " (" << detected << ")");
    Finish(run, 1, u"");
    return;
  }
  Finish(run, 0, u"");
}

CDlgWait::CDlgWait() : CSkinDialog(u"DlgWait") {}

CDlgWait::~CDlgWait() { StopWorker(); }

void CDlgWait::PostResult(HWND wait, int result, uint64_t generation) {
  PostMessageW(wait, WM_NET_RESULT, static_cast<WPARAM>(result), static_cast<LPARAM>(generation));
}

std::u16string CDlgWait::GetErrorText() const {
  std::lock_guard<std::mutex> g(textLock_);
  return errorText_;
}

void CDlgWait::SetErrorText(const std::u16string& text) {
  std::lock_guard<std::mutex> g(textLock_);
  errorText_ = text;
}

void CDlgWait::SetText(const std::u16string& text) {
  std::lock_guard<std::mutex> g(textLock_);
  progressText_ = text;
}

std::u16string CDlgWait::ProgressText() const {
  std::lock_guard<std::mutex> g(textLock_);
  return progressText_;
}

void CDlgWait::ReapWorkers() {
  std::vector<std::thread> stopped;
  {
    std::lock_guard<std::mutex> g(g_stoppedLock);
    stopped.swap(Stopped());
  }
  for (auto& t : stopped)
    if (t.joinable()) t.join();
}

void CDlgWait::StartWorker(void (*body)(const std::shared_ptr<Run>&)) {
  run_ = std::make_shared<Run>();
  run_->generation = generation_;
  run_->mode = mode;
  run_->target = m_hWnd;
  if (const auto visit = session_.lock(); mode == WAIT_MODE_ENTER_ROOM && visit)
    if (const RoomServerAddress* server = visit->ChooseServer(CIspManage::GetInstance()->GetCurIsp()))
      run_->roomServer = *server;
  worker_ = std::thread([run = run_, body] {
    platform::set_current_thread_name("wait-worker");
    body(run);
  });
}

// Asks the worker to stop without waiting for it: its transfer is aborted or
// its connection closed, and its thread is joined before the next run.
void CDlgWait::StopWorker(bool succeeded) {
  if (!worker_.joinable()) return;
  if (run_) {
    run_->stop = true;
    std::lock_guard<std::mutex> g(run_->lock);
    if (run_->transfer) run_->transfer->Abort();
  }
  // The classroom goes on over the connection an entry opened.
  if (run_ && run_->mode == WAIT_MODE_LOGIN) CNetworkManager::GetInstance()->GetLoginClient()->close_connection();
  if (!succeeded && run_ && run_->mode == WAIT_MODE_ENTER_ROOM) CNetworkManager::GetInstance()->CloseRoomConnection();
  std::lock_guard<std::mutex> g(g_stoppedLock);
  Stopped().push_back(std::move(worker_));
}

void CDlgWait::CloseWithResult(int result) {
  if (m_hWnd) KillTimer(m_hWnd, kAnimationTimer);
  animation_.Free();
  StopWorker(result == 1);
  EndDialog(result);
}

void CDlgWait::OnBeforeAttach() {
  ++generation_;
  cancelledByUser_ = false;
}

BOOL CDlgWait::OnInitDialog() {
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  animation_.Load();
  SetTimer(m_hWnd, kAnimationTimer, 100, nullptr);
  SetErrorText(u"");
  for (const ModeRow& row : kModes) {
    if (row.mode != mode) continue;
    SetWindowTextW(m_hWnd, row.caption);
    SetPluginText(u"dlgwait_static_caption", row.caption);
    SetText(row.firstText);
    PostMessageW(m_hWnd, WM_WAIT_PROGRESS, 0, 0);
    if (row.worker) StartWorker(row.worker);
    break;
  }
  return TRUE;
}

void CDlgWait::OnTimer() {
  RECT r{};
  if (PluginRect(u"dlgwait_layout_progress", &r)) animation_.Step(m_hWnd, r);
}

void CDlgWait::OnProgress() { SetPluginText(u"dlgwait_static_pass", ProgressText()); }

void CDlgWait::OnWorkerDone(WPARAM wParam, LPARAM lParam) {
  const auto generation = static_cast<uint64_t>(lParam);
  // A worker's result names its run; one of an earlier run is stale.
  if (generation != 0 && generation != generation_) {
    LOG4CPLUS_INFO(ProgramLog(), "a result of an earlier wait was ignored");
    return;
  }
  if (wParam != 0 && wParam != 1) return;
  // A worker's own result is its last act: it is joined at once and its
  // text taken over. A result from elsewhere (a reply, a time-out) may come
  // while the worker still waits on its transfer: that one is stopped and
  // reaped at the next run, never waited for here.
  if (generation != 0 && worker_.joinable()) {
    worker_.join();
    if (run_) {
      std::lock_guard<std::mutex> g(run_->lock);
      if (!run_->errorText.empty()) SetErrorText(run_->errorText);
    }
  }
  CloseWithResult(wParam == 0 ? 1 : 0);
}

void CDlgWait::UserCancel(const char* how) {
  LOG4CPLUS_INFO(ProgramLog(), "the wait was cancelled by the user (" << how << ")");
  cancelledByUser_ = true;
  Cancel();
}

bool CDlgWait::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_GETDLGCODE:
      // The keys that reach a wait were mostly typed for the window behind
      // it (an account, Tab, a password, Return for 登录): Tab and Return
      // never move to its 取消 and press it, which ended the attempt and its
      // minute unseen. 取消 is the mouse's; Escape still cancels.
      result = DLGC_WANTALLKEYS;
      return true;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) UserCancel("Escape");
      return true;
    case WM_TIMER:
      OnTimer();
      return true;
    case WM_WAIT_PROGRESS:
      OnProgress();
      return true;
    case WM_NET_RESULT:
      OnWorkerDone(wParam, lParam);
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) UserCancel("Escape or the close of the window manager");
      return true;
    case WM_SKIN_NOTIFY: {
      const std::u16string name = NotifySender(wParam);
      if (NotifyCode(lParam) == 1 && (name == u"dlg_button_cancel" || name == u"dlg_button_close"))
        UserCancel(name == u"dlg_button_cancel" ? "取消" : "its close button");
      return true;
    }
    default:
      return false;
  }
}

HWND CDlgWait::Window() const {
  // a wait that ended is no wait, even while its window is still there
  return IsShown() && m_hWnd && IsWindow(m_hWnd) ? m_hWnd : nullptr;
}

void CDlgWait::Post(UINT message, WPARAM value) {
  if (HWND window = Window()) PostMessageW(window, message, value, 0);
}

void CDlgWait::ShowProgress(const std::u16string& text) {
  SetText(text);
  Post(WM_WAIT_PROGRESS, 0);
}
