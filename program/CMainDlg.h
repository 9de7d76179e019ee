#pragma once
// The main window: the lobby, the tray icon, the title, the room events of
// the classroom connection and the way into a classroom.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/StartParam.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CRoomDocumentStore.h"
#include "classroom/CRoomSession.h"
#include "classroom/RoomEvents.h"
#include "classroom/VideoRecording.h"
#include "program/ClassroomEntry.h"
#include "platform/gui/Shell.h"
#include "app/MessageBox.h"
#include "app/skin/SkinDialog.h"
#include "web/CBrowserView.h"

class SL_Rpc_MessageBase;
class duPlugin;

// The entry's time-out (CClassroomEntry's, run on this window).
inline constexpr UINT_PTR kEnterTimeoutTimer = 101;
// Posted to itself: a step of the entry ended (wParam: its id).
inline constexpr UINT kEntryStepEndedMessage = 0x7F13;
// Posted to itself: the lobby view follows the skin's layout once it is done.
inline constexpr UINT kPlaceLobbyMessage = 0x7F10;
inline constexpr UINT_PTR kRaiseClassroomTimer = 102;
// The lobby's page, left aside while a classroom is entered, loads when it
// fires: that long after the classroom window is made, or after the login
// when no entry follows.
inline constexpr UINT_PTR kLobbyTimer = 103;
inline constexpr UINT kLobbyAfterEntryMs = 3000;
// Posted to itself: recordings an earlier run left unclosed were finished.
inline constexpr UINT kCutRecordingsMessage = 0x7F12;
// The notice of those recordings waits while an entry or a login runs: a box
// inside their wait would hold the wait until it was answered. This timer
// looks again.
inline constexpr UINT_PTR kCutRecordingsTimer = 104;
inline constexpr UINT kCutRecordingsRetryMs = 500;
// A question about the class waiting while the user is at a box of the
// main window looks this often whether the user is back.
inline constexpr UINT_PTR kWaitingQuestionTimer = 105;
inline constexpr UINT kWaitingQuestionPollMs = 200;
// Looks it waits for the classroom's activation before it opens all the same.
inline constexpr int kWaitingQuestionActivationLooks = 10;
// Posted to itself, from whichever thread changed the line: the line button
// shows the line in force.
inline constexpr UINT kLineChangedMessage = 0x7F14;
// Posted to itself when the line detection of the start has ended: the
// first login window opens then.
inline constexpr UINT kStartLineDetectedMessage = 0x7F15;
// The about command of the window's menu.
inline constexpr WORD kIdAppAbout = 57664;

// The main window hears the room events of the entry: it answers for the
// wait dialog; the classroom window's panels hear the rest themselves.
// Where the tray menu opens for a right click at `cursor`: above and left of
// it, kept on the desktop.
POINT TrayMenuPosition(POINT cursor, const RECT& desktop);

class CMainDlg : public CSkinDialog, public IRoomEntryView, private IEntryWindows {
 public:
  CMainDlg();
  ~CMainDlg() override;

  // The login window (not while the entry runs a step); it shows and
  // returns. `switching`: opened by 切换, without the automatic login.
  bool ShowLogin(bool switching = false) { return entry_.LogIn(false, switching); }
  // The login the program starts with: once it is done the window shows
  // with `showCommand`; closed, it ends the program.
  bool StartWithLogin(int showCommand);
  // Starts the entry of the link waiting, or else of the classroom of the
  // last visit again; false when a step of the entry runs.
  bool OpenClassroom() { return entry_.EnterNow(); }
  // A step of the entry is up (a login, a wait, a question).
  bool EntryBusy() const { return entry_.Busy(); }
  // A link that passed its checks (handed over, typed, or a guest link of
  // the lobby), to the entry.
  void OfferEntry(const StartParamFields& link) { entry_.LinkArrived(link); }
  // The visit made last (it stays after the leave until the next entry);
  // null before the first.
  CRoomSession* Visit() const override { return session_.get(); }
  // Makes `session` the visit: the room events, the classroom window and the
  // wait dialog are handed it (an entry does this as it starts; tests too).
  // The visit bound before ends here: the weak handles of the windows still
  // open on it are empty from now on.
  CRoomSession& BindVisit(std::shared_ptr<CRoomSession> session);
  // The classroom window of an entry that succeeded: made hidden, shown
  // maximised once it is set up (painted once, by the loop).
  bool CreateClassroomWindow();
  // The message filter of the thread's loop: right-button presses go nowhere.
  // (The window's dialog keys run from every loop, platform::KeepDialogKeys.)
  bool PreTranslateMessage(MSG* msg);
  int RoomEventsHandled() const { return roomEvents_; }
  // The lobby page's view (its window is null before the main window exists).
  CBrowserView& Lobby() { return lobby_; }
  CDlgClassRoom& Classroom() { return classroom_; }
  // The window the user works in, which a box shown now is to hold: the
  // classroom window while it is shown, else this one.
  HWND BoxWindow() const;

  // IRoomEntryView: the entry and what closes the classroom from outside.
  bool HasWaitDialog() const override;
  void EntryStep(const std::u16string& text) override;
  void EntryFailed(const std::u16string& text) override;
  void EntryRefused(int code, const std::u16string& text) override;
  void EntryPasswordAsked() override;
  void EntryDone() override;
  int CameraCount() const override;
  void ImageServices(const ServiceAddress& image, const ServiceAddress& screenshot) override;
  void RoomDisconnected() override;
  void RequestFailed(int code) override;
  void Kicked(int kickType) override;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // Applies one room event (or WM_NET_RESULT) to the classroom state and the
  // windows; the message object is freed on every path.
  virtual void OnRoomEvent(UINT message, WPARAM wParam);

 private:
  void OnBeforeAttach() override;
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  void OnSkinNotify(WPARAM wParam, LPARAM lParam);
  void OnSize();
  void PlaceLobby();
  void OnTrayNotify(LPARAM lParam);
  void ShowTrayMenu();
  // The main menu under its button; the options, about and user switch it
  // and the tray menu run, each not twice at once.
  void ShowMainMenu(duPlugin* button);
  void RunOptions();
  void RunAbout();
  void SwitchUser();
  // The box for a classroom's address, over `over` (the main window when
  // null); the link typed is offered to the entry.
  void EnterByAddress(HWND over = nullptr);
  // The classroom window to the front, once the activation has settled.
  void RaiseClassroomSoon();
  void OnTimer(UINT_PTR id);
  void OnSetTitleText(const char16_t* text);
  void RefreshUserDisplay();
  // The line button: the line in force (the setting, or with the choice
  // left to the program the line of the classroom entered).
  void UpdateIspButton();
  void OnCutRecordingsFinished();
  // The hall page of the logged-in user, through the ticket login page.
  void LoadLobby();
  // A page of the site in the desktop's browser, as the logged-in user when
  // `withTicket`.
  void OpenSitePage(const std::u16string& page, bool withTicket);
  // The line choice over `over`; a changed line enters the open classroom
  // again, after `applied`.
  void ChooseLine(HWND over, std::function<void()> applied = nullptr);
  bool IsGuest() const;
  void Quit(int code);

  // IEntryWindows: what the entry drives. Each step's window reports its
  // end through StepEnded, which posts it to this window.
  std::unique_ptr<IEntryStep> ShowLogin(uint64_t id, const LoginStep& how) override;
  CRoomSession& NewVisit(const RoomEntry& entry, const CUserInfo& user) override;
  std::unique_ptr<IEntryWaitStep> ShowWait(uint64_t id, CRoomSession& visit) override;
  std::unique_ptr<IEntryStep> ShowPassword(uint64_t id, int32_t classroomId) override;
  void SendPassword(const std::u16string& password) override;
  std::unique_ptr<IEntryStep> Ask(uint64_t id, const std::u16string& question, Over over) override;
  std::unique_ptr<IEntryStep> Tell(uint64_t id, const std::u16string& text) override;
  void SetTimeOut(uint32_t ms) override;
  uint64_t NowMs() const override;
  bool OpenClassroomWindow() override;
  bool ClassroomOpen() const override { return classroom_.Exists(); }
  std::u16string CloseClassroom() override;
  void RaiseClassroom() override { RaiseClassroomSoon(); }
  void PostResume() override;
  void UserChanged() override;
  void ShowLobby(bool later) override;
  void FirstLoginEnded(bool loggedIn) override;
  // A step's window ended: kept until the posted message hands it on to
  // the entry, from the loop.
  void StepEnded(uint64_t id, StepEnd end);
  // The question of step `id`, open over `over`.
  std::unique_ptr<IOpenMessageBox> OpenQuestion(uint64_t id, const std::u16string& question, Over over);
  // In class, the user is at a box the main window waits for (not back in
  // the classroom since it came up).
  bool UserAtMainWindowsBox() const;
  void OnWaitingQuestionTimer();

  HWND tooltip_ = nullptr;
  NOTIFYICONDATAW tray_{};
  bool trayAdded_ = false;
  HICON icon_ = nullptr;
  int roomEvents_ = 0;
  CBrowserView lobby_;
  CCutRecordingFinisher cutRecordings_;
  int showCommand_ = 0;                   // the window's show command once the first login is done
  bool detectingAtStart_ = false;         // the start's line detection has not ended
  bool loginAfterDetection_ = false;      // the first login waits for it
  std::map<uint64_t, StepEnd> stepEnds_;  // ended, not yet handed to the entry
  HWND entryWait_ = nullptr;              // the entry's wait window while it is up
  // The question that waits for the user to come back from a box of the
  // main window (its step's id, 0 when none), and what opens it. Before
  // the entry: its steps let these go as they end.
  uint64_t waitingQuestion_ = 0;
  int waitingQuestionLooks_ = 0;  // since the box went, waiting for the classroom's activation
  std::function<void()> openWaitingQuestion_;
  CClassroomEntry entry_{*this};
  std::shared_ptr<CRoomSession> session_;
  CDlgClassRoom classroom_;  // its window exists while the user is in a classroom
  CRoomDocumentStore documents_;
  CRoomEvents events_{this, &documents_};
};
