#pragma once
// The teacher's classroom options: whether the chat text is public and
// whether entering needs a password. OK sends one setting request and keeps
// the new options in the classroom state at once; the dialog ends with 201
// however it is closed.
#include <cstdint>
#include <memory>
#include <string>

#include "app/MessageBox.h"
#include "app/skin/SkinDialog.h"
#include "classroom/CRoomSession.h"

inline constexpr int kClassOptionsEnded = 201;
inline constexpr int kClassOptionsPasswordEdit = 20011;
inline constexpr int kClassOptionsPasswordAgainEdit = 20012;
// The longest room password, in characters.
inline constexpr size_t kClassOptionsPasswordMax = 8;

class CDlgClassOptions : public CSkinDialog {
 public:
  // The options of `session`'s classroom, sent as its request (the password
  // in UTF-8, never logged). The classroom keeps the dialog with its boxes,
  // and it goes with the classroom; one kept past its visit sends nothing
  // at OK: the options were the last class's.
  explicit CDlgClassOptions(std::weak_ptr<CRoomSession> session);
  // A window still open (made modeless) goes while this object can answer
  // its last messages.
  ~CDlgClassOptions() override;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  BOOL OnInitDialog() override;
  void OnPasswordBox();
  void OnOk();
  void EnablePasswordEdits(bool on);
  std::u16string EditText(int id) const;
  // Tells what is wrong and puts the focus where it can be mended.
  void Refuse(const char16_t* text, int focusEdit);

  // The setting request, and the options kept in the classroom state at once.
  void Send(bool publicText, std::string password);

  std::weak_ptr<CRoomSession> session_;
  std::unique_ptr<IOpenMessageBox> refusal_;  // the last refusal told
};
