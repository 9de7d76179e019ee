// Icons and image lists: pictures with transparency kept as straight ARGB
// and drawn by alpha blending. Icon handles have their own table, so an icon
// is never taken for a cursor or a drawing object.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/gfx/GdiObjects.h"
#include "platform/gfx/Image.h"

using namespace platform;

namespace {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // straight 0xAARRGGBB, rows top-down
  POINT hotspot;
  bool icon = true;
};

std::mutex g_mutex;
std::map<std::uintptr_t, std::shared_ptr<const Picture>> g_icons;
// Handles start at this value and grow by 4 under g_mutex, so a destroyed icon's handle is not
// handed out again by this counter.
std::uintptr_t g_next = 0xA0000;

// Stores the picture under a fresh handle; the map owns it through shared_ptr until DestroyIcon
// erases the entry.
HICON AddIcon(std::shared_ptr<const Picture> p) {
  std::lock_guard lock(g_mutex);
  std::uintptr_t id = g_next;
  g_next += 4;
  g_icons.emplace(id, std::move(p));
  return reinterpret_cast<HICON>(id);
}

// Returns a shared_ptr copy, so the picture stays alive for the caller even if another thread
// destroys the handle meanwhile.
std::shared_ptr<const Picture> FindIcon(HICON icon) {
  std::lock_guard lock(g_mutex);
  auto it = g_icons.find(reinterpret_cast<std::uintptr_t>(icon));
  return it == g_icons.end() ? nullptr : it->second;
}

// Divides each colour by alpha with rounding, clamped to 255: alpha 128 and red 64 give
// (64*255+64)/128 = 128. Alpha 0 yields fully zero; alpha 255 is returned unchanged.
std::uint32_t Unpremultiply(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  if (a == 0) return 0;
  if (a == 255) return p;
  auto ch = [&](int sh) { return std::min<std::uint32_t>(255, (((p >> sh) & 0xFF) * 255 + a / 2) / a) << sh; };
  return (a << 24) | ch(16) | ch(8) | ch(0);
}

// Rounded inverse of Unpremultiply: alpha 128 and red 255 give (255*128+127)/255 = 128. Alpha 0
// makes every channel 0, so a transparent pixel becomes 0.
std::uint32_t Premultiply(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  if (a == 255) return p;
  auto ch = [&](int sh) { return ((((p >> sh) & 0xFF) * a + 127) / 255) << sh; };
  return (a << 24) | ch(16) | ch(8) | ch(0);
}

// Straight pixels of a rectangle of a bitmap; false when out of its bounds.
bool ReadBitmap(HBITMAP bmp, int x, int y, int w, int h, std::vector<std::uint32_t>* out) {
  // Rejects empty sizes and any rectangle reaching past the bitmap's width or height before
  // touching pixels.
  BitmapBits bits;
  if (!GetBitmapBits(bmp, &bits) || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > bits.width || y + h > bits.height)
    return false;
  // Flushes pending cairo drawing so the raw rows read below hold its latest content.
  if (auto b = FindBitmap(bmp)) cairo_surface_flush(b->surface);
  out->resize(static_cast<std::size_t>(w) * h);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
      (*out)[static_cast<std::size_t>(row) * w + col] = Unpremultiply(bits.Row(y + row)[x + col]);
  return true;
}

// All-zero alpha is how a bitmap without an alpha channel looks, so callers use this to decide
// whether to trust alpha or a mask.
bool AnyAlpha(const std::vector<std::uint32_t>& px) {
  return std::any_of(px.begin(), px.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
}

// Pixels where the mask is not black become transparent.
void ApplyMask(std::vector<std::uint32_t>& px, const std::vector<std::uint32_t>& mask) {
  // A non-black mask pixel clears the pixel to 0; a black one forces the colour opaque. Only the
  // overlap of both vectors is touched.
  for (std::size_t i = 0; i < px.size() && i < mask.size(); ++i)
    px[i] = (mask[i] & 0xFFFFFF) ? 0 : (px[i] | 0xFF000000u);
}

// Rounded a*b/255, e.g. 200*128 gives (25600+127)/255 = 100.
inline std::uint32_t Mul255(std::uint32_t a, std::uint32_t b) { return (a * b + 127) / 255; }

// Straight pixels blended over the DC at their own size, straight into its
// target: the sums AlphaBlend makes with per-pixel alpha, without the bitmap,
// DC and handles a blit needs. Image lists draw their small pictures this way
// many times a paint.
BOOL BlendInPlace(HDC hdc, int x, int y, const std::vector<std::uint32_t>& px, int w, int h) {
  auto dc = FindDc(hdc);
  if (!dc || !dc->Target()) return FALSE;
  auto target = dc->Target();
  const BitmapBits bits = target->Bits();
  // The DC position is mapped to target coordinates; clipping and row indexing below all use
  // those.
  const POINT o = ToTarget(*dc, x, y);
  cairo_region_t* area = EffectiveClip(*dc);
  const cairo_rectangle_int_t box{o.x, o.y, w, h};
  // Only the part of the picture box inside the DC's clip is touched; NoteDrawn receives both the
  // box and that clipped area.
  cairo_region_intersect_rectangle(area, &box);
  NoteDrawn(*dc, box, area);
  const int n = cairo_region_num_rectangles(area);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t rc;
    cairo_region_get_rectangle(area, i, &rc);
    for (int ty = rc.y; ty < rc.y + rc.height; ++ty) {
      std::uint32_t* row = bits.Row(ty);
      // Offset back by o.x so that from[tx] is source column tx - o.x of source row ty - o.y.
      const std::uint32_t* from = px.data() + static_cast<std::size_t>(ty - o.y) * w - o.x;
      for (int tx = rc.x; tx < rc.x + rc.width; ++tx) {
        const std::uint32_t sp = Premultiply(from[tx]);
        const std::uint32_t sa = sp >> 24;
        if (sa == 0 && sp == 0) continue;  // d + 0 * 255 / 255 leaves d
        // An opaque source replaces the target pixel outright, skipping the per-channel sums.
        if (sa == 255) {
          row[tx] = sp;
          continue;
        }
        std::uint32_t out = 0;
        // Source-over on premultiplied values for all four bytes, alpha included: source red 64
        // with alpha 128 over target red 200 gives 64 + Mul255(200,127) = 164.
        for (int shift = 0; shift < 32; shift += 8) {
          const std::uint32_t v = ((sp >> shift) & 0xFF) + Mul255((row[tx] >> shift) & 0xFF, 255 - sa);
          out |= std::min<std::uint32_t>(v, 255) << shift;
        }
        row[tx] = out;
      }
    }
  }
  // The region from EffectiveClip is freed here; the surface is marked dirty only when some
  // rectangle was covered.
  cairo_region_destroy(area);
  if (n > 0) cairo_surface_mark_dirty(target->surface);
  return TRUE;
}

// Blends straight pixels over the DC, stretched to the destination size.
BOOL DrawPixels(HDC hdc, int x, int y, int dw, int dh, const std::vector<std::uint32_t>& px, int w, int h) {
  // Same size blends directly; otherwise the pixels go into a temporary premultiplied 32-bit DIB
  // that AlphaBlend scales to dw by dh.
  if (dw == w && dh == h) return BlendInPlace(hdc, x, y, px, w, h);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection32(w, h, &bits);
  if (!bmp) return FALSE;
  BitmapBits b;
  GetBitmapBits(bmp, &b);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) b.Row(row)[col] = Premultiply(px[static_cast<std::size_t>(row) * w + col]);
  // Raw writes bypass cairo, so the surface must be marked dirty before it is used as a blit
  // source.
  if (auto bo = FindBitmap(bmp)) cairo_surface_mark_dirty(bo->surface);
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, bmp);
  BLENDFUNCTION bf;
  bf.AlphaFormat = AC_SRC_ALPHA;
  BOOL ok = AlphaBlend(hdc, x, y, dw, dh, mem, 0, 0, w, h, bf);
  // The bitmap is deselected before the DC and bitmap are deleted.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  return ok;
}

// With maskOnly each pixel becomes opaque black where alpha is nonzero and opaque white where it
// is 0, the same mask DI_MASK draws; otherwise premultiplied colour.
HBITMAP MakeBitmap(int w, int h, const std::vector<std::uint32_t>& px, bool maskOnly) {
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection32(w, h, &bits);
  if (!bmp) return nullptr;
  BitmapBits b;
  GetBitmapBits(bmp, &b);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      std::uint32_t p = px[static_cast<std::size_t>(row) * w + col];
      b.Row(row)[col] = maskOnly ? ((p >> 24) ? 0xFF000000u : 0xFFFFFFFFu) : Premultiply(p);
    }
  if (auto bo = FindBitmap(bmp)) cairo_surface_mark_dirty(bo->surface);
  return bmp;
}

}  // namespace

// Each entry of images holds width*height straight top-down pixels; a list handle is the address
// of this struct.
struct IMAGELIST {
  int width = 0;
  int height = 0;
  UINT flags = 0;
  std::vector<std::vector<std::uint32_t>> images;
};

namespace {
// A list handle is accepted by the functions below only while it is in this set.
std::set<HIMAGELIST> g_lists;  // guarded by g_mutex

// Returns the list when registered, else null, so unknown or destroyed handles make callers fail.
HIMAGELIST Checked(HIMAGELIST list) {
  std::lock_guard lock(g_mutex);
  return g_lists.count(list) ? list : nullptr;
}
}  // namespace

HICON CreateIconIndirect(const ICONINFO* info) {
  // A mask bitmap is required even when a colour bitmap is given.
  if (!info || !info->hbmMask) return nullptr;
  SIZE maskSize = GetBitmapSize(info->hbmMask);
  auto p = std::make_shared<Picture>();
  p->icon = info->fIcon != FALSE;
  std::vector<std::uint32_t> mask;
  if (info->hbmColor) {
    SIZE s = GetBitmapSize(info->hbmColor);
    p->width = s.cx;
    p->height = s.cy;
    if (!ReadBitmap(info->hbmColor, 0, 0, s.cx, s.cy, &p->pixels)) return nullptr;
    // A colour picture with alpha carries its own transparency; otherwise the mask decides.
    if (!AnyAlpha(p->pixels) || (p->pixels.size() && std::all_of(p->pixels.begin(), p->pixels.end(),
                                                                 [](std::uint32_t v) { return (v >> 24) == 255; }))) {
      if (!ReadBitmap(info->hbmMask, 0, 0, std::min(s.cx, maskSize.cx), std::min(s.cy, maskSize.cy), &mask))
        return nullptr;
      // The mask must be exactly as wide as the colour bitmap and at least as tall.
      if (maskSize.cx != s.cx || maskSize.cy < s.cy) return nullptr;
      ApplyMask(p->pixels, mask);
    }
  } else {
    // A mask-only picture: the upper half selects, the lower half is the image.
    if (maskSize.cy < 2 || maskSize.cy % 2) return nullptr;
    p->width = maskSize.cx;
    p->height = maskSize.cy / 2;
    std::vector<std::uint32_t> image;
    if (!ReadBitmap(info->hbmMask, 0, 0, p->width, p->height, &mask) ||
        !ReadBitmap(info->hbmMask, 0, p->height, p->width, p->height, &image))
      return nullptr;
    p->pixels = image;
    ApplyMask(p->pixels, mask);
  }
  // Icons get the centre as hotspot, (16,16) for 32x32; cursors keep the given one.
  p->hotspot = p->icon ? POINT{p->width / 2, p->height / 2}
                       : POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
  return AddIcon(std::move(p));
}

// Each call makes two new bitmaps from the stored pixels; the mask is derived from alpha.
BOOL GetIconInfo(HICON icon, ICONINFO* out) {
  auto p = FindIcon(icon);
  if (!p || !out) return FALSE;
  out->fIcon = p->icon;
  out->xHotspot = static_cast<DWORD>(p->hotspot.x);
  out->yHotspot = static_cast<DWORD>(p->hotspot.y);
  out->hbmColor = MakeBitmap(p->width, p->height, p->pixels, false);
  out->hbmMask = MakeBitmap(p->width, p->height, p->pixels, true);
  return out->hbmColor && out->hbmMask;
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard lock(g_mutex);
  // Only the map entry goes; copies made by CopyIcon share the picture and keep it alive.
  return g_icons.erase(reinterpret_cast<std::uintptr_t>(icon)) ? TRUE : FALSE;
}

// The new handle shares the same immutable picture rather than copying its pixels.
HICON CopyIcon(HICON icon) {
  auto p = FindIcon(icon);
  return p ? AddIcon(p) : nullptr;
}

// The step argument is ignored; the brush fills the whole destination before the icon is blended
// on it.
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH flickerFree, UINT flags) {
  auto p = FindIcon(icon);
  if (!p || !FindDc(hdc) || p->width <= 0) return FALSE;
  // A zero size means 32 with DI_DEFAULTSIZE, else the icon's own size.
  if (width == 0) width = (flags & DI_DEFAULTSIZE) ? kDefaultIconSize : p->width;
  if (height == 0) height = (flags & DI_DEFAULTSIZE) ? kDefaultIconSize : p->height;
  if (flickerFree) {
    RECT r{x, y, x + width, y + height};
    FillRect(hdc, &r, flickerFree);
  }
  // Both DI_MASK and DI_IMAGE, or neither, draw the icon normally with its alpha.
  if ((flags & DI_NORMAL) == DI_NORMAL || !(flags & DI_NORMAL))
    return DrawPixels(hdc, x, y, width, height, p->pixels, p->width, p->height);
  // One half alone: the mask (black where the icon is, white around it) or the opaque image.
  std::vector<std::uint32_t> px(p->pixels.size());
  for (std::size_t i = 0; i < px.size(); ++i) {
    const std::uint32_t v = p->pixels[i];
    // With DI_MASK set alone, the picture is drawn as its black-on-white mask; with DI_IMAGE
    // alone, every pixel's alpha is forced to 255.
    px[i] = (flags & DI_MASK) ? ((v >> 24) ? 0xFF000000u : 0xFFFFFFFFu) : (v | 0xFF000000u);
  }
  return DrawPixels(hdc, x, y, width, height, px, p->width, p->height);
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  // DI_DEFAULTSIZE makes every DrawIcon draw at 32x32, whatever the icon's size.
  return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

// The initial and grow counts are ignored; sides must be 1 to 4096.
HIMAGELIST ImageList_Create(int width, int height, UINT flags, int, int) {
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return nullptr;
  auto* list = new IMAGELIST;
  list->width = width;
  list->height = height;
  list->flags = flags;
  std::lock_guard lock(g_mutex);
  g_lists.insert(list);
  return list;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  std::lock_guard lock(g_mutex);
  // The list is deleted only if it was registered, all under the lock.
  if (!g_lists.erase(list)) return FALSE;
  delete list;
  return TRUE;
}

namespace {
// The strip gives width / list width pictures, leftovers dropped: 100 wide with 16-wide pictures
// yields 6, columns 96–99 unused.
template <class MaskFn>
int AddStrip(HIMAGELIST list, HBITMAP image, MaskFn&& mask) {
  if (!Checked(list)) return -1;
  SIZE s = GetBitmapSize(image);
  const int count = s.cx / list->width;
  if (count <= 0 || s.cy < list->height) return -1;
  const int first = static_cast<int>(list->images.size());
  for (int i = 0; i < count; ++i) {
    std::vector<std::uint32_t> px;
    if (!ReadBitmap(image, i * list->width, 0, list->width, list->height, &px)) return -1;
    if (!mask(i, px)) return -1;
    list->images.push_back(std::move(px));
  }
  return first;
}
}  // namespace

// With ILC_MASK and a mask bitmap the mask decides; otherwise the strip's alpha is kept only for
// ILC_COLOR32 lists and when some pixel has alpha, else forced opaque.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  return AddStrip(list, image, [&](int i, std::vector<std::uint32_t>& px) {
    if ((list->flags & ILC_MASK) && mask) {
      std::vector<std::uint32_t> m;
      if (!ReadBitmap(mask, i * list->width, 0, list->width, list->height, &m)) return false;
      ApplyMask(px, m);
    } else if (!AnyAlpha(px) || !(list->flags & ILC_COLOR32)) {
      for (auto& p : px) p |= 0xFF000000u;
    }
    return true;
  });
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
  // COLORREF holds 0x00BBGGRR; this swaps it to the pixels' 0xRRGGBB, so RGB(255,0,0), stored as
  // 0x0000FF, becomes key 0xFF0000.
  const std::uint32_t key = ((mask & 0xFF) << 16) | (mask & 0xFF00) | ((mask >> 16) & 0xFF);
  return AddStrip(list, image, [&](int, std::vector<std::uint32_t>& px) {
    // Without ILC_MASK no pixel turns transparent; all are forced opaque.
    for (auto& p : px) p = ((list->flags & ILC_MASK) && (p & 0xFFFFFF) == key) ? 0 : (p | 0xFF000000u);
    return true;
  });
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
  auto p = FindIcon(icon);
  if (!Checked(list) || !p) return -1;
  // Scaled to the list's size by nearest pixel when the icon differs.
  std::vector<std::uint32_t> px(static_cast<std::size_t>(list->width) * list->height);
  // Nearest-pixel scaling: a 32-wide icon in a 16-wide list takes source column x*32/16, so x=5
  // reads column 10.
  for (int y = 0; y < list->height; ++y)
    for (int x = 0; x < list->width; ++x)
      px[static_cast<std::size_t>(y) * list->width + x] =
          p->pixels[static_cast<std::size_t>(y * p->height / list->height) * p->width + x * p->width / list->width];
  list->images.push_back(std::move(px));
  return static_cast<int>(list->images.size()) - 1;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
  if (!Checked(list)) return FALSE;
  if (index == -1) {
    list->images.clear();
    return TRUE;
  }
  if (index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
  // Later images shift down by one, changing their indices.
  list->images.erase(list->images.begin() + index);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) { return Checked(list) ? static_cast<int>(list->images.size()) : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height) {
  if (!Checked(list) || !width || !height) return FALSE;
  *width = list->width;
  *height = list->height;
  return TRUE;
}

// The style is ignored; the picture always blends at the list's size.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT) {
  if (!Checked(list) || index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
  return DrawPixels(hdc, x, y, list->width, list->height, list->images[static_cast<std::size_t>(index)], list->width,
                    list->height);
}

// The icon copies the picture's pixels, so later list changes do not alter it; its hotspot is the
// centre.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
  if (!Checked(list) || index < 0 || index >= static_cast<int>(list->images.size())) return nullptr;
  auto p = std::make_shared<Picture>();
  p->width = list->width;
  p->height = list->height;
  p->pixels = list->images[static_cast<std::size_t>(index)];
  p->hotspot = POINT{p->width / 2, p->height / 2};
  return AddIcon(std::move(p));
}

namespace platform {

HICON IconFromImage(const Image& img) {
  if (img.Empty()) return nullptr;
  int best = 0;
  // Picks the widest frame; among equal widths the earliest wins.
  for (int i = 1; i < img.FrameCount(); ++i)
    if (img.Frame(i).width > img.Frame(best).width) best = i;
  auto p = std::make_shared<Picture>();
  p->width = img.Frame(best).width;
  p->height = img.Frame(best).height;
  p->pixels = img.Frame(best).pixels;
  p->hotspot = img.Frame(best).hotspot;
  return AddIcon(std::move(p));
}

// Each output pointer may be null and is then skipped.
bool IconPixels(HICON icon, int* width, int* height, std::vector<std::uint32_t>* pixels, POINT* hotspot) {
  auto p = FindIcon(icon);
  if (!p) return false;
  if (width) *width = p->width;
  if (height) *height = p->height;
  if (pixels) *pixels = p->pixels;
  if (hotspot) *hotspot = p->hotspot;
  return true;
}

}  // namespace platform
