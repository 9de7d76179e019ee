// The screen DC (GetDC(NULL)): a picture of the screen as our windows make
// it up, and on release every pixel drawn on it goes back into the backing
// store of the window of ours that shows that pixel. Other programs' windows
// are not ours to draw on; their area reads as black.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"

namespace platform {

namespace {
std::mutex g_mutex;
std::map<std::uintptr_t, std::vector<std::uint32_t>> g_before;  // pixels at GetDC, by DC handle
}  // namespace

HDC MakeScreenDc() {
  GuiSystem* s = GuiSystem::IfRunning();
  Image screen;
  if (!s || !SnapshotScreen(&screen)) return nullptr;
  auto bitmap = std::make_shared<BitmapObject>(screen.Width(), screen.Height());
  BitmapBits bits = bitmap->Bits();
  std::vector<std::uint32_t> before(static_cast<std::size_t>(screen.Width()) * screen.Height());
  for (int y = 0; y < screen.Height(); ++y)
    for (int x = 0; x < screen.Width(); ++x) {
      const std::uint32_t p = screen.Row(y)[x] | 0xFF000000u;
      bits.Row(y)[x] = p;
      before[static_cast<std::size_t>(y) * screen.Width() + x] = p;
    }
  cairo_surface_mark_dirty(bitmap->surface);
  auto dc = std::make_shared<DcObject>();
  dc->memory = false;
  dc->surface = bitmap;
  InitDcState(dc->state);
  HDC hdc = InsertDc(std::move(dc));
  std::lock_guard lock(g_mutex);
  g_before[reinterpret_cast<std::uintptr_t>(hdc)] = std::move(before);
  return hdc;
}

bool IsScreenDc(HDC hdc) {
  std::lock_guard lock(g_mutex);
  return g_before.count(reinterpret_cast<std::uintptr_t>(hdc)) != 0;
}

int ReleaseScreenDc(HDC hdc) {
  std::vector<std::uint32_t> before;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_before.find(reinterpret_cast<std::uintptr_t>(hdc));
    if (it == g_before.end()) return 0;
    before = std::move(it->second);
    g_before.erase(it);
  }
  auto dc = FindDc(hdc);
  GuiSystem* s = GuiSystem::IfRunning();
  if (dc && s && dc->surface) {
    cairo_surface_flush(dc->surface->surface);
    BitmapBits bits = dc->surface->Bits();
    // Top-level windows from the top down: a pixel belongs to the first that shows it.
    std::vector<HWND> order = s->ZOrder();
    std::map<HWND, RECT> dirty;
    for (int y = 0; y < bits.height; ++y)
      for (int x = 0; x < bits.width; ++x) {
        const std::uint32_t now = bits.Row(y)[x];
        if (now == before[static_cast<std::size_t>(y) * bits.width + x]) continue;
        for (HWND top : order) {
          GuiWindow* w = GuiSystem::Ext(top);
          if (!w || !w->backing || !s->IsShownOnScreen(top)) continue;
          const RECT& r = w->rect;
          if (x < r.left || y < r.top || x >= r.right || y >= r.bottom) continue;
          if (w->shape && !cairo_region_contains_point(w->shape, x - r.left, y - r.top)) continue;
          BitmapBits wb = w->backing->Bits();
          const int bx = x - r.left, by = y - r.top;
          if (bx < wb.width && by < wb.height) {
            wb.Row(by)[bx] = now;
            RECT& d = dirty.try_emplace(top, RECT{bx, by, bx + 1, by + 1}).first->second;
            d.left = std::min<LONG>(d.left, bx);
            d.top = std::min<LONG>(d.top, by);
            d.right = std::max<LONG>(d.right, bx + 1);
            d.bottom = std::max<LONG>(d.bottom, by + 1);
          }
          break;
        }
      }
    for (auto& [top, r] : dirty) {
      GuiWindow* w = GuiSystem::Ext(top);
      if (!w) continue;
      cairo_surface_mark_dirty(w->backing->surface);
      s->PresentWindow(top, &r);
    }
  }
  GdiTable::Instance().Remove(hdc);
  return 1;
}

}  // namespace platform
