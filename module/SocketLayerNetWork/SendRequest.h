#pragma once
// What the client sends to the login and the classroom server. Each request
// is encoded and queued at priority 2 on the current handler of its
// connection. It is logged as "Send " and the message's name just before it
// is queued, so the line comes before any line of the answer (the page turn
// and the drawings log otherwise). Without a connection nothing is queued,
// and nothing is logged as sent: a line says the request went nowhere (after
// the "Send " line only when the connection went in between). A request whose encoding exceeds
// CNetworkManager::kRequestLimit, or that cannot be encoded, is refused with a logged reason.
//
// The requests of a participant in a classroom go through IRoomRequests
// (RoomRequests.h), generated from the schema, each taking its record; the
// network's implementation of it lives here with the login's own requests.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/room_server_records.h"
#include "socketlayer/SL_ByteBuffer.h"

// Login connection.
void SendClientPasswordLoginReq(int64_t server_random, std::string logname, std::string password,
                                std::string client_version = std::string(), std::string client_mac = std::string());
void SendClientWebTicketLoginReq(int64_t server_random, int32_t user_id, std::string web_ticket,
                                 std::string client_version = std::string(), std::string client_mac = std::string());
void SendClientTempUserLoginReq(int64_t server_random, std::string client_version = std::string(),
                                std::string client_mac = std::string());

// The keep-alive of the classroom connection. The classroom id is accepted
// and not sent: the keep-alive has no such field.
void SendKeepAliveReq(int32_t classroom_id, int32_t req_id, int64_t current_time_req);

// The enter request with its check code, made of the sender, the session
// key, a client random drawn here and the low 32 bits of the room hello's
// random; the caller fills the rest.
lum::room_server::EnterClassroomReq EnterClassroomRecord(int32_t server_random, int32_t from_user_id,
                                                         const std::string& session_key);

// The first `bytes` bytes of a UTF-8 chat line or fewer, ending neither
// inside a character nor inside an emoticon's "&img=" tag. A chat line too
// long for one message goes out cut to fit.
std::string CutChatText(std::string text, size_t bytes);

// Queues an already encoded message (head and body) on the classroom
// connection: 0 queued or no connection, -1 refused.
int SendToRoomServer(SL_ByteBuffer& buffer);

// The counselling price of an end-of-class request from the amount per minute
// the teacher entered: ten-thousandths, rounded to the nearest (0.57 -> 5700).
int32_t CounsellingPriceUnits(double amount);

// One entry of the leave request from "document id:page id", each number read
// as atoi reads it; a text without a colon gives its value to both.
lum::room_server::PageImageDownload ParsePageImageDownload(const std::string& text);
