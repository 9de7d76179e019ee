#pragma once
// A child window showing a web page, with the browser's events as virtual
// handlers. The views of the program (the main window's lobby, the
// classroom's courseware and shared pages, the share dialog's page) derive
// from it and override the events they act on. The owner gives it a
// rectangle of a parent window and moves it with the parent's layout.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"
#include "platform/web/WebView.h"

// The new-window flags a page's request carries.
inline constexpr std::uint32_t NWMF_USERINITED = 0x2;  // the user's click or key started it
inline constexpr std::uint32_t NWMF_FIRST = 0x4;       // the first window that action asked for
// Command-state commands.
inline constexpr long CSC_NAVIGATEFORWARD = 1;
inline constexpr long CSC_NAVIGATEBACK = 2;

class CWebBrowser2 : protected platform::WebViewSink {
 public:
  CWebBrowser2();
  ~CWebBrowser2() override;
  CWebBrowser2(const CWebBrowser2&) = delete;
  CWebBrowser2& operator=(const CWebBrowser2&) = delete;

  // Creates the child window in `rect` of `parent` and shows `firstAddress`
  // (an address with a ":", such as "about:blank"). Null on failure.
  HWND Create(HWND parent, const RECT& rect, const std::u16string& firstAddress,
              DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, DWORD exStyle = 0,
              UINT_PTR id = 0);
  // The browser interface of the hosted control: null before Create.
  platform::WebView* Browser() const { return browser_.get(); }
  void Navigate(const std::u16string& address);
  std::u16string LocationURL() const;
  // A page that moved the view into a new rectangle of its parent.
  void MoveTo(const RECT& rect);
  // Accepted for the callers' sake: the engine never takes drops and never
  // shows script error dialogs.
  void put_RegisterAsDropTarget(bool) {}
  void put_Silent(bool) {}

  HWND m_hWnd = nullptr;

  // The schemes whose navigations the view hears about instead of loading.
  virtual std::vector<std::string> InterceptedSchemes() const { return {}; }
  // Event handlers; each returns true to cancel where the event can be cancelled.
  virtual bool OnBeforeNavigate2(const std::u16string& /*url*/, std::uint32_t /*flags*/,
                                 const std::u16string& /*targetFrame*/) {
    return false;
  }
  virtual bool OnNewWindow3(const std::u16string& /*url*/, std::uint32_t flags) { return !NewWindowAllowed(flags); }
  virtual void OnNavigateComplete2(const std::u16string& /*url*/) {}
  virtual void OnDocumentLoaded(const std::u16string& /*url*/) {}
  virtual void OnNavigateError(const std::u16string& /*url*/, const std::string& /*reason*/) {}
  virtual void OnCommandStateChange(long /*command*/, bool /*enable*/) {}
  virtual void OnTitleChange(const std::u16string& /*title*/) {}

  // A page's new window is opened only when the user's action asked for it,
  // and only the first one that action asked for.
  static bool NewWindowAllowed(std::uint32_t flags) { return (flags & NWMF_USERINITED) && (flags & NWMF_FIRST); }
  // Opens an http or https address in the desktop's browser; anything else
  // a page names is refused. True when the browser was started.
  static bool OpenInDesktopBrowser(const std::string& address);

 protected:
  // Where an allowed new window or the placeholder's link goes: the
  // desktop's browser.
  virtual bool OpenInBrowser(const std::string& address) { return OpenInDesktopBrowser(address); }
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // platform::WebViewSink
  void OnIntercepted(const std::string& address, std::uint32_t flags) override;
  void OnNavigateComplete(const std::string& address) override;
  void OnDocumentComplete(const std::string& address) override;
  void OnLoadFailed(const std::string& address, const std::string& reason) override;
  void OnCommandState(bool canGoBack, bool canGoForward) override;
  void OnNewWindow(const std::string& address, std::uint32_t flags) override;
  void OnTitle(const std::string& title) override;
  void OnOpenInBrowser(const std::string& address) override;

 private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  std::unique_ptr<platform::WebView> browser_;
  bool canGoBack_ = false;
  bool canGoForward_ = false;
};
