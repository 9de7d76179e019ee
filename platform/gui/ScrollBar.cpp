// Window scroll bars. The bars live in the frame; their state is kept here by
// window. A press runs a small loop on the window's thread, as the desktop
// does: the first message at once, then repeats while the button stays down
// (a pause, then a steady rate) or thumb positions while it is dragged.
#include "platform/gui/ScrollBar.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/gfx/GdiExtra.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/SysMetrics.h"

using namespace platform;

namespace {

constexpr UINT_PTR kRepeatTimer = 0xFFF5;  // private to the tracking loop, never dispatched
// Delay from the press to the first repeat. Each tick resets the timer to kRepeatMs, so later
// repeats come at that steady rate.
constexpr UINT kFirstRepeatMs = 350;
constexpr UINT kRepeatMs = 50;
// Smallest thumb length in pixels; a track shorter than this shows no thumb at all (see Lay).
constexpr int kMinThumb = 10;

// Parts in the order they lie along a bar, top or left first; kNone is off the bar, or on a track
// that has no thumb.
enum Part { kNone, kArrow1, kPage1, kThumb, kPage2, kArrow2 };

// One bar's state. Clamp keeps pos between min and the last position a full page allows; trackPos
// counts only while tracking; pressed only changes how the bar is drawn.
struct Bar {
  int min = 0;
  int max = 100;
  // Zero means no page: the thumb then takes the bar's own thickness as its length.
  UINT page = 0;
  int pos = 0;
  int trackPos = 0;
  // ESB_DISABLE_BOTH turns the whole bar off; one bit alone blocks only its arrow.
  UINT disabled = 0;  // ESB_ bits
  // Taken from SIF_DISABLENOSCROLL on the last range or page change: an unscrollable bar then
  // stays shown and inert instead of being hidden.
  bool noScrollDisables = false;
  Part pressed = kNone;
  bool tracking = false;
};

// Indexed by SB_HORZ (0) and SB_VERT (1), the only values Find accepts.
struct Bars {
  Bar bar[2];
};

// Guards g_bars. It is never held while painting or sending messages: PaintScrollBars takes it
// again through Snapshot, and a window procedure may call back into these functions.
std::mutex g_mutex;
// Entries are made on first use by Find and removed only by ForgetScrollBars.
std::map<HWND, Bars> g_bars;

DWORD StyleBit(int bar) { return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

// The record of a window's bars, made with the desktop's default range (0 to
// 100) on first use.
Bar* Find(HWND hwnd, int bar) {
  // SB_CTL, SB_BOTH and any other value have no record.
  if (bar != SB_VERT && bar != SB_HORZ) return nullptr;
  // operator[] creates the window's entry, so even a read through Find leaves one behind.
  return &g_bars[hwnd].bar[bar];
}

// Last position that still shows a full page: max minus (page - 1), or max itself when page is 0
// or 1. Example: range 0..99 with page 10 gives 90, so positions 90..99 fill the view.
int MaxPos(const Bar& b) { return b.max - std::max<int>(static_cast<int>(b.page) - 1, 0); }

void Clamp(Bar& b) {
  // Number of positions, counted in 64 bits so that a range from INT_MIN to INT_MAX cannot
  // overflow.
  const long long span = static_cast<long long>(b.max) - b.min + 1;
  // A page cannot exceed the whole range: range 0..9 with page 20 becomes page 10.
  if (b.page > span) b.page = static_cast<UINT>(span);
  // std::clamp needs its lower bound not above its upper one; the std::max keeps it so.
  b.pos = std::clamp(b.pos, b.min, std::max(b.min, MaxPos(b)));
}

// Whether the range gives anything to scroll through.
bool Scrollable(const Bar& b) {
  // One position, or a page covering max - min or more, gives nothing. Example: 0..99 with page
  // 100 is not scrollable; with page 99 it is.
  return b.max > b.min && static_cast<long long>(b.page) <= static_cast<long long>(b.max) - b.min;
}

bool HasBar(HWND hwnd, int bar) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & StyleBit(bar)) != 0; }

// Does nothing when the style already matches, so no frame change or WM_SIZE is sent.
void SetBarStyle(HWND hwnd, int bar, bool show) {
  if (HasBar(hwnd, bar) == show) return;
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  style = show ? (style | StyleBit(bar)) : (style & ~static_cast<LONG_PTR>(StyleBit(bar)));
  SetWindowLongPtrW(hwnd, GWL_STYLE, style);
  // The client area changes size: the window hears WM_NCCALCSIZE and WM_SIZE.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (w)
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(w->client.right - w->client.left, w->client.bottom - w->client.top));
}

// A bar's rectangles in window coordinates, all empty when the window lacks the bar. Without a
// thumb, PartAt treats the whole track as nothing.
struct Layout {
  RECT bar{}, arrow1{}, arrow2{}, track{}, thumb{};
  bool hasThumb = false;
  bool vertical = true;
};

// Geometry of one bar in window coordinates.
Layout Lay(HWND hwnd, int which, const Bar& b) {
  Layout l;
  l.vertical = which == SB_VERT;
  GuiWindow* w = GuiSystem::Ext(hwnd);
  // An empty layout here is skipped by PaintBar, and PartAt never matches it.
  if (!w || !HasBar(hwnd, which)) return l;
  const RECT& c = w->client;
  const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
  // The bar sits just outside the client rectangle, right or below; ScrollBarsCalcSize is what
  // takes that room from the client.
  l.bar = l.vertical ? RECT{c.right, c.top, c.right + cx, c.bottom} : RECT{c.left, c.bottom, c.right, c.bottom + cy};
  const int length = l.vertical ? l.bar.bottom - l.bar.top : l.bar.right - l.bar.left;
  // A bar shorter than two arrows splits itself between them and leaves no track. Example: a
  // vertical bar 30 long with cy 17 gets arrows of 15 and a track of 0.
  const int arrow = std::min(l.vertical ? cy : cx, length / 2);
  if (l.vertical) {
    l.arrow1 = RECT{l.bar.left, l.bar.top, l.bar.right, l.bar.top + arrow};
    l.arrow2 = RECT{l.bar.left, l.bar.bottom - arrow, l.bar.right, l.bar.bottom};
    l.track = RECT{l.bar.left, l.arrow1.bottom, l.bar.right, l.arrow2.top};
  } else {
    l.arrow1 = RECT{l.bar.left, l.bar.top, l.bar.left + arrow, l.bar.bottom};
    l.arrow2 = RECT{l.bar.right - arrow, l.bar.top, l.bar.right, l.bar.bottom};
    l.track = RECT{l.arrow1.right, l.bar.top, l.arrow2.left, l.bar.bottom};
  }
  const int trackLen = l.vertical ? l.track.bottom - l.track.top : l.track.right - l.track.left;
  // No thumb when nothing scrolls, the whole bar is disabled, or the track is shorter than
  // kMinThumb; the arrows are laid out regardless.
  if (!Scrollable(b) || b.disabled == ESB_DISABLE_BOTH || trackLen < kMinThumb) return l;
  const long long span = static_cast<long long>(b.max) - b.min + 1;
  // The thumb's length is the page's share of the range. Example: track 200, range 0..99 (span
  // 100), page 25 gives 50 pixels.
  int thumb = b.page ? static_cast<int>(trackLen * static_cast<long long>(b.page) / span) : (l.vertical ? cx : cy);
  thumb = std::clamp(thumb, kMinThumb, trackLen);
  // Offsets map min..MaxPos onto 0..travel. Continuing the example: travel 150, MaxPos 75, pos 30
  // gives offset 30 * 150 / 75 = 60.
  const int travel = trackLen - thumb;
  // While the thumb is dragged, the dragged position is drawn, not the committed one.
  const int shown = b.tracking ? b.trackPos : b.pos;
  const long long steps = static_cast<long long>(MaxPos(b)) - b.min;
  const int offset = steps > 0 ? static_cast<int>((static_cast<long long>(shown) - b.min) * travel / steps) : 0;
  l.hasThumb = true;
  l.thumb = l.track;
  if (l.vertical) {
    l.thumb.top = l.track.top + offset;
    l.thumb.bottom = l.thumb.top + thumb;
  } else {
    l.thumb.left = l.track.left + offset;
    l.thumb.right = l.thumb.left + thumb;
  }
  return l;
}

// Whether the bar drawn from `b` differs from the one drawn from `a`.
bool LooksDifferent(HWND hwnd, int which, const Bar& a, const Bar& b) {
  // Cheap fields first, then full layouts; only thumb and bar rectangles are compared, as the
  // arrows follow from the bar.
  if (Scrollable(a) != Scrollable(b) || a.disabled != b.disabled || a.pressed != b.pressed) return true;
  const Layout la = Lay(hwnd, which, a), lb = Lay(hwnd, which, b);
  return la.hasThumb != lb.hasThumb || !EqualRect(&la.thumb, &lb.thumb) || !EqualRect(&la.bar, &lb.bar);
}

// Arrows are tested before the thumb; a track point on either side of the thumb is the page part
// of that side.
Part PartAt(const Layout& l, POINT p) {
  if (!PtInRect(&l.bar, p)) return kNone;
  if (PtInRect(&l.arrow1, p)) return kArrow1;
  if (PtInRect(&l.arrow2, p)) return kArrow2;
  if (!l.hasThumb) return kNone;
  if (PtInRect(&l.thumb, p)) return kThumb;
  const int at = l.vertical ? p.y : p.x, start = l.vertical ? l.thumb.top : l.thumb.left;
  return at < start ? kPage1 : kPage2;
}

void PaintBar(HDC dc, HWND hwnd, int which, const Bar& b) {
  Layout l = Lay(hwnd, which, b);
  if (IsRectEmpty(&l.bar)) return;
  FillRect(dc, &l.bar, GetSysColorBrush(COLOR_SCROLLBAR));
  // Both arrows look inactive when the bar cannot scroll or is fully disabled, whatever the
  // single-arrow bits say.
  const bool off = !Scrollable(b) || b.disabled == ESB_DISABLE_BOTH;
  UINT a1 = l.vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT, a2 = l.vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT;
  if (off || (b.disabled & ESB_DISABLE_LTUP)) a1 |= DFCS_INACTIVE;
  if (off || (b.disabled & ESB_DISABLE_RTDN)) a2 |= DFCS_INACTIVE;
  if (b.pressed == kArrow1) a1 |= DFCS_PUSHED;
  if (b.pressed == kArrow2) a2 |= DFCS_PUSHED;
  DrawFrameControl(dc, &l.arrow1, DFC_SCROLL, a1 | DFCS_FLAT);
  DrawFrameControl(dc, &l.arrow2, DFC_SCROLL, a2 | DFCS_FLAT);
  // A held page part is lit from the track's end on the pressed side up to the thumb.
  if (b.pressed == kPage1 || b.pressed == kPage2) {
    RECT page = l.track;
    if (l.vertical)
      (b.pressed == kPage1 ? page.bottom : page.top) = b.pressed == kPage1 ? l.thumb.top : l.thumb.bottom;
    else
      (b.pressed == kPage1 ? page.right : page.left) = b.pressed == kPage1 ? l.thumb.left : l.thumb.right;
    FillRect(dc, &page, GetSysColorBrush(COLOR_3DLIGHT));
  }
  if (l.hasThumb) {
    RECT t = l.thumb;
    // The thumb is drawn inset: 3 pixels off each side across the bar, 1 off each end along it.
    InflateRect(&t, l.vertical ? -3 : 0, l.vertical ? 0 : -3);
    if (l.vertical)
      InflateRect(&t, 0, -1);
    else
      InflateRect(&t, -1, 0);
    // A held thumb takes the highlight colour, otherwise a fixed colour.
    HBRUSH fill = CreateSolidBrush(b.pressed == kThumb ? GetSysColor(COLOR_HIGHLIGHT) : RGB(182, 192, 206));
    HGDIOBJ ob = SelectObject(dc, fill), op = SelectObject(dc, GetStockObject(NULL_PEN));
    RoundRect(dc, t.left, t.top, t.right + 1, t.bottom + 1, 6, 6);
    // Both old objects go back into the DC before the brush is deleted, so the DC never holds a
    // deleted brush.
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(fill);
  }
}

// A copy taken under the lock, so layout and painting run without it; it also creates the record
// if missing.
Bar Snapshot(HWND hwnd, int which) {
  std::lock_guard lock(g_mutex);
  return *Find(hwnd, which);
}

// The thumb and kNone map to SB_ENDSCROLL; the tracking loop sends the thumb's codes itself.
WORD CodeFor(Part part) {
  switch (part) {
    case kArrow1:
      return SB_LINEUP;
    case kArrow2:
      return SB_LINEDOWN;
    case kPage1:
      return SB_PAGEUP;
    case kPage2:
      return SB_PAGEDOWN;
    default:
      return SB_ENDSCROLL;
  }
}

// The position travels in wParam's high word, so only its low 16 bits arrive; during SB_THUMBTRACK
// the full value is in GetScrollInfo's nTrackPos.
void Send(HWND hwnd, int which, WORD code, int pos) {
  SendMessageW(hwnd, which == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos & 0xFFFF), 0);
}

// Repaints only after releasing the lock, since PaintScrollBars locks again through Snapshot.
void SetPressed(HWND hwnd, int which, Part part, bool tracking, int trackPos) {
  {
    std::lock_guard lock(g_mutex);
    Bar* b = Find(hwnd, which);
    b->pressed = part;
    b->tracking = tracking;
    b->trackPos = trackPos;
  }
  PaintScrollBars(hwnd);
}

// Origin at the window's top-left corner, matching Lay's rectangles.
POINT WindowPoint(HWND hwnd, POINT screen) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return POINT{screen.x - r.left, screen.y - r.top};
}

// The position the thumb stands for when its grab point is at `at`.
int ThumbPos(const Layout& l, const Bar& b, int at, int grab) {
  // Inverts Lay's mapping, rounding to the nearest position. Example: track top 17, travel 150,
  // MaxPos 75, min 0, grab 10, pointer at 87: offset 60, (60 * 75 + 75) / 150 = 30. Past either
  // end the result is pinned to min or MaxPos.
  const int trackLen = l.vertical ? l.track.bottom - l.track.top : l.track.right - l.track.left;
  const int thumb = l.vertical ? l.thumb.bottom - l.thumb.top : l.thumb.right - l.thumb.left;
  const int travel = trackLen - thumb;
  if (travel <= 0) return b.min;
  const int offset = at - grab - (l.vertical ? l.track.top : l.track.left);
  const long long steps = static_cast<long long>(MaxPos(b)) - b.min;
  const long long pos = b.min + (static_cast<long long>(offset) * steps + travel / 2) / travel;
  return static_cast<int>(std::clamp<long long>(pos, b.min, MaxPos(b)));
}

}  // namespace

// Applies the fields fMask names, clamps, and returns the resulting position. Visibility is
// decided only on a range or page change: shown when scrollable or SIF_DISABLENOSCROLL was given,
// else hidden.
int SetScrollInfo(HWND hwnd, int which, const SCROLLINFO* info, BOOL redraw) {
  if (!info || !IsWindow(hwnd)) return 0;
  bool show = false, changeVisibility = false, disable = false;
  int pos;
  Bar before, after;
  const bool hadBar = HasBar(hwnd, which);
  {
    std::lock_guard lock(g_mutex);
    Bar* b = Find(hwnd, which);
    if (!b) return 0;
    before = *b;
    if (info->fMask & SIF_RANGE) {
      b->min = info->nMin;
      // A max below min is raised to min, giving a one-position range.
      b->max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) b->page = info->nPage;
    if (info->fMask & SIF_POS) b->pos = info->nPos;
    Clamp(*b);
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
      changeVisibility = true;
      b->noScrollDisables = (info->fMask & SIF_DISABLENOSCROLL) != 0;
      show = Scrollable(*b) || b->noScrollDisables;
      // Nothing is marked disabled here: PaintBar and TrackScrollBar already treat an unscrollable
      // bar as off.
      disable = !Scrollable(*b) && b->noScrollDisables;
      // A fully disabled bar is enabled again once its new range can scroll.
      if (!disable && b->disabled == ESB_DISABLE_BOTH && Scrollable(*b)) b->disabled = ESB_ENABLE_BOTH;
    }
    pos = b->pos;
    after = *b;
  }
  // The style change waits until the lock is released, since it sends messages to the window.
  if (changeVisibility) SetBarStyle(hwnd, which, show);
  // A bar that would look the same is not drawn again: a window growing by
  // a line at a time moves its thumb by a pixel only now and then.
  if (redraw && (HasBar(hwnd, which) != hadBar || LooksDifferent(hwnd, which, before, after))) PaintScrollBars(hwnd);
  return pos;
}

BOOL GetScrollInfo(HWND hwnd, int which, SCROLLINFO* info) {
  if (!info || !IsWindow(hwnd) || (which != SB_VERT && which != SB_HORZ)) return FALSE;
  std::lock_guard lock(g_mutex);
  // find, not Find, so that merely asking creates no record.
  auto it = g_bars.find(hwnd);
  // A window that never had this bar has no scroll information.
  if (it == g_bars.end() && !HasBar(hwnd, which)) return FALSE;
  // Reached with a record or the style bit; a styled window without a record reads the default
  // range 0..100.
  const Bar& b = *Find(hwnd, which);
  if (info->fMask & SIF_RANGE) {
    info->nMin = b.min;
    info->nMax = b.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = b.page;
  if (info->fMask & SIF_POS) info->nPos = b.pos;
  // While the thumb is dragged this is the dragged position; otherwise it equals nPos.
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.tracking ? b.trackPos : b.pos;
  return TRUE;
}

// Returns the position before the change; SetScrollInfo clamps the new one.
int SetScrollPos(HWND hwnd, int which, int pos, BOOL redraw) {
  if (!IsWindow(hwnd) || (which != SB_VERT && which != SB_HORZ)) return 0;
  int previous;
  {
    std::lock_guard lock(g_mutex);
    previous = Find(hwnd, which)->pos;
  }
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(hwnd, which, &si, redraw);
  return previous;
}

int GetScrollPos(HWND hwnd, int which) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  // 0 both for position 0 and for a window without scroll information.
  return GetScrollInfo(hwnd, which, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int which, int min, int max, BOOL redraw) {
  // The difference is taken in 64 bits: a reversed range, or one wider than 0x7FFFFFFF, fails
  // before anything changes.
  if (static_cast<long long>(max) - min > 0x7FFFFFFF || max < min) return FALSE;
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = min;
  si.nMax = max;
  if (!IsWindow(hwnd) || (which != SB_VERT && which != SB_HORZ)) return FALSE;
  SetScrollInfo(hwnd, which, &si, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int which, int* min, int* max) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  if (!min || !max || !GetScrollInfo(hwnd, which, &si)) return FALSE;
  *min = si.nMin;
  *max = si.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int which, BOOL show) {
  // SB_CTL and values outside SB_HORZ..SB_BOTH are refused; the bars are repainted even when no
  // style changed.
  if (!IsWindow(hwnd) || which < SB_HORZ || which > SB_BOTH || which == SB_CTL) return FALSE;
  if (which == SB_BOTH || which == SB_HORZ) SetBarStyle(hwnd, SB_HORZ, show != FALSE);
  if (which == SB_BOTH || which == SB_VERT) SetBarStyle(hwnd, SB_VERT, show != FALSE);
  PaintScrollBars(hwnd);
  return TRUE;
}

// Stores only the ESB_ bits of `arrows`; returns TRUE, and repaints, only when a bar's bits
// changed.
BOOL EnableScrollBar(HWND hwnd, UINT which, UINT arrows) {
  if (!IsWindow(hwnd) || which == SB_CTL || which > SB_BOTH) return FALSE;
  bool changed = false;
  {
    std::lock_guard lock(g_mutex);
    for (int b : {SB_HORZ, SB_VERT}) {
      if (which != SB_BOTH && static_cast<int>(which) != b) continue;
      Bar* bar = Find(hwnd, b);
      changed |= bar->disabled != (arrows & ESB_DISABLE_BOTH);
      bar->disabled = arrows & ESB_DISABLE_BOTH;
    }
  }
  if (changed) PaintScrollBars(hwnd);
  return changed ? TRUE : FALSE;
}

namespace platform {

// Never leaves the client narrower or shorter than zero; Lay places the bars in exactly the room
// taken here.
void ScrollBarsCalcSize(HWND hwnd, RECT* client) {
  if (!client) return;
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  if (style & WS_VSCROLL) client->right = std::max(client->left, client->right - GetSystemMetrics(SM_CXVSCROLL));
  if (style & WS_HSCROLL) client->bottom = std::max(client->top, client->bottom - GetSystemMetrics(SM_CYHSCROLL));
}

// Draws through the window DC, which reaches the bars outside the client area.
void PaintScrollBars(HWND hwnd) {
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  if (!(style & (WS_VSCROLL | WS_HSCROLL)) || !GuiSystem::Ext(hwnd)) return;
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  if (style & WS_VSCROLL) PaintBar(dc, hwnd, SB_VERT, Snapshot(hwnd, SB_VERT));
  if (style & WS_HSCROLL) PaintBar(dc, hwnd, SB_HORZ, Snapshot(hwnd, SB_HORZ));
  // Neither bar covers the square where both meet, so it is filled separately.
  if ((style & WS_VSCROLL) && (style & WS_HSCROLL)) {
    const RECT& c = GuiSystem::Ext(hwnd)->client;
    RECT corner{c.right, c.bottom, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom + GetSystemMetrics(SM_CYHSCROLL)};
    FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  }
  ReleaseDC(hwnd, dc);
}

// Vertical bar first; any point on a bar, arrows and thumb included, counts.
LRESULT ScrollBarHitTest(HWND hwnd, POINT screen) {
  POINT p = WindowPoint(hwnd, screen);
  for (int which : {SB_VERT, SB_HORZ}) {
    if (!HasBar(hwnd, which)) continue;
    Layout l = Lay(hwnd, which, Snapshot(hwnd, which));
    if (PtInRect(&l.bar, p)) return which == SB_VERT ? HTVSCROLL : HTHSCROLL;
  }
  return HTNOWHERE;
}

// Returns only when the button goes up, capture moves elsewhere or the window is gone.
void TrackScrollBar(HWND hwnd, LRESULT hit, POINT screen) {
  const int which = hit == HTVSCROLL ? SB_VERT : SB_HORZ;
  Bar b = Snapshot(hwnd, which);
  Layout l = Lay(hwnd, which, b);
  POINT p = WindowPoint(hwnd, screen);
  const Part part = PartAt(l, p);
  // A press on nothing, on a bar that cannot scroll or is fully disabled, or on a disabled arrow
  // starts no loop and sends nothing.
  if (part == kNone || !Scrollable(b) || b.disabled == ESB_DISABLE_BOTH) return;
  if ((part == kArrow1 && (b.disabled & ESB_DISABLE_LTUP)) || (part == kArrow2 && (b.disabled & ESB_DISABLE_RTDN)))
    return;
  // The pointer's distance from the thumb's leading edge, kept so the thumb does not jump to put
  // that edge under the pointer.
  const int grab = part == kThumb ? (l.vertical ? p.y - l.thumb.top : p.x - l.thumb.left) : 0;
  int trackPos = b.pos;
  SetCapture(hwnd);
  SetPressed(hwnd, which, part, part == kThumb, trackPos);
  if (part != kThumb) {
    // The schedule starts at the press, whatever the window does with the message.
    SetTimer(hwnd, kRepeatTimer, kFirstRepeatMs, nullptr);
    // Arrow and page presses send their code once at once; a thumb press sends nothing until it
    // moves.
    Send(hwnd, which, CodeFor(part), 0);
  }
  POINT pointer = p;
  MSG m;
  // Also ends if dispatching a message hands the capture to another window.
  while (IsWindow(hwnd) && GetCapture() == hwnd) {
    // A quit taken here is posted again so the enclosing message loop also ends.
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    // The press owns the pointer: input queued before the capture was taken
    // counts wherever it was sent.
    if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) break;
    if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) {
      // The latest pointer is also what the repeat timer tests against.
      pointer = WindowPoint(hwnd, m.pt);
      if (part == kThumb) {
        // The layout is taken afresh, since the window may have changed the range in answer to an
        // earlier message.
        Bar now = Snapshot(hwnd, which);
        Layout nl = Lay(hwnd, which, now);
        const int pos = ThumbPos(nl, now, l.vertical ? pointer.y : pointer.x, grab);
        // A message goes only when the position changes, not on every pixel of movement.
        if (pos != trackPos) {
          trackPos = pos;
          SetPressed(hwnd, which, kThumb, true, trackPos);
          Send(hwnd, which, SB_THUMBTRACK, trackPos);
        }
      }
      continue;
    }
    if (m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == kRepeatTimer) {
      // Repeats while the pointer stays on the pressed part; a page press
      // stops when the thumb has come under the pointer.
      Bar now = Snapshot(hwnd, which);
      Layout nl = Lay(hwnd, which, now);
      const Part under = PartAt(nl, pointer);
      // The pressed look drops while the pointer is off the part and returns when it comes back.
      SetTimer(hwnd, kRepeatTimer, kRepeatMs, nullptr);
      SetPressed(hwnd, which, under == part ? part : kNone, false, 0);
      if (under == part) Send(hwnd, which, CodeFor(part), 0);
      continue;
    }
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_CHAR) continue;  // the press owns input
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // The loop may have ended because the window was destroyed; then there is nothing to clean up.
  if (IsWindow(hwnd)) {
    KillTimer(hwnd, kRepeatTimer);
    if (GetCapture() == hwnd) ReleaseCapture();
    SetPressed(hwnd, which, kNone, false, 0);
    // SB_THUMBPOSITION goes after tracking is cleared; every press ends with SB_ENDSCROLL.
    if (part == kThumb) Send(hwnd, which, SB_THUMBPOSITION, trackPos);
    Send(hwnd, which, SB_ENDSCROLL, 0);
  }
}

// The next use of this handle starts over from the default range.
void ForgetScrollBars(HWND hwnd) {
  std::lock_guard lock(g_mutex);
  g_bars.erase(hwnd);
}

}  // namespace platform

// Moves the scroll area's pixels by dx, dy within the clip, works out what the move left
// uncovered, optionally moves children, then reports or invalidates that region. Returns its type,
// or ERROR without a window record.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect,
                   UINT flags) {
  GuiWindow* w = GuiSystem::Ext(hwnd);
  if (!w) return ERROR;
  RECT client;
  GetClientRect(hwnd, &client);
  // The area is cut to the client; the clip limits where pixels may land and defaults to the
  // client.
  RECT area = scroll ? *scroll : client;
  IntersectRect(&area, &area, &client);
  RECT limit = client;
  if (clip) IntersectRect(&limit, &limit, clip);
  // The pixels of the scrolled area move, kept inside the clip.
  RECT dest = area;
  OffsetRect(&dest, dx, dy);
  RECT moved;
  IntersectRect(&moved, &dest, &limit);
  if (!IsRectEmpty(&moved) && (dx || dy)) {
    HDC dc = GetDC(hwnd);
    if (dc) {
      // Copying through a memory bitmap first keeps overlapping source and destination from
      // reading pixels already moved.
      HDC mem = CreateCompatibleDC(dc);
      const int width = area.right - area.left, height = area.bottom - area.top;
      HBITMAP copy = CreateCompatibleBitmap(dc, std::max(width, 1), std::max(height, 1));
      HGDIOBJ old = SelectObject(mem, copy);
      BitBlt(mem, 0, 0, width, height, dc, area.left, area.top, SRCCOPY);
      IntersectClipRect(dc, limit.left, limit.top, limit.right, limit.bottom);
      BitBlt(dc, area.left + dx, area.top + dy, width, height, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteObject(copy);
      DeleteDC(mem);
      ReleaseDC(hwnd, dc);
    }
  }
  // What the move uncovered inside the clip must be painted again.
  cairo_rectangle_int_t a{limit.left, limit.top, limit.right - limit.left, limit.bottom - limit.top};
  // Uncovered is the area inside the clip minus the area shifted by dx, dy. Example: a 100-row
  // client scrolled whole with dy = -10 leaves rows 90..100 uncovered.
  cairo_region_t* uncovered = cairo_region_create_rectangle(&a);
  cairo_rectangle_int_t s{area.left, area.top, area.right - area.left, area.bottom - area.top};
  cairo_region_t* source = cairo_region_create_rectangle(&s);
  cairo_region_intersect(uncovered, source);
  cairo_region_t* arrived = cairo_region_copy(source);
  cairo_region_translate(arrived, dx, dy);
  cairo_region_subtract(uncovered, arrived);
  cairo_region_destroy(source);
  cairo_region_destroy(arrived);
  if (flags & SW_SCROLLCHILDREN) {
    // With a scroll rectangle only the children overlapping it move; without one all of them do.
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      RECT r;
      GetWindowRect(child, &r);
      POINT tl{r.left, r.top};
      ScreenToClient(hwnd, &tl);
      RECT in{tl.x, tl.y, tl.x + (r.right - r.left), tl.y + (r.bottom - r.top)}, hit;
      if (scroll && !IntersectRect(&hit, &in, &area)) continue;
      SetWindowPos(child, nullptr, tl.x + dx, tl.y + dy, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
  }
  cairo_rectangle_int_t e;
  cairo_region_get_extents(uncovered, &e);
  if (updateRect) *updateRect = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  if (update)
    if (auto r = FindRegion(update)) {
      // The caller's region is emptied by subtracting it from itself, then set to the uncovered
      // region.
      cairo_region_subtract(r->region, r->region);
      cairo_region_union(r->region, uncovered);
    }
  // Nothing is invalidated unless SW_INVALIDATE or SW_ERASE is given.
  if (flags & (SW_INVALIDATE | SW_ERASE))
    GuiSystem::Get()->Invalidate(hwnd, uncovered, (flags & SW_ERASE) != 0, (flags & SW_SCROLLCHILDREN) != 0);
  const int type = RegionType(uncovered);
  cairo_region_destroy(uncovered);
  return type;
}

// TRUE unless ScrollWindowEx fails; no region or rectangle is reported back.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
  // The desktop's older call moves the children too when it scrolls the whole window.
  return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr,
                        SW_INVALIDATE | SW_ERASE | (scroll ? 0 : SW_SCROLLCHILDREN)) != ERROR;
}
