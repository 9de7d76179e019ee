// The pieces a message handler needs around it to cut a stream without a
// socket: shared by the framing tests and the framing fuzz target.
#pragma once

#include <cstddef>
#include <vector>

#include "socketlayer/SL_Socket_Runner.h"
#include "socketlayer/SL_Socket_Source.h"

// A runner that only lends its receive chunk.
class ChunkRunner : public SL_Socket_Runner {
 public:
  explicit ChunkRunner(int size) : chunk_(static_cast<size_t>(size)) {}
  int get_buffer_size() override { return static_cast<int>(chunk_.size()); }
  char* get_buffer() override { return chunk_.data(); }

 private:
  std::vector<char> chunk_;
};

class FramingSource : public SL_Socket_Source {
 public:
  FramingSource(int msglen_bytes, bool network, int max) {
    set_msglen_config(msglen_bytes, network);
    recv_buffer_size_ = max;
  }
};
