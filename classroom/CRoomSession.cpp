/*
 * Holds one classroom visit and picks which entry server a network line reaches.
 */
#include "classroom/CRoomSession.h"

#include <utility>

CRoomSession::CRoomSession(RoomEntry entry, const CUserInfo& user, IRoomRequests& requests)
    : entry_(std::move(entry)), user_(user), requests_(&requests) {}

const RoomServerAddress* CRoomSession::ChooseServer(int line) {
  const auto& servers = entry_.servers;
  if (servers.size() > 1) {
    if (line == 1) serverIndex_ = 0;
    if (line == 2) serverIndex_ = 1;
  } else {
    serverIndex_ = 0;
  }
  if (servers.empty()) return nullptr;
  return &servers[static_cast<size_t>(serverIndex_) % servers.size()];
}
