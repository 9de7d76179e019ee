/*
 * Builds and collects the packets of one transfer job. prepare_upload reads a whole file into
 * numbered wire packets, and take_packet appends a download's received data packets strictly in
 * order.
 */
#include "picport/CImageFile.h"

#include <cstdio>
#include <memory>

namespace {
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
}  // namespace

int CImageFile::prepare_upload(const std::string& path) {
  std::unique_ptr<FILE, FileClose> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    return -30;
  }
  std::vector<ImageBuffer> packets;
  std::vector<char> block(IMAGE_PACKET_DATA_MAX);
  int64_t total = 0;
  for (;;) {
    size_t n = std::fread(block.data(), 1, block.size(), f.get());
    if (n > 0) {
      total += static_cast<int64_t>(n);
      if (total > IMAGE_SIZE_MAX) {
        return -50;
      }
      // Packet indexes start at 1. A file two and a half blocks long yields packets 1, 2 and 3,
      // and 3 is then written into each one as the count.
      packets.push_back(image_build_data_packet(name_, 0, static_cast<uint16_t>(packets.size() + 1), block.data(),
                                                static_cast<int>(n)));
    }
    if (n < block.size()) {
      if (std::ferror(f.get())) {
        return -30;
      }
      break;
    }
  }
  if (packets.empty()) {
    return -30;
  }
  // The count is known only once the file has been read to its end.
  for (ImageBuffer& p : packets) {
    image_put_u16(p.data() + 48, static_cast<uint16_t>(packets.size()));
  }
  packets_ = std::move(packets);
  file_size_ = total;
  state = IMAGE_JOB_PREPARED;
  return 0;
}

int CImageFile::take_packet(const ImageMessage& packet) {
  if (packet.name != name_ || packet.count == 0) {
    return 0;
  }
  if (packet.count > IMAGE_PACKET_COUNT_MAX) {
    return -1;
  }
  if (taken_ > 0 && packet.count != count_) {
    return 0;
  }
  // Only the next index is taken. With two packets taken, index 3 is accepted, while a repeated 2
  // or an early 4 returns 0.
  if (packet.index != taken_ + 1 || taken_ >= packet.count) {
    return 0;
  }
  if (file_size_ + packet.data_len > IMAGE_SIZE_MAX) {
    return -1;
  }
  count_ = packet.count;
  packets_.emplace_back(packet.data, packet.data + packet.data_len);
  ++taken_;
  file_size_ += packet.data_len;
  return 1;
}
