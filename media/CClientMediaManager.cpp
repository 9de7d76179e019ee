/*
 * Runs one participant's media session: the camera and its video encoder, the microphone and its
 * audio encoder, one UDP channel each for video and audio, the playback of remote voices and the
 * video streams. Devices open either on the caller's thread (StartSession) or on a "media-devices"
 * thread that may wait for ProceedWithDevices; each call that touches a device first calls
 * WaitForDevices, which ends such a wait, starts held work and joins that thread. Captured
 * pictures go to the own preview and, while sending, through the encoder to the video channel;
 * encoded sound goes to the audio channel. Received frames go to the audio manager or the stream
 * manager. Stop runs once and ends each thread before what it calls is destroyed.
 */
#include "media/CClientMediaManager.h"
#include "media/MediaLog.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/audio/AudioDevice.h"

CClientMediaManager::CClientMediaManager(int videoCodec) : videoCodec_(videoCodec) {
  // Preview timestamps start at the current tick and then advance by a fixed 66 per captured frame
  // in OnCapturedFrame, not by the tick.
  previewClock_ = platform::tick_ms32();
  camera_ = std::make_unique<CSampleGrabberCB>();
  streams_ = std::make_unique<CVideoStreamManager>(true, true);
  videoChannel_ = std::make_unique<CUdpMediaChannel>();
  microphone_ = std::make_unique<CWaveInCapture>();
  encoder_ = std::make_unique<CAudioEncoder>();
  audioManager_ = std::make_unique<CAudioManager>();
  audioChannel_ = std::make_unique<CUdpMediaChannel>();
  audioChannel_->SetFrameDeadline(kAudioFrameDeadlineMs);
  // The sound's way from the socket to the speaker is not held up by the
  // picture's, nor by the machine's ordinary work where the system allows.
  audioChannel_->SetForSound(true);
  // A new receiver of the own video only sets joinKeyWanted_; the key frame goes out with the next
  // captured frame.
  videoChannel_->SetSubscriberCallback(&CClientMediaManager::OnVideoSubscriber, this);
  // A key frame is shown as soon as it is whole: waiting for frames lost
  // before it (a network that stalled) held the picture up to a second
  // longer than the sound, for pictures older than it.
  videoChannel_->SetFreshFrameTest([](const RtpFrame& f) {
    // Payload type 2 is what OnCapturedFrame sends for videoCodec_ 2 (x264), and OnVideoFrame
    // decodes every type but 1 as H.264.
    return f.PayloadType() == 2 && IsVideoKeyFrame(kStreamH264, f.Payload(), f.BytesReceived());
  });
}

// Stop returns at once when it already ran, so an explicit Stop before destruction does no harm.
CClientMediaManager::~CClientMediaManager() { Stop(); }

// Opens the devices on the caller's thread before the channels are bound; an earlier background
// opening is joined first so it cannot overwrite the indices set here. Returns 0 only when already
// stopped.
int CClientMediaManager::StartSession(const std::u16string&, int sizeCode, int fps, FrameCallback frameCallback,
                                      int microphoneIndex, int speakerIndex, uint32_t sampleRate) {
  if (stopped_) return 0;
  WaitForDevices();
  microphoneIndex_ = microphoneIndex;
  speakerIndex_ = speakerIndex;
  OpenDevices(sizeCode, fps, sampleRate);
  BeginSession(frameCallback);
  return 1;
}

// The channels are bound at once; the device opening is stored in heldDevices_ and runs when
// OpenDevicesInBackground is called, at once unless `held`. `choose` runs on the device thread, so
// the choice is read when the devices open, not when the session starts.
void CClientMediaManager::StartSessionInBackground(int sizeCode, int fps, FrameCallback frameCallback,
                                                   std::function<DeviceChoice()> choose, uint32_t sampleRate,
                                                   bool held) {
  if (stopped_) return;
  WaitForDevices();
  BeginSession(frameCallback);
  heldDevices_ = [this, sizeCode, fps, sampleRate, choose = std::move(choose)] {
    if (choose) {
      const DeviceChoice chosen = choose();
      microphoneIndex_ = chosen.microphoneIndex;
      speakerIndex_ = chosen.speakerIndex;
    }
    OpenDevices(sizeCode, fps, sampleRate);
  };
  if (!held) OpenDevicesInBackground();
}

// The held work is moved out first, so it runs at most once and a second call finds nothing.
// devicesWaiting_ is set before the thread starts so WaitForDevices can end the wait. After a
// timeout or a stop the work still runs; OpenDevices then checks stopped_ itself.
void CClientMediaManager::OpenDevicesInBackground(std::chrono::milliseconds wait) {
  if (!heldDevices_) return;
  auto work = std::move(heldDevices_);
  heldDevices_ = nullptr;
  // a session stopped before its devices opened opens none of them
  if (stopped_) return;
  devicesWaiting_ = wait.count() > 0;
  deviceThread_ = std::thread([this, wait, work = std::move(work)] {
    platform::set_current_thread_name("media-devices");
    if (wait.count() > 0) {
      std::unique_lock<std::mutex> l(proceedLock_);
      proceedSignal_.wait_for(l, wait, [this] { return proceed_ || stopped_; });
      devicesWaiting_ = false;
    }
    work();
  });
}

// proceed_ is set under the lock the waiting thread's predicate reads, so a notify that comes just
// before the wait begins is not lost.
void CClientMediaManager::ProceedWithDevices() {
  {
    std::lock_guard<std::mutex> l(proceedLock_);
    proceed_ = true;
  }
  proceedSignal_.notify_all();
}

void CClientMediaManager::WaitForDevices() {
  // Ends a wait under way; with none, the word is not kept for a wait to
  // come (the session's start waits here before it holds its devices, and
  // the devices' wait for the first page then ended at once).
  if (devicesWaiting_) ProceedWithDevices();
  // Starts any held opening (which this call then joins), so on return no device opening is under
  // way.
  OpenDevicesInBackground();
  if (deviceThread_.joinable()) deviceThread_.join();
}

// Both channels bind to ownId_ and take a relay stored earlier by SetServer; from sessionStarted_
// on, SetServer and EnableAudioSend act on the channels directly.
void CClientMediaManager::BeginSession(FrameCallback frameCallback) {
  BindChannel(videoChannel_.get(), videoRelay_);
  if (streams_) streams_->SetFrameCallback(frameCallback, this);
  BindChannel(audioChannel_.get(), audioRelay_);
  sessionStarted_ = true;
  if (audioSend_) RegisterOwn(audioChannel_.get());  // switched on before the session
}

void CClientMediaManager::OpenDevices(int sizeCode, int fps, uint32_t sampleRate) {
  // A session left while its devices open opens no more of them.
  const auto left = [this] {
    if (stopped_) LOG4CPLUS_INFO(MediaLog(), "the session ended while its devices were opening");
    return stopped_.load();
  };
  if (left()) return;
  if (camera_) {
    CameraNameList().clear();
    EnumVideoCaptureDeviceNames();
  }
  // Without a camera the participant still has audio.
  if (!OpenVideoCapture(sizeCode, fps, ""))
    LOG4CPLUS_INFO(MediaLog(), "no camera opened; the session goes on without video capture");
  if (left()) return;
  SelectSpeaker(speakerIndex_);
  if (left()) return;
  OpenAudioCapture(sampleRate);
}

// encoderReady_ stays false while the encoder is rebuilt, so OnCapturedFrame sends nothing
// meanwhile; when the graph cannot be built, both flags stay false and 0 is returned.
int CClientMediaManager::OpenVideoCapture(int sizeCode, int fps, const std::string& cameraName) {
  if (!camera_) return 0;
  if (videoPrepared_) camera_->StopGraph();
  videoPrepared_ = false;
  encoderReady_ = false;
  // The camera opens at the size the encoder uses, so every frame fills
  // the encoder's picture exactly.
  int width = 176, height = 144;
  if (!VideoSizeFromCode(sizeCode, &width, &height)) sizeCode = 0;  // unknown codes: the smallest size for both
  if (camera_->BuildCaptureGraph(cameraName, kFormatYUY2, width, height, fps) != 0) {
    camera_->ReleaseGraph();
    return 0;
  }
  // videoFps_ is what KeyFrameDue divides by; fps 0 or less counts as 10.
  videoFps_ = fps > 0 ? fps : 10;
  const int id = camera_->FormatId();
  // Formats other than I420 and RGB24 are fed to the encoder as YUY2.
  captureFormat_ = id == kFormatI420 ? kInputI420 : id == kFormatRGB24 ? kInputRGB24 : kInputYUY2;
  VideoEncoderSettings settings{sizeCode, 30, 128000, 0, fps};
  // Codec 1 gets a new Xvid encoder each time; any other code reuses the x264 encoder, closed and
  // reopened with the new settings.
  if (videoCodec_ == 1) {
    xvid_ = std::make_unique<CVideoEncoderXVID>();
    xvid_->Open(settings, captureFormat_);
  } else {
    if (!x264_) x264_ = std::make_unique<CVideoEncoderX264>();
    x264_->Close();
    x264_->Open(settings, captureFormat_);
  }
  encoderReady_ = true;
  videoPrepared_ = true;
  camera_->SetFrameCallback(&CClientMediaManager::OnCapturedFrame, this);
  return 1;
}

int CClientMediaManager::RestartVideoCapture(int sizeCode, int fps, const std::string& cameraName) {
  WaitForDevices();
  // A camera that failed before (absent at the start, or one chosen that is
  // gone) is tried again: the one chosen now may work.
  if (stopped_ || !camera_) return 0;
  if (!OpenVideoCapture(sizeCode, fps, cameraName)) return 0;
  // 1 only when the new graph also runs.
  return camera_->RunGraph() ? 1 : 0;
}

void CClientMediaManager::StopVideoCapture() {
  WaitForDevices();
  if (videoPrepared_ && camera_) camera_->StopGraph();
}

// Each captured picture reaches the preview, whether or not video goes out.
void CClientMediaManager::OnCapturedFrame(CSampleGrabberCB*, const CaptureFrame& frame, void* context) {
  auto* self = static_cast<CClientMediaManager*>(context);
  self->previewClock_ += 66;
  ++self->previewCounter_;
  if (self->streams_)
    self->streams_->PushInput(self->ownId_, frame.size, frame.data, nullptr, self->previewCounter_, self->previewClock_,
                              kStreamRaw);
  // Clearing sending_ makes the first frame sent after a pause a key frame (KeyFrameDue's first
  // branch).
  if (!self->videoSend_ || !self->encoderReady_) {
    self->sending_ = false;
    return;
  }
  const bool key = self->KeyFrameDue(platform::tick_ms32());
  uint32_t length = 0;
  // The channel carries frames of at most its limit; larger ones are dropped.
  const uint32_t capacity = std::min<uint32_t>(kEncodeBufferBytes, RtpPacketHeader::kMaxFrameLength);
  try {
    CVideoEncoderBase* encoder = self->videoCodec_ == 1   ? static_cast<CVideoEncoderBase*>(self->xvid_.get())
                                 : self->videoCodec_ == 2 ? self->x264_.get()
                                                          : nullptr;
    if (encoder) {
      if (key) encoder->ForceKeyFrame();
      encoder->Encode(frame.data, frame.size, self->encodeBuffer_.data(), capacity, &length);
    }
  } catch (const std::exception& e) {
    LOG4CPLUS_WARN(MediaLog(), "video frame not encoded: " << e.what());
    return;
  }
  if (length == 0 || !self->videoChannel_) return;
  if (self->videoChannel_->SendFrame(self->encodeBuffer_.data(), length, platform::tick_ms32(),
                                     uint8_t(self->videoCodec_), 0, 0) >= 0)
    ++self->videoFramesSent_;
}

// Example: at 10 fps halfFrame is 50, so a frame is key once now - lastKey_ reaches
// kKeyFrameEveryMs - 50, the frame closest to the interval. Unsigned subtraction keeps this right
// across a wrap of the 32-bit tick.
bool CClientMediaManager::KeyFrameDue(uint32_t now) {
  // A frame is a key frame when waiting for the next one would leave more
  // than kKeyFrameEveryMs since the last: the one nearest the interval.
  const uint32_t halfFrame = 500 / uint32_t(std::max(1, videoFps_.load()));
  bool key = false;
  if (!sending_) {
    sending_ = true;
    key = true;
    LOG4CPLUS_INFO(MediaLog(),
                   "video of user " << ownId_ << " goes out: a key frame every " << kKeyFrameEveryMs << " ms");
  } else if (now - lastKey_ + halfFrame >= kKeyFrameEveryMs) {
    key = true;
  }
  // A receiver's request is granted at most once per kJoinKeyFrameEveryMs; a request that comes
  // sooner stays set until that interval has passed.
  if (joinKeyWanted_ && now - lastJoinKey_ >= kJoinKeyFrameEveryMs) {
    joinKeyWanted_ = false;
    lastJoinKey_ = now;
    key = true;
  }
  // Any key frame, periodic or for a receiver, restarts the periodic count.
  if (key) lastKey_ = now;
  return key;
}

void CClientMediaManager::OnVideoSubscriber(uint32_t subscriber, void* context) {
  auto* self = static_cast<CClientMediaManager*>(context);
  LOG4CPLUS_DEBUG(MediaLog(), "user " << subscriber << " receives the own video: a key frame goes out next");
  self->joinKeyWanted_ = true;
}

// Rate 0 means kDefaultAudioSampleRate; nothing changes when the encoder is already open at that
// rate.
bool CClientMediaManager::OpenAudioCapture(uint32_t sampleRate) {
  if (sampleRate == 0) sampleRate = kDefaultAudioSampleRate;
  if (audioPrepared_ && encoder_->Opened() && encoder_->SampleRate() == sampleRate) return true;
  // The capture thread feeds the encoder: it ends before the encoder changes.
  const bool running = microphone_->Running();
  if (running) microphone_->Close();
  if (audioPrepared_)
    LOG4CPLUS_INFO(MediaLog(),
                   "audio encoder reopened at " << sampleRate << " Hz (was " << encoder_->SampleRate() << " Hz)");
  encoder_->Close();
  platform::audio::PcmFormat f;
  f.channels = 2;
  f.bitsPerSample = 16;
  f.sampleRate = int(sampleRate);
  microphone_->SetFormat(f);
  microphone_->SetFramesPerBuffer(kFramesPerBuffer);
  // The encoder opens at the same rate as the microphone format set above.
  const bool opened = encoder_->Open(2 * sampleRate, sampleRate);
  if (!opened)
    LOG4CPLUS_WARN(MediaLog(), "audio encoder not opened at " << sampleRate << " Hz; the microphone stays mute");
  // Callback and sink are attached only the first time, so a reopen never adds the encoder to the
  // microphone twice; audioPrepared_ becomes true even when the encoder failed to open.
  if (!audioPrepared_) {
    encoder_->SetOutputCallback(&CClientMediaManager::OnEncodedAudio, this);
    microphone_->AddSink(encoder_.get());
    audioPrepared_ = true;
  }
  // The microphone reopens with the stored index and volume only if it was running before.
  if (running) microphone_->Open(microphoneIndex_, microphoneVolume_);
  return opened;
}

bool CClientMediaManager::SetAudioSampleRate(uint32_t sampleRate) {
  WaitForDevices();
  if (!audioPrepared_ || stopped_ || !microphone_ || !encoder_) return false;
  return OpenAudioCapture(sampleRate);
}

void CClientMediaManager::BindChannel(CUdpMediaChannel* channel, const Relay& relay) {
  // A failed bind is only logged; registration and relay setup continue.
  if (channel->Bind(ownId_) != 0) LOG4CPLUS_ERROR(MediaLog(), "media channel cannot bind a UDP port");
  channel->SetRegistered(true);
  channel->SetRefresh(true);
  if (relay.set) channel->SetRelayHost(relay.text.c_str(), relay.port);
}

void CClientMediaManager::StartThreads() {
  if (stopped_) return;
  if (streams_) streams_->StartRenderThread();
  videoChannel_->StartThreads();
  audioChannel_->StartThreads();
  audioManager_->Start();
}

void CClientMediaManager::RegisterOwn(CUdpMediaChannel* channel) {
  channel->AddPeer(ownId_);
  channel->SetRegistered(true);
  // The register command goes only when a relay address and port are known; otherwise SetServer
  // sends it once the relay is given.
  if (channel->RelayAddress() && channel->RelayPort()) channel->SendCommand(MEDIA_CMD_REGISTER, ownId_, 0);
}

void CClientMediaManager::EnableAudioSend(int on) {
  // Only the low byte counts: 0x100 switches sending off. Before the session the registration
  // waits for BeginSession.
  audioSend_ = (on & 0xFF) != 0;
  if (audioSend_ && audioChannel_ && sessionStarted_) RegisterOwn(audioChannel_.get());
}

// videoSend_ is set even after Stop, but nothing is registered then; the audio channel is
// registered with the video.
void CClientMediaManager::StartVideoSend(uint32_t viewerKey) {
  {
    std::lock_guard<std::mutex> l(viewerLock_);
    localViewers_.insert(viewerKey);
  }
  videoSend_ = true;
  if (stopped_) return;
  RegisterOwn(videoChannel_.get());
  RegisterOwn(audioChannel_.get());
}

void CClientMediaManager::StopVideoSend() {
  // Clears every viewer key at once.
  std::lock_guard<std::mutex> l(viewerLock_);
  localViewers_.clear();
  videoSend_ = false;
}

int CClientMediaManager::ReopenAudioCapture(int microphoneIndex, uint32_t volumePercent) {
  WaitForDevices();
  if (!audioPrepared_ || !microphone_) return 0;
  // An index of 0 or less keeps the microphone chosen before; the volume is kept for later reopens
  // by OpenAudioCapture.
  if (microphoneIndex > 0) microphoneIndex_ = microphoneIndex;
  microphoneVolume_ = volumePercent;
  return microphone_->Open(microphoneIndex_, volumePercent);
}

void CClientMediaManager::StopAudioCapture() {
  WaitForDevices();
  if (audioPrepared_ && microphone_) microphone_->Close();
}

// The microphone index takes effect at the next opening of the microphone; a changed speaker is
// selected at once.
void CClientMediaManager::ChooseSoundDevices(const DeviceChoice& chosen) {
  microphoneIndex_ = chosen.microphoneIndex;
  // The device list is read only for a change.
  if (chosen.speakerIndex != speakerIndex_) SelectSpeaker(chosen.speakerIndex);
}

// An index outside the list (-1, say) is still stored in speakerIndex_, but the playback device
// stays as it was.
void CClientMediaManager::SelectSpeaker(int speakerIndex) {
  speakerIndex_ = speakerIndex;
  std::vector<platform::audio::DeviceInfo> speakers = platform::audio::ListPlaybackDevices();
  if (speakerIndex >= 0 && size_t(speakerIndex) < speakers.size()) {
    platform::audio::SelectPlaybackDevice(speakers[size_t(speakerIndex)].name);
    LOG4CPLUS_INFO(MediaLog(), "sound plays on \"" << speakers[size_t(speakerIndex)].name << "\"");
  } else
    LOG4CPLUS_WARN(MediaLog(), "speaker " << speakerIndex << " does not exist; the mixer keeps its device");
}

bool CClientMediaManager::SpeakerFailed() { return CWaveOutPlay::FailedNow() > 0; }

// True without an audio manager: there is no output that could have failed.
bool CClientMediaManager::ReopenFailedSpeakers() { return !audioManager_ || audioManager_->ReopenFailedSpeakers(); }

void CClientMediaManager::SetMicrophoneVolume(uint32_t percent) {
  WaitForDevices();
  // Clamped to 65535 before it is stored and applied.
  if (percent > 65535) percent = 65535;
  microphoneVolume_ = percent;
  if (microphone_) microphone_->SetVolume(percent);
}

void CClientMediaManager::SetSpeakerVolume(uint32_t percent) {
  // 100 percent gives 65500, 101 gives 66155 and is clamped to 65535; the 64-bit product keeps
  // large percents from wrapping.
  uint64_t v = uint64_t(percent) * 655;
  uint16_t level = uint16_t(v > 65535 ? 65535 : v);
  platform::audio::SetOutputVolume(level, level);
}

void CClientMediaManager::SetCaptureHook(uint32_t, PcmHook hook, void* context) {
  WaitForDevices();
  if (microphone_) microphone_->SetHook(hook, context);
}

void CClientMediaManager::AddRemoteUser(uint32_t id) {
  // The own id and any call after Stop are ignored; each channel adds the peer, sets its frame
  // callback and subscribes.
  if (id == ownId_ || stopped_) return;
  {
    std::lock_guard<std::mutex> l(remoteLock_);
    remoteUsers_.insert(id);
  }
  videoChannel_->AddPeer(id);
  videoChannel_->SetFrameCallback(&CClientMediaManager::OnVideoFrame, this);
  videoChannel_->SendCommand(MEDIA_CMD_SUBSCRIBE, ownId_, id);
  audioChannel_->AddPeer(id);
  audioChannel_->SetFrameCallback(&CClientMediaManager::OnAudioFrame, this);
  audioChannel_->SendCommand(MEDIA_CMD_SUBSCRIBE, ownId_, id);
}

void CClientMediaManager::RemoveRemoteUser(uint32_t id) {
  if (id == ownId_ || stopped_) return;
  {
    std::lock_guard<std::mutex> l(remoteLock_);
    remoteUsers_.erase(id);
  }
  videoChannel_->SendCommand(MEDIA_CMD_UNSUBSCRIBE, ownId_, id);
  audioChannel_->SendCommand(MEDIA_CMD_UNSUBSCRIBE, ownId_, id);
}

// A rate of 0 becomes kDefaultAudioSampleRate; the hook is set after AddUser, since it can only go
// to a player that exists.
void CClientMediaManager::AddAudioUser(uint32_t id, PcmHook hook, void* hookContext, uint32_t sampleRate) {
  if (!audioManager_) return;
  audioManager_->AddUser(id, sampleRate ? sampleRate : kDefaultAudioSampleRate);
  audioManager_->SetUserHook(id, hook, hookContext);
}

void CClientMediaManager::RemoveAudioUser(uint32_t id) {
  if (!audioManager_) return;
  // The hook is cleared first, so the voice that still plays out after RemoveUser feeds no meter.
  audioManager_->SetUserHook(id, nullptr, nullptr);
  audioManager_->RemoveUser(id);
}

void CClientMediaManager::AddVideoStream(uint32_t id, void* displayContext, int kind, int sizeCode, int fps) {
  if (!streams_) return;
  streams_->AddStream(id, kStreamJitterMs, kind, sizeCode, fps);
  streams_->SetDisplayContext(id, displayContext);
}

void CClientMediaManager::RemoveVideoStream(uint32_t id) {
  if (streams_) streams_->RemoveStream(id);
}

bool CClientMediaManager::ShowLastPicture(uint32_t id) { return streams_ && streams_->ShowLastPicture(id); }

void CClientMediaManager::PauseUserAudio(uint32_t id) {
  if (audioManager_) audioManager_->PauseUser(id);
}

void CClientMediaManager::ResumeUserAudio(uint32_t id) {
  if (audioManager_) audioManager_->ResumeUser(id);
}

void CClientMediaManager::SetVideoServer(const char* address, uint16_t port) {
  SetServer(videoChannel_.get(), videoRelay_, address, port);
}

void CClientMediaManager::SetAudioServer(const char* address, uint16_t port) {
  SetServer(audioChannel_.get(), audioRelay_, address, port);
}

// strnlen reads at most kMaxAddressText + 1 bytes; exactly kMaxAddressText bytes are accepted, one
// more is refused and the old relay stays.
void CClientMediaManager::SetServer(CUdpMediaChannel* channel, Relay& relay, const char* address, uint16_t port) {
  if (!address || !channel) return;
  size_t n = strnlen(address, kMaxAddressText + 1);
  if (n > kMaxAddressText) {
    LOG4CPLUS_WARN(MediaLog(), "relay address longer than " << kMaxAddressText << " bytes refused");
    return;
  }
  relay.text.assign(address, n);
  relay.port = port;
  relay.set = true;
  if (!sessionStarted_) return;  // reaches the channel when the session starts
  if (channel->SetRelayHost(relay.text.c_str(), port) != 0 || port == 0) return;
  // With the relay set, the own registration and each remote user's subscription are sent again,
  // so the new relay knows all of them; a failed SetRelayHost or port 0 sends nothing.
  if (channel->Registered()) channel->SendCommand(MEDIA_CMD_REGISTER, ownId_, 0);
  std::lock_guard<std::mutex> l(remoteLock_);
  for (uint32_t id : remoteUsers_) channel->SendCommand(MEDIA_CMD_SUBSCRIBE, ownId_, id);
}

// Called by the encoder as frames come out; nothing is sent while audio sending is off.
void CClientMediaManager::OnEncodedAudio(const uint8_t* frame, uint32_t length, uint32_t timestamp, void* context) {
  auto* self = static_cast<CClientMediaManager*>(context);
  if (!self->audioSend_ || !self->audioChannel_) return;
  self->audioChannel_->SendFrame(frame, length, timestamp, 0, 0, 0);
}

// Runs on the channel's worker thread; QueuePacket keeps its own copy, with the sequence number of
// the frame's first packet.
void CClientMediaManager::OnAudioFrame(CUdpMediaPeer* peer, RtpFrame* frame, int, void* context) {
  auto* self = static_cast<CClientMediaManager*>(context);
  if (!self->audioManager_ || !peer || !frame) return;
  self->audioManager_->QueuePacket(peer->Id(), frame->Payload(), frame->BytesReceived(), frame->FirstSeq(),
                                   frame->Timestamp());
}

void CClientMediaManager::OnVideoFrame(CUdpMediaPeer* peer, RtpFrame* frame, int late, void* context) {
  auto* self = static_cast<CClientMediaManager*>(context);
  if (!self->streams_ || !peer || !frame) return;
  // After frames that were given up, the stream waits for a key frame: a
  // picture decoded without what it was built on is wrong, and may show an
  // older moment than the last one.
  self->streams_->PushInput(peer->Id(), frame->BytesReceived(), frame->Payload(), nullptr, frame->FirstSeq(),
                            frame->Timestamp(), frame->PayloadType() == 1 ? kStreamXvid : kStreamH264, late != 0);
}

// Unregister and close go out while the channel's threads still run; then the threads stop, the
// socket closes and the channel is destroyed.
void CClientMediaManager::CloseChannel(std::unique_ptr<CUdpMediaChannel>& channel) {
  if (!channel) return;
  channel->SetRegistered(false);
  channel->SendCommand(MEDIA_CMD_UNREGISTER, ownId_, 0);
  channel->SendCommand(MEDIA_CMD_CLOSE, ownId_, 0);
  channel->StopThreads();
  channel->Close();
  channel.reset();
}

void CClientMediaManager::Stop() {
  // exchange lets only the first call proceed, so the destructor's later call returns at once.
  if (stopped_.exchange(true)) return;
  // The device thread is joined first, so no device opens while the rest is torn down.
  WaitForDevices();
  if (streams_) streams_->StopRenderThread();
  if (audioManager_) {
    // Playback ends before its players are cleared.
    audioManager_->Stop();
    audioManager_->Clear();
  }
  // With both flags off, callbacks that still fire send nothing.
  audioSend_ = false;
  videoSend_ = false;
  // The camera thread is joined before the encoder and channel go away.
  camera_.reset();
  videoPrepared_ = false;
  encoderReady_ = false;
  if (x264_) x264_->Close();
  x264_.reset();
  xvid_.reset();
  // The microphone thread is joined before anything it calls goes away.
  if (microphone_) microphone_->Close();
  audioPrepared_ = false;
  // The video channel closes only after the camera and its encoders are gone, so no encoded
  // picture reaches a closed channel.
  CloseChannel(videoChannel_);
  streams_.reset();
  microphone_.reset();
  encoder_.reset();
  // The audio channel closes after the microphone and encoder, the encoder's output callback being
  // the one that sends on it.
  CloseChannel(audioChannel_);
  audioManager_.reset();
  // remoteLock_ is still held while viewerLock_ is taken; any other code taking both must take
  // them in this order.
  std::lock_guard<std::mutex> a(remoteLock_);
  remoteUsers_.clear();
  std::lock_guard<std::mutex> b(viewerLock_);
  localViewers_.clear();
}
