/*
 * Lays out the list's visible child plugins as rows stacked from the top, scrolls them by whole
 * rows and tracks the hot, pressed and selected rows from the host window's mouse messages.
 * RefreshPane stacks and measures the rows, sets up the scroll bar and row widths, then calls
 * Resize, which moves the layout up by the rows above the scroll position. DrawObject runs
 * RefreshPane at the start of each draw, so layout always follows the current children. Hot,
 * pressed and selected rows are held as plugin handles, so a row removed by an event handler reads
 * as null instead of dangling.
 */
#include "uiengine/controls/duListBoxEx.h"

#include <algorithm>

#include "platform/gui/Window.h"
#include "uiengine/controls/duScroll.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duExports.h"

int duListBoxEx::OnCreate() {
  RegisterAttribute(u"itemstyle", DU_ATTR_STYLEGROUP, itemstyle_);
  RegisterAttribute(u"vertscrollbar", DU_ATTR_STRING, vertscrollbar_);
  RegisterEvent(DU_EVENT_LBEXSELCHANGED, u"LbExSelChanged", DU_VT_OBJECT, DU_VT_OBJECT);
  RegisterEvent(DU_EVENT_LBEXDBCLICK, u"LbExDbClick", DU_VT_OBJECT, DU_VT_EMPTY);
  RegisterEvent(DU_EVENT_LBEXHOVER, u"LbExHover", DU_VT_OBJECT, DU_VT_EMPTY);
  RegisterEvent(DU_EVENT_LBEXRBUTTONDOWN, u"LbExRButtonDown", DU_VT_OBJECT, DU_VT_EMPTY);
  return 0;
}

int duListBoxEx::OnInit() {
  HookWindowMessages();
  // An empty vertscrollbar name leaves the list with no scroll bar; a bar that is found starts
  // hidden until RefreshPane finds the rows taller than the list.
  duPlugin* bar = vertscrollbar_[0] != 0 ? GetPluginByName(vertscrollbar_) : nullptr;
  if (bar != nullptr) {
    scroll_ = bar->GetHandle();
    bar->visible(FALSE);
  }
  RefreshPane();
  return 0;
}

duListBoxEx* duListBoxEx::itemstyle(const char16_t* name) {
  CopyName(itemstyle_, name);
  return this;
}

// Only visible children other than the scroll bar count as rows, so a hidden child takes no space,
// is never hit and cannot be made hot, pressed or selected.
bool duListBoxEx::IsItem(duPlugin* p) {
  return p != nullptr && p->GetParent() == this && p->visible() && p != scroll_.Get();
}

void duListBoxEx::SetHotItem(duPlugin* item) {
  if (item == nullptr || IsItem(item)) hot_ = item != nullptr ? item->GetHandle() : duPluginHandle{};
}
void duListBoxEx::SetSelItem(duPlugin* item) {
  if (item == nullptr || IsItem(item)) selected_ = item != nullptr ? item->GetHandle() : duPluginHandle{};
}
void duListBoxEx::SetPressItem(duPlugin* item) {
  if (item == nullptr || IsItem(item)) press_ = item != nullptr ? item->GetHandle() : duPluginHandle{};
}

// Reads 0 while the bar is hidden or is not a duScroll, so a position left on a hidden bar does
// not shift the rows.
int duListBoxEx::ScrollPos() {
  auto* bar = dynamic_cast<duScroll*>(scroll_.Get());
  return bar != nullptr && bar->visible() ? bar->pos() : 0;
}

void duListBoxEx::RefreshPane() {
  RECT l{};
  GetRect(&l);
  int count = 0, firstPage = 0, total = 0, top = 0;
  for (duPlugin* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (!IsItem(c)) continue;
    ++count;
    c->pos_top(top);
    c->pos_vertanchor(0);
    c->Resize(&l);
    RECT r{};
    c->GetRect(&r);
    top += r.bottom - r.top;
    total += r.bottom - r.top;
    // Counts rows overlapping the unscrolled list, a partly shown one included: 30-pixel rows in a
    // 100-pixel list overlap at tops 0, 30, 60 and 90, so the page is 4 and, with 5 rows, the
    // position is clamped to at most 1.
    if (r.bottom > l.top && r.top < l.bottom) ++firstPage;
  }
  // The scroll range is the number of items, so the last page ends on the
  // last item.
  itemCount_ = count;
  auto* bar = dynamic_cast<duScroll*>(scroll_.Get());
  // Without a duScroll bar the method stops here, so no width is adjusted and Resize is not called
  // to apply a scroll shift.
  if (bar == nullptr) return;
  if (total > l.bottom - l.top) {
    bar->visible(TRUE);
    if (bar->pos() > count - firstPage) bar->pos(count - firstPage);
    bar->maxpos(count);
    bar->step(1);
    bar->page(firstPage);
  } else {
    bar->visible(FALSE);
  }
  const int w = l.right - l.left;
  const int s = bar->visible() ? bar->width() : 0;
  RECT barRect{};
  bar->GetRect(&barRect);
  for (duPlugin* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (!IsItem(c)) continue;
    // Left-anchored rows fill the width less the bar, and a left offset of either sign shrinks
    // them: width 200, bar 16 and left 10 or -10 both give 174. Right-anchored rows keep clear of
    // the bar.
    if (c->pos_horzanchor() == 0)
      c->pos_width(c->pos_left() > 0 ? w - s - c->pos_left() : w - s + c->pos_left());
    else if (c->pos_horzanchor() == 2)
      c->pos_right(bar->visible() ? l.right - barRect.left : 0);
    c->Resize(&l);
  }
  Resize(nullptr);
}

void duListBoxEx::Resize(const RECT* parentRect) {
  duPlugin::Resize(parentRect);
  RECT l{};
  GetRect(&l);
  // Scrolled by whole items: the layout moves up by the heights of the
  // items above the scroll position.
  int skip = ScrollPos(), shift = 0;
  // Example: at position 2, with rows 30 and 40 pixels high, the layout moves up 70 pixels.
  for (duPlugin* c = GetFirstChild(); c != nullptr && skip > 0; c = c->GetNextSibling()) {
    if (!IsItem(c)) continue;
    shift += c->height();
    --skip;
  }
  OffsetRect(&l, 0, -shift);
  for (duPlugin* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    // The scroll bar is not given the shifted rectangle, so scrolling never moves it.
    if (c == scroll_.Get())
      c->Resize(nullptr);
    else
      c->Resize(&l);
  }
}

duPlugin* duListBoxEx::ItemAt(const POINT& p) {
  for (duPlugin* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (!IsItem(c)) continue;
    RECT r{};
    c->GetRect(&r);
    if (PtInRect(&r, p)) return c;
  }
  return nullptr;
}

int duListBoxEx::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  RefreshPane();
  RECT l{};
  GetRect(&l);
  RECT local = l;
  OffsetRect(&local, -origin->left, -origin->top);
  POINT o{origin->left, origin->top};
  duDrawByStyle(style(), hdc, &o, dibBits, &local, DU_STATE_ALL, text());
  for (duPlugin* c = GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (!IsItem(c)) continue;
    RECT r{};
    c->GetRect(&r);
    if (r.bottom <= l.top || r.top >= l.bottom) continue;
    int state = DU_STATE_NORMAL;
    if (c == selected_.Get()) state = DU_STATE_FOCUS;
    // The hot row's state wins over selection; it shows pressed only while a press is held, since
    // a change of hot row clears the press.
    if (c == hot_.Get()) state = press_.Get() != nullptr ? DU_STATE_PRESS : DU_STATE_OVER;
    // A background crossing the list's edge is cut to the list.
    RECT clipped{r.left, std::max(r.top, l.top), r.right, std::min(r.bottom, l.bottom)};
    OffsetRect(&clipped, -origin->left, -origin->top);
    duDrawByStyle(itemstyle_, hdc, &o, dibBits, &clipped, state, nullptr);
  }
  return 1;
}

int duListBoxEx::OnMessage(duPlugin* sender, HWND, int message, LPARAM wParam, LPARAM lParam, BOOL*) {
  if (sender != this) return 0;
  // Coordinates are read as signed 16-bit values so points left of or above the client area stay
  // negative.
  const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  RECT l{};
  GetRect(&l);
  const bool inside = PtInRect(&l, p) != 0;
  const duPluginHandle self = GetHandle();
  switch (static_cast<UINT>(message)) {
    case WM_MOUSEMOVE: {
      duPlugin* item = inside ? ItemAt(p) : nullptr;
      // Changing or losing the hot row also drops the press, so releasing the button after
      // dragging off a row selects nothing.
      if (item != nullptr && item != hot_.Get()) {
        hot_ = item->GetHandle();
        press_ = {};
        Redraw(TRUE);
      } else if (item == nullptr && hot_.Get() != nullptr) {
        hot_ = {};
        press_ = {};
        Redraw(TRUE);
      }
      break;
    }
    case WM_LBUTTONDOWN:
      pointerInside_ = inside;
      press_ = hot_;
      if (press_.Get() != nullptr) Redraw(TRUE);
      break;
    case WM_LBUTTONUP:
      if (duPlugin* pressed = press_.Get()) {
        const duPluginHandle chosen = press_;
        // Fires with the old and the new selection before storing it; the handler may destroy the
        // list, which the handle check after it catches before any member is touched.
        FireEvent(this, DU_EVENT_LBEXSELCHANGED, reinterpret_cast<LPARAM>(selected_.Get()),
                  reinterpret_cast<LPARAM>(pressed));
        if (self.Get() != this) return 0;
        selected_ = chosen;  // null when the handler removed it
        press_ = {};
        Redraw(TRUE);
      }
      break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      pointerInside_ = inside;
      if (inside && hot_.Get() != nullptr)
        FireEvent(this, message == WM_LBUTTONDBLCLK ? DU_EVENT_LBEXDBCLICK : DU_EVENT_LBEXRBUTTONDOWN,
                  reinterpret_cast<LPARAM>(hot_.Get()), 0);
      break;
    case WM_MOUSEHOVER:
      if (inside && hot_.Get() != nullptr) FireEvent(this, DU_EVENT_LBEXHOVER, reinterpret_cast<LPARAM>(hot_.Get()), 0);
      break;
    case WM_MOUSEWHEEL:
      // The wheel goes to the bar only when the last press landed inside the list; `inside` is not
      // used, as WM_MOUSEWHEEL's lParam holds screen coordinates.
      if (duPlugin* bar = scroll_.Get(); bar != nullptr && bar->visible() && pointerInside_)
        bar->OnMouseWheel(static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam)), nullptr);
      break;
    default:
      break;
  }
  return 0;
}
