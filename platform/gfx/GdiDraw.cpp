// Lines, shapes, fills, blits and blends. Shapes are rasterised by cairo into
// a coverage mask without antialiasing; every pixel is then written by our own
// code, so mix modes and raster operations combine exactly as bit operations
// and every write is checked against the DC's clip.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Thread.h"
#include "platform/gfx/GdiObjects.h"

using namespace platform;

namespace {

// The A8 surface shapes are rasterised into before their pixels are
// written, with its context; one per thread, grown as needed.
struct MaskCanvas {
  std::vector<std::uint8_t> buffer;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  int width = 0, height = 0, stride = 0;

  MaskCanvas() = default;
  MaskCanvas(const MaskCanvas&) = delete;
  MaskCanvas& operator=(const MaskCanvas&) = delete;
  ~MaskCanvas() { Free(); }
  void Free() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
  }
  static MaskCanvas& ForThisThread() { return platform::thread_owned<MaskCanvas>(); }
  // A context on a surface of at least w x h pixels, antialiasing off; null
  // when cairo cannot make one.
  cairo_t* Get(int w, int h) {
    if (cr && w <= width && h <= height) return cr;
    Free();
    width = std::max(w, width);
    height = std::max(h, height);
    stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    buffer.assign(static_cast<size_t>(stride) * height, 0);
    surface = cairo_image_surface_create_for_data(buffer.data(), CAIRO_FORMAT_A8, width, height, stride);
    cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      Free();
      width = height = 0;
      return nullptr;
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    return cr;
  }
};

// What identifies a small shape's mask up to where it is drawn: shapes are
// rasterised at whole-pixel offsets, so the same shape anywhere has the same
// mask. Rounded boxes in lists (progress bars, check boxes, highlights) are
// drawn many times a paint.
struct ShapeKey {
  int kind = 0;  // the caller's own numbering of its shapes
  int width = 0, height = 0, pen = 0;
  double rx = 0, ry = 0;
  // A small polygon's corners from the box's top left (arrows on buttons and
  // scroll bars are drawn on every paint).
  int count = 0;
  POINT points[4] = {};
  bool operator==(const ShapeKey& o) const {
    if (!(kind == o.kind && width == o.width && height == o.height && pen == o.pen && rx == o.rx && ry == o.ry &&
          count == o.count))
      return false;
    for (int i = 0; i < count; ++i)
      if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
    return true;
  }
};

// The masks of the latest small shapes, per thread.
class MaskCache {
 public:
  static constexpr int kMaxArea = 96 * 96;
  static constexpr size_t kEntries = 64;
  struct Mask {
    ShapeKey key;
    int width = 0, height = 0, stride = 0;
    std::vector<std::uint8_t> bits;
    // The covered runs [first, end) of each row, in box pixels: row y's runs
    // are runs[rowRuns[y]] up to runs[rowRuns[y + 1]].
    std::vector<std::pair<int, int>> runs;
    std::vector<int> rowRuns;
    std::uint64_t used = 0;
  };
  // one per thread: see ForThisThread()
  MaskCache() { masks_.reserve(kEntries); }
  static MaskCache& ForThisThread() { return platform::thread_owned<MaskCache>(); }
  // The mask of `key` over a width x height box, drawn by `build` (in box
  // coordinates) when it is not kept yet; null when cairo fails.
  const Mask* Get(const ShapeKey& key, int width, int height, const std::function<void(cairo_t*)>& build) {
    ++clock_;
    for (Mask& m : masks_)
      if (m.key == key && m.width == width && m.height == height) {
        m.used = clock_;
        return &m;
      }
    Mask fresh;
    fresh.key = key;
    fresh.width = width;
    fresh.height = height;
    fresh.stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    fresh.bits.assign(static_cast<size_t>(fresh.stride) * height, 0);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(fresh.bits.data(), CAIRO_FORMAT_A8, width, height, fresh.stride);
    cairo_t* cr = cairo_create(surface);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    if (ok) {
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      build(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (!ok) return nullptr;
    fresh.rowRuns.reserve(static_cast<size_t>(height) + 1);
    for (int y = 0; y < height; ++y) {
      fresh.rowRuns.push_back(static_cast<int>(fresh.runs.size()));
      const std::uint8_t* m = fresh.bits.data() + static_cast<size_t>(y) * fresh.stride;
      for (int x = 0; x < width;) {
        if (m[x] < 128) {
          ++x;
          continue;
        }
        int end = x + 1;
        while (end < width && m[end] >= 128) ++end;
        fresh.runs.emplace_back(x, end);
        x = end;
      }
    }
    fresh.rowRuns.push_back(static_cast<int>(fresh.runs.size()));
    fresh.used = clock_;
    if (masks_.size() < kEntries) {
      masks_.push_back(std::move(fresh));
      return &masks_.back();
    }
    auto oldest =
        std::min_element(masks_.begin(), masks_.end(), [](const Mask& a, const Mask& b) { return a.used < b.used; });
    *oldest = std::move(fresh);
    return &*oldest;
  }

 private:
  std::vector<Mask> masks_;
  std::uint64_t clock_ = 0;
};

// The target, its pixels and the writable area for one drawing call.
class Painter {
 public:
  explicit Painter(HDC hdc) : dc_(FindDc(hdc)) {
    if (!dc_ || !dc_->Target()) return;
    target_ = dc_->Target();
    bits_ = target_->Bits();
    clip_ = EffectiveClip(*dc_);
    track_ = !dc_->memory;
    // Most clips are one rectangle; points are then tested without cairo.
    simpleClip_ = cairo_region_num_rectangles(clip_) <= 1;
    cairo_region_get_extents(clip_, &clipBox_);
  }
  ~Painter() {
    if (clip_) cairo_region_destroy(clip_);
    if (target_ && drawnByCairo_) cairo_surface_flush(target_->surface);
    if (target_ && dirty_) cairo_surface_mark_dirty(target_->surface);
    if (track_) NoteDrawn(*dc_, drawn_);
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  bool ok() const { return target_ != nullptr; }
  const BitmapObject* target() const { return target_.get(); }
  BitmapObject& Target() { return *target_; }
  DcObject& dc() { return *dc_; }
  const BitmapBits& bits() const { return bits_; }
  POINT ToT(int x, int y) const { return ToTarget(*dc_, x, y); }

  // Calls f(x, y, pixel&) for each writable target pixel inside [l, r) x [t, b).
  template <class F>
  void ForEach(int l, int t, int r, int b, F&& f) {
    cairo_rectangle_int_t box{l, t, std::max(r - l, 0), std::max(b - t, 0)};
    cairo_region_t* area = cairo_region_create_rectangle(&box);
    cairo_region_intersect(area, clip_);
    Note(area);
    const int n = cairo_region_num_rectangles(area);
    for (int i = 0; i < n; ++i) {
      cairo_rectangle_int_t rc;
      cairo_region_get_rectangle(area, i, &rc);
      for (int y = rc.y; y < rc.y + rc.height; ++y) {
        std::uint32_t* row = bits_.Row(y);
        for (int x = rc.x; x < rc.x + rc.width; ++x) f(x, y, row[x]);
      }
    }
    cairo_region_destroy(area);
    dirty_ = true;
  }

  // Like ForEach, a row span at a time: f(y, first x, end x, row).
  template <class F>
  void ForEachSpan(int l, int t, int r, int b, F&& f) {
    cairo_rectangle_int_t box{l, t, std::max(r - l, 0), std::max(b - t, 0)};
    cairo_region_t* area = cairo_region_create_rectangle(&box);
    cairo_region_intersect(area, clip_);
    Note(area);
    const int n = cairo_region_num_rectangles(area);
    for (int i = 0; i < n; ++i) {
      cairo_rectangle_int_t rc;
      cairo_region_get_rectangle(area, i, &rc);
      for (int y = rc.y; y < rc.y + rc.height; ++y) f(y, rc.x, rc.x + rc.width, bits_.Row(y));
    }
    cairo_region_destroy(area);
    dirty_ = true;
  }

  // The writable area when it is one rectangle, in target pixels.
  bool OneClipRect(cairo_rectangle_int_t* box) const {
    *box = clipBox_;
    return simpleClip_;
  }
  // Marks the pixels of `box` changed by cairo drawing straight into the target.
  void Touched(const cairo_rectangle_int_t& box) {
    drawnByCairo_ = true;
    if (track_) UnionBox(&drawn_, box);
  }

  bool InClip(int x, int y) const {
    if (simpleClip_)
      return x >= clipBox_.x && y >= clipBox_.y && x < clipBox_.x + clipBox_.width && y < clipBox_.y + clipBox_.height;
    return cairo_region_contains_point(clip_, x, y);
  }

  void Plot(int x, int y, std::uint32_t pen, int rop2) {
    if (!InClip(x, y)) return;
    std::uint32_t& p = bits_.Row(y)[x];
    p = rop2 == R2_COPYPEN ? pen : ApplyRop2(rop2, pen, p);
    dirty_ = true;
    if (track_) UnionBox(&drawn_, cairo_rectangle_int_t{x, y, 1, 1});
  }

  // Rasterises what `build` draws (in target pixels) inside the box and calls
  // f for each covered, writable pixel.
  template <class F>
  void ForEachCovered(int l, int t, int r, int b, const std::function<void(cairo_t*)>& build, F&& f) {
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, bits_.width);
    b = std::min(b, bits_.height);
    if (r <= l || b <= t) return;
    // One mask surface and context per thread serve every shape, grown to
    // the largest box so far: a fresh surface and context per line cost more
    // than drawing the line. Only the box's part is cleared and drawn.
    MaskCanvas& canvas = MaskCanvas::ForThisThread();
    cairo_t* cr = canvas.Get(r - l, b - t);
    if (!cr) return;
    const int stride = canvas.stride;
    for (int y = 0; y < b - t; ++y) std::memset(canvas.buffer.data() + static_cast<size_t>(y) * stride, 0, r - l);
    cairo_surface_mark_dirty(canvas.surface);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, r - l, b - t);
    cairo_clip(cr);
    cairo_translate(cr, -l, -t);
    build(cr);
    cairo_restore(cr);
    cairo_new_path(cr);
    cairo_surface_flush(canvas.surface);
    const std::uint8_t* data = canvas.buffer.data();
    ForEachSpan(l, t, r, b, [&](int y, int x0, int x1, std::uint32_t* row) {
      const std::uint8_t* m = data + static_cast<size_t>(y - t) * stride - l;
      // Most of a thin shape's box is uncovered: the row's covered part is
      // found from both ends eight bytes at a time.
      auto zeros = [&](int at) {
        std::uint64_t word;
        std::memcpy(&word, m + at, sizeof word);
        return word == 0;
      };
      while (x0 + 8 <= x1 && zeros(x0)) x0 += 8;
      while (x1 - 8 >= x0 && zeros(x1 - 8)) x1 -= 8;
      for (int x = x0; x < x1; ++x)
        if (m[x] >= 128) f(x, y, row[x]);
    });
  }

  // ForEachCovered for a shape named by `key` whose box is [l, r) x [t, b):
  // a small shape's mask is taken from the thread's cache. `build` draws in
  // target pixels as for ForEachCovered.
  template <class F>
  void ForEachCoveredShape(const ShapeKey& key, int l, int t, int r, int b, const std::function<void(cairo_t*)>& build,
                           F&& f) {
    const long area = static_cast<long>(r - l) * (b - t);
    if (r <= l || b <= t || area > MaskCache::kMaxArea) {
      ForEachCovered(l, t, r, b, build, std::forward<F>(f));
      return;
    }
    const MaskCache::Mask* mask = MaskCache::ForThisThread().Get(key, r - l, b - t, [&](cairo_t* cr) {
      cairo_translate(cr, -l, -t);
      build(cr);
    });
    if (!mask) return;
    ForEachSpan(std::max(l, 0), std::max(t, 0), std::min(r, bits_.width), std::min(b, bits_.height),
                [&](int y, int x0, int x1, std::uint32_t* row) {
                  const std::uint8_t* m = mask->bits.data() + static_cast<size_t>(y - t) * mask->stride - l;
                  for (int x = x0; x < x1; ++x)
                    if (m[x] >= 128) f(x, y, row[x]);
                });
  }

  // ForEachCoveredShape writing one colour: covered runs of a row are
  // filled whole.
  void FillCoveredShape(const ShapeKey& key, int l, int t, int r, int b, const std::function<void(cairo_t*)>& build,
                        std::uint32_t colour) {
    const long area = static_cast<long>(r - l) * (b - t);
    if (r <= l || b <= t || area > MaskCache::kMaxArea) {
      ForEachCovered(l, t, r, b, build, [colour](int, int, std::uint32_t& px) { px = colour; });
      return;
    }
    const MaskCache::Mask* mask = MaskCache::ForThisThread().Get(key, r - l, b - t, [&](cairo_t* cr) {
      cairo_translate(cr, -l, -t);
      build(cr);
    });
    if (!mask) return;
    ForEachSpan(std::max(l, 0), std::max(t, 0), std::min(r, bits_.width), std::min(b, bits_.height),
                [&](int y, int x0, int x1, std::uint32_t* row) {
                  // The row's covered runs were found once, when the mask was made.
                  const int first = mask->rowRuns[static_cast<size_t>(y - t)];
                  const int last = mask->rowRuns[static_cast<size_t>(y - t) + 1];
                  for (int i = first; i < last; ++i) {
                    const int a = std::max(x0, l + mask->runs[static_cast<size_t>(i)].first);
                    const int e = std::min(x1, l + mask->runs[static_cast<size_t>(i)].second);
                    if (a < e) std::fill(row + a, row + e, colour);
                  }
                });
  }

 private:
  std::shared_ptr<DcObject> dc_;
  std::shared_ptr<BitmapObject> target_;
  BitmapBits bits_;
  cairo_region_t* clip_ = nullptr;
  cairo_rectangle_int_t clipBox_{};
  bool simpleClip_ = true;
  bool dirty_ = false;
  bool drawnByCairo_ = false;
  // A window DC's written pixels are counted, to be shown when it is released.
  void Note(const cairo_region_t* area) {
    if (!track_) return;
    cairo_rectangle_int_t e;
    cairo_region_get_extents(area, &e);
    UnionBox(&drawn_, e);
  }
  bool track_ = false;
  cairo_rectangle_int_t drawn_{0, 0, 0, 0};
};

COLORREF PenColor(const DcObject& dc, const PenObject& pen) { return pen.dcPen ? dc.state.dcPenColor : pen.color; }

// On/off run lengths of the styled one-pixel pens.
std::vector<int> DashPattern(int style) {
  switch (style) {
    case PS_DASH:
      return {18, 6};
    case PS_DOT:
      return {3, 3};
    case PS_DASHDOT:
      return {9, 6, 3, 6};
    case PS_DASHDOTDOT:
      return {9, 3, 3, 3, 3, 3};
    default:
      return {};
  }
}

// A one-pixel line from p0 to p1 in target pixels, the end point left out.
void ThinLine(Painter& p, POINT a, POINT b, const PenObject& pen) {
  const std::uint32_t color = PixelFromColor(PenColor(p.dc(), pen));
  const std::uint32_t back = PixelFromColor(p.dc().state.bkColor);
  const bool opaqueGaps = p.dc().state.bkMode == OPAQUE;
  const int rop2 = p.dc().state.rop2;
  std::vector<int> dashes = DashPattern(pen.style);
  size_t dashIndex = 0;
  int dashLeft = dashes.empty() ? 0 : dashes[0];
  int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  int x = a.x, y = a.y;
  while (x != b.x || y != b.y) {
    bool on = dashes.empty() || dashIndex % 2 == 0;
    if (on)
      p.Plot(x, y, color, rop2);
    else if (opaqueGaps)
      p.Plot(x, y, back, rop2);
    if (!dashes.empty() && --dashLeft == 0) {
      dashIndex = (dashIndex + 1) % dashes.size();
      dashLeft = dashes[dashIndex];
    }
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void StrokeWide(cairo_t* cr, int w, POINT a, POINT b) {
  cairo_set_line_width(cr, w);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, a.x + 0.5, a.y + 0.5);
  cairo_line_to(cr, b.x + 0.5, b.y + 0.5);
  cairo_stroke(cr);
}

// A wide pen in copy mode is stroked by cairo straight into the target when
// all the bitmap has of the line's box is writable: without antialiasing its
// coverage is the mask's (shapes at whole-pixel offsets rasterise alike
// anywhere, and both cut the shape only at the bitmap's edges), and an
// opaque colour over a pixel is that colour, so the pixels are those of the
// mask path without a mask to clear and read for every line of a
// whiteboard. A clip edge across the box takes the mask path: cairo cutting
// the shape there rounds its outline differently.
bool WideLineDirect(Painter& p, POINT a, POINT b, int w, std::uint32_t color) {
  // Far outside any surface cairo's fixed-point coordinates run out; the
  // mask path places its box first.
  constexpr int kNear = 1 << 20;
  for (const POINT& q : {a, b})
    if (q.x < -kNear || q.x > kNear || q.y < -kNear || q.y > kNear) return false;
  cairo_rectangle_int_t clip;
  if (!p.OneClipRect(&clip)) return false;
  BitmapObject& target = p.Target();
  if (cairo_image_surface_get_format(target.surface) != CAIRO_FORMAT_ARGB32) return false;
  // The mask path's box, cut to the bitmap.
  const int pad = w + 2;
  const int l = std::max<int>(std::min(a.x, b.x) - pad, 0), t = std::max<int>(std::min(a.y, b.y) - pad, 0);
  const int r = std::min<int>(std::max(a.x, b.x) + pad, target.width);
  const int bottom = std::min<int>(std::max(a.y, b.y) + pad, target.height);
  if (r <= l || bottom <= t) return true;
  if (l < clip.x || t < clip.y || r > clip.x + clip.width || bottom > clip.y + clip.height) return false;
  bool ok = false;
  const bool drawn = target.WithLineContext([&](cairo_t* cr) {
    cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0);
    StrokeWide(cr, w, a, b);
    ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  });
  if (drawn) p.Touched(cairo_rectangle_int_t{l, t, r - l, bottom - t});
  // A failed stroke is drawn again the mask's way: copy mode writes the
  // same pixels twice without harm.
  return drawn && ok;
}

// Wider pens draw solid with round ends, centred on the line.
void WideLine(Painter& p, POINT a, POINT b, const PenObject& pen) {
  const int w = pen.width, pad = w + 2;
  const std::uint32_t color = PixelFromColor(PenColor(p.dc(), pen));
  const int rop2 = p.dc().state.rop2;
  if (rop2 == R2_COPYPEN && WideLineDirect(p, a, b, w, color)) return;
  p.ForEachCovered(
      std::min(a.x, b.x) - pad, std::min(a.y, b.y) - pad, std::max(a.x, b.x) + pad, std::max(a.y, b.y) + pad,
      [&](cairo_t* cr) { StrokeWide(cr, w, a, b); },
      [&](int, int, std::uint32_t& px) { px = rop2 == R2_COPYPEN ? color : ApplyRop2(rop2, color, px); });
}

void PenLine(Painter& p, POINT a, POINT b) {
  const PenObject& pen = *p.dc().state.pen;
  if (pen.style == PS_NULL) return;
  if (pen.width <= 1)
    ThinLine(p, a, b, pen);
  else
    WideLine(p, a, b, pen);
}

void FillWithBrush(Painter& p, int l, int t, int r, int b, const BrushObject& brush) {
  const DcObject& dc = p.dc();
  if (brush.kind == BrushObject::Kind::Solid) {
    std::uint32_t c = 0;
    BrushPixel(dc, brush, 0, 0, &c);
    p.ForEachSpan(l, t, r, b, [&](int, int x0, int x1, std::uint32_t* row) { std::fill(row + x0, row + x1, c); });
    return;
  }
  p.ForEach(l, t, r, b, [&](int x, int y, std::uint32_t& px) {
    std::uint32_t c;
    if (BrushPixel(dc, brush, x - dc.origin.x, y - dc.origin.y, &c)) px = c;
  });
}

void RoundedPath(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
  rx = std::min(rx, (r - l) / 2);
  ry = std::min(ry, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  cairo_new_sub_path(cr);
  auto corner = [&](double cx, double cy, double a0, double a1) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a1);
    cairo_restore(cr);
  };
  corner(r - rx, t + ry, -M_PI / 2, 0);
  corner(r - rx, b - ry, 0, M_PI / 2);
  corner(l + rx, b - ry, M_PI / 2, M_PI);
  corner(l + rx, t + ry, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Fill with the brush and outline with the pen of a rounded rectangle in
// target pixels [l, r) x [t, b); ellipses are the case of full radii.
void RoundedShape(Painter& p, int l, int t, int r, int b, double rx, double ry) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  const PenObject& pen = *p.dc().state.pen;
  const BrushObject& brush = *p.dc().state.brush;
  const DcObject& dc = p.dc();
  const bool hasPen = pen.style != PS_NULL;
  const int w = hasPen ? pen.width : 0;
  if (brush.kind != BrushObject::Kind::Null) {
    const double inset = hasPen ? 0.5 + w / 2.0 : 0;
    // A solid brush is one colour wherever it lands.
    const bool solid = brush.kind == BrushObject::Kind::Solid;
    std::uint32_t solidColour = 0;
    if (solid) BrushPixel(dc, brush, 0, 0, &solidColour);
    const double rr = hasPen ? r - 0.5 : r - 1, bb = hasPen ? b - 0.5 : b - 1;
    const ShapeKey key{hasPen ? 1 : 2, r - l, b - t, 0, rx, ry};
    auto path = [&](cairo_t* cr) {
      RoundedPath(cr, l + (hasPen ? 0.5 : 0), t + (hasPen ? 0.5 : 0), rr, bb, rx, ry);
      (void)inset;
      cairo_fill(cr);
    };
    if (solid)
      p.FillCoveredShape(key, l, t, r, b, path, solidColour);
    else
      p.ForEachCoveredShape(key, l, t, r, b, path, [&](int x, int y, std::uint32_t& px) {
        std::uint32_t c;
        if (BrushPixel(dc, brush, x - dc.origin.x, y - dc.origin.y, &c)) px = c;
      });
  }
  if (hasPen) {
    const std::uint32_t color = PixelFromColor(PenColor(dc, pen));
    const int rop2 = dc.state.rop2;
    const ShapeKey key{3, r - l, b - t, w, rx, ry};
    auto outline = [&](cairo_t* cr) {
      cairo_set_line_width(cr, w);
      RoundedPath(cr, l + 0.5, t + 0.5, r - 0.5, b - 0.5, rx, ry);
      cairo_stroke(cr);
    };
    if (rop2 == R2_COPYPEN)
      p.FillCoveredShape(key, l - w, t - w, r + w, b + w, outline, color);
    else
      p.ForEachCoveredShape(key, l - w, t - w, r + w, b + w, outline,
                            [&](int, int, std::uint32_t& px) { px = ApplyRop2(rop2, color, px); });
  }
}

bool UsesSource(DWORD rop) {
  const unsigned index = (rop >> 16) & 0xFF;
  return ((index >> 2) ^ index) & 0x33;
}
bool UsesPattern(DWORD rop) {
  const unsigned index = (rop >> 16) & 0xFF;
  return ((index >> 4) ^ index) & 0x0F;
}

// Source pixels for a blit. A DC blitting onto its own bitmap gets a copy
// first; any other source is read in place. Only the source rectangle is
// copied: a small blit from a large bitmap (an eraser square from a page)
// must not copy the whole page.
struct SourceView {
  std::unique_ptr<std::uint32_t[]> copy;
  std::shared_ptr<BitmapObject> bitmap;          // keeps read-in-place pixels alive
  const std::uint32_t* base = nullptr;           // pixel (left, top)
  size_t rowPixels = 0;                          // from one row to the next
  int left = 0, top = 0, width = 0, height = 0;  // the readable part, in target pixels
  POINT shift;                                   // target pixel = logical + shift
  const std::uint32_t* Row(int y) const { return base + static_cast<size_t>(y) * rowPixels; }
  bool Get(int lx, int ly, std::uint32_t* out) const {
    int x = lx + shift.x - left, y = ly + shift.y - top;
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    *out = Row(y)[x];
    return true;
  }
};

bool LoadSource(HDC src, int sx, int sy, int sw, int sh, const BitmapObject* destination, SourceView* view) {
  auto dc = FindDc(src);
  if (!dc || !dc->Target()) return false;
  auto t = dc->Target();
  BitmapBits b = t->Bits();
  view->shift = ToTarget(*dc, 0, 0);
  const long l = std::max<long>(0, static_cast<long>(sx) + view->shift.x);
  const long tp = std::max<long>(0, static_cast<long>(sy) + view->shift.y);
  const long r = std::min<long>(t->width, static_cast<long>(sx) + view->shift.x + std::max(sw, 0));
  const long bt = std::min<long>(t->height, static_cast<long>(sy) + view->shift.y + std::max(sh, 0));
  view->left = static_cast<int>(l);
  view->top = static_cast<int>(tp);
  view->width = static_cast<int>(std::max<long>(0, r - l));
  view->height = static_cast<int>(std::max<long>(0, bt - tp));
  if (view->width == 0 || view->height == 0) view->width = view->height = 0;
  if (view->width == 0) return true;
  if (t.get() != destination) {
    view->bitmap = t;
    view->base = b.Row(view->top) + view->left;
    view->rowPixels = static_cast<size_t>(b.stride) / 4u;
    return true;
  }
  view->copy.reset(new std::uint32_t[static_cast<size_t>(view->width) * view->height]);
  view->base = view->copy.get();
  view->rowPixels = static_cast<size_t>(view->width);
  for (int y = 0; y < view->height; ++y)
    std::memcpy(&view->copy[static_cast<size_t>(y) * view->width], b.Row(view->top + y) + view->left, view->width * 4u);
  return true;
}

// Nearest-neighbour walk over the destination; f(S available, S, D&).
template <class F>
bool Blit(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, bool needSource, F&& f) {
  Painter p(dst);
  if (!p.ok()) return false;
  SourceView view;
  if (needSource && !LoadSource(src, sx, sy, sw, sh, p.target(), &view)) return false;
  if (w == 0 || h == 0) return true;
  if (w < 0 || h < 0 || sw < 0 || sh < 0) return false;
  const POINT o = p.ToT(x, y);
  // A copy of the same size (the common case) needs no scaling per pixel.
  const bool sameSize = sw == w && sh == h;
  p.ForEach(o.x, o.y, o.x + w, o.y + h, [&](int tx, int ty, std::uint32_t& px) {
    const int i = tx - o.x, j = ty - o.y;
    std::uint32_t s = 0;
    bool have = true;
    if (needSource)
      have = sameSize ? view.Get(sx + i, sy + j, &s)
                      : view.Get(sx + static_cast<int>(static_cast<long>(i) * sw / w),
                                 sy + static_cast<int>(static_cast<long>(j) * sh / h), &s);
    f(tx, ty, have, s, px);
  });
  return true;
}

inline std::uint32_t Mul255(std::uint32_t a, std::uint32_t b) { return (a * b + 127) / 255; }

}  // namespace

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = dc->state.position;
  dc->state.position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  Painter p(hdc);
  if (!p.ok()) return FALSE;
  POINT from = p.dc().state.position;
  PenLine(p, p.ToT(from.x, from.y), p.ToT(x, y));
  p.dc().state.position = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  Painter p(hdc);
  if (!p.ok()) return FALSE;
  for (int i = 1; i < count; ++i) PenLine(p, p.ToT(points[i - 1].x, points[i - 1].y), p.ToT(points[i].x, points[i].y));
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  Painter p(hdc);
  if (!p.ok()) return FALSE;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  POINT a = p.ToT(left, top), b = p.ToT(right, bottom);
  const PenObject& pen = *p.dc().state.pen;
  const bool hasPen = pen.style != PS_NULL;
  const int w = hasPen ? pen.width : 0;
  // The shape covers [left, right) x [top, bottom); with no pen one pixel less
  // on the right and at the bottom, as the desktop draws it.
  if (p.dc().state.brush->kind != BrushObject::Kind::Null) {
    if (hasPen)
      FillWithBrush(p, a.x + w, a.y + w, b.x - w, b.y - w, *p.dc().state.brush);
    else
      FillWithBrush(p, a.x, a.y, b.x - 1, b.y - 1, *p.dc().state.brush);
  }
  if (!hasPen || b.x - a.x < 1 || b.y - a.y < 1) return TRUE;
  if (w <= 1) {
    POINT c[5] = {{a.x, a.y}, {b.x - 1, a.y}, {b.x - 1, b.y - 1}, {a.x, b.y - 1}, {a.x, a.y}};
    if (b.x - a.x == 1 || b.y - a.y == 1) {
      // Degenerate rectangles are a single line; draw each pixel once.
      p.ForEach(a.x, a.y, b.x, b.y, [&](int x, int y, std::uint32_t&) {
        p.Plot(x, y, PixelFromColor(PenColor(p.dc(), pen)), p.dc().state.rop2);
      });
      return TRUE;
    }
    for (int i = 0; i < 4; ++i) ThinLine(p, c[i], c[i + 1], pen);
    return TRUE;
  }
  const std::uint32_t color = PixelFromColor(PenColor(p.dc(), pen));
  const int rop2 = p.dc().state.rop2;
  p.ForEach(a.x, a.y, b.x, b.y, [&](int x, int y, std::uint32_t& px) {
    if (x >= a.x + w && x < b.x - w && y >= a.y + w && y < b.y - w) return;
    px = rop2 == R2_COPYPEN ? color : ApplyRop2(rop2, color, px);
  });
  return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ew, int eh) {
  Painter p(hdc);
  if (!p.ok()) return FALSE;
  POINT a = p.ToT(left, top), b = p.ToT(right, bottom);
  RoundedShape(p, a.x, a.y, b.x, b.y, std::abs(ew) / 2.0, std::abs(eh) / 2.0);
  return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  Painter p(hdc);
  if (!p.ok()) return FALSE;
  POINT a = p.ToT(left, top), b = p.ToT(right, bottom);
  RoundedShape(p, a.x, a.y, b.x, b.y, std::abs(b.x - a.x) / 2.0, std::abs(b.y - a.y) / 2.0);
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  Painter p(hdc);
  if (!p.ok()) return FALSE;
  std::vector<POINT> t(static_cast<size_t>(count));
  int l = INT32_MAX, tp = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  for (int i = 0; i < count; ++i) {
    t[i] = p.ToT(points[i].x, points[i].y);
    l = std::min(l, t[i].x);
    tp = std::min(tp, t[i].y);
    r = std::max(r, t[i].x + 1);
    b = std::max(b, t[i].y + 1);
  }
  const BrushObject& brush = *p.dc().state.brush;
  const DcObject& dc = p.dc();
  if (brush.kind != BrushObject::Kind::Null) {
    auto path = [&](cairo_t* cr) {
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      for (auto& pt : t) cairo_line_to(cr, pt.x + 0.5, pt.y + 0.5);
      cairo_close_path(cr);
      cairo_fill(cr);
    };
    auto fill = [&](int x, int y, std::uint32_t& px) {
      std::uint32_t c;
      if (BrushPixel(dc, brush, x - dc.origin.x, y - dc.origin.y, &c)) px = c;
    };
    if (count <= 4) {
      // The same corners anywhere give the same mask, rasterised once.
      ShapeKey key{4, r - l, b - tp};
      key.count = count;
      for (int i = 0; i < count; ++i) key.points[i] = POINT{t[i].x - l, t[i].y - tp};
      std::uint32_t solid = 0;
      if (brush.kind == BrushObject::Kind::Solid && BrushPixel(dc, brush, 0, 0, &solid))
        p.FillCoveredShape(key, l, tp, r, b, path, solid);
      else
        p.ForEachCoveredShape(key, l, tp, r, b, path, fill);
    } else {
      p.ForEachCovered(l, tp, r, b, path, fill);
    }
  }
  for (int i = 0; i < count; ++i) PenLine(p, t[i], t[(i + 1) % count]);
  return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  auto b = GdiTable::Instance().FindAs<BrushObject>(brush, OBJ_BRUSH);
  Painter p(hdc);
  if (!p.ok() || !rect || !b) return 0;
  POINT a = p.ToT(rect->left, rect->top), c = p.ToT(rect->right, rect->bottom);
  FillWithBrush(p, a.x, a.y, c.x, c.y, *b);
  return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  auto b = GdiTable::Instance().FindAs<BrushObject>(brush, OBJ_BRUSH);
  Painter p(hdc);
  if (!p.ok() || !rect || !b) return 0;
  POINT a = p.ToT(rect->left, rect->top), c = p.ToT(rect->right, rect->bottom);
  if (c.x <= a.x || c.y <= a.y) return 1;
  FillWithBrush(p, a.x, a.y, c.x, a.y + 1, *b);
  FillWithBrush(p, a.x, c.y - 1, c.x, c.y, *b);
  FillWithBrush(p, a.x, a.y, a.x + 1, c.y, *b);
  FillWithBrush(p, c.x - 1, a.y, c.x, c.y, *b);
  return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
  Painter p(hdc);
  if (!p.ok() || !rect) return FALSE;
  POINT a = p.ToT(rect->left, rect->top), c = p.ToT(rect->right, rect->bottom);
  p.ForEach(a.x, a.y, c.x, c.y, [](int, int, std::uint32_t& px) { px = 0xFF000000u | (~px & 0xFFFFFF); });
  return TRUE;
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  Painter p(hdc);
  if (!p.ok()) return FALSE;
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  POINT a = p.ToT(x, y);
  const DcObject& dc = p.dc();
  const BrushObject& brush = *dc.state.brush;
  if (brush.kind == BrushObject::Kind::Solid || !UsesPattern(rop)) {
    // One pattern pixel for the whole area: whole rows at a time.
    std::uint32_t pat = 0;
    if (UsesPattern(rop)) BrushPixel(dc, brush, 0, 0, &pat);
    const unsigned index = (rop >> 16) & 0xFF;
    const bool constant = !(((index >> 1) ^ index) & 0x55);  // the result does not depend on D
    p.ForEachSpan(a.x, a.y, a.x + width, a.y + height, [&](int, int x0, int x1, std::uint32_t* row) {
      if (constant && x1 > x0) {
        std::fill(row + x0, row + x1, ApplyRop3(rop, pat, 0, row[x0]));
        return;
      }
      for (int x = x0; x < x1; ++x) row[x] = ApplyRop3(rop, pat, 0, row[x]);
    });
    return TRUE;
  }
  p.ForEach(a.x, a.y, a.x + width, a.y + height, [&](int tx, int ty, std::uint32_t& px) {
    std::uint32_t pat = 0;
    if (UsesPattern(rop) && !BrushPixel(dc, brush, tx - dc.origin.x, ty - dc.origin.y, &pat)) return;
    px = ApplyRop3(rop, pat, 0, px);
  });
  return TRUE;
}

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
  auto r = FindRegion(region);
  auto b = GdiTable::Instance().FindAs<BrushObject>(brush, OBJ_BRUSH);
  Painter p(hdc);
  if (!p.ok() || !r || !b) return FALSE;
  POINT o = p.ToT(0, 0);
  const int n = cairo_region_num_rectangles(r->region);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t rc;
    cairo_region_get_rectangle(r->region, i, &rc);
    FillWithBrush(p, rc.x + o.x, rc.y + o.y, rc.x + rc.width + o.x, rc.y + rc.height + o.y, *b);
  }
  return TRUE;
}

BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height) {
  auto r = FindRegion(region);
  if (!r || width < 1 || height < 1) return FALSE;
  cairo_region_t* inner = cairo_region_copy(r->region);
  for (auto [dx, dy] : {std::pair{width, 0}, {-width, 0}, {0, height}, {0, -height}}) {
    cairo_region_t* moved = cairo_region_copy(r->region);
    cairo_region_translate(moved, dx, dy);
    cairo_region_intersect(inner, moved);
    cairo_region_destroy(moved);
  }
  cairo_region_t* frame = cairo_region_copy(r->region);
  cairo_region_subtract(frame, inner);
  cairo_region_destroy(inner);
  HRGN h = reinterpret_cast<HRGN>(GdiTable::Instance().Insert(std::make_shared<RegionObject>(frame)));
  BOOL ok = FillRgn(hdc, h, brush);
  DeleteObject(h);
  return ok;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  // A copy is a stretch whose source and destination have the same size.
  return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop) {
  if (!UsesSource(rop)) return PatBlt(dst, x, y, width, height, rop);
  auto d = FindDc(dst);
  if (!d) return FALSE;
  if (rop == SRCCOPY && srcWidth == width && srcHeight == height && width > 0 && height > 0) {
    // A plain copy moves whole row spans; pixels outside the source stay.
    Painter p(dst);
    SourceView view;
    if (!p.ok() || !LoadSource(src, srcX, srcY, srcWidth, srcHeight, p.target(), &view)) return FALSE;
    const POINT o = p.ToT(x, y);
    p.ForEachSpan(o.x, o.y, o.x + width, o.y + height, [&](int ty, int x0, int x1, std::uint32_t* row) {
      const int vy = srcY + (ty - o.y) + view.shift.y - view.top;
      if (vy < 0 || vy >= view.height) return;
      const int vx0 = srcX + (x0 - o.x) + view.shift.x - view.left;
      const int from = std::max(0, -vx0), to = std::min(x1 - x0, view.width - vx0);
      if (to > from) std::memcpy(row + x0 + from, view.Row(vy) + vx0 + from, static_cast<size_t>(to - from) * 4u);
    });
    return TRUE;
  }
  const DcObject& dc = *d;
  return Blit(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, true,
              [&](int tx, int ty, bool have, std::uint32_t s, std::uint32_t& px) {
                if (!have) return;
                if (rop == SRCCOPY) {
                  px = s;
                  return;
                }
                std::uint32_t pat = 0;
                if (UsesPattern(rop)) BrushPixel(dc, *dc.state.brush, tx - dc.origin.x, ty - dc.origin.y, &pat);
                px = ApplyRop3(rop, pat, s, px);
              })
             ? TRUE
             : FALSE;
}

BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                BLENDFUNCTION blend) {
  auto s = FindDc(src);
  if (!s || !s->Target() || blend.BlendOp != AC_SRC_OVER) return FALSE;
  // The source rectangle must lie inside the source, as the desktop demands.
  POINT so = ToTarget(*s, srcX, srcY);
  if (srcWidth < 0 || srcHeight < 0 || so.x < 0 || so.y < 0 || so.x + srcWidth > s->Target()->width ||
      so.y + srcHeight > s->Target()->height)
    return FALSE;
  const std::uint32_t ca = blend.SourceConstantAlpha;
  const bool perPixel = blend.AlphaFormat & AC_SRC_ALPHA;
  return Blit(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, true,
              [&](int, int, bool have, std::uint32_t sp, std::uint32_t& px) {
                if (!have) return;
                // Source channels (premultiplied) scaled by the constant alpha,
                // then source-over: d = s' + d * (255 - a') / 255.
                std::uint32_t sa = perPixel ? (sp >> 24) : 255;
                std::uint32_t a = Mul255(sa, ca);
                std::uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                  std::uint32_t sc = shift == 24 ? sa : (sp >> shift) & 0xFF;
                  std::uint32_t dc = (px >> shift) & 0xFF;
                  std::uint32_t v = Mul255(sc, ca) + Mul255(dc, 255 - a);
                  out |= std::min<std::uint32_t>(v, 255) << shift;
                }
                px = out;
              })
             ? TRUE
             : FALSE;
}

BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, UINT transparentColor) {
  const std::uint32_t key = PixelFromColor(transparentColor) & 0xFFFFFF;
  return Blit(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, true,
              [&](int, int, bool have, std::uint32_t s, std::uint32_t& px) {
                if (have && (s & 0xFFFFFF) != key) px = s | 0xFF000000u;
              })
             ? TRUE
             : FALSE;
}
