#pragma once
// A push button drawn by its style group for its state, with an optional
// icon and hot key; reports clicks. A double click is reported, and is the
// press of a click as well: two quick clicks click twice.
#include "uiengine/controls/duButtonShared.h"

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
  virtual duButton* autosize(BOOL v) {
    f_.autosize = v;
    return this;
  }
  virtual int fixleft() { return f_.fixleft; }
  virtual duButton* fixleft(int v) {
    f_.fixleft = v;
    return this;
  }
  virtual int fixright() { return f_.fixright; }
  virtual duButton* fixright(int v) {
    f_.fixright = v;
    return this;
  }
  virtual int iconx() { return f_.place.iconx; }
  virtual duButton* iconx(int v) {
    f_.place.iconx = v;
    return this;
  }
  virtual int icony() { return f_.place.icony; }
  virtual duButton* icony(int v) {
    f_.place.icony = v;
    return this;
  }
  virtual int iconwidth() { return f_.place.iconwidth; }
  virtual duButton* iconwidth(int v) {
    f_.place.iconwidth = v;
    return this;
  }
  virtual int iconheight() { return f_.place.iconheight; }
  virtual duButton* iconheight(int v) {
    f_.place.iconheight = v;
    return this;
  }
  virtual const char16_t* icon() { return f_.icon; }
  virtual duButton* icon(const char16_t* name);
  virtual void ResizeByText(const char16_t* text);
  virtual BOOL graydisable() { return f_.graydisable; }
  virtual duButton* graydisable(BOOL v) {
    f_.graydisable = v;
    return this;
  }
  // Registers the hot key (modifiers in the low word, virtual key in the
  // high word) with the host window; its result, 0 without a window.
  virtual BOOL SetHotKey(unsigned hotkey);
  virtual unsigned hotkey() { return hotkey_; }
  virtual duButton* hotkey(unsigned v) {
    hotkey_ = v;
    return this;
  }

 protected:
  ~duButton() override = default;

 private:
  duButtonFields f_;
  unsigned hotkey_ = 0;
  // Marked as chosen when the mouse pressed it: the mark comes back with
  // the release, or when the mouse leaves it pressed.
  bool chosenAtPress_ = false;
};
