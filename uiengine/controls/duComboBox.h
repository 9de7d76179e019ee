#pragma once
// A windowless combo box: shows its text, edits it in place through a
// temporary EDIT child window, and asks the host for a drop-down list by
// raising ComboList. The host fills in the chosen item with `text` put.
#include <string>

#include "uiengine/controls/duControlDraw.h"

constexpr int DU_EVENT_COMBOLIST = 1;

class duComboBox : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  int OnMessage(duPlugin* sender, HWND host, int message, LPARAM a, LPARAM b, BOOL* cont) override;
  int OnMouseIn(POINT* pt) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  // Space, F4 and Down ask for the list, as a press on the control does.
  int OnKeyDown(int virtualKey, int repeatCount, int flags) override;

  virtual BOOL editable() { return editable_; }
  virtual duComboBox* editable(BOOL v);
  virtual int leftborder() { return leftborder_; }
  virtual duComboBox* leftborder(int v);
  virtual int topborder() { return topborder_; }
  virtual duComboBox* topborder(int v);
  virtual int rightborder() { return rightborder_; }
  virtual duComboBox* rightborder(int v);
  virtual int bottomborder() { return bottomborder_; }
  virtual duComboBox* bottomborder(int v);
  virtual int resid() { return resid_; }
  virtual duComboBox* resid(int v);
  virtual const char16_t* font() { return font_; }
  virtual duComboBox* font(const char16_t* name);
  virtual COLORREF textcolor() { return textcolor_; }
  virtual duComboBox* textcolor(COLORREF v);

  // The in-place edit window while it is open, else null.
  HWND EditWindow() const { return edit_; }

 protected:
  // Closes an open editor without keeping its text.
  ~duComboBox() override;

 private:
  static LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  RECT TextArea();
  void OpenEditor(const RECT& area);
  // Gives the edit window its own procedure back and destroys it; returns
  // its text (at most 255 characters).
  std::u16string CloseEditor();

  BOOL editable_ = 1;
  int leftborder_ = 0;
  int topborder_ = 0;
  int rightborder_ = 0;
  int bottomborder_ = 0;
  int resid_ = 0;
  char16_t font_[kNameCapacity] = {};
  COLORREF textcolor_ = 0;
  WNDPROC previous_ = nullptr;
  HWND edit_ = nullptr;
};
