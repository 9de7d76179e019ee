/*
 * Declares duProgress, a plugin whose look depends on a float position, four border widths, a
 * direction type and a style name. The inline setters store their value as given, with no range
 * check or redraw, and return this so calls can be chained. FillArea derives the filled rectangle
 * from the control rectangle passed in.
 */
#pragma once
// A bar that shows a percentage as a filled part inside its borders, from
// the left or from the bottom.
#include "uiengine/controls/duControlDraw.h"

class duProgress : public duPlugin {
 public:
  int OnCreate() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  int OnMouseIn(POINT* pt) override;
  int OnMouseLeave(POINT* pt) override;

  virtual const char16_t* progressstyle() { return progressstyle_; }
  virtual duProgress* progressstyle(const char16_t* name);
  virtual int leftborder() { return leftborder_; }
  virtual duProgress* leftborder(int v) {
    leftborder_ = v;
    return this;
  }
  virtual int rightborder() { return rightborder_; }
  virtual duProgress* rightborder(int v) {
    rightborder_ = v;
    return this;
  }
  virtual int topborder() { return topborder_; }
  virtual duProgress* topborder(int v) {
    topborder_ = v;
    return this;
  }
  virtual int bottomborder() { return bottomborder_; }
  virtual duProgress* bottomborder(int v) {
    bottomborder_ = v;
    return this;
  }
  virtual float position() { return position_; }
  virtual duProgress* position(float v) {
    position_ = v;
    return this;
  }
  virtual int directiontype() { return directiontype_; }
  virtual duProgress* directiontype(int v) {
    directiontype_ = v;
    return this;
  }

  // The filled part for a control drawn at `r`.
  RECT FillArea(const RECT& r) const;

 protected:
  // Protected, so outside code can't delete a duProgress directly.
  ~duProgress() override = default;

 private:
  // Defaults to 50; the setter accepts any float.
  float position_ = 50.0f;
  int leftborder_ = 1;
  int rightborder_ = 1;
  int topborder_ = 1;
  int bottomborder_ = 1;
  int directiontype_ = 0;
  // Zero-filled, so the style name reads as empty until it is set.
  char16_t progressstyle_[kNameCapacity] = {};
};
