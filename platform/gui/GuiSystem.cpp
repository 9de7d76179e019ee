#include "platform/gui/GuiSystem.h"
#include "platform/gui/ScrollBar.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/gfx/GdiObjects.h"
#include "platform/gfx/TextAhead.h"
#include "platform/msg/MessageClock.h"

namespace platform {
namespace {

std::mutex g_installMutex;
std::unique_ptr<GuiSystem> g_system;
std::atomic<GuiSystem*> g_current{nullptr};
int g_headlessWidth = 1280, g_headlessHeight = 800;
// Class names match without regard to ASCII case.
std::u16string FoldedClassName(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

std::mutex g_popupClassMutex;
std::set<std::u16string> g_topmostPopupClasses;  // as ClassNameOf gives them

bool IsTopmostPopupClass(const std::u16string& name) {
  std::lock_guard lock(g_popupClassMutex);
  return g_topmostPopupClasses.count(name) > 0;
}

cairo_region_t* RectRegion(int l, int t, int r, int b) {
  cairo_rectangle_int_t rc{l, t, std::max(r - l, 0), std::max(b - t, 0)};
  return cairo_region_create_rectangle(&rc);
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

bool IsChildStyle(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) && GetAncestor(hwnd, GA_PARENT); }

}  // namespace

GuiWindow::~GuiWindow() {
  if (invalid) cairo_region_destroy(invalid);
  if (shape) cairo_region_destroy(shape);
}

GuiSystem::GuiSystem(std::unique_ptr<DisplayBackend> backend) : backend_(std::move(backend)) {}
GuiSystem::~GuiSystem() {
  for (auto& p : pending_)
    if (p.region) cairo_region_destroy(p.region);
}

GuiSystem* GuiSystem::IfRunning() { return g_current.load(); }

GuiSystem* GuiSystem::Get() {
  if (auto* s = g_current.load()) return s;
  InitWindowSystem(DisplayKind::Automatic);
  return g_current.load();
}

void GuiSystem::Install(std::unique_ptr<GuiSystem> system) {
  std::lock_guard lock(g_installMutex);
  g_system = std::move(system);
  g_current = g_system.get();
  WindowTable::Instance().SetWindowSystem(g_system.get());
}

void GuiSystem::Uninstall() {
  std::lock_guard lock(g_installMutex);
  WindowTable::Instance().SetWindowSystem(nullptr);
  if (auto q = MessageQueue::Current(); q->Source() == g_system.get()) q->SetSource(nullptr);
  g_current = nullptr;
  g_system.reset();
}

GuiWindow* GuiSystem::Ext(HWND hwnd) {
  auto rec = WindowTable::Instance().Find(hwnd);
  if (!rec) return nullptr;
  return dynamic_cast<GuiWindow*>(rec->extension.get());
}

RECT GuiSystem::ScreenRect(HWND hwnd) {
  GuiWindow* w = Ext(hwnd);
  if (!w) return RECT{};
  RECT r = w->rect;
  if (IsChildStyle(hwnd)) {
    RECT p = ClientScreenRect(GetAncestor(hwnd, GA_PARENT));
    OffsetRect(&r, p.left, p.top);
  }
  return r;
}

RECT GuiSystem::ClientScreenRect(HWND hwnd) {
  GuiWindow* w = Ext(hwnd);
  if (!w) return RECT{};
  RECT r = w->client, s = ScreenRect(hwnd);
  OffsetRect(&r, s.left, s.top);
  return r;
}

void GuiSystem::RecalcClient(HWND hwnd, WINDOWPOS* pos, const RECT& oldRect) {
  GuiWindow* w = Ext(hwnd);
  if (!w) return;
  NCCALCSIZE_PARAMS p;
  p.rgrc[0] = w->rect;
  p.rgrc[1] = oldRect;
  p.rgrc[2] = w->client;
  OffsetRect(&p.rgrc[2], oldRect.left, oldRect.top);
  // Handlers read the new position from the record, so there always is one.
  WINDOWPOS here{hwnd, nullptr, w->rect.left, w->rect.top, Width(w->rect), Height(w->rect), SWP_NOZORDER};
  p.lppos = pos ? pos : &here;
  SendMessageW(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
  w = Ext(hwnd);
  if (!w) return;
  // The client area stays inside the window whatever the answer was.
  const RECT& wr = w->rect;
  RECT c = p.rgrc[0];
  c.left = std::clamp(c.left, wr.left, wr.right);
  c.right = std::clamp(c.right, c.left, wr.right);
  c.top = std::clamp(c.top, wr.top, wr.bottom);
  c.bottom = std::clamp(c.bottom, c.top, wr.bottom);
  OffsetRect(&c, -wr.left, -wr.top);
  const bool changed = !EqualRect(&c, &w->client);
  w->client = c;
  const bool frame = c.left > 0 || c.top > 0 || c.right < Width(wr) || c.bottom < Height(wr);
  if (frame || changed) {
    std::lock_guard lock(mutex);
    w->ncDirty = frame;
  }
}

bool GuiSystem::IsShownOnScreen(HWND hwnd) {
  HWND top = hwnd;
  for (HWND h = hwnd; h; h = IsChildStyle(h) ? GetAncestor(h, GA_PARENT) : nullptr) {
    if (!(GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE)) return false;
    GuiWindow* w = Ext(h);
    if (!w || w->minimized) return false;
    top = h;
  }
  return !HiddenWithOwner(top);
}

bool GuiSystem::HiddenWithOwner(HWND top) {
  int depth = 0;
  for (HWND o = GetWindow(top, GW_OWNER); o && depth < 64; o = GetWindow(o, GW_OWNER), ++depth)
    if (GuiWindow* w = Ext(GetAncestor(o, GA_ROOT)); w && w->minimized) return true;
  return false;
}

namespace {

// The top-level windows that `owner` owns, directly or through others.
std::vector<HWND> OwnedTopLevels(HWND owner, const std::vector<HWND>& order) {
  std::vector<HWND> owned;
  for (HWND h : order) {
    int depth = 0;
    for (HWND o = GetWindow(h, GW_OWNER); o && depth < 64; o = GetWindow(o, GW_OWNER), ++depth)
      if (o == owner) {
        owned.push_back(h);
        break;
      }
  }
  return owned;
}

}  // namespace

void GuiSystem::SetMinimized(HWND hwnd, bool minimized, bool byDisplay) {
  GuiWindow* w = Ext(hwnd);
  if (!w || w->minimized == minimized) return;
  const std::vector<HWND> owned = OwnedTopLevels(hwnd, ZOrder());
  const bool shown = GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE;
  if (minimized) {
    // The pop-ups, tips and dialogs of the window go first: a window
    // manager that made icons of them too would show them in its task bar.
    for (HWND h : owned)
      if (IsShownOnScreen(h)) TopLevelShown(h, false);
    w->minimized = true;
    {
      std::lock_guard lock(mutex);
      std::erase_if(unmapped_, [&](const Unmapped& u) { return u.hwnd == hwnd; });
    }
    ForgetClickIn(hwnd);
    if (!byDisplay && shown && !HiddenWithOwner(hwnd)) backend_->Minimized(hwnd, true);
    return;
  }
  w->minimized = false;
  // shown again with the pixels it had: what changed meanwhile is painted
  // once it is on the screen (one shown minimised from the start has none:
  // it shows once painted, as any window)
  if (!byDisplay && shown && !HiddenWithOwner(hwnd)) {
    if (w->shownOnce)
      backend_->Minimized(hwnd, false);
    else
      TopLevelShown(hwnd, true);
  }
  // An owned window minimised by itself comes back with its owner: a window
  // manager that makes one icon of a window and its boxes restores them as
  // one, and nothing else would show it again (without a manager, or once
  // it let go of it).
  std::vector<HWND> restored;
  for (HWND h : owned)
    if (GuiWindow* o = Ext(h); o && o->minimized && (GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE)) {
      o->minimized = false;
      restored.push_back(h);
    }
  for (HWND h : owned)
    if (GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE) TopLevelShown(h, IsShownOnScreen(h));
  for (HWND h : restored)
    if (GuiWindow* o = Ext(h))
      SendMessageW(h, WM_SIZE, o->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                   MAKELPARAM(Width(o->client), Height(o->client)));
}

cairo_region_t* GuiSystem::VisibleRegion(HWND hwnd, bool frame) {
  GuiWindow* w = Ext(hwnd);
  if (!w || !IsShownOnScreen(hwnd)) return cairo_region_create();
  // Worked out in window coordinates, then moved to the client's if asked.
  const RECT self = ScreenRect(hwnd);
  cairo_region_t* region = RectRegion(0, 0, Width(self), Height(self));
  if (w->shape) cairo_region_intersect(region, w->shape);
  if (!frame) {
    cairo_region_t* client = RectRegion(w->client.left, w->client.top, w->client.right, w->client.bottom);
    cairo_region_intersect(region, client);
    cairo_region_destroy(client);
  }
  // Children it clips away.
  if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CLIPCHILDREN) {
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      GuiWindow* cw = Ext(c);
      if (!cw || !(GetWindowLongPtrW(c, GWL_STYLE) & WS_VISIBLE)) continue;
      cairo_region_t* cr = RectRegion(cw->rect.left, cw->rect.top, cw->rect.right, cw->rect.bottom);
      cairo_region_translate(cr, w->client.left, w->client.top);
      cairo_region_subtract(region, cr);
      cairo_region_destroy(cr);
    }
  }
  // Up the parent chain: the parent's client area and siblings above.
  HWND h = hwnd;
  while (IsChildStyle(h)) {
    HWND parent = GetAncestor(h, GA_PARENT);
    const RECT pr = ClientScreenRect(parent);
    cairo_region_t* clip =
        RectRegion(pr.left - self.left, pr.top - self.top, pr.right - self.left, pr.bottom - self.top);
    cairo_region_intersect(region, clip);
    cairo_region_destroy(clip);
    if (GetWindowLongPtrW(h, GWL_STYLE) & WS_CLIPSIBLINGS) {
      for (HWND s = GetWindow(h, GW_HWNDFIRST); s && s != h; s = GetWindow(s, GW_HWNDNEXT)) {
        if (!(GetWindowLongPtrW(s, GWL_STYLE) & WS_VISIBLE)) continue;
        RECT sr = ScreenRect(s);
        cairo_region_t* sib =
            RectRegion(sr.left - self.left, sr.top - self.top, sr.right - self.left, sr.bottom - self.top);
        cairo_region_subtract(region, sib);
        cairo_region_destroy(sib);
      }
    }
    h = parent;
  }
  if (!frame) cairo_region_translate(region, -w->client.left, -w->client.top);
  return region;
}

namespace {

// Whether `part` lies wholly within `whole` (an empty part does).
bool Covers(const cairo_region_t* whole, const cairo_region_t* part) {
  if (cairo_region_is_empty(part)) return true;
  if (!whole) return false;
  if (cairo_region_num_rectangles(part) == 1) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(part, 0, &r);
    return cairo_region_contains_rectangle(whole, &r) == CAIRO_REGION_OVERLAP_IN;
  }
  cairo_region_t* rest = cairo_region_copy(part);
  cairo_region_subtract(rest, whole);
  const bool covered = cairo_region_is_empty(rest);
  cairo_region_destroy(rest);
  return covered;
}

}  // namespace

void GuiSystem::Invalidate(HWND hwnd, const cairo_region_t* region, bool erase, bool children) {
  auto rec = WindowTable::Instance().Find(hwnd);
  if (!rec) return;
  if (rec->queue->ThreadId() != GetCurrentThreadId()) {
    // Another thread: the owner applies it before it next looks for paint.
    {
      std::lock_guard lock(mutex);
      pending_.push_back(PendingInvalidation{hwnd, region ? cairo_region_copy(region) : nullptr, erase, children});
    }
    rec->queue->Wake();
    return;
  }
  auto* w = dynamic_cast<GuiWindow*>(rec->extension.get());
  if (!w) return;
  const RECT c = w->client;
  const bool hasFrame = c.left > 0 || c.top > 0 || c.right < Width(w->rect) || c.bottom < Height(w->rect);
  if (!region || cairo_region_num_rectangles(region) == 1) {
    // The common case, one rectangle already waiting, decided without
    // making regions.
    cairo_rectangle_int_t box{0, 0, Width(c), Height(c)};
    if (region) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region, 0, &r);
      const int left = std::max(r.x, 0), top = std::max(r.y, 0);
      const int right = std::min(r.x + r.width, Width(c)), bottom = std::min(r.y + r.height, Height(c));
      box = cairo_rectangle_int_t{left, top, std::max(0, right - left), std::max(0, bottom - top)};
    }
    std::lock_guard lock(mutex);
    if ((region || !hasFrame || w->ncDirty) && (!erase || w->erase) &&
        (box.width == 0 || box.height == 0 ||
         (w->invalid && cairo_region_contains_rectangle(w->invalid, &box) == CAIRO_REGION_OVERLAP_IN)))
      return;
  }
  cairo_region_t* add = region ? cairo_region_copy(region) : RectRegion(0, 0, Width(c), Height(c));
  cairo_region_t* bounds = RectRegion(0, 0, Width(c), Height(c));
  cairo_region_intersect(add, bounds);
  cairo_region_destroy(bounds);
  bool wake = false;
  {
    std::lock_guard lock(mutex);
    // Already waiting to be painted, with its children told when it first
    // was: a burst of changes to one list or caption walks the window tree
    // once, not once per change.
    if ((region || !hasFrame || w->ncDirty) && (!erase || w->erase) && Covers(w->invalid, add)) {
      cairo_region_destroy(add);
      return;
    }
    // The whole window includes its frame.
    if (!region && hasFrame && !w->ncDirty) w->ncDirty = wake = true;
    if (!cairo_region_is_empty(add)) {
      if (!w->invalid) w->invalid = cairo_region_create();
      cairo_region_union(w->invalid, add);
      w->erase = w->erase || erase;
      wake = true;
    }
  }
  // Without WS_CLIPCHILDREN the parent paints over its children, so they
  // are painted again after it.
  if (children || !(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CLIPCHILDREN)) {
    for (HWND ch = GetWindow(hwnd, GW_CHILD); ch; ch = GetWindow(ch, GW_HWNDNEXT)) {
      GuiWindow* cw = Ext(ch);
      if (!cw) continue;
      cairo_region_t* part = cairo_region_copy(add);
      cairo_region_translate(part, -cw->rect.left, -cw->rect.top);
      // Part of the child's frame is covered: it is drawn again too.
      cairo_region_t* frame = RectRegion(0, 0, Width(cw->rect), Height(cw->rect));
      cairo_region_t* inner = RectRegion(cw->client.left, cw->client.top, cw->client.right, cw->client.bottom);
      cairo_region_subtract(frame, inner);
      cairo_region_intersect(frame, part);
      if (!cairo_region_is_empty(frame)) {
        std::lock_guard lock(mutex);
        cw->ncDirty = true;
      }
      cairo_region_destroy(frame);
      cairo_region_destroy(inner);
      cairo_region_translate(part, -cw->client.left, -cw->client.top);
      if (!cairo_region_is_empty(part)) Invalidate(ch, part, erase, children);
      cairo_region_destroy(part);
    }
  }
  cairo_region_destroy(add);
  if (wake) rec->queue->Wake();
}

void GuiSystem::PresentWindow(HWND hwnd, const RECT* clientRect) {
  HWND top = GetAncestor(hwnd, GA_ROOT);
  if (!top || !IsShownOnScreen(hwnd)) return;
  RECT tr = ScreenRect(top), area;
  if (clientRect) {
    RECT cr = ClientScreenRect(hwnd);
    area = *clientRect;
    OffsetRect(&area, cr.left - tr.left, cr.top - tr.top);
  } else {
    area = ScreenRect(hwnd);
    OffsetRect(&area, -tr.left, -tr.top);
  }
  RECT all{0, 0, Width(tr), Height(tr)};
  if (IntersectRect(&area, &area, &all)) backend_->Present(top, area);
}

void GuiSystem::PresentArea(HWND hwnd, RECT area) {
  HWND top = GetAncestor(hwnd, GA_ROOT);
  if (!top || !IsShownOnScreen(hwnd)) return;
  RECT tr = ScreenRect(top), all{0, 0, Width(tr), Height(tr)};
  if (IntersectRect(&area, &area, &all)) backend_->Present(top, area);
}

std::vector<HWND> GuiSystem::ZOrder() {
  std::lock_guard lock(mutex);
  return zorder;
}

// Topmost windows stay above all others, and a window stays above the
// window that owns it: one owned by a topmost window, directly or through
// others, is in the topmost band too. (A dialog opened from the full-screen
// video is above it on the screen; it must be so in our order too, or the
// pointer would go to the video under it.)
bool InTopmostBand(HWND h) {
  int depth = 0;
  for (; h && depth < 64; h = GetWindow(h, GW_OWNER), ++depth)
    if (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOPMOST) return true;
  return false;
}

void GuiSystem::Raise(HWND top, HWND insertAfter) {
  std::vector<HWND> order;
  {
    std::lock_guard lock(mutex);
    std::erase(zorder, top);
    auto isTopmost = [](HWND h) { return InTopmostBand(h); };
    // a window's band follows its owner's, which may have changed since
    std::stable_partition(zorder.begin(), zorder.end(), isTopmost);
    const bool topmost = isTopmost(top);
    auto pos = zorder.end();
    if (insertAfter == HWND_BOTTOM) {
      pos = zorder.end();
    } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
      pos = topmost ? zorder.begin() : std::find_if_not(zorder.begin(), zorder.end(), isTopmost);
    } else {
      auto it = std::find(zorder.begin(), zorder.end(), insertAfter);
      pos = it == zorder.end() ? zorder.begin() : it + 1;
    }
    // Topmost windows stay above all others.
    if (!topmost)
      pos = std::max(pos, std::find_if_not(zorder.begin(), zorder.end(), isTopmost));
    else
      pos = std::min(pos, std::find_if_not(zorder.begin(), zorder.end(), isTopmost));
    zorder.insert(pos, top);
    KeepOwnedAbove(top);
    order = zorder;
  }
  backend_->Restacked(order);
}

// Windows owned by `owner` (pop-ups, tips, menus, dialogs), and theirs in
// turn, go right above it in their present order: a click on the owner, or
// its raise by the program, must never bury them under it. Owned windows of
// the other band (topmost or not) keep their place, which the topmost rule
// decides. Called with `mutex` held.
void GuiSystem::KeepOwnedAbove(HWND owner) {
  auto isTopmost = [](HWND h) { return InTopmostBand(h); };
  auto ownedBy = [&](HWND h) {
    int depth = 0;
    for (HWND o = GetWindow(h, GW_OWNER); o && depth < 64; o = GetWindow(o, GW_OWNER), ++depth)
      if (o == owner) return true;
    return false;
  };
  const bool band = isTopmost(owner);
  std::vector<HWND> owned;
  for (HWND h : zorder)
    if (h != owner && isTopmost(h) == band && ownedBy(h)) owned.push_back(h);
  if (owned.empty()) return;
  std::erase_if(zorder, [&](HWND h) { return std::find(owned.begin(), owned.end(), h) != owned.end(); });
  zorder.insert(std::find(zorder.begin(), zorder.end(), owner), owned.begin(), owned.end());
}

void GuiSystem::StackedByDisplay(const std::vector<HWND>& topFirst) {
  std::vector<HWND> order;
  bool differs = false;
  {
    std::lock_guard lock(mutex);
    auto listed = [&](HWND h) { return std::find(topFirst.begin(), topFirst.end(), h) != topFirst.end(); };
    std::vector<size_t> places;
    for (size_t i = 0; i < zorder.size(); ++i)
      if (listed(zorder[i])) places.push_back(i);
    std::vector<HWND> given;
    for (HWND h : topFirst)
      if (std::find(zorder.begin(), zorder.end(), h) != zorder.end()) given.push_back(h);
    if (given.size() != places.size()) return;  // a window listed twice
    for (size_t k = 0; k < places.size(); ++k) zorder[places[k]] = given[k];
    std::stable_partition(zorder.begin(), zorder.end(), [](HWND h) { return InTopmostBand(h); });
    std::vector<HWND> now;
    for (HWND h : zorder)
      if (listed(h)) now.push_back(h);
    differs = now != given;
    order = zorder;
  }
  // a window of ours went over a topmost one of ours: that one goes back up
  if (differs) backend_->Restacked(order);
}

void GuiSystem::RemoveFromZOrder(HWND top) {
  std::lock_guard lock(mutex);
  std::erase(zorder, top);
}

void GuiSystem::OnCreate(HWND hwnd, CREATESTRUCTW& cs) {
  auto rec = WindowTable::Instance().Find(hwnd);
  if (!rec) return;
  if (rec->queue->Source() == nullptr) rec->queue->SetSource(this);
  if (!(cs.style & WS_CHILD) && IsTopmostPopupClass(ClassNameOf(hwnd))) {
    // The display must know before it shows the window.
    cs.style = static_cast<LONG>((static_cast<DWORD>(cs.style) & ~WS_VISIBLE) | WS_POPUP);
    cs.dwExStyle |= WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    rec->style = static_cast<DWORD>(cs.style);
    rec->exStyle = cs.dwExStyle;
  }
  auto w = std::make_unique<GuiWindow>();
  const bool child = (cs.style & WS_CHILD) && cs.hwndParent;
  if (cs.x == CW_USEDEFAULT) cs.x = child ? 0 : 100;
  if (cs.y == CW_USEDEFAULT) cs.y = child ? 0 : 100;
  if (cs.cx == CW_USEDEFAULT) cs.cx = child ? 0 : 400;
  if (cs.cy == CW_USEDEFAULT) cs.cy = child ? 0 : 300;
  cs.cx = std::max(cs.cx, 0);
  cs.cy = std::max(cs.cy, 0);
  w->rect = RECT{cs.x, cs.y, cs.x + cs.cx, cs.y + cs.cy};
  w->client = RECT{0, 0, cs.cx, cs.cy};
  w->restore = w->rect;
  if (!child) w->backing = std::make_shared<BitmapObject>(std::max(cs.cx, 1), std::max(cs.cy, 1));
  rec->extension = std::move(w);
  // Visibility comes from ShowWindow after creation.
  rec->style = rec->style.load() & ~WS_VISIBLE;
  if (!child) {
    Raise(hwnd, HWND_TOP);
    backend_->TopLevelCreated(hwnd);
  }
}

void GuiSystem::OnNcCreated(HWND hwnd, const CREATESTRUCTW&) {
  if (GuiWindow* w = Ext(hwnd)) RecalcClient(hwnd, nullptr, w->rect);
}

void GuiSystem::OnCreated(HWND hwnd, const CREATESTRUCTW& cs) {
  RECT r = Ext(hwnd)->rect, c = Ext(hwnd)->client;
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(c), Height(c)));
  SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
  if (cs.style & WS_VISIBLE) ShowWindow(hwnd, (cs.style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
}

void GuiSystem::OnDestroy(HWND hwnd) {
  const bool child = IsChildStyle(hwnd);
  CaretWindowDestroyed(hwnd);
  ForgetScrollBars(hwnd);
  // A shown child leaves its place to its parent, which paints it again (a
  // window being destroyed is no longer a window to SetWindowPos); children
  // going with their parent leave nothing to paint.
  const HWND parent = child ? GetAncestor(hwnd, GA_PARENT) : nullptr;
  if (GuiWindow* w = Ext(hwnd); w && IsWindow(parent) && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE)) {
    cairo_region_t* place = RectRegion(w->rect.left, w->rect.top, w->rect.right, w->rect.bottom);
    Invalidate(parent, place, true, false);
    cairo_region_destroy(place);
  }
  HWND lostFocus = nullptr, lostCapture = nullptr;
  bool wasActive = false;
  std::vector<HotKey> droppedHotKeys;
  {
    std::lock_guard lock(mutex);
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) lostFocus = focus;
    if (capture && (capture == hwnd || IsChild(hwnd, capture))) lostCapture = capture;
    wasActive = active == hwnd;
    if (tracking.hwnd == hwnd) tracking = Tracking{};
    std::erase_if(hotKeys, [&](const HotKey& k) {
      if (k.hwnd == hwnd) droppedHotKeys.push_back(k);
      return k.hwnd == hwnd;
    });
    if (lastClick.hwnd == hwnd) lastClick = Click{};
  }
  for (const HotKey& k : droppedHotKeys) Backend().GrabHotKey(k.modifiers, k.vk, false);
  if (lostCapture) ReleaseCapture();
  if (lostFocus) {
    {
      std::lock_guard lock(mutex);
      focus = nullptr;
    }
    SendMessageW(lostFocus, WM_KILLFOCUS, 0, 0);
  }
  if (!child) {
    RemoveFromZOrder(hwnd);
    if (wasActive) {
      {
        std::lock_guard lock(mutex);
        active = nullptr;
      }
      // The owner, or the next visible window, becomes active.
      HWND next = GetWindow(hwnd, GW_OWNER);
      if (!next || !IsWindowVisible(next))
        for (HWND h : ZOrder())
          if (h != hwnd && IsWindowVisible(h) && !(GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
            next = h;
            break;
          }
      if (next && next != hwnd) SetActiveWindow(next);
    }
    backend_->TopLevelDestroyed(hwnd);
  }
}

std::uint64_t GuiSystem::NextDueMs() {
  // (events a request's answer brought in with it wait in the back end)
  if (backend_->InputWaiting()) return MessageClock::Now();
  std::lock_guard lock(mutex);
  if (tracking.hwnd && (tracking.flags & TME_HOVER)) return tracking.hoverDue;
  return UINT64_MAX;
}

bool GuiSystem::FindPaint(HWND hwnd, const MessageFilter& filter, MSG* out) {
  GuiWindow* w = Ext(hwnd);
  if (!w) return false;
  bool pending, frame;
  {
    std::lock_guard lock(mutex);
    pending = w->invalid && !cairo_region_is_empty(w->invalid);
    frame = w->ncDirty;
  }
  if (frame && IsShownOnScreen(hwnd)) {
    // The frame is drawn by the paint pass itself, before the client area.
    {
      std::lock_guard lock(mutex);
      w->ncDirty = false;
    }
    SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    if (!IsWindow(hwnd)) return false;
  }
  if (pending && IsShownOnScreen(hwnd)) {
    MSG m;
    m.hwnd = hwnd;
    m.message = WM_PAINT;
    m.time = static_cast<DWORD>(MessageClock::Now());
    if (filter.Accepts(m)) {
      *out = m;
      return true;
    }
  }
  for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (FindPaint(c, filter, out)) return true;
  return false;
}

void GuiSystem::ApplyPendingInvalidations() {
  const DWORD self = GetCurrentThreadId();
  std::vector<PendingInvalidation> mine;
  {
    std::lock_guard lock(mutex);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (GetWindowThreadProcessId(it->hwnd, nullptr) == self || !IsWindow(it->hwnd)) {
        mine.push_back(*it);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& p : mine) {
    if (IsWindow(p.hwnd)) Invalidate(p.hwnd, p.region, p.erase, p.children);
    if (p.region) cairo_region_destroy(p.region);
  }
}

bool PlacedByUs(HWND hwnd) {
  return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_POPUP) &&
         (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW));
}

void GuiSystem::TopLevelShown(HWND hwnd, bool shown) {
  // Pop-ups we place ourselves (menus, lists, tips, pickers) show at once:
  // they are small and painted as they open, and what they do on showing
  // (take the pointer, stack above their owner) needs them on the screen.
  // One whose owner is minimised waits for it like any other window.
  const bool now = shown && PlacedByUs(hwnd) && !HiddenWithOwner(hwnd);
  {
    std::lock_guard lock(mutex);
    std::erase_if(unmapped_, [&](const Unmapped& u) { return u.hwnd == hwnd; });
    if (shown && !now) unmapped_.push_back(Unmapped{hwnd, 0});
  }
  if (now) Shown(hwnd);
  if (!shown) {
    ForgetClickIn(hwnd);
    backend_->Shown(hwnd, false);
  }
}

// A click is the first of a double click only while its window stays on
// the screen: the next click on a window brought back (by the manager's
// task bar, a second start) is the user's first there, however soon it
// comes. Taken as the second, it would not press the button it lands on.
void GuiSystem::ForgetClickIn(HWND top) {
  HWND clicked;
  {
    std::lock_guard lock(mutex);
    clicked = lastClick.hwnd;
  }
  if (!clicked || (clicked != top && GetAncestor(clicked, GA_ROOT) != top)) return;
  std::lock_guard lock(mutex);
  if (lastClick.hwnd == clicked) lastClick = Click{};
}

void GuiSystem::Shown(HWND hwnd) {
  if (GuiWindow* w = Ext(hwnd)) w->shownOnce = true;
  backend_->Shown(hwnd, true);
}

bool GuiSystem::WaitsForPaint(HWND hwnd) {
  GuiWindow* w = Ext(hwnd);
  if (!w || !IsShownOnScreen(hwnd)) return false;
  {
    std::lock_guard lock(mutex);
    if (w->ncDirty || (w->invalid && !cairo_region_is_empty(w->invalid))) return true;
  }
  for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (WaitsForPaint(c)) return true;
  return false;
}

void GuiSystem::MapPainted(DWORD thread) {
  // A window whose paint never settles (one that asks to be painted again
  // as it paints) still shows after a while.
  constexpr std::uint64_t kLongestWaitMs = 2000;
  std::vector<Unmapped> waiting;
  {
    std::lock_guard lock(mutex);
    if (unmapped_.empty()) return;
    waiting = unmapped_;
  }
  const std::uint64_t now = MessageClock::Now();
  for (Unmapped& u : waiting) {
    if (!IsWindow(u.hwnd)) {
      std::lock_guard lock(mutex);
      std::erase_if(unmapped_, [&](const Unmapped& x) { return x.hwnd == u.hwnd; });
      continue;
    }
    if (GetWindowThreadProcessId(u.hwnd, nullptr) != thread) continue;
    if (!IsShownOnScreen(u.hwnd)) continue;  // minimised meanwhile: shown when restored
    if (u.since == 0) {
      // the wait counts from when the loop first comes to the window, not
      // from the show: setting up may keep the loop away for long
      u.since = now;
      std::lock_guard lock(mutex);
      for (Unmapped& x : unmapped_)
        if (x.hwnd == u.hwnd) x.since = now;
    }
    if (WaitsForPaint(u.hwnd) && now - u.since < kLongestWaitMs) continue;
    // An owned window maps after its owner, and a modal box after the box
    // it opened over: a window manager stacks a dialog above the window it
    // names only once it knows that window.
    if (HWND owner = GetWindow(u.hwnd, GW_OWNER)) {
      const HWND root = GetAncestor(owner, GA_ROOT);
      const GuiWindow* self = Ext(u.hwnd);
      const HWND over = self ? self->openedOver : nullptr;
      std::lock_guard lock(mutex);
      if (std::any_of(unmapped_.begin(), unmapped_.end(),
                      [&](const Unmapped& x) { return x.hwnd == root || (over && x.hwnd == over); }))
        continue;
    }
    {
      std::lock_guard lock(mutex);
      std::erase_if(unmapped_, [&](const Unmapped& x) { return x.hwnd == u.hwnd; });
    }
    Shown(u.hwnd);
  }
}

bool GuiSystem::Synthesize(const MessageFilter& filter, bool remove, MSG* out) {
  const DWORD self = GetCurrentThreadId();
  ApplyPendingInvalidations();
  // Only a loop open to every message maps: a paint forced while a window
  // is still being set up (UpdateWindow, a look for one kind of message)
  // may find it complete before its parts are there.
  if (!filter.hwnd && filter.min == 0 && filter.max == 0) MapPainted(self);
  // Hover: the pointer rested long enough over the tracked window.
  HWND hoverWindow = nullptr;
  POINT hoverAt;
  WPARAM keysState = 0;
  {
    std::lock_guard lock(mutex);
    if (tracking.hwnd && (tracking.flags & TME_HOVER) && MessageClock::Now() >= tracking.hoverDue &&
        GetWindowThreadProcessId(tracking.hwnd, nullptr) == self) {
      hoverWindow = tracking.hwnd;
      hoverAt = cursor;
      if (keys[VK_LBUTTON] & 0x80) keysState |= MK_LBUTTON;
      if (keys[VK_RBUTTON] & 0x80) keysState |= MK_RBUTTON;
    }
  }
  if (hoverWindow) {
    POINT p = hoverAt;
    ScreenToClient(hoverWindow, &p);
    MSG m;
    m.hwnd = hoverWindow;
    m.message = WM_MOUSEHOVER;
    m.wParam = keysState;
    m.lParam = MAKELPARAM(p.x, p.y);
    m.time = static_cast<DWORD>(MessageClock::Now());
    m.pt = hoverAt;
    if (filter.Accepts(m)) {
      if (remove) {
        std::lock_guard lock(mutex);
        tracking.flags &= ~TME_HOVER;
        if (!tracking.flags) tracking.hwnd = nullptr;
      }
      *out = m;
      return true;
    }
  }
  for (HWND top : ZOrder()) {
    if (GetWindowThreadProcessId(top, nullptr) != self) continue;
    if (FindPaint(top, filter, out)) return true;
  }
  if (remove && !filter.hwnd && filter.min == 0 && filter.max == 0) backend_->Idle();
  return false;
}

std::u16string ClassNameOf(HWND hwnd) {
  char16_t name[256];
  int n = GetClassNameW(hwnd, name, 256);
  return FoldedClassName(std::u16string(name, static_cast<size_t>(n)));
}

void SetAlwaysTopmostPopupClass(LPCWSTR className) {
  if (!className || !*className) return;
  std::lock_guard lock(g_popupClassMutex);
  g_topmostPopupClasses.insert(FoldedClassName(className));
}

void SetHeadlessScreenSize(int width, int height) {
  g_headlessWidth = std::max(width, 1);
  g_headlessHeight = std::max(height, 1);
}

bool InitWindowSystem(DisplayKind kind, const char* display) {
  if (GuiSystem::IfRunning()) return true;
  if (kind == DisplayKind::Automatic) {
    const char* choice = std::getenv("LUMORA_DISPLAY");
    if (choice && std::strcmp(choice, "headless") == 0)
      kind = DisplayKind::Headless;
    else if (choice && std::strcmp(choice, "x11") == 0)
      kind = DisplayKind::X11;
    else
      kind = std::getenv("DISPLAY") && *std::getenv("DISPLAY") ? DisplayKind::X11 : DisplayKind::Headless;
  }
  // The text layer's context first: its font set-up (fontconfig reading
  // its configuration and caches, tens of milliseconds) then runs on a
  // thread of its own while the display is opened, instead of when the
  // first window's text waits for it.
  PrepareTextAhead();
  std::unique_ptr<DisplayBackend> backend;
  if (kind == DisplayKind::X11) {
    backend = MakeX11Backend(display);
    if (!backend) return false;
  } else {
    backend = MakeHeadlessBackend(g_headlessWidth, g_headlessHeight);
  }
  GuiSystem::Install(std::make_unique<GuiSystem>(std::move(backend)));
  return true;
}

DisplayKind CurrentDisplayKind() {
  GuiSystem* s = GuiSystem::IfRunning();
  return s ? s->Backend().Kind() : DisplayKind::Automatic;
}

void ShutdownWindowSystem() { GuiSystem::Uninstall(); }

}  // namespace platform
