#pragma once
// The classroom window's participant panels: five CWndUserList, one per tab
// (modes 1 to 5), shown one at a time in the tab page's place; each counts
// its rows on its own tab.
//
// Threads: the user-interface thread only (the room events reach it there).
// Ownership: the panels are owned here, made at the window's set-up and
// released at its tear-down.
#include <cstdint>
#include <memory>
#include <vector>

#include "classroom/CClassroomPanel.h"
#include "classroom/RoomEventViews.h"

class CWndUserList;

class CUsersPanel final : public CClassroomPanel, public IParticipantsView {
 public:
  static constexpr int kUserListPanels = 5;

  explicit CUsersPanel(CDlgClassRoom& window);
  ~CUsersPanel();

  // Makes the five panels, fills each from the classroom state, shows the
  // first and checks its tab.
  void CreateUserLists();
  void ShowUserList(int mode);
  // Shows the panel of a participant tab in the tab page; false when `tab`
  // is no participant tab.
  bool ShowUserListOfTab(duPlugin* tab);
  // A participant tab clicked: its panel shown and only its tab checked.
  void OnUserListTab(duPlugin* tab);
  // Keeps the panels on the tab page's place (after a resize).
  void PlaceUserLists();
  // The least height of the tab page: a list's header and one row (0
  // before the lists are made).
  int MinListHeight() const;
  // The tab page's height for the header and `rows` rows (0 likewise).
  int ListHeight(int rows) const;
  void RefreshUserLists();
  // The row of a participant who just arrived, in the panels that list it.
  void AddUserRows(int32_t userId);
  // The rows of a participant about to leave (still in the classroom state).
  void RemoveUserRows(int32_t userId);
  // The rows of a participant whose hand, media, feedback or board changed.
  void UpdateUserRows(int32_t userId);
  void ReleaseUserLists();

  // The room events' changes. A burst of them (a class of hundreds
  // arriving, a hand-up round) rebuilds the rows once, by a message posted
  // to the window (WM_CLASSROOM_REFRESH_USERS): until it comes, the rebuild
  // brings every row and single rows are left alone.
  void RefreshPanels() override;
  void ParticipantJoined(int32_t userId) override;
  void ParticipantLeaving(int32_t userId) override;
  void ParticipantLeft(int32_t) override {}  // its rows went as it was leaving
  void ParticipantChanged(int32_t userId) override;
  void OnRefreshPosted();
  // The panel of a mode (1-5), null when it could not be made.
  CWndUserList* UserList(int mode) const;

 private:
  // Whether a rebuild is posted to this window (one left before took its
  // message with it).
  bool RefreshPending() const { return refreshPostedTo_ != nullptr && refreshPostedTo_ == Hwnd(); }

  HWND refreshPostedTo_ = nullptr;  // the window the rebuild went to
  std::vector<std::shared_ptr<CWndUserList>> userLists_ = std::vector<std::shared_ptr<CWndUserList>>(kUserListPanels);
};
