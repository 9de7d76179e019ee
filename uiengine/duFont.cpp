/*
 * Reads a font resource from a skin element into its fields, then builds the font handle from
 * those fields. Load takes the size and style flags from Describe, reads the face name straight
 * into the field, and calls CreateFont. CreateFont replaces any earlier handle, and the destructor
 * deletes the last one.
 */
#include "uiengine/duFont.h"

#include <tinyxml.h>

#include <iterator>

#include "uiengine/duAttribute.h"

BOOL duFont::Load(TiXmlElement* element) {
  const LOGFONTW described = Describe(element);
  height_ = described.lfHeight;
  weight_ = described.lfWeight;
  italic_ = described.lfItalic;
  underline_ = described.lfUnderline;
  strikeout_ = described.lfStrikeOut;
  // The face is read again directly into face_ at its full kNameCapacity, rather than copied from
  // the LOGFONT, whose face array can be shorter.
  StringAttribute(element, "fontface", face_, kNameCapacity, nullptr);
  CreateFont();
  return 1;
}

LOGFONTW duFont::Describe(TiXmlElement* element) {
  LOGFONTW font;
  font.lfHeight = IntAttribute(element, "height", 0);
  font.lfWeight = IntAttribute(element, "weight", 0);
  // An attribute left out leaves its flag as it was: each starts clear, or
  // an underlined font would be struck through as well.
  BOOL italic = 0, underline = 0, strikeout = 0;
  BoolAttribute(element, "italic", &italic, 0);
  font.lfItalic = italic ? 1 : 0;
  BoolAttribute(element, "underline", &underline, 0);
  font.lfUnderline = underline ? 1 : 0;
  BoolAttribute(element, "strikeout", &strikeout, 0);
  font.lfStrikeOut = strikeout ? 1 : 0;
  char16_t face[kNameCapacity] = {};
  StringAttribute(element, "fontface", face, kNameCapacity, nullptr);
  // The copy stops at the source's terminator or one element before lfFaceName's end, so a longer
  // name is cut.
  for (size_t i = 0; i + 1 < std::size(font.lfFaceName) && face[i]; ++i) font.lfFaceName[i] = face[i];
  return font;
}

duFont::~duFont() {
  if (handle_ != nullptr) DeleteObject(handle_);
}

duFont* duFont::font(const char16_t* face) {
  CopyName(face_, face);
  return this;
}

HFONT duFont::CreateFont() {
  // Deleting the old handle first lets CreateFont run again after a setter without leaving the
  // earlier font behind. Anyone still holding the old handle from hFont() then holds a deleted
  // object.
  if (handle_ != nullptr) DeleteObject(handle_);
  handle_ = CreateFontW(height_, 0, 0, 0, weight_, static_cast<DWORD>(italic_), static_cast<DWORD>(underline_),
                        static_cast<DWORD>(strikeout_), DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        ANTIALIASED_QUALITY, DEFAULT_PITCH, face_);
  return handle_;
}
