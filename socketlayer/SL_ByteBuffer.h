#pragma once
// A growable byte block with a data window [data_begin_, data_end_).
//
// Copying or assigning a buffer hands its block over instead of copying bytes:
// that is how encoded requests enter and leave the send queues. The source of
// such a hand-over is left empty and non-owning, so it can neither write into
// nor read from a block that now belongs to someone else; `reserve` or
// `release` makes it usable again.
//
// Memory comes from malloc/realloc and goes back with free. One thread at a
// time; queues hand buffers between threads under their own lock.
#include <cstdint>

class SL_ByteBuffer {
 public:
  SL_ByteBuffer() = default;
  explicit SL_ByteBuffer(int size);
  SL_ByteBuffer(const SL_ByteBuffer& other);
  SL_ByteBuffer(SL_ByteBuffer&& other) noexcept;
  SL_ByteBuffer& operator=(const SL_ByteBuffer& other);
  SL_ByteBuffer& operator=(SL_ByteBuffer&& other) noexcept;
  ~SL_ByteBuffer();

  int release();
  void reset() { data_begin_ = data_end_ = buffer_; }

  int buffer_size() const { return buffer_size_; }
  char* buffer() const { return buffer_; }
  char* data() const { return data_begin_; }
  int data_size() const { return static_cast<int>(data_end_ - data_begin_); }
  int free_size() const { return static_cast<int>(buffer_ + buffer_size_ - data_end_); }
  bool owner() const { return owner_; }

  int data_begin() const { return static_cast<int>(data_begin_ - buffer_); }
  int data_end() const { return static_cast<int>(data_end_ - buffer_); }
  void data_begin(int offset);
  void data_end(int offset);

  bool reserve(int size);
  // Makes at least `room` bytes free behind the data, keeping the data
  // window where it is; false for a buffer that does not own its block.
  bool grow(int room);
  bool write(const void* data, int len);
  bool write(uint8_t value) { return write(&value, 1); }
  bool write(uint16_t value) { return write(&value, 2); }
  bool write(uint32_t value) { return write(&value, 4); }

 private:
  void take_from(SL_ByteBuffer& other);
  void clear_fields(bool owner);

  int32_t buffer_size_ = 0;
  char* buffer_ = nullptr;
  char* data_begin_ = nullptr;
  char* data_end_ = nullptr;
  bool owner_ = true;
};
