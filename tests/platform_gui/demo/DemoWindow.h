#pragma once
// A small classroom-like window that uses the menus, scroll bars and tooltip
// the way the client's windows do: a menu bar whose items open popups, a
// long text view with a vertical scroll bar and a context menu, and a button
// with a tooltip. Tests drive it; `demo_menus` shows it.
#include <string>

#include "platform/widgets/Menu.h"
#include "platform/gui/ScrollBar.h"
#include "platform/widgets/Tooltip.h"

namespace demo {

constexpr int kMenuBarHeight = 28;
constexpr int kLineHeight = 20;
constexpr int kLines = 100;
// Window coordinates of the parts a test points at.
constexpr RECT kFileItem{8, 0, 78, kMenuBarHeight};
constexpr RECT kHelpItem{78, 0, 148, kMenuBarHeight};
constexpr RECT kView{8, 36, 308, 316};
constexpr RECT kButton{320, 40, 468, 72};

constexpr UINT kOpenDocument = 1001;
constexpr UINT kExit = 1002;
constexpr UINT kRecentOne = 1101;
constexpr UINT kRecentTwo = 1102;
constexpr UINT kAbout = 1201;
constexpr UINT kCopy = 2001;
constexpr UINT kSelectAll = 2002;
constexpr UINT kRefresh = 2003;

struct State {
  HWND main = nullptr;
  HWND view = nullptr;
  HWND tooltip = nullptr;
  HMENU bar = nullptr;
  HMENU context = nullptr;
  UINT lastCommand = 0;
  int menusOpened = 0;
  int contextMenusOpened = 0;
};

// Registers the classes and creates the window at (x, y), shown.
State& Create(int x, int y);
void Destroy();
State& Get();

}  // namespace demo
