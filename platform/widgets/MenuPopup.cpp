// Popup menus: a modal loop on the calling thread that shows one popup window
// per open level (the first popup and its open submenus), takes the pointer
// through capture and the keys from the queue, and tells the owner what
// happens. Windows of class "#32768" are topmost, never activated, owned by
// the owner window.
#include <algorithm>

#include "platform/gui/GuiSystem.h"
#include "platform/widgets/MenuModel.h"
#include "platform/gui/SysMetrics.h"

using namespace platform;

namespace {

// Registered by EnsureClass before each level's window is created; every popup of every level uses
// it, so MenuProc handles all of their messages.
constexpr char16_t kMenuClass[] = u"#32768";
// Layout in pixels: kBorder frames the client area, kPadY pads above the first row and below the
// last, the check column sits left of the label and the arrow column right of it, kAccelGap
// separates label and accelerator, and kMinWidth is the narrowest row width.
constexpr int kBorder = 1;
constexpr int kPadY = 3;
constexpr int kCheckColumn = 28;
constexpr int kArrowColumn = 20;
constexpr int kAccelGap = 24;
constexpr int kSeparatorHeight = 7;
constexpr int kMinWidth = 120;
// Set on the first level's window; Track's loop recognises it by this id and a window of ours and
// calls ApplyPending instead of dispatching it, so MenuProc never receives it.
constexpr UINT_PTR kHoverTimer = 0xFFF6;  // private to the loop, never dispatched

// One open popup. items and rects run in the same order, one rect per item from Measure; selected
// is an index into both or -1; size is the whole window, border included.
struct Level {
  HMENU menu = nullptr;
  HWND window = nullptr;
  std::vector<MenuItem> items;
  std::vector<RECT> rects;  // client coordinates
  int selected = -1;
  SIZE size;
};

// State of one tracking call. It lives on Track's stack and is reached through t_tracker.
// levels[0] is the first popup; each further level is the submenu of the previous level's selected
// item.
struct Tracker {
  HWND owner = nullptr;
  UINT flags = 0;
  std::vector<Level> levels;
  bool done = false;
  // Set once the loop has exited, so capture changes caused by Track's own teardown are not taken
  // as a cancel.
  bool ending = false;
  // The command id of the executed item; stays 0 when the menu ends without one.
  UINT chosen = 0;
  // These three fields let OnMouse decide whether a button release chooses an item: start is the
  // pointer at the start of Track, moved turns true once any mouse message comes from elsewhere.
  bool pressedInside = false;
  bool moved = false;
  POINT start;
  // Stays empty without TPMPARAMS, and OpenLevel then skips the keep-clear step.
  RECT exclude{};
  // An item the pointer rests on whose submenu opens (or whose parent's
  // open submenu closes) when the menu delay has passed.
  int pendingDepth = -1;
  // Nothing is pending while pendingDepth is -1; CancelPending tests only the depth.
  int pendingIndex = -1;
  // TPM_NONOTIFY silences WM_INITMENU, WM_INITMENUPOPUP, WM_UNINITMENUPOPUP, WM_MENUSELECT,
  // WM_ENTERIDLE, WM_MENUCHAR and the posted WM_COMMAND; WM_ENTERMENULOOP, WM_EXITMENULOOP,
  // WM_MEASUREITEM and WM_DRAWITEM are still sent.
  bool notify() const { return !(flags & TPM_NONOTIFY); }
};

// Per thread, so each thread tracks at most one popup menu; TrackPopupMenuEx refuses a call while
// it is set.
thread_local Tracker* t_tracker = nullptr;

bool Separator(const MenuItem& it) { return (it.type & MFT_SEPARATOR) != 0; }
bool Disabled(const MenuItem& it) { return (it.state & (MF_GRAYED | MF_DISABLED)) != 0; }
// Disabled items remain selectable, so keys and the pointer highlight them; Execute is what
// refuses them.
bool Selectable(const MenuItem& it) { return !Separator(it); }

// Text before the first tab, or all of it when there is none (npos makes substr take the rest).
// For u"&Open\tCtrl+O" the label is u"&Open" and the accelerator u"Ctrl+O".
std::u16string Label(const std::u16string& text) { return text.substr(0, text.find(u'\t')); }
std::u16string Accelerator(const std::u16string& text) {
  size_t tab = text.find(u'\t');
  return tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
}

// The mnemonic of an item: the character after a single '&'.
char16_t Mnemonic(const std::u16string& text) {
  // The bound stops one short of the end, so a trailing '&' gives no mnemonic. "&&" is skipped as
  // a literal ampersand: u"Save && &Quit" yields u'q'. Only ASCII capitals are folded, matching
  // OnChar.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    char16_t c = text[i + 1];
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
  }
  return 0;
}

SIZE TextSize(HDC dc, const std::u16string& text) {
  // An empty accelerator measures as zero, which Measure relies on to leave out the accelerator
  // column.
  if (text.empty()) return SIZE{};
  RECT r{0, 0, 0, 0};
  // DT_CALCRECT measures without drawing, growing the rectangle from 0,0 to the text's extent.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Gives each item a row height (owner-drawn from WM_MEASUREITEM, separators fixed, text from the
// menu font) and one common row width, then stacks the rows into rects and sets the window size.
void Measure(Tracker& t, Level& level) {
  // A memory DC on the screen serves only for measuring; its font is restored and the DC deleted
  // before the layout step.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldFont = SelectObject(dc, MenuFont());
  const int rowHeight = GetSystemMetrics(SM_CYMENU);
  int labelWidth = 0, accelWidth = 0, ownerWidth = 0;
  std::vector<int> heights;
  for (const MenuItem& it : level.items) {
    int h = rowHeight;
    if (it.type & MFT_OWNERDRAW) {
      MEASUREITEMSTRUCT mis;
      mis.CtlType = ODT_MENU;
      mis.itemID = it.id;
      mis.itemHeight = static_cast<UINT>(rowHeight);
      mis.itemData = it.data;
      SendMessageW(t.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
      // The owner's answers are clamped, height to 1000 and width to 2000, so a bad reply cannot
      // produce a huge window.
      h = static_cast<int>(std::min<UINT>(mis.itemHeight, 1000));
      // The owner's width excludes the check-mark column the menu adds.
      ownerWidth = std::max(ownerWidth,
                            static_cast<int>(std::min<UINT>(mis.itemWidth, 2000)) + GetSystemMetrics(SM_CXMENUCHECK));
    } else if (Separator(it)) {
      h = kSeparatorHeight;
    } else {
      SIZE l = TextSize(dc, Label(it.text));
      SIZE a = TextSize(dc, Accelerator(it.text));
      labelWidth = std::max<int>(labelWidth, l.cx);
      accelWidth = std::max<int>(accelWidth, a.cx);
      // A text row is at least SM_CYMENU tall and at least 8 pixels taller than its text.
      h = std::max<int>(h, l.cy + 8);
    }
    heights.push_back(h);
  }
  SelectObject(dc, oldFont);
  DeleteDC(dc);
  // With a widest label of 80 and widest accelerator of 40: 28 + 80 + 24 + 40 + 20 = 192; without
  // accelerators 28 + 80 + 20 = 128. The result is then raised to the owner width and kMinWidth.
  int width = kCheckColumn + labelWidth + (accelWidth ? kAccelGap + accelWidth : 0) + kArrowColumn;
  width = std::max({width, ownerWidth, kMinWidth});
  level.rects.clear();
  // Two rows of 20 give rects from y 4 to 24 and 24 to 44, and a window height of 44 + 3 + 1 = 48.
  int y = kBorder + kPadY;
  for (int h : heights) {
    level.rects.push_back(RECT{kBorder, y, kBorder + width, y + h});
    y += h;
  }
  level.size = SIZE{width + 2 * kBorder, y + kPadY + kBorder};
}

// Where a popup of `size` goes for the anchor, kept inside the work area.
POINT Place(UINT flags, POINT at, SIZE size, const RECT* parentItem) {
  // Work area of the primary display, as SPI_GETWORKAREA reports it.
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  POINT p = at;
  if (parentItem) {
    // A submenu overlaps the parent row by 2 pixels and shifts up by pad and border so its first
    // row lines up with the parent row; when it does not fit to the right it goes to the left of
    // that row.
    p = POINT{parentItem->right - 2, parentItem->top - kPadY - kBorder};
    if (p.x + size.cx > work.right) p.x = parentItem->left - size.cx + 2;
  } else {
    // Alignment flags move the popup relative to the anchor; without them its top-left corner is
    // at the anchor.
    if (flags & TPM_RIGHTALIGN)
      p.x -= size.cx;
    else if (flags & TPM_CENTERALIGN)
      p.x -= size.cx / 2;
    if (flags & TPM_BOTTOMALIGN)
      p.y -= size.cy;
    else if (flags & TPM_VCENTERALIGN)
      p.y -= size.cy / 2;
    // Flip to the other side of the anchor when this side has no room.
    if (p.x + size.cx > work.right && at.x - size.cx >= work.left) p.x = at.x - size.cx;
    // The flip tests the other side from the original anchor, not from the aligned position.
    if (p.y + size.cy > work.bottom && at.y - size.cy >= work.top) p.y = at.y - size.cy;
  }
  // Final clamp; for a popup wider or taller than the work area the outer max wins, pinning it to
  // the left or top edge.
  p.x = std::max<LONG>(work.left, std::min<LONG>(p.x, work.right - size.cx));
  p.y = std::max<LONG>(work.top, std::min<LONG>(p.y, work.bottom - size.cy));
  return p;
}

// Null when no menu is tracked on this thread or the window is not one of its levels; callers use
// it to filter messages and capture.
Level* LevelOf(HWND hwnd) {
  if (!t_tracker) return nullptr;
  for (Level& l : t_tracker->levels)
    if (l.window == hwnd) return &l;
  return nullptr;
}

// Drawn centred in the check column in the item's text colour; every GDI object is deselected and
// deleted before return.
void DrawCheck(HDC dc, const RECT& r, bool radio, COLORREF color) {
  const int cx = r.left + kCheckColumn / 2, cy = (r.top + r.bottom) / 2;
  HPEN pen = CreatePen(PS_SOLID, 2, color);
  HBRUSH brush = CreateSolidBrush(color);
  HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
  if (radio) {
    Ellipse(dc, cx - 3, cy - 3, cx + 4, cy + 4);
  } else {
    POINT tick[3] = {{cx - 4, cy}, {cx - 1, cy + 3}, {cx + 4, cy - 3}};
    Polyline(dc, tick, 3);
  }
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(pen);
  DeleteObject(brush);
}

void DrawArrow(HDC dc, const RECT& r, COLORREF color) {
  const int x = r.right - kArrowColumn / 2 - 2, cy = (r.top + r.bottom) / 2;
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HBRUSH brush = CreateSolidBrush(color);
  HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
  POINT tri[3] = {{x, cy - 4}, {x + 4, cy}, {x, cy + 4}};
  Polygon(dc, tri, 3);
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(pen);
  DeleteObject(brush);
}

// Owner-drawn items are left entirely to the owner, clipped to their row; SaveDC and RestoreDC
// undo the clip and whatever the owner selects into the DC.
void PaintItem(HDC dc, const Level& level, size_t i) {
  const MenuItem& it = level.items[i];
  const RECT& r = level.rects[i];
  const bool selected = static_cast<int>(i) == level.selected;
  if (it.type & MFT_OWNERDRAW) {
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_MENU;
    dis.itemID = it.id;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (selected ? ODS_SELECTED : 0) | ((it.state & MF_GRAYED) ? ODS_GRAYED : 0) |
                    ((it.state & MF_DISABLED) ? ODS_DISABLED : 0) | ((it.state & MF_CHECKED) ? ODS_CHECKED : 0) |
                    ((it.state & MFS_DEFAULT) ? ODS_DEFAULT : 0);
    // For ODT_MENU the menu handle travels in hwndItem.
    dis.hwndItem = reinterpret_cast<HWND>(level.menu);
    dis.hDC = dc;
    dis.rcItem = r;
    dis.itemData = it.data;
    int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    // Reached only from Paint after LevelOf found a level, so t_tracker is set here.
    SendMessageW(t_tracker->owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
    RestoreDC(dc, saved);
    return;
  }
  if (Separator(it)) {
    RECT line{r.left + kCheckColumn, (r.top + r.bottom) / 2, r.right - 4, (r.top + r.bottom) / 2 + 1};
    FillRect(dc, &line, GetSysColorBrush(COLOR_3DLIGHT));
    return;
  }
  const bool disabled = Disabled(it);
  // A selected disabled item gets a face-coloured band instead of the highlight colour.
  if (selected) {
    RECT band{r.left + 2, r.top, r.right - 2, r.bottom};
    if (disabled)
      FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
    else
      FillRect(dc, &band, GetSysColorBrush(COLOR_MENUHILIGHT));
  }
  const COLORREF text =
      disabled ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
  SetTextColor(dc, text);
  SetBkMode(dc, TRANSPARENT);
  HFONT bold = nullptr;
  HGDIOBJ oldFont = nullptr;
  // The default item is drawn bold with a font created for this paint and deleted after it.
  if (it.state & MFS_DEFAULT) {
    LOGFONTW lf = MenuLogFont();
    lf.lfWeight = FW_BOLD;
    bold = CreateFontIndirectW(&lf);
    oldFont = SelectObject(dc, bold);
  }
  // Label and accelerator share one rect, left and right aligned. The label is drawn without
  // DT_NOPREFIX so its '&' underlines the mnemonic; the accelerator is drawn literally.
  RECT tr{r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom};
  std::u16string label = Label(it.text), accel = Accelerator(it.text);
  DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  if (!accel.empty())
    DrawTextW(dc, accel.c_str(), static_cast<int>(accel.size()), &tr,
              DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
  if (bold) {
    SelectObject(dc, oldFont);
    DeleteObject(bold);
  }
  if (it.state & MF_CHECKED) DrawCheck(dc, r, (it.type & MFT_RADIOCHECK) != 0, text);
  if (it.submenu) DrawArrow(dc, r, text);
}

// Background and frame are always painted; items only while the window belongs to a level of the
// current tracker.
void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  Level* level = LevelOf(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
  FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
  if (level) {
    HGDIOBJ oldFont = SelectObject(dc, MenuFont());
    for (size_t i = 0; i < level->items.size(); ++i) PaintItem(dc, *level, i);
    SelectObject(dc, oldFont);
  }
  EndPaint(hwnd, &ps);
}

LRESULT MenuProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      // Paint fills the whole client area, so erasing is skipped.
      return 1;
    case WM_MOUSEACTIVATE:
      // The owner keeps activation and focus; keys still arrive in the thread's queue, where
      // Track's loop takes them.
      return MA_NOACTIVATE;
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
      // Something else took the pointer: the menu gives up, as the desktop's does.
      if (t_tracker && !t_tracker->ending && LevelOf(hwnd)) t_tracker->done = true;
      return 0;
    default:
      return DefWindowProcW(hwnd, m, w, l);
  }
}

void EnsureClass() {
  WNDCLASSEXW wc;
  wc.lpszClassName = kMenuClass;
  wc.lpfnWndProc = MenuProc;
  wc.style = CS_SAVEBITS | CS_DROPSHADOW;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassOnce(wc);
}

// Nothing is sent while no item is selected. For a submenu item the low word carries its position,
// for a command its id; only the low 16 bits of the flags fit.
void SendSelect(Tracker& t, const Level& level, bool mouse) {
  if (!t.notify() || level.selected < 0) return;
  const MenuItem& it = level.items[static_cast<size_t>(level.selected)];
  UINT flags = it.type | it.state | MF_HILITE | (it.submenu ? MF_POPUP : 0) | (mouse ? MF_MOUSESELECT : 0);
  UINT item = it.submenu ? static_cast<UINT>(level.selected) : it.id;
  SendMessageW(t.owner, WM_MENUSELECT, MAKEWPARAM(static_cast<int>(item), static_cast<int>(flags & 0xFFFF)),
               reinterpret_cast<LPARAM>(level.menu));
}

// Closes the deepest levels until `keep` remain; 0 closes all. Each level leaves the vector before
// its window is destroyed, so capture-change messages during the destroy no longer find it;
// WM_UNINITMENUPOPUP follows each destroy.
void CloseLevelsAbove(Tracker& t, size_t keep) {
  while (t.levels.size() > keep) {
    Level& l = t.levels.back();
    HWND w = l.window;
    HMENU menu = l.menu;
    t.levels.pop_back();
    if (IsWindow(w)) DestroyWindow(w);
    if (t.notify() && IsWindow(t.owner)) SendMessageW(t.owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  }
}

// `position` is the item's position in the parent menu (0 for the first popup). WM_INITMENUPOPUP
// goes out before the snapshot so the owner's changes to the menu are shown; the menu and owner
// are then checked again since the owner may have destroyed either. An empty menu does not open.
bool OpenLevel(Tracker& t, HMENU menu, int position, POINT at, const RECT* parentItem) {
  if (t.notify()) SendMessageW(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(position, 0));
  if (!IsMenu(menu) || !IsWindow(t.owner)) return false;
  Level level;
  level.menu = menu;
  level.items = MenuItems(menu);
  if (level.items.empty()) return false;
  Measure(t, level);
  POINT p = Place(t.flags, at, level.size, parentItem);
  if (!parentItem && !IsRectEmpty(&t.exclude)) {
    // Keep clear of the caller's rectangle: below it, or above when that fits better.
    RECT mine{p.x, p.y, p.x + level.size.cx, p.y + level.size.cy}, hit;
    if (IntersectRect(&hit, &mine, &t.exclude)) {
      RECT work;
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      // Below the excluded rectangle if the whole popup fits there, otherwise above it.
      p.y = t.exclude.bottom + level.size.cy <= work.bottom ? t.exclude.bottom : t.exclude.top - level.size.cy;
    }
  }
  EnsureClass();
  level.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kMenuClass, u"", WS_POPUP, p.x,
                                 p.y, level.size.cx, level.size.cy, t.owner, nullptr, nullptr, nullptr);
  if (!level.window) return false;
  // The level is added only after its window exists, so any failure leaves levels unchanged.
  t.levels.push_back(std::move(level));
  SetWindowPos(t.levels.back().window, HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  return true;
}

// Deeper levels close even when the index is unchanged; an unchanged index then returns without
// repaint or WM_MENUSELECT.
void Select(Tracker& t, size_t depth, int index, bool mouse) {
  Level& level = t.levels[depth];
  CloseLevelsAbove(t, depth + 1);
  if (level.selected == index) return;
  level.selected = index;
  // Only marks the window; the WM_PAINT reaches MenuProc through the loop's DispatchMessageW.
  InvalidateRect(level.window, nullptr, FALSE);
  SendSelect(t, level, mouse);
}

// Opens the submenu of the selected item of the deepest level; with
// `selectFirst` its first item is selected too (keyboard).
bool OpenSelected(Tracker& t, bool selectFirst) {
  // Always acts on the deepest level, and does nothing without a selection or for a disabled
  // submenu item.
  const size_t depth = t.levels.size() - 1;
  Level& level = t.levels[depth];
  if (level.selected < 0) return false;
  // A copy, because OpenLevel sends messages and appends to levels, which may reallocate and
  // invalidate references into it.
  const MenuItem it = level.items[static_cast<size_t>(level.selected)];
  if (!it.submenu || Disabled(it)) return false;
  RECT r = level.rects[static_cast<size_t>(level.selected)];
  // Rects are client coordinates; both corners are mapped to the screen for Place.
  MapWindowPoints(level.window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  if (!OpenLevel(t, it.submenu, level.selected, POINT{r.right, r.top}, &r)) return false;
  if (selectFirst) {
    Level& sub = t.levels.back();
    for (size_t i = 0; i < sub.items.size(); ++i)
      if (Selectable(sub.items[i])) {
        Select(t, t.levels.size() - 1, static_cast<int>(i), false);
        break;
      }
  }
  return true;
}

// Runs the item: a submenu opens, an enabled command ends the menu.
void Execute(Tracker& t, size_t depth, int index, bool selectFirst) {
  // A command only records its id and ends the loop; the owner hears of it after Track returns,
  // through TrackPopupMenuEx.
  Level& level = t.levels[depth];
  const MenuItem& it = level.items[static_cast<size_t>(index)];
  if (Separator(it) || Disabled(it)) return;
  if (it.submenu) {
    Select(t, depth, index, false);
    if (t.levels.size() == depth + 1) OpenSelected(t, selectFirst);
    return;
  }
  t.chosen = it.id;
  t.done = true;
}

// Wraps around and stops on disabled items but not separators. With nothing selected, down starts
// at the first item and up at the last. With 5 items, 4 plus 1 gives 0.
void MoveSelection(Tracker& t, int step) {
  Level& level = t.levels.back();
  const int n = static_cast<int>(level.items.size());
  int i = level.selected;
  // At most n tries, so a level of only separators keeps its selection; with no items the loop
  // never runs and the modulo is never reached.
  for (int tries = 0; tries < n; ++tries) {
    i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
    if (Selectable(level.items[static_cast<size_t>(i)])) {
      Select(t, t.levels.size() - 1, i, false);
      return;
    }
  }
}

void SelectEnd(Tracker& t, bool last) {
  Level& level = t.levels.back();
  // Cleared without notice so MoveSelection starts from the first or last item, and Select sees a
  // changed index even if that item was already selected.
  level.selected = -1;
  MoveSelection(t, last ? -1 : 1);
}

void OnKey(Tracker& t, UINT vk) {
  switch (vk) {
    case VK_UP:
      MoveSelection(t, -1);
      break;
    case VK_DOWN:
      MoveSelection(t, 1);
      break;
    case VK_HOME:
      SelectEnd(t, false);
      break;
    case VK_END:
      SelectEnd(t, true);
      break;
    case VK_RIGHT:
      OpenSelected(t, true);
      break;
    case VK_LEFT:
      // On the first popup Left does nothing; Escape there ends the whole menu.
      if (t.levels.size() > 1) CloseLevelsAbove(t, t.levels.size() - 1);
      break;
    case VK_ESCAPE:
      if (t.levels.size() > 1)
        CloseLevelsAbove(t, t.levels.size() - 1);
      else
        t.done = true;
      break;
    case VK_RETURN:
    case VK_SPACE: {
      Level& level = t.levels.back();
      // A submenu item opens with its first selectable item selected; a command ends the menu.
      if (level.selected >= 0) Execute(t, t.levels.size() - 1, level.selected, true);
      break;
    }
    // Alt and F10 end the whole menu from any depth.
    case VK_MENU:
    case VK_F1 + 9:  // F10
      t.done = true;
      break;
    default:
      break;
  }
}

void OnChar(Tracker& t, char16_t ch) {
  // Same ASCII case folding as Mnemonic.
  if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  Level& level = t.levels.back();
  std::vector<int> matches;
  for (size_t i = 0; i < level.items.size(); ++i)
    if (Selectable(level.items[i]) && Mnemonic(level.items[i].text) == ch) matches.push_back(static_cast<int>(i));
  if (matches.empty()) {
    // No item of ours has the letter: the owner may know one (owner-drawn
    // items have no text to take a mnemonic from).
    if (!t.notify()) return;
    // The owner answers with an action in the high word and a position in the low word.
    const LRESULT r =
        SendMessageW(t.owner, WM_MENUCHAR, MAKEWPARAM(ch, MF_POPUP), reinterpret_cast<LPARAM>(level.menu));
    const int index = static_cast<int>(LOWORD(static_cast<std::uintptr_t>(r)));
    // The owner may have ended or changed the menu while handling the message, so its answer is
    // checked against the current deepest level first.
    if (t.levels.empty() || index >= static_cast<int>(t.levels.back().items.size())) return;
    switch (HIWORD(static_cast<std::uintptr_t>(r))) {
      case MNC_CLOSE:
        t.done = true;
        break;
      case MNC_EXECUTE:
        Execute(t, t.levels.size() - 1, index, true);
        break;
      case MNC_SELECT:
        Select(t, t.levels.size() - 1, index, false);
        break;
      // MNC_IGNORE and any unknown answer do nothing.
      default:
        break;
    }
    return;
  }
  if (matches.size() == 1) {
    Execute(t, t.levels.size() - 1, matches[0], true);
    return;
  }
  // Several items share the letter: each press moves to the next of them.
  auto next = std::upper_bound(matches.begin(), matches.end(), level.selected);
  Select(t, t.levels.size() - 1, next == matches.end() ? matches[0] : *next, false);
}

// The level and item under a screen point; depth -1 when outside every popup.
std::pair<int, int> HitTest(const Tracker& t, POINT screen) {
  // Deepest level first, since a submenu may overlap its parent. Subtracting the window origin
  // gives client coordinates, as the popup has no non-client area. A point on the border or
  // padding gives index -1.
  for (int d = static_cast<int>(t.levels.size()) - 1; d >= 0; --d) {
    const Level& l = t.levels[static_cast<size_t>(d)];
    RECT wr;
    GetWindowRect(l.window, &wr);
    if (!PtInRect(&wr, screen)) continue;
    POINT p{screen.x - wr.left, screen.y - wr.top};
    for (size_t i = 0; i < l.rects.size(); ++i)
      if (PtInRect(&l.rects[i], p)) return {d, static_cast<int>(i)};
    return {d, -1};
  }
  return {-1, -1};
}

void CancelPending(Tracker& t) {
  if (t.pendingDepth < 0) return;
  t.pendingDepth = t.pendingIndex = -1;
  // The timer lives on the first level's window, which stays open while deeper ones close.
  if (!t.levels.empty()) KillTimer(t.levels.front().window, kHoverTimer);
}

void Schedule(Tracker& t, int depth, int index) {
  // The same target keeps its running timer, so small moves over one item do not postpone it.
  if (t.pendingDepth == depth && t.pendingIndex == index) return;
  t.pendingDepth = depth;
  t.pendingIndex = index;
  // 400 ms unless the system reports its menu show delay; at least 1 ms is requested.
  UINT delay = 400;
  SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0);
  SetTimer(t.levels.front().window, kHoverTimer, std::max<UINT>(delay, 1), nullptr);
}

void ApplyPending(Tracker& t) {
  // One-shot: the target is read, then cleared. Levels may have closed since it was scheduled,
  // hence the bounds checks.
  const int depth = t.pendingDepth, index = t.pendingIndex;
  CancelPending(t);
  if (depth < 0 || static_cast<size_t>(depth) >= t.levels.size()) return;
  if (index < 0 || static_cast<size_t>(index) >= t.levels[static_cast<size_t>(depth)].items.size()) return;
  Select(t, static_cast<size_t>(depth), index, true);
  const MenuItem& it = t.levels[static_cast<size_t>(depth)].items[static_cast<size_t>(index)];
  if (it.submenu && t.levels.size() == static_cast<size_t>(depth) + 1) OpenSelected(t, false);
}

// The pointer over an item. A press acts at once; a resting pointer opens a
// submenu, or leaves one, only after the menu delay, so a pointer on its way
// to an open submenu may cross the items between.
void Hover(Tracker& t, size_t depth, int index, bool press) {
  Level& level = t.levels[depth];
  const MenuItem& it = level.items[static_cast<size_t>(index)];
  // A press selects at once and opens a submenu without waiting for the delay.
  if (press) {
    CancelPending(t);
    Select(t, depth, index, true);
    if (it.submenu && t.levels.size() == depth + 1) OpenSelected(t, false);
    return;
  }
  // A submenu from this level is open: moving to other items only schedules the change, while
  // returning to its parent item cancels it.
  if (t.levels.size() > depth + 1) {
    if (level.selected == index)
      CancelPending(t);  // back on the item whose submenu is open
    else
      Schedule(t, static_cast<int>(depth), index);
    return;
  }
  // No deeper level: selection follows the pointer at once, and a submenu opens after the delay.
  CancelPending(t);
  Select(t, depth, index, true);
  if (it.submenu) Schedule(t, static_cast<int>(depth), index);
}

void OnMouse(Tracker& t, const MSG& m) {
  const POINT at = m.pt;
  if (at.x != t.start.x || at.y != t.start.y) t.moved = true;
  auto [depth, index] = HitTest(t, at);
  const bool down = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
                    m.message == WM_LBUTTONDBLCLK || m.message == WM_RBUTTONDBLCLK || m.message == WM_NCLBUTTONDOWN;
  const bool up = m.message == WM_LBUTTONUP || m.message == WM_RBUTTONUP || m.message == WM_NCLBUTTONUP;
  if (down) {
    if (depth < 0) {
      // Ends the menu with no command; the press itself is consumed.
      t.done = true;  // a press outside the menu cancels it
      return;
    }
    t.pressedInside = true;
  }
  if (depth < 0) {
    // Off the menu: open submenus stay; the deepest level drops its selection.
    if (m.message == WM_MOUSEMOVE) CancelPending(t);
    Level& last = t.levels.back();
    if (last.selected >= 0 && m.message == WM_MOUSEMOVE) {
      last.selected = -1;
      InvalidateRect(last.window, nullptr, FALSE);
    }
    return;
  }
  // Inside a popup but on its border or padding.
  if (index < 0) return;
  const MenuItem& it = t.levels[static_cast<size_t>(depth)].items[static_cast<size_t>(index)];
  if (m.message == WM_MOUSEMOVE || down) {
    if (!Separator(it)) Hover(t, static_cast<size_t>(depth), index, down);
    return;
  }
  if (up) {
    // A right-button release counts only with TPM_RIGHTBUTTON. Releases on submenu items never
    // execute; separators and disabled items are refused by Execute.
    const bool buttonOk = m.message != WM_RBUTTONUP || (t.flags & TPM_RIGHTBUTTON);
    // The release of the press that opened the menu chooses nothing unless
    // the pointer moved onto an item first.
    if (buttonOk && (t.pressedInside || t.moved) && !it.submenu) Execute(t, static_cast<size_t>(depth), index, false);
  }
}

// Both client and non-client mouse ranges; they go to OnMouse and are never dispatched.
bool IsMouse(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCLBUTTONDBLCLK);
}

// Order: WM_ENTERMENULOOP, WM_INITMENU, first popup, capture, loop, teardown, a closing
// WM_MENUSELECT, WM_EXITMENULOOP. Returns 0xFFFFFFFF when the first popup could not open, else the
// command or 0.
UINT Track(HMENU menu, UINT flags, int x, int y, HWND owner, const RECT* exclude) {
  Tracker t;
  t.owner = owner;
  t.flags = flags;
  GetCursorPos(&t.start);
  if (exclude) t.exclude = *exclude;
  // Set before any message goes out, so an EndMenu from the owner's handlers already reaches this
  // tracker.
  t_tracker = &t;
  SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
  if (t.notify()) SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  bool opened = OpenLevel(t, menu, 0, POINT{x, y}, nullptr);
  if (opened) {
    SetCapture(t.levels.front().window);
    bool idle = false;
    MSG m;
    while (!t.done) {
      if (!IsWindow(owner) || t.levels.empty()) break;
      // WM_ENTERIDLE goes out once per empty-queue stretch; idle is reset after each handled
      // message.
      if (!PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!idle && t.notify()) {
          idle = true;
          SendMessageW(owner, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(t.levels.front().window));
          continue;  // the owner may have ended the menu or queued work
        }
      }
      // On WM_QUIT the quit is posted again so the caller's own loop sees it, and the menu ends.
      if (GetMessageW(&m, nullptr, 0, 0) <= 0) {
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      idle = false;
      if (IsMouse(m.message)) {
        OnMouse(t, m);
      } else if (m.message == WM_TIMER && m.wParam == kHoverTimer && LevelOf(m.hwnd)) {
        ApplyPending(t);
      } else if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
        CancelPending(t);  // the keyboard takes over from the resting pointer
        OnKey(t, static_cast<UINT>(m.wParam));
        // The character of a key that ended the menu would reach the owner
        // once the menu has gone (a space, a line break in its text box).
        if (!t.done) TranslateMessage(&m);
      } else if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {
        OnChar(t, static_cast<char16_t>(m.wParam));
      } else if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) {
        // keys belong to the menu while it is open
      } else {
        // Other messages, paint included, are dispatched so windows keep updating while the menu
        // is open.
        DispatchMessageW(&m);
      }
    }
  }
  t.ending = true;
  CancelPending(t);
  // Released only while capture is still on one of the menu's windows.
  if (opened && GetCapture() && LevelOf(GetCapture())) ReleaseCapture();
  CloseLevelsAbove(t, 0);
  // Cleared before the final notifications, so the owner handling them is not refused a new
  // TrackPopupMenuEx by the tracker check.
  t_tracker = nullptr;
  if (IsWindow(owner)) {
    if (t.notify()) SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
  }
  return opened ? (t.chosen ? t.chosen : 0) : 0xFFFFFFFF;
}

}  // namespace

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params) {
  // Refused when a menu is already tracked on this thread, when menu or owner is invalid, or when
  // the GUI system is not running.
  if (!IsMenu(menu) || !IsWindow(owner) || t_tracker || !GuiSystem::IfRunning()) return FALSE;
  UINT r = Track(menu, flags, x, y, owner, params ? &params->rcExclude : nullptr);
  if (r == 0xFFFFFFFF) return FALSE;
  // With TPM_RETURNCMD the command id itself is returned, 0 when nothing was chosen.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(r);
  // Posted, so it arrives after this call returns; nothing is posted for 0 or with TPM_NONOTIFY.
  if (r && !(flags & TPM_NONOTIFY)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(r), 0), 0);
  return TRUE;
}

// The reserved argument and rectangle are ignored; nothing is kept clear.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

// Only sets the flag; the loop sees it when the current message handling returns to it.
BOOL EndMenu() {
  if (!t_tracker) return FALSE;
  t_tracker->done = true;
  return TRUE;
}

namespace platform {
// Bounds-checked readers of the current tracker; out-of-range levels give null or -1.
HWND TrackedMenuWindow(int level) {
  if (!t_tracker || level < 0 || static_cast<size_t>(level) >= t_tracker->levels.size()) return nullptr;
  return t_tracker->levels[static_cast<size_t>(level)].window;
}
int TrackedMenuSelection(int level) {
  if (!t_tracker || level < 0 || static_cast<size_t>(level) >= t_tracker->levels.size()) return -1;
  return t_tracker->levels[static_cast<size_t>(level)].selected;
}
}  // namespace platform
