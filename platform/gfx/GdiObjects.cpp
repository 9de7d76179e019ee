/*
 * Implements a GDI-style object layer over cairo: bitmaps, pens, brushes, fonts, regions and
 * device contexts are shared objects held in one process-wide table that hands out integer
 * handles, and every API function here turns a handle back into its object through that table. A
 * DC's DcState holds shared pointers to the objects selected into it, so deleting a handle drops
 * only the table's reference, and the object's stored handle is cleared so HandleOf reports null
 * for it. Stock objects are built on the first call to Stock(), flagged stock and registered once,
 * so the table refuses to remove them. Bitmap pixels live in ARGB32 image surfaces, in memory
 * mapped here for the larger ones. Raster-operation and brush sampling helpers and plain RECT
 * arithmetic complete the file.
 */
#include "platform/gfx/GdiObjects.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Bitmaps of this many bytes and more get memory of their own, asked for in
// huge pages: a page of the whiteboard is two bitmaps of up to 64 MB, made
// afresh at every page turn, and first touching them a small page at a time
// is most of the turn's cost where page faults are dear (virtual machines).
// A board of the usual 1440 x 1024 is two bitmaps of 5.6 MiB made with the
// first page while a classroom is entered: some 2,900 faults of small pages
// on the interface thread there, fewer than ten of huge ones.
constexpr size_t kOwnMemoryBytes = size_t(2) << 20;
// The unit MapLarge aligns its start to and rounds its length by; it equals kOwnMemoryBytes, but
// the two play separate roles.
constexpr size_t kHugePage = size_t(2) << 20;
// Bitmaps from this many bytes up to the huge ones get memory of their own
// filled in at once by the kernel: a window's backing store and its frame
// buffer are a few hundred kilobytes each, wholly painted as soon as they
// are made, and their faults one small page at a time were a millisecond
// and more each of the login window's way to the screen.
constexpr size_t kPopulatedBytes = size_t(256) << 10;

// Memory starting on a huge page, so that the hint covers all of it rather
// than the whole huge pages that happen to lie inside; its length is rounded
// up to whole huge pages where that adds at most an eighth. `bytes` becomes
// the length mapped; nullptr when there is no memory.
void* MapLarge(size_t& bytes) {
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  // For the 1440 x 1024 board, 5,898,240 bytes rounds to 6,291,456: the 393,216 added is under an
  // eighth (737,280), so the whole 6 MiB is mapped.
  if (rounded - bytes <= bytes / 8) bytes = rounded;
  // One extra huge page of slack guarantees that an aligned start followed by `bytes` fits inside
  // the mapping wherever the kernel places it.
  const size_t span = bytes + kHugePage;
  void* memory = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // `bytes` may already have been rounded here; the caller only uses it when memory comes back.
  if (memory == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(memory);
  // Rounds the address up to the next huge-page boundary; the mask works because kHugePage is a
  // power of two.
  const std::uintptr_t aligned = (at + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
  // Head and tail slack are unmapped, leaving exactly [aligned, aligned + bytes), so that a later
  // munmap with the returned length releases the whole mapping.
  if (aligned > at) ::munmap(memory, aligned - at);
  if (at + span > aligned + bytes) ::munmap(reinterpret_cast<void*>(aligned + bytes), at + span - (aligned + bytes));
  ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);  // a hint: ignored where huge pages are off
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

// Width and height keep 0 when asked for less, but the surface itself is always at least 1 x 1.
BitmapObject::BitmapObject(int w, int h) : GdiObject(OBJ_BITMAP), width(std::max(w, 0)), height(std::max(h, 0)) {
  // The stride comes from cairo so rows meet its alignment; a non-positive stride, which cairo
  // gives for widths it cannot take, skips both mapped paths.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, std::max(width, 1));
  // A 1440-wide row is 5,760 bytes, times 1024 rows 5,898,240: own huge-page memory. A 400 x 300
  // window is 480,000 bytes, between 256 KiB and 2 MiB: populated small pages. Anything smaller is
  // left to cairo.
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(std::max(height, 1));
  // MapLarge may grow `mapped`; that grown length is what the destructor must unmap.
  size_t mapped = bytes;
  void* memory = nullptr;
  if (stride > 0 && bytes >= kOwnMemoryBytes) {
    memory = MapLarge(mapped);
  } else if (stride > 0 && bytes >= kPopulatedBytes) {
    // MAP_POPULATE has the kernel fault in every page during the mmap call, not at first paint.
    memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) memory = nullptr;
  }
  // Null here covers both small bitmaps and failed mappings; both end at cairo's own allocation
  // below.
  if (memory) {
    surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(memory), CAIRO_FORMAT_ARGB32,
                                                  std::max(width, 1), std::max(height, 1), stride);
    // A surface made for outside data does not free it, so memory_ and memoryBytes_ record the
    // mapping for the destructor.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      memory_ = memory;
      memoryBytes_ = mapped;
      return;
    }
    // On a surface error the mapping is released and cairo is asked for a surface with memory of
    // its own instead.
    cairo_surface_destroy(surface);
    ::munmap(memory, mapped);
  }
  // Cairo allocates and owns the pixels on this path; memory_ is not set here.
  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1));
}

// Adopts `pixels` as the surface's memory with a stride of width * 4; CreateBitmapOwningPixels
// checks that this equals cairo's stride and that the size matches. owned_ must never be resized
// while the surface points into it.
BitmapObject::BitmapObject(int w, int h, std::vector<std::uint32_t>&& pixels)
    : GdiObject(OBJ_BITMAP), width(w), height(h), owned_(std::move(pixels)) {
  surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(owned_.data()), CAIRO_FORMAT_ARGB32,
                                                width, height, width * 4);
}

// The context goes before the surface it draws on, and the surface before the mapped memory it
// points into.
BitmapObject::~BitmapObject() {
  if (lineContext_) cairo_destroy(lineContext_);
  cairo_surface_destroy(surface);
  if (memory_) ::munmap(memory_, memoryBytes_);
}

// Returns a cached context with antialiasing off, owned by the bitmap: callers must not destroy
// it. Null when cairo cannot make one.
cairo_t* BitmapObject::LineContext() {
  // A context that met an error stays in it: a fresh one replaces it.
  if (lineContext_ && cairo_status(lineContext_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(lineContext_);
    lineContext_ = nullptr;
  }
  if (!lineContext_) {
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      cairo_destroy(cr);
      return nullptr;
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    lineContext_ = cr;
  }
  return lineContext_;
}

// Flushing first puts cairo's pending drawing into memory before raw access. width and height are
// the logical size, which may be 0 while the surface is 1 x 1. Callers that write through data
// must call cairo_surface_mark_dirty afterwards, as SetPixel and CreateBitmap do.
BitmapBits BitmapObject::Bits() const {
  cairo_surface_flush(surface);
  BitmapBits b;
  b.data = cairo_image_surface_get_data(surface);
  b.width = width;
  b.height = height;
  b.stride = cairo_image_surface_get_stride(surface);
  return b;
}

FontObject::~FontObject() {
  if (description_) pango_font_description_free(description_);
}

// Goes through operator= so the clip region is deep-copied rather than shared.
DcState::DcState(const DcState& o) { *this = o; }

DcState& DcState::operator=(const DcState& o) {
  if (this == &o) return *this;
  // The copy is taken before the old clip is destroyed. Each state owns its own region, which its
  // destructor frees.
  cairo_region_t* copy = o.clip ? cairo_region_copy(o.clip) : nullptr;
  if (clip) cairo_region_destroy(clip);
  // The shared pointers are copied, so both states keep the same selected objects alive.
  pen = o.pen;
  brush = o.brush;
  font = o.font;
  bitmap = o.bitmap;
  textColor = o.textColor;
  bkColor = o.bkColor;
  dcBrushColor = o.dcBrushColor;
  dcPenColor = o.dcPenColor;
  bkMode = o.bkMode;
  rop2 = o.rop2;
  textAlign = o.textAlign;
  position = o.position;
  viewport = o.viewport;
  brushOrigin = o.brushOrigin;
  clip = copy;
  return *this;
}

DcState::~DcState() {
  if (clip) cairo_region_destroy(clip);
}

// base is a region the DC owns.
DcObject::~DcObject() {
  if (base) cairo_region_destroy(base);
}

GdiTable& GdiTable::Instance() {
  static auto* table = new GdiTable();  // outlives every thread's last drawing
  return *table;
}

// Each call takes the next id, 4 above the last; next_ only grows, so ids are not handed out
// twice. An object inserted again has its stored handle overwritten with the newest id. The
// release store pairs with the acquire in HandleOf.
std::uintptr_t GdiTable::Insert(std::shared_ptr<GdiObject> object) {
  std::lock_guard lock(mutex_);
  std::uintptr_t id = next_;
  next_ += 4;
  if (object) object->handle.store(id, std::memory_order_release);
  objects_.emplace(id, std::move(object));
  return id;
}

// Returns a shared copy, so the object outlives a concurrent Delete while the caller uses it.
std::shared_ptr<GdiObject> GdiTable::Find(const void* handle) {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == objects_.end() ? nullptr : it->second;
}

// Removes any type that is not stock, DCs included (DeleteDC uses it). The object's handle is
// cleared only if it still names this entry, because the object may have been re-inserted under a
// newer id.
bool GdiTable::Remove(const void* handle) {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == objects_.end() || it->second->stock) return false;
  if (it->second->handle.load(std::memory_order_relaxed) == it->first)
    it->second->handle.store(0, std::memory_order_release);
  objects_.erase(it);
  return true;
}

// Returns -1 for unknown handles and for DCs, which go through DeleteDC, 0 for stock objects, and
// 1 once removed. `gone` is declared before the lock, so it is destroyed after the lock is
// released, and a last reference's destructor (munmap, cairo frees) runs outside the mutex.
int GdiTable::Delete(const void* handle) {
  std::shared_ptr<GdiObject> gone;  // destroyed after the lock is let go
  std::lock_guard lock(mutex_);
  auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == objects_.end() || it->second->type == OBJ_MEMDC || it->second->type == OBJ_DC) return -1;
  if (it->second->stock) return 0;
  if (it->second->handle.load(std::memory_order_relaxed) == it->first)
    it->second->handle.store(0, std::memory_order_release);
  gone = std::move(it->second);
  objects_.erase(it);
  return 1;
}

std::size_t GdiTable::Size() {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

void* GdiTable::HandleOf(const GdiObject* object) {
  // A zero handle means never inserted or since deleted.
  const std::uintptr_t h = object ? object->handle.load(std::memory_order_acquire) : 0;
  return h ? reinterpret_cast<void*>(h) : nullptr;
}

std::shared_ptr<DcObject> FindDc(HDC hdc) {
  auto o = GdiTable::Instance().Find(hdc);
  // Both memory DCs and window DCs pass.
  if (!o || (o->type != OBJ_MEMDC && o->type != OBJ_DC)) return nullptr;
  return std::static_pointer_cast<DcObject>(std::move(o));  // moved: no count up and down again
}
std::shared_ptr<BitmapObject> FindBitmap(HBITMAP b) { return GdiTable::Instance().FindAs<BitmapObject>(b, OBJ_BITMAP); }
std::shared_ptr<RegionObject> FindRegion(HRGN r) { return GdiTable::Instance().FindAs<RegionObject>(r, OBJ_REGION); }
HDC InsertDc(std::shared_ptr<DcObject> dc) { return reinterpret_cast<HDC>(GdiTable::Instance().Insert(std::move(dc))); }
HBITMAP InsertBitmap(std::shared_ptr<BitmapObject> b) {
  return reinterpret_cast<HBITMAP>(GdiTable::Instance().Insert(std::move(b)));
}

// Returns a new region the caller must destroy. It starts as the target bitmap's bounds (empty
// with no target) and is cut by base and the state's clip, each shifted by dc.origin into target
// pixels. With origin (10, 20), a clip of {0, 0, 5, 5} becomes {10, 20, 5, 5} before the
// intersection.
cairo_region_t* EffectiveClip(const DcObject& dc) {
  auto target = dc.Target();
  cairo_rectangle_int_t bounds{0, 0, target ? target->width : 0, target ? target->height : 0};
  cairo_region_t* out = cairo_region_create_rectangle(&bounds);
  auto limit = [&](const cairo_region_t* r) {
    cairo_region_t* moved = cairo_region_copy(r);
    cairo_region_translate(moved, dc.origin.x, dc.origin.y);
    cairo_region_intersect(out, moved);
    cairo_region_destroy(moved);
  };
  if (dc.base) limit(dc.base);
  if (dc.state.clip) limit(dc.state.clip);
  return out;
}

// An empty `add` changes nothing, and an empty `into` is replaced outright; otherwise the result
// is the bounding box, e.g. {0,0,2,2} with {5,5,1,1} gives {0,0,6,6}.
void UnionBox(cairo_rectangle_int_t* into, const cairo_rectangle_int_t& add) {
  if (add.width <= 0 || add.height <= 0) return;
  if (into->width <= 0 || into->height <= 0) {
    *into = add;
    return;
  }
  const int l = std::min(into->x, add.x), t = std::min(into->y, add.y);
  const int r = std::max(into->x + into->width, add.x + add.width);
  const int b = std::max(into->y + into->height, add.y + add.height);
  *into = cairo_rectangle_int_t{l, t, r - l, b - t};
}

// Grows the DC's drawn box, skipped for memory DCs. The box is cut to the clip's extents, which
// are its bounding rectangle rather than the exact region: box {0,0,10,10} against extents
// {5,5,20,20} records {5,5,5,5}.
void NoteDrawn(const DcObject& dc, cairo_rectangle_int_t box, const cairo_region_t* clip) {
  if (dc.memory || box.width <= 0 || box.height <= 0) return;
  if (clip) {
    cairo_rectangle_int_t e;
    cairo_region_get_extents(clip, &e);
    const int l = std::max(box.x, e.x), t = std::max(box.y, e.y);
    const int r = std::min(box.x + box.width, e.x + e.width), b = std::min(box.y + box.height, e.y + e.height);
    // A box wholly outside the extents adds nothing.
    if (r <= l || b <= t) return;
    box = cairo_rectangle_int_t{l, t, r - l, b - t};
  }
  UnionBox(&dc.drawn, box);
}

namespace {

// Stock objects are made once and never deleted.
struct StockObjects {
  // Indexed by the stock constants; GetStockObject accepts 0 to 19, and slots not filled below
  // stay null.
  std::shared_ptr<GdiObject> objects[20];
  // The 1 x 1 bitmap every memory DC starts with, one for all as the
  // desktop's is: a bitmap of its own per DC would be given a handle when the
  // usual select-back hands it out, and nobody deletes that handle.
  std::shared_ptr<BitmapObject> firstBitmap = std::make_shared<BitmapObject>(1, 1);
  StockObjects() {
    auto brush = [](COLORREF c, BrushObject::Kind k = BrushObject::Kind::Solid) {
      auto b = std::make_shared<BrushObject>();
      b->color = c;
      b->kind = k;
      return b;
    };
    auto pen = [](COLORREF c, int style) {
      auto p = std::make_shared<PenObject>();
      p->color = c;
      p->style = style;
      return p;
    };
    objects[WHITE_BRUSH] = brush(RGB(255, 255, 255));
    objects[LTGRAY_BRUSH] = brush(RGB(192, 192, 192));
    objects[GRAY_BRUSH] = brush(RGB(128, 128, 128));
    objects[DKGRAY_BRUSH] = brush(RGB(64, 64, 64));
    objects[BLACK_BRUSH] = brush(0);
    // A Null brush makes BrushPixel report nothing painted.
    objects[NULL_BRUSH] = brush(0, BrushObject::Kind::Null);
    objects[WHITE_PEN] = pen(RGB(255, 255, 255), PS_SOLID);
    objects[BLACK_PEN] = pen(0, PS_SOLID);
    objects[NULL_PEN] = pen(0, PS_NULL);
    auto dcBrush = brush(RGB(255, 255, 255));
    // With this flag BrushPixel takes the DC's dcBrushColor rather than the brush's own color.
    dcBrush->dcBrush = true;
    objects[DC_BRUSH] = dcBrush;
    auto dcPen = pen(0, PS_SOLID);
    dcPen->dcPen = true;
    objects[DC_PEN] = dcPen;
    // Each font is made through CreateFontIndirectW and taken back from the table by the handle it
    // returns.
    for (int which : {SYSTEM_FONT, DEFAULT_GUI_FONT}) {
      LOGFONTW lf;
      lf.lfHeight = which == SYSTEM_FONT ? 16 : -12;
      const char16_t* face = which == SYSTEM_FONT ? u"System" : u"Arial";
      std::copy_n(face, std::char_traits<char16_t>::length(face), lf.lfFaceName);
      HFONT h = CreateFontIndirectW(&lf);
      objects[which] = GdiTable::Instance().Find(h);
    }
    for (auto& o : objects)
      if (o) {
        // Stock is flagged before insertion, so Remove and Delete refuse these entries. Objects
        // that already have a handle (the fonts) are not inserted a second time.
        o->stock = true;
        if (!GdiTable::Instance().HandleOf(o.get())) GdiTable::Instance().Insert(o);
      }
    firstBitmap->stock = true;
    // Registered so that HandleOf gives a handle when SelectObject hands this bitmap back.
    GdiTable::Instance().Insert(firstBitmap);
  }
};

StockObjects& Stock() {
  // Built on the first call and never destroyed; building it registers every stock object in the
  // table.
  static auto* stock = new StockObjects();
  return *stock;
}

// A fresh state holds the black pen, the white brush and the system font.
void InitState(DcState& s) {
  auto& stock = Stock();
  s.pen = std::static_pointer_cast<PenObject>(stock.objects[BLACK_PEN]);
  s.brush = std::static_pointer_cast<BrushObject>(stock.objects[WHITE_BRUSH]);
  s.font = std::static_pointer_cast<FontObject>(stock.objects[SYSTEM_FONT]);
}

}  // namespace

void InitDcState(DcState& s) { InitState(s); }

// Only the low 24 bits of pen and destination combine, and the result is forced opaque; R2_NOP
// returns dst as it was, alpha included, and unknown codes copy the pen. For example, R2_XORPEN
// with pen 0xFFFFFF over 0xFF123456 gives 0xFFEDCBA9.
std::uint32_t ApplyRop2(int rop2, std::uint32_t pen, std::uint32_t dst) {
  const std::uint32_t p = pen & 0xFFFFFF, d = dst & 0xFFFFFF;
  std::uint32_t r;
  switch (rop2) {
    case R2_BLACK:
      r = 0;
      break;
    case R2_NOTMERGEPEN:
      r = ~(p | d);
      break;
    case R2_MASKNOTPEN:
      r = ~p & d;
      break;
    case R2_NOTCOPYPEN:
      r = ~p;
      break;
    case R2_MASKPENNOT:
      r = p & ~d;
      break;
    case R2_NOT:
      r = ~d;
      break;
    case R2_XORPEN:
      r = p ^ d;
      break;
    case R2_NOTMASKPEN:
      r = ~(p & d);
      break;
    case R2_MASKPEN:
      r = p & d;
      break;
    case R2_NOTXORPEN:
      r = ~(p ^ d);
      break;
    case R2_NOP:
      return dst;
    case R2_MERGENOTPEN:
      r = ~p | d;
      break;
    case R2_MERGEPENNOT:
      r = p | ~d;
      break;
    case R2_MERGEPEN:
      r = p | d;
      break;
    case R2_WHITE:
      r = 0xFFFFFF;
      break;
    default:
      r = p;
      break;
  }
  return 0xFF000000u | (r & 0xFFFFFF);
}

std::uint32_t ApplyRop3(DWORD rop, std::uint32_t pattern, std::uint32_t src, std::uint32_t dst) {
  // Bits 16 to 23 of the code are a truth table over pattern, source and destination.
  const unsigned index = (rop >> 16) & 0xFF;
  const std::uint32_t P = pattern, S = src, D = dst;
  std::uint32_t r = 0;
  // Bit (p<<2 | s<<1 | d) of the operation index is the result for that input.
  for (unsigned i = 0; i < 8; ++i) {
    if (!((index >> i) & 1)) continue;
    // Each set bit adds its minterm, bit by bit across the word. For 0xCC the bits are 2, 3, 6 and
    // 7, exactly those with the source bit set, so the result is S; 0xF0 likewise gives P.
    std::uint32_t m = ((i & 4) ? P : ~P) & ((i & 2) ? S : ~S) & ((i & 1) ? D : ~D);
    r |= m;
  }
  return 0xFF000000u | (r & 0xFFFFFF);
}

namespace {
// 8 x 8 hatch rows, bit 7 the leftmost pixel.
bool HatchBit(int hatch, int x, int y) {
  // The masks wrap negative coordinates too: x = -1 becomes 7.
  x &= 7;
  y &= 7;
  switch (hatch) {
    case HS_HORIZONTAL:
      return y == 4;
    case HS_VERTICAL:
      return x == 4;
    case HS_FDIAGONAL:
      return x == y;
    case HS_BDIAGONAL:
      return x == 7 - y;
    case HS_CROSS:
      return x == 4 || y == 4;
    case HS_DIAGCROSS:
      return x == y || x == 7 - y;
    default:
      return false;
  }
}
// C++ % can return a negative value, so the modulus is added back: Mod(-3, 8) is 5.
int Mod(int a, int m) { return ((a % m) + m) % m; }
}  // namespace

// Gives the brush's color at a DC pixel, measured from the brush origin; false means leave the
// pixel unpainted (Null brush, a hatch gap in transparent mode, an empty pattern).
bool BrushPixel(const DcObject& dc, const BrushObject& brush, int dcX, int dcY, std::uint32_t* out) {
  switch (brush.kind) {
    case BrushObject::Kind::Null:
      return false;
    case BrushObject::Kind::Solid:
      *out = PixelFromColor(brush.dcBrush ? dc.state.dcBrushColor : brush.color);
      return true;
    case BrushObject::Kind::Hatch:
      if (HatchBit(brush.hatch, dcX - dc.state.brushOrigin.x, dcY - dc.state.brushOrigin.y)) {
        *out = PixelFromColor(brush.color);
        return true;
      }
      // Gaps between hatch lines take the background color only in OPAQUE mode.
      if (dc.state.bkMode == OPAQUE) {
        *out = PixelFromColor(dc.state.bkColor);
        return true;
      }
      return false;
    case BrushObject::Kind::Pattern: {
      if (brush.patternWidth <= 0 || brush.patternHeight <= 0) return false;
      int px = Mod(dcX - dc.state.brushOrigin.x, brush.patternWidth);
      int py = Mod(dcY - dc.state.brushOrigin.y, brush.patternHeight);
      *out = brush.pattern[static_cast<size_t>(py) * brush.patternWidth + px] | 0xFF000000u;
      return true;
    }
  }
  return false;
}

}  // namespace platform

using namespace platform;

// The DC passed in is ignored.
HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_shared<DcObject>();
  InitState(dc->state);
  // A memory DC starts with a 1 x 1 bitmap selected, as the desktop's do.
  dc->state.bitmap = Stock().firstBitmap;
  return InsertDc(std::move(dc));
}

BOOL DeleteDC(HDC hdc) {
  auto dc = FindDc(hdc);
  // Only memory DCs can be deleted here; other DCs and unknown handles give FALSE.
  if (!dc || !dc->memory) return FALSE;
  return GdiTable::Instance().Remove(hdc) ? TRUE : FALSE;
}

// Returns the handle of the object it replaces, or null when that object has none, when the DC or
// object is unknown, or when a bitmap is offered to a DC that is not a memory DC. A region is
// handed to SelectClipRgn, and its int result is returned cast to a pointer.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  auto dc = FindDc(hdc);
  auto o = GdiTable::Instance().Find(object);
  if (!dc || !o) return nullptr;
  auto& table = GdiTable::Instance();
  auto& s = dc->state;
  switch (o->type) {
    case OBJ_PEN: {
      auto old = s.pen;
      s.pen = std::static_pointer_cast<PenObject>(o);
      return table.HandleOf(old.get());
    }
    case OBJ_BRUSH: {
      auto old = s.brush;
      s.brush = std::static_pointer_cast<BrushObject>(o);
      return table.HandleOf(old.get());
    }
    case OBJ_FONT: {
      auto old = s.font;
      s.font = std::static_pointer_cast<FontObject>(o);
      return table.HandleOf(old.get());
    }
    case OBJ_BITMAP: {
      if (!dc->memory) return nullptr;
      auto old = s.bitmap;
      s.bitmap = std::static_pointer_cast<BitmapObject>(o);
      // Selecting a bitmap also clears the clip.
      if (s.clip) {
        cairo_region_destroy(s.clip);
        s.clip = nullptr;
      }
      void* h = table.HandleOf(old.get());
      // A bitmap deleted while it was selected has no handle any more; hand
      // back one for it so the usual select-back pattern keeps working.
      return h ? h : reinterpret_cast<HGDIOBJ>(InsertBitmap(old));
    }
    case OBJ_REGION: {
      int r = SelectClipRgn(hdc, reinterpret_cast<HRGN>(object));
      return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(r));
    }
    default:
      return nullptr;
  }
}

// A stock object counts as deleted; DCs and unknown handles do not.
BOOL DeleteObject(HGDIOBJ object) { return GdiTable::Instance().Delete(object) >= 0 ? TRUE : FALSE; }

HGDIOBJ GetStockObject(int which) {
  if (which < 0 || which >= 20) return nullptr;
  auto& o = Stock().objects[which];
  // A slot never filled gives null.
  return o ? GdiTable::Instance().HandleOf(o.get()) : nullptr;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  auto dc = FindDc(hdc);
  if (!dc) return nullptr;
  auto& t = GdiTable::Instance();
  switch (type) {
    case OBJ_PEN:
      return t.HandleOf(dc->state.pen.get());
    case OBJ_BRUSH:
      return t.HandleOf(dc->state.brush.get());
    case OBJ_FONT:
      return t.HandleOf(dc->state.font.get());
    case OBJ_BITMAP:
      // Reports Target() rather than the state's selected bitmap.
      return dc->Target() ? t.HandleOf(dc->Target().get()) : nullptr;
    default:
      return nullptr;
  }
}

DWORD GetObjectType(HGDIOBJ object) {
  auto o = GdiTable::Instance().Find(object);
  return o ? o->type : 0;
}

int SaveDC(HDC hdc) {
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  // The state is copied with its own clip region; the return value is the 1-based depth of the
  // stack.
  dc->saved.push_back(dc->state);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  // Positive numbers count from the bottom, 1-based; negative ones count back from the top. With 3
  // saved, -1 restores saved[2] and leaves 2; 1 restores saved[0] and empties the stack; 0 fails.
  int index = saved < 0 ? n + saved : saved - 1;
  if (index < 0 || index >= n) return FALSE;
  dc->state = dc->saved[static_cast<size_t>(index)];
  dc->saved.resize(static_cast<size_t>(index));
  return TRUE;
}

// Each use makes a Set/Get pair; the setter returns the old value, and both return 0 for an
// unknown DC.
#define DC_FIELD_SETTER(Name, Type, field)              \
  Type Set##Name(HDC hdc, Type value) {                 \
    auto dc = FindDc(hdc);                              \
    if (!dc) return static_cast<Type>(0);               \
    Type old = dc->state.field;                         \
    dc->state.field = value;                            \
    return old;                                         \
  }                                                     \
  Type Get##Name(HDC hdc) {                             \
    auto dc = FindDc(hdc);                              \
    return dc ? dc->state.field : static_cast<Type>(0); \
  }
DC_FIELD_SETTER(TextColor, COLORREF, textColor)
DC_FIELD_SETTER(BkColor, COLORREF, bkColor)
DC_FIELD_SETTER(BkMode, int, bkMode)
DC_FIELD_SETTER(ROP2, int, rop2)
#undef DC_FIELD_SETTER

COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
  auto dc = FindDc(hdc);
  // Unlike the macro setters, an unknown DC gives CLR_INVALID here.
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->state.dcBrushColor, color);
}

COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
  auto dc = FindDc(hdc);
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->state.dcPenColor, color);
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous) {
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = dc->state.viewport;
  dc->state.viewport = POINT{x, y};
  return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, POINT* out) {
  auto dc = FindDc(hdc);
  if (!dc || !out) return FALSE;
  *out = dc->state.viewport;
  return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* previous) {
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = dc->state.viewport;
  dc->state.viewport.x += dx;
  dc->state.viewport.y += dy;
  return TRUE;
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* previous) {
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = dc->state.brushOrigin;
  dc->state.brushOrigin = POINT{x, y};
  return TRUE;
}

// Does nothing and always reports success.
BOOL GdiFlush() { return TRUE; }

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  // Both sides must be between 1 and 32767.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  return InsertBitmap(std::make_shared<BitmapObject>(width, height));
}

HBITMAP CreateDIBSection32(int width, int height, void** bits) {
  HBITMAP h = CreateCompatibleBitmap(nullptr, width, height);
  // *bits receives the surface's first row; rows are Bits().stride bytes apart.
  if (h && bits) *bits = FindBitmap(h)->Bits().data;
  return h;
}

HBITMAP CreateBitmapOwningPixels(int width, int height, std::vector<std::uint32_t>& pixels) {
  // When any of these checks fails, pixels is left as it was; past them it has been moved from,
  // even if the surface then fails.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767 ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) ||
      cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != width * 4)
    return nullptr;
  auto bitmap = std::make_shared<BitmapObject>(width, height, std::move(pixels));
  if (cairo_surface_status(bitmap->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  return InsertBitmap(std::move(bitmap));
}

// The planes argument is ignored. Without bits the bitmap is blank, and bits that are not 32 bits
// per pixel are refused.
HBITMAP CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits) {
  HBITMAP h = CreateCompatibleBitmap(nullptr, width, height);
  if (!h || !bits) return h;
  if (bitsPerPixel != 32) {
    DeleteObject(h);
    return nullptr;
  }
  BitmapBits b = FindBitmap(h)->Bits();
  auto* in = static_cast<const std::uint32_t*>(bits);
  // Copied row by row, since the surface stride and width * 4 need not agree.
  for (int y = 0; y < height; ++y) std::memcpy(b.Row(y), in + static_cast<size_t>(y) * width, width * 4u);
  // Marks the surface dirty after the direct writes, so cairo drops any state it cached about the
  // old contents.
  cairo_surface_mark_dirty(FindBitmap(h)->surface);
  return h;
}

BOOL GetBitmapBits(HBITMAP bitmap, BitmapBits* out) {
  auto b = FindBitmap(bitmap);
  if (!b || !out) return FALSE;
  *out = b->Bits();
  return TRUE;
}

SIZE GetBitmapSize(HBITMAP bitmap) {
  auto b = FindBitmap(bitmap);
  // An unknown handle gives a zero size.
  return b ? SIZE{b->width, b->height} : SIZE{};
}

// Writes a BITMAP or a LOGFONTW and returns its size; anything else, including a buffer too small,
// gives 0.
int GetObjectW(HGDIOBJ object, int size, void* out) {
  auto o = GdiTable::Instance().Find(object);
  if (!o) return 0;
  if (o->type == OBJ_BITMAP && size >= static_cast<int>(sizeof(BITMAP)) && out) {
    auto b = std::static_pointer_cast<BitmapObject>(o);
    BitmapBits bits = b->Bits();
    BITMAP bm;
    bm.bmWidth = b->width;
    bm.bmHeight = b->height;
    bm.bmWidthBytes = bits.stride;
    bm.bmBits = bits.data;
    std::memcpy(out, &bm, sizeof bm);
    return sizeof bm;
  }
  if (o->type == OBJ_FONT && size >= static_cast<int>(sizeof(LOGFONTW)) && out) {
    std::memcpy(out, &std::static_pointer_cast<FontObject>(o)->logFont, sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
  }
  return 0;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  auto dc = FindDc(hdc);
  if (!dc || !dc->Target()) return CLR_INVALID;
  POINT p = ToTarget(*dc, x, y);
  cairo_region_t* clip = EffectiveClip(*dc);
  // The effective clip also holds the bitmap's bounds, so a point inside it indexes within the
  // rows read below.
  bool inside = cairo_region_contains_point(clip, p.x, p.y);
  cairo_region_destroy(clip);
  if (!inside) return CLR_INVALID;
  return ColorFromPixel(dc->Target()->Bits().Row(p.y)[p.x]);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  auto dc = FindDc(hdc);
  if (!dc || !dc->Target()) return CLR_INVALID;
  POINT p = ToTarget(*dc, x, y);
  cairo_region_t* clip = EffectiveClip(*dc);
  bool inside = cairo_region_contains_point(clip, p.x, p.y);
  cairo_region_destroy(clip);
  if (!inside) return CLR_INVALID;
  auto t = dc->Target();
  // Written straight into memory, marked dirty, and recorded as drawn; the color returned is the
  // one asked for.
  t->Bits().Row(p.y)[p.x] = PixelFromColor(color);
  cairo_surface_mark_dirty(t->surface);
  NoteDrawn(*dc, cairo_rectangle_int_t{p.x, p.y, 1, 1});
  return color;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
  auto p = std::make_shared<PenObject>();
  p->style = style;
  // Widths below 1 become 1.
  p->width = std::max(width, 1);
  p->color = color;
  return reinterpret_cast<HPEN>(GdiTable::Instance().Insert(std::move(p)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<BrushObject>();
  b->color = color;
  return reinterpret_cast<HBRUSH>(GdiTable::Instance().Insert(std::move(b)));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto bm = FindBitmap(bitmap);
  if (!bm || bm->width == 0 || bm->height == 0) return nullptr;
  auto b = std::make_shared<BrushObject>();
  b->kind = BrushObject::Kind::Pattern;
  b->patternWidth = bm->width;
  b->patternHeight = bm->height;
  BitmapBits bits = bm->Bits();
  // The pixels are copied now, so later changes to the bitmap, or deleting it, leave the brush as
  // it was.
  b->pattern.resize(static_cast<size_t>(bm->width) * bm->height);
  for (int y = 0; y < bm->height; ++y)
    std::memcpy(&b->pattern[static_cast<size_t>(y) * bm->width], bits.Row(y), bm->width * 4u);
  return reinterpret_cast<HBRUSH>(GdiTable::Instance().Insert(std::move(b)));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  // Only the six hatch styles from HS_HORIZONTAL to HS_DIAGCROSS are accepted.
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  auto b = std::make_shared<BrushObject>();
  b->kind = BrushObject::Kind::Hatch;
  b->hatch = hatch;
  b->color = color;
  return reinterpret_cast<HBRUSH>(GdiTable::Instance().Insert(std::move(b)));
}

// Rectangles.
BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
// A null rectangle counts as empty.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL OffsetRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
BOOL InflateRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // An empty intersection also clears out to all zeros.
  if (IsRectEmpty(&r)) {
    *out = RECT{};
    return FALSE;
  }
  *out = r;
  return TRUE;
}
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // An empty input is ignored, so the union of two empties stays empty and reports FALSE.
  if (IsRectEmpty(a))
    *out = *b;
  else if (IsRectEmpty(b))
    *out = *a;
  else
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  return !IsRectEmpty(out);
}
BOOL PtInRect(const RECT* r, POINT p) {
  // Right and bottom are excluded: {0,0,10,10} holds (9, 9) but not (10, 5).
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL CopyRect(RECT* out, const RECT* in) {
  if (!out || !in) return FALSE;
  *out = *in;
  return TRUE;
}
