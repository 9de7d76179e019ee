// Regions and clipping over cairo's (pixman's) rectangle regions.
#include <algorithm>
#include <cmath>

#include "platform/gfx/GdiObjects.h"

namespace platform {

// A null region counts as empty. cairo keeps a region as banded rectangles, so a region of exactly
// one rectangle is the only SIMPLEREGION case.
int RegionType(const cairo_region_t* region) {
  if (!region || cairo_region_is_empty(region)) return NULLREGION;
  return cairo_region_num_rectangles(region) == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace platform

using namespace platform;

namespace {

// The RegionObject takes over `region` and destroys it with itself, so callers must pass a region
// they no longer hold. The handle is the table's number for the new object.
HRGN Insert(cairo_region_t* region) {
  return reinterpret_cast<HRGN>(GdiTable::Instance().Insert(std::make_shared<RegionObject>(region)));
}

// Corners may come in any order: (10, 5, 2, 1) becomes x 2, y 1, width 8, height 4. Right and
// bottom are exclusive.
cairo_region_t* RectRegion(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  cairo_rectangle_int_t r{left, top, right - left, bottom - top};
  return cairo_region_create_rectangle(&r);
}

// Rows of [left, right) x [top, bottom) with corners cut by quarter ellipses
// of the given width and height, one row at a time.
cairo_region_t* RoundRegion(int left, int top, int right, int bottom, int ew, int eh) {
  // Width and height are made positive and then capped at the rectangle's size, so the corners can
  // never overlap past the middle.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  ew = std::min(std::abs(ew), right - left);
  eh = std::min(std::abs(eh), bottom - top);
  cairo_region_t* region = cairo_region_create();
  const double rx = ew / 2.0, ry = eh / 2.0;
  // Each row is measured at its pixel centre. dy is how far that centre lies into the top or
  // bottom corner band, and 0 in the straight middle.
  for (int y = top; y < bottom; ++y) {
    const double yc = y + 0.5;
    double dy = 0;
    if (yc < top + ry)
      dy = top + ry - yc;
    else if (yc > bottom - ry)
      dy = yc - (bottom - ry);
    int inset = 0;
    if (dy > 0 && ry > 0) {
      double t = dy / ry;
      double dx = rx * std::sqrt(std::max(0.0, 1.0 - t * t));
      // With rx = ry = 5, the top row has yc = top + 0.5, so dy = 4.5 and t = 0.9. That gives dx =
      // 5 * sqrt(0.19) ≈ 2.18, and the inset is lround(2.82) = 3 on each side.
      inset = static_cast<int>(std::lround(rx - dx));
    }
    // A row whose two insets meet or cross adds nothing.
    if (right - inset > left + inset) {
      cairo_rectangle_int_t row{left + inset, y, right - left - 2 * inset, 1};
      cairo_region_union_rectangle(region, &row);
    }
  }
  return region;
}

// The result is built in a copy of `a`, so `dst` may be the same region as `a` or `b`. An unknown
// mode returns ERROR and leaves `dst` as it was.
int Combine(cairo_region_t* dst, const cairo_region_t* a, const cairo_region_t* b, int mode) {
  cairo_region_t* result = cairo_region_copy(a);
  switch (mode) {
    case RGN_AND:
      cairo_region_intersect(result, b);
      break;
    case RGN_OR:
      cairo_region_union(result, b);
      break;
    case RGN_XOR:
      cairo_region_xor(result, b);
      break;
    case RGN_DIFF:
      cairo_region_subtract(result, b);
      break;
    case RGN_COPY:
      break;
    default:
      cairo_region_destroy(result);
      return ERROR;
  }
  // `dst` is emptied and refilled in place, not replaced, so the pointer the RegionObject holds
  // stays valid.
  cairo_region_subtract(dst, dst);
  cairo_region_union(dst, result);
  cairo_region_destroy(result);
  return RegionType(dst);
}

// The whole drawable area of a DC in its device coordinates.
cairo_region_t* WholeDc(const DcObject& dc) {
  // Without a base, the result is the target's bounds moved into DC coordinates. With origin (10,
  // 20) and a 100x50 target, that is (-10, -20)-(90, 30). With no target, it is an empty
  // rectangle.
  if (dc.base) return cairo_region_copy(dc.base);
  auto t = dc.Target();
  return RectRegion(-dc.origin.x, -dc.origin.y, (t ? t->width : 0) - dc.origin.x, (t ? t->height : 0) - dc.origin.y);
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) { return Insert(RectRegion(left, top, right, bottom)); }
HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr; }
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ew, int eh) {
  return Insert(RoundRegion(left, top, right, bottom, ew, eh));
}
HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  // The corner ellipses take the full width and height, so the four quarters join into one
  // ellipse.
  return Insert(RoundRegion(left, top, right, bottom, std::abs(right - left), std::abs(bottom - top)));
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  auto d = FindRegion(dst), ra = FindRegion(a);
  // For RGN_COPY, `b` is never looked up, so it may be null.
  auto rb = mode == RGN_COPY ? ra : FindRegion(b);
  if (!d || !ra || !rb) return ERROR;
  return Combine(d->region, ra->region, rb->region, mode);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  auto r = FindRegion(region);
  if (!r) return ERROR;
  // The region moves in place; handles to it see the new position.
  cairo_region_translate(r->region, dx, dy);
  return RegionType(r->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  auto r = FindRegion(region);
  return r && cairo_region_contains_point(r->region, x, y) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto ra = FindRegion(a), rb = FindRegion(b);
  return ra && rb && cairo_region_equal(ra->region, rb->region) ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, RECT* out) {
  auto r = FindRegion(region);
  if (!r || !out) return ERROR;
  cairo_rectangle_int_t e;
  cairo_region_get_extents(r->region, &e);
  *out = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  return RegionType(r->region);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  auto r = FindRegion(region);
  if (!r) return FALSE;
  cairo_region_t* rect = RectRegion(left, top, right, bottom);
  // Passing the same region as both operands with RGN_COPY replaces the contents without changing
  // the region's pointer.
  Combine(r->region, rect, rect, RGN_COPY);
  cairo_region_destroy(rect);
  return TRUE;
}

int SelectClipRgn(HDC hdc, HRGN region) { return ExtSelectClipRgn(hdc, region, RGN_COPY); }

int ExtSelectClipRgn(HDC hdc, HRGN region, int mode) {
  auto dc = FindDc(hdc);
  if (!dc) return ERROR;
  auto& clip = dc->state.clip;
  if (!region) {
    // A null region may only clear the clip (RGN_COPY). Any other mode with null fails and leaves
    // the clip as it was.
    if (mode != RGN_COPY) return ERROR;
    if (clip) cairo_region_destroy(clip);
    clip = nullptr;
  } else {
    auto r = FindRegion(region);
    if (!r) return ERROR;
    // No clip means the whole DC, so for example RGN_DIFF cuts the region out of everything
    // drawable. The region's numbers are taken as DC device coordinates as they stand; no viewport
    // offset is added.
    cairo_region_t* current = clip ? cairo_region_copy(clip) : WholeDc(*dc);
    cairo_region_t* result = cairo_region_create();
    // For RGN_COPY, the clip becomes a copy of the region, so later changes to the HRGN leave the
    // clip alone.
    if (Combine(result, mode == RGN_COPY ? r->region : current, r->region, mode == RGN_COPY ? RGN_COPY : mode) ==
        ERROR) {
      cairo_region_destroy(current);
      cairo_region_destroy(result);
      return ERROR;
    }
    cairo_region_destroy(current);
    if (clip) cairo_region_destroy(clip);
    clip = result;
  }
  // The type returned is that of the clip combined with the DC's bounds and window area, not of
  // the clip alone.
  cairo_region_t* effective = EffectiveClip(*dc);
  int type = RegionType(effective);
  cairo_region_destroy(effective);
  return type;
}

namespace {
int ClipWithRect(HDC hdc, int left, int top, int right, int bottom, bool exclude) {
  auto dc = FindDc(hdc);
  if (!dc) return ERROR;
  const POINT v = dc->state.viewport;
  // Logical coordinates become device coordinates by adding the viewport, the space the clip is
  // kept in.
  cairo_region_t* rect = RectRegion(left + v.x, top + v.y, right + v.x, bottom + v.y);
  auto& clip = dc->state.clip;
  // Without a clip, the rectangle works on the whole DC. Excluding a rectangle therefore leaves
  // everything else drawable rather than nothing.
  if (!clip) clip = WholeDc(*dc);
  if (exclude)
    cairo_region_subtract(clip, rect);
  else
    cairo_region_intersect(clip, rect);
  cairo_region_destroy(rect);
  cairo_region_t* effective = EffectiveClip(*dc);
  int type = RegionType(effective);
  cairo_region_destroy(effective);
  return type;
}
}  // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ClipWithRect(hdc, left, top, right, bottom, false);
}
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ClipWithRect(hdc, left, top, right, bottom, true);
}

int GetClipBox(HDC hdc, RECT* out) {
  auto dc = FindDc(hdc);
  if (!dc || !out) return ERROR;
  cairo_region_t* effective = EffectiveClip(*dc);
  cairo_rectangle_int_t e;
  cairo_region_get_extents(effective, &e);
  int type = RegionType(effective);
  cairo_region_destroy(effective);
  // The effective clip is in target pixels; taking off origin plus viewport gives logical
  // coordinates. With origin (10, 0) and viewport (5, 0), a target box starting at x 20 reports
  // left 5.
  const int ox = dc->origin.x + dc->state.viewport.x, oy = dc->origin.y + dc->state.viewport.y;
  *out = RECT{e.x - ox, e.y - oy, e.x + e.width - ox, e.y + e.height - oy};
  return type;
}

int GetClipRgn(HDC hdc, HRGN out) {
  auto dc = FindDc(hdc);
  auto r = FindRegion(out);
  // The result is -1 on a bad handle and 0 when the DC has no clip; in that case `out` is
  // untouched. Otherwise it is 1, with a copy in device coordinates.
  if (!dc || !r) return -1;
  if (!dc->state.clip) return 0;
  Combine(r->region, dc->state.clip, dc->state.clip, RGN_COPY);
  return 1;
}
