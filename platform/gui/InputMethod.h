#pragma once
// The input method's side of the window layer.
#include <string>

#include "platform/gui/Window.h"

namespace platform {

// Whether typed keys go through the input method (a password edit turns it
// off while it has the focus), and where its candidate window belongs
// (screen coordinates; the caret moves it).
void SetInputMethodEnabled(bool enabled);
bool InputMethodEnabled();
void SetInputSpot(HWND hwnd, POINT screen);

// Committed text of an input method, as the back end delivers it: WM_CHAR
// messages (UTF-16, a surrogate pair as two) to the focus window.
void InjectCommittedText(const std::u16string& text);

}  // namespace platform
