#include "classroom/CLocalMediaSession.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/CDeviceSetting.h"
#include "app/Logging.h"
#include "app/TextHelpers.h"
#include "classroom/ClassroomLog.h"
#include "media/CClientMediaManager.h"
#include "media/CFrameConverter.h"
#include "media/CVideoEncoder.h"
#include "media/CVideoShowBase.h"
#include "media/CVideoStreamManager.h"
#include "media/MediaDevices.h"
#include "module/DocumentManager/CDocumentManager.h"
#include "platform/Text.h"

CLocalMediaSession& CLocalMediaSession::GetInstance() {
  static CLocalMediaSession instance;
  return instance;
}

CLocalMediaSession::CLocalMediaSession() = default;
CLocalMediaSession::~CLocalMediaSession() { Close(); }

void CLocalMediaSession::VideoSizeFromIndex(int index, int& width, int& height) {
  static constexpr int kSizes[5][2] = {{176, 144}, {320, 240}, {352, 288}, {640, 480}, {160, 120}};
  if (index < 0 || index > 4) {
    width = height = 0;
    return;
  }
  width = kSizes[index][0];
  height = kSizes[index][1];
}

void CLocalMediaSession::VideoSizeIndexFromWidth(int& index, int width, int) {
  index = ::VideoSizeIndexFromWidth(width);
}

int CLocalMediaSession::DeviceIndex(const std::list<std::u16string>& devices, const std::u16string& name) {
  // Nothing chosen yet (a fresh settings file): the system's default
  // device, which the lists give first.
  if (name.empty()) return 0;
  int i = 0;
  for (const auto& d : devices) {
    if (d == name) return i;
    ++i;
  }
  return i;
}

std::pair<int, int> CLocalMediaSession::ChosenSoundDevices() {
  CDeviceSetting settings;
  std::list<std::u16string> inputs, outputs;
  SoundDevicesOfRun(inputs, outputs);
  return {DeviceIndex(inputs, settings.GetAudioInput()), DeviceIndex(outputs, settings.GetAudioOutput())};
}

void CLocalMediaSession::ApplySpeakerChoice() {
  if (!manager) return;
  const int speaker = ChosenSoundDevices().second;
  if (speaker != manager->SpeakerIndex()) manager->SelectSpeaker(speaker);
}

void CLocalMediaSession::EnsureCreated(int32_t ownUserId) {
  if (!created_) Create(ownUserId);
}

void CLocalMediaSession::Create(int32_t ownUserId) {
  CDeviceSetting settings;
  settings.GetVideoSize(width_, height_);
  VideoSizeIndexFromWidth(sizeIndex_, width_, height_);
  frameRate_ = settings.GetVideoFps();
  // The devices are listed and opened off the interface thread, once the
  // classroom window has been painted (the window starts them); what is
  // chosen is looked up there too.
  auto choose = [input = settings.GetAudioInput(), output = settings.GetAudioOutput()] {
    std::list<std::u16string> inputs, outputs;
    SoundDevicesOfRun(inputs, outputs);
    return CClientMediaManager::DeviceChoice{DeviceIndex(inputs, input), DeviceIndex(outputs, output)};
  };

  owned_ = std::make_unique<CClientMediaManager>(2);
  manager = owned_.get();
  manager->SetOwnId(static_cast<uint32_t>(ownUserId));
  manager->StartSessionInBackground(sizeIndex_, frameRate_, &CLocalMediaSession::OnFrame, std::move(choose),
                                    static_cast<uint32_t>(settings.GetAudioCodeRate()), true);
  manager->StartThreads();
  manager->EnableVideoSend(1);
  manager->EnableAudioSend(1);
  created_ = true;
  lastSnapshotName_.clear();
  pictureRequested_ = false;
  snapshotRequested_ = false;
}

CLocalMediaSession::Started CLocalMediaSession::Start() {
  Started started;
  if (!manager) return started;
  // Speaking needs the devices: a start in the first moments of the class
  // waits for the rest of their opening.
  manager->WaitForDevices();
  {
    // Opened at each speech, as the settings name it now: one that failed
    // at an earlier speech (or at the start) may have been chosen again.
    CDeviceSetting settings;
    int w = 0, h = 0, size = 0;
    settings.GetVideoSize(w, h);
    VideoSizeIndexFromWidth(size, w, h);
    const std::string camera = platform::utf16_to_utf8(settings.GetVideoDevice());
    if (manager->RestartVideoCapture(size, settings.GetVideoFps(), camera) != 1) {
      LOG4CPLUS_WARN(ClassroomLog(),
                     "the camera \"" << camera << "\" did not start (" << CountVideoCaptureDevices() << " there)");
      // None there is told as well: the others see no picture all the same,
      // as they hear nothing from a speaker without a microphone.
      started.cameraFailed = true;
    }
  }
  bool heard = false;
  if (manager->AudioCapturePrepared()) {
    // The speech goes out at the rate announced for it, which the settings
    // give now: they may have changed since the last speech.
    const uint32_t rate = static_cast<uint32_t>(CDeviceSetting().GetAudioCodeRate());
    if (!manager->SetAudioSampleRate(rate))
      LOG4CPLUS_WARN(ClassroomLog(), "the audio encoder refuses " << rate << " Hz");
    // The options say a change made in class takes effect at the next
    // speech: the microphone and speaker are the ones they name now.
    const auto [microphone, speaker] = ChosenSoundDevices();
    manager->ChooseSoundDevices({microphone, speaker});
    heard = manager->ReopenAudioCapture(0, 100) == 1;
    if (!heard) LOG4CPLUS_WARN(ClassroomLog(), "the microphone did not start");
  }
  started.heard = heard;
  // what did start, once each device was tried
  LOG4CPLUS_INFO(ClassroomLog(), "local media started: camera "
                                     << (started.cameraFailed ? "not started" : "started") << ", microphone "
                                     << (heard                             ? "started"
                                         : manager->AudioCapturePrepared() ? "not started"
                                                                           : "none prepared"));
  microphoneFailed_ = !heard;
  return started;
}

CLocalMediaSession::Reopened CLocalMediaSession::ReopenFailedDevices() {
  Reopened reopened;
  if (!manager) return reopened;
  if (manager->SpeakerFailed()) {
    ApplySpeakerChoice();
    reopened.speaker = manager->ReopenFailedSpeakers();
    LOG4CPLUS_INFO(ClassroomLog(), "the speaker chosen now was opened at once: "
                                       << (reopened.speaker ? "it plays" : "it does not play either"));
  }
  if (microphoneFailed_ && manager->AudioCapturePrepared()) {
    const auto [microphone, speaker] = ChosenSoundDevices();
    manager->ChooseSoundDevices({microphone, speaker});
    reopened.microphone = manager->ReopenAudioCapture(0, 100) == 1;
    microphoneFailed_ = !reopened.microphone;
    LOG4CPLUS_INFO(ClassroomLog(), "the microphone chosen now was opened at once: "
                                       << (reopened.microphone ? "it records" : "it does not record either"));
  }
  return reopened;
}

bool CLocalMediaSession::SpeakerFailed() { return manager && manager->SpeakerFailed(); }

void CLocalMediaSession::Stop() {
  microphoneFailed_ = false;
  if (!manager) return;
  manager->StopAudioCapture();
  manager->StopVideoCapture();
  manager->StopVideoSend();
  // What the speech's encoders and buffers took goes back to the system:
  // kept by the allocator, each speech left the program a little larger.
  malloc_trim(0);
}

void CLocalMediaSession::Close() {
  microphoneFailed_ = false;
  if (!created_) return;
  created_ = false;
  if (owned_) owned_->Stop();
  manager = nullptr;
  owned_.reset();
}

void CLocalMediaSession::RequestPicture(int32_t participantId) {
  pictureParticipant_ = participantId;
  pictureRequested_ = true;
}

void CLocalMediaSession::RequestSnapshot() { snapshotRequested_ = true; }

void CLocalMediaSession::OnFrame(uint32_t participantId, const VideoPicture& picture, void*, void* displayContext) {
  GetInstance().HandleFrame(participantId, picture, displayContext);
}

void CLocalMediaSession::HandleFrame(uint32_t participantId, const VideoPicture& picture, void* displayContext) {
  auto* show = static_cast<CVideoShowBase*>(displayContext);
  if (!show) return;
  if (++framesHandled_ == 1)
    LOG4CPLUS_INFO(ClassroomLog(), "first picture shown, of participant " << participantId << ", " << picture.width
                                                                          << "x" << picture.height);
  show->PushFrame(participantId, picture.data, picture.length, picture.timestamp);
  if (pictureRequested_ && static_cast<int32_t>(show->userId) == pictureParticipant_) {
    bool expected = true;
    if (pictureRequested_.compare_exchange_strong(expected, false)) TakeSnapshot(picture, false);
  }
  if (show->ownUser) {
    bool expected = true;
    if (snapshotRequested_.compare_exchange_strong(expected, false)) TakeSnapshot(picture, true);
  }
}

bool CLocalMediaSession::TakeSnapshot(const VideoPicture& picture, bool upload) {
  CDeviceSetting settings;
  CFrameConverter converter;
  if (picture.width > 0 && picture.height > 0) {
    // A decoded picture is already bottom-up B, G, R of its own size.
    converter.ToRGB24(picture.data, picture.length, picture.height, picture.width, 0);
  } else {
    // A raw preview frame is in the camera's format at the configured size.
    int w = 0, h = 0;
    settings.GetVideoSize(w, h);
    const int format = manager ? manager->CaptureFormatCode() : kInputYUY2;
    const int type = format == kInputRGB24 ? 0 : format == kInputI420 ? 1 : format == kInputYUY2 ? 2 : -1;
    if (type < 0) {
      LOG4CPLUS_WARN(ClassroomLog(), "no picture taken: capture format " << format << " is not converted");
      return false;
    }
    converter.ToRGB24(picture.data, picture.length, h, w, type);
  }
  if (converter.Picture().empty()) {
    LOG4CPLUS_WARN(ClassroomLog(), "no picture taken: the frame is shorter than its size");
    return false;
  }
  if (upload) {
    const std::string path = GetSnapshotTempPath();
    if (path.empty() || !converter.SaveJpeg(path)) {
      LOG4CPLUS_WARN(ClassroomLog(), "the snapshot could not be saved");
      return false;
    }
    std::string name;
    const bool uploaded = uploadSnapshot ? uploadSnapshot(path, name) : [&] {
      return DocumentManager::CDocumentManager::GetInstance().Transfer().UploadScreenShot(platform::utf8_to_utf16(path),
                                                                                          name) == 0;
    }();
    if (!uploaded || name.empty()) {
      LOG4CPLUS_WARN(ClassroomLog(), "the snapshot was not handed to the upload");
      return false;
    }
    // Each snapshot is announced with the next one, when its upload has had
    // three minutes to finish.
    if (!lastSnapshotName_.empty()) {
      if (announceSnapshot)
        announceSnapshot(lastSnapshotName_);
      else
        LOG4CPLUS_WARN(ClassroomLog(), "the snapshot " << lastSnapshotName_ << " is announced to no classroom");
    }
    lastSnapshotName_ = name;
    return true;
  }
  std::string folder = platform::utf16_to_utf8(settings.GetPhotoPath());
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  const std::string path =
      folder + platform::utf16_to_utf8(GetTimeStampString()) + "." + platform::utf16_to_utf8(settings.GetPhotoFormat());
  PhotoTaken told;
  told.path = path;
  told.folder = folder;
  told.saved = converter.SaveJpeg(path);
  if (!told.saved) {
    // The encoder says only that it failed: the folder says why.
    if (ec)
      told.error = ec.value();
    else if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK, AT_EACCESS) != 0)
      told.error = errno;
    LOG4CPLUS_WARN(ClassroomLog(), "the photo could not be saved to "
                                       << path << (told.error ? ": " + std::string(std::strerror(told.error)) : ""));
  } else {
    LOG4CPLUS_INFO(ClassroomLog(), "photo saved to " << path);
    std::lock_guard<std::mutex> l(photoLock_);
    lastPhotoPath_ = path;
  }
  if (const auto tell = photoTaken) tell(told);
  return told.saved;
}

std::string CLocalMediaSession::LastPhotoPath() const {
  std::lock_guard<std::mutex> l(photoLock_);
  return lastPhotoPath_;
}
