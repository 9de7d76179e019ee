#pragma once
// A list of text items with optional icons, drawn by the control and
// scrolled through a child scroll bar plugin; the combo box's drop-down.
#include <memory>
#include <string>
#include <vector>

#include "uiengine/controls/duControlDraw.h"
#include "uiengine/duGdi.h"

constexpr int DU_EVENT_LBSELCHANGED = 1;
constexpr int DU_EVENT_LBHOVER = 2;
constexpr int DU_EVENT_LBRBUTTONDOWN = 3;
constexpr int DU_EVENT_LBLBUTTONDBCLICK = 4;

struct duListBoxItem {
  int height = 0;
  int state = DU_STATE_NORMAL;
  int iconx = 0;
  int icony = 0;
  int iconwidth = 0;
  int iconheight = 0;
  HICON icon = nullptr;  // the application's; never freed here
  std::u16string text;
  std::u16string style;
};

class duListBox : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  void Resize(const RECT* parentRect) override;
  int OnMessage(duPlugin* sender, HWND host, int messageOrCode, LPARAM a, LPARAM b, BOOL* cont) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseMove(POINT* pt) override;
  int OnMouseHover(POINT* pt) override;
  int OnMouseRDown(POINT* pt) override;
  int OnMouseDbClick(POINT* pt) override;
  int OnMouseWheel(int keys, int delta, POINT* screenPoint) override;
  // Arrows, Page Up/Down, Home and End move the selection without reporting
  // it; Enter reports it as a click on it does; letters and digits find the
  // next item starting with what was typed.
  int OnKeyDown(int virtualKey, int repeatCount, int flags) override;

  virtual duPlugin* GetVertScrollBar() { return scroll_; }
  virtual int GetItemCount() { return static_cast<int>(items_.size()); }
  // Index -1 or the count appends; returns the new index, -1 when refused.
  virtual int InsertItem(int index, const char16_t* text);
  virtual int RemoveAt(int index);
  virtual void RemoveAll();
  virtual int GetItemHeight(int index);
  virtual void SetItemHeight(int index, int v);
  virtual int GetItemIconX(int index);
  virtual void SetItemIconX(int index, int v);
  virtual int GetItemIconY(int index);
  virtual void SetItemIconY(int index, int v);
  virtual int GetItemIconWidth(int index);
  virtual void SetItemIconWidth(int index, int v);
  virtual int GetItemIconHeight(int index);
  virtual void SetItemIconHeight(int index, int v);
  virtual HICON GetItemIcon(int index);
  virtual void SetItemIcon(int index, HICON icon);
  virtual const char16_t* GetItemText(int index);
  virtual void SetItemText(int index, const char16_t* text);
  virtual const char16_t* GetItemStyle(int index);
  virtual void SetItemStyle(int index, const char16_t* style);
  virtual void SetVertScrollBar(duPlugin* bar) { scroll_ = bar; }
  virtual int bordersize() { return bordersize_; }
  virtual void bordersize(int v) { bordersize_ = v; }
  virtual void SetHotItem(int index);
  virtual int GetHotItem() { return IndexOf(hot_); }
  virtual int SetSelItem(int index);
  virtual int GetSelItem() { return IndexOf(selected_); }

  // Scrolls to first visible index `position` (kept within the items) for
  // scroll codes 1..7.
  int VScroll(int code, int position);
  // Scrolls the least that shows the item at `index` whole; no redraw.
  void EnsureVisible(int index);
  int FirstVisible() const { return first_; }
  int LastVisible() const { return last_; }

 protected:
  ~duListBox() override;

 private:
  duListBoxItem* At(int index);
  int IndexOf(const duListBoxItem* item) const;
  void RecomputeVisible();
  int ItemAt(const POINT& p);
  // A hot item becomes the one under the pointer after a scroll.
  void FollowPointer();
  void RaiseAboutHot(int code);
  int InnerHeight() const;
  // Items shown whole from the first visible one, at least 1.
  int WholeItemsShown() const;
  void MoveSelection(int index);
  int FindByPrefix(const std::u16string& prefix, int start) const;

  int itemheight_ = 0;
  char16_t itemstyle_[kNameCapacity] = {};
  int itemiconx_ = 0;
  int itemicony_ = 0;
  int itemiconwidth_ = 0;
  int itemiconheight_ = 0;
  int bordersize_ = 0;
  char16_t vertscrollbar_[kNameCapacity] = {};
  duPlugin* scroll_ = nullptr;
  std::vector<std::unique_ptr<duListBoxItem>> items_;
  duListBoxItem* hot_ = nullptr;
  duListBoxItem* selected_ = nullptr;
  int first_ = 0;
  int last_ = 0;
  std::u16string typed_;
  unsigned typedAt_ = 0;
};
