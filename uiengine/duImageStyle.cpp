/*
 * Reads a skin element into the image style's numeric fields and its picfile and paintmode
 * strings, then paints on request. Draw finds the named image through the window manager, picks a
 * source rectangle, and hands both rectangles to the image method that matches the paint mode.
 */
#include "uiengine/duImageStyle.h"

#include <tinyxml.h>

#include "uiengine/duAttribute.h"
#include "uiengine/duImage.h"
#include "uiengine/duResManager.h"
#include "uiengine/duWindowManager.h"

// Every attribute falls back to 0 or an empty string when absent, and the result is always 1.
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

void duImageStyle::Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, const char16_t*) {
  if (hdc == nullptr || origin == nullptr || dibBits == nullptr || rect == nullptr) return;
  duWindowManager* manager = duWindowManager::Instance();
  if (manager == nullptr || manager->duGetResManager() == nullptr) return;
  // An image that no window named when it was attached (a style switched in
  // at run time) is loaded now rather than left undrawn.
  duImage* image = manager->LoadImageByName(picfile_);
  if (image == nullptr) return;
  // The destination is whatever the base style's Place makes of the given rect; the source starts
  // as the selection, e.g. selectleft 10, selecttop 5, selectwidth 20, selectheight 8 gives 10,5
  // to 30,13.
  const RECT dst = Place(rect);
  RECT src{selectLeft_, selectTop_, selectLeft_ + selectWidth_, selectTop_ + selectHeight_};
  // If either select size is zero or negative, the whole picture is used and the select offsets
  // are ignored, e.g. selectwidth 20 with selectheight 0 still draws the full image.
  if (selectWidth_ <= 0 || selectHeight_ <= 0) src = RECT{0, 0, image->GetWidth(), image->GetHeight()};
  // Modes are compared exactly and case-sensitively; any other value, including an empty one,
  // draws nothing.
  if (paintmode_ == u"normal")
    image->Draw(hdc, origin, dibBits, &dst, &src);
  else if (paintmode_ == u"tile")
    image->Tile(hdc, origin, dibBits, &dst, &src);
  else if (paintmode_ == u"stretch")
    image->Stretch(hdc, origin, dibBits, &dst, &src);
  else if (paintmode_ == u"stretchvert")
    image->StretchVert(hdc, origin, dibBits, &dst, &src, topPart_, bottomPart_);
  else if (paintmode_ == u"stretchhorz")
    image->StretchHorz(hdc, origin, dibBits, &dst, &src, leftPart_, rightPart_);
  else if (paintmode_ == u"stretchpartall")
    image->StretchPartAll(hdc, origin, dibBits, &dst, &src, leftPart_, topPart_, rightPart_, bottomPart_);
}
