/*
 * Computes the top-left corner of a pop-up so that all of it lies in the work area of the monitor
 * under the requested point. When there is no room below an anchor control, the pop-up opens above
 * it instead.
 */
#include "dialogs/PopupPlacement.h"

#include <algorithm>

#include "platform/gui/Window.h"
#include "platform/gui/Monitors.h"

namespace dialogs {

POINT PlacePopupOnScreen(POINT at, SIZE size, const RECT* anchor) {
  // the monitor it opens on, without the desktop's panels
  RECT screen = MonitorOfPoint(at).work;
  // An empty work area falls back to the whole primary screen.
  if (screen.right <= screen.left) screen = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  POINT p = at;
  if (anchor && p.y + size.cy > screen.bottom && anchor->top - size.cy >= screen.top) p.y = anchor->top - size.cy;
  p.x = std::max<LONG>(screen.left, std::min<LONG>(p.x, screen.right - size.cx));
  // min is applied before max, so when the pop-up is taller than the screen, its top edge wins.
  p.y = std::max<LONG>(screen.top, std::min<LONG>(p.y, screen.bottom - size.cy));
  return p;
}

}  // namespace dialogs
