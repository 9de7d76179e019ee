// libFuzzer target for what the image-transfer library does with bytes from
// an image server: cut the stream by the header's length, check each message,
// and offer data packets to a download.
#include <cstddef>
#include <cstdint>
#include <string>

#include "picport/CImageFile.h"
#include "picport/ImageProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  size_t rest = size;
  CImageFile* job = nullptr;
  std::string job_storage;
  CImageFile download("", "key", 0, "127.0.0.1", 1);
  while (rest >= IMAGE_HEADER_SIZE) {
    const int len = image_msglen_get(p, static_cast<int>(rest));
    if (len < IMAGE_HEADER_SIZE || static_cast<size_t>(len) > rest || len > IMAGE_RECV_BUFFER_SIZE) {
      break;  // the connection would be closed here
    }
    ImageMessage m;
    if (image_parse_message(p, len, &m) == IMAGE_MSG_MALFORMED) {
      break;
    }
    if (m.command == IMAGE_CMD_DATA) {
      if (job == nullptr) {
        // The first packet names the image being downloaded.
        download = CImageFile(m.name, "key", 0, "127.0.0.1", 1);
        job = &download;
      }
      if (job->take_packet(m) < 0) {
        break;
      }
    }
    p += len;
    rest -= static_cast<size_t>(len);
  }
  return 0;
}
