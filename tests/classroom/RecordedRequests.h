#pragma once
// A recorder of the room requests: each call as one line, the request's name
// and its arguments separated by spaces (texts as they are, a null text as
// "null", a rich-edit format as "format"), nothing sent anywhere.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "module/SocketLayerNetWork/RoomRequests.h"

class RecordedRequests : public IRoomRequests {
 public:
  std::vector<std::string> calls;

  // How many calls of request `name` (e.g. "SendKickUserReq") were made.
  int Count(const std::string& name) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const std::string& c) { return c.substr(0, c.find(' ')) == name; }));
  }
  // The names of the calls in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const std::string& c : calls) names.push_back(c.substr(0, c.find(' ')));
    return names;
  }

  void SendEnterClassroomReq(int32_t classroom_id, int32_t server_random, int32_t from_user_id, std::string session_key,
                             int8_t media_state, std::string login_ticket, std::string password, int64_t money_balance,
                             int64_t score_balance, int16_t telecom_id) override {
    Record("SendEnterClassroomReq", classroom_id, server_random, from_user_id, session_key, media_state, login_ticket,
           password, money_balance, score_balance, telecom_id);
  }
  void SendLeaveClassroomReq(int32_t classroom_id, int32_t from_user_id, std::vector<std::string> pages) override {
    Record("SendLeaveClassroomReq", classroom_id, from_user_id, pages);
  }
  void SendCheckPasswordReq(int32_t classroom_id, int32_t from_user_id, std::string password) override {
    Record("SendCheckPasswordReq", classroom_id, from_user_id, password);
  }
  void SendGetClassroomInfoReq(int32_t classroom_id, int32_t from_user_id) override {
    Record("SendGetClassroomInfoReq", classroom_id, from_user_id);
  }
  void SendGetUserListReq(int32_t classroom_id, int32_t from_user_id) override {
    Record("SendGetUserListReq", classroom_id, from_user_id);
  }
  void SendGetDocumentListReq(int32_t classroom_id, int32_t from_user_id) override {
    Record("SendGetDocumentListReq", classroom_id, from_user_id);
  }
  void SendHandupReq(int32_t classroom_id, int32_t from_user_id) override {
    Record("SendHandupReq", classroom_id, from_user_id);
  }
  void SendCancelHandupReq(int32_t classroom_id, int32_t from_user_id) override {
    Record("SendCancelHandupReq", classroom_id, from_user_id);
  }
  void SendClearHandupListReq(int32_t classroom_id, int32_t from_user_id) override {
    Record("SendClearHandupListReq", classroom_id, from_user_id);
  }
  void SendStartClassReq(int32_t classroom_id, int32_t from_user_id) override {
    Record("SendStartClassReq", classroom_id, from_user_id);
  }
  void SendCounsellingReq(int32_t classroom_id, int32_t from_user_id) override {
    Record("SendCounsellingReq", classroom_id, from_user_id);
  }
  void SendCancelCounsellingReq(int32_t classroom_id, int32_t from_user_id) override {
    Record("SendCancelCounsellingReq", classroom_id, from_user_id);
  }
  void SendLockClassroomReq(int32_t classroom_id, int32_t from_user_id) override {
    Record("SendLockClassroomReq", classroom_id, from_user_id);
  }
  void SendUnlockClassroomReq(int32_t classroom_id, int32_t from_user_id) override {
    Record("SendUnlockClassroomReq", classroom_id, from_user_id);
  }
  void SendGetDocumentPageReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                              int16_t page_id) override {
    Record("SendGetDocumentPageReq", classroom_id, from_user_id, document_id, page_id);
  }
  void SendGetPageDrawListReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                              int16_t page_id) override {
    Record("SendGetPageDrawListReq", classroom_id, from_user_id, document_id, page_id);
  }
  void SendClearPageDrawReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id) override {
    Record("SendClearPageDrawReq", classroom_id, from_user_id, document_id, page_id);
  }
  void SendDownloadPageImageReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                                int16_t page_id) override {
    Record("SendDownloadPageImageReq", classroom_id, from_user_id, document_id, page_id);
  }
  void SendRemoveBlackListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) override {
    Record("SendRemoveBlackListReq", classroom_id, from_user_id, to_user_id);
  }
  void SendRemoveForbidChatListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) override {
    Record("SendRemoveForbidChatListReq", classroom_id, from_user_id, to_user_id);
  }
  void SendCounsellingStartReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) override {
    Record("SendCounsellingStartReq", classroom_id, from_user_id, to_user_id);
  }
  void SendCounsellingEndReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) override {
    Record("SendCounsellingEndReq", classroom_id, from_user_id, to_user_id);
  }
  void SendForceMediaReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) override {
    Record("SendForceMediaReq", classroom_id, from_user_id, to_user_id);
  }
  void SendKickUserReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t kick_type) override {
    Record("SendKickUserReq", classroom_id, from_user_id, to_user_id, kick_type);
  }
  void SendChatReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, std::string chat_text,
                   const CHARFORMATW* format, int16_t chat_type) override {
    Record("SendChatReq", classroom_id, from_user_id, to_user_id, chat_text, format, chat_type);
  }
  void SendMediaReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t action,
                    int16_t video_size_type, int16_t video_frame_rate, int32_t audio_sample_rate) override {
    Record("SendMediaReq", classroom_id, from_user_id, to_user_id, action, video_size_type, video_frame_rate,
           audio_sample_rate);
  }
  void SendGrantWhiteboardReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id,
                              int16_t op_type) override {
    Record("SendGrantWhiteboardReq", classroom_id, from_user_id, to_user_id, op_type);
  }
  void SendAddDocumentReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t current_page_id,
                          int16_t page_count, const char* document_file_path, const char* current_page_image_file,
                          const char* next_page_image_file) override {
    Record("SendAddDocumentReq", classroom_id, from_user_id, document_id, current_page_id, page_count,
           document_file_path, current_page_image_file, next_page_image_file);
  }
  void SendRemoveDocumentReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id) override {
    Record("SendRemoveDocumentReq", classroom_id, from_user_id, document_id);
  }
  void SendChangePage(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                      const char* page_image_file, const char* next_image_file) override {
    Record("SendChangePage", classroom_id, from_user_id, document_id, page_id, page_image_file, next_image_file);
  }
  void SendChangePageCursorPosReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                                  int16_t cursor_pos_x, int16_t cursor_pos_y) override {
    Record("SendChangePageCursorPosReq", classroom_id, from_user_id, document_id, page_id, cursor_pos_x, cursor_pos_y);
  }
  void SendChangePageScrollPosReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                                  int16_t scroll_pos_x, int16_t scroll_pos_y) override {
    Record("SendChangePageScrollPosReq", classroom_id, from_user_id, document_id, page_id, scroll_pos_x, scroll_pos_y);
  }
  void SendAddPageDrawReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                          int32_t draw_type, int32_t color_value, int16_t start_pos_x, int16_t start_pos_y,
                          int16_t end_pos_x, int16_t end_pos_y, int16_t line_width, int8_t transparency,
                          std::string draw_text, std::string font_name, int16_t font_size) override {
    Record("SendAddPageDrawReq", classroom_id, from_user_id, document_id, page_id, draw_type, color_value, start_pos_x,
           start_pos_y, end_pos_x, end_pos_y, line_width, transparency, draw_text, font_name, font_size);
  }
  void SendAddScreenShotReq(int32_t classroom_id, int32_t from_user_id, std::string from_user_name,
                            std::string client_ip, std::string client_mac, const std::string& file_name) override {
    Record("SendAddScreenShotReq", classroom_id, from_user_id, from_user_name, client_ip, client_mac, file_name);
  }
  void SendEndClassReq(int32_t classroom_id, int32_t from_user_id, bool is_counselling,
                       int32_t counselling_price) override {
    Record("SendEndClassReq", classroom_id, from_user_id, is_counselling, counselling_price);
  }
  void SendSwitchViewReq(int32_t classroom_id, int32_t from_user_id, int16_t view_type) override {
    Record("SendSwitchViewReq", classroom_id, from_user_id, view_type);
  }
  void SendShareBrowseReq(int32_t classroom_id, int32_t from_user_id, std::string url) override {
    Record("SendShareBrowseReq", classroom_id, from_user_id, url);
  }
  void SendClassRoomSettingReq(int32_t classroom_id, int32_t from_user_id, bool is_public_text,
                               std::string password) override {
    Record("SendClassRoomSettingReq", classroom_id, from_user_id, is_public_text, password);
  }
  void SendMediaDeviceSettingReq(int32_t classroom_id, int32_t from_user_id, int16_t video_size_type,
                                 int16_t video_frame_rate, int32_t audio_sample_rate) override {
    Record("SendMediaDeviceSettingReq", classroom_id, from_user_id, video_size_type, video_frame_rate,
           audio_sample_rate);
  }
  void SendRealtimeFeedbackReq(int32_t classroom_id, int32_t from_user_id, int16_t feedback_result) override {
    Record("SendRealtimeFeedbackReq", classroom_id, from_user_id, feedback_result);
  }
  void SendAddBlackListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id,
                           std::string to_user_name) override {
    Record("SendAddBlackListReq", classroom_id, from_user_id, to_user_id, to_user_name);
  }
  void SendAddForbidChatListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id,
                                std::string to_user_name) override {
    Record("SendAddForbidChatListReq", classroom_id, from_user_id, to_user_id, to_user_name);
  }
  void SendGetSpecialListReq(int32_t classroom_id, int32_t from_user_id, int16_t list_type) override {
    Record("SendGetSpecialListReq", classroom_id, from_user_id, list_type);
  }
  void SendAddFavoriteReq(int32_t classroom_id, int32_t from_user_id, int32_t course_id, int32_t period_id) override {
    Record("SendAddFavoriteReq", classroom_id, from_user_id, course_id, period_id);
  }
  void SendRemoveFavoriteReq(int32_t classroom_id, int32_t from_user_id, int32_t course_id,
                             int32_t period_id) override {
    Record("SendRemoveFavoriteReq", classroom_id, from_user_id, course_id, period_id);
  }
  void SendEvaluateReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t evaluate_value,
                       int16_t evaluate_item1, int16_t evaluate_item2, int16_t evaluate_item3,
                       std::string evaluate_content) override {
    Record("SendEvaluateReq", classroom_id, from_user_id, to_user_id, evaluate_value, evaluate_item1, evaluate_item2,
           evaluate_item3, evaluate_content);
  }
  void SendInputPayPasswordReq(int32_t classroom_id, int32_t from_user_id, std::string pay_password) override {
    Record("SendInputPayPasswordReq", classroom_id, from_user_id, pay_password);
  }
  void SendForceMediaRes(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t video_size_type,
                         int16_t video_frame_rate, int32_t audio_sample_rate, int16_t result) override {
    Record("SendForceMediaRes", classroom_id, from_user_id, to_user_id, video_size_type, video_frame_rate,
           audio_sample_rate, result);
  }

 private:
  static void Put(std::ostringstream& out, const char* text) { out << (text != nullptr ? text : "null"); }
  static void Put(std::ostringstream& out, const CHARFORMATW* format) {
    out << (format != nullptr ? "format" : "null");
  }
  static void Put(std::ostringstream& out, const std::vector<std::string>& texts) {
    for (size_t i = 0; i < texts.size(); ++i) out << (i == 0 ? "" : ",") << texts[i];
  }
  static void Put(std::ostringstream& out, int8_t value) { out << static_cast<int>(value); }
  template <class T>
  static void Put(std::ostringstream& out, const T& value) {
    out << value;
  }
  template <class... Args>
  void Record(const char* name, const Args&... args) {
    std::ostringstream out;
    out << name;
    ((out << ' ', Put(out, args)), ...);
    calls.push_back(out.str());
  }
};
