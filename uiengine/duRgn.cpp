/*
 * Reads a region resource's type name and corner sizes, and builds a GDI region for a rectangle
 * from them. "roundrect" gives a round rectangle, and "halfroundrect" gives one rounded only at
 * the top.
 */
#include "uiengine/duRgn.h"

#include <tinyxml.h>

#include <string_view>

#include "uiengine/duAttribute.h"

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

// Both edges lie inside the rectangle, so right and bottom grow by 1 before the GDI calls, which
// exclude them.
HRGN duRgn::GetHRgn(int left, int top, int right, int bottom) {
  right += 1;
  bottom += 1;
  std::u16string_view t = NameView(type_);
  if (t == u"roundrect") {
    last_ = CreateRoundRectRgn(left, top, right, bottom, roundX_, roundY_);
    return last_;
  }
  if (t == u"halfroundrect") {
    HRGN region = CreateRoundRectRgn(left, top, right, bottom, roundX_, roundY_);
    HRGN leftCorner = CreateRectRgn(left, bottom - roundY_, left + roundX_, bottom);
    HRGN rightCorner = CreateRectRgn(right - roundX_, bottom - roundY_, right, bottom);
    int r1 = CombineRgn(region, region, leftCorner, RGN_OR);
    int r2 = CombineRgn(region, region, rightCorner, RGN_OR);
    DeleteObject(leftCorner);
    DeleteObject(rightCorner);
    // A failed or empty combine frees the combined region and yields null.
    if (r1 == NULLREGION || r2 == NULLREGION || r1 == ERROR || r2 == ERROR) {
      DeleteObject(region);
      return nullptr;
    }
    last_ = region;
    return last_;
  }
  return last_;
}
