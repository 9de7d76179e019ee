#pragma once
// A check box numbered into a group: checking it clears the others of its
// group among its siblings.
#include "uiengine/controls/duButtonShared.h"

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
  // Space chooses it, as a click on an unchecked one does.
  int OnKeyDown(int virtualKey, int repeatCount, int flags) override;

  virtual int groupid() { return groupid_; }
  virtual duRadio* groupid(int v) {
    groupid_ = v;
    return this;
  }
  virtual BOOL checked();
  // Unchecks every radio button of the group among the siblings, then sets
  // this one; no redraw, no event.
  virtual duRadio* checked(BOOL value);
  virtual BOOL autosize() { return f_.autosize; }
  virtual duRadio* autosize(BOOL v) {
    f_.autosize = v;
    return this;
  }
  virtual int fixleft() { return f_.fixleft; }
  virtual duRadio* fixleft(int v) {
    f_.fixleft = v;
    return this;
  }
  virtual int fixright() { return f_.fixright; }
  virtual duRadio* fixright(int v) {
    f_.fixright = v;
    return this;
  }
  virtual int iconx() { return f_.place.iconx; }
  virtual duRadio* iconx(int v) {
    f_.place.iconx = v;
    return this;
  }
  virtual int icony() { return f_.place.icony; }
  virtual duRadio* icony(int v) {
    f_.place.icony = v;
    return this;
  }
  virtual int iconwidth() { return f_.place.iconwidth; }
  virtual duRadio* iconwidth(int v) {
    f_.place.iconwidth = v;
    return this;
  }
  virtual int iconheight() { return f_.place.iconheight; }
  virtual duRadio* iconheight(int v) {
    f_.place.iconheight = v;
    return this;
  }
  virtual const char16_t* icon() { return f_.icon; }
  virtual duRadio* icon(const char16_t* name);
  virtual void ResizeByText(const char16_t* text);
  virtual BOOL graydisable() { return f_.graydisable; }
  virtual duRadio* graydisable(BOOL v) {
    f_.graydisable = v;
    return this;
  }

 protected:
  ~duRadio() override = default;

 private:
  int groupid_ = 0;
  duButtonFields f_;
  BOOL checked_ = 0;
};
