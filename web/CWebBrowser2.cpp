/*
 * Hosts a platform web view in a child window and turns its sink callbacks into the virtual
 * handlers of CWebBrowser2. Create registers the window class, stores the object in GWLP_USERDATA
 * and then points the window procedure at Proc, which finds the object again and calls the virtual
 * WindowProc. Each sink callback converts UTF-8 to UTF-16 before it calls its handler. Back and
 * forward states are reported only when they change. A new window is never made in the engine: it
 * is either blocked or opened in the desktop's browser.
 */
#include "web/CWebBrowser2.h"

#include <algorithm>
#include <cctype>

#include "app/Logging.h"
#include "app/ShellHelpers.h"
#include "platform/Text.h"
#include "web/WebLog.h"

namespace {

constexpr char16_t kClass[] = u"LumoraBrowserView";

void RegisterOnce() {
  WNDCLASSEXW wc{};
  // This procedure only covers the messages of CreateWindowExW; Create then replaces it with Proc.
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProcW(h, m, w, l); };
  wc.lpszClassName = kClass;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  platform::RegisterClassOnce(wc);
}

std::u16string Wide(const std::string& s) { return platform::utf8_to_utf16(s); }

}  // namespace

CWebBrowser2::CWebBrowser2() = default;

CWebBrowser2::~CWebBrowser2() {
  // The web view is released before its host window is destroyed.
  browser_.reset();
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

HWND CWebBrowser2::Create(HWND parent, const RECT& rect, const std::u16string& firstAddress, DWORD style, DWORD exStyle,
                          UINT_PTR id) {
  // A second Create returns null and leaves the first window in place.
  if (m_hWnd) return nullptr;
  RegisterOnce();
  HWND hwnd = CreateWindowExW(exStyle, kClass, firstAddress.c_str(), style, rect.left, rect.top, rect.right - rect.left,
                              rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(id), nullptr, nullptr);
  if (!hwnd) return nullptr;
  m_hWnd = hwnd;
  // The object is stored before the procedure is switched, so Proc finds it from the first message
  // it sees.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWebBrowser2::Proc));
  browser_ = platform::CreateWebView(hwnd, InterceptedSchemes(), this);
  // the control shows its first address only when it names a page
  if (firstAddress.find(u':') != std::u16string::npos) browser_->Navigate(platform::utf16_to_utf8(firstAddress));
  return hwnd;
}

void CWebBrowser2::Navigate(const std::u16string& address) {
  if (browser_) browser_->Navigate(platform::utf16_to_utf8(address));
}

std::u16string CWebBrowser2::LocationURL() const { return browser_ ? Wide(browser_->LocationUrl()) : u""; }

void CWebBrowser2::MoveTo(const RECT& rect) {
  if (m_hWnd) MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

bool CWebBrowser2::OpenInDesktopBrowser(const std::string& address) {
  std::string scheme = address.substr(0, address.find(':'));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (address.find(':') == std::string::npos || (scheme != "http" && scheme != "https")) {
    LOG4CPLUS_INFO(WebLog(), "a page asked to open a non-web address in the browser; refused");
    return false;
  }
  // Results of 32 or less count as failure.
  return OpenUrl(Wide(address)) > 32;
}

void CWebBrowser2::OnIntercepted(const std::string& address, std::uint32_t flags) {
  // the engine has cancelled the navigation already; the handler decides
  // what it means
  OnBeforeNavigate2(Wide(address), flags, (flags & platform::kWebMainFrame) ? u"" : u"_subframe");
}

void CWebBrowser2::OnNavigateComplete(const std::string& address) { OnNavigateComplete2(Wide(address)); }

void CWebBrowser2::OnDocumentComplete(const std::string& address) { OnDocumentLoaded(Wide(address)); }

void CWebBrowser2::OnLoadFailed(const std::string& address, const std::string& reason) {
  LOG4CPLUS_INFO(WebLog(), "a web page did not load: " << reason);
  OnNavigateError(Wide(address), reason);
}

void CWebBrowser2::OnCommandState(bool canGoBack, bool canGoForward) {
  // The cached flags start false, so the first true value is reported and repeated states are not.
  if (canGoBack != canGoBack_) {
    canGoBack_ = canGoBack;
    OnCommandStateChange(CSC_NAVIGATEBACK, canGoBack);
  }
  if (canGoForward != canGoForward_) {
    canGoForward_ = canGoForward;
    OnCommandStateChange(CSC_NAVIGATEFORWARD, canGoForward);
  }
}

void CWebBrowser2::OnNewWindow(const std::string& address, std::uint32_t flags) {
  std::uint32_t nwmf = 0;
  // For example, a user gesture without kWebFirst gives 0x2, which the default OnNewWindow3 blocks
  // because NWMF_FIRST is missing.
  if (flags & platform::kWebUserGesture) nwmf |= NWMF_USERINITED;
  if (flags & platform::kWebFirst) nwmf |= NWMF_FIRST;
  if (OnNewWindow3(Wide(address), nwmf)) {
    LOG4CPLUS_INFO(WebLog(), "a page's new window was blocked");
    return;
  }
  // the engine makes no windows of its own: the desktop's browser shows it
  OpenInBrowser(address);
}

void CWebBrowser2::OnTitle(const std::string& title) { OnTitleChange(Wide(title)); }

void CWebBrowser2::OnOpenInBrowser(const std::string& address) { OpenInBrowser(address); }

LRESULT CWebBrowser2::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
    case WM_SHOWWINDOW:
    case WM_WINDOWPOSCHANGED:
      // The web view is told each time its host is resized, shown or moved.
      if (browser_) browser_->HostChanged();
      break;
    case WM_RBUTTONDOWN:
      return 0;  // no context menu
    case WM_ERASEBKGND:
      // A nonzero result marks the background as erased, and WM_PAINT fills it.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(m_hWnd, &ps);
      RECT r{};
      GetClientRect(m_hWnd, &r);
      // White is painted under the page, so the window shows white where the control has not
      // drawn.
      HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
      FillRect(dc, &r, white);
      DeleteObject(white);
      EndPaint(m_hWnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      // The web view is released while its host window still exists.
      browser_.reset();
      break;
    default:
      break;
  }
  return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWebBrowser2::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CWebBrowser2*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // A window with no object stored gets only the default handling.
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  const LRESULT r = self->WindowProc(message, wParam, lParam);
  // m_hWnd is cleared after the last message, so the destructor does not destroy the window a
  // second time.
  if (message == WM_NCDESTROY) self->m_hWnd = nullptr;
  return r;
}
