// Entering and leaving a classroom as a user does it: a real `lumora`
// process under a private Xvfb against the local service, whose control
// port and event log tell what the classroom server saw.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "../program/ProgramProcess.h"
#include "ScriptedParticipant.h"
#include "ServiceControl.h"
#include "app/CSoftConfig.h"
#include "app/StartParam.h"
#include "platform/Text.h"

namespace {

class ClassroomEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsThere()) GTEST_SKIP() << "needs DISPLAY, xdotool and xmllint";
    ASSERT_NE(x_.get(), nullptr);
    service_ = std::make_unique<LocalService>(folder_, std::vector<std::string>{"--room-log", RoomLogPath()});
    ASSERT_TRUE(service_->Ready()) << ReadFile(folder_ / "devserver.err");
    const std::string log = ReadFile(folder_ / "devserver.log");
    roomPort_ = PortOf(log, "room");
    controlPort_ = PortOf(log, "control");
    ASSERT_GT(roomPort_, 0) << log;
  }
  void TearDown() override {
    if (child_) child_->Stop();
  }
  std::string RoomLogPath() const { return (folder_ / "room.log").string(); }
  std::string Errors() const { return ReadFile(folder_ / "lumora.err"); }
  bool StderrHas(const std::string& text, double seconds = 40) {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, seconds);
  }
  bool RoomLogHas(const std::string& text, double seconds = 30) {
    return WaitFor([&] { return ReadFile(RoomLogPath()).find(text) != std::string::npos; }, seconds);
  }
  std::string State(int classroom) { return Control(controlPort_, "state " + std::to_string(classroom)); }

  // Starts the program with the share link of `classroom` and logs in at
  // the login window it opens first.
  void StartAndLogIn(int classroom, const std::string& account, const std::string& password) {
    const std::string link = platform::utf16_to_utf8(
        BuildShareUrl(classroom, {{"127.0.0.1", roomPort_, 1}}, CSoftConfig::kDefaultStartParamKey));
    child_ = std::make_unique<Child>(std::vector<std::string>{(folder_ / "lumora").string(), link},
                                     folder_ / "lumora.out", folder_ / "lumora.err", folder_.Dir(),
                                     std::vector<std::string>{"XDG_RUNTIME_DIR=" + (folder_ / "run").string()});
    Window login = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
          for (Window w : x_.FindAll("Lumora"))
            if (x_.Width(w) == 380) login = w;
          return login != 0;
        },
        40))
        << Errors();
    // The lobby is mapped beside the login window at this start; keys typed
    // while it takes the activation would go astray, so the login is typed
    // again (into emptied boxes) while its window is still there.
    ASSERT_NE(x_.WaitWindow("Lumora"), 0u);
    for (int attempt = 0; attempt < 4 && !StderrHas("logged in as user", 0); ++attempt) {
      if (attempt > 0) {
        // the refusal's box goes first
        for (Window w : x_.FindAll("Lumora"))
          if (w != login && x_.Width(w) != 960) x_.Close(w);
        if (!WaitFor([&] { return x_.FindAll("Lumora").size() <= 2; }, 10)) break;
      }
      if (TopLevelOfSize(380, 350) != login) break;
      Type(login, account, password, 180, 174, attempt > 0);
      StderrHas("logged in as user", 10);
    }
    ASSERT_TRUE(StderrHas("logged in as user")) << Errors();
  }
  // Types into the window's first two boxes (clicked at the account box).
  void Type(Window w, const std::string& first, const std::string& second, int x = 180, int y = 174,
            bool clear = false) {
    Xdotool("windowfocus " + std::to_string(w));
    ASSERT_TRUE(WaitFor([&] { return x_.HasFocus(w); }, 10));
    ASSERT_TRUE(x_.Settle(w, 10));
    Xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    auto emptyBox = [&] {
      if (!clear) return;
      std::string keys = "key --delay 5 End";
      for (int i = 0; i < 40; ++i) keys += " BackSpace";
      Xdotool(keys);
    };
    emptyBox();
    Xdotool("type --delay 15 '" + first + "'");
    if (!second.empty()) {
      Xdotool("key Tab");
      emptyBox();
      Xdotool("type --delay 15 '" + second + "'");
    }
    Xdotool("key Return");
  }
  // A mapped top-level window of that size (the password question has no
  // title of its own).
  Window TopLevelOfSize(int width, int height) {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable && wa.width == width &&
          wa.height == height)
        found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
  }
  bool Participant(int classroom, int user) {
    return State(classroom).find("{\"user_id\": " + std::to_string(user) + ",") != std::string::npos;
  }

  ProgramFolder folder_;
  XConnection x_;
  std::unique_ptr<LocalService> service_;
  std::unique_ptr<Child> child_;
  int roomPort_ = 0;
  int controlPort_ = 0;
};

TEST_F(ClassroomEntry, TheTeacherEntersThroughTheFourStepsAndLeavesWithEveryHeldPage) {
  StartAndLogIn(501, "teacher1", "secret1");
  ASSERT_TRUE(StderrHas("in classroom 501 as user 1001")) << Errors();
  // the wait dialog was told each step, in order
  const std::string err = Errors();
  size_t at = 0;
  for (const char* step : {"连接教室服务器成功", "获取教室信息成功", "获取用户列表成功", "获取文档列表成功"}) {
    const size_t found = err.find(std::string("entering the classroom: ") + step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << err;
    at = found;
  }
  EXPECT_TRUE(WaitFor([&] { return Participant(501, 1001); })) << State(501);
  // the window asks for the current page; its image arrives and is held
  // (the next page's image is fetched ahead, but not yet held as a page)
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(folder_ / "log.log").find("download ok file:8a8ddd23b9dd03f13a46a57e2b6e4114.png,key:1_1") !=
           std::string::npos;
  })) << ReadFile(folder_ / "log.log");
  // closing the program leaves the classroom: the leave request names the
  // held page and reaches the service before the connection closes
  x_.Close(x_.WaitWindow("Lumora(teacher1)"));
  ASSERT_TRUE(RoomLogHas("room: user 1001 left 501 with pages [1:1]")) << ReadFile(RoomLogPath());
  EXPECT_EQ(ReadFile(RoomLogPath()).find("lost from 501"), std::string::npos) << ReadFile(RoomLogPath());
  EXPECT_EQ(child_->Wait(30), 18) << Errors();
  EXPECT_FALSE(Participant(501, 1001));
}

TEST_F(ClassroomEntry, AWrongClassroomPasswordSaysSoAndIsNeverLogged) {
  StartAndLogIn(502, "teacher1", "secret1");
  // the password question of the locked classroom, then its refusal
  Window prompt = 0;
  ASSERT_TRUE(WaitFor([&] { return (prompt = TopLevelOfSize(320, 160)) != 0; }, 40)) << Errors();
  // typing into a window that has only just been mapped can go astray on a
  // loaded machine: typed again while the question is still there
  for (int attempt = 0; attempt < 3 && !StderrHas("密码错误", 0); ++attempt) {
    if (TopLevelOfSize(320, 160) != prompt) break;
    Type(prompt, "notthedoor", "", 160, 82);
    StderrHas("密码错误", 8);
  }
  ASSERT_TRUE(StderrHas("密码错误")) << Errors();
  EXPECT_EQ(Errors().find("in classroom 502"), std::string::npos);
  EXPECT_FALSE(Participant(502, 1001));
  // neither the typed password nor the tickets reach the program's log
  const std::string log = ReadFile(folder_ / "log.log") + Errors();
  EXPECT_EQ(log.find("notthedoor"), std::string::npos);
  EXPECT_EQ(log.find("wt-teacher1"), std::string::npos);
}

TEST_F(ClassroomEntry, AStudentsRaisedHandReachesTheTeachersParticipantTabs) {
  StartAndLogIn(501, "teacher1", "secret1");
  ASSERT_TRUE(StderrHas("in classroom 501 as user 1001")) << Errors();
  ScriptedParticipant student(folder_.Dir(), PortOf(ReadFile(folder_ / "devserver.log"), "login"), roomPort_,
                              "student1", "pass2001", "hand");
  ASSERT_TRUE(student.Done()) << student.Output();
  // the teacher's tabs count the participants and the raised hand
  EXPECT_TRUE(WaitFor([&] {
    const std::string log = ReadFile(folder_ / "log.log");
    return log.find("participant tab: 举手(1)") != std::string::npos &&
           log.find("participant tab: 用户(2)") != std::string::npos;
  })) << ReadFile(folder_ / "log.log");
}

TEST_F(ClassroomEntry, TheTeachersKickClosesTheStudentsClassroomWithItsText) {
  StartAndLogIn(501, "student1", "pass2001");
  ASSERT_TRUE(StderrHas("in classroom 501 as user 2001")) << Errors();
  ScriptedParticipant teacher(folder_.Dir(), PortOf(ReadFile(folder_ / "devserver.log"), "login"), roomPort_,
                              "teacher1", "secret1", "kick:2001");
  ASSERT_TRUE(teacher.Done()) << teacher.Output();
  EXPECT_TRUE(StderrHas("left the classroom by a kick of type 7")) << Errors();
  EXPECT_TRUE(WaitFor([&] {
    return ReadFile(folder_ / "log.log").find("message box: 被请出教室") != std::string::npos;
  })) << ReadFile(folder_ / "log.log");
  EXPECT_TRUE(WaitFor([&] { return !Participant(501, 2001); })) << State(501);
}

TEST_F(ClassroomEntry, ALostServiceAsksWhetherToReconnect) {
  StartAndLogIn(501, "teacher1", "secret1");
  ASSERT_TRUE(StderrHas("in classroom 501 as user 1001")) << Errors();
  service_.reset();  // the whole local service stops
  EXPECT_TRUE(StderrHas("网络异常断开，是否重连？")) << Errors();
}

}  // namespace
