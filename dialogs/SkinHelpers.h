#pragma once
// Small lookups into the loaded skin shared by the popups and dialogs.
#include <string>

#include "platform/msg/WinTypes.h"

class duPlugin;
class duWindow;
class duWindowManager;

namespace dialogs {

// A control's own first event: a click, a list's selection change.
inline constexpr int kEventClick = 1;

// The engine's window manager while a skin is loaded, else null.
duWindowManager* SkinManager();
// The skinned window attached to `hwnd`, or null.
duWindow* SkinWindow(HWND hwnd);
// The control `name` of the skinned window of `hwnd`, or null.
duPlugin* SkinPlugin(HWND hwnd, const char16_t* name);
// The name of the control that raised a WM_SKIN_NOTIFY (empty when none).
std::u16string SenderName(WPARAM wParam);
// The event code, first and second arguments of a WM_SKIN_NOTIFY.
int EventCode(LPARAM lParam);
LPARAM EventSecond(LPARAM lParam);
// Text of a control, empty when it has none.
std::u16string PluginText(duPlugin* plugin);
// Puts a text into a control and repaints its rectangle.
void SetPluginText(HWND hwnd, duPlugin* plugin, const std::u16string& text);

}  // namespace dialogs
