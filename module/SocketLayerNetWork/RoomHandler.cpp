#include "module/SocketLayerNetWork/RoomHandler.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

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

// Every id the classroom connection accepts, in ascending order, with what
// is done with it: the rows come from each room message's row in
// protocol/schema/messages.thrift. The log name of each is the catalogue's.
constexpr RoomRow kRows[] = {
#include "module/SocketLayerNetWork/RoomWireRows.inc"
};
// FindRow searches it.
static_assert(std::adjacent_find(std::begin(kRows), std::end(kRows),
                                 [](const RoomRow& a, const RoomRow& b) { return a.id >= b.id; }) == std::end(kRows));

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

// 1, 10, 100...: the counts at which a repeated failure is logged again.
bool IsTenfold(uint64_t n) {
  uint64_t power = 1;
  while (power < n) power *= 10;
  return power == n;
}

}  // namespace

int CRoomHandler::on_open() {
  undecoded_.clear();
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
    const uint64_t n = ++undecoded_[head.msg_id];
    if (failure.over_memory_limit) {
      LOG4CPLUS_ERROR(NetLog(), "pares message:" << name);
    } else {
      // The first in the service's own words; then one line at each
      // tenfold count, in ours.
      if (n == 1)
        LOG4CPLUS_ERROR(NetLog(), "pares message:" << name << ": " << failure.reason << " (" << len << " bytes)");
      else if (IsTenfold(n))
        LOG4CPLUS_ERROR(NetLog(), "another " << name << " could not be decoded: " << failure.reason << " (" << len
                                             << " bytes; " << n << " of this kind so far)");
      return 0;
    }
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

void CRoomHandler::handle_bad_length(int length) {
  LOG4CPLUS_ERROR(NetLog(),
                  "closing the classroom connection: the server sent what is not a message of this "
                  "service (a length of "
                      << length << " bytes)");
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
