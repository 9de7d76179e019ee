#pragma once
// The in-place text editor of a list cell: an "EDIT" child laid over the
// cell, filtering number keys, ending on Tab, Enter, Escape or loss of focus
// with LISTN_ENDEDIT to the list. Owned by the list; UI thread only.
#include <memory>
#include <string>

#include "listctrl/ListTypes.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowMessage.h"

namespace listctrl {

class CListEdit {
 public:
  ~CListEdit();
  // Opens the editor over `cell` (list client coordinates) with `text`;
  // false when the edit window cannot be made.
  bool BeginEdit(HWND list, int row, int columnPos, const RECT& cell, int flags, const std::u16string& text);
  HWND Window() const { return hwnd_; }
  void Destroy();

 private:
  static LRESULT Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l);
  LRESULT Handle(UINT m, WPARAM w, LPARAM l);
  void End();

  HWND hwnd_ = nullptr;
  HWND list_ = nullptr;
  WNDPROC base_ = nullptr;
  int row_ = -1, column_ = -1, flags_ = 0;
  WORD exitKey_ = 0;
  bool ended_ = false;
  HFONT font_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace listctrl
