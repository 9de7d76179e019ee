#pragma once
// Who hears the room events, one interface per owner: CRoomEvents changes the
// classroom state and then tells the owner of each visible effect, or asks it.
// The main window owns the entry; the document store (through
// CRoomDocumentStore) the documents; the classroom window and its panels the
// rest, and those are there only while the window exists: the window attaches
// them to its session when it is made and takes them away when it goes. An
// event whose owner is absent reaches nothing.
//
// Threads: the user-interface thread only.
#include <cstdint>
#include <string>

struct ServiceAddress;

namespace lum::room_server {
class ChatReq;
}  // namespace lum::room_server

// The entry, as the main window and its wait dialog see it, and what closes
// the classroom from outside.
class IRoomEntryView {
 public:
  virtual bool HasWaitDialog() const = 0;
  virtual void EntryStep(const std::u16string& text) = 0;
  virtual void EntryFailed(const std::u16string& text) = 0;
  // The service refused the entry with `code`, saying `text`.
  virtual void EntryRefused(int code, const std::u16string& text) = 0;
  virtual void EntryPasswordAsked() = 0;
  virtual void EntryDone() = 0;
  // How many cameras the user has (not a result code): the entry says
  // whether others can expect video from this user.
  virtual int CameraCount() const = 0;
  virtual void ImageServices(const ServiceAddress& image, const ServiceAddress& screenshot) = 0;
  virtual void RoomDisconnected() = 0;
  virtual void RequestFailed(int code) = 0;
  // The local user was kicked (or everybody, target 0): close the classroom
  // and show the kick type's text (type 14: the guest notice).
  virtual void Kicked(int kickType) = 0;

 protected:
  ~IRoomEntryView() = default;
};

// The documents the room shares, kept without any window.
class IRoomDocuments {
 public:
  virtual void AddDocument(int32_t owner, int32_t documentId, int pageCount, int currentPage,
                           const std::u16string& path) = 0;
  virtual void SetCurrentDocument(int32_t documentId) = 0;
  virtual void RemoveDocument(int32_t documentId) = 0;
  virtual void TransferPageImage(const std::string& image, int32_t documentId, int pageId) = 0;
  // False when the page is not kept (no such document or page).
  virtual bool SetDocumentPage(int32_t documentId, int pageId, int scrollX, int scrollY, int cursorX, int cursorY,
                               int drawsCount, const std::string& image, int downloads) = 0;
  virtual void ChangeDocumentPage(int32_t documentId, int pageId) = 0;
  virtual void SetPageScrollPos(int32_t documentId, int pageId, int x, int y) = 0;
  virtual void SetPageCursorPos(int32_t documentId, int pageId, int x, int y) = 0;
  virtual void AddPageDraw(int32_t documentId, int pageId, const std::string& record) = 0;
  virtual void ClearPageDraws(int32_t documentId, int pageId) = 0;
  // One more (delta 1) or one fewer (-1) participant holds the page's image.
  virtual void PageDownloadCount(int32_t documentId, int pageId, int delta) = 0;

 protected:
  ~IRoomDocuments() = default;
};

// The classroom window's own part.
class IClassroomWindowView {
 public:
  virtual void SelectDocumentTab() = 0;
  // The view the board's holder switched to (20 the board, 30 the web page).
  virtual void SwitchView(int viewType) = 0;
  // A page's information arrived and was stored: the current page is shown
  // again.
  virtual void PageInfoArrived() = 0;

 protected:
  ~IClassroomWindowView() = default;
};

// The class's state, time, tips and buttons (the status panel).
class IClassStatusView {
 public:
  virtual void ShowStatusTip(int code, int32_t userId) = 0;
  virtual void ShowStatusTipToAll(int code) = 0;
  virtual void UpdateHandsButton() = 0;
  virtual void UpdateNetworkState() = 0;
  // Whether the user wants the class's prompts (the trial's end among them).
  virtual bool ShowPrompt() const = 0;
  virtual void OnTrialEnd(int kind) = 0;
  virtual void OnClassTimeReached() = 0;
  virtual void OnClassStarted(int32_t fromUserId) = 0;
  virtual void OnClassEnded(int32_t fromUserId, bool counselling) = 0;
  virtual void UpdateCounsellingState() = 0;
  // A start (or end) request refused because the planned time is `minutes`
  // away.
  virtual void StartEndRefused(bool start, int64_t minutes) = 0;
  virtual void UpdateBalanceText() = 0;
  virtual void SetFavoriteState(bool on, bool withMessage) = 0;
  virtual void OnLocked() = 0;
  virtual void OnUnlocked() = 0;

 protected:
  ~IClassStatusView() = default;
};

// The video areas, the speak button and the local media (the video panel).
class IVideoView {
 public:
  virtual void StopUserVideo(int32_t userId) = 0;
  // `teacher`: the teacher's area, else the student's place.
  virtual void UpdateMedia(bool teacher, int32_t userId, int sizeType, int action, int frameRate, int sampleRate) = 0;
  virtual void SetSpeakButton(bool on) = 0;
  virtual void ShowLatestHandUp() = 0;
  virtual void StartLocalMedia() = 0;
  virtual void StopLocalMedia() = 0;
  // The device settings the forced-speaking answer carries.
  virtual void MediaSettings(int16_t& sizeIndex, int16_t& frameRate, int32_t& sampleRate) const = 0;
  // The class ended: what is being recorded stops.
  virtual void ClassEnded() = 0;

 protected:
  ~IVideoView() = default;
};

// The board's tools (the board tools panel).
class IBoardToolsView {
 public:
  virtual void EnableBoardTools(bool disable, bool disableDocuments) = 0;
  virtual void SetBoardReadOnly(bool readOnly) = 0;

 protected:
  ~IBoardToolsView() = default;
};

// The participant rows (the users panel).
class IParticipantsView {
 public:
  // Many rows changed: all are shown anew.
  virtual void RefreshPanels() = 0;
  // A participant not listed before arrived (already in the state).
  virtual void ParticipantJoined(int32_t userId) = 0;
  // A participant is about to leave (still in the state); then, once the
  // state has let it go, it has left.
  virtual void ParticipantLeaving(int32_t userId) = 0;
  virtual void ParticipantLeft(int32_t userId) = 0;
  // One participant's hand, media, feedback or board changed.
  virtual void ParticipantChanged(int32_t userId) = 0;

 protected:
  ~IParticipantsView() = default;
};

// The talk view (the chat panel).
class IChatView {
 public:
  // A received chat line with its font, its text as it came (UTF-8): it is
  // converted once, where it is shown.
  virtual void ChatMessage(const lum::room_server::ChatReq& chat) = 0;

 protected:
  ~IChatView() = default;
};

// The shared web page (the web panel).
class IShareBrowseView {
 public:
  virtual void NavigateShareBrowse(const std::u16string& url) = 0;

 protected:
  ~IShareBrowseView() = default;
};

// What the classroom window attaches to its session while it exists; a
// member left null is an owner that is not there.
struct ClassroomPanels {
  IClassroomWindowView* window = nullptr;
  IClassStatusView* status = nullptr;
  IVideoView* video = nullptr;
  IBoardToolsView* boardTools = nullptr;
  IParticipantsView* participants = nullptr;
  IChatView* chat = nullptr;
  IShareBrowseView* web = nullptr;
};
