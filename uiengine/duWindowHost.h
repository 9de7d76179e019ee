#pragma once
// What the engine asks of a host window, in one place: stripping its frame,
// showing, moving and invalidating it, and the thread that owns it.
#include "uiengine/duDefs.h"

class duPlugin;

// Clears the frame styles a skinned window draws itself and asks for
// double-click and full-redraw behaviour.
void StripHostFrame(HWND hwnd);
BOOL HostShowWindow(HWND hwnd, int command);
BOOL HostSetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Invalidates the whole client area (with erase).
void HostInvalidate(HWND hwnd);
bool IsOnHostThread(HWND hwnd);
// A cursor from a cursor file (null when it cannot be made); its destruction.
HCURSOR HostLoadCursorFile(const char16_t* path);
void HostDestroyCursor(HCURSOR cursor);
// Shows or hides the windows hosted by "hwndobj" and "edit" plugins of the
// subtree, breadth-first from `root`.
void ShowHostedWindows(duPlugin* root, BOOL visible);

// Implemented by plugins that host a child window ("hwndobj", "edit").
class duHostedWindowSource {
 public:
  virtual HWND GetHostedWindow() = 0;

 protected:
  ~duHostedWindowSource() = default;
};
