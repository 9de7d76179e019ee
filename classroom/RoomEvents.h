#pragma once
// The room events the session client posts to the main window (2024-2082)
// applied to the classroom state, without any window: CRoomEvents does the
// state work and tells each visible effect to its owner (RoomEventViews.h):
// the entry to the main window, the documents to the store, the rest to the
// classroom window's panels the session holds while that window exists. An
// owner that is absent is skipped. Every message object is freed on every
// path, also for events without an effect.
//
// A room event is defined here once: its row in the handler table
// (RoomEvents.cpp) makes the main window route it here (Handles), and names
// and handles it.
#include <cstdint>
#include <memory>
#include <string>

#include "classroom/CClassroomState.h"
#include "classroom/CRoomSession.h"
#include "classroom/RoomEventViews.h"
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

class CRoomEvents {
 public:
  // `ticks` is the tick count behind the server clock (the system clock
  // when none is given); `entry` and `documents` may be null (absent).
  explicit CRoomEvents(IRoomEntryView* entry = nullptr, IRoomDocuments* documents = nullptr,
                       const platform::Clock* ticks = nullptr);

  // The visit the events apply to, and whose requests answer them; null:
  // none, and what a room message carries is dropped. Bound by the visit's
  // owner with the visit, and held as long as it holds it.
  void Bind(std::shared_ptr<CRoomSession> session);

  // Applies one posted room event and frees its message object. False for a
  // message outside 2024-2082 (then nothing is freed).
  bool Apply(UINT message, WPARAM wParam);
  // Whether `message` is a room event Apply takes, and the name of its
  // handler (null for any other message).
  static bool Handles(UINT message) { return Name(message) != nullptr; }
  static const char* Name(UINT message);

  // The server time now: the last greeting's time plus the seconds since it
  // by the tick count.
  int64_t CurrentServerTime() const;

 private:
  CClassroomState& Room() const { return session_->Room(); }
  bool IsLocal(int32_t userId) const { return session_->IsOwnUser(userId); }
  IRoomRequests& Requests() const { return session_->Requests(); }
  IRoomEntryView* Entry() const { return entry_; }
  IRoomDocuments* Documents() const { return documents_; }
  // The classroom window's panels, looked up at each use: an event may
  // close the window on its way.
  const ClassroomPanels* Panels() const { return session_ != nullptr ? session_->Panels() : nullptr; }
  bool Window() const { return Panels() != nullptr; }
  IClassroomWindowView* ClassroomWindow() const { return Window() ? Panels()->window : nullptr; }
  IClassStatusView* Status() const { return Window() ? Panels()->status : nullptr; }
  IVideoView* Video() const { return Window() ? Panels()->video : nullptr; }
  IBoardToolsView* BoardTools() const { return Window() ? Panels()->boardTools : nullptr; }
  IParticipantsView* Participants() const { return Window() ? Panels()->participants : nullptr; }
  IChatView* Chat() const { return Window() ? Panels()->chat : nullptr; }
  IShareBrowseView* Web() const { return Window() ? Panels()->web : nullptr; }
  bool Waiting() const { return entry_ != nullptr && entry_->HasWaitDialog(); }
  void AddParticipant(const lum::room_server::UserInfo& info);
  void ReclaimWhiteboard(int32_t userId);
  void ResetWhiteboardOwner();
  // The own board tools and board all locked, or all free.
  void LockOwnBoard(bool locked);
  bool ListenerPays() const;
  // Class control comes only from who may give it: the start and end from
  // the teacher; the lock, unlock and board grants as the service relays
  // them, from anybody but a listed student or guest. Others are logged and
  // dropped.
  int32_t SenderRole(int32_t userId) const;
  bool SentByTeacher(int32_t userId, const char* what) const;
  bool SentWithAuthority(int32_t userId, const char* what) const;
  void EndTrial(int kind) {
    if (auto* v = Status(); v && v->ShowPrompt()) v->OnTrialEnd(kind);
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

  using Handler = void (CRoomEvents::*)(WPARAM);
  struct Row {
    UINT message;
    Handler handler;
    const char* name;
  };
  static const Row* Find(UINT message);

  IRoomEntryView* entry_;
  IRoomDocuments* documents_;
  const platform::Clock* ticks_;
  std::shared_ptr<CRoomSession> session_;
  int64_t base_server_time_ = 0;
  uint64_t base_tick_ms_ = 0;
  int32_t remaining_users_ = 0;
  int32_t remaining_documents_ = 0;
  bool enterAsked_ = false;  // the visit's enter request went out
};
