#pragma once
// A small dialog of the layer's own, drawn without the skin: the
// fallback message box, the typed path box and the colour dialog. A blue
// title strip, a white body and a row of buttons (the default one filled).
#include <functional>
#include <string>
#include <vector>

#include "platform/widgets/Dialogs.h"
#include "platform/gui/Window.h"

namespace platform {

class PlainDialog {
 public:
  virtual ~PlainDialog();
  // Shows the dialog over `owner` (centred on it, or on the screen) without
  // a loop of its own: the owner takes no input while it is up, and `ended`
  // gets the id of the button that ended it, once, as it hides
  // (kGoneWithOwner when its owner went first). The window goes with this
  // object. False when it could not be made.
  static constexpr INT_PTR kGoneWithOwner = -2;
  bool Open(HWND owner, int width, int height, const std::u16string& title, std::function<void(INT_PTR)> ended);
  HWND Handle() const { return hwnd_; }

  static constexpr COLORREF kAccent = 0x00D66F2A;  // RGB(42, 111, 214), the skin's blue
  static constexpr COLORREF kText = 0x00302820;
  static constexpr COLORREF kFrame = 0x00C8BEB4;
  static constexpr int kTitleHeight = 28;
  static constexpr int kButtonWidth = 80;
  static constexpr int kButtonHeight = 28;

 protected:
  struct Button {
    RECT rect;
    std::u16string text;
    INT_PTR id;
  };
  // Buttons right-aligned on the bottom row, the first one the default.
  void SetButtons(const std::vector<std::pair<std::u16string, INT_PTR>>& buttons);
  void End(INT_PTR id);
  RECT Body() const;  // client area between the title strip and the buttons
  HFONT Font(bool bold = false);
  void Redraw();

  virtual void PaintBody(HDC, const RECT&) {}
  // Mouse in client coordinates; true when handled.
  virtual bool OnMouseDown(POINT, bool /*twice*/) { return false; }
  virtual bool OnMouseDrag(POINT) { return false; }
  virtual bool OnKey(UINT) { return false; }
  virtual bool OnChar(char32_t) { return false; }
  virtual void OnShown() {}

  INT_PTR cancelId_ = IDCANCEL;
  std::vector<Button> buttons_;

 private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();

  // The window over `owner`, shown; false when it could not be made.
  bool Make(HWND owner, int width, int height, const std::u16string& title);

  HWND hwnd_ = nullptr;
  std::function<void(INT_PTR)> ended_;  // while shown by Open
  WindowHold held_;                     // the owner Open holds
  std::u16string title_;
  HFONT font_ = nullptr;
  HFONT bold_ = nullptr;
  INT_PTR pressed_ = 0;
  bool dragging_ = false;
};

// Whether a test's dialog hook is set (dialogs on the headless display are
// shown only then: nobody else could answer them).
bool DialogHookSet();
// Hands a dialog of ours, once shown, to the test's hook (when one is set).
void RunDialogHook(HWND dialog);

}  // namespace platform
