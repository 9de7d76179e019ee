#include "uiengine/duFont.h"

#include <tinyxml.h>

#include "uiengine/duAttribute.h"

BOOL duFont::Load(TiXmlElement* element) {
  height_ = IntAttribute(element, "height", 0);
  weight_ = IntAttribute(element, "weight", 0);
  BoolAttribute(element, "italic", &italic_, italic_);
  BoolAttribute(element, "underline", &underline_, underline_);
  BoolAttribute(element, "strikeout", &strikeout_, strikeout_);
  StringAttribute(element, "fontface", face_, kNameCapacity, nullptr);
  CreateFont();
  return 1;
}

duFont::~duFont() {
  if (handle_ != nullptr) DeleteObject(handle_);
}

duFont* duFont::font(const char16_t* face) {
  CopyName(face_, face);
  return this;
}

HFONT duFont::CreateFont() {
  if (handle_ != nullptr) DeleteObject(handle_);
  handle_ = CreateFontW(height_, 0, 0, 0, weight_, static_cast<DWORD>(italic_), static_cast<DWORD>(underline_),
                        static_cast<DWORD>(strikeout_), DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        ANTIALIASED_QUALITY, DEFAULT_PITCH, face_);
  return handle_;
}
