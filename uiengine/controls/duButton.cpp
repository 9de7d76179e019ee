#include "uiengine/controls/duButton.h"

#include "uiengine/duAttribute.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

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

// A button its owner marked as chosen (a tool of a tool bar) keeps that
// mark while the mouse passes over it, presses it or leaves it: only its
// owner takes the mark away.
namespace {
bool Chosen(int state) { return state >= DU_STATE_CHECKED; }
}  // namespace

int duButton::OnMouseIn(POINT*) {
  if (Chosen(state())) return 0;
  state(DU_STATE_OVER);
  Redraw(TRUE);
  return 0;
}

int duButton::OnMouseLeave(POINT*) {
  const int s = state();
  if (Chosen(s)) return 0;
  state(s == DU_STATE_PRESS && chosenAtPress_ ? DU_STATE_CHECKED : DU_STATE_NORMAL);
  Redraw(TRUE);
  return 0;
}

int duButton::OnMouseLDown(POINT*) {
  chosenAtPress_ = Chosen(state());
  state(DU_STATE_PRESS);
  Redraw(TRUE);
  return 0;
}

int duButton::OnMouseLUp(POINT*) {
  // A disabled button reports "disable" here, so it never clicks.
  const int before = state();
  if (!Chosen(before)) state(before == DU_STATE_PRESS && chosenAtPress_ ? DU_STATE_CHECKED : DU_STATE_OVER);
  chosenAtPress_ = false;
  Redraw(TRUE);
  if (before == DU_STATE_PRESS) FireEvent(this, DU_EVENT_BTNCLICK, 0, 0);
  return 0;
}

int duButton::OnMouseDbClick(POINT* pt) {
  if (disable() != 0) return 0;
  const duPluginHandle self = GetHandle();
  FireEvent(this, DU_EVENT_BTNDBCLICK, 0, 0);
  if (self.Get() != this) return 0;  // a handler removed it
  // The second press of a quick pair is a press all the same: its release
  // clicks, so two quick clicks are two clicks.
  return OnMouseLDown(pt);
}

int duButton::OnKeyDown(int virtualKey, int, int) {
  if (virtualKey == kVirtualKeySpace && disable() == 0) FireEvent(this, DU_EVENT_BTNCLICK, 0, 0);
  return 0;
}
