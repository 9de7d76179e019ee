#pragma once
// The tooltips of skinned windows: one tool for the whole window (made and
// fed by platform/widgets/Tooltip.h), whose text follows the control under
// the pointer.
#include <string>

#include "platform/msg/WinTypes.h"

// Shows `text` in `tooltip` for the whole of `owner` (empty text hides it).
void ShowToolTip(HWND tooltip, HWND owner, const std::u16string& text);
// The skin's hover and leave events: the tip of the control under the
// pointer, or none. True when the event was one of the two. A press hides
// the tip and is left to the caller (false).
bool SkinToolTipEvent(HWND tooltip, HWND owner, WPARAM wParam, LPARAM lParam);
