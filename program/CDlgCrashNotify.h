#pragma once
// The notice shown after a crash, in a process of its own: a short repair
// animation, then the offer to restart straight back into the classroom.
#include "program/WaitAnimation.h"
#include <string>
#include <vector>

#include "app/CrashHandler.h"
#include "platform/gfx/Image.h"
#include "app/skin/SkinDialog.h"

inline constexpr UINT_PTR kCrashNoticeAnimationTimer = 0;
inline constexpr UINT_PTR kCrashNoticeRepairTimer = 1;
inline constexpr UINT kCrashNoticeRepairMs = 3000;
// How long the restart waits for the crashed process to be gone.
inline constexpr int kCrashNoticeRestartWaitMs = 10000;

class CDlgCrashNotify : public CSkinDialog {
 public:
  explicit CDlgCrashNotify(CrashNoticeArgs args);
  ~CDlgCrashNotify() override;

  // Whether the repair wait has ended and the restart is offered.
  bool RestartOffered() const { return offered_; }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id);
  void OnSkinNotify(WPARAM wParam, LPARAM lParam);
  void OnClose();
  void OnRestartApp();
  void FreeAnimation();

  CrashNoticeArgs args_;
  CWaitAnimation animation_;
  bool offered_ = false;
};
