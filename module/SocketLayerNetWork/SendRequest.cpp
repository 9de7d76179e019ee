#include "module/SocketLayerNetWork/SendRequest.h"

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

// Queues an encoded request; false when it was refused before queueing.
bool QueueEncoded(Connection connection, SL_ByteBuffer& buffer, uint16_t id) {
  if (buffer.data_size() > CNetworkManager::kRequestLimit) {
    LOG4CPLUS_ERROR(NetLog(), "request of " << buffer.data_size() << " bytes is longer than the "
                                            << CNetworkManager::kRequestLimit << " a server accepts, not sent: " << id);
    return false;
  }
  CNetworkManager* manager = CNetworkManager::GetInstance();
  if (connection == Connection::kLogin) {
    manager->GetLoginClient()->send_data_buffer(buffer);
  } else {
    manager->GetRoomClient()->send_data_buffer(buffer);
  }
  return true;
}

// Encodes and queues one request; false when it was refused before queueing.
template <class M>
bool Queue(Connection connection, M& message, int capacity = kInitialCapacity) {
  SL_ByteBuffer buffer(capacity);
  return Encode(message, buffer) && QueueEncoded(connection, buffer, M::kMsgId);
}

// The common path: queue, then the log line under the catalogue's name.
template <class M>
void Send(Connection connection, M& message, int capacity = kInitialCapacity) {
  if (Queue(connection, message, capacity)) LOG4CPLUS_TRACE(NetLog(), "Send " << LogName<M>());
}

template <class M>
M RoomMessage(int32_t classroom_id, int32_t from_user_id) {
  M m;
  m.body.classroom_id = classroom_id;
  m.body.from_user_id = from_user_id;
  return m;
}

template <class M>
void SendCommon(int32_t classroom_id, int32_t from_user_id) {
  auto m = RoomMessage<M>(classroom_id, from_user_id);
  Send(Connection::kRoom, m);
}

template <class M>
void SendPage(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id) {
  auto m = RoomMessage<M>(classroom_id, from_user_id);
  m.body.document_id = document_id;
  m.body.page_id = page_id;
  Send(Connection::kRoom, m);
}

template <class M>
void SendToUser(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) {
  auto m = RoomMessage<M>(classroom_id, from_user_id);
  m.body.to_user_id = to_user_id;
  Send(Connection::kRoom, m);
}

MediaDeviceInfo DeviceInfo(int16_t video_size_type, int16_t video_frame_rate, int32_t audio_sample_rate) {
  MediaDeviceInfo info;
  info.video_size_type = video_size_type;
  info.video_frame_rate = video_frame_rate;
  info.audio_sample_rate = audio_sample_rate;
  info.video_height = 0;
  info.video_width = 0;
  return info;
}

std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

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

// --- entering and leaving ----------------------------------------------------

void SendEnterClassroomReq(int32_t classroom_id, int32_t server_random, int32_t from_user_id, std::string session_key,
                           int8_t media_state, std::string login_ticket, std::string password, int64_t money_balance,
                           int64_t score_balance, int16_t telecom_id) {
  const int64_t client_random = SocketLayerNetWork::DrawClientRandom();
  auto m = RoomMessage<lum::MsgEnterRoomReq>(classroom_id, from_user_id);
  m.body.check_code =
      SocketLayerNetWork::EnterClassroomCheckCode(from_user_id, session_key, client_random, server_random);
  m.body.client_random = client_random;
  m.body.media_state = media_state;
  m.body.login_ticket = std::move(login_ticket);
  m.body.password = std::move(password);
  m.body.money_balance = money_balance;
  m.body.score_balance = score_balance;
  m.body.telecom_id = telecom_id;
  Send(Connection::kRoom, m);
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

void SendLeaveClassroomReq(int32_t classroom_id, int32_t from_user_id, std::vector<std::string> pages) {
  auto m = RoomMessage<lum::MsgLeaveRoomReq>(classroom_id, from_user_id);
  for (const auto& text : pages) m.body.page_image_download_list.push_back(ParsePageImageDownload(text));
  const bool queued = Queue(Connection::kRoom, m);
  // Gives the send thread time to write the request before the caller closes
  // the connection (which itself also lets queued requests out first).
  const uint32_t pause = CNetworkManager::GetInstance()->LeavePauseMs();
  if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  if (queued) LOG4CPLUS_TRACE(NetLog(), "Send " << LogName<lum::MsgLeaveRoomReq>());
}

void SendCheckPasswordReq(int32_t classroom_id, int32_t from_user_id, std::string password) {
  auto m = RoomMessage<lum::MsgCheckPasswordReq>(classroom_id, from_user_id);
  m.body.password = std::move(password);
  Send(Connection::kRoom, m);
}

// --- the classroom and the sender only ----------------------------------------

void SendGetClassroomInfoReq(int32_t c, int32_t u) { SendCommon<lum::MsgGetRoomInfoReq>(c, u); }
void SendGetUserListReq(int32_t c, int32_t u) { SendCommon<lum::MsgGetUserListReq>(c, u); }
void SendGetDocumentListReq(int32_t c, int32_t u) { SendCommon<lum::MsgGetDocumentListReq>(c, u); }
void SendHandupReq(int32_t c, int32_t u) { SendCommon<lum::MsgHandupReq>(c, u); }
void SendCancelHandupReq(int32_t c, int32_t u) { SendCommon<lum::MsgCancelHandupReq>(c, u); }
void SendClearHandupListReq(int32_t c, int32_t u) { SendCommon<lum::MsgClearHandupListReq>(c, u); }
void SendStartClassReq(int32_t c, int32_t u) { SendCommon<lum::MsgStartClassReq>(c, u); }
void SendCounsellingReq(int32_t c, int32_t u) { SendCommon<lum::MsgCounsellingReq>(c, u); }
void SendCancelCounsellingReq(int32_t c, int32_t u) { SendCommon<lum::MsgCancelCounsellingReq>(c, u); }
void SendLockClassroomReq(int32_t c, int32_t u) { SendCommon<lum::MsgLockClassroomReq>(c, u); }
void SendUnlockClassroomReq(int32_t c, int32_t u) { SendCommon<lum::MsgUnlockClassroomReq>(c, u); }

// --- one page ---------------------------------------------------------------

void SendGetDocumentPageReq(int32_t c, int32_t u, int32_t d, int16_t p) {
  SendPage<lum::MsgGetDocumentPageReq>(c, u, d, p);
}
void SendGetPageDrawListReq(int32_t c, int32_t u, int32_t d, int16_t p) {
  SendPage<lum::MsgGetPageDrawListReq>(c, u, d, p);
}
void SendClearPageDrawReq(int32_t c, int32_t u, int32_t d, int16_t p) {
  SendPage<lum::MsgClearPageDrawReq>(c, u, d, p);
}
void SendDownloadPageImageReq(int32_t c, int32_t u, int32_t d, int16_t p) {
  SendPage<lum::MsgDownloadCompletePageImageReq>(c, u, d, p);
}

// --- one other participant ------------------------------------------------------

void SendRemoveBlackListReq(int32_t c, int32_t u, int32_t t) { SendToUser<lum::MsgRemoveBlackListReq>(c, u, t); }
void SendRemoveForbidChatListReq(int32_t c, int32_t u, int32_t t) {
  SendToUser<lum::MsgRemoveForbidChatListReq>(c, u, t);
}
void SendCounsellingStartReq(int32_t c, int32_t u, int32_t t) { SendToUser<lum::MsgCounsellingStartReq>(c, u, t); }
void SendCounsellingEndReq(int32_t c, int32_t u, int32_t t) { SendToUser<lum::MsgCounsellingEndReq>(c, u, t); }
void SendForceMediaReq(int32_t c, int32_t u, int32_t t) { SendToUser<lum::MsgForceMediaReq>(c, u, t); }

// --- the others -----------------------------------------------------------------

void SendKickUserReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t kick_type) {
  auto m = RoomMessage<lum::MsgKickUserReq>(classroom_id, from_user_id);
  m.body.to_user_id = to_user_id;
  m.body.kick_type = kick_type;
  Send(Connection::kRoom, m);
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

void SendChatReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, std::string chat_text,
                 const CHARFORMATW* format, int16_t chat_type) {
  auto m = RoomMessage<lum::MsgChatReq>(classroom_id, from_user_id);
  m.body.to_user_id = to_user_id;
  m.body.chat_type = chat_type;
  m.body.chat_text = std::move(chat_text);
  FontInfo font;
  int32_t color = 0;
  if (format != nullptr) FontInfoFromCharFormat(font, color, *format);
  m.body.font_info = font;
  m.body.color_value = color;
  SL_ByteBuffer buffer(kChatCapacity);
  if (!Encode(m, buffer)) return;
  // A line longer than the servers read is cut to what fits, as the
  // broadcast of it must fit every peer too; only such a line is encoded
  // again.
  if (buffer.data_size() > CNetworkManager::kRequestLimit) {
    const size_t over = static_cast<size_t>(buffer.data_size() - CNetworkManager::kRequestLimit);
    const size_t was = m.body.chat_text.size();
    m.body.chat_text = CutChatText(std::move(m.body.chat_text), was > over ? was - over : 0);
    LOG4CPLUS_WARN(NetLog(),
                   "chat line of " << was << " bytes cut to " << m.body.chat_text.size() << " to fit a message");
    if (!Encode(m, buffer)) return;
  }
  if (QueueEncoded(Connection::kRoom, buffer, lum::MsgChatReq::kMsgId))
    LOG4CPLUS_TRACE(NetLog(), "Send " << LogName<lum::MsgChatReq>());
}

void SendMediaReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t action,
                  int16_t video_size_type, int16_t video_frame_rate, int32_t audio_sample_rate) {
  auto m = RoomMessage<lum::MsgMediaReq>(classroom_id, from_user_id);
  m.body.to_user_id = to_user_id;
  m.body.action = action;
  m.body.media_device_info = DeviceInfo(video_size_type, video_frame_rate, audio_sample_rate);
  m.body.__isset.media_device_info = true;
  Send(Connection::kRoom, m);
}

void SendGrantWhiteboardReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t op_type) {
  auto m = RoomMessage<lum::MsgGrantWhiteboardReq>(classroom_id, from_user_id);
  m.body.to_user_id = to_user_id;
  m.body.op_type = op_type;
  Send(Connection::kRoom, m);
}

void SendAddDocumentReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t current_page_id,
                        int16_t page_count, const char* document_file_path, const char* current_page_image_file,
                        const char* next_page_image_file) {
  auto m = RoomMessage<lum::MsgAddDocumentReq>(classroom_id, from_user_id);
  m.body.document_id = document_id;
  m.body.current_page_id = current_page_id;
  m.body.page_count = page_count;
  m.body.document_file_path = Text(document_file_path);
  m.body.current_page_image_file = Text(current_page_image_file);
  m.body.next_page_image_file = Text(next_page_image_file);
  Send(Connection::kRoom, m);
}

void SendRemoveDocumentReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id) {
  auto m = RoomMessage<lum::MsgRemoveDocumentReq>(classroom_id, from_user_id);
  m.body.document_id = document_id;
  Send(Connection::kRoom, m);
}

void SendChangePage(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                    const char* page_image_file, const char* next_image_file) {
  auto m = RoomMessage<lum::MsgChangeDocumentPageReq>(classroom_id, from_user_id);
  m.body.document_id = document_id;
  m.body.page_id = page_id;
  m.body.page_image_file = Text(page_image_file);
  m.body.next_image_file = Text(next_image_file);
  if (Queue(Connection::kRoom, m))
    LOG4CPLUS_TRACE(NetLog(), "SendChangePage nDocID=" << document_id << "nPageID=" << page_id);
}

void SendChangePageCursorPosReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                                int16_t cursor_pos_x, int16_t cursor_pos_y) {
  auto m = RoomMessage<lum::MsgChangePageCursorPosReq>(classroom_id, from_user_id);
  m.body.document_id = document_id;
  m.body.page_id = page_id;
  m.body.cursor_pos_x = cursor_pos_x;
  m.body.cursor_pos_y = cursor_pos_y;
  Send(Connection::kRoom, m);
}

void SendChangePageScrollPosReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                                int16_t scroll_pos_x, int16_t scroll_pos_y) {
  auto m = RoomMessage<lum::MsgChangePageScrollPosReq>(classroom_id, from_user_id);
  m.body.document_id = document_id;
  m.body.page_id = page_id;
  m.body.scroll_pos_x = scroll_pos_x;
  m.body.scroll_pos_y = scroll_pos_y;
  Send(Connection::kRoom, m);
}

void SendAddPageDrawReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                        int32_t draw_type, int32_t color_value, int16_t start_pos_x, int16_t start_pos_y,
                        int16_t end_pos_x, int16_t end_pos_y, int16_t line_width, int8_t transparency,
                        std::string draw_text, std::string font_name, int16_t font_size) {
  auto m = RoomMessage<lum::MsgAddPageDrawReq>(classroom_id, from_user_id);
  m.body.document_id = document_id;
  m.body.page_id = page_id;
  PageDraw& draw = m.body.page_draw;
  draw.draw_type = static_cast<int16_t>(draw_type);
  draw.color_value = color_value;
  draw.start_pos_x = start_pos_x;
  draw.start_pos_y = start_pos_y;
  draw.end_pos_x = end_pos_x;
  draw.end_pos_y = end_pos_y;
  draw.line_width = line_width;
  draw.transparency = transparency;
  draw.draw_text = std::move(draw_text);
  draw.font_info.name = std::move(font_name);
  draw.font_info.size = font_size;
  // Only a text drawing carries its text and font.
  draw.__isset.draw_text = draw_type == 1;
  draw.__isset.font_info = draw_type == 1;
  Queue(Connection::kRoom, m);
}

void SendAddScreenShotReq(int32_t classroom_id, int32_t from_user_id, std::string from_user_name, std::string client_ip,
                          std::string client_mac, const std::string& file_name) {
  auto m = RoomMessage<lum::MsgAddScreenShotReq>(classroom_id, from_user_id);
  m.body.from_user_name = std::move(from_user_name);
  m.body.client_ip = std::move(client_ip);
  m.body.client_mac = std::move(client_mac);
  m.body.file_name = file_name;
  Send(Connection::kRoom, m);
}

void SendEndClassReq(int32_t classroom_id, int32_t from_user_id, bool is_counselling, int32_t counselling_price) {
  auto m = RoomMessage<lum::MsgEndClassReq>(classroom_id, from_user_id);
  m.body.is_counselling = is_counselling ? 1 : 0;
  m.body.counselling_price = counselling_price;
  Send(Connection::kRoom, m);
}

int32_t CounsellingPriceUnits(double amount) {
  const double units = std::round(amount * 10000.0);
  if (!(units >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (units > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(units);
}

void SendSwitchViewReq(int32_t classroom_id, int32_t from_user_id, int16_t view_type) {
  auto m = RoomMessage<lum::MsgSwitchViewReq>(classroom_id, from_user_id);
  m.body.view_type = view_type;
  m.body.view_control_type = 0;
  Send(Connection::kRoom, m);
}

void SendShareBrowseReq(int32_t classroom_id, int32_t from_user_id, std::string url) {
  auto m = RoomMessage<lum::MsgShareBrowseReq>(classroom_id, from_user_id);
  m.body.view_control_type = 0;
  m.body.url = std::move(url);
  Send(Connection::kRoom, m);
}

void SendClassRoomSettingReq(int32_t classroom_id, int32_t from_user_id, bool is_public_text, std::string password) {
  auto m = RoomMessage<lum::MsgClassRoomSetReq>(classroom_id, from_user_id);
  m.body.is_public_text = is_public_text ? 1 : 0;
  m.body.password = std::move(password);
  Send(Connection::kRoom, m);
}

void SendMediaDeviceSettingReq(int32_t classroom_id, int32_t from_user_id, int16_t video_size_type,
                               int16_t video_frame_rate, int32_t audio_sample_rate) {
  auto m = RoomMessage<lum::MsgMediaDeviceSettingReq>(classroom_id, from_user_id);
  m.body.media_device_info = DeviceInfo(video_size_type, video_frame_rate, audio_sample_rate);
  Send(Connection::kRoom, m);
}

void SendRealtimeFeedbackReq(int32_t classroom_id, int32_t from_user_id, int16_t feedback_result) {
  auto m = RoomMessage<lum::MsgRealtimeFeedbackReq>(classroom_id, from_user_id);
  m.body.feedback_result = feedback_result;
  Send(Connection::kRoom, m);
}

void SendAddBlackListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, std::string to_user_name) {
  auto m = RoomMessage<lum::MsgAddBlackListReq>(classroom_id, from_user_id);
  m.body.to_user_id = to_user_id;
  m.body.to_user_name = std::move(to_user_name);
  Send(Connection::kRoom, m);
}

void SendAddForbidChatListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id,
                              std::string to_user_name) {
  auto m = RoomMessage<lum::MsgAddForbidChatListReq>(classroom_id, from_user_id);
  m.body.to_user_id = to_user_id;
  m.body.to_user_name = std::move(to_user_name);
  Send(Connection::kRoom, m);
}

void SendGetSpecialListReq(int32_t classroom_id, int32_t from_user_id, int16_t list_type) {
  auto m = RoomMessage<lum::MsgGetSpecialListReq>(classroom_id, from_user_id);
  m.body.list_type = list_type;
  Send(Connection::kRoom, m);
}

void SendAddFavoriteReq(int32_t classroom_id, int32_t from_user_id, int32_t course_id, int32_t period_id) {
  auto m = RoomMessage<lum::MsgAddFavoriteReq>(classroom_id, from_user_id);
  m.body.course_id = course_id;
  m.body.period_id = period_id;
  Send(Connection::kRoom, m);
}

void SendRemoveFavoriteReq(int32_t classroom_id, int32_t from_user_id, int32_t course_id, int32_t period_id) {
  auto m = RoomMessage<lum::MsgRemoveFavoriteReq>(classroom_id, from_user_id);
  m.body.course_id = course_id;
  m.body.period_id = period_id;
  Send(Connection::kRoom, m);
}

void SendEvaluateReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t evaluate_value,
                     int16_t evaluate_item1, int16_t evaluate_item2, int16_t evaluate_item3,
                     std::string evaluate_content) {
  auto m = RoomMessage<lum::MsgEvaluateReq>(classroom_id, from_user_id);
  m.body.to_user_id = to_user_id;
  m.body.evaluate_value = evaluate_value;
  m.body.evaluate_item1 = evaluate_item1;
  m.body.evaluate_item2 = evaluate_item2;
  m.body.evaluate_item3 = evaluate_item3;
  m.body.evaluate_item4 = 0;
  m.body.evaluate_item5 = 0;
  m.body.evaluate_content = std::move(evaluate_content);
  Send(Connection::kRoom, m);
}

void SendInputPayPasswordReq(int32_t classroom_id, int32_t from_user_id, std::string pay_password) {
  auto m = RoomMessage<lum::MsgInputPayPasswordReq>(classroom_id, from_user_id);
  m.body.pay_password = std::move(pay_password);
  Send(Connection::kRoom, m);
}

void SendForceMediaRes(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t video_size_type,
                       int16_t video_frame_rate, int32_t audio_sample_rate, int16_t result) {
  auto m = RoomMessage<lum::MsgForceMediaRes>(classroom_id, from_user_id);
  m.body.to_user_id = to_user_id;
  m.body.result = result;
  m.body.media_device_info = DeviceInfo(video_size_type, video_frame_rate, audio_sample_rate);
  m.body.__isset.media_device_info = true;
  Send(Connection::kRoom, m);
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
