#pragma once
// The floating window in which the classroom shows one participant's video
// outside the classroom window: a student who has the floor, a participant
// opened from the participant list, or the teacher's video taken out of the
// main area. Normal, double and full-screen sizes, camera and sound
// switches, a photo button, a recorder, an audio level bar and, for the
// teacher, the buttons that hand the floor from one raised hand to the next.
//
// Threads: user-interface thread only; pictures reach it through the
// CVideoShowBase lock and the level is read from its atomic.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/skin/SkinDialog.h"
#include "classroom/VideoPopup.h"

class CDlgClassRoom;
class CVideoCapture;
class duPlugin;

class CDlgVideoOutput : public CSkinDialog, public CVideoPopup {
 public:
  static constexpr UINT_PTR kLevelTimer = 0;

  CDlgVideoOutput();
  ~CDlgVideoOutput() override;

  void ResetAudioLevel() override;
  bool ShowUserName() override;

  HWND Window() const override { return m_hWnd; }
  bool Open(HWND owner) override { return Create(owner) != nullptr; }
  void ShowTeacherButtons(CDlgClassRoom* classroom) override;
  void EnableVideoControls(bool flag) override;
  void SetDisplayMode(int mode, int x, int y) override;
  using CVideoShowBase::SetDisplayMode;
  // A full-screen pop-up stays where it is.
  void OwnerMoved(int dx, int dy) override;
  std::u16string StopRecording() override;
  std::u16string StopRecordingAtClose() override;

  // The click handlers, by the skin control's name (event code 1).
  bool OnSkinClick(const std::u16string& name);
  void OnSizeSwitch();
  void OnClose();
  void OnCameraSwitch();
  void OnSoundSwitch();
  void OnSnapshot();
  void OnRecordSwitch();
  void OnFullScreenSwitch();
  void OnEndFloor(bool hide = true);
  void OnNextHand();
  void OnTakeAndGiveFloor();
  void OnLevelTimer();

  // Read by tests and the classroom window.
  int DisplayMode() const { return mode_; }
  int MarginX() const { return marginX_; }
  int MarginY() const { return marginY_; }
  bool Recording() const;
  CVideoCapture* RecorderA() const { return recorderA_.get(); }
  CVideoCapture* RecorderB() const { return recorderB_.get(); }
  CDlgClassRoom* Classroom() const { return classroom_; }
  bool IsChecked(const char16_t* name) const { return IsPluginChecked(name); }
  bool IsVisible(const char16_t* name) const;
  bool IsDisabled(const char16_t* name) const;
  std::u16string Tooltip(const char16_t* name) const;
  std::u16string LabelText() const;
  // Where the recorders record from (the settings' microphone by default).
  std::string recorderMicrophone;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  void OnMove();
  void OnSize(int width, int height);
  void SetTip(const char16_t* name, const char16_t* text);
  void SetVisible(const char16_t* name, bool visible);
  void SetDisabled(const char16_t* name, bool disabled);
  bool ScreenArea(RECT* out) const;
  void ShowText(const std::u16string& text, bool titleCaption, HWND owner = nullptr);

  HWND tooltip_ = nullptr;
  CDlgClassRoom* classroom_ = nullptr;
  int x_ = 0, y_ = 0;
  int marginX_ = 0, marginY_ = 0;
  int mode_ = 0;
  bool zoomed_ = false;
  RECT restore_{};
  LevelBar levelBar_;
  std::unique_ptr<CVideoCapture> recorderA_;
  std::unique_ptr<CVideoCapture> recorderB_;
};
