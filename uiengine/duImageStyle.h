/*
 * Declares the style that paints a skin image, holding the four part margins, a source selection,
 * the image name and the paint mode. Load fills these fields from the element and Draw reads them,
 * so setters called afterwards affect the next paint.
 */
#pragma once
// A style that paints an image resource in one of six paint modes.
#include <string>

#include "uiengine/duStyleBase.h"

class duImageStyle : public duStyleBase {
 public:
  int GetType() override { return DU_STYLE_IMAGE; }
  BOOL Load(TiXmlElement* element) override;
  void Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, const char16_t* text) override;

  // Each setter stores its value unchecked and returns this, so calls can be chained, e.g.
  // style->left_part(4)->right_part(4).
  virtual int left_part() { return leftPart_; }
  virtual duImageStyle* left_part(int v) {
    leftPart_ = v;
    return this;
  }
  virtual int top_part() { return topPart_; }
  virtual duImageStyle* top_part(int v) {
    topPart_ = v;
    return this;
  }
  virtual int right_part() { return rightPart_; }
  virtual duImageStyle* right_part(int v) {
    rightPart_ = v;
    return this;
  }
  virtual int bottom_part() { return bottomPart_; }
  virtual duImageStyle* bottom_part(int v) {
    bottomPart_ = v;
    return this;
  }
  virtual int selectleft() { return selectLeft_; }
  virtual duImageStyle* selectleft(int v) {
    selectLeft_ = v;
    return this;
  }
  virtual int selecttop() { return selectTop_; }
  virtual duImageStyle* selecttop(int v) {
    selectTop_ = v;
    return this;
  }
  virtual int selectwidth() { return selectWidth_; }
  virtual duImageStyle* selectwidth(int v) {
    selectWidth_ = v;
    return this;
  }
  virtual int selectheight() { return selectHeight_; }
  virtual duImageStyle* selectheight(int v) {
    selectHeight_ = v;
    return this;
  }
  virtual const char16_t* picfile() { return picfile_.c_str(); }
  virtual duImageStyle* picfile(const char16_t* v) {
    // A null argument is stored as an empty string, so the getter never returns null.
    picfile_ = v != nullptr ? v : u"";
    return this;
  }
  virtual const char16_t* paintmode() { return paintmode_.c_str(); }
  virtual duImageStyle* paintmode(const char16_t* v) {
    paintmode_ = v != nullptr ? v : u"";
    return this;
  }

 private:
  // Left and right parts feed stretchhorz and stretchpartall, top and bottom feed stretchvert and
  // stretchpartall; other modes ignore them.
  int leftPart_ = 0, rightPart_ = 0, topPart_ = 0, bottomPart_ = 0;
  // A selection with zero width or height means the whole image.
  int selectLeft_ = 0, selectTop_ = 0, selectWidth_ = 0, selectHeight_ = 0;
  std::u16string picfile_;
  std::u16string paintmode_;
};
