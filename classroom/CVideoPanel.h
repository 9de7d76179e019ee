#pragma once
// The classroom window's video places: the teacher's main area (a place of
// the window itself), the two pop-up video windows, the audio level and the
// label, the main area's switches, volumes and recorder, the speak button,
// and the local media session.
//
// Threads: the user-interface thread only; the media session's threads reach
// the main area through CVideoShowBase. Ownership: the pop-ups, the volume
// popups and the recorder are owned here, made at the window's set-up (the
// volume popups and recorder on first use) and destroyed at its tear-down.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "classroom/CClassroomPanel.h"
#include "classroom/RoomEventViews.h"
#include "media/CVideoShowBase.h"

class CVideoCapture;
class CVideoPopup;
class CWndVideocontrolSlider;

class CVideoPanel : public CClassroomPanel, public CVideoShowBase, public IVideoView {
 public:
  explicit CVideoPanel(CDlgClassRoom& window);
  ~CVideoPanel() override;

  // CVideoShowBase: the main area's level bar and label.
  void ResetAudioLevel() override;
  bool ShowUserName() override;

  void UpdateTeacherMedia(int32_t userId, int sizeType, int action, int frameRate, int sampleRate);
  void UpdateStudentMedia(int32_t userId, int sizeType, int action, int frameRate, int sampleRate);
  void UpdateMedia(bool teacher, int32_t userId, int sizeType, int action, int frameRate, int sampleRate) override;
  void StopUserVideo(int32_t userId) override;
  void ClassEnded() override;
  void ShowLatestHandUp() override;
  // The main area's switches, all but the record switch of a recording
  // that goes on (it must stay in reach to stop it).
  void SetVideoControls(bool disabled);
  void SetSpeakButton(bool maySpeak) override;
  // Message 2265: a participant's row asked for the participant's video.
  void OnUserListAction(int32_t userId);
  // Set-up: the main area and the two pop-ups, filled for whoever speaks.
  void InitVideoAreas();
  // Tear-down: recording stopped, pictures stopped, pop-ups destroyed.
  // What the user is to be told of the recordings stopped, with their
  // files, is kept for TakeClosingNotice.
  void ReleaseVideoAreas();
  std::u16string TakeClosingNotice() { return std::exchange(closingNotice_, std::u16string()); }
  // The window moved by (dx, dy): the pop-ups keep their place beside it.
  void OwnerMoved(int dx, int dy);
  // The window's layout changed: the main area's picture follows its place.
  void PlaceMainVideo();
  // The main area's switches, recorder and local volumes, by control name.
  void OnMainVideoCommand(const std::u16string& name);
  void OnMainRecordSwitch();
  // Takes the teacher's video out of the main area into the first pop-up:
  // 0 normal, 1 double size, 2 full screen.
  void MoveTeacherVideoOut(int mode);
  // The local media session: made at set-up with the relays of the
  // classroom, started and stopped with the own floor, closed at tear-down.
  void StartMediaSession();
  void StartLocalMedia() override;
  void StopLocalMedia() override;
  // The window's timer: a speaker that stopped playing, or a device that
  // works again, changes the devices' warning.
  void CheckDevices();
  void CloseMediaSession();
  void MediaSettings(int16_t& sizeIndex, int16_t& frameRate, int32_t& sampleRate) const override;
  // The pop-up video windows (0 the teacher's, 1 another participant's),
  // made when first asked for: none shows at entry, and each costs a skin.
  CVideoPopup* VideoOutput(int index);
  // The pop-up when it has been made, else nullptr.
  CVideoPopup* MadeVideoOutput(int index) const;
  CVideoCapture* MainRecorder() const { return recorder_.get(); }
  bool MainRecording() const;
  bool MainVideoActive() const { return mainVideoActive_; }
  // The recorders' microphone (the settings' one when empty).
  std::string recorderMicrophone;

  // The panel's controls.
  void OnSpeakButton();
  // The volume popup of kind 0 (microphone) or 1 (local sound) over its
  // button, made on first use.
  void ShowVolumeSlider(int kind, duPlugin* control);
  void OnAutoFixButton();
  void OnSettingsButton();

 private:
  // The whiteboard's top-left corner on the screen, where pop-ups open.
  POINT PopupOrigin() const;
  // A pop-up the classroom no longer shows: its recording stops (said as
  // its switch says it), its participant goes, and it hides.
  void HidePopup(CVideoPopup* popup);

  std::array<std::shared_ptr<CVideoPopup>, 2> videoOutputs_;
  std::unique_ptr<CVideoCapture> recorder_;
  int recorderState_ = 1;
  std::u16string closingNotice_;
  // What the devices' warning says fails now, and the warning shown.
  struct FailedDevices {
    bool microphone = false;
    bool camera = false;
    bool speaker = false;
  } devices_;
  std::u16string warned_;
  std::u16string DevicesWarning() const;
  std::array<std::shared_ptr<CWndVideocontrolSlider>, 2> sliders_;
  bool mainVideoActive_ = false;
};
