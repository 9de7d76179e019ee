/*
 * Reads the placement values and draw-state mask that every style shares, and places a style's
 * rectangle through StyleRect.
 */
#include "uiengine/duStyleBase.h"

#include <tinyxml.h>

#include "uiengine/duAttribute.h"

BOOL duStyleBase::Load(TiXmlElement* element) {
  left_ = IntAttribute(element, "left", 0);
  top_ = IntAttribute(element, "top", 0);
  right_ = IntAttribute(element, "right", 0);
  bottom_ = IntAttribute(element, "bottom", 0);
  width_ = IntAttribute(element, "width", 0);
  height_ = IntAttribute(element, "height", 0);
  // An absent state gives a mask of 0, and a group's Draw skips any style whose mask shares no bit
  // with the requested state.
  state_ = StateAttribute(element, "state", 0);
  return 1;
}

RECT duStyleBase::Place(const RECT* rect) const {
  RECT s{};
  StyleRect(left_, top_, right_, bottom_, width_, height_, rect, &s);
  return s;
}
