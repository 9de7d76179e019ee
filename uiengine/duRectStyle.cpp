/*
 * Loads a rectangle style's colours, on/off flags, border type and width from its skin element,
 * and keeps one GDI brush and one pen built from them. Draw paints the fill through the brush,
 * then a one-pixel-inset outline through the pen. The brush and pen are built at Load and rebuilt
 * only by ReCreateHBrush and ReCreateHPen, so a setter's change shows in Draw only after one of
 * those runs. The destructor releases both handles.
 */
#include "uiengine/duRectStyle.h"

#include <tinyxml.h>

#include "uiengine/duAttribute.h"

BOOL duRectStyle::Load(TiXmlElement* element) {
  duStyleBase::Load(element);
  fillColor_ = ColorAttribute(element, "fillcolor", fillColor_);
  borderColor_ = ColorAttribute(element, "bordercolor", borderColor_);
  BoolAttribute(element, "bfill", &fill_, fill_);
  BoolAttribute(element, "bborder", &border_, border_);
  borderType_ = WideAttribute(element, "bordertype", nullptr);
  // A missing borderwidth reads as 0, which GDI draws as a one-pixel pen.
  borderWidth_ = IntAttribute(element, "borderwidth", 0);
  // The brush is always requested, but ReCreateHBrush returns early while fill is off; the pen is
  // built only when the border is on.
  ReCreateHBrush();
  if (border_ != 0) ReCreateHPen();
  return 1;
}

duRectStyle::~duRectStyle() {
  if (brush_ != nullptr) DeleteObject(brush_);
  if (pen_ != nullptr) DeleteObject(pen_);
}

void duRectStyle::Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, const char16_t*) {
  if (hdc == nullptr || origin == nullptr || dibBits == nullptr || rect == nullptr) return;
  RECT s = Place(rect);
  if (fill_ != 0 && brush_ != nullptr) FillRect(hdc, &s, brush_);
  if (border_ != 0 && pen_ != nullptr) {
    // RECT right and bottom are exclusive, so pulling them in by one puts the outline on the last
    // pixels inside. For 0,0,10,5 the corners become 0,0 and 9,4.
    s.right -= 1;
    s.bottom -= 1;
    HGDIOBJ previousPen = SelectObject(hdc, pen_);
    POINT previous{};
    // The context's current position is saved here and restored after the fourth LineTo closes the
    // loop at the start point.
    MoveToEx(hdc, s.left, s.top, &previous);
    LineTo(hdc, s.left, s.bottom);
    LineTo(hdc, s.right, s.bottom);
    LineTo(hdc, s.right, s.top);
    LineTo(hdc, s.left, s.top);
    MoveToEx(hdc, previous.x, previous.y, nullptr);
    SelectObject(hdc, previousPen);
  }
}

void duRectStyle::ReCreateHBrush() {
  // While fill is off, the existing brush is neither freed nor replaced.
  if (fill_ == 0) return;
  if (brush_ != nullptr) DeleteObject(brush_);
  brush_ = CreateSolidBrush(fillColor_);
}

// Any other text, including an empty border type, gives a solid pen.
int duRectStyle::PenStyleOf(const std::u16string& t) {
  if (t == u"dash") return PS_DASH;
  if (t == u"dot") return PS_DOT;
  if (t == u"dashdot") return PS_DASHDOT;
  if (t == u"dashnotdot") return PS_DASHDOTDOT;
  return PS_SOLID;
}

void duRectStyle::ReCreateHPen() {
  if (border_ == 0) return;
  if (pen_ != nullptr) DeleteObject(pen_);
  pen_ = CreatePen(PenStyleOf(borderType_), borderWidth_, borderColor_);
}
