/*
 * Ties one participant's tile to the media manager: frames arrive through OnManagerFrame and go to
 * the tile's own CVideoDisplay, and audio arrives through VideoShowAudioHook and becomes a level.
 * The own user's tile starts sending and hooks capture, while a remote tile registers the user,
 * the stream and the audio. lock_ guards display_ against replacement during a push. Audio is
 * gathered into 1024-byte blocks and measured with a 512-point FFT.
 */
#include "media/CVideoShowBase.h"
#include "media/MediaLog.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <cmath>
#include <cstring>

#include "media/CClientMediaManager.h"

// Unknown widths, 176 among them, map to 0.
int VideoSizeIndexFromWidth(int width) {
  switch (width) {
    case 160:
      return 4;
    case 320:
      return 1;
    case 352:
      return 2;
    case 640:
      return 3;
    default:
      return 0;
  }
}

// Iterative radix-2 transform. n must be a power of two of at least 2, or nothing is written. A
// null imagIn counts as all zeros.
void ComputeFFT(int n, bool inverse, const double* realIn, const double* imagIn, double* realOut, double* imagOut) {
  if (!realIn || !realOut || !imagOut || n < 2 || (n & (n - 1)) != 0) return;
  int bits = 0;
  while (!((n >> bits) & 1)) ++bits;
  for (int i = 0; i < n; ++i) {
    int r = 0;
    // Inputs are placed at bit-reversed positions: with n = 8, index 1 (001) goes to 4 (100).
    // Outputs are written out of order, so they must not be the input arrays.
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    realOut[r] = realIn[i];
    imagOut[r] = imagIn ? imagIn[i] : 0.0;
  }
  // Forward transform with e^(-i...), inverse with e^(+i...).
  const double sign = inverse ? 1.0 : -1.0;
  // Butterflies run over blocks of 2, 4 and so on up to n. The twiddle factor w starts at 1 and is
  // rotated by the block's angle at each k.
  for (int block = 2; block <= n; block <<= 1) {
    const double angle = sign * 2 * M_PI / block;
    const double stepR = std::cos(angle), stepI = std::sin(angle);
    const int half = block / 2;
    for (int i = 0; i < n; i += block) {
      double wr = 1, wi = 0;
      for (int k = 0; k < half; ++k) {
        const int j = i + k, m = j + half;
        const double tr = wr * realOut[m] - wi * imagOut[m];
        const double ti = wr * imagOut[m] + wi * realOut[m];
        realOut[m] = realOut[j] - tr;
        imagOut[m] = imagOut[j] - ti;
        realOut[j] += tr;
        imagOut[j] += ti;
        const double nr = wr * stepR - wi * stepI;
        wi = wr * stepI + wi * stepR;
        wr = nr;
      }
    }
  }
  if (inverse)
    for (int i = 0; i < n; ++i) {
      realOut[i] /= n;
      imagOut[i] /= n;
    }
}

CVideoShowBase::CVideoShowBase() = default;

CVideoShowBase::~CVideoShowBase() {
  std::lock_guard<std::mutex> l(lock_);
  if (display_) {
    display_->Stop();
    display_->Destroy();
    display_.reset();
  }
}

void CVideoShowBase::ShowUserVideo() {
  if (userId == 0 || !media_) return;
  const int size = VideoSizeIndexFromWidth(videoWidth);
  if (ownUser) {
    media_->StartVideoSend(kOwnViewerKey);
    media_->AddVideoStream(userId, this, 0, size, fps);
    media_->SetCaptureHook(userId, &CVideoShowBase::VideoShowAudioHook, this);
  } else {
    media_->AddRemoteUser(userId);
    media_->AddVideoStream(userId, this, 2, size, fps);
    media_->AddAudioUser(userId, &CVideoShowBase::VideoShowAudioHook, this, uint32_t(audioSampleRate));
  }
  LOG4CPLUS_TRACE(MediaLog(), "Add VideoStream fps=" << fps << "size=" << size);
}

void CVideoShowBase::StopShow() {
  // The manager is told first. The display is then destroyed under lock_, so a push in progress
  // finishes before it goes.
  if (userId != 0 && media_) {
    media_->RemoveVideoStream(userId);
    if (ownUser) {
      media_->SetCaptureHook(userId, &CVideoShowBase::VideoShowAudioHook, nullptr);
    } else {
      media_->RemoveAudioUser(userId);
      media_->RemoveRemoteUser(userId);
    }
  }
  {
    std::lock_guard<std::mutex> l(lock_);
    if (display_) {
      display_->Stop();
      display_->Destroy();
      display_.reset();
    }
    userId = 0;
    ownUser = false;
    userName.clear();
    fill_ = 0;
    level_ = 0;
  }
  ResetAudioLevel();
  ShowUserName();
}

void CVideoShowBase::StartVideo() {
  if (userId == 0 || !media_) return;
  // This always uses 15 fps, not the fps member that ShowUserVideo passes.
  media_->AddVideoStream(userId, this, ownUser ? 0 : 2, VideoSizeIndexFromWidth(videoWidth), 15);
}

void CVideoShowBase::StopVideo() {
  if (userId != 0 && media_) media_->RemoveVideoStream(userId);
}

void CVideoShowBase::StartAudio() {
  if (userId == 0 || !media_) return;
  if (ownUser)
    media_->SetCaptureHook(userId, &CVideoShowBase::VideoShowAudioHook, this);
  else
    media_->ResumeUserAudio(userId);
}

void CVideoShowBase::StopAudio() {
  if (userId == 0 || !media_) return;
  if (ownUser)
    media_->SetCaptureHook(userId, &CVideoShowBase::VideoShowAudioHook, nullptr);
  else
    media_->PauseUserAudio(userId);
}

void CVideoShowBase::PushFrame(uint32_t, const uint8_t* bytes, uint32_t length, uint32_t) {
  // The lock is held across the push, so ResetDisplay and StopShow cannot destroy the display
  // mid-frame.
  std::lock_guard<std::mutex> l(lock_);
  if (parentWindow && display_) display_->PushFrame(bytes, length);
}

bool CVideoShowBase::ResetDisplay() {
  {
    std::lock_guard<std::mutex> l(lock_);
    if (display_) {
      display_->Stop();
      display_->Destroy();
      display_.reset();
    }
    display_ = std::make_unique<CVideoDisplay>();
    // Only the own user's tile uses the capture format; remote pictures are drawn with format code
    // 0.
    const int format = ownUser && media_ ? media_->CaptureFormatCode() : 0;
    display_->Create(parentWindow, format, videoWidth, videoHeight, displayRect.left, displayRect.top,
                     displayRect.right, displayRect.bottom);
    RECT r;
    GetVideoRect(&r);
    display_->Move(r.left, r.top, r.right, r.bottom);
    if (!display_->Start()) LOG4CPLUS_WARN(MediaLog(), "video display for user " << userId << " not started");
  }
  // A window that takes up a participant already shown elsewhere (the
  // full-screen pop-up) shows the last picture at once, not black until
  // the next one is decoded.
  if (!ownUser && userId != 0 && media_) media_->ShowLastPicture(userId);
  return ShowUserName();
}

void CVideoShowBase::SetDisplayMode(uint8_t mode) {
  {
    std::lock_guard<std::mutex> l(lock_);
    displayMode_ = mode;
  }
  PlaceDisplay();
}

void CVideoShowBase::PlaceDisplay() {
  std::lock_guard<std::mutex> l(lock_);
  if (display_) {
    RECT r;
    GetVideoRect(&r);
    display_->Move(r.left, r.top, r.right, r.bottom);
  }
}

void CVideoShowBase::GetVideoRect(RECT* out) const {
  if (!out) return;
  const RECT& a = videoArea;
  const int areaWidth = a.right - a.left, areaHeight = a.bottom - a.top;
  // Centring happens only in mode 0 when the area is wider than the video. An 800x600 area and a
  // 640x480 video give d = 80 and e = 60, a 640x480 rectangle in the middle.
  if (areaWidth > videoWidth && displayMode_ == 0) {
    const int d = (areaWidth - videoWidth) / 2, e = (areaHeight - videoHeight) / 2;
    *out = RECT{a.left + d, a.top + e, a.right - d, a.bottom - e};
  } else {
    *out = a;
  }
}

void CVideoShowBase::VideoShowAudioHook(const uint8_t* bytes, uint32_t length, void* context) {
  // A null context, as after the hook is cleared, is ignored. Exceptions stop here so none reaches
  // the caller of the hook.
  if (!context) return;
  try {
    static_cast<CVideoShowBase*>(context)->AddAudioSamples(bytes, length);
  } catch (...) {
  }
}

void CVideoShowBase::OnManagerFrame(uint32_t participantId, const VideoPicture& picture, void*, void* displayContext) {
  if (displayContext)
    static_cast<CVideoShowBase*>(displayContext)
        ->PushFrame(participantId, picture.data, picture.length, picture.timestamp);
}

void CVideoShowBase::AddAudioSamples(const uint8_t* bytes, uint32_t length) {
  if (!bytes || fill_ >= 1024 || userId == 0) return;
  // Only what fits in the block is taken and the rest of that call is dropped: with fill_ at 1000
  // and 100 bytes in, 24 complete the block and 76 are lost.
  const uint32_t n = std::min<uint32_t>(length, uint32_t(1024 - fill_));
  std::memcpy(pcm_ + fill_, bytes, n);
  fill_ += int(n);
  if (fill_ == 1024) {
    ComputeAudioLevel();
    fill_ = 0;
  }
}

void CVideoShowBase::ComputeAudioLevel() {
  double in[512], re[512], im[512];
  // Each sample is two bytes, low byte first, read as signed 16-bit.
  for (int i = 0; i < 512; ++i) in[i] = int16_t(uint16_t(pcm_[2 * i] | pcm_[2 * i + 1] << 8));
  ComputeFFT(512, false, in, nullptr, re, im);
  int level = 0;
  // Bins 1 to 255 skip the constant term. The first bin whose magnitude over 512 reaches 1 sets
  // the level, not the loudest: bin 3 at 2560 gives 5 if bins 1 and 2 stay under 512.
  for (int k = 1; k <= 255; ++k) {
    const float fr = float(re[k]), fi = float(im[k]);
    const double m = std::sqrt(double(fr) * fr + double(fi) * fi);
    const double v = m / 512;
    if (v >= 1) {
      // Loud input stays at the top of the scale instead of wrapping.
      level = v > kMaxLevel ? kMaxLevel : int(v);
      break;
    }
  }
  // Silence shows as silence instead of the last loud level.
  level_.store(level, std::memory_order_relaxed);
}
