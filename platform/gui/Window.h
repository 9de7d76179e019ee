#pragma once
// Windows with geometry, visibility, painting, input, focus and capture, on
// one of two back ends: headless (everything in memory; tests inject input
// and take snapshots) or X11 (one X window per top-level window or popup).
// Top-level windows are undecorated: the window rectangle is the client
// rectangle, and the skin draws any frame.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/Gdi.h"
#include "platform/msg/WindowMessage.h"

namespace platform {
class Image;
}

struct WINDOWPOS {
  HWND hwnd = nullptr;
  HWND hwndInsertAfter = nullptr;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
};

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint;
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[32] = {};
};

struct TRACKMOUSEEVENT {
  DWORD cbSize = sizeof(TRACKMOUSEEVENT);
  DWORD dwFlags = 0;
  HWND hwndTrack = nullptr;
  DWORD dwHoverTime = 0;
};

// SetWindowPos flags.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_NCCALCSIZE with wParam TRUE: the new window rectangle (replaced by the
// client rectangle on return), the old window and the old client rectangle,
// all in the parent's client coordinates.
struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS* lppos = nullptr;
};

// Hit-test codes.
constexpr LRESULT HTERROR = -2;
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTHSCROLL = 6;
constexpr LRESULT HTVSCROLL = 7;
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTTOPLEFT = 13;
constexpr LRESULT HTTOPRIGHT = 14;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBOTTOMLEFT = 16;
constexpr LRESULT HTBOTTOMRIGHT = 17;
constexpr LRESULT HTBORDER = 18;

// WM_SYSCOMMAND commands and WM_SIZING edges.
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr WPARAM WMSZ_LEFT = 1;
constexpr WPARAM WMSZ_RIGHT = 2;
constexpr WPARAM WMSZ_TOP = 3;
constexpr WPARAM WMSZ_TOPLEFT = 4;
constexpr WPARAM WMSZ_TOPRIGHT = 5;
constexpr WPARAM WMSZ_BOTTOM = 6;
constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

// Activation.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;
constexpr LRESULT MA_ACTIVATE = 1;
constexpr LRESULT MA_NOACTIVATE = 3;

// Mouse key state in wParam.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr short WHEEL_DELTA = 120;

// TrackMouseEvent.
constexpr DWORD TME_HOVER = 0x00000001;
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;

// RedrawWindow.
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ERASENOW = 0x0200;
constexpr UINT RDW_FRAME = 0x0400;

// Layered windows.
constexpr DWORD LWA_COLORKEY = 0x00000001;
constexpr DWORD LWA_ALPHA = 0x00000002;

// Class fields.
constexpr int GCLP_HCURSOR = -12;
constexpr int GCLP_HBRBACKGROUND = -10;
constexpr int GCL_HCURSOR = GCLP_HCURSOR;
constexpr int GCL_HBRBACKGROUND = GCLP_HBRBACKGROUND;
constexpr int GCL_STYLE = -26;

// System metrics and parameters.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_GETDRAGFULLWINDOWS = 0x0026;
constexpr UINT SPI_SETDRAGFULLWINDOWS = 0x0025;
constexpr UINT SPI_GETWHEELSCROLLLINES = 0x0068;
constexpr UINT SPI_GETMOUSEHOVERTIME = 0x0066;

// Virtual keys.
constexpr UINT VK_LBUTTON = 0x01;
constexpr UINT VK_RBUTTON = 0x02;
constexpr UINT VK_MBUTTON = 0x04;
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_CAPITAL = 0x14;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_SNAPSHOT = 0x2C;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_LWIN = 0x5B;
constexpr UINT VK_NUMPAD0 = 0x60;
constexpr UINT VK_MULTIPLY = 0x6A;
constexpr UINT VK_ADD = 0x6B;
constexpr UINT VK_SUBTRACT = 0x6D;
constexpr UINT VK_DECIMAL = 0x6E;
constexpr UINT VK_DIVIDE = 0x6F;
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F12 = 0x7B;
constexpr UINT VK_NUMLOCK = 0x90;
constexpr UINT VK_LSHIFT = 0xA0;
constexpr UINT VK_RSHIFT = 0xA1;
constexpr UINT VK_LCONTROL = 0xA2;
constexpr UINT VK_RCONTROL = 0xA3;
constexpr UINT VK_LMENU = 0xA4;
constexpr UINT VK_RMENU = 0xA5;
constexpr UINT VK_OEM_1 = 0xBA;
constexpr UINT VK_OEM_PLUS = 0xBB;
constexpr UINT VK_OEM_COMMA = 0xBC;
constexpr UINT VK_OEM_MINUS = 0xBD;
constexpr UINT VK_OEM_PERIOD = 0xBE;
constexpr UINT VK_OEM_2 = 0xBF;
constexpr UINT VK_OEM_3 = 0xC0;
constexpr UINT VK_OEM_4 = 0xDB;
constexpr UINT VK_OEM_5 = 0xDC;
constexpr UINT VK_OEM_6 = 0xDD;
constexpr UINT VK_OEM_7 = 0xDE;
constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT MOD_WIN = 0x0008;

// Dialog results and messages.
using INT_PTR = std::intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
// WM_GETDLGCODE answers, which steer a dialog's keyboard handling.
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
// What a dialog sends a DLGC_HASSETSEL control that Tab moves the focus to,
// to select its whole text (an edit message).
constexpr UINT EM_SETSEL = 0x00B1;

// Cursors.
inline LPCWSTR MakeIntResource(int id) { return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id)); }
inline const LPCWSTR IDC_ARROW = MakeIntResource(32512);
inline const LPCWSTR IDC_IBEAM = MakeIntResource(32513);
inline const LPCWSTR IDC_WAIT = MakeIntResource(32514);
inline const LPCWSTR IDC_CROSS = MakeIntResource(32515);
inline const LPCWSTR IDC_SIZENWSE = MakeIntResource(32642);
inline const LPCWSTR IDC_SIZENESW = MakeIntResource(32643);
inline const LPCWSTR IDC_SIZEWE = MakeIntResource(32644);
inline const LPCWSTR IDC_SIZENS = MakeIntResource(32645);
inline const LPCWSTR IDC_SIZEALL = MakeIntResource(32646);
inline const LPCWSTR IDC_NO = MakeIntResource(32648);
inline const LPCWSTR IDC_HAND = MakeIntResource(32649);
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_LOADFROMFILE = 0x0010;

// Geometry, visibility and z-order.
BOOL GetWindowRect(HWND hwnd, RECT* out);
BOOL GetClientRect(HWND hwnd, RECT* out);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);
HWND SetParent(HWND child, HWND parent);
BOOL ClientToScreen(HWND hwnd, POINT* p);
BOOL ScreenToClient(HWND hwnd, POINT* p);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
HWND WindowFromPoint(POINT screen);
HWND ChildWindowFromPoint(HWND parent, POINT client);
// Top-level windows from the top of the z-order down.
std::vector<HWND> TopLevelZOrder();
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
int GetWindowRgn(HWND hwnd, HRGN out);
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);
std::uintptr_t GetClassLongPtrW(HWND hwnd, int index);
std::uintptr_t SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);
inline std::uintptr_t SetClassLongW(HWND hwnd, int index, LONG_PTR value) {
  return SetClassLongPtrW(hwnd, index, value);
}

// Painting.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
BOOL UpdateWindow(HWND hwnd);
BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL erase);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

// Focus, activation, capture, keys.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
short GetKeyState(int vk);
short GetAsyncKeyState(int vk);
BOOL GetCursorPos(POINT* out);
BOOL SetCursorPos(int x, int y);
DWORD GetMessagePos();
UINT GetDoubleClickTime();
BOOL TranslateMessage(const MSG* msg);
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);
BOOL UnregisterHotKey(HWND hwnd, int id);

// Cursors.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorFromFileW(LPCWSTR path);
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL DestroyCursor(HCURSOR cursor);

// Screen.
int GetSystemMetrics(int index);
BOOL SystemParametersInfoW(UINT action, UINT param, void* value, UINT winIni);

// Dialogs and modal loops.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
// CreateDialogParamW for a dialog shown without a loop of its own that its
// owner `parent` waits for (held, WindowHold): a modal dialog for the user,
// and so for the window manager, as one that DialogBoxParamW runs.
HWND CreateHeldDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
inline BOOL IsDialogMessage(HWND dialog, MSG* msg) { return IsDialogMessageW(dialog, msg); }

namespace platform {

enum class DisplayKind { Automatic, Headless, X11 };

// Chooses the back end once, before the first window: X11 when DISPLAY is set
// (or LUMORA_DISPLAY=x11), headless otherwise (or LUMORA_DISPLAY=headless).
// Returns false when X11 was asked for and the display cannot be opened.
bool InitWindowSystem(DisplayKind kind = DisplayKind::Automatic, const char* display = nullptr);
// Why the last InitWindowSystem could not open its display: which step
// failed and the system's reason (empty when it opened).
std::string DisplayOpenFailure();
DisplayKind CurrentDisplayKind();
// Closes the back end (windows must be gone); a new InitWindowSystem may follow.
void ShutdownWindowSystem();

// A message loop with pre-translate filters (a filter returning true takes
// the message) and idle handlers; one per thread level.
class MessageLoop {
 public:
  using Filter = std::function<bool(MSG*)>;
  using Idle = std::function<void()>;
  // Each returns an id for the Remove call; a handler removed while the loop
  // runs handlers never runs again, even within the same pass.
  int AddMessageFilter(Filter f);
  int AddIdleHandler(Idle h);
  bool RemoveMessageFilter(int id);
  bool RemoveIdleHandler(int id);
  // Runs until WM_QUIT; returns its exit code.
  int Run();
  // Handles one message; false on WM_QUIT.
  bool PumpOne(bool wait);

 private:
  void RunIdle();
  bool Filtered(MSG* m);
  std::vector<std::pair<int, Filter>> filters_;
  std::vector<std::pair<int, Idle>> idle_;
  int lastId_ = 0;
};

// Runs a nested loop for `window` until EndModal (or EndDialog) ends it; the
// owner is held meanwhile (WindowHold). A WM_QUIT ends the loop and is
// posted again.
INT_PTR RunModalLoop(HWND window, const MessageLoop::Filter& filter = nullptr);
void EndModal(HWND window, INT_PTR result);

// A window that waits for a box: disabled while any hold on it lasts, and
// enabled again when the last one goes, if it was enabled before the first
// (a window the program disabled itself stays so). Every box holds the
// window it stands over: a modal loop, a box or step shown without a loop,
// a file chooser. Two of them over one window (a question over the main
// window while the options' loop runs) each hold it, and neither gives it
// back while the other stands. `by` is the box that holds it, which the
// activation goes to when the waiting window is asked for it; null for a
// window of another program. Interface thread.
class WindowHold {
 public:
  WindowHold() = default;
  WindowHold(HWND held, HWND by);
  ~WindowHold() { Release(); }
  WindowHold(WindowHold&& other) noexcept;
  WindowHold& operator=(WindowHold&& other) noexcept;
  WindowHold(const WindowHold&) = delete;
  WindowHold& operator=(const WindowHold&) = delete;
  // The box, once its window is made (a dialog is held for before it is).
  void SetHolder(HWND by);
  void Release();
  HWND Held() const { return held_; }

 private:
  HWND held_ = nullptr;
  std::uint64_t id_ = 0;
};
// How many holds `window` waits for.
int WindowHolds(HWND window);

// A top-level window's own handling of what comes for it or its children
// before it is dispatched (a dialog's Tab, Return and Escape, a Return that
// sends a line, accelerators) runs from whichever loop of the thread pumps:
// the main one, a modal one of another window, a file chooser's wait. It
// runs while the window exists and takes input; `filter` returns true when
// it took the message. The id is for ForgetWindowKeys.
int KeepWindowKeys(HWND window, MessageLoop::Filter filter);
void ForgetWindowKeys(int id);
// A dialog shown without a loop of its own: its dialog keys (Tab, Return,
// Escape), kept as above until it is destroyed.
void KeepDialogKeys(HWND dialog);
// Gives `msg` to the kept window it is for (the nearest one that holds its
// target): true when taken. Every loop calls it before dispatching.
bool KeptWindowMessage(MSG* msg);

// Test input, in screen coordinates, routed like a real device's.
void InjectMouseMove(int x, int y);
void InjectMouseButton(int button, bool down);  // 0 left, 1 right, 2 middle
// Positive deltas roll up, or (horizontal) tilt right.
void InjectMouseWheel(int delta, bool horizontal = false);
void InjectKey(UINT vk, bool down);
void InjectChar(char32_t ch);
// The modifier keys (MOD_* bits) that were held when the key of a key
// message was pressed. GetKeyState tells the state of now, which is already
// past a quick key combination when its message is handled; a message made
// up by code carries none, and gets the state of now.
UINT KeyMessageModifiers(LPARAM lParam);
// The text control the user is typing into: the focus is in it, in the
// active window, and the user's last input was a character typed there (no
// click, no Return since). A window shown now is no answer to that input,
// and does not take the keyboard from it. Null when the user is not typing.
HWND TypingInto();

// Snapshots: a window (as the user sees its rectangle) or the whole screen.
bool SnapshotWindow(HWND hwnd, Image* out);
bool SnapshotScreen(Image* out);
// The screen's pixels in `area` (screen coordinates) as our windows make them
// up, rows `stride` words apart; what lies off the screen or outside our
// windows reads black. UI thread.
bool ComposeScreenArea(const RECT& area, std::uint32_t* pixels, int stride);
bool SaveSnapshotPng(HWND hwnd, const std::string& path);  // null: the screen

// A cursor from a picture drawn by the program (straight ARGB, first frame),
// with its hot spot; DestroyCursor frees it.
HCURSOR CursorFromImage(const Image& image, POINT hotspot);
// What the display server shows of a window (X11: read back from the
// server; headless: the same as SnapshotWindow).
bool SnapshotFromDisplay(HWND hwnd, Image* out);
// Whether the display has put the window's top-level window on screen.
bool IsShownByDisplay(HWND hwnd);

// Windows of the class are always topmost popups that never take
// activation, whatever style their creator asks for (a tip's class asks
// this); the display learns it before it shows them.
void SetAlwaysTopmostPopupClass(LPCWSTR className);

// A pop-up we place ourselves (a menu, list, tip or picker): WS_POPUP with
// WS_EX_NOACTIVATE or WS_EX_TOOLWINDOW. It shows at once, and no window
// manager places, frames or stacks it.
bool PlacedByUs(HWND hwnd);

// Size of the headless screen (before the first window).
void SetHeadlessScreenSize(int width, int height);

}  // namespace platform
