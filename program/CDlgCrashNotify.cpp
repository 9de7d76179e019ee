/*
 * Runs the notice shown after a crash. OnInitDialog starts a 100 ms animation timer and a repair
 * timer of kCrashNoticeRepairMs. When the repair timer fires, it stops both timers, changes the
 * message, hides the progress layout, shows the restart button and sets offered_. Skin clicks and
 * IDCANCEL lead to OnClose or OnRestartApp, and both free the animation and end the dialog with 0.
 */
#include "program/CDlgCrashNotify.h"

#include <utility>

#include "app/MessageBox.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/gfx/Gdi.h"
#include "platform/gui/Window.h"
#include "app/Logging.h"
#include "program/ProgramLog.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"

CDlgCrashNotify::CDlgCrashNotify(CrashNoticeArgs args) : CSkinDialog(u"DlgCrashNotify"), args_(std::move(args)) {}

CDlgCrashNotify::~CDlgCrashNotify() { FreeAnimation(); }

// This runs from close, from restart and again from the destructor, so it can run twice. Timers
// are killed only while a window handle still exists.
void CDlgCrashNotify::FreeAnimation() {
  if (m_hWnd) {
    KillTimer(m_hWnd, kCrashNoticeAnimationTimer);
    KillTimer(m_hWnd, kCrashNoticeRepairTimer);
  }
  animation_.Free();
}

BOOL CDlgCrashNotify::OnInitDialog() {
  SetWindowTextW(m_hWnd, LoadResString(kIdsProductTitle).c_str());
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  animation_.Load();
  SetTimer(m_hWnd, kCrashNoticeAnimationTimer, 100, nullptr);
  SetTimer(m_hWnd, kCrashNoticeRepairTimer, kCrashNoticeRepairMs, nullptr);
  SetPluginText(u"dlg_crash_notify_static_pass", u"正在为您修复问题，请稍等！");
  return TRUE;
}

void CDlgCrashNotify::OnTimer(UINT_PTR id) {
  if (id == kCrashNoticeAnimationTimer) {
    RECT r{};
    // The animation steps only when the skin gives a rectangle for the progress layout; otherwise
    // the tick draws nothing.
    if (PluginRect(u"dlg_crash_notify_layout_progress", &r)) animation_.Step(m_hWnd, r);
  } else if (id == kCrashNoticeRepairTimer) {
    // Both timers stop here, so the repair end fires only once, 3000 ms after start, and nothing
    // more is drawn into the layout that is about to be hidden.
    KillTimer(m_hWnd, kCrashNoticeAnimationTimer);
    KillTimer(m_hWnd, kCrashNoticeRepairTimer);
    SetPluginText(u"dlg_crash_notify_static_pass", u"修复完成，请重启程序！");
    if (duPlugin* progress = Plugin(u"dlg_crash_notify_layout_progress")) progress->visible(FALSE);
    if (duPlugin* restart = Plugin(u"dlg_crash_notify_button_restart_app")) restart->visible(TRUE);
    InvalidateRect(m_hWnd, nullptr, TRUE);
    offered_ = true;
    LOG4CPLUS_INFO(ProgramLog(), "the restart is offered");
  }
}

void CDlgCrashNotify::OnClose() {
  FreeAnimation();
  EndDialog(0);
}

void CDlgCrashNotify::OnRestartApp() {
  // The restart waits for the crashed process to be gone, so it becomes the
  // instance rather than handing its link to the dying one.
  std::string why;
  // A nonzero result is a failure and fills why. Either way the dialog ends with 0, so the outcome
  // shows only in the log.
  if (RestartAfterCrash(args_, platform::program_path(), kCrashNoticeRestartWaitMs, why) != 0)
    LOG4CPLUS_WARN(ProgramLog(), "the restart failed: " << why);
  else
    LOG4CPLUS_INFO(ProgramLog(),
                   "the program was started again" << (args_.link.empty() ? "" : " with the classroom link"));
  FreeAnimation();
  EndDialog(0);
}

void CDlgCrashNotify::OnSkinNotify(WPARAM wParam, LPARAM lParam) {
  // Only notification code 1 acts; the skin's other codes are ignored.
  if (NotifyCode(lParam) != 1) return;
  const std::u16string name = NotifySender(wParam);
  if (name == u"dlg_crash_notify_button_cancel" || name == u"dlg_crash_notify_button_close")
    OnClose();
  else if (name == u"dlg_crash_notify_button_restart_app")
    OnRestartApp();
}

bool CDlgCrashNotify::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (message) {
    case WM_TIMER:
      OnTimer(wParam);
      return true;
    case WM_SKIN_NOTIFY:
      OnSkinNotify(wParam, lParam);
      return true;
    case WM_COMMAND:
      // WM_COMMAND is reported as handled even when it is not IDCANCEL.
      if (LOWORD(wParam) == IDCANCEL) OnClose();
      return true;
    default:
      return false;
  }
}
