// The tooltip control. It learns where the pointer is only from the mouse
// messages its holders relay; its timers run on the message clock, so tests
// step them with the manual clock.
#include "platform/widgets/Tooltip.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "platform/msg/MessageClock.h"

namespace {

// Timer ids. The show timer is armed by Relay and by TTM_UPDATETIPTEXTW. The hide timer is armed
// by Show with the autopop delay. Hide kills both timers, so a pending show never fires after a
// hide.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kHideTimer = 2;
// Padding is added to the measured text size in Layout and taken off again by InflateRect in
// Paint, so the text fits the window exactly on both sides.
constexpr int kPadX = 6;
constexpr int kPadY = 4;
// Pixels between the pointer and the tip's top. Layout also uses it to flip the tip above the
// pointer.
constexpr int kBelowCursor = 20;

// One entry per successful TTM_ADDTOOLW. It is identified by its (hwnd, id) pair, and with
// TTF_IDISHWND the id is the tool's own window and rect is not consulted.
struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect;
  // When true, the text is asked of the holder through TTN_GETDISPINFOW each time it is needed,
  // and `text` stays empty.
  bool callback = false;
  std::u16string text;
  LPARAM lParam = 0;
};

// Per-window state, made in WM_NCCREATE and erased in WM_NCDESTROY.
struct Tip {
  std::vector<Tool> tools;
  bool active = true;
  // A negative value draws one line; zero or more wraps at that width with DT_WORDBREAK.
  int maxWidth = -1;
  // Milliseconds. The defaults keep the ratios SetDelay restores: autopop is ten times initial,
  // and reshow is a fifth of it.
  UINT initial = 500, autopop = 5000, reshow = 100;
  bool customInitial = false, customAutopop = false, customReshow = false;
  // An index into `tools`, so TTM_DELTOOLW shifts it when an earlier tool is erased.
  int current = -1;  // the tool under the pointer
  bool shown = false;
  // The pointer rests on the current tool, which had nothing to say: text
  // given to it now shows without another rest.
  bool untold = false;
  // MessageClock time, set only when a visible tip is hidden.
  std::uint64_t hiddenAt = 0;  // when a tip last went away, for the shorter reshow delay
  std::u16string shownText;
  // `font` draws the text. `ownFont` is the one made at creation and deleted at destruction, and
  // WM_SETFONT with zero returns to it.
  HFONT font = nullptr;
  HFONT ownFont = nullptr;
};

// A tip is handled only on the thread that made it, so each thread keeps its own.
std::map<HWND, std::unique_ptr<Tip>>& Tips() { return platform::thread_owned<std::map<HWND, std::unique_ptr<Tip>>>(); }

// Null before WM_NCCREATE, after WM_NCDESTROY, or for a tip made on another thread, since the map
// is per thread.
Tip* TipOf(HWND hwnd) {
  auto it = Tips().find(hwnd);
  return it == Tips().end() ? nullptr : it->second.get();
}

// Only the holder and the id identify a tool; rect, flags and text do not.
bool Same(const Tool& t, const TOOLINFOW& ti) { return t.hwnd == ti.hwnd && t.id == ti.uId; }

// Linear search that returns the first match; a null TOOLINFOW gives -1 like an unknown tool.
int FindTool(const Tip& tip, const TOOLINFOW* ti) {
  if (!ti) return -1;
  for (size_t i = 0; i < tip.tools.size(); ++i)
    if (Same(tip.tools[i], *ti)) return static_cast<int>(i);
  return -1;
}

// The callback marker is compared as a pointer before anything is read through it. A null text
// gives an empty stored text.
void SetText(Tool& t, LPCWSTR text) {
  t.callback = text == LPSTR_TEXTCALLBACKW;
  t.text.clear();
  if (!t.callback)
    for (; text && *text; ++text) t.text.push_back(*text);
}

// The tool a relayed mouse message points at.
int ToolAt(const Tip& tip, const MSG& m) {
  // Signed client coordinates of m.hwnd. When tools overlap, the one added first wins.
  POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
  for (size_t i = 0; i < tip.tools.size(); ++i) {
    const Tool& t = tip.tools[i];
    // A window tool matches anywhere in its window, whatever the point.
    if (t.flags & TTF_IDISHWND) {
      if (m.hwnd == reinterpret_cast<HWND>(t.id)) return static_cast<int>(i);
    } else if (m.hwnd == t.hwnd && PtInRect(&t.rect, p)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Stored text, or a synchronous WM_NOTIFY to the holder. The holder may either point lpszText at
// its own string or fill szText.
std::u16string TextOf(HWND tooltip, const Tool& t) {
  if (!t.callback) return t.text;
  NMTTDISPINFOW info;
  info.hdr.hwndFrom = tooltip;
  info.hdr.idFrom = t.id;
  info.hdr.code = TTN_GETDISPINFOW;
  info.uFlags = t.flags;
  info.lParam = t.lParam;
  SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&info));
  std::u16string s;
  // A pointed-to string is copied up to 4096 units. Otherwise the 80-unit szText is read; its
  // member initialiser zeroes it, so an untouched reply gives empty text.
  if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACKW) {
    for (const char16_t* c = info.lpszText; *c && s.size() < 4096; ++c) s.push_back(*c);
  } else {
    for (size_t i = 0; i < 80 && info.szText[i]; ++i) s.push_back(info.szText[i]);
  }
  return s;
}

// Sent only while the holder window still exists.
void Notify(HWND tooltip, const Tool& t, UINT code) {
  NMHDR h;
  h.hwndFrom = tooltip;
  h.idFrom = t.id;
  h.code = code;
  if (IsWindow(t.hwnd)) SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&h));
}

// Layout measures and Paint draws with these same flags, so the measured size matches what is
// drawn.
UINT Format(HWND hwnd, const Tip& tip) {
  UINT f = DT_LEFT | DT_NOCLIP | DT_EXPANDTABS;
  if (tip.maxWidth >= 0)
    f |= DT_WORDBREAK;
  else
    f |= DT_SINGLELINE;
  if (GetWindowLongPtrW(hwnd, GWL_STYLE) & TTS_NOPREFIX) f |= DT_NOPREFIX;
  return f;
}

// Timers are killed and `untold` cleared even when nothing shows, so a pending or late show is
// cancelled. `current` is left for the caller to reset.
void Hide(HWND hwnd, Tip& tip) {
  KillTimer(hwnd, kShowTimer);
  KillTimer(hwnd, kHideTimer);
  tip.untold = false;
  if (!tip.shown) return;
  tip.shown = false;
  tip.hiddenAt = platform::MessageClock::Now();
  ShowWindow(hwnd, SW_HIDE);
  if (tip.current >= 0) Notify(hwnd, tip.tools[static_cast<size_t>(tip.current)], TTN_POP);
}

// Sizes the window for the text and puts it below the pointer, on screen.
void Layout(HWND hwnd, Tip& tip, bool move) {
  // Measured in a memory DC with the tip's font. With a max width, r.right bounds the wrap, and
  // DT_CALCRECT widens or deepens r to fit.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, tip.font);
  RECT r{0, 0, tip.maxWidth >= 0 ? tip.maxWidth : 0, 0};
  DrawTextW(dc, tip.shownText.c_str(), static_cast<int>(tip.shownText.size()), &r, Format(hwnd, tip) | DT_CALCRECT);
  SelectObject(dc, old);
  DeleteDC(dc);
  // For example, text measuring 100 by 16 gives a window of 112 by 24.
  const int w = (r.right - r.left) + 2 * kPadX, h = (r.bottom - r.top) + 2 * kPadY;
  RECT now;
  GetWindowRect(hwnd, &now);
  POINT p{now.left, now.top};
  // Without `move` the tip keeps its current corner, as when its text changes while shown, but it
  // is still clamped below.
  if (move) {
    GetCursorPos(&p);
    p.y += kBelowCursor;
  }
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Flips above the pointer. With the cursor at y 1000, h 24 and a work-area bottom of 1040: p.y
  // is 1020, and 1044 passes 1040, so p.y becomes 972, ending 4 pixels above the cursor.
  if (p.y + h > work.bottom) p.y -= h + kBelowCursor + 4;
  // Clamps into the work area; for a tip wider than the area, the max applied last keeps the left
  // edge visible.
  p.x = std::max<LONG>(work.left, std::min<LONG>(p.x, work.right - w));
  p.y = std::max<LONG>(work.top, std::min<LONG>(p.y, work.bottom - h));
  SetWindowPos(hwnd, HWND_TOPMOST, p.x, p.y, w, h, SWP_NOACTIVATE);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Empty text leaves the window hidden and sets `untold`, so a later TTM_UPDATETIPTEXTW can show it
// without another rest. Otherwise the tip is sized, announced with TTN_SHOW, shown without
// activation, and timed out after autopop.
void Show(HWND hwnd, Tip& tip) {
  KillTimer(hwnd, kShowTimer);
  if (tip.current < 0 || !tip.active) return;
  Tool& t = tip.tools[static_cast<size_t>(tip.current)];
  tip.shownText = TextOf(hwnd, t);
  if (tip.shownText.empty()) {  // nothing to say yet: no tip
    tip.untold = true;
    return;
  }
  if (!IsWindow(hwnd)) return;
  Layout(hwnd, tip, true);
  Notify(hwnd, t, TTN_SHOW);
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  tip.shown = true;
  SetTimer(hwnd, kHideTimer, tip.autopop, nullptr);
}

// A pointer moving within the same tool changes nothing, so the show delay is not restarted.
// WM_MOUSELEAVE counts as pointing at no tool.
void Relay(HWND hwnd, Tip& tip, const MSG& m) {
  if (!tip.active) return;
  const int at = m.message == WM_MOUSELEAVE ? -1 : ToolAt(tip, m);
  const bool press = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
                     m.message == WM_LBUTTONDBLCLK || m.message == WM_RBUTTONDBLCLK || m.message == WM_MOUSEWHEEL;
  if (at != tip.current) {
    const bool wasShown = tip.shown;
    Hide(hwnd, tip);
    tip.current = at;
    if (at < 0) return;
    // Moving from one tip to the next shows the next one sooner.
    const bool soon = wasShown || platform::MessageClock::Now() - tip.hiddenAt < tip.reshow;
    // A press that lands on a new tool arms no timer. The delay is kept at least 1, even if
    // TTM_SETDELAYTIME set zero.
    if (!press) SetTimer(hwnd, kShowTimer, std::max<UINT>(soon ? tip.reshow : tip.initial, 1), nullptr);
  }
  // A press hides the tip but keeps `current`. Later moves on the same tool match it and arm
  // nothing, so the tip returns only after the pointer leaves the tool and comes back.
  if (press && at >= 0) {
    Hide(hwnd, tip);
  }
}

// Background and frame are painted here, and WM_ERASEBKGND returns 1, so the erase does nothing.
// The text rectangle is inset by the same padding Layout added.
void Paint(HWND hwnd, Tip& tip) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
  FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  HGDIOBJ old = SelectObject(dc, tip.font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  InflateRect(&r, -kPadX, -kPadY);
  DrawTextW(dc, tip.shownText.c_str(), static_cast<int>(tip.shownText.size()), &r, Format(hwnd, tip));
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

// Only the low word is used, and a value negative as a short restores the default. For example,
// TTDT_AUTOMATIC with 400 gives initial 400, autopop 4000 and reshow 80. Resetting AUTOPOP or
// RESHOW derives from the current initial.
void SetDelay(Tip& tip, WPARAM which, LPARAM value) {
  const int v = static_cast<int>(LOWORD(static_cast<std::uintptr_t>(value)));
  const bool reset = static_cast<short>(v) < 0;
  switch (which) {
    case TTDT_AUTOMATIC: {
      const UINT base = reset ? 500 : static_cast<UINT>(v);
      tip.initial = base;
      tip.autopop = base * 10;
      tip.reshow = base / 5;
      break;
    }
    case TTDT_INITIAL:
      tip.initial = reset ? 500 : static_cast<UINT>(v);
      break;
    case TTDT_AUTOPOP:
      tip.autopop = reset ? tip.initial * 10 : static_cast<UINT>(v);
      break;
    case TTDT_RESHOW:
      tip.reshow = reset ? tip.initial / 5 : static_cast<UINT>(v);
      break;
    default:
      break;
  }
}

// Creation and destruction are handled before the null check: the Tip does not exist yet in
// WM_NCCREATE and is being removed in WM_NCDESTROY.
LRESULT TooltipProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  Tip* tip = TipOf(hwnd);
  switch (m) {
    case WM_NCCREATE: {
      // The window system has made it a topmost popup that never activates.
      auto t = std::make_unique<Tip>();
      LOGFONTW lf = platform::MessageLogFont();
      t->ownFont = CreateFontIndirectW(&lf);
      t->font = t->ownFont;
      Tips()[hwnd] = std::move(t);
      return TRUE;
    }
    case WM_NCDESTROY:
      // Only the tip's own font is deleted; one given by WM_SETFONT is left alone.
      if (tip && tip->ownFont) DeleteObject(tip->ownFont);
      Tips().erase(hwnd);
      return 0;
    default:
      break;
  }
  if (!tip) return DefWindowProcW(hwnd, m, w, l);
  switch (m) {
    case WM_PAINT:
      Paint(hwnd, *tip);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    // Pointer messages pass to the window beneath, so a tip lying over its tool does not take that
    // tool's mouse input.
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_SETFONT:
      tip->font = w ? reinterpret_cast<HFONT>(w) : tip->ownFont;
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(tip->font);
    case WM_TIMER:
      if (w == kShowTimer)
        Show(hwnd, *tip);
      else if (w == kHideTimer)
        Hide(hwnd, *tip);
      return 0;
    // Deactivating also forgets the current tool, so after reactivation the next relayed move
    // starts the full delay.
    case TTM_ACTIVATE:
      tip->active = w != 0;
      if (!tip->active) {
        Hide(hwnd, *tip);
        tip->current = -1;
      }
      return 0;
    case TTM_SETDELAYTIME:
      SetDelay(*tip, w, l);
      return 0;
    case TTM_GETDELAYTIME:
      // TTDT_AUTOMATIC and unknown codes give 0.
      return w == TTDT_INITIAL ? tip->initial : w == TTDT_AUTOPOP ? tip->autopop : w == TTDT_RESHOW ? tip->reshow : 0;
    case TTM_SETMAXTIPWIDTH: {
      int old = tip->maxWidth;
      // The old width is returned, and the new one takes effect at the next Layout.
      tip->maxWidth = static_cast<int>(l);
      return old;
    }
    case TTM_GETMAXTIPWIDTH:
      return tip->maxWidth;
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(tip->tools.size());
    case TTM_POP:
      Hide(hwnd, *tip);
      return 0;
    case TTM_RELAYEVENT:
      if (l) Relay(hwnd, *tip, *reinterpret_cast<const MSG*>(l));
      return 0;
    case TTM_ADDTOOLW: {
      auto* ti = reinterpret_cast<const TOOLINFOW*>(l);
      // Rejects a null pointer, a holder that is not a window, and a (hwnd, id) pair already
      // added.
      if (!ti || !IsWindow(ti->hwnd) || FindTool(*tip, ti) >= 0) return FALSE;
      Tool t;
      t.flags = ti->uFlags;
      t.hwnd = ti->hwnd;
      t.id = ti->uId;
      t.rect = ti->rect;
      t.lParam = ti->lParam;
      SetText(t, ti->lpszText);
      tip->tools.push_back(std::move(t));
      return TRUE;
    }
    case TTM_DELTOOLW: {
      int i = FindTool(*tip, reinterpret_cast<const TOOLINFOW*>(l));
      if (i < 0) return 0;
      if (i == tip->current) {
        Hide(hwnd, *tip);
        tip->current = -1;
      } else if (i < tip->current) {
        --tip->current;
      }
      tip->tools.erase(tip->tools.begin() + i);
      return 0;
    }
    case TTM_NEWTOOLRECTW: {
      auto* ti = reinterpret_cast<const TOOLINFOW*>(l);
      int i = FindTool(*tip, ti);
      // Only the stored rect changes; a tip already showing stays where it is.
      if (i >= 0) tip->tools[static_cast<size_t>(i)].rect = ti->rect;
      return 0;
    }
    case TTM_UPDATETIPTEXTW: {
      auto* ti = reinterpret_cast<const TOOLINFOW*>(l);
      int i = FindTool(*tip, ti);
      if (i < 0) return 0;
      SetText(tip->tools[static_cast<size_t>(i)], ti->lpszText);
      // Text for any tool other than the current one is only stored.
      if (i != tip->current) return 0;
      if (tip->shown) {
        tip->shownText = TextOf(hwnd, tip->tools[static_cast<size_t>(i)]);
        if (tip->shownText.empty()) {
          Hide(hwnd, *tip);
          // Set after Hide, which clears it, so text given later still shows.
          tip->untold = true;
        } else {
          Layout(hwnd, *tip, false);
        }
      } else if (tip->untold && tip->active) {
        // Holders that learn what lies under the pointer only after a rest
        // (a skinned window's hover) give the text late; the pointer has
        // rested already, so the short delay.
        SetTimer(hwnd, kShowTimer, std::max<UINT>(tip->reshow, 1), nullptr);
      }
      return 0;
    }
    case TTM_GETTOOLINFOW:
    case TTM_GETTEXTW: {
      // Both messages share the lookup. A callback tool reports only the marker for
      // TTM_GETTOOLINFOW; for TTM_GETTEXTW it copies its empty stored text.
      auto* ti = reinterpret_cast<TOOLINFOW*>(l);
      int i = FindTool(*tip, ti);
      if (i < 0) return FALSE;
      const Tool& t = tip->tools[static_cast<size_t>(i)];
      if (m == TTM_GETTOOLINFOW) {
        ti->uFlags = t.flags;
        ti->rect = t.rect;
        ti->lParam = t.lParam;
        if (t.callback) {
          ti->lpszText = LPSTR_TEXTCALLBACKW;
          return TRUE;
        }
      }
      // The caller's buffer holds at least 80 units (w gives the size when set).
      const size_t room = m == TTM_GETTEXTW && w ? static_cast<size_t>(w) : 80;
      if (ti->lpszText && ti->lpszText != LPSTR_TEXTCALLBACKW && room > 0) {
        // Truncates to leave room for the terminator: a 100-unit text with room 80 copies 79
        // units.
        size_t n = std::min(t.text.size(), room - 1);
        std::copy_n(t.text.begin(), n, ti->lpszText);
        ti->lpszText[n] = 0;
      }
      return TRUE;
    }
    default:
      return DefWindowProcW(hwnd, m, w, l);
  }
}

}  // namespace

namespace platform {
bool RegisterTooltipClass() {
  // The class is marked as an always-topmost popup before it is registered.
  SetAlwaysTopmostPopupClass(TOOLTIPS_CLASSW);
  WNDCLASSEXW wc;
  wc.lpszClassName = TOOLTIPS_CLASSW;
  wc.lpfnWndProc = TooltipProc;
  wc.style = CS_SAVEBITS | CS_DROPSHADOW;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  return RegisterClassOnce(wc);
}

HWND CreateTooltip(HWND owner, DWORD style, int maxWidth) {
  // Null when the class cannot be registered or the window cannot be made; the max width is
  // applied after creation.
  if (!RegisterTooltipClass()) return nullptr;
  HWND tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, owner, nullptr, nullptr, nullptr);
  if (tooltip) SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, maxWidth);
  return tooltip;
}

HWND CreateWindowTooltip(HWND owner, LPWSTR text) {
  HWND tooltip = CreateTooltip(owner);
  if (!tooltip) return nullptr;
  TOOLINFOW tool{};
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(owner);
  char16_t none[] = u"";
  // SetText copies the text during TTM_ADDTOOLW, so the local `none` buffer may go out of scope
  // afterwards.
  tool.lpszText = text ? text : none;
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  return tooltip;
}

bool IsTooltipMessage(UINT message) {
  // The client mouse range plus WM_MOUSELEAVE, which Relay treats as pointing at no tool.
  return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_MOUSELEAVE;
}

void RelayToTooltip(HWND tooltip, HWND owner, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!tooltip || !IsTooltipMessage(message)) return;
  // Time and point are left zero because ToolAt reads only the window, message and lParam.
  MSG relay{owner, message, wParam, lParam, 0, {0, 0}};
  SendMessageW(tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
}
}  // namespace platform
