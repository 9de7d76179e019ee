#pragma once
// What the process tests of one real `lumora` in class share: the local
// service (its room log in the test's folder, its ports read), the program
// started from that folder, the second starts that hand it a link, its
// entry into a classroom by a link, its shown windows, a window manager
// and a desktop panel's work area; for the suites whose cases share one
// program, a proxy in front of the classroom port and the program kept for
// the whole suite.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../program/ProgramProcess.h"
#include "../program/StartLink.h"
#include "ServiceControl.h"
#include "app/CSoftConfig.h"
#include "app/StartParam.h"
#include "platform/Text.h"

class ClassroomProgramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (program_) program_->Stop();
    if (manager_) manager_->Stop();
    // the next case's screen has no panel of this one
    if (workAreaPut_) {
      XDeleteProperty(x_.get(), DefaultRootWindow(x_.get()), XInternAtom(x_.get(), "_NET_WORKAREA", False));
      XFlush(x_.get());
    }
  }

  // The local service, up, its ports known.
  void StartService() {
    service_ = std::make_unique<LocalService>(folder_, std::vector<std::string>{"--room-log", RoomLogPath()});
    ASSERT_TRUE(service_->Ready()) << ReadFile(folder_ / "devserver.err");
    const std::string log = ReadFile(folder_ / "devserver.log");
    loginPort_ = PortOf(log, "login");
    roomPort_ = PortOf(log, "room");
    controlPort_ = PortOf(log, "control");
    ASSERT_GT(roomPort_, 0) << log;
  }

  virtual std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + (folder_ / "run").string(), "LUMORA_WEB_ENGINE=null"};
  }
  std::string RoomLogPath() const { return (folder_ / "room.log").string(); }
  std::string RoomLog() const { return ReadFile(RoomLogPath()); }
  std::string Errors() const { return ReadFile(folder_ / "lumora.err"); }
  // The program has said `text` `times` times.
  bool Says(const std::string& text, double seconds = 40, int times = 1) const {
    return WaitFor([&] { return Occurrences(Errors(), text) >= times; }, seconds);
  }
  std::string State() { return Control(controlPort_, "state 501"); }

  // Started with `args`.
  void Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(folder_ / "lumora").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    program_ = std::make_unique<Child>(argv, folder_ / "lumora.out", folder_ / "lumora.err", folder_.Dir(), Env());
  }
  // A second start of the program with `args`: it hands them over and ends.
  void HandOver(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(folder_ / "lumora").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Child second(argv, folder_ / "second.out", folder_ / "second.err", folder_.Dir(), Env());
    ASSERT_EQ(second.Wait(30), 0) << ReadFile(folder_ / "second.err");
  }
  std::string GuestLink(int classroom) const {
    return platform::utf16_to_utf8(
        BuildShareUrl(classroom, {{"127.0.0.1", roomPort_, 1}}, CSoftConfig::kDefaultStartParamKey));
  }
  // Started with `user`'s link to classroom 501 (by `ticket`) and in it:
  // the classroom is the window `classroom` finds, in room_, come to rest.
  void EnterClassroom(int user, const std::string& ticket, const std::function<Window()>& classroom) {
    Start({UserLink(folder_.Dir(), user, ticket, 501, roomPort_)});
    ASSERT_TRUE(Says("in classroom 501 as user " + std::to_string(user), 60)) << Errors();
    ASSERT_TRUE(WaitFor([&] { return (room_ = classroom()) != 0; }, 30)) << Errors();
    ASSERT_TRUE(x_.Settle(room_, 10));
  }

  // The program's shown windows.
  std::vector<Window> Shown() { return ShownWindowsOf(program_->Pid()); }
  // The first of them `width` wide; 0 when none is.
  Window ShownOfWidth(int width) {
    for (Window w : Shown())
      if (x_.Where(w).width == width) return w;
    return 0;
  }

  static bool OpenboxThere() { return std::system("command -v openbox >/dev/null") == 0; }
  // openbox managing the screen, until the case ends.
  void StartManager() {
    manager_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                       folder_ / "openbox.out", folder_ / "openbox.err", folder_.Dir());
    ASSERT_TRUE(WaitFor(
        [&] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 20));
  }
  // The work area a desktop panel leaves, put on the root window as the
  // desktop does where no window manager keeps one; taken off when the case
  // ends.
  void PutWorkArea(const Box& area) {
    long values[4] = {area.x, area.y, area.width, area.height};
    XChangeProperty(x_.get(), DefaultRootWindow(x_.get()), XInternAtom(x_.get(), "_NET_WORKAREA", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(values), 4);
    XFlush(x_.get());
    workAreaPut_ = true;
  }

  ProgramFolder folder_;
  XConnection x_;
  std::unique_ptr<LocalService> service_;
  std::unique_ptr<Child> program_;
  std::unique_ptr<Child> manager_;
  bool workAreaPut_ = false;
  Window room_ = 0;
  int loginPort_ = 0, roomPort_ = 0, controlPort_ = 0;
};

// tools/netproxy.py in front of `port` of this machine, for `seconds`: the
// program connects to its `listen` port, and a test closes, black-holes or
// stalls what passes through its `control` port. It writes proxy.log and
// proxy.err into `folder`.
struct NetProxy {
  NetProxy(const ProgramFolder& folder, int port, int seconds)
      : child({"/usr/bin/python3", std::string(LUMORA_SOURCE_DIR) + "/tools/netproxy.py", "--target",
               "127.0.0.1:" + std::to_string(port), "--max-seconds", std::to_string(seconds)},
              folder / "proxy.log", folder / "proxy.err", folder.Dir()),
        log(folder / "proxy.log"),
        err(folder / "proxy.err") {
    WaitFor([&] { return PortOf(ReadFile(log), "control") > 0; }, 30);
    control = PortOf(ReadFile(log), "control");
    listen = PortOf(ReadFile(log), "listen");
  }
  bool Ready() const { return control > 0 && listen > 0; }
  std::string Errors() const { return ReadFile(err); }

  Child child;
  fs::path log, err;
  int control = 0, listen = 0;
};

// How many pixels `compare` finds differing (its arguments: the two
// pictures), -1 when it could not say.
inline long PixelsDiffering(const std::string& pictures) {
  const std::string out = Shell("compare -metric AE -fuzz 4% " + pictures + " null: 2>&1");
  try {
    return std::stol(out);
  } catch (...) {
    return -1;
  }
}

// What the cases of a suite that share one program in class hold: the local
// service, a proxy in front of its classroom port, the program (ended
// first, then the proxy and the service), and why the classroom could not
// be reached.
struct SharedClassroom {
  ProgramFolder folder;
  XConnection x;
  std::unique_ptr<LocalService> service;
  std::unique_ptr<NetProxy> proxy;
  std::unique_ptr<Child> program;
  std::string failure;
};

// A suite whose cases share one program in class, `s_` (a `Shared`, which
// is or extends SharedClassroom): its SetUpTestSuite starts them with
// StartServiceAndProxy and StartProgram, a case is skipped without the tools
// and fails at once when the classroom was not reached.
template <class Shared>
class SharedClassroomTest : public ::testing::Test {
 protected:
  static bool ToolsAndPictureToolsThere() { return ToolsThere() && !Shell("command -v xwd convert compare").empty(); }
  static void TearDownTestSuite() {
    delete s_;
    s_ = nullptr;
  }
  void SetUp() override {
    if (!ToolsAndPictureToolsThere()) GTEST_SKIP() << "needs DISPLAY, xdotool, xmllint, xwd and ImageMagick";
    ASSERT_TRUE(s_->failure.empty()) << s_->failure;
  }

  // The service, its room log in the folder and `args` besides, and a proxy
  // in front of its classroom port, both kept for 600 s: the cases share
  // them, and on a loaded machine they take longer than the service's usual
  // lifetime of 300 s. False, the failure said, when either did not start.
  static bool StartServiceAndProxy(const std::vector<std::string>& args = {}) {
    Shared& s = *s_;
    std::vector<std::string> all{"--room-log", (s.folder / "room.log").string(), "--max-seconds", "600"};
    all.insert(all.end(), args.begin(), args.end());
    s.service = std::make_unique<LocalService>(s.folder, all);
    const std::string log = ReadFile(s.folder / "devserver.log");
    const int roomPort = PortOf(log, "room");
    if (!s.service->Ready() || !roomPort) {
      s.failure = "the service did not start: " + log + ReadFile(s.folder / "devserver.err");
      return false;
    }
    s.proxy = std::make_unique<NetProxy>(s.folder, roomPort, 600);
    if (!s.proxy->Ready()) {
      s.failure = "the proxy did not start: " + s.proxy->Errors();
      return false;
    }
    return true;
  }
  // The program started with `link`, keeping its classroom connection alive
  // every second, with `env` besides.
  static void StartProgram(const std::string& link, const std::vector<std::string>& env) {
    Shared& s = *s_;
    std::vector<std::string> all{"XDG_RUNTIME_DIR=" + (s.folder / "run").string(), "LUMORA_WEB_ENGINE=null",
                                 "LUMORA_KEEPALIVE_MS=1000"};
    all.insert(all.end(), env.begin(), env.end());
    s.program = std::make_unique<Child>(std::vector<std::string>{(s.folder / "lumora").string(), link},
                                        s.folder / "lumora.out", s.folder / "lumora.err", s.folder.Dir(), all);
  }

  static std::string Errors() { return ReadFile(s_->folder / "lumora.err"); }
  static std::string RoomLog() { return ReadFile(s_->folder / "room.log"); }

  static inline Shared* s_ = nullptr;
};
