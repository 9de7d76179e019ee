/*
 * Implements a splitter bar between two sibling plugins, which are found by name at init or set
 * directly, and resizes them along one axis. A press captures the mouse, and moves draw an
 * inverted outline where the bar would land, limited so each neighbour keeps its minimum pixels.
 * Release clamps the target and calls Move, which rewrites the first plugin's size, the bar's
 * position and the second plugin's position and size in each one's anchor mode. Resize keeps the
 * arrangement when the parent changes, docked to the first or to the second plugin.
 */
#include "uiengine/controls/duSplitter.h"

#include <algorithm>
#include <cstdint>

#include "platform/gui/Window.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duExports.h"

namespace {

RECT RectOf(duPlugin* p) {
  RECT r{};
  p->GetRect(&r);
  return r;
}

// The geometry of one axis, so each step is written once for both.
struct AxisOps {
  bool vert;
  int Near(const RECT& r) const { return vert ? r.top : r.left; }
  int Far(const RECT& r) const { return vert ? r.bottom : r.right; }
  int Size(const RECT& r) const { return Far(r) - Near(r); }
  int Coord(const POINT& p) const { return vert ? p.y : p.x; }
  int Anchor(duPlugin* p) const { return vert ? p->pos_vertanchor() : p->pos_horzanchor(); }
  void SetAnchor(duPlugin* p, int v) const { vert ? p->pos_vertanchor(v) : p->pos_horzanchor(v); }
  int PosNear(duPlugin* p) const { return vert ? p->pos_top() : p->pos_left(); }
  void SetPosNear(duPlugin* p, int v) const { vert ? p->pos_top(v) : p->pos_left(v); }
  void SetPosFar(duPlugin* p, int v) const { vert ? p->pos_bottom(v) : p->pos_right(v); }
  void SetPosSize(duPlugin* p, int v) const { vert ? p->pos_height(v) : p->pos_width(v); }
  // `r` moved along the axis so that its near edge is at `n`.
  RECT WithNear(RECT r, int n) const {
    const int d = n - Near(r);
    if (vert)
      OffsetRect(&r, 0, d);
    else
      OffsetRect(&r, d, 0);
    return r;
  }
};

// A size as written into a plugin: never zero or negative, so a plugin
// squeezed by a move or a small parent keeps at least one pixel (or one
// percent) and can be dragged out again.
int PixelSize(int size) { return std::max(1, size); }
int PercentSize(int size, int parentSize) {
  if (parentSize <= 0) return 1;
  // Widened before multiplying so large pixel sizes don't overflow; 150 of 600 gives 25.
  return std::max(1, static_cast<int>(static_cast<long long>(size) * 100 / parentSize));
}

// Writes a size by the plugin's anchor mode: pixels for 0, a percentage of
// the parent for 1; other modes are left alone.
void WriteSize(const AxisOps& a, duPlugin* p, int size, int parentSize) {
  const int anchor = a.Anchor(p);
  if (anchor == 0)
    a.SetPosSize(p, PixelSize(size));
  else if (anchor == 1)
    a.SetPosSize(p, PercentSize(size, parentSize));
}

}  // namespace

int duSplitter::OnCreate() {
  RegisterAttribute(u"firstminpixel", DU_ATTR_INT, &firstMin_);
  RegisterAttribute(u"secondminpixel", DU_ATTR_INT, &secondMin_);
  RegisterAttribute(u"firstpluginname", DU_ATTR_STRING, firstName_);
  RegisterAttribute(u"secondpluginname", DU_ATTR_STRING, secondName_);
  RegisterAttribute(u"vert", DU_ATTR_BOOL, &vert_);
  RegisterAttribute(u"dockfirst", DU_ATTR_BOOL, &dockFirst_);
  return 0;
}

int duSplitter::OnInit() {
  // An empty name leaves that side unlinked. The drag handlers, Move and Resize check both handles
  // before acting.
  duPlugin* first = firstName_[0] != 0 ? GetPluginByName(firstName_) : nullptr;
  duPlugin* second = secondName_[0] != 0 ? GetPluginByName(secondName_) : nullptr;
  first_ = first != nullptr ? first->GetHandle() : duPluginHandle();
  second_ = second != nullptr ? second->GetHandle() : duPluginHandle();
  return 0;
}

duSplitter* duSplitter::firstplugin(duPlugin* p) {
  first_ = p != nullptr ? p->GetHandle() : duPluginHandle();
  return this;
}

duSplitter* duSplitter::secondplugin(duPlugin* p) {
  second_ = p != nullptr ? p->GetHandle() : duPluginHandle();
  return this;
}

int duSplitter::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  const RECT local = LocalRect(this, origin);
  POINT o{origin->left, origin->top};
  return duDrawByStyle(style(), hdc, &o, dibBits, &local, state(), text());
}

void duSplitter::MoveHorz(int delta) { Move(delta, false); }
void duSplitter::MoveVert(int delta) { Move(delta, true); }

void duSplitter::Move(int delta, bool vertical) {
  const AxisOps a{vertical};
  duPlugin* first = first_.Get();
  duPlugin* second = second_.Get();
  duPlugin* parent = GetParent();
  if (first == nullptr || second == nullptr || parent == nullptr) return;
  // Example: parent 0..600, first 0..200, bar 200..205, second 205..600, delta 50. First becomes
  // 150 wide, the bar moves to 150..155, and second starts at 155 with width 445, so its far edge
  // stays at 600.
  RECT f = RectOf(first), s = RectOf(this);
  const RECT b = RectOf(second), p = RectOf(parent);
  const int parentSize = a.Size(p);

  const int w1 = PixelSize(a.Size(f) - delta);
  // A first plugin in anchor mode 2 is given its distance from the parent's far edge instead of a
  // size.
  if (a.Anchor(first) == 2)
    a.SetPosFar(first, a.Far(p) - (a.Near(f) + w1));
  else
    WriteSize(a, first, w1, parentSize);
  first->Resize(nullptr);
  f = RectOf(first);

  // The bar is switched to pixel anchoring at its current size, so moving it doesn't stretch it.
  if (a.Anchor(this) != 0) {
    a.SetAnchor(this, 0);
    a.SetPosSize(this, PixelSize(a.Size(s)));
  }
  a.SetPosNear(this, a.Far(f) - a.Near(p));
  duPlugin::Resize(nullptr);
  s = RectOf(this);

  const int l = std::max(0, a.Far(s) - a.Near(p));
  // A negative near position is kept negative as min(0, l minus the parent size), which is -445 in
  // the example.
  if (a.PosNear(second) < 0)
    a.SetPosNear(second, std::min(0, a.Near(p) + l - a.Far(p)));
  else
    a.SetPosNear(second, l);
  // Measured to second's old far edge, so the space first gives up or takes is exactly what second
  // gains or loses.
  const int w2 = a.Far(b) - a.Far(s);
  if (a.Anchor(second) == 2)
    a.SetPosFar(second, a.Far(p) - a.Far(b));
  else
    WriteSize(a, second, w2, parentSize);
  second->Resize(nullptr);
}

void duSplitter::Resize(const RECT* parentRect) {
  const AxisOps a{vert_ != 0};
  duPlugin* first = first_.Get();
  duPlugin* second = second_.Get();
  duPlugin* parent = GetParent();
  if (first == nullptr || second == nullptr || parent == nullptr) {
    duPlugin::Resize(parentRect);
    return;
  }
  const RECT p = parentRect != nullptr ? *parentRect : RectOf(parent);
  const int parentSize = a.Size(p);
  const RECT f = RectOf(first), s = RectOf(this);
  RECT b = RectOf(second);
  const int bar = a.Size(s);
  // Docked to first: first keeps its place and size, and the bar and second follow its far edge. A
  // percentage-anchored second keeps its old pixel size as a share of the new parent.
  if (dockFirst_) {
    const int near = a.Far(f) - a.Near(p);
    a.SetPosNear(this, near);
    a.SetPosNear(second, near + bar);
    if (a.Anchor(second) == 1) a.SetPosSize(second, PercentSize(a.Size(b), parentSize));
  } else {
    // Otherwise second is laid out first and the bar placed just before it; first is then fitted
    // up to the bar by its anchor mode.
    second->Resize(parentRect);
    b = RectOf(second);
    a.SetPosNear(this, a.Near(b) - a.Near(p) - bar);
    switch (a.Anchor(first)) {
      case 2:
        a.SetPosFar(first, a.Far(p) - (a.Near(b) - bar));
        first->Resize(parentRect);
        break;
      case 1:
        a.SetPosSize(first, PercentSize(a.Size(f), parentSize));
        break;
      case 0:
        a.SetPosSize(first, PixelSize(a.Near(b) - bar - a.Near(f)));
        break;
      default:
        break;
    }
  }
  duPlugin::Resize(parentRect);
}

void duSplitter::Limits(int* minimum, int* maximum) {
  const AxisOps a{vert_ != 0};
  // RectOf dereferences both handles, so callers check them first.
  const RECT f = RectOf(first_.Get()), b = RectOf(second_.Get()), s = RectOf(this);
  // The limits are pointer coordinates: the drag start moved by how far the bar can go each way.
  // Example: first from 0, bar 200..205, second to 600, firstMin 50, secondMin 100, start 202
  // gives 52 and 497.
  const int start = a.Coord(dragStart_);
  *minimum = start + (a.Near(f) + firstMin_ - a.Near(s));
  *maximum = start + (a.Far(b) - secondMin_ - a.Far(s));
}

void duSplitter::DrawOutline(const RECT& r) {
  if (IsRectEmpty(&r)) return;
  HWND host = hwnd();
  HDC dc = GetDC(host);
  if (dc == nullptr) return;
  // A 50% checkerboard: bits set invert, clear ones leave the pixel, so a
  // second drawing at the same place erases the first.
  std::uint32_t pattern[64];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pattern[y * 8 + x] = ((x + y) % 2 == 1) ? 0x00FFFFFFu : 0u;
  HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, pattern);
  HBRUSH brush = bitmap != nullptr ? CreatePatternBrush(bitmap) : nullptr;
  if (brush != nullptr) {
    HGDIOBJ old = SelectObject(dc, brush);
    PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATINVERT);
    SelectObject(dc, old);
    DeleteObject(brush);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  ReleaseDC(host, dc);
}

void duSplitter::PlaceOutline(const RECT& at) {
  // Inverting the old outline again erases it before the new one is drawn; an empty old outline is
  // skipped by DrawOutline.
  if (EqualRect(&at, &outline_)) return;
  DrawOutline(outline_);
  DrawOutline(at);
  outline_ = at;
}

int duSplitter::OnMouseLDown(POINT* pt) {
  if (pt == nullptr || first_.Get() == nullptr || second_.Get() == nullptr) return 0;
  const RECT s = RectOf(this);
  if (!PtInRect(&s, *pt)) return 0;
  dragStart_ = *pt;
  SetRectEmpty(&outline_);
  dragging_ = 1;
  state(DU_STATE_PRESS);
  SetCapture();
  Redraw(TRUE);
  return 0;
}

int duSplitter::OnMouseMove(POINT* pt) {
  if (pt == nullptr || first_.Get() == nullptr || second_.Get() == nullptr) return 0;
  if (state() == DU_STATE_NORMAL) {
    state(DU_STATE_OVER);
    Redraw(TRUE);
  }
  if (!dragging_) return 0;
  const AxisOps a{vert_ != 0};
  int minimum, maximum;
  Limits(&minimum, &maximum);
  const RECT s = RectOf(this), f = RectOf(first_.Get()), b = RectOf(second_.Get());
  const int x = a.Coord(*pt);
  const RECT atMinimum = a.WithNear(s, a.Near(f) + firstMin_);
  const RECT atMaximum = a.WithNear(s, a.Far(b) - secondMin_ - a.Size(s));
  // When the two minimum sizes can't both fit, minimum exceeds maximum; a pointer between them
  // leaves the outline at the maximum place.
  if (x < minimum) {
    PlaceOutline(atMinimum);
    if (x > maximum) PlaceOutline(atMaximum);
  } else if (x > maximum) {
    PlaceOutline(atMaximum);
  } else {
    PlaceOutline(a.WithNear(s, a.Near(s) + x - a.Coord(dragStart_)));
  }
  return 0;
}

int duSplitter::OnMouseLUp(POINT* pt) {
  if (pt == nullptr || first_.Get() == nullptr || second_.Get() == nullptr) return 0;
  if (dragging_) {
    ReleaseCapture();
    dragging_ = 0;
    const AxisOps a{vert_ != 0};
    int minimum, maximum;
    Limits(&minimum, &maximum);
    const int x = a.Coord(*pt), start = a.Coord(dragStart_);
    int target = x;
    // The target is clamped to minimum, or to maximum when the pointer moved towards second.
    if (x < minimum)
      target = minimum;
    else if (x > start && x > maximum)
      target = maximum;
    // A pointer moved 98 pixels towards second gives delta -98, which widens first by 98.
    Move(start - target, vert_ != 0);
  }
  state(DU_STATE_NORMAL);
  SetRectEmpty(&outline_);
  // Repainting the whole window also wipes the inverted outline drawn straight onto it.
  InvalidateRect(hwnd(), nullptr, TRUE);
  return 0;
}

int duSplitter::OnMouseLeave(POINT*) {
  // Only the look is reset; dragging_ stays set, so a captured drag goes on.
  state(DU_STATE_NORMAL);
  Redraw(TRUE);
  return 0;
}
