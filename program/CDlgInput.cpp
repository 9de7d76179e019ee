/*
 * Implements the one-line entry dialogs, the line choice dialog, and a helper that runs line
 * detection in a wait window of its own. CDlgInputText copies the typed text into text_ on Confirm
 * and ends with kIdInputOk, or ends with kIdInputCancel. CDlgInputPassword adds a label that names
 * the classroom. DlgIspChoose reflects CIspManage's current line in three exclusive check plugins.
 * On OK it applies the choice and, when Auto is ticked, waits for auto-detection before ending.
 */
#include "program/CDlgInput.h"

#include "app/CIspManage.h"
#include "app/RunLater.h"
#include "platform/Text.h"
#include "platform/widgets/Edit.h"
#include "program/CDlgWait.h"
#include "uiengine/duDefs.h"

BOOL CDlgInputText::OnInitDialog() {
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  if (HWND edit = EditWindow(editId_)) {
    if (password_) SendMessageW(edit, EM_SETPASSWORDCHAR, u'*', 0);
    SetFocus(edit);
  }
  // Returning FALSE keeps the focus that was just put on the edit box.
  return FALSE;
}

BOOL CDlgInputPassword::OnInitDialog() {
  const BOOL focus = CDlgInputText::OnInitDialog();
  // A classroom id of 0 leaves the skin's own label text in place.
  if (classroom_)
    SetPluginText(u"dlginputpassword_label",
                  u"教室 " + platform::utf8_to_utf16(std::to_string(classroom_)) + u" 需要密码才能进入：");
  return focus;
}

bool CDlgInputText::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == editId_) {
        InvalidateRect(EditWindow(editId_), nullptr, TRUE);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(kIdInputCancel);
      } else if (LOWORD(wParam) == IDOK) {
        Confirm();
      }
      return true;
    case WM_INPUT_CONFIRM:
      Confirm();
      return true;
    case WM_SKIN_NOTIFY: {
      // Notifications with any code other than 1 are swallowed without action.
      if (NotifyCode(lParam) != 1) return true;
      const std::u16string name = NotifySender(wParam);
      if (name == u"dlg_button_cancel" || name == u"dlg_button_close")
        EndDialog(kIdInputCancel);
      else if (name == u"dlg_button_ok")
        Confirm();
      return true;
    }
    default:
      return false;
  }
}

void CDlgInputText::Confirm() {
  if (HWND edit = EditWindow(editId_)) {
    InvalidateRect(edit, nullptr, TRUE);
    // GetWindowTextW fills at most 1024 units including the terminator, so text longer than 1023
    // characters is cut. A negative count gives empty text.
    char16_t buffer[1024] = {};
    const int n = GetWindowTextW(edit, buffer, 1024);
    text_.assign(buffer, static_cast<size_t>(n < 0 ? 0 : n));
  } else {
    // With no edit window, the text comes from the skin plugin named by edit_.
    text_ = PluginText(edit_);
  }
  EndDialog(kIdInputOk);
}

BOOL DlgIspChoose::OnInitDialog() {
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  CIspManage* isp = CIspManage::GetInstance();
  SetPluginText(u"DlgISPChooseAuto", isp->GetIspName(0));
  SetPluginText(u"DlgISPChooseTelcom", isp->GetIspName(1));
  SetPluginText(u"DlgISPChooseUni", isp->GetIspName(2));
  if (isp->GetCurIsp() == 1) Check(u"DlgISPChooseTelcom");
  if (isp->GetCurIsp() == 2) Check(u"DlgISPChooseUni");
  return TRUE;
}

bool DlgIspChoose::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) EndDialog(0);
      return true;
    case WM_SKIN_NOTIFY: {
      if (NotifyCode(lParam) != 1) return true;
      const std::u16string name = NotifySender(wParam);
      if (name == u"dlg_button_cancel" || name == u"dlg_button_close") {
        EndDialog(0);
      } else if (name == u"dlg_button_ok") {
        Apply();
      } else if (name == u"DlgISPChooseTelcom" || name == u"DlgISPChooseAuto" || name == u"DlgISPChooseUni") {
        Check(name.c_str());
      }
      return true;
    }
    default:
      return false;
  }
}

// The three act as radio buttons: the named one is ticked and the other two are cleared. A name
// outside the three clears all of them.
void DlgIspChoose::Check(const char16_t* which) {
  for (const char16_t* name : {u"DlgISPChooseAuto", u"DlgISPChooseTelcom", u"DlgISPChooseUni"})
    SetPluginChecked(name, std::u16string(name) == which);
}

void DlgIspChoose::Apply() {
  // A second OK while detection is still running is ignored.
  if (applying_) return;
  applied = true;
  if (IsPluginChecked(u"DlgISPChooseTelcom")) CIspManage::GetInstance()->SetCurIsp(1);
  if (IsPluginChecked(u"DlgISPChooseUni")) CIspManage::GetInstance()->SetCurIsp(2);
  // Telecom and Unicom take effect at once. With Auto unticked, the dialog ends with 1 straight
  // away.
  if (!IsPluginChecked(u"DlgISPChooseAuto")) {
    EndDialog(1);
    return;
  }
  // the dialog ends once the detected line is in force
  applying_ = true;
  // self makes the callback end the dialog only if the same window still exists and still belongs
  // to this object when detection finishes.
  const HWND self = m_hWnd;
  CIspManage::GetInstance()->AutoDetectIsp(m_hWnd, [this, self] {
    applying_ = false;
    if (IsWindow(self) && m_hWnd == self) EndDialog(1);
  });
}

void RunLineDetection(HWND over, std::function<void(bool worked)> finished) {
  // a window of its own: a wait showing already (a document opening, an
  // entry) is not taken over, nor does it refuse this one
  auto wait = std::make_unique<CDlgWait>();
  wait->mode = WAIT_MODE_DETECT_LINE;
  // If the dialog cannot be opened, finished still receives false, but later through RunLater
  // rather than before this function returns.
  if (!OpenDialog(std::move(wait), BoxFor(over),
                  std::function<void(CDlgWait&, INT_PTR)>([finished](CDlgWait&, INT_PTR result) {
                    // Only a wait result of 1 counts as success.
                    if (finished) finished(result == 1);
                  })))
    RunLater([finished] {
      if (finished) finished(false);
    });
}
