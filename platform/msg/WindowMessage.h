#pragma once
// The window-message core: windows as message targets with a procedure and an
// owner thread, a queue per thread, posting from any thread, sending (a direct
// call on the owner thread, a blocking hand-over from any other), timers and
// the message loop. No drawing: the window system (WindowSystem) adds that.
//
// Every call checks its window handle first; a handle whose window was
// destroyed is refused (FALSE, 0 or null) and never touched.
#include <functional>

#include "platform/msg/WinMessages.h"
#include "platform/msg/WinTypes.h"

// Threads and the loop.
DWORD GetCurrentThreadId();
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// 1 for a message, 0 for WM_QUIT, -1 when the filter window is not a window.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int exitCode);
BOOL WaitMessage();
DWORD GetMessageTime();
BOOL InSendMessage();
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Classes and windows.
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* out);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int capacity);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
// Pointer-sized here as well: procedures and pointers pass through them.
inline LONG_PTR GetWindowLongW(HWND hwnd, int index) { return GetWindowLongPtrW(hwnd, index); }
inline LONG_PTR SetWindowLongW(HWND hwnd, int index, LONG_PTR value) { return SetWindowLongPtrW(hwnd, index, value); }
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND hwnd, LPCWSTR name);
HANDLE RemovePropW(HWND hwnd, LPCWSTR name);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity);
int GetWindowTextLengthW(HWND hwnd);

// Family.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;
HWND GetParent(HWND hwnd);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT command);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);

// Message hooks (WH_GETMESSAGE): called on the loop's thread for each message
// GetMessageW or PeekMessageW (with PM_REMOVE) takes, before it is returned.
using HHOOK = struct HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
constexpr int WH_GETMESSAGE = 3;
constexpr int HC_ACTION = 0;
HHOOK SetWindowsHookExW(int kind, HOOKPROC proc, HINSTANCE instance, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

namespace platform {
// The class of windows made on first use: registered unless a class of its
// name exists, in one step, so callers on several threads all see it made.
// True when the class exists afterwards. Called before each creation, it
// also makes again a class that was unregistered since.
bool RegisterClassOnce(const WNDCLASSEXW& wc);

// A posted message whose parameters carry an object hands the object to the
// window that receives it. When no window will (the window is destroyed, or
// its thread ends, before the message is dispatched), the object goes to the
// release hook of the message's family, registered by the code that posts
// such objects; so every object is either received or released, once.
using PostedMessageRelease = void (*)(UINT message, WPARAM wParam, LPARAM lParam);

// Registers the release hook of the messages first..last. Registering the
// same range again replaces its hook; a range that overlaps another family is
// refused (false): every message number has at most one hook.
bool RegisterPostedMessageRelease(UINT first, UINT last, PostedMessageRelease release);
bool HasPostedMessageRelease(UINT message);

// PostMessageW for a message that carries an object. FALSE, with the object
// still the caller's, when the window is gone or no family covers the message.
BOOL PostOwnedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// PostMessageW for work that settles what a run of changes paints (a view's
// scroll bars and layout after a burst of appended lines): when the loop
// pauses a long run of posted messages for input and paint, such a message
// is handled first, so what is painted meanwhile is settled.
BOOL PostSettleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A window handling one of a run of posted messages (a burst of room events)
// takes the next one itself: the message queued right behind it, when it is
// for the same window and `accept`ed, while the run has time left before the
// loop serves input and paint. Spares each message of the run a pass of the
// loop and of the window procedures. False when the loop should go on.
bool TakeNextInRun(HWND hwnd, bool (*accept)(UINT message), MSG* out);

// Runs `task` on the thread that owns the window: directly when that is the
// calling thread, else handed over and waited for like a SendMessage. 0 when
// the window is gone. Window operations use it so any thread may call them.
LRESULT CallOnWindowThread(HWND hwnd, const std::function<LRESULT()>& task);
}  // namespace platform

// The unsuffixed names callers also use.
inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessageW(h, m, w, l); }
inline BOOL PostThreadMessage(DWORD t, UINT m, WPARAM w, LPARAM l) { return PostThreadMessageW(t, m, w, l); }
inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageW(h, m, w, l); }
inline BOOL GetMessage(MSG* msg, HWND h, UINT lo, UINT hi) { return GetMessageW(msg, h, lo, hi); }
inline BOOL PeekMessage(MSG* msg, HWND h, UINT lo, UINT hi, UINT r) { return PeekMessageW(msg, h, lo, hi, r); }
inline LRESULT DispatchMessage(const MSG* msg) { return DispatchMessageW(msg); }
inline LRESULT DefWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }
inline LRESULT CallWindowProc(WNDPROC p, HWND h, UINT m, WPARAM w, LPARAM l) { return CallWindowProcW(p, h, m, w, l); }
