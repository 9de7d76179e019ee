#include "module/SocketLayerNetWork/LoginHandler.h"

#include <memory>
#include <mutex>

#include "module/SocketLayerNetWork/NetLog.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/msg/WindowMessage.h"
#include "protocol/message_catalogue.h"

namespace SocketLayerNetWork {

namespace {

// Decodes a login answer and posts it; a refusal travels as its code alone.
// False when the answer does not decode.
template <class M>
bool PostLoginReply(HWND hwnd, UINT reply, const char* msg, int len, const SL_Rpc_MessageHead& head) {
  auto message = std::make_unique<M>();
  SL_Rpc_DecodeFailure failure;
  if (!message->parse(msg, len, false, &failure)) {
    LOG4CPLUS_WARN(NetLog(), "the login server's message " << head.msg_id << " does not decode (" << len
                                                           << " bytes): " << failure.reason);
    return false;
  }
  message->head = head;
  const int code = message->body.error_code;  // sign-extended from 16 bits
  if (code != 200) {
    PostMessageW(hwnd, WM_LOGIN_FAILED, static_cast<WPARAM>(static_cast<LPARAM>(code)), 0);
    return true;
  }
  SL_Rpc_MessageBase* object = message.release();
  if (!platform::PostOwnedMessage(hwnd, reply, reinterpret_cast<WPARAM>(object), 0)) delete object;
  return true;
}

}  // namespace

int CLoginHandler::on_open() {
  told_ = false;
  greeted_ = false;
  heardBytes_ = false;
  clear_send_queues();
  set_write_through(true);  // every request goes at priority 2
  CNetworkManager::GetInstance()->SendManager().add_handler(this, this);
  return 0;
}

void CLoginHandler::TellLost(int why) {
  if (told_) return;
  told_ = true;
  CNetworkManager* manager = CNetworkManager::GetInstance();
  std::lock_guard<platform::CriticalSection> guard(manager->LoginWindowLock());
  if (HWND hwnd = manager->LoginWindowLocked()) PostMessageW(hwnd, WM_LOGIN_LOST, static_cast<WPARAM>(why), 0);
}

int CLoginHandler::handle_data(const char*, int len, int) {
  if (len > 0) heardBytes_ = true;
  return 0;
}

void CLoginHandler::handle_bad_length(int length) {
  LOG4CPLUS_WARN(NetLog(), "the login server sent what is not a message of this service (a length of "
                               << length << " bytes)" << (greeted_ ? "" : " before its greeting"));
  TellLost(kLoginLostUnreadable);
}

int CLoginHandler::on_message(const char* msg, int len) {
  if (told_) return 0;
  SL_Rpc_MessageHead head;
  if (!SL_Rpc_MessageHead::from_frame(msg, len, &head)) {
    LOG4CPLUS_WARN(NetLog(), "the login server sent a message without a readable head (" << len << " bytes)");
    TellLost(kLoginLostUnreadable);
    return 0;
  }
  // A server that opens with anything but the greeting is not the login
  // server, or not one this client can talk to: waiting on would only end
  // in the login's time-out.
  if (!greeted_ && head.msg_id != lum::MsgHelloNotify::kMsgId) {
    LOG4CPLUS_WARN(NetLog(),
                   "the login server sent message " << head.msg_id << " (" << len << " bytes) before its greeting");
    TellLost(kLoginLostUnreadable);
    return 0;
  }
  // After the greeting the login waits for its answer alone: anything else
  // (another greeting among it) is an answer that cannot be read, and
  // waiting on would only end in the login's time-out.
  if (greeted_ && head.msg_id != lum::MsgClientLoginRes::kMsgId &&
      head.msg_id != lum::MsgClientTempUserLoginRes::kMsgId) {
    LOG4CPLUS_WARN(NetLog(), "the login server sent message " << head.msg_id << " (" << len
                                                              << " bytes) where the login's answer was awaited");
    TellLost(kLoginLostUnreadable);
    return 0;
  }
  greeted_ = true;
  bool read = true;
  {
    CNetworkManager* manager = CNetworkManager::GetInstance();
    std::lock_guard<platform::CriticalSection> guard(manager->LoginWindowLock());
    HWND hwnd = manager->LoginWindowLocked();
    if (hwnd == nullptr) return 0;
    switch (head.msg_id) {
      case lum::MsgHelloNotify::kMsgId:
        read = PostLoginReply<lum::MsgHelloNotify>(hwnd, WM_LOGIN_HELLO, msg, len, head);
        break;
      case lum::MsgClientLoginRes::kMsgId:
        read = PostLoginReply<lum::MsgClientLoginRes>(hwnd, WM_LOGIN_RES, msg, len, head);
        break;
      case lum::MsgClientTempUserLoginRes::kMsgId:
        read = PostLoginReply<lum::MsgClientTempUserLoginRes>(hwnd, WM_TEMP_USER_LOGIN_RES, msg, len, head);
        break;
    }
  }
  if (!read) TellLost(kLoginLostUnreadable);
  return 0;
}

int CLoginHandler::on_close() {
  // A connection the client closed itself was dropped from its client before
  // the runner retired it: only one the server ended, still current, is told.
  if (get_source() == nullptr || get_source()->get_current_handler() != this) return 0;
  // What the server said was told already, and this close follows from it.
  if (told_) return 0;
  // A greeting cut short, or bytes that never made a message, were not the
  // greeting either.
  const bool unreadable = !greeted_ && heardBytes_;
  LOG4CPLUS_WARN(NetLog(), "the login server closed the connection"
                               << (unreadable ? " after sending what is not its greeting" : ""));
  TellLost(unreadable ? kLoginLostUnreadable : kLoginLostClosed);
  return 0;
}

}  // namespace SocketLayerNetWork
