#pragma once
// A windowless menu bar over a window-system menu: the top-level items in a
// row, a ">>" item gathering those that do not fit, and the item's popup
// under it when pressed. Moving onto another item while a popup is open
// switches to that item's popup. Commands reach the host as WM_COMMAND.
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/Menu.h"
#include "uiengine/controls/duControlDraw.h"

constexpr int DU_EVENT_MENUPOPUP = 1;

struct duMenuBarItem {
  int position = 0;  // for ">>": the first position it stands for
  bool overflow = false;
  int state = DU_STATE_NORMAL;
  std::u16string text;
};

class duMenuBar : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  void Resize(const RECT* parentRect) override;
  int OnMessage(duPlugin* sender, HWND host, int message, LPARAM a, LPARAM b, BOOL* cont) override;
  int OnMouseMove(POINT* pt) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;

  virtual const char16_t* itemstyle() { return itemstyle_; }
  virtual duMenuBar* itemstyle(const char16_t* name);
  virtual int itemfixleft() { return itemfixleft_; }
  virtual duMenuBar* itemfixleft(int v);
  virtual int itemfixright() { return itemfixright_; }
  virtual duMenuBar* itemfixright(int v);
  virtual int itemstartx() { return itemstartx_; }
  virtual duMenuBar* itemstartx(int v);
  virtual HMENU hmenu() { return hmenu_; }
  // Takes the menu over (the bar destroys it); the menu already held is
  // kept as it is.
  virtual duMenuBar* hmenu(HMENU menu);
  virtual void RefreshMenuBar();

  const std::vector<std::unique_ptr<duMenuBarItem>>& Items() const { return items_; }
  int ItemWidth(const duMenuBarItem& item, int state);
  int HotIndex() const;

 protected:
  ~duMenuBar() override;

 private:
  duMenuBarItem* ItemAt(const POINT& p, RECT* itemRect);
  RECT ItemRect(const duMenuBarItem* item);
  HMENU BuildOverflowPopup(int from);
  void SetHot(duMenuBarItem* item, int state);

  char16_t itemstyle_[kNameCapacity] = {};
  int itemfixleft_ = 0;
  int itemfixright_ = 0;
  int itemstartx_ = 0;
  bool popupOpen_ = false;
  bool switching_ = false;
  HMENU hmenu_ = nullptr;
  std::vector<std::unique_ptr<duMenuBarItem>> items_;
  duMenuBarItem* hot_ = nullptr;
};
