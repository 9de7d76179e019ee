#pragma once
// The objects behind menu handles, shared by the model calls and the popup
// windows that track them. Owner: any thread; the table locks.
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/Menu.h"

namespace platform {

struct MenuItem {
  UINT type = MFT_STRING;
  UINT state = 0;
  UINT id = 0;
  HMENU submenu = nullptr;
  ULONG_PTR data = 0;
  std::u16string text;
  HBITMAP checkedBitmap = nullptr;
  HBITMAP uncheckedBitmap = nullptr;
  HBITMAP bitmap = nullptr;
};

// A copy of a menu's items, taken for drawing and tracking so no lock is held
// while the owner handles messages (which may change the menu).
std::vector<MenuItem> MenuItems(HMENU menu);
bool IsPopupMenu(HMENU menu);

}  // namespace platform
