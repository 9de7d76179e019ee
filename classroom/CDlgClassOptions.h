#pragma once
// The teacher's classroom options: whether the chat text is public and
// whether entering needs a password. OK sends one setting request and keeps
// the new options in the classroom state at once; the dialog ends with 201
// however it is closed.
#include <cstdint>
#include <functional>
#include <string>

#include "app/skin/SkinDialog.h"
#include "classroom/CRoomSession.h"

inline constexpr int kClassOptionsEnded = 201;
inline constexpr int kClassOptionsPasswordEdit = 20011;
inline constexpr int kClassOptionsPasswordAgainEdit = 20012;
// The longest room password, in characters.
inline constexpr size_t kClassOptionsPasswordMax = 8;

class CDlgClassOptions : public CSkinDialog {
 public:
  // The request that carries the options (the session client's sender;
  // tests put their own here). The password is UTF-8 and never logged.
  using SettingSender =
      std::function<void(int32_t classroomId, int32_t fromUserId, bool publicText, std::string password)>;
  // The options of `session`'s classroom, sent as its request.
  explicit CDlgClassOptions(CRoomSession& session);
  // A window still open (made modeless) goes while this object can answer
  // its last messages.
  ~CDlgClassOptions() override;
  void SetSender(SettingSender sender) { send_ = std::move(sender); }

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

  CRoomSession& session_;
  SettingSender send_;
};
