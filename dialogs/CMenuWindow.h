#pragma once
// Skinned popups that block their caller until the user picks something or
// clicks elsewhere: a popup menu whose items are the controls of a skin
// window, the menu of the chat send key that marks the current choice, and
// the drop-down list of the skinned combo boxes.
#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/CBODWindowBase.h"
#include "uiengine/duPluginHandle.h"

class duPlugin;
class duWindowManager;

class CMenuWindow : public CBODNoActivePopupWindow {
 public:
  // The name of the control that was clicked; empty when the menu closed
  // without a choice.
  const std::u16string& GetResult() const { return m_result; }
  // The control the menu hangs under (screen coordinates): with no room
  // below it, the menu opens above it.
  void SetAnchor(const RECT& screenRect);

  LRESULT OnCreate(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
  // The keyboard works the menu as the pointer does: Up and Down move the
  // highlight over the items that can be chosen (wrapping), Home and End go
  // to the first and last, Return or Space choose the highlighted one,
  // Escape closes without a choice.
  LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
  const BODMessageMap* GetMessageMap() override;

  // The items the keyboard reaches, top to bottom: the shown, enabled
  // buttons of the menu's skin window.
  std::vector<duPlugin*> KeyItems() const;
  // The highlighted item, or null.
  duPlugin* Highlighted() const;

 protected:
  // Gives `item` the look of the item under the pointer, and takes it from
  // every other item: one highlight, whichever of pointer and keys set it.
  void Highlight(duPlugin* item);

  std::u16string m_result;
  RECT m_anchorRect{};
  bool m_hasAnchor = false;
};

// The send-key menu ("wnd_popupmenu_select_send_chat_hotkey"): items 1 and 2
// choose Enter and Ctrl+Enter, items 3 and 4 mark Enter and Ctrl+Enter as
// the current choice; the setting in force (Ctrl+Enter sends, or Enter)
// decides which pair shows.
class CCheckMenu : public CMenuWindow {
 public:
  bool ctrlEnter = false;
  LRESULT OnCreate(WPARAM wParam, LPARAM lParam) override;
  const BODMessageMap* GetMessageMap() override;
};

class CComboPopupList : public CBODNoActivePopupWindow {
 public:
  explicit CComboPopupList(duWindowManager* manager);

  // 1 when added, 0 (nothing added) for a null text.
  int AddItem(const char16_t* text, std::uintptr_t icon);
  bool ContainsItem(const char16_t* text) const;
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  // What a list without items shows in their place, greyed, as a row that
  // cannot be chosen (without it such a list opens empty).
  void SetEmptyNote(std::u16string note) { m_emptyNote = std::move(note); }
  // The entry shown chosen, and scrolled into view, when the list opens;
  // without one, the entry that reads as the anchor's text.
  void SetCurrentText(const std::u16string& text) {
    m_current = text;
    m_hasCurrent = true;
  }

  // Opens the list under `anchor` (a control of the owner's skin window) and
  // returns when it has closed: 0, or -1 when a name or the anchor is null or
  // the list could not open. The chosen item's text is then the anchor's.
  int ShowList(HWND owner, duPlugin* anchor, int width, int height, const char16_t* skinWindowName,
               const char16_t* listName, HINSTANCE instance);

  // The row chosen when the list last closed, in the order the items were
  // added; -1 when it closed without a choice. Rows of the same text are
  // told apart by it.
  int GetChosenIndex() const { return m_chosenIndex; }

  LRESULT OnCreate(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
  const BODMessageMap* GetMessageMap() override;

  // The height the list takes for items of the given heights when opened
  // `height` high: the items' total plus 5 when that is shorter.
  static int FittedHeight(const std::vector<int>& itemHeights, int height);

 private:
  std::vector<std::u16string> m_items;
  std::vector<std::uintptr_t> m_icons;
  std::u16string m_listName;
  duPluginHandle m_anchor;
  RECT m_anchorRect{};  // the anchor on the screen when the list opened
  std::u16string m_current;
  bool m_hasCurrent = false;
  std::u16string m_emptyNote;
  duWindowManager* m_manager = nullptr;
  int m_chosenIndex = -1;
  int m_selectIndex = -1;
};
