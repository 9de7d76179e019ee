// The classroom in front of the teacher while a student's hand is up: one
// real `lumora` under a private 1366x768 Xvfb against the local service,
// first without a window manager and then under openbox, with another
// program (xlogo) in front. A second start and a link bring the classroom
// forward, never the raised hand's pop-up or the main window in its place;
// the question about the link belongs to the classroom and holds it (a
// stroke on its board is refused until it is answered); the status tip
// about the hand is never drawn over the other program.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../program/ProgramProcess.h"
#include "../program/StartLink.h"
#include "ScriptedParticipant.h"
#include "ServiceControl.h"
#include "app/CSoftConfig.h"
#include "app/StartParam.h"
#include "platform/Text.h"

namespace {

struct Box {
  int left, top, right, bottom;
};

constexpr int kMainWidth = 960;
constexpr int kBoxWidth = 340;
constexpr int kHandPopupWidth = 188;
constexpr char kQuestion[] = "您当前已经在教室中";
constexpr char kHandTip[] = "status tip 12: 有1个学生举手";

class ClassroomFront : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsThere() || std::system("command -v openbox >/dev/null && command -v xlogo >/dev/null") != 0)
      GTEST_SKIP() << "needs DISPLAY, xdotool, xmllint, openbox and xlogo";
    service_ = std::make_unique<LocalService>(folder_, std::vector<std::string>{"--room-log", RoomLogPath()});
    ASSERT_TRUE(service_->Ready()) << ReadFile(folder_ / "devserver.err");
    const std::string log = ReadFile(folder_ / "devserver.log");
    loginPort_ = PortOf(log, "login");
    roomPort_ = PortOf(log, "room");
    controlPort_ = PortOf(log, "control");
    ASSERT_GT(roomPort_, 0) << log;
  }
  void TearDown() override {
    if (program_) program_->Stop();
  }

  std::string RoomLogPath() const { return (folder_ / "room.log").string(); }
  std::string Errors() const { return ReadFile(folder_ / "lumora.err"); }
  bool Says(const std::string& text, int times = 1, double seconds = 40) const {
    return WaitFor([&] { return Occurrences(Errors(), text) >= times; }, seconds);
  }
  std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + (folder_ / "run").string(), "LUMORA_WEB_ENGINE=null"};
  }
  std::string State() { return Control(controlPort_, "state 501"); }

  // The program's mapped windows of `width`, any place in the tree (under a
  // window manager they are in its frames).
  Window OfWidth(int width) {
    for (Window w : Ours())
      if (x_.Width(w) == width) return w;
    return 0;
  }
  // Our mapped client windows: the root's children without a manager, the
  // manager's clients under one.
  std::vector<Window> Ours() {
    std::vector<Window> out;
    for (Window w : Clients())
      if (x_.PidOf(w) == program_->Pid() && Viewable(w)) out.push_back(w);
    return out;
  }
  bool Viewable(Window w) {
    XWindowAttributes wa{};
    return XGetWindowAttributes(x_.get(), w, &wa) && wa.map_state == IsViewable;
  }
  // Every top-level client, bottom first: the manager's stacking list under
  // one, else the root's children.
  std::vector<Window> Clients() {
    std::vector<Window> out = RootList("_NET_CLIENT_LIST_STACKING");
    if (!out.empty()) return out;
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return out;
    out.assign(kids, kids + n);
    if (kids) XFree(kids);
    return out;
  }
  std::vector<Window> RootList(const char* property) {
    std::vector<Window> out;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_.get(), DefaultRootWindow(x_.get()), XInternAtom(x_.get(), property, False), 0, 4096,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      out.assign(ids, ids + count);
      XFree(data);
    }
    return out;
  }
  Window ActiveByManager() {
    const std::vector<Window> active = RootList("_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active.front();
  }
  // Where `w` is among the clients, bottom 0; -1 when not there.
  int Place(Window w) {
    const std::vector<Window> all = Clients();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == w) return static_cast<int>(i);
    return -1;
  }
  Window TransientFor(Window w) {
    Window owner = 0;
    return XGetTransientForHint(x_.get(), w, &owner) ? owner : 0;
  }
  Box Rect(Window w) {
    int x = 0, y = 0;
    x_.Origin(w, &x, &y);
    XWindowAttributes wa{};
    XGetWindowAttributes(x_.get(), w, &wa);
    return Box{x, y, x + wa.width, y + wa.height};
  }
  std::string Listing() {
    std::string out;
    for (Window w : Clients()) {
      const Box r = Rect(w);
      out += "\n" + std::to_string(w) + " pid " + std::to_string(x_.PidOf(w)) + (Viewable(w) ? " shown " : " hidden ") +
             std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" + std::to_string(r.left) +
             "+" + std::to_string(r.top);
    }
    return out;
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
  // Strokes on page 1 of the board, as the service has them.
  int Draws() {
    const std::string d = DocumentOf(State(), 1);
    const size_t p1 = d.find("\"1\": ");
    std::smatch m;
    const std::string page = p1 == std::string::npos ? std::string() : d.substr(p1);
    return std::regex_search(page, m, std::regex("\"draws\": ([0-9]+)")) ? std::stoi(m[1]) : 0;
  }
  // A stroke across the board as the teacher's mouse draws it.
  void Stroke() {
    const std::string w = std::to_string(room_);
    Xdotool("mousemove --window " + w + " 200 560 mousedown 1");
    for (int x = 220; x <= 400; x += 20) Xdotool("mousemove --window " + w + " " + std::to_string(x) + " 580");
    Xdotool("mouseup 1");
  }
  // The student raises the hand once more: the teacher's status tip says so.
  void RaiseHand(ScriptedParticipant& student) {
    const int told = Occurrences(Errors(), kHandTip);
    ASSERT_TRUE(student.Send("hand"));
    ASSERT_TRUE(Says(kHandTip, told + 1)) << Errors();
  }

  ProgramFolder folder_;
  XConnection x_;
  std::unique_ptr<LocalService> service_;
  std::unique_ptr<Child> program_;
  Window room_ = 0;
  int loginPort_ = 0, roomPort_ = 0, controlPort_ = 0;
};

TEST_F(ClassroomFront, TheClassroomComesForwardOverItsHandUpPopupAndAnotherProgram) {
  const std::string link = UserLink(folder_.Dir(), 1001, "wt-teacher1-7d2f", 501, roomPort_);
  program_ = std::make_unique<Child>(std::vector<std::string>{(folder_ / "lumora").string(), link},
                                     folder_ / "lumora.out", folder_ / "lumora.err", folder_.Dir(), Env());
  ASSERT_TRUE(Says("in classroom 501 as user 1001", 1, 60)) << Errors();
  ASSERT_TRUE(WaitFor([&] { return (room_ = OfWidth(1366)) != 0; }, 30)) << Listing();
  // the planned start has passed: the teacher starts the class
  for (int attempt = 0; attempt < 3 && State().find("\"status\": 2,") == std::string::npos; ++attempt) {
    Window box = 0;
    if (!WaitFor([&] { return (box = OfWidth(kBoxWidth)) != 0; }, 20)) break;
    Xdotool("windowfocus " + std::to_string(box));
    Xdotool("key Return");
    WaitFor([&] { return State().find("\"status\": 2,") != std::string::npos; }, 8);
  }
  ASSERT_NE(State().find("\"status\": 2,"), std::string::npos) << State();
  ScriptedParticipant student(folder_.Dir(), loginPort_, roomPort_, "student1", "pass2001", "lines");
  ASSERT_TRUE(student.Says("entered")) << student.Output();
  ASSERT_NO_FATAL_FAILURE(RaiseHand(student));
  Window popup = 0;
  ASSERT_TRUE(WaitFor([&] { return (popup = OfWidth(kHandPopupWidth)) != 0; }, 20)) << Listing();
  const Window main = OfWidth(kMainWidth);
  ASSERT_NE(main, 0u) << Listing();

  // ---- without a window manager
  // A second start: the classroom keeps the keyboard, above the main window,
  // its pop-up still above it.
  ASSERT_NO_FATAL_FAILURE(HandOver({}));
  EXPECT_TRUE(WaitFor([&] { return x_.HasFocus(room_); }, 10)) << "the keyboard left the classroom" << Listing();
  EXPECT_GT(Place(room_), Place(main)) << "the main window is over the classroom" << Listing() << Shot("front-second");
  EXPECT_GT(Place(popup), Place(room_)) << Listing();

  // A link: the question is the classroom's, over its middle, and holds it.
  ASSERT_NO_FATAL_FAILURE(HandOver({GuestLink(503)}));
  ASSERT_TRUE(Says(kQuestion)) << Errors();
  Window box = 0;
  ASSERT_TRUE(WaitFor([&] { return (box = OfWidth(kBoxWidth)) != 0; }, 10)) << Listing();
  EXPECT_EQ(TransientFor(box), room_) << "the question belongs to " << TransientFor(box) << Shot("front-link");
  const Box b = Rect(box), r = Rect(room_);
  EXPECT_NEAR((b.left + b.right) / 2, (r.left + r.right) / 2, 10);
  EXPECT_NEAR((b.top + b.bottom) / 2, (r.top + r.bottom) / 2, 10);
  const int before = Draws();
  Stroke();
  EXPECT_FALSE(WaitFor([&] { return Draws() > before; }, 3)) << "a stroke went through under the question";
  for (int attempt = 0; attempt < 3 && OfWidth(kBoxWidth); ++attempt) {
    Xdotool("windowfocus " + std::to_string(box));
    Xdotool("key Escape");
    WaitFor([&] { return OfWidth(kBoxWidth) == 0; }, 8);
  }
  ASSERT_EQ(OfWidth(kBoxWidth), 0u) << Listing();
  EXPECT_TRUE(Says("the link to classroom 503 was declined")) << Errors();
  // answered, the board takes the stroke
  for (int attempt = 0; attempt < 3 && Draws() <= before; ++attempt) {
    Stroke();
    WaitFor([&] { return Draws() > before; }, 8);
  }
  EXPECT_GT(Draws(), before) << DocumentOf(State(), 1);

  // Another program in front, over the whole screen: a raised hand's tip
  // waits for the program to be active again, and then shows.
  Child logo({"/usr/bin/xlogo", "-geometry", "1366x768+0+0"}, folder_ / "xlogo.out", folder_ / "xlogo.err",
             folder_.Dir());
  Window other = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (Window w : Clients())
          if (Viewable(w) && x_.Width(w) == 1366 && w != room_) other = w;
        return other != 0;
      },
      20))
      << Listing();
  Xdotool("windowfocus --sync " + std::to_string(other));
  // (the tip is ours to place: a child of the root, under a manager too)
  auto tipOverOther = [&] {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    bool shown = false;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return false;
    for (unsigned i = 0; i < n && !shown; ++i) {
      XWindowAttributes wa{};
      shown = XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable && wa.override_redirect &&
              wa.width == 260 && x_.PidOf(kids[i]) == program_->Pid();
    }
    if (kids) XFree(kids);
    return shown;
  };
  ASSERT_NO_FATAL_FAILURE(RaiseHand(student));
  EXPECT_TRUE(Says("the status tip waits: another program is over the classroom")) << Errors();
  EXPECT_FALSE(tipOverOther()) << "the tip is over the other program" << Listing() << Shot("front-tip");
  Xdotool("windowraise " + std::to_string(room_));
  Xdotool("windowfocus --sync " + std::to_string(room_));
  EXPECT_TRUE(WaitFor(tipOverOther, 10)) << "the tip never came back" << Listing();

  // ---- under openbox, the other program in front
  Child wm({"/usr/bin/openbox", "--sm-disable"}, folder_ / "openbox.out", folder_ / "openbox.err", folder_.Dir());
  ASSERT_TRUE(WaitFor(
      [&] { return Place(room_) >= 0 && Place(other) >= 0 && !RootList("_NET_CLIENT_LIST_STACKING").empty(); }, 30))
      << ReadFile(folder_ / "openbox.err");
  Xdotool("windowactivate --sync " + std::to_string(other));
  ASSERT_TRUE(WaitFor([&] { return ActiveByManager() == other; }, 10)) << Listing();
  ASSERT_NO_FATAL_FAILURE(RaiseHand(student));
  EXPECT_FALSE(tipOverOther()) << "the tip is over the other program" << Listing() << Shot("front-tip-openbox");
  ASSERT_NO_FATAL_FAILURE(HandOver({}));
  EXPECT_TRUE(WaitFor([&] { return ActiveByManager() == room_; }, 10))
      << "active: " << ActiveByManager() << Listing() << Shot("front-second-openbox");
  EXPECT_TRUE(WaitFor([&] { return Place(room_) > Place(other) && Place(room_) > Place(main); }, 10))
      << "the classroom stays under another window" << Listing();
  if (popup && Viewable(popup)) {
    EXPECT_GT(Place(popup), Place(room_)) << Listing();
  }
}

}  // namespace
