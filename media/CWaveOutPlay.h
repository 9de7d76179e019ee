#pragma once
// The sound output node: writes PCM buffers to a voice of the process's one
// mixer (platform/audio), which plays every participant on one stream.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/CMediaNode.h"
#include "platform/audio/AudioDevice.h"

class CWaveOutPlay : public CMediaSink {
 public:
  static constexpr size_t kWriteLimit = 120;      // a write waits while this many are queued
  static constexpr size_t kFullAbove = 50;        // the player takes no frame above this
  static constexpr uint32_t kWriteWaitMs = 1000;  // then the buffer is dropped
  static constexpr uint32_t kCloseWaitMs = 3000;  // longest wait for queued sound at close

  CWaveOutPlay();
  ~CWaveOutPlay() override;

  void SetFormat(const platform::audio::PcmFormat& f) { format_ = f; }
  const platform::audio::PcmFormat& Format() const { return format_; }

  // Opens a voice on the mixer; true when open (also when it already was).
  bool Open();
  // Lets what is queued play out for at most kCloseWaitMs (or the time
  // given), then drops the rest and closes.
  void Close(uint32_t waitMs = kCloseWaitMs);
  bool Opened() const { return voice_ != nullptr; }
  // The last open failed, and no close on purpose came since: the sound of
  // this output goes nowhere.
  bool Failed() const { return !voice_ && failedOn_.has_value(); }
  // How many outputs of the process are failed now (any thread, without a
  // lock: the classroom asks it ten times a second).
  static int FailedNow() { return failedNow_.load(); }

  bool IsPlaying() override;
  bool IsFull() override;
  size_t Queued();
  // Write: 0 when queued, -1 when closed or dropped.
  int Input(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) override;
  int Output(uint32_t, const uint8_t*, uint32_t, uint32_t) override { return 0; }

 private:
  platform::audio::PcmFormat format_;
  std::shared_ptr<platform::audio::Voice> voice_;
  // The playback device selected when the last open failed; none once open
  // or closed on purpose. Input tries again when another is selected.
  std::optional<std::string> failedOn_;
  void SetFailedOn(std::optional<std::string> device);
  static std::atomic<int> failedNow_;
};
