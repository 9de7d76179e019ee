// The headless back end: a screen in memory. Windows draw into their backing
// stores as on any back end; the screen is composed only when a snapshot asks.
#include <algorithm>

#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"

namespace platform {
namespace {

class HeadlessDisplay final : public DisplayBackend {
 public:
  HeadlessDisplay(int w, int h) : size_{w, h} {}
  DisplayKind Kind() const override { return DisplayKind::Headless; }
  SIZE ScreenSize() override { return size_; }

 private:
  SIZE size_;
};

// What the user sees of a top-level window at a screen pixel: its stored
// colour (alpha is not shown), or nothing where its shape or colour key
// leaves it out.
bool ScreenPixel(HWND top, GuiWindow* w, const BitmapBits& bits, int x, int y, std::uint32_t* out) {
  const RECT& r = w->rect;
  const int wx = x - r.left, wy = y - r.top;
  if (w->shape && !cairo_region_contains_point(w->shape, wx, wy)) return false;
  if (wx >= bits.width || wy >= bits.height) return false;
  std::uint32_t p = bits.Row(wy)[wx] | 0xFF000000u;
  if (w->colorKey != CLR_INVALID && (p & 0xFFFFFF) == (PixelFromColor(w->colorKey) & 0xFFFFFF)) return false;
  (void)top;
  *out = p;
  return true;
}

}  // namespace

std::unique_ptr<DisplayBackend> MakeHeadlessBackend(int width, int height) {
  return std::make_unique<HeadlessDisplay>(width, height);
}

bool SnapshotWindow(HWND hwnd, Image* out) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || !out || !GuiSystem::Ext(hwnd)) return false;
  HWND top = GetAncestor(hwnd, GA_ROOT);
  GuiWindow* tw = GuiSystem::Ext(top);
  if (!tw || !tw->backing) return false;
  RECT sr = s->ScreenRect(hwnd), tr = s->ScreenRect(top);
  const int ox = sr.left - tr.left, oy = sr.top - tr.top;
  out->Create(sr.right - sr.left, sr.bottom - sr.top);
  BitmapBits bits = tw->backing->Bits();
  for (int y = 0; y < out->Height(); ++y)
    for (int x = 0; x < out->Width(); ++x) {
      const int bx = x + ox, by = y + oy;
      std::uint32_t p = 0xFF000000u;
      if (bx >= 0 && by >= 0 && bx < bits.width && by < bits.height) p = bits.Row(by)[bx] | 0xFF000000u;
      out->Row(y)[x] = p;
    }
  return true;
}

bool SnapshotScreen(Image* out) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || !out) return false;
  SIZE size = s->Backend().ScreenSize();
  out->Create(size.cx, size.cy);
  return ComposeScreenArea(RECT{0, 0, size.cx, size.cy}, out->Frame(0).pixels.data(), size.cx);
}

bool ComposeScreenArea(const RECT& area, std::uint32_t* pixels, int stride) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s || !pixels) return false;
  const int aw = area.right - area.left, ah = area.bottom - area.top;
  if (aw <= 0 || ah <= 0) return false;
  for (int y = 0; y < ah; ++y) std::fill_n(pixels + static_cast<std::size_t>(y) * stride, aw, 0xFF000000u);
  SIZE size = s->Backend().ScreenSize();
  // Only the area's pixels are read: a recorder asks for them many times a
  // second.
  const RECT clip{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min<LONG>(area.right, size.cx),
                  std::min<LONG>(area.bottom, size.cy)};
  auto at = [&](int x, int y) -> std::uint32_t& {
    return pixels[static_cast<std::size_t>(y - area.top) * stride + (x - area.left)];
  };
  std::vector<HWND> order = s->ZOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    HWND top = *it;
    GuiWindow* w = GuiSystem::Ext(top);
    if (!w || !w->backing || !s->IsShownOnScreen(top)) continue;
    const RECT& r = w->rect;
    const LONG left = std::max(r.left, clip.left), right = std::min(r.right, clip.right);
    const LONG topRow = std::max(r.top, clip.top), bottom = std::min(r.bottom, clip.bottom);
    if (left >= right || topRow >= bottom) continue;
    // Read once per window: every read flushes the surface.
    const BitmapBits bits = w->backing->Bits();
    const bool plain = !w->shape && w->colorKey == CLR_INVALID && w->alpha == 255;
    for (int y = topRow; y < bottom; ++y) {
      if (plain) {
        // the opaque rectangle's row as it is
        if (y - r.top >= bits.height) continue;
        const int x1 = std::min<LONG>(right, r.left + bits.width);
        const std::uint32_t* src = bits.Row(y - r.top) + (left - r.left);
        std::uint32_t* dst = &at(left, y);
        for (int x = left; x < x1; ++x) *dst++ = *src++ | 0xFF000000u;
        continue;
      }
      for (int x = left; x < right; ++x) {
        std::uint32_t p;
        if (!ScreenPixel(top, w, bits, x, y, &p)) continue;
        std::uint32_t& d = at(x, y);
        if (w->alpha == 255) {
          d = p;
          continue;
        }
        std::uint32_t a = w->alpha, blended = 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) {
          std::uint32_t v = (((p >> sh) & 0xFF) * a + ((d >> sh) & 0xFF) * (255 - a) + 127) / 255;
          blended |= v << sh;
        }
        d = blended;
      }
    }
  }
  return true;
}

bool SaveSnapshotPng(HWND hwnd, const std::string& path) {
  Image img;
  if (!(hwnd ? SnapshotWindow(hwnd, &img) : SnapshotScreen(&img))) return false;
  return img.Save(path, ImageFormat::Png) == 0;
}

}  // namespace platform
