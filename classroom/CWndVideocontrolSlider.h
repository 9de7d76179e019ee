#pragma once
// The small volume popup over the classroom window's local microphone and
// local sound buttons: a vertical slider whose top is full volume. The
// bottom sixth of the track means silence. The popup hides itself once the
// pointer has left both it and its button with the left button up.
// User-interface thread only.
#include <cstdint>
#include <functional>

#include "app/skin/SkinDialog.h"
#include "uiengine/duPluginHandle.h"

class duPlugin;

inline constexpr int kSliderMicrophone = 0;
inline constexpr int kSliderSound = 1;
inline constexpr UINT_PTR kSliderHideTimer = 1;
inline constexpr UINT kSliderHideTimerMs = 400;

// The remembered value of a slider position: the bottom sixth (above 83)
// is pushed past 100 so that it always means silence.
int32_t SliderValueForPosition(int32_t position);
// The volume applied for a remembered value: 100 - value, never below 0.
uint32_t SliderVolume(int32_t value);

class CWndVideocontrolSlider : public CSkinDialog {
 public:
  // Where the volume goes: the local media session's microphone (kind 0)
  // or playback (kind 1) volume, in percent.
  using VolumeSink = std::function<void(int kind, uint32_t percent)>;
  CWndVideocontrolSlider() : CSkinDialog(u"videocontrol_slider") {}
  // The window goes while this object can still answer its last messages.
  ~CWndVideocontrolSlider() override;

  void SetKind(int kind) { kind_ = kind; }
  int Kind() const { return kind_; }
  void SetVolumeSink(VolumeSink sink) { sink_ = std::move(sink); }
  // Creates the hidden popup owned by `parent`; false when it could not.
  bool CreatePopup(HWND parent);

  // Shows the popup just above `control` of `host` (1 px right of and 93 px
  // above its top left corner) without activating it, and starts the hide
  // check. Nothing without a host, a control or the popup's skin.
  void ShowForControl(HWND host, duPlugin* control);
  void Hide();
  void SetMuted(bool muted);
  bool Muted() const { return muted_; }
  int32_t Value() const { return value_; }
  HWND Host() const { return host_; }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  void OnSliderMoved();
  void Apply(uint32_t percent);
  void OnHideTimer();

  HWND host_ = nullptr;
  duPluginHandle control_;  // goes null with the host's skin
  int kind_ = kSliderMicrophone;
  int32_t value_ = 0;
  bool muted_ = false;
  VolumeSink sink_;
};
