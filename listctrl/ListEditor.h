#pragma once
// The in-place editors of a list cell, over the platform's edit, combo box
// and date-time picker.
#include <memory>
#include <string>
#include <vector>

#include "listctrl/ListTypes.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

namespace listctrl {

// What the three in-place editors share: a child window laid over the cell
// and subclassed so its messages reach the editor, the message font, the
// keys that end the edit (Tab, Enter, Escape; not the one that closed an
// open drop-down), and the LISTN_ENDEDIT that reports the end to the list.
// Owned by the list; UI thread only.
class CListEditorBase {
 public:
  virtual ~CListEditorBase();
  HWND Window() const { return hwnd_; }
  void Destroy();

 protected:
  // Forgets any earlier editor and remembers the cell.
  void Start(HWND list, int row, int columnPos, int flags);
  // Takes the editor's new window over, with the message font.
  void Attach(HWND hwnd);
  // Subclasses another window of the editor (a field inside it) with
  // `proc`, which finds the editor through EditorOf; returns the window's
  // own procedure.
  WNDPROC Subclass(HWND hwnd, WNDPROC proc);
  static CListEditorBase* EditorOf(HWND hwnd);
  // Undoes Subclass's note when that window goes (WM_NCDESTROY).
  static void Unhook(HWND hwnd);
  static std::u16string TextOf(HWND hwnd);
  // The editor's own messages, after the shared ones; unhandled ones go to
  // CallBase.
  virtual LRESULT Handle(UINT m, WPARAM w, LPARAM l) { return CallBase(m, w, l); }
  // Whether a drop-down of the editor is open: Enter and Escape then close
  // it and do not end the edit.
  virtual bool DropDownOpen() { return false; }
  LRESULT CallBase(UINT m, WPARAM w, LPARAM l) { return CallWindowProcW(base_, hwnd_, m, w, l); }
  // Notes a key that closes an open drop-down (WM_KEYDOWN), so its
  // character does not end the edit as well.
  void KeyDown(WPARAM key) { skipChar_ = (key == VK_RETURN || key == VK_ESCAPE) && DropDownOpen(); }
  // Tab, Enter and Escape end the edit by moving the focus back to the list,
  // whose loss ends it; true when `ch` was one of them.
  bool ExitChar(char16_t ch);
  // True once, when an edit that is open ends.
  bool Ending();
  // Tells the list (LISTN_ENDEDIT) and hides the editor, unless the list
  // closed everything meanwhile.
  void Report(const std::u16string& text, const ListDateTime* value = nullptr);
  // Ends the editor's life: its window goes without a report. Each editor's
  // destructor calls it, as its own messages are handled while the window goes.
  void Close();

  HWND hwnd_ = nullptr;
  HWND list_ = nullptr;
  int row_ = -1, column_ = -1, flags_ = 0;
  WORD exitKey_ = 0;
  bool ended_ = false, skipChar_ = false;
  HFONT font_ = nullptr;

 private:
  static LRESULT Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l);
  LRESULT Dispatch(UINT m, WPARAM w, LPARAM l);

  WNDPROC base_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The in-place text editor of a list cell: an "EDIT" child laid over the
// cell, filtering number keys, ending on Tab, Enter, Escape or loss of focus.
class CListEdit : public CListEditorBase {
 public:
  ~CListEdit() override { Close(); }
  // Opens the editor over `cell` (list client coordinates) with `text`;
  // false when the edit window cannot be made.
  bool BeginEdit(HWND list, int row, int columnPos, const RECT& cell, int flags, const std::u16string& text);

 private:
  LRESULT Handle(UINT m, WPARAM w, LPARAM l) override;
  void End();
};

// The in-place choice editor: a "COMBOBOX" child over the cell, a fixed
// list or (EDITABLE_COMBO) an edit field, ending like CListEdit; the list
// reflects the combo's CBN_KILLFOCUS back to it, which ends the edit.
class CListCombo : public CListEditorBase {
 public:
  ~CListCombo() override { Close(); }
  bool BeginEdit(HWND list, int row, int columnPos, const RECT& cell, int flags, const std::u16string& text,
                 bool themed, const std::vector<std::u16string>& choices);
  // The combo's edit field (null for a fixed list).
  HWND EditField() const { return edit_; }

 private:
  static LRESULT EditProc(HWND hwnd, UINT m, WPARAM w, LPARAM l);
  LRESULT Handle(UINT m, WPARAM w, LPARAM l) override;
  bool DropDownOpen() override;
  LRESULT HandleEdit(UINT m, WPARAM w, LPARAM l);
  void Paint();
  void End();

  HWND edit_ = nullptr;
  WNDPROC editBase_ = nullptr;
  bool themed_ = true, hot_ = false;
  RECT itemRect_{}, buttonRect_{};
};

// The in-place date editor: a date-time picker over the cell in the user's
// short date and/or time format. Its LISTN_ENDEDIT carries the text "1" and
// the value, or "0" when the picker's "no value" box was cleared.
class CListDate : public CListEditorBase {
 public:
  ~CListDate() override { Close(); }
  bool BeginEdit(HWND list, int row, int columnPos, const RECT& cell, int flags, const ListDateTime& value);

 private:
  LRESULT Handle(UINT m, WPARAM w, LPARAM l) override;
  bool DropDownOpen() override;
  void End();
};

}  // namespace listctrl
