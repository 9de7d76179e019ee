#pragma once
// A bar between two plugins of the window (first left of or above it, second
// right of or below it). Dragging it shows an inverted outline; the release
// refits both plugins. On a resize of the parent the bar stays with the
// docked plugin. No events: the host sees the changed rectangles.
#include "uiengine/controls/duControlDraw.h"

class duSplitter : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  void Resize(const RECT* parentRect) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseLUp(POINT* pt) override;
  int OnMouseMove(POINT* pt) override;

  virtual int firstminpixel() { return firstMin_; }
  virtual duSplitter* firstminpixel(int v) {
    firstMin_ = v;
    return this;
  }
  virtual int secondminpixel() { return secondMin_; }
  virtual duSplitter* secondminpixel(int v) {
    secondMin_ = v;
    return this;
  }
  virtual duPlugin* firstplugin() { return first_.Get(); }
  virtual duSplitter* firstplugin(duPlugin* p);
  virtual duPlugin* secondplugin() { return second_.Get(); }
  virtual duSplitter* secondplugin(duPlugin* p);
  virtual BOOL bvert() { return vert_; }
  virtual duSplitter* bvert(BOOL v) {
    vert_ = v;
    return this;
  }
  virtual BOOL dockfirst() { return dockFirst_; }
  virtual duSplitter* dockfirst(BOOL v) {
    dockFirst_ = v;
    return this;
  }
  // Move the bar by -delta pixels and refit both plugins; no minimums, no
  // redraw.
  virtual void MoveHorz(int delta);
  virtual void MoveVert(int delta);

  // The outline currently drawn (window coordinates), empty when none.
  RECT DragOutline() const { return outline_; }

 protected:
  ~duSplitter() override = default;

 private:
  struct Axis;
  void Move(int delta, bool vertical);
  void DrawOutline(const RECT& r);
  void Limits(int* minimum, int* maximum);
  void PlaceOutline(const RECT& at);

  char16_t firstName_[kNameCapacity] = {};
  char16_t secondName_[kNameCapacity] = {};
  int firstMin_ = 0;
  int secondMin_ = 0;
  // Held by handle: either plugin may be removed while the bar lives.
  duPluginHandle first_;
  duPluginHandle second_;
  BOOL vert_ = 0;
  BOOL dockFirst_ = 0;
  BOOL dragging_ = 0;
  POINT dragStart_{};
  RECT outline_{};
};
