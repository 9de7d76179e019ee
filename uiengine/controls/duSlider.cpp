/*
 * Implements the slider by keeping its position as a pixel distance, pixelPos_ out of
 * trackLength_, and converting to and from the integer range 0..maxpos on demand. LayOut derives
 * the filled rectangle from that distance, and LayOutThumb centres the thumb on its far edge; the
 * geometry setters and Resize re-run them. Presses and drags go through MoveTo, which rounds to a
 * whole position and raises SliderChanged.
 */
#include "uiengine/controls/duSlider.h"

#include <algorithm>

#include "uiengine/duAttribute.h"
#include "uiengine/duExports.h"

namespace {

RECT Moved(RECT r, int dx, int dy) {
  OffsetRect(&r, dx, dy);
  return r;
}

}  // namespace

int duSlider::OnCreate() {
  RegisterAttribute(u"maxpos", DU_ATTR_INT, &maxpos_);
  RegisterAttribute(u"pos", DU_ATTR_INT, &posField_);
  RegisterAttribute(u"thumbwidth", DU_ATTR_INT, &thumbwidth_);
  RegisterAttribute(u"thumbheight", DU_ATTR_INT, &thumbheight_);
  RegisterAttribute(u"thumbstyle", DU_ATTR_STYLEGROUP, thumbstyle_);
  RegisterAttribute(u"forestyle", DU_ATTR_STYLEGROUP, forestyle_);
  RegisterAttribute(u"vert", DU_ATTR_BOOL, &vert_);
  RegisterEvent(DU_EVENT_SLIDERCHANGED, u"SliderChanged", DU_VT_INT, DU_VT_INT);
  return 0;
}

int duSlider::OnInit() {
  trackLength_ = static_cast<float>(vert_ ? height() : width());
  if (maxpos_ != 0) pixelPos_ = static_cast<float>(posField_) / static_cast<float>(maxpos_) * trackLength_;
  LayOut();
  return 0;
}

int duSlider::pos() {
  if (trackLength_ == 0.0f) return 0;
  // Example: 41 pixels of 200 with maxpos 50 is 10.25, rounded to 10.
  return static_cast<int>(pixelPos_ / trackLength_ * static_cast<float>(maxpos_) + 0.5f);
}

duSlider* duSlider::pos(int v) {
  if (maxpos_ == 0 || v > maxpos_) return this;
  pixelPos_ = static_cast<float>(v) / static_cast<float>(maxpos_) * trackLength_;
  LayOut();
  return this;
}

duSlider* duSlider::maxpos(int v) {
  // The pixel distance is kept, so the reported position rescales: 40 of 200 pixels reads 10 with
  // maxpos 50 and 20 with maxpos 100.
  maxpos_ = v;
  LayOut();
  return this;
}

duSlider* duSlider::thumbwidth(int v) {
  thumbwidth_ = v;
  LayOut();
  return this;
}

duSlider* duSlider::thumbheight(int v) {
  thumbheight_ = v;
  LayOut();
  return this;
}

duSlider* duSlider::vert(BOOL v) {
  vert_ = v;
  LayOut();
  return this;
}

duSlider* duSlider::forestyle(const char16_t* name) {
  CopyName(forestyle_, name);
  return this;
}

duSlider* duSlider::thumbstyle(const char16_t* name) {
  CopyName(thumbstyle_, name);
  return this;
}

void duSlider::Resize(const RECT* parentRect) {
  duPlugin::Resize(parentRect);
  // The position is read before the track length changes and written back after, so it survives
  // the resize.
  const int v = pos();
  trackLength_ = static_cast<float>(vert_ ? height() : width());
  pos(v);
  LayOut();
}

void duSlider::LayOut() {
  fore_ = RECT{0, 0, width(), height()};
  const int length = vert_ ? fore_.bottom : fore_.right;
  // Without a track there is no distance to scale: the filled part is empty.
  const int far = trackLength_ != 0.0f ? static_cast<int>(static_cast<float>(length) * pixelPos_ / trackLength_) : 0;
  if (vert_)
    fore_.bottom = fore_.top + far;
  else
    fore_.right = fore_.left + far;
  LayOutThumb();
}

void duSlider::LayOutThumb() {
  // Without a thumb size the previous thumb rectangle is kept.
  if (thumbwidth_ == 0 || thumbheight_ == 0) return;
  const int along = vert_ ? thumbheight_ : thumbwidth_;
  const int across = vert_ ? thumbwidth_ : thumbheight_;
  const int limit = vert_ ? height() : width();
  const int foreFar = vert_ ? fore_.bottom : fore_.right;
  // The thumb is kept from starting before 0 and pulled back from the far end. Example: width 200,
  // thumb 10, fill to 198 gives 193..203, moved to 190..200.
  int n = std::max(0, foreFar - along / 2);
  int f = n + along;
  if (f > limit) {
    f = limit;
    n = f - along;
  }
  const int foreNearAcross = vert_ ? fore_.left : fore_.top;
  const int foreFarAcross = vert_ ? fore_.right : fore_.bottom;
  // Across the axis it is centred on the filled part, which spans the whole control that way.
  const int an = (foreNearAcross + foreFarAcross) / 2 - across / 2;
  if (vert_)
    thumb_ = RECT{an, n, an + across, f};
  else
    thumb_ = RECT{n, an, f, an + across};
}

int duSlider::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  RECT r{};
  GetRect(&r);
  // The control rectangle is shifted into origin-relative coordinates. fore_ and thumb_ are
  // control-relative, so they also get the control's own offset.
  const int dx = -origin->left, dy = -origin->top;
  const RECT local = Moved(r, dx, dy);
  const RECT fore = Moved(fore_, r.left + dx, r.top + dy);
  const RECT thumb = Moved(thumb_, r.left + dx, r.top + dy);
  POINT o{origin->left, origin->top};
  duDrawByStyle(style(), hdc, &o, dibBits, &local, state(), text());
  duDrawByStyle(forestyle_, hdc, &o, dibBits, &fore, state(), text());
  duDrawByStyle(thumbstyle_, hdc, &o, dibBits, &thumb, thumbState_, text());
  return 1;
}

bool duSlider::InThumb(const POINT& p) {
  RECT r{};
  GetRect(&r);
  POINT local{p.x - r.left, p.y - r.top};
  return PtInRect(&thumb_, local) != 0;
}

void duSlider::MoveTo(const POINT& p) {
  RECT r{};
  GetRect(&r);
  if (vert_) {
    // Clamping keeps the fill inside the control; max keeps the clamp's upper bound no lower than
    // its lower one.
    fore_.bottom = std::clamp<int>(p.y, r.top, std::max(r.top, r.bottom)) - r.top;
    pixelPos_ = std::clamp(static_cast<float>(p.y - r.top), 0.0f, std::max(0.0f, trackLength_));
  } else {
    fore_.right = std::clamp<int>(p.x, r.left, std::max(r.left, r.right)) - r.left;
    pixelPos_ = std::clamp(static_cast<float>(p.x - r.left), 0.0f, std::max(0.0f, trackLength_));
  }
  LayOutThumb();
  // Rounding to a whole position and writing it back snaps the fill and thumb to that step. With
  // the pointer at 41 of 200 and maxpos 50, the position becomes 10 and the distance 40 pixels.
  posField_ = pos();
  pos(posField_);
  FireEvent(this, DU_EVENT_SLIDERCHANGED, posField_, maxpos_);
}

int duSlider::OnMouseLDown(POINT* pt) {
  if (pt == nullptr || dragging_) return 0;
  RECT r{};
  GetRect(&r);
  if (!PtInRect(&r, *pt)) return 0;
  // This test runs before MoveTo, so the thumb's old place decides whether a drag starts; a press
  // elsewhere still jumps there.
  if (InThumb(*pt)) {
    thumbState_ = DU_STATE_PRESS;
    dragging_ = 1;
    SetCapture();
  }
  const duPluginHandle self = GetHandle();
  MoveTo(*pt);
  // The event in MoveTo may remove the control, so the handle is checked before touching it.
  if (self.Get() == this) Redraw(TRUE);
  return 0;
}

int duSlider::OnMouseMove(POINT* pt) {
  if (pt == nullptr) return 0;
  if (dragging_) {
    const duPluginHandle self = GetHandle();
    MoveTo(*pt);
    if (self.Get() == this) Redraw(TRUE);
    return 0;
  }
  RECT r{};
  GetRect(&r);
  if (!PtInRect(&r, *pt)) return 0;
  if (InThumb(*pt)) {
    if (thumbState_ == DU_STATE_NORMAL) {
      thumbState_ = DU_STATE_OVER;
      Redraw(TRUE);
    }
  } else if (thumbState_ != DU_STATE_NORMAL) {
    thumbState_ = DU_STATE_NORMAL;
    Redraw(TRUE);
  }
  return 0;
}

int duSlider::OnMouseLUp(POINT*) {
  if (!dragging_) return 0;
  ReleaseCapture();
  dragging_ = 0;
  thumbState_ = DU_STATE_NORMAL;
  Redraw(TRUE);
  return 0;
}

int duSlider::OnMouseLeave(POINT*) {
  thumbState_ = DU_STATE_NORMAL;
  Redraw(TRUE);
  return 0;
}
