#pragma once
// The AAC encoder node: 16-bit interleaved PCM in, raw AAC-LC frames (no
// ADTS header) out to its children and then to the output callback. Built on
// libavcodec's "aac" encoder, set up as the stream's receivers expect: LC,
// no joint stereo (mid/side and intensity off), no TNS, no noise
// substitution, the given total bit rate.
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/CMediaNode.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class CAudioEncoder : public CMediaSink {
 public:
  using OutputCallback = void (*)(const uint8_t* frame, uint32_t length, uint32_t timestamp, void* context);
  static constexpr uint32_t kOutputBufferSize = 1536;  // the largest LC frame of two channels
  static constexpr uint32_t kFrameSamples = 1024;      // per channel

  CAudioEncoder();
  ~CAudioEncoder() override;

  // Opens the encoder for two channels at the sample rate with the total bit
  // rate; true when open (also when it already was).
  bool Open(uint32_t bitRate, uint32_t sampleRate);
  void Close();
  bool Opened() const { return ctx_ != nullptr; }
  uint32_t Channels() const { return channels_; }
  uint32_t SampleRate() const { return sampleRate_; }
  uint32_t BitRate() const { return bitRate_; }
  // The stream's AudioSpecificConfig as the encoder describes it.
  std::vector<uint8_t> EncoderConfig() const;

  void SetOutputCallback(OutputCallback cb, void* context);

  // Takes whole frames of 16-bit samples; every complete 1,024-sample block
  // is encoded and each frame the encoder gives back goes out with this
  // call's timestamp, made later than the frame before it where it is not:
  // a receiver tells frames apart by their timestamps. Returns the number
  // of frames sent on.
  int Input(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) override;
  int Output(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) override;

  uint32_t LastLength() const { return lastLength_; }

 private:
  int EncodeBlock(uint32_t id, const int16_t* samples, uint32_t timestamp);

  uint32_t channels_ = 1;
  uint32_t sampleRate_ = 16000;
  uint32_t bitRate_ = 16000;
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<int16_t> pending_;  // samples waiting for a full block
  std::vector<uint8_t> out_;      // kOutputBufferSize, made at the first encode
  uint32_t lastLength_ = 0;
  bool sentOne_ = false;  // lastSent_ holds the last frame's timestamp
  uint32_t lastSent_ = 0;
  std::mutex callbackLock_;
  OutputCallback callback_ = nullptr;
  void* callbackContext_ = nullptr;
};
