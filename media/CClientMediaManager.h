#pragma once
// The live audio and video of the local participant: the capture side, the
// encoders, one UDP media channel per relay (video and audio), and the
// receive side. This holds the audio half and both channels; the camera,
// the video encoder and the video stream manager join it later at the
// marked places, and the video channel already registers and subscribes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "media/CAudioEncoder.h"
#include "media/CAudioManager.h"
#include "media/CUdpMediaChannel.h"
#include "media/CWaveInCapture.h"

class CClientMediaManager {
 public:
  // Delivers a decoded or previewed picture to the window that shows it.
  using FrameCallback = void (*)(void* manager, void* displayContext, const uint8_t* picture, uint32_t length,
                                 int format);
  static constexpr size_t kMaxAddressText = 32;
  static constexpr uint32_t kFramesPerBuffer = 1024;

  explicit CClientMediaManager(int videoCodec = 2);
  virtual ~CClientMediaManager();
  CClientMediaManager(const CClientMediaManager&) = delete;
  CClientMediaManager& operator=(const CClientMediaManager&) = delete;

  void SetOwnId(uint32_t id) { ownId_ = id; }
  uint32_t OwnId() const { return ownId_; }

  // Keeps the chosen devices (positions in EnumAudioInputDevices and
  // EnumAudioOutputDevices; the speaker takes effect for the mixer's next
  // stream), prepares the microphone path at the sample rate (0: the
  // default) and binds both channels to the own id. The camera arguments
  // are for the video half.
  int StartSession(const std::u16string& cameraName, int sizeCode, int fps, FrameCallback frameCallback,
                   int microphoneIndex, int speakerIndex, uint32_t sampleRate);
  void StartThreads();
  void Stop();

  void EnableVideoSend(int on) { videoSend_ = (on & 0xFF) != 0; }
  // Switching audio on also makes sure the relay knows the own id on the
  // audio channel, so audio goes out before any video has been started.
  void EnableAudioSend(int on);
  void StartVideoSend(uint32_t viewerKey);
  void StopVideoSend();

  // Opens the microphone at the volume. The microphone is the one chosen at
  // StartSession; a positive index here chooses another (0, what callers
  // pass when they have no choice of their own, keeps the chosen one).
  int ReopenAudioCapture(int microphoneIndex, uint32_t volumePercent);
  void StopAudioCapture();
  void SetMicrophoneVolume(uint32_t percent);
  // Mixer volume: percent x 655, at most 65,535, on both sides.
  void SetSpeakerVolume(uint32_t percent);
  void SetCaptureHook(uint32_t userId, PcmHook hook, void* context);

  void AddRemoteUser(uint32_t id);
  void RemoveRemoteUser(uint32_t id);
  // Sample rate 0: the default the senders use.
  void AddAudioUser(uint32_t id, PcmHook hook, void* hookContext, uint32_t sampleRate);
  void RemoveAudioUser(uint32_t id);
  void PauseUserAudio(uint32_t id);
  void ResumeUserAudio(uint32_t id);

  // Dotted IPv4 text of at most kMaxAddressText bytes and a port.
  void SetVideoServer(const char* address, uint16_t port);
  void SetAudioServer(const char* address, uint16_t port);

  bool AudioCapturePrepared() const { return audioPrepared_; }
  int MicrophoneIndex() const { return microphoneIndex_; }
  int SpeakerIndex() const { return speakerIndex_; }
  CWaveInCapture* Microphone() { return microphone_.get(); }
  CAudioEncoder* AudioEncoder() { return encoder_.get(); }
  CAudioManager* AudioManager() { return audioManager_.get(); }
  CUdpMediaChannel* AudioChannel() { return audioChannel_.get(); }
  CUdpMediaChannel* VideoChannel() { return videoChannel_.get(); }

 private:
  struct Relay {
    std::string text;
    uint16_t port = 0;
    bool set = false;
  };

  void OpenAudioCapture(uint32_t sampleRate);
  void BindChannel(CUdpMediaChannel* channel, const Relay& relay);
  void SetServer(CUdpMediaChannel* channel, Relay& relay, const char* address, uint16_t port);
  void RegisterOwn(CUdpMediaChannel* channel);
  void CloseChannel(std::unique_ptr<CUdpMediaChannel>& channel);
  static void OnEncodedAudio(const uint8_t* frame, uint32_t length, uint32_t timestamp, void* context);
  static void OnAudioFrame(CUdpMediaPeer* peer, RtpFrame* frame, int late, void* context);
  static void OnVideoFrame(CUdpMediaPeer* peer, RtpFrame* frame, int late, void* context);

  std::mutex remoteLock_;
  std::set<uint32_t> remoteUsers_;  // under remoteLock_
  std::mutex viewerLock_;
  std::set<uint32_t> localViewers_;  // under viewerLock_
  uint32_t ownId_ = 0;
  int videoCodec_;

  std::unique_ptr<CWaveInCapture> microphone_;
  std::unique_ptr<CAudioEncoder> encoder_;
  std::unique_ptr<CAudioManager> audioManager_;
  std::unique_ptr<CUdpMediaChannel> videoChannel_;
  std::unique_ptr<CUdpMediaChannel> audioChannel_;
  int microphoneIndex_ = 0;
  int speakerIndex_ = 0;
  uint32_t microphoneVolume_ = 100;

  std::atomic<bool> videoSend_{false};
  std::atomic<bool> audioSend_{false};
  std::atomic<bool> audioPrepared_{false};
  bool sessionStarted_ = false;
  bool stopped_ = false;
  Relay videoRelay_;
  Relay audioRelay_;
};
