#pragma once
// The program's place among the other programs of the desktop: the tray
// icon, the desktop and last-active-popup queries, window icons, the startup
// notification handed over by a launcher, and the installed font families.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/StartupId.h"
#include "platform/gfx/Gdi.h"
#include "platform/gui/Window.h"

constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_GETICON = 0x007F;
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

// The tray icon record. Only the fields the program uses are kept; the tip
// holds at most 127 units and its terminating NUL.
constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

struct NOTIFYICONDATAW {
  DWORD cbSize = sizeof(NOTIFYICONDATAW);
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  char16_t szTip[128] = {};
};

// Adds, changes or removes the icon (window, id) in the desktop's tray. Mouse
// input on the icon is posted to the window as the callback message with the
// id in wParam and the mouse message (WM_LBUTTONDOWN, WM_RBUTTONUP,
// WM_LBUTTONDBLCLK, WM_MOUSEMOVE...) in lParam. An icon added while the
// desktop has no tray (the program started before the desktop's panel) is
// kept and docks when a tray announces itself, and again in each tray that
// takes the place of one that ended. FALSE when the record is wrong.
BOOL Shell_NotifyIconW(DWORD message, const NOTIFYICONDATAW* data);

// The window standing for the whole screen; its rectangle is the screen's.
HWND GetDesktopWindow();
// The owned window of `owner` that was active last (still shown, and shown
// with the activation), else `owner`.
HWND GetLastActivePopup(HWND owner);

// EnumFontFamiliesExW: one call of `proc` per installed family (each name
// once, sorted), until it returns 0. Returns the last value of `proc`.
using FONTENUMPROCW = int (*)(const LOGFONTW* font, const void* metrics, DWORD type, LPARAM param);
constexpr DWORD TRUETYPE_FONTTYPE = 0x4;
int EnumFontFamiliesExW(HDC hdc, const LOGFONTW* filter, FONTENUMPROCW proc, LPARAM param, DWORD flags);

namespace platform {

// Whether the desktop has a tray that shows the icons now (callers iconify
// instead of hiding when it has none).
bool TrayIconAvailable();

// The window a box about `window` is to belong to, so that it holds
// `window` and shows over it: the modal box that holds `window` now (the
// innermost), else `window` itself; null when `window` is gone.
HWND BoxOwnerFor(HWND window);

// Whether the screen rectangle `area` shows `window` (of its top-level
// window, shown): it lies inside the window, and no window of another
// program is over any of it. What is drawn there over everything (a tip)
// hides nothing of another program's then.
bool AreaShowsWindow(HWND window, const RECT& area);

// The installed font families through fontconfig, each once, sorted.
std::vector<std::u16string> InstalledFontFamilies();

// A launcher's startup id ("DESKTOP_STARTUP_ID", or one handed over by a
// second start). It gives SetForegroundWindow the time of the user's action,
// and the launcher is told that the start is complete ("remove") once a
// window is shown or brought to the front.
void SetStartupId(const std::string& id);
std::string StartupId();

// The display's own id of a window's top-level window (the X window), 0 on
// the headless display.
unsigned long DisplayWindowId(HWND hwnd);

// Headless tray, for tests: whether a tray is there, and what it shows.
struct TrayIconRecord {
  HWND owner = nullptr;
  UINT id = 0;
  UINT callbackMessage = 0;
  HICON icon = nullptr;
  std::u16string tip;
};
void SetHeadlessTrayPresent(bool present);
std::vector<TrayIconRecord> HeadlessTrayIcons();
// Input on a headless tray icon, as if the user pointed at it.
bool InjectTrayMouse(HWND owner, UINT id, UINT mouseMessage);

}  // namespace platform
