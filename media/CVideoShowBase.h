#pragma once
// The base of every window that shows one participant's live video: it binds
// the participant's media at the media manager (video stream with this object
// as display context, audio), owns the child video display, and measures the
// participant's audio level for the owner to draw.
//
// Threads: PushFrame on the render thread and ResetDisplay/StopShow on the
// user-interface thread meet under lock_; the audio hook alone writes the
// PCM buffer and the atomic level, which the owner's timer reads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media/CVideoDisplay.h"
#include "platform/gui/Window.h"

class CClientMediaManager;
struct VideoPicture;

inline constexpr uint32_t kOwnViewerKey = 10008161;

// Size code of a video width: 160 gives 4, 320 1, 352 2, 640 3, any other 0.
int VideoSizeIndexFromWidth(int width);

// Radix-2 FFT of n points (a power of two, at least 2); nothing happens on
// other n or null outputs. A null imaginary input counts as zeros.
void ComputeFFT(int n, bool inverse, const double* realIn, const double* imagIn, double* realOut, double* imagOut);

class CVideoShowBase {
 public:
  static constexpr int kMaxLevel = 199;

  CVideoShowBase();
  virtual ~CVideoShowBase();
  CVideoShowBase(const CVideoShowBase&) = delete;
  CVideoShowBase& operator=(const CVideoShowBase&) = delete;

  virtual void ResetAudioLevel() = 0;
  virtual bool ShowUserName() = 0;

  // The media manager the object binds at (the process's one).
  void SetMediaManager(CClientMediaManager* manager) { media_ = manager; }

  void ShowUserVideo();
  void StopShow();
  void StartVideo();
  void StopVideo();
  void StartAudio();
  void StopAudio();
  void PushFrame(uint32_t participantId, const uint8_t* bytes, uint32_t length, uint32_t timestamp);
  bool ResetDisplay();
  void SetDisplayMode(uint8_t mode);
  // The display placed again in videoArea (after the area moved).
  void PlaceDisplay();
  void GetVideoRect(RECT* out) const;

  // The PCM hook given to the media manager (context: this object or null).
  static void VideoShowAudioHook(const uint8_t* bytes, uint32_t length, void* context);
  // A frame callback for the media manager that hands each picture to the
  // CVideoShowBase in its display context.
  static void OnManagerFrame(uint32_t participantId, const VideoPicture& picture, void* user, void* displayContext);
  void AddAudioSamples(const uint8_t* bytes, uint32_t length);

  int AudioLevel() const { return level_.load(std::memory_order_relaxed); }
  CVideoDisplay* Display() { return display_.get(); }

  // Filled by the owner before ShowUserVideo / ResetDisplay.
  std::u16string userName;
  uint32_t userId = 0;
  bool ownUser = false;
  int fps = 15;
  int audioSampleRate = 0;
  int videoHeight = 0;
  int videoWidth = 0;
  RECT displayRect{};
  RECT videoArea{};
  HWND parentWindow = nullptr;

 private:
  void ComputeAudioLevel();

  std::atomic<int> level_{0};
  mutable std::mutex lock_;
  CClientMediaManager* media_ = nullptr;
  std::unique_ptr<CVideoDisplay> display_;  // under lock_
  uint8_t displayMode_ = 1;
  uint8_t pcm_[1024] = {};
  int fill_ = 0;
};
