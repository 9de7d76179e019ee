#pragma once
// A visit to a classroom for the tests, made as the main window makes one at
// an entry: the test's own user in a classroom, its requests recorded or
// sent over the network. The tests build one instead of writing globals.
#include <memory>
#include <string>
#include <utility>

#include "app/CUserInfo.h"
#include "classroom/CRoomSession.h"
#include "module/SocketLayerNetWork/RoomRequests.h"

// User `userId` (named `name`) in classroom `classroom`, with `role` there.
inline std::shared_ptr<CRoomSession> MakeVisit(int32_t classroom, int32_t userId, int32_t role,
                                               IRoomRequests& requests = NetworkRoomRequests(), std::string name = {}) {
  CUserInfo user;
  user.user_id = userId;
  user.user_name = std::move(name);
  auto visit = std::make_shared<CRoomSession>(RoomEntry{classroom, {}}, user, requests);
  visit->SetRole(role);
  return visit;
}

// The same room as another of its participants sees it: a visit of
// `userId` (with `role`) that takes `from`'s room state over.
inline std::shared_ptr<CRoomSession> SeenBy(CRoomSession& from, int32_t userId, int32_t role) {
  auto visit = MakeVisit(from.ClassroomId(), userId, role, from.Sink());
  visit->Room() = std::move(from.Room());
  return visit;
}
