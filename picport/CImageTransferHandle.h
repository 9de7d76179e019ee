#pragma once
// The connection handler of the image-server link. It checks each framed
// message, copies the ones the client acts on and leaves applying them to the
// event stage; a message that breaks the protocol closes the connection.
//
// Threads: handle_data, on_message and on_close run on the runner thread.
#include "picport/CCallBackSedaStage.h"
#include "socketlayer/SL_Socket_SendControl_Handler.h"

class CImageTransferHandle : public SL_Socket_SendControl_Handler<> {
 public:
  // Tells the queue that the server is sending, before a whole message is here.
  int handle_data(const char* data, int len, int chunk_no) override;
  int on_message(const char* msg, int len) override;
  int on_close() override;

  // Stage callbacks: `message` is an ImageBuffer* that they free.
  static void on_upload_answer(CImageTransferHandle* handle, CCallBackSedaStage* stage, void* message);
  static void on_packet(CImageTransferHandle* handle, CCallBackSedaStage* stage, void* message);
};
