#pragma once
// The two one-line entry dialogs (a classroom link, a classroom password)
// and the line choice dialog. Enter in the edit box acts as OK: the modal
// loop's dialog keys turn it into IDOK, so no message hook is needed.
#include <cstdint>
#include <functional>
#include <string>

#include "app/skin/SkinDialog.h"

inline constexpr int kIdInputOk = 1;
inline constexpr int kIdInputCancel = 0;
// Confirms the dialog, as Enter does.
inline constexpr UINT WM_INPUT_CONFIRM = 2024;

class CDlgInputText : public CSkinDialog {
 public:
  std::u16string Text() const { return text_; }

 protected:
  CDlgInputText(const char16_t* skin, const char16_t* edit, int editId, bool password)
      : CSkinDialog(skin), edit_(edit), editId_(editId), password_(password) {}
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  BOOL OnInitDialog() override;

 private:
  void Confirm();
  const char16_t* edit_;
  int editId_;
  bool password_;
  std::u16string text_;
};

class CDlgInputClassroomURL : public CDlgInputText {
 public:
  CDlgInputClassroomURL() : CDlgInputText(u"DlgInputClassroomURL", u"dlginputurl_edit_pass", 20010, false) {}
};

class CDlgInputPassword : public CDlgInputText {
 public:
  CDlgInputPassword() : CDlgInputText(u"DlgInputPassword", u"dlginputpassword_edit_pass", 20018, true) {}
  // Before it shows: the classroom whose password it asks, which it names.
  void ForClassroom(int32_t classroomId) { classroom_ = classroomId; }

 private:
  BOOL OnInitDialog() override;
  int32_t classroom_ = 0;
};

// The line choice: OK applies it and ends the dialog once it is in force
// (after the line detection, for the automatic line).
class DlgIspChoose : public CSkinDialog {
 public:
  bool applied = false;
  DlgIspChoose() : CSkinDialog(u"DlgISPChoose") {}

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  BOOL OnInitDialog() override;
  void Check(const char16_t* which);
  void Apply();
  bool applying_ = false;  // the automatic line is being detected
};

// Runs the line detection in a wait window of its own over `over` (never on
// the calling thread): it shows and returns, and `finished` gets from the
// loop whether it worked; not at all when the wait went with its window.
void RunLineDetection(HWND over, std::function<void(bool worked)> finished);
