/*
 * Takes each buffer the capture thread delivers, sizes it to the used length, scales it by the
 * software volume, stamps it and hands it to the PCM hook, then to the sink's children. Stamps
 * come from a recording clock: an origin tick plus the frames counted since, restarted whenever it
 * drifts too far from the tick. Open turns a list position into a device name and calls
 * OpenDevice, which checks the format before it starts the stream.
 */
#include "media/CWaveInCapture.h"
#include "media/MediaLog.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"

CWaveInCapture::CWaveInCapture() = default;

CWaveInCapture::~CWaveInCapture() { Close(); }

uint32_t CWaveInCapture::UsedLength() const {
  // Bytes per buffer, e.g. 1 channel, 16 bits and 160 frames give 320; an unset format gives 0,
  // which OpenDevice and OnDeviceData refuse.
  return uint32_t(format_.channels) * uint32_t(format_.bitsPerSample / 8) * framesPerBuffer_;
}

int CWaveInCapture::Open(int deviceIndex, uint32_t volumePercent) {
  if (Running()) return 1;
  std::vector<platform::audio::DeviceInfo> devices = platform::audio::ListCaptureDevices();
  if (deviceIndex < 0 || size_t(deviceIndex) >= devices.size()) {
    LOG4CPLUS_WARN(MediaLog(), "microphone " << deviceIndex << " does not exist (" << devices.size() << " devices)");
    return 0;
  }
  int rc = OpenDevice(devices[size_t(deviceIndex)].name, volumePercent);
  // The index changes only when the device opened, so a failed open keeps the previous one.
  if (rc) deviceIndex_ = deviceIndex;
  return rc;
}

int CWaveInCapture::OpenDevice(const std::string& name, uint32_t volumePercent) {
  if (Running()) return 1;
  uint32_t used = UsedLength();
  if (!format_.Valid() || used == 0 || used > kMaxBufferBytes) {
    LOG4CPLUS_WARN(MediaLog(), "microphone format refused (" << used << " bytes per buffer)");
    return 0;
  }
  SetVolume(volumePercent);
  std::string error;
  timed_ = false;  // the capture thread starts with the device
  stream_ = platform::audio::OpenCapture(
      name, format_, framesPerBuffer_, [this](const uint8_t* d, size_t n) { OnDeviceData(d, n); }, &error);
  if (!stream_) {
    LOG4CPLUS_WARN(MediaLog(), "microphone \"" << name << "\" not opened: " << error);
    return 0;
  }
  return 1;
}

void CWaveInCapture::Close() {
  if (stream_) {
    stream_->Stop();
    stream_.reset();
  }
  copy_.clear();
  copy_.shrink_to_fit();
}

void CWaveInCapture::SetVolume(uint32_t percent) {
  // E.g. 50 percent gives 32767; anything over 100 percent is held at unity.
  uint64_t level = uint64_t(percent) * 65535 / 100;
  volumeLevel_ = uint32_t(std::min<uint64_t>(level, 65535));
}

void CWaveInCapture::SetHook(PcmHook hook, void* context) {
  std::lock_guard<std::mutex> l(hookLock_);
  hook_ = hook;
  hookContext_ = context;
}

void CWaveInCapture::OnDeviceData(const uint8_t* data, size_t bytes) {
  uint32_t used = UsedLength();
  if (used == 0 || used > kMaxBufferBytes) return;
  copy_.resize(used);
  size_t n = std::min<size_t>(bytes, used);
  if (n) std::memcpy(copy_.data(), data, n);
  // Silence is 128 for unsigned 8-bit samples and 0 for 16-bit ones.
  std::memset(copy_.data() + n, format_.bitsPerSample == 8 ? 128 : 0, used - n);
  uint32_t level = volumeLevel_;
  if (level < 65535) {
    if (format_.bitsPerSample == 8) {
      for (uint8_t& s : copy_) s = uint8_t(128 + (int(s) - 128) * int64_t(level) / 65535);
    } else {
      for (size_t i = 0; i + 1 < used; i += 2) {
        int16_t s;
        std::memcpy(&s, &copy_[i], 2);
        s = int16_t(int64_t(s) * level / 65535);
        std::memcpy(&copy_[i], &s, 2);
      }
    }
  }
  const uint32_t tick = platform::tick_ms32();
  const uint32_t rate = format_.sampleRate > 0 ? uint32_t(format_.sampleRate) : 1;
  // E.g. at 8000 Hz with 160 frames a buffer, the third buffer is stamped origin + 40 ms.
  uint32_t stamp = origin_ + uint32_t(framesTimed_ * 1000 / rate);
  // Signed differences keep the test right across tick wraparound; drift past kResyncMs either way
  // restarts the clock at the current tick.
  if (!timed_ || int32_t(tick - stamp) > int32_t(kResyncMs) || int32_t(stamp - tick) > int32_t(kResyncMs)) {
    timed_ = true;
    origin_ = tick;
    framesTimed_ = 0;
    stamp = tick;
  }
  // Stamps strictly increase: one not after the last becomes the last plus 1.
  if (stamped_ && int32_t(stamp - lastStamp_) <= 0) stamp = lastStamp_ + 1;
  stamped_ = true;
  lastStamp_ = stamp;
  framesTimed_ += framesPerBuffer_;
  Output(NodeId(), copy_.data(), used, stamp);
}

int CWaveInCapture::Output(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) {
  {
    std::lock_guard<std::mutex> l(hookLock_);
    // The hook sees the scaled buffer before the children do; the lock keeps SetHook from swapping
    // it mid-call.
    if (hook_ && length) hook_(data, length, hookContext_);
  }
  return CMediaSink::Output(id, data, length, timestamp);
}
