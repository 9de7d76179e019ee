#pragma once
// A web page area of a dialog or the classroom window: the courseware
// download page, the share page. Navigations and downloads are the engine's
// own business; only new windows are checked, and the back and forward
// commands are followed for the owner's buttons.
#include "web/CWebBrowser2.h"

class CDownloadCoursewareBrowser : public CWebBrowser2 {
 public:
  bool CanGoBack() const { return canGoBack_; }
  bool CanGoForward() const { return canGoForward_; }

  void OnCommandStateChange(long command, bool enable) override {
    if (command == CSC_NAVIGATEBACK)
      canGoBack_ = enable;
    else if (command == CSC_NAVIGATEFORWARD)
      canGoForward_ = enable;
  }

 private:
  bool canGoBack_ = false;
  bool canGoForward_ = false;
};
