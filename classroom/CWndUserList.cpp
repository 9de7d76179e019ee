/*
 * Builds a child window around a list control that shows, depending on its clamped mode, the
 * class's participants, the raised hands, the blacklist, the chat-forbidden list or the schedule.
 * The class state is reached through a weakly held session; without one, an empty stand-by state
 * is used instead. Participant rows are built by a full Refresh or changed one at a time by Add,
 * Remove and Update. The single-row changes open a list batch and post kMsgArrivalsDone, so a
 * burst is drawn once and the tab caption is recounted once. A right click picks a target row,
 * builds a context menu whose items are greyed by role permission, and sends the chosen command as
 * a room request.
 */
#include "classroom/CWndUserList.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/Logging.h"
#include "app/MessageBox.h"
#include "classroom/CRoomSession.h"
#include "classroom/ClassroomLog.h"
#include "classroom/ClassroomMessages.h"
#include "classroom/RoomRecords.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "platform/Text.h"
#include "platform/appdata.h"
#include "platform/gfx/Image.h"
#include "platform/gui/SysMetrics.h"
#include "uiengine/duPlugin.h"

using listctrl::CListImpl;
using listctrl::ListNotify;

namespace {

// Whiteboard grant addressed to userId with the given op type; used for pen, full control, and
// handing the board back to the teacher.
lum::room_server::GrantWhiteboardReq Grant(int32_t userId, int16_t opType) {
  auto grant = ToUser<lum::room_server::GrantWhiteboardReq>(userId);
  grant.op_type = opType;
  return grant;
}

// Registered once by Create and passed to CreateWindowExW.
constexpr const char16_t* kPanelClassName = u"LumoraUserList";
constexpr int kListId = 1002;
// Magenta pixels of the picture strip become transparent through ImageList_AddMasked.
constexpr COLORREF kImageMask = RGB(255, 0, 255);
// The panel's own: the loop is back after a burst of arrivals.
constexpr UINT kMsgArrivalsDone = WM_APP + 1;

// Decimal text of n; the id column is written with it and read back by ParseId.
std::u16string Number(int64_t n) { return platform::utf8_to_utf16(std::to_string(n)); }

// Returns 0 for empty text, text longer than 10 characters, any non-digit (so "-5" gives 0), or a
// value above INT32_MAX ("2147483648" gives 0); ten digits always fit in int64_t, so v cannot
// overflow. Callers treat 0 as no participant.
int32_t ParseId(const std::u16string& text) {
  int64_t v = 0;
  if (text.empty() || text.size() > 10) return 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    v = v * 10 + (c - u'0');
  }
  return v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}

// A width of 0 keeps the column hidden; `fixed` is passed through as AddColumn's last argument.
struct ColumnSpec {
  const char16_t* title;
  int width;
  bool fixed;
};

// Hidden columns keep the data the menu, the tips and the sorting read.
constexpr ColumnSpec kPeopleColumns[] = {
    {u"UserID", 0, true},   {u"身份", 55, false},     {u"状态", 60, false},   {u"StateNum", 0, true},
    {u"用户名", 95, false}, {u"实时反馈", 88, false}, {u"popedom", 0, false}, {u"roletip", 0, true},
    {u"statetip", 0, true}, {u"sort1", 0, true},      {u"sort2", 0, true},
};
// Blacklist and chat-forbidden panels: the id, then the name that RefreshSpecial writes.
constexpr ColumnSpec kSpecialColumns[] = {{u"UserID", 0, true}, {u"用户名", 100, true}};
// The order of the role groups in the participant and hand-up panels:
// teachers first, then the administrators, students and guests.
constexpr int kRoleOrder[] = {kRoleTeacher, kRolePlatformAdmin, kRoleClassroomAdmin, kRoleStudent, kRoleGuest};

// Finds role's position in ParticipantList::kIndexedRoles and returns that position's list of
// slots; null for a role not indexed, which Refresh then skips.
const std::vector<int32_t>* RoleIndexList(const CClassroomState& room, int role) {
  const auto& roles = ParticipantList::kIndexedRoles;
  const size_t list = static_cast<size_t>(std::find(roles.begin(), roles.end(), role) - roles.begin());
  return list < roles.size() ? &room.participants.RoleIndexList(list) : nullptr;
}

// Where a participant's group comes among the groups a panel shows; -1 for
// a role no panel lists.
int GroupRank(int role) {
  // -1 when the role is not in kRoleOrder.
  const auto* at = std::find(std::begin(kRoleOrder), std::end(kRoleOrder), role);
  return at == std::end(kRoleOrder) ? -1 : static_cast<int>(at - std::begin(kRoleOrder));
}

// The row a refresh of the participant panel gives the entry at `slot`:
// after the groups before its own, below the newer ones of its group.
int ParticipantRowOf(const CClassroomState& room, size_t slot) {
  // Row = entries of its own role newer than it, plus the sizes of every group ordered before its
  // role. Example: 1 teacher, 2 platform admins and 0 classroom admins, with 3 newer students,
  // puts a student at 3 + 1 + 2 + 0 = 6. This only holds while the rows match a refresh, which
  // FindParticipantRow checks.
  const ParticipantList& all = room.participants;
  const CUserListItem* p = all.AtSlot(slot);
  if (p == nullptr || GroupRank(p->role) < 0) return -1;
  size_t row = all.NewerOfItsRole(slot);
  for (int role : kRoleOrder) {
    if (role == p->role) break;
    row += all.RoleCount(role);
  }
  return static_cast<int>(row);
}

// Schedule panel; RefreshByMode never fills it.
constexpr ColumnSpec kScheduleColumns[] = {
    {u"url", 0, true}, {u"上课时间", 100, true}, {u"下课时间", 100, true}, {u"本课主题", 98, true}};

}  // namespace

// Cell precedence: the participant panel starts from a raised hand, else the camera state; other
// media states leave the default cell, and other panels get the hand picture with key "1" and no
// text. Holding the board as pen or control replaces the picture, and speaking replaces it last
// with a combined one. The participant keys order: speaking with control "1", speaking with pen
// "2", speaking "3", control "4", pen "5", hand "6", camera "7", no camera "8". Example: a
// speaking pen holder gets kImgSpeakingPen with key "2".
UserStateCell UserStateOf(int mode, bool handUp, int mediaState, bool holdsBoard, int boardOpType) {
  UserStateCell c;
  const bool people = mode == kUserListParticipants;
  if (people) {
    if (handUp) {
      c = {kImgHandUp, u"   举手中   ", u"6"};
    } else if (mediaState == kMediaNoCamera) {
      c = {kImgNone, u"没有摄像头", u"8"};
    } else if (mediaState == kMediaCamera) {
      c = {kImgCamera, u"  有摄像头  ", u"7"};
    }
  } else {
    c = {kImgHandUp, u"", u"1"};
  }
  // Holding the board changes nothing unless the op type is one of these two.
  const bool pen = holdsBoard && boardOpType == kBoardPenOnly;
  const bool control = holdsBoard && boardOpType == kBoardFullControl;
  if (pen) {
    c.image = kImgPen;
    if (people) c.text = u"正在操作画笔", c.key = u"5";
  } else if (control) {
    c.image = kImgControl;
    if (people) c.text = u"正在操作文档", c.key = u"4";
  }
  // In other panels speaking changes only the picture; the text and key stay as set above.
  if (mediaState == kMediaSpeaking) {
    c.image = pen ? kImgSpeakingPen : control ? kImgSpeakingControl : kImgSpeaking;
    if (people) {
      c.text = u"  正在发言  ";
      c.key = pen ? u"2" : control ? u"1" : u"3";
    }
  }
  return c;
}

// Any role not named here, unknown values included, gets the student cell with key "4"; guests
// share the student picture but sort after it with "5".
UserRoleCell UserRoleOf(int role) {
  switch (role) {
    case kRoleTeacher:
      return {kImgTeacher, u"   老师   ", u"1"};
    case kRolePlatformAdmin:
      return {kImgPlatformAdmin, u"平台管理员", u"2"};
    case kRoleClassroomAdmin:
      return {kImgClassroomAdmin, u"教室管理员", u"3"};
    case kRoleGuest:
      return {kImgStudent, u"    游客    ", u"5"};
    default:
      return {kImgStudent, u"    学生    ", u"4"};
  }
}

// The mode is clamped into the range from participants to schedule; the permission checker asks
// whether the classroom is locked, which reads false while no session is held.
CWndUserList::CWndUserList(int mode)
    : mode_(std::clamp(mode, kUserListParticipants, kUserListSchedule)),
      imageFile_(DefaultImageFile()),
      permission_(std::make_unique<CRolePermission>([this] {
        const auto visit = session_.lock();
        return visit && visit->Room().is_locked;
      })) {}

// Without a session the member noRoom_ is reset and returned, so callers always get a state;
// anything written into it is lost at the next such call.
CClassroomState& CWndUserList::Room() const {
  // the visit's owner keeps it while its classroom window, and so this list,
  // exists: the reference stays good for the call
  if (const auto visit = session_.lock()) return visit->Room();
  noRoom_.Reset();
  return noRoom_;
}

// alive_ is dropped first so that an OpenMenu still inside TrackPopupMenu sees its weak copy
// expire and does not touch this object.
CWndUserList::~CWndUserList() {
  alive_.reset();
  Destroy();
}

std::string CWndUserList::DefaultImageFile() {
  return platform::resource_dir() + "skin/default/ClassRoom/userlist_state.bmp";
}

// `this` travels as the creation parameter for WndProc to store; if Setup fails the half-made
// window is destroyed and null returned.
HWND CWndUserList::Create(HWND parent, const RECT& r, int id) {
  WNDCLASSEXW wc;
  wc.lpszClassName = kPanelClassName;
  wc.lpfnWndProc = &CWndUserList::WndProc;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  if (!platform::RegisterClassOnce(wc)) return nullptr;
  // parent_ receives the double-click action and owns message boxes.
  parent_ = parent;
  hwnd_ =
      CreateWindowExW(0, kPanelClassName, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, r.left, r.top, r.right - r.left,
                      r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, this);
  if (hwnd_ == nullptr) return nullptr;
  if (!Setup()) {
    Destroy();
    return nullptr;
  }
  return hwnd_;
}

// Dropping arrivals_ ends the batch of a burst of row changes; the caption is recounted only if
// some change deferred it.
void CWndUserList::EndArrivals() {
  arrivals_.reset();
  if (!captionStale_) return;
  captionStale_ = false;
  RefreshCaption();
}

// Can be called more than once; the second call finds nothing left to free.
void CWndUserList::Destroy() {
  arrivals_.reset();
  captionStale_ = false;
  // EndMenu closes a menu still open so its TrackPopupMenu loop returns.
  if (menu_ != nullptr) {
    EndMenu();
    DestroyMenu(menu_);
    menu_ = nullptr;
  }
  cool_.DestroyResources();
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    // Cleared before DestroyWindow so WndProc sends the destruction messages to DefWindowProc, not
    // to this object.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
  list_ = nullptr;
  if (images_ != nullptr) ImageList_Destroy(images_);
  images_ = nullptr;
}

// The list fills the client area; the picture strip is loaded, turned into a bitmap and cut into
// 16-pixel-wide images of the strip's height. Each failure is logged and returns false.
bool CWndUserList::Setup() {
  cool_.InitMenuFont(hwnd_);
  RECT client;
  GetClientRect(hwnd_, &client);
  HWND list = CListImpl::Create(hwnd_, client, kListId);
  list_ = CListImpl::FromWindow(list);
  if (list_ == nullptr) {
    LOG4CPLUS_ERROR(ClassroomLog(), "participant panel " << mode_ << ": the list cannot be made");
    return false;
  }
  // Tells the list model which panel it belongs to.
  list_->Model().ownerMode = mode_;
  list_->SetSingleSelection(true);
  platform::Image strip;
  // Load reports failure with a nonzero result.
  if (strip.Load(imageFile_) != 0) {
    LOG4CPLUS_ERROR(ClassroomLog(), "participant panel pictures " << imageFile_ << ": " << strip.Error());
    return false;
  }
  HBITMAP bitmap = strip.ToBitmap();
  images_ = ImageList_Create(16, strip.Height(), ILC_COLOR32 | ILC_MASK, 16, 4);
  const bool added = bitmap != nullptr && images_ != nullptr && ImageList_AddMasked(images_, bitmap, kImageMask) >= 0;
  // The image list keeps its own copy, so the bitmap is freed whether or not it was added.
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (!added) {
    LOG4CPLUS_ERROR(ClassroomLog(), "participant panel pictures " << imageFile_ << " cannot be made into a list");
    return false;
  }
  list_->SetImageList(images_);
  InvalidateRect(list, nullptr, TRUE);
  AddColumns();
  return true;
}

// Participant and hand-up panels share kPeopleColumns; blacklist and chat-forbidden panels use the
// two special columns.
void CWndUserList::AddColumns() {
  const ColumnSpec* begin = kPeopleColumns;
  const ColumnSpec* end = std::end(kPeopleColumns);
  if (mode_ == kUserListBlack || mode_ == kUserListForbidChat) {
    begin = kSpecialColumns;
    end = std::end(kSpecialColumns);
  } else if (mode_ == kUserListSchedule) {
    begin = kScheduleColumns;
    end = std::end(kScheduleColumns);
  }
  for (const ColumnSpec* c = begin; c != end; ++c) list_->AddColumn(c->title, c->width, -1, c->fixed);
}

// The object pointer is stored at WM_NCCREATE. While CreateWindowExW is still running, hwnd_ is
// not yet set, so those messages, and any after Destroy clears the slot, go to DefWindowProc.
LRESULT CWndUserList::WndProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<CWndUserList*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, m, w, l);
  return self->Handle(m, w, l);
}

// The handle is copied first because WM_NCDESTROY clears hwnd_ while DefWindowProcW still needs
// it.
LRESULT CWndUserList::Handle(UINT m, WPARAM w, LPARAM l) {
  const HWND self = hwnd_;
  LRESULT menuResult = 0;
  // HIWORD(l) is zero for popups other than the window menu; those get their items enabled or
  // greyed just before they show.
  if (m == WM_INITMENUPOPUP && HIWORD(l) == 0) {
    UpdateMenuStates(reinterpret_cast<HMENU>(w));
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
  // The owner-drawn menu helper answers first; a message it handles returns its result.
  if (cool_.ProcessMenuMessage(m, w, l, &menuResult)) return menuResult;
  switch (m) {
    case WM_SIZE:
      if (list_ != nullptr) MoveWindow(list_->Window(), 0, 0, LOWORD(l), HIWORD(l), TRUE);
      return 0;
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const ListNotify*>(l);
      if (n != nullptr && list_ != nullptr && n->hdr.hwndFrom == list_->Window()) OnNotify(*n);
      return 0;
    }
    case WM_COMMAND:
      // Only menu commands (notification code 0) from 10001 to kCmdUnlockClassroom reach
      // RunCommand.
      if (HIWORD(w) == 0 && LOWORD(w) >= 10001 && LOWORD(w) <= kCmdUnlockClassroom) RunCommand(LOWORD(w));
      return 0;
    // Posted by BeginRowChanges when a burst began.
    case kMsgArrivalsDone:
      EndArrivals();
      return 0;
    case WM_DESTROY:
      // before the list, a child, goes
      arrivals_.reset();
      captionStale_ = false;
      break;
    // No message follows this one, so the pointers are cleared and later calls see no window.
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      list_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(self, m, w, l);
}

void CWndUserList::OnNotify(const ListNotify& n) {
  switch (static_cast<int>(n.hdr.code)) {
    case listctrl::LISTN_LCLICK:
      // The focused row is handed to Remember; ShowRemembered reselects RememberedRow(mode_) after
      // each rebuild.
      Remember(list_->Model().GetFocusItem());
      break;
    case listctrl::LISTN_DBLCLICK:
      OnDoubleClick();
      break;
    case listctrl::LISTN_RCLICK:
      // The main window's message filter takes every right button down, so
      // the list may not have selected the row under the pointer yet: the
      // menu is for that row, never for one selected earlier.
      if (n.row >= 0 && !list_->Model().IsItemSelected(n.row)) list_->SelectItem(n.row, 0, 0);
      OnRightClick();
      break;
    default:
      break;
  }
}

// 0 when there is no list, no cell, or the text is not a valid id; rowsRead_ counts every read.
int32_t CWndUserList::RowUserId(int row) const {
  if (list_ == nullptr) return 0;
  ++rowsRead_;
  // read in place: the lookups of a burst of leaves read many rows each
  const listctrl::ListCellInfo* cell = list_->Model().Cell(row, kColUserId);
  return cell == nullptr ? 0 : ParseId(cell->text);
}

// Only in the participant and hand-up panels, and only for a present, speaking participant other
// than the teacher, is the user action posted to the parent.
void CWndUserList::OnDoubleClick() {
  if (mode_ != kUserListParticipants && mode_ != kUserListHands) return;
  const int row = list_->Model().GetFocusItem();
  const int32_t id = RowUserId(row);
  const CUserListItem* p = Room().FindUser(id);
  if (id > 0 && id != Room().teacher_id && p != nullptr && p->media_state == kMediaSpeaking)
    PostMessageW(parent_, WM_CLASSROOM_USER_ACTION, static_cast<WPARAM>(id), 0);
  Remember(row);
}

// The schedule has no menu; without a focused row only the hand-up panel opens one, for its reset.
// The role comes from the hidden popedom column, and 0 (missing or unparsable) becomes 1, as it
// stays in the blacklist panels.
void CWndUserList::OnRightClick() {
  if (mode_ == kUserListSchedule) return;
  const int row = list_->Model().GetFocusItem();
  if (row < 0 && mode_ != kUserListHands) return;
  int role = 1;
  if (row >= 0 && (mode_ == kUserListParticipants || mode_ == kUserListHands)) {
    role = static_cast<int>(ParseId(list_->Model().GetItemText(row, kColPopedom)));
    if (role == 0) role = 1;
  }
  SetTarget(RowUserId(row), role);
  Remember(row);
  OpenMenu();
}

void CWndUserList::SetTarget(int32_t userId, int role) {
  targetId_ = userId;
  targetRole_ = role;
}

// Always returns a menu, empty when no session is held, which OpenMenu then destroys unshown.
// Participant items show in the hand-up panel only with a target; the block item is left out for
// oneself, and lock or unlock shows only on a teacher's row when one's own role is 0 or an admin
// role.
HMENU CWndUserList::BuildMenu(int32_t target, int targetRole) const {
  HMENU menu = CreatePopupMenu();
  const auto visit = session_.lock();
  if (!visit) return menu;
  auto add = [&](UINT id, const char16_t* text) { AppendMenuW(menu, MF_STRING, id, text); };
  const bool people = mode_ == kUserListParticipants || (mode_ == kUserListHands && target > 0);
  if (people) {
    add(kCmdGiveMicrophone, u"递麦");
    add(kCmdTakeMicrophone, u"收麦");
    add(kCmdGrantPen, u"授权画笔");
    add(kCmdGrantControl, u"授权控制");
    add(kCmdTakeBoardBack, u"收回授权");
    if (target != visit->UserId()) add(kCmdBlockUser, IsUserBlocked(target) ? u"解除屏蔽" : u"屏蔽此人");
    add(kCmdForbidChat, u"禁言10分钟");
    add(kCmdKickUser, u"赶出教室");
    add(kCmdAddBlackList, u"加入教室黑名单");
  }
  const int own = visit->Role();
  if (mode_ == kUserListParticipants && targetRole == kRoleTeacher &&
      (own == 0 || own == kRolePlatformAdmin || own == kRoleClassroomAdmin))
    add(Room().is_locked ? kCmdUnlockClassroom : kCmdLockClassroom,
        Room().is_locked ? u"违规解除,解锁教室" : u"老师违规,锁定教室");
  if (mode_ == kUserListHands) add(kCmdResetHands, u"重置举手列表");
  if (mode_ == kUserListBlack) add(kCmdRemoveBlackList, u"从黑名单中删除");
  if (mode_ == kUserListForbidChat) add(kCmdAllowChat, u"解除禁言");
  return menu;
}

// Block, lock and unlock stay enabled; each other command in range is enabled only with a session
// and a positive HasPermission for one's role, the target's role and the command id minus 10000.
void CWndUserList::UpdateMenuStates(HMENU menu) const {
  const auto visit = session_.lock();
  const int own = visit ? visit->Role() : 0;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id < kCmdGiveMicrophone || id > kCmdUnlockClassroom) continue;
    bool enabled = true;
    if (id != kCmdBlockUser && id != kCmdLockClassroom && id != kCmdUnlockClassroom)
      enabled = visit && permission_->HasPermission(own, targetRole_, static_cast<int32_t>(id) - 10000) > 0;
    EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  }
}

// menu_ guards against a second menu. Without TPM_RETURNCMD the chosen item arrives as WM_COMMAND
// through Handle, so RunCommand runs inside TrackPopupMenu.
void CWndUserList::OpenMenu() {
  if (menu_ != nullptr) return;
  menu_ = BuildMenu(targetId_, targetRole_);
  if (GetMenuItemCount(menu_) > 0) {
    POINT p;
    GetCursorPos(&p);
    // Only x is kept within the primary screen; y is used as read.
    p.x = std::clamp<LONG>(p.x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - 1));
    // Room events keep arriving while the menu is open; one of them may
    // close the classroom and this panel with it.
    const std::weak_ptr<bool> alive = alive_;
    TrackPopupMenu(menu_, TPM_LEFTBUTTON, p.x, p.y, 0, hwnd_, nullptr);
    // The panel was destroyed inside the loop: no member may be touched.
    if (alive.expired()) return;
  }
  if (menu_ != nullptr) DestroyMenu(menu_);
  menu_ = nullptr;
}

// The name comes from the participant, else from the blacklist in the blacklist panel and from the
// chat-forbidden list in any other; the last matching entry wins, and it stays empty when none
// matches.
void CWndUserList::RunCommand(UINT id) {
  const auto visit = session_.lock();
  if (!visit) return;  // the command was the last class's
  auto& s = visit->Room();
  IRoomRequests& requests = visit->Requests();
  const int32_t target = targetId_;
  // In the hand-up panel only the reset works without a row; everywhere a
  // command needs the participant the menu was opened for.
  if (target <= 0 && id != kCmdResetHands) return;
  const CUserListItem* entry = s.FindUser(target);
  std::string name;
  if (entry != nullptr) {
    name = platform::utf16_to_utf8(entry->name);
  } else {
    const UserList& list = mode_ == kUserListBlack ? s.black_list : s.forbid_chat_list;
    for (const auto& e : list)
      if (e->user_id == target) name = platform::utf16_to_utf8(e->name);
  }
  switch (id) {
    case kCmdGiveMicrophone:
      GiveMicrophone();
      break;
    case kCmdTakeMicrophone:
      TakeMicrophone();
      break;
    case kCmdAddBlackList: {
      auto listed = ToUser<lum::room_server::AddBlackListReq>(target);
      listed.to_user_name = name;
      requests.SendAddBlackListReq(listed);
      break;
    }
    case kCmdForbidChat: {
      auto listed = ToUser<lum::room_server::AddForbidChatListReq>(target);
      listed.to_user_name = name;
      requests.SendAddForbidChatListReq(listed);
      break;
    }
    case kCmdBlockUser:
      SetUserBlocked(target, !IsUserBlocked(target));
      break;
    case kCmdKickUser: {
      auto kick = ToUser<lum::room_server::KickUserReq>(target);
      kick.kick_type = 7;
      requests.SendKickUserReq(kick);
      break;
    }
    case kCmdGrantPen:
      requests.SendGrantWhiteboardReq(Grant(target, kBoardPenOnly));
      break;
    case kCmdGrantControl:
      requests.SendGrantWhiteboardReq(Grant(target, kBoardFullControl));
      break;
    case kCmdTakeBoardBack:
      // Taking the board back grants full control to the teacher rather than sending a revoke.
      requests.SendGrantWhiteboardReq(Grant(s.teacher_id, kBoardFullControl));
      break;
    case kCmdResetHands:
      requests.SendClearHandupListReq({});
      break;
    case kCmdRemoveBlackList:
      requests.SendRemoveBlackListReq(ToUser<lum::room_server::RemoveBlackListReq>(target));
      break;
    case kCmdAllowChat:
      requests.SendRemoveForbidChatListReq(ToUser<lum::room_server::RemoveForbidChatListReq>(target));
      break;
    case kCmdLockClassroom:
      requests.SendLockClassroomReq({});
      break;
    case kCmdUnlockClassroom:
      requests.SendUnlockClassroomReq({});
      break;
    default:
      break;
  }
}

// Nothing happens when the target is already the speaking student. A present speaker gets
// MediaRecord(speaking, 2) and the partner id is set; the forced media request and the clearing of
// the hands (on the server and locally, unless the target is the teacher) happen only when no
// student was speaking.
void CWndUserList::GiveMicrophone() {
  const auto visit = session_.lock();
  if (!visit) return;
  auto& s = visit->Room();
  IRoomRequests& requests = visit->Requests();
  const int32_t target = targetId_;
  const int32_t speaking = FindSpeakingStudent();
  if (speaking == target) return;
  // The target's camera is checked first: a hand-over that cannot happen
  // must not silence the student who speaks now.
  const CUserListItem* entry = s.FindUser(target);
  if (entry == nullptr || entry->media_state == kMediaNoCamera) {
    TellBox(u"用户没有视频设备，无法递麦。", BoxFor(parent_, session_), LoadResString(kIdsProductTitle).c_str());
    return;
  }
  if (speaking > 0) requests.SendMediaReq(MediaRecord(speaking, 2));
  s.tutoring_partner_id = target;
  if (speaking < 1) {
    requests.SendForceMediaReq(ToUser<lum::room_server::ProcessMediaReq>(target));
    if (target != s.teacher_id) {
      requests.SendClearHandupListReq({});
      s.ClearHandups();
    }
  }
}

void CWndUserList::TakeMicrophone() {
  const auto visit = session_.lock();
  if (!visit) return;
  auto& s = visit->Room();
  // A teacher target is the one sent MediaRecord(…, 2); otherwise it is whichever non-teacher
  // speaks, and with none nothing is sent, yet both local ids are reset.
  const int32_t speaking = targetId_ == s.teacher_id ? targetId_ : FindSpeakingStudent();
  if (speaking > 0) visit->Requests().SendMediaReq(MediaRecord(speaking, 2));
  s.tutoring_partner_id = 0;
  s.speaking_student_id = 0;
}

// The block list lives only in the local state; blocking sends no request.
bool CWndUserList::IsUserBlocked(int32_t userId) const {
  const auto& b = Room().block_list;
  return std::find(b.begin(), b.end(), userId) != b.end();
}

// Blocking someone already blocked, or unblocking someone absent, changes nothing.
void CWndUserList::SetUserBlocked(int32_t userId, bool block) {
  auto& b = Room().block_list;
  const auto it = std::find(b.begin(), b.end(), userId);
  if (block && it == b.end()) b.push_back(userId);
  if (!block && it != b.end()) b.erase(it);
}

// The first non-teacher speaking in participant order; 0 when none.
int32_t CWndUserList::FindSpeakingStudent() const {
  for (const auto& p : Room().participants)
    if (p->user_id != Room().teacher_id && p->media_state == kMediaSpeaking) return p->user_id;
  return 0;
}

void CWndUserList::RefreshByMode() {
  if (mode_ == kUserListParticipants || mode_ == kUserListHands) Refresh();
  if (mode_ == kUserListBlack) RefreshBlackList();
  if (mode_ == kUserListForbidChat) RefreshForbidChatList();
}

// Rebuilds every row inside one batch: groups in kRoleOrder, each in its index-list order, and in
// the hand-up panel only raised hands. handRows_ is rebuilt with a count per user for
// FindParticipantRow's quick miss.
void CWndUserList::Refresh() {
  if (list_ == nullptr || (mode_ != kUserListParticipants && mode_ != kUserListHands)) return;
  EndArrivals();  // the remembered row is scrolled to with true scroll bars
  auto& s = Room();
  {
    listctrl::CListImpl::Batch batch(*list_);
    list_->RemoveAllRows();
    handRows_.clear();
    for (int role : kRoleOrder) {
      const std::vector<int32_t>* indexes = RoleIndexList(Room(), role);
      if (indexes == nullptr) continue;
      for (int32_t slot : *indexes) {
        const CUserListItem* entry = s.participants.AtSlot(static_cast<size_t>(slot));
        if (entry == nullptr) continue;
        const CUserListItem& p = *entry;
        if (mode_ == kUserListHands && !p.handup) continue;
        const int row = list_->InsertItem(Number(p.user_id));
        // A failed insert ends only this group; later groups are still tried.
        if (row < 0) break;
        FillParticipantRow(row, p);
        if (mode_ == kUserListHands) ++handRows_[p.user_id];
      }
    }
  }
  ShowRemembered();
  RefreshCaption();
  InvalidateRect(list_->Window(), nullptr, TRUE);
}

// The insert position is clamped to the row count because the rows may hold fewer entries than the
// class until the next refresh.
void CWndUserList::AddParticipantRow(int32_t userId) {
  if (list_ == nullptr || (mode_ != kUserListParticipants && mode_ != kUserListHands)) return;
  const ParticipantList& all = Room().participants;
  const size_t slot = all.SlotOf(userId);
  const CUserListItem* p = all.AtSlot(slot);
  if (p == nullptr || (mode_ == kUserListHands && !p->handup)) return;
  // The newest of a role group heads it, after the groups before it.
  const int at = mode_ == kUserListParticipants ? ParticipantRowOf(Room(), slot) : HandRowFor(slot);
  if (at < 0) return;  // a role no panel lists
  BeginRowChanges();
  const int row = list_->InsertItemAt(std::min(at, list_->Model().RowCount()), Number(p->user_id));
  if (row < 0) return;
  FillParticipantRow(row, *p);
  if (mode_ == kUserListHands) ++handRows_[p->user_id];
  RowCountChanged();
}

void CWndUserList::RemoveParticipantRow(int32_t userId) {
  if (list_ == nullptr || (mode_ != kUserListParticipants && mode_ != kUserListHands)) return;
  const int row = FindParticipantRow(userId);
  if (row < 0) return;
  BeginRowChanges();
  list_->DeleteItem(row);
  if (mode_ == kUserListHands) {
    const auto shown = handRows_.find(userId);
    // The count is erased at zero so FindParticipantRow's lookup in handRows_ keeps meaning no
    // row.
    if (shown != handRows_.end() && --shown->second <= 0) handRows_.erase(shown);
  }
  RowCountChanged();
}

// A present participant without a row may gain one in the hand-up panel; a row whose participant
// left, or lowered the hand there, is removed; otherwise the row is refilled and redrawn.
void CWndUserList::UpdateParticipantRow(int32_t userId) {
  if (list_ == nullptr || (mode_ != kUserListParticipants && mode_ != kUserListHands)) return;
  const CUserListItem* p = Room().FindUser(userId);
  const int row = FindParticipantRow(userId);
  // A hand raised or lowered brings its row into the hand-up panel or takes
  // it out.
  if (p != nullptr && row < 0) {
    if (mode_ == kUserListHands && p->handup) AddParticipantRow(userId);
    return;
  }
  if (row < 0) return;
  if (p == nullptr || (mode_ == kUserListHands && !p->handup)) {
    RemoveParticipantRow(userId);
    return;
  }
  BeginRowChanges();
  FillParticipantRow(row, *p);
  list_->InvalidateRow(row);
}

// list_ must exist (callers check). Each computed row is confirmed by reading its id cell; a
// mismatch falls through to a scan of every row.
int CWndUserList::FindParticipantRow(int32_t userId) const {
  const ParticipantList& all = Room().participants;
  const auto& model = list_->Model();
  if (mode_ == kUserListParticipants && all.Find(userId) != nullptr) {
    // Where a refresh put it, unless the rows and the class went apart
    // (a refresh still to come): then the rows are looked through.
    const int row = ParticipantRowOf(Room(), all.SlotOf(userId));
    if (row < 0) return -1;  // a role no panel lists
    if (RowUserId(row) == userId) return row;
  }
  if (mode_ == kUserListHands) {
    // Most who leave or change have no row here; a raised hand's row is
    // where its place among the hands puts it, unless the rows went apart.
    if (handRows_.find(userId) == handRows_.end()) return -1;
    if (const size_t slot = all.SlotOf(userId); all.AtSlot(slot) != nullptr) {
      // For an entry already shown its own row counts as before it (equal slot gives 0 in
      // `after`), so the insert point is one past it: minus 1 gives its row.
      const int row = HandRowFor(slot) - 1;
      if (RowUserId(row) == userId) return row;
    }
  }
  for (int row = 0; row < model.RowCount(); ++row)
    if (RowUserId(row) == userId) return row;
  return -1;
}

int CWndUserList::HandRowFor(size_t slot) const {
  // Rows keep the order of a refresh: by group, then newest first.
  const ParticipantList& all = Room().participants;
  // The slot must hold a participant; it is dereferenced unchecked.
  const int rank = GroupRank(all.AtSlot(slot)->role);
  if (rank < 0) return -1;
  const int rows = list_->Model().RowCount();
  // 1: the row comes after this entry's place; 0: before it; -1: its
  // participant is gone.
  auto after = [&](int row) {
    const size_t other = all.SlotOf(RowUserId(row));
    const CUserListItem* q = all.AtSlot(other);
    if (q == nullptr) return -1;
    const int otherRank = GroupRank(q->role);
    // A smaller slot of the same group is placed below, as is any later group.
    return otherRank > rank || (otherRank == rank && other < slot) ? 1 : 0;
  };
  // Halved while the rows hold only present participants (a class with
  // every hand up leaves in time linear in its size); looked through row by
  // row when a gone one is met.
  int low = 0, high = rows;
  // Example: ranks [0,3,3,3] with student slots 9, 5, 2 and an entry of slot 6: mid 2 (slot 5)
  // gives 1, high 2; mid 1 (slot 9) gives 0, low 2, so it goes at row 2.
  while (low < high) {
    const int mid = low + (high - low) / 2;
    const int a = after(mid);
    if (a < 0) {
      low = -1;
      break;
    }
    if (a > 0)
      high = mid;
    else
      low = mid + 1;
  }
  if (low >= 0) return low;
  // Gone rows give -1 here and are passed over.
  for (int row = 0; row < rows; ++row)
    if (after(row) > 0) return row;
  return rows;
}

// The first change of a burst opens a batch and posts kMsgArrivalsDone; the batch lasts until that
// message is handled. If posting fails, no batch is opened and the change draws at once.
void CWndUserList::BeginRowChanges() {
  if (!arrivals_ && hwnd_ != nullptr && platform::PostSettleMessage(hwnd_, kMsgArrivalsDone, 0, 0))
    arrivals_ = std::make_unique<listctrl::CListImpl::Batch>(*list_);
}

// Within a batch the caption waits for EndArrivals.
void CWndUserList::RowCountChanged() {
  if (arrivals_)
    captionStale_ = true;
  else
    RefreshCaption();
}

// The role number goes into popedom, which OnRightClick reads; the tips are written only in the
// participant panel. Feedback 1 and 0 get a picture and text; any other value clears both.
void CWndUserList::FillParticipantRow(int row, const CUserListItem& p) {
  auto& s = Room();
  auto& model = list_->Model();
  const UserRoleCell r = UserRoleOf(p.role);
  model.SetCellImage(row, kColRole, r.image);
  model.SetCellText(row, kColSort1, r.key);
  model.SetCellText(row, kColPopedom, Number(p.role));
  model.SetCellText(row, kColName, p.name);
  const bool holds = p.user_id == s.white_board_ower_id;
  const UserStateCell st = UserStateOf(mode_, p.handup, p.media_state, holds, s.white_board_optype);
  model.SetCellImage(row, kColState, st.image);
  model.SetCellText(row, kColSort2, st.key);
  if (mode_ == kUserListParticipants) {
    model.SetCellText(row, kColStateTip, st.text);
    model.SetCellText(row, kColRoleTip, r.text);
  }
  model.SetCellImage(row, kColFeedback,
                     p.feedback == 1   ? kImgUnderstood
                     : p.feedback == 0 ? kImgNotUnderstood
                                       : kImgNone);
  model.SetCellText(row, kColFeedback, p.feedback == 1 ? u"听懂了" : p.feedback == 0 ? u"没听懂" : u"");
}

// The caption is a prefix, the row count and a closing parenthesis, so 12 participant rows read
// 用户(12). It is logged only when changed, and the host is only invalidated, and only when its text
// differs.
void CWndUserList::RefreshCaption() {
  if (list_ == nullptr || (mode_ != kUserListParticipants && mode_ != kUserListHands)) return;
  // the hand-up tab names what a raised hand asks for: counselling after
  // a class that offers it
  const std::u16string format = mode_ == kUserListParticipants                  ? u"用户("
                                : Room().classroom_status == kStatusCounselling ? u"辅导("
                                                                                : u"举手(";
  const std::u16string caption = format + Number(list_->Model().RowCount()) + u")";
  if (caption != caption_) LOG4CPLUS_INFO(ClassroomLog(), "participant tab: " << platform::utf16_to_utf8(caption));
  caption_ = caption;
  if (host_ != nullptr && host_->text() != nullptr && caption_ == host_->text()) return;
  if (host_ != nullptr) {
    host_->text(caption_.c_str());
    // painted with the window's next paint: a burst of arrivals changes the
    // caption once per arrival, and the screen needs it once
    RECT r{};
    host_->GetRect(&r);
    if (HWND window = host_->hwnd()) InvalidateRect(window, &r, FALSE);
  }
}

void CWndUserList::RefreshBlackList() {
  if (mode_ == kUserListBlack) RefreshSpecial(true);
}

void CWndUserList::RefreshForbidChatList() {
  if (mode_ == kUserListForbidChat) RefreshSpecial(false);
}

// Rebuilds from the blacklist or the chat-forbidden list in one batch; these panels keep no
// caption.
void CWndUserList::RefreshSpecial(bool black) {
  if (list_ == nullptr) return;
  EndArrivals();
  {
    listctrl::CListImpl::Batch batch(*list_);
    list_->RemoveAllRows();
    for (const auto& e : black ? Room().black_list : Room().forbid_chat_list) {
      const int row = list_->InsertItem(Number(e->user_id));
      if (row < 0) break;
      list_->Model().SetCellText(row, kColSpecialName, e->name);
    }
  }
  ShowRemembered();
  InvalidateRect(list_->Window(), nullptr, TRUE);
}

void CWndUserList::ShowRemembered() {
  const int row = RememberedRow(mode_);
  // A remembered row out of range, as after rows were removed, is ignored.
  if (row < 0 || row >= list_->Model().RowCount()) return;
  list_->SelectItem(row, 0, 0);
  list_->EnsureVisible(row, 0);
}
