// The class status between real `lumora` processes under a private Xvfb
// against the local service: the teacher's start reaches every window, an
// administrator's lock reaches the teacher, a trial listener is told a
// minute before the trial ends. What the windows show is read from the
// lines the program writes for it (stderr and its log).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "../program/ProgramProcess.h"
#include "ScriptedParticipant.h"
#include "ServiceControl.h"
#include "app/CSoftConfig.h"
#include "app/StartParam.h"
#include "platform/Text.h"

namespace {

// Every command of `lines` on one connection to the service's control port,
// their answers read as they come; how many answers were not {"ok": true}.
int ControlAll(int port, const std::vector<std::string>& lines) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return static_cast<int>(lines.size());
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int failed = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) failed = static_cast<int>(lines.size());
  std::string answers;
  // in batches, each answered before the next goes: neither side's buffers fill
  for (size_t from = 0; failed == 0 && from < lines.size(); from += 200) {
    std::string batch;
    const size_t to = std::min(lines.size(), from + 200);
    for (size_t i = from; i < to; ++i) batch += lines[i] + "\n";
    if (send(fd, batch.data(), batch.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(batch.size())) {
      failed = static_cast<int>(lines.size() - from);
      break;
    }
    for (size_t got = 0; got < to - from;) {
      char buf[65536];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return failed + static_cast<int>(lines.size() - from - got);
      answers.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = answers.find('\n')) != std::string::npos; answers.erase(0, nl + 1), ++got)
        failed += answers.compare(0, nl, "{\"ok\": true}") != 0;
    }
  }
  close(fd);
  return failed;
}

// One participant: a program of its own in a folder of its own.
struct Client {
  ProgramFolder folder;
  std::unique_ptr<Child> child;
  std::string Errors() const { return ReadFile(folder / "lumora.err"); }
  bool Says(const std::string& text, double seconds = 40) const {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, seconds);
  }
  // In the log file, where the lines below the warnings go.
  bool Logs(const std::string& text, double seconds = 40) const {
    return WaitFor([&] { return ReadFile(folder / "log.log").find(text) != std::string::npos; }, seconds);
  }
};

class ClassStatusProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsThere()) GTEST_SKIP() << "needs DISPLAY, xdotool and xmllint";
    ASSERT_NE(x_.get(), nullptr);
    service_ = std::make_unique<LocalService>(serviceFolder_);
    ASSERT_TRUE(service_->Ready()) << ReadFile(serviceFolder_ / "devserver.err");
    const std::string log = ReadFile(serviceFolder_ / "devserver.log");
    roomPort_ = PortOf(log, "room");
    controlPort_ = PortOf(log, "control");
    ASSERT_GT(roomPort_, 0) << log;
    ASSERT_GT(controlPort_, 0) << log;
  }
  void TearDown() override {
    for (auto& c : clients_)
      if (c->child) c->child->Stop();
  }

  // Starts a program with the share link of `classroom` and logs in at the
  // login window it opens first, typed once when that window has the
  // keyboard.
  Client& Enter(int classroom, const std::string& account, const std::string& password) {
    clients_.push_back(std::make_unique<Client>());
    Client& c = *clients_.back();
    WriteFile(c.folder / "SoftConfig.xml", ReadFile(serviceFolder_ / "SoftConfig.xml"));
    const std::string link = platform::utf16_to_utf8(
        BuildShareUrl(classroom, {{"127.0.0.1", roomPort_, 1}}, CSoftConfig::kDefaultStartParamKey));
    c.child = std::make_unique<Child>(std::vector<std::string>{(c.folder / "lumora").string(), link},
                                      c.folder / "lumora.out", c.folder / "lumora.err", c.folder.Dir(),
                                      std::vector<std::string>{"XDG_RUNTIME_DIR=" + (c.folder / "run").string(),
                                                               // web views record their pages only
                                                               "LUMORA_WEB_ENGINE=null"});
    Window login = 0;
    EXPECT_TRUE(WaitFor([&] { return (login = WindowOf(c, 380, true)) != 0; }, 40)) << c.Errors();
    if (!login) return c;
    EXPECT_TRUE(Focus(login)) << x_.KeyboardOwner();
    TypeLogin(login, account, password);
    EXPECT_TRUE(c.Says("logged in as user", 30)) << c.Errors();
    return c;
  }
  // A mapped "Lumora" window of the client's process: exactly `width` wide,
  // or (exact false) narrower than it.
  Window WindowOf(const Client& c, int width, bool exact) {
    for (Window w : x_.FindAll("Lumora")) {
      if (x_.PidOf(w) != c.child->Pid()) continue;
      if (exact ? x_.Width(w) == width : x_.Width(w) < width) return w;
    }
    return 0;
  }
  // Focuses a window once it has come to rest, and waits until it has the
  // keyboard (a window just mapped may still be placed, or another window
  // of the program still take the keyboard); false when it never had it.
  bool Focus(Window w) {
    x_.Settle(w, 10);
    Xdotool("windowfocus " + std::to_string(w));
    return x_.AwaitKeyboard(w);
  }
  // Waits for the plain message box that shows `text`, then answers every
  // box the client has open with Return, the newest first (the classroom
  // may also have told something else before, "文档不存在" of a classroom
  // without documents, and the older box waits under the newer one).
  bool Answer(const Client& c, const std::string& text) {
    if (!c.Says(text)) return false;
    std::vector<Window> boxes;
    if (!WaitFor([&] { return !(boxes = BoxesOf(c)).empty(); }, 20)) return false;
    // One Return on each box, the newest first (a box cannot end before
    // the one over it): each must end on its Return.
    while (!boxes.empty()) {
      // the one with the keyboard, where the program gave it one (a box
      // over another holds the keyboard for itself), else the top one
      Window box = boxes.back();
      for (Window b : boxes)
        if (x_.HasKeyboard(b)) box = b;
      bool ended = false;
      for (int press = 0; press < 3 && !ended; ++press) {
        if (!Focus(box)) {
          // a wait that ended by itself as it was focused is no box to answer
          if (!Contains(boxes = BoxesOf(c), box)) break;
          return false;
        }
        Xdotool("key Return");
        ended = WaitFor([&] { return !Contains(boxes = BoxesOf(c), box); }, 10);
        // Two clients share this display without a window manager: the
        // other one's windows, mapped as it gets back in, can take the
        // keyboard between the focus and the key. Only then is the key
        // pressed again; a Return the box had and did not answer fails.
        if (!ended && x_.HasKeyboard(box)) return false;
      }
      if (!ended && Contains(boxes = BoxesOf(c), box)) return false;
      if (boxes.empty()) WaitFor([&] { return !(boxes = BoxesOf(c)).empty(); }, 1);
    }
    return true;
  }
  // The client's widest window: its classroom once it is in one.
  Window ClassroomOf(const Client& c) {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr, widest = 0;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (!XGetWindowAttributes(d, kids[i], &wa) || wa.map_state != IsViewable) continue;
      if (x_.PidOf(kids[i]) == c.child->Pid() && (!widest || wa.width > x_.Width(widest))) widest = kids[i];
    }
    if (kids) XFree(kids);
    return widest;
  }
  // Only this client's classroom on the screen, at the top left and
  // focused: there is no window manager, and the others' windows come to the
  // front now and then.
  Window Alone(const Client& c) {
    for (auto& other : clients_) {
      if (other.get() == &c || !other->child) continue;
      if (Window w = ClassroomOf(*other)) Xdotool("windowmove " + std::to_string(w) + " 3000 3000");
    }
    const Window room = ClassroomOf(c);
    Xdotool("windowmove --sync " + std::to_string(room) + " 0 0");
    Xdotool("windowraise " + std::to_string(room));
    Focus(room);
    return room;
  }
  // A viewable top-level window of the client exactly `width` wide (its
  // dialogs), 0 when there is none.
  Window WindowSized(const Client& c, int width) {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable && wa.width == width &&
          x_.PidOf(kids[i]) == c.child->Pid())
        found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
  }
  // The pixels of the class-time text at the foot of a classroom (its
  // status bar's first 200 columns); none while it does not show.
  std::vector<unsigned long> ClassTimePixels(Window room) {
    XWindowAttributes wa;
    std::vector<unsigned long> pixels;
    if (!XGetWindowAttributes(x_.get(), room, &wa) || wa.map_state != IsViewable || wa.height < 40 || wa.width < 220)
      return pixels;
    XImage* img = XGetImage(x_.get(), room, 11, wa.height - 30, 200, 29, AllPlanes, ZPixmap);
    if (!img) return pixels;
    for (int y = 0; y < 29; ++y)
      for (int x = 0; x < 200; ++x) pixels.push_back(XGetPixel(img, x, y) & 0xFFFFFF);
    XDestroyImage(img);
    return pixels;
  }
  void ClickIn(Window w, int x, int y) {
    Xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static bool Contains(const std::vector<Window>& windows, Window w) {
    return std::find(windows.begin(), windows.end(), w) != windows.end();
  }
  // The client's plain message boxes, in stacking order (the newest last).
  std::vector<Window> BoxesOf(const Client& c) {
    std::vector<Window> boxes;
    for (Window w : x_.FindAll("Lumora"))
      if (x_.PidOf(w) == c.child->Pid() && x_.Width(w) < 600) boxes.push_back(w);
    return boxes;
  }
  std::string State(int classroom) { return Control(controlPort_, "state " + std::to_string(classroom)); }
  bool HasStatus(int classroom, int status) {
    return WaitFor(
        [&] { return State(classroom).find("\"status\": " + std::to_string(status) + ",") != std::string::npos; });
  }
  bool Participant(int classroom, int user) {
    return WaitFor(
        [&] { return State(classroom).find("{\"user_id\": " + std::to_string(user) + ",") != std::string::npos; });
  }

  ProgramFolder serviceFolder_;
  XConnection x_;
  std::unique_ptr<LocalService> service_;
  std::vector<std::unique_ptr<Client>> clients_;
  int roomPort_ = 0;
  int controlPort_ = 0;
};

// The planned start of classroom 501 has passed when the teacher enters:
// the teacher is told so, and answering starts the class in every window.
// Past the planned end the teacher's class-state button ends it, in every
// window too.
TEST_F(ClassStatusProcess, TheTeachersStartAndEndReachEveryWindow) {
  Client& student = Enter(501, "student1", "pass2001");
  ASSERT_TRUE(student.Says("in classroom 501 as user 2001")) << student.Errors();
  EXPECT_EQ(student.Errors().find("class time: 已经上课"), std::string::npos);
  ASSERT_TRUE(Participant(501, 2001)) << State(501);
  Client& teacher = Enter(501, "teacher1", "secret1");
  ASSERT_TRUE(Answer(teacher, "上课时间已到，请老师开始上课。")) << teacher.Errors();
  ASSERT_TRUE(HasStatus(501, 2)) << State(501);
  EXPECT_TRUE(teacher.Says("class time: 已经上课：0分钟")) << teacher.Errors();
  EXPECT_TRUE(student.Says("class time: 已经上课：0分钟")) << student.Errors();
  EXPECT_EQ(student.Errors().find("上课时间已到"), std::string::npos) << "the notice is the teacher's";

  // the planned end is 50 minutes after the start time, less its 10 minutes
  // of margin: 42 minutes on, the class may end
  Control(controlPort_, "clock +2520");
  // the window knows the service's new time from the next keep-alive
  // answer (every 15 s); its class time shows it at the next minute
  ASSERT_TRUE(teacher.Says("class time: 已经上课：4", 100)) << teacher.Errors();
  // "下课", at the toolbar's right end, opens the teacher's end dialog
  Window finish = 0;
  const Window teachersRoom = Alone(teacher);
  ClickIn(teachersRoom, x_.Width(teachersRoom) - 395, 56);
  WaitFor([&] { return (finish = WindowSized(teacher, 360)) != 0; }, 20);
  ASSERT_NE(finish, 0u) << teacher.Errors() << x_.Listing();
  EXPECT_EQ(teacher.Errors().find("离下课时间还有"), std::string::npos) << teacher.Errors();
  auto ended = [&] { return State(501).find("\"status\": 3,") != std::string::npos; };
  // the student's rating dialog opens over the student's classroom: back
  // on the screen, in front of the teacher's (moved away), under the
  // teacher's dialog
  const Window studentsRoom = ClassroomOf(student);
  Xdotool("windowmove --sync " + std::to_string(teachersRoom) + " 3000 3000");
  Xdotool("windowmove --sync " + std::to_string(studentsRoom) + " 0 0");
  Xdotool("windowraise " + std::to_string(studentsRoom));
  Xdotool("windowraise " + std::to_string(finish));
  ASSERT_TRUE(WaitFor([&] { return !ClassTimePixels(studentsRoom).empty(); }, 10)) << x_.Listing();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // painted where it came up
  const std::vector<unsigned long> inClass = ClassTimePixels(studentsRoom);
  ASSERT_TRUE(Focus(finish)) << x_.KeyboardOwner();
  ClickIn(finish, 360 - 184 + 40, 230 - 40 + 13);  // "确定"
  ASSERT_TRUE(WaitFor(ended, 20)) << State(501) << x_.Listing();
  // the student is asked to rate the lesson; the status bar under the
  // rating no longer says that the class goes on
  Window rating = 0;
  ASSERT_TRUE(WaitFor([&] { return (rating = WindowSized(student, 400)) != 0; }, 30)) << x_.Listing();
  EXPECT_TRUE(student.Says("class time: 已下课", 10)) << student.Errors();
  EXPECT_TRUE(WaitFor([&] { return ClassTimePixels(studentsRoom) != inClass; }, 5))
      << "the student's status bar still shows the class time" << Shot("rating-over-class-time");
  Shot("rating-over-classroom");  // with LUMORA_SHOT_DIR: the status bar under the rating
  // and the student closes the dialog
  x_.Close(rating);
  EXPECT_TRUE(WaitFor([&] { return WindowSized(student, 400) == 0; }, 20)) << x_.Listing();
  EXPECT_TRUE(teacher.Says("class time: 已下课")) << teacher.Errors();
  EXPECT_TRUE(student.Says("class time: 已下课")) << student.Errors();
}

// The teacher turns the class to the web tab and shares an address typed
// into its address bar: the service relays it, and the student's shared
// view goes there, as does the teacher's own.
TEST_F(ClassStatusProcess, TheTeachersSharedPageReachesTheStudent) {
  Client& student = Enter(501, "student1", "pass2001");
  ASSERT_TRUE(student.Says("in classroom 501 as user 2001")) << student.Errors();
  ASSERT_TRUE(Participant(501, 2001)) << State(501);
  Client& teacher = Enter(501, "teacher1", "secret1");
  ASSERT_TRUE(Answer(teacher, "上课时间已到，请老师开始上课。")) << teacher.Errors();
  ASSERT_TRUE(HasStatus(501, 2)) << State(501);
  const std::string page = "http://127.0.0.1/shared/lesson-7.html";
  const std::string shown = "shared web page: " + page;
  const Window room = Alone(teacher);
  // below the two toolbar rows of the 1024-wide window: the web tab
  // "网页共享", then its address bar, typed into once
  ClickIn(room, 142, 93 + 32);
  ClickIn(room, 400, 123 + 32);
  Xdotool("key ctrl+a BackSpace");
  Xdotool("type --delay 15 '" + page + "'");
  Xdotool("key Return");
  EXPECT_TRUE(student.Says(shown)) << student.Errors();
  EXPECT_TRUE(teacher.Says(shown)) << teacher.Errors() << "the service: " << ReadFile(serviceFolder_ / "devserver.err")
                                   << ReadFile(serviceFolder_ / "devserver.log");
  EXPECT_NE(State(501).find(page), std::string::npos) << State(501);
}

// A lock from the platform administrator in the classroom reaches the
// teacher with its tip and stops the teacher's video; one that claims to
// come from a student is dropped.
TEST_F(ClassStatusProcess, AnAdministratorsLockReachesTheTeacherWithItsText) {
  Client& admin = Enter(501, "admin1", "admin3001");
  ASSERT_TRUE(Participant(501, 3001)) << State(501) << admin.Errors();
  Client& teacher = Enter(501, "teacher1", "secret1");
  ASSERT_TRUE(Answer(teacher, "上课时间已到，请老师开始上课。")) << teacher.Errors();
  ASSERT_TRUE(HasStatus(501, 2)) << State(501);
  Control(controlPort_, "send 1001 346 {\"classroom_id\": 501, \"from_user_id\": 2001}");
  Control(controlPort_, "send 1001 346 {\"classroom_id\": 501, \"from_user_id\": 3001}");
  ASSERT_TRUE(teacher.Says("status tip 7: 教室有违规操作，已经被管理员锁定。")) << teacher.Errors();
  // the lock from the student came first and was dropped: one tip
  EXPECT_EQ(teacher.Errors().find("status tip 7", teacher.Errors().find("status tip 7") + 1), std::string::npos)
      << "one lock shown";
}

// A listener of classroom 506 who has not bought it used 5 of its 15 trial
// minutes before: nine minutes into the class, the notice comes.
TEST_F(ClassStatusProcess, ATrialListenerIsToldAMinuteBeforeTheTrialEnds) {
  Client& teacher = Enter(506, "teacher1", "secret1");
  ASSERT_TRUE(Answer(teacher, "上课时间已到，请老师开始上课。")) << teacher.Errors() << x_.Listing();
  ASSERT_TRUE(HasStatus(506, 2)) << State(506);
  Client& student = Enter(506, "student3", "pass2003");
  ASSERT_TRUE(Participant(506, 2003)) << State(506) << student.Errors();
  EXPECT_EQ(student.Errors().find("试听结束"), std::string::npos);
  Control(controlPort_, "clock +540");
  // the next keep-alive answer (every 15 s) carries the new time
  EXPECT_TRUE(Answer(student, "试听结束")) << student.Errors();
  EXPECT_EQ(teacher.Errors().find("试听结束"), std::string::npos);
}

// Classroom 501 has no trial minutes: a student who has not bought it pays
// for the lesson and is never told that a trial ended, neither at the entry
// nor later in the class.
TEST_F(ClassStatusProcess, AClassroomWithoutTrialMinutesHasNoTrialToEnd) {
  Client& teacher = Enter(501, "teacher1", "secret1");
  ASSERT_TRUE(Answer(teacher, "上课时间已到，请老师开始上课。")) << teacher.Errors();
  ASSERT_TRUE(HasStatus(501, 2)) << State(501);
  Client& student = Enter(501, "student4", "pass2004");
  ASSERT_TRUE(student.Says("in classroom 501 as user 2004")) << student.Errors();
  Control(controlPort_, "clock +180");
  // the class time is shown again a minute later, from the server time of
  // the keep-alive answers (every 15 s), each of which the trial rule saw
  ASSERT_TRUE(WaitFor([&] { return Occurrences(student.Errors(), "class time: 已经上课：") >= 2; }, 100))
      << student.Errors();
  EXPECT_EQ(student.Errors().find("试听结束"), std::string::npos) << student.Errors();
  EXPECT_EQ(student.Errors().find("扣费提示"), std::string::npos) << student.Errors();
  Alone(student);
  Shot("paying-student");  // with LUMORA_SHOT_DIR: the classroom with its price per lesson
  EXPECT_TRUE(Participant(501, 2004)) << State(501);
}

// The service relays a lock from an administrator who never entered and an
// unlock of its own (sender 0): the teacher is told both. A lock that names
// a student as its sender is not believed.
TEST_F(ClassStatusProcess, ALockFromAnAbsentAdministratorOrTheServiceIsApplied) {
  Client& teacher = Enter(501, "teacher1", "secret1");
  ASSERT_TRUE(Answer(teacher, "上课时间已到，请老师开始上课。")) << teacher.Errors();
  ASSERT_TRUE(HasStatus(501, 2)) << State(501);
  Client& student = Enter(501, "student1", "pass2001");
  ASSERT_TRUE(Participant(501, 2001)) << State(501);
  Control(controlPort_, "send 1001 346 {\"classroom_id\": 501, \"from_user_id\": 3002}");
  ASSERT_TRUE(teacher.Says("status tip 7: 教室有违规操作，已经被管理员锁定。")) << teacher.Errors();
  Control(controlPort_, "send 1001 349 {\"classroom_id\": 501, \"from_user_id\": 0}");
  ASSERT_TRUE(teacher.Says("status tip 8: 教室已经解锁，可以正常授课。")) << teacher.Errors();
  Control(controlPort_, "send 1001 346 {\"classroom_id\": 501, \"from_user_id\": 2001}");
  Control(controlPort_, "send 1001 349 {\"classroom_id\": 501, \"from_user_id\": 0}");
  ASSERT_TRUE(WaitFor([&] { return Occurrences(teacher.Errors(), "status tip 8") == 2; }, 30)) << teacher.Errors();
  EXPECT_EQ(Occurrences(teacher.Errors(), "status tip 7"), 1) << "the student's lock was dropped";
  (void)student;
}

// The teacher hands the board to a student; the classroom's administrator
// takes it back with "收回授权" as the participant list offers: the service
// allows it and the student's window is told.
TEST_F(ClassStatusProcess, AnAdministratorTakesTheBoardBack) {
  Client& student = Enter(501, "student1", "pass2001");
  ASSERT_TRUE(Participant(501, 2001)) << State(501);
  const int login = PortOf(ReadFile(serviceFolder_ / "devserver.log"), "login");
  ScriptedParticipant teacher(serviceFolder_.Dir(), login, roomPort_, "teacher1", "secret1", "lines");
  ScriptedParticipant admin(serviceFolder_.Dir(), login, roomPort_, "roomadmin1", "admin3002", "lines");
  ASSERT_TRUE(teacher.Says("entered")) << teacher.Output();
  ASSERT_TRUE(admin.Says("entered")) << admin.Output();
  ASSERT_TRUE(teacher.Send("grant:2001:3"));
  ASSERT_TRUE(teacher.Says("done grant:2001:3")) << teacher.Output();
  ASSERT_TRUE(student.Says("status tip 3: ")) << student.Errors();
  ASSERT_TRUE(admin.Send("grant:1001:3"));
  ASSERT_TRUE(admin.Says("done grant:1001:3")) << admin.Output();
  EXPECT_NE(State(501).find("\"holder\": 1001,"), std::string::npos) << State(501);
  EXPECT_TRUE(student.Says("status tip 4: 操作权限被收回，请认真听课。")) << student.Errors();
}

// A kick of type 14 in class (a guest in a paid classroom) shows the guest
// box with its way to an account, not a plain message.
TEST_F(ClassStatusProcess, AGuestKickInClassShowsTheGuestBox) {
  Client& student = Enter(501, "student1", "pass2001");
  ASSERT_TRUE(student.Says("in classroom 501 as user 2001")) << student.Errors();
  ASSERT_TRUE(Participant(501, 2001)) << State(501);
  Control(controlPort_,
          "send 2001 214 {\"classroom_id\": 501, \"from_user_id\": 0, \"to_user_id\": 2001, \"kick_type\": 14}");
  EXPECT_TRUE(student.Says("left the classroom by a kick of type 14")) << student.Errors();
  EXPECT_TRUE(student.Says("您现在是游客身份，此功能需要注册帐号后才能使用。")) << student.Errors();
  EXPECT_EQ(student.Errors().find("您是游客，不能进入计费课程。"), std::string::npos) << student.Errors();
}

// A classroom without documents shows the empty whiteboard (document 0),
// which the service answers like any page: no "文档不存在".
TEST_F(ClassStatusProcess, AClassroomWithoutDocumentsShowsTheEmptyWhiteboard) {
  Client& teacher = Enter(503, "teacher1", "secret1");
  ASSERT_TRUE(teacher.Says("in classroom 503 as user 1001")) << teacher.Errors();
  Client& student = Enter(503, "student1", "pass2001");
  ASSERT_TRUE(student.Says("in classroom 503 as user 2001")) << student.Errors();
  // the student's page request was answered after the teacher's: both are in
  ASSERT_TRUE(Participant(503, 2001)) << State(503);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(teacher.Errors().find("文档不存在"), std::string::npos) << teacher.Errors();
  EXPECT_EQ(student.Errors().find("文档不存在"), std::string::npos) << student.Errors();
}

// The local service stops in the middle of a class and comes back on the
// same ports: both participants answer "重连" and are in the classroom
// again, logged in anew, for the service forgot their sessions.
// Ten thousand students of a class of 10,001 raise their hands one after
// the other: the teacher's tip counts them where it stands, without leaving
// the screen and coming back for each hand (it did, once per hand, each
// notice also walking the class), and ends with the count of all of them.
// The tip's appearances are counted by the X server's map notices.
TEST_F(ClassStatusProcess, TenThousandHandsRaisedMapTheTeachersTipOnce) {
  Client& teacher = Enter(501, "teacher1", "secret1");
  ASSERT_TRUE(Answer(teacher, "上课时间已到，请老师开始上课。")) << teacher.Errors();
  ASSERT_TRUE(HasStatus(501, 2)) << State(501);
  constexpr int kStudents = 10000;
  std::vector<std::string> arrivals, hands;
  for (int i = 0; i < kStudents; ++i) {
    const std::string id = std::to_string(100000 + i);
    arrivals.push_back("send 1001 202 {\"user_info\": {\"user_id\": " + id + ", \"user_name\": \"学生" + id +
                       "\", \"role_type\": 4, \"media_status\": 1, \"feedback_result\": -1}}");
    hands.push_back("send 1001 226 {\"classroom_id\": 501, \"from_user_id\": " + id + "}");
  }
  ASSERT_EQ(ControlAll(controlPort_, arrivals), 0);
  ASSERT_TRUE(teacher.Logs("participant tab: 用户(" + std::to_string(kStudents + 1) + ")", 120)) << teacher.Errors();

  Display* watch = XOpenDisplay(nullptr);
  ASSERT_NE(watch, nullptr);
  XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
  XSync(watch, False);
  ASSERT_EQ(ControlAll(controlPort_, hands), 0);
  const std::string all = "status tip 12: 有" + std::to_string(kStudents) + "个学生举手";
  EXPECT_TRUE(teacher.Says(all, 120)) << teacher.Errors().substr(teacher.Errors().size() - 2000);
  EXPECT_TRUE(teacher.Logs("participant tab: 举手(" + std::to_string(kStudents) + ")", 30));
  Alone(teacher);
  Shot("ten-thousand-hands");
  XSync(watch, False);
  // maps per window: the tip's are counted with the others (the latest
  // hand's video comes up once, for the teacher to see who asks)
  std::map<Window, int> maps;
  while (XPending(watch) > 0) {
    XEvent e;
    XNextEvent(watch, &e);
    if (e.type == MapNotify) ++maps[e.xmap.window];
  }
  int most = 0;
  std::string mapped;
  for (const auto& [window, times] : maps) {
    XWindowAttributes wa{};
    XGetWindowAttributes(watch, window, &wa);
    mapped += " " + std::to_string(wa.width) + "x" + std::to_string(wa.height) + ":" + std::to_string(times);
    most = std::max(most, times);
  }
  XCloseDisplay(watch);
  std::printf("windows mapped while %d hands went up (size:times):%s\n", kStudents, mapped.c_str());
  // the tip is made (the engine maps what it attaches, then hides it) and
  // shown: twice, and no more for every further hand
  EXPECT_LE(most, 2) << "maps of the teacher's windows while the hands went up:" << mapped;
  EXPECT_LT(Occurrences(teacher.Errors(), "status tip 12: "), kStudents / 10) << "told once per pass, not per hand";
}

TEST_F(ClassStatusProcess, BothGetBackInAfterTheServiceRestarts) {
  Client& teacher = Enter(501, "teacher1", "secret1");
  ASSERT_TRUE(Answer(teacher, "上课时间已到，请老师开始上课。")) << teacher.Errors();
  Client& student = Enter(501, "student1", "pass2001");
  ASSERT_TRUE(student.Says("in classroom 501 as user 2001")) << student.Errors();
  ASSERT_TRUE(Participant(501, 2001)) << State(501);
  const std::string log = ReadFile(serviceFolder_ / "devserver.log");
  std::vector<std::string> ports;
  for (const char* name : {"login", "room", "control", "http"}) {
    ASSERT_GT(PortOf(log, name), 0) << log;
    ports.insert(ports.end(), {std::string("--") + name + "-port", std::to_string(PortOf(log, name))});
  }
  service_.reset();
  for (Client* c : {&teacher, &student}) ASSERT_TRUE(c->Says("网络异常断开，是否重连？")) << c->Errors();
  service_ = std::make_unique<LocalService>(serviceFolder_, ports);
  ASSERT_TRUE(service_->Ready()) << ReadFile(serviceFolder_ / "devserver.err");
  for (Client* c : {&teacher, &student}) {
    ASSERT_TRUE(Answer(*c, "网络异常断开，是否重连？")) << c->Errors() << x_.Listing();
    EXPECT_TRUE(c->Says("logging in again")) << c->Errors();
  }
  EXPECT_TRUE(WaitFor([&] { return Occurrences(teacher.Errors(), "in classroom 501 as user 1001") == 2; }, 60))
      << teacher.Errors();
  EXPECT_TRUE(WaitFor([&] { return Occurrences(student.Errors(), "in classroom 501 as user 2001") == 2; }, 60))
      << student.Errors();
  EXPECT_TRUE(Participant(501, 1001)) << State(501);
  EXPECT_TRUE(Participant(501, 2001)) << State(501);
  EXPECT_EQ(Occurrences(student.Errors(), "身份验证失败"), 0) << student.Errors();
}

}  // namespace
