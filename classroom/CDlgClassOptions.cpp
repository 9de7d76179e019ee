/*
 * The teacher's dialog for a classroom's chat visibility and entry password. On opening, it reads
 * both checkboxes from the classroom state and enables the two password edits only while the
 * password box is checked. On OK, the entries are checked in turn and a refusal box stops at the
 * first fault; otherwise Send issues one setting request, writes the options into the state
 * without waiting for a reply, and ends the dialog. Cancel, the close buttons and a successful OK
 * all end it with kClassOptionsEnded.
 */
#include "classroom/CDlgClassOptions.h"

#include <utility>

#include "app/Logging.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/ClassroomLog.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "platform/Text.h"
#include "platform/widgets/Edit.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"

CDlgClassOptions::CDlgClassOptions(std::weak_ptr<CRoomSession> session)
    : CSkinDialog(u"DlgClassOptions"), session_(std::move(session)) {}

CDlgClassOptions::~CDlgClassOptions() {
  // Only a window that still exists is destroyed, so a dialog already ended does not destroy a
  // stale handle.
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

bool CDlgClassOptions::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE &&
          (LOWORD(wParam) == kClassOptionsPasswordEdit || LOWORD(wParam) == kClassOptionsPasswordAgainEdit)) {
        for (int id : {kClassOptionsPasswordEdit, kClassOptionsPasswordAgainEdit})
          if (HWND edit = EditWindow(id)) InvalidateRect(edit, nullptr, TRUE);
      } else if (LOWORD(wParam) == IDCANCEL) {
        // The dialog ends here without sending anything, and the classroom state is left
        // untouched.
        EndDialog(kClassOptionsEnded);
      } else if (LOWORD(wParam) == IDOK) {
        OnOk();
      }
      return true;
    case WM_SKIN_NOTIFY: {
      const std::u16string name = NotifySender(wParam);
      const int event = NotifyCode(lParam);
      // Only skin event code 1 acts; every other code is still reported as handled.
      if (event != 1) return true;
      if (name == u"sys_button_min") {
        ShowWindow(hwnd, SW_SHOWMINIMIZED);
      } else if (name == u"sys_button_max") {
        ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
      } else if (name == u"sys_button_close" || name == u"dlg_button_close" || name == u"dlg_button_cancel") {
        EndDialog(kClassOptionsEnded);
      } else if (name == u"dlg_button_ok") {
        OnOk();
      } else if (name == u"dlgclassoptions_checkbox_pass") {
        OnPasswordBox();
      }
      return true;
    }
    default:
      return false;
  }
}

BOOL CDlgClassOptions::OnInitDialog() {
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  for (int id : {kClassOptionsPasswordEdit, kClassOptionsPasswordAgainEdit})
    if (HWND edit = EditWindow(id)) SendMessageW(edit, EM_SETPASSWORDCHAR, u'*', 0);
  // With the session gone, the checkboxes and edits keep their skin defaults.
  const auto visit = session_.lock();
  if (!visit) return TRUE;  // OK will send nothing
  SetPluginChecked(u"dlgclassoptions_checkbox_all", visit->Room().is_public_text);
  SetPluginChecked(u"dlgclassoptions_checkbox_pass", visit->Room().is_password);
  EnablePasswordEdits(visit->Room().is_password);
  return TRUE;
}

void CDlgClassOptions::EnablePasswordEdits(bool on) {
  for (int id : {kClassOptionsPasswordEdit, kClassOptionsPasswordAgainEdit})
    if (HWND edit = EditWindow(id)) {
      EnableWindow(edit, on ? TRUE : FALSE);
      InvalidateRect(edit, nullptr, TRUE);
    }
}

void CDlgClassOptions::OnPasswordBox() {
  const bool on = IsPluginChecked(u"dlgclassoptions_checkbox_pass");
  EnablePasswordEdits(on);
  // Focus moves only when the edits are enabled; unchecking leaves it where it is.
  if (on)
    if (HWND edit = EditWindow(kClassOptionsPasswordEdit)) SetFocus(edit);
}

std::u16string CDlgClassOptions::EditText(int id) const {
  HWND edit = EditWindow(id);
  if (!edit) return {};
  char16_t buffer[256] = {};
  // At most 255 characters are copied, so longer text is cut, but any cut text still exceeds the
  // limit of 8 and is refused.
  const int n = GetWindowTextW(edit, buffer, 256);
  return std::u16string(buffer, static_cast<size_t>(n < 0 ? 0 : n));
}

void CDlgClassOptions::Refuse(const char16_t* text, int focusEdit) {
  // the box goes with the dialog; once answered, the focus is where the
  // password can be mended
  refusal_ = OpenMessageBox(text, 0, m_hWnd, u"", [this, focusEdit](int button) {
    // A box closed without an answer touches nothing, so no focus is set.
    if (button == kBoxGone) return;
    if (HWND edit = EditWindow(focusEdit)) SetFocus(edit);
  });
}

void CDlgClassOptions::Send(bool publicText, std::string password) {
  const auto visit = session_.lock();
  if (!visit) {
    LOG4CPLUS_INFO(ClassroomLog(), "the classroom options were not sent: their class was left while they were open");
    EndDialog(kClassOptionsEnded);
    return;
  }
  CClassroomState& s = visit->Room();
  // This is read before the move below empties the string; an empty password turns the password
  // option off.
  const bool withPassword = !password.empty();
  lum::room_server::ClassRoomSettingReq setting;
  setting.is_public_text = publicText ? 1 : 0;
  setting.password = std::move(password);
  visit->Requests().SendClassRoomSetReq(setting);
  // Only the classroom id is logged, never the password itself.
  if (withPassword) LOG4CPLUS_INFO(ClassroomLog(), "classroom " << s.classroom_id << " now asks for a password");
  // The state takes the new options as soon as the request is sent, without waiting for a reply.
  s.is_password = withPassword;
  s.is_public_text = publicText;
  EndDialog(kClassOptionsEnded);
}

void CDlgClassOptions::OnOk() {
  const bool publicText = IsPluginChecked(u"dlgclassoptions_checkbox_all");
  // With the box unchecked, an empty password is sent, which clears the password option.
  if (!IsPluginChecked(u"dlgclassoptions_checkbox_pass")) return Send(publicText, std::string());
  const std::u16string p1 = EditText(kClassOptionsPasswordEdit);
  const std::u16string p2 = EditText(kClassOptionsPasswordAgainEdit);
  if (p1.empty()) return Refuse(u"请输入密码", kClassOptionsPasswordEdit);
  if (p2.empty()) return Refuse(u"请输入确认密码", kClassOptionsPasswordAgainEdit);
  if (p1 != p2) return Refuse(u"两次密码输入不一致,请重新输入", kClassOptionsPasswordEdit);
  // The size counts UTF-16 units, so a character outside the basic plane counts as two; nine
  // characters are refused.
  if (p1.size() > kClassOptionsPasswordMax) return Refuse(u"密码太长，允许1~8位密码。", kClassOptionsPasswordEdit);
  Send(publicText, platform::utf16_to_utf8(p1));
}
