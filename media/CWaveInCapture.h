#pragma once
// The microphone node: records fixed-size buffers from a capture device on
// the device's thread, pads short ones with silence, applies the software
// volume, and hands each buffer to the PCM hook and then to its children.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/CMediaNode.h"
#include "platform/audio/AudioDevice.h"

using PcmHook = void (*)(const uint8_t* data, uint32_t length, void* context);

class CWaveInCapture : public CMediaSink {
 public:
  static constexpr uint32_t kMaxBufferBytes = 8000;

  CWaveInCapture();
  ~CWaveInCapture() override;

  // The recording format; takes effect at the next Open.
  void SetFormat(const platform::audio::PcmFormat& format) { format_ = format; }
  const platform::audio::PcmFormat& Format() const { return format_; }
  void SetFramesPerBuffer(uint32_t frames) { framesPerBuffer_ = frames; }
  uint32_t FramesPerBuffer() const { return framesPerBuffer_; }
  // channels x bytes per sample x frames per buffer.
  uint32_t UsedLength() const;

  // Opens the device at that position of the capture device list (see
  // EnumAudioInputDevices) at the volume; 1 when recording (also when it
  // already was), 0 when the position names no device or the device
  // refuses. OpenDevice does the same by device name.
  int Open(int deviceIndex, uint32_t volumePercent);
  int OpenDevice(const std::string& name, uint32_t volumePercent);
  // Stops recording and waits for the capture thread to finish its last
  // buffer.
  void Close();
  bool Running() const { return stream_ != nullptr; }
  int DeviceIndex() const { return deviceIndex_; }

  // Software volume: percent x 65,535 / 100, at most 65,535 (unity).
  void SetVolume(uint32_t percent);
  uint32_t VolumeLevel() const { return volumeLevel_; }

  void SetHook(PcmHook hook, void* context);

  // One buffer from the device (the capture thread's callback; tests feed
  // it directly): padded with silence or cut to the used length, scaled by
  // the volume, then passed on with its timestamp: the tick at the first
  // buffer of the recording plus the length of the buffers before it, so
  // buffers handed over together (a device or a thread that was late) get
  // the times they were recorded at, each its own. A recording more than
  // kResyncMs off the tick (samples lost in a stall) is timed from the tick
  // again.
  void OnDeviceData(const uint8_t* data, size_t bytes);
  static constexpr uint32_t kResyncMs = 500;

  int Output(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) override;

 private:
  platform::audio::PcmFormat format_;
  int deviceIndex_ = -1;
  uint32_t framesPerBuffer_ = 160;
  std::atomic<uint32_t> volumeLevel_{65535};
  std::unique_ptr<platform::audio::CaptureStream> stream_;
  std::vector<uint8_t> copy_;  // capture thread
  // Capture thread: the recording's clock (see OnDeviceData).
  bool timed_ = false;
  uint32_t origin_ = 0;
  uint64_t framesTimed_ = 0;
  bool stamped_ = false;
  uint32_t lastStamp_ = 0;
  std::mutex hookLock_;
  PcmHook hook_ = nullptr;  // under hookLock_
  void* hookContext_ = nullptr;
};
