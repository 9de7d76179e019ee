#pragma once
// The base of the three style kinds (image, text, rectangle): where the style
// sits inside the drawing rectangle and in which draw states it applies.
#include "uiengine/duGdi.h"

class TiXmlElement;

class duStyleBase {
 public:
  duStyleBase() = default;
  duStyleBase(const duStyleBase&) = delete;
  duStyleBase& operator=(const duStyleBase&) = delete;

  virtual void Destroy() { delete this; }
  virtual int GetType() { return 0; }
  virtual BOOL Load(TiXmlElement* element);
  virtual void Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, const char16_t* text) = 0;
  virtual int left() { return left_; }
  virtual duStyleBase* left(int v) {
    left_ = v;
    return this;
  }
  virtual int top() { return top_; }
  virtual duStyleBase* top(int v) {
    top_ = v;
    return this;
  }
  virtual int right() { return right_; }
  virtual duStyleBase* right(int v) {
    right_ = v;
    return this;
  }
  virtual int bottom() { return bottom_; }
  virtual duStyleBase* bottom(int v) {
    bottom_ = v;
    return this;
  }
  virtual int width() { return width_; }
  virtual duStyleBase* width(int v) {
    width_ = v;
    return this;
  }
  virtual int height() { return height_; }
  virtual duStyleBase* height(int v) {
    height_ = v;
    return this;
  }
  virtual int state() { return state_; }
  virtual duStyleBase* state(int v) {
    state_ = v;
    return this;
  }

 protected:
  virtual ~duStyleBase() = default;
  // The rectangle this style paints into, placed inside `rect`.
  RECT Place(const RECT* rect) const;

 private:
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0, width_ = 0, height_ = 0;
  int state_ = DU_STATE_NORMAL;
};

struct duStyleDeleter {
  void operator()(duStyleBase* s) const {
    if (s != nullptr) s->Destroy();
  }
};
