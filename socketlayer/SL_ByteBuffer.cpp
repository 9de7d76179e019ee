/*
 * Keeps one malloc'd block with a data window inside it. reserve and grow size the block, and
 * write appends behind the window. Copying or assigning moves the block to the target through
 * take_from, leaving the source empty and non-owning until reserve or release.
 */
#include "socketlayer/SL_ByteBuffer.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

SL_ByteBuffer::SL_ByteBuffer(int size) {
  // A size of zero or less, or a failed malloc, leaves the default state: no block but owning, so
  // reserve or write can still allocate.
  if (size <= 0) return;
  auto* block = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
  if (block == nullptr) return;
  buffer_ = data_begin_ = data_end_ = block;
  buffer_size_ = size;
}

SL_ByteBuffer::SL_ByteBuffer(const SL_ByteBuffer& other) { take_from(const_cast<SL_ByteBuffer&>(other)); }

SL_ByteBuffer::SL_ByteBuffer(SL_ByteBuffer&& other) noexcept { take_from(other); }

SL_ByteBuffer& SL_ByteBuffer::operator=(const SL_ByteBuffer& other) {
  if (this == &other) return *this;
  // The old block is freed only when it is owned and is not the block being taken over, so
  // assigning from a buffer that shares it does not free it.
  if (owner_ && buffer_ != nullptr && buffer_ != other.buffer_) std::free(buffer_);
  take_from(const_cast<SL_ByteBuffer&>(other));
  return *this;
}

SL_ByteBuffer& SL_ByteBuffer::operator=(SL_ByteBuffer&& other) noexcept {
  // Moving goes through the copy assignment, which already hands the block over.
  return *this = static_cast<const SL_ByteBuffer&>(other);
}

SL_ByteBuffer::~SL_ByteBuffer() { release(); }

// The hand-over: an owning source gives its block away and keeps nothing that
// points into it; a non-owning source has nothing to give.
void SL_ByteBuffer::take_from(SL_ByteBuffer& other) {
  if (!other.owner_) {
    clear_fields(false);
    return;
  }
  buffer_size_ = other.buffer_size_;
  buffer_ = other.buffer_;
  data_begin_ = other.data_begin_;
  data_end_ = other.data_end_;
  owner_ = true;
  other.clear_fields(false);
}

void SL_ByteBuffer::clear_fields(bool owner) {
  buffer_size_ = 0;
  buffer_ = data_begin_ = data_end_ = nullptr;
  owner_ = owner;
}

int SL_ByteBuffer::release() {
  if (owner_ && buffer_ != nullptr) std::free(buffer_);
  // Afterwards the buffer has no block yet is marked owning, so reserve or write allocate afresh.
  clear_fields(true);
  return 0;
}

void SL_ByteBuffer::data_begin(int offset) {
  if (offset < 0) offset = 0;
  // The offset is clamped into 0..buffer_size_, and the end is pulled along so the window never
  // inverts: with 16 bytes and the end at 4, data_begin(10) moves both to 10.
  data_begin_ = buffer_ + (offset < buffer_size_ ? offset : buffer_size_);
  if (data_end_ < data_begin_) data_end_ = data_begin_;
}

void SL_ByteBuffer::data_end(int offset) {
  if (offset < 0) offset = 0;
  data_end_ = buffer_ + (offset < buffer_size_ ? offset : buffer_size_);
  if (data_begin_ > data_end_) data_begin_ = data_end_;
}

bool SL_ByteBuffer::reserve(int size) {
  if (size < 0) return false;
  if (owner_) {
    if (buffer_size_ >= size) return true;
    auto* block = static_cast<char*>(std::realloc(buffer_, static_cast<size_t>(size)));
    if (block == nullptr) return false;
    // Growing here also resets the window to empty at the block's start.
    buffer_ = data_begin_ = data_end_ = block;
    buffer_size_ = size;
    return true;
  }
  if (size == 0) {
    clear_fields(true);
    return true;
  }
  auto* block = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
  if (block == nullptr) return false;
  buffer_ = data_begin_ = data_end_ = block;
  buffer_size_ = size;
  owner_ = true;
  return true;
}

bool SL_ByteBuffer::grow(int room) {
  if (!owner_ || room < 0) return false;
  if (free_size() >= room) return true;
  // Twice the block plus the room asked for; a size past the 32-bit limit is
  // refused rather than wrapped into a block that is too small.
  const int64_t grown = int64_t{buffer_size_} * 2 + room;
  if (grown > INT32_MAX) return false;
  // Offsets are saved before realloc may move the block; for example a 64-byte block with 10 free
  // and room 20 grows to 148 bytes with the window at the same offsets.
  const ptrdiff_t begin = data_begin_ - buffer_;
  const ptrdiff_t end = data_end_ - buffer_;
  auto* block = static_cast<char*>(std::realloc(buffer_, static_cast<size_t>(grown)));
  if (block == nullptr) return false;
  buffer_ = block;
  data_begin_ = block + begin;
  data_end_ = block + end;
  buffer_size_ = static_cast<int32_t>(grown);
  return true;
}

bool SL_ByteBuffer::write(const void* data, int len) {
  if (!owner_ || len < 0) return false;
  if (len == 0) return true;
  if (!grow(len)) return false;
  std::memcpy(data_end_, data, static_cast<size_t>(len));
  data_end_ += len;
  return true;
}
