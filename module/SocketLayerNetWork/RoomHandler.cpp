#include "module/SocketLayerNetWork/RoomHandler.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "module/SocketLayerNetWork/NetLog.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "module/SocketLayerNetWork/SocketlayerClientSedaStageHandler.h"
#include "protocol/message_catalogue.h"

namespace SocketLayerNetWork {

namespace {

// kAnswer: the keep-alive's answer, which also tells that the connection lives.
enum FirstStep { kNone, kStamp, kQuality, kAnswer };

struct RoomRow {
  uint16_t id;
  RoomMessageCallback callback;
  FirstStep first;
};

// Every id the classroom connection accepts, in ascending order; the log name
// of each is the catalogue's.
constexpr RoomRow kRows[] = {
    {lum::MsgHelloNotify::kMsgId, PostHelloNotify, kStamp},
    {lum::MsgKeepAliveRes::kMsgId, PostRoomObject<WM_ROOM_KEEPALIVE_RES>, kAnswer},
    {lum::MsgEnterRoomRes::kMsgId, PostRoomObject<WM_ROOM_ENTER_RES>, kNone},
    {lum::MsgEnterRoomNotify::kMsgId, PostRoomObject<WM_ROOM_ENTER_NOTIFY>, kNone},
    {lum::MsgLeaveRoomRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgLeaveRoomNotify::kMsgId, PostRoomObject<WM_ROOM_LEAVE_NOTIFY>, kNone},
    {lum::MsgGetRoomInfoRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgGetRoomInfoNotify::kMsgId, PostRoomObject<WM_ROOM_INFO_NOTIFY>, kQuality},
    {lum::MsgGetUserListRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgGetUserListNotify::kMsgId, PostRoomObject<WM_ROOM_USER_LIST_NOTIFY>, kNone},
    {lum::MsgKickUserRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgKickUserNotify::kMsgId, PostRoomObject<WM_ROOM_KICK_USER_NOTIFY>, kNone},
    {lum::MsgChatRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgChatNotify::kMsgId, PostRoomObject<WM_ROOM_CHAT_NOTIFY>, kNone},
    {lum::MsgMediaRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgMediaNotify::kMsgId, PostRoomObject<WM_ROOM_MEDIA_NOTIFY>, kNone},
    {lum::MsgSubscribeMediaReq::kMsgId, PostSubscribeMediaReq, kNone},
    {lum::MsgSubscribeMediaRes::kMsgId, PostSubscribeMediaRes, kNone},
    {lum::MsgHandupRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgHandupNotify::kMsgId, PostRoomObject<WM_ROOM_HANDUP_NOTIFY>, kNone},
    {lum::MsgCancelHandupRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgCancelHandupNotify::kMsgId, PostRoomObject<WM_ROOM_CANCEL_HANDUP_NOTIFY>, kNone},
    {lum::MsgClearHandupListRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgClearHandupListNotify::kMsgId, PostRoomObject<WM_ROOM_CLEAR_HANDUP_LIST_NOTIFY>, kNone},
    {lum::MsgGrantWhitebooardRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgGrantWhiteboardNotify::kMsgId, PostRoomObject<WM_ROOM_GRANT_WHITEBOARD_NOTIFY>, kNone},
    {lum::MsgGetDocumentListRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgGetDocumentListNotify::kMsgId, PostRoomObject<WM_ROOM_DOCUMENT_LIST_NOTIFY>, kNone},
    {lum::MsgAddDocumentRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgAddDocumentNotify::kMsgId, PostRoomObject<WM_ROOM_ADD_DOCUMENT_NOTIFY>, kNone},
    {lum::MsgRemoveDocumentRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgRemoveDocumentNotify::kMsgId, PostRoomObject<WM_ROOM_REMOVE_DOCUMENT_NOTIFY>, kNone},
    {lum::MsgGetDocumentPageRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgGetDocumentPageNotify::kMsgId, PostRoomObject<WM_ROOM_DOCUMENT_PAGE_NOTIFY>, kNone},
    {lum::MsgChangeDocumentPageRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgChangeDocumentPageNotify::kMsgId, PostRoomObject<WM_ROOM_CHANGE_PAGE_NOTIFY>, kNone},
    {lum::MsgChangePageCursorPosRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgChangePageCursorPosNotify::kMsgId, PostRoomObject<WM_ROOM_CURSOR_POS_NOTIFY>, kNone},
    {lum::MsgChangePageScrollPosRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgChangePageScrollPosNotify::kMsgId, PostRoomObject<WM_ROOM_SCROLL_POS_NOTIFY>, kNone},
    {lum::MsgGetPageDrawListRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgGetPageDrawListNotify::kMsgId, PostRoomObject<WM_ROOM_PAGE_DRAW_LIST_NOTIFY>, kNone},
    {lum::MsgAddPageDrawRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgAddPageDrawNotify::kMsgId, PostRoomObject<WM_ROOM_ADD_PAGE_DRAW_NOTIFY>, kNone},
    {lum::MsgClearPageDrawRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgClearPageDrawNotify::kMsgId, PostRoomObject<WM_ROOM_CLEAR_PAGE_DRAW_NOTIFY>, kNone},
    {lum::MsgCheckRoomPasswordRes::kMsgId, PostRoomObject<WM_ROOM_CHECK_PASSWORD_RES>, kNone},
    {lum::MsgStartClassRes::kMsgId, PostRoomObject<WM_ROOM_START_CLASS_RES>, kNone},
    {lum::MsgStartClassNotify::kMsgId, PostRoomObject<WM_ROOM_START_CLASS_NOTIFY>, kNone},
    {lum::MsgEndClassRes::kMsgId, PostRoomObject<WM_ROOM_END_CLASS_RES>, kNone},
    {lum::MsgEndClassNotify::kMsgId, PostRoomObject<WM_ROOM_END_CLASS_NOTIFY>, kNone},
    {lum::MsgSwitchViewRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgSwitchViewNotify::kMsgId, PostRoomObject<WM_ROOM_SWITCH_VIEW_NOTIFY>, kNone},
    {lum::MsgShareBrowseRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgShareBrowseNotify::kMsgId, PostRoomObject<WM_ROOM_SHARE_BROWSE_NOTIFY>, kNone},
    {lum::MsgClassRoomSetRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgClassRoomSetNotify::kMsgId, PostRoomObject<WM_ROOM_CLASSROOM_SET_NOTIFY>, kNone},
    {lum::MsgMediaDeviceSettingRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgMediaDeviceSettingNotify::kMsgId, PostRoomObject<WM_ROOM_MEDIA_DEVICE_SETTING_NOTIFY>, kNone},
    {lum::MsgDownloadCompletePageImageRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgDownloadCompletePageImageNotify::kMsgId, PostRoomObject<WM_ROOM_PAGE_IMAGE_DOWNLOADED_NOTIFY>, kNone},
    {lum::MsgRealtimeFeedbackRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgRealtimeFeedbackNotify::kMsgId, PostRoomObject<WM_ROOM_REALTIME_FEEDBACK_NOTIFY>, kNone},
    {lum::MsgAddBlackListRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgAddBlackListNotify::kMsgId, PostRoomObject<WM_ROOM_ADD_BLACK_LIST_NOTIFY>, kNone},
    {lum::MsgRemoveBlackListRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgRemoveBlackListNotify::kMsgId, PostRoomObject<WM_ROOM_REMOVE_BLACK_LIST_NOTIFY>, kNone},
    {lum::MsgAddForbidChatListRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgAddForbidChatListNotify::kMsgId, PostRoomObject<WM_ROOM_ADD_FORBID_CHAT_NOTIFY>, kNone},
    {lum::MsgRemoveForbidChatListRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgRemoveForbidChatListNotify::kMsgId, PostRoomObject<WM_ROOM_REMOVE_FORBID_CHAT_NOTIFY>, kNone},
    {lum::MsgGetSpecialListRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgGetSpecialListNotify::kMsgId, PostRoomObject<WM_ROOM_SPECIAL_LIST_NOTIFY>, kNone},
    {lum::MsgAddFavoriteRes::kMsgId, PostRoomObject<WM_ROOM_ADD_FAVORITE_RES>, kNone},
    {lum::MsgCounsellingRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgCounsellingNotify::kMsgId, PostRoomObject<WM_ROOM_COUNSELLING_NOTIFY>, kNone},
    {lum::MsgCancelCounsellingRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgCancelCounsellingNotify::kMsgId, PostRoomObject<WM_ROOM_CANCEL_COUNSELLING_NOTIFY>, kNone},
    {lum::MsgCounsellingStartRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgCounsellingStartNotify::kMsgId, PostRoomObject<WM_ROOM_COUNSELLING_START_NOTIFY>, kNone},
    {lum::MsgCounsellingEndRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgCounsellingEndNotify::kMsgId, PostRoomObject<WM_ROOM_COUNSELLING_END_NOTIFY>, kNone},
    {lum::MsgCourseScheduleRes::kMsgId, PostCommonErrorRes, kNone},
    {lum::MsgCourseScheduleNotify::kMsgId, PostRoomObject<WM_ROOM_COURSE_SCHEDULE_NOTIFY>, kNone},
    {lum::MsgBalanceChangeNotify::kMsgId, PostRoomObject<WM_ROOM_BALANCE_CHANGE_NOTIFY>, kNone},
    {lum::MsgPromptNotify::kMsgId, PostRoomObject<WM_ROOM_PROMPT_NOTIFY>, kNone},
    {lum::MsgUserLessonInfoNotify::kMsgId, PostRoomObject<WM_ROOM_USER_LESSON_INFO_NOTIFY>, kNone},
    {lum::MsgForceMediaReq::kMsgId, PostRoomObject<WM_ROOM_FORCE_MEDIA_REQ>, kNone},
    {lum::MsgForceMediaNotify::kMsgId, PostRoomObject<WM_ROOM_FORCE_MEDIA_NOTIFY>, kNone},
    {lum::MsgLockClassroomNotify::kMsgId, PostRoomObject<WM_ROOM_LOCK_NOTIFY>, kNone},
    {lum::MsgUnlockClassroomNotify::kMsgId, PostRoomObject<WM_ROOM_UNLOCK_NOTIFY>, kNone},
};

const RoomRow* FindRow(uint16_t id) {
  const RoomRow* end = std::end(kRows);
  const RoomRow* it =
      std::lower_bound(std::begin(kRows), end, id, [](const RoomRow& r, uint16_t v) { return r.id < v; });
  return it != end && it->id == id ? it : nullptr;
}

// The message object of `id`, decoded from the whole frame; null when it
// does not decode, with the reason in `failure`.
SL_Rpc_MessageBase* Decode(const SL_Rpc_MessageHead& head, const char* msg, int len, SL_Rpc_DecodeFailure* failure) {
  SL_Rpc_MessageBase* object = nullptr;
  lum::visit_message_class(head.msg_id, [&](auto type) {
    auto message = std::make_unique<typename decltype(type)::type>();
    if (!message->parse(msg, len, false, failure)) return;
    message->head = head;
    object = message.release();
  });
  return object;
}

}  // namespace

int CRoomHandler::on_open() {
  clear_send_queues();
  set_write_through(true);  // every request goes at priority 2
  CNetworkManager::GetInstance()->SendManager().add_handler(this, this);
  return 0;
}

int CRoomHandler::on_message(const char* msg, int len) {
  SL_Rpc_MessageHead head;
  if (!SL_Rpc_MessageHead::from_frame(msg, len, &head)) return 0;
  const RoomRow* row = FindRow(head.msg_id);
  if (row == nullptr) {
    LOG4CPLUS_TRACE(NetLog(), "receive unknow message id=" << head.msg_id);
    return 0;
  }
  CNetworkManager* manager = CNetworkManager::GetInstance();
  if (row->first == kStamp) manager->StampKeepAliveTime();
  if (row->first == kQuality || row->first == kAnswer) manager->UpdateNetworkQuality();
  if (row->first == kAnswer) manager->KeepAliveAnswered();
  const char* name = lum::find_message(head.msg_id)->name;

  SL_Rpc_DecodeFailure failure;
  SL_Rpc_MessageBase* object = Decode(head, msg, len, &failure);
  if (object == nullptr) {
    LOG4CPLUS_ERROR(NetLog(), "pares message:" << name);
    if (!failure.over_memory_limit) return 0;
    // A server that sends such a frame is not one to keep listening to: the
    // connection ends as it does for a frame of an impossible length.
    LOG4CPLUS_ERROR(NetLog(),
                    "closing the classroom connection: " << name << " " << failure.reason << " (" << len << " bytes)");
    return -1;
  }
  const RoomMessageEvent event(this, row->callback, object);
  if (manager->Stage().push_event(event.event(), -1) < 0) {
    LOG4CPLUS_ERROR(NetLog(), "seda push_event:" << name);
    delete object;
  }
  LOG4CPLUS_TRACE(NetLog(), "receive msg:" << name);
  return 0;
}

int CRoomHandler::on_close() {
  CNetworkManager::GetInstance()->NoteRoomClosed();
  // A connection the client closed itself was dropped from its client before
  // the runner retired it: only a connection lost on the server's side, still
  // current, is reported.
  if (get_source() == nullptr || get_source()->get_current_handler() != this) return 0;
  const RoomMessageEvent event(this, PostRoomClosed, nullptr);
  if (CNetworkManager::GetInstance()->Stage().push_event(event.event(), -1) < 0) {
    LOG4CPLUS_ERROR(NetLog(), "seda push_event:room handle close");
  }
  LOG4CPLUS_TRACE(NetLog(), "room handle close");
  return 0;
}

}  // namespace SocketLayerNetWork
