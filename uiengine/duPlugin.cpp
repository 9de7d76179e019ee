/*
 * Implements duPlugin as a thin front over its duItemBase: each common operation checks item_ and,
 * when it is set, calls the same-named method on the item. With no item attached, getters answer
 * fixed defaults (null pointers, 0, DU_STATE_NORMAL, alpha 255). Setters then do nothing but still
 * return this, so chains keep working. The absolute-geometry accessors are read-modify-write of
 * one edge through GetRect and SetRect, and every input hook answers 0 unless a control overrides
 * it.
 */
#include "uiengine/duPlugin.h"

#include "uiengine/duItemBase.h"

// A plain delete of this, which suits only plugins created with new. Because the destructor is
// protected, this is how outside code frees a plugin.
void duPlugin::Destroy() { delete this; }

// Only the first non-null item sticks, so a plugin stays bound to one item for life. Later calls
// are ignored, even with a different item. A null argument leaves item_ null, so a later call may
// still bind.
void duPlugin::SetItemBase(duItemBase* item) {
  if (item_ == nullptr) item_ = item;
}

// Before an item is attached this gives a default handle, value 0, whose Get answers null.
duPluginHandle duPlugin::GetHandle() { return item_ != nullptr ? item_->GetHandle() : duPluginHandle(); }

// The returned pointer is the item's storage, so it reflects later changes made through the item.
const char16_t* duPlugin::name() { return item_ != nullptr ? item_->name() : nullptr; }

// The item's own return value is dropped and this plugin is returned instead. A chain such as
// p->name(a)->style(b) therefore keeps calling the plugin's overrides.
duCtrlBase* duPlugin::name(const char16_t* value) {
  if (item_ != nullptr) item_->name(value);
  return this;
}

const char16_t* duPlugin::style() { return item_ != nullptr ? item_->style() : nullptr; }

duCtrlBase* duPlugin::style(const char16_t* value) {
  if (item_ != nullptr) item_->style(value);
  return this;
}

const char16_t* duPlugin::text() { return item_ != nullptr ? item_->text() : nullptr; }

duCtrlBase* duPlugin::text(const char16_t* value) {
  if (item_ != nullptr) item_->text(value);
  return this;
}

const char16_t* duPlugin::tooltip() { return item_ != nullptr ? item_->tooltip() : nullptr; }

duCtrlBase* duPlugin::tooltip(const char16_t* value) {
  if (item_ != nullptr) item_->tooltip(value);
  return this;
}

const char16_t* duPlugin::cursor() { return item_ != nullptr ? item_->cursor() : nullptr; }

duCtrlBase* duPlugin::cursor(const char16_t* value) {
  if (item_ != nullptr) item_->cursor(value);
  return this;
}

BOOL duPlugin::visible() { return item_ != nullptr ? item_->visible() : 0; }

duCtrlBase* duPlugin::visible(BOOL value) {
  if (item_ != nullptr) item_->visible(value);
  return this;
}

BOOL duPlugin::focus() { return item_ != nullptr ? item_->focus() : 0; }

duCtrlBase* duPlugin::focus(BOOL value) {
  if (item_ != nullptr) item_->focus(value);
  return this;
}

BOOL duPlugin::disable() { return item_ != nullptr ? item_->disable() : 0; }

duCtrlBase* duPlugin::disable(BOOL value) {
  if (item_ != nullptr) item_->disable(value);
  return this;
}

HWND duPlugin::hwnd() { return item_ != nullptr ? item_->hwnd() : nullptr; }

duCtrlBase* duPlugin::hwnd(HWND value) {
  if (item_ != nullptr) item_->hwnd(value);
  return this;
}

// DU_STATE_NORMAL is also the item's initial state_, so an unattached plugin and a fresh item
// report the same state.
int duPlugin::state() { return item_ != nullptr ? item_->state() : DU_STATE_NORMAL; }

duCtrlBase* duPlugin::state(int value) {
  if (item_ != nullptr) item_->state(value);
  return this;
}

const char16_t* duPlugin::GetType() { return item_ != nullptr ? item_->GetType() : nullptr; }

duCtrlBase* duPlugin::SetType(const char16_t* value) {
  if (item_ != nullptr) item_->SetType(value);
  return this;
}

int duPlugin::GetZorder() { return item_ != nullptr ? item_->GetZorder() : 0; }

duCtrlBase* duPlugin::SetZorder(int z, BOOL resort) {
  if (item_ != nullptr) item_->SetZorder(z, resort);
  return this;
}

// With no item, out is left unchanged and the caller's RECT keeps whatever it held.
void duPlugin::GetRect(RECT* out) {
  if (item_ != nullptr) item_->GetRect(out);
}

void duPlugin::SetRect(const RECT* rect) {
  if (item_ != nullptr) item_->SetRect(rect);
}

int duPlugin::GetUserValue() { return item_ != nullptr ? item_->GetUserValue() : 0; }

duCtrlBase* duPlugin::SetUserValue(int value) {
  if (item_ != nullptr) item_->SetUserValue(value);
  return this;
}

// The eight out-pointers pass straight through in order: left, top, right, bottom, horizontal
// anchor, vertical anchor, width, height. Without an item none of them is written.
void duPlugin::GetPosition(int* l, int* t, int* r, int* b, int* h, int* v, int* w, int* ht) {
  if (item_ != nullptr) item_->GetPosition(l, t, r, b, h, v, w, ht);
}

void duPlugin::SetPosition(int l, int t, int r, int b, int h, int v, int w, int ht) {
  if (item_ != nullptr) item_->SetPosition(l, t, r, b, h, v, w, ht);
}

int duPlugin::pos_top() { return item_ != nullptr ? item_->pos_top() : 0; }

int duPlugin::pos_left() { return item_ != nullptr ? item_->pos_left() : 0; }

int duPlugin::pos_right() { return item_ != nullptr ? item_->pos_right() : 0; }

int duPlugin::pos_bottom() { return item_ != nullptr ? item_->pos_bottom() : 0; }

int duPlugin::pos_horzanchor() { return item_ != nullptr ? item_->pos_horzanchor() : 0; }

int duPlugin::pos_vertanchor() { return item_ != nullptr ? item_->pos_vertanchor() : 0; }

int duPlugin::pos_width() { return item_ != nullptr ? item_->pos_width() : 0; }

int duPlugin::pos_height() { return item_ != nullptr ? item_->pos_height() : 0; }

duCtrlBase* duPlugin::pos_top(int value) {
  if (item_ != nullptr) item_->pos_top(value);
  return this;
}

duCtrlBase* duPlugin::pos_left(int value) {
  if (item_ != nullptr) item_->pos_left(value);
  return this;
}

duCtrlBase* duPlugin::pos_right(int value) {
  if (item_ != nullptr) item_->pos_right(value);
  return this;
}

duCtrlBase* duPlugin::pos_bottom(int value) {
  if (item_ != nullptr) item_->pos_bottom(value);
  return this;
}

duCtrlBase* duPlugin::pos_horzanchor(int value) {
  if (item_ != nullptr) item_->pos_horzanchor(value);
  return this;
}

duCtrlBase* duPlugin::pos_vertanchor(int value) {
  if (item_ != nullptr) item_->pos_vertanchor(value);
  return this;
}

duCtrlBase* duPlugin::pos_width(int value) {
  if (item_ != nullptr) item_->pos_width(value);
  return this;
}

duCtrlBase* duPlugin::pos_height(int value) {
  if (item_ != nullptr) item_->pos_height(value);
  return this;
}

// 255 matches the item's initial alpha_, so attaching an item does not change the alpha a fresh
// plugin reports.
int duPlugin::alpha() { return item_ != nullptr ? item_->alpha() : 255; }

duCtrlBase* duPlugin::alpha(int value) {
  if (item_ != nullptr) item_->alpha(value);
  return this;
}

// Tree links name plugins, not items. Each answers null before an item exists, so an unattached
// plugin looks like a root with no children.
duPlugin* duPlugin::GetParent() { return item_ != nullptr ? item_->GetParent() : nullptr; }

duCtrlBase* duPlugin::SetParent(duPlugin* p) {
  if (item_ != nullptr) item_->SetParent(p);
  return this;
}

duPlugin* duPlugin::GetFirstChild() { return item_ != nullptr ? item_->GetFirstChild() : nullptr; }

duCtrlBase* duPlugin::SetFirstChild(duPlugin* p) {
  if (item_ != nullptr) item_->SetFirstChild(p);
  return this;
}

duPlugin* duPlugin::GetLastChild() { return item_ != nullptr ? item_->GetLastChild() : nullptr; }

duCtrlBase* duPlugin::SetLastChild(duPlugin* p) {
  if (item_ != nullptr) item_->SetLastChild(p);
  return this;
}

duPlugin* duPlugin::GetPreSibling() { return item_ != nullptr ? item_->GetPreSibling() : nullptr; }

duCtrlBase* duPlugin::SetPreSibling(duPlugin* p) {
  if (item_ != nullptr) item_->SetPreSibling(p);
  return this;
}

duPlugin* duPlugin::GetNextSibling() { return item_ != nullptr ? item_->GetNextSibling() : nullptr; }

duCtrlBase* duPlugin::SetNextSibling(duPlugin* p) {
  if (item_ != nullptr) item_->SetNextSibling(p);
  return this;
}

// Registration calls and queries answer 0 or null without an item. An attribute or event declared
// before attachment is recorded nowhere.
int duPlugin::GetAttributeCount() { return item_ != nullptr ? item_->GetAttributeCount() : 0; }

const char16_t* duPlugin::GetAttributeName(int index) {
  return item_ != nullptr ? item_->GetAttributeName(index) : nullptr;
}

BOOL duPlugin::SaveAttributes() { return item_ != nullptr ? item_->SaveAttributes() : 0; }

int duPlugin::GetChildCount() { return item_ != nullptr ? item_->GetChildCount() : 0; }

duPlugin* duPlugin::GetPluginByName(const char16_t* name) {
  return item_ != nullptr ? item_->GetPluginByName(name) : nullptr;
}

void duPlugin::Redraw(BOOL wholeWindow) {
  if (item_ != nullptr) item_->Redraw(wholeWindow);
}

void duPlugin::HookWindowMessages() {
  if (item_ != nullptr) item_->HookWindowMessages();
}

BOOL duPlugin::RegisterAttribute(const char16_t* name, int typeCode, void* field) {
  return item_ != nullptr ? item_->RegisterAttribute(name, typeCode, field) : 0;
}

void duPlugin::Resize(const RECT* parentRect) {
  if (item_ != nullptr) item_->Resize(parentRect);
}

duResBase* duPlugin::GetResObj(const char16_t* name, int type) {
  return item_ != nullptr ? item_->GetResObj(name, type) : nullptr;
}

BOOL duPlugin::RegisterEvent(int code, const char16_t* name, int firstType, int secondType) {
  return item_ != nullptr ? item_->RegisterEvent(code, name, firstType, secondType) : 0;
}

// Returns 0 without an item, so firing on an unattached plugin reaches no handler.
LRESULT duPlugin::FireEvent(duPlugin* sender, int code, LPARAM first, LPARAM second) {
  return item_ != nullptr ? item_->FireEvent(sender, code, first, second) : 0;
}

duPlugin* duPlugin::Clone(duPlugin* parent, int index) {
  return item_ != nullptr ? item_->Clone(parent, index) : nullptr;
}

duPlugin* duPlugin::SetCapture() { return item_ != nullptr ? item_->SetCapture() : nullptr; }

void duPlugin::ReleaseCapture() {
  if (item_ != nullptr) item_->ReleaseCapture();
}

BOOL duPlugin::SetTimer(int id, int milliseconds) { return item_ != nullptr ? item_->SetTimer(id, milliseconds) : 0; }

BOOL duPlugin::KillTimer(int id) { return item_ != nullptr ? item_->KillTimer(id) : 0; }

// Reads a single edge of the current rectangle; no pos_ layout value is consulted.
int duPlugin::left() {
  RECT r;
  GetRect(&r);
  return r.left;
}
// Read-modify-write of one edge: the other three stay put, so the size changes. With rect (10, 20,
// 110, 70), left(30) yields (30, 20, 110, 70), and width drops from 100 to 80.
duPlugin* duPlugin::left(int value) {
  RECT r;
  GetRect(&r);
  r.left = value;
  SetRect(&r);
  return this;
}
int duPlugin::top() {
  RECT r;
  GetRect(&r);
  return r.top;
}
duPlugin* duPlugin::top(int value) {
  RECT r;
  GetRect(&r);
  r.top = value;
  SetRect(&r);
  return this;
}
int duPlugin::right() {
  RECT r;
  GetRect(&r);
  return r.right;
}
duPlugin* duPlugin::right(int value) {
  RECT r;
  GetRect(&r);
  r.right = value;
  SetRect(&r);
  return this;
}
int duPlugin::bottom() {
  RECT r;
  GetRect(&r);
  return r.bottom;
}
duPlugin* duPlugin::bottom(int value) {
  RECT r;
  GetRect(&r);
  r.bottom = value;
  SetRect(&r);
  return this;
}
// Derived from the rectangle: (10, 20, 110, 70) gives width 100 and height 50.
int duPlugin::width() {
  RECT r;
  GetRect(&r);
  return r.right - r.left;
}
// Keeps left fixed and moves right: with left 10, width(50) sets right to 60. A negative value is
// stored as is, leaving right below left.
duPlugin* duPlugin::width(int value) {
  RECT r;
  GetRect(&r);
  r.right = r.left + value;
  SetRect(&r);
  return this;
}
int duPlugin::height() {
  RECT r;
  GetRect(&r);
  return r.bottom - r.top;
}
// The same rule applies vertically: top stays and bottom becomes top + value, so top 20 and
// height(30) give bottom 50.
duPlugin* duPlugin::height(int value) {
  RECT r;
  GetRect(&r);
  r.bottom = r.top + value;
  SetRect(&r);
  return this;
}

// Leaves *cont as the caller set it and ignores every other argument.
int duPlugin::OnMessage(duPlugin*, HWND, int, LPARAM, LPARAM, BOOL*) { return 0; }
int duPlugin::OnMouseIn(POINT*) { return 0; }
int duPlugin::OnMouseLeave(POINT*) { return 0; }
int duPlugin::OnMouseLDown(POINT*) { return 0; }
int duPlugin::OnMouseLUp(POINT*) { return 0; }
int duPlugin::OnMouseRDown(POINT*) { return 0; }
int duPlugin::OnMouseRUp(POINT*) { return 0; }
int duPlugin::OnMouseHover(POINT*) { return 0; }
int duPlugin::OnMouseMove(POINT*) { return 0; }
int duPlugin::OnMouseDbClick(POINT*) { return 0; }
int duPlugin::OnMouseWheel(int, int, POINT*) { return 0; }
int duPlugin::OnCaptureChanged(duPlugin*) { return 0; }
int duPlugin::OnKillFocus() { return 0; }
int duPlugin::OnSetFocus() { return 0; }
int duPlugin::OnKeyDown(int, int, int) { return 0; }
int duPlugin::OnKeyUp(int, int, int) { return 0; }
int duPlugin::OnTimer(int) { return 0; }
int duPlugin::OnReserved(int) { return 0; }
