#pragma once
// The window messages by which received login and room messages reach the
// user interface. A message that carries an object passes it in wParam as an
// SL_Rpc_MessageBase pointer; the receiving window owns it and deletes it
// (RoomMessageFromWParam below), whether or not it acts on the message. An
// object whose message is never dispatched (its window was destroyed first)
// is deleted by ReleaseMessageObject, the release hook of the whole range.
//
// The window message of each room message the server sends is given by the
// message's row in protocol/schema/messages.thrift (RoomWindowMessages.h is
// generated from it); here are the ones no such message has.
#include <algorithm>
#include <memory>

#include "module/SocketLayerNetWork/RoomWindowMessages.h"
#include "platform/msg/WinMessages.h"
#include "platform/msg/WinTypes.h"
#include "protocol/SL_Rpc_Message.h"

// Posted to the main window, lParam 0 unless said.
inline constexpr UINT WM_ROOM_EVENT_BASE = WM_USER + 1000;
inline constexpr UINT WM_NET_RESULT = WM_ROOM_EVENT_BASE;  // wParam: a result code, no object; lParam: the reply's id
inline constexpr UINT WM_ENTER_ROOM_REQUEST = 2026;        // posted by the shell
inline constexpr UINT WM_ROOM_DISCONNECTED = 2028;         // wParam 0, no object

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
// The login connection was ended by the server, or carried what cannot be
// read; wParam: one of the two below, no object.
inline constexpr UINT WM_LOGIN_LOST = 2048;
inline constexpr WPARAM kLoginLostClosed = 0;
inline constexpr WPARAM kLoginLostUnreadable = 1;

// Login and room messages that carry an object, posted with
// platform::PostOwnedMessage, lie in this range (the login window's 2044-2047
// included); messages that carry a code are posted plainly.
// The range ends with the highest of them, whichever notice that is.
inline constexpr UINT WM_NET_OBJECT_FIRST = WM_ROOM_EVENT_BASE;
inline constexpr UINT WM_NET_OBJECT_LAST = std::max(std::ranges::max(kRoomWindowMessages), WM_TEMP_USER_LOGIN_RES);

// A room message's window lies above the shell's requests, apart from the
// plain disconnection and below the keep-alive's miss, so that the range
// holds no message without an object: one given a number twice would reach
// another handler.
static_assert(std::ranges::all_of(kRoomWindowMessages, [](UINT m) {
  return m > WM_ENTER_ROOM_REQUEST && m != WM_ROOM_DISCONNECTED && m < WM_ROOM_KEEPALIVE_MISSED;
}));

// The release hook of that range: deletes the message object in wParam.
void ReleaseMessageObject(UINT message, WPARAM wParam, LPARAM lParam);

// Takes over the message object of a window message. M is the message class
// of the id (for example lum::MsgChatNotify).
template <class M>
std::unique_ptr<M> RoomMessageFromWParam(WPARAM wParam) {
  return std::unique_ptr<M>(static_cast<M*>(reinterpret_cast<SL_Rpc_MessageBase*>(wParam)));
}
