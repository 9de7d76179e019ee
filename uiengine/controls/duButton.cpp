#include "uiengine/controls/duButton.h"

#include "uiengine/duAttribute.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

namespace {

constexpr int kSpace = 32;

void RegisterIconAttributes(duPlugin* p, duButtonFields& f) {
  p->RegisterAttribute(u"icon", DU_ATTR_IMAGE, f.icon);
  p->RegisterAttribute(u"iconx", DU_ATTR_INT, &f.place.iconx);
  p->RegisterAttribute(u"icony", DU_ATTR_INT, &f.place.icony);
  p->RegisterAttribute(u"iconwidth", DU_ATTR_INT, &f.place.iconwidth);
  p->RegisterAttribute(u"iconheight", DU_ATTR_INT, &f.place.iconheight);
  p->RegisterAttribute(u"graydisable", DU_ATTR_BOOL, &f.graydisable);
}

void RegisterSizeAttributes(duPlugin* p, duButtonFields& f) {
  p->RegisterAttribute(u"autosize", DU_ATTR_BOOL, &f.autosize);
  p->RegisterAttribute(u"fixleft", DU_ATTR_INT, &f.fixleft);
  p->RegisterAttribute(u"fixright", DU_ATTR_INT, &f.fixright);
}

// Group and icon over the control, in grey when it wants that and is plainly
// disabled (a disabled checked control keeps its colours).
int DrawButtonLike(duPlugin* p, const duButtonFields& f, HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  const RECT local = LocalRect(p, origin);
  const int state = p->state();
  const bool gray = f.graydisable != 0 && state == DU_STATE_DISABLE;
  if (duStyleGroup* group = StyleGroupByName(p->style())) {
    POINT o{origin->left, origin->top};
    if (gray) DrawStyleGroupGray(group, hdc, &o, dibBits, &local, state, p->text());
    else group->Draw(hdc, &o, dibBits, &local, state, p->text());
  }
  DrawIcon(f.icon, f.place, gray, hdc, origin, dibBits, local);
  return 1;
}

bool Unchecked(duPlugin* p) { return p->state() < DU_STATE_CHECKED; }

// Whether the plugin behind `handle` is still `p`: an event handler may
// have removed it.
bool StillThere(const duPluginHandle& handle, duPlugin* p) { return handle.Get() == p; }

}  // namespace

// ---- duButton ----

int duButton::OnCreate() {
  RegisterSizeAttributes(this, f_);
  RegisterAttribute(u"hotkey", DU_ATTR_INT, &hotkey_);
  RegisterIconAttributes(this, f_);
  RegisterEvent(DU_EVENT_BTNCLICK, u"BtnClick", DU_VT_EMPTY, DU_VT_EMPTY);
  RegisterEvent(DU_EVENT_BTNDBCLICK, u"BtnDbClick", DU_VT_EMPTY, DU_VT_EMPTY);
  return 0;
}

int duButton::OnInit() {
  if (f_.autosize) ResizeByText(text());
  if (hotkey_ != 0) SetHotKey(hotkey_);
  return 0;
}

int duButton::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  return DrawButtonLike(this, f_, hdc, origin, dibBits);
}

duCtrlBase* duButton::text(const char16_t* value) {
  if (f_.autosize) ResizeByText(value);
  return duPlugin::text(value);
}

duButton* duButton::icon(const char16_t* name) {
  CopyName(f_.icon, name);
  return this;
}

void duButton::ResizeByText(const char16_t* text) { ResizeControlByText(this, f_.fixleft, f_.fixright, text); }

BOOL duButton::SetHotKey(unsigned hotkey) {
  hotkey_ = hotkey;
  duWindowManager* manager = duWindowManager::Instance();
  duWindow* window = manager != nullptr ? manager->duGetWindow(hwnd()) : nullptr;
  if (window == nullptr || hotkey == 0) return 0;
  return window->AddHotKey(this, hotkey);
}

int duButton::OnMouseIn(POINT*) {
  state(DU_STATE_OVER);
  Redraw(TRUE);
  return 0;
}

int duButton::OnMouseLeave(POINT*) {
  state(DU_STATE_NORMAL);
  Redraw(TRUE);
  return 0;
}

int duButton::OnMouseLDown(POINT*) {
  state(DU_STATE_PRESS);
  Redraw(TRUE);
  return 0;
}

int duButton::OnMouseLUp(POINT*) {
  // A disabled button reports "disable" here, so it never clicks.
  const int before = state();
  state(DU_STATE_OVER);
  Redraw(TRUE);
  if (before == DU_STATE_PRESS) FireEvent(this, DU_EVENT_BTNCLICK, 0, 0);
  return 0;
}

int duButton::OnMouseDbClick(POINT*) {
  if (disable() == 0) FireEvent(this, DU_EVENT_BTNDBCLICK, 0, 0);
  return 0;
}

int duButton::OnKeyDown(int virtualKey, int, int) {
  if (virtualKey == kSpace && disable() == 0) FireEvent(this, DU_EVENT_BTNCLICK, 0, 0);
  return 0;
}

// ---- duCheckBox ----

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

BOOL duCheckBox::checked() { return (state() & 0xFF00) != 0 ? 1 : 0; }

duCheckBox* duCheckBox::checked(BOOL value) {
  state(value ? DU_STATE_CHECKED : DU_STATE_NORMAL);
  checked_ = value ? 1 : 0;
  return this;
}

int duCheckBox::OnMouseIn(POINT*) {
  state(Unchecked(this) ? DU_STATE_OVER : DU_STATE_CHECKEDOVER);
  Redraw(TRUE);
  return 0;
}

int duCheckBox::OnMouseLeave(POINT*) {
  state(Unchecked(this) ? DU_STATE_NORMAL : DU_STATE_CHECKED);
  Redraw(TRUE);
  return 0;
}

int duCheckBox::OnMouseLDown(POINT*) {
  state(Unchecked(this) ? DU_STATE_PRESS : DU_STATE_CHECKEDPRESS);
  Redraw(TRUE);
  return 0;
}

int duCheckBox::OnMouseLUp(POINT*) {
  const duPluginHandle self = GetHandle();
  const int s = state();
  if (s < DU_STATE_CHECKED) {
    if (s == DU_STATE_PRESS) {
      state(DU_STATE_CHECKED);
      FireEvent(this, DU_EVENT_CKCLICK, 1, 0);
      if (!StillThere(self, this)) return 0;
      checked_ = 1;
    } else {
      state(DU_STATE_NORMAL);
    }
  } else if (s == DU_STATE_CHECKEDPRESS) {
    state(DU_STATE_NORMAL);
    FireEvent(this, DU_EVENT_CKCLICK, 0, 0);
    if (!StillThere(self, this)) return 0;
    checked_ = 0;
  } else {
    state(DU_STATE_CHECKED);
  }
  Redraw(TRUE);
  return 0;
}

int duCheckBox::OnKeyDown(int virtualKey, int, int) {
  if (virtualKey != kSpace || disable() != 0) return 0;
  const BOOL now = checked() ? 0 : 1;
  checked(now);
  Redraw(TRUE);
  FireEvent(this, DU_EVENT_CKCLICK, now, 0);
  return 0;
}

// ---- duRadio ----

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

BOOL duRadio::checked() { return (state() & 0xFF00) != 0 ? 1 : 0; }

duRadio* duRadio::checked(BOOL value) {
  duPlugin* parent = GetParent();
  if (parent == nullptr) return this;
  for (duPlugin* c = parent->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (NameView(c->GetType()) != u"radio") continue;
    auto* radio = dynamic_cast<duRadio*>(c);
    if (radio != nullptr && radio->groupid() == groupid_) c->state(DU_STATE_NORMAL);
  }
  state(value ? DU_STATE_CHECKED : DU_STATE_NORMAL);
  return this;
}

int duRadio::OnMouseIn(POINT*) {
  state(Unchecked(this) ? DU_STATE_OVER : DU_STATE_CHECKEDOVER);
  Redraw(TRUE);
  return 0;
}

int duRadio::OnMouseLeave(POINT*) {
  state(Unchecked(this) ? DU_STATE_NORMAL : DU_STATE_CHECKED);
  Redraw(TRUE);
  return 0;
}

int duRadio::OnMouseLDown(POINT*) {
  state(Unchecked(this) ? DU_STATE_PRESS : DU_STATE_CHECKEDPRESS);
  Redraw(TRUE);
  return 0;
}

int duRadio::OnMouseLUp(POINT*) {
  const duPluginHandle self = GetHandle();
  const int s = state();
  if (s >= DU_STATE_CHECKED) {
    // Clicking the checked button of a group unchecks it, leaving the whole
    // group unchecked.
    if (s == DU_STATE_CHECKEDPRESS) {
      state(DU_STATE_NORMAL);
      checked(FALSE);
      FireEvent(this, DU_EVENT_RADIOCLICK, 0, 0);
      if (!StillThere(self, this)) return 0;
    } else {
      state(DU_STATE_CHECKED);
    }
  } else if (s == DU_STATE_PRESS) {
    state(DU_STATE_CHECKED);
    checked(TRUE);
    FireEvent(this, DU_EVENT_RADIOCLICK, 1, 0);
    if (!StillThere(self, this)) return 0;
  } else {
    state(DU_STATE_NORMAL);
  }
  Redraw(TRUE);
  return 0;
}

// ---- duStatic ----

int duStatic::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  return DrawGroup(style(), hdc, origin, dibBits, LocalRect(this, origin), DU_STATE_ALL, text()) ? 1 : 0;
}
