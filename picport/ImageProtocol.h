#pragma once
// The image server's wire format: every message starts with a 48-byte
// little-endian header (total length, command, 44-byte image name). Lengths
// and numbers are read and written byte by byte, so the host's byte order
// never leaks onto the wire.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int IMAGE_HEADER_SIZE = 48;
inline constexpr int IMAGE_NAME_FIELD_SIZE = 44;
// Longest name the library produces: it always leaves a zero in the field.
inline constexpr int IMAGE_NAME_MAX = 43;
inline constexpr int IMAGE_PACKET_HEAD_SIZE = 52;
inline constexpr int IMAGE_PACKET_DATA_MAX = 4044;
inline constexpr int IMAGE_PACKET_MAX = IMAGE_PACKET_HEAD_SIZE + IMAGE_PACKET_DATA_MAX;
inline constexpr int IMAGE_UPLOAD_REQ_SIZE = 53;
inline constexpr int IMAGE_UPLOAD_ANSWER_SIZE = 52;
inline constexpr int IMAGE_RECV_BUFFER_SIZE = 16384;
inline constexpr int64_t IMAGE_SIZE_MAX = 4194304;
// Packets an image of IMAGE_SIZE_MAX bytes needs; a download announcing more is refused.
inline constexpr int IMAGE_PACKET_COUNT_MAX =
    static_cast<int>((IMAGE_SIZE_MAX + IMAGE_PACKET_DATA_MAX - 1) / IMAGE_PACKET_DATA_MAX);

inline constexpr uint16_t IMAGE_CMD_UPLOAD_REQ = 10002;
inline constexpr uint16_t IMAGE_CMD_DOWNLOAD_REQ = 10004;
inline constexpr uint16_t IMAGE_CMD_DATA = 10006;

// Results the server puts in its answer to an upload request.
inline constexpr int32_t IMAGE_UPLOAD_ACCEPTED = 0;
inline constexpr int32_t IMAGE_UPLOAD_ALREADY_STORED = -20;
inline constexpr int32_t IMAGE_UPLOAD_STORED = -59;

using ImageBuffer = std::vector<char>;

uint16_t image_get_u16(const char* p);
uint32_t image_get_u32(const char* p);
void image_put_u16(char* p, uint16_t value);
void image_put_u32(char* p, uint32_t value);

// The framing callback: the total length from the first two header bytes,
// little-endian whatever the host.
int image_msglen_get(const char* data, int available);

// Number of data packets of an image of `size` bytes.
int image_packet_count(int64_t size);

ImageBuffer image_build_upload_req(std::string_view name, uint32_t size, uint8_t type);
ImageBuffer image_build_upload_answer(std::string_view name, int32_t result);
ImageBuffer image_build_download_req(std::string_view name);
ImageBuffer image_build_data_packet(std::string_view name, uint16_t count, uint16_t index, const char* data, int len);

// One received message, checked. `data` points into the caller's message.
struct ImageMessage {
  uint16_t length = 0;
  uint16_t command = 0;
  std::string name;    // up to the first zero of the field, at most 44 bytes
  int32_t result = 0;  // IMAGE_CMD_UPLOAD_REQ answers
  uint16_t count = 0;  // IMAGE_CMD_DATA
  uint16_t index = 0;  // IMAGE_CMD_DATA
  const char* data = nullptr;
  int data_len = 0;
};

enum : int {
  IMAGE_MSG_OK = 0,
  IMAGE_MSG_IGNORED = 1,     // a well-formed message of a command the client does not act on
  IMAGE_MSG_MALFORMED = -1,  // the connection cannot be trusted any more: close it
};

// Checks one framed message (header included). Malformed: shorter than the
// header, a header length that disagrees with `len`, an answer or packet
// shorter than 52 bytes, or a packet whose data is empty or above 4044 bytes.
int image_parse_message(const char* msg, int len, ImageMessage* out);
