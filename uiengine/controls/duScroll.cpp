/*
 * Lays out the scroll bar and drives it from the mouse, wheel and a repeat timer. RefreshScrollBar
 * turns maxpos, page and pos into five bar-relative rectangles: up arrow, track before the thumb,
 * thumb, track after it and down arrow. The geometry setters and Resize call it. Mouse moves
 * record the part under the pointer in part_, and a press acts on that part, either moving once
 * and starting a 100 ms repeat timer or starting a captured thumb drag. Every movement ends in
 * Report, which re-lays out, redraws and raises VScroll or HScroll.
 */
#include "uiengine/controls/duScroll.h"

#include <algorithm>
#include <cmath>

#include "uiengine/duAttribute.h"
#include "uiengine/duExports.h"

int duScroll::OnCreate() {
  RegisterAttribute(u"maxpos", DU_ATTR_INT, &maxpos_);
  RegisterAttribute(u"pos", DU_ATTR_INT, &pos_);
  RegisterAttribute(u"page", DU_ATTR_INT, &page_);
  RegisterAttribute(u"arrowheight", DU_ATTR_INT, &arrowheight_);
  RegisterAttribute(u"upstyle", DU_ATTR_STYLEGROUP, upstyle_);
  RegisterAttribute(u"downstyle", DU_ATTR_STYLEGROUP, downstyle_);
  RegisterAttribute(u"thumbstyle", DU_ATTR_STYLEGROUP, thumbstyle_);
  RegisterAttribute(u"vert", DU_ATTR_BOOL, &vert_);
  RegisterAttribute(u"step", DU_ATTR_INT, &step_);
  RegisterEvent(DU_EVENT_VSCROLL, u"VScroll", DU_VT_INT, DU_VT_INT);
  RegisterEvent(DU_EVENT_HSCROLL, u"HScroll", DU_VT_INT, DU_VT_INT);
  return 0;
}

int duScroll::OnInit() {
  RefreshScrollBar();
  // The timer id is taken once here; OnTimer ignores other ids and does nothing while the id is 0.
  timerId_ = duGetUnionTimerId();
  return 0;
}

duScroll* duScroll::maxpos(int v) {
  if (v < 0) return this;
  maxpos_ = v;
  RefreshScrollBar();
  return this;
}

duScroll* duScroll::pos(int v) {
  if (v < 0) return this;
  pos_ = v;
  RefreshScrollBar();
  return this;
}

duScroll* duScroll::page(int v) {
  if (v < 0) return this;
  page_ = v;
  RefreshScrollBar();
  return this;
}

duScroll* duScroll::arrowheight(int v) {
  if (v < 0) return this;
  arrowheight_ = v;
  RefreshScrollBar();
  return this;
}

duScroll* duScroll::vert(BOOL v) {
  vert_ = v;
  RefreshScrollBar();
  return this;
}

duScroll* duScroll::step(int v) {
  // Step only affects arrow, timer and wheel moves, not geometry, so no re-layout is needed.
  if (v >= 0) step_ = v;
  return this;
}

duScroll* duScroll::upstyle(const char16_t* name) {
  CopyName(upstyle_, name);
  return this;
}

duScroll* duScroll::downstyle(const char16_t* name) {
  CopyName(downstyle_, name);
  return this;
}

duScroll* duScroll::thumbstyle(const char16_t* name) {
  CopyName(thumbstyle_, name);
  return this;
}

void duScroll::Resize(const RECT* parentRect) {
  duPlugin::Resize(parentRect);
  RefreshScrollBar();
}

RECT duScroll::PartRect(int part) const {
  switch (part) {
    case DU_SBP_UP:
      return up_;
    case DU_SBP_PAGEUP:
      return before_;
    case DU_SBP_THUMB:
      return thumb_;
    case DU_SBP_PAGEDOWN:
      return after_;
    case DU_SBP_DOWN:
      return down_;
    default:
      return RECT{};
  }
}

int duScroll::PartState(int part) const {
  switch (part) {
    case DU_SBP_UP:
      return upState_;
    case DU_SBP_THUMB:
      return thumbState_;
    case DU_SBP_DOWN:
      return downState_;
    default:
      return DU_STATE_NORMAL;
  }
}

// A bar shorter than its two arrows has no track rather than a negative one.
float duScroll::TrackLength() {
  const int length = vert_ ? height() : width();
  return static_cast<float>(std::max(0, length - 2 * arrowheight_));
}

// A page larger than the range fills the track and no more.
float duScroll::ThumbLength() {
  if (maxpos_ == 0) return 0.0f;
  const float t = TrackLength();
  // Example: track 100, page 20, maxpos 80 gives a 25-pixel thumb; a page of 80 or more gives the
  // whole 100.
  return std::min(t, static_cast<float>(page_) / static_cast<float>(maxpos_) * t);
}

void duScroll::RefreshScrollBar() {
  if (maxpos_ == 0) return;
  const RECT r{0, 0, width(), height()};
  const int a = arrowheight_;
  const float t = TrackLength();
  const float l = ThumbLength();
  const int range = maxpos_ - page_;
  // With everything in one page there is nowhere to move: the thumb sits at
  // the start of the track instead of dividing by nothing.
  const int offset = range > 0 ? static_cast<int>(static_cast<float>(pos_) / static_cast<float>(range) * (t - l)) : 0;
  // All five parts start as the whole bar and each is trimmed on the scroll axis only. Example:
  // track 100, thumb 25, maxpos 80, page 20, pos 30 gives offset 30/60*75 = 37.
  up_ = down_ = before_ = after_ = thumb_ = r;
  if (vert_) {
    up_.bottom = std::min(r.bottom, r.top + a);
    down_.top = std::max(r.top, r.bottom - a);
    // Continuing the example in a 140-high bar with 20-pixel arrows: thumb 57..82, before 20..57,
    // after 82..120, down arrow 120..140. ceil keeps a fractional thumb from losing its last
    // pixel.
    thumb_.top = up_.bottom + offset;
    thumb_.bottom = thumb_.top + static_cast<int>(std::ceil(l));
    before_.top = up_.bottom;
    before_.bottom = thumb_.top;
    after_.top = thumb_.bottom;
    after_.bottom = down_.top;
  } else {
    up_.right = std::min(r.right, r.left + a);
    down_.left = std::max(r.left, r.right - a);
    thumb_.left = up_.right + offset;
    thumb_.right = thumb_.left + static_cast<int>(std::ceil(l));
    before_.left = up_.right;
    before_.right = thumb_.left;
    after_.left = thumb_.right;
    after_.right = down_.left;
  }
}

int duScroll::HitTest(const POINT& local) const {
  // The first containing part wins. PtInRect leaves out right and bottom edges, so a point on a
  // shared edge belongs to the part that starts there.
  if (PtInRect(&up_, local)) return DU_SBP_UP;
  if (PtInRect(&before_, local)) return DU_SBP_PAGEUP;
  if (PtInRect(&after_, local)) return DU_SBP_PAGEDOWN;
  if (PtInRect(&thumb_, local)) return DU_SBP_THUMB;
  if (PtInRect(&down_, local)) return DU_SBP_DOWN;
  return DU_SBP_NONE;
}

// Converts a point in the coordinates GetRect uses into one relative to the bar's top-left corner,
// the frame of the part rectangles.
POINT duScroll::Local(const POINT& p) {
  RECT r{};
  GetRect(&r);
  return POINT{p.x - r.left, p.y - r.top};
}

bool duScroll::Inside(const POINT& p) {
  RECT r{};
  GetRect(&r);
  return PtInRect(&r, p) != 0;
}

int duScroll::MovedPos(int part, int* code) {
  const int last = std::max(0, maxpos_ - page_);
  switch (part) {
    case DU_SBP_UP:
      *code = DU_SB_LINEUP;
      return std::max(pos_ - step_, 0);
    case DU_SBP_PAGEUP:
      *code = DU_SB_PAGEUP;
      // pageAtPointer_ stops paging at the pointer: with page 20, pos 60 and the pointer one thumb
      // length in, repeats go 40, 20, then stay at 20.
      return std::max(pos_ - page_, page_ * pageAtPointer_);
    case DU_SBP_PAGEDOWN:
      *code = DU_SB_PAGEDOWN;
      // Likewise downward: with pageAtPointer_ 3 and page 20, repeats from 0 go 20, 40, 60 and
      // stop there, unless last is smaller.
      return std::min({last, page_ * pageAtPointer_, pos_ + page_});
    case DU_SBP_DOWN:
      *code = DU_SB_LINEDOWN;
      return std::min(last, pos_ + step_);
    default:
      *code = DU_SB_NONE;
      return pos_;
  }
}

bool duScroll::Report(int code) {
  RefreshScrollBar();
  const duPluginHandle self = GetHandle();
  // The handle is checked after the redraw and again after the event, so the event is skipped for
  // a removed bar and callers learn whether it still exists.
  Redraw(TRUE);
  if (self.Get() != this) return false;
  FireEvent(this, vert_ ? DU_EVENT_VSCROLL : DU_EVENT_HSCROLL, code, pos_);
  return self.Get() == this;
}

void duScroll::SetPartState(int part, int state) {
  if (part == DU_SBP_UP)
    upState_ = state;
  else if (part == DU_SBP_THUMB)
    thumbState_ = state;
  else if (part == DU_SBP_DOWN)
    downState_ = state;
}

void duScroll::StopTimer() {
  if (!timerRunning_) return;
  KillTimer(timerId_);
  timerRunning_ = false;
}

void duScroll::DragTo(const POINT& p) {
  const int range = maxpos_ - page_;
  const float free = TrackLength() - ThumbLength();
  // Nothing to scroll, or no track to drag along: the position stays.
  if (range <= 0 || free <= 0.0f) {
    Report(DU_SB_THUMB);
    return;
  }
  const POINT local = Local(p);
  const int moved = vert_ ? local.y - dragY_ : local.x - dragX_;
  // start is the thumb's pixel offset when the drag began, truncated as RefreshScrollBar truncates
  // it. Example: range 60, free 75, dragPos_ 30 gives 37; dragging 15 pixels gives 60*52/75 =
  // 41.6, stored as 41.
  const float start = std::trunc(static_cast<float>(dragPos_) / static_cast<float>(range) * free);
  const float v = static_cast<float>(range) * (start + static_cast<float>(moved)) / free;
  // Clamped so a pointer dragged past either end stops at 0 or range.
  pos_ = static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(range)));
  Report(DU_SB_THUMB);
}

int duScroll::OnMouseMove(POINT* pt) {
  if (pt == nullptr) return 0;
  if (dragging_) {
    // During a drag the pointer is followed even outside the bar, since the bar holds the capture.
    DragTo(*pt);
    return 0;
  }
  if (!Inside(*pt)) return 0;
  const POINT local = Local(*pt);
  pageAtPointer_ = 0;
  const float unit = ThumbLength();
  if (page_ != 0 && unit > 0.0f) {
    const int along = vert_ ? local.y - up_.bottom : local.x - up_.right;
    // Counts whole thumb lengths from the end of the up arrow to the pointer. For example, 60
    // pixels along with a 25-pixel thumb gives 2.
    pageAtPointer_ = static_cast<int>(static_cast<float>(along) / unit);
  }
  const int part = HitTest(local);
  // State changes only when the part under the pointer changes. Stopping the timer here means
  // leaving a pressed arrow or track part ends its repeat.
  if (part == part_) return 0;
  SetPartState(part_, DU_STATE_NORMAL);
  StopTimer();
  SetPartState(part, DU_STATE_OVER);
  part_ = part;
  Redraw(TRUE);
  return 0;
}

int duScroll::OnMouseLDown(POINT* pt) {
  if (pt == nullptr || dragging_ || !Inside(*pt)) return 0;
  // The press reports its move exactly once, through Report below.
  int code = DU_SB_NONE;
  // The part comes from the last mouse move, not from this point.
  switch (part_) {
    case DU_SBP_UP:
    case DU_SBP_PAGEUP:
    case DU_SBP_PAGEDOWN:
    case DU_SBP_DOWN:
      pos_ = MovedPos(part_, &code);
      SetPartState(part_, DU_STATE_PRESS);
      StopTimer();
      // Repeats every 100 ms through OnTimer while the pointer stays on this part.
      timerRunning_ = SetTimer(timerId_, 100) != 0;
      break;
    case DU_SBP_THUMB: {
      const POINT local = Local(*pt);
      dragX_ = local.x;
      dragY_ = local.y;
      dragPos_ = pos_;
      thumbState_ = DU_STATE_PRESS;
      dragging_ = 1;
      SetCapture();
      break;
    }
    default:
      break;
  }
  Report(code);
  return 0;
}

int duScroll::OnMouseLUp(POINT* pt) {
  if (pt == nullptr) return 0;
  // Ending a drag raises no event; the moves already reported each position.
  if (dragging_) {
    ReleaseCapture();
    dragging_ = 0;
    thumbState_ = DU_STATE_NORMAL;
    part_ = DU_SBP_NONE;
    StopTimer();
    Redraw(TRUE);
    return 0;
  }
  StopTimer();
  if (!Inside(*pt)) return 0;
  // Arrows and thumb go back to the hover look; track parts have no state.
  if (part_ == DU_SBP_UP || part_ == DU_SBP_THUMB || part_ == DU_SBP_DOWN) SetPartState(part_, DU_STATE_OVER);
  Redraw(TRUE);
  return 0;
}

int duScroll::OnMouseLeave(POINT*) {
  StopTimer();
  // During a drag the pressed thumb look stays, because moves still arrive through the capture.
  if (dragging_) return 0;
  upState_ = downState_ = thumbState_ = DU_STATE_NORMAL;
  part_ = DU_SBP_NONE;
  Redraw(TRUE);
  return 0;
}

int duScroll::OnMouseWheel(int, int delta, POINT*) {
  // One wheel notch is 120, so integer division makes a smaller delta scroll nothing, yet Report
  // still raises the event. Example: delta -240 with step 3 moves down 6, capped at last.
  const int n = std::abs(delta / 120);
  const int last = std::max(0, maxpos_ - page_);
  int code = DU_SB_WHEELDOWN;
  if (delta > 0) {
    code = DU_SB_WHEELUP;
    pos_ = std::max(pos_ - step_ * n, 0);
  } else {
    pos_ = std::min(last, pos_ + step_ * n);
  }
  Report(code);
  return 0;
}

int duScroll::OnTimer(int id) {
  if (id != timerId_ || timerId_ == 0) return 0;
  int code = DU_SB_NONE;
  // Repeats the move of part_; OnMouseMove stops the timer whenever part_ changes, so this is
  // still the pressed part.
  pos_ = MovedPos(part_, &code);
  Report(code);
  return 0;
}

int duScroll::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  RECT r{};
  GetRect(&r);
  const int dx = r.left - origin->left, dy = r.top - origin->top;
  RECT local{0, 0, r.right - r.left, r.bottom - r.top};
  OffsetRect(&local, dx, dy);
  POINT o{origin->left, origin->top};
  // The bar's own style fills its whole rectangle. Of the five parts, only the arrows and thumb
  // are drawn again with their own styles, shifted from bar-relative to origin-relative by dx and
  // dy.
  duDrawByStyle(style(), hdc, &o, dibBits, &local, state(), nullptr);
  const struct {
    const char16_t* group;
    RECT part;
    int state;
  } parts[] = {{upstyle_, up_, upState_}, {downstyle_, down_, downState_}, {thumbstyle_, thumb_, thumbState_}};
  for (const auto& p : parts) {
    RECT d = p.part;
    OffsetRect(&d, dx, dy);
    duDrawByStyle(p.group, hdc, &o, dibBits, &d, p.state, nullptr);
  }
  return 1;
}
