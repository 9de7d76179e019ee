// One visit to a classroom: every request carries the visit's ids, whatever
// its record held, and the network line chooses the visit's server.
#include <gtest/gtest.h>

#include "classroom/CRoomSession.h"
#include "tests/classroom/RecordedRequests.h"

namespace {

TEST(RoomSession, EveryRequestGoesOutWithTheVisitsClassroomAndUser) {
  RecordedRequests sink;
  CUserInfo user;
  user.user_id = 2001;
  const CRoomSession visit(RoomEntry{501, {}}, user, sink);
  int requests = 0;
  ForEachRoomRequest([&](auto type) {
    using M = typename decltype(type)::type;
    SCOPED_TRACE(RoomRequestMember<M>::name);
    ++requests;
    // the ids of another classroom and another account, as a declined
    // link would have named them
    typename M::body_type record;
    record.classroom_id = 503;
    record.from_user_id = 2004;
    (visit.Requests().*RoomRequestMember<M>::member)(record);
    const auto sent = sink.Of<M>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].classroom_id, 501);
    EXPECT_EQ(sent[0].from_user_id, 2001);
  });
  EXPECT_EQ(requests, 48);
  EXPECT_EQ(sink.calls.size(), 48u);
}

TEST(RoomSession, TheNetworkLineChoosesTheServer) {
  const std::vector<RoomServerAddress> two = {{"10.0.0.1", 7002, 1}, {"10.0.0.2", 7002, 2}};
  struct Case {
    std::vector<RoomServerAddress> servers;
    std::vector<int> lines;  // chosen in turn
    const char* server;      // the last choice's
  };
  const Case cases[] = {
      {two, {1}, "10.0.0.1"},      {two, {2}, "10.0.0.2"},
      {two, {2, 0}, "10.0.0.2"},    // the automatic line keeps the server chosen before
      {{two[1]}, {2}, "10.0.0.2"},  // one server: that one, whatever the line
      {{}, {1}, nullptr},
  };
  RecordedRequests sink;
  for (const Case& c : cases) {
    CRoomSession visit(RoomEntry{501, c.servers}, CUserInfo(), sink);
    const RoomServerAddress* server = nullptr;
    for (int line : c.lines) server = visit.ChooseServer(line);
    if (!c.server) {
      EXPECT_EQ(server, nullptr);
      continue;
    }
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->ip, c.server);
  }
}

}  // namespace
