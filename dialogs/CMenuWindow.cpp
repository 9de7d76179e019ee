/*
 * Implements three skinned popups that block their caller until closed. CMenuWindow attaches its
 * skin window unshown, places it fully on screen, and on a click stores the clicked control's name
 * and sets the close flag. KeyItems, Highlighted and Highlight give the keyboard the same single
 * highlight the pointer uses. CCheckMenu is a CMenuWindow that hides one pair of its four items.
 * CComboPopupList gathers its rows through AddItem and SetCurrentText before ShowList. Its
 * OnCreate fills the skin list box, fits the height and places the window; a click on a row writes
 * that row's text into the anchor and records its index.
 */
#include "dialogs/CMenuWindow.h"

#include <algorithm>

#include "dialogs/PopupPlacement.h"
#include "dialogs/SkinHelpers.h"
#include "platform/Text.h"
#include "uiengine/controls/duListBox.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

namespace {

// Attached unshown, the menu is first seen where its caller asked, at the
// skin window's size, all of it on the screen.
bool AttachAndFit(HWND hwnd, const std::u16string& skinName, int x, int y, const RECT* anchor) {
  // Any failure here (no manager, an empty name, a failed attach or no window) makes OnCreate
  // return -1, so the popup never shows. The size comes from the skin window, not from the size
  // given to Create.
  duWindowManager* manager = dialogs::SkinManager();
  if (!manager || skinName.empty() || !manager->duAttachUnshown(hwnd, skinName.c_str())) return false;
  duWindow* window = manager->duGetWindow(hwnd);
  if (!window) return false;
  const POINT at = dialogs::PlacePopupOnScreen(POINT{x, y}, SIZE{window->width(), window->height()}, anchor);
  // The popup is shown here, once it is placed; SWP_NOACTIVATE leaves the owner active.
  SetWindowPos(hwnd, nullptr, at.x, at.y, window->width(), window->height(),
               SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
  return true;
}

// The skin style of the note a list without items shows.
constexpr const char16_t* kEmptyNoteStyle = u"listbox_item_note";

void Detach(HWND hwnd) {
  // Does nothing when there is no skin manager.
  if (duWindowManager* manager = dialogs::SkinManager()) manager->duDeleteWindow(hwnd);
}

// The controls of a menu's skin that a click chooses.
bool Choosable(duPlugin* p) {
  const char16_t* type = p->GetType();
  // A control with no type is never choosable.
  if (!type) return false;
  const std::u16string_view t(type);
  return t == u"button" || t == u"checkbox" || t == u"radio" || t == u"tabbutton";
}

bool ShowsHighlight(duPlugin* p) {
  const int s = p->state();
  // Lit items count whether or not they are checked.
  return s == DU_STATE_OVER || s == DU_STATE_CHECKEDOVER;
}

}  // namespace

// ---------------------------------------------------------------------------

const BODMessageMap* CMenuWindow::GetMessageMap() {
  static const BODMessageMapEntry entries[] = {
      {WM_SKIN_NOTIFY, static_cast<BODMessageHandler>(&CMenuWindow::OnSkinNotify)},
      {WM_MOUSEMOVE, static_cast<BODMessageHandler>(&CMenuWindow::OnMouseMove)},
      {0, nullptr},
  };
  // The map names the base popup's map as its parent, so messages not listed here fall through to
  // it.
  static const BODMessageMap map{&CBODNoActivePopupWindow::MessageMap, entries};
  return &map;
}

void CMenuWindow::SetAnchor(const RECT& screenRect) {
  m_anchorRect = screenRect;
  m_hasAnchor = true;
}

LRESULT CMenuWindow::OnCreate(WPARAM, LPARAM) {
  // The anchor is passed only after SetAnchor has been called; -1 aborts window creation.
  return AttachAndFit(m_hWnd, m_skinWindowName, m_x, m_y, m_hasAnchor ? &m_anchorRect : nullptr) ? 0 : -1;
}

LRESULT CMenuWindow::OnDestroy(WPARAM, LPARAM) {
  Detach(m_hWnd);
  return 0;
}

LRESULT CMenuWindow::OnSkinNotify(WPARAM wParam, LPARAM lParam) {
  if (dialogs::EventCode(lParam) != dialogs::kEventClick) return 0;
  std::u16string name = dialogs::SenderName(wParam);
  // A click from a control with no name leaves the menu open.
  if (name.empty()) return 0;
  m_result = std::move(name);
  SetCloseFlag(1);
  return 0;
}

std::vector<duPlugin*> CMenuWindow::KeyItems() const {
  std::vector<duPlugin*> items;
  duWindow* window = dialogs::SkinWindow(m_hWnd);
  if (!window) return items;
  // Depth-first walk on an explicit stack. The skin window itself is the root and is never an
  // item.
  std::vector<duPlugin*> pending{window};
  while (!pending.empty()) {
    duPlugin* p = pending.back();
    pending.pop_back();
    // A hidden or disabled control hides or disables what it holds.
    if (p != window && (p->visible() == 0 || p->disable() != 0)) continue;
    for (duPlugin* c = p->GetFirstChild(); c; c = c->GetNextSibling()) pending.push_back(c);
    // A container that passes the visibility check still has its children pushed before it is
    // skipped.
    if (p == window || !Choosable(p)) continue;
    RECT r{};
    p->GetRect(&r);
    // Controls of zero size are laid out nowhere and so are left out.
    if (!IsRectEmpty(&r)) items.push_back(p);
  }
  // The skin may list its items in any order (the send-key menu's marks come
  // after the rows they share): the keys go the way the eye does.
  std::stable_sort(items.begin(), items.end(), [](duPlugin* a, duPlugin* b) {
    RECT ra{}, rb{};
    a->GetRect(&ra);
    b->GetRect(&rb);
    // Order is by top edge, then left edge; for example (top 10, left 50) comes after (top 10,
    // left 5). Ties keep the walk's order because the sort is stable.
    return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
  });
  return items;
}

duPlugin* CMenuWindow::Highlighted() const {
  // The first lit item in key order wins.
  for (duPlugin* p : KeyItems())
    if (ShowsHighlight(p)) return p;
  return nullptr;
}

void CMenuWindow::Highlight(duPlugin* item) {
  for (duPlugin* p : KeyItems()) {
    const int s = p->state();
    int wanted = s;
    // The target keeps its checked mark: a checked item becomes CHECKEDOVER, any other becomes
    // OVER. Any other lit item drops back to NORMAL or CHECKED. Only items whose state changes are
    // redrawn.
    if (p == item)
      wanted = s >= DU_STATE_CHECKED ? DU_STATE_CHECKEDOVER : DU_STATE_OVER;
    else if (s == DU_STATE_OVER)
      wanted = DU_STATE_NORMAL;
    else if (s == DU_STATE_CHECKEDOVER)
      wanted = DU_STATE_CHECKED;
    if (wanted == s) continue;
    p->state(wanted);
    p->Redraw(TRUE);
  }
}

LRESULT CMenuWindow::OnKeyDown(WPARAM wParam, LPARAM lParam) {
  const UINT vk = static_cast<UINT>(wParam);
  switch (vk) {
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END: {
      const std::vector<duPlugin*> items = KeyItems();
      if (items.empty()) return 0;
      const int n = static_cast<int>(items.size());
      // With nothing lit, Highlighted is null, find yields end, and current becomes -1.
      const auto at = std::find(items.begin(), items.end(), Highlighted());
      const int current = at == items.end() ? -1 : static_cast<int>(at - items.begin());
      int next = 0;
      // With nothing lit, Down starts at the top and Up at the bottom.
      if (vk == VK_HOME)
        next = 0;
      else if (vk == VK_END)
        next = n - 1;
      else if (current < 0)
        next = vk == VK_DOWN ? 0 : n - 1;
      else
        next = (current + (vk == VK_DOWN ? 1 : n - 1)) % n;
      Highlight(items[static_cast<size_t>(next)]);
      return 0;
    }
    case VK_RETURN:
    case VK_SPACE:
      // With nothing highlighted, Return and Space do nothing.
      if (duPlugin* item = Highlighted()) {
        // The same event a click raises, so the menu (and whatever derives
        // from it) cannot tell the keyboard's choice from the pointer's.
        duEventInfo info;
        info.code = dialogs::kEventClick;
        SendMessageW(m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info));
      }
      return 0;
    default:
      // Other keys, Escape among them, go to the base popup.
      return CBODNoActivePopupWindow::OnKeyDown(wParam, lParam);
  }
}

LRESULT CMenuWindow::OnMouseMove(WPARAM, LPARAM lParam) {
  // The skin has just lit the item the pointer came onto; an item lit by
  // the keys before goes dark, and the keys go on from the pointer's.
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // Only the item under the pointer that the skin has already lit is taken over.
  for (duPlugin* p : KeyItems()) {
    RECT r{};
    p->GetRect(&r);
    if (PtInRect(&r, pt) && ShowsHighlight(p)) {
      Highlight(p);
      break;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------

const BODMessageMap* CCheckMenu::GetMessageMap() { return CMenuWindow::GetMessageMap(); }

LRESULT CCheckMenu::OnCreate(WPARAM wParam, LPARAM lParam) {
  // A failed base creation fails this one too.
  if (CMenuWindow::OnCreate(wParam, lParam) != 0) return -1;
  duPlugin* items[4];
  for (int i = 0; i < 4; ++i) {
    // Builds the names menu_item1 to menu_item4.
    const std::u16string name = u"menu_item" + platform::utf8_to_utf16(std::to_string(i + 1));
    items[i] = dialogs::SkinPlugin(m_hWnd, name.c_str());
  }
  // With ctrlEnter set, items 1 and 4 show; otherwise items 2 and 3 show. Controls missing from
  // the skin are skipped.
  const bool shown[4] = {ctrlEnter, !ctrlEnter, !ctrlEnter, ctrlEnter};
  for (int i = 0; i < 4; ++i)
    if (items[i]) items[i]->visible(shown[i] ? TRUE : FALSE);
  // Repaints the window after the visibility changes.
  InvalidateRect(m_hWnd, nullptr, TRUE);
  return 0;
}

// ---------------------------------------------------------------------------

CComboPopupList::CComboPopupList(duWindowManager* manager) : m_manager(manager) {}

int CComboPopupList::AddItem(const char16_t* text, std::uintptr_t icon) {
  // A null text adds nothing and reports 0.
  if (!text) return 0;
  // Texts and icons are parallel vectors; index i of one belongs to index i of the other.
  m_items.emplace_back(text);
  m_icons.push_back(icon);
  return 1;
}

bool CComboPopupList::ContainsItem(const char16_t* text) const {
  if (!text) return false;
  // Exact text comparison.
  for (const auto& item : m_items)
    if (item == text) return true;
  return false;
}

int CComboPopupList::FittedHeight(const std::vector<int>& itemHeights, int height) {
  int total = 0;
  for (int h : itemHeights) total += h;
  // Example: rows of 20, 20 and 20 total 60; opened 200 high, the list takes 65. A total of 0 (no
  // rows), or one at least as tall as height, keeps height.
  return total != 0 && total < height ? total + 5 : height;
}

int CComboPopupList::ShowList(HWND owner, duPlugin* anchor, int width, int height, const char16_t* skinWindowName,
                              const char16_t* listName, HINSTANCE instance) {
  // Null arguments return -1 before any member changes.
  if (!skinWindowName || !listName || !anchor) return -1;
  m_skinWindowName = skinWindowName;
  m_listName = listName;
  m_anchor = anchor->GetHandle();
  // Reset on every open, so an earlier choice never leaks into this one.
  m_chosenIndex = -1;
  // The anchor's text is used only until SetCurrentText is called; after that the stored text
  // applies to every later open.
  if (!m_hasCurrent) m_current = anchor->text() ? anchor->text() : u"";
  RECT r{};
  anchor->GetRect(&r);
  // A width of 0 takes the anchor's width.
  if (width == 0) width = r.right - r.left;
  // The anchor's bottom-left and top-left corners, converted from the owner's client coordinates
  // to the screen. The list's top-left is requested at the bottom-left corner.
  POINT corner{r.left, r.bottom}, top{r.left, r.top};
  ClientToScreen(owner, &corner);
  ClientToScreen(owner, &top);
  m_anchorRect = RECT{top.x, top.y, top.x + (r.right - r.left), corner.y};
  const int result = Create(owner, corner.x, corner.y, width, height, instance, listName);
  // Repaints the owner so the anchor shows any new text.
  if (owner && IsWindow(owner)) InvalidateRect(owner, nullptr, TRUE);
  return result;
}

const BODMessageMap* CComboPopupList::GetMessageMap() {
  static const BODMessageMapEntry entries[] = {
      {WM_CREATE, static_cast<BODMessageHandler>(&CComboPopupList::OnCreate)},
      {WM_DESTROY, static_cast<BODMessageHandler>(&CComboPopupList::OnDestroy)},
      {WM_SKIN_NOTIFY, static_cast<BODMessageHandler>(&CComboPopupList::OnSkinNotify)},
      {0, nullptr},
  };
  static const BODMessageMap map{&CBODNoActivePopupWindow::MessageMap, entries};
  return &map;
}

LRESULT CComboPopupList::OnCreate(WPARAM, LPARAM) {
  // Uses the manager given at construction, not dialogs::SkinManager().
  if (!m_manager || !m_manager->duAttachUnshown(m_hWnd, m_skinWindowName.c_str())) return -1;
  if (!m_manager->duGetWindow(m_hWnd)) return -1;
  int height = m_height;
  m_selectIndex = -1;
  // When the control is missing or is not a duListBox, no rows are filled and the height given to
  // ShowList stands.
  if (auto* list = dynamic_cast<duListBox*>(dialogs::SkinPlugin(m_hWnd, m_listName.c_str()))) {
    std::vector<int> heights;
    for (size_t i = 0; i < m_items.size(); ++i) {
      const int index = static_cast<int>(i);
      // Row i of the list box is m_items[i]; OnSkinNotify relies on this to map a clicked row back
      // to an item.
      list->InsertItem(index, m_items[i].c_str());
      list->SetItemIcon(index, reinterpret_cast<HICON>(m_icons[i]));
      heights.push_back(list->GetItemHeight(index));
    }
    // The note is row 0 only when there are no items, so the size check in OnSkinNotify always
    // rejects a click on it.
    if (m_items.empty() && !m_emptyNote.empty()) {
      list->InsertItem(0, m_emptyNote.c_str());
      list->SetItemStyle(0, kEmptyNoteStyle);
      heights.push_back(list->GetItemHeight(0));
    }
    list->focus(TRUE);
    height = FittedHeight(heights, m_height);
    for (size_t i = 0; i < m_items.size(); ++i) {
      // With duplicate texts, the first match is selected.
      if (m_current.empty() || m_items[i] != m_current) continue;
      list->SetSelItem(static_cast<int>(i));
      m_selectIndex = static_cast<int>(i);
      break;
    }
  }
  m_height = height;
  // Fits the list on screen using the anchor's rectangle; the adjusted corner is stored back into
  // m_x and m_y.
  const POINT at = dialogs::PlacePopupOnScreen(POINT{m_x, m_y}, SIZE{m_width, m_height}, &m_anchorRect);
  m_x = at.x;
  m_y = at.y;
  SetWindowPos(m_hWnd, HWND_TOPMOST, m_x, m_y, m_width, m_height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // Laid out at its final height now, the list knows how much it shows.
  if (auto* list = dynamic_cast<duListBox*>(dialogs::SkinPlugin(m_hWnd, m_listName.c_str()));
      list && m_selectIndex >= 0)
    list->EnsureVisible(m_selectIndex);
  return 0;
}

LRESULT CComboPopupList::OnDestroy(WPARAM, LPARAM) {
  if (m_manager) m_manager->duDeleteWindow(m_hWnd);
  return 0;
}

LRESULT CComboPopupList::OnSkinNotify(WPARAM wParam, LPARAM lParam) {
  if (dialogs::EventCode(lParam) != dialogs::kEventClick) return 0;
  auto* sender = reinterpret_cast<duPlugin*>(wParam);
  // Clicks from controls other than the list leave it open.
  if (!sender || dialogs::SenderName(wParam) != m_listName) return 0;
  auto* list = dynamic_cast<duListBox*>(sender);
  // The event's second value is the clicked row.
  const int index = static_cast<int>(dialogs::EventSecond(lParam));
  const char16_t* text = list ? list->GetItemText(index) : nullptr;
  // When the handle yields no control, the click closes the list without a choice.
  duPlugin* anchor = m_anchor.Get();
  // (the empty list's note is no item: choosing it chooses nothing)
  if (anchor && text && index >= 0 && static_cast<size_t>(index) < m_items.size()) {
    const std::u16string chosen(text);
    anchor->text(chosen.c_str());
    m_chosenIndex = index;
  }
  // Every click on the list closes it, even one on the note row or one made after the anchor has
  // gone.
  SetCloseFlag(1);
  return 0;
}
