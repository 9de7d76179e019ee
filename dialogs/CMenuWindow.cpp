#include "dialogs/CMenuWindow.h"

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
  duWindowManager* manager = dialogs::SkinManager();
  if (!manager || skinName.empty() || !manager->duAttachUnshown(hwnd, skinName.c_str())) return false;
  duWindow* window = manager->duGetWindow(hwnd);
  if (!window) return false;
  const POINT at = dialogs::PlacePopupOnScreen(POINT{x, y}, SIZE{window->width(), window->height()}, anchor);
  SetWindowPos(hwnd, nullptr, at.x, at.y, window->width(), window->height(),
               SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
  return true;
}

// The skin style of the note a list without items shows.
constexpr const char16_t* kEmptyNoteStyle = u"listbox_item_note";

void Detach(HWND hwnd) {
  if (duWindowManager* manager = dialogs::SkinManager()) manager->duDeleteWindow(hwnd);
}

}  // namespace

// ---------------------------------------------------------------------------

const BODMessageMap* CMenuWindow::GetMessageMap() {
  static const BODMessageMapEntry entries[] = {
      {WM_SKIN_NOTIFY, static_cast<BODMessageHandler>(&CMenuWindow::OnSkinNotify)},
      {0, nullptr},
  };
  static const BODMessageMap map{&CBODNoActivePopupWindow::MessageMap, entries};
  return &map;
}

void CMenuWindow::SetAnchor(const RECT& screenRect) {
  m_anchorRect = screenRect;
  m_hasAnchor = true;
}

LRESULT CMenuWindow::OnCreate(WPARAM, LPARAM) {
  return AttachAndFit(m_hWnd, m_skinWindowName, m_x, m_y, m_hasAnchor ? &m_anchorRect : nullptr) ? 0 : -1;
}

LRESULT CMenuWindow::OnDestroy(WPARAM, LPARAM) {
  Detach(m_hWnd);
  return 0;
}

LRESULT CMenuWindow::OnSkinNotify(WPARAM wParam, LPARAM lParam) {
  if (dialogs::EventCode(lParam) != dialogs::kEventClick) return 0;
  std::u16string name = dialogs::SenderName(wParam);
  if (name.empty()) return 0;
  m_result = std::move(name);
  SetCloseFlag(1);
  return 0;
}

// ---------------------------------------------------------------------------

const BODMessageMap* CCheckMenu::GetMessageMap() { return CMenuWindow::GetMessageMap(); }

LRESULT CCheckMenu::OnCreate(WPARAM wParam, LPARAM lParam) {
  if (CMenuWindow::OnCreate(wParam, lParam) != 0) return -1;
  duPlugin* items[4];
  for (int i = 0; i < 4; ++i) {
    const std::u16string name = u"menu_item" + platform::utf8_to_utf16(std::to_string(i + 1));
    items[i] = dialogs::SkinPlugin(m_hWnd, name.c_str());
  }
  const bool shown[4] = {ctrlEnter, !ctrlEnter, !ctrlEnter, ctrlEnter};
  for (int i = 0; i < 4; ++i)
    if (items[i]) items[i]->visible(shown[i] ? TRUE : FALSE);
  InvalidateRect(m_hWnd, nullptr, TRUE);
  return 0;
}

// ---------------------------------------------------------------------------

CComboPopupList::CComboPopupList(duWindowManager* manager) : m_manager(manager) {}

int CComboPopupList::AddItem(const char16_t* text, std::uintptr_t icon) {
  if (!text) return 0;
  m_items.emplace_back(text);
  m_icons.push_back(icon);
  return 1;
}

bool CComboPopupList::ContainsItem(const char16_t* text) const {
  if (!text) return false;
  for (const auto& item : m_items)
    if (item == text) return true;
  return false;
}

int CComboPopupList::FittedHeight(const std::vector<int>& itemHeights, int height) {
  int total = 0;
  for (int h : itemHeights) total += h;
  return total != 0 && total < height ? total + 5 : height;
}

int CComboPopupList::ShowList(HWND owner, duPlugin* anchor, int width, int height, const char16_t* skinWindowName,
                              const char16_t* listName, HINSTANCE instance) {
  if (!skinWindowName || !listName || !anchor) return -1;
  m_skinWindowName = skinWindowName;
  m_listName = listName;
  m_anchor = anchor->GetHandle();
  m_chosenIndex = -1;
  if (!m_hasCurrent) m_current = anchor->text() ? anchor->text() : u"";
  RECT r{};
  anchor->GetRect(&r);
  if (width == 0) width = r.right - r.left;
  POINT corner{r.left, r.bottom}, top{r.left, r.top};
  ClientToScreen(owner, &corner);
  ClientToScreen(owner, &top);
  m_anchorRect = RECT{top.x, top.y, top.x + (r.right - r.left), corner.y};
  const int result = Create(owner, corner.x, corner.y, width, height, instance, listName);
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
  if (!m_manager || !m_manager->duAttachUnshown(m_hWnd, m_skinWindowName.c_str())) return -1;
  if (!m_manager->duGetWindow(m_hWnd)) return -1;
  int height = m_height;
  m_selectIndex = -1;
  if (auto* list = dynamic_cast<duListBox*>(dialogs::SkinPlugin(m_hWnd, m_listName.c_str()))) {
    std::vector<int> heights;
    for (size_t i = 0; i < m_items.size(); ++i) {
      const int index = static_cast<int>(i);
      list->InsertItem(index, m_items[i].c_str());
      list->SetItemIcon(index, reinterpret_cast<HICON>(m_icons[i]));
      heights.push_back(list->GetItemHeight(index));
    }
    if (m_items.empty() && !m_emptyNote.empty()) {
      list->InsertItem(0, m_emptyNote.c_str());
      list->SetItemStyle(0, kEmptyNoteStyle);
      heights.push_back(list->GetItemHeight(0));
    }
    list->focus(TRUE);
    height = FittedHeight(heights, m_height);
    for (size_t i = 0; i < m_items.size(); ++i) {
      if (m_current.empty() || m_items[i] != m_current) continue;
      list->SetSelItem(static_cast<int>(i));
      m_selectIndex = static_cast<int>(i);
      break;
    }
  }
  m_height = height;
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
  if (!sender || dialogs::SenderName(wParam) != m_listName) return 0;
  auto* list = dynamic_cast<duListBox*>(sender);
  const int index = static_cast<int>(dialogs::EventSecond(lParam));
  const char16_t* text = list ? list->GetItemText(index) : nullptr;
  duPlugin* anchor = m_anchor.Get();
  // (the empty list's note is no item: choosing it chooses nothing)
  if (anchor && text && index >= 0 && static_cast<size_t>(index) < m_items.size()) {
    const std::u16string chosen(text);
    anchor->text(chosen.c_str());
    m_chosenIndex = index;
  }
  SetCloseFlag(1);
  return 0;
}
