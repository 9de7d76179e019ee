#pragma once
// Keysyms as the desktop's virtual keys and characters, for the key events
// and the input method alike.
#include <X11/X.h>

#include "platform/msg/WinTypes.h"

namespace platform {

// The virtual key of a keysym, 0 for one without.
UINT VkFromKeysym(KeySym k);
// The character a keysym types, 0 for none.
char32_t CharFromKeysym(KeySym k);

}  // namespace platform
