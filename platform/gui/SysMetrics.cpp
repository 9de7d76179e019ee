// The menu and message fonts, and notification reflection.
#include "platform/gui/SysMetrics.h"

#include <algorithm>
#include <mutex>

#include "platform/gfx/GdiObjects.h"

using namespace platform;

namespace {

// Fills a LOGFONTW from its defaults with the given height, weight and a fixed face name;
// sizeof(face) counts the terminating NUL, so copy_n also ends the face name.
LOGFONTW UiFont(int height, int weight) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  const char16_t face[] = u"微软雅黑";
  std::copy_n(face, sizeof(face) / sizeof(face[0]), lf.lfFaceName);
  return lf;
}

}  // namespace

// Returns 0 without sending when the header is null, the control is gone or it has no parent;
// otherwise it fills in hwndFrom and idFrom, so the caller sets only code, and it passes the id as
// wParam too.
LRESULT SendNotify(HWND control, NMHDR* header) {
  if (!header || !IsWindow(control)) return 0;
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(control, GWLP_ID));
  HWND parent = GetParent(control);
  if (!parent) return 0;
  return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

namespace platform {

bool ReflectNotification(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  HWND child = nullptr;
  switch (message) {
    case WM_COMMAND:
      child = lParam ? HandleFromValue(lParam) : nullptr;  // menus and accelerators carry no window
      break;
    case WM_NOTIFY:
      if (lParam) child = reinterpret_cast<const NMHDR*>(lParam)->hwndFrom;
      break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      child = lParam ? HandleFromValue(lParam) : nullptr;  // zero: the window's own scroll bars
      break;
    // Menu items are skipped because for them hwndItem holds an HMENU, not a window.
    case WM_DRAWITEM:
      if (lParam && reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->CtlType != ODT_MENU)
        child = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
      break;
    // This record carries no window handle, so the child is looked up among the parent's children
    // by its CtlID.
    case WM_MEASUREITEM:
      if (lParam && reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlType != ODT_MENU)
        child = GetDlgItem(parent, static_cast<int>(reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID));
      break;
    default:
      return false;
  }
  // Only the window's own children: a forged handle reaches nobody else.
  if (!child || !IsWindow(child) || GetParent(child) != parent) return false;
  LRESULT r = SendMessageW(child, OCM__BASE + message, wParam, lParam);
  if (result) *result = r;
  return true;
}

LOGFONTW MenuLogFont() { return UiFont(-12, FW_NORMAL); }
LOGFONTW MessageLogFont() { return UiFont(-12, FW_NORMAL); }
HFONT MenuFont() {
  // Made once, on the first call; it is flagged stock in the object table, and if that lookup
  // fails it is returned unflagged.
  static HFONT font = [] {
    LOGFONTW lf = MenuLogFont();
    HFONT f = CreateFontIndirectW(&lf);
    if (auto o = GdiTable::Instance().Find(f)) o->stock = true;
    return f;
  }();
  return font;
}

}  // namespace platform
