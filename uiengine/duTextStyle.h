#pragma once
// A style that draws the caption text with a font resource.
#include <string>

#include "uiengine/duStyleBase.h"

class duTextStyle : public duStyleBase {
 public:
  int GetType() override { return DU_STYLE_TEXT; }
  BOOL Load(TiXmlElement* element) override;
  void Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, const char16_t* text) override;

  virtual HFONT GetHFont();
  virtual void CalcTextSize(const char16_t* text, SIZE* out);
  // The size `text` takes drawn by this style in `rect`: on one line, or on
  // the lines it wraps to at the style's place in `rect` (bsingleline false).
  SIZE MeasureText(const RECT* rect, const char16_t* text);
  virtual const char16_t* font() { return font_.c_str(); }
  virtual duTextStyle* font(const char16_t* v) {
    font_ = v != nullptr ? v : u"";
    return this;
  }
  virtual COLORREF textcolor() { return textColor_; }
  virtual duTextStyle* textcolor(COLORREF v) {
    textColor_ = v;
    return this;
  }
  virtual BOOL bsingleline() { return singleLine_; }
  virtual duTextStyle* bsingleline(BOOL v) {
    singleLine_ = v;
    return this;
  }
  virtual const char16_t* halign() { return halign_.c_str(); }
  virtual duTextStyle* halign(const char16_t* v) {
    halign_ = v != nullptr ? v : u"";
    return this;
  }
  virtual const char16_t* valign() { return valign_.c_str(); }
  virtual duTextStyle* valign(const char16_t* v) {
    valign_ = v != nullptr ? v : u"";
    return this;
  }

 private:
  COLORREF textColor_ = 0;
  BOOL singleLine_ = 1;
  std::u16string font_;
  std::u16string halign_;
  std::u16string valign_;
};
