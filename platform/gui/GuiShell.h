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
// Remembered per owner for GetLastActivePopup.
void NoteActivated(HWND hwnd);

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
