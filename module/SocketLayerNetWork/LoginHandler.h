#pragma once
// The login connection's handler: registers with the send thread when the
// connection opens and turns the login server's hello and login answers into
// window messages for the login window. A server that ends the connection or
// says what cannot be read is told to the login window at once
// (WM_LOGIN_LOST), once per connection, and nothing it says after that is
// heard. Anything before the greeting that is not the greeting (another
// message, bytes of another framing, a greeting cut short by the close) is
// what cannot be read, and so is anything after it that is not the login's
// answer. Receives on the runner thread.
#include "socketlayer/SL_ByteBuffer.h"
#include "socketlayer/SL_Crypto_SymmetricCipher.h"
#include "socketlayer/SL_Socket_Message_Handler.h"
#include "socketlayer/SL_Socket_SendControl_Handler.h"
#include "socketlayer/SL_Sync_SpinMutex.h"

namespace SocketLayerNetWork {

using NetSendControlHandler = SL_Socket_SendControl_Handler<SL_Socket_Message_Handler, SL_ByteBuffer, SL_Sync_SpinMutex,
                                                            SL_Crypto_SymmetricCipher, SL_Crypto_SymmetricCipher>;

class CLoginHandler : public NetSendControlHandler {
 public:
  int on_open() override;
  int on_close() override;
  int on_message(const char* msg, int len) override;
  int handle_data(const char* data, int len, int chunk_no) override;
  void handle_bad_length(int length) override;

 private:
  // Tells the login window, unless this connection was told already.
  void TellLost(int why);
  bool told_ = false;
  bool greeted_ = false;     // the greeting came
  bool heardBytes_ = false;  // the server sent anything at all
};

}  // namespace SocketLayerNetWork
