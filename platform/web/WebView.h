#pragma once
// A web page shown inside a child window of ours. Three engines stand behind
// the one interface: the WebKitGTK helper process (X11 display), a null
// engine that only records what it is asked and what pages would do
// (headless display and tests), and a placeholder that offers to open the
// address in the desktop's browser when the helper cannot run.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/msg/WinTypes.h"
#include "platform/web/WebRecord.h"

namespace platform {

enum class WebEngineKind { kNull, kHelper, kPlaceholder };

// What a view reports, always on the thread of its host window. The flags
// are the kWeb* bits of WebRecord.h.
class WebViewSink {
 public:
  virtual ~WebViewSink() = default;
  // A navigation to one of the view's intercepted schemes; the engine has
  // already cancelled it.
  virtual void OnIntercepted(const std::string& /*address*/, std::uint32_t /*flags*/) {}
  virtual void OnNavigateComplete(const std::string& /*address*/) {}
  virtual void OnDocumentComplete(const std::string& /*address*/) {}
  virtual void OnLoadFailed(const std::string& /*address*/, const std::string& /*reason*/) {}
  virtual void OnCommandState(bool /*canGoBack*/, bool /*canGoForward*/) {}
  // A page asked for a new window; the engine made none.
  virtual void OnNewWindow(const std::string& /*address*/, std::uint32_t /*flags*/) {}
  virtual void OnTitle(const std::string& /*title*/) {}
  // The placeholder's link was clicked.
  virtual void OnOpenInBrowser(const std::string& /*address*/) {}
};

class WebView {
 public:
  virtual ~WebView() = default;
  // The engine showing the page now (the helper's views fall back to the
  // placeholder while the helper is missing or has died).
  virtual WebEngineKind Kind() const = 0;
  virtual void Navigate(const std::string& address) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Stop() = 0;
  virtual void Refresh() = 0;
  // The host window's size or visibility changed.
  virtual void HostChanged() {}
  // The address last asked for or reached.
  const std::string& LocationUrl() const { return location_; }

 protected:
  std::string location_;
};

// A view filling the client area of `host` (a child window of ours), which
// reports to `sink` (kept by the caller for the view's life). Navigations to
// `schemes` are intercepted. The engine follows the display: the helper on
// X11, the null engine on the headless display; LUMORA_WEB_ENGINE ("null",
// "placeholder" or "helper") chooses one.
std::unique_ptr<WebView> CreateWebView(HWND host, const std::vector<std::string>& schemes, WebViewSink* sink);

// The null engine: what a page would do is played in by hand.
class NullWebView final : public WebView {
 public:
  NullWebView(std::vector<std::string> schemes, WebViewSink* sink) : schemes_(std::move(schemes)), sink_(sink) {}
  WebEngineKind Kind() const override { return WebEngineKind::kNull; }
  void Navigate(const std::string& address) override;
  void GoBack() override;
  void GoForward() override;
  void Stop() override { ++stops; }
  void Refresh() override { ++refreshes; }
  // A navigation started by the page (a link, a script, a frame): reported
  // as intercepted when its scheme is one of the view's, else it loads.
  void PageNavigates(const std::string& address, std::uint32_t flags);
  // A page's request for a new window.
  void PageOpensWindow(const std::string& address, std::uint32_t flags);

  std::vector<std::string> loaded;  // every address that loaded, in order
  int stops = 0;
  int refreshes = 0;

 private:
  void Load(const std::string& address);
  std::vector<std::string> schemes_;
  WebViewSink* sink_;
  std::vector<std::string> history_;
  std::size_t at_ = 0;  // position in history_ + 1; 0: empty
};

// The program's helper: where lumora-web is looked for (LUMORA_WEB_HELPER,
// then beside the program, then the build tree), and the folder for its
// cookie store (the program's data folder unless set).
std::string WebHelperPath();
void SetWebDataFolder(const std::string& folder);
// The running helper's process id, 0 when none (tests stop it on purpose).
int WebHelperPid();

}  // namespace platform
