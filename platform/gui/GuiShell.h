#pragma once
// Inside the window system: what the back ends and the window code share for
// activation among programs, window identity and the tray.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/Shell.h"

namespace platform {

// A back end's tray: docks one small window per icon into the desktop's
// tray. Called on the thread that runs the windows.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  virtual bool Present() = 0;
  virtual bool Add(const TrayIconRecord& icon) = 0;
  virtual bool Modify(const TrayIconRecord& icon) = 0;
  virtual bool Remove(HWND owner, UINT id) = 0;
};

// Handles WM_SETTEXT (title to the display), WM_SETICON and WM_GETICON for
// every window before the rest of the default procedure.
bool ShellDefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// The display says one of our windows got the input focus (or, with null,
// that another program has it): activation follows without asking the
// display again.
void ActivateFromDisplay(HWND hwnd);
// Whether the activation running now came from the display.
bool ActivationFromDisplay();
// The display placed a top-level window of ours (the user through a window
// manager, another program): the window takes that place, and is maximised
// from then on when it covers just what a maximise would give it (a window
// manager's maximise of our frameless windows does), else no longer.
void PlaceFromDisplay(HWND hwnd, const RECT& place);
// The display made an icon of a top-level window of ours (a window
// manager's own minimise), or brought it back (its task bar, a request by
// _NET_ACTIVE_WINDOW): the window is minimised or restored as by
// ShowWindow, without asking the display again.
void MinimizedFromDisplay(HWND hwnd, bool minimized);
// Remembered per owner for GetLastActivePopup.
void NoteActivated(HWND hwnd);
// The modal window whose loop runs while `top` waits for it (the innermost
// one, shown and enabled); null when `top` waits for none.
HWND ModalWindowOver(HWND top);

// The sizes a window manager may give a top-level window (its Alt+drag,
// its frame): the tracking sizes that WM_GETMINMAXINFO answers. A window
// without a sizing frame that names no smallest size is a dialog of fixed
// size: the size it has is both its smallest and its largest. 0: no limit.
struct SizeLimits {
  int minWidth = 0, minHeight = 0;
  int maxWidth = 0, maxHeight = 0;
  bool operator==(const SizeLimits&) const = default;
};
SizeLimits UserSizeLimits(HWND hwnd);

// Pointer input that the display delivered to one of our top-level windows
// (null: to none of ours, the pointer went elsewhere). It goes to that
// window's child under the pointer: what lies on top is the display's to
// say, also where our own order would put another window of ours there.
void InjectMouseMoveOver(HWND top, int x, int y);
void InjectMouseButtonOver(HWND top, int button, bool down);

// _NET_WM_ICON data (width, height, then straight ARGB rows) of an icon,
// empty when it has no pixels.
std::vector<unsigned long> NetWmIcon(HICON icon);

// Where the tray posts mouse input: the callback message with the id in
// wParam and the mouse message in lParam.
void PostTrayMouse(const TrayIconRecord& icon, UINT mouseMessage);

// The tip of a tray icon, shown after the pointer rested on the icon for a
// moment; hidden when it leaves or clicks. Destroyed with the last icon.
void ShowTrayTip(const std::u16string& text, POINT cursor);
void HideTrayTip();
void DestroyTrayTip();
HWND TrayTipWindow();  // for tests: null until a tip was asked for

}  // namespace platform
