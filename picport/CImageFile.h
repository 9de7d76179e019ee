#pragma once
// One transfer job. For an upload `packets` holds the wire packets prepared
// when it was queued; for a download the data of the packets taken so far.
#include <cstdint>
#include <string>
#include <vector>

#include "picport/ImageProtocol.h"

enum ImageJobState : int {
  IMAGE_JOB_NEW = 0,
  IMAGE_JOB_PREPARED = 1,  // uploads: packets ready, request not sent
  IMAGE_JOB_REQUESTED = 2,
  IMAGE_JOB_ACCEPTED = 3,  // uploads: data being sent
  IMAGE_JOB_ALL_SENT = 4,  // uploads: waiting for the server's final answer
  IMAGE_JOB_FINISHED = 5,
};

class CImageFile {
 public:
  CImageFile(std::string name, std::string key, uint8_t type, std::string address, uint16_t port)
      : name_(std::move(name)), key_(std::move(key)), type_(type), address_(std::move(address)), port_(port) {}

  // Reads the file into data packets; state PREPARED on success. 0, -30 when
  // it cannot be opened or read, -50 when it grew past the limit.
  int prepare_upload(const std::string& path);

  // Offers a received data packet to a download. Returns 1 when taken, 0
  // when it is not the next packet of this image, -1 when the image it
  // announces is larger than the size limit.
  int take_packet(const ImageMessage& packet);
  bool download_complete() const { return count_ > 0 && taken_ == count_; }
  int taken() const { return taken_; }

  const std::string& name() const { return name_; }
  const std::string& key() const { return key_; }
  uint8_t type() const { return type_; }
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  int64_t file_size() const { return file_size_; }
  const std::vector<ImageBuffer>& packets() const { return packets_; }

  // Guarded by the queue's job lock.
  int state = IMAGE_JOB_NEW;
  int requests = 0;  // downloads: requests sent so far

 private:
  std::string name_;
  std::string key_;
  uint8_t type_;
  std::string address_;
  uint16_t port_;
  int64_t file_size_ = 0;
  std::vector<ImageBuffer> packets_;
  int count_ = 0;  // downloads: the packet count announced by the first packet taken
  int taken_ = 0;
};
