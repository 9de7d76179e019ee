#pragma once
// Every video the program shows passes through one stream manager: the own
// camera's raw frames (the local preview) and each remote participant's
// H.264 stream. Frames are queued per participant; a render thread takes at
// most one frame per stream every 10 ms (H.264 streams paced at their frame
// rate), decodes it to a bottom-up B, G, R picture and hands it to the frame
// callback with the stream's display context. An H.264 stream that has
// fallen behind its arrivals (a burst after a resend, a sender a little
// faster than its announced rate) decodes the frames it is late for and
// shows the newest picture, so the display never lags arrival by more than
// about two frame intervals. Each stream's backlog is bounded.
//
// Threads: the user-interface thread adds and removes streams; channel
// workers and the camera thread push input (input_ under inputLock_); the
// render thread takes frames (streams_ under streamLock_, each stream's
// queue under its own lock) and fills output_ (under streamLock_; without
// the render thread, PushInput fills it in the caller's thread).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// One picture handed to the frame callback. Raw preview frames keep the
// camera's format (width and height 0: the stream does not know them);
// decoded pictures are bottom-up B, G, R of the decoded size.
struct VideoPicture {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  int width = 0;
  int height = 0;
  uint32_t timestamp = 0;
};

using VideoFrameCallback = void (*)(uint32_t participantId, const VideoPicture& picture, void* user,
                                    void* displayContext);

enum VideoStreamType : uint8_t { kStreamRaw = 23, kStreamXvid = 99, kStreamH264 = 102, kStreamH264Alt = 103 };

// Bytes of a decoded I420 picture the receive side accepts: 352x288 fits
// (152,064 bytes), 640x480 (460,800) is refused.
inline constexpr uint32_t kDecodedPictureBytes = 307200;
// Bytes of the output picture: a preview frame of any camera size the
// program opens (640x480 RGB24 at most).
inline constexpr uint32_t kOutputPictureBytes = 640 * 480 * 3;

// What one stream may hold waiting to be shown (input queue and stream
// queue together): three seconds of video at 15 fps, and bytes for a few
// raw 640x480 preview frames. A sender past either bound loses frames up
// to its next key frame.
inline constexpr uint32_t kMaxStreamFrames = 45;
inline constexpr uint64_t kMaxStreamBytes = 4u << 20;

// True when the frame can be decoded without the frames before it: raw
// frames always, H.264 when it carries an IDR picture.
bool IsVideoKeyFrame(uint8_t type, const uint8_t* data, uint32_t length);

// Planar 4:2:0 to bottom-up B, G, R rows without padding (BT.601 integer
// formulas). out receives W x H x 3 bytes.
void I420ToRGB24(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width, int height,
                 uint32_t* outLength);

// An H.264 decoder over libavcodec: one thread, padded input. Refuses
// pictures that are not 4:2:0 or larger than kDecodedPictureBytes.
class CH264Decoder {
 public:
  explicit CH264Decoder(uint64_t maxPictureBytes = kDecodedPictureBytes);
  ~CH264Decoder();
  CH264Decoder(const CH264Decoder&) = delete;
  CH264Decoder& operator=(const CH264Decoder&) = delete;
  bool IsOpen() const { return context_ != nullptr; }
  // Decodes one frame. True when it produced a picture, which is then in
  // Picture() (tight I420 of Width() x Height()); false otherwise, with the
  // reason logged when it was an error.
  bool Decode(const uint8_t* data, uint32_t length);
  // Forgets the pictures and references of the stream so far, as a new
  // stream starts (the decoder itself is kept: making one costs most of a
  // megabyte).
  void Flush();
  const std::vector<uint8_t>& Picture() const { return picture_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<uint8_t> padded_;
  std::vector<uint8_t> picture_;
  int width_ = 0;
  int height_ = 0;
  bool refusedLogged_ = false;
  uint64_t maxPictureBytes_;
};

struct VideoFrameRecord {
  uint32_t participantId = 0;
  uint64_t streamSerial = 0;  // the stream it was counted against
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t arrival = 0;  // ms of the manager's clock at PushInput
  bool key = false;      // decodable without the frames before it
  uint32_t deadline = 0;
  uint8_t type = 0;
  std::vector<uint8_t> data;  // zero-padded past length
  int32_t length = 0;
};

struct VideoOutput {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kOutputPictureBytes);
  uint32_t length = 0;
  int width = 0;
  int height = 0;
  uint32_t timestamp = 0;
};

class CVideoStreamBase {
 public:
  CVideoStreamBase(uint32_t participantId, const platform::Clock& clock) : id_(participantId), clock_(&clock) {}
  virtual ~CVideoStreamBase() = default;
  // 0 or -1 (E_FAIL), as the manager expects.
  int PopFrameWaiting(VideoOutput* out);
  int PopFrame(VideoOutput* out);
  // Decodes the head frame and, while the frame after it arrived more than
  // staleMs before now, that one too: the frames are decoded in order, but
  // only the newest picture is left in out. Late frames before a key frame
  // that is itself late are dropped undecoded. 0 when a picture is there.
  int PopNewest(VideoOutput* out, uint32_t now, uint32_t staleMs);
  int InsertOrdered(std::unique_ptr<VideoFrameRecord> record);
  int Append(std::unique_ptr<VideoFrameRecord> record);
  virtual void Reset();
  virtual int Decode(const VideoFrameRecord& record, VideoOutput* out);
  // Forgets the decoder's state (pictures, references); nothing to forget
  // for raw frames.
  virtual void FlushDecoder() {}
  // A stream whose pictures depend on the ones before it: let go of by its
  // window, it is kept a while (see CVideoStreamManager::RemoveStream).
  virtual bool KeptWhenRemoved() const { return false; }
  // The last picture decoded, again into out; false when there is none.
  virtual bool LastPicture(VideoOutput*) { return false; }

  int fps = 15;
  uint32_t lastRender = 0;
  // Pacing: when the next frame is due (ms of the manager's clock).
  double nextDue = 0;
  bool scheduled = false;
  bool unpaced = true;
  int jitter = 800;
  void* displayContext = nullptr;
  std::atomic<bool> active{false};
  uint32_t Id() const { return id_; }
  size_t Queued();

  // Frames and bytes counted against the bounds: pushed and not yet taken
  // off the stream's queue (or dropped).
  std::atomic<uint32_t> pendingFrames{0};
  std::atomic<uint64_t> pendingBytes{0};
  uint64_t serial = 0;  // set once when the manager adds the stream
  // Under the manager's stream lock: over a bound, or after frames were
  // lost on the way (lostSince: the time stamp of the last frame before),
  // frames are refused up to the next key frame.
  bool awaitingKey = false;
  bool lostFrames = false;
  uint32_t lastAdmittedStamp = 0;
  uint32_t lostSince = 0;
  uint64_t dropped = 0;
  uint64_t droppedForKey = 0;  // refused while waiting for the key frame now awaited
  // Drops every queued record (the bound's flush); under the stream lock.
  void DropQueued();
  void Uncount(int32_t length);
  // Under the manager's stream lock: let go of by its window at parkedAt
  // (ms of the manager's clock), decoding on without a display.
  bool parked = false;
  uint32_t parkedAt = 0;
  // Under the manager's stream lock: when the stream was added, and the
  // pictures shown and frames taken without a picture since.
  uint32_t addedAt = 0;
  uint64_t shown = 0;
  uint32_t withoutPicture = 0;

 protected:
  uint32_t Now() const { return uint32_t(clock_->now_ms()); }
  uint32_t id_;
  const platform::Clock* clock_;
  uint32_t lastTimestamp_ = 0;
  uint16_t lastSequence_ = 0;
  std::mutex queueLock_;
  std::list<std::unique_ptr<VideoFrameRecord>> queue_;
};

class CVideoStreamH264 final : public CVideoStreamBase {
 public:
  CVideoStreamH264(uint32_t participantId, const platform::Clock& clock);
  void Reset() override;
  int Decode(const VideoFrameRecord& record, VideoOutput* out) override;
  void FlushDecoder() override;
  bool KeptWhenRemoved() const override { return decoder_ != nullptr; }
  bool LastPicture(VideoOutput* out) override;
  const CH264Decoder* Decoder() const { return decoder_.get(); }

 private:
  // The decoder's picture, converted into out.
  bool Picture(VideoOutput* out, uint32_t timestamp) const;
  std::unique_ptr<CH264Decoder> decoder_;
  uint32_t pictureTimestamp_ = 0;  // of the frame the decoder's picture came from
};

class CVideoStreamXVID final : public CVideoStreamBase {
 public:
  using CVideoStreamBase::CVideoStreamBase;
  int Decode(const VideoFrameRecord&, VideoOutput*) override { return -1; }
};

class CVideoStreamManager {
 public:
  // arrivalOrder: streams take frames in arrival order (else by time stamp,
  // waiting for gaps); queued: frames go through the render thread (else
  // they are decoded and delivered in the caller's thread).
  CVideoStreamManager(bool arrivalOrder, bool queued, const platform::Clock& clock = platform::system_clock());
  virtual ~CVideoStreamManager();
  CVideoStreamManager(const CVideoStreamManager&) = delete;
  CVideoStreamManager& operator=(const CVideoStreamManager&) = delete;

  // How long an H.264 stream let go of is kept, decoding on, for a window
  // that takes the participant up again.
  static constexpr uint32_t kKeptMs = 3000;

  // kind 0 raw, 1 XviD, 2 H.264. An H.264 stream of the id that was
  // removed less than kKeptMs ago is taken up again as it is (its decoder
  // and the frames it holds), at the new rate.
  void AddStream(uint32_t id, int jitterMs, int kind, int sizeCode, int fps);
  // The stream is gone for its window at once (no picture reaches a display
  // context any more). An H.264 stream goes on decoding what arrives,
  // without a display, for kKeptMs: a participant's video moved from one
  // window to another (the full-screen pop-up) needs no key frame to go on.
  void RemoveStream(uint32_t id);
  // Hands the last picture the participant's stream decoded to the frame
  // callback again, with the stream's display context: a window that has
  // just taken the stream up shows it at once. False when there is none.
  bool ShowLastPicture(uint32_t id);
  // The stream starts over: its queued frames are dropped and its decoder
  // flushed.
  void ResetStream(uint32_t id);
  int SetDisplayContext(uint32_t id, void* context);
  void* GetDisplayContext(uint32_t id);
  // 0, or -1 when the manager is not running (queued mode) or the id has no
  // stream. `afterGap`: frames before this one were lost; unless it is a
  // key frame, it and the frames after it are dropped up to the next key
  // frame (queued mode).
  int PushInput(uint32_t id, uint32_t length, const uint8_t* data, uint32_t* outLength, uint16_t sequence,
                uint32_t timestamp, uint8_t type, bool afterGap = false);
  void StartRenderThread();
  // Running without the thread: tests drive RenderTick themselves.
  void StartWithoutThread() { running_ = true; }
  void StopRenderThread();
  void SetFrameCallback(VideoFrameCallback callback, void* user);

  // One pass of the render thread: a frame per due stream, then the input
  // queue moved to the streams. Tests call it directly with a manual clock.
  void RenderTick();
  bool Running() const { return running_; }
  // True when the id has a stream its window let go of, still kept.
  bool Kept(uint32_t id);
  // Frames and bytes a stream holds against its bounds; 0 without a stream.
  uint32_t PendingFrames(uint32_t id);
  uint64_t PendingBytes(uint32_t id);
  // Frames refused over the bounds since the stream was added.
  uint64_t DroppedFrames(uint32_t id);

 private:
  void DrainInput();
  // True when no stream holds a frame and no input waits.
  bool Idle();
  // Ends the streams kept past kKeptMs; under streamLock_.
  void EndKeptStreams(uint32_t now);
  // Counts a picture of the stream (or a frame that gave none) and says
  // when the first one came; under streamLock_.
  void NotePicture(CVideoStreamBase& s, bool shown);
  // Counts the record against the stream's bounds, or refuses it (false)
  // while the stream waits for a key frame; under streamLock_ (takes
  // inputLock_ inside it to drop a backlog).
  bool Admit(CVideoStreamBase& s, VideoFrameRecord& r, uint8_t type, const uint8_t* data, uint32_t length,
             uint32_t timestamp, bool afterGap);

  std::map<uint32_t, std::unique_ptr<CVideoStreamBase>> streams_;  // under streamLock_
  std::list<std::unique_ptr<VideoFrameRecord>> input_;             // under inputLock_
  std::recursive_mutex streamLock_;
  std::mutex inputLock_;
  bool arrivalOrder_;
  bool queued_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  bool started_ = false;
  std::thread thread_;
  // The render thread's idle wait, ended by input.
  std::mutex waitLock_;
  std::condition_variable wake_;
  bool arrived_ = false;  // under waitLock_
  VideoFrameCallback callback_ = nullptr;
  void* user_ = nullptr;
  const platform::Clock* clock_;
  VideoOutput output_;       // under streamLock_: the render thread's, or the callers' without it
  uint64_t nextSerial_ = 0;  // under streamLock_
};
