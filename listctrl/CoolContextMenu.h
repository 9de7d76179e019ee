#pragma once
// Flat, self-drawn popup menus for a window: every item of a popup about to
// open is made owner-drawn, measured and painted in colours derived from the
// system colours, and gets its own form back when the menu closes. The
// window passes its menu messages to ProcessMenuMessage. UI thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Gdi.h"
#include "platform/widgets/Menu.h"
#include "platform/gui/Window.h"

namespace listctrl {

struct CoolMenuItemData {
  std::u16string text;
  UINT type = 0;  // the item's own type (the owner-draw bit added on top while open)
  UINT state = 0;
  int image = -1;
};

class CCoolContextMenu {
 public:
  CCoolContextMenu() = default;
  CCoolContextMenu(const CCoolContextMenu&) = delete;
  CCoolContextMenu& operator=(const CCoolContextMenu&) = delete;
  ~CCoolContextMenu();

  // Takes the system menu font for `window` (sends it WM_SETFONT when it changed).
  void InitMenuFont(HWND window);
  // WM_INITMENUPOPUP, WM_MENUSELECT, WM_MEASUREITEM and WM_DRAWITEM of menu
  // items this class made; true when the message was handled.
  bool ProcessMenuMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Gives every item back its own form and frees the font.
  void DestroyResources();

  std::size_t OpenPopups() const { return stack_.size(); }

 private:
  bool OnInitMenuPopup(HMENU popup, LPARAM lParam);
  void OnMenuSelect(WPARAM wParam, LPARAM lParam);
  void RestoreAll();
  void OnMeasureItem(MEASUREITEMSTRUCT* mis);
  void OnDrawItem(const DRAWITEMSTRUCT* dis);

  static constexpr SIZE kBitmap{16, 15};
  static constexpr SIZE kButton{22, 21};
  HFONT font_ = nullptr;
  LOGFONTW logFont_{};
  int tabSpacing_ = 0;
  std::vector<HMENU> stack_;
  std::vector<std::unique_ptr<CoolMenuItemData>> records_;
};

}  // namespace listctrl
