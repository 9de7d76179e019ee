/*
 * Implements three small dialogs and installs their openers in the classroom's dialog table. The
 * guest box and the about box open addresses through their `open` member, which defaults to
 * OpenWithShell, and they log any result of 32 or less. The share dialog puts a read-only link
 * edit beside a browser page hosted in a skin plugin window. Its copy button checks what the
 * clipboard really holds before saying whether the copy worked. RegisterInfoDialogs must run
 * before the classroom asks for any of them; the share and about entries raise an instance that is
 * already open instead of opening a second one.
 */
#include "dialogs/CDlgInfo.h"

#include <algorithm>
#include <cstdio>

#include "app/CSoftConfig.h"
#include "app/MessageBox.h"
#include "app/Logging.h"
#include "app/ProgramInfo.h"
#include "app/ShellHelpers.h"
#include "classroom/ClassDialogs.h"
#include "dialogs/CTips.h"
#include "dialogs/DialogsLog.h"
#include "platform/Text.h"
#include "platform/gui/Clipboard.h"
#include "platform/widgets/Edit.h"
#include "uiengine/duDefs.h"
#include "uiengine/controls/duHwndObj.h"
#include "uiengine/duPlugin.h"
#include "web/CDownloadCoursewareBrowser.h"

namespace dialogs_text {
constexpr const char16_t* kGuestNotice = u"您现在是游客身份，此功能需要注册帐号后才能使用。";
}

namespace {

// Fits OpenUrl to the one-argument `open` member so that callers, and tests, only deal with the
// address.
int OpenWithShell(const std::u16string& address) { return OpenUrl(address, 0); }

}  // namespace

// ---- guest box

CDlgGuestMessageBox::CDlgGuestMessageBox()
    : CSkinDialog(u"DlgGuestMessageBox", WithoutSkin::kEnd), open(&OpenWithShell) {}

BOOL CDlgGuestMessageBox::OnInitDialog() {
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  SetWindowTextW(m_hWnd, LoadResString(kIdsProductTitle).c_str());
  SetPluginText(u"dlgguest_text", dialogs_text::kGuestNotice);
  // like every message of the program, in the log too
  LOG4CPLUS_INFO(DialogsLog(), "message box: " << platform::utf16_to_utf8(LoadResString(kIdsProductTitle) + u": " +
                                                                          dialogs_text::kGuestNotice));
  return FALSE;
}

bool CDlgGuestMessageBox::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (message) {
    case WM_COMMAND:
      // Every WM_COMMAND is reported handled, but only IDCANCEL closes the box, with result 0.
      if (LOWORD(wParam) == IDCANCEL) EndDialog(0);
      return true;
    case WM_SKIN_NOTIFY: {
      const std::u16string name = NotifySender(wParam);
      const int code = NotifyCode(lParam);
      // The close button acts on code 1, while OK acts on a left mouse-down. Pressing OK opens the
      // page and leaves the box open.
      if (name == u"dlg_button_close" && code == 1) {
        EndDialog(0);
      } else if (name == u"dlg_button_ok" && code == DU_EVENT_MOUSELDOWN) {
        const int r = open(g_SoftConfig.register_page);
        // A result of 32 or less is only logged; the user is told nothing and the box stays up.
        if (r <= 32)
          LOG4CPLUS_WARN(DialogsLog(), "the registration page did not open ("
                                           << r << "): " << platform::utf16_to_utf8(g_SoftConfig.register_page));
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- share link

CDlgShareCourse::CDlgShareCourse(std::u16string link)
    : CSkinDialog(u"DlgShareCourse", WithoutSkin::kEnd), m_link(std::move(link)) {}

CDlgShareCourse::~CDlgShareCourse() = default;

void CDlgShareCourse::ShowSharePage() {
  auto* host = dynamic_cast<duHwndObj*>(Plugin(u"hwndobj_download_courseware"));
  RECT r{};
  // Without both the host plugin and its rectangle, no page is made, so m_page stays null and
  // Page() returns null.
  if (!host || !PluginRect(u"hwndobj_download_courseware", &r)) return;
  m_page = std::make_unique<CDownloadCoursewareBrowser>();
  // the page scrolls itself: the host window draws no scroll bars of its own
  if (!m_page->Create(m_hWnd, r, u"about:blank", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) {
    // no page: its place stays empty rather than showing a bare frame
    LOG4CPLUS_WARN(DialogsLog(), "the share page could not be shown");
    m_page.reset();
    host->visible(FALSE);
    return;
  }
  // The page is set up before Navigate, and it is attached to the host only once it exists.
  m_page->put_RegisterAsDropTarget(false);
  m_page->put_Silent(true);
  m_page->Navigate(g_SoftConfig.current_share_url);
  host->Attach(m_page->m_hWnd);
}

// Frees the browser while the dialog window still exists; the destructor is defaulted and finds
// m_page already empty.
void CDlgShareCourse::OnDestroy() { m_page.reset(); }

bool CDlgShareCourse::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (message) {
    case WM_COMMAND:
      // Any change to the link edit repaints it at once.
      if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == kShareLinkEdit) {
        if (HWND edit = EditWindow(kShareLinkEdit)) InvalidateRect(edit, nullptr, TRUE);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(0);
      }
      return true;
    case WM_SKIN_NOTIFY: {
      const std::u16string name = NotifySender(wParam);
      // Notifications with any code other than 1 are swallowed without action.
      if (NotifyCode(lParam) != 1) return true;
      if (name == u"button_close") {
        EndDialog(0);
      } else if (name == u"button_copy") {
        OnCopy();
      }
      return true;
    }
    default:
      return false;
  }
}

// Copies the link's selected text, and says whether the clipboard now has it:
// a copy that says nothing leaves the user pasting to find out.
void CDlgShareCourse::OnCopy() {
  HWND edit = EditWindow(kShareLinkEdit);
  if (!edit) return;
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  SendMessageW(edit, WM_COPY, 0, 0);
  const int length = GetWindowTextLengthW(edit);
  // One extra unit leaves room for the terminator. A negative length is clamped to 0, and the
  // string is cut to the count GetWindowTextW actually copied.
  std::u16string text(static_cast<size_t>(length > 0 ? length : 0) + 1, u'\0');
  text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(edit, text.data(), length + 1))));
  std::u16string copied;
  // EM_GETSEL gives UTF-16 positions, the same indices the u16string uses. For example, with a
  // 10-character link and a selection of 0 to 10, the whole link is compared with the clipboard. A
  // selection from 4 to 4 counts as nothing selected.
  const bool selected = end > start && end <= text.size();
  const bool done =
      selected && platform::GetClipboardText(m_hWnd, &copied) && copied == text.substr(start, end - start);
  if (!done)
    LOG4CPLUS_WARN(DialogsLog(), "the share link was not copied: " << (selected ? "the clipboard did not take it"
                                                                                : "nothing of it is selected"));
  // Only one balloon is up at a time; m_copyTip always points to the newest one.
  if (m_copyTip && IsWindow(m_copyTip)) DestroyWindow(m_copyTip);
  m_copyTip = ShowToolTip(m_hWnd,
                          done       ? u"链接已复制，可以粘贴给要进入本教室的人"
                          : selected ? u"链接未能复制到剪贴板，请选中链接后按Ctrl+C复制"
                                     : u"请先选中要复制的链接",
                          Plugin(u"button_copy"));
}

BOOL CDlgShareCourse::OnInitDialog() {
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  ShowSharePage();
  // An empty link still opens the dialog; the gap is only logged.
  if (m_link.empty()) LOG4CPLUS_WARN(DialogsLog(), "the classroom has no share link: no room server address is known");
  HWND edit = EditWindow(kShareLinkEdit);
  // Without a native edit, the link goes into the skin plugin's text, with no selection and no
  // focus.
  if (!edit) {
    SetPluginText(u"edit_course_url", m_link);
    return FALSE;
  }
  // Read-only stops the user from editing the link while still allowing selection and copying.
  SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
  SetWindowTextW(edit, m_link.c_str());
  // the link starts selected, as an edit given the first focus is, so the
  // copy button copies it at once
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  return FALSE;
}

// ---- about

CDlgAbout::CDlgAbout() : CSkinDialog(u"DlgAbout", WithoutSkin::kEnd), open(&OpenWithShell) {}

BOOL CDlgAbout::OnInitDialog() {
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  SetPluginText(u"dlgabout_static_build", GetProductVersion());
  return FALSE;
}

bool CDlgAbout::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (message) {
    case WM_COMMAND:
      // OK and Cancel both end with 1, unlike the guest box, which ends with 0.
      if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) EndDialog(1);
      return true;
    case WM_SKIN_NOTIFY: {
      const std::u16string name = NotifySender(wParam);
      const int code = NotifyCode(lParam);
      if ((name == u"dlgabout_button_ok" || name == u"dlg_button_close") && code == 1) {
        EndDialog(1);
      } else if (name == u"dlgabout_button_mirelurl" && code == DU_EVENT_MOUSELDOWN) {
        // The address is the button's own displayed text, so changing that text in the skin
        // changes where the button goes.
        const std::u16string address = PluginText(u"dlgabout_button_mirelurl");
        const int r = open(address);
        if (r <= 32)
          LOG4CPLUS_WARN(DialogsLog(), "the site did not open (" << r << "): " << platform::utf16_to_utf8(address));
      }
      return true;
    }
    default:
      return false;
  }
}

// Each entry is called with the window that asked for it, and that window becomes the owner of the
// new dialog.
void RegisterInfoDialogs() {
  // Each goes with the window it was opened over; the share link and the
  // about box are one at a time: asked for again, the open one comes up.
  GetClassDialogs().guestNotice = [](HWND owner) {
    OpenDialog(std::make_unique<CDlgGuestMessageBox>(), BoxFor(owner));
  };
  GetClassDialogs().share = [](HWND owner, const std::u16string& link) {
    // While a share dialog is open, a request with a different link only raises the open dialog,
    // which keeps its old link.
    if (auto* open = OpenDialogOf<CDlgShareCourse>()) return RaiseDialog(*open);
    OpenDialog(std::make_unique<CDlgShareCourse>(link), BoxFor(owner));
  };
  GetClassDialogs().about = [](HWND owner) {
    if (auto* open = OpenDialogOf<CDlgAbout>()) return RaiseDialog(*open);
    OpenDialog(std::make_unique<CDlgAbout>(), BoxFor(owner));
  };
}
