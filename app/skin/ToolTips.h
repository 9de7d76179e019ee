#pragma once
// The tooltips of skinned windows: one tool for the whole window, whose text
// follows the control under the pointer.
#include <string>

#include "platform/msg/WinTypes.h"

// Shows `text` in `tooltip` for the whole of `owner` (empty text hides it).
void ShowToolTip(HWND tooltip, HWND owner, const std::u16string& text);
// The tooltip control of a skinned window: one tool for the whole window,
// tips at most 260 pixels wide. Null when it cannot be made.
HWND CreateWindowToolTip(HWND owner);
// Hands a mouse message (512-525) of `owner` to its tooltip control.
void RelayToolTip(HWND tooltip, HWND owner, UINT message, WPARAM wParam, LPARAM lParam);
// The skin's hover and leave events: the tip of the control under the
// pointer, or none. True when the event was one of the two. A press hides
// the tip and is left to the caller (false).
bool SkinToolTipEvent(HWND tooltip, HWND owner, WPARAM wParam, LPARAM lParam);
