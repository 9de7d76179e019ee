// The classroom window's two web views: the courseware download page of the
// course and the shared web page that follows the whiteboard's holder. Both
// sit on the web tab: the address bar on top, the shared page under it and
// the courseware page at the bottom.
#include "classroom/CWebPanel.h"

#include <string>

#include "app/CSoftConfig.h"
#include "app/Logging.h"
#include "classroom/CRoomSession.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/ClassStatus.h"
#include "classroom/ClassroomLog.h"
#include "classroom/ClassroomText.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "platform/Text.h"
#include "uiengine/duPlugin.h"
#include "web/CDownloadCoursewareBrowser.h"

namespace {

constexpr char16_t kAddressControl[] = u"dlgclassroom_button_connivebrowse_url";
constexpr char16_t kSharePlace[] = u"dlgclassroom_layout_connivebrowserect";
constexpr char16_t kCoursewarePlace[] = u"dlgclassroom_layout_download_courseware";
constexpr char16_t kCoursewareCaption[] = u"dlgclassroom_static_courseware_title";
// Room between the address bar, the shared page and the courseware page.
constexpr int kWebGap = 4;

// The class's shared page goes to `address`.
void ShareAddress(IRoomRequests& requests, const std::u16string& address) {
  lum::room_server::ShareBrowseReq share;
  share.url = platform::utf16_to_utf8(address);
  requests.SendShareBrowseReq(share);
}

}  // namespace

CWebPanel::CWebPanel(CDlgClassRoom& window) : CClassroomPanel(window) {}

CWebPanel::~CWebPanel() = default;

void CWebPanel::CreateWebViews() {
  ReleaseWebViews();
  viewsMade_ = true;
  // no scroll bars of the host window: the engine scrolls the page itself,
  // and the window's own bars would sit empty beside the page's
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  const RECT none{0, 0, 0, 0};

  coursewareBrowser_ = std::make_shared<CDownloadCoursewareBrowser>();
  if (coursewareBrowser_->Create(Hwnd(), none, u"about:blank", style)) {
    coursewareBrowser_->put_RegisterAsDropTarget(false);
    coursewareBrowser_->put_Silent(true);
    g_SoftConfig.SetCourseUrl(Room().course_id, Room().period_id);
    // the address carries the user's web ticket: it is never logged
    coursewareBrowser_->Navigate(g_SoftConfig.BuildTicketUrl(Visit().User(), g_SoftConfig.current_course_url));
  } else {
    LOG4CPLUS_WARN(ClassroomLog(), "the courseware view could not be made");
    coursewareBrowser_.reset();
  }

  shareBrowser_ = std::make_shared<CWTLBrowserView>(*this);
  if (shareBrowser_->Create(Hwnd(), none, u"about:blank", style)) {
    shareBrowser_->put_RegisterAsDropTarget(false);
    shareBrowser_->put_Silent(true);
    // back and forward come alive with the view's own history
    SetPluginDisabled(u"dlgclassroom_button_connivebrowse_previous", true);
    SetPluginDisabled(u"dlgclassroom_button_connivebrowse_next", true);
  } else {
    LOG4CPLUS_WARN(ClassroomLog(), "the shared web view could not be made");
    shareBrowser_.reset();
  }
  const std::u16string shared = platform::utf8_to_utf16(Room().sharebrowse_url);
  if (IsWebAddress(shared))
    NavigateShareBrowse(shared);
  else if (!shared.empty())
    SetPluginText(kAddressControl, shared);
  PlaceWebViews();
}

void CWebPanel::ReleaseWebViews() {
  for (CWebBrowser2* view :
       {static_cast<CWebBrowser2*>(shareBrowser_.get()), static_cast<CWebBrowser2*>(coursewareBrowser_.get())})
    if (view && view->m_hWnd && IsWindow(view->m_hWnd)) DestroyWindow(view->m_hWnd);
  shareBrowser_.reset();
  coursewareBrowser_.reset();
  viewsMade_ = false;
}

void CWebPanel::PlaceWebViews() {
  RECT course{};
  const bool hasCourse = coursewareBrowser_ && coursewareBrowser_->m_hWnd && PluginRect(kCoursewarePlace, &course) &&
                         course.bottom > course.top;
  if (hasCourse) coursewareBrowser_->MoveTo(course);
  RECT share{};
  if (!shareBrowser_ || !shareBrowser_->m_hWnd || !PluginRect(kSharePlace, &share)) return;
  // the shared page fills its place under the address bar and above the
  // courseware page with its caption
  RECT bar{};
  if (PluginRect(kAddressControl, &bar) && bar.bottom > share.top && bar.bottom < share.bottom)
    share.top = bar.bottom + kWebGap;
  if (hasCourse) {
    RECT caption{};
    const int below = PluginRect(kCoursewareCaption, &caption) && caption.top < course.top ? caption.top : course.top;
    if (below > share.top && below <= share.bottom) share.bottom = below - kWebGap;
  }
  if (share.bottom < share.top) share.bottom = share.top;
  shareBrowser_->MoveTo(share);
}

void CWebPanel::NavigateShareBrowse(const std::u16string& address) {
  // Only web pages are shown from a shared address: anything else would
  // have every participant's view open a local file or start a program.
  if (!IsWebAddress(address)) {
    LOG4CPLUS_WARN(ClassroomLog(), "a shared address that is no web page is not followed: "
                                       << platform::utf16_to_utf8(address.substr(0, 64)));
    return;
  }
  if (shareBrowser_ && shareBrowser_->LocationURL() == address) return;
  SetPluginText(kAddressControl, address);
  RedrawPlugin(kAddressControl);
  if (!shareBrowser_) return;
  LOG4CPLUS_INFO(ClassroomLog(), "shared web page: " << platform::utf16_to_utf8(address));
  shareBrowser_->Navigate(address);
}

void CWebPanel::ShareTypedAddress() {
  const std::u16string address = PluginText(u"dlgclassroom_button_connivebrowse_url");
  // only web pages are shared: the others follow the address at once
  if (!IsSharableWebAddress(address)) {
    ShowMessage(u"只能共享以 http:// 或 https:// 开头的网页地址。");
    return;
  }
  ShareAddress(Requests(), address);
}

void CWebPanel::ShareAddressOnEnter() { ShareAddress(Requests(), PluginText(kAddressControl)); }

void CWebPanel::ShowWebViews(bool show) {
  if (show && !viewsMade_) CreateWebViews();
  for (CWebBrowser2* view :
       {static_cast<CWebBrowser2*>(shareBrowser_.get()), static_cast<CWebBrowser2*>(coursewareBrowser_.get())})
    if (view && view->m_hWnd) ShowWindow(view->m_hWnd, show ? SW_SHOW : SW_HIDE);
  if (show) PlaceWebViews();
}

void CWebPanel::OnShareBrowserCommand(int command) {
  if (!shareBrowser_ || !shareBrowser_->Browser()) return;
  platform::WebView& view = *shareBrowser_->Browser();
  switch (command) {
    case 0:
      view.GoBack();
      break;
    case 1:
      view.GoForward();
      break;
    case 2:
      view.Stop();
      break;
    case 3:
      view.Refresh();
      break;
    default:
      break;
  }
}

void CWebPanel::OnSharedViewLink(const std::u16string& address) {
  if (!Plugin(kAddressControl)) return;
  // Only the holder with control of the board leads the class to a page;
  // anybody else's link goes nowhere, so the views stay together.
  if (Room().white_board_ower_id != Visit().UserId() || Room().white_board_optype != kBoardFullControl) {
    LOG4CPLUS_INFO(ClassroomLog(), "a link in the shared web view is not followed: the whiteboard is not this user's");
    return;
  }
  if (!IsSharableWebAddress(address)) {
    LOG4CPLUS_INFO(ClassroomLog(), "a link in the shared web view that is no web page is not shared");
    return;
  }
  SetPluginText(kAddressControl, address);
  RedrawPlugin(kAddressControl);
  ShareAddress(Requests(), address);
}

void CWebPanel::OnSharedViewCommandState(long command, bool enable) {
  const char16_t* button = command == CSC_NAVIGATEBACK      ? u"dlgclassroom_button_connivebrowse_previous"
                           : command == CSC_NAVIGATEFORWARD ? u"dlgclassroom_button_connivebrowse_next"
                                                            : nullptr;
  if (!button) return;
  SetPluginDisabled(button, !enable);
}
