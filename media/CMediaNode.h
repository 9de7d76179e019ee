#pragma once
// The push graph that carries audio: a node consumes a buffer (Input) and
// hands what it produces to its children (Output). Capture, encoder, decoder
// and sound output are all nodes.
#include <array>
#include <cstdint>

#include "platform/CriticalSection.h"

class CMediaNode {
 public:
  explicit CMediaNode(uint32_t id = 0) : id_(id) {}
  virtual ~CMediaNode() = default;
  CMediaNode(const CMediaNode&) = delete;
  CMediaNode& operator=(const CMediaNode&) = delete;

  virtual bool IsPlaying() { return false; }
  virtual bool IsFull() { return false; }
  virtual int Input(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) = 0;
  virtual int Output(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) = 0;

  uint32_t NodeId() const { return id_; }
  void SetNodeId(uint32_t id) { id_ = id; }

 private:
  uint32_t id_;
};

// A node with up to kMaxSinks children, kept at the front of the array in
// the order they were added.
class CMediaSink : public CMediaNode {
 public:
  static constexpr int kMaxSinks = 8;

  using CMediaNode::CMediaNode;

  // True when the child is stored or was already there; false when full.
  bool AddSink(CMediaNode* child);
  void RemoveSink(CMediaNode* child);
  void ClearSinks();
  int SinkCount();
  CMediaNode* Sink(int i);

  int Input(uint32_t, const uint8_t*, uint32_t, uint32_t) override { return 0; }
  // Input of every child in order.
  int Output(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) override;

 protected:
  // Children are changed on the owner's thread while a device thread may be
  // handing buffers down, so the walk takes the lock too (held only for the
  // walk, never across a wait).
  platform::CriticalSection sinkLock_;
  std::array<CMediaNode*, kMaxSinks> sinks_{};
};
