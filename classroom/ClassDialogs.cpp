#include "classroom/ClassDialogs.h"

#include "app/MessageBox.h"

namespace {

constexpr unsigned kOkCancel = 1;

// A question in the plain box, its OK the yes.
KeptOpen AskInBox(HWND owner, const std::u16string& text, std::function<void(bool yes)> ended) {
  return OpenMessageBox(text, kOkCancel, owner, LoadResString(kIdsProductTitle).c_str(),
                        [ended = std::move(ended)](int button) { ended(button == kIdOk); });
}

ClassDialogs MakeStandIns() {
  ClassDialogs d;
  d.finishTeacher = [](HWND owner, const CClassroomState&, std::function<void(std::optional<ClassEndChoice>)> ended) {
    return AskInBox(owner, u"确定要下课吗？", [ended = std::move(ended)](bool yes) {
      // A confirmation gives the default choice: no counselling and a price of 0.
      ended(yes ? std::optional<ClassEndChoice>(ClassEndChoice()) : std::nullopt);
    });
  };
  d.finishStudent = [](HWND, int32_t, std::function<void(std::optional<ClassEvaluation>)> ended) -> KeptOpen {
    ended(std::nullopt);
    return nullptr;
  };
  d.trialEnd = [](HWND owner, const std::u16string& text, const std::u16string&, std::function<void(bool)> ended) {
    return AskInBox(owner, text, std::move(ended));
  };
  d.guestNotice = [](HWND owner) {
    TellBox(u"游客不能使用这个功能，请注册登录后使用。", BoxFor(owner), LoadResString(kIdsProductTitle).c_str());
  };
  return d;
}

}  // namespace

ClassDialogs& GetClassDialogs() {
  static ClassDialogs dialogs = MakeStandIns();
  return dialogs;
}
