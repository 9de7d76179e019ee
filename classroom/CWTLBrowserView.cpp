#include "classroom/CWTLBrowserView.h"

#include "platform/web/WebRecord.h"

bool CWTLBrowserView::OnBeforeNavigate2(const std::u16string& url, std::uint32_t flags, const std::u16string&) {
  // only a followed link is the user's choice of page; the engine let every
  // other navigation load
  if (!(flags & platform::kWebLinkClick)) return false;
  owner_.OnSharedViewLink(url);
  return true;  // shown when the service relays it, or not at all
}

bool CWTLBrowserView::OnNewWindow3(const std::u16string& url, std::uint32_t flags) {
  if (NewWindowAllowed(flags)) owner_.OnSharedViewLink(url);
  return true;  // never a window of its own
}

void CWTLBrowserView::OnCommandStateChange(long command, bool enable) {
  if (command == CSC_NAVIGATEBACK)
    canGoBack_ = enable;
  else if (command == CSC_NAVIGATEFORWARD)
    canGoForward_ = enable;
  else
    return;
  owner_.OnSharedViewCommandState(command, enable);
}
