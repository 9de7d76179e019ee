/*
 * Loads a text style from a skin element and draws or measures a string with the font resource the
 * style names. Load fills the colour, the single-line flag, the font name and the two alignments.
 * Draw selects that font into the caller's DC, builds DrawTextW flags from the alignments and
 * draws into the rectangle Place gives. MeasureText and CalcTextSize measure on a temporary memory
 * DC. Each call looks the font up again through the window manager's resource manager.
 */
#include "uiengine/duTextStyle.h"

#include <tinyxml.h>

#include "uiengine/duAttribute.h"
#include "uiengine/duFont.h"
#include "uiengine/duResManager.h"
#include "uiengine/duWindowManager.h"

namespace {

// Null when there is no window manager; every font lookup in this file goes through here and
// treats null as no font.
duResManager* Resources() {
  duWindowManager* manager = duWindowManager::Instance();
  return manager != nullptr ? manager->duGetResManager() : nullptr;
}

}  // namespace

BOOL duTextStyle::Load(TiXmlElement* element) {
  duStyleBase::Load(element);
  textColor_ = ColorAttribute(element, "textcolor", textColor_);
  BoolAttribute(element, "bsingleline", &singleLine_, singleLine_);
  font_ = WideAttribute(element, "font", nullptr);
  halign_ = WideAttribute(element, "halign", nullptr);
  valign_ = WideAttribute(element, "valign", nullptr);
  return 1;
}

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
  if (f == nullptr) return;
  // With no font resource at all Draw draws nothing, but a resource without a GDI font falls back
  // to the stock GUI font.
  HGDIOBJ handle = f->hFont() != nullptr ? f->hFont() : GetStockObject(DEFAULT_GUI_FONT);
  // The DC's previous font is restored at the end, so the caller's DC is left as it was.
  HGDIOBJ previous = SelectObject(hdc, handle);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, textColor_);
  UINT format = DT_WORDBREAK;
  // Any halign other than "right" or "center" leaves DT_LEFT, which is zero.
  if (halign_ == u"right")
    format |= DT_RIGHT;
  else if (halign_ == u"center")
    format |= DT_CENTER;
  RECT s = Place(rect);
  if (singleLine_ != 0) {
    // one line that does not fit ends in "..." rather than cut at the edge
    format |= DT_SINGLELINE | DT_END_ELLIPSIS;
    // DrawText honours DT_VCENTER and DT_BOTTOM only with DT_SINGLELINE, which is why wrapped text
    // is offset by hand in the other branch.
    if (valign_ == u"center")
      format |= DT_VCENTER;
    else if (valign_ == u"bottom")
      format |= DT_BOTTOM;
  } else if (valign_ == u"center" || valign_ == u"bottom") {
    // Text drawn on lines of its own: the block of its lines is placed, as
    // the text drawing leaves lines at the top.
    RECT block{0, 0, s.right - s.left, 0};
    // DT_CALCRECT with the width fixed only measures: it sets block.bottom to the height of the
    // wrapped lines.
    DrawTextW(hdc, text, -1, &block, format | DT_CALCRECT);
    const int room = (s.bottom - s.top) - (block.bottom - block.top);
    // E.g. a placed height of 100 and a block of 40 leave room 60: "center" moves the top down 30,
    // "bottom" 60; text taller than the rectangle stays at the top.
    if (room > 0) s.top += valign_ == u"center" ? room / 2 : room;
  }
  DrawTextW(hdc, text, -1, &s, format);
  SelectObject(hdc, previous);
}

SIZE duTextStyle::MeasureText(const RECT* rect, const char16_t* text) {
  SIZE size{};
  // Null or empty input gives a size of {0, 0}.
  if (rect == nullptr || text == nullptr || *text == 0) return size;
  // A memory DC compatible with the screen, only for measuring; it is deleted before returning.
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return size;
  HGDIOBJ previous = SelectObject(dc, GetHFont() != nullptr ? GetHFont() : GetStockObject(DEFAULT_GUI_FONT));
  const RECT s = Place(rect);
  // Width from the placed rectangle, height 0: DT_CALCRECT extends the bottom to the height the
  // text takes, and with one line also sets the width the text needs.
  RECT r{0, 0, s.right - s.left, 0};
  DrawTextW(dc, text, -1, &r, DT_CALCRECT | (singleLine_ != 0 ? DT_SINGLELINE : DT_WORDBREAK));
  SelectObject(dc, previous);
  DeleteDC(dc);
  size.cx = r.right - r.left;
  size.cy = r.bottom - r.top;
  return size;
}

void duTextStyle::CalcTextSize(const char16_t* text, SIZE* out) {
  // On null or empty input `out` is left untouched.
  if (out == nullptr || text == nullptr || *text == 0) return;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return;
  HGDIOBJ previous = SelectObject(dc, GetHFont() != nullptr ? GetHFont() : GetStockObject(DEFAULT_GUI_FONT));
  RECT r{};
  // One line with no width limit: the empty rectangle grows to the text's own width and height.
  DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);
  SelectObject(dc, previous);
  DeleteDC(dc);
  out->cx = r.right - r.left;
  out->cy = r.bottom - r.top;
}
