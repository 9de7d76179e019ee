#include "classroom/ClassDialogs.h"

#include "app/MessageBox.h"

namespace {

constexpr unsigned kOkCancel = 1;

ClassDialogs MakeStandIns() {
  ClassDialogs d;
  d.finishTeacher = [](HWND owner, const CClassroomState&, ClassEndChoice* choice) {
    *choice = ClassEndChoice();
    return ShowMessageBox(u"确定要下课吗？", kOkCancel, owner, LoadResString(kIdsProductTitle).c_str()) == kIdOk;
  };
  d.finishStudent = [](HWND, int32_t, ClassEvaluation*) { return false; };
  d.trialEnd = [](HWND owner, const std::u16string& text, const std::u16string&) {
    return ShowMessageBox(text, kOkCancel, owner, LoadResString(kIdsProductTitle).c_str()) == kIdOk;
  };
  d.guestNotice = [](HWND owner) {
    ShowMessageBox(u"游客不能使用这个功能，请注册登录后使用。", 0, owner, LoadResString(kIdsProductTitle).c_str());
  };
  return d;
}

}  // namespace

ClassDialogs& GetClassDialogs() {
  static ClassDialogs dialogs = MakeStandIns();
  return dialogs;
}
