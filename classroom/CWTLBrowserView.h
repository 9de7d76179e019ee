#pragma once
// The classroom's shared web page, on the web tab. Every participant's view
// shows what the holder of the whiteboard shares: the links a user follows
// here never load by themselves. The holder's (with control of the board)
// become the shared address, which every view, the holder's too, loads when
// the service relays it; anybody else's go nowhere. Back and forward follow
// the view's own history for the address bar's buttons.
#include "web/CWebBrowser2.h"

class CWTLBrowserView : public CWebBrowser2 {
 public:
  // What the view asks of its classroom window.
  class Owner {
   public:
    virtual ~Owner() = default;
    // A link followed, or a new window asked for by the user's action.
    virtual void OnSharedViewLink(const std::u16string& address) = 0;
    // command: CSC_NAVIGATEBACK or CSC_NAVIGATEFORWARD
    virtual void OnSharedViewCommandState(long command, bool enable) = 0;
  };

  explicit CWTLBrowserView(Owner& owner) : owner_(owner) {}

  bool CanGoBack() const { return canGoBack_; }
  bool CanGoForward() const { return canGoForward_; }

  // Followed web links of the main frame only: the view's own navigations,
  // its frames and a page's scripts load as usual.
  std::vector<std::string> InterceptedSchemes() const override { return {"@http", "@https"}; }
  bool OnBeforeNavigate2(const std::u16string& url, std::uint32_t flags, const std::u16string& targetFrame) override;
  bool OnNewWindow3(const std::u16string& url, std::uint32_t flags) override;
  void OnCommandStateChange(long command, bool enable) override;

 private:
  Owner& owner_;
  bool canGoBack_ = false;
  bool canGoForward_ = false;
};
