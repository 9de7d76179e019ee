// The menu model: a checked table of menus, each an ordered list of items.
// Items are found by position or by command identifier; a search by command
// looks into submenus too, as callers that keep only the top menu expect.
#include <map>
#include <mutex>

#include "platform/widgets/MenuModel.h"

using namespace platform;

namespace {

// A menu's stored record; popup is set once at creation, and items keeps the on-screen order that
// position arguments index into.
struct MenuObject {
  bool popup = false;
  std::vector<MenuItem> items;
};

// Every exported function takes this lock, and helpers such as Find, Locate, FromFlags,
// DestroyLocked and ApplyInfo expect the caller to already hold it.
std::mutex g_mutex;
// Owns every live menu, keyed by the integer value of its handle; erasing an entry frees the menu,
// so a destroyed handle no longer resolves.
std::map<std::uintptr_t, std::unique_ptr<MenuObject>> g_menus;
// Only ever grows by 4 per menu, so a destroyed menu's handle value is not handed out again.
std::uintptr_t g_next = 0x90000;

// Returns null for unknown or destroyed handles; callers treat that as failure rather than
// dereferencing it.
MenuObject* Find(HMENU menu) {
  auto it = g_menus.find(reinterpret_cast<std::uintptr_t>(menu));
  return it == g_menus.end() ? nullptr : it->second.get();
}

// Takes the lock itself, because CreateMenu and CreatePopupMenu call it without holding it.
HMENU Create(bool popup) {
  std::lock_guard lock(g_mutex);
  std::uintptr_t id = g_next;
  g_next += 4;
  auto m = std::make_unique<MenuObject>();
  m->popup = popup;
  g_menus.emplace(id, std::move(m));
  return reinterpret_cast<HMENU>(id);
}

// The menu that holds the item and its index there (by position, or by
// command searched depth first).
struct Where {
  // Null means the item was not found; index is only meaningful when this is set.
  MenuObject* menu = nullptr;
  size_t index = 0;
};

// The depth limit stops the recursion at 32 levels, so a menu nested inside itself ends the search
// instead of recursing forever.
Where Locate(MenuObject* m, UINT item, bool byPosition, int depth = 0) {
  if (!m || depth > 32) return {};
  // An out-of-range position gives an empty result rather than a clamped index.
  if (byPosition) return item < m->items.size() ? Where{m, item} : Where{};
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    // At each index the submenu is searched before the item itself is compared, so with
    // [File→(Open id 10), Exit id 10], command 10 finds Open.
    if (it.submenu) {
      Where w = Locate(Find(it.submenu), item, false, depth + 1);
      if (w.menu) return w;
    }
    // Separators and items with submenus never match by command, even if their id field equals the
    // one searched.
    if (!it.submenu && !(it.type & MFT_SEPARATOR) && it.id == item) return Where{m, i};
  }
  // An item with a submenu is found by its submenu's handle as well.
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].submenu && reinterpret_cast<std::uintptr_t>(m->items[i].submenu) == item) return Where{m, i};
  return {};
}

// Used by the exported calls that take MF_ flags, where only MF_BYPOSITION chooses position over
// command.
Where Locate(HMENU menu, UINT item, UINT flags) { return Locate(Find(menu), item, (flags & MF_BYPOSITION) != 0); }

// Copies up to the terminator; a null pointer gives an empty string.
std::u16string TextOf(LPCWSTR text) {
  std::u16string s;
  for (; text && *text; ++text) s.push_back(*text);
  return s;
}

// An item from the MF_ flags of AppendMenu and friends.
bool FromFlags(UINT flags, UINT_PTR idOrSubmenu, LPCWSTR text, MenuItem* out) {
  // Type and state bits are split out of the single flags word; any other bits are dropped.
  // Returns false only when MF_POPUP names a handle that is not a live menu.
  MenuItem it;
  it.type = flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK | MFT_RADIOCHECK |
                     MFT_RIGHTJUSTIFY);
  it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
  if (flags & MF_POPUP) {
    HMENU sub = reinterpret_cast<HMENU>(idOrSubmenu);
    if (!Find(sub)) return false;
    it.submenu = sub;
    it.id = static_cast<UINT>(idOrSubmenu);
  } else {
    it.id = static_cast<UINT>(idOrSubmenu);
  }
  // The text argument is reused by kind: item data for owner-draw, a bitmap handle for MF_BITMAP,
  // and no text at all for separators.
  if (flags & MF_OWNERDRAW)
    it.data = reinterpret_cast<ULONG_PTR>(text);
  else if (flags & MF_BITMAP)
    it.bitmap = reinterpret_cast<HBITMAP>(const_cast<char16_t*>(text));
  else if (!(flags & MF_SEPARATOR))
    it.text = TextOf(text);
  *out = std::move(it);
  return true;
}

// The entry is moved out and erased before the children are visited, so a submenu that appears
// twice, or refers back to an ancestor, is found gone and skipped.
void DestroyLocked(HMENU menu, int depth) {
  auto it = g_menus.find(reinterpret_cast<std::uintptr_t>(menu));
  if (it == g_menus.end() || depth > 32) return;
  std::unique_ptr<MenuObject> m = std::move(it->second);
  g_menus.erase(it);
  for (auto& item : m->items)
    if (item.submenu) DestroyLocked(item.submenu, depth + 1);
}

}  // namespace

namespace platform {
// Returns a snapshot taken under the lock, so callers can walk the items afterwards without
// holding it.
std::vector<MenuItem> MenuItems(HMENU menu) {
  std::lock_guard lock(g_mutex);
  MenuObject* m = Find(menu);
  return m ? m->items : std::vector<MenuItem>{};
}
bool IsPopupMenu(HMENU menu) {
  std::lock_guard lock(g_mutex);
  MenuObject* m = Find(menu);
  return m && m->popup;
}
}  // namespace platform

HMENU CreateMenu() { return Create(false); }
HMENU CreatePopupMenu() { return Create(true); }

// Frees the menu and, recursively, every submenu it holds; returns FALSE for a handle that is not
// a live menu.
BOOL DestroyMenu(HMENU menu) {
  std::lock_guard lock(g_mutex);
  if (!Find(menu)) return FALSE;
  DestroyLocked(menu, 0);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  std::lock_guard lock(g_mutex);
  return Find(menu) != nullptr;
}

// Does not take the lock itself; InsertMenuW does, and the non-recursive mutex would deadlock if
// both did. Position 0xFFFFFFFF is at least the item count, so the item is appended.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, LPCWSTR text) {
  return InsertMenuW(menu, 0xFFFFFFFF, flags | MF_BYPOSITION, idOrSubmenu, text);
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubmenu, LPCWSTR text) {
  std::lock_guard lock(g_mutex);
  MenuObject* m = Find(menu);
  MenuItem item;
  if (!m || !FromFlags(flags, idOrSubmenu, text, &item)) return FALSE;
  if (flags & MF_BYPOSITION) {
    // Positions past the end are clamped: with 3 items, position 7 inserts at index 3.
    size_t at = position >= m->items.size() ? m->items.size() : position;
    m->items.insert(m->items.begin() + static_cast<long>(at), std::move(item));
    return TRUE;
  }
  // By command, the new item goes in front of the matching item, inside whichever submenu holds
  // it.
  Where w = Locate(m, position, false);
  if (!w.menu) return FALSE;
  w.menu->items.insert(w.menu->items.begin() + static_cast<long>(w.index), std::move(item));
  return TRUE;
}

// Replaces the whole item with one built from the flags, so fields the flags do not set return to
// their defaults.
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubmenu, LPCWSTR text) {
  std::lock_guard lock(g_mutex);
  Where w = Locate(menu, position, flags);
  MenuItem item;
  if (!w.menu || !FromFlags(flags, idOrSubmenu, text, &item)) return FALSE;
  MenuItem& old = w.menu->items[w.index];
  // A submenu replaced by something else is destroyed, as the desktop does.
  if (old.submenu && old.submenu != item.submenu) DestroyLocked(old.submenu, 0);
  old = std::move(item);
  return TRUE;
}

// Unlike DeleteMenu, a removed item's submenu stays alive and its handle stays valid.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  std::lock_guard lock(g_mutex);
  Where w = Locate(menu, position, flags);
  if (!w.menu) return FALSE;
  w.menu->items.erase(w.menu->items.begin() + static_cast<long>(w.index));
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  std::lock_guard lock(g_mutex);
  Where w = Locate(menu, position, flags);
  if (!w.menu) return FALSE;
  HMENU sub = w.menu->items[w.index].submenu;
  w.menu->items.erase(w.menu->items.begin() + static_cast<long>(w.index));
  // The item is erased before its submenu is destroyed, so the menu never points at a freed
  // submenu.
  if (sub) DestroyLocked(sub, 0);
  return TRUE;
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard lock(g_mutex);
  MenuObject* m = Find(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  return m->items[static_cast<size_t>(position)].submenu;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard lock(g_mutex);
  MenuObject* m = Find(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

// Items that open a submenu report 0xFFFFFFFF instead of their id, the same value used for a
// missing item.
UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard lock(g_mutex);
  MenuObject* m = Find(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0xFFFFFFFF;
  const MenuItem& it = m->items[static_cast<size_t>(position)];
  return it.submenu ? 0xFFFFFFFF : it.id;
}

// For a submenu item only the low byte of the flags is kept and the submenu's item count goes
// above it: with 3 items that is MF_POPUP | 0x300.
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard lock(g_mutex);
  Where w = Locate(menu, item, flags);
  if (!w.menu) return 0xFFFFFFFF;
  const MenuItem& it = w.menu->items[w.index];
  UINT s = it.type | it.state;
  if (it.submenu) {
    MenuObject* sub = Find(it.submenu);
    s = (s & 0xFF) | MF_POPUP | (static_cast<UINT>(sub ? sub->items.size() : 0) << 8);
  }
  return s;
}

// With no buffer or a non-positive max, returns the full text length so the caller can size a
// buffer.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR out, int max, UINT flags) {
  std::lock_guard lock(g_mutex);
  Where w = Locate(menu, item, flags);
  if (!w.menu) return 0;
  const std::u16string& t = w.menu->items[w.index].text;
  if (!out || max <= 0) return static_cast<int>(t.size());
  // One slot is kept for the terminator: text "Open" with max 3 copies "Op" and returns 2.
  int n = std::min(static_cast<int>(t.size()), max - 1);
  std::copy_n(t.begin(), n, out);
  out[n] = 0;
  return n;
}

// Only the fields named in fMask are written; all others in info are left as the caller set them.
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
  if (!info) return FALSE;
  std::lock_guard lock(g_mutex);
  Where w = Locate(Find(menu), item, byPosition != 0);
  if (!w.menu) return FALSE;
  const MenuItem& it = w.menu->items[w.index];
  const UINT mask = info->fMask;
  if (mask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = it.type;
  if (mask & MIIM_STATE) info->fState = it.state;
  if (mask & MIIM_ID) info->wID = it.id;
  if (mask & MIIM_SUBMENU) info->hSubMenu = it.submenu;
  if (mask & MIIM_CHECKMARKS) {
    info->hbmpChecked = it.checkedBitmap;
    info->hbmpUnchecked = it.uncheckedBitmap;
  }
  if (mask & MIIM_DATA) info->dwItemData = it.data;
  if (mask & MIIM_BITMAP) info->hbmpItem = it.bitmap;
  // MIIM_TYPE returns text only for plain text items, while MIIM_STRING returns it whatever the
  // type.
  const bool wantsText =
      (mask & MIIM_STRING) || ((mask & MIIM_TYPE) && !(it.type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)));
  if (wantsText) {
    // A null buffer or zero cch only reports the text length in cch.
    if (!info->dwTypeData || info->cch == 0) {
      info->cch = static_cast<UINT>(it.text.size());
    } else {
      // cch counts the terminator on input but not on output: text "Hello" with cch 4 copies "Hel"
      // and sets cch to 3.
      UINT n = std::min(static_cast<UINT>(it.text.size()), info->cch - 1);
      std::copy_n(it.text.begin(), n, info->dwTypeData);
      info->dwTypeData[n] = 0;
      info->cch = n;
    }
  }
  return TRUE;
}

namespace {
// Fails only on a submenu handle that is not a live menu; a null hSubMenu is accepted and clears
// the submenu.
bool ApplyInfo(MenuItem& it, const MENUITEMINFOW& info) {
  const UINT mask = info.fMask;
  if (mask & MIIM_SUBMENU) {
    if (info.hSubMenu && !Find(info.hSubMenu)) return false;
    it.submenu = info.hSubMenu;
  }
  // The MIIM_TYPE form clears the text first, then fills text or bitmap from dwTypeData according
  // to the type bits.
  if (mask & MIIM_TYPE) {
    it.type = info.fType;
    it.text.clear();
    if (!(info.fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW))) it.text = TextOf(info.dwTypeData);
    if (info.fType & MFT_BITMAP) it.bitmap = reinterpret_cast<HBITMAP>(info.dwTypeData);
  }
  // Applied after MIIM_TYPE, so when both bits are set the later fields win, and MIIM_STRING and
  // MIIM_BITMAP likewise override what MIIM_TYPE set.
  if (mask & MIIM_FTYPE) it.type = info.fType;
  if (mask & MIIM_STRING) it.text = TextOf(info.dwTypeData);
  if (mask & MIIM_STATE) it.state = info.fState;
  if (mask & MIIM_ID) it.id = info.wID;
  if (mask & MIIM_CHECKMARKS) {
    it.checkedBitmap = info.hbmpChecked;
    it.uncheckedBitmap = info.hbmpUnchecked;
  }
  if (mask & MIIM_DATA) it.data = info.dwItemData;
  if (mask & MIIM_BITMAP) it.bitmap = info.hbmpItem;
  return true;
}
}  // namespace

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
  if (!info) return FALSE;
  std::lock_guard lock(g_mutex);
  Where w = Locate(Find(menu), item, byPosition != 0);
  if (!w.menu) return FALSE;
  // Changes are made on a copy, so a failing submenu check leaves the stored item untouched.
  MenuItem copy = w.menu->items[w.index];
  if (!ApplyInfo(copy, *info)) return FALSE;
  w.menu->items[w.index] = std::move(copy);
  return TRUE;
}

// Unlike InsertMenuW, this starts from a default item and fills only the fields named in fMask.
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
  if (!info) return FALSE;
  std::lock_guard lock(g_mutex);
  MenuObject* m = Find(menu);
  MenuItem it;
  if (!m || !ApplyInfo(it, *info)) return FALSE;
  if (byPosition) {
    size_t at = item >= m->items.size() ? m->items.size() : item;
    m->items.insert(m->items.begin() + static_cast<long>(at), std::move(it));
    return TRUE;
  }
  Where w = Locate(m, item, false);
  if (!w.menu) return FALSE;
  w.menu->items.insert(w.menu->items.begin() + static_cast<long>(w.index), std::move(it));
  return TRUE;
}

// Returns the previous MF_CHECKED bit, or 0xFFFFFFFF when the item is not found; only MF_CHECKED
// in flags is applied.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard lock(g_mutex);
  Where w = Locate(menu, item, flags);
  if (!w.menu) return 0xFFFFFFFF;
  UINT& s = w.menu->items[w.index].state;
  DWORD previous = s & MF_CHECKED;
  s = (s & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

// Returns -1 when the item is not found; otherwise it returns the old disabled and grayed bits and
// replaces both with those in flags.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard lock(g_mutex);
  Where w = Locate(menu, item, flags);
  if (!w.menu) return -1;
  UINT& s = w.menu->items[w.index].state;
  BOOL previous = static_cast<BOOL>(s & (MF_GRAYED | MF_DISABLED));
  s = (s & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

// Each of the three items is located separately and all must land in the same menu, with first at
// or before check and check at or before last.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  std::lock_guard lock(g_mutex);
  Where a = Locate(menu, first, flags);
  Where b = Locate(menu, last, flags);
  Where c = Locate(menu, check, flags);
  if (!a.menu || a.menu != b.menu || a.menu != c.menu || a.index > b.index || c.index < a.index || c.index > b.index)
    return FALSE;
  for (size_t i = a.index; i <= b.index; ++i) {
    MenuItem& it = a.menu->items[i];
    if (i == c.index) {
      it.state |= MFS_CHECKED;
      it.type |= MFT_RADIOCHECK;
    } else if (!it.submenu) {
      it.state &= ~MFS_CHECKED;
    }
  }
  return TRUE;
}

// With 0xFFFFFFFF no item is chosen, and the loop below clears the default mark from every item.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
  std::lock_guard lock(g_mutex);
  MenuObject* m = Find(menu);
  if (!m) return FALSE;
  Where w{};
  // When several items share the command, the loop keeps the last match.
  if (item != 0xFFFFFFFF) {
    // Only the menu's own items, not those of its submenus.
    if (byPosition)
      w = Locate(m, item, true);
    else
      for (size_t i = 0; i < m->items.size(); ++i)
        if (!m->items[i].submenu && m->items[i].id == item) w = Where{m, i};
    if (!w.menu) return FALSE;
  }
  // Exactly one item, or none, ends up marked default, so a previously marked default is always
  // cleared.
  for (size_t i = 0; i < m->items.size(); ++i) {
    UINT& s = m->items[i].state;
    s = (w.menu && i == w.index) ? (s | MFS_DEFAULT) : (s & ~MFS_DEFAULT);
  }
  return TRUE;
}
