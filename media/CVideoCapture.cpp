#include "media/CVideoCapture.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "media/CutRecording.h"
#include "media/MediaLog.h"
#include "media/Msvideo1Encoder.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/audio/AudioDevice.h"
#include "platform/gfx/Gdi.h"
#include "platform/gui/ScreenReader.h"
#include "platform/msg/WindowMessage.h"
#include "socketlayer/SL_Crypto_AES.h"
#include "socketlayer/SL_Crypto_Hex.h"

namespace {

constexpr const char16_t* kClassName = u"LumoraVideoCapture";
constexpr UINT kGrabMessage = WM_APP + 0x125;
constexpr UINT kWriteFailedMessage = WM_APP + 0x126;
constexpr int kAudioPeriod = 2205;  // 100 ms at 22,050 Hz

std::string AvError(int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, text, sizeof text);
  return text;
}

}  // namespace

bool DecodeWatermark(const std::string& hexText, const std::string& key, platform::Image* out, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (key.size() != 16) return fail("watermark key is not 16 bytes");
  std::vector<unsigned char> cipher(hexText.size() / 2 + 1);
  int cipherLen = int(cipher.size());
  SL_Crypto_Hex hex;
  if (hex.decode(reinterpret_cast<const unsigned char*>(hexText.data()), int(hexText.size()), cipher.data(),
                 &cipherLen) < 0 ||
      cipherLen <= 0)
    return fail("watermark resource is not hexadecimal text");
  SL_Crypto_AES aes;
  if (aes.set_key(reinterpret_cast<const unsigned char*>(key.data()), nullptr, 0, 0, 16) != 0)
    return fail("watermark key refused");
  std::vector<unsigned char> plain(size_t(cipherLen) + 16);
  int plainLen = aes.decrypt(cipher.data(), cipherLen, plain.data(), int(plain.size()));
  if (plainLen <= 0) return fail("watermark resource does not decipher");
  if (out->Decode(plain.data(), size_t(plainLen), platform::ImageFormat::Png) != 0 || out->Empty())
    return fail("watermark picture does not decode (wrong key or damaged resource)");
  return true;
}

bool WaveFormatFromSelector(int selector, RecorderWaveFormat* out) {
  static const int kRates[] = {11025, 22050, 44100};
  for (int i = 0; i < 12; ++i) {
    if (selector != (1 << i)) continue;
    out->sampleRate = kRates[i / 4];
    out->channels = (i % 2) ? 2 : 1;
    out->bitsPerSample = (i % 4) >= 2 ? 16 : 8;
    return true;
  }
  return false;
}

std::u16string RecordingFilePath(const std::u16string& videoFolder, const std::u16string& timeStamp) {
  std::u16string path = videoFolder;
  if (!path.empty() && path.back() != u'/' && path.back() != u'\\') path += u'/';
  return path + timeStamp + u".avi";
}

std::string RecordingTemporaryPath(const std::string& path) {
  const std::string ext = ".avi";
  if (path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
    return path.substr(0, path.size() - ext.size()) + ".part" + ext;
  return path + ".part";
}

// The file and its two streams; touched by the writer thread only once the
// header is written.
struct CVideoCapture::Muxer {
  AVFormatContext* format = nullptr;
  AVStream* video = nullptr;
  AVStream* audio = nullptr;
  bool headerWritten = false;
  ~Muxer() {
    if (format) {
      if (headerWritten) av_write_trailer(format);
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

CVideoCapture::CVideoCapture(const std::string& watermarkKey)
    : CVideoCapture(BuiltInWatermarkResource(), watermarkKey) {}

CVideoCapture::CVideoCapture(const std::string& watermarkResource, const std::string& watermarkKey) {
  LoadWatermark(watermarkResource, watermarkKey);
}

CVideoCapture::~CVideoCapture() {
  StopRecording();
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

void CVideoCapture::LoadWatermark(const std::string& resource, const std::string& key) {
  std::string why;
  if (!DecodeWatermark(resource, key, &watermark_, &why)) {
    watermark_ = platform::Image();
    media_log("recorder: recording without the watermark: %s", why.c_str());
  }
}

void CVideoCapture::Fail(const std::string& why) {
  lastError_ = why;
  media_log("recorder: %s", why.c_str());
}

bool CVideoCapture::Create(HWND parent) {
  if (window_) return true;
  WNDCLASSEXW wc;
  wc.lpfnWndProc = &CVideoCapture::WndProc;
  wc.lpszClassName = kClassName;
  platform::RegisterClassOnce(wc);
  // A zero-sized child draws nothing over the owner's window.
  DWORD style = parent ? (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN) : 0;
  window_ = CreateWindowExW(0, kClassName, u"", style, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
  if (!window_) {
    Fail("recorder window could not be created");
    return false;
  }
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

LRESULT CVideoCapture::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CVideoCapture*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && message == kGrabMessage) {
    self->AnswerGrab(uint64_t(wParam));
    return 0;
  }
  if (self && message == kWriteFailedMessage) {
    // only while that recording runs: a stop in between answered it
    if (self->started_ && self->writeFailed_ && self->writeFailedHandler_) self->writeFailedHandler_();
    return 0;
  }
  if (message == MM_WIM_OPEN || message == MM_WIM_CLOSE || message == MM_WIM_DATA || message == WM_TIMER) return 0;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void CVideoCapture::SetCaptureRect(int left, int top, int right, int bottom) {
  std::lock_guard<std::mutex> l(rectLock_);
  rect_ = RECT{left, top, right, bottom};
}

RECT CVideoCapture::AreaOnScreen() const {
  RECT r;
  {
    std::lock_guard<std::mutex> l(rectLock_);
    r = rect_;
  }
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0)
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return r;
}

bool CVideoCapture::InitRecording() {
  // The microphone check: the device must take the recording format.
  RecorderWaveFormat wf;
  WaveFormatFromSelector(kFormatSelector, &wf);
  platform::audio::PcmFormat pf{wf.channels, wf.sampleRate, wf.bitsPerSample};
  std::string why;
  auto probe = platform::audio::OpenCapture(
      microphone_, pf, kAudioPeriod, [](const uint8_t*, size_t) {}, &why);
  if (!probe) {
    Fail("There is no driver present for the microphone! (" + why + ")");
    return false;
  }
  probe->Stop();
  if (state_ < kInitialised) state_ = kInitialised;
  return true;
}

bool CVideoCapture::StartRecording(const std::u16string& path) {
  if (started_) {
    state_ = kRecording;
    return true;
  }
  if (!window_) {
    Fail("recorder window not created");
    return false;
  }
  if (!OpenAviFile(platform::utf16_to_utf8(path))) return false;
  started_ = true;
  state_ = kRecording;
  return true;
}

void CVideoCapture::StopRecording() {
  CloseAviFile();
  started_ = false;
  if (state_ > kInitialised) state_ = kInitialised;
}

bool CVideoCapture::OpenAviFile(const std::string& path) {
  RECT area = AreaOnScreen();
  // The coder codes 4x4 blocks: the picture keeps whole blocks.
  width_ = std::max<int>(0, area.right - area.left) & ~3;
  height_ = std::max<int>(0, area.bottom - area.top) & ~3;
  if (width_ < 4 || height_ < 4) {
    Fail("Could not open AVI file: the recorded area is empty");
    return false;
  }
  reader_ = platform::ScreenReader::Open();
  if (!reader_) {
    Fail("Error reading a frame! (the screen cannot be read)");
    return false;
  }
  screenMethod_ = reader_->Method();
  if (reader_->AnyThread()) {
    // The first read sets up the shared segment: done before the clock
    // starts, it costs the recording no pictures.
    std::vector<uint32_t> first;
    ReadArea(&first);
  }
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  path_ = path;
  tempPath_ = RecordingTemporaryPath(path);
  auto m = std::make_unique<Muxer>();
  int rc = avformat_alloc_output_context2(&m->format, nullptr, "avi", tempPath_.c_str());
  if (rc < 0 || !m->format) {
    Fail("Could not open AVI file: " + AvError(rc));
    return false;
  }
  m->video = avformat_new_stream(m->format, nullptr);
  m->audio = avformat_new_stream(m->format, nullptr);
  if (!m->video || !m->audio) {
    Fail("aviCreateVideoStream error");
    return false;
  }
  AVCodecParameters* v = m->video->codecpar;
  v->codec_type = AVMEDIA_TYPE_VIDEO;
  v->codec_id = AV_CODEC_ID_MSVIDEO1;
  v->width = width_;
  v->height = height_;
  v->format = AV_PIX_FMT_RGB555LE;
  v->bits_per_coded_sample = 16;
  m->video->time_base = AVRational{1, kFrameRate};
  m->video->avg_frame_rate = AVRational{kFrameRate, 1};

  RecorderWaveFormat wf;
  if (!WaveFormatFromSelector(kFormatSelector, &wf)) {
    Fail("aviSetAudioFormat waveInOpen error");
    return false;
  }
  AVCodecParameters* a = m->audio->codecpar;
  a->codec_type = AVMEDIA_TYPE_AUDIO;
  a->codec_id = AV_CODEC_ID_PCM_S16LE;
  a->sample_rate = wf.sampleRate;
  av_channel_layout_default(&a->ch_layout, wf.channels);
  a->bits_per_coded_sample = wf.bitsPerSample;
  a->block_align = wf.BlockAlign();
  a->bit_rate = int64_t(wf.BytesPerSecond()) * 8;
  m->audio->time_base = AVRational{1, wf.sampleRate};

  if ((rc = avio_open(&m->format->pb, tempPath_.c_str(), AVIO_FLAG_WRITE)) < 0) {
    Fail("Could not open AVI file: " + AvError(rc));
    return false;
  }

  if ((rc = avformat_write_header(m->format, nullptr)) < 0) {
    Fail("Could not open AVI file: " + AvError(rc));
    return false;
  }
  m->headerWritten = true;
  avio_flush(m->format->pb);
  // A start of the program meanwhile takes it for a recording being made,
  // not for one cut short.
  tempLock_ = RecordingLock(tempPath_);
  encoder_ = std::make_unique<CMsvideo1Encoder>(width_, height_);
  muxer_ = std::move(m);

  framesWritten_ = 0;
  picturesGrabbed_ = 0;
  writeFailed_ = false;
  lastWritten_ = false;
  keptPath_.clear();
  keptSeconds_ = 0;
  {
    std::lock_guard<std::mutex> l(writeErrorLock_);
    writeErrorNumber_ = 0;
    writeErrorText_.clear();
  }
  audioSamples_ = 0;
  {
    std::lock_guard<std::mutex> l(queueLock_);
    queue_.clear();
    writerDone_ = false;
  }
  {
    std::lock_guard<std::mutex> l(remoteLock_);
    remote_.clear();
  }
  stopRecording_ = false;
  startUs_ = platform::monotonic_us();
  writerThread_ = std::thread([this] { WriterThreadProc(); });
  recordThread_ = std::thread([this] { RecordThreadProc(); });

  // What the program plays (the other side's voices) goes into the recording.
  playbackTap_ = platform::audio::AddPlaybackTap([this, wf](const int16_t* frames, size_t count) {
    std::lock_guard<std::mutex> l(remoteLock_);
    // 48 kHz stereo down to 22,050 Hz mono, nearest sample; bounded to 2 s.
    const double step = double(platform::audio::kMixerRate) / wf.sampleRate;
    for (; remotePhase_ < double(count); remotePhase_ += step) {
      size_t i = size_t(remotePhase_);
      remote_.push_back(int16_t((int32_t(frames[2 * i]) + frames[2 * i + 1]) / 2));
    }
    remotePhase_ -= double(count);
    while (remote_.size() > size_t(wf.sampleRate) * 2) remote_.pop_front();
  });

  platform::audio::PcmFormat pf{wf.channels, wf.sampleRate, wf.bitsPerSample};
  std::string why;
  capture_ = platform::audio::OpenCapture(
      microphone_, pf, kAudioPeriod, [this](const uint8_t* d, size_t n) { OnSound(d, n); }, &why);
  // Without a microphone the recording goes on with the picture (and the
  // played sound is lost with it): Stop still ends every thread.
  if (!capture_) Fail("ERROR IN CALL aviStartCapture - Could not start wave recording. (" + why + ")");
  return true;
}

void CVideoCapture::CloseAviFile() {
  if (!muxer_) return;
  // Sound first, then pictures: nothing is queued after the writer is told
  // to finish, and the file closes only after both producers have ended.
  playbackTap_.reset();
  if (capture_) {
    capture_->Stop();
    capture_.reset();
  }
  {
    std::lock_guard<std::mutex> l(stopLock_);
    stopRecording_ = true;
  }
  stopWake_.notify_all();
  grab_.done.notify_all();
  if (recordThread_.joinable()) recordThread_.join();
  {
    std::lock_guard<std::mutex> l(queueLock_);
    writerDone_ = true;
  }
  queueWake_.notify_all();
  if (writerThread_.joinable()) writerThread_.join();
  // The file counts as written only when every packet, the index and the
  // close went through and it holds at least one picture.
  bool ok = !writeFailed_ && framesWritten_ > 0 && muxer_->headerWritten;
  if (muxer_->format && muxer_->headerWritten) {
    muxer_->headerWritten = false;
    if (av_write_trailer(muxer_->format) < 0) ok = false;
  }
  if (muxer_->format && muxer_->format->pb && avio_closep(&muxer_->format->pb) < 0) ok = false;
  muxer_.reset();
  encoder_.reset();
  reader_.reset();
  if (tempLock_ >= 0) close(tempLock_);
  tempLock_ = -1;
  // Only a whole file takes its name; anything else stays under the
  // temporary one, still playable as far as it got.
  if (ok) {
    std::error_code ec;
    std::filesystem::rename(tempPath_, path_, ec);
    if (ec) {
      ok = false;
      Fail("the recording could not take its name " + path_ + ": " + ec.message());
    }
  }
  lastWritten_ = ok;
  if (ok) return;
  if (framesWritten_ == 0) {
    // Nothing worth keeping: no picture reached the file.
    std::error_code ec;
    std::filesystem::remove(tempPath_, ec);
    Fail("the recording was not written: it holds no picture");
    return;
  }
  // What reached the disk is finished where it lies and takes the
  // recording's name: a full disk still leaves a recording that plays.
  const std::string error = WriteErrorText().empty() ? std::string("closing failed") : WriteErrorText();
  FinishedRecording kept;
  std::string why;
  bool removed = false;
  if (FinishCutRecording(tempPath_, path_, &kept, &why, &removed)) {
    keptPath_ = kept.path;
    keptSeconds_ = kept.seconds;
    Fail("the recording was not written completely (" + error + "); the " + std::to_string(kept.pictures) +
         " pictures that reached the disk are in " + kept.path);
  } else if (removed) {
    Fail("the recording was not written (" + error + "): no picture reached the disk");
  } else {
    Fail("the recording was not written completely (" + error + "); what was written is in " + tempPath_ + " (" + why +
         ")");
  }
}

int CVideoCapture::WriteErrorNumber() const {
  std::lock_guard<std::mutex> l(writeErrorLock_);
  return writeErrorNumber_;
}

std::string CVideoCapture::WriteErrorText() const {
  std::lock_guard<std::mutex> l(writeErrorLock_);
  return writeErrorText_;
}

void CVideoCapture::WriteFailed(int averror, const char* what) {
  {
    std::lock_guard<std::mutex> l(writeErrorLock_);
    if (!writeErrorText_.empty()) return;
    // libavformat's errors are the system's error numbers, negated
    writeErrorNumber_ = averror < 0 && averror > -4096 ? -averror : 0;
    writeErrorText_ = AvError(averror);
  }
  media_log("recorder: %s: %s", what, AvError(averror).c_str());
  writeFailed_ = true;
  // The owner hears of it at once, on its own thread, and stops.
  PostMessageW(window_, kWriteFailedMessage, 0, 0);
}

void CVideoCapture::OnSound(const uint8_t* data, size_t bytes) {
  size_t samples = bytes / 2;
  Item item;
  item.video = false;
  item.key = true;
  item.data.resize(samples * 2);
  {
    std::lock_guard<std::mutex> l(remoteLock_);
    for (size_t i = 0; i < samples; ++i) {
      int32_t s = int16_t(uint16_t(data[2 * i] | (data[2 * i + 1] << 8)));
      if (!remote_.empty()) {
        s += remote_.front();
        remote_.pop_front();
      }
      s = std::clamp(s, -32768, 32767);
      item.data[2 * i] = uint8_t(s & 0xFF);
      item.data[2 * i + 1] = uint8_t((s >> 8) & 0xFF);
    }
  }
  // Sound is placed by the samples before it, never by bytes.
  item.pts = audioSamples_.fetch_add(int64_t(samples));
  Push(std::move(item));
}

void CVideoCapture::Push(Item item) {
  {
    std::lock_guard<std::mutex> l(queueLock_);
    queue_.push_back(std::move(item));
  }
  queueWake_.notify_one();
}

void CVideoCapture::WriterThreadProc() {
  platform::set_current_thread_name("avi-writer");
  AVPacket* pkt = av_packet_alloc();
  bool failed = false;
  uint64_t flushedUs = platform::monotonic_us();
  bool unflushed = false;
  for (;;) {
    Item item;
    bool have = false;
    {
      std::unique_lock<std::mutex> l(queueLock_);
      queueWake_.wait_for(l, std::chrono::milliseconds(kFlushMs), [&] { return writerDone_ || !queue_.empty(); });
      if (queue_.empty() && writerDone_) break;
      if (!queue_.empty()) {
        item = std::move(queue_.front());
        queue_.pop_front();
        have = true;
      }
    }
    if (have && !failed && av_new_packet(pkt, int(item.data.size())) == 0) {
      std::memcpy(pkt->data, item.data.data(), item.data.size());
      AVStream* s = item.video ? muxer_->video : muxer_->audio;
      AVRational from = item.video ? AVRational{1, kFrameRate} : AVRational{1, s->codecpar->sample_rate};
      pkt->stream_index = s->index;
      pkt->pts = pkt->dts = av_rescale_q(item.pts, from, s->time_base);
      pkt->duration = item.video ? av_rescale_q(1, from, s->time_base)
                                 : av_rescale_q(int64_t(item.data.size() / 2), from, s->time_base);
      if (item.key) pkt->flags |= AV_PKT_FLAG_KEY;
      // Written as they come: both producers run in real time, so the file
      // interleaves itself, and nothing waits in the muxer for the other
      // stream.
      int rc = av_write_frame(muxer_->format, pkt);
      if (rc >= 0 && muxer_->format->pb->error < 0) rc = muxer_->format->pb->error;
      if (rc < 0) {
        failed = true;
        WriteFailed(rc, item.video ? "ERROR IN CALL aviAddFrame - Could not write "
                                     "captured image to video stream."
                                   : "ERROR IN CALLBACK aviWaveProc - Could not write "
                                     "sample to the audio stream.");
      }
      av_packet_unref(pkt);
      unflushed = true;
    }
    const uint64_t now = platform::monotonic_us();
    if (unflushed && !failed && now - flushedUs >= uint64_t(kFlushMs) * 1000) {
      avio_flush(muxer_->format->pb);
      if (muxer_->format->pb->error < 0) {
        failed = true;
        WriteFailed(muxer_->format->pb->error, "the recording could not be written");
      }
      flushedUs = now;
      unflushed = false;
    }
  }
  if (failed) writeFailed_ = true;
  av_packet_free(&pkt);
}

bool CVideoCapture::ReadArea(std::vector<uint32_t>* pixels) {
  RECT r = AreaOnScreen();
  // The file's size is fixed at its start; the rectangle may move since.
  RECT area{r.left, r.top, r.left + width_, r.top + height_};
  pixels->resize(size_t(width_) * size_t(height_));
  return reader_->Read(area, pixels->data(), width_);
}

void CVideoCapture::AnswerGrab(uint64_t seq) {
  {
    std::lock_guard<std::mutex> l(grab_.lock);
    if (seq != grab_.seq) return;  // the recording thread gave up on it
  }
  std::vector<uint32_t> pixels;
  bool ok = reader_ && ReadArea(&pixels);
  {
    std::lock_guard<std::mutex> l(grab_.lock);
    if (seq != grab_.seq) return;
    grab_.ok = ok;
    grab_.pixels = std::move(pixels);
    grab_.answered = seq;
  }
  grab_.done.notify_all();
}

bool CVideoCapture::RequestGrab(std::vector<uint32_t>* pixels) {
  uint64_t seq;
  {
    std::lock_guard<std::mutex> l(grab_.lock);
    seq = ++grab_.seq;
  }
  if (!PostMessageW(window_, kGrabMessage, WPARAM(seq), 0)) return false;
  std::unique_lock<std::mutex> l(grab_.lock);
  bool answered = grab_.done.wait_for(l, std::chrono::milliseconds(kGrabWaitMs),
                                      [&] { return grab_.answered == seq || stopRecording_.load(); });
  if (!answered || grab_.answered != seq) return false;
  if (!grab_.ok) return false;
  pixels->swap(grab_.pixels);
  return true;
}

void CVideoCapture::MixWatermark(std::vector<uint32_t>* pixels) const {
  if (watermark_.Empty()) return;
  // Against the top and right edges; each pixel that is not transparent
  // blends over the picture by its alpha.
  int ww = watermark_.Width(), wh = watermark_.Height();
  int x0 = width_ - ww;
  for (int y = 0; y < std::min(wh, height_); ++y) {
    const uint32_t* src = watermark_.Row(y);
    uint32_t* dst = pixels->data() + size_t(y) * width_;
    for (int x = std::max(0, -x0); x < ww; ++x) {
      uint32_t s = src[x];
      uint32_t a = s >> 24;
      if (a == 0) continue;
      uint32_t& d = dst[x0 + x];
      uint32_t out = 0xFF000000u;
      for (int sh = 0; sh < 24; sh += 8) {
        uint32_t sc = (s >> sh) & 0xFF, dc = (d >> sh) & 0xFF;
        out |= ((sc * a + dc * (255 - a) + 127) / 255) << sh;
      }
      d = out;
    }
  }
}

bool CVideoCapture::Grab(std::vector<uint32_t>* pixels) {
  // The X server answers any thread; our own windows only the UI thread.
  if (reader_->AnyThread()) return ReadArea(pixels);
  return RequestGrab(pixels);
}

void CVideoCapture::RecordThreadProc() {
  platform::set_current_thread_name("avi-record");
  const uint64_t periodUs = 1000000 / kFrameRate;
  int64_t next = 0;      // the tick to fill next
  int64_t lastPts = -1;  // the last tick given a picture
  int64_t lastKey = 0;
  int missed = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> packet;
  auto repeatUntil = [&](int64_t end) {
    // Ticks that passed while the machine was busy show the last picture
    // again: the file holds a picture for every tick it declares.
    if (lastPts < 0) return;
    while (lastPts + 1 < end) {
      encoder_->EncodeRepeat(&packet);
      QueueVideo(++lastPts, false, packet);
    }
  };
  for (;;) {
    {
      std::unique_lock<std::mutex> l(stopLock_);
      auto due = std::chrono::microseconds(startUs_ + uint64_t(next) * periodUs);
      auto now = std::chrono::microseconds(platform::monotonic_us());
      if (due > now && stopWake_.wait_for(l, due - now, [&] { return stopRecording_.load(); })) break;
      if (stopRecording_) break;
    }
    // A tick up to kCatchUpTicks late still gets a picture of its own (the
    // thread catches up without waiting); older ones show the last picture.
    const int64_t current = int64_t((platform::monotonic_us() - startUs_) / periodUs);
    const int64_t tick = std::max<int64_t>(next, current - kCatchUpTicks);
    repeatUntil(tick);
    next = tick + 1;
    if (!Grab(&pixels)) {
      if (stopRecording_) break;
      // Once per recording: a window that is gone would say it 25 times a second.
      if (missed++ == 0) media_log("recorder: Error reading a frame! (the screen did not answer)");
      repeatUntil(tick + 1);
      continue;
    }
    ++picturesGrabbed_;
    MixWatermark(&pixels);
    // The file starts with its first picture at 0, whenever the screen first
    // answered: the sound starts at 0 too.
    const int64_t pts = lastPts < 0 ? 0 : tick;
    const bool key = lastPts < 0 || pts - lastKey >= kKeyInterval;
    encoder_->Encode(pixels.data(), width_, key, &packet);
    if (key) lastKey = pts;
    QueueVideo(pts, key, packet);
    lastPts = pts;
    repeatUntil(tick + 1);
  }
  // The picture lasts until Stop: the last one is shown to the end, so the
  // video is as long as the sound recorded with it.
  repeatUntil(int64_t((platform::monotonic_us() - startUs_) / periodUs));
}

void CVideoCapture::QueueVideo(int64_t pts, bool key, std::vector<uint8_t> data) {
  Item item;
  item.video = true;
  item.pts = pts;
  item.key = key;
  item.data = std::move(data);
  Push(std::move(item));
  ++framesWritten_;
}
