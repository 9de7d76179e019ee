#include "media/CWaveOutPlay.h"
#include "media/MediaLog.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <string>

std::atomic<int> CWaveOutPlay::failedNow_{0};

CWaveOutPlay::CWaveOutPlay() = default;

CWaveOutPlay::~CWaveOutPlay() { Close(0); }

void CWaveOutPlay::SetFailedOn(std::optional<std::string> device) {
  const bool was = failedOn_.has_value();
  failedOn_ = std::move(device);
  if (was != failedOn_.has_value()) failedNow_ += was ? -1 : 1;
}

bool CWaveOutPlay::Open() {
  if (voice_) return true;
  // Read before opening: a choice made while this open fails is then still
  // seen as new, and tried.
  std::string device = platform::audio::SelectedPlaybackDevice();
  std::string error;
  voice_ = platform::audio::OpenVoice(format_, &error);
  if (voice_) {
    SetFailedOn(std::nullopt);
  } else {
    LOG4CPLUS_WARN(MediaLog(), "sound output not opened: " << error);
    SetFailedOn(std::move(device));
  }
  return voice_ != nullptr;
}

void CWaveOutPlay::Close(uint32_t waitMs) {
  SetFailedOn(std::nullopt);
  if (!voice_) return;
  if (waitMs && !voice_->WaitDrained(waitMs))
    LOG4CPLUS_INFO(MediaLog(), "sound output closed with " << voice_->Queued() << " buffers unplayed");
  voice_->Reset();
  voice_.reset();
}

bool CWaveOutPlay::IsPlaying() { return voice_ && voice_->Queued() > 0; }
bool CWaveOutPlay::IsFull() { return voice_ && voice_->Queued() > kFullAbove; }
size_t CWaveOutPlay::Queued() { return voice_ ? voice_->Queued() : 0; }

int CWaveOutPlay::Input(uint32_t, const uint8_t* data, uint32_t length, uint32_t) {
  // A participant heard before the speaker was chosen (a student entering
  // while the teacher speaks, on a machine whose "default" cannot play) is
  // heard once another speaker is chosen.
  if (!voice_ && failedOn_ && *failedOn_ != platform::audio::SelectedPlaybackDevice()) Open();
  if (!voice_ || !data || length == 0) return -1;
  if (!voice_->WaitBelow(kWriteLimit, kWriteWaitMs)) {
    LOG4CPLUS_WARN(MediaLog(), "sound output stalled, buffer dropped");
    return -1;
  }
  return voice_->Write(data, length);
}
