#pragma once
// Runs the loopback image server (tools/devserver/image_server.py) for one
// test: free ports chosen by the server, its stores in a temporary folder,
// stopped and reaped by the destructor.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PicportTestFiles.h"

class ImageServerProcess {
 public:
  // Extra arguments, e.g. {"--fault", "no-final"}. Throws when the server
  // does not announce its ports within a bounded time.
  explicit ImageServerProcess(const std::vector<std::string>& args = {});
  ~ImageServerProcess();
  ImageServerProcess(const ImageServerProcess&) = delete;
  ImageServerProcess& operator=(const ImageServerProcess&) = delete;

  uint16_t image_port() const { return image_port_; }
  uint16_t shot_port() const { return shot_port_; }
  // The stores, with trailing '/'.
  std::string image_store() const { return root_.path() + "image/"; }
  std::string shot_store() const { return root_.path() + "shot/"; }

 private:
  TempFolder root_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  uint16_t image_port_ = 0;
  uint16_t shot_port_ = 0;
};
