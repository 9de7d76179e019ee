#pragma once
// One visit to a classroom, from its entry to its leave: which classroom,
// the user in it (own id, role and media state, and the login the visit is
// made with), the servers that lead to it and what the client knows of the
// room. The main window binds one when an entry starts and hands it to the
// room events, the classroom window and its panels, the board channel, the
// wait dialog and the pop-ups; nothing else keeps these ids. A link to
// another classroom changes nothing of it: once the user agrees to leave,
// the link's entry makes a new session.
//
// Threads: the user-interface thread only. Ownership: the main window owns
// the visit through a shared pointer and lets it go when it binds the next
// one; the room events and the classroom window, which it binds with it,
// share it until then. Every other holder (a dialog, a pop-up, a tip, the
// participant list, the board's channel, the wait) keeps a weak handle,
// empty once the visit has ended, and locks it for each use: a window that
// stays open across a re-entry never reaches a visit that is gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/CUserInfo.h"
#include "classroom/CClassroomState.h"
#include "module/SocketLayerNetWork/RoomRequests.h"

// Where an entry goes: a classroom and the servers that lead to it.
struct RoomEntry {
  int32_t classroomId = 0;
  std::vector<RoomServerAddress> servers;
};

struct ClassroomPanels;
class CRoomSession;

// The visit the user is in at the moment of asking, as the window that
// shows it tells; null outside a classroom. What a window opened in one
// visit reads at each use, when what it does is for whichever class the
// user is in by then (the options' speaker and speech).
using VisitNow = std::function<std::shared_ptr<CRoomSession>()>;

class CRoomSession {
 public:
  // A visit to `entry` as `user` (the login's record, copied: a later login
  // or link changes the session no more), its requests going to `requests`.
  CRoomSession(RoomEntry entry, const CUserInfo& user, IRoomRequests& requests);
  CRoomSession(const CRoomSession&) = delete;
  CRoomSession& operator=(const CRoomSession&) = delete;

  const RoomEntry& Entry() const { return entry_; }
  int32_t ClassroomId() const { return entry_.classroomId; }
  int32_t UserId() const { return user_.user_id; }
  bool IsOwnUser(int32_t id) const { return id == user_.user_id; }
  // The login the visit is made with; its balances follow the room's notices.
  const CUserInfo& User() const { return user_; }
  CUserInfo& User() { return user_; }

  // The own role here (local codes), from the participant list; 0 before.
  int32_t Role() const { return role_; }
  void SetRole(int32_t role) { role_ = role; }
  bool IsGuest() const { return role_ == kRoleGuest; }
  // The own media state as the entry told it and the service changed it.
  int32_t MediaState() const { return mediaState_; }
  void SetMediaState(int32_t state) { mediaState_ = state; }

  // The server the network line leads to: with two or more, line 1 the
  // first and line 2 the second; any other line keeps the one chosen
  // before; with one, that one. Null without a server.
  const RoomServerAddress* ChooseServer(int line);
  // The index of the server chosen (0 before a choice).
  int32_t ServerIndex() const { return serverIndex_; }

  CClassroomState& Room() { return room_; }
  const CClassroomState& Room() const { return room_; }

  // The visit's requests: each goes out with the visit's classroom and own
  // user ids, whatever its record held, to the requests the visit was made
  // with (Sink()).
  IRoomRequests& Requests() const { return stamped_; }
  IRoomRequests& Sink() const { return *requests_; }

  // The classroom window's panels while the window exists, null otherwise:
  // the room events reach them through here.
  const ClassroomPanels* Panels() const { return panels_; }
  void AttachPanels(const ClassroomPanels* panels) { panels_ = panels; }

 private:
  class Stamped final : public RoomRequestsBy<Stamped> {
   public:
    explicit Stamped(const CRoomSession& visit) : visit_(visit) {}
    template <class M>
    bool Send(const typename M::body_type& body) {
      typename M::body_type request = body;
      request.classroom_id = visit_.ClassroomId();
      request.from_user_id = visit_.UserId();
      return (visit_.Sink().*RoomRequestMember<M>::member)(request);
    }

   private:
    const CRoomSession& visit_;
  };

  RoomEntry entry_;
  CUserInfo user_;
  int32_t role_ = 0;
  int32_t mediaState_ = 0;
  int32_t serverIndex_ = 0;
  CClassroomState room_;
  IRoomRequests* requests_;
  const ClassroomPanels* panels_ = nullptr;
  mutable Stamped stamped_{*this};
};
