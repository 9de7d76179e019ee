// 3-D edges and frame controls drawn in the system colours, gradient fills
// and polygon regions.
#include <algorithm>
#include <vector>

#include "platform/gfx/GdiObjects.h"
#include "platform/gfx/SysColors.h"

using namespace platform;

namespace {

// Fills the box spanning both end points, inclusive. It is a one-pixel line only when they share a
// row or a column. A brush is made and deleted on each call.
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
  RECT r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// One ring of an edge: top and left in one colour, bottom and right in another.
void Ring(HDC dc, const RECT& r, UINT sides, COLORREF topLeft, COLORREF bottomRight) {
  // An empty or inverted rectangle draws nothing. Each side runs between inclusive end points, so
  // adjacent sides share their corner pixel.
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (sides & BF_TOP) Line(dc, r.left, r.top, r.right - 1, r.top, topLeft);
  if (sides & BF_LEFT) Line(dc, r.left, r.top, r.left, r.bottom - 1, topLeft);
  if (sides & BF_BOTTOM) Line(dc, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, bottomRight);
  if (sides & BF_RIGHT) Line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, bottomRight);
}

// Moves each flagged side in by one pixel, leaving the rectangle for the next ring or the middle
// fill.
void Shrink(RECT& r, UINT sides) {
  if (sides & BF_LEFT) ++r.left;
  if (sides & BF_TOP) ++r.top;
  if (sides & BF_RIGHT) --r.right;
  if (sides & BF_BOTTOM) --r.bottom;
}

// The DC's own brush and pen take the colour (and get their old colours
// back): cheaper than a brush or pen made and deleted for each small shape.
void FillSolid(HDC dc, const RECT& r, COLORREF c) {
  // SetDCBrushColor returns the previous colour, which is put back once the fill is done.
  const COLORREF old = SetDCBrushColor(dc, c);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  SetDCBrushColor(dc, old);
}

void Polygon3(HDC dc, std::initializer_list<POINT> pts, COLORREF c) {
  const COLORREF oldPen = SetDCPenColor(dc, c), oldBrush = SetDCBrushColor(dc, c);
  // The DC pen and brush both carry `c`, so the outline and the inside have the same colour. The
  // old selections come back first, and then the old colours.
  HGDIOBJ op = SelectObject(dc, GetStockObject(DC_PEN)), ob = SelectObject(dc, GetStockObject(DC_BRUSH));
  std::vector<POINT> v(pts);
  Polygon(dc, v.data(), static_cast<int>(v.size()));
  SelectObject(dc, op);
  SelectObject(dc, ob);
  SetDCPenColor(dc, oldPen);
  SetDCBrushColor(dc, oldBrush);
}

void Stroke(HDC dc, std::initializer_list<POINT> pts, int width, COLORREF c) {
  // A pen is made per call because the width varies. It is selected out again before it is
  // deleted.
  HPEN pen = CreatePen(PS_SOLID, width, c);
  HGDIOBJ op = SelectObject(dc, pen);
  std::vector<POINT> v(pts);
  Polyline(dc, v.data(), static_cast<int>(v.size()));
  SelectObject(dc, op);
  DeleteObject(pen);
}

// A triangle pointing up, down, left or right, centred in the rectangle.
void Arrow(HDC dc, const RECT& r, UINT which, COLORREF c) {
  // s is a quarter of the shorter side, and at least 2. For a 16x16 rectangle at (0, 0), cx = cy =
  // 8 and s = 4, so the up arrow has base (4, 10)-(12, 10) and tip (8, 5).
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const int s = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
  switch (which) {
    case DFCS_SCROLLUP:
      Polygon3(dc, {{cx - s, cy + s / 2}, {cx + s, cy + s / 2}, {cx, cy - s / 2 - 1}}, c);
      break;
    case DFCS_SCROLLDOWN:
    case DFCS_SCROLLCOMBOBOX:
      Polygon3(dc, {{cx - s, cy - s / 2}, {cx + s, cy - s / 2}, {cx, cy + s / 2 + 1}}, c);
      break;
    case DFCS_SCROLLLEFT:
      Polygon3(dc, {{cx + s / 2, cy - s}, {cx + s / 2, cy + s}, {cx - s / 2 - 1, cy}}, c);
      break;
    case DFCS_SCROLLRIGHT:
      Polygon3(dc, {{cx - s / 2, cy - s}, {cx - s / 2, cy + s}, {cx + s / 2 + 1, cy}}, c);
      break;
    default:
      break;
  }
}

void Tick(HDC dc, const RECT& r, COLORREF c) {
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // For a 16x16 rectangle the tick runs (4, 8) to (7, 10) to (12, 6): down a little, then up to
  // the right.
  const int s = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
  Stroke(dc, {{cx - s, cy}, {cx - s / 3, cy + s * 2 / 3}, {cx + s, cy - s * 2 / 3}}, 2, c);
}

BOOL Button(HDC dc, RECT r, UINT state) {
  const bool disabled = state & DFCS_INACTIVE;
  const COLORREF ink = GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  // The low five bits pick the button kind; the higher bits are state flags such as pushed,
  // checked, hot and inactive.
  switch (state & 0x1F) {
    case DFCS_BUTTONPUSH:
      // Pushed or checked push buttons look sunken. BF_ADJUST only shrinks the local copy of the
      // rectangle.
      DrawEdge(dc, &r, (state & (DFCS_PUSHED | DFCS_CHECKED)) ? EDGE_SUNKEN : EDGE_RAISED,
               BF_RECT | BF_MIDDLE | BF_ADJUST | ((state & DFCS_FLAT) ? BF_FLAT : 0));
      return TRUE;
    case DFCS_BUTTONCHECK: {
      FillSolid(dc, r, GetSysColor((state & DFCS_PUSHED) || disabled ? COLOR_BTNFACE : COLOR_WINDOW));
      HBRUSH frame = GetSysColorBrush((state & DFCS_HOT) ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW);
      FrameRect(dc, &r, frame);
      if (state & DFCS_CHECKED) Tick(dc, r, disabled ? ink : GetSysColor(COLOR_HIGHLIGHT));
      return TRUE;
    }
    case DFCS_BUTTONRADIO: {
      // The circle's diameter is the shorter side, drawn from the top-left corner, so a wide
      // rectangle leaves space on the right.
      const int d = std::min(r.right - r.left, r.bottom - r.top);
      HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor((state & DFCS_HOT) ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
      HBRUSH b = CreateSolidBrush(GetSysColor(disabled ? COLOR_BTNFACE : COLOR_WINDOW));
      HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, b);
      Ellipse(dc, r.left, r.top, r.left + d, r.top + d);
      SelectObject(dc, op);
      SelectObject(dc, ob);
      DeleteObject(pen);
      DeleteObject(b);
      if (state & DFCS_CHECKED) {
        // The dot is inset by a quarter of the diameter, at least 3 pixels. The +1 on right and
        // bottom makes it symmetric, as Ellipse's box excludes those edges.
        const int in = std::max(3, d / 4);
        HBRUSH dot = CreateSolidBrush(disabled ? ink : GetSysColor(COLOR_HIGHLIGHT));
        // The null pen keeps the dot free of an outline in the frame's colour.
        HGDIOBJ nullPen = SelectObject(dc, GetStockObject(NULL_PEN));
        ob = SelectObject(dc, dot);
        Ellipse(dc, r.left + in, r.top + in, r.left + d - in + 1, r.top + d - in + 1);
        SelectObject(dc, ob);
        SelectObject(dc, nullPen);
        DeleteObject(dot);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOL Caption(HDC dc, RECT r, UINT state) {
  const UINT which = state & 0xFF;
  // Low byte values past DFCS_CAPTIONRESTORE are refused before anything is drawn.
  if (which > DFCS_CAPTIONRESTORE) return FALSE;
  Button(dc, r, DFCS_BUTTONPUSH | (state & (DFCS_PUSHED | DFCS_FLAT)));
  const COLORREF ink = GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  // The glyph box is the face inset by a quarter of each side, at least 3 pixels.
  InflateRect(&r, -std::max(3, (r.right - r.left) / 4), -std::max(3, (r.bottom - r.top) / 4));
  switch (which) {
    case DFCS_CAPTIONCLOSE:
      Stroke(dc, {{r.left, r.top}, {r.right - 1, r.bottom - 1}}, 2, ink);
      Stroke(dc, {{r.right - 1, r.top}, {r.left, r.bottom - 1}}, 2, ink);
      break;
    case DFCS_CAPTIONMIN:
      // The end points are one row apart, so the minimise bar is two pixels tall along the bottom
      // of the glyph box.
      Line(dc, r.left, r.bottom - 2, r.right - 1, r.bottom - 1, ink);
      break;
    case DFCS_CAPTIONMAX: {
      HBRUSH b = CreateSolidBrush(ink);
      FrameRect(dc, &r, b);
      // The extra row under the frame's top gives the maximise glyph a thick title bar.
      Line(dc, r.left, r.top + 1, r.right - 1, r.top + 1, ink);
      DeleteObject(b);
      break;
    }
    case DFCS_CAPTIONRESTORE: {
      HBRUSH b = CreateSolidBrush(ink);
      const int off = std::max(2, (r.right - r.left) / 3);
      // Two frames offset by `off`: one up and to the right, and one down and to the left in front
      // of it.
      RECT back{r.left + off, r.top, r.right, r.bottom - off}, front{r.left, r.top + off, r.right - off, r.bottom};
      FrameRect(dc, &back, b);
      // The front box is filled with the face colour first, hiding the part of the back frame it
      // overlaps.
      FillSolid(dc, front, GetSysColor(COLOR_BTNFACE));
      FrameRect(dc, &front, b);
      DeleteObject(b);
      break;
    }
    default:
      break;
  }
  return TRUE;
}

// Menu glyphs are black on white, for use as masks, as the desktop draws them.
BOOL MenuGlyph(HDC dc, RECT r, UINT state) {
  FillSolid(dc, r, RGB(255, 255, 255));
  switch (state & 0xFF) {
    case DFCS_MENUARROW:
      Arrow(dc, r, DFCS_SCROLLRIGHT, 0);
      return TRUE;
    case DFCS_MENUCHECK:
      Tick(dc, r, 0);
      return TRUE;
    case DFCS_MENUBULLET: {
      const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
      HBRUSH b = CreateSolidBrush(0);
      HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, GetStockObject(NULL_PEN));
      // The bullet is a 7x7 disc centred in the rectangle, with no outline.
      Ellipse(dc, cx - 3, cy - 3, cx + 4, cy + 4);
      SelectObject(dc, ob);
      SelectObject(dc, op);
      DeleteObject(b);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOL Scroll(HDC dc, RECT r, UINT state) {
  const UINT which = state & 0xFF;
  if (which == DFCS_SCROLLSIZEGRIP) {
    FillSolid(dc, r, GetSysColor(COLOR_BTNFACE));
    // Draws marks at 3, 7 and 11 pixels from the bottom-right corner in the shadow colour.
    for (int i = 3; i < 12; i += 4) {
      Line(dc, r.right - i, r.bottom - 1, r.right - 1, r.bottom - i, GetSysColor(COLOR_BTNSHADOW));
    }
    return TRUE;
  }
  // Values above DFCS_SCROLLCOMBOBOX and the value 4 are refused.
  if (which > DFCS_SCROLLCOMBOBOX || which == 4) return FALSE;
  // Flat scroll buttons in the program's look: a face that darkens when pressed.
  FillSolid(dc, r, GetSysColor((state & DFCS_PUSHED) ? COLOR_3DLIGHT : COLOR_SCROLLBAR));
  // Only a pressed button that is not flat gets a one-pixel sunken ring, drawn on a copy so `r`
  // still centres the arrow.
  if (!(state & DFCS_FLAT) && (state & DFCS_PUSHED)) {
    RECT e = r;
    DrawEdge(dc, &e, BDR_SUNKENOUTER, BF_RECT | BF_FLAT);
  }
  Arrow(dc, r, which, GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_3DDKSHADOW));
  return TRUE;
}

// Channels are 16-bit (0 to 0xFF00), and dividing by 256 gives 8 bits. Halfway from 0 to 0xFF00
// gives 0x7F80 / 256 = 127.5, which truncates to 127.
std::uint32_t Lerp16(COLOR16 a, COLOR16 b, double t) {
  double v = (a + (static_cast<double>(b) - a) * t) / 256.0;
  return static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  if (!rect || !FindDc(dc)) return FALSE;
  RECT r = *rect;
  // Only the four side bits take part: a side left out gets no line and is not moved in.
  const UINT sides = flags & BF_RECT;
  if (flags & (BF_FLAT | BF_MONO)) {
    COLORREF c = GetSysColor((flags & BF_MONO) ? COLOR_WINDOWFRAME : COLOR_BTNSHADOW);
    // Flat and mono edges are one colour per ring; each ring is drawn and then its sides are moved
    // in by one.
    if (edge & BDR_OUTER) {
      Ring(dc, r, sides, c, c);
      Shrink(r, sides);
    }
    if (edge & BDR_INNER) {
      COLORREF in = GetSysColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE);
      Ring(dc, r, sides, in, in);
      Shrink(r, sides);
    }
  } else {
    // Outer ring, then inner ring: raised is light above and left, sunken the reverse.
    if (edge & BDR_RAISEDOUTER)
      Ring(dc, r, sides, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    else if (edge & BDR_SUNKENOUTER)
      Ring(dc, r, sides, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    // The outer ring's space is given up whenever either outer bit is set. When both raised and
    // sunken bits are set, raised wins.
    if (edge & BDR_OUTER) Shrink(r, sides);
    if (edge & BDR_RAISEDINNER)
      Ring(dc, r, sides, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    else if (edge & BDR_SUNKENINNER)
      Ring(dc, r, sides, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
    if (edge & BDR_INNER) Shrink(r, sides);
  }
  // The middle is filled inside whatever the rings left. With EDGE_RAISED and BF_RECT on (0, 0,
  // 10, 10), that is (2, 2, 8, 8).
  if (flags & BF_MIDDLE) FillSolid(dc, r, GetSysColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
  // Only BF_ADJUST writes the inner rectangle back to the caller.
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state) {
  // Each helper gets a copy of the rectangle, so the caller's rectangle is never changed here.
  if (!rect || !FindDc(dc)) return FALSE;
  switch (type) {
    case DFC_BUTTON:
      return Button(dc, *rect, state);
    case DFC_CAPTION:
      return Caption(dc, *rect, state);
    case DFC_MENU:
      return MenuGlyph(dc, *rect, state);
    case DFC_SCROLL:
      return Scroll(dc, *rect, state);
    default:
      return FALSE;
  }
}

BOOL GradientFill(HDC hdc, const TRIVERTEX* v, UINT nv, const void* mesh, UINT nm, UINT mode) {
  auto dc = FindDc(hdc);
  // Any mode not equal to GRADIENT_FILL_TRIANGLE is drawn as a rectangle fill, horizontal only for
  // GRADIENT_FILL_RECT_H.
  if (!dc || !dc->Target() || !v || !mesh || mode > GRADIENT_FILL_TRIANGLE) return FALSE;
  auto target = dc->Target();
  BitmapBits bits = target->Bits();
  cairo_region_t* clip = EffectiveClip(*dc);
  // Pixels are written straight into the target's memory, only where the effective clip in target
  // pixels holds them.
  auto put = [&](int x, int y, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    POINT t = ToTarget(*dc, x, y);
    if (!cairo_region_contains_point(clip, t.x, t.y)) return;
    bits.Row(t.y)[t.x] = 0xFF000000u | (r << 16) | (g << 8) | b;
  };
  for (UINT i = 0; i < nm; ++i) {
    if (mode != GRADIENT_FILL_TRIANGLE) {
      const auto& m = static_cast<const GRADIENT_RECT*>(mesh)[i];
      // A mesh entry with a vertex index past `nv` is skipped, not failed.
      if (m.UpperLeft >= nv || m.LowerRight >= nv) continue;
      const TRIVERTEX& a = v[m.UpperLeft];
      const TRIVERTEX& b = v[m.LowerRight];
      const int l = std::min(a.x, b.x), r = std::max(a.x, b.x), t = std::min(a.y, b.y), bt = std::max(a.y, b.y);
      // The colour runs from the first vertex to the second along the axis.
      const bool horizontal = mode == GRADIENT_FILL_RECT_H;
      // `from` is the vertex at the start of the axis, whichever order the mesh lists them in.
      // `to` is picked by address so that equal coordinates still choose the other vertex.
      const TRIVERTEX& from = horizontal ? (a.x <= b.x ? a : b) : (a.y <= b.y ? a : b);
      const TRIVERTEX& to = &from == &a ? b : a;
      // The span is at least 1, so the division below never divides by zero. Empty rectangles are
      // skipped after that.
      const int span = std::max(1, horizontal ? r - l : bt - t);
      if (r <= l || bt <= t) continue;
      // One colour per step along the axis, written by row spans of the
      // clipped rectangle.
      std::vector<std::uint32_t> ramp(static_cast<size_t>(horizontal ? r - l : bt - t));
      for (size_t k = 0; k < ramp.size(); ++k) {
        // The ramp covers [l, r), so the last step stops just short of `to`. Width 4 from red 0 to
        // 0xFF00 gives 0, 63, 127 and 191.
        const double f = static_cast<double>(k) / span;
        ramp[k] = 0xFF000000u | (Lerp16(from.Red, to.Red, f) << 16) | (Lerp16(from.Green, to.Green, f) << 8) |
                  Lerp16(from.Blue, to.Blue, f);
      }
      const POINT o = ToTarget(*dc, l, t);
      const cairo_rectangle_int_t box{o.x, o.y, r - l, bt - t};
      cairo_region_t* area = cairo_region_create_rectangle(&box);
      // The box is cut to the clip before writing, and only the cut area is counted as drawn.
      cairo_region_intersect(area, clip);
      NoteDrawn(*dc, box, area);
      for (int k = 0, n = cairo_region_num_rectangles(area); k < n; ++k) {
        cairo_rectangle_int_t rc;
        cairo_region_get_rectangle(area, k, &rc);
        for (int y = rc.y; y < rc.y + rc.height; ++y) {
          std::uint32_t* row = bits.Row(y);
          if (horizontal)
            std::copy_n(&ramp[static_cast<size_t>(rc.x - o.x)], rc.width, row + rc.x);
          else
            std::fill_n(row + rc.x, rc.width, ramp[static_cast<size_t>(y - o.y)]);
        }
      }
      cairo_region_destroy(area);
    } else {
      const auto& m = static_cast<const GRADIENT_TRIANGLE*>(mesh)[i];
      if (m.Vertex1 >= nv || m.Vertex2 >= nv || m.Vertex3 >= nv) continue;
      const TRIVERTEX &p = v[m.Vertex1], &q = v[m.Vertex2], &s = v[m.Vertex3];
      // det is twice the triangle's signed area. Zero means the three vertices lie on one line,
      // and the triangle is skipped.
      const double det = static_cast<double>(q.y - s.y) * (p.x - s.x) + static_cast<double>(s.x - q.x) * (p.y - s.y);
      if (det == 0) continue;
      const int l = std::min({p.x, q.x, s.x}), r = std::max({p.x, q.x, s.x});
      const int t = std::min({p.y, q.y, s.y}), b = std::max({p.y, q.y, s.y});
      const POINT o = ToTarget(*dc, l, t);
      // The triangle's box includes its right and bottom vertices, hence the +1.
      NoteDrawn(*dc, cairo_rectangle_int_t{o.x, o.y, r - l + 1, b - t + 1}, clip);
      for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x) {
          // The barycentric weights of the pixel's corner point; all three add up to 1.
          const double w1 = ((q.y - s.y) * (x - s.x) + (s.x - q.x) * (y - s.y)) / det;
          const double w2 = ((s.y - p.y) * (x - s.x) + (p.x - s.x) * (y - s.y)) / det;
          const double w3 = 1 - w1 - w2;
          // The small tolerance keeps pixels exactly on an edge, which rounding could push just
          // below zero.
          if (w1 < -1e-9 || w2 < -1e-9 || w3 < -1e-9) continue;
          auto mix = [&](COLOR16 c1, COLOR16 c2, COLOR16 c3) {
            return static_cast<std::uint32_t>(std::clamp((w1 * c1 + w2 * c2 + w3 * c3) / 256.0, 0.0, 255.0));
          };
          put(x, y, mix(p.Red, q.Red, s.Red), mix(p.Green, q.Green, s.Green), mix(p.Blue, q.Blue, s.Blue));
        }
    }
  }
  cairo_region_destroy(clip);
  // cairo must be told the pixels changed behind its back, or it may draw from stale data.
  cairo_surface_mark_dirty(target->surface);
  return TRUE;
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  // At least three points and one of the two fill modes are required, else null.
  if (!points || count < 3 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
  int l = points[0].x, t = points[0].y, r = l, b = t;
  for (int i = 1; i < count; ++i) {
    l = std::min<int>(l, points[i].x);
    t = std::min<int>(t, points[i].y);
    r = std::max<int>(r, points[i].x);
    b = std::max<int>(b, points[i].y);
  }
  // The mask covers [l, r) x [t, b), so the polygon's right and bottom edges add no pixels.
  const int w = r - l, h = b - t;
  // A polygon larger than any screen is refused rather than rasterised.
  if (w > 16384 || h > 16384) return nullptr;
  cairo_region_t* region = cairo_region_create();
  // A polygon with no width or height still gets a handle, to an empty region.
  if (w > 0 && h > 0) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(mask);
    // Without antialiasing, each mask byte is 0 or full. The 128 threshold below then reads them
    // as out or in.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    // The points are moved so the box's corner is the mask's (0, 0). The first line_to starts the
    // path, as there is no current point yet.
    for (int i = 0; i < count; ++i) cairo_line_to(cr, points[i].x - l, points[i].y - t);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    // The mask is flushed so its bytes hold what cairo drew before they are read.
    cairo_surface_flush(mask);
    const std::uint8_t* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    // Each row is scanned into runs of covered pixels, and each run becomes a one-pixel-tall
    // rectangle, moved back by (l, t).
    for (int y = 0; y < h; ++y) {
      int x = 0;
      while (x < w) {
        while (x < w && data[y * stride + x] < 128) ++x;
        int start = x;
        while (x < w && data[y * stride + x] >= 128) ++x;
        if (x > start) {
          cairo_rectangle_int_t run{l + start, t + y, x - start, 1};
          cairo_region_union_rectangle(region, &run);
        }
      }
    }
    cairo_surface_destroy(mask);
  }
  return reinterpret_cast<HRGN>(GdiTable::Instance().Insert(std::make_shared<RegionObject>(region)));
}
