#pragma once
// Push button, check box, radio button and static text: windowless controls
// drawn by their style group for their draw state, with an optional icon.
// A check box's and a radio button's checked state is their draw state.
#include "uiengine/controls/duControlDraw.h"

// Event codes.
constexpr int DU_EVENT_BTNCLICK = 1;
constexpr int DU_EVENT_BTNDBCLICK = 2;
constexpr int DU_EVENT_CKCLICK = 1;
constexpr int DU_EVENT_RADIOCLICK = 1;

// The fields the three button kinds share, in their order.
struct duButtonFields {
  char16_t icon[kNameCapacity] = {};
  BOOL autosize = 0;
  int fixleft = 0;
  int fixright = 0;
  duIconPlacement place;
  BOOL graydisable = 0;
};

class duButton : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  duCtrlBase* text(const char16_t* value) override;
  const char16_t* text() override { return duPlugin::text(); }
  int OnMouseIn(POINT* pt) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseLUp(POINT* pt) override;
  int OnMouseDbClick(POINT* pt) override;
  int OnKeyDown(int virtualKey, int repeatCount, int flags) override;

  virtual BOOL autosize() { return f_.autosize; }
  virtual duButton* autosize(BOOL v) { f_.autosize = v; return this; }
  virtual int fixleft() { return f_.fixleft; }
  virtual duButton* fixleft(int v) { f_.fixleft = v; return this; }
  virtual int fixright() { return f_.fixright; }
  virtual duButton* fixright(int v) { f_.fixright = v; return this; }
  virtual int iconx() { return f_.place.iconx; }
  virtual duButton* iconx(int v) { f_.place.iconx = v; return this; }
  virtual int icony() { return f_.place.icony; }
  virtual duButton* icony(int v) { f_.place.icony = v; return this; }
  virtual int iconwidth() { return f_.place.iconwidth; }
  virtual duButton* iconwidth(int v) { f_.place.iconwidth = v; return this; }
  virtual int iconheight() { return f_.place.iconheight; }
  virtual duButton* iconheight(int v) { f_.place.iconheight = v; return this; }
  virtual const char16_t* icon() { return f_.icon; }
  virtual duButton* icon(const char16_t* name);
  virtual void ResizeByText(const char16_t* text);
  virtual BOOL graydisable() { return f_.graydisable; }
  virtual duButton* graydisable(BOOL v) { f_.graydisable = v; return this; }
  // Registers the hot key (modifiers in the low word, virtual key in the
  // high word) with the host window; its result, 0 without a window.
  virtual BOOL SetHotKey(unsigned hotkey);
  virtual unsigned hotkey() { return hotkey_; }
  virtual duButton* hotkey(unsigned v) { hotkey_ = v; return this; }

 protected:
  ~duButton() override = default;

 private:
  duButtonFields f_;
  unsigned hotkey_ = 0;
};

class duCheckBox : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  duCtrlBase* text(const char16_t* value) override;
  const char16_t* text() override { return duPlugin::text(); }
  int OnMouseIn(POINT* pt) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseLUp(POINT* pt) override;
  int OnKeyDown(int virtualKey, int repeatCount, int flags) override;

  virtual BOOL checked();
  virtual duCheckBox* checked(BOOL value);
  virtual BOOL autosize() { return f_.autosize; }
  virtual duCheckBox* autosize(BOOL v) { f_.autosize = v; return this; }
  virtual int fixleft() { return f_.fixleft; }
  virtual duCheckBox* fixleft(int v) { f_.fixleft = v; return this; }
  virtual int fixright() { return f_.fixright; }
  virtual duCheckBox* fixright(int v) { f_.fixright = v; return this; }
  virtual int iconx() { return f_.place.iconx; }
  virtual duCheckBox* iconx(int v) { f_.place.iconx = v; return this; }
  virtual int icony() { return f_.place.icony; }
  virtual duCheckBox* icony(int v) { f_.place.icony = v; return this; }
  virtual int iconwidth() { return f_.place.iconwidth; }
  virtual duCheckBox* iconwidth(int v) { f_.place.iconwidth = v; return this; }
  virtual int iconheight() { return f_.place.iconheight; }
  virtual duCheckBox* iconheight(int v) { f_.place.iconheight = v; return this; }
  virtual const char16_t* icon() { return f_.icon; }
  virtual duCheckBox* icon(const char16_t* name);
  virtual void ResizeByText(const char16_t* text);
  virtual BOOL graydisable() { return f_.graydisable; }
  virtual duCheckBox* graydisable(BOOL v) { f_.graydisable = v; return this; }

 protected:
  ~duCheckBox() override = default;

 private:
  duButtonFields f_;
  BOOL checked_ = 0;
};

class duRadio : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  duCtrlBase* text(const char16_t* value) override;
  const char16_t* text() override { return duPlugin::text(); }
  int OnMouseIn(POINT* pt) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseLUp(POINT* pt) override;

  virtual int groupid() { return groupid_; }
  virtual duRadio* groupid(int v) { groupid_ = v; return this; }
  virtual BOOL checked();
  // Unchecks every radio button of the group among the siblings, then sets
  // this one; no redraw, no event.
  virtual duRadio* checked(BOOL value);
  virtual BOOL autosize() { return f_.autosize; }
  virtual duRadio* autosize(BOOL v) { f_.autosize = v; return this; }
  virtual int fixleft() { return f_.fixleft; }
  virtual duRadio* fixleft(int v) { f_.fixleft = v; return this; }
  virtual int fixright() { return f_.fixright; }
  virtual duRadio* fixright(int v) { f_.fixright = v; return this; }
  virtual int iconx() { return f_.place.iconx; }
  virtual duRadio* iconx(int v) { f_.place.iconx = v; return this; }
  virtual int icony() { return f_.place.icony; }
  virtual duRadio* icony(int v) { f_.place.icony = v; return this; }
  virtual int iconwidth() { return f_.place.iconwidth; }
  virtual duRadio* iconwidth(int v) { f_.place.iconwidth = v; return this; }
  virtual int iconheight() { return f_.place.iconheight; }
  virtual duRadio* iconheight(int v) { f_.place.iconheight = v; return this; }
  virtual const char16_t* icon() { return f_.icon; }
  virtual duRadio* icon(const char16_t* name);
  virtual void ResizeByText(const char16_t* text);
  virtual BOOL graydisable() { return f_.graydisable; }
  virtual duRadio* graydisable(BOOL v) { f_.graydisable = v; return this; }

 protected:
  ~duRadio() override = default;

 private:
  int groupid_ = 0;
  duButtonFields f_;
  BOOL checked_ = 0;
};

// Text or picture drawn by its style group in every state; no behaviour.
class duStatic : public duPlugin {
 public:
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;

 protected:
  ~duStatic() override = default;
};
