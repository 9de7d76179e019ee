#pragma once
// Everything the client asks of the classroom server, as one interface: the
// classroom's code sends through the one it is handed, so a test can record
// the requests instead of reading them off the wire or the log. Each member
// does what the free function of its name does (SendRequest.h: the message
// it builds, its log line, what is refused); arguments are the same.
//
// NetworkRoomRequests() is the one that sends: over CNetworkManager's
// classroom connection. Like the free functions it may be called from any
// thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/CharFormat.h"

class IRoomRequests {
 public:
  virtual ~IRoomRequests() = default;

  virtual void SendEnterClassroomReq(int32_t classroom_id, int32_t server_random, int32_t from_user_id,
                                     std::string session_key, int8_t media_state, std::string login_ticket,
                                     std::string password, int64_t money_balance, int64_t score_balance,
                                     int16_t telecom_id) = 0;
  virtual void SendLeaveClassroomReq(int32_t classroom_id, int32_t from_user_id, std::vector<std::string> pages) = 0;
  virtual void SendCheckPasswordReq(int32_t classroom_id, int32_t from_user_id, std::string password) = 0;
  virtual void SendGetClassroomInfoReq(int32_t classroom_id, int32_t from_user_id) = 0;
  virtual void SendGetUserListReq(int32_t classroom_id, int32_t from_user_id) = 0;
  virtual void SendGetDocumentListReq(int32_t classroom_id, int32_t from_user_id) = 0;
  virtual void SendHandupReq(int32_t classroom_id, int32_t from_user_id) = 0;
  virtual void SendCancelHandupReq(int32_t classroom_id, int32_t from_user_id) = 0;
  virtual void SendClearHandupListReq(int32_t classroom_id, int32_t from_user_id) = 0;
  virtual void SendStartClassReq(int32_t classroom_id, int32_t from_user_id) = 0;
  virtual void SendCounsellingReq(int32_t classroom_id, int32_t from_user_id) = 0;
  virtual void SendCancelCounsellingReq(int32_t classroom_id, int32_t from_user_id) = 0;
  virtual void SendLockClassroomReq(int32_t classroom_id, int32_t from_user_id) = 0;
  virtual void SendUnlockClassroomReq(int32_t classroom_id, int32_t from_user_id) = 0;
  virtual void SendGetDocumentPageReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                                      int16_t page_id) = 0;
  virtual void SendGetPageDrawListReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                                      int16_t page_id) = 0;
  virtual void SendClearPageDrawReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                                    int16_t page_id) = 0;
  virtual void SendDownloadPageImageReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                                        int16_t page_id) = 0;
  virtual void SendRemoveBlackListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) = 0;
  virtual void SendRemoveForbidChatListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) = 0;
  virtual void SendCounsellingStartReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) = 0;
  virtual void SendCounsellingEndReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) = 0;
  virtual void SendForceMediaReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) = 0;
  virtual void SendKickUserReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t kick_type) = 0;
  virtual void SendChatReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, std::string chat_text,
                           const CHARFORMATW* format, int16_t chat_type) = 0;
  virtual void SendMediaReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t action,
                            int16_t video_size_type, int16_t video_frame_rate, int32_t audio_sample_rate) = 0;
  virtual void SendGrantWhiteboardReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id,
                                      int16_t op_type) = 0;
  virtual void SendAddDocumentReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                                  int16_t current_page_id, int16_t page_count, const char* document_file_path,
                                  const char* current_page_image_file, const char* next_page_image_file) = 0;
  virtual void SendRemoveDocumentReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id) = 0;
  virtual void SendChangePage(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                              const char* page_image_file, const char* next_image_file) = 0;
  virtual void SendChangePageCursorPosReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                                          int16_t page_id, int16_t cursor_pos_x, int16_t cursor_pos_y) = 0;
  virtual void SendChangePageScrollPosReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                                          int16_t page_id, int16_t scroll_pos_x, int16_t scroll_pos_y) = 0;
  virtual void SendAddPageDrawReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                                  int32_t draw_type, int32_t color_value, int16_t start_pos_x, int16_t start_pos_y,
                                  int16_t end_pos_x, int16_t end_pos_y, int16_t line_width, int8_t transparency,
                                  std::string draw_text, std::string font_name, int16_t font_size) = 0;
  virtual void SendAddScreenShotReq(int32_t classroom_id, int32_t from_user_id, std::string from_user_name,
                                    std::string client_ip, std::string client_mac, const std::string& file_name) = 0;
  virtual void SendEndClassReq(int32_t classroom_id, int32_t from_user_id, bool is_counselling,
                               int32_t counselling_price) = 0;
  virtual void SendSwitchViewReq(int32_t classroom_id, int32_t from_user_id, int16_t view_type) = 0;
  virtual void SendShareBrowseReq(int32_t classroom_id, int32_t from_user_id, std::string url) = 0;
  virtual void SendClassRoomSettingReq(int32_t classroom_id, int32_t from_user_id, bool is_public_text,
                                       std::string password) = 0;
  virtual void SendMediaDeviceSettingReq(int32_t classroom_id, int32_t from_user_id, int16_t video_size_type,
                                         int16_t video_frame_rate, int32_t audio_sample_rate) = 0;
  virtual void SendRealtimeFeedbackReq(int32_t classroom_id, int32_t from_user_id, int16_t feedback_result) = 0;
  virtual void SendAddBlackListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id,
                                   std::string to_user_name) = 0;
  virtual void SendAddForbidChatListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id,
                                        std::string to_user_name) = 0;
  virtual void SendGetSpecialListReq(int32_t classroom_id, int32_t from_user_id, int16_t list_type) = 0;
  virtual void SendAddFavoriteReq(int32_t classroom_id, int32_t from_user_id, int32_t course_id, int32_t period_id) = 0;
  virtual void SendRemoveFavoriteReq(int32_t classroom_id, int32_t from_user_id, int32_t course_id,
                                     int32_t period_id) = 0;
  virtual void SendEvaluateReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t evaluate_value,
                               int16_t evaluate_item1, int16_t evaluate_item2, int16_t evaluate_item3,
                               std::string evaluate_content) = 0;
  virtual void SendInputPayPasswordReq(int32_t classroom_id, int32_t from_user_id, std::string pay_password) = 0;
  virtual void SendForceMediaRes(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id,
                                 int16_t video_size_type, int16_t video_frame_rate, int32_t audio_sample_rate,
                                 int16_t result) = 0;
};

// The requests as they go out, on the classroom connection of the network
// manager; lives as long as the process.
IRoomRequests& NetworkRoomRequests();
