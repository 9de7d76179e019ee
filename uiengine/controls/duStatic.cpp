/*
 * Paints the control's style group for every state over its local rectangle and returns 1 when
 * that drawing succeeds.
 */
#include "uiengine/controls/duStatic.h"

int duStatic::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  return DrawGroup(style(), hdc, origin, dibBits, LocalRect(this, origin), DU_STATE_ALL, text()) ? 1 : 0;
}
