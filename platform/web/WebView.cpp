/*
 * Holds the null engine, which keeps its history in memory and reports to the sink at once, inside
 * each call. It also holds CreateWebView, which picks the engine. Navigate and page navigations
 * pass through the interception test first, main-frame loads extend the history, and GoBack and
 * GoForward move `at_` and reload from it. The helper and placeholder engines are built through
 * MakeHelperWebView.
 */
#include "platform/web/WebView.h"

#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "platform/gfx/Gdi.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"
#include "platform/web/WebPlaceholder.h"

namespace platform {

std::unique_ptr<WebView> MakeHelperWebView(HWND host, const std::vector<std::string>& schemes, WebViewSink* sink,
                                           bool placeholderOnly);

void NullWebView::Load(const std::string& address) {
  location_ = address;
  loaded.push_back(address);
  if (sink_) {
    sink_->OnNavigateComplete(address);
    sink_->OnDocumentComplete(address);
    // For three entries with `at_` at 2, both back and forward report true.
    sink_->OnCommandState(at_ > 1, at_ < history_.size());
  }
}

void NullWebView::Navigate(const std::string& address) { PageNavigates(address, kWebMainFrame); }

void NullWebView::PageNavigates(const std::string& address, std::uint32_t flags) {
  if (IsInterceptedNavigation(address, schemes_, flags)) {
    if (sink_) sink_->OnIntercepted(address, flags);
    return;
  }
  // a sub-frame's page does not change the view's address
  if (!(flags & kWebMainFrame)) return;
  // A new page drops the entries after the current one. For example, [a, b, c] with `at_` at 1
  // becomes [a, d] with `at_` at 2.
  history_.resize(at_);
  history_.push_back(address);
  at_ = history_.size();
  Load(address);
}

void NullWebView::GoBack() {
  // `at_` of 1 is the first page and 0 is an empty history; neither has anything behind it.
  if (at_ <= 1) return;
  --at_;
  Load(history_[at_ - 1]);
}

void NullWebView::GoForward() {
  if (at_ >= history_.size()) return;
  ++at_;
  Load(history_[at_ - 1]);
}

void NullWebView::PageOpensWindow(const std::string& address, std::uint32_t flags) {
  if (sink_) sink_->OnNewWindow(address, flags);
}

std::unique_ptr<WebView> CreateWebView(HWND host, const std::vector<std::string>& schemes, WebViewSink* sink) {
  const char* chosen = std::getenv("LUMORA_WEB_ENGINE");
  const std::string engine = chosen ? chosen : "";
  // The null engine is used when the variable is "null", or when it is unset and the display is
  // not X11. Any other value, including unknown ones, goes to the helper path, with
  // placeholderOnly set only for "placeholder".
  if (engine == "null" || (engine.empty() && CurrentDisplayKind() != DisplayKind::X11))
    return std::make_unique<NullWebView>(schemes, sink);
  return MakeHelperWebView(host, schemes, sink, engine == "placeholder");
}

}  // namespace platform
