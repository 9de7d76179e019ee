/*
 * Declares the rectangle style: fill and border colours, their on/off flags, border type and
 * width, and the GDI brush and pen built from them.
 */
#pragma once
// A style that fills its rectangle and/or draws its border.
#include <string>

#include "uiengine/duStyleBase.h"

class duRectStyle : public duStyleBase {
 public:
  int GetType() override { return DU_STYLE_RECT; }
  BOOL Load(TiXmlElement* element) override;
  void Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, const char16_t* text) override;

  virtual COLORREF fillcolor() { return fillColor_; }
  // Setters return the style for chaining and change only the stored value. The brush or pen picks
  // up the change only after ReCreateHBrush or ReCreateHPen runs, which DrawStyleGroupGray relies
  // on.
  virtual duRectStyle* fillcolor(COLORREF v) {
    fillColor_ = v;
    return this;
  }
  virtual COLORREF bordercolor() { return borderColor_; }
  virtual duRectStyle* bordercolor(COLORREF v) {
    borderColor_ = v;
    return this;
  }
  virtual BOOL bfill() { return fill_; }
  virtual duRectStyle* bfill(BOOL v) {
    fill_ = v;
    return this;
  }
  virtual BOOL bborder() { return border_; }
  virtual duRectStyle* bborder(BOOL v) {
    border_ = v;
    return this;
  }
  virtual const char16_t* bordertype() { return borderType_.c_str(); }
  virtual duRectStyle* bordertype(const char16_t* v) {
    borderType_ = v != nullptr ? v : u"";
    return this;
  }
  virtual HBRUSH GetFillHBrush() { return brush_; }
  virtual HPEN GetBorderHPen() { return pen_; }
  virtual int borderwidth() { return borderWidth_; }
  virtual duRectStyle* borderwidth(int v) {
    borderWidth_ = v;
    return this;
  }
  virtual void ReCreateHBrush();
  virtual void ReCreateHPen();
  // The pen style that a border type names.
  static int PenStyleOf(const std::u16string& borderType);

 protected:
  // The destructor is protected, so a style ends through Destroy, as the group's deleter calls it.
  ~duRectStyle() override;

 private:
  HBRUSH brush_ = nullptr;
  HPEN pen_ = nullptr;
  // Before Load the style has a white fill and a black border, both drawn, at width 1.
  COLORREF fillColor_ = 0xFFFFFF;
  COLORREF borderColor_ = 0;
  BOOL fill_ = 1;
  BOOL border_ = 1;
  int borderWidth_ = 1;
  std::u16string borderType_;
};
