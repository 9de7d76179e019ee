#pragma once
// The classroom window: the whiteboard with its document tabs, the teacher's
// video, the participant panels, the talk view and input, the class state
// and the tool buttons. One per process, a member of the main window;
// created when a classroom is entered and destroyed when it is left.
//
// Threads: everything runs on the user-interface thread except the
// IDocumentObserver operations 0 to 10, which the document store calls from
// its worker and transfer threads; those only post messages to the window
// or write the wait dialog's texts.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classroom/CWTLBrowserView.h"
#include "classroom/ChatTarget.h"
#include "media/CVideoShowBase.h"
#include "module/DocumentManager/IDocumentObserver.h"
#include "app/skin/SkinDialog.h"
#include "module/SocketLayerNetWork/RoomRequests.h"

class duPlugin;
class CVideoCapture;
class CClientMediaManager;
class CWndUserList;
class IClassNotice;
class IClassTip;
class CVideoPopup;
class CWndVideocontrolSlider;
class CDownloadCoursewareBrowser;
namespace PageBoardView {
class CDocumentPageBoardView;
}
class IBoardSend_Imp;

// Private messages of the classroom window.
inline constexpr UINT WM_CLASSROOM_DOC_CHANGED = 2258;
inline constexpr UINT WM_CLASSROOM_PAGE_CHANGED = 2259;
inline constexpr UINT WM_CLASSROOM_SHOW_PAGE = 2260;
inline constexpr UINT WM_CLASSROOM_TO_WAIT = 2261;
inline constexpr UINT WM_CLASSROOM_TOOL_CHANGED = 2262;
inline constexpr UINT WM_CLASSROOM_ROOM_STATE = 2263;
inline constexpr UINT kCloseDocumentCommand = 2264;
inline constexpr UINT WM_CLASSROOM_USER_ACTION = 2265;
inline constexpr UINT WM_CLASSROOM_PAGE_DOWNLOADS = 2266;
inline constexpr UINT WM_CLASSROOM_TRANSFER_STATE = 2267;
inline constexpr UINT WM_CLASSROOM_TALK_FONT = 2268;
// The class-time notice found due during set-up, shown once the window is up.
inline constexpr UINT WM_CLASSROOM_CLASS_TIME = 2269;
// Runs the oldest window task a store thread handed over.
inline constexpr UINT WM_CLASSROOM_RUN_TASK = 2270;

// Timers of the classroom window.
inline constexpr UINT_PTR kClassTimeTimer = 0;   // 60 s while a class runs
inline constexpr UINT_PTR kSnapshotTimer = 1;    // 180 s
inline constexpr UINT_PTR kAudioLevelTimer = 2;  // 100 ms
inline constexpr UINT_PTR kFeedbackTimer = 4;    // one shot, 60 s

// Child ids of the hosted windows.
inline constexpr int kTalkEditId = 1101;
// The chat lines the talk view keeps: far more than a class scrolls back
// through, and at most about 200 x 1000 characters however long each line is
// (the input takes 1000), so no sender can grow every classmate's memory.
inline constexpr size_t kTalkViewLines = 200;
// The characters the talk input takes (an emoticon is one), and what the
// user is told when it takes no more.
inline constexpr int kTalkInputLimit = 1000;
inline constexpr const char16_t* kTalkLineLimitText = u"每条消息最多1000个字。";
inline constexpr int kWebAddressEditId = 1001;
inline constexpr int kPageEditId = 3101;

// The temporary whiteboard's tab, always the last of the tab list.
inline constexpr char16_t kWhiteboardTabName[] = u"dlgclassroom_checkbox_doctabtoolswhiteboard";

class CDlgClassRoom : public CSkinDialog,
                      public DocumentManager::IDocumentObserver,
                      public CVideoShowBase,
                      public CWTLBrowserView::Owner {
 public:
  CDlgClassRoom();
  ~CDlgClassRoom() override;

  // Where the window and its panels send their requests to the classroom
  // server: the network's unless another is given before the window is made.
  void SetRoomRequests(IRoomRequests* requests) { requests_ = requests; }
  IRoomRequests& Requests() const { return *requests_; }

  // --- The window as a whole ---
  BOOL OnInitDialog();
  void OnDestroy();
  // Message filter of the thread's loop; true when the message was taken.
  bool PreTranslateMessage(MSG* msg);
  // The idle handler's operation: nothing to do (never registered).
  BOOL OnIdle() { return FALSE; }
  void OnTimer(UINT_PTR id);
  void OnSize(UINT type, int clientHeight);
  // One toolbar row when the tools and the class buttons fit side by side;
  // otherwise the document and page tools wrap to a second row and the tabs
  // and the board move down by that row.
  void FitToolbar();
  // The participant list and the talk view share the height of the window
  // that the other panes of the right column leave, in the proportion the
  // skin gives them, so at any height both show some rows.
  void ShareColumnHeight(int clientHeight);
  void OnMove();
  void RelayToWaitDialog(WPARAM message, LPARAM value);
  void OnRoomStateText();
  void ComposeShareAddress();
  void ShowMessage(const std::u16string& text);
  // The guest box (it offers the registration page), modal over the
  // active window.
  void GuestNoticeOverActiveWindow();
  void CloseRoom();
  void SetBoardReadOnly(bool readOnly);

  // --- Commands ---
  LRESULT OnSkinNotify(duPlugin* control, int code, int first, int second);
  void SwitchView(int viewType);
  void SelectDocumentTab();
  void OnBoardToolChanged(int tool);
  void ReclaimWhiteboard(int32_t userId);
  void EnableBoardTools(bool disableTools, bool disableDocuments);
  void OnExitButton();
  void UpdateIspButton();
  void CheckToolButton(const char16_t* name);
  void ApplyLineType();
  void OnFeedbackMenu();

  // --- Document panel ---
  void OnPageTransferStarted(bool download, int32_t document, int32_t page) override;
  void OnPageTransferProgress(bool download, int32_t document, int32_t page, int percent) override;
  void OnPageTransferDone(bool download, int32_t document, int32_t page) override;
  void OnDocumentError(const std::u16string& path, int code) override;
  void OnConvertProgress(int pageCount, int pagesDone) override;
  void OnDocumentReady(const std::u16string& path, int32_t document, int pageCount) override;
  void OnDocumentAdded(const std::u16string& path, int32_t document) override;
  void OnDocumentRemoved(int32_t document, int32_t currentDocument) override;
  void OnDocumentChanged(int32_t previousDocument, int32_t newDocument) override;
  void OnPageChanged(int32_t previousPage, int32_t newPage) override;
  void OnPageDrawsChanged() override;
  void OnScrollPosChanged(int32_t x, int32_t y) override;
  void OnCursorPosChanged(int32_t x, int32_t y) override;
  void OnPageDrawAdded(const std::string& record) override;
  void OnPageCleared() override;
  void OnPageTransferFailed(bool download, int32_t document, int32_t page) override;
  void RequestDocumentPage();
  void OnDocRestoreFailed();
  // Message 2260: shows the current page.
  void OnPageChanged();
  void OnDocDownloadState(WPARAM direction, LPARAM state);
  void OnOpenDocument();
  void OnClearPageDraw();
  void OnPrevPage();
  void OnNextPage();
  void GoToTypedPage();
  void OnDocTabClick(const std::u16string& tabName);
  void OnDocTabMenu(const std::u16string& tabName);
  void OnCloseDocument();
  void AddDocumentTab(const std::u16string& tabName, const std::u16string& filePath);
  void SelectTab(const std::u16string& tabName);
  // The id of the document being converted for opening (0: none).
  int32_t PendingDocument() const { return pendingDocumentId_; }

  // --- Video panels ---
  void ResetAudioLevel() override;
  bool ShowUserName() override;
  void UpdateTeacherMedia(int32_t userId, int sizeType, int action, int frameRate, int sampleRate);
  void UpdateStudentMedia(int32_t userId, int sizeType, int action, int frameRate, int sampleRate);
  void StopUserVideo(int32_t userId);
  void ShowLatestHandUp();
  void SetVideoControls(bool disabled);
  void SetSpeakButton(bool maySpeak);
  void OnUserListAction(int32_t userId);
  void InitVideoAreas();
  // The main area's switches, recorder and local volumes, by control name.
  void OnMainVideoCommand(const std::u16string& name);
  void OnMainRecordSwitch();
  // Takes the teacher's video out of the main area into the first pop-up:
  // 0 normal, 1 double size, 2 full screen.
  void MoveTeacherVideoOut(int mode);
  // The local media session: made at set-up with the relays of the
  // classroom, started and stopped with the own floor.
  void StartMediaSession();
  void StartLocalMedia();
  void StopLocalMedia();
  void MediaSettings(int16_t& sizeIndex, int16_t& frameRate, int32_t& sampleRate) const;
  // The pop-up video windows (0 the teacher's, 1 another participant's),
  // made when first asked for: none shows at entry, and each costs a skin.
  CVideoPopup* VideoOutput(int index);
  // The pop-up when it has been made, else nullptr.
  CVideoPopup* MadeVideoOutput(int index) const;
  CVideoCapture* MainRecorder() const { return recorder_.get(); }
  // The recorders' microphone (the settings' one when empty).
  std::string recorderMicrophone;

  // --- Class status and fees ---
  void OnClassStateButton();
  void OnClassStarted();
  void OnClassEnded(int32_t evaluatedUserId, bool counsellingOffered);
  void UpdateClassTimeText();
  void OnClassTimeReached();
  void UpdateRoomTitle();
  void UpdateHandsCaption();
  void UpdateCounsellingState();
  void OnHandsButton();
  void UpdateHandsButton();
  void ShowStatusTip(int code, int32_t userId);
  // The tip beside the talk panel with `text` (empty: hidden).
  void ShowTip(const std::u16string& text);
  void ShowStatusTipToAll(int code);
  void UpdateNetworkState();
  void UpdateBalanceText();
  void SetFavoriteState(bool success, bool showMessage);
  void NavigateShareBrowse(const std::u16string& address);
  void OnTrialEnd(int type);
  void ShowErrorText(int code);
  // The teacher's classroom options, run modally over the active window.
  void OnClassOptionsButton();
  // The volume popup of kind 0 (microphone) or 1 (local sound) over its
  // button, made on first use.
  void ShowVolumeSlider(int kind, duPlugin* control);
  // The account and classroom tip beside the user-name area.
  void ShowUserInfoTip(duPlugin* control);

  // --- Web views ---
  // The courseware page and the shared web page (null outside set-up and
  // tear-down, or when their windows could not be made).
  CWTLBrowserView* ShareBrowser() const { return shareBrowser_.get(); }
  CDownloadCoursewareBrowser* CoursewareBrowser() const { return coursewareBrowser_.get(); }
  // Keeps both views on their places of the web tab (after a resize).
  void PlaceWebViews();
  // The address bar's back, forward, stop and refresh (0 to 3).
  void OnShareBrowserCommand(int command);
  // CWTLBrowserView::Owner
  void OnSharedViewLink(const std::u16string& address) override;
  void OnSharedViewCommandState(long command, bool enable) override;

  // --- Participant panels ---
  // Makes the five panels and shows the first; the next three also run when
  // a participant tab is clicked or the room events change the lists.
  void CreateUserLists();
  void ShowUserList(int mode);
  // Shows the panel of a participant tab in the tab page; false when `tab`
  // is no participant tab.
  bool ShowUserListOfTab(duPlugin* tab);
  // Keeps the panels on the tab page's place (after a resize).
  void PlaceUserLists();
  void RefreshUserLists();
  // The row of a participant who just arrived, in the panels that list it.
  void AddUserRows(int32_t userId);
  // The rows of a participant about to leave (still in the classroom state).
  void RemoveUserRows(int32_t userId);
  // The rows of a participant whose hand, media, feedback or board changed.
  void UpdateUserRows(int32_t userId);
  void ReleaseUserLists();
  // The panel of a mode (1-5), null when it could not be made.
  CWndUserList* UserList(int mode) const;

  // --- Chat panel ---
  void InitTalkFormats();
  void ShowTalkFontBar(bool show);
  void RefreshTalkFont();
  int GetTalkFontEffects() const;
  void SendChat();
  void OnSendButton();
  // Moves the talk view and input to their places in the skin (after the
  // window's size or the font bar changed).
  void PlaceTalkWindows();
  // The talk input as the line to send (emoticons as tags); false when the
  // input holds neither text nor pictures.
  bool ReadTalkInput(std::u16string& line) const;
  // The received text with each valid emoticon tag as one space, and the
  // emoticon numbers by the place of that space.
  static std::u16string ParseChatPictures(const std::u16string& text, std::map<size_t, int>& pictures);
  void AddChatMessage(int32_t fromUserId, int32_t toUserId, const std::string& text, int chatType, int fontSize,
                      const std::string& fontName, bool bold, bool italic, bool underline, uint32_t colour);
  void OnSendHotkeyMenu();
  void OnFaceButton();
  void OnUserImageButton();
  void OnSpeakButton();
  int32_t GetChatTarget() const;
  std::u16string GetUserDisplayName(int32_t userId) const;
  static std::u16string GetTimeText();

  // State other windows read.
  bool MainVideoActive() const { return mainVideoActive_; }
  PageBoardView::CDocumentPageBoardView* Board() const { return board_.get(); }
  const std::vector<std::u16string>& DocumentTabs() const { return docTabs_; }
  // The talk view and input (null before set-up).
  HWND TalkView() const { return talkView_; }
  HWND TalkInput() const { return talkInput_; }
  // The maximise button after the window was maximised (true) or restored.
  void ShowMaximizeState(bool maximized);
  // Whether the window exists now.
  bool Exists() const { return m_hWnd && IsWindow(m_hWnd); }
  // Used by the skin helpers of the split files.
  using CSkinDialog::Plugin;
  using CSkinDialog::PluginRect;
  using CSkinDialog::SetPluginText;

  static constexpr int kMaxFontFaces = 260;
  static constexpr int kUserListPanels = 5;
  static constexpr int kDocumentLimit = 11;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  // Set-up steps, split by topic.
  void CollectFontFaces();
  void CreateTalkViews();
  void CreatePanels();
  void ApplyBoardPermission();
  void SetPluginDisabled(const char16_t* name, bool disabled);
  void SetPluginVisible(const char16_t* name, bool visible);
  void SetPluginTooltip(const char16_t* name, const std::u16string& tip);
  void RedrawPlugin(const char16_t* name);
  void Redraw(duPlugin* p, bool wholeWindow);
  void ReleaseHostedWindows();
  void CreateWebViews();
  void ReleaseWebViews();
  void ReleaseVideoAreas();
  // The whiteboard's top-left corner on the screen, where pop-ups open.
  POINT PopupOrigin() const;
  // Commands that several controls share.
  void OnUserListTab(duPlugin* tab);
  void OnViewTab(int viewType);
  // Shows the shared web page's place (true) or the whiteboard.
  void ShowWebPlace(bool web);
  void ShareTypedAddress();
  // 0 first, 1 previous, 2 next, 3 last.
  void ScrollDocumentTabs(int how);
  void SelectBoardTool(const char16_t* button);
  // Asks the service to turn to `page` of the current document when its
  // image is known; nothing otherwise.
  void ChangePageTo(int page);
  // Converts `path` as `document` while the wait dialog shows the progress;
  // false when it failed or was cancelled (its page images are dropped).
  bool ConvertDocument(const std::u16string& path, int32_t document);
  void FitDocumentTabs(duPlugin* keep);
  void ReplayPageDraw(const std::string& record);
  // Work of the store's reports that touches windows runs on the
  // user-interface thread: at once there, else queued with a posted
  // WM_CLASSROOM_RUN_TASK that runs it.
  bool OnUiThread() const;
  void RunOnUiThread(std::function<void()> task);
  void RunQueuedTask();
  void DropQueuedTasks();

  // Whiteboard and its outgoing channel.
  std::unique_ptr<PageBoardView::CDocumentPageBoardView> board_;
  std::shared_ptr<IBoardSend_Imp> boardSend_;  // comes with the outgoing drawing channel
  // Document tabs, in creation order.
  std::vector<std::u16string> docTabs_;
  int32_t menuDocumentId_ = 0;
  int32_t pendingDocumentId_ = 0;
  std::atomic<DWORD> uiThread_{0};
  std::mutex tasksLock_;
  std::deque<std::function<void()>> tasks_;  // under tasksLock_
  // Pop-up video windows and the main recorder. The popups, browsers and
  // participant panels are owned here; their types come with their own
  // windows, so they are held by shared_ptr, which deletes the complete type.
  std::array<std::shared_ptr<CVideoPopup>, 2> videoOutputs_;
  std::unique_ptr<CVideoCapture> recorder_;
  int recorderState_ = 1;
  std::shared_ptr<CWTLBrowserView> shareBrowser_;
  std::shared_ptr<CDownloadCoursewareBrowser> coursewareBrowser_;
  HWND talkView_ = nullptr;
  HWND talkInput_ = nullptr;
  IRoomRequests* requests_ = &NetworkRoomRequests();
  std::vector<std::shared_ptr<CWndUserList>> userLists_ = std::vector<std::shared_ptr<CWndUserList>>(kUserListPanels);
  std::shared_ptr<IClassTip> userInfo_;
  std::shared_ptr<IClassNotice> tipPopup_;
  int networkStateShown_ = -1;  // the meter's bars, -1 before the first
  std::array<std::shared_ptr<CWndVideocontrolSlider>, 2> sliders_;
  HWND tooltip_ = nullptr;
  std::array<std::u16string, kMaxFontFaces> fontFaces_;
  int fontFaceCount_ = -1;
  RECT lastWindowRect_{};
  int lastClientHeight_ = 0;
  bool toolbarTwoRows_ = false;
  // The right column as the skin lays it out at the window's first size.
  struct ColumnLayout {
    int clientHeight = 0;
    int listHeight = 0;  // of the participant list's page
    int splitterTop = 0, toolsTop = 0, talkTop = 0;
    int talkHeight = 0;
  };
  ColumnLayout column_;
  std::u16string chatTarget_;
  CChatTarget chatChoice_;  // who chatTarget_ names, by user id
  // Whiteboard text and line defaults.
  int lineWidth_ = 3;
  int textSize_ = 20;
  std::u16string textFace_;
  // Video, class state and chat fields.
  bool mainVideoActive_ = false;
  LevelBar levelBar_;
  std::u16string roomStateText_;
  bool classTimeReached_ = false;
  bool trialNoticeBusy_ = false;
  bool errorBoxOpen_ = false;
  int shownChatLines_ = 0;
  // Where each chat line shown in the talk view begins, the oldest first:
  // the view keeps the newest kTalkViewLines of them.
  std::deque<LONG> talkLineStarts_;
  uint32_t talkColour_ = 0x00FF0000;  // COLORREF blue
  int talkHeightTwips_ = 180;
  std::u16string talkFace_ = u"宋体";
  int filterId_ = 0;
  bool setUp_ = false;
};

// The message loop of the user-interface thread (the classroom window adds
// its message filter to it); null outside the program's run.
namespace platform {
class MessageLoop;
}
extern platform::MessageLoop* g_pMessageLoop;
