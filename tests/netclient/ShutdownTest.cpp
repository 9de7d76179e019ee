// Shutting the network side down in the middle of traffic: the threads stop
// before what they use goes, and nothing received is left behind.
#include <filesystem>

#include "NetTestSupport.h"

using namespace nettest;

namespace {

// Sockets only: threads started by the manager open and close wake-up
// descriptors of their own at moments a loaded machine shifts, so a count of
// every descriptor taken before the connections opened could already hold
// them or not.
int OpenSockets() {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    n += !ec && target.native().starts_with("socket:");
  }
  return n;
}

using HelloMsg = lum::MsgHelloNotify;
using LoginRes = lum::MsgClientLoginRes;

TEST(Shutdown, StopsThreadsBeforeTheirObjectsWhileMessagesAreInFlight) {
  ASSERT_TRUE(Proc().server.Ok());
  CNetworkManager* m = CNetworkManager::GetInstance();
  const int sockets = OpenSockets();
  auto* login = m->GetLoginClient();
  ASSERT_EQ(login->open("127.0.0.1", Proc().server.LoginPort()), 0);
  const int h = WaitFor(Proc().login, WM_LOGIN_HELLO);
  ASSERT_GE(h, 0);
  const std::string digest = Md5Hex("secret1");
  SendClientPasswordLoginReq(ObjectAt<HelloMsg>(h)->body.server_random, "teacher1", digest);
  const int r = WaitFor(Proc().login, WM_LOGIN_RES);
  ASSERT_GE(r, 0);
  const auto info = DecodeUserInfo(ObjectAt<LoginRes>(r)->body.user_info, digest);

  auto* room = m->GetRoomClient();
  ASSERT_EQ(room->open("127.0.0.1", Proc().server.RoomPort()), 0);
  const int rh = WaitFor(Proc().main, WM_ROOM_HELLO);
  ASSERT_GE(rh, 0);
  NetworkRoomRequests().SendEnterRoomReq(
      Entering(501, static_cast<int32_t>(ObjectAt<HelloMsg>(rh)->body.server_random), info.user_id, info.session_key));
  ASSERT_GE(WaitFor(Proc().main, WM_ROOM_ENTER_RES), 0);
  m->SetUserAndClassroom(info.user_id, 501);
  for (int i = 0; i < 200; ++i)
    NetworkRoomRequests().SendChatReq(ChatLine(501, info.user_id, "burst " + std::to_string(i)));
  Clock().advance(kKeepAliveMs);

  // Answers are still arriving and queued while everything stops.
  m->Shutdown();
  EXPECT_FALSE(room->is_connected());
  EXPECT_FALSE(login->is_connected());
  EXPECT_EQ(room->get_current_handler(), nullptr);
  EXPECT_EQ(OpenSockets(), sockets) << "both sockets closed";
  EXPECT_EQ(m->Shutdown(), 0);  // a second time changes nothing
  // no connection any more: nothing, no failure
  NetworkRoomRequests().SendHandupReq(From<lum::room_server::CommonReq>(501, info.user_id));
  Settle();
}

}  // namespace
