#include "web/CBrowserView.h"

#include <algorithm>

#include "app/CSoftConfig.h"
#include "app/Logging.h"
#include "app/StartParam.h"
#include "platform/Text.h"
#include "web/WebLog.h"

namespace {

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  // The size check comes first so std::equal never reads past the end of the text.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char16_t a, char16_t b) {
           auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
           return lower(a) == lower(b);
         });
}

}  // namespace

bool DecodeGuestLink(std::u16string_view url, StartParamFields& fields) {
  constexpr size_t kSchemeLength = std::char_traits<char16_t>::length(kGuestLinkScheme);
  if (!StartsWithNoCase(url, kGuestLinkScheme)) return false;
  std::u16string_view rest = url.substr(kSchemeLength);
  // the link closes with "/", as start links do
  if (!rest.empty() && rest.back() == u'/') rest.remove_suffix(1);
  std::string text = platform::utf16_to_utf8(rest);
  // ParseGuestStartParam reads the same text that is handed to DecryptStartParam here; a negative
  // result stops before parsing.
  const int plain = DecryptStartParam(text, g_SoftConfig.start_param_key);
  if (plain < 0) {
    LOG4CPLUS_WARN(WebLog(), "a guest link on the lobby page is not an enciphered start parameter ("
                                 << (plain == -2 ? "the key is not 16 bytes" : "not Base64 of whole blocks")
                                 << "); nothing entered");
    return false;
  }
  // Read into a local so a failed parse leaves the caller's fields untouched.
  StartParamFields read;
  if (!ParseGuestStartParam(text, read)) {
    LOG4CPLUS_WARN(WebLog(), "a guest link on the lobby page names no classroom; nothing entered");
    return false;
  }
  fields = std::move(read);
  return true;
}

bool CBrowserView::OnBeforeNavigate2(const std::u16string& url, std::uint32_t, const std::u16string& targetFrame) {
  if (!StartsWithNoCase(url, kGuestLinkScheme)) return false;
  // a frame inside the lobby (an advertisement, another site) cannot enter a
  // classroom for the user
  if (!targetFrame.empty()) {
    LOG4CPLUS_WARN(WebLog(), "a guest link from a frame inside the lobby page was ignored");
    // Still true, so the link counts as handled even though nothing is entered.
    return true;
  }
  StartParamFields fields;
  if (!DecodeGuestLink(url, fields)) return true;
  LOG4CPLUS_INFO(WebLog(), "guest link from the lobby: classroom " << fields.classroomId);
  if (onGuestLink) onGuestLink(fields);
  return true;
}

LRESULT CBrowserView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) return 0;
  return CWebBrowser2::WindowProc(message, wParam, lParam);
}

void CBrowserView::OnNavigateComplete2(const std::u16string& url) {
  navigated_ = true;
  // navigated_ is set even for "about:blank", but only a real page shows the view.
  if (url == u"about:blank") return;
  // the address may carry the user's id: only that a page came is logged
  LOG4CPLUS_INFO(WebLog(), "the lobby page is shown");
  // SW_SHOWNA shows the view without taking activation from the main window.
  if (m_hWnd && !IsWindowVisible(m_hWnd)) ShowWindow(m_hWnd, SW_SHOWNA);
}
