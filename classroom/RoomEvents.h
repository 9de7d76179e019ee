#pragma once
// The room events the session client posts to the main window (2024-2082)
// applied to the classroom state, without any window: CRoomEvents does the
// state work of the main window's handlers and asks its IRoomEventView for
// everything a window shows or decides. Every message object is freed on
// every path, also for events without an effect.
#include <cstdint>
#include <string>

#include "classroom/CClassroomState.h"
#include "classroom/CRoomSession.h"
#include "module/DocumentManager/CPageDraw.h"
#include "platform/Clock.h"
#include "platform/msg/WinTypes.h"

class IRoomRequests;

namespace lum::room_server {
class ChatReq;
class PageDraw;
class StartEndClassRes;
}  // namespace lum::room_server
// The wire drawing as the page drawing record of the document store, by its
// draw type: 1 text, 2 eraser, 100 line, 200 mark; any other type gives the
// empty record, which the store keeps and its replay skips.
DocumentManager::CPageDraw ConvertPageDraw(const lum::room_server::PageDraw& draw);

// What the windows, the wait dialog, the document store and the local media
// session do with the events. Every member does nothing by default; the
// classroom window, the wait dialog and the document store override what
// they own.
class IRoomEventView {
 public:
  virtual ~IRoomEventView() = default;

  // Which windows exist now.
  virtual bool HasWaitDialog() const { return false; }
  virtual bool HasClassroomWindow() const { return false; }

  // The entry, as the wait dialog sees it.
  virtual void EntryStep(const std::u16string& /*text*/) {}
  virtual void EntryFailed(const std::u16string& /*text*/) {}
  // The service refused the entry with `code`; by default its text fails it.
  virtual void EntryRefused(int /*code*/, const std::u16string& text) { EntryFailed(text); }
  virtual void EntryPasswordAsked() {}
  virtual void EntryDone() {}
  // How many cameras the user has (not a result code): the entry says
  // whether others can expect video from this user.
  virtual int CameraCount() const { return 0; }
  virtual void ImageServices(const ServiceAddress& /*image*/, const ServiceAddress& /*screenshot*/) {}

  // Connection and results.
  virtual void RoomDisconnected() {}
  virtual void RequestFailed(int /*code*/) {}
  // The local user was kicked (or everybody, target 0): close the classroom
  // and show the kick type's text (type 14: the guest notice).
  virtual void Kicked(int /*kickType*/) {}

  // Panels and tips of the classroom window.
  virtual void RefreshPanels() {}
  // A participant not listed before arrived (already in the state): the
  // panels show its row. A view without rows of its own refreshes.
  virtual void ParticipantJoined(int32_t /*userId*/) { RefreshPanels(); }
  // A participant is about to leave (still in the state): a view with rows
  // of its own takes its rows out. Then, once the state has let the
  // participant go, a view without rows of its own refreshes.
  virtual void ParticipantLeaving(int32_t /*userId*/) {}
  virtual void ParticipantLeft(int32_t /*userId*/) { RefreshPanels(); }
  // One participant's hand, media, feedback or board changed: its rows show
  // it.
  virtual void ParticipantChanged(int32_t /*userId*/) { RefreshPanels(); }
  virtual void StatusTip(int /*code*/, int32_t /*target*/) {}
  virtual void StatusTipToAll(int /*code*/) {}
  virtual void StopUserVideo(int32_t /*userId*/) {}
  virtual void UpdateMedia(bool /*teacher*/, int32_t /*userId*/, int /*sizeType*/, int /*action*/, int /*frameRate*/,
                           int /*sampleRate*/) {}
  virtual void SetSpeakButton(bool /*on*/) {}
  virtual void EnableBoardTools(bool /*disable*/, bool /*disableDocuments*/) {}
  virtual void SetBoardReadOnly(bool /*readOnly*/) {}
  virtual void SelectDocumentTab() {}
  virtual void ShowLatestHandUp() {}
  virtual void UpdateHandsButton() {}

  // The local media session.
  virtual void StartLocalMedia() {}
  virtual void StopLocalMedia() {}
  // The device settings the forced-speaking answer carries.
  virtual void MediaSettings(int16_t& sizeIndex, int16_t& frameRate, int32_t& sampleRate) const {
    sizeIndex = 1;
    frameRate = 15;
    sampleRate = 44100;
  }

  // Class control.
  virtual void NetworkStateChanged() {}
  virtual bool ShowPrompt() const { return true; }
  virtual void TrialEnd(int /*kind*/) {}
  virtual void ClassTimeReached() {}
  virtual void ClassStarted(int32_t /*fromUserId*/) {}
  virtual void ClassEnded(int32_t /*fromUserId*/, bool /*counselling*/) {}
  virtual void CounsellingStateChanged() {}
  // A start (or end) request refused because the planned time is `minutes` away.
  virtual void StartEndRefused(bool /*start*/, int64_t /*minutes*/) {}
  virtual void SwitchView(int /*viewType*/) {}
  virtual void NavigateShareBrowse(const std::u16string& /*url*/) {}
  virtual void BalanceChanged() {}
  virtual void FavoriteState(bool /*on*/, bool /*withMessage*/) {}
  virtual void Locked() {}
  virtual void Unlocked() {}
  // A received chat line with its font, its text as it came (UTF-8): the
  // view converts it once, where it shows it.
  virtual void ChatMessage(const lum::room_server::ChatReq& /*chat*/) {}

  // The document store.
  virtual void AddDocument(int32_t /*owner*/, int32_t /*documentId*/, int /*pageCount*/, int /*currentPage*/,
                           const std::u16string& /*path*/) {}
  virtual void SetCurrentDocument(int32_t /*documentId*/) {}
  virtual void RemoveDocument(int32_t /*documentId*/) {}
  virtual void TransferPageImage(const std::string& /*image*/, int32_t /*documentId*/, int /*pageId*/) {}
  // False when the page is not kept (no such document or page).
  virtual bool SetDocumentPage(int32_t /*documentId*/, int /*pageId*/, int /*scrollX*/, int /*scrollY*/,
                               int /*cursorX*/, int /*cursorY*/, int /*drawsCount*/, const std::string& /*image*/,
                               int /*downloads*/) {
    return false;
  }
  virtual void ChangeDocumentPage(int32_t /*documentId*/, int /*pageId*/) {}
  virtual void SetPageScrollPos(int32_t /*documentId*/, int /*pageId*/, int /*x*/, int /*y*/) {}
  virtual void SetPageCursorPos(int32_t /*documentId*/, int /*pageId*/, int /*x*/, int /*y*/) {}
  virtual void AddPageDraw(int32_t /*documentId*/, int /*pageId*/, const std::string& /*record*/) {}
  virtual void ClearPageDraws(int32_t /*documentId*/, int /*pageId*/) {}
  virtual void PageDownloadCount(int32_t /*documentId*/, int /*pageId*/, int /*delta*/) {}
  // A page's information arrived and was stored: the classroom window shows
  // the current page again.
  virtual void PageInfoArrived() {}
};

class CRoomEvents {
 public:
  // `ticks` is the tick count behind the server clock (the system clock
  // when none is given); `view` may be null (nothing shown).
  explicit CRoomEvents(IRoomEventView* view = nullptr, const platform::Clock* ticks = nullptr);

  // The visit the events apply to, and whose requests answer them; null:
  // none, and what a room message carries is dropped.
  void Bind(CRoomSession* session);

  // Applies one posted room event and frees its message object. False for a
  // message outside 2024-2082 (then nothing is freed).
  bool Apply(UINT message, WPARAM wParam);

  // The server time now: the last greeting's time plus the seconds since it
  // by the tick count.
  int64_t CurrentServerTime() const;

 private:
  CClassroomState& Room() const { return session_->Room(); }
  bool IsLocal(int32_t userId) const { return session_->IsOwnUser(userId); }
  IRoomRequests& Requests() const { return session_->Requests(); }
  bool Window() const { return view_->HasClassroomWindow(); }
  bool Waiting() const { return view_->HasWaitDialog(); }
  void AddParticipant(const lum::room_server::UserInfo& info);
  void ReclaimWhiteboard(int32_t userId);
  void ResetWhiteboardOwner();
  bool ListenerPays() const;
  // Class control comes only from who may give it: the start and end from
  // the teacher; the lock, unlock and board grants as the service relays
  // them, from anybody but a listed student or guest. Others are logged and
  // dropped.
  int32_t SenderRole(int32_t userId) const;
  bool SentByTeacher(int32_t userId, const char* what) const;
  bool SentWithAuthority(int32_t userId, const char* what) const;
  void EndTrial(int kind) {
    if (view_->ShowPrompt()) view_->TrialEnd(kind);
  }

  void HandsChanged(UINT message, int32_t userId);
  void SpecialAdded(bool black, int32_t userId, const std::string& name);
  void SpecialRemoved(bool black, int32_t userId);
  void StartEndAnswered(bool start, const lum::room_server::StartEndClassRes& res);

  // One handler per room event, named after it; each frees its object.
  void OnAddBlackListNotify(WPARAM w);
  void OnAddDocumentNotify(WPARAM w);
  void OnAddFavoriteRes(WPARAM w);
  void OnAddForbidChatListNotify(WPARAM w);
  void OnAddPageDrawNotify(WPARAM w);
  void OnBalanceChangeNotify(WPARAM w);
  void OnCancelHandupNotify(WPARAM w);
  void OnChangeDocumentPageNotify(WPARAM w);
  void OnChangePageCursorPosNotify(WPARAM w);
  void OnChangePageScrollPosNotify(WPARAM w);
  void OnChatNotify(WPARAM w);
  void OnCheckRoomPasswordRes(WPARAM w);
  void OnClearHandupListNotify(WPARAM w);
  void OnClearPageDrawNotify(WPARAM w);
  void OnDownloadCompletePageImageNotify(WPARAM w);
  void OnEndClassNotify(WPARAM w);
  void OnEndClassRes(WPARAM w);
  void OnEnterRoomNotify(WPARAM w);
  void OnEnterRoomRes(WPARAM w);
  void OnForceMediaNotify(WPARAM w);
  void OnForceMediaReq(WPARAM w);
  void OnGetDocumentListNotify(WPARAM w);
  void OnGetDocumentPageNotify(WPARAM w);
  void OnGetPageDrawListNotify(WPARAM w);
  void OnGetRoomInfoNotify(WPARAM w);
  void OnGetSpecialListNotify(WPARAM w);
  void OnGetUserListNotify(WPARAM w);
  void OnGrantWhiteboardNotify(WPARAM w);
  void OnHandupNotify(WPARAM w);
  void OnKeepAliveRes(WPARAM w);
  void OnKeepAliveMissed(WPARAM w);
  void OnKickUserNotify(WPARAM w);
  void OnLeaveRoomNotify(WPARAM w);
  void OnLockClassroomNotify(WPARAM w);
  void OnMediaNotify(WPARAM w);
  void OnRealtimeFeedbackNotify(WPARAM w);
  void OnRemoveBlackListNotify(WPARAM w);
  void OnRemoveDocumentNotify(WPARAM w);
  void OnRemoveForbidChatListNotify(WPARAM w);
  void OnRequestFailed(WPARAM w);
  void OnRoomDisconnected(WPARAM w);
  void OnRoomHello(WPARAM w);
  void OnShareBrowseNotify(WPARAM w);
  void OnStartClassNotify(WPARAM w);
  void OnStartClassRes(WPARAM w);
  void OnSubscribeMedia(WPARAM w);
  void OnSwitchViewNotify(WPARAM w);
  void OnUnlockClassroomNotify(WPARAM w);
  void OnUserLessonInfoNotify(WPARAM w);
  void OnWithoutEffect(WPARAM w);

  IRoomEventView default_view_;
  IRoomEventView* view_;
  const platform::Clock* ticks_;
  CRoomSession* session_ = nullptr;
  int64_t base_server_time_ = 0;
  uint64_t base_tick_ms_ = 0;
  int32_t remaining_users_ = 0;
  int32_t remaining_documents_ = 0;
};
