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
    {10, PostHelloNotify, kStamp},
    {12, PostRoomObject<WM_ROOM_KEEPALIVE_RES>, kAnswer},
    {201, PostRoomObject<WM_ROOM_ENTER_RES>, kNone},
    {202, PostRoomObject<WM_ROOM_ENTER_NOTIFY>, kNone},
    {204, PostCommonErrorRes, kNone},
    {205, PostRoomObject<WM_ROOM_LEAVE_NOTIFY>, kNone},
    {207, PostCommonErrorRes, kNone},
    {208, PostRoomObject<WM_ROOM_INFO_NOTIFY>, kQuality},
    {210, PostCommonErrorRes, kNone},
    {211, PostRoomObject<WM_ROOM_USER_LIST_NOTIFY>, kNone},
    {213, PostCommonErrorRes, kNone},
    {214, PostRoomObject<WM_ROOM_KICK_USER_NOTIFY>, kNone},
    {216, PostCommonErrorRes, kNone},
    {217, PostRoomObject<WM_ROOM_CHAT_NOTIFY>, kNone},
    {219, PostCommonErrorRes, kNone},
    {220, PostRoomObject<WM_ROOM_MEDIA_NOTIFY>, kNone},
    {221, PostSubscribeMediaReq, kNone},
    {222, PostSubscribeMediaRes, kNone},
    {225, PostCommonErrorRes, kNone},
    {226, PostRoomObject<WM_ROOM_HANDUP_NOTIFY>, kNone},
    {228, PostCommonErrorRes, kNone},
    {229, PostRoomObject<WM_ROOM_CANCEL_HANDUP_NOTIFY>, kNone},
    {231, PostCommonErrorRes, kNone},
    {232, PostRoomObject<WM_ROOM_CLEAR_HANDUP_LIST_NOTIFY>, kNone},
    {234, PostCommonErrorRes, kNone},
    {235, PostRoomObject<WM_ROOM_GRANT_WHITEBOARD_NOTIFY>, kNone},
    {240, PostCommonErrorRes, kNone},
    {241, PostRoomObject<WM_ROOM_DOCUMENT_LIST_NOTIFY>, kNone},
    {243, PostCommonErrorRes, kNone},
    {244, PostRoomObject<WM_ROOM_ADD_DOCUMENT_NOTIFY>, kNone},
    {246, PostCommonErrorRes, kNone},
    {247, PostRoomObject<WM_ROOM_REMOVE_DOCUMENT_NOTIFY>, kNone},
    {249, PostCommonErrorRes, kNone},
    {250, PostRoomObject<WM_ROOM_DOCUMENT_PAGE_NOTIFY>, kNone},
    {252, PostCommonErrorRes, kNone},
    {253, PostRoomObject<WM_ROOM_CHANGE_PAGE_NOTIFY>, kNone},
    {255, PostCommonErrorRes, kNone},
    {256, PostRoomObject<WM_ROOM_CURSOR_POS_NOTIFY>, kNone},
    {258, PostCommonErrorRes, kNone},
    {259, PostRoomObject<WM_ROOM_SCROLL_POS_NOTIFY>, kNone},
    {261, PostCommonErrorRes, kNone},
    {262, PostRoomObject<WM_ROOM_PAGE_DRAW_LIST_NOTIFY>, kNone},
    {264, PostCommonErrorRes, kNone},
    {265, PostRoomObject<WM_ROOM_ADD_PAGE_DRAW_NOTIFY>, kNone},
    {267, PostCommonErrorRes, kNone},
    {268, PostRoomObject<WM_ROOM_CLEAR_PAGE_DRAW_NOTIFY>, kNone},
    {272, PostRoomObject<WM_ROOM_CHECK_PASSWORD_RES>, kNone},
    {274, PostRoomObject<WM_ROOM_START_CLASS_RES>, kNone},
    {275, PostRoomObject<WM_ROOM_START_CLASS_NOTIFY>, kNone},
    {277, PostRoomObject<WM_ROOM_END_CLASS_RES>, kNone},
    {278, PostRoomObject<WM_ROOM_END_CLASS_NOTIFY>, kNone},
    {280, PostCommonErrorRes, kNone},
    {281, PostRoomObject<WM_ROOM_SWITCH_VIEW_NOTIFY>, kNone},
    {283, PostCommonErrorRes, kNone},
    {284, PostRoomObject<WM_ROOM_SHARE_BROWSE_NOTIFY>, kNone},
    {286, PostCommonErrorRes, kNone},
    {287, PostRoomObject<WM_ROOM_CLASSROOM_SET_NOTIFY>, kNone},
    {289, PostCommonErrorRes, kNone},
    {290, PostRoomObject<WM_ROOM_MEDIA_DEVICE_SETTING_NOTIFY>, kNone},
    {292, PostCommonErrorRes, kNone},
    {293, PostRoomObject<WM_ROOM_PAGE_IMAGE_DOWNLOADED_NOTIFY>, kNone},
    {295, PostCommonErrorRes, kNone},
    {296, PostRoomObject<WM_ROOM_REALTIME_FEEDBACK_NOTIFY>, kNone},
    {298, PostCommonErrorRes, kNone},
    {299, PostRoomObject<WM_ROOM_ADD_BLACK_LIST_NOTIFY>, kNone},
    {301, PostCommonErrorRes, kNone},
    {302, PostRoomObject<WM_ROOM_REMOVE_BLACK_LIST_NOTIFY>, kNone},
    {304, PostCommonErrorRes, kNone},
    {305, PostRoomObject<WM_ROOM_ADD_FORBID_CHAT_NOTIFY>, kNone},
    {307, PostCommonErrorRes, kNone},
    {308, PostRoomObject<WM_ROOM_REMOVE_FORBID_CHAT_NOTIFY>, kNone},
    {310, PostCommonErrorRes, kNone},
    {311, PostRoomObject<WM_ROOM_SPECIAL_LIST_NOTIFY>, kNone},
    {313, PostRoomObject<WM_ROOM_ADD_FAVORITE_RES>, kNone},
    {321, PostCommonErrorRes, kNone},
    {322, PostRoomObject<WM_ROOM_COUNSELLING_NOTIFY>, kNone},
    {324, PostCommonErrorRes, kNone},
    {325, PostRoomObject<WM_ROOM_CANCEL_COUNSELLING_NOTIFY>, kNone},
    {327, PostCommonErrorRes, kNone},
    {328, PostRoomObject<WM_ROOM_COUNSELLING_START_NOTIFY>, kNone},
    {330, PostCommonErrorRes, kNone},
    {331, PostRoomObject<WM_ROOM_COUNSELLING_END_NOTIFY>, kNone},
    {333, PostCommonErrorRes, kNone},
    {334, PostRoomObject<WM_ROOM_COURSE_SCHEDULE_NOTIFY>, kNone},
    {335, PostRoomObject<WM_ROOM_BALANCE_CHANGE_NOTIFY>, kNone},
    {339, PostRoomObject<WM_ROOM_PROMPT_NOTIFY>, kNone},
    {340, PostRoomObject<WM_ROOM_USER_LESSON_INFO_NOTIFY>, kNone},
    {341, PostRoomObject<WM_ROOM_FORCE_MEDIA_REQ>, kNone},
    {343, PostRoomObject<WM_ROOM_FORCE_MEDIA_NOTIFY>, kNone},
    {346, PostRoomObject<WM_ROOM_LOCK_NOTIFY>, kNone},
    {349, PostRoomObject<WM_ROOM_UNLOCK_NOTIFY>, kNone},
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
  CNetworkManager::GetInstance()->SendManager().add_handler(this, this);
  return 0;
}

int CRoomHandler::on_message(const char* msg, int len) {
  SL_Rpc_MessageHead head;
  if (!SL_Rpc_MessageHead::from_frame(msg, len, &head)) return 0;
  const RoomRow* row = FindRow(head.msg_id);
  if (row == nullptr) {
    LOG4CPLUS_TRACE(NetLogger(), "receive unknow message id=" << head.msg_id);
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
    LOG4CPLUS_ERROR(NetLogger(), "pares message:" << name);
    if (!failure.over_memory_limit) return 0;
    // A server that sends such a frame is not one to keep listening to: the
    // connection ends as it does for a frame of an impossible length.
    LOG4CPLUS_ERROR(NetLogger(),
                    "closing the classroom connection: " << name << " " << failure.reason << " (" << len << " bytes)");
    return -1;
  }
  const RoomMessageEvent event(this, row->callback, object);
  if (manager->Stage().push_event(event.event(), -1) < 0) {
    LOG4CPLUS_ERROR(NetLogger(), "seda push_event:" << name);
    delete object;
  }
  LOG4CPLUS_TRACE(NetLogger(), "receive msg:" << name);
  return 0;
}

int CRoomHandler::on_close() {
  // A connection the client closed itself was dropped from its client before
  // the runner retired it: only a connection lost on the server's side, still
  // current, is reported.
  if (get_source() == nullptr || get_source()->get_current_handler() != this) return 0;
  const RoomMessageEvent event(this, PostRoomClosed, nullptr);
  if (CNetworkManager::GetInstance()->Stage().push_event(event.event(), -1) < 0) {
    LOG4CPLUS_ERROR(NetLogger(), "seda push_event:room handle close");
  }
  LOG4CPLUS_TRACE(NetLogger(), "room handle close");
  return 0;
}

}  // namespace SocketLayerNetWork
