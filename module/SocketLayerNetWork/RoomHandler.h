#pragma once
// The classroom connection's handler: registers with the send thread when the
// connection opens, decodes every message the classroom server sends and
// hands it to the network manager's stage with the callback that posts it to
// the main window; a connection the server drops becomes one close event.
// Receives on the runner thread and never touches a window. Frames that do
// not decode, which a server can send by the thousand, are logged per message
// kind the first time and then at each tenfold count of the connection.
#include <cstdint>
#include <unordered_map>

#include "module/SocketLayerNetWork/LoginHandler.h"

namespace SocketLayerNetWork {

class CRoomHandler : public NetSendControlHandler {
 public:
  int on_open() override;
  int on_close() override;
  int on_message(const char* msg, int len) override;
  void handle_bad_length(int length) override;

 private:
  // Frames of each id of this connection that did not decode.
  std::unordered_map<uint16_t, uint64_t> undecoded_;
};

}  // namespace SocketLayerNetWork
