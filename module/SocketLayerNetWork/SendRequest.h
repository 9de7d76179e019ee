#pragma once
// One function per request to the login or the classroom server. Each builds
// the message, encodes it and queues it at priority 2 on the current handler
// of its connection, then logs "Send " and the message's name. Without a
// connection nothing is queued and nothing is reported. Room senders take the
// classroom id and the own user id first; text arguments are UTF-8.
//
// A request whose encoding exceeds CNetworkManager::kRequestLimit, or that
// cannot be encoded, is refused with a logged reason and nothing is queued.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/CharFormat.h"
#include "protocol/room_server_records.h"
#include "socketlayer/SL_ByteBuffer.h"

// Login connection.
void SendClientPasswordLoginReq(int64_t server_random, std::string logname, std::string password,
                                std::string client_version = std::string(), std::string client_mac = std::string());
void SendClientWebTicketLoginReq(int64_t server_random, int32_t user_id, std::string web_ticket,
                                 std::string client_version = std::string(), std::string client_mac = std::string());
void SendClientTempUserLoginReq(int64_t server_random, std::string client_version = std::string(),
                                std::string client_mac = std::string());

// Entering and leaving. `server_random` is the low 32 bits of the room hello's.
void SendEnterClassroomReq(int32_t classroom_id, int32_t server_random, int32_t from_user_id, std::string session_key,
                           int8_t media_state, std::string login_ticket, std::string password, int64_t money_balance,
                           int64_t score_balance, int16_t telecom_id);
// Each text is "document id:page id"; pauses (CNetworkManager::LeavePauseMs)
// after queueing.
void SendLeaveClassroomReq(int32_t classroom_id, int32_t from_user_id, std::vector<std::string> pages);
void SendCheckPasswordReq(int32_t classroom_id, int32_t from_user_id, std::string password);

// The classroom and the sender only.
void SendGetClassroomInfoReq(int32_t classroom_id, int32_t from_user_id);
void SendGetUserListReq(int32_t classroom_id, int32_t from_user_id);
void SendGetDocumentListReq(int32_t classroom_id, int32_t from_user_id);
void SendHandupReq(int32_t classroom_id, int32_t from_user_id);
void SendCancelHandupReq(int32_t classroom_id, int32_t from_user_id);
void SendClearHandupListReq(int32_t classroom_id, int32_t from_user_id);
void SendStartClassReq(int32_t classroom_id, int32_t from_user_id);
void SendCounsellingReq(int32_t classroom_id, int32_t from_user_id);
void SendCancelCounsellingReq(int32_t classroom_id, int32_t from_user_id);
void SendLockClassroomReq(int32_t classroom_id, int32_t from_user_id);
void SendUnlockClassroomReq(int32_t classroom_id, int32_t from_user_id);

// One page.
void SendGetDocumentPageReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id);
void SendGetPageDrawListReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id);
void SendClearPageDrawReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id);
void SendDownloadPageImageReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id);

// One other participant.
void SendRemoveBlackListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id);
void SendRemoveForbidChatListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id);
void SendCounsellingStartReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id);
void SendCounsellingEndReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id);
void SendForceMediaReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id);

void SendKickUserReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t kick_type);
// The first `bytes` bytes of a UTF-8 chat line or fewer, ending neither
// inside a character nor inside an emoticon's "&img=" tag.
std::string CutChatText(std::string text, size_t bytes);
// Font and colour come from the rich-edit format of the line; a line too
// long for one message is cut (CutChatText) to fit.
void SendChatReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, std::string chat_text,
                 const CHARFORMATW* format, int16_t chat_type);
void SendMediaReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t action,
                  int16_t video_size_type, int16_t video_frame_rate, int32_t audio_sample_rate);
void SendGrantWhiteboardReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t op_type);
// A null text is sent empty.
void SendAddDocumentReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t current_page_id,
                        int16_t page_count, const char* document_file_path, const char* current_page_image_file,
                        const char* next_page_image_file);
void SendRemoveDocumentReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id);
void SendChangePage(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                    const char* page_image_file, const char* next_image_file);
void SendChangePageCursorPosReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                                int16_t cursor_pos_x, int16_t cursor_pos_y);
void SendChangePageScrollPosReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                                int16_t scroll_pos_x, int16_t scroll_pos_y);
// Text and font travel only with draw type 1 (a text drawing).
void SendAddPageDrawReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                        int32_t draw_type, int32_t color_value, int16_t start_pos_x, int16_t start_pos_y,
                        int16_t end_pos_x, int16_t end_pos_y, int16_t line_width, int8_t transparency,
                        std::string draw_text, std::string font_name, int16_t font_size);
void SendAddScreenShotReq(int32_t classroom_id, int32_t from_user_id, std::string from_user_name, std::string client_ip,
                          std::string client_mac, const std::string& file_name);
void SendEndClassReq(int32_t classroom_id, int32_t from_user_id, bool is_counselling, int32_t counselling_price);
void SendSwitchViewReq(int32_t classroom_id, int32_t from_user_id, int16_t view_type);
void SendShareBrowseReq(int32_t classroom_id, int32_t from_user_id, std::string url);
void SendClassRoomSettingReq(int32_t classroom_id, int32_t from_user_id, bool is_public_text, std::string password);
void SendMediaDeviceSettingReq(int32_t classroom_id, int32_t from_user_id, int16_t video_size_type,
                               int16_t video_frame_rate, int32_t audio_sample_rate);
void SendRealtimeFeedbackReq(int32_t classroom_id, int32_t from_user_id, int16_t feedback_result);
void SendAddBlackListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, std::string to_user_name);
void SendAddForbidChatListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, std::string to_user_name);
void SendGetSpecialListReq(int32_t classroom_id, int32_t from_user_id, int16_t list_type);
void SendAddFavoriteReq(int32_t classroom_id, int32_t from_user_id, int32_t course_id, int32_t period_id);
void SendRemoveFavoriteReq(int32_t classroom_id, int32_t from_user_id, int32_t course_id, int32_t period_id);
void SendEvaluateReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t evaluate_value,
                     int16_t evaluate_item1, int16_t evaluate_item2, int16_t evaluate_item3,
                     std::string evaluate_content);
void SendInputPayPasswordReq(int32_t classroom_id, int32_t from_user_id, std::string pay_password);
void SendForceMediaRes(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t video_size_type,
                       int16_t video_frame_rate, int32_t audio_sample_rate, int16_t result);
// The classroom id is accepted and not sent: the keep-alive has no such field.
void SendKeepAliveReq(int32_t classroom_id, int32_t req_id, int64_t current_time_req);

// Queues an already encoded message (head and body) on the classroom
// connection: 0 queued or no connection, -1 refused.
int SendToRoomServer(SL_ByteBuffer& buffer);

// The counselling price of an end-of-class request from the amount per minute
// the teacher entered: ten-thousandths, rounded to the nearest (0.57 -> 5700).
int32_t CounsellingPriceUnits(double amount);

// One entry of the leave request from "document id:page id", each number read
// as atoi reads it; a text without a colon gives its value to both.
lum::room_server::PageImageDownload ParsePageImageDownload(const std::string& text);
