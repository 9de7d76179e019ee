#pragma once
// Keysyms as the desktop's virtual keys and characters, for the key events
// and the input method alike.
#include <X11/Xlib.h>

#include "platform/msg/WinTypes.h"

namespace platform {

// The virtual key of a keysym, 0 for one without.
UINT VkFromKeysym(KeySym k);
// The character a keysym types, 0 for none.
char32_t CharFromKeysym(KeySym k);
// The virtual key of a key event that gave `keysym`: a key whose shifted
// keysym has none (the digits' !, &, ...) is its unshifted keysym's key, as
// on a keyboard, so that its character comes with the key, in the order
// typed.
UINT KeyOf(XKeyEvent& key, KeySym keysym);

}  // namespace platform
