/*
 * Draws a windowless menu bar from the top-level items of a window-system menu and opens their
 * popups on a left click. RefreshMenuBar rebuilds the item row from the menu on each resize or new
 * menu, putting the items that do not fit behind a ">>" item whose popup holds copies of their
 * submenus. OnMouseLDown runs the popup loop; OnMessage, fed WM_ENTERIDLE from the popup's modal
 * loop, closes the popup when the pointer reaches another item so the loop opens that one. The hot
 * pointer is cleared whenever the items are rebuilt.
 */
#include "uiengine/controls/duMenuBar.h"

#include "platform/gui/Window.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duExports.h"
#include "uiengine/duStyleGroup.h"

namespace {

constexpr int kMenuTextCapacity = 128;

// Text longer than 127 characters comes back cut; a failed read leaves the zeroed buffer, giving
// an empty string.
std::u16string MenuText(HMENU menu, int position) {
  char16_t buffer[kMenuTextCapacity] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), buffer, kMenuTextCapacity, MF_BYPOSITION);
  return buffer;
}

// Appends copies of every item of `from` to `to`, submenus included.
void CopyMenuItems(HMENU from, HMENU to) {
  const int count = GetMenuItemCount(from);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info{};
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_SUBMENU;
    // Items whose info cannot be read, and submenus whose copy cannot be created, are left out of
    // the copy.
    if (!GetMenuItemInfoW(from, static_cast<UINT>(i), TRUE, &info)) continue;
    const std::u16string text = MenuText(from, i);
    // Submenus are copied, not attached, so destroying the copy leaves the source menu whole.
    if (info.hSubMenu != nullptr) {
      HMENU copy = CreatePopupMenu();
      if (copy == nullptr) continue;
      CopyMenuItems(info.hSubMenu, copy);
      AppendMenuW(to, MF_POPUP, reinterpret_cast<UINT_PTR>(copy), text.c_str());
    } else if ((info.fType & MFT_SEPARATOR) != 0) {
      AppendMenuW(to, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(to, info.fType, info.wID, text.c_str());
      const UINT last = static_cast<UINT>(GetMenuItemCount(to) - 1);
      // Check and grey states are reapplied by position on the item just appended, which is the
      // last one.
      CheckMenuItem(to, last, MF_BYPOSITION | ((info.fState & MFS_CHECKED) != 0 ? MF_CHECKED : MF_UNCHECKED));
      EnableMenuItem(to, last, MF_BYPOSITION | ((info.fState & MFS_GRAYED) != 0 ? MF_GRAYED : MF_ENABLED));
    }
  }
}

}  // namespace

int duMenuBar::OnCreate() {
  RegisterAttribute(u"itemstyle", DU_ATTR_STYLEGROUP, itemstyle_);
  RegisterAttribute(u"itemfixleft", DU_ATTR_INT, &itemfixleft_);
  RegisterAttribute(u"itemfixright", DU_ATTR_INT, &itemfixright_);
  RegisterAttribute(u"itemstartx", DU_ATTR_INT, &itemstartx_);
  RegisterEvent(DU_EVENT_MENUPOPUP, u"MenuPopup", DU_VT_INT, DU_VT_EMPTY);
  return 0;
}

int duMenuBar::OnInit() {
  HookWindowMessages();
  return 0;
}

duMenuBar::~duMenuBar() {
  if (hmenu_ != nullptr && IsMenu(hmenu_)) DestroyMenu(hmenu_);
}

duMenuBar* duMenuBar::itemstyle(const char16_t* name) {
  CopyName(itemstyle_, name);
  return this;
}
duMenuBar* duMenuBar::itemfixleft(int v) {
  itemfixleft_ = v;
  return this;
}
duMenuBar* duMenuBar::itemfixright(int v) {
  itemfixright_ = v;
  return this;
}
duMenuBar* duMenuBar::itemstartx(int v) {
  itemstartx_ = v;
  return this;
}

duMenuBar* duMenuBar::hmenu(HMENU menu) {
  // Destroying the menu being put again would leave the bar holding a
  // destroyed handle.
  if (menu != hmenu_ && hmenu_ != nullptr && IsMenu(hmenu_)) DestroyMenu(hmenu_);
  hmenu_ = menu;
  RefreshMenuBar();
  return this;
}

int duMenuBar::ItemWidth(const duMenuBarItem& item, int state) {
  SIZE size{0, 0};
  duStyleGroup* group = StyleGroupByName(itemstyle_);
  if (group != nullptr && !item.text.empty()) group->CalcTextSize(state, item.text.c_str(), &size);
  // A missing style group or empty text leaves only the fixed parts: fixleft 8, fixright 8 and a
  // 40-pixel text give 56.
  return itemfixleft_ + itemfixright_ + size.cx;
}

void duMenuBar::RefreshMenuBar() {
  // Without a valid menu the items built last time are kept.
  if (hmenu_ == nullptr || !IsMenu(hmenu_)) return;
  items_.clear();
  // hot_ points into items_, so it is cleared along with them.
  hot_ = nullptr;
  const int w = width();
  const int count = GetMenuItemCount(hmenu_);
  int used = 0;
  int firstHidden = count;
  for (int i = 0; i < count; ++i) {
    auto item = std::make_unique<duMenuBarItem>();
    item->position = i;
    item->text = MenuText(hmenu_, i);
    used += ItemWidth(*item, DU_STATE_NORMAL);
    // Stops at the first item whose right edge, counted from itemstartx, passes the bar's width;
    // later items are not measured.
    if (used + itemstartx_ > w) {
      firstHidden = i;
      break;
    }
    items_.push_back(std::move(item));
  }
  if (firstHidden == count) return;
  auto more = std::make_unique<duMenuBarItem>();
  more->overflow = true;
  more->text = u">>";
  const int moreWidth = ItemWidth(*more, DU_STATE_NORMAL);
  int shown = itemstartx_;
  for (const auto& item : items_) shown += ItemWidth(*item, DU_STATE_NORMAL);
  // Give up shown items until ">>" fits; the loop ends with no item left
  // even when ">>" alone is wider than the bar.
  while (!items_.empty() && shown + moreWidth > w) {
    shown -= ItemWidth(*items_.back(), DU_STATE_NORMAL);
    firstHidden = items_.back()->position;
    items_.pop_back();
  }
  // Example: width 200, itemstartx 10, 60-pixel items and a 40-pixel ">>": items 0 to 2 fit (190)
  // and item 3 does not; 190 + 40 exceeds 200, so item 2 is dropped (130 + 40 fits) and ">>"
  // stands for positions 2 onward.
  more->position = firstHidden;
  items_.push_back(std::move(more));
}

void duMenuBar::Resize(const RECT* parentRect) {
  duPlugin::Resize(parentRect);
  RefreshMenuBar();
}

RECT duMenuBar::ItemRect(const duMenuBarItem* target) {
  RECT r{};
  GetRect(&r);
  int x = r.left + itemstartx_;
  for (const auto& item : items_) {
    // Widths follow each item's current state, so an item measured wider when over or pressed
    // pushes later items right; an item not in items_ gets an empty rectangle.
    const int w = ItemWidth(*item, item->state);
    if (item.get() == target) return RECT{x, r.top, x + w, r.bottom};
    x += w;
  }
  return RECT{};
}

duMenuBarItem* duMenuBar::ItemAt(const POINT& p, RECT* itemRect) {
  for (const auto& item : items_) {
    const RECT box = ItemRect(item.get());
    if (PtInRect(&box, p)) {
      if (itemRect != nullptr) *itemRect = box;
      return item.get();
    }
  }
  return nullptr;
}

int duMenuBar::HotIndex() const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == hot_) return static_cast<int>(i);
  return -1;
}

void duMenuBar::SetHot(duMenuBarItem* item, int state) {
  // Only the previous hot item is reset; the bar redraws even when item and state are unchanged.
  if (hot_ != nullptr && hot_ != item) hot_->state = DU_STATE_NORMAL;
  if (item != nullptr) item->state = state;
  hot_ = item;
  Redraw(TRUE);
}

int duMenuBar::DrawObject(HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  RECT r{};
  GetRect(&r);
  RECT local = r;
  OffsetRect(&local, -origin->left, -origin->top);
  POINT o{origin->left, origin->top};
  duDrawByStyle(style(), hdc, &o, dibBits, &local, state(), text());
  for (const auto& item : items_) {
    RECT box = ItemRect(item.get());
    OffsetRect(&box, -origin->left, -origin->top);
    // Items past the bar's right edge are not drawn over its neighbours.
    if (box.right > local.right) box.right = local.right;
    if (box.right <= box.left) continue;
    duDrawByStyle(itemstyle_, hdc, &o, dibBits, &box, item->state, item->text.c_str());
  }
  return 1;
}

int duMenuBar::OnMouseMove(POINT* pt) {
  if (pt == nullptr) return 0;
  duMenuBarItem* item = ItemAt(*pt, nullptr);
  // Moving within the hot item keeps its state, so a pressed item is not turned back to hover.
  if (item == hot_) return 0;
  SetHot(item, DU_STATE_OVER);
  return 0;
}

int duMenuBar::OnMouseLeave(POINT*) {
  // While a popup is open the pointer leaves the bar for the popup, and the pressed item stays
  // lit.
  if (popupOpen_) return 0;
  SetHot(nullptr, DU_STATE_NORMAL);
  return 0;
}

HMENU duMenuBar::BuildOverflowPopup(int from) {
  HMENU popup = CreatePopupMenu();
  if (popup == nullptr) return nullptr;
  const int count = GetMenuItemCount(hmenu_);
  // Top-level items without a submenu are left out; submenus are copied because destroying the
  // popup after use also destroys each submenu attached to it.
  for (int i = from; i < count; ++i) {
    HMENU sub = GetSubMenu(hmenu_, i);
    if (sub == nullptr) continue;
    HMENU copy = CreatePopupMenu();
    if (copy == nullptr) continue;
    CopyMenuItems(sub, copy);
    AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(copy), MenuText(hmenu_, i).c_str());
  }
  return popup;
}

int duMenuBar::OnMouseLDown(POINT*) {
  // A click with no hot item, or while the popup loop already runs, does nothing.
  if (hot_ == nullptr || popupOpen_) return 0;
  const duPluginHandle self = GetHandle();
  SetHot(hot_, DU_STATE_PRESS);
  HWND host = hwnd();
  do {
    popupOpen_ = true;
    // OnMessage sets switching_ when the pointer reaches another item, making the loop open that
    // item's popup next.
    switching_ = false;
    if (hot_ == nullptr || hmenu_ == nullptr || !IsMenu(hmenu_)) break;
    RECT box = ItemRect(hot_);
    POINT corner{box.left, box.bottom};
    ClientToScreen(host, &corner);
    const bool overflow = hot_->overflow;
    HMENU popup = overflow ? BuildOverflowPopup(hot_->position) : GetSubMenu(hmenu_, hot_->position);
    if (popup == nullptr) break;
    // The handler sees the popup before it is shown and may destroy the bar; the self handle is
    // checked after it and after the popup closes, and a built ">>" popup is destroyed either way.
    FireEvent(this, DU_EVENT_MENUPOPUP, reinterpret_cast<LPARAM>(popup), 0);
    if (self.Get() != this) {
      if (overflow) DestroyMenu(popup);
      return 0;
    }
    // Without TPM_RETURNCMD the chosen command goes to the host as WM_COMMAND; the call returns
    // when the popup closes, including through EndMenu in OnMessage.
    TrackPopupMenu(popup, TPM_LEFTBUTTON, corner.x, corner.y, 0, host, nullptr);
    if (overflow) DestroyMenu(popup);
    if (self.Get() != this) return 0;
  } while (switching_);
  popupOpen_ = false;
  SetHot(nullptr, DU_STATE_NORMAL);
  return 0;
}

int duMenuBar::OnMessage(duPlugin*, HWND host, int message, LPARAM a, LPARAM, BOOL*) {
  // WM_ENTERIDLE with MSGF_MENU arrives while a popup's modal loop waits for input; other
  // messages, other windows and times with no popup open are ignored.
  if (static_cast<UINT>(message) != WM_ENTERIDLE || static_cast<WPARAM>(a) != MSGF_MENU || !popupOpen_) return 0;
  if (host != hwnd()) return 0;
  POINT cursor{};
  GetCursorPos(&cursor);
  ScreenToClient(host, &cursor);
  duMenuBarItem* item = ItemAt(cursor, nullptr);
  if (item == nullptr || item == hot_) return 0;
  switching_ = true;
  // This handler runs inside TrackPopupMenu's modal loop, which cannot return before the handler
  // does, so hot_ is already the new item when OnMouseLDown's loop reads it.
  EndMenu();
  SetHot(item, DU_STATE_PRESS);
  return 0;
}
