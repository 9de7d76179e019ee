#pragma once
// The clipboard: one per desktop, shared with other programs through the
// display (X11 CLIPBOARD for copy and paste, PRIMARY for the selected text),
// in memory on the headless back end. Data travels in movable memory blocks
// as on the desktop the callers were written for: the clipboard owns a block
// handed to SetClipboardData, and a block from GetClipboardData stays valid
// until the clipboard is next emptied or closed.
#include <cstddef>
#include <string>

#include "platform/msg/WinTypes.h"

using HGLOBAL = HANDLE;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Memory blocks behind checked handles: a freed or made-up handle is refused.
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
std::size_t GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);  // null when freed

// Formats: CF_UNICODETEXT (UTF-16 with a terminating zero) is shared with
// other programs as UTF-8 text; CF_TEXT is its 8-bit form; registered
// formats (0xC000 and up) stay inside the program.
constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();  // makes the opener the owner
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
UINT RegisterClipboardFormatW(LPCWSTR name);
HWND GetClipboardOwner();

namespace platform {

// Shortcuts over the calls above for UTF-16 text.
bool SetClipboardText(HWND owner, const std::u16string& text);
bool GetClipboardText(HWND owner, std::u16string* text);

// The selected text other programs paste with the middle button (X11
// PRIMARY); empty gives it up.
void SetPrimarySelection(const std::u16string& text);
bool GetPrimarySelection(std::u16string* text);

// For the back ends: another program took a selection (`primary` or the
// clipboard); what this program offered is dropped.
void ClipboardTakenByOther(bool primary);
// What this program offers, as UTF-8; false when it offers nothing.
bool OfferedText(bool primary, std::string* utf8);

}  // namespace platform
