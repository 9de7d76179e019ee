#pragma once
// The process's one media session: it owns the media manager that captures
// and sends the own camera and microphone and receives the others' media,
// starts and stops local capture when the user starts or stops speaking,
// receives every displayed picture through its frame callback and takes
// pictures of them: a photo on request and, every three minutes, a snapshot
// of the own camera that is uploaded and announced to the classroom.
//
// Threads: everything but OnFrame (and so TakeSnapshot) runs on the
// user-interface thread. The manager's devices open on a thread of its own
// once the session is made (see CClientMediaManager); Start waits for them.
// The request flags are set on the UI thread and cleared on the render
// thread, so they are atomics; a request is served by the first frame of
// its participant after it was set.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class CClientMediaManager;
struct VideoPicture;

class CLocalMediaSession {
 public:
  static CLocalMediaSession& GetInstance();

  CLocalMediaSession();
  ~CLocalMediaSession();
  CLocalMediaSession(const CLocalMediaSession&) = delete;
  CLocalMediaSession& operator=(const CLocalMediaSession&) = delete;

  // The manager, sending as `ownUserId`.
  void EnsureCreated(int32_t ownUserId);
  void Create(int32_t ownUserId = 0);
  // What a speech could open. heard: a microphone records it (false: none
  // there, or the one chosen does not open, and the others do not hear the
  // speaker). cameraFailed: no camera starts (none there, or the one chosen,
  // or the first one there, does not open), and the others do not see the
  // speaker.
  struct Started {
    bool heard = false;
    bool cameraFailed = false;
  };
  // The camera and microphone the settings name now, each tried again
  // whatever an earlier speech found.
  Started Start();
  void Stop();
  void Close();

  // 0 176x144, 1 320x240, 2 352x288, 3 640x480, 4 160x120; other 0x0.
  static void VideoSizeFromIndex(int index, int& width, int& height);
  // 160 -> 4, 320 -> 1, 352 -> 2, 640 -> 3, any other width -> 0.
  static void VideoSizeIndexFromWidth(int& index, int width, int height);
  // The position of the first device named `name`, or the list's size; an
  // empty name (none chosen) gives 0, the default device.
  static int DeviceIndex(const std::list<std::u16string>& devices, const std::u16string& name);
  // The microphone and speaker the settings name now, as positions in the
  // run's device lists.
  static std::pair<int, int> ChosenSoundDevices();
  // The speaker the settings name now plays at once (the options were
  // saved during the class); nothing without a session.
  void ApplySpeakerChoice();
  // The options were saved during the class: a microphone that failed at
  // the start of the speech going on, and participants' sound outputs that
  // failed, are opened at once with the devices the settings name now (a
  // device that works is changed at the next speech). What works now that
  // did not before.
  struct Reopened {
    bool microphone = false;
    bool speaker = false;
  };
  Reopened ReopenFailedDevices();
  // The speech going on has no microphone that records (it failed at its
  // start and was not opened since).
  bool MicrophoneFailed() const { return microphoneFailed_; }
  // Participants are heard on no speaker: their sound could not be played.
  bool SpeakerFailed();

  void RequestPicture(int32_t participantId);
  void RequestSnapshot();
  bool PictureRequested() const { return pictureRequested_; }
  bool SnapshotRequested() const { return snapshotRequested_; }

  // The frame callback given to the media manager (render thread); the
  // display context is the participant's CVideoShowBase.
  static void OnFrame(uint32_t participantId, const VideoPicture& picture, void* user, void* displayContext);
  void HandleFrame(uint32_t participantId, const VideoPicture& picture, void* displayContext);
  // Saves the picture as a photo (upload false) or uploads it as the own
  // snapshot; false when nothing was saved (reason logged).
  bool TakeSnapshot(const VideoPicture& picture, bool upload);

  bool Created() const { return created_; }
  // Pictures handed to a video place so far.
  uint64_t FramesHandled() const { return framesHandled_; }
  const std::string& LastSnapshotName() const { return lastSnapshotName_; }
  // The file of the last photo saved (UTF-8), for whoever shows it.
  std::string LastPhotoPath() const;

  // Where a snapshot file goes: by default the document store's screenshot
  // upload, which names the file; and how an earlier snapshot is announced:
  // the classroom window gives its visit's request before the manager is
  // made (it is called on the render thread). Tests replace both.
  std::function<bool(const std::string& path, std::string& name)> uploadSnapshot;
  std::function<void(const std::string& name)> announceSnapshot;
  // A photo asked for, saved or not: the user hears of both (called on the
  // render thread; the classroom window gives it before the manager is
  // made). `error` is the system's reason where the folder gives one, 0
  // when it does not.
  struct PhotoTaken {
    bool saved = false;
    std::string path;    // the file (UTF-8)
    std::string folder;  // the photo folder, as the settings name it
    int error = 0;
  };
  std::function<void(const PhotoTaken&)> photoTaken;

  // Public: the classroom window gives it the relay addresses, the video
  // places and the volume sliders call it.
  CClientMediaManager* manager = nullptr;

 private:
  std::atomic<bool> pictureRequested_{false};
  std::atomic<int32_t> pictureParticipant_{0};
  std::atomic<bool> snapshotRequested_{false};
  std::atomic<uint64_t> framesHandled_{0};
  std::unique_ptr<CClientMediaManager> owned_;
  bool created_ = false;
  bool microphoneFailed_ = false;  // of the speech going on
  std::string lastSnapshotName_;   // render thread once created
  int sizeIndex_ = 0;
  int frameRate_ = 15;
  int width_ = 0, height_ = 0;
  mutable std::mutex photoLock_;
  std::string lastPhotoPath_;
};
