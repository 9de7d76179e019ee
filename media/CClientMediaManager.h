#pragma once
// The live audio and video of the local participant: the capture side, the
// encoders, one UDP media channel per relay (video and audio), and the
// receive side: captured frames go to the encoder and out on the video
// channel (and to the stream manager as the own preview); frames the
// channels reassemble go to the stream manager or the audio manager.
//
// Threads: the calls are made on one thread, the owner's (the classroom's
// interface thread), except that the devices (camera, video encoder,
// microphone, audio encoder and the speaker's choice) may be opened on a
// thread of their own (StartSessionInBackground), since listing and opening
// them takes a good part of a second. While that thread runs it alone
// touches the devices: every call that touches them (the capture, sample
// rate, volume and hook calls, and Stop) first waits for it to end
// (WaitForDevices); the channels, streams and remote users are the
// owner's alone and never wait for the devices. Stop also cuts the opening
// short: the device thread checks between devices. Camera(), Microphone()
// and the encoders' accessors are for after WaitForDevices.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/CAudioEncoder.h"
#include "media/CAudioManager.h"
#include "media/CSampleGrabberCB.h"
#include "media/CVideoEncoder.h"
#include "media/CVideoStreamManager.h"
#include "media/RtpPacketHeader.h"
#include "media/CUdpMediaChannel.h"
#include "media/CWaveInCapture.h"

class CClientMediaManager {
 public:
  // Delivers a decoded or previewed picture to the window that shows it
  // (user is the manager), on the stream manager's render thread.
  using FrameCallback = VideoFrameCallback;
  static constexpr size_t kMaxAddressText = 32;
  static constexpr uint32_t kEncodeBufferBytes = 307200;
  static constexpr int kStreamJitterMs = 800;
  static constexpr uint32_t kFramesPerBuffer = 1024;
  // A sound frame that is not complete within the play-out budget (the
  // most a voice may lag behind what arrives) is given up and the frames
  // behind it play: a frame waited for is silence, and the decoder covers
  // one that is missing. Video frames keep the channel's own deadline.
  static constexpr uint32_t kAudioFrameDeadlineMs = CAudioManager::kBehindMs;
  // The most time between two key frames of the own video. A receiver can
  // begin only at a key frame, and one that lost frames (a network that
  // stalled) must wait for the next: nothing a receiver sends reaches the
  // sender to ask for one (a relay answers the loss requests from its own
  // store). So a student who comes in mid-speech, or back after a
  // reconnection, sees the teacher this soon after the first packets, and
  // after a stall the picture comes back within this of the sound. On a
  // camera's still scene, where the frames between key frames cost little,
  // it takes about five times the bits of the encoder's own interval of 45
  // frames (a second's spacing would take about twice, and leave a picture
  // up to a second behind the sound); scripts/bench prints it.
  static constexpr uint32_t kKeyFrameEveryMs = 400;
  // Key frames asked for by receivers that join (when the relay tells) are
  // at least this far apart.
  static constexpr uint32_t kJoinKeyFrameEveryMs = 200;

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
  // The devices' positions, looked up where they are opened: the lists
  // they come from are slow to read.
  struct DeviceChoice {
    int microphoneIndex = 0;
    int speakerIndex = 0;
  };
  // StartSession with the devices opened on a thread of their own: the
  // channels are bound before it returns; `choose` runs first on that
  // thread. Their errors are logged there as StartSession logs them.
  // With `held`, the device thread starts only at OpenDevicesInBackground
  // (or at the first call that waits for the devices): loading the device
  // and codec libraries holds the process's library lock, which the
  // interface thread needs now and then while it builds and paints a window.
  void StartSessionInBackground(int sizeCode, int fps, FrameCallback frameCallback,
                                std::function<DeviceChoice()> choose, uint32_t sampleRate, bool held = false);
  // Starts the opening of held devices; nothing when none are held. With
  // `wait`, their thread first waits that long, or until
  // ProceedWithDevices: the owner knows what must not compete with them.
  void OpenDevicesInBackground(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Ends the wait of OpenDevicesInBackground now (or spares the next one).
  void ProceedWithDevices();
  // Whether the devices have not started opening yet (held, or waiting).
  bool DevicesHeld() const { return static_cast<bool>(heldDevices_) || devicesWaiting_; }
  // Returns once the devices are open (or have failed); at once when none
  // are opening. Held or waiting devices start opening first.
  void WaitForDevices();
  bool Stopped() const { return stopped_; }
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
  // The camera, opened by its listed name (empty: the first camera) at the
  // size the encoder uses, then started.
  int RestartVideoCapture(int sizeCode, int fps, const std::string& cameraName);
  void StopVideoCapture();
  int ReopenAudioCapture(int microphoneIndex, uint32_t volumePercent);
  // The microphone's format and the encoder at the sample rate (0: the
  // default): both are made again when the rate differs from the one they
  // have (a microphone that is open is closed and opened again around it).
  // False when the encoder refuses the rate; the microphone then stays mute.
  bool SetAudioSampleRate(uint32_t sampleRate);
  void StopAudioCapture();
  // The devices chosen now in the settings: the microphone for its next
  // opening, the speaker at once (a stream that plays moves to it).
  void ChooseSoundDevices(const DeviceChoice& chosen);
  // The speaker at its position in the run's list of playback devices; a
  // position past the list keeps the mixer's device.
  void SelectSpeaker(int speakerIndex);
  // Whether a participant is heard on no speaker (its sound output could
  // not be opened), and those outputs opened again on the speaker chosen
  // now (true when all play then).
  bool SpeakerFailed();
  bool ReopenFailedSpeakers();
  void SetMicrophoneVolume(uint32_t percent);
  // Mixer volume: percent x 655, at most 65,535, on both sides.
  void SetSpeakerVolume(uint32_t percent);
  void SetCaptureHook(uint32_t userId, PcmHook hook, void* context);

  void AddRemoteUser(uint32_t id);
  void RemoveRemoteUser(uint32_t id);
  // Sample rate 0: the default the senders use.
  void AddAudioUser(uint32_t id, PcmHook hook, void* hookContext, uint32_t sampleRate);
  void RemoveAudioUser(uint32_t id);
  // kind 0 the own camera (raw preview), 2 a remote H.264 stream.
  void AddVideoStream(uint32_t id, void* displayContext, int kind, int sizeCode, int fps);
  void RemoveVideoStream(uint32_t id);
  // Shows the participant's last decoded picture again in the window that
  // has just taken the stream up; false when there is none.
  bool ShowLastPicture(uint32_t id);
  void PauseUserAudio(uint32_t id);
  void ResumeUserAudio(uint32_t id);

  // Dotted IPv4 text of at most kMaxAddressText bytes and a port.
  void SetVideoServer(const char* address, uint16_t port);
  void SetAudioServer(const char* address, uint16_t port);

  bool AudioCapturePrepared() const { return audioPrepared_; }
  bool VideoCapturePrepared() const { return videoPrepared_; }
  // 6 YUY2, 1 I420, 0 RGB24: the own camera's frames as the preview shows them.
  int CaptureFormatCode() const { return captureFormat_; }
  CSampleGrabberCB* Camera() { return camera_.get(); }
  CVideoEncoderX264* VideoEncoder() { return x264_.get(); }
  CVideoStreamManager* StreamManager() { return streams_.get(); }
  uint32_t VideoFramesSent() const { return videoFramesSent_; }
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

  void BeginSession(FrameCallback frameCallback);
  void OpenDevices(int sizeCode, int fps, uint32_t sampleRate);
  bool OpenAudioCapture(uint32_t sampleRate);
  int OpenVideoCapture(int sizeCode, int fps, const std::string& cameraName);
  static void OnCapturedFrame(CSampleGrabberCB* grabber, const CaptureFrame& frame, void* context);
  void BindChannel(CUdpMediaChannel* channel, const Relay& relay);
  void SetServer(CUdpMediaChannel* channel, Relay& relay, const char* address, uint16_t port);
  void RegisterOwn(CUdpMediaChannel* channel);
  void CloseChannel(std::unique_ptr<CUdpMediaChannel>& channel);
  static void OnEncodedAudio(const uint8_t* frame, uint32_t length, uint32_t timestamp, void* context);
  static void OnAudioFrame(CUdpMediaPeer* peer, RtpFrame* frame, int late, void* context);
  static void OnVideoFrame(CUdpMediaPeer* peer, RtpFrame* frame, int late, void* context);
  static void OnVideoSubscriber(uint32_t subscriber, void* context);
  // Whether the frame about to be encoded is to be a key frame (camera
  // thread).
  bool KeyFrameDue(uint32_t now);

  std::mutex remoteLock_;
  std::set<uint32_t> remoteUsers_;  // under remoteLock_
  std::mutex viewerLock_;
  std::set<uint32_t> localViewers_;  // under viewerLock_
  uint32_t ownId_ = 0;
  int videoCodec_;

  // Opens the devices below while it runs; started and joined by the owner.
  std::thread deviceThread_;
  std::function<void()> heldDevices_;  // the device thread's work, not started yet
  std::mutex proceedLock_;
  std::condition_variable proceedSignal_;
  bool proceed_ = false;  // under proceedLock_
  std::atomic<bool> devicesWaiting_{false};

  std::unique_ptr<CSampleGrabberCB> camera_;
  std::unique_ptr<CVideoStreamManager> streams_;
  std::unique_ptr<CVideoEncoderX264> x264_;
  std::unique_ptr<CVideoEncoderXVID> xvid_;
  std::vector<uint8_t> encodeBuffer_ = std::vector<uint8_t>(kEncodeBufferBytes);
  std::atomic<int> captureFormat_{kInputYUY2};
  std::atomic<bool> videoPrepared_{false};
  std::atomic<bool> encoderReady_{false};
  uint32_t previewClock_ = 0;
  uint16_t previewCounter_ = 1;
  std::atomic<uint32_t> videoFramesSent_{0};
  // Camera thread: whether the last frame went out, and when the last key
  // frame did.
  bool sending_ = false;
  uint32_t lastKey_ = 0;
  uint32_t lastJoinKey_ = 0;
  std::atomic<int> videoFps_{10};           // the rate the camera was opened at
  std::atomic<bool> joinKeyWanted_{false};  // a receiver joined (any thread)
  std::unique_ptr<CWaveInCapture> microphone_;
  std::unique_ptr<CAudioEncoder> encoder_;
  std::unique_ptr<CAudioManager> audioManager_;
  std::unique_ptr<CUdpMediaChannel> videoChannel_;
  std::unique_ptr<CUdpMediaChannel> audioChannel_;
  std::atomic<int> microphoneIndex_{0};
  std::atomic<int> speakerIndex_{-1};  // -1: none chosen yet
  uint32_t microphoneVolume_ = 100;

  std::atomic<bool> videoSend_{false};
  std::atomic<bool> audioSend_{false};
  std::atomic<bool> audioPrepared_{false};
  bool sessionStarted_ = false;
  std::atomic<bool> stopped_{false};
  Relay videoRelay_;
  Relay audioRelay_;
};
