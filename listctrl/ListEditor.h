#pragma once
// The in-place text editor of a list cell: an "EDIT" child laid over the
// cell, filtering number keys, ending on Tab, Enter, Escape or loss of focus
// with LISTN_ENDEDIT to the list. Owned by the list; UI thread only.
#include <memory>
#include <string>
#include <vector>

#include "listctrl/ListTypes.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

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

namespace listctrl {

// The in-place choice editor: a "COMBOBOX" child over the cell, a fixed
// list or (EDITABLE_COMBO) an edit field, ending like CListEdit; the list
// reflects the combo's CBN_KILLFOCUS back to it, which ends the edit.
class CListCombo {
 public:
  ~CListCombo();
  bool BeginEdit(HWND list, int row, int columnPos, const RECT& cell, int flags, const std::u16string& text,
                 bool themed, const std::vector<std::u16string>& choices);
  HWND Window() const { return hwnd_; }
  // The combo's edit field (null for a fixed list).
  HWND EditField() const { return edit_; }
  void Destroy();

 private:
  static LRESULT Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l);
  static LRESULT EditProc(HWND hwnd, UINT m, WPARAM w, LPARAM l);
  LRESULT Handle(UINT m, WPARAM w, LPARAM l);
  LRESULT HandleEdit(UINT m, WPARAM w, LPARAM l);
  // Tab, Enter and Escape end the edit; true when `ch` was one of them.
  bool ExitChar(char16_t ch);
  void Paint();
  void End();

  HWND hwnd_ = nullptr, edit_ = nullptr, list_ = nullptr;
  WNDPROC base_ = nullptr, editBase_ = nullptr;
  int row_ = -1, column_ = -1, flags_ = 0;
  WORD exitKey_ = 0;
  bool ended_ = false, themed_ = true, hot_ = false, skipChar_ = false;
  RECT itemRect_{}, buttonRect_{};
  HFONT font_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The in-place date editor: a date-time picker over the cell in the user's
// short date and/or time format. Its LISTN_ENDEDIT carries the text "1" and
// the value, or "0" when the picker's "no value" box was cleared.
class CListDate {
 public:
  ~CListDate();
  bool BeginEdit(HWND list, int row, int columnPos, const RECT& cell, int flags, const ListDateTime& value);
  HWND Window() const { return hwnd_; }
  void Destroy();

 private:
  static LRESULT Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l);
  LRESULT Handle(UINT m, WPARAM w, LPARAM l);
  void End();

  HWND hwnd_ = nullptr, list_ = nullptr;
  WNDPROC base_ = nullptr;
  int row_ = -1, column_ = -1, flags_ = 0;
  WORD exitKey_ = 0;
  bool ended_ = false, skipChar_ = false;
  HFONT font_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace listctrl
