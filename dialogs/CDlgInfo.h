#pragma once
// Three small dialogs: the box that sends a guest to the registration page,
// the classroom's share link with its copy button and the site's share
// page, and the about box with the program's version.
#include <functional>
#include <memory>
#include <string>

#include "app/skin/SkinDialog.h"

inline constexpr int kShareLinkEdit = 333;

class CDlgGuestMessageBox : public CSkinDialog {
 public:
  // Opens the registration page; OpenUrl by default (tests count the calls).
  std::function<int(const std::u16string& address)> open;
  CDlgGuestMessageBox();

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  BOOL OnInitDialog() override;
};

class CDownloadCoursewareBrowser;

class CDlgShareCourse : public CSkinDialog {
 public:
  // The link shown; the classroom's kept share link by default.
  explicit CDlgShareCourse(std::u16string link);
  ~CDlgShareCourse() override;
  // The site's share page while the dialog is up; null when none could be made.
  CDownloadCoursewareBrowser* Page() const { return m_page.get(); }
  // The balloon the copy button showed last (null when none is up).
  HWND CopyTip() const { return IsWindow(m_copyTip) ? m_copyTip : nullptr; }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  void ShowSharePage();
  void OnCopy();
  std::u16string m_link;
  HWND m_copyTip = nullptr;
  std::unique_ptr<CDownloadCoursewareBrowser> m_page;
};

class CDlgAbout : public CSkinDialog {
 public:
  std::function<int(const std::u16string& address)> open;
  CDlgAbout();

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  BOOL OnInitDialog() override;
};

// The classroom's guest notice, share dialog and about box.
void RegisterInfoDialogs();
