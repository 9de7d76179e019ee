#pragma once
// The AAC decoder node over FAAD2. Frames arrive raw, without ADTS headers,
// so the decoder is set up from an AudioSpecificConfig computed for the
// sender's settings (AAC-LC, sample rate, channels). Decoded 16-bit PCM goes
// to the one child, the player's sound output. A sender whose frames decode
// only at another rate than the one set is followed to that rate.
#include <cstdint>
#include <vector>

#include "media/CMediaNode.h"

// AAC-LC AudioSpecificConfig for a sample rate and channel count: object
// type 2, the rate's index (or the explicit rate when it has none), the
// channel configuration, 1,024-sample frames, and the extension that says
// no SBR follows. Empty for 0 channels or more
// than 7.
std::vector<uint8_t> MakeAudioSpecificConfig(uint32_t sampleRate, uint32_t channels);

class CAudioDecoder : public CMediaSink {
 public:
  static constexpr uint32_t kPcmBufferSize = 16000;

  CAudioDecoder();
  ~CAudioDecoder() override;

  bool Open(uint32_t sampleRate, uint32_t channels);
  void Close();
  // The stream starts over at the settings it was opened with: the frames
  // so far are forgotten (FAAD2's own seek reset keeps the stream's channel
  // layout, so its handle is made again); what was learnt of the sender's
  // rate is kept. False when it was not open or does not open again.
  bool Restart();
  bool Opened() const { return handle_ != nullptr; }

  bool IsFull() override;
  // Decodes one raw frame and hands the PCM to the child. Returns the bytes
  // of PCM produced (0 when nothing came out or the frame was dropped).
  int Input(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) override;

  const uint8_t* Pcm() const { return pcm_.data(); }
  uint32_t LastLength() const { return lastLength_; }
  uint32_t StreamRate() const { return streamRate_; }
  uint32_t StreamChannels() const { return streamChannels_; }
  uint32_t FrameLength() const { return frameLength_; }
  uint64_t Errors() const { return errors_; }
  // How often the decoder took another rate because the sender's frames
  // decode only there (StreamRate tells which).
  int RateChanges() const { return rateChanges_; }

 private:
  void* handle_ = nullptr;  // NeAACDecHandle
  std::vector<uint8_t> pcm_;
  uint32_t lastLength_ = 0;
  uint32_t streamRate_ = 0;
  uint32_t streamChannels_ = 0;
  uint32_t frameLength_ = 1024;
  uint64_t errors_ = 0;
  // Finding the sender's rate when frames do not decode at the own one, and
  // taking it.
  void ProbeSenderRate(uint32_t id, const uint8_t* data, uint32_t length);
  bool Reopen(uint32_t sampleRate);
  std::vector<uint32_t> senderRates_;
  std::vector<uint32_t> lastProbe_;
  int probes_ = 0;
  uint32_t openedRate_ = 0;
  uint32_t openedChannels_ = 0;
  int rateChanges_ = 0;
};
