/*
 * Gives the classroom's requests one object behind the IRoomRequests interface. Each member
 * forwards its arguments unchanged to the global function of the same name and returns nothing.
 * Strings and the page list taken by value are handed on with std::move, while pointers and
 * numbers pass as they came. The object has no fields, so the single static instance returned by
 * NetworkRoomRequests() carries no state between calls and imposes no call order of its own.
 */
#include "module/SocketLayerNetWork/RoomRequests.h"

#include <utility>

#include "module/SocketLayerNetWork/SendRequest.h"

namespace {

// Final and inside an unnamed namespace, so nothing outside this file can name it or derive from
// it; callers reach it only through the IRoomRequests reference that NetworkRoomRequests()
// returns.
class CNetworkRoomRequests final : public IRoomRequests {
 public:
  // Only forwards: no client random, check code or other derived value is made here, and
  // server_random, session_key, login_ticket and password reach the global function exactly as
  // given, the strings moved from this call's own by-value copies.
  void SendEnterClassroomReq(int32_t classroom_id, int32_t server_random, int32_t from_user_id, std::string session_key,
                             int8_t media_state, std::string login_ticket, std::string password, int64_t money_balance,
                             int64_t score_balance, int16_t telecom_id) override {
    ::SendEnterClassroomReq(classroom_id, server_random, from_user_id, std::move(session_key), media_state,
                            std::move(login_ticket), std::move(password), money_balance, score_balance, telecom_id);
  }
  // The page list is moved on whole without reading its entries; for reference,
  // ParsePageImageDownload reads an entry such as "12:3" as document 12, page 3.
  void SendLeaveClassroomReq(int32_t classroom_id, int32_t from_user_id, std::vector<std::string> pages) override {
    ::SendLeaveClassroomReq(classroom_id, from_user_id, std::move(pages));
  }
  void SendCheckPasswordReq(int32_t classroom_id, int32_t from_user_id, std::string password) override {
    ::SendCheckPasswordReq(classroom_id, from_user_id, std::move(password));
  }
  // This and the following two-argument members carry only the classroom and the sender; neither
  // id is checked against zero or against the current classroom here.
  void SendGetClassroomInfoReq(int32_t classroom_id, int32_t from_user_id) override {
    ::SendGetClassroomInfoReq(classroom_id, from_user_id);
  }
  void SendGetUserListReq(int32_t classroom_id, int32_t from_user_id) override {
    ::SendGetUserListReq(classroom_id, from_user_id);
  }
  void SendGetDocumentListReq(int32_t classroom_id, int32_t from_user_id) override {
    ::SendGetDocumentListReq(classroom_id, from_user_id);
  }
  void SendHandupReq(int32_t classroom_id, int32_t from_user_id) override {
    ::SendHandupReq(classroom_id, from_user_id);
  }
  void SendCancelHandupReq(int32_t classroom_id, int32_t from_user_id) override {
    ::SendCancelHandupReq(classroom_id, from_user_id);
  }
  void SendClearHandupListReq(int32_t classroom_id, int32_t from_user_id) override {
    ::SendClearHandupListReq(classroom_id, from_user_id);
  }
  void SendStartClassReq(int32_t classroom_id, int32_t from_user_id) override {
    ::SendStartClassReq(classroom_id, from_user_id);
  }
  void SendCounsellingReq(int32_t classroom_id, int32_t from_user_id) override {
    ::SendCounsellingReq(classroom_id, from_user_id);
  }
  void SendCancelCounsellingReq(int32_t classroom_id, int32_t from_user_id) override {
    ::SendCancelCounsellingReq(classroom_id, from_user_id);
  }
  void SendLockClassroomReq(int32_t classroom_id, int32_t from_user_id) override {
    ::SendLockClassroomReq(classroom_id, from_user_id);
  }
  void SendUnlockClassroomReq(int32_t classroom_id, int32_t from_user_id) override {
    ::SendUnlockClassroomReq(classroom_id, from_user_id);
  }
  // Page ids are int16_t here while document ids are int32_t, so a wider page number must already
  // be narrowed by the caller before it arrives.
  void SendGetDocumentPageReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                              int16_t page_id) override {
    ::SendGetDocumentPageReq(classroom_id, from_user_id, document_id, page_id);
  }
  void SendGetPageDrawListReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                              int16_t page_id) override {
    ::SendGetPageDrawListReq(classroom_id, from_user_id, document_id, page_id);
  }
  void SendClearPageDrawReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id) override {
    ::SendClearPageDrawReq(classroom_id, from_user_id, document_id, page_id);
  }
  void SendDownloadPageImageReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id,
                                int16_t page_id) override {
    ::SendDownloadPageImageReq(classroom_id, from_user_id, document_id, page_id);
  }
  // In the members taking to_user_id, from_user_id remains the sender and to_user_id the other
  // participant; the two are not compared, so equal ids pass through too.
  void SendRemoveBlackListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) override {
    ::SendRemoveBlackListReq(classroom_id, from_user_id, to_user_id);
  }
  void SendRemoveForbidChatListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) override {
    ::SendRemoveForbidChatListReq(classroom_id, from_user_id, to_user_id);
  }
  void SendCounsellingStartReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) override {
    ::SendCounsellingStartReq(classroom_id, from_user_id, to_user_id);
  }
  void SendCounsellingEndReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) override {
    ::SendCounsellingEndReq(classroom_id, from_user_id, to_user_id);
  }
  void SendForceMediaReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id) override {
    ::SendForceMediaReq(classroom_id, from_user_id, to_user_id);
  }
  void SendKickUserReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t kick_type) override {
    ::SendKickUserReq(classroom_id, from_user_id, to_user_id, kick_type);
  }
  // format points at the caller's CHARFORMATW and is passed on with no null check or copy here, so
  // it must stay valid for the call; chat_text goes on whole, with no length cut at this layer
  // (CutChatText exists for lines too long for one message).
  void SendChatReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, std::string chat_text,
                   const CHARFORMATW* format, int16_t chat_type) override {
    ::SendChatReq(classroom_id, from_user_id, to_user_id, std::move(chat_text), format, chat_type);
  }
  // The media settings go on as raw numbers with no range applied, so a frame rate of 0 or a
  // negative sample rate reaches the global function unchanged.
  void SendMediaReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t action,
                    int16_t video_size_type, int16_t video_frame_rate, int32_t audio_sample_rate) override {
    ::SendMediaReq(classroom_id, from_user_id, to_user_id, action, video_size_type, video_frame_rate,
                   audio_sample_rate);
  }
  void SendGrantWhiteboardReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id,
                              int16_t op_type) override {
    ::SendGrantWhiteboardReq(classroom_id, from_user_id, to_user_id, op_type);
  }
  // The three file paths are borrowed C strings: this wrapper does not copy them, so they must
  // outlive the call.
  void SendAddDocumentReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t current_page_id,
                          int16_t page_count, const char* document_file_path, const char* current_page_image_file,
                          const char* next_page_image_file) override {
    ::SendAddDocumentReq(classroom_id, from_user_id, document_id, current_page_id, page_count, document_file_path,
                         current_page_image_file, next_page_image_file);
  }
  void SendRemoveDocumentReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id) override {
    ::SendRemoveDocumentReq(classroom_id, from_user_id, document_id);
  }
  // Named without the Req suffix, unlike its neighbours, yet forwarded the same way, both image
  // paths borrowed for the call.
  void SendChangePage(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                      const char* page_image_file, const char* next_image_file) override {
    ::SendChangePage(classroom_id, from_user_id, document_id, page_id, page_image_file, next_image_file);
  }
  void SendChangePageCursorPosReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                                  int16_t cursor_pos_x, int16_t cursor_pos_y) override {
    ::SendChangePageCursorPosReq(classroom_id, from_user_id, document_id, page_id, cursor_pos_x, cursor_pos_y);
  }
  void SendChangePageScrollPosReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                                  int16_t scroll_pos_x, int16_t scroll_pos_y) override {
    ::SendChangePageScrollPosReq(classroom_id, from_user_id, document_id, page_id, scroll_pos_x, scroll_pos_y);
  }
  // draw_text and font_name are moved on for every draw_type, not only for text drawings; which of
  // them a drawing actually carries is not decided in this wrapper.
  void SendAddPageDrawReq(int32_t classroom_id, int32_t from_user_id, int32_t document_id, int16_t page_id,
                          int32_t draw_type, int32_t color_value, int16_t start_pos_x, int16_t start_pos_y,
                          int16_t end_pos_x, int16_t end_pos_y, int16_t line_width, int8_t transparency,
                          std::string draw_text, std::string font_name, int16_t font_size) override {
    ::SendAddPageDrawReq(classroom_id, from_user_id, document_id, page_id, draw_type, color_value, start_pos_x,
                         start_pos_y, end_pos_x, end_pos_y, line_width, transparency, std::move(draw_text),
                         std::move(font_name), font_size);
  }
  // file_name alone is taken by const reference and passed on without a move; the other three
  // strings are moved.
  void SendAddScreenShotReq(int32_t classroom_id, int32_t from_user_id, std::string from_user_name,
                            std::string client_ip, std::string client_mac, const std::string& file_name) override {
    ::SendAddScreenShotReq(classroom_id, from_user_id, std::move(from_user_name), std::move(client_ip),
                           std::move(client_mac), file_name);
  }
  // counselling_price is already an integer; a price made by CounsellingPriceUnits is in
  // ten-thousandths, e.g. 0.57 gives round(5700.0) = 5700, and passes through unchanged.
  void SendEndClassReq(int32_t classroom_id, int32_t from_user_id, bool is_counselling,
                       int32_t counselling_price) override {
    ::SendEndClassReq(classroom_id, from_user_id, is_counselling, counselling_price);
  }
  void SendSwitchViewReq(int32_t classroom_id, int32_t from_user_id, int16_t view_type) override {
    ::SendSwitchViewReq(classroom_id, from_user_id, view_type);
  }
  void SendShareBrowseReq(int32_t classroom_id, int32_t from_user_id, std::string url) override {
    ::SendShareBrowseReq(classroom_id, from_user_id, std::move(url));
  }
  // The new classroom password is moved on as given; an empty string is not treated specially
  // here.
  void SendClassRoomSettingReq(int32_t classroom_id, int32_t from_user_id, bool is_public_text,
                               std::string password) override {
    ::SendClassRoomSettingReq(classroom_id, from_user_id, is_public_text, std::move(password));
  }
  void SendMediaDeviceSettingReq(int32_t classroom_id, int32_t from_user_id, int16_t video_size_type,
                                 int16_t video_frame_rate, int32_t audio_sample_rate) override {
    ::SendMediaDeviceSettingReq(classroom_id, from_user_id, video_size_type, video_frame_rate, audio_sample_rate);
  }
  void SendRealtimeFeedbackReq(int32_t classroom_id, int32_t from_user_id, int16_t feedback_result) override {
    ::SendRealtimeFeedbackReq(classroom_id, from_user_id, feedback_result);
  }
  // to_user_name travels beside to_user_id; neither is checked against the other here.
  void SendAddBlackListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id,
                           std::string to_user_name) override {
    ::SendAddBlackListReq(classroom_id, from_user_id, to_user_id, std::move(to_user_name));
  }
  void SendAddForbidChatListReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id,
                                std::string to_user_name) override {
    ::SendAddForbidChatListReq(classroom_id, from_user_id, to_user_id, std::move(to_user_name));
  }
  void SendGetSpecialListReq(int32_t classroom_id, int32_t from_user_id, int16_t list_type) override {
    ::SendGetSpecialListReq(classroom_id, from_user_id, list_type);
  }
  void SendAddFavoriteReq(int32_t classroom_id, int32_t from_user_id, int32_t course_id, int32_t period_id) override {
    ::SendAddFavoriteReq(classroom_id, from_user_id, course_id, period_id);
  }
  void SendRemoveFavoriteReq(int32_t classroom_id, int32_t from_user_id, int32_t course_id,
                             int32_t period_id) override {
    ::SendRemoveFavoriteReq(classroom_id, from_user_id, course_id, period_id);
  }
  void SendEvaluateReq(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t evaluate_value,
                       int16_t evaluate_item1, int16_t evaluate_item2, int16_t evaluate_item3,
                       std::string evaluate_content) override {
    ::SendEvaluateReq(classroom_id, from_user_id, to_user_id, evaluate_value, evaluate_item1, evaluate_item2,
                      evaluate_item3, std::move(evaluate_content));
  }
  void SendInputPayPasswordReq(int32_t classroom_id, int32_t from_user_id, std::string pay_password) override {
    ::SendInputPayPasswordReq(classroom_id, from_user_id, std::move(pay_password));
  }
  // Ends in Res rather than Req yet is forwarded like the rest, the device settings and result
  // passed on unchanged.
  void SendForceMediaRes(int32_t classroom_id, int32_t from_user_id, int32_t to_user_id, int16_t video_size_type,
                         int16_t video_frame_rate, int32_t audio_sample_rate, int16_t result) override {
    ::SendForceMediaRes(classroom_id, from_user_id, to_user_id, video_size_type, video_frame_rate, audio_sample_rate,
                        result);
  }
};

}  // namespace

// Hands out one function-local static object: C++ runs its initialisation exactly once even when
// first calls race, it lives until program exit, and every caller shares it, which needs no
// locking because it has no fields.
IRoomRequests& NetworkRoomRequests() {
  static CNetworkRoomRequests requests;
  return requests;
}
