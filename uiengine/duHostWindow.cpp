// Redrawing plugins on their host window, and the host window's visibility,
// position and cursors. These need the window layer's painting, visibility
// and cursor services; until it offers them each call reports failure and
// says why in the engine's debug output.
#include "platform/Text.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duRedraw.h"
#include "uiengine/duWindowHost.h"

namespace {

void Unavailable(const char16_t* what) { DebugLog(u"%s: the window layer cannot do this yet\r\n", platform::utf16_to_utf8(what).c_str()); }

}  // namespace

void RedrawPlugin(duPlugin*, BOOL) { Unavailable(u"Redraw"); }
BOOL HostShowWindow(HWND, int) {
  Unavailable(u"ShowWindow");
  return 0;
}
BOOL HostSetWindowPos(HWND, HWND, int, int, int, int, UINT) {
  Unavailable(u"SetWindowPos");
  return 0;
}
void HostInvalidate(HWND) { Unavailable(u"InvalidateRect"); }
void ShowHostedWindows(duPlugin*, BOOL) {}
HCURSOR HostLoadCursorFile(const char16_t*) {
  Unavailable(u"LoadCursor");
  return nullptr;
}
void HostDestroyCursor(HCURSOR) {}
