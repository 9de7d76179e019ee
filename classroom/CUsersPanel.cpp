// The classroom window's participant panels: five CWndUserList, one per
// tab, shown one at a time in the tab page's area; each counts its rows on
// its own tab.
#include "classroom/CUsersPanel.h"

#include "app/Logging.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CWndUserList.h"
#include "classroom/ClassroomLog.h"
#include "platform/Text.h"
#include "app/skin/SkinGlobals.h"
#include "uiengine/controls/duHwndObj.h"
#include "uiengine/duPlugin.h"

namespace {

// The tab page whose rectangle sizes and places the panels; when its control is a duHwndObj, it
// also hosts the panel that is shown.
constexpr const char16_t* kUserListPage = u"dlgclassroom_layout_userlisttabpage";

// A tab's name is the prefix followed by the decimal mode, so mode 3 gives
// "dlgclassroom_layout_userlisttab3". The same names are used to check tabs and to bind each panel
// to its host control.
std::u16string TabName(int mode) {
  return u"dlgclassroom_layout_userlisttab" + platform::utf8_to_utf16(std::to_string(mode));
}

}  // namespace

CUsersPanel::CUsersPanel(CDlgClassRoom& window) : CClassroomPanel(window) {}

CUsersPanel::~CUsersPanel() = default;

void CUsersPanel::CreateUserLists() {
  // A starting rectangle for making the panels. ShowUserList then puts the panel it shows on the
  // tab page, either through the host or through PlaceUserLists.
  RECT area{0, 0, 200, 200};
  PluginRect(kUserListPage, &area);
  // Modes run from 1 to kUserListPanels, and panel `mode` lives in slot mode - 1 of userLists_, so
  // mode 1 is slot 0.
  for (int mode = 1; mode <= kUserListPanels; ++mode) {
    auto panel = std::make_shared<CWndUserList>(mode);
    panel->SetSession(window_.SessionRef());
    // The pictures of the skin this program loaded.
    if (!g_SkinFolder.empty())
      panel->SetImageFile(platform::utf16_to_utf8(g_SkinFolder) + "ClassRoom/userlist_state.bmp");
    // When a panel's window cannot be made, its slot is left null. UserList then returns null for
    // that mode, and every loop over userLists_ skips it.
    if (panel->Create(Hwnd(), area) == nullptr) {
      // The classroom goes on without this list; the reason is in the log.
      LOG4CPLUS_ERROR(ClassroomLog(), "participant panel " << mode << " not made");
      userLists_[static_cast<size_t>(mode - 1)].reset();
      continue;
    }
    // The host control ties the panel to its tab: ShowUserListOfTab finds the panel to show by
    // comparing this control with the tab that was clicked.
    panel->SetHostControl(Plugin(TabName(mode).c_str()));
    // Every panel starts hidden, so the ShowUserList call below shows only the participants'
    // panel.
    ShowWindow(panel->Window(), SW_HIDE);
    userLists_[static_cast<size_t>(mode - 1)] = std::move(panel);
  }
  ShowUserList(kUserListParticipants);
  SetPluginChecked(TabName(1).c_str(), true);
  // The hidden panels too: a window made for a class already going (entered
  // again, say) finds hands raised and users listed that no notice brings.
  for (int mode = 1; mode <= kUserListPanels; ++mode)
    if (CWndUserList* p = UserList(mode); p && mode != kUserListParticipants) p->RefreshByMode();
}

CWndUserList* CUsersPanel::UserList(int mode) const {
  // Modes outside 1 to kUserListPanels give null rather than an index past the end of the vector.
  if (mode < 1 || mode > kUserListPanels) return nullptr;
  return userLists_[static_cast<size_t>(mode - 1)].get();
}

void CUsersPanel::ShowUserList(int mode) {
  CWndUserList* shown = UserList(mode);
  // With no panel, or no window, for the mode, nothing changes and the panel shown before stays
  // visible.
  if (shown == nullptr || shown->Window() == nullptr) return;
  for (const auto& p : userLists_)
    if (p && p.get() != shown && p->Window()) ShowWindow(p->Window(), SW_HIDE);
  if (auto* host = dynamic_cast<duHwndObj*>(Plugin(kUserListPage))) host->Attach(shown->Window());
  PlaceUserLists();
  ShowWindow(shown->Window(), SW_SHOW);
  // The panel is refilled once it is visible, so its rows match the classroom state at this
  // moment.
  shown->RefreshByMode();
}

void CUsersPanel::PlaceUserLists() {
  // A duHwndObj host places the window attached to it, so moving windows here applies only to a
  // plain tab page.
  if (dynamic_cast<duHwndObj*>(Plugin(kUserListPage)) != nullptr) return;  // the host places it
  RECT r;
  // Without the page's rectangle, the panels stay where they are.
  if (!PluginRect(kUserListPage, &r)) return;
  for (const auto& p : userLists_)
    if (p && p->Window()) MoveWindow(p->Window(), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

int CUsersPanel::MinListHeight() const { return ListHeight(1); }

int CUsersPanel::ListHeight(int rows) const {
  const CWndUserList* shown = UserList(kUserListParticipants);
  const listctrl::CListImpl* list = shown ? shown->List() : nullptr;
  // Heights come only from the participants' panel. For example, a header of 24 and rows of 20
  // with `rows` = 3 give 24 + 3 × 20 = 84. The result is 0 when that panel or its list is missing.
  return list ? list->HeaderHeight() + rows * list->RowHeight() : 0;
}

void CUsersPanel::OnUserListTab(duPlugin* tab) {
  ShowUserListOfTab(tab);
  for (int i = 1; i <= kUserListPanels; ++i) {
    const std::u16string name = TabName(i);
    SetPluginChecked(name.c_str(), Plugin(name.c_str()) == tab);
  }
  for (const char16_t* name : {u"vert_splitter", u"vert_splitter2"}) RedrawPlugin(name);
}

bool CUsersPanel::ShowUserListOfTab(duPlugin* tab) {
  for (int mode = 1; mode <= kUserListPanels; ++mode) {
    CWndUserList* p = UserList(mode);
    // A null tab matches no panel, so the function returns false without showing anything.
    if (p == nullptr || tab == nullptr || p->GetHostControl() != tab) continue;
    // A panel that is already visible is not shown again, so clicking its own tab does not rebuild
    // its rows.
    if (!IsWindowVisible(p->Window())) ShowUserList(mode);
    return true;
  }
  return false;
}

void CUsersPanel::RefreshUserLists() {
  if (!Exists()) return;  // the panels' tabs belong to the window's skin
  for (const auto& p : userLists_)
    if (p) p->RefreshByMode();
}

void CUsersPanel::AddUserRows(int32_t userId) {
  if (!Exists()) return;
  for (const auto& p : userLists_)
    if (p) p->AddParticipantRow(userId);
}

void CUsersPanel::RemoveUserRows(int32_t userId) {
  if (!Exists()) return;
  for (const auto& p : userLists_)
    if (p) p->RemoveParticipantRow(userId);
}

void CUsersPanel::UpdateUserRows(int32_t userId) {
  if (!Exists()) return;
  for (const auto& p : userLists_)
    if (p) p->UpdateParticipantRow(userId);
}

void CUsersPanel::ReleaseUserLists() {
  if (auto* host = dynamic_cast<duHwndObj*>(Plugin(kUserListPage))) host->Detach();
  for (auto& p : userLists_) p.reset();
}

void CUsersPanel::RefreshPanels() {
  // A rebuild already posted covers this change as well, so at most one rebuild message waits in
  // the queue.
  if (RefreshPending() || !Exists()) return;
  // The window is recorded so that RefreshPending, which compares it with Hwnd(), counts a message
  // sent to a window left earlier as gone. If PostMessageW fails, the recorded window is null and
  // the rebuild runs at once.
  refreshPostedTo_ = PostMessageW(Hwnd(), WM_CLASSROOM_REFRESH_USERS, 0, 0) ? Hwnd() : nullptr;
  if (refreshPostedTo_ == nullptr) RefreshUserLists();
}

void CUsersPanel::OnRefreshPosted() {
  // The pending mark is cleared before the rebuild, so single-row changes that arrive afterwards
  // are applied again.
  refreshPostedTo_ = nullptr;
  RefreshUserLists();
}

void CUsersPanel::ParticipantJoined(int32_t userId) {
  // While a rebuild is pending, that rebuild will list this participant anyway, so the single row
  // is skipped rather than added twice.
  if (!RefreshPending()) AddUserRows(userId);
}

void CUsersPanel::ParticipantLeaving(int32_t userId) {
  if (!RefreshPending()) RemoveUserRows(userId);
}

void CUsersPanel::ParticipantChanged(int32_t userId) {
  if (!RefreshPending()) UpdateUserRows(userId);
}
