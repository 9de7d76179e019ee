/*
 * Fills the classroom's table of dialog factories. The menus, the drop-down list and the face
 * picker run within the call and hand back their result. The notice tip and the account tip are
 * made hidden and returned shared, or null when their window cannot be made. The balloon manages
 * its own lifetime.
 */
#include "dialogs/ClassPopups.h"

#include <memory>

#include "app/skin/SkinGlobals.h"
#include "classroom/ClassDialogs.h"
#include "dialogs/CDlgVideoOutput.h"
#include "dialogs/CFaceWindow.h"
#include "dialogs/CMenuWindow.h"
#include "dialogs/CTips.h"

void RegisterClassPopups() {
  ClassDialogs& d = GetClassDialogs();
  d.menu = [](HWND owner, int x, int y, const char16_t* skinWindow) {
    CMenuWindow menu;
    menu.SetSkinWindowName(skinWindow);
    // A nonzero result from Create gives an empty string.
    if (menu.Create(owner, x, y, 0, 0, nullptr, u"") != 0) return std::u16string();
    return menu.GetResult();
  };
  d.checkMenu = [](HWND owner, int x, int y, const RECT& anchor, const char16_t* skinWindow, bool ctrlEnter) {
    CCheckMenu menu;
    menu.ctrlEnter = ctrlEnter;
    menu.SetSkinWindowName(skinWindow);
    menu.SetAnchor(anchor);
    if (menu.Create(owner, x, y, 0, 0, nullptr, u"") != 0) return std::u16string();
    return menu.GetResult();
  };
  d.dropDown = [](HWND owner, duPlugin* anchor, const std::vector<std::u16string>& items, const std::u16string& current,
                  int height, int* chosenRow) {
    // Returns -1 without a skin manager and leaves chosenRow untouched.
    if (!g_pSkinManager) return -1;
    CComboPopupList list(g_pSkinManager);
    for (const auto& item : items) list.AddItem(item.c_str(), 0);
    list.SetCurrentText(current);
    const int shown =
        list.ShowList(owner, anchor, 0, height, u"combobox_popup_list", u"combobox_popup_listbox", nullptr);
    *chosenRow = list.GetChosenIndex();
    return shown;
  };
  d.facePicker = [](HWND owner, int x, int y) { return CFaceWindow().ShowFacePicker(owner, x, y, 0, 0, nullptr); };
  d.tipWindow = [](HWND classroom) -> std::shared_ptr<IClassNotice> {
    auto tip = std::make_shared<DlgSpecialMessage>();
    if (!tip->CreateTip(classroom)) return nullptr;
    return tip;
  };
  d.accountTip = [](HWND classroom, std::weak_ptr<const CRoomSession> session) -> std::shared_ptr<IClassTip> {
    auto tip = std::make_shared<CUserInfoWindow>();
    if (!tip->CreateTip(classroom)) return nullptr;
    // The session is set only once the window exists; until a session is set, FillFields shows
    // nothing new.
    tip->SetSession(std::move(session));
    return tip;
  };
  // The balloon's window handle is dropped; the balloon closes and frees itself.
  d.balloon = [](HWND parent, const std::u16string& text, duPlugin* anchor) { ShowToolTip(parent, text, anchor); };
  d.videoPopup = []() -> std::shared_ptr<CVideoPopup> { return std::make_shared<CDlgVideoOutput>(); };
}
