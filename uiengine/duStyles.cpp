// The three style kinds and their base.
#include <tinyxml.h>

#include "uiengine/duAttribute.h"
#include "uiengine/duFont.h"
#include "uiengine/duGdi.h"
#include "uiengine/duImage.h"
#include "uiengine/duImageStyle.h"
#include "uiengine/duRectStyle.h"
#include "uiengine/duResManager.h"
#include "uiengine/duTextStyle.h"
#include "uiengine/duWindowManager.h"

namespace {

// Returns the current window manager's resource registry, or null when there is no manager.
duResManager* Resources() {
  duWindowManager* manager = duWindowManager::Instance();
  return manager != nullptr ? manager->duGetResManager() : nullptr;
}

}  // namespace

// Placement values absent from the element become 0, and so does the state mask, which then
// matches no draw state in a group's Draw.
BOOL duStyleBase::Load(TiXmlElement* element) {
  left_ = IntAttribute(element, "left", 0);
  top_ = IntAttribute(element, "top", 0);
  right_ = IntAttribute(element, "right", 0);
  bottom_ = IntAttribute(element, "bottom", 0);
  width_ = IntAttribute(element, "width", 0);
  height_ = IntAttribute(element, "height", 0);
  state_ = StateAttribute(element, "state", 0);
  return 1;
}

RECT duStyleBase::Place(const RECT* rect) const {
  RECT s{};
  StyleRect(left_, top_, right_, bottom_, width_, height_, rect, &s);
  return s;
}

// Slice sizes and the source selection read as 0 when absent; the picture name and paint mode are
// read as wide strings.
BOOL duImageStyle::Load(TiXmlElement* element) {
  duStyleBase::Load(element);
  leftPart_ = IntAttribute(element, "left_part", 0);
  topPart_ = IntAttribute(element, "top_part", 0);
  rightPart_ = IntAttribute(element, "right_part", 0);
  bottomPart_ = IntAttribute(element, "bottom_part", 0);
  selectLeft_ = IntAttribute(element, "selectleft", 0);
  selectTop_ = IntAttribute(element, "selecttop", 0);
  selectWidth_ = IntAttribute(element, "selectwidth", 0);
  selectHeight_ = IntAttribute(element, "selectheight", 0);
  picfile_ = WideAttribute(element, "picfile", nullptr);
  paintmode_ = WideAttribute(element, "paintmode", nullptr);
  return 1;
}

// Nothing is drawn without a device context, origin, pixel buffer and rectangle, or without the
// window manager and its registry.
void duImageStyle::Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, const char16_t*) {
  if (hdc == nullptr || origin == nullptr || dibBits == nullptr || rect == nullptr) return;
  duWindowManager* manager = duWindowManager::Instance();
  if (manager == nullptr || Resources() == nullptr) return;
  // An image that no window named when it was attached (a style switched in
  // at run time) is loaded now rather than left undrawn.
  duImage* image = manager->LoadImageByName(picfile_);
  if (image == nullptr) return;
  const RECT dst = Place(rect);
  RECT src{selectLeft_, selectTop_, selectLeft_ + selectWidth_, selectTop_ + selectHeight_};
  // A selection without a positive width and height means the whole image. selectleft 10,
  // selecttop 0, selectwidth 20 and selectheight 15 give source 10,0,30,15, while selectwidth 0
  // gives 0,0 to the image's width and height.
  if (selectWidth_ <= 0 || selectHeight_ <= 0) src = RECT{0, 0, image->GetWidth(), image->GetHeight()};
  // The paint mode chooses the image call, and an empty or unknown mode paints nothing.
  // stretchvert passes the top and bottom slices, stretchhorz the left and right, and
  // stretchpartall all four.
  if (paintmode_ == u"normal") image->Draw(hdc, origin, dibBits, &dst, &src);
  else if (paintmode_ == u"tile") image->Tile(hdc, origin, dibBits, &dst, &src);
  else if (paintmode_ == u"stretch") image->Stretch(hdc, origin, dibBits, &dst, &src);
  else if (paintmode_ == u"stretchvert") image->StretchVert(hdc, origin, dibBits, &dst, &src, topPart_, bottomPart_);
  else if (paintmode_ == u"stretchhorz") image->StretchHorz(hdc, origin, dibBits, &dst, &src, leftPart_, rightPart_);
  else if (paintmode_ == u"stretchpartall")
    image->StretchPartAll(hdc, origin, dibBits, &dst, &src, leftPart_, topPart_, rightPart_, bottomPart_);
}

// Text colour and the single-line flag keep their current values when absent.
BOOL duTextStyle::Load(TiXmlElement* element) {
  duStyleBase::Load(element);
  textColor_ = ColorAttribute(element, "textcolor", textColor_);
  BoolAttribute(element, "bsingleline", &singleLine_, singleLine_);
  font_ = WideAttribute(element, "font", nullptr);
  halign_ = WideAttribute(element, "halign", nullptr);
  valign_ = WideAttribute(element, "valign", nullptr);
  return 1;
}

// The font is looked up by name in the registry on every call. Returns null when the registry, the
// font resource or its handle is missing.
HFONT duTextStyle::GetHFont() {
  duResManager* res = Resources();
  auto* f = res != nullptr ? static_cast<duFont*>(res->duGetResObj(font_.c_str(), DU_RES_FONT)) : nullptr;
  return f != nullptr ? f->hFont() : nullptr;
}

void duTextStyle::Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, const char16_t* text) {
  if (hdc == nullptr || origin == nullptr || dibBits == nullptr || rect == nullptr) return;
  if (text == nullptr || *text == 0) return;
  duResManager* res = Resources();
  auto* f = res != nullptr ? static_cast<duFont*>(res->duGetResObj(font_.c_str(), DU_RES_FONT)) : nullptr;
  // A name that matches no registered font draws nothing, while a registered font without a handle
  // falls back to the stock GUI font.
  if (f == nullptr) return;
  HGDIOBJ handle = f->hFont() != nullptr ? f->hFont() : GetStockObject(DEFAULT_GUI_FONT);
  HGDIOBJ previous = SelectObject(hdc, handle);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, textColor_);
  // Text wraps at words unless single-line is set. Horizontal alignment is left unless halign is
  // right or center, and vertical is top unless valign is center or bottom. DrawText applies the
  // vertical choice only together with DT_SINGLELINE.
  UINT format = DT_WORDBREAK;
  if (halign_ == u"right") format |= DT_RIGHT;
  else if (halign_ == u"center") format |= DT_CENTER;
  if (valign_ == u"center") format |= DT_VCENTER;
  else if (valign_ == u"bottom") format |= DT_BOTTOM;
  if (singleLine_ != 0) format |= DT_SINGLELINE;
  RECT s = Place(rect);
  DrawTextW(hdc, text, -1, &s, format);
  // Only the font selection is put back; the transparent background mode and the text colour stay
  // set on the context.
  SelectObject(hdc, previous);
}

// Leaves out unchanged for null or empty text. Measures on a memory context compatible with the
// screen, using the style's font or the stock GUI font, always as one line whatever bsingleline
// says.
void duTextStyle::CalcTextSize(const char16_t* text, SIZE* out) {
  if (out == nullptr || text == nullptr || *text == 0) return;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return;
  HGDIOBJ previous = SelectObject(dc, GetHFont() != nullptr ? GetHFont() : GetStockObject(DEFAULT_GUI_FONT));
  RECT r{};
  // With DT_CALCRECT, DrawText draws nothing and stretches the zero rectangle to the text's
  // extent, so right and bottom become its width and height.
  DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);
  SelectObject(dc, previous);
  DeleteDC(dc);
  out->cx = r.right - r.left;
  out->cy = r.bottom - r.top;
}

// The brush is always requested, but ReCreateHBrush does nothing while fill is off. A missing
// borderwidth reads as 0, which GDI draws one pixel wide.
BOOL duRectStyle::Load(TiXmlElement* element) {
  duStyleBase::Load(element);
  fillColor_ = ColorAttribute(element, "fillcolor", fillColor_);
  borderColor_ = ColorAttribute(element, "bordercolor", borderColor_);
  BoolAttribute(element, "bfill", &fill_, fill_);
  BoolAttribute(element, "bborder", &border_, border_);
  borderType_ = WideAttribute(element, "bordertype", nullptr);
  borderWidth_ = IntAttribute(element, "borderwidth", 0);
  ReCreateHBrush();
  if (border_ != 0) ReCreateHPen();
  return 1;
}

duRectStyle::~duRectStyle() {
  if (brush_ != nullptr) DeleteObject(brush_);
  if (pen_ != nullptr) DeleteObject(pen_);
}

// The fill covers the placed rectangle, and the outline is drawn over its outermost pixels
// afterwards.
void duRectStyle::Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, const char16_t*) {
  if (hdc == nullptr || origin == nullptr || dibBits == nullptr || rect == nullptr) return;
  RECT s = Place(rect);
  if (fill_ != 0 && brush_ != nullptr) FillRect(hdc, &s, brush_);
  if (border_ != 0 && pen_ != nullptr) {
    // Right and bottom are exclusive, so the outline runs on the last pixels inside: 0,0,10,5
    // gives corners 0,0 and 9,4. The saved current position and the previous pen are restored
    // after the loop closes.
    s.right -= 1;
    s.bottom -= 1;
    HGDIOBJ previousPen = SelectObject(hdc, pen_);
    POINT previous{};
    MoveToEx(hdc, s.left, s.top, &previous);
    LineTo(hdc, s.left, s.bottom);
    LineTo(hdc, s.right, s.bottom);
    LineTo(hdc, s.right, s.top);
    LineTo(hdc, s.left, s.top);
    MoveToEx(hdc, previous.x, previous.y, nullptr);
    SelectObject(hdc, previousPen);
  }
}

// While fill is off, the old brush is kept rather than rebuilt.
void duRectStyle::ReCreateHBrush() {
  if (fill_ == 0) return;
  if (brush_ != nullptr) DeleteObject(brush_);
  brush_ = CreateSolidBrush(fillColor_);
}

// An empty or unrecognised border type gives a solid pen.
int duRectStyle::PenStyleOf(const std::u16string& t) {
  if (t == u"dash") return PS_DASH;
  if (t == u"dot") return PS_DOT;
  if (t == u"dashdot") return PS_DASHDOT;
  if (t == u"dashnotdot") return PS_DASHDOTDOT;
  return PS_SOLID;
}

// Rebuilds from the current border type, width and colour, since the setters alone do not change
// the pen.
void duRectStyle::ReCreateHPen() {
  if (border_ == 0) return;
  if (pen_ != nullptr) DeleteObject(pen_);
  pen_ = CreatePen(PenStyleOf(borderType_), borderWidth_, borderColor_);
}
