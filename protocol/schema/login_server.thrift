// Records of the login server: the client's three logins, the reply and the
// user record inside it, the check-code records that are hashed and never
// sent, and the server's account business, which the client never uses.
namespace cpp lum.login_server
namespace py lum.login_server

// i8 is the wire's "byte" (type code 3), a signed 8-bit integer.

struct ClientPasswordLoginReq {
  1: string logname,
  2: i16 logname_type,
  3: i64 client_random,
  4: string client_mac,
  5: string client_version,
  6: string check_code,
}

struct ClientWebTicketLoginReq {
  1: i32 user_id,
  2: string web_ticket,
  3: i64 client_random,
  4: string client_mac,
  5: string client_version,
  6: string check_code,
}

struct ClientTempUserLoginReq {
  1: i64 client_random,
  2: string client_mac,
  3: string client_version,
  4: string check_code,
}

struct ClientLoginRes {
  1: i16 error_code,
  2: string error_text,
  3: string user_info,
  4: string login_ticket,
  5: string web_ticket,
  6: string check_code,
}

struct ClientLoginResUserInfo {
  1: i32 user_id,
  2: string user_name,
  3: string avatar_url,
  4: string user_rolelist,
  5: string session_key,
  6: string client_ip,
  7: i64 money_balance,
  8: i64 score_balance,
}

// Hashed into the check codes of the logins; never sent.
struct ClientPasswordLoginReqCheckCode {
  1: string logname,
  2: string password,
  3: i64 client_random,
  4: i64 server_random,
}

struct ClientWebTicketLoginReqCheckCode {
  1: i32 user_id,
  2: string web_ticket,
  3: i64 client_random,
  4: i64 server_random,
}

// The account business of the login server. The client never builds, sends
// or reads these; they complete the namespace.

struct RegisterInfo {
  1: i32 user_id,
  2: string user_name,
  3: string email,
  4: string mobile_phone,
  5: string secure_question,
  6: string secure_answer,
  7: string register_time,
  8: string register_ip,
  9: string last_logintime,
  10: string last_loginip,
  11: i32 last_modifier_id,
  12: string last_modify_time,
  13: i32 status,
}

struct UserInfo {
  1: i32 user_id,
  2: string nick_name,
  3: string sign_name,
  4: string avator_url,
  5: string full_name,
  6: i8 gender,
  7: string birthday,
  8: string idcard,
  9: string idcard_url,
  10: i16 country_id,
  11: i16 province_id,
  12: i16 city_id,
  13: string postcode,
  14: string address,
  15: string telephone,
  16: string telephone2,
  17: string qq_id,
  18: string blog_url,
  19: string homepage,
  20: i16 language_id,
  21: i16 timezone_id,
  22: i32 last_modifier_id,
  23: string last_modify_time,
}

struct CheckExistReq {
  1: string logname,
  2: i16 logname_type,
}

struct CheckExistRes {
  1: i16 error_code,
}

struct RegisterUserReq {
  1: string user_name,
  2: string password,
  3: string email,
  4: string mobile_phone,
  5: string secure_question,
  6: string secure_answer,
  7: string register_ip,
}

struct RegisterUserRes {
  1: i16 error_code,
  2: i32 user_id,
}

struct QueryUserIDReq {
  1: string logname,
  2: i16 logname_type,
}

struct QueryUserIDRes {
  1: i16 error_code,
  2: i32 user_id,
}

struct QueryRegisterInfoReq {
  1: i32 user_id,
}

struct QueryRegisterInfoRes {
  1: i16 error_code,
  2: RegisterInfo register_info,
}

struct QueryUserInfoReq {
  1: i32 user_id,
}

struct QueryUserInfoRes {
  1: i16 error_code,
  2: UserInfo user_info,
}

struct QueryAllInfoReq {
  1: i32 user_id,
}

struct QueryAllInfoRes {
  1: i16 error_code,
  2: RegisterInfo register_info,
  3: UserInfo user_info,
}

struct ModifyPasswordReq {
  1: i32 user_id,
  2: string old_password,
  3: string new_password,
  4: bool check_old_password,
}

struct ModifyPasswordRes {
  1: i16 error_code,
}

struct ModifyRegisterInfoReq {
  1: i32 user_id,
  2: string email,
  3: string mobile_phone,
  4: string secure_question,
  5: string secure_answer,
}

struct ModifyRegisterInfoRes {
  1: i16 error_code,
}

struct ModifyUserInfoReq {
  1: i32 user_id,
  2: string nick_name,
  3: string sign_name,
  4: string avator_url,
  5: string full_name,
  6: i8 gender,
  7: string birthday,
  8: string idcard,
  9: string idcard_url,
  10: i16 country_id,
  11: i16 province_id,
  12: i16 city_id,
  13: string postcode,
  14: string address,
  15: string telephone,
  16: string telephone2,
  17: string qq_id,
  18: string blog_url,
  19: string homepage,
  20: i16 language_id,
  21: i16 timezone_id,
}

struct ModifyUserInfoRes {
  1: i16 error_code,
}

struct ModifyStatusReq {
  1: i32 user_id,
  2: i8 user_status_type,
  3: i8 status_value,
}

struct ModifyStatusRes {
  1: i16 error_code,
  2: i32 user_id,
  3: i32 status,
}

struct VerifyEmailReq {
  1: i32 user_id,
  2: string user_name,
  3: string email,
  4: i32 time_interval,
  5: string verify_reason,
  6: i16 verify_type,
}

struct VerifyEmailRes {
  1: i16 error_code,
  2: string email,
  3: string verify_code,
}

struct VerifyEmailVerifyCodeReq {
  1: string verify_code,
}

struct VerifyEmailVerifyCodeRes {
  1: i16 error_code,
  2: i32 user_id,
  3: string user_name,
  4: string email,
  5: string verify_code,
  6: i16 verify_type,
}

struct VerifyCodeVerifiedReq {
  1: string verify_code,
}

struct VerifyCodeVerifiedRes {
  1: i16 error_code,
  2: string verify_code,
}

struct AddBlacklistReq {
  1: i32 user_id,
  2: i32 time_interval,
  3: string add_reason,
  4: i32 operator_id,
}

struct AddBlacklistRes {
  1: i16 error_code,
  2: i32 blacklist_id,
  3: i32 user_id,
}

struct RemoveBlacklistReq {
  1: i32 blacklist_id,
  2: i32 user_id,
  3: string remove_reason,
  4: i32 operator_id,
}

struct RemoveBlacklistRes {
  1: i16 error_code,
}

struct WebTicket {
  1: i32 user_id,
  2: string random_value,
  3: i64 create_time,
  4: i64 end_time,
}

struct WebLoginReq {
  1: string logname,
  2: i16 logname_type,
  3: string password,
  4: string client_ip,
}

struct WebLoginRes {
  1: i16 error_code,
  2: string error_text,
  3: i32 user_id,
  4: string web_ticket,
}

struct WebVerifyTicketReq {
  1: i32 user_id,
  2: string web_ticket,
}

struct WebVerifyTicketRes {
  1: i16 error_code,
  2: i32 user_id,
}

struct WebLogoutReq {
  1: i32 user_id,
  2: string web_ticket,
}

struct WebLogoutRes {
  1: i16 error_code,
}

struct ClientLogoutReq {
  1: string login_ticket,
}

struct ClientLogoutRes {
  1: i16 error_code,
}

struct AuthenRealnameReq {
  1: i32 user_id,
  2: string real_name,
  3: string idcard,
  4: string idcard_url,
  5: i16 gender,
  6: string birthday,
  7: string adress,
  8: string tel,
  9: string tel2,
  10: i32 identification_id,
  11: i16 identification_status,
}

struct AuthenRealnameRes {
  1: i16 error_code,
  2: i32 user_id,
}
