// The program's side of the web helper: one lumora-web process for every
// view, started on the first navigation and again on the first navigation
// after it died. A reader thread turns the helper's records into messages
// for a hidden window on the views' thread.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "platform/appdata.h"
#include "platform/gui/NativeChild.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"
#include "platform/web/WebPlaceholder.h"
#include "platform/web/WebView.h"

// The process's environment, which HelperEnvironment filters for the helper.
extern char** environ;

// Builds a log line from a chained stream expression, e.g. WEB_WARN("process " << pid); the
// do/while(0) keeps it a single statement after an if.
#define WEB_LOG(level, expr)      \
  do {                            \
    std::ostringstream line_;     \
    line_ << expr;                \
    log_line(level, line_.str()); \
  } while (0)
#define WEB_WARN(expr) WEB_LOG(LogLevel::Warning, expr)
#define WEB_INFO(expr) WEB_LOG(LogLevel::Info, expr)

namespace platform {
namespace {

// Messages of the hidden window: a record (owned, in lParam) and the end of
// a helper (wParam: its generation).
constexpr UINT kRecordMessage = 0xBF00;
// wParam carries the generation of the reader that ended, so EventsProc ignores an end reported by
// an earlier helper.
constexpr UINT kGoneMessage = 0xBF01;
constexpr char16_t kEventsClass[] = u"LumoraWebEvents";
// How long a helper has to end on SIGTERM before it is killed.
constexpr std::chrono::milliseconds kHelperEndBound{2000};

// Set by SetWebDataFolder; when empty, EnsureRunning passes data_dir() instead.
std::string g_dataFolder;

// The helper's environment: what GTK and WebKit need to show pages on this
// desktop (display, locale, home and XDG folders, input method, fonts,
// proxies, the session bus for accessibility and input methods) and nothing
// else of the program's. GtkPlug needs X11, so the Wayland display is not
// among them.
std::vector<std::string> HelperEnvironment() {
  static const char* const kNames[] = {
      "DISPLAY", "XAUTHORITY", "HOME", "USER", "LOGNAME", "PATH", "TMPDIR", "TZ", "LANG", "LANGUAGE", "XDG_RUNTIME_DIR",
      "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP",
      "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS", "GTK_IM_MODULE", "XMODIFIERS", "GTK_THEME", "GDK_SCALE",
      "GDK_DPI_SCALE", "NO_AT_BRIDGE", "FONTCONFIG_FILE", "FONTCONFIG_PATH", "http_proxy", "https_proxy", "no_proxy",
      "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR",
      // the sanitizers' settings of a test build
      "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};
  std::vector<std::string> out;
  // An entry's name is the text before its first '=' (the whole entry when there is none); it is
  // kept when it starts with LC_ or equals one of kNames.
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool kept = name.rfind("LC_", 0) == 0;
    for (const char* n : kNames) kept = kept || name == n;
    if (kept) out.push_back(entry);
  }
  // Appended after the copied entries, so the helper always runs GTK on X11.
  out.push_back("GDK_BACKEND=x11");
  return out;
}

class HelperWebView;

// Views' thread only, apart from the reader thread's own descriptor and
// generation number, which it gets when it starts.
class HelperClient {
 public:
  // Made on first use; its destructor, run at exit, stops the helper.
  static HelperClient& Get() {
    static HelperClient client;
    return client;
  }
  ~HelperClient() { Stop(); }

  bool EnsureRunning();
  // Stop sets the descriptor to -1, so this is false from then until the next start.
  bool Running() const { return fd_ >= 0; }
  void Send(const WebRecord& r);
  // Ids start at 1 and only grow, so a late record for a destroyed view finds no entry in views_.
  std::uint32_t Register(HelperWebView* view) {
    views_[next_] = view;
    return next_++;
  }
  void Unregister(std::uint32_t id) { views_.erase(id); }
  int Pid() const { return pid_; }

 private:
  static LRESULT EventsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The release function that EnsureRunning registers for kRecordMessage; it deletes the WebRecord
  // owned through lParam.
  static void Release(UINT, WPARAM, LPARAM lParam) { delete reinterpret_cast<WebRecord*>(lParam); }
  // Static and given its descriptor, window and generation by value, so it reads no member of the
  // client.
  static void Read(int fd, HWND events, unsigned generation);
  void Stop();
  static void EndHelper(pid_t pid);
  void Gone(const char* why);

  // Our end of the socket pair, or -1 without a helper.
  int fd_ = -1;
  pid_t pid_ = 0;
  // Counts helper starts; each reader reports its end with the count it was started with.
  unsigned generation_ = 0;
  std::thread reader_;
  HWND events_ = nullptr;
  std::map<std::uint32_t, HelperWebView*> views_;
  std::uint32_t next_ = 1;
};

// Until its page is created, and whenever the helper is missing or gone, the host shows a
// placeholder whose action hands location_ to the sink's OnOpenInBrowser.
class HelperWebView final : public WebView {
 public:
  HelperWebView(HWND host, std::vector<std::string> schemes, WebViewSink* sink, bool placeholderOnly)
      : host_(host), schemes_(std::move(schemes)), sink_(sink), placeholderOnly_(placeholderOnly), placeholder_([this] {
          if (sink_) sink_->OnOpenInBrowser(location_);
        }) {
    // Registered at construction, so every record the helper sends for id_ reaches this view.
    id_ = HelperClient::Get().Register(this);
  }
  ~HelperWebView() override {
    // Unregistered first, so records still queued for this id are dropped instead of reaching a
    // destroyed view.
    HelperClient::Get().Unregister(id_);
    if (created_) Command(WebKind::kDestroy);
    DestroyNativeChild(host_);
  }
  WebEngineKind Kind() const override { return showingPage_ ? WebEngineKind::kHelper : WebEngineKind::kPlaceholder; }
  void Navigate(const std::string& address) override {
    location_ = address;
    // An empty page needs no browser: the helper starts with the first real
    // page, so windows that open blank (the lobby behind the login, the
    // classroom's pages) cost no browser start while they are made.
    if (!created_ && address == "about:blank" && !placeholderOnly_) return;
    // On failure Ensure shows the placeholder, and location_ already holds the address for its
    // link.
    if (!Ensure()) return;
    Command(WebKind::kNavigate, address);
  }
  void GoBack() override {
    if (created_) Command(WebKind::kBack);
  }
  void GoForward() override {
    if (created_) Command(WebKind::kForward);
  }
  void Stop() override {
    if (created_) Command(WebKind::kStop);
  }
  void Refresh() override {
    // Without a page yet, a refresh retries the whole navigation, which may start the helper
    // again.
    if (created_)
      Command(WebKind::kReload);
    else if (!location_.empty())
      Navigate(location_);
  }
  void HostChanged() override {
    placeholder_.Fit();
    if (!created_) return;
    // GetClientRect's origin is 0,0, so right and bottom are the width and height sent.
    RECT r{};
    GetClientRect(host_, &r);
    WebRecord rec;
    rec.kind = WebKind::kResize;
    rec.view = id_;
    rec.width = r.right;
    rec.height = r.bottom;
    HelperClient::Get().Send(rec);
  }

  void OnRecord(const WebRecord& r) {
    if (!sink_) return;
    switch (r.kind) {
      case WebKind::kIntercepted:
        sink_->OnIntercepted(r.text, r.flags);
        break;
      case WebKind::kNavigateComplete:
        // The address reached replaces location_, so the placeholder and Refresh use it rather
        // than the one requested.
        location_ = r.text;
        sink_->OnNavigateComplete(r.text);
        break;
      case WebKind::kDocumentComplete:
        sink_->OnDocumentComplete(r.text);
        break;
      case WebKind::kLoadFailed:
        sink_->OnLoadFailed(r.text, r.text2);
        break;
      case WebKind::kCommandState:
        sink_->OnCommandState(r.flags & kWebCanGoBack, r.flags & kWebCanGoForward);
        break;
      case WebKind::kNewWindow:
        sink_->OnNewWindow(r.text, r.flags);
        break;
      case WebKind::kTitle:
        sink_->OnTitle(r.text);
        break;
      default:
        // Command kinds have no sink handler.
        WEB_WARN("the web helper sent a command as an event (kind " << static_cast<int>(r.kind) << ")");
    }
  }
  // Called through Gone; the next navigation creates the page again in a new helper.
  void OnHelperGone() {
    created_ = false;
    ShowPlaceholder();
  }

 private:
  // The helper must be running, then a native child window made, then kCreate sent; any failure
  // leaves the placeholder showing and returns false.
  bool Ensure() {
    if (placeholderOnly_ || !HelperClient::Get().EnsureRunning()) {
      ShowPlaceholder();
      return false;
    }
    if (created_) return true;
    const unsigned long window = CreateNativeChild(host_);
    if (!window) {
      WEB_WARN("no native window for a web view: the display cannot embed");
      ShowPlaceholder();
      return false;
    }
    RECT r{};
    GetClientRect(host_, &r);
    WebRecord rec;
    rec.kind = WebKind::kCreate;
    rec.view = id_;
    rec.window = window;
    rec.width = r.right;
    rec.height = r.bottom;
    // Each scheme ends with a newline: {"a","b"} becomes "a\nb\n".
    for (const std::string& s : schemes_) rec.text += s + "\n";
    HelperClient::Get().Send(rec);
    // A failed write makes Send call Gone, which clears fd_, so Running() tells whether kCreate
    // went out.
    created_ = HelperClient::Get().Running();
    if (!created_) {
      ShowPlaceholder();
      return false;
    }
    placeholder_.Hide();
    showingPage_ = true;
    return true;
  }
  void ShowPlaceholder() {
    showingPage_ = false;
    placeholder_.Show(host_);
  }
  void Command(WebKind kind, const std::string& text = {}) {
    WebRecord rec;
    rec.kind = kind;
    rec.view = id_;
    rec.text = text;
    HelperClient::Get().Send(rec);
  }

  HWND host_;
  std::vector<std::string> schemes_;
  WebViewSink* sink_;
  bool placeholderOnly_;
  WebPlaceholder placeholder_;
  std::uint32_t id_ = 0;
  bool created_ = false;
  bool showingPage_ = false;
};

bool HelperClient::EnsureRunning() {
  // After Gone or Stop, fd_ is -1, so the next call starts a new helper.
  if (fd_ >= 0) return true;
  // The hidden window is made once, and again if it has been destroyed.
  if (!events_ || !IsWindow(events_)) {
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = &HelperClient::EventsProc;
    wc.lpszClassName = kEventsClass;
    RegisterClassOnce(wc);
    RegisterPostedMessageRelease(kRecordMessage, kRecordMessage, &HelperClient::Release);
    events_ = CreateWindowExW(0, kEventsClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!events_) return false;
  }
  const std::string path = WebHelperPath();
  if (path.empty()) {
    WEB_WARN("the web helper lumora-web is not installed: web pages show a link to the browser");
    return false;
  }
  int sv[2];
  // Both ends close on exec, so neither leaks into other children; the helper gets its end only
  // through the dup2 to descriptor 3, whose copy has no close-on-exec flag.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    WEB_WARN("no socket pair for the web helper: " << std::strerror(errno));
    return false;
  }
  std::string data = g_dataFolder.empty() ? data_dir() : g_dataFolder;
  std::vector<std::string> args{"lumora-web", "--fd", "3", "--data", data};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (sv[1] == 3) {
    // dup2 onto itself would keep close-on-exec
    int moved = fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
    close(sv[1]);
    sv[1] = moved;
  }
  posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
  pid_t pid = 0;
  std::vector<std::string> environment = HelperEnvironment();
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The path is run as given, with the filtered environment rather than the program's own.
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copy of the helper's end, so recv on sv[0] sees end of stream once the
  // helper exits.
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    WEB_WARN("the web helper " << path << " did not start: " << std::strerror(rc));
    return false;
  }
  fd_ = sv[0];
  pid_ = pid;
  ++generation_;
  // Stop joined any earlier reader before clearing fd_, so reader_ is not joinable here; assigning
  // over a joinable std::thread would call std::terminate.
  reader_ = std::thread(&HelperClient::Read, fd_, events_, generation_);
  WEB_INFO("web helper started (process " << pid << ")");
  return true;
}

void HelperClient::Send(const WebRecord& r) {
  // Without a helper, records are dropped.
  if (fd_ < 0) return;
  std::string out;
  if (!EncodeWebRecord(r, out)) {
    WEB_WARN("a web address too long to hand to the helper was dropped");
    return;
  }
  const char* p = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; the loop finishes partial
    // writes.
    ssize_t n = send(fd_, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes, or any error but EINTR, counts as the helper having gone.
    if (n <= 0) {
      Gone("the web helper stopped taking commands");
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void HelperClient::Read(int fd, HWND events, unsigned generation) {
  set_current_thread_name("web-reader");
  WebRecordReader reader;
  char buffer[65536];
  for (;;) {
    // Stop's shutdown also wakes this recv, which returns 0 and ends the loop.
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.Feed(buffer, static_cast<std::size_t>(n));
    WebRecord r;
    WebRecordReader::Result result;
    // A chunk may hold several records or part of one; Feed accumulates bytes and Next yields each
    // complete record until it needs more.
    while ((result = reader.Next(r)) == WebRecordReader::Result::kRecord) {
      auto* owned = new WebRecord(std::move(r));
      // The posted message owns the record; if posting fails, the reader frees it.
      if (!PostOwnedMessage(events, kRecordMessage, 0, reinterpret_cast<LPARAM>(owned))) delete owned;
    }
    if (result == WebRecordReader::Result::kBad) {
      WEB_WARN("the web helper sent " << reader.Error() << "; it is stopped");
      break;
    }
  }
  // Sent however the loop ends, Stop included; Gone ignores it once fd_ is -1, and after a newer
  // start the generation no longer matches.
  PostMessageW(events, kGoneMessage, generation, 0);
}

void HelperClient::Stop() {
  if (fd_ < 0) return;
  // Shutdown wakes the reader so the join cannot hang; the descriptor is closed only after the
  // join, so its number is not reused while the reader still reads it.
  shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  close(fd_);
  fd_ = -1;
  if (pid_ > 0) EndHelper(pid_);
  pid_ = 0;
}

// A helper stuck in WebKit may never act on SIGTERM; the views' thread (and
// the program's exit) must not wait for it longer than a moment.
void HelperClient::EndHelper(pid_t pid) {
  // true once the helper is reaped (or is not ours to reap)
  auto reapedWithin = [pid](std::chrono::milliseconds bound) {
    // Polls every 10 ms until the bound passes.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      const pid_t got = waitpid(pid, nullptr, WNOHANG);
      // Any error but EINTR, e.g. no such child, counts as done.
      if (got == pid || (got < 0 && errno != EINTR)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  // At worst 2000 ms after SIGTERM and another 2000 ms after SIGKILL, then a detached thread takes
  // over.
  kill(pid, SIGTERM);
  if (reapedWithin(kHelperEndBound)) return;
  WEB_WARN("the web helper (process " << pid << ") did not end within " << kHelperEndBound.count()
                                      << " ms of SIGTERM; it is killed");
  kill(pid, SIGKILL);
  if (reapedWithin(kHelperEndBound)) return;
  // stuck in the kernel (a hung file system): reaped whenever it lets go
  WEB_WARN("the web helper (process " << pid << ") has not ended after SIGKILL; it is left to end on its own");
  // A blocking waitpid on a detached thread reaps the helper whenever it ends, and nobody waits
  // for it.
  std::thread([pid] {
    set_current_thread_name("web-reap");
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void HelperClient::Gone(const char* why) {
  // Both a failed send and the reader's end can call this; Stop clears fd_, so it runs once per
  // helper.
  if (fd_ < 0) return;
  WEB_WARN(why << "; web views show a link to the browser until the next navigation starts it again");
  Stop();
  for (auto& [id, view] : views_) view->OnHelperGone();
}

LRESULT HelperClient::EventsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  HelperClient& self = Get();
  if (message == kRecordMessage) {
    // Taking ownership frees the record even when no view has its id.
    std::unique_ptr<WebRecord> r(reinterpret_cast<WebRecord*>(lParam));
    auto it = self.views_.find(r->view);
    if (it != self.views_.end()) it->second->OnRecord(*r);
    return 0;
  }
  if (message == kGoneMessage) {
    // Only the current helper's end counts.
    if (static_cast<unsigned>(wParam) == self.generation_) self.Gone("the web helper ended");
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<WebView> MakeHelperWebView(HWND host, const std::vector<std::string>& schemes, WebViewSink* sink,
                                           bool placeholderOnly) {
  return std::make_unique<HelperWebView>(host, schemes, sink, placeholderOnly);
}

// LUMORA_WEB_HELPER, when set, is the only candidate; otherwise the copy beside the program, then
// the build-time path; empty means none is executable.
std::string WebHelperPath() {
  auto runnable = [](const std::string& p) { return !p.empty() && access(p.c_str(), X_OK) == 0; };
  if (const char* env = std::getenv("LUMORA_WEB_HELPER")) return runnable(env) ? std::string(env) : std::string();
  const std::string beside = program_dir() + "/lumora-web";
  if (runnable(beside)) return beside;
#ifdef LUMORA_WEB_HELPER_BUILT
  if (runnable(LUMORA_WEB_HELPER_BUILT)) return LUMORA_WEB_HELPER_BUILT;
#endif
  return {};
}

// Takes effect at the next helper start.
void SetWebDataFolder(const std::string& folder) { g_dataFolder = folder; }

// 0 while no helper runs.
int WebHelperPid() { return HelperClient::Get().Pid(); }

}  // namespace platform
