#pragma once
// A window-region resource: a rounded or half-rounded rectangle.
#include "uiengine/duResBase.h"

class duRgn : public duResBase {
 public:
  int GetType() override { return DU_RES_RGN; }
  BOOL Load(TiXmlElement* element) override;

  virtual const char16_t* type() { return type_; }
  virtual duRgn* type(const char16_t* v);
  virtual int roundx() { return roundX_; }
  virtual duRgn* roundx(int v) {
    roundX_ = v;
    return this;
  }
  virtual int roundy() { return roundY_; }
  virtual duRgn* roundy(int v) {
    roundY_ = v;
    return this;
  }
  // A new region for the rectangle (both edges inside); the caller owns it.
  virtual HRGN GetHRgn(int left, int top, int right, int bottom);

 private:
  char16_t type_[kNameCapacity] = {};
  int roundX_ = 0;
  int roundY_ = 0;
  HRGN last_ = nullptr;
};
