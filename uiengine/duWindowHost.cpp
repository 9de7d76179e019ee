#include "uiengine/duWindowHost.h"

#include <deque>
#include <string_view>

#include "platform/gui/Window.h"
#include "uiengine/duPlugin.h"

namespace {

// The extended frame bits a skinned window gives up: dialog-modal frame,
// window edge, client edge and static edge.
constexpr LONG_PTR kStrippedExStyle = 0x20301;

}  // namespace

void StripHostFrame(HWND hwnd) {
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  style &= ~static_cast<LONG_PTR>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER | WS_DLGFRAME | WS_THICKFRAME);
  SetWindowLongPtrW(hwnd, GWL_STYLE, style);
  LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle & ~kStrippedExStyle);
  const std::uintptr_t classStyle = GetClassLongPtrW(hwnd, GCL_STYLE);
  SetClassLongPtrW(hwnd, GCL_STYLE, static_cast<LONG_PTR>(classStyle | CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
}

bool IsOnHostThread(HWND hwnd) { return GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId(); }
