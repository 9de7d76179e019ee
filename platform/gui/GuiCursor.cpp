// Cursors: the system shapes by number, and pictures from .cur, .ico or any
// image file, with their hot spots.
#include <map>
#include <mutex>

#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"

using namespace platform;

namespace {

// Guards g_cursors, g_system and g_next; Add expects the caller to hold it.
std::mutex g_mutex;
std::map<std::uintptr_t, std::shared_ptr<CursorInfo>> g_cursors;
std::map<int, HCURSOR> g_system;
// Each new handle takes the next id and the counter moves on by 4, so an id is never handed out
// twice, even after DestroyCursor.
std::uintptr_t g_next = 0x70000;

// Must be called with g_mutex held.
HCURSOR Add(std::shared_ptr<CursorInfo> c) {
  std::uintptr_t id = g_next;
  g_next += 4;
  g_cursors.emplace(id, std::move(c));
  return reinterpret_cast<HCURSOR>(id);
}

// Copies UTF-16 units up to the terminator; a null path gives an empty string.
std::string PathOf(LPCWSTR path) {
  std::u16string p;
  for (; path && *path; ++path) p.push_back(*path);
  return utf16_to_utf8(p);
}

HCURSOR FromImage(const Image& img) {
  if (img.Empty()) return nullptr;
  // The largest entry of an icon file.
  int best = 0;
  for (int i = 1; i < img.FrameCount(); ++i)
    if (img.Frame(i).width > img.Frame(best).width) best = i;
  auto c = std::make_shared<CursorInfo>();
  c->width = img.Frame(best).width;
  c->height = img.Frame(best).height;
  c->pixels = img.Frame(best).pixels;
  c->hotspot = img.Frame(best).hotspot;
  std::lock_guard lock(g_mutex);
  return Add(std::move(c));
}

}  // namespace

namespace platform {
std::shared_ptr<const CursorInfo> FindCursor(HCURSOR cursor) {
  std::lock_guard lock(g_mutex);
  auto it = g_cursors.find(reinterpret_cast<std::uintptr_t>(cursor));
  return it == g_cursors.end() ? nullptr : it->second;
}

// Takes frame 0 only, and the hotspot given here rather than the frame's.
HCURSOR CursorFromImage(const Image& image, POINT hotspot) {
  if (image.Empty()) return nullptr;
  auto c = std::make_shared<CursorInfo>();
  c->width = image.Width();
  c->height = image.Height();
  c->pixels = image.Frame(0).pixels;
  c->hotspot = hotspot;
  std::lock_guard lock(g_mutex);
  return Add(std::move(c));
}
}  // namespace platform

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  auto id = reinterpret_cast<std::uintptr_t>(name);
  // Values of 0x10000 and above are read as a string and loaded as a file.
  if (id >= 0x10000) return LoadCursorFromFileW(name);
  const int n = static_cast<int>(id);
  // Only numbers from 32512 to 32650 are accepted; 100 or 40000 give null.
  if (n < 32512 || n > 32650) return nullptr;
  std::lock_guard lock(g_mutex);
  auto it = g_system.find(n);
  // Each system number gets one handle, so repeated loads return the same handle.
  if (it != g_system.end()) return it->second;
  auto c = std::make_shared<CursorInfo>();
  c->systemId = n;
  HCURSOR h = Add(std::move(c));
  g_system[n] = h;
  return h;
}

HCURSOR LoadCursorFromFileW(LPCWSTR path) {
  if (!path || !*path) return nullptr;
  Image img;
  if (img.Load(PathOf(path)) < 0) return nullptr;
  return FromImage(img);
}

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int, int, UINT flags) {
  // Only loads from a file; a name below 0x10000 gives null.
  if (!(flags & LR_LOADFROMFILE) || !name || reinterpret_cast<std::uintptr_t>(name) < 0x10000) return nullptr;
  Image img;
  if (img.Load(PathOf(name)) < 0) return nullptr;
  if (type == IMAGE_BITMAP) return img.ToBitmap();
  if (type == IMAGE_CURSOR) return FromImage(img);
  if (type == IMAGE_ICON) return IconFromImage(img);
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return nullptr;
  HCURSOR old;
  {
    std::lock_guard lock(s->mutex);
    old = s->currentCursor;
    // Setting the current cursor again returns at once, so the back end is not told.
    if (old == cursor) return old;
    s->currentCursor = cursor;
  }
  // The back end is called after the lock is released.
  s->Backend().CursorChanged(cursor);
  return old;
}

HCURSOR GetCursor() {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return nullptr;
  std::lock_guard lock(s->mutex);
  return s->currentCursor;
}

BOOL DestroyCursor(HCURSOR cursor) {
  std::lock_guard lock(g_mutex);
  auto it = g_cursors.find(reinterpret_cast<std::uintptr_t>(cursor));
  // An unknown handle gives FALSE; a system cursor is kept, yet gives TRUE.
  if (it == g_cursors.end() || it->second->systemId) return it != g_cursors.end();
  g_cursors.erase(it);
  return TRUE;
}

int platform::Image::FromIcon(HICON icon) {
  int w = 0, h = 0;
  std::vector<std::uint32_t> pixels;
  POINT hotspot;
  // Fails on any handle IconPixels rejects, or one whose width is zero or less.
  if (!IconPixels(icon, &w, &h, &pixels, &hotspot) || w <= 0) return Fail("not an icon with a picture");
  Create(w, h);
  Frame(0).pixels = std::move(pixels);
  Frame(0).hotspot = hotspot;
  return 0;
}
