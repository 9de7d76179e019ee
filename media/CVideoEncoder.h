#pragma once
// Camera frames compressed to H.264 (x264) before they are sent. One encoder
// object per media manager, opened with a size code and a frame rate and
// fed on the camera's thread.
#include <atomic>
#include <cstdint>
#include <vector>

struct SwsContext;
struct x264_t;

// What Open reads: the size code and the frame rate; the other three values
// are carried for the sender's settings and not read.
struct VideoEncoderSettings {
  int sizeCode = 0;
  int quality = 30;
  int bitRate = 128000;
  int reserved = 0;
  int fps = 15;
};

// Pixel-format codes of encoder input (and of the local preview display).
enum VideoInputFormat : int { kInputRGB24 = 0, kInputI420 = 1, kInputYUY2 = 6 };

// Size codes: 0 176x144, 1 320x240, 2 352x288, 3 640x480; false for others.
bool VideoSizeFromCode(int sizeCode, int* width, int* height);

class CVideoEncoderBase {
 public:
  virtual ~CVideoEncoderBase() = default;
  virtual bool Open(const VideoEncoderSettings& settings, int formatCode) = 0;
  virtual void Close() {}
  // Encodes one frame into out (capacity bytes); *outLength gets the bytes
  // written, 0 when nothing came out or the frame was dropped.
  virtual void Encode(const uint8_t* frame, uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* outLength) {
    (void)frame, (void)length, (void)out, (void)capacity;
    if (outLength) *outLength = 0;
  }
  // The next frame encoded is a key frame (with the parameter sets before
  // it), one a receiver can start from.
  virtual void ForceKeyFrame() {}
  int Width() const { return width_; }
  int Height() const { return height_; }

 protected:
  int width_ = 0;
  int height_ = 0;
};

// Present for the codec choice; it encodes nothing.
class CVideoEncoderXVID final : public CVideoEncoderBase {
 public:
  bool Open(const VideoEncoderSettings&, int) override { return true; }
};

class CVideoEncoderX264 final : public CVideoEncoderBase {
 public:
  ~CVideoEncoderX264() override;
  bool Open(const VideoEncoderSettings& settings, int formatCode) override;
  void Close() override;
  // A frame shorter than the picture its format and size need is dropped
  // (logged); bytes past the picture are ignored. An encoded frame larger
  // than the capacity is dropped (logged).
  void Encode(const uint8_t* frame, uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* outLength) override;
  bool IsOpen() const { return encoder_ != nullptr; }
  // Read by the next Encode on the capture thread; any thread may ask.
  void ForceKeyFrame() override { keyWanted_ = true; }
  uint32_t DroppedFrames() const { return dropped_; }
  // x264 uses the processor's own instructions where it finds them (its
  // assembly gives the same stream as its C code); off, it runs its C code
  // alone. Read at the next Open.
  void UseProcessorSpecificCode(bool on) { processorSpecific_ = on; }

 private:
  x264_t* encoder_ = nullptr;
  SwsContext* sws_ = nullptr;
  int format_ = kInputI420;
  std::vector<uint8_t> picture_;  // I420, width x height x 3 / 2
  uint32_t dropped_ = 0;
  std::atomic<bool> keyWanted_{false};
  bool processorSpecific_ = true;
};

// Presentation time stamps of encoded pictures: one process-wide counter
// over all encoders.
int64_t NextVideoPts();
