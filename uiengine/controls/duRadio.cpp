/*
 * Implements the radio button. It registers its attributes and RadioClick event, draws through the
 * shared button helper, and tracks hover, press and checked in the plugin's single state value.
 * Whether it is checked is read back from that state, not from checked_. The mouse and key
 * handlers move between the unchecked and checked families of states, and checked(BOOL) keeps the
 * group rule by resetting same-group siblings before setting this one.
 */
#include "uiengine/controls/duRadio.h"

#include "uiengine/duAttribute.h"

int duRadio::OnCreate() {
  RegisterSizeAttributes(this, f_);
  RegisterIconAttributes(this, f_);
  RegisterAttribute(u"groupid", DU_ATTR_INT, &groupid_);
  RegisterAttribute(u"checked", DU_ATTR_BOOL, &checked_);
  RegisterEvent(DU_EVENT_RADIOCLICK, u"RadioClick", DU_VT_BOOL, DU_VT_EMPTY);
  return 0;
}

int duRadio::OnInit() {
  if (f_.autosize) ResizeByText(text());
  // Applying the checked attribute through checked(TRUE) also clears any sibling of the same
  // group.
  if (checked_) checked(TRUE);
  return 0;
}

int duRadio::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  return DrawButtonLike(this, f_, hdc, origin, dibBits);
}

duCtrlBase* duRadio::text(const char16_t* value) {
  if (f_.autosize) ResizeByText(value);
  return duPlugin::text(value);
}

duRadio* duRadio::icon(const char16_t* name) {
  CopyName(f_.icon, name);
  return this;
}

void duRadio::ResizeByText(const char16_t* text) { ResizeControlByText(this, f_.fixleft, f_.fixright, text); }

// Reads the answer from the state value rather than from checked_.
BOOL duRadio::checked() { return (state() & 0xFF00) != 0 ? 1 : 0; }

duRadio* duRadio::checked(BOOL value) {
  duPlugin* parent = GetParent();
  // With no parent nothing changes, not even this button's own state.
  if (parent == nullptr) return this;
  for (duPlugin* c = parent->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    // This button is visited too; it is reset here and set again below.
    if (NameView(c->GetType()) != u"radio") continue;
    auto* radio = dynamic_cast<duRadio*>(c);
    if (radio != nullptr && radio->groupid() == groupid_) c->state(DU_STATE_NORMAL);
  }
  state(value ? DU_STATE_CHECKED : DU_STATE_NORMAL);
  return this;
}

int duRadio::OnMouseIn(POINT*) {
  state(IsUnchecked(this) ? DU_STATE_OVER : DU_STATE_CHECKEDOVER);
  Redraw(TRUE);
  return 0;
}

int duRadio::OnMouseLeave(POINT*) {
  state(IsUnchecked(this) ? DU_STATE_NORMAL : DU_STATE_CHECKED);
  Redraw(TRUE);
  return 0;
}

int duRadio::OnMouseLDown(POINT*) {
  state(IsUnchecked(this) ? DU_STATE_PRESS : DU_STATE_CHECKEDPRESS);
  Redraw(TRUE);
  return 0;
}

int duRadio::OnMouseLUp(POINT*) {
  const duPluginHandle self = GetHandle();
  const int s = state();
  // States at or above DU_STATE_CHECKED are treated as the checked ones.
  if (s >= DU_STATE_CHECKED) {
    // Clicking the checked button of a group unchecks it, leaving the whole
    // group unchecked.
    if (s == DU_STATE_CHECKEDPRESS) {
      state(DU_STATE_NORMAL);
      checked(FALSE);
      FireEvent(this, DU_EVENT_RADIOCLICK, 0, 0);
      if (self.Get() != this) return 0;  // a handler removed it
    } else {
      state(DU_STATE_CHECKED);
    }
  } else if (s == DU_STATE_PRESS) {
    state(DU_STATE_CHECKED);
    checked(TRUE);
    FireEvent(this, DU_EVENT_RADIOCLICK, 1, 0);
    if (self.Get() != this) return 0;  // a handler removed it
  } else {
    state(DU_STATE_NORMAL);
  }
  Redraw(TRUE);
  return 0;
}

int duRadio::OnKeyDown(int virtualKey, int, int) {
  if (virtualKey != kVirtualKeySpace || disable() != 0 || !IsUnchecked(this)) return 0;
  state(DU_STATE_CHECKED);
  checked(TRUE);
  Redraw(TRUE);
  // Redraw comes before the event, so nothing touches this object after a handler that might
  // remove it.
  FireEvent(this, DU_EVENT_RADIOCLICK, 1, 0);
  return 0;
}
