#pragma once
// The classroom window's two web views on the web tab: the courseware
// download page of the course and the shared web page that follows the
// whiteboard's holder, with the address bar and its buttons.
//
// Threads: the user-interface thread only. Ownership: both views are owned
// here, made at the window's set-up and destroyed at its tear-down.
#include <memory>
#include <string>

#include "classroom/CClassroomPanel.h"
#include "classroom/RoomEventViews.h"
#include "classroom/CWTLBrowserView.h"

class CDownloadCoursewareBrowser;

class CWebPanel : public CClassroomPanel, public CWTLBrowserView::Owner, public IShareBrowseView {
 public:
  explicit CWebPanel(CDlgClassRoom& window);
  ~CWebPanel() override;

  // Made when the web tab is first shown: the web engine's processes would
  // otherwise compete with the classroom's entry for pages nobody sees yet.
  void CreateWebViews();
  void ReleaseWebViews();
  // The courseware page and the shared web page (null until the web tab is
  // first shown, after tear-down, or when their windows could not be made).
  CWTLBrowserView* ShareBrowser() const { return shareBrowser_.get(); }
  CDownloadCoursewareBrowser* CoursewareBrowser() const { return coursewareBrowser_.get(); }
  // Shows or hides both views with the web tab's place.
  void ShowWebViews(bool show);
  // Keeps both views on their places of the web tab (after a resize).
  void PlaceWebViews();
  // The shared address the service relayed: shown in the address bar and
  // loaded, when it is a web page.
  void NavigateShareBrowse(const std::u16string& address) override;
  // The address bar's back, forward, stop and refresh (0 to 3).
  void OnShareBrowserCommand(int command);
  // The go button: the typed address shared, when it is a web page.
  void ShareTypedAddress();
  // Enter in the address bar: the typed address shared as it stands.
  void ShareAddressOnEnter();
  // CWTLBrowserView::Owner
  void OnSharedViewLink(const std::u16string& address) override;
  void OnSharedViewCommandState(long command, bool enable) override;

 private:
  std::shared_ptr<CWTLBrowserView> shareBrowser_;
  std::shared_ptr<CDownloadCoursewareBrowser> coursewareBrowser_;
  bool viewsMade_ = false;
};
