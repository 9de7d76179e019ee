#pragma once
// A window of the display inside one of ours, where another program (the web
// helper) shows its view by XEmbed. It follows its host child window: the
// host's client rectangle, visibility and ancestors; the client gets the
// host's activation, focus and keys.
#include "platform/msg/WinTypes.h"

namespace platform {

// The display's id of the native window for `host` (made on first call), 0
// on a display without native windows (headless) or for a bad host.
unsigned long CreateNativeChild(HWND host);
void DestroyNativeChild(HWND host);
// The id of the embedded client's window, 0 until a client has embedded.
unsigned long NativeChildClient(HWND host);

}  // namespace platform
