#pragma once
// Containers: a layout that arranges its visible children in one of seven
// flow patterns, a group panel that collapses to its head, and a panel node
// that shows and hides the controls registered as its items.
#include <vector>

#include "uiengine/controls/duControlDraw.h"

constexpr int DU_EVENT_GROUPPANEEXPAND = 1;
constexpr int DU_EVENT_IMPEXPAND = 1;

class duLayout : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  int OnMessage(duPlugin* sender, HWND host, int code, LPARAM a, LPARAM b, BOOL* cont) override;

  virtual int type() { return type_; }
  virtual duLayout* type(int v) { type_ = v; return this; }
  virtual int startx() { return startx_; }
  virtual duLayout* startx(int v) { startx_ = v; return this; }
  virtual int starty() { return starty_; }
  virtual duLayout* starty(int v) { starty_ = v; return this; }
  virtual int xspace() { return xspace_; }
  virtual duLayout* xspace(int v) { xspace_ = v; return this; }
  virtual int yspace() { return yspace_; }
  virtual duLayout* yspace(int v) { yspace_ = v; return this; }
  // Arranges the children by the current type (0 and unknown types: none).
  virtual void AdjustChilds();

 protected:
  ~duLayout() override = default;

 private:
  void Row(bool vertical);
  void RowFromEnd(bool vertical);
  void Fill(bool vertical);
  void Wrap();

  int type_ = 0;
  int startx_ = 0;
  int starty_ = 0;
  int xspace_ = 0;
  int yspace_ = 0;
};

class duGroupPanel : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  int OnMouseIn(POINT* pt) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseLUp(POINT* pt) override;

  virtual int headstate() { return headstate_; }
  virtual duGroupPanel* headstate(int v) { headstate_ = v; return this; }
  virtual int headheight() { return headheight_; }
  virtual duGroupPanel* headheight(int v) { headheight_ = v; return this; }
  virtual const char16_t* headstyle() { return headstyle_; }
  virtual duGroupPanel* headstyle(const char16_t* name);
  virtual BOOL expand();
  // Collapses to the head or restores the remembered height; no event, no
  // redraw.
  virtual duGroupPanel* expand(BOOL value);

 protected:
  ~duGroupPanel() override = default;

 private:
  bool InHead(const POINT* pt);
  bool Collapsed() const { return (headstate_ & 0xFF00) != 0; }
  void ResizeInParent();

  char16_t headstyle_[kNameCapacity] = {};
  int headheight_ = 0;
  int headstate_ = DU_STATE_NORMAL;
  int expandedHeight_ = 0;
};

class duIMPanelNode : public duPlugin {
 public:
  int OnCreate() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  int OnMouseIn(POINT* pt) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseLUp(POINT* pt) override;

  virtual unsigned GetItemCount() { return static_cast<unsigned>(items_.size()); }
  // Appends the control and moves it right after the node (or after the
  // item before it) among its siblings; false for null.
  virtual BOOL AppendItem(duPlugin* item);
  // The item at the index; null outside the list or once it was removed
  // from the window.
  virtual duPlugin* GetItem(int index);
  virtual BOOL RemoveItem(const char16_t* name);
  // Shows or hides every item, sets the node's state and raises ImpExpand.
  virtual void Expand(BOOL value);
  virtual BOOL IsExpand() { return expanded_; }

 protected:
  ~duIMPanelNode() override = default;

 private:
  bool Expanded() { return (state() & 0xFF00) != 0; }

  // Items are held by handle: a removed control simply drops out.
  std::vector<duPluginHandle> items_;
  BOOL expanded_ = 0;
};
