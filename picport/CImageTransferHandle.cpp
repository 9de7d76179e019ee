/*
 * Runs on the runner thread for the image-server connection. It reports incoming bytes to the
 * queue, parses each framed message and hands a heap copy of the ones it acts on to the event
 * stage. The two static callbacks then run on the stage thread, parse the copy again and apply it
 * to the queue.
 */
#include "picport/CImageTransferHandle.h"

#include <memory>

#include "picport/CImageTransferManager.h"
#include "picport/ImageProtocol.h"
#include "picport/PicportLog.h"

int CImageTransferHandle::handle_data(const char*, int len, int) {
  if (len > 0) {
    CImageTransferManager::instance().queue().on_bytes(static_cast<size_t>(len));
  }
  return 0;
}

int CImageTransferHandle::on_message(const char* msg, int len) {
  ImageMessage m;
  int parsed = image_parse_message(msg, len, &m);
  if (parsed == IMAGE_MSG_MALFORMED) {
    picport_log(IMAGE_LOG_WARNING, "closing the image-server connection: malformed message of %d bytes", len);
    return -1;
  }
  if (parsed == IMAGE_MSG_IGNORED) {
    return 0;
  }
  ImageStageCallback callback = nullptr;
  // Upload answers other than accepted, already stored or stored are dropped here; every other
  // parsed command is treated as a data packet.
  if (m.command == IMAGE_CMD_UPLOAD_REQ) {
    if (m.result != IMAGE_UPLOAD_ACCEPTED && m.result != IMAGE_UPLOAD_ALREADY_STORED &&
        m.result != IMAGE_UPLOAD_STORED) {
      return 0;
    }
    callback = &CImageTransferHandle::on_upload_answer;
  } else {
    callback = &CImageTransferHandle::on_packet;
  }
  auto copy = std::make_unique<ImageBuffer>(msg, msg + len);
  // When the push fails, copy still owns the buffer and frees it on return.
  if (CImageTransferManager::instance().push_message(this, callback, copy.get()) == 0) {
    copy.release();  // the stage callback owns it now
  }
  return 0;
}

int CImageTransferHandle::on_close() {
  // The handler's generation lets the connection tell this connection's end from that of a later
  // one.
  CImageTransferManager::instance().connection_closed(this, generation());
  return 0;
}

void CImageTransferHandle::on_upload_answer(CImageTransferHandle*, CCallBackSedaStage*, void* message) {
  std::unique_ptr<ImageBuffer> buf(static_cast<ImageBuffer*>(message));
  ImageMessage m;
  if (image_parse_message(buf->data(), static_cast<int>(buf->size()), &m) == IMAGE_MSG_OK) {
    CImageTransferManager::instance().queue().on_upload_answer(m.name, m.result);
  }
}

void CImageTransferHandle::on_packet(CImageTransferHandle*, CCallBackSedaStage*, void* message) {
  std::unique_ptr<ImageBuffer> buf(static_cast<ImageBuffer*>(message));
  ImageMessage m;
  if (image_parse_message(buf->data(), static_cast<int>(buf->size()), &m) == IMAGE_MSG_OK) {
    CImageTransferManager::instance().queue().on_packet(m);
  }
}
