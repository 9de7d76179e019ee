/*
 * Decodes participants' video frames and hands each picture, with its stream's display context, to
 * one frame callback. In queued mode PushInput checks each frame in Admit under the stream lock,
 * which may drop frames up to the next key frame after a loss or when too many wait. Kept frames
 * go to the shared input list, and the render thread's RenderTick moves a bounded number per pass
 * into their streams' queues, then pops, decodes and shows each stream's next frame on a schedule
 * of its rate. Without queueing, PushInput decodes and calls back at once on the caller's thread.
 * Every stream decodes into the one output_ picture, so it is touched only under streamLock_, and
 * inputLock_ is never held while streamLock_ is taken.
 */
#include "media/CVideoStreamManager.h"

#include "media/MediaLog.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/Thread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

// Multiplication tables for the YUV-to-RGB step, filled once so the per-pixel loop does lookups
// instead of multiplications.
struct ProductTables {
  int y298[256], v409[256], u100[256], v208[256], u516[256];
  ProductTables() {
    for (int i = 0; i < 256; ++i) {
      y298[i] = 298 * i;
      v409[i] = 409 * i;
      u100[i] = 100 * i;
      v208[i] = 208 * i;
      u516[i] = 516 * i;
    }
  }
};
const ProductTables& Tables() {
  // A function-local static, built on first use and thread-safe to initialise under C++11.
  static const ProductTables t;
  return t;
}
uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

constexpr uint32_t kMaxDrainPerTick = 51;
// A paced stream shows a frame late by more than this many of its frame
// intervals only when nothing newer has arrived.
constexpr double kStaleIntervals = 2;
constexpr size_t kMaxHeldFrames = 15;
// Longest idle wait of the render thread.
constexpr uint32_t kIdleWaitMs = 1000;

}  // namespace

// Converts a tightly packed I420 picture to 3-byte pixels, with one U and one V sample shared by
// each 2x2 block of luma. Rows are written bottom-up: source row 0 lands in the last output row.
// The first byte of a pixel takes only the U term, the third only the V term, and the second both.
// out must hold w*h*3 bytes, e.g. 921600 for 640x480.
void I420ToRGB24(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, uint8_t* out, int w, int h,
                 uint32_t* outLength) {
  const ProductTables& t = Tables();
  // Chroma rows are half the luma width, rounded up: w=5 gives 3.
  const int cw = (w + 1) / 2;
  for (int r = 0; r < h; ++r) {
    uint8_t* o = out + size_t(h - 1 - r) * size_t(w) * 3;
    const uint8_t* yr = py + size_t(r) * size_t(w);
    const uint8_t* ur = pu + size_t(r / 2) * size_t(cw);
    const uint8_t* vr = pv + size_t(r / 2) * size_t(cw);
    for (int x = 0; x < w; ++x) {
      int y = t.y298[yr[x]], u = ur[x / 2], v = vr[x / 2];
      o[0] = Clamp((y + t.u516[u] - 70688) >> 8);
      o[1] = Clamp((y - t.u100[u] - t.v208[v] + 34784) >> 8);
      o[2] = Clamp((y + t.v409[v] - 56992) >> 8);
      o += 3;
    }
  }
  if (outLength) *outLength = uint32_t(w) * uint32_t(h) * 3;
}

// maxPictureBytes bounds the size of a decoded 4:2:0 picture; a failed open leaves context_ null,
// so IsOpen is false and Decode refuses everything.
CH264Decoder::CH264Decoder(uint64_t maxPictureBytes) : maxPictureBytes_(maxPictureBytes) {
  InstallCodecLog();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) {
    LOG4CPLUS_ERROR(MediaLog(), "libavcodec has no H.264 decoder");
    return;
  }
  context_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (context_) {
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->thread_count = 1;
    // A hostile sequence header is refused before any picture memory is
    // allocated for it.
    context_->max_pixels = std::max<int64_t>(1, int64_t(maxPictureBytes_ * 2 / 3));
  }
  if (!context_ || !frame_ || !packet_ || avcodec_open2(context_, codec, nullptr) < 0) {
    LOG4CPLUS_ERROR(MediaLog(), "the H.264 decoder did not open");
    avcodec_free_context(&context_);
    context_ = nullptr;
  }
}

void CH264Decoder::Flush() {
  if (context_) avcodec_flush_buffers(context_);
}

// Both keys under which this decoder's messages are kept in CRepeatedLog are dropped before the
// pointers are freed and can be reused by another decoder.
CH264Decoder::~CH264Decoder() {
  // what this stream's decoder said more than once is counted out now
  if (context_) CRepeatedLog::Instance().Forget(context_);
  CRepeatedLog::Instance().Forget(this);
  avcodec_free_context(&context_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

// Feeds one encoded frame and drains every picture the decoder gives back; the last accepted one
// stays in picture_ as tightly packed I420 (Y w*h, then U and V of w/2*h/2 each). Returns false
// when no picture came out, which is normal while the decoder waits for more input or a key frame.
bool CH264Decoder::Decode(const uint8_t* data, uint32_t length) {
  if (!context_ || !data || length == 0) return false;
  // libavcodec reads past the end of packet data, so the frame is copied into a buffer with
  // AV_INPUT_BUFFER_PADDING_SIZE zero bytes after it.
  padded_.assign(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded_.data(), data, length);
  av_packet_unref(packet_);
  packet_->data = padded_.data();
  packet_->size = int(length);
  int rc = avcodec_send_packet(context_, packet_);
  // The packet only borrows padded_; clearing it keeps the next av_packet_unref from touching that
  // buffer.
  packet_->data = nullptr;
  packet_->size = 0;
  if (rc < 0 && rc != AVERROR(EAGAIN)) {
    static const char kNotDecodable[] = "not decodable";
    CRepeatedLog::Instance().Say(
        this, kNotDecodable, log4cplus::DEBUG_LOG_LEVEL,
        "H.264 frame of " + std::to_string(length) + " bytes not decodable (" + std::to_string(rc) + ")");
    return false;
  }
  bool got = false;
  while (avcodec_receive_frame(context_, frame_) == 0) {
    const int w = frame_->width, h = frame_->height;
    const bool planar420 = frame_->format == AV_PIX_FMT_YUV420P || frame_->format == AV_PIX_FMT_YUVJ420P;
    const uint64_t bytes = uint64_t(w > 0 ? w : 0) * uint64_t(h > 0 ? h : 0) * 3 / 2;
    // Odd sizes are refused because the chroma planes are copied as exactly w/2 by h/2; a refusal
    // is logged only once per decoder.
    if (!planar420 || w <= 0 || h <= 0 || w % 2 || h % 2 || bytes > maxPictureBytes_) {
      if (!refusedLogged_)
        LOG4CPLUS_WARN(MediaLog(), "decoded picture refused: " << w << "x" << h << " in pixel format " << frame_->format
                                                               << " (4:2:0 up to " << maxPictureBytes_
                                                               << " bytes accepted)");
      refusedLogged_ = true;
      av_frame_unref(frame_);
      continue;
    }
    picture_.resize(size_t(bytes));
    uint8_t* o = picture_.data();
    for (int plane = 0; plane < 3; ++plane) {
      const int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
      for (int r = 0; r < ph; ++r) {
        // Row by row, so the padding that linesize may add after each row is left out of the
        // packed picture.
        std::memcpy(o, frame_->data[plane] + size_t(r) * size_t(frame_->linesize[plane]), size_t(pw));
        o += pw;
      }
    }
    width_ = w;
    height_ = h;
    got = true;
    av_frame_unref(frame_);
  }
  return got;
}

// Frames of other stream types all count as key frames; an H.264 frame with null data never does.
bool IsVideoKeyFrame(uint8_t type, const uint8_t* data, uint32_t length) {
  if (type != kStreamH264 && type != kStreamH264Alt) return true;
  if (!data) return false;
  // Annex B: each NAL unit follows a 00 00 01 start code; type 5 is an IDR
  // slice, where decoding can begin afresh.
  for (uint32_t i = 0; i + 3 < length; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    if ((data[i + 3] & 0x1F) == 5) return true;
    // Skips past the start code; the loop's ++i then lands on the header byte.
    i += 2;
  }
  return false;
}

size_t CVideoStreamBase::Queued() {
  std::lock_guard<std::mutex> l(queueLock_);
  return queue_.size();
}

// Arrival order: the frame goes to the back as it is; refused with -1 once the stream is inactive.
int CVideoStreamBase::Append(std::unique_ptr<VideoFrameRecord> record) {
  if (!active) return -1;
  std::lock_guard<std::mutex> l(queueLock_);
  queue_.push_back(std::move(record));
  return 0;
}

// Keeps the queue ordered by timestamp and stamps each frame with a deadline of now plus jitter,
// after which PopFrameWaiting stops holding it back for a gap.
int CVideoStreamBase::InsertOrdered(std::unique_ptr<VideoFrameRecord> record) {
  if (!active) return -1;
  const uint32_t t = record->timestamp;
  // Unsigned difference: with the last played stamp at 1000, t=1000 or t=900 gives 0 or 100 and is
  // refused, while t=1040 wraps to a huge value and is kept.
  if (uint32_t(lastTimestamp_ - t) < 65535u) return -1;  // not after the last played one
  record->deadline = Now() + uint32_t(jitter);
  std::lock_guard<std::mutex> l(queueLock_);
  auto it = queue_.begin();
  for (; it != queue_.end(); ++it) {
    const uint32_t q = (*it)->timestamp;
    // The frame goes before the first queued frame it does not follow; equal stamps go after those
    // already queued. For a queue of 100, 200, 300, t=250 lands before 300.
    bool follows = t >= q && t - q <= 0xFFFF0000u;
    if (!follows) break;
  }
  queue_.insert(it, std::move(record));
  return 0;
}

// Undoes the counts Admit added for one frame; each frame taken from the queue or the input list
// must pass here exactly once.
void CVideoStreamBase::Uncount(int32_t length) {
  pendingFrames.fetch_sub(1);
  pendingBytes.fetch_sub(uint64_t(length));
}

void CVideoStreamBase::DropQueued() {
  std::lock_guard<std::mutex> l(queueLock_);
  for (auto& r : queue_) Uncount(r->length);
  queue_.clear();
}

// Plays the oldest queued frame whatever its timing. The queue lock is released before decoding so
// PushInput is never blocked behind a decode.
int CVideoStreamBase::PopFrame(VideoOutput* out) {
  if (!active) return -1;
  out->length = 0;
  std::unique_ptr<VideoFrameRecord> r;
  {
    std::lock_guard<std::mutex> l(queueLock_);
    if (queue_.empty()) return -1;
    r = std::move(queue_.front());
    queue_.pop_front();
  }
  Uncount(r->length);
  lastSequence_ = r->sequence;
  lastTimestamp_ = r->timestamp;
  return Decode(*r, out);
}

// For paced arrival-order streams: catches up on frames older than staleMs while still showing the
// newest one.
int CVideoStreamBase::PopNewest(VideoOutput* out, uint32_t now, uint32_t staleMs) {
  if (!active) return -1;
  out->length = 0;
  {
    // Nothing before a late key frame is needed to show it.
    std::lock_guard<std::mutex> l(queueLock_);
    // Among the leading stale frames, finds the last key frame; everything before it is dropped,
    // since decoding can restart there.
    auto start = queue_.begin();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (int32_t(now - (*it)->arrival) <= int32_t(staleMs)) break;
      if ((*it)->key) start = it;
    }
    for (auto it = queue_.begin(); it != start;) {
      Uncount((*it)->length);
      it = queue_.erase(it);
    }
  }
  bool shown = false;
  // Every frame from there on is decoded in turn, because H.264 needs each one to reach the newest
  // picture, but only the stale ones let the loop go on. With staleMs=133, frames 300 and 200 ms
  // old are both decoded in one call and a 50 ms old one stops the run.
  for (;;) {
    std::unique_ptr<VideoFrameRecord> r;
    bool newerWaits = false;
    {
      std::lock_guard<std::mutex> l(queueLock_);
      if (queue_.empty()) break;
      r = std::move(queue_.front());
      queue_.pop_front();
      newerWaits = !queue_.empty();
    }
    Uncount(r->length);
    lastSequence_ = r->sequence;
    lastTimestamp_ = r->timestamp;
    // A failed decode leaves the last good picture in out.
    if (Decode(*r, out) == 0) shown = true;
    const bool stale = int32_t(now - r->arrival) > int32_t(staleMs);
    if (!newerWaits || !stale) break;
  }
  return shown ? 0 : -1;
}

// For timestamp-ordered streams: holds back a head frame that follows a gap in sequence numbers,
// hoping the missing frame arrives.
int CVideoStreamBase::PopFrameWaiting(VideoOutput* out) {
  if (!active) return -1;
  out->length = 0;
  std::unique_ptr<VideoFrameRecord> r;
  {
    std::lock_guard<std::mutex> l(queueLock_);
    if (queue_.empty()) return -1;
    const VideoFrameRecord& head = *queue_.front();
    // A last sequence of 0 counts as no frame played yet, so the first frame never waits. uint16
    // arithmetic makes 65535 followed by 0 no gap.
    const bool gap = lastSequence_ != 0 && head.sequence != uint16_t(lastSequence_ + 1);
    const bool overdue = int32_t(Now() - head.deadline) >= 0;
    // The wait ends when the head's deadline passes or more than kMaxHeldFrames are queued. With
    // last 41 and head 43, the head waits until one of these happens.
    if (gap && !overdue && queue_.size() <= kMaxHeldFrames) return -1;
    r = std::move(queue_.front());
    queue_.pop_front();
  }
  Uncount(r->length);
  lastSequence_ = r->sequence;
  lastTimestamp_ = r->timestamp;
  lastRender = Now();
  return Decode(*r, out);
}

// Clears active before taking the lock so new appends and pops are refused. Queued frames are
// uncounted so pendingFrames and pendingBytes return to zero for what was queued.
void CVideoStreamBase::Reset() {
  active = false;
  std::lock_guard<std::mutex> l(queueLock_);
  for (auto& r : queue_) Uncount(r->length);
  queue_.clear();
  lastTimestamp_ = 0;
  lastSequence_ = 0;
}

// The raw stream type: bytes are copied to out as they are, with no size given, and a frame larger
// than the output buffer is refused.
int CVideoStreamBase::Decode(const VideoFrameRecord& record, VideoOutput* out) {
  if (record.type != kStreamRaw || record.length < 0 || size_t(record.length) > out->buffer.size()) return -1;
  std::memcpy(out->buffer.data(), record.data.data(), size_t(record.length));
  out->length = uint32_t(record.length);
  out->width = 0;
  out->height = 0;
  out->timestamp = record.timestamp;
  return 0;
}

// H.264 streams are paced; a decoder that fails to open is dropped, so every later Decode returns
// -1.
CVideoStreamH264::CVideoStreamH264(uint32_t participantId, const platform::Clock& clock)
    : CVideoStreamBase(participantId, clock), decoder_(std::make_unique<CH264Decoder>()) {
  unpaced = false;
  if (!decoder_->IsOpen()) decoder_.reset();
}

void CVideoStreamH264::Reset() {
  CVideoStreamBase::Reset();
  // The decoder is destroyed, not flushed: after Reset the stream cannot show pictures again.
  decoder_.reset();
}

void CVideoStreamH264::FlushDecoder() {
  if (decoder_) decoder_->Flush();
}

// Converts the decoder's last packed picture into out. Refused when the RGB form, w*h*3 bytes,
// does not fit: 640x480 needs 921600.
bool CVideoStreamH264::Picture(VideoOutput* out, uint32_t timestamp) const {
  if (!decoder_ || decoder_->Width() <= 0 || decoder_->Height() <= 0) return false;
  const int w = decoder_->Width(), h = decoder_->Height();
  if (uint64_t(w) * uint64_t(h) * 3 > out->buffer.size()) return false;
  const uint8_t* y = decoder_->Picture().data();
  const uint8_t* u = y + size_t(w) * size_t(h);
  const uint8_t* v = u + size_t(w / 2) * size_t(h / 2);
  I420ToRGB24(y, u, v, out->buffer.data(), w, h, &out->length);
  out->width = w;
  out->height = h;
  out->timestamp = timestamp;
  return true;
}

// Gives the picture shown last again with its own timestamp, for ShowLastPicture after a window
// takes the stream up again.
bool CVideoStreamH264::LastPicture(VideoOutput* out) { return Picture(out, pictureTimestamp_); }

int CVideoStreamH264::Decode(const VideoFrameRecord& record, VideoOutput* out) {
  if ((record.type != kStreamH264 && record.type != kStreamH264Alt) || !decoder_ || record.length <= 0) return -1;
  // No new picture: nothing is shown again.
  if (!decoder_->Decode(record.data.data(), uint32_t(record.length))) return -1;
  pictureTimestamp_ = record.timestamp;
  return Picture(out, record.timestamp) ? 0 : -1;
}

// arrivalOrder picks Append with PopNewest or PopFrame over InsertOrdered with PopFrameWaiting;
// queued picks the render thread over decoding inside PushInput.
CVideoStreamManager::CVideoStreamManager(bool arrivalOrder, bool queued, const platform::Clock& clock)
    : arrivalOrder_(arrivalOrder), queued_(queued), clock_(&clock) {}

CVideoStreamManager::~CVideoStreamManager() {
  // The thread is joined first, so no RenderTick can run while streams and input records are
  // freed.
  StopRenderThread();
  std::lock_guard<std::recursive_mutex> a(streamLock_);
  streams_.clear();
  std::lock_guard<std::mutex> b(inputLock_);
  input_.clear();
}

// In queued mode nothing is added before StartRenderThread or after StopRenderThread. A second add
// for a live, unparked id does nothing.
void CVideoStreamManager::AddStream(uint32_t id, int jitterMs, int kind, int sizeCode, int fps) {
  if (queued_ && !running_) return;
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  (void)sizeCode;  // pictures are converted at the size they decode to
  auto present = streams_.find(id);
  if (present != streams_.end()) {
    CVideoStreamBase& s = *present->second;
    if (!s.parked) return;
    if (kind == 2) {
      // The window that takes the participant up goes on from the
      // pictures decoded so far.
      s.parked = false;
      s.fps = fps;
      s.jitter = jitterMs;
      LOG4CPLUS_INFO(MediaLog(), "video of user " << id << " taken up again with its decoder, "
                                                  << uint32_t(clock_->now_ms()) - s.parkedAt
                                                  << " ms after it was let go");
      return;
    }
    // A parked stream of another kind is replaced, and its decoder is freed with it.
    streams_.erase(present);  // another kind: a stream of its own
  }
  std::unique_ptr<CVideoStreamBase> s;
  if (kind == 0)
    s = std::make_unique<CVideoStreamBase>(id, *clock_);
  else if (kind == 1)
    s = std::make_unique<CVideoStreamXVID>(id, *clock_);
  else if (kind == 2)
    s = std::make_unique<CVideoStreamH264>(id, *clock_);
  else
    return;
  s->fps = fps;
  s->jitter = jitterMs;
  // A fresh serial tells DrainInput which waiting input records belong to this stream and not to
  // an earlier stream of the same id.
  s->serial = ++nextSerial_;
  s->addedAt = uint32_t(clock_->now_ms());
  s->active = true;
  streams_[id] = std::move(s);
}

// Streams whose KeptWhenRemoved says so are parked with their decoder instead of being erased. A
// parked stream is no longer called back with its old window, since its display context is
// cleared.
void CVideoStreamManager::RemoveStream(uint32_t id) {
  if (queued_ && !running_) return;
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  auto it = streams_.find(id);
  if (it == streams_.end() || it->second->parked) return;
  CVideoStreamBase& s = *it->second;
  s.displayContext = nullptr;
  if (s.KeptWhenRemoved()) {
    s.parked = true;
    s.parkedAt = uint32_t(clock_->now_ms());
    return;
  }
  s.active = false;
  streams_.erase(it);
}

bool CVideoStreamManager::Kept(uint32_t id) {
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  auto it = streams_.find(id);
  return it != streams_.end() && it->second->parked;
}

// Runs only inside RenderTick under streamLock_. The unsigned now - parkedAt stays correct across
// a wrap of the millisecond clock.
void CVideoStreamManager::EndKeptStreams(uint32_t now) {
  bool ended = false;
  for (auto it = streams_.begin(); it != streams_.end();) {
    CVideoStreamBase& s = *it->second;
    if (s.parked && now - s.parkedAt >= kKeptMs) {
      s.active = false;
      it = streams_.erase(it);
      ended = true;
    } else {
      ++it;
    }
  }
  // The decoder's pictures go back to the system, not only to the
  // allocator: each speech heard left the program a little larger.
  if (ended) malloc_trim(0);
}

// Calls back synchronously on the caller's thread, using output_ under the same lock as the render
// thread.
bool CVideoStreamManager::ShowLastPicture(uint32_t id) {
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  auto it = streams_.find(id);
  if (it == streams_.end() || it->second->parked || !callback_) return false;
  if (!it->second->LastPicture(&output_)) return false;
  VideoPicture p{output_.buffer.data(), output_.length, output_.width, output_.height, output_.timestamp};
  callback_(id, p, user_, it->second->displayContext);
  LOG4CPLUS_INFO(MediaLog(), "the last picture of user " << id << " shown again at once");
  return true;
}

// Until a stream's first picture it counts the frames that gave none; after that it counts shown
// pictures in shown.
void CVideoStreamManager::NotePicture(CVideoStreamBase& s, bool shown) {
  if (s.shown > 0) {
    s.shown += shown ? 1 : 0;
    return;
  }
  if (!shown) {
    ++s.withoutPicture;
    return;
  }
  s.shown = 1;
  // When a participant is first seen: the wait a key frame can cost.
  LOG4CPLUS_INFO(MediaLog(), "first picture of user " << s.Id() << " decoded, "
                                                      << uint32_t(clock_->now_ms()) - s.addedAt
                                                      << " ms after its stream was added, " << s.withoutPicture
                                                      << " frames before it gave no picture");
}

// Drops frames queued in the stream and flushes its decoder so decoding starts clean at the next
// frame. Records still in input_ are not touched and reach the queue later.
void CVideoStreamManager::ResetStream(uint32_t id) {
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  it->second->DropQueued();
  it->second->FlushDecoder();
}

// Returns 1 when set, and 0 for an unknown or inactive stream or when the queued manager is not
// running.
int CVideoStreamManager::SetDisplayContext(uint32_t id, void* context) {
  if (queued_ && !running_) return 0;
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  auto it = streams_.find(id);
  if (it == streams_.end() || !it->second->active) return 0;
  it->second->displayContext = context;
  return 1;
}

void* CVideoStreamManager::GetDisplayContext(uint32_t id) {
  if (queued_ && !running_) return nullptr;
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second->displayContext;
}

void CVideoStreamManager::SetFrameCallback(VideoFrameCallback callback, void* user) {
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  callback_ = callback;
  user_ = user;
}

int CVideoStreamManager::PushInput(uint32_t id, uint32_t length, const uint8_t* data, uint32_t* outLength,
                                   uint16_t sequence, uint32_t timestamp, uint8_t type, bool afterGap) {
  if (queued_ && !running_) return -1;
  // The bound leaves room for the rounding and 64 bytes of padding below within an int32 length.
  if (!data || length > uint32_t(INT32_MAX) - 64) return -1;
  auto r = std::make_unique<VideoFrameRecord>();
  {
    std::lock_guard<std::recursive_mutex> l(streamLock_);
    auto it = streams_.find(id);
    if (it == streams_.end()) return -1;
    // Admit runs under streamLock_ and fills r's key flag and stream serial, so r is completed
    // here only after it was accepted.
    if (queued_ && !Admit(*it->second, *r, type, data, length, timestamp, afterGap)) return -1;
  }
  r->participantId = id;
  r->sequence = sequence;
  r->timestamp = timestamp;
  r->arrival = uint32_t(clock_->now_ms());
  r->type = type;
  r->length = int32_t(length);
  // Rounded up to 8 plus 64: 1000 bytes get 1064, 1001 bytes get 1072.
  r->data.assign(((size_t(length) + 7) & ~size_t(7)) + 64, 0);  // decoders read a little past the end
  std::memcpy(r->data.data(), data, length);
  if (outLength) *outLength = length;
  if (queued_) {
    {
      std::lock_guard<std::mutex> l(inputLock_);
      input_.push_back(std::move(r));
    }
    {
      // arrived_ is set under waitLock_ so a render thread about to wait sees it in its predicate
      // and no wake-up is lost.
      std::lock_guard<std::mutex> w(waitLock_);
      arrived_ = true;
    }
    wake_.notify_one();
    return 0;
  }
  // Unqueued: decoded and called back at once on the caller's thread.
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  auto it = streams_.find(id);
  if (it == streams_.end()) return -1;
  // The picture goes into the one output picture, under the stream lock as
  // the render thread's: a fresh 900 KB picture a frame cost more than the
  // decoding of most frames.
  if (it->second->Decode(*r, &output_) == 0 && callback_) {
    VideoPicture p{output_.buffer.data(), output_.length, output_.width, output_.height, output_.timestamp};
    callback_(id, p, user_, it->second->displayContext);
  }
  return 0;
}

// Decides in queued mode whether a frame is kept, and counts kept ones in pendingFrames and
// pendingBytes until they are popped or dropped. afterGap starts one loss episode, remembered in
// lostFrames until a key frame arrives; only a non-key frame at the gap makes the stream wait.
bool CVideoStreamManager::Admit(CVideoStreamBase& s, VideoFrameRecord& r, uint8_t type, const uint8_t* data,
                                uint32_t length, uint32_t timestamp, bool afterGap) {
  const bool key = IsVideoKeyFrame(type, data, length);
  r.key = key;
  if (afterGap && !s.lostFrames) {
    s.lostFrames = true;
    s.lostSince = s.lastAdmittedStamp;
    s.droppedForKey = 0;
    if (!key) {
      s.awaitingKey = true;
      LOG4CPLUS_INFO(MediaLog(), "video of user " << s.Id()
                                                  << ": frames were lost on the way; the picture stays until the next "
                                                     "key frame");
    }
  }
  if (s.awaitingKey && !key) {
    ++s.dropped;
    ++s.droppedForKey;
    return false;
  }
  if (key && s.lostFrames) {
    s.lostFrames = false;
    LOG4CPLUS_INFO(MediaLog(), "video of user " << s.Id() << " goes on at a key frame stamped " << timestamp << ", "
                                                << timestamp - s.lostSince
                                                << " ms after the last frame before the loss; " << s.droppedForKey
                                                << " frames dropped waiting for it");
  }
  s.lastAdmittedStamp = timestamp;
  // Bounds per stream: over either one, a non-key frame starts a run of drops, while a key frame
  // clears the backlog and is kept.
  const bool over = s.pendingFrames.load() + 1 > kMaxStreamFrames || s.pendingBytes.load() + length > kMaxStreamBytes;
  if (over && !key) {
    // Frames after a gap cannot be decoded before the next key frame, so
    // everything up to it goes; said once for the whole run of drops.
    LOG4CPLUS_WARN(MediaLog(), "video of user " << s.Id() << ": " << s.pendingFrames.load() << " frames ("
                                                << s.pendingBytes.load()
                                                << " bytes) wait to be shown, over the bound; frames are dropped up to "
                                                   "the next key frame");
    s.awaitingKey = true;
    ++s.dropped;
    return false;
  }
  if (over || s.awaitingKey) {
    // The key frame ends the run of drops and makes what waits before it
    // unneeded: shown from here, the stream is as current as it can be.
    s.DropQueued();
    // streamLock_ is already held here; taking inputLock_ inside it matches the order used
    // everywhere else.
    std::lock_guard<std::mutex> l(inputLock_);
    for (auto it = input_.begin(); it != input_.end();) {
      if ((*it)->participantId == s.Id() && (*it)->streamSerial == s.serial) {
        s.Uncount((*it)->length);
        it = input_.erase(it);
      } else {
        ++it;
      }
    }
  }
  s.awaitingKey = false;
  r.streamSerial = s.serial;
  s.pendingFrames.fetch_add(1);
  s.pendingBytes.fetch_add(length);
  return true;
}

uint32_t CVideoStreamManager::PendingFrames(uint32_t id) {
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  auto it = streams_.find(id);
  return it == streams_.end() ? 0 : it->second->pendingFrames.load();
}

uint64_t CVideoStreamManager::PendingBytes(uint32_t id) {
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  auto it = streams_.find(id);
  return it == streams_.end() ? 0 : it->second->pendingBytes.load();
}

uint64_t CVideoStreamManager::DroppedFrames(uint32_t id) {
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  auto it = streams_.find(id);
  return it == streams_.end() ? 0 : it->second->dropped;
}

// One render pass: ends parked streams past their time, shows at most one picture per stream that
// is due, then moves new input into the queues. The callback runs under streamLock_; the recursive
// mutex lets it re-enter the manager on this thread.
void CVideoStreamManager::RenderTick() {
  {
    std::lock_guard<std::recursive_mutex> l(streamLock_);
    const double now = double(clock_->now_ms());
    EndKeptStreams(uint32_t(now));
    for (auto& [id, s] : streams_) {
      // Paced streams follow a schedule of their rate. Pacing each frame
      // from the moment the last one was shown plays a 15 fps stream at
      // 14.3 fps on a 10 ms tick, and the queue, with the delay, grows
      // without end.
      const double interval = 1000.0 / (s->fps > 0 ? s->fps : 1);  // no rate: one frame a second
      if (!s->unpaced && s->scheduled && now < s->nextDue) continue;
      int rc;
      // Queue length is read before popping so NotePicture sees only passes where a frame was
      // there to show.
      const size_t before = s->unpaced ? 0 : s->Queued();
      if (arrivalOrder_ && !s->unpaced)
        rc = s->PopNewest(&output_, uint32_t(now), uint32_t(kStaleIntervals * interval));
      else
        rc = arrivalOrder_ ? s->PopFrame(&output_) : s->PopFrameWaiting(&output_);
      if (!s->unpaced && before > 0) NotePicture(*s, rc == 0);
      if (rc != 0) continue;
      if (callback_) {
        VideoPicture p{output_.buffer.data(), output_.length, output_.width, output_.height, output_.timestamp};
        callback_(id, p, user_, s->displayContext);
      }
      s->lastRender = uint32_t(clock_->now_ms());
      // On schedule, the due time advances by one interval: at 15 fps (66.7 ms), due 1000 and
      // shown at 1008 gives 1066.7. Later than one interval, the schedule restarts from now: shown
      // at 1100 gives 1166.7, so no burst of frames follows a stall.
      s->nextDue = s->scheduled && now - s->nextDue < interval ? s->nextDue + interval : now + interval;
      s->scheduled = true;
    }
  }
  DrainInput();
}

// Moves at most kMaxDrainPerTick records a pass, and takes inputLock_ afresh for each so PushInput
// waits only for one pop.
void CVideoStreamManager::DrainInput() {
  for (uint32_t i = 0; i < kMaxDrainPerTick; ++i) {
    std::unique_ptr<VideoFrameRecord> r;
    {
      std::lock_guard<std::mutex> l(inputLock_);
      if (input_.empty()) return;
      r = std::move(input_.front());
      input_.pop_front();
    }
    std::lock_guard<std::recursive_mutex> l(streamLock_);
    auto it = streams_.find(r->participantId);
    // Freed here: the stream went away (or is a new one of the same id).
    if (it == streams_.end() || it->second->serial != r->streamSerial) continue;
    CVideoStreamBase& s = *it->second;
    const int32_t length = r->length;
    int rc = arrivalOrder_ ? s.Append(std::move(r)) : s.InsertOrdered(std::move(r));
    // A refused frame (inactive stream, or a stamp not after the last played one) is uncounted,
    // because Admit counted it.
    if (rc != 0) s.Uncount(length);
  }
}

// Idle only when no input waits and no stream counts a pending frame; pendingFrames covers both
// input_ and the queues.
bool CVideoStreamManager::Idle() {
  {
    std::lock_guard<std::mutex> l(inputLock_);
    if (!input_.empty()) return false;
  }
  std::lock_guard<std::recursive_mutex> l(streamLock_);
  for (auto& [id, s] : streams_)
    if (s->pendingFrames.load() > 0) return false;
  return true;
}

// One-shot: started_ stays set, so the thread cannot be started again after StopRenderThread.
void CVideoStreamManager::StartRenderThread() {
  if (started_) return;
  started_ = true;
  running_ = true;
  thread_ = std::thread([this] {
    platform::set_current_thread_name("video-render");
    while (!stopping_) {
      RenderTick();
      // A pass every 10 ms while frames wait; with none the thread sleeps
      // until input comes (an idle classroom need not wake it a hundred
      // times a second).
      const bool idle = Idle();
      std::unique_lock<std::mutex> l(waitLock_);
      if (idle)
        wake_.wait_for(l, std::chrono::milliseconds(kIdleWaitMs), [this] { return stopping_.load() || arrived_; });
      else
        wake_.wait_for(l, std::chrono::milliseconds(10), [this] { return stopping_.load(); });
      // Cleared after each wait so the next idle wait sleeps until newer input.
      arrived_ = false;
    }
  });
}

// stopping_ is set under waitLock_ so a render thread between its predicate check and its wait
// cannot miss the notify. Clearing running_ makes PushInput, AddStream and the other guarded calls
// refuse from now on.
void CVideoStreamManager::StopRenderThread() {
  if (stopping_) return;
  {
    std::lock_guard<std::mutex> w(waitLock_);
    stopping_ = true;
  }
  running_ = false;
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}
