#include "media/CAudioDecoder.h"

#include "media/MediaLog.h"

#include <neaacdec.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {
constexpr uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// MSB-first bit writer for the few fields of the config.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int used = 8;
  void Put(uint32_t value, int bits) {
    while (bits-- > 0) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      if ((value >> bits) & 1) bytes.back() |= uint8_t(0x80 >> used);
      ++used;
    }
  }
};
}  // namespace

std::vector<uint8_t> MakeAudioSpecificConfig(uint32_t sampleRate, uint32_t channels) {
  if (channels == 0 || channels > 7) return {};
  BitWriter w;
  w.Put(2, 5);  // AAC LC
  uint32_t index = 15;
  for (uint32_t i = 0; i < sizeof kRates / sizeof kRates[0]; ++i)
    if (kRates[i] == sampleRate) index = i;
  w.Put(index, 4);
  if (index == 15) w.Put(sampleRate, 24);
  w.Put(channels, 4);
  w.Put(0, 1);  // 1,024-sample frames
  w.Put(0, 1);  // no core coder
  w.Put(0, 1);  // no extension
  // The backward-compatible extension saying outright that no SBR follows,
  // so a decoder does not go looking for it (libavcodec writes the same).
  w.Put(0x2B7, 11);
  w.Put(5, 5);
  w.Put(0, 1);
  return w.bytes;
}

namespace {
// True when a fresh decoder set up for (rate, channels) decodes the frame
// without an error.
bool DecodesAt(uint32_t rate, uint32_t channels, const uint8_t* data, uint32_t length) {
  std::vector<uint8_t> asc = MakeAudioSpecificConfig(rate, channels);
  NeAACDecHandle h = NeAACDecOpen();
  if (!h || asc.empty()) {
    if (h) NeAACDecClose(h);
    return false;
  }
  NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(h);
  cfg->defObjectType = LC;
  cfg->outputFormat = FAAD_FMT_16BIT;
  cfg->dontUpSampleImplicitSBR = 1;
  NeAACDecSetConfiguration(h, cfg);
  unsigned long r = 0;
  unsigned char ch = 0;
  bool ok = false;
  if (NeAACDecInit2(h, asc.data(), static_cast<unsigned long>(asc.size()), &r, &ch) >= 0) {
    NeAACDecFrameInfo info{};
    NeAACDecDecode(h, &info, const_cast<uint8_t*>(data), length);
    // A fresh decoder gives no samples for its first frame; a frame read
    // with the right tables is taken whole and without an error.
    ok = info.error == 0 && info.bytesconsumed == length;
  }
  NeAACDecClose(h);
  return ok;
}
constexpr int kMaxProbes = 10;
// A sender that keeps changing its rate is followed this often, then only
// told about.
constexpr int kMaxRateChanges = 4;

// Of the rates a frame decodes at, the one to play it at. Some rates share
// their tables (44,100 and 48,000 Hz, for one) and cannot be told apart by
// the frames: the senders' default is taken first, then the rates the
// settings offer, in their order.
uint32_t LikeliestRate(const std::vector<uint32_t>& rates) {
  for (uint32_t preferred : {44100u, 48000u, 22050u})
    if (std::find(rates.begin(), rates.end(), preferred) != rates.end()) return preferred;
  return rates.empty() ? 0 : rates.front();
}
}  // namespace

CAudioDecoder::CAudioDecoder() = default;

CAudioDecoder::~CAudioDecoder() { Close(); }

void CAudioDecoder::Close() {
  CRepeatedLog::Instance().Forget(this);
  if (handle_) NeAACDecClose(static_cast<NeAACDecHandle>(handle_));
  handle_ = nullptr;
}

bool CAudioDecoder::Open(uint32_t sampleRate, uint32_t channels) {
  if (handle_) return true;
  std::vector<uint8_t> asc = MakeAudioSpecificConfig(sampleRate, channels);
  if (asc.empty()) {
    LOG4CPLUS_WARN(MediaLog(), "aac decoder: no configuration for " << channels << " channels");
    return false;
  }
  NeAACDecHandle h = NeAACDecOpen();
  if (!h) return false;
  NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(h);
  cfg->defObjectType = LC;
  cfg->defSampleRate = 16000;
  cfg->outputFormat = FAAD_FMT_16BIT;
  cfg->dontUpSampleImplicitSBR = 1;
  NeAACDecSetConfiguration(h, cfg);
  unsigned long rate = 0;
  unsigned char ch = 0;
  if (NeAACDecInit2(h, asc.data(), static_cast<unsigned long>(asc.size()), &rate, &ch) < 0) {
    LOG4CPLUS_WARN(MediaLog(), "aac decoder refuses " << sampleRate << " Hz, " << channels << " channels");
    NeAACDecClose(h);
    return false;
  }
  mp4AudioSpecificConfig info{};
  frameLength_ = 1024;
  if (NeAACDecAudioSpecificConfig(asc.data(), static_cast<unsigned long>(asc.size()), &info) == 0 &&
      info.frameLengthFlag)
    frameLength_ = 960;
  streamRate_ = sampleRate;
  streamChannels_ = channels;
  openedRate_ = sampleRate;
  openedChannels_ = channels;
  pcm_.assign(kPcmBufferSize, 0);
  handle_ = h;
  return true;
}

bool CAudioDecoder::Restart() {
  if (!handle_) return false;
  const uint32_t rate = openedRate_, channels = openedChannels_;
  Close();
  return Open(rate, channels);
}

bool CAudioDecoder::Reopen(uint32_t sampleRate) {
  const uint32_t channels = openedChannels_;
  Close();
  return Open(sampleRate, channels);
}

bool CAudioDecoder::IsFull() {
  CMediaNode* child = Sink(0);
  return child && child->IsFull();
}

int CAudioDecoder::Input(uint32_t id, const uint8_t* data, uint32_t length, uint32_t timestamp) {
  lastLength_ = 0;
  CMediaNode* child = Sink(0);
  if (!handle_ || !child || !data || length == 0) return 0;
  if (child->IsFull()) {
    LOG4CPLUS_DEBUG(MediaLog(), "WaveOut play buffer is up to limited,then drop the receive buffer.");
    return 0;
  }
  NeAACDecFrameInfo info{};
  auto* samples = static_cast<const uint8_t*>(
      NeAACDecDecode(static_cast<NeAACDecHandle>(handle_), &info, const_cast<uint8_t*>(data), length));
  if (info.error != 0) {
    const uint32_t before = openedRate_;
    ProbeSenderRate(id, data, length);
    if (openedRate_ != before) return 0;  // the next frames decode at the sender's rate
    // Peers send what they like; a bad frame is dropped, and said as the
    // repeated lines are (a known rate mismatch was said once).
    ++errors_;
    static const char kDropped[] = "dropped";
    if (senderRates_.empty())
      CRepeatedLog::Instance().Say(this, kDropped, log4cplus::WARN_LOG_LEVEL,
                                   "aac frame from " + std::to_string(id) +
                                       " dropped: " + NeAACDecGetErrorMessage(info.error) + " (" +
                                       std::to_string(errors_) + " so far)");
    return 0;
  }
  if (info.channels) {
    streamChannels_ = info.num_lfe_channels ? 6u : uint32_t(info.num_front_channels + info.num_back_channels);
    streamRate_ = uint32_t(info.samplerate);
  }
  if (samples && info.samples > 0 && info.channels <= 2) {
    uint64_t bytes = uint64_t(info.samples) * 2;
    if (bytes > kPcmBufferSize) {
      ++errors_;
      static const char kTooLong[] = "too long";
      CRepeatedLog::Instance().Say(this, kTooLong, log4cplus::WARN_LOG_LEVEL,
                                   "aac frame from " + std::to_string(id) + " decodes too long, dropped");
      return 0;
    }
    std::memcpy(pcm_.data(), samples, size_t(bytes));
    lastLength_ = uint32_t(bytes);
  }
  if (lastLength_) Output(id, pcm_.data(), lastLength_, timestamp);
  return int(lastLength_);
}

// Frames that fail at the own rate but decode at another are a sender using
// another sample rate than the one announced for it: said once, with both
// rates, and the decoder takes the sender's rate, so the voice is heard
// (the player plays at the rate the frames decode at). Rates that share
// their tables (44,100 and 48,000 Hz, for one) cannot be told apart; all
// are named and the likeliest is taken. Two failed frames in a row must
// agree, so one damaged frame changes nothing.
void CAudioDecoder::ProbeSenderRate(uint32_t id, const uint8_t* data, uint32_t length) {
  if (!senderRates_.empty() || probes_ >= kMaxProbes) return;
  ++probes_;
  std::vector<uint32_t> rates;
  for (uint32_t r : kRates)
    if (r != openedRate_ && DecodesAt(r, openedChannels_, data, length)) rates.push_back(r);
  const bool agreed = !rates.empty() && rates == lastProbe_;
  lastProbe_ = rates;
  if (!agreed) return;
  senderRates_ = rates;
  std::string list;
  for (size_t i = 0; i < rates.size(); ++i)
    list += (i ? (i + 1 == rates.size() ? " or " : ", ") : "") + std::to_string(rates[i]);
  const uint32_t announced = openedRate_, taken = LikeliestRate(rates);
  const bool follow = rateChanges_ < kMaxRateChanges;
  LOG4CPLUS_WARN(MediaLog(), "audio from user "
                                 << id << ": its frames do not decode at " << announced
                                 << " Hz, the sample rate set for it, but do at " << list << " Hz; "
                                 << (follow ? "played at " + std::to_string(taken) + " Hz" : std::string("not heard"))
                                 << " (the sender and this receiver disagree on the sample rate)");
  if (!follow) return;
  ++rateChanges_;
  if (!Reopen(taken)) {
    Reopen(announced);
    return;
  }
  // At the new rate the search starts afresh, should the sender change again.
  senderRates_.clear();
  lastProbe_.clear();
  probes_ = 0;
}
