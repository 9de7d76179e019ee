#pragma once
// A panel with a clickable head that collapses the panel to the head's
// height and expands it back.
#include "uiengine/controls/duControlDraw.h"

constexpr int DU_EVENT_GROUPPANEEXPAND = 1;

class duGroupPanel : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  int OnMouseIn(POINT* pt) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseLUp(POINT* pt) override;

  virtual int headstate() { return headstate_; }
  virtual duGroupPanel* headstate(int v) {
    headstate_ = v;
    return this;
  }
  virtual int headheight() { return headheight_; }
  virtual duGroupPanel* headheight(int v) {
    headheight_ = v;
    return this;
  }
  virtual const char16_t* headstyle() { return headstyle_; }
  virtual duGroupPanel* headstyle(const char16_t* name);
  virtual BOOL expand();
  // Collapses to the head or restores the remembered height; no event, no
  // redraw.
  virtual duGroupPanel* expand(BOOL value);

 protected:
  ~duGroupPanel() override = default;

 private:
  bool InHead(const POINT* pt);
  bool Collapsed() const { return (headstate_ & 0xFF00) != 0; }
  void ResizeInParent();

  char16_t headstyle_[kNameCapacity] = {};
  int headheight_ = 0;
  int headstate_ = DU_STATE_NORMAL;
  int expandedHeight_ = 0;
};
