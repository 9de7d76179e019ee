/*
 * Keeps a check box's checked flag in its draw state. The mouse handlers move between the plain
 * states and their checked twins, choosing by IsUnchecked. The release of a press flips the box
 * and fires CkClick with the new value, and Space flips it as well. checked_ only mirrors the
 * state for the "checked" attribute, which OnInit applies.
 */
#include "uiengine/controls/duCheckBox.h"

#include "uiengine/duAttribute.h"

int duCheckBox::OnCreate() {
  RegisterSizeAttributes(this, f_);
  RegisterIconAttributes(this, f_);
  RegisterAttribute(u"checked", DU_ATTR_BOOL, &checked_);
  RegisterEvent(DU_EVENT_CKCLICK, u"CkClick", DU_VT_BOOL, DU_VT_EMPTY);
  return 0;
}

int duCheckBox::OnInit() {
  if (f_.autosize) ResizeByText(text());
  if (checked_) checked(TRUE);
  return 0;
}

int duCheckBox::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  return DrawButtonLike(this, f_, hdc, origin, dibBits);
}

duCtrlBase* duCheckBox::text(const char16_t* value) {
  if (f_.autosize) ResizeByText(value);
  return duPlugin::text(value);
}

duCheckBox* duCheckBox::icon(const char16_t* name) {
  CopyName(f_.icon, name);
  return this;
}

void duCheckBox::ResizeByText(const char16_t* text) { ResizeControlByText(this, f_.fixleft, f_.fixright, text); }

// A state from 256 through 65535 has a bit in the high byte and reads as checked; a state below
// 256 does not.
BOOL duCheckBox::checked() { return (state() & 0xFF00) != 0 ? 1 : 0; }

duCheckBox* duCheckBox::checked(BOOL value) {
  state(value ? DU_STATE_CHECKED : DU_STATE_NORMAL);
  checked_ = value ? 1 : 0;
  return this;
}

int duCheckBox::OnMouseIn(POINT*) {
  state(IsUnchecked(this) ? DU_STATE_OVER : DU_STATE_CHECKEDOVER);
  Redraw(TRUE);
  return 0;
}

int duCheckBox::OnMouseLeave(POINT*) {
  state(IsUnchecked(this) ? DU_STATE_NORMAL : DU_STATE_CHECKED);
  Redraw(TRUE);
  return 0;
}

int duCheckBox::OnMouseLDown(POINT*) {
  state(IsUnchecked(this) ? DU_STATE_PRESS : DU_STATE_CHECKEDPRESS);
  Redraw(TRUE);
  return 0;
}

int duCheckBox::OnMouseLUp(POINT*) {
  const duPluginHandle self = GetHandle();
  const int s = state();
  // Only a release that ends a press flips the box; any other release settles to the plain or
  // checked resting state. The state changes before the event is fired, so a handler that calls
  // checked() already sees the new value.
  if (s < DU_STATE_CHECKED) {
    if (s == DU_STATE_PRESS) {
      state(DU_STATE_CHECKED);
      FireEvent(this, DU_EVENT_CKCLICK, 1, 0);
      if (self.Get() != this) return 0;  // a handler removed it
      checked_ = 1;
    } else {
      state(DU_STATE_NORMAL);
    }
  } else if (s == DU_STATE_CHECKEDPRESS) {
    state(DU_STATE_NORMAL);
    FireEvent(this, DU_EVENT_CKCLICK, 0, 0);
    if (self.Get() != this) return 0;  // a handler removed it
    checked_ = 0;
  } else {
    state(DU_STATE_CHECKED);
  }
  Redraw(TRUE);
  return 0;
}

int duCheckBox::OnKeyDown(int virtualKey, int, int) {
  if (virtualKey != kVirtualKeySpace || disable() != 0) return 0;
  const BOOL now = checked() ? 0 : 1;
  checked(now);
  Redraw(TRUE);
  FireEvent(this, DU_EVENT_CKCLICK, now, 0);
  return 0;
}
