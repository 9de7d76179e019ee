#pragma once
// The window messages by which received login and room messages reach the
// user interface. A message that carries an object passes it in wParam as an
// SL_Rpc_MessageBase pointer; the receiving window owns it and deletes it
// (RoomMessageFromWParam below), whether or not it acts on the message. An
// object whose message is never dispatched (its window was destroyed first)
// is deleted by ReleaseMessageObject, the release hook of the whole range.
#include <memory>

#include "platform/msg/WinMessages.h"
#include "platform/msg/WinTypes.h"
#include "protocol/SL_Rpc_Message.h"

// Posted to the main window, lParam 0 unless said.
inline constexpr UINT WM_ROOM_EVENT_BASE = WM_USER + 1000;
inline constexpr UINT WM_NET_RESULT = WM_ROOM_EVENT_BASE;  // wParam: a result code, no object; lParam: the reply's id
inline constexpr UINT WM_LOGIN_SUCCESS = 2025;             // posted by the shell
inline constexpr UINT WM_ENTER_ROOM_REQUEST = 2026;        // posted by the shell
inline constexpr UINT WM_ROOM_HELLO = 2027;
inline constexpr UINT WM_ROOM_DISCONNECTED = 2028;  // wParam 0, no object
inline constexpr UINT WM_ROOM_KEEPALIVE_RES = 2029;
inline constexpr UINT WM_ROOM_ENTER_NOTIFY = 2030;
inline constexpr UINT WM_ROOM_ENTER_RES = 2031;
inline constexpr UINT WM_ROOM_CHECK_PASSWORD_RES = 2032;
inline constexpr UINT WM_ROOM_INFO_NOTIFY = 2033;
inline constexpr UINT WM_ROOM_USER_LIST_NOTIFY = 2034;
inline constexpr UINT WM_ROOM_DOCUMENT_LIST_NOTIFY = 2035;
inline constexpr UINT WM_ROOM_LEAVE_NOTIFY = 2036;
inline constexpr UINT WM_ROOM_KICK_USER_NOTIFY = 2037;
inline constexpr UINT WM_ROOM_CHAT_NOTIFY = 2038;
inline constexpr UINT WM_ROOM_MEDIA_NOTIFY = 2039;
inline constexpr UINT WM_ROOM_SUBSCRIBE_MEDIA_REQ = 2040;
inline constexpr UINT WM_ROOM_SUBSCRIBE_MEDIA_RES = 2041;
inline constexpr UINT WM_ROOM_FORCE_MEDIA_NOTIFY = 2042;
inline constexpr UINT WM_ROOM_FORCE_MEDIA_REQ = 2043;
inline constexpr UINT WM_ROOM_HANDUP_NOTIFY = 2044;
inline constexpr UINT WM_ROOM_CANCEL_HANDUP_NOTIFY = 2045;
inline constexpr UINT WM_ROOM_CLEAR_HANDUP_LIST_NOTIFY = 2046;
inline constexpr UINT WM_ROOM_GRANT_WHITEBOARD_NOTIFY = 2047;
inline constexpr UINT WM_ROOM_ADD_DOCUMENT_NOTIFY = 2048;
inline constexpr UINT WM_ROOM_REMOVE_DOCUMENT_NOTIFY = 2049;
inline constexpr UINT WM_ROOM_DOCUMENT_PAGE_NOTIFY = 2050;
inline constexpr UINT WM_ROOM_CHANGE_PAGE_NOTIFY = 2051;
inline constexpr UINT WM_ROOM_SCROLL_POS_NOTIFY = 2052;
inline constexpr UINT WM_ROOM_CURSOR_POS_NOTIFY = 2053;
inline constexpr UINT WM_ROOM_PAGE_DRAW_LIST_NOTIFY = 2054;
inline constexpr UINT WM_ROOM_ADD_PAGE_DRAW_NOTIFY = 2055;
inline constexpr UINT WM_ROOM_CLEAR_PAGE_DRAW_NOTIFY = 2056;
inline constexpr UINT WM_ROOM_START_CLASS_NOTIFY = 2057;
inline constexpr UINT WM_ROOM_END_CLASS_NOTIFY = 2058;
inline constexpr UINT WM_ROOM_SWITCH_VIEW_NOTIFY = 2059;
inline constexpr UINT WM_ROOM_SHARE_BROWSE_NOTIFY = 2060;
inline constexpr UINT WM_ROOM_CLASSROOM_SET_NOTIFY = 2061;
inline constexpr UINT WM_ROOM_MEDIA_DEVICE_SETTING_NOTIFY = 2062;
inline constexpr UINT WM_ROOM_PAGE_IMAGE_DOWNLOADED_NOTIFY = 2063;
inline constexpr UINT WM_ROOM_REALTIME_FEEDBACK_NOTIFY = 2064;
inline constexpr UINT WM_ROOM_ADD_BLACK_LIST_NOTIFY = 2065;
inline constexpr UINT WM_ROOM_REMOVE_BLACK_LIST_NOTIFY = 2066;
inline constexpr UINT WM_ROOM_ADD_FORBID_CHAT_NOTIFY = 2067;
inline constexpr UINT WM_ROOM_REMOVE_FORBID_CHAT_NOTIFY = 2068;
inline constexpr UINT WM_ROOM_SPECIAL_LIST_NOTIFY = 2069;
inline constexpr UINT WM_ROOM_COUNSELLING_NOTIFY = 2070;
inline constexpr UINT WM_ROOM_CANCEL_COUNSELLING_NOTIFY = 2071;
inline constexpr UINT WM_ROOM_COUNSELLING_START_NOTIFY = 2072;
inline constexpr UINT WM_ROOM_COUNSELLING_END_NOTIFY = 2073;
inline constexpr UINT WM_ROOM_COURSE_SCHEDULE_NOTIFY = 2074;
inline constexpr UINT WM_ROOM_BALANCE_CHANGE_NOTIFY = 2075;
inline constexpr UINT WM_ROOM_ADD_FAVORITE_RES = 2076;
inline constexpr UINT WM_ROOM_USER_LESSON_INFO_NOTIFY = 2077;
inline constexpr UINT WM_ROOM_PROMPT_NOTIFY = 2078;
inline constexpr UINT WM_ROOM_LOCK_NOTIFY = 2079;
inline constexpr UINT WM_ROOM_UNLOCK_NOTIFY = 2080;
inline constexpr UINT WM_ROOM_START_CLASS_RES = 2081;
inline constexpr UINT WM_ROOM_END_CLASS_RES = 2082;

// Posted to the main window when a keep-alive went unanswered for a whole
// interval; wParam: how many in a row, no object. Apart from the range of
// the server's messages, as it is none of them.
inline constexpr UINT WM_ROOM_KEEPALIVE_MISSED = WM_ROOM_EVENT_BASE + 90;

// Posted to the login window; the same numbers as four room messages, which
// never reach that window.
inline constexpr UINT WM_LOGIN_HELLO = 2044;
inline constexpr UINT WM_LOGIN_RES = 2045;
inline constexpr UINT WM_LOGIN_FAILED = 2046;  // wParam: the result code, no object
inline constexpr UINT WM_TEMP_USER_LOGIN_RES = 2047;

// Login and room messages that carry an object, posted with
// platform::PostOwnedMessage, lie in this range (the login window's 2044-2047
// included); messages that carry a code are posted plainly.
inline constexpr UINT WM_NET_OBJECT_FIRST = WM_ROOM_EVENT_BASE;
inline constexpr UINT WM_NET_OBJECT_LAST = WM_ROOM_END_CLASS_RES;

// The release hook of that range: deletes the message object in wParam.
void ReleaseMessageObject(UINT message, WPARAM wParam, LPARAM lParam);

// Takes over the message object of a window message. M is the message class
// of the id (for example lum::MsgChatNotify).
template <class M>
std::unique_ptr<M> RoomMessageFromWParam(WPARAM wParam) {
  return std::unique_ptr<M>(static_cast<M*>(reinterpret_cast<SL_Rpc_MessageBase*>(wParam)));
}
