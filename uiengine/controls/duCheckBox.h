/*
 * Declares the check box plugin, which shares the button fields, attribute registration and
 * drawing of duButtonShared with push and radio buttons and adds a checked flag. Its field setters
 * store the value and return the object so calls can be chained; none of them redraws.
 */
#pragma once
// A two-state button whose checked state is its draw state. The second
// press of a double click is a press: two quick clicks flip it twice.
#include "uiengine/controls/duButtonShared.h"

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
  int OnMouseDbClick(POINT* pt) override { return OnMouseLDown(pt); }
  int OnKeyDown(int virtualKey, int repeatCount, int flags) override;

  virtual BOOL checked();
  // Replaces the whole state with checked or normal, so any over or press look is dropped, and
  // updates the attribute field; it fires no event.
  virtual duCheckBox* checked(BOOL value);
  virtual BOOL autosize() { return f_.autosize; }
  virtual duCheckBox* autosize(BOOL v) {
    f_.autosize = v;
    return this;
  }
  virtual int fixleft() { return f_.fixleft; }
  virtual duCheckBox* fixleft(int v) {
    f_.fixleft = v;
    return this;
  }
  virtual int fixright() { return f_.fixright; }
  virtual duCheckBox* fixright(int v) {
    f_.fixright = v;
    return this;
  }
  virtual int iconx() { return f_.place.iconx; }
  virtual duCheckBox* iconx(int v) {
    f_.place.iconx = v;
    return this;
  }
  virtual int icony() { return f_.place.icony; }
  virtual duCheckBox* icony(int v) {
    f_.place.icony = v;
    return this;
  }
  virtual int iconwidth() { return f_.place.iconwidth; }
  virtual duCheckBox* iconwidth(int v) {
    f_.place.iconwidth = v;
    return this;
  }
  virtual int iconheight() { return f_.place.iconheight; }
  virtual duCheckBox* iconheight(int v) {
    f_.place.iconheight = v;
    return this;
  }
  virtual const char16_t* icon() { return f_.icon; }
  virtual duCheckBox* icon(const char16_t* name);
  virtual void ResizeByText(const char16_t* text);
  virtual BOOL graydisable() { return f_.graydisable; }
  virtual duCheckBox* graydisable(BOOL v) {
    f_.graydisable = v;
    return this;
  }

 protected:
  ~duCheckBox() override = default;

 private:
  duButtonFields f_;
  // Mirror of the checked state for the "checked" attribute; the getter reads the state, not this
  // field.
  BOOL checked_ = 0;
};
