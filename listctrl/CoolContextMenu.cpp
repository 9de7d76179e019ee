/*
 * Makes the items of each opening popup owner-drawn, draws them flat in colours derived from the
 * system colours, and gives them back their own form when the menu closes. OnInitMenuPopup copies
 * each item's text, type and state into a record owned by records_, stores the record's address as
 * the item data and pushes the popup on stack_. Measuring and drawing read that record back from
 * itemData. The closing WM_MENUSELECT runs RestoreAll, which matches item data against records_
 * and writes the saved form back.
 */
#include "listctrl/CoolContextMenu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "listctrl/ColorHls.h"
#include "platform/gfx/GdiExtra.h"
#include "platform/gui/SysMetrics.h"
#include "platform/msg/WindowMessage.h"

namespace listctrl {
namespace {

// Compared field by field, with the face name compared as a string, so InitMenuFont makes a new
// font only when the system menu font has changed.
bool SameFont(const LOGFONTW& a, const LOGFONTW& b) {
  return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
         a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
         a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
         a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision && a.lfQuality == b.lfQuality &&
         a.lfPitchAndFamily == b.lfPitchAndFamily && std::u16string(a.lfFaceName) == std::u16string(b.lfFaceName);
}

void FillColour(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

}  // namespace

CCoolContextMenu::~CCoolContextMenu() { DestroyResources(); }

void CCoolContextMenu::InitMenuFont(HWND window) {
  const LOGFONTW lf = platform::MenuLogFont();
  // If CreateFontIndirectW fails, font_ and logFont_ stay as they were and the next call tries
  // again.
  if (!font_ || !SameFont(lf, logFont_)) {
    HFONT font = CreateFontIndirectW(&lf);
    if (font) {
      if (font_) DeleteObject(font_);
      font_ = font;
      logFont_ = lf;
      if (window) SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
  }
  // Only measured: a memory DC, since the screen's DC takes a picture of the
  // whole screen first.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font_);
  SIZE tab{}, x{};
  GetTextExtentPoint32W(dc, u"\t", 1, &tab);
  GetTextExtentPoint32W(dc, u"x", 1, &x);
  SelectObject(dc, old);
  DeleteDC(dc);
  // A tab 3 pixels wide or less adds the width of an 'x' to measured item widths as room for the
  // accelerator; a wider tab adds nothing.
  tabSpacing_ = tab.cx > 3 ? 0 : x.cx;
}

bool CCoolContextMenu::ProcessMenuMessage(UINT m, WPARAM w, LPARAM l, LRESULT* result) {
  switch (m) {
    case WM_INITMENUPOPUP:
      if (!OnInitMenuPopup(reinterpret_cast<HMENU>(w), l)) return false;
      *result = 0;
      return true;
    case WM_MENUSELECT:
      OnMenuSelect(w, l);
      return false;  // the window may want it too
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      // Items of other controls, and menu items without item data, are left to the window.
      if (!mis || mis->CtlType != ODT_MENU || !mis->itemData) return false;
      OnMeasureItem(mis);
      *result = TRUE;
      return true;
    }
    case WM_DRAWITEM: {
      const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      if (!dis || dis->CtlType != ODT_MENU || !dis->itemData) return false;
      OnDrawItem(dis);
      *result = TRUE;
      return true;
    }
    default:
      return false;
  }
}

bool CCoolContextMenu::OnInitMenuPopup(HMENU popup, LPARAM l) {
  if (HIWORD(static_cast<DWORD>(l)) != 0 || !IsMenu(popup)) return false;  // the system menu stays as it is
  if (!font_) InitMenuFont(nullptr);
  const int n = GetMenuItemCount(popup);
  for (int i = 0; i < n; ++i) {
    char16_t text[100] = {};
    MENUITEMINFOW info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 99;
    if (!GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info)) continue;
    if (info.fType & MFT_OWNERDRAW) continue;  // ours already, or the window's own
    auto data = std::make_unique<CoolMenuItemData>();
    data->text = text;
    data->type = info.fType;
    data->state = info.fState;
    MENUITEMINFOW set;
    set.fMask = MIIM_FTYPE | MIIM_DATA;
    set.fType = info.fType | MFT_OWNERDRAW;
    set.dwItemData = reinterpret_cast<ULONG_PTR>(data.get());
    // The record is kept only when the menu took its address; otherwise the unique_ptr frees it at
    // the end of the iteration.
    if (SetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &set)) records_.push_back(std::move(data));
  }
  // A popup that is seen again is not pushed twice.
  if (std::find(stack_.begin(), stack_.end(), popup) == stack_.end()) stack_.push_back(popup);
  return true;
}

void CCoolContextMenu::OnMenuSelect(WPARAM w, LPARAM l) {
  // Flags of 0xFFFF with no menu handle mean the menu closed, and every popup opened since then is
  // restored at that point.
  if (HIWORD(static_cast<DWORD>(w)) == 0xFFFF && l == 0) RestoreAll();
}

void CCoolContextMenu::RestoreAll() {
  while (!stack_.empty()) {
    HMENU popup = stack_.back();
    stack_.pop_back();
    // Destroyed popups are skipped, and their records stay in records_ until DestroyResources
    // clears it.
    if (!IsMenu(popup)) continue;
    const int n = GetMenuItemCount(popup);
    for (int i = 0; i < n; ++i) {
      MENUITEMINFOW info;
      info.fMask = MIIM_DATA | MIIM_FTYPE;
      if (!GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info) || !info.dwItemData) continue;
      // Matching by address against records_ leaves untouched any item this class did not change.
      auto it = std::find_if(records_.begin(), records_.end(),
                             [&](const auto& r) { return reinterpret_cast<ULONG_PTR>(r.get()) == info.dwItemData; });
      if (it == records_.end()) continue;  // item data of the window's own
      // The item's own type, without the owner-draw bit added for the popup.
      MENUITEMINFOW set;
      set.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE | MIIM_DATA;
      set.fType = (*it)->type;
      set.fState = (*it)->state;
      set.dwTypeData = (*it)->text.data();
      set.cch = static_cast<UINT>((*it)->text.size());
      // The item data is cleared and the record erased, so a later RestoreAll finds nothing more
      // for this item.
      set.dwItemData = 0;
      SetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &set);
      records_.erase(it);
    }
  }
}

void CCoolContextMenu::DestroyResources() {
  RestoreAll();
  records_.clear();
  if (font_) DeleteObject(font_);
  font_ = nullptr;
}

void CCoolContextMenu::OnMeasureItem(MEASUREITEMSTRUCT* mis) {
  const auto* data = reinterpret_cast<const CoolMenuItemData*>(mis->itemData);
  if (data->type & MFT_SEPARATOR) {
    // Separators are half a menu bar high and add no width.
    mis->itemHeight = static_cast<UINT>(GetSystemMetrics(SM_CYMENU) / 2);
    mis->itemWidth = 0;
    return;
  }
  LOGFONTW lf = logFont_;
  if (data->state & MFS_DEFAULT) lf.lfWeight += 200;
  HFONT font = CreateFontIndirectW(&lf);
  HDC dc = CreateCompatibleDC(nullptr);  // measured only
  HGDIOBJ old = SelectObject(dc, font ? font : font_);
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, data->text.c_str(), static_cast<int>(data->text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
  SelectObject(dc, old);
  DeleteDC(dc);
  if (font) DeleteObject(font);
  // Height is |lfHeight| + 10, e.g. 15 gives 25. Width is the text width plus tabSpacing_, two
  // button widths (44) and 6, less the system check-mark width, and it is never below 0.
  mis->itemHeight = static_cast<UINT>(std::abs(logFont_.lfHeight) + 10);
  mis->itemWidth = static_cast<UINT>(
      std::max<LONG>(0, r.right - r.left + tabSpacing_ + 2 * kButton.cx - GetSystemMetrics(SM_CXMENUCHECK) + 6));
}

void CCoolContextMenu::OnDrawItem(const DRAWITEMSTRUCT* dis) {
  const auto* data = reinterpret_cast<const CoolMenuItemData*>(dis->itemData);
  HDC dc = dis->hDC;
  const RECT& item = dis->rcItem;
  const COLORREF face = GetSysColor(COLOR_BTNFACE), hl = GetSysColor(COLOR_HIGHLIGHT);
  const bool selected = dis->itemState & ODS_SELECTED;
  const bool disabled = dis->itemState & (ODS_GRAYED | ODS_DISABLED);
  const int saved = SaveDC(dc);
  // Unselected or disabled items get a 22-pixel image strip (kBitmap.cx + 6) in the button face 20
  // percent lighter and a body 75 percent lighter. Selected, enabled items get a highlight frame
  // filled with a pale, desaturated highlight.
  if (!selected || disabled) {
    FillColour(dc, RECT{item.left, item.top, item.left + kBitmap.cx + 6, item.bottom}, AdjustColorHLS(face, 20, 0));
    FillColour(dc, RECT{item.left + kBitmap.cx + 6, item.top, item.right, item.bottom}, AdjustColorHLS(face, 75, 0));
  } else {
    HPEN pen = CreatePen(PS_SOLID, 1, hl);
    HBRUSH brush = CreateSolidBrush(AdjustColorHLS(hl, 70, -57));
    HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
    Rectangle(dc, item.left, item.top, item.right, item.bottom);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
    DeleteObject(brush);
  }
  // Separators stop after the background, with an etched line across the middle of the item.
  if (data->type & MFT_SEPARATOR) {
    RECT line{item.left, (item.top + item.bottom) / 2, item.right, item.bottom};
    DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    RestoreDC(dc, saved);
    return;
  }
  if (dis->itemState & ODS_CHECKED) {
    // Disabled check boxes take a pale face colour. Enabled ones take a highlight tint, darker
    // when selected (lightness moved 50 percent towards 255) than when not (70 percent).
    const COLORREF fill = disabled   ? AdjustColorHLS(face, 73, 0)
                          : selected ? AdjustColorHLS(hl, 50, -50)
                                     : AdjustColorHLS(hl, 70, -57);
    HPEN pen = CreatePen(PS_SOLID, 1, hl);
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
    Rectangle(dc, item.left + 1, item.top + 1, item.left + kButton.cx - 2, item.bottom - 1);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
    DeleteObject(brush);
    RECT mark{item.left + 5, item.top + 3, item.left + kBitmap.cx + 11 - 5, item.top + 3 + kBitmap.cy};
    DrawFrameControl(dc, &mark, DFC_MENU, DFCS_MENUCHECK);
  }
  const std::u16string& text = data->text;
  // Text after the first tab is the accelerator, drawn right-aligned in the same rectangle; with
  // no tab, everything is the label.
  const std::size_t tab = text.find(u'\t');
  const std::u16string label = text.substr(0, tab);
  const std::u16string accel = tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
  LOGFONTW lf = logFont_;
  // Default items, whether marked by the draw state or by the saved menu state, are drawn at
  // weight 700 and others at 400.
  lf.lfWeight = (dis->itemState & ODS_DEFAULT) || (data->state & MFS_DEFAULT) ? 700 : 400;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  // Disabled text is the button face with its lightness cut to 82 percent.
  SetTextColor(dc, disabled ? AdjustColorHLS(face, -18, 0) : GetSysColor(COLOR_MENUTEXT));
  SetBkMode(dc, TRANSPARENT);
  RECT r{item.left + kBitmap.cx + 14, item.top, item.right - 12, item.bottom};
  DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  if (!accel.empty())
    DrawTextW(dc, accel.c_str(), static_cast<int>(accel.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  RestoreDC(dc, saved);
}

}  // namespace listctrl
