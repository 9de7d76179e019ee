// Records of the room server: records nested in bodies, the requests a
// participant sends (most come back as the notification of the same action),
// and what only the server sends. The five optional fields are written only
// when their __isset flag is set; every other field always.
include "common.thrift"

namespace cpp lum.room_server
namespace py lum.room_server

// i8 is the wire's "byte" (type code 3), a signed 8-bit integer.

// Hashed into the check code of EnterClassroomReq; never sent.
struct EnterClassroomReqCheckCode {
  1: i32 from_user_id,
  2: string session_key,
  3: i64 client_random,
  4: i64 server_random,
}

// Records nested in bodies.

struct MediaDeviceInfo {
  1: i16 video_size_type,
  2: i32 video_height,
  3: i32 video_width,
  4: i16 video_frame_rate,
  5: i32 audio_sample_rate,
}

struct UserInfo {
  1: i32 user_id,
  2: string user_name,
  3: i16 role_type,
  4: string avatar_url,
  5: bool handup_flag,
  6: bool hide_flag,
  7: i8 media_status,
  8: i32 status,
  9: i32 feedback_time,
  10: i16 feedback_result,
  11: bool counselling_flag,
  12: optional MediaDeviceInfo media_device_info,
}

struct ClassRoomInfo {
  1: i32 classroom_id,
  2: string classroom_name,
  3: i16 classroom_type,
  4: i32 teacher_id,
  5: string teacher_name,
  6: string teacher_fullname,
  7: i32 school_id,
  8: string school_name,
  9: i32 max_user_count,
  10: i32 online_user_count,
  11: i32 white_board_ower_id,
  12: i8 white_board_optype,
  13: i32 max_document_id,
  14: i32 document_count,
  15: i32 current_document_id,
  16: i32 classroom_status,
  17: string video_service_ip,
  18: i16 video_service_port,
  19: string audio_service_ip,
  20: i16 audio_service_port,
  21: string image_service_ip,
  22: i16 image_service_port,
  23: string screenshot_service_ip,
  24: i16 screenshot_service_port,
  25: i16 view_type,
  26: string sharebrowse_url,
  27: i64 plan_start_time,
  28: i64 plan_end_time,
  29: i64 real_start_time,
  30: i64 real_end_time,
  31: i32 counselling_learner_id,
  32: i32 course_id,
  33: string course_name,
  34: i32 period_id,
  35: string period_name,
  36: i16 pay_type,
  37: string price_unitname,
  38: i32 price,
  39: i32 time_price,
  40: i32 test_duration_minutes,
  41: i64 teacher_next_lesson_start_time,
  42: i16 is_public_text,
  43: i16 is_password,
  44: i16 is_locked,
  45: i32 locked_op_user_id_,
  46: i64 locked_time_,
  47: i32 close_delay_seconds,
  48: i32 start_class_error_seconds,
  49: i32 end_class_error_seconds,
  50: i32 counselling_price,
}

struct DocumentInfo {
  1: i32 owner_id,
  2: i32 document_id,
  3: string document_file_path,
  4: i16 page_count,
  5: i16 current_page_id,
  6: string current_page_imgage_file,
  7: string next_page_image_file,
}

struct DocumentPage {
  1: i16 page_id,
  2: i16 cursor_pos_x,
  3: i16 cursor_pos_y,
  4: i16 scroll_pos_x,
  5: i16 scroll_pos_y,
  6: i32 draws_count,
  7: string page_image_file,
  8: string next_page_image_file,
  9: i32 page_image_download_count,
}

struct FontInfo {
  1: string name,
  2: i16 size,
  3: bool bold,
  4: bool italic,
  5: bool underline,
  6: bool strikeout,
}

struct PageDraw {
  1: i16 draw_type,
  2: i16 line_width,
  3: i32 color_value,
  4: i16 start_pos_x,
  5: i16 start_pos_y,
  6: i16 end_pos_x,
  7: i16 end_pos_y,
  8: i8 transparency,
  9: optional string draw_text,
  10: optional FontInfo font_info,
}

struct PageImageDownload {
  1: i32 documnet_id,
  2: i16 page_id,
}

struct SpecialUser {
  1: i32 user_id,
  2: string user_name,
  3: i16 list_type,
}

// Requests. Most travel back unchanged as the notification of their action,
// so classroom_id and from_user_id name the participant who acted.

struct EnterClassroomReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: string avatar_url,
  4: bool hide_flag,
  5: i8 media_state,
  6: i64 client_random,
  7: i64 server_random,
  8: string login_ticket,
  9: string check_code,
  10: string password,
  11: i16 telecom_id,
  12: i64 money_balance,
  13: i64 score_balance,
}

struct LeaveClassroomReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: list<PageImageDownload> page_image_download_list,
}

struct ChatReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
  4: i16 chat_type,
  5: string chat_text,
  6: i32 color_value,
  7: FontInfo font_info,
}

struct MediaReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
  4: i16 action,
  5: optional MediaDeviceInfo media_device_info,
}

struct ProcessMediaReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
}

struct ProcessMediaRes {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
  4: i16 result,
  5: optional MediaDeviceInfo media_device_info,
}

struct AddDocumentReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 document_id,
  4: string document_file_path,
  5: i16 page_count,
  6: i16 current_page_id,
  7: string current_page_image_file,
  8: string next_page_image_file,
}

struct ChangeDocumentPageReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 document_id,
  4: i16 page_id,
  5: string page_image_file,
  6: string next_image_file,
}

struct AddScreenShotReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: string from_user_name,
  4: string client_ip,
  5: string client_mac,
  6: string file_name,
}

struct EvaluateReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
  4: i16 evaluate_value,
  5: string evaluate_content,
  6: i16 evaluate_item1,
  7: i16 evaluate_item2,
  8: i16 evaluate_item3,
  9: i16 evaluate_item4,
  10: i16 evaluate_item5,
}

struct CommonReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
}

struct KickUserReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
  4: i16 kick_type,
}

struct GrantWhiteboardReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
  4: i16 op_type,
}

struct RevokeWhiteboardReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
  4: i16 op_type,
}

struct RemoveDocumentReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 document_id,
}

struct GetDocumentPageReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 document_id,
  4: i16 page_id,
}

struct ChangePageCursorPosReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 document_id,
  4: i16 page_id,
  5: i16 cursor_pos_x,
  6: i16 cursor_pos_y,
}

struct ChangePageScrollPosReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 document_id,
  4: i16 page_id,
  5: i16 scroll_pos_x,
  6: i16 scroll_pos_y,
}

struct GetPageDrawListReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 document_id,
  4: i16 page_id,
}

struct AddPageDrawReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 document_id,
  4: i16 page_id,
  5: PageDraw page_draw,
}

struct ClearPageDrawReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 document_id,
  4: i16 page_id,
}

struct CheckPasswordReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: string password,
}

struct StartClassReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
}

struct EndClassReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i16 is_counselling,
  4: i32 counselling_price,
}

struct SwitchViewReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i16 view_type,
  4: i16 view_control_type,
}

struct ShareBrowseReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i16 view_control_type,
  4: string url,
}

struct ClassRoomSettingReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i16 is_public_text,
  4: string password,
}

struct MediaDeviceSettingReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: MediaDeviceInfo media_device_info,
}

struct DownloadPageImageReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 document_id,
  4: i16 page_id,
}

struct RealtimeFeedbackReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i16 feedback_result,
}

struct AddBlackListReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
  4: string to_user_name,
}

struct RemoveBlackListReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
}

struct AddForbidChatListReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
  4: string to_user_name,
}

struct RemoveForbidChatListReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
}

struct GetSpecialListReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i16 list_type,
}

struct AddFavoriteReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 course_id,
  4: i32 period_id,
}

struct RemoveFavoriteReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 course_id,
  4: i32 period_id,
}

struct QueryFavoriteReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 course_id,
  4: i32 period_id,
}

struct InputPayPasswordReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: string pay_password,
}

struct CounsellingReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
}

struct CancelCounsellingReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
}

struct CounsellingStartReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
}

struct CounsellingEndReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 to_user_id,
}

struct GetCourseScheduleReq {
  1: i32 classroom_id,
  2: i32 from_user_id,
}

// What only the server sends. CommonErrorRes answers most requests;
// error_code 200 is success.

struct CommonErrorRes {
  1: i16 error_code,
  2: string error_text,
}

struct CommonNotify {
  1: i32 classroom_id,
  2: i32 from_user_id,
}

struct EnterClassroomNotify {
  1: UserInfo user_info,
}

struct GetClassroomInfoNotify {
  1: ClassRoomInfo classroom_info,
}

struct GetUserListNotify {
  1: list<UserInfo> user_list,
}

struct GetDocumentListNotiy {
  1: list<DocumentInfo> document_list,
}

struct RemoveDocumentNotify {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 document_id,
  4: i32 current_document_id,
}

struct GetDocumentPageNotify {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 document_id,
  4: DocumentPage page,
}

struct GetPageDrawListNotify {
  1: i32 document_id,
  2: i16 page_id,
  3: list<PageDraw> page_draw_list,
}

struct StartEndClassRes {
  1: i16 error_code,
  2: string error_text,
  3: i32 classroom_id,
  4: i32 from_user_id,
  5: i64 server_current_time,
  6: i64 plan_start_time,
  7: i64 plan_end_time,
}

struct GetSpecialListNotify {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: list<SpecialUser> special_user_list,
}

struct GetCourseScheduleNotify {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: list<common.CourseScheduleInfo> course_schedule_list,
}

struct BalanceChangeNotify {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i16 change_type,
  4: i32 money_change_value,
  5: i64 money_balance,
  6: i32 score_change_value,
  7: i64 score_balance,
}

struct PromptNotify {
  1: i16 prompt_type,
  2: i32 prompt_code,
  3: string prompt_text,
}

struct UserLessonInfoNotity {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 sum_test_duration,
  4: i16 is_buy_order,
  5: i16 is_favorite,
}

struct QueryFavoriteNotify {
  1: i32 classroom_id,
  2: i32 from_user_id,
  3: i32 course_id,
  4: i32 period_id,
  5: i16 is_Favorite,
}
