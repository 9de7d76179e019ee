#include "module/SocketLayerNetWork/SendRequest.h"

#include "module/SocketLayerNetWork/RoomRequests.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#include "module/SocketLayerNetWork/ChatFont.h"
#include "module/SocketLayerNetWork/CheckCode.h"
#include "module/SocketLayerNetWork/NetLog.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "protocol/message_catalogue.h"

using namespace lum::room_server;

namespace {

enum class Connection { kLogin, kRoom };

constexpr int kInitialCapacity = 1024;
constexpr int kChatCapacity = 4096;

template <class M>
const char* LogName() {
  const lum::MessageInfo* info = lum::find_message(M::kMsgId);
  return info != nullptr ? info->name : "";
}

// Encodes a request into `buffer`, emptied first; false, with the reason
// logged, when it cannot be encoded.
template <class M>
bool Encode(M& message, SL_ByteBuffer& buffer) {
  buffer.reset();
  if (message.serialize(buffer)) return true;
  LOG4CPLUS_ERROR(NetLog(), "request not encoded, not sent: " << M::kMsgId);
  return false;
}

// Queues an encoded request; false when it was refused or there was no
// connection to queue it on, each said in the log. `said`, when not empty,
// is logged before the request is queued: the send thread may write it and
// the server's answer be read and logged before the queueing call returns.
bool QueueEncoded(Connection connection, SL_ByteBuffer& buffer, uint16_t id, const std::string& said) {
  if (buffer.data_size() > CNetworkManager::kRequestLimit) {
    LOG4CPLUS_ERROR(NetLog(), "request of " << buffer.data_size() << " bytes is longer than the "
                                            << CNetworkManager::kRequestLimit << " a server accepts, not sent: " << id);
    return false;
  }
  CNetworkManager* manager = CNetworkManager::GetInstance();
  const bool login = connection == Connection::kLogin;
  if (!said.empty() &&
      (login ? manager->GetLoginClient()->has_connection() : manager->GetRoomClient()->has_connection()))
    LOG4CPLUS_TRACE(NetLog(), said);
  const int queued =
      login ? manager->GetLoginClient()->send_data_buffer(buffer) : manager->GetRoomClient()->send_data_buffer(buffer);
  if (queued < 0) {
    LOG4CPLUS_TRACE(NetLog(), "not sent, no connection: " << id);
    return false;
  }
  return true;
}

// Encodes and queues one request, `said` logged first (see QueueEncoded);
// false when it was refused before queueing.
template <class M>
bool Queue(Connection connection, M& message, const std::string& said, int capacity = kInitialCapacity) {
  SL_ByteBuffer buffer(capacity);
  return Encode(message, buffer) && QueueEncoded(connection, buffer, M::kMsgId, said);
}

template <class M>
std::string SendLine() {
  return std::string("Send ") + LogName<M>();
}

// The common path: the log line under the catalogue's name, then the queue;
// whether it was queued.
template <class M>
bool Send(Connection connection, M& message, int capacity = kInitialCapacity) {
  return Queue(connection, message, SendLine<M>(), capacity);
}

}  // namespace

// --- login -----------------------------------------------------------------

void SendClientPasswordLoginReq(int64_t server_random, std::string logname, std::string password,
                                std::string client_version, std::string client_mac) {
  const int64_t client_random = SocketLayerNetWork::DrawClientRandom();
  lum::MsgClientLoginReq m;
  m.body.check_code = SocketLayerNetWork::PasswordLoginCheckCode(logname, password, client_random, server_random);
  m.body.client_random = client_random;
  m.body.logname = std::move(logname);
  m.body.logname_type = 2;
  m.body.client_version = std::move(client_version);
  m.body.client_mac = std::move(client_mac);
  Send(Connection::kLogin, m);
}

void SendClientWebTicketLoginReq(int64_t server_random, int32_t user_id, std::string web_ticket,
                                 std::string client_version, std::string client_mac) {
  const int64_t client_random = SocketLayerNetWork::DrawClientRandom();
  lum::MsgWebticketLoginReq m;
  m.body.check_code = SocketLayerNetWork::WebTicketLoginCheckCode(user_id, web_ticket, client_random, server_random);
  m.body.client_random = client_random;
  m.body.user_id = user_id;
  m.body.web_ticket = std::move(web_ticket);
  m.body.client_version = std::move(client_version);
  m.body.client_mac = std::move(client_mac);
  Send(Connection::kLogin, m);
}

void SendClientTempUserLoginReq(int64_t /*server_random*/, std::string client_version, std::string client_mac) {
  const int64_t client_random = SocketLayerNetWork::DrawClientRandom();
  lum::MsgClientTempUserLoginReq m;
  m.body.check_code = SocketLayerNetWork::TempUserLoginCheckCode(client_random);
  m.body.client_random = client_random;
  m.body.client_version = std::move(client_version);
  m.body.client_mac = std::move(client_mac);
  Send(Connection::kLogin, m);
}

// --- the classroom ------------------------------------------------------------

lum::room_server::EnterClassroomReq EnterClassroomRecord(int32_t server_random, int32_t from_user_id,
                                                         const std::string& session_key) {
  EnterClassroomReq record;
  record.client_random = SocketLayerNetWork::DrawClientRandom();
  record.from_user_id = from_user_id;
  record.check_code =
      SocketLayerNetWork::EnterClassroomCheckCode(from_user_id, session_key, record.client_random, server_random);
  return record;
}

PageImageDownload ParsePageImageDownload(const std::string& text) {
  PageImageDownload entry;
  const size_t colon = text.find(':');
  const std::string document = colon == std::string::npos ? text : text.substr(0, colon);
  const std::string page = colon == std::string::npos ? text : text.substr(colon + 1);
  entry.documnet_id = std::atoi(document.c_str());
  entry.page_id = static_cast<int16_t>(std::atoi(page.c_str()));
  return entry;
}

std::string CutChatText(std::string text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  // never inside a character's UTF-8 sequence
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // nor inside an emoticon's tag ("&img=N,N&"), which would show as text
  const size_t tag = text.rfind("&img=", end == 0 ? 0 : end - 1);
  if (tag != std::string::npos && tag < end) {
    const size_t close = text.find('&', tag + 1);
    if (close == std::string::npos || close >= end) end = tag;
  }
  text.resize(end);
  return text;
}

int32_t CounsellingPriceUnits(double amount) {
  const double units = std::round(amount * 10000.0);
  if (!(units >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (units > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(units);
}

namespace {

// What a request's record leaves to the wire: the presence of its optional
// fields.
template <class M>
void Prepare(M&) {}
void Prepare(lum::MsgMediaReq& m) { m.body.__isset.media_device_info = true; }
void Prepare(lum::MsgForceMediaRes& m) { m.body.__isset.media_device_info = true; }
// Only a text drawing carries its text and font.
void Prepare(lum::MsgAddPageDrawReq& m) {
  PageDraw& draw = m.body.page_draw;
  draw.__isset.draw_text = draw.draw_type == 1;
  draw.__isset.font_info = draw.draw_type == 1;
}

// One request of a participant, as the network sends it; whether it was
// queued.
template <class M>
bool SendRoom(const typename M::body_type& body) {
  M m;
  m.body = body;
  Prepare(m);
  return Send(Connection::kRoom, m);
}

// A line longer than the servers read is cut to what fits, as the
// broadcast of it must fit every peer too; only such a line is encoded
// again.
template <>
bool SendRoom<lum::MsgChatReq>(const ChatReq& body) {
  lum::MsgChatReq m;
  m.body = body;
  SL_ByteBuffer buffer(kChatCapacity);
  if (!Encode(m, buffer)) return false;
  if (buffer.data_size() > CNetworkManager::kRequestLimit) {
    const size_t over = static_cast<size_t>(buffer.data_size() - CNetworkManager::kRequestLimit);
    const size_t was = m.body.chat_text.size();
    m.body.chat_text = CutChatText(std::move(m.body.chat_text), was > over ? was - over : 0);
    LOG4CPLUS_WARN(NetLog(),
                   "chat line of " << was << " bytes cut to " << m.body.chat_text.size() << " to fit a message");
    if (!Encode(m, buffer)) return false;
  }
  return QueueEncoded(Connection::kRoom, buffer, lum::MsgChatReq::kMsgId, SendLine<lum::MsgChatReq>());
}

// Gives the send thread time to write the request before the caller closes
// the connection (which itself also lets queued requests out first).
template <>
bool SendRoom<lum::MsgLeaveRoomReq>(const LeaveClassroomReq& body) {
  lum::MsgLeaveRoomReq m;
  m.body = body;
  const bool queued = Queue(Connection::kRoom, m, SendLine<lum::MsgLeaveRoomReq>());
  const uint32_t pause = CNetworkManager::GetInstance()->LeavePauseMs();
  if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  return queued;
}

template <>
bool SendRoom<lum::MsgChangeDocumentPageReq>(const ChangeDocumentPageReq& body) {
  lum::MsgChangeDocumentPageReq m;
  m.body = body;
  return Queue(Connection::kRoom, m,
               "SendChangePage nDocID=" + std::to_string(body.document_id) + "nPageID=" + std::to_string(body.page_id));
}

// A stroke is a burst of them: none is logged.
template <>
bool SendRoom<lum::MsgAddPageDrawReq>(const AddPageDrawReq& body) {
  lum::MsgAddPageDrawReq m;
  m.body = body;
  Prepare(m);
  return Queue(Connection::kRoom, m, {});
}

class CNetworkRoomRequests final : public RoomRequestsBy<CNetworkRoomRequests> {
 public:
  template <class M>
  bool Send(const typename M::body_type& body) {
    return SendRoom<M>(body);
  }
};

}  // namespace

IRoomRequests& NetworkRoomRequests() {
  static CNetworkRoomRequests requests;
  return requests;
}

void SendKeepAliveReq(int32_t /*classroom_id*/, int32_t req_id, int64_t current_time_req) {
  lum::MsgKeepAliveReq m;
  m.body.req_id = req_id;
  m.body.current_time_req = current_time_req;
  m.body.current_time_res = 0;
  Send(Connection::kRoom, m);
}

int SendToRoomServer(SL_ByteBuffer& buffer) {
  auto* client = CNetworkManager::GetInstance()->GetRoomClient();
  if (client->get_current_handler() == nullptr) return 0;
  return client->send_data_buffer(buffer);
}
