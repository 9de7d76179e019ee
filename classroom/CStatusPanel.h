#pragma once
// The class itself as the classroom window shows and drives it: state, time,
// title and price, hands, tips, network, balance, favourite, trial, errors,
// and the account tip and page. The rules are the functions of
// ClassStatus.h; this panel puts their results into the window's controls.
//
// Threads: the user-interface thread only (the room events reach it there).
// Ownership: the tip windows are owned here and made on first use; a tip of
// a window left earlier went with it and is made again.
#include <cstdint>
#include <memory>
#include <string>

#include "classroom/CClassroomPanel.h"
#include "classroom/RoomEventViews.h"

class IClassNotice;
class IClassTip;

class CStatusPanel final : public CClassroomPanel, public IClassStatusView {
 public:
  explicit CStatusPanel(CDlgClassRoom& window);
  ~CStatusPanel();

  void OnClassStateButton();
  void OnClassStarted(int32_t fromUserId) override;
  void OnClassEnded(int32_t evaluatedUserId, bool counsellingOffered) override;
  void UpdateClassTimeText();
  // The class-state button checked in class and after, and named for what
  // its click does then.
  void ShowClassState(bool started);
  void OnClassTimeReached() override;
  // Leaving the classroom: the next one's class time is told again.
  void ForgetClassTimeNotice() { classTimeReached_ = false; }
  void UpdateRoomTitle();
  // Message 2263: the room state text composed last.
  void OnRoomStateText();
  void UpdateHandsCaption();
  void UpdateCounsellingState() override;
  void OnHandsButton();
  void UpdateHandsButton() override;
  // Tips 11 and 12 tell counts that every notice of a class changes: they
  // are told once per pass of the message loop (WM_CLASSROOM_COUNT_TIP),
  // with the counts after the notices queued before.
  void ShowStatusTip(int code, int32_t userId) override;
  void OnCountTip();
  // The tip beside the talk panel with `text` (empty: hidden); a tip shown
  // already takes the new text where it is.
  void ShowTip(const std::u16string& text);
  // A warning about the own microphone or camera at the start of a speech:
  // shown in the tip, and kept there under the tips that come in the next
  // kDeviceWarningMs, so that it is read whole; it ends with the speech.
  static constexpr uint64_t kDeviceWarningMs = 30000;
  void ShowDeviceWarning(const std::u16string& text);
  void EndDeviceWarning() { deviceWarning_.clear(); }
  // The devices' warning changed while the class goes on (a failed device
  // works again, a speaker fails): the new one is shown; none ends it, and
  // the tip goes when it showed only that warning.
  void DeviceWarningChanged(const std::u16string& text);
  // The tip points at a place of the window: hidden when the window moves.
  void HideTip();
  void ShowStatusTipToAll(int code) override;
  void UpdateNetworkState() override;
  // The network meter at set-up, logged whatever it showed before.
  void ShowNetworkStateAnew();
  void UpdateBalanceText() override;
  void OnFavoriteButton();
  void SetFavoriteState(bool success, bool showMessage) override;
  void OnTrialEnd(int type) override;
  // A user who logged in without an account has no record to turn the
  // prompts off in, and gets them as a new record would.
  bool ShowPrompt() const override;
  void StartEndRefused(bool start, int64_t minutes) override;
  void OnLocked() override;
  void OnUnlocked() override;
  // The service's refusal `code` in a box; while a box of that code is
  // open the same refusal again (a burst of requests refused alike) shows
  // nothing more.
  void ShowErrorText(int code);
  // The teacher's classroom options over the window (one at a time).
  void OnClassOptionsButton();
  // The account and classroom tip beside the user-name area.
  void ShowUserInfoTip(duPlugin* control);
  // The account page in the desktop's browser.
  void OnUserImageButton();
  // The network line's button: the chooser, and the line chosen shown.
  void OnIspButton();
  void UpdateIspButton();
  // The classroom's share link, composed at set-up; the share button shows it.
  void ComposeShareAddress();
  void OnShareButton();
  // The feedback menu sends the student's feedback, which the timer (60 s)
  // withdraws again.
  void OnFeedbackMenu();
  void OnFeedbackTimer();

 private:
  std::shared_ptr<IClassTip> userInfo_;
  std::shared_ptr<IClassNotice> tipPopup_;
  int networkStateShown_ = -1;  // the meter's bars, -1 before the first
  std::u16string roomStateText_;
  bool classTimeReached_ = false;
  int countTip_ = -1;                // the count tip to tell at the next WM_CLASSROOM_COUNT_TIP
  HWND countTipPostedTo_ = nullptr;  // the window that message went to
  std::u16string deviceWarning_;     // empty: none
  std::u16string tipShown_;          // the text the tip was last given
  uint64_t deviceWarningUntil_ = 0;  // MessageClock time it stops being kept
  void TellStatusTip(int code);
};
