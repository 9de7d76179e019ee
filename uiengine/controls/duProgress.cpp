/*
 * Draws a progress bar: the control's style in its current state, then a fill style over the share
 * of the inner area, inside the four borders, given by progresspos as a percentage. Hovering
 * switches the background to the over state.
 */
#include "uiengine/controls/duProgress.h"

#include "uiengine/duAttribute.h"

int duProgress::OnCreate() {
  RegisterAttribute(u"progresspos", DU_ATTR_FLOAT, &position_);
  RegisterAttribute(u"leftborder", DU_ATTR_INT, &leftborder_);
  RegisterAttribute(u"rightborder", DU_ATTR_INT, &rightborder_);
  RegisterAttribute(u"topborder", DU_ATTR_INT, &topborder_);
  RegisterAttribute(u"bottomborder", DU_ATTR_INT, &bottomborder_);
  RegisterAttribute(u"progressstyle", DU_ATTR_STYLEGROUP, progressstyle_);
  RegisterAttribute(u"directiontype", DU_ATTR_INT, &directiontype_);
  return 0;
}

duProgress* duProgress::progressstyle(const char16_t* name) {
  CopyName(progressstyle_, name);
  return this;
}

RECT duProgress::FillArea(const RECT& r) const {
  const RECT inner{r.left + leftborder_, r.top + topborder_, r.right - rightborder_, r.bottom - bottomborder_};
  const double w = inner.right - inner.left, h = inner.bottom - inner.top, p = position_;
  // Above 100 the whole inner area fills; from 0 to 100, direction 0 grows from the left and 1
  // from the bottom, so 25 over a 200-pixel width ends 50 pixels in; a negative position or
  // another direction gives an empty rectangle.
  if (p > 100.0) return inner;
  if (p >= 0.0 && directiontype_ == 0)
    return RECT{inner.left, inner.top, static_cast<LONG>(inner.left + w * p / 100.0), inner.bottom};
  if (p >= 0.0 && directiontype_ == 1)
    return RECT{inner.left, static_cast<LONG>(inner.bottom - h * p / 100.0), inner.right, inner.bottom};
  return RECT{0, 0, 0, 0};
}

int duProgress::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  const RECT local = LocalRect(this, origin);
  DrawGroup(style(), hdc, origin, dibBits, local, state(), text());
  DrawGroup(progressstyle_, hdc, origin, dibBits, FillArea(local), DU_STATE_ALL, text());
  return 1;
}

int duProgress::OnMouseIn(POINT*) {
  state(DU_STATE_OVER);
  Redraw(TRUE);
  return 0;
}

int duProgress::OnMouseLeave(POINT*) {
  state(DU_STATE_NORMAL);
  Redraw(TRUE);
  return 0;
}
