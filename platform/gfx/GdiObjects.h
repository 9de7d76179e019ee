#pragma once
// The objects behind GDI handles, and the table that checks handles. Objects
// are shared: a DC keeps what is selected into it alive even after the handle
// was deleted, so a deletion in the wrong order never leaves a dangling pointer.
// Owner: the thread that draws; the table itself is locked.
#include <cairo.h>
#include <pango/pango.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gfx/Gdi.h"

namespace platform {

struct GdiObject {
  explicit GdiObject(DWORD t) : type(t) {}
  virtual ~GdiObject() = default;
  const DWORD type;
  bool stock = false;
  // The object's handle while it is in the table, else 0; written under the
  // table's lock, read without it. Kept here, not in a second map, as every
  // selection asks for the handle of what it replaces.
  std::atomic<std::uintptr_t> handle{0};
};

// Pixels in the one format of the layer (cairo's premultiplied ARGB32).
struct BitmapObject : GdiObject {
  BitmapObject(int w, int h);
  // On `pixels`, taken over (width x height, the stride cairo asks for it).
  BitmapObject(int w, int h, std::vector<std::uint32_t>&& pixels);
  ~BitmapObject() override;
  BitmapBits Bits() const;
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  // Calls draw(cr) with a context on the surface, antialiasing off, for the
  // lines cairo strokes straight into it: made once, as one per line costs
  // about what a short line does. draw sets what it uses and leaves no clip
  // behind. False, without calling draw, when cairo cannot make the context
  // or another thread is drawing through it; the caller then draws its own way.
  template <class F>
  bool WithLineContext(F&& draw) {
    std::unique_lock lock(lineMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    cairo_t* cr = LineContext();
    if (!cr) return false;
    draw(cr);
    return true;
  }
  cairo_surface_t* surface = nullptr;
  int width = 0;
  int height = 0;

 private:
  cairo_t* LineContext();
  void* memory_ = nullptr;  // the pixels of a large bitmap, mapped by us
  size_t memoryBytes_ = 0;
  std::vector<std::uint32_t> owned_;  // the pixels of a bitmap made on a picture's
  std::mutex lineMutex_;
  cairo_t* lineContext_ = nullptr;
};

struct PenObject : GdiObject {
  PenObject() : GdiObject(OBJ_PEN) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
  bool dcPen = false;
};

struct BrushObject : GdiObject {
  enum class Kind { Solid, Pattern, Hatch, Null };
  BrushObject() : GdiObject(OBJ_BRUSH) {}
  Kind kind = Kind::Solid;
  COLORREF color = 0;
  int hatch = 0;
  std::vector<std::uint32_t> pattern;  // Pattern: a copy of the bitmap's pixels
  int patternWidth = 0;
  int patternHeight = 0;
  bool dcBrush = false;
};

struct FontObject : GdiObject {
  FontObject() : GdiObject(OBJ_FONT) {}
  ~FontObject() override;
  LOGFONTW logFont;
  // Made on the font's first use (GdiText.cpp): the size of a font given by
  // its cell height comes from the fonts' metrics, which wait for
  // fontconfig's start, and a font made but not yet drawn with (the skin's,
  // as it loads) then does not wait.
  PangoFontDescription* Description() const;

 private:
  mutable std::once_flag described_;
  mutable PangoFontDescription* description_ = nullptr;
};

struct RegionObject : GdiObject {
  RegionObject() : GdiObject(OBJ_REGION), region(cairo_region_create()) {}
  explicit RegionObject(cairo_region_t* r) : GdiObject(OBJ_REGION), region(r) {}
  ~RegionObject() override { cairo_region_destroy(region); }
  cairo_region_t* region;
};

struct DcState {
  std::shared_ptr<PenObject> pen;
  std::shared_ptr<BrushObject> brush;
  std::shared_ptr<FontObject> font;
  std::shared_ptr<BitmapObject> bitmap;  // memory DCs: the selected bitmap
  COLORREF textColor = 0;
  COLORREF bkColor = RGB(255, 255, 255);
  COLORREF dcBrushColor = RGB(255, 255, 255);
  COLORREF dcPenColor = 0;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  UINT textAlign = 0;  // TA_ bits
  POINT position;
  POINT viewport;
  POINT brushOrigin;
  cairo_region_t* clip = nullptr;  // DC device coordinates; null = no clip region

  DcState() = default;
  DcState(const DcState& o);
  DcState& operator=(const DcState& o);
  ~DcState();
};

struct DcObject : GdiObject {
  DcObject() : GdiObject(OBJ_MEMDC) {}
  ~DcObject() override;
  // The pixels drawn into: the selected bitmap of a memory DC, or the backing
  // store of a window's top-level window.
  std::shared_ptr<BitmapObject> Target() const { return memory ? state.bitmap : surface; }
  bool memory = true;
  std::shared_ptr<BitmapObject> surface;
  POINT origin;                    // where DC (0, 0) lies on the target
  cairo_region_t* base = nullptr;  // DC coordinates the window may paint; null = all
  HWND window = nullptr;
  DcState state;
  std::vector<DcState> saved;
  // A window DC's box of the target pixels written through it (empty while
  // none were): releasing the DC shows those on the screen, not the whole
  // window.
  mutable cairo_rectangle_int_t drawn{0, 0, 0, 0};
};

class GdiTable {
 public:
  static GdiTable& Instance();
  std::uintptr_t Insert(std::shared_ptr<GdiObject> object);
  std::shared_ptr<GdiObject> Find(const void* handle);
  template <class T>
  std::shared_ptr<T> FindAs(const void* handle, DWORD type) {
    auto o = Find(handle);
    if (!o || o->type != type) return nullptr;
    return std::static_pointer_cast<T>(std::move(o));
  }
  bool Remove(const void* handle);
  // DeleteObject's check and removal under one lock: -1 when the handle is
  // no object or a DC, 0 for a stock object (kept), 1 once removed.
  int Delete(const void* handle);
  // The handle of an object already in the table (stock objects and selections).
  void* HandleOf(const GdiObject* object);
  // How many objects have a handle (a count that must not grow with use).
  std::size_t Size();

 private:
  std::mutex mutex_;
  std::unordered_map<std::uintptr_t, std::shared_ptr<GdiObject>> objects_;
  std::uintptr_t next_ = 0x40000;
};

std::shared_ptr<DcObject> FindDc(HDC hdc);
// Fresh DC state: black pen, white brush, system font.
void InitDcState(DcState& state);
// NULLREGION, SIMPLEREGION or COMPLEXREGION.
int RegionType(const cairo_region_t* region);
std::shared_ptr<BitmapObject> FindBitmap(HBITMAP bitmap);
std::shared_ptr<RegionObject> FindRegion(HRGN region);
HDC InsertDc(std::shared_ptr<DcObject> dc);
HBITMAP InsertBitmap(std::shared_ptr<BitmapObject> bitmap);

// The area of the target a DC may write, in target pixels (bounds, window
// area and clip region combined). The caller destroys it.
cairo_region_t* EffectiveClip(const DcObject& dc);
// Counts the target pixels of `box` as written through a window DC, cut to
// `clip` when one is given; memory DCs keep no account.
void NoteDrawn(const DcObject& dc, cairo_rectangle_int_t box, const cairo_region_t* clip = nullptr);
// The smallest box holding both; an empty box adds nothing.
void UnionBox(cairo_rectangle_int_t* into, const cairo_rectangle_int_t& add);
// Logical point to target pixel.
inline POINT ToTarget(const DcObject& dc, int x, int y) {
  return POINT{x + dc.state.viewport.x + dc.origin.x, y + dc.state.viewport.y + dc.origin.y};
}

// The Pango context all text of the layer is laid out in (this thread's).
PangoContext* TextPangoContext();
// A cairo context drawing into a DC: clipped as the DC is, (0, 0) at the
// DC's logical origin. The caller destroys it and flushes the target.
cairo_t* CairoForDc(const DcObject& dc);

constexpr std::uint32_t PixelFromColor(COLORREF c) {
  return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr COLORREF ColorFromPixel(std::uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }
// Combines pen and destination by a mix mode; the result is opaque.
std::uint32_t ApplyRop2(int rop2, std::uint32_t pen, std::uint32_t dst);
// Combines pattern, source and destination by a ternary raster operation.
std::uint32_t ApplyRop3(DWORD rop, std::uint32_t pattern, std::uint32_t src, std::uint32_t dst);
// The colour of a brush at a DC pixel; false where it leaves the pixel alone.
bool BrushPixel(const DcObject& dc, const BrushObject& brush, int dcX, int dcY, std::uint32_t* out);

}  // namespace platform
