/*
 * Defines fixed-width integer aliases, opaque handle types, zero-initialised geometry and message
 * structures, and constexpr helpers that pack and unpack the 16-bit halves of message parameters.
 * Each handle type points to its own incomplete struct, so passing one kind of handle where
 * another is expected does not compile. The packing helpers and the signed unpackers are meant to
 * round-trip: a value packed by MAKELPARAM comes back with its sign through GET_X_LPARAM and
 * GET_Y_LPARAM.
 */
#pragma once
// The handle, message and structure types that window code is written against.
// Handles are opaque and pointer-sized; a window handle is an id that the window
// table checks on every use, never an address.
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using UINT_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = std::uint16_t;
using COLORREF = std::uint32_t;
using WCHAR = char16_t;
using LPCWSTR = const char16_t*;
using LPWSTR = char16_t*;
using HANDLE = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HICON__;
using HICON = HICON__*;  // an icon is a picture, not a cursor: the two never mix up
struct HBRUSH__;
using HBRUSH = HBRUSH__*;

struct POINT {
  LONG x = 0;
  LONG y = 0;
};

struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
};

struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  LPCWSTR lpszName = nullptr;
  LPCWSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

struct WNDCLASSEXW {
  // Defaults to the structure's own size, so a value-initialised WNDCLASSEXW already has this
  // field filled in.
  UINT cbSize = sizeof(WNDCLASSEXW);
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  LPCWSTR lpszMenuName = nullptr;
  LPCWSTR lpszClassName = nullptr;
  HICON hIconSm = nullptr;
};

// Keeps bits 0 to 15. On a 64-bit value, bits above 31 are ignored by both LOWORD and HIWORD.
constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// Each half is masked to 16 bits, and the int32 cast then sign-extends. For example, MAKELPARAM(5,
// -1) builds 0xFFFF0005, which becomes the LPARAM -65531.
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<std::int32_t>((static_cast<std::uint32_t>(lo) & 0xFFFF) |
                                                       ((static_cast<std::uint32_t>(hi) & 0xFFFF) << 16)));
}
// Has no signed cast, so the same halves give a positive value: MAKEWPARAM(5, -1) is 0xFFFF0005.
constexpr WPARAM MAKEWPARAM(int lo, int hi) {
  return static_cast<WPARAM>((static_cast<std::uint32_t>(lo) & 0xFFFF) |
                             ((static_cast<std::uint32_t>(hi) & 0xFFFF) << 16));
}
// Signed coordinates packed into an lParam (mouse messages).
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
// The int16 cast restores the sign of a packed coordinate. From MAKELPARAM(5, -1), this returns
// -1, and GET_X_LPARAM returns 5.
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }
// The high word is read as a signed short, so a negative delta survives.
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<short>(HIWORD(w)); }
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM w) { return LOWORD(w); }

// Reinterprets an integer as a handle without any table lookup, so the special values below can be
// compared with handles that callers pass in.
inline HWND HandleFromValue(std::intptr_t v) { return reinterpret_cast<HWND>(v); }

// Special window handles (insert-after positions and the message-only parent).
inline const HWND HWND_TOP = HandleFromValue(0);
inline const HWND HWND_BOTTOM = HandleFromValue(1);
inline const HWND HWND_TOPMOST = HandleFromValue(-1);
inline const HWND HWND_NOTOPMOST = HandleFromValue(-2);
inline const HWND HWND_MESSAGE = HandleFromValue(-3);
inline const HWND HWND_BROADCAST = HandleFromValue(0xFFFF);
