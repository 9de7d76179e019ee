// Fonts, cursors and regions.
#include <tinyxml.h>

#include <string_view>

#include "uiengine/duAttribute.h"
#include "uiengine/duCursor.h"
#include "uiengine/duFont.h"
#include "uiengine/duGdi.h"
#include "uiengine/duRgn.h"
#include "uiengine/duWindowHost.h"
#include "uiengine/duWindowManager.h"

// Absent height and weight become 0, and the three flags keep their current values. The GDI font
// is rebuilt at once from what was read.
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

// Changing the face does not rebuild the handle; CreateFont must run afterwards for hFont to use
// it.
duFont* duFont::font(const char16_t* face) {
  CopyName(face_, face);
  return this;
}

// The previous handle is deleted first, so an HFONT obtained earlier from this font must not be
// used afterwards. A weight of 0 lets GDI choose its default weight.
HFONT duFont::CreateFont() {
  if (handle_ != nullptr) DeleteObject(handle_);
  handle_ = CreateFontW(height_, 0, 0, 0, weight_, static_cast<DWORD>(italic_), static_cast<DWORD>(underline_),
                        static_cast<DWORD>(strikeout_), DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        ANTIALIASED_QUALITY, DEFAULT_PITCH, face_);
  return handle_;
}

// The cursor file is looked for at the skin path joined with the value attribute; without a window
// manager the value is used alone. Load returns 1 even when nothing is loaded.
BOOL duCursor::Load(TiXmlElement* element) {
  StringAttribute(element, "value", value_, kNameCapacity, nullptr);
  duWindowManager* manager = duWindowManager::Instance();
  std::u16string path = std::u16string(manager != nullptr ? manager->duGetSkinPath() : u"") +
                        std::u16string(NameView(value_));
  // A path too long for the cursor buffer is not loaded.
  if (path.size() >= static_cast<size_t>(kNameCapacity)) return 1;
  LoadCursor(path.c_str());
  return 1;
}

duCursor::~duCursor() {
  if (handle_ != nullptr) HostDestroyCursor(handle_);
}

duCursor* duCursor::value(const char16_t* v) {
  CopyName(value_, v);
  return this;
}

// Takes over v: the old cursor is destroyed unless it is the same handle, and the destructor later
// destroys v.
duCursor* duCursor::hCursor(HCURSOR v) {
  if (handle_ != nullptr && handle_ != v) HostDestroyCursor(handle_);
  handle_ = v;
  return this;
}

// An empty path leaves the current cursor untouched. Otherwise the old cursor is destroyed before
// loading, so a failed load leaves whatever HostLoadCursorFile returned.
HCURSOR duCursor::LoadCursor(const char16_t* path) {
  if (path == nullptr || *path == 0) return nullptr;
  if (handle_ != nullptr) HostDestroyCursor(handle_);
  handle_ = HostLoadCursorFile(path);
  return handle_;
}

BOOL duRgn::Load(TiXmlElement* element) {
  roundX_ = IntAttribute(element, "roundx", 0);
  roundY_ = IntAttribute(element, "roundy", 0);
  StringAttribute(element, "type", type_, kNameCapacity, nullptr);
  return 1;
}

duRgn* duRgn::type(const char16_t* v) {
  CopyName(type_, v);
  return this;
}

// The caller's right and bottom edges are inside the rectangle, while GDI region calls leave them
// out, so 0,0,99,29 becomes 0,0,100,30.
HRGN duRgn::GetHRgn(int left, int top, int right, int bottom) {
  right += 1;
  bottom += 1;
  std::u16string_view t = NameView(type_);
  if (t == u"roundrect") {
    last_ = CreateRoundRectRgn(left, top, right, bottom, roundX_, roundY_);
    return last_;
  }
  // Builds a round rectangle and squares off its two bottom corners by OR-ing in rectangles roundx
  // wide and roundy tall. With both set to 6 on 0,0,100,30, those rectangles are 0,24–6,30 and
  // 94,24–100,30.
  if (t == u"halfroundrect") {
    HRGN region = CreateRoundRectRgn(left, top, right, bottom, roundX_, roundY_);
    HRGN leftCorner = CreateRectRgn(left, bottom - roundY_, left + roundX_, bottom);
    HRGN rightCorner = CreateRectRgn(right - roundX_, bottom - roundY_, right, bottom);
    int r1 = CombineRgn(region, region, leftCorner, RGN_OR);
    int r2 = CombineRgn(region, region, rightCorner, RGN_OR);
    DeleteObject(leftCorner);
    DeleteObject(rightCorner);
    // The corner rectangles are freed in every case; a failed or empty combine also frees the
    // region and returns null.
    if (r1 == NULLREGION || r2 == NULLREGION || r1 == ERROR || r2 == ERROR) {
      DeleteObject(region);
      return nullptr;
    }
    last_ = region;
    return last_;
  }
  return last_;
}
