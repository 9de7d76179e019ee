#pragma once
// A list whose items are its own child plugins, stacked from the top; the
// list draws their backgrounds by state and scrolls them through a child
// scroll bar plugin.
#include "uiengine/controls/duControlDraw.h"

constexpr int DU_EVENT_LBEXSELCHANGED = 1;
constexpr int DU_EVENT_LBEXDBCLICK = 2;
constexpr int DU_EVENT_LBEXHOVER = 3;
constexpr int DU_EVENT_LBEXRBUTTONDOWN = 4;

class duListBoxEx : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  void Resize(const RECT* parentRect) override;
  int OnMessage(duPlugin* sender, HWND host, int message, LPARAM a, LPARAM b, BOOL* cont) override;

  virtual const char16_t* itemstyle() { return itemstyle_; }
  virtual duListBoxEx* itemstyle(const char16_t* name);
  virtual duPlugin* GetVertScrollBar() { return scroll_.Get(); }
  // Items are kept as handles: an item removed from the tree reads as null.
  virtual duPlugin* GetHotItem() { return hot_.Get(); }
  virtual duPlugin* GetSelItem() { return selected_.Get(); }
  virtual duPlugin* GetPressItem() { return press_.Get(); }
  virtual void RefreshPane();
  // Accepted for null or a visible child of this list.
  virtual void SetHotItem(duPlugin* item);
  virtual void SetSelItem(duPlugin* item);
  virtual void SetPressItem(duPlugin* item);

  int ItemCount() const { return itemCount_; }

 protected:
  ~duListBoxEx() override = default;

 private:
  bool IsItem(duPlugin* p);
  duPlugin* ItemAt(const POINT& p);
  int ScrollPos();

  char16_t itemstyle_[kNameCapacity] = {};
  char16_t vertscrollbar_[kNameCapacity] = {};
  duPluginHandle scroll_;
  bool pointerInside_ = false;
  duPluginHandle hot_;
  duPluginHandle press_;
  duPluginHandle selected_;
  int itemCount_ = 0;
};
