#pragma once
// One participant panel of the classroom window: the owner-drawn list of the
// participants, the raised hands, the black list, the forbid-chat list or the
// course schedule, read straight from the classroom state, with the context
// menu through which the teacher and the administrators act on a participant.
// The panel changes nothing of the state itself (but the local block list):
// its commands are requests, and the server's notices refresh it. UI thread
// only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/CRolePermission.h"
#include "listctrl/CoolContextMenu.h"
#include "listctrl/ListImpl.h"
#include "platform/gfx/GdiExtra.h"
#include "platform/widgets/Menu.h"
#include "platform/gui/Window.h"
#include "classroom/CRoomSession.h"

class duPlugin;
class CUserListItem;

// The panel's modes, one per tab of the classroom window.
inline constexpr int kUserListParticipants = 1;
inline constexpr int kUserListHands = 2;
inline constexpr int kUserListBlack = 3;
inline constexpr int kUserListForbidChat = 4;
inline constexpr int kUserListSchedule = 5;

// Commands of the context menu.
enum UserListCommand : UINT {
  kCmdGiveMicrophone = 10002,
  kCmdTakeMicrophone = 10003,
  kCmdAddBlackList = 10004,
  kCmdForbidChat = 10005,
  kCmdBlockUser = 10006,
  kCmdKickUser = 10007,
  kCmdGrantPen = 10008,
  kCmdGrantControl = 10009,
  kCmdTakeBoardBack = 10010,
  kCmdResetHands = 10011,
  kCmdRemoveBlackList = 10012,
  kCmdAllowChat = 10013,
  kCmdLockClassroom = 10014,
  kCmdUnlockClassroom = 10015,
};

// Columns of the participant and hand-up panels, by index.
enum UserListColumn : int {
  kColUserId = 0,
  kColRole = 1,
  kColState = 2,
  kColStateNum = 3,
  kColName = 4,
  kColFeedback = 5,
  kColPopedom = 6,
  kColRoleTip = 7,
  kColStateTip = 8,
  kColSort1 = 9,
  kColSort2 = 10,
};
// In the black-list and forbid-chat panels the name is column 1.
inline constexpr int kColSpecialName = 1;

// Pictures of the row image list.
enum UserListImage : int {
  kImgPlatformAdmin = 0,
  kImgClassroomAdmin = 1,
  kImgTeacher = 2,
  kImgStudent = 3,
  kImgCamera = 4,
  kImgHandUp = 5,
  kImgSpeaking = 6,
  kImgPen = 7,
  kImgControl = 8,
  kImgNone = 10,
  kImgUnderstood = 11,
  kImgNotUnderstood = 12,
  kImgSpeakingPen = 13,
  kImgSpeakingControl = 14,
};

// What the participant and hand-up panels show of one participant's state.
struct UserStateCell {
  int image = kImgNone;
  std::u16string text;  // "statetip"; empty in the hand-up panel
  std::u16string key;   // "sort2": the order of the state groups
};
// The rules behind the "状态" column, later rules overriding earlier ones:
// hand, then camera, then the board, then speaking.
UserStateCell UserStateOf(int mode, bool handUp, int mediaState, bool holdsBoard, int boardOpType);

struct UserRoleCell {
  int image = kImgStudent;
  std::u16string text;  // "roletip"
  std::u16string key;   // "sort1"
};
UserRoleCell UserRoleOf(int role);

class CWndUserList {
 public:
  explicit CWndUserList(int mode);
  ~CWndUserList();
  CWndUserList(const CWndUserList&) = delete;
  CWndUserList& operator=(const CWndUserList&) = delete;

  // Makes the panel as a child of `parent` filling `rect`, with its list, its
  // pictures and the columns of its mode; null when a part cannot be made.
  HWND Create(HWND parent, const RECT& rect, int id = 0);
  void Destroy();
  HWND Window() const { return hwnd_; }
  int Mode() const { return mode_; }
  listctrl::CListImpl* List() const { return list_; }

  // Where the row pictures come from (a strip of 16-pixel pictures on
  // magenta); the skin's by default.
  static std::string DefaultImageFile();
  void SetImageFile(std::string path) { imageFile_ = std::move(path); }

  // The visit the panel lists; its menu commands go out as its requests.
  // Once the visit has ended the list reads an empty room and sends nothing.
  void SetSession(std::weak_ptr<CRoomSession> session) { session_ = std::move(session); }

  // The skin tab whose caption counts the rows ("用户(%d)", "举手(%d)").
  void SetHostControl(duPlugin* host) { host_ = host; }
  duPlugin* GetHostControl() const { return host_; }
  // The caption the last refresh gave the host (also without a host).
  const std::u16string& HostCaption() const { return caption_; }

  // Rows again from the classroom state: Refresh for the participant and
  // hand-up panels, the others for the black-list and forbid-chat panels;
  // RefreshByMode calls the one of the panel's mode.
  void Refresh();
  void RefreshBlackList();
  void RefreshForbidChatList();
  void RefreshByMode();
  // The row of one participant who arrived after the last refresh, where a
  // refresh would put it (first of its role group), without touching the
  // other rows.
  void AddParticipantRow(int32_t userId);
  // The row of a participant about to leave (still in the classroom state)
  // goes, the other rows stay.
  void RemoveParticipantRow(int32_t userId);
  // The row of one participant shows its state again (its hand, media,
  // feedback or board); in the hand-up panel a raised hand gets a row and a
  // lowered one loses it.
  void UpdateParticipantRow(int32_t userId);
  // The host's caption again from the rows shown: "用户(%d)", and "举手(%d)"
  // or, during counselling, "辅导(%d)".
  void RefreshCaption();

  // The local block list: chat lines of blocked users are not shown.
  bool IsUserBlocked(int32_t userId) const;
  void SetUserBlocked(int32_t userId, bool block);
  // The first participant but the teacher who speaks, else 0.
  int32_t FindSpeakingStudent() const;

  // The context menu for the target as it would open now (null target: 0),
  // without its item states; the caller destroys it. Shown by OpenMenu.
  HMENU BuildMenu(int32_t targetId, int targetRole) const;
  // Enables the items of an opening menu by the permission table.
  void UpdateMenuStates(HMENU menu) const;
  // Runs a menu command for the target the menu was opened for.
  void RunCommand(UINT id);
  // The target of the context menu (set when it opens).
  void SetTarget(int32_t userId, int role);
  int32_t Target() const { return targetId_; }
  int RememberedRow(int mode) const { return rememberedRows_[static_cast<size_t>(mode - 1)]; }
  // Rows whose participant was read to find or place a row: what a burst
  // of leaves costs grows with the rows each one reads.
  uint64_t RowsRead() const { return rowsRead_; }

 private:
  // The room of the visit listed; an empty one once the visit has ended
  // (the list goes with its classroom window, but a menu may still be open).
  CClassroomState& Room() const;
  static LRESULT WndProc(HWND hwnd, UINT m, WPARAM w, LPARAM l);
  LRESULT Handle(UINT m, WPARAM w, LPARAM l);
  bool Setup();
  void AddColumns();
  void OnNotify(const listctrl::ListNotify& n);
  void OnRightClick();
  void OnDoubleClick();
  void OpenMenu();
  void Remember(int row) { rememberedRows_[static_cast<size_t>(mode_ - 1)] = row; }
  void ShowRemembered();
  void RefreshSpecial(bool black);
  void FillParticipantRow(int row, const CUserListItem& p);
  int32_t RowUserId(int row) const;
  // The row showing this participant, or -1.
  int FindParticipantRow(int32_t userId) const;
  // Where a raised hand of the entry at `slot` goes among the hand-up rows.
  int HandRowFor(size_t slot) const;
  // Row changes until the loop comes back set the scroll bars and the tab's
  // count once; RowCountChanged notes that the count is to be set.
  void BeginRowChanges();
  void RowCountChanged();
  void GiveMicrophone();
  void TakeMicrophone();
  // Ends a burst of arrivals, leaves and changes: the list's scroll bars
  // and the tab's count are set for all of it.
  void EndArrivals();

  const int mode_;
  HWND hwnd_ = nullptr;
  HWND parent_ = nullptr;
  listctrl::CCoolContextMenu cool_;
  HMENU menu_ = nullptr;  // while the context menu is open
  listctrl::CListImpl* list_ = nullptr;
  HIMAGELIST images_ = nullptr;
  std::string imageFile_;
  duPlugin* host_ = nullptr;
  std::u16string caption_;
  std::unique_ptr<CRolePermission> permission_;
  std::weak_ptr<CRoomSession> session_;
  mutable CClassroomState noRoom_;
  int32_t targetId_ = 0;
  int targetRole_ = 1;
  std::array<int, 5> rememberedRows_{};
  // Open from the first of a burst of row changes until the message loop
  // comes back to this panel, so a class arriving or leaving together sets
  // the scroll bars once.
  std::unique_ptr<listctrl::CListImpl::Batch> arrivals_;
  bool captionStale_ = false;  // the tab's count, until the burst ends
  // The hand-up panel's rows by participant, so that somebody without a
  // raised hand is known to have no row without looking through them.
  std::unordered_map<int32_t, int> handRows_;
  mutable uint64_t rowsRead_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
