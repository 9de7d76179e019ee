// Records both servers speak: the hello that opens every connection, the
// keep-alive pair, the login ticket and one scheduled lesson.
//
// This folder is the one description of the login and room protocols. The
// client's C++ records are generated from it at build time
// (protocol/gen_records.py); the test build and the development server feed
// the same files to thrift-compiler. Field names are the wire contract's own,
// misspellings included: never "fix" one.
namespace cpp lum.common
namespace py lum.common

struct HelloNotify {
  1: i16 error_code,
  2: string error_text,
  3: i64 server_random,
  4: i64 server_time,
}

struct KeepAliveReq {
  1: i32 req_id,
  2: i64 current_time_req,
  3: i64 current_time_res,
}

// No message carries it: the keep-alive answer arrives as KeepAliveReq.
struct KeepAliveRes {
  1: i32 req_id,
  2: i64 current_time_req,
  3: i64 current_time_res,
}

// No message of the client carries it.
struct LoginTicket {
  1: i32 user_id,
  2: string user_name,
  3: string user_rolelist,
  4: string session_key,
  5: string client_ip,
  6: string client_mac,
  7: string client_version,
  8: i64 create_time,
  9: i64 end_time,
}

struct CourseScheduleInfo {
  1: i32 lesson_id,
  2: string lesson_name,
  3: i16 lesson_status,
  4: string start_time,
  5: string end_time,
  6: i32 lessontime_count,
  7: string remark,
}
