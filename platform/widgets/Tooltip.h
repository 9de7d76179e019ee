#pragma once
// The tooltip control: a small topmost popup that shows a tool's text after
// the pointer rests on the tool, hides after a while or when the pointer
// leaves or presses, and never takes activation. Windows create it by class
// name (TOOLTIPS_CLASSW) and feed it their mouse messages with TTM_RELAYEVENT.
#include "platform/gui/SysMetrics.h"

inline constexpr char16_t TOOLTIPS_CLASSW[] = u"tooltips_class32";

constexpr UINT TTM_ACTIVATE = WM_USER + 1;
constexpr UINT TTM_SETDELAYTIME = WM_USER + 3;
constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
constexpr UINT TTM_GETDELAYTIME = WM_USER + 21;
constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;
constexpr UINT TTM_POP = WM_USER + 28;
constexpr UINT TTM_ADDTOOLW = WM_USER + 50;
constexpr UINT TTM_DELTOOLW = WM_USER + 51;
constexpr UINT TTM_NEWTOOLRECTW = WM_USER + 52;
constexpr UINT TTM_GETTOOLINFOW = WM_USER + 53;
constexpr UINT TTM_SETTOOLINFOW = WM_USER + 54;
constexpr UINT TTM_GETTEXTW = WM_USER + 56;
constexpr UINT TTM_UPDATETIPTEXTW = WM_USER + 57;
constexpr UINT TTM_ADDTOOL = TTM_ADDTOOLW;
constexpr UINT TTM_DELTOOL = TTM_DELTOOLW;
constexpr UINT TTM_UPDATETIPTEXT = TTM_UPDATETIPTEXTW;

constexpr UINT TTF_IDISHWND = 0x0001;
constexpr UINT TTF_CENTERTIP = 0x0002;
constexpr UINT TTF_SUBCLASS = 0x0010;
constexpr UINT TTF_TRANSPARENT = 0x0100;

constexpr DWORD TTS_ALWAYSTIP = 0x01;
constexpr DWORD TTS_NOPREFIX = 0x02;

constexpr WPARAM TTDT_AUTOMATIC = 0;
constexpr WPARAM TTDT_RESHOW = 1;
constexpr WPARAM TTDT_AUTOPOP = 2;
constexpr WPARAM TTDT_INITIAL = 3;

constexpr UINT TTN_FIRST = static_cast<UINT>(-520);
constexpr UINT TTN_GETDISPINFOW = TTN_FIRST - 10;
constexpr UINT TTN_GETDISPINFO = TTN_GETDISPINFOW;
constexpr UINT TTN_NEEDTEXTW = TTN_GETDISPINFOW;
constexpr UINT TTN_SHOW = TTN_FIRST - 1;
constexpr UINT TTN_POP = TTN_FIRST - 2;

// The text of a tool whose owner supplies it when it is shown.
inline const LPWSTR LPSTR_TEXTCALLBACKW = reinterpret_cast<LPWSTR>(static_cast<std::intptr_t>(-1));

struct TOOLINFOW {
  UINT cbSize = sizeof(TOOLINFOW);
  UINT uFlags = 0;
  HWND hwnd = nullptr;  // the window that holds the tool and hears its notifications
  UINT_PTR uId = 0;     // with TTF_IDISHWND, the tool's own window
  RECT rect;            // in the holder's client coordinates
  HINSTANCE hinst = nullptr;
  LPWSTR lpszText = nullptr;
  LPARAM lParam = 0;
};

struct NMTTDISPINFOW {
  NMHDR hdr;
  LPWSTR lpszText = nullptr;
  WCHAR szText[80] = {};
  HINSTANCE hinst = nullptr;
  UINT uFlags = 0;
  LPARAM lParam = 0;
};

namespace platform {
// Registers the tooltip class (done on first use of the class by
// CreateWindowExW through this call; callers call it once at start).
bool RegisterTooltipClass();

// A tip control owned by `owner`, with `style` (TTS_*), whose text wraps at
// `maxWidth` pixels; the owner adds its tools. Null when it cannot be made.
HWND CreateTooltip(HWND owner, DWORD style = 0, int maxWidth = 260);

// A tip for the whole of `owner`: one tool, the window itself, whose text is
// `text` (LPSTR_TEXTCALLBACKW: asked of the owner each time it shows; empty:
// set later with TTM_UPDATETIPTEXTW).
HWND CreateWindowTooltip(HWND owner, LPWSTR text = LPSTR_TEXTCALLBACKW);

// Whether a window hands `message` to its tip: every pointer message of its
// client area (the wheel too, which hides a tip as a press does) and
// WM_MOUSELEAVE, without which a tip shows, or stays, after the pointer has
// left the window.
bool IsTooltipMessage(UINT message);

// Hands `message` of `owner` to `tooltip` (TTM_RELAYEVENT) when it is one of
// those; called first thing by the owner's procedure, which then goes on
// with the message as usual.
void RelayToTooltip(HWND tooltip, HWND owner, UINT message, WPARAM wParam, LPARAM lParam);
}  // namespace platform
