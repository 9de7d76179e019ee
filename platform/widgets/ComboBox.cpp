// The "COMBOBOX" class and its drop-down list popup ("ComboLBox").
#include "platform/widgets/ComboBox.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/widgets/Edit.h"
#include "platform/gfx/Gdi.h"
#include "platform/gfx/GdiExtra.h"
#include "platform/gui/SysMetrics.h"
#include "platform/msg/WindowMessage.h"

namespace {

// Function-key codes are consecutive, so F1 plus 3 is F4.
constexpr UINT VK_F4 = VK_F1 + 3;
constexpr int kEditId = 1001;
// Width of the scroll strip on the open list's right edge, shown only when the items do not all
// fit.
constexpr int kThumbWidth = 6;

// Per-window state, held by shared_ptr so a handler keeps it alive while a notification destroys
// the window; alive turns false in OnNcDestroy and tells callers to stop.
struct Combo {
  HWND hwnd = nullptr;
  HWND edit = nullptr;
  HWND list = nullptr;  // the popup while dropped
  // The edit child's own window procedure, called by EditFieldProc for everything it does not
  // take.
  WNDPROC editBase = nullptr;
  DWORD style = 0;
  std::vector<std::u16string> items;
  std::vector<LPARAM> data;
  int cur = -1;
  int hot = -1;        // highlighted in the open list
  int top = 0;         // first item shown in the open list
  int atDrop = -1;     // selection when the list opened (Escape goes back to it)
  int itemHeight = 0;  // list items
  int fieldHeight = 0;
  // Once CB_SETITEMHEIGHT set the field height, Layout stops recomputing it from the font.
  bool fieldHeightSet = false;
  int droppedHeight = 0;  // the whole control with its list, from the creation height
  HFONT font = nullptr;
  bool focused = false;
  bool buttonDown = false;
  bool alive = true;
};

// Entries are added at WM_NCCREATE and erased at WM_NCDESTROY; lookups outside that span find
// nothing.
std::unordered_map<HWND, std::shared_ptr<Combo>> g_combos;

std::shared_ptr<Combo> Find(HWND hwnd) {
  auto it = g_combos.find(hwnd);
  return it == g_combos.end() ? nullptr : it->second;
}

// CBS_SIMPLE is turned into CBS_DROPDOWN at creation, so only CBS_DROPDOWNLIST combos lack an edit
// field.
bool HasEdit(const Combo& c) { return (c.style & 3) != CBS_DROPDOWNLIST; }

HFONT FontOf(const Combo& c) { return c.font ? c.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// Measures the font in a memory DC; the result is at least 8 pixels.
int TextHeight(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  return std::max<int>(tm.tmHeight, 8);
}

RECT ClientOf(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return r;
}

// The button is a vertical scroll bar wide and inset one pixel; on a narrow control its left edge
// never passes the client's left plus one.
RECT ButtonRect(const Combo& c) {
  const RECT r = ClientOf(c.hwnd);
  const int w = GetSystemMetrics(SM_CXVSCROLL);
  return RECT{std::max<LONG>(r.left + 1, r.right - 1 - w), r.top + 1, r.right - 1, r.bottom - 1};
}

// Item area inset 3 pixels, ending 2 pixels left of the button; the max calls keep width and
// height from going negative.
RECT ItemRect(const Combo& c) {
  const RECT r = ClientOf(c.hwnd), b = ButtonRect(c);
  return RECT{r.left + 3, r.top + 3, std::max<LONG>(r.left + 3, b.left - 2), std::max<LONG>(r.top + 3, r.bottom - 3)};
}

// Tells the parent; false when the combo did not survive it.
bool Notify(const std::shared_ptr<Combo>& c, WORD code) {
  // SendMessageW runs the parent's handler before returning, and that handler may destroy the
  // combo; the shared_ptr keeps the struct readable for the alive check.
  HWND parent = GetParent(c->hwnd);
  if (parent && IsWindow(parent))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c->hwnd), code), reinterpret_cast<LPARAM>(c->hwnd));
  return c->alive;
}

// Compares the first n characters, folding only ASCII letters; false when either string is shorter
// than n.
bool EqualNoCase(const std::u16string& a, const std::u16string& b, std::size_t n) {
  if (a.size() < n || b.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Case-folded ordering where a prefix sorts first: "abc" against "ABD" compares C with D and gives
// -1.
int CompareNoCase(const std::u16string& a, const std::u16string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Searches circularly from the item after `after`, so with 5 items and after 3 it checks 4, 0, 1,
// 2, 3; an out-of-range after starts at 0. Exact needs equal length, otherwise text is a prefix,
// and an empty prefix matches the first item checked.
int FindItem(const Combo& c, int after, const std::u16string& text, bool exact) {
  const int n = static_cast<int>(c.items.size());
  if (n == 0) return static_cast<int>(CB_ERR);
  const int start = after < -1 || after >= n ? -1 : after;
  for (int k = 1; k <= n; ++k) {
    const int i = (start + k) % n;
    const std::u16string& s = c.items[static_cast<std::size_t>(i)];
    if (exact ? (s.size() == text.size() && EqualNoCase(s, text, s.size())) : EqualNoCase(s, text, text.size()))
      return i;
  }
  return static_cast<int>(CB_ERR);
}

// Applies the case styles to item text before it is stored.
std::u16string Transform(const Combo& c, std::u16string s) {
  for (char16_t& ch : s) {
    if ((c.style & CBS_UPPERCASE) && ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
    if ((c.style & CBS_LOWERCASE) && ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
  }
  return s;
}

// Selects the whole field text after replacing it.
void ShowCurrentInEdit(Combo& c) {
  if (!c.edit) return;
  const std::u16string text = c.cur >= 0 ? c.items[static_cast<std::size_t>(c.cur)] : std::u16string();
  SetWindowTextW(c.edit, text.c_str());
  SendMessageW(c.edit, EM_SETSEL, 0, -1);
}

// ---- the open list --------------------------------------------------------

int VisibleCount(const Combo& c) {
  // The room below the field: creation height minus the field's window (fieldHeight+6) and the
  // list's 2 border pixels. Example: cy 200, field 18, items 18 high gives 174/18 = 9 rows, or 4
  // when there are only 4 items.
  const int room = std::max(c.droppedHeight - c.fieldHeight - 6 - 2, c.itemHeight);
  return std::clamp(room / std::max(c.itemHeight, 1), 1, std::max(1, static_cast<int>(c.items.size())));
}

// Moves top the least needed to show hot, then clamps so the last page stays full: visible 9, hot
// 15 and top 0 give top 7.
void ScrollHotIntoView(Combo& c) {
  const int visible = VisibleCount(c);
  const int n = static_cast<int>(c.items.size());
  if (c.hot >= 0 && c.hot < c.top) c.top = c.hot;
  if (c.hot >= c.top + visible) c.top = c.hot - visible + 1;
  c.top = std::clamp(c.top, 0, std::max(0, n - visible));
}

void RedrawList(const Combo& c) {
  if (c.list) InvalidateRect(c.list, nullptr, FALSE);
}

// The item under a screen point in the open list; -1 outside the items,
// -2 on the thumb strip above the thumb, -3 below it.
int ListHit(const Combo& c, POINT screen) {
  if (!c.list) return -1;
  RECT wr;
  GetWindowRect(c.list, &wr);
  if (!PtInRect(&wr, screen)) return -1;
  const int visible = VisibleCount(c);
  const int n = static_cast<int>(c.items.size());
  // y is measured inside the list's one-pixel border.
  const int y = screen.y - wr.top - 1;
  if (n > visible && screen.x >= wr.right - 1 - kThumbWidth) {
    const int h = wr.bottom - wr.top - 2;
    const int thumbTop = h * c.top / n;
    // Only the thumb's top is compared, so a click on the thumb itself counts as below it.
    return y < thumbTop ? -2 : -3;
  }
  const int i = c.top + y / std::max(c.itemHeight, 1);
  // Rows past the last item or the last visible row give -1.
  return y >= 0 && i >= 0 && i < std::min(n, c.top + visible) ? i : -1;
}

void PaintList(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // The combo's handle was stored in the list's user data by OpenList.
  auto c = Find(reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
  RECT r = ClientOf(hwnd);
  FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
  if (c) {
    const int visible = VisibleCount(*c);
    const int n = static_cast<int>(c->items.size());
    const bool thumb = n > visible;
    HGDIOBJ old = SelectObject(dc, FontOf(*c));
    SetBkMode(dc, TRANSPARENT);
    for (int k = 0; k < visible && c->top + k < n; ++k) {
      const int i = c->top + k;
      RECT item{1, 1 + k * c->itemHeight, r.right - 1 - (thumb ? kThumbWidth : 0), 1 + (k + 1) * c->itemHeight};
      const bool hot = i == c->hot;
      if (hot) FillRect(dc, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      RECT text{item.left + 3, item.top, item.right - 2, item.bottom};
      const std::u16string& s = c->items[static_cast<std::size_t>(i)];
      DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    SelectObject(dc, old);
    if (thumb) {
      const int h = r.bottom - 2;
      RECT strip{r.right - 1 - kThumbWidth, 1, r.right - 1, r.bottom - 1};
      FillRect(dc, &strip, GetSysColorBrush(COLOR_BTNFACE));
      // The thumb spans the visible share of the items: height 160, 20 items, top 7 and 9 visible
      // draw from 56 to 128, offset by the border.
      RECT t{strip.left + 1, 1 + h * c->top / n, strip.right - 1, 1 + h * (c->top + visible) / n};
      FillRect(dc, &t, GetSysColorBrush(COLOR_BTNSHADOW));
    }
  }
  FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  EndPaint(hwnd, &ps);
}

LRESULT ListProc(HWND hwnd, UINT m, WPARAM w, LPARAM l);

// Does nothing while already open or while the field is hidden; the parent hears CBN_DROPDOWN
// first and may destroy the combo.
void OpenList(const std::shared_ptr<Combo>& cp) {
  Combo& c = *cp;
  if (c.list || !IsWindowVisible(c.hwnd)) return;
  if (!Notify(cp, CBN_DROPDOWN)) return;
  c.atDrop = c.cur;
  c.hot = c.cur;
  // top starts at the selection (0 with none) and ScrollHotIntoView clamps it.
  c.top = std::max(0, c.cur);
  ScrollHotIntoView(c);
  RECT wr;
  GetWindowRect(c.hwnd, &wr);
  const int h = VisibleCount(c) * c.itemHeight + 2;
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int y = wr.bottom;
  // Opens above only when there is no room below and room above; otherwise it stays below even if
  // clipped.
  if (y + h > work.bottom && wr.top - h >= work.top) y = wr.top - h;  // no room below: above the field
  // A no-activate topmost popup owned by the root window, so focus and the dialog's active state
  // stay where they were.
  c.list = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kComboListClassName, u"", WS_POPUP,
                           wr.left, y, wr.right - wr.left, h, GetAncestor(c.hwnd, GA_ROOT), nullptr, nullptr, nullptr);
  if (!c.list) return;
  SetWindowLongPtrW(c.list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c.hwnd));
  SetWindowPos(c.list, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // Capture routes every mouse message, even over the list, to the combo in its client
  // coordinates; OnPointer converts to screen for ListHit.
  SetCapture(c.hwnd);
  InvalidateRect(c.hwnd, nullptr, FALSE);
}

// Closes the open list. `accept`: the highlighted item becomes the selection
// (a click or Enter); otherwise Escape puts back the selection it opened with.
void CloseList(const std::shared_ptr<Combo>& cp, bool accept, bool restore) {
  Combo& c = *cp;
  if (!c.list) return;
  HWND list = c.list;
  // c.list is cleared before DestroyWindow and ReleaseCapture, so the WM_CAPTURECHANGED that
  // ReleaseCapture sends finds no list and does not close again.
  c.list = nullptr;
  c.buttonDown = false;
  DestroyWindow(list);
  if (GetCapture() == c.hwnd) ReleaseCapture();
  InvalidateRect(c.hwnd, nullptr, FALSE);
  const int before = c.cur;
  // With restore false and accept false (focus or capture lost) the selection made while open
  // stays; accepting with no highlight keeps it too.
  if (accept && c.hot >= 0) c.cur = c.hot;
  if (!accept && restore) c.cur = c.atDrop;
  if (c.cur != before) ShowCurrentInEdit(c);
  // Each notification may destroy the combo, so the sequence stops as soon as it did.
  if (!Notify(cp, accept ? CBN_SELENDOK : CBN_SELENDCANCEL)) return;
  if (!Notify(cp, CBN_CLOSEUP)) return;
  if (c.cur != before) Notify(cp, CBN_SELCHANGE);
}

// Moves the selection (closed) or the highlight and selection (open).
void MoveSelection(const std::shared_ptr<Combo>& cp, int to) {
  Combo& c = *cp;
  const int n = static_cast<int>(c.items.size());
  if (n == 0) return;
  // Targets are clamped, so Page Down near the end lands on the last item.
  to = std::clamp(to, 0, n - 1);
  // While open, selection follows the highlight, so Escape needs atDrop to undo it.
  if (c.list) {
    c.hot = to;
    ScrollHotIntoView(c);
    RedrawList(c);
  }
  if (to == c.cur) return;
  c.cur = to;
  ShowCurrentInEdit(c);
  InvalidateRect(c.hwnd, nullptr, FALSE);
  Notify(cp, CBN_SELCHANGE);
}

// Keys of the combo and of its edit field; true when used.
bool OnKey(const std::shared_ptr<Combo>& cp, UINT vk, bool alt) {
  Combo& c = *cp;
  // A page is one row less than the visible rows, so one item stays in view across the jump.
  const int page = std::max(1, VisibleCount(c) - 1);
  const int from = c.list ? c.hot : c.cur;
  if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
    // F4 or Alt+Up/Down toggles the list; closing this way accepts the highlight.
    if (c.list)
      CloseList(cp, true, false);
    else
      OpenList(cp);
    return true;
  }
  switch (vk) {
    case VK_UP:
      // With no selection, both Up and Down land on item 0.
      MoveSelection(cp, from < 0 ? 0 : from - 1);
      return true;
    case VK_DOWN:
      MoveSelection(cp, from + 1);
      return true;
    case VK_PRIOR:
      MoveSelection(cp, from - page);
      return true;
    case VK_NEXT:
      MoveSelection(cp, from + page);
      return true;
    case VK_HOME:
      // With an edit field and no open list, Home and End go on to the field to move the caret.
      if (c.edit && !c.list) return false;
      MoveSelection(cp, 0);
      return true;
    case VK_END:
      if (c.edit && !c.list) return false;
      MoveSelection(cp, static_cast<int>(c.items.size()) - 1);
      return true;
    case VK_RETURN:
      if (!c.list) return false;
      CloseList(cp, true, false);
      return true;
    case VK_ESCAPE:
      if (!c.list) return false;
      CloseList(cp, false, true);
      return true;
    default:
      return false;
  }
}

void LostFocus(const std::shared_ptr<Combo>& cp) {
  Combo& c = *cp;
  if (!c.focused) return;
  c.focused = false;
  InvalidateRect(c.hwnd, nullptr, FALSE);
  // Closing on focus loss neither accepts nor restores, and CBN_KILLFOCUS is sent only if the
  // combo survived the close.
  if (c.list) CloseList(cp, false, false);
  if (c.alive) Notify(cp, CBN_KILLFOCUS);
}

void GainedFocus(const std::shared_ptr<Combo>& cp) {
  // The focused flag stops focus moving between the combo and its edit child from repeating
  // CBN_SETFOCUS.
  if (cp->focused) return;
  cp->focused = true;
  InvalidateRect(cp->hwnd, nullptr, FALSE);
  Notify(cp, CBN_SETFOCUS);
}

void OnPointer(const std::shared_ptr<Combo>& cp, UINT m, POINT client) {
  Combo& c = *cp;
  POINT screen = client;
  ClientToScreen(c.hwnd, &screen);
  const RECT button = ButtonRect(c);
  const RECT all = ClientOf(c.hwnd);
  if (!c.list) {
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) {
      // The list style opens anywhere on the field; with an edit field only
      // the button opens it (the edit child takes the other clicks).
      if (!c.focused || GetFocus() != (c.edit ? c.edit : c.hwnd)) SetFocus(c.edit ? c.edit : c.hwnd);
      // SetFocus sends focus messages whose notifications may destroy the combo.
      if (!c.alive) return;
      if (!c.edit || PtInRect(&button, client)) {
        c.buttonDown = true;
        OpenList(cp);
      }
    }
    return;
  }
  const int hit = ListHit(c, screen);
  switch (m) {
    case WM_MOUSEMOVE:
      if (hit >= 0 && hit != c.hot) {
        c.hot = hit;
        RedrawList(c);
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (hit == -2 || hit == -3) {
        const int visible = VisibleCount(c);
        c.top = std::clamp(c.top + (hit == -2 ? -visible : visible), 0,
                           std::max(0, static_cast<int>(c.items.size()) - visible));
        RedrawList(c);
      } else if (hit >= 0) {
        c.hot = hit;
        CloseList(cp, true, false);
      } else if (!PtInRect(&all, client) || PtInRect(&button, client) || !c.edit) {
        CloseList(cp, false, false);  // a click on the field or elsewhere closes the list
      }
      break;
    case WM_LBUTTONUP:
      // The press that opened the list may end on an item: that picks it.
      if (c.buttonDown && hit >= 0) {
        c.hot = hit;
        CloseList(cp, true, false);
      }
      c.buttonDown = false;
      break;
    default:
      break;
  }
}

void PaintCombo(const std::shared_ptr<Combo>& cp) {
  Combo& c = *cp;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(c.hwnd, &ps);
  RECT r = ClientOf(c.hwnd);
  const bool enabled = IsWindowEnabled(c.hwnd);
  FillRect(dc, &r, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
  FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  // A list-only combo paints its chosen item itself, highlighted while focused and closed; with an
  // edit field the child draws the text.
  if (!c.edit) {
    RECT item = ItemRect(c);
    const bool selected = c.focused && !c.list;
    if (selected) FillRect(dc, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
    if (c.cur >= 0) {
      HGDIOBJ old = SelectObject(dc, FontOf(c));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      RECT text{item.left + 2, item.top, item.right - 1, item.bottom};
      const std::u16string& s = c.items[static_cast<std::size_t>(c.cur)];
      DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      SelectObject(dc, old);
    }
  }
  RECT button = ButtonRect(c);
  DrawFrameControl(dc, &button, DFC_SCROLL,
                   DFCS_SCROLLCOMBOBOX | (c.list ? DFCS_PUSHED | DFCS_FLAT : 0) | (enabled ? 0 : DFCS_INACTIVE));
  EndPaint(c.hwnd, &ps);
}

// Shrinks the window to the field height plus 6 (3-pixel inset on each side), keeping its width;
// droppedHeight keeps the creation height for the list. A 16-pixel font gives a field of 18 and a
// window of 24.
void Layout(Combo& c) {
  if (!c.fieldHeightSet) c.fieldHeight = TextHeight(FontOf(c)) + 2;
  if (c.itemHeight <= 0) c.itemHeight = TextHeight(FontOf(c)) + 2;
  RECT wr;
  GetWindowRect(c.hwnd, &wr);
  SetWindowPos(c.hwnd, nullptr, 0, 0, wr.right - wr.left, c.fieldHeight + 6,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (c.edit) {
    const RECT item = ItemRect(c);
    MoveWindow(c.edit, item.left, item.top, item.right - item.left, item.bottom - item.top, TRUE);
  }
  InvalidateRect(c.hwnd, nullptr, FALSE);
}

// Enter and Escape belong to an open list, not to the dialog around it:
// they pick from it or close it, and the dialog stays.
LRESULT ListKeys(const Combo& c, LPARAM l) {
  // l is the dialog manager's MSG and may be null.
  const MSG* msg = reinterpret_cast<const MSG*>(l);
  const bool listKey = msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN);
  return c.list && listKey ? DLGC_WANTALLKEYS : 0;
}

LRESULT EditFieldProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  auto cp = Find(GetParent(hwnd));
  // Falls back to DefWindowProcW when the combo is gone or no longer owns this edit.
  if (!cp || cp->edit != hwnd || !cp->editBase) return DefWindowProcW(hwnd, m, w, l);
  const WNDPROC base = cp->editBase;
  switch (m) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (OnKey(cp, static_cast<UINT>(w), m == WM_SYSKEYDOWN)) return 0;
      break;
    case WM_GETDLGCODE:
      return CallWindowProcW(base, hwnd, m, w, l) | ListKeys(*cp, l);
    case WM_CHAR:
      // Enter and Escape close an open list instead of reaching the field.
      if (cp->list && (w == u'\r' || w == 0x1B)) return 0;
      break;
    case WM_SETFOCUS: {
      const LRESULT r = CallWindowProcW(base, hwnd, m, w, l);
      GainedFocus(cp);
      return r;
    }
    case WM_KILLFOCUS: {
      const LRESULT r = CallWindowProcW(base, hwnd, m, w, l);
      // w is the window gaining focus; focus moving to the combo itself is not a loss.
      if (reinterpret_cast<HWND>(w) != cp->hwnd) LostFocus(cp);
      return r;
    }
    default:
      break;
  }
  return CallWindowProcW(base, hwnd, m, w, l);
}

// The window's messages, a handler each (or one for a family).

void OnNcCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  // The state exists before WM_CREATE, so every later message finds it.
  auto c = std::make_shared<Combo>();
  c->hwnd = hwnd;
  c->style = static_cast<DWORD>(cs->style);
  if ((c->style & 3) == CBS_SIMPLE) c->style = (c->style & ~DWORD{3}) | CBS_DROPDOWN;
  // Read before Layout shrinks the window to the field height.
  c->droppedHeight = cs->cy;
  g_combos[hwnd] = c;
  // The scroll bar styles are the list's; the field itself has none.
  SetWindowLongPtrW(hwnd, GWL_STYLE,
                    GetWindowLongPtrW(hwnd, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VSCROLL | WS_HSCROLL));
}

LRESULT OnCreate(Combo& c) {
  if (HasEdit(c)) {
    DWORD es = WS_CHILD | WS_VISIBLE | ES_LEFT;
    if (c.style & CBS_AUTOHSCROLL) es |= ES_AUTOHSCROLL;
    if (c.style & CBS_UPPERCASE) es |= ES_UPPERCASE;
    if (c.style & CBS_LOWERCASE) es |= ES_LOWERCASE;
    // Created at a placeholder size; Layout places it over the item area.
    c.edit = CreateWindowExW(0, platform::kEditClassName, u"", es, 0, 0, 10, 10, c.hwnd,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr, nullptr);
    // Returning -1 from WM_CREATE makes window creation fail.
    if (!c.edit) return -1;
    c.editBase =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(c.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditFieldProc)));
  }
  Layout(c);
  return 0;
}

void OnNcDestroy(Combo& c) {
  // Handlers still holding the shared_ptr see alive false and stop; erasing drops the map's
  // reference, and the struct lives until the last holder lets go.
  c.alive = false;
  if (c.list) DestroyWindow(c.list);
  c.list = nullptr;
  g_combos.erase(c.hwnd);
}

void OnSetFont(Combo& c, WPARAM w, LPARAM l) {
  c.font = reinterpret_cast<HFONT>(w);
  if (c.edit) SendMessageW(c.edit, WM_SETFONT, w, l);
  Layout(c);
}

// With an edit field, focus passes to it, and GainedFocus then runs from the edit's WM_SETFOCUS.
void OnSetFocus(const std::shared_ptr<Combo>& cp) {
  Combo& c = *cp;
  if (c.edit) {
    SetFocus(c.edit);
    SendMessageW(c.edit, EM_SETSEL, 0, -1);
    return;
  }
  GainedFocus(cp);
}

// Typing picks the next item that starts with the character.
void OnChar(const std::shared_ptr<Combo>& cp, WPARAM ch) {
  Combo& c = *cp;
  // Only list-only combos search by typing; control characters and space are ignored.
  if (c.edit || ch <= 0x20) return;
  // Searching after the current item cycles repeated letters: with Apple, Avocado, Banana and
  // Apple chosen, 'a' picks Avocado, then Apple again.
  const int at = FindItem(c, c.list ? c.hot : c.cur, std::u16string(1, static_cast<char16_t>(ch)), false);
  if (at >= 0) MoveSelection(cp, at);
}

void OnMouseWheel(const std::shared_ptr<Combo>& cp, WPARAM w) {
  Combo& c = *cp;
  if (c.list) {
    const int visible = VisibleCount(c);
    // Each 120-unit notch scrolls the open list 3 rows without moving the highlight; smaller
    // deltas divide to 0 and do nothing.
    c.top = std::clamp(c.top - GET_WHEEL_DELTA_WPARAM(w) / 120 * 3, 0,
                       std::max(0, static_cast<int>(c.items.size()) - visible));
    RedrawList(c);
  } else if (c.focused) {
    // Closed and focused, each notch moves the selection one item, a forward notch moving to the
    // previous item.
    MoveSelection(cp, c.cur - GET_WHEEL_DELTA_WPARAM(w) / 120);
  }
}

// The edit field's changes, told to the parent as the combo's own.
void OnCommand(const std::shared_ptr<Combo>& cp, WPARAM w, LPARAM l) {
  Combo& c = *cp;
  // Only the combo's own edit child is forwarded; the parent sees the changes with the combo's id
  // and handle.
  if (!c.edit || reinterpret_cast<HWND>(l) != c.edit) return;
  if (HIWORD(w) == EN_CHANGE)
    Notify(cp, CBN_EDITCHANGE);
  else if (HIWORD(w) == EN_UPDATE)
    Notify(cp, CBN_EDITUPDATE);
}

LRESULT OnSetText(Combo& c, LPCWSTR value) {
  // Without an edit field, only an exact case-insensitive match is selected, and no notification
  // is sent; a miss gives CB_ERR and keeps the selection.
  const std::u16string text = value ? std::u16string(value) : std::u16string();
  if (c.edit) return SendMessageW(c.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  const int at = FindItem(c, -1, text, true);
  if (at < 0) return CB_ERR;
  c.cur = at;
  InvalidateRect(c.hwnd, nullptr, FALSE);
  return TRUE;
}

// WM_GETTEXT and WM_GETTEXTLENGTH: the field's text, or the chosen item's.
LRESULT OnGetText(Combo& c, UINT m, WPARAM w, LPARAM l) {
  if (c.edit) return SendMessageW(c.edit, m, w, l);
  const std::u16string text = c.cur >= 0 ? c.items[static_cast<std::size_t>(c.cur)] : std::u16string();
  if (m == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
  auto* buffer = reinterpret_cast<LPWSTR>(l);
  if (!buffer || w == 0) return 0;
  // Copies at most w-1 characters plus the terminator and returns the count copied.
  const std::size_t n = std::min<std::size_t>(text.size(), w - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<LRESULT>(n);
}

// CB_ADDSTRING (in order with CBS_SORT, else at the end) and
// CB_INSERTSTRING (at `w`, -1 at the end).
LRESULT OnAddString(Combo& c, UINT m, WPARAM w, LPCWSTR value) {
  if (!value) return CB_ERR;
  const std::u16string text = Transform(c, value);
  int at = static_cast<int>(c.items.size());
  if (m == CB_INSERTSTRING) {
    const int want = static_cast<int>(w);
    // An index past the end fails; any negative index appends.
    if (want > at) return CB_ERR;
    if (want >= 0) at = want;
  } else if (c.style & CBS_SORT) {
    // upper_bound places a new string after existing case-insensitive equals: adding banana to
    // apple, Cherry gives index 1.
    at = static_cast<int>(
        std::upper_bound(c.items.begin(), c.items.end(), text,
                         [](const std::u16string& a, const std::u16string& b) { return CompareNoCase(a, b) < 0; }) -
        c.items.begin());
  }
  c.items.insert(c.items.begin() + at, text);
  c.data.insert(c.data.begin() + at, 0);
  // Keeps cur on the same item after an insert before it.
  if (c.cur >= at) ++c.cur;
  RedrawList(c);
  return at;
}

LRESULT OnDeleteString(Combo& c, int i) {
  if (i < 0 || i >= static_cast<int>(c.items.size())) return CB_ERR;
  c.items.erase(c.items.begin() + i);
  c.data.erase(c.data.begin() + i);
  // Deleting the chosen item clears the selection without a notification; the result is the
  // remaining count.
  if (c.cur == i)
    c.cur = -1;
  else if (c.cur > i)
    --c.cur;
  if (c.hot >= static_cast<int>(c.items.size())) c.hot = -1;
  InvalidateRect(c.hwnd, nullptr, FALSE);
  RedrawList(c);
  return static_cast<LRESULT>(c.items.size());
}

void OnResetContent(Combo& c) {
  c.items.clear();
  c.data.clear();
  c.cur = c.hot = -1;
  c.top = 0;
  if (c.edit) SetWindowTextW(c.edit, u"");
  InvalidateRect(c.hwnd, nullptr, FALSE);
  RedrawList(c);
}

LRESULT OnSetCurSel(Combo& c, int i) {
  // An out-of-range index, -1 included, clears the selection and returns CB_ERR; no notification
  // is sent.
  const bool valid = i >= 0 && i < static_cast<int>(c.items.size());
  c.cur = valid ? i : -1;
  c.hot = c.cur;
  ScrollHotIntoView(c);
  ShowCurrentInEdit(c);
  InvalidateRect(c.hwnd, nullptr, FALSE);
  RedrawList(c);
  return valid ? i : CB_ERR;
}

// CB_GETLBTEXT (into `out`) and CB_GETLBTEXTLEN: the item's length.
LRESULT OnGetItemText(const Combo& c, UINT m, int i, LPWSTR out) {
  if (i < 0 || i >= static_cast<int>(c.items.size())) return CB_ERR;
  const std::u16string& s = c.items[static_cast<std::size_t>(i)];
  if (m == CB_GETLBTEXT) {
    // out must hold the item's length plus one; the returned length excludes the terminator.
    if (!out) return CB_ERR;
    std::copy(s.begin(), s.end(), out);
    out[s.size()] = 0;
  }
  return static_cast<LRESULT>(s.size());
}

// CB_FINDSTRING, CB_FINDSTRINGEXACT and CB_SELECTSTRING, after item `from`.
LRESULT OnFindString(Combo& c, UINT m, int from, LPCWSTR text) {
  if (!text) return CB_ERR;
  // CB_SELECTSTRING uses the prefix search too and sends no notification.
  const int at = FindItem(c, from, text, m == CB_FINDSTRINGEXACT);
  if (m == CB_SELECTSTRING && at >= 0) {
    c.cur = c.hot = at;
    ShowCurrentInEdit(c);
    InvalidateRect(c.hwnd, nullptr, FALSE);
  }
  return at;
}

// CB_GETITEMDATA and CB_SETITEMDATA.
LRESULT OnItemData(Combo& c, UINT m, int i, LPARAM value) {
  if (i < 0 || i >= static_cast<int>(c.data.size())) return CB_ERR;
  if (m == CB_GETITEMDATA) return c.data[static_cast<std::size_t>(i)];
  c.data[static_cast<std::size_t>(i)] = value;
  return TRUE;
}

LRESULT OnGetDroppedControlRect(const Combo& c, RECT* out) {
  if (!out) return CB_ERR;
  // Open: the list's screen rectangle; closed: the combo's rectangle stretched to its creation
  // height.
  if (c.list) {
    GetWindowRect(c.list, out);
  } else {
    GetWindowRect(c.hwnd, out);
    out->bottom = out->top + c.droppedHeight;
  }
  return TRUE;
}

// CB_SETITEMHEIGHT: the field's height for item -1, else the list's items'.
LRESULT OnSetItemHeight(Combo& c, WPARAM w, LPARAM l) {
  // Heights come from the signed low word and must be 1 to 255; item -1 sets the field, any other
  // index every list item.
  const int h = static_cast<int>(static_cast<short>(LOWORD(static_cast<DWORD>(l))));
  if (h <= 0 || h > 255) return CB_ERR;
  if (static_cast<INT_PTR>(w) == -1) {
    c.fieldHeight = h;
    c.fieldHeightSet = true;
    Layout(c);
  } else {
    c.itemHeight = h;
    RedrawList(c);
  }
  return 0;
}

LRESULT ComboProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  // Handled before the lookup because the state is created here.
  if (m == WM_NCCREATE) {
    OnNcCreate(hwnd, reinterpret_cast<const CREATESTRUCTW*>(l));
    return DefWindowProcW(hwnd, m, w, l);
  }
  auto cp = Find(hwnd);
  if (!cp) return DefWindowProcW(hwnd, m, w, l);
  Combo& c = *cp;
  // Through INT_PTR, a WPARAM of -1 stays -1 as an item index.
  const int item = static_cast<int>(static_cast<INT_PTR>(w));
  switch (m) {
    case WM_CREATE:
      return OnCreate(c);
    case WM_NCDESTROY:
      OnNcDestroy(c);
      return DefWindowProcW(hwnd, m, w, l);
    case WM_PAINT:
      PaintCombo(cp);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFONT:
      OnSetFont(c, w, l);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(c.font);
    case WM_GETDLGCODE:
      // Arrows and characters always; Enter and Escape only while the list is open.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | ListKeys(c, l);
    case WM_SETFOCUS:
      OnSetFocus(cp);
      return 0;
    case WM_KILLFOCUS:
      if (!c.edit || reinterpret_cast<HWND>(w) != c.edit) LostFocus(cp);
      return 0;
    case WM_CAPTURECHANGED:
      // l is the window taking the capture; losing it to another window closes the list without
      // accepting.
      if (c.list && reinterpret_cast<HWND>(l) != hwnd) CloseList(cp, false, false);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (OnKey(cp, static_cast<UINT>(w), m == WM_SYSKEYDOWN)) return 0;
      break;
    case WM_CHAR:
      OnChar(cp, w);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
      OnPointer(
          cp, m,
          POINT{static_cast<short>(LOWORD(static_cast<DWORD>(l))), static_cast<short>(HIWORD(static_cast<DWORD>(l)))});
      return 0;
    case WM_MOUSEWHEEL:
      OnMouseWheel(cp, w);
      return 0;
    case WM_COMMAND:
      OnCommand(cp, w, l);
      return 0;
    case WM_SETTEXT:
      return OnSetText(c, reinterpret_cast<LPCWSTR>(l));
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return OnGetText(c, m, w, l);
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
      return OnAddString(c, m, w, reinterpret_cast<LPCWSTR>(l));
    case CB_DELETESTRING:
      return OnDeleteString(c, static_cast<int>(w));
    case CB_RESETCONTENT:
      OnResetContent(c);
      return 0;
    case CB_GETCOUNT:
      return static_cast<LRESULT>(c.items.size());
    case CB_GETCURSEL:
      return c.cur;
    case CB_SETCURSEL:
      return OnSetCurSel(c, item);
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN:
      return OnGetItemText(c, m, item, reinterpret_cast<LPWSTR>(l));
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING:
      return OnFindString(c, m, item, reinterpret_cast<LPCWSTR>(l));
    case CB_GETITEMDATA:
    case CB_SETITEMDATA:
      return OnItemData(c, m, item, l);
    case CB_SHOWDROPDOWN:
      if (w)
        OpenList(cp);
      else
        CloseList(cp, false, false);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return c.list ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT:
      return OnGetDroppedControlRect(c, reinterpret_cast<RECT*>(l));
    case CB_SETITEMHEIGHT:
      return OnSetItemHeight(c, w, l);
    case CB_GETITEMHEIGHT:
      return static_cast<INT_PTR>(w) == -1 ? c.fieldHeight : c.itemHeight;
    case CB_GETEDITSEL:
      if (!c.edit) return CB_ERR;
      return SendMessageW(c.edit, EM_GETSEL, w, l);
    case CB_SETEDITSEL:
      if (!c.edit) return CB_ERR;
      // Start and end arrive packed in the low and high words; the short casts let -1 through.
      SendMessageW(c.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(static_cast<DWORD>(l)))),
                   static_cast<short>(HIWORD(static_cast<DWORD>(l))));
      return TRUE;
    case CB_LIMITTEXT:
      if (c.edit) SendMessageW(c.edit, EM_LIMITTEXT, w, 0);
      return TRUE;
    case CB_GETCOMBOBOXINFO:
      return GetComboBoxInfo(hwnd, reinterpret_cast<COMBOBOXINFO*>(l));
    default:
      break;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

LRESULT ListProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT:
      PaintList(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      // Clicks never activate the popup, so focus stays in the field.
      return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      // Only reached when the combo lost the capture: hand the point over.
      HWND combo = reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      auto cp = Find(combo);
      if (!cp) return 0;
      POINT p{static_cast<short>(LOWORD(static_cast<DWORD>(l))), static_cast<short>(HIWORD(static_cast<DWORD>(l)))};
      ClientToScreen(hwnd, &p);
      // Converted from list to combo client coordinates, which OnPointer expects.
      ScreenToClient(combo, &p);
      OnPointer(cp, m, p);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

}  // namespace

BOOL GetComboBoxInfo(HWND combo, COMBOBOXINFO* info) {
  auto cp = Find(combo);
  if (!cp || !info) return FALSE;
  // Rectangles are in the combo's client coordinates; a list-only combo reports itself as the item
  // window.
  info->rcItem = ItemRect(*cp);
  info->rcButton = ButtonRect(*cp);
  info->stateButton = cp->list ? STATE_SYSTEM_PRESSED : 0;
  info->hwndCombo = combo;
  info->hwndItem = cp->edit ? cp->edit : combo;
  info->hwndList = cp->list;
  return TRUE;
}

namespace platform {

void RegisterComboBoxClass() {
  WNDCLASSEXW wc;
  // CS_DBLCLKS lets WM_LBUTTONDBLCLK arrive for the handlers that treat it as a press.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = ComboProc;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kComboBoxClassName;
  RegisterClassOnce(wc);
  WNDCLASSEXW lc;
  lc.style = CS_DBLCLKS;
  lc.lpfnWndProc = ListProc;
  lc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  lc.lpszClassName = kComboListClassName;
  RegisterClassOnce(lc);
}

}  // namespace platform
