#pragma once
// The program's message box: a dialog on the skin window "DlgMessageBox"
// that sizes itself to the text and shows the buttons and icon the type asks
// for. Same arguments and button ids as the desktop's
// message box, so callers test IDOK, IDYES and so on as usual.
#include <array>
#include <functional>
#include <string>

#include "app/skin/SkinDialog.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

class duPlugin;

inline constexpr int kMbIdOk = 1;
inline constexpr int kMbIdCancel = 2;
inline constexpr int kMbIdAbort = 3;
inline constexpr int kMbIdRetry = 4;
inline constexpr int kMbIdIgnore = 5;
inline constexpr int kMbIdYes = 6;
inline constexpr int kMbIdNo = 7;

// What the box shows and answers for a type, as a table the box and its
// tests share.
struct MessageBoxButtons {
  int count = 1;                           // buttons shown, from button_1
  std::array<const char16_t*, 4> texts{};  // null: the skin's own text
  std::array<int, 4> results{};
  int closeResult = 0;
};
MessageBoxButtons ButtonsForType(unsigned type);
// 1 to 4: the "message_icon_%d" shown for the type.
int IconForType(unsigned type);

// The skinned box is a skinned dialog like every other (CSkinDialog): it
// shows and returns at once, and its answer comes to a call.
class CMessageBox : public CSkinDialog {
 public:
  CMessageBox(const char16_t* text, const char16_t* caption, unsigned type);
  ~CMessageBox() override;

  // Shows the box without a loop of its own: its owner takes no input while
  // it is up, and the button pressed comes to `answered` once, as the box
  // hides (kBoxGone, -2, when it went with its owner first). The window goes
  // with this object. False when it could not be made.
  bool Open(HWND owner, std::function<void(int)> answered);
  HWND GetHWND() const { return m_hWnd; }

  // Called by the test host while the box is up: the box's window.
  static HWND Current();

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
  // Growth of the window the text needs (each at least 0).
  SIZE MeasureText(duPlugin* textControl);
  void LayoutButtons(int count);
  void CenterOverOwner();

  std::u16string m_text;
  std::u16string m_caption;
  unsigned m_type = 0;
  std::array<int, 5> m_results{};
  std::array<duPlugin*, 4> m_buttons{};
  std::array<duPlugin*, 4> m_icons{};
  duPlugin* m_textControl = nullptr;
  bool attached_ = false;  // its skin window, attached unshown by the box itself
};

// Makes the skinned box the program's message box (app/MessageBox.h); a box
// that cannot be shown falls back to the plain one, so no message is lost.
void RegisterSkinMessageBox();
