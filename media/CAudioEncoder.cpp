/*
 * Takes 16-bit interleaved PCM and turns it into raw AAC frames with libavcodec. Open builds the
 * codec context, one reusable frame and one packet, and sets ctx_ only once all three exist, so a
 * failed Open leaves the encoder closed. Input gathers samples in pending_ until whole
 * 1,024-sample blocks are there. EncodeBlock converts each block, drains every packet the codec
 * gives back, and passes each one through Output to the child nodes and then the callback. Close
 * frees everything, and the destructor calls it.
 */
#include "media/CAudioEncoder.h"

#include "media/MediaLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <cstring>
#include <mutex>
#include <string>

namespace {
std::string AvError(int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, text, sizeof text);
  return text;
}
}  // namespace

CAudioEncoder::CAudioEncoder() = default;

CAudioEncoder::~CAudioEncoder() { Close(); }

void CAudioEncoder::Close() {
  // The repeated-log entry is keyed on the context pointer, so it is forgotten while that pointer
  // still names this encoder.
  if (ctx_) CRepeatedLog::Instance().Forget(ctx_);
  avcodec_free_context(&ctx_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  pending_.clear();
}

bool CAudioEncoder::Open(uint32_t bitRate, uint32_t sampleRate) {
  // When already open, the bit rate and sample rate passed now are ignored.
  if (ctx_) return true;
  InstallCodecLog();
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) {
    LOG4CPLUS_ERROR(MediaLog(), "aac encoder not available");
    return false;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return false;
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx->sample_rate = int(sampleRate);
  // The encoder is always stereo, which is why channels_ becomes 2 below, whatever the microphone
  // gives.
  av_channel_layout_default(&ctx->ch_layout, 2);
  ctx->bit_rate = int64_t(bitRate);
  ctx->profile = FF_PROFILE_AAC_LOW;
  // One tick for each sample.
  ctx->time_base = AVRational{1, int(sampleRate)};
  av_opt_set_int(ctx->priv_data, "aac_ms", 0, 0);
  av_opt_set_int(ctx->priv_data, "aac_is", 0, 0);
  av_opt_set_int(ctx->priv_data, "aac_tns", 0, 0);
  av_opt_set_int(ctx->priv_data, "aac_pns", 0, 0);
  int rc = avcodec_open2(ctx, codec, nullptr);
  if (rc < 0) {
    LOG4CPLUS_WARN(MediaLog(),
                   "aac encoder refuses " << sampleRate << " Hz at " << bitRate << " bit/s: " << AvError(rc));
    avcodec_free_context(&ctx);
    return false;
  }
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !packet_) {
    avcodec_free_context(&ctx);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    return false;
  }
  frame_->format = AV_SAMPLE_FMT_FLTP;
  frame_->nb_samples = int(kFrameSamples);
  frame_->sample_rate = ctx->sample_rate;
  av_channel_layout_copy(&frame_->ch_layout, &ctx->ch_layout);
  if (av_frame_get_buffer(frame_, 0) < 0) {
    avcodec_free_context(&ctx);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    return false;
  }
  ctx_ = ctx;
  channels_ = 2;
  sampleRate_ = sampleRate;
  bitRate_ = bitRate;
  return true;
}

std::vector<uint8_t> CAudioEncoder::EncoderConfig() const {
  // Empty when closed or when the codec gave no extradata.
  if (!ctx_ || !ctx_->extradata) return {};
  return std::vector<uint8_t>(ctx_->extradata, ctx_->extradata + ctx_->extradata_size);
}

void CAudioEncoder::SetOutputCallback(OutputCallback cb, void* context) {
  std::lock_guard<std::mutex> l(callbackLock_);
  callback_ = cb;
  callbackContext_ = context;
}

int CAudioEncoder::Input(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) {
  if (!ctx_ || !data || (channels_ != 1 && channels_ != 2)) return 0;
  // Rounds down to whole interleaved sample pairs: 4,099 bytes in stereo give 4,099/2=2,049, then
  // /2*2=2,048 samples, and the odd byte is lost.
  size_t samples = length / 2 / channels_ * channels_;
  size_t old = pending_.size();
  pending_.resize(old + samples);
  std::memcpy(pending_.data() + old, data, samples * 2);
  // 2,048 samples in stereo: with 3,000 pending, one block is encoded and 952 samples wait for the
  // next call.
  size_t block = size_t(kFrameSamples) * channels_;
  size_t used = 0;
  int sent = 0;
  while (pending_.size() - used >= block) {
    sent += EncodeBlock(id, pending_.data() + used, timestamp);
    used += block;
  }
  // The used samples are removed once after the loop, not once for each block.
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(used));
  return sent;
}

int CAudioEncoder::EncodeBlock(uint32_t id, const int16_t* samples, uint32_t timestamp) {
  if (av_frame_make_writable(frame_) < 0) return 0;
  // The encoder takes planar floats; the microphone gives interleaved
  // 16-bit integers.
  for (uint32_t c = 0; c < channels_; ++c) {
    auto* plane = reinterpret_cast<float*>(frame_->data[c]);
    // Dividing by 32,768 maps -32,768…32,767 onto -1 to just below 1.
    for (uint32_t i = 0; i < kFrameSamples; ++i) plane[i] = float(samples[i * channels_ + c]) * (1.0f / 32768.0f);
  }
  int rc = avcodec_send_frame(ctx_, frame_);
  if (rc < 0) {
    LOG4CPLUS_WARN(MediaLog(), "aac encoding failed: " << AvError(rc));
    lastLength_ = 0;
    return 0;
  }
  int sent = 0;
  // One frame may give no packet at all (the encoder's delay) or several, so the loop drains until
  // receive stops returning 0.
  while (avcodec_receive_packet(ctx_, packet_) == 0) {
    if (packet_->size <= 0 || uint32_t(packet_->size) > kOutputBufferSize) {
      LOG4CPLUS_WARN(MediaLog(), "aac frame of " << packet_->size << " bytes dropped");
      lastLength_ = 0;
    } else {
      out_.resize(kOutputBufferSize);
      std::memcpy(out_.data(), packet_->data, size_t(packet_->size));
      lastLength_ = uint32_t(packet_->size);
      // The signed difference survives wraparound. Two packets from one call both carry timestamp
      // 100, so the second is sent as 101.
      if (sentOne_ && int32_t(timestamp - lastSent_) <= 0) timestamp = lastSent_ + 1;
      sentOne_ = true;
      lastSent_ = timestamp;
      Output(id, out_.data(), lastLength_, timestamp);
      ++sent;
    }
    av_packet_unref(packet_);
  }
  return sent;
}

int CAudioEncoder::Output(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) {
  CMediaSink::Output(id, data, length, timestamp);
  // The lock keeps SetOutputCallback from swapping the callback and its context halfway through a
  // call.
  std::lock_guard<std::mutex> l(callbackLock_);
  if (callback_) callback_(data, length, timestamp, callbackContext_);
  return 0;
}
