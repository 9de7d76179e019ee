// Entering and leaving a classroom as a user does it: a real `lumora`
// process under a private Xvfb against the local service, whose control
// port and event log tell what the classroom server saw.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "../program/ProgramProcess.h"
#include "ScriptedParticipant.h"
#include "ServiceControl.h"
#include "app/CSoftConfig.h"
#include "app/StartParam.h"
#include "platform/Text.h"
#include "protocol/message_catalogue.h"
// after the program's headers: the X headers define names they use
#include <X11/Xutil.h>

namespace {

// What the screen showed of each window the moment the server mapped it,
// read by an X client of its own on its own thread (a map is answered with
// a read at once, before anybody draws). The root window is painted a
// colour no window of the program has, so a window mapped before it was
// painted shows it, or the black of a backing store nobody painted.
class MapWatcher {
 public:
  static constexpr unsigned long kRootColour = 0xFF00FF;
  struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;          // 0xRRGGBB, rows top-down
    void Save(const std::string& path) const {  // as a binary PPM
      std::ofstream f(path, std::ios::binary);
      f << "P6\n" << width << " " << height << "\n255\n";
      for (unsigned long p : pixels) f.put(char(p >> 16)).put(char(p >> 8)).put(char(p));
    }
  };

  MapWatcher() : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    const Window root = DefaultRootWindow(d_);
    XSetWindowBackground(d_, root, kRootColour);
    XClearWindow(d_, root);
    XSelectInput(d_, root, SubstructureNotifyMask);
    XSync(d_, False);
    thread_ = std::thread([this] { Run(); });
  }
  ~MapWatcher() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  bool Ok() const { return d_ != nullptr; }
  // The first look at each window that was mapped at `width` (any height).
  std::vector<Shot> FirstLooks(int width) {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Shot> out;
    for (const auto& [w, shot] : shots_)
      if (shot.width == width) out.push_back(shot);
    return out;
  }
  // The first look at one window; empty when it was not seen mapped.
  Shot FirstLook(Window w) {
    std::lock_guard<std::mutex> g(lock_);
    const auto it = shots_.find(w);
    return it == shots_.end() ? Shot{} : it->second;
  }
  // A window's pixels now (through this watcher's own connection).
  static Shot Look(Display* d, Window w) {
    Shot shot;
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(d, w, &wa)) return shot;
    XImage* image =
        XGetImage(d, w, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = wa.width;
    shot.height = wa.height;
    shot.pixels.reserve(static_cast<size_t>(wa.width) * static_cast<size_t>(wa.height));
    for (int y = 0; y < wa.height; ++y)
      for (int x = 0; x < wa.width; ++x) shot.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return shot;
  }
  // The 16-pixel tiles of `first` that show nothing of the window (all
  // black, or all the root's colour) where `settled` shows something.
  static int UnpaintedTiles(const Shot& first, const Shot& settled) {
    int unpainted = 0;
    const int width = std::min(first.width, settled.width), height = std::min(first.height, settled.height);
    for (int ty = 0; ty + 16 <= height; ty += 16)
      for (int tx = 0; tx + 16 <= width; tx += 16) {
        auto plain = [&](const Shot& s, unsigned long colour) {
          for (int y = ty; y < ty + 16; ++y)
            for (int x = tx; x < tx + 16; ++x)
              if (s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] != colour)
                return false;
          return true;
        };
        for (unsigned long colour : {0x000000ul, kRootColour})
          if (plain(first, colour) && !plain(settled, colour)) ++unpainted;
      }
    return unpainted;
  }

 private:
  void Run() {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window gone while looked at
    while (!stop_) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type != MapNotify) continue;
        Shot shot = Look(d_, e.xmap.window);
        std::lock_guard<std::mutex> g(lock_);
        if (shot.width > 0) shots_.try_emplace(e.xmap.window, std::move(shot));
      }
      pollfd f{ConnectionNumber(d_), POLLIN, 0};
      poll(&f, 1, 20);
    }
  }

  Display* d_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::map<Window, Shot> shots_;
};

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
  // Where the program's steps are followed: its stderr, or its log file
  // for a case about what stderr leaves out.
  std::string Errors() const { return ReadFile(folder_ / stepsFrom_); }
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
                                     folder_ / "lumora.out", folder_ / "lumora.err", folder_.Dir(), env_);
    Window login = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
          for (Window w : x_.FindAll("Lumora"))
            if (x_.Width(w) == 380) login = w;
          return login != 0;
        },
        40))
        << Errors();
    // The lobby is mapped beside the login window at this start: the login
    // is typed once the login window has the keyboard for good.
    ASSERT_NE(x_.WaitWindow("Lumora"), 0u);
    ASSERT_NO_FATAL_FAILURE(Type(login, account, password));
    ASSERT_TRUE(StderrHas("logged in as user")) << Errors();
  }
  // Types into the window's first two boxes (clicked at the account box),
  // once the window has the keyboard.
  void Type(Window w, const std::string& first, const std::string& second, int x = 180, int y = 174) {
    Xdotool("windowfocus " + std::to_string(w));
    ASSERT_TRUE(x_.AwaitKeyboard(w)) << x_.KeyboardOwner();
    Xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    Xdotool("type --delay 15 '" + first + "'");
    if (!second.empty()) {
      Xdotool("key Tab");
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
  // The teacher's `lines` chat lines to student 2001 in classroom 501, in
  // one write of the service.
  bool FloodOfChat(int lines) {
    const std::string chat =
        R"({"classroom_id": 501, "from_user_id": 1001, "to_user_id": 0, "chat_type": 0, "color_value": 0, )"
        R"("chat_text": "第十二页的例题请再看一遍 see page 12 again", "font_info": {"name": "宋体", "size": 10}})";
    return Control(controlPort_, "flood 2001 217 " + std::to_string(lines) + " " + chat).find("\"ok\"") !=
           std::string::npos;
  }
  bool Participant(int classroom, int user) {
    return State(classroom).find("{\"user_id\": " + std::to_string(user) + ",") != std::string::npos;
  }

  ProgramFolder folder_;
  std::vector<std::string> env_{"XDG_RUNTIME_DIR=" + (folder_ / "run").string()};
  std::string stepsFrom_ = "lumora.err";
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
  // the lobby's page, behind the classroom, is asked for once the classroom
  // is up, not at the login on the way in
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(folder_ / "log.log").find("the lobby page is asked for") != std::string::npos;
  })) << ReadFile(folder_ / "log.log");
  const std::string log = ReadFile(folder_ / "log.log");
  EXPECT_LT(log.find("in classroom 501 as user 1001"), log.find("the lobby page is asked for")) << log;
  // closing the program leaves the classroom: the leave request names the
  // held page and reaches the service before the connection closes
  x_.Close(x_.WaitWindow("Lumora(teacher1)"));
  ASSERT_TRUE(RoomLogHas("room: user 1001 left 501 with pages [1:1]")) << ReadFile(RoomLogPath());
  EXPECT_EQ(ReadFile(RoomLogPath()).find("lost from 501"), std::string::npos) << ReadFile(RoomLogPath());
  EXPECT_EQ(child_->Wait(30), 18) << Errors();
  EXPECT_FALSE(Participant(501, 1001));
  // the window's close is logged as it begins and as it ends, around the
  // closing of the classroom's connection
  const std::string closed = ReadFile(folder_ / "log.log");
  const size_t begun = closed.find("DlgClassRoom: close begin");
  ASSERT_NE(begun, std::string::npos) << closed.substr(closed.size() - std::min<size_t>(closed.size(), 4000));
  const size_t ended = closed.find("DlgClassRoom: close end", begun);
  EXPECT_NE(ended, std::string::npos);
}

TEST_F(ClassroomEntry, AWrongClassroomPasswordSaysSoAndIsNeverLogged) {
  StartAndLogIn(502, "teacher1", "secret1");
  // the password question of the locked classroom, then its refusal
  Window prompt = 0;
  ASSERT_TRUE(WaitFor([&] { return (prompt = TopLevelOfSize(320, 160)) != 0; }, 40)) << Errors();
  ASSERT_NO_FATAL_FAILURE(Type(prompt, "notthedoor", "", 160, 82));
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
  // The lobby goes out of the way while the classroom is entered: what
  // shows under a window mapped before it is painted is then the root's
  // colour. The classroom window is the widest, the lobby 960 wide.
  auto mapped = [&] {
    std::vector<Window> out;
    Window root = DefaultRootWindow(x_.get()), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(x_.get(), root, &root, &parent, &kids, &n))
      for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes wa;
        if (XGetWindowAttributes(x_.get(), kids[i], &wa) && wa.map_state == IsViewable) out.push_back(kids[i]);
      }
    if (kids) XFree(kids);
    std::sort(out.begin(), out.end(), [&](Window a, Window b) { return x_.Width(a) > x_.Width(b); });
    return out;
  };
  for (Window w : mapped())
    if (x_.Width(w) == 960) Xdotool("windowmove " + std::to_string(w) + " 3000 3000");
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

// The login and classroom windows reach the screen painted: the first look
// at each when the server maps it shows no part left unpainted. Then a
// burst of chat lines from the service keeps the classroom busy for
// seconds; a click on "发送" during it is answered between the lines, before
// the last of them: the line it sends reaches the service ahead of the
// answer to a question sent after the burst.
TEST_F(ClassroomEntry, WindowsShowPaintedAndAClickIsAnsweredDuringAFloodOfChat) {
  MapWatcher watcher;
  ASSERT_TRUE(watcher.Ok());
  StartAndLogIn(501, "student1", "pass2001");
  // The lobby goes out of the way while the classroom is entered: what
  // shows under a window mapped before it is painted is then the root's
  // colour. The classroom window is the widest, the lobby 960 wide.
  auto mapped = [&] {
    std::vector<Window> out;
    Window root = DefaultRootWindow(x_.get()), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(x_.get(), root, &root, &parent, &kids, &n))
      for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes wa;
        if (XGetWindowAttributes(x_.get(), kids[i], &wa) && wa.map_state == IsViewable) out.push_back(kids[i]);
      }
    if (kids) XFree(kids);
    std::sort(out.begin(), out.end(), [&](Window a, Window b) { return x_.Width(a) > x_.Width(b); });
    return out;
  };
  for (Window w : mapped())
    if (x_.Width(w) == 960) Xdotool("windowmove " + std::to_string(w) + " 3000 3000");
  ASSERT_TRUE(StderrHas("in classroom 501 as user 2001")) << Errors();
  Window room = 0;
  ASSERT_TRUE(WaitFor([&] {
    const auto all = mapped();
    room = !all.empty() && x_.Width(all.front()) > 1000 ? all.front() : 0;
    return room != 0;
  })) << x_.Listing();
  ASSERT_TRUE(x_.Settle(room, 10));
  for (Window w : mapped())
    if (w != room) Xdotool("windowmove " + std::to_string(w) + " 3000 3000");
  Xdotool("windowmove --sync " + std::to_string(room) + " 0 0");
  Xdotool("windowraise " + std::to_string(room));
  Xdotool("windowfocus --sync " + std::to_string(room));
  ASSERT_TRUE(WaitFor([&] { return x_.HasFocus(room); }, 10));

  // the login window and the classroom window, as first seen and as painted
  Display* d = x_.get();
  const auto logins = watcher.FirstLooks(380);
  ASSERT_FALSE(logins.empty());
  const Window login = TopLevelOfSize(380, 350);
  if (login != 0) {  // still there behind the classroom: its settled pixels
    const MapWatcher::Shot now = MapWatcher::Look(d, login);
    EXPECT_EQ(MapWatcher::UnpaintedTiles(logins.front(), now), 0) << "the login window at its first map";
  }
  const MapWatcher::Shot settled = MapWatcher::Look(d, room);
  const MapWatcher::Shot first = watcher.FirstLook(room);
  ASSERT_GT(first.width, 0);
  EXPECT_EQ(MapWatcher::UnpaintedTiles(first, settled), 0) << "the classroom window at its first map";
  if (const char* dir = std::getenv("LUMORA_SHOT_DIR")) {
    first.Save(std::string(dir) + "/classroom-first-map.ppm");
    settled.Save(std::string(dir) + "/classroom-settled.ppm");
  }

  // a line typed into the talk input, to be sent by a click on "发送"
  int width = 0, height = 0;
  {
    XWindowAttributes wa{};
    XGetWindowAttributes(d, room, &wa);
    width = wa.width;
    height = wa.height;
  }
  auto received = [&] { return Control(controlPort_, "received 2001"); };
  // where the nth (from 1) message `id` is among those received, or -1
  auto position = [&](const std::string& ids, int id, int nth = 1) {
    const std::regex any("(\\d+)");
    int at = 0;
    for (auto it = std::sregex_iterator(ids.begin(), ids.end(), any); it != std::sregex_iterator(); ++it, ++at)
      if (std::stoi((*it)[1]) == id && --nth == 0) return at;
    return -1;
  };
  auto typeIntoInput = [&](const std::string& text) {
    Xdotool("mousemove --window " + std::to_string(room) + " " + std::to_string(width - 336 + 100) + " " +
            std::to_string(height - 152 + 40) + " click 1");
    Xdotool("type --delay 20 '" + text + "'");
  };
  auto clickSend = [&] {
    Xdotool("mousemove --window " + std::to_string(room) + " " + std::to_string(width - 76) + " " +
            std::to_string(height - 54) + " click 1");
  };
  // A first line before the burst, typed once the classroom has the keyboard.
  Xdotool("windowfocus " + std::to_string(room));
  ASSERT_TRUE(x_.AwaitKeyboard(room)) << x_.KeyboardOwner();
  typeIntoInput("hello");
  clickSend();
  ASSERT_TRUE(WaitFor([&] { return position(received(), lum::MsgChatReq::kMsgId) >= 0; }, 20))
      << "the line said before the burst did not arrive";
  typeIntoInput("hello again");

  // the burst, then the teacher's question to speak, which the program
  // answers when it comes to it
  const int lines = 600;
  ASSERT_TRUE(FloodOfChat(lines));
  ASSERT_NE(Control(controlPort_, R"(send 2001 341 {"classroom_id": 501, "from_user_id": 1001, "to_user_id": 2001})")
                .find("\"ok\""),
            std::string::npos);

  clickSend();
  ASSERT_TRUE(WaitFor([&] { return position(received(), lum::MsgForceMediaRes::kMsgId) >= 0; }, 120)) << received();
  const std::string ids = received();
  const int sent = position(ids, lum::MsgChatReq::kMsgId, 2), answer = position(ids, lum::MsgForceMediaRes::kMsgId);
  ASSERT_GE(sent, 0) << "the click did not send the line before the burst was over: " << ids << Shot("flood-end");
  EXPECT_LT(sent, answer) << ids;
}

// From a desktop launcher stderr is the session's log: a class with a
// flood of chat leaves nothing there of the lines shown, which the log file
// keeps, each once. ALSA's complaints (a machine without a sound card) are
// in the log once per kind, and the threads the program starts have names.
TEST_F(ClassroomEntry, AFloodOfChatIsInTheLogFileAndNotOnStderr) {
  env_.push_back("LUMORA_LOG_STDERR=");  // as a user starts it
  stepsFrom_ = "log.log";
  StartAndLogIn(501, "student1", "pass2001");
  ASSERT_TRUE(StderrHas("in classroom 501 as user 2001")) << Errors();
  const int lines = 1000;
  ASSERT_TRUE(FloodOfChat(lines));
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const std::string shown = "chat line from user 1001 to 0 shown";
  ASSERT_TRUE(WaitFor([&] { return count(Errors(), shown) >= lines; }, 180))
      << count(Errors(), shown) << Shot("log-flood");
  Shot("log-flood-shown");

  // the threads, while the program runs
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(child_->Pid()) + "/task", ec)) {
    std::string name = ReadFile(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.insert(name);
  }
  for (const char* named : {"net-runner", "net-send", "net-stage", "image-runner", "image-stage", "image-queue"})
    EXPECT_EQ(names.count(named), 1u) << named << " among " << testing::PrintToString(names);
  child_->Stop();

  const std::string log = Errors(), err = ReadFile(folder_ / "lumora.err");
  EXPECT_EQ(count(log, shown), lines);
  EXPECT_EQ(count(err, "INFO"), 0) << err.substr(0, 2000);
  EXPECT_EQ(count(err, "chat line"), 0) << err.substr(0, 2000);
  EXPECT_LT(err.size(), 4096u) << err.substr(0, 2000);
  // each of ALSA's messages once, whatever the number of times it said it
  std::map<std::string, int> alsa;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (const size_t at = line.find(": alsa: "); at != std::string::npos) ++alsa[line.substr(at)];
  for (const auto& [text, times] : alsa) EXPECT_EQ(times, 1) << text;
}

TEST_F(ClassroomEntry, ALostServiceAsksWhetherToReconnect) {
  StartAndLogIn(501, "teacher1", "secret1");
  ASSERT_TRUE(StderrHas("in classroom 501 as user 1001")) << Errors();
  service_.reset();  // the whole local service stops
  EXPECT_TRUE(StderrHas("网络异常断开，是否重连？")) << Errors();
}

}  // namespace
