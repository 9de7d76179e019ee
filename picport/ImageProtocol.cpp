/*
 * Builds and parses the image server's messages. Every builder goes through header(), which writes
 * the total length, the command and the name into a zero-filled buffer; each builder then adds its
 * own fields from offset 48. image_parse_message reverses this: it checks the header length
 * against the framed length, cuts the name at its first zero, and reads the fields its command
 * carries. All numbers pass through the byte-wise little-endian get/put helpers.
 */
#include "picport/ImageProtocol.h"

#include <algorithm>
#include <cstring>

uint16_t image_get_u16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  // Bytes 0x35 0x00 give 53.
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}

uint32_t image_get_u32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) | (static_cast<uint32_t>(u[2]) << 16) |
         (static_cast<uint32_t>(u[3]) << 24);
}

void image_put_u16(char* p, uint16_t value) {
  p[0] = static_cast<char>(value & 0xff);
  p[1] = static_cast<char>(value >> 8);
}

void image_put_u32(char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  }
}

// The length comes from the first two bytes alone, so data must hold at least those two bytes.
int image_msglen_get(const char* data, int /*available*/) { return image_get_u16(data); }

int image_packet_count(int64_t size) {
  if (size <= 0) {
    return 0;
  }
  // Ceiling division: 4044 bytes need 1 packet, 4045 need 2, and IMAGE_SIZE_MAX (4194304) needs
  // 1038.
  return static_cast<int>((size + IMAGE_PACKET_DATA_MAX - 1) / IMAGE_PACKET_DATA_MAX);
}

namespace {

ImageBuffer header(int total, uint16_t command, std::string_view name) {
  // Zero-filling pads the name field, so a name of up to 43 bytes is followed by a zero. A name of
  // 44 bytes fills the field, and a longer one is cut to 44.
  ImageBuffer out(static_cast<size_t>(total), '\0');
  image_put_u16(out.data(), static_cast<uint16_t>(total));
  image_put_u16(out.data() + 2, command);
  std::memcpy(out.data() + 4, name.data(), std::min<size_t>(name.size(), IMAGE_NAME_FIELD_SIZE));
  return out;
}

}  // namespace

ImageBuffer image_build_upload_req(std::string_view name, uint32_t size, uint8_t type) {
  ImageBuffer out = header(IMAGE_UPLOAD_REQ_SIZE, IMAGE_CMD_UPLOAD_REQ, name);
  // Layout: size at bytes 48 to 51 and type at byte 52, which makes 53 bytes in all.
  image_put_u32(out.data() + 48, size);
  out[52] = static_cast<char>(type);
  return out;
}

ImageBuffer image_build_upload_answer(std::string_view name, int32_t result) {
  // The answer carries the request's command number, with the result at offset 48, for 52 bytes in
  // all.
  ImageBuffer out = header(IMAGE_UPLOAD_ANSWER_SIZE, IMAGE_CMD_UPLOAD_REQ, name);
  image_put_u32(out.data() + 48, static_cast<uint32_t>(result));
  return out;
}

ImageBuffer image_build_download_req(std::string_view name) {
  return header(IMAGE_HEADER_SIZE, IMAGE_CMD_DOWNLOAD_REQ, name);
}

ImageBuffer image_build_data_packet(std::string_view name, uint16_t count, uint16_t index, const char* data, int len) {
  // The 52-byte head holds count at 48 and index at 50, and the data follows it.
  ImageBuffer out = header(IMAGE_PACKET_HEAD_SIZE + len, IMAGE_CMD_DATA, name);
  image_put_u16(out.data() + 48, count);
  image_put_u16(out.data() + 50, index);
  if (len > 0) {
    std::memcpy(out.data() + IMAGE_PACKET_HEAD_SIZE, data, static_cast<size_t>(len));
  }
  return out;
}

int image_parse_message(const char* msg, int len, ImageMessage* out) {
  if (msg == nullptr || len < IMAGE_HEADER_SIZE) {
    return IMAGE_MSG_MALFORMED;
  }
  ImageMessage m;
  m.length = image_get_u16(msg);
  m.command = image_get_u16(msg + 2);
  // A message whose own length disagrees with its framed length is refused, so the fields read
  // later stay inside msg.
  if (m.length != len) {
    return IMAGE_MSG_MALFORMED;
  }
  const char* field = msg + 4;
  // The search is limited to the 44-byte field. With no zero in it, the name takes all 44 bytes.
  const void* zero = std::memchr(field, 0, IMAGE_NAME_FIELD_SIZE);
  size_t name_len = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - field)
                                    : static_cast<size_t>(IMAGE_NAME_FIELD_SIZE);
  m.name.assign(field, name_len);

  switch (m.command) {
    case IMAGE_CMD_UPLOAD_REQ:
      // Requests (53 bytes) and answers (52 bytes) share this command and both pass. For a
      // request, result holds the size field.
      if (len < IMAGE_UPLOAD_ANSWER_SIZE) {
        return IMAGE_MSG_MALFORMED;
      }
      m.result = static_cast<int32_t>(image_get_u32(msg + 48));
      break;
    case IMAGE_CMD_DATA:
      // The data must be 1 to 4044 bytes: 53 to 4096 bytes in all.
      if (len <= IMAGE_PACKET_HEAD_SIZE || len > IMAGE_PACKET_MAX) {
        return IMAGE_MSG_MALFORMED;
      }
      m.count = image_get_u16(msg + 48);
      m.index = image_get_u16(msg + 50);
      // Not copied: data is valid only as long as msg is.
      m.data = msg + IMAGE_PACKET_HEAD_SIZE;
      m.data_len = len - IMAGE_PACKET_HEAD_SIZE;
      break;
    // Download requests and unknown commands still fill out's header fields, but the client does
    // not act on them.
    default:
      if (out != nullptr) {
        *out = std::move(m);
      }
      return IMAGE_MSG_IGNORED;
  }
  if (out != nullptr) {
    *out = std::move(m);
  }
  return IMAGE_MSG_OK;
}
