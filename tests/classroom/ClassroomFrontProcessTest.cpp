// The classroom in front of the teacher while a student's hand is up: one
// real `lumora` under a private 1366x768 Xvfb against the local service,
// first without a window manager and then under openbox, with another
// program (xlogo) in front. A second start and a link bring the classroom
// forward, never the raised hand's pop-up or the main window in its place;
// the question about the link belongs to the classroom and holds it (a
// stroke on its board is refused until it is answered); the status tip
// about the hand is never drawn over the other program.
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ClassroomProgramTest.h"
#include "ScriptedParticipant.h"
// (after the tests' headers: X's names would spoil GoogleTest's)
#include <X11/Xutil.h>

namespace {

struct Box {
  int left, top, right, bottom;
};

constexpr int kMainWidth = 960;
constexpr int kRoomWidth = 1366;
constexpr int kBoxWidth = 340;
constexpr int kHandPopupWidth = 188;
constexpr char kQuestion[] = "您当前已经在教室中";
constexpr char kHandTip[] = "status tip 12: 有1个学生举手";

class ClassroomFront : public ClassroomProgramTest {
 protected:
  void SetUp() override {
    if (!ToolsThere() || std::system("command -v openbox >/dev/null && command -v xlogo >/dev/null") != 0)
      GTEST_SKIP() << "needs DISPLAY, xdotool, xmllint, openbox and xlogo";
    ASSERT_NO_FATAL_FAILURE(StartService());
  }

  // The mapped windows of `width` of the program (of process `pid`), any
  // place in the tree (under a window manager they are in its frames).
  Window OfWidth(int width, long pid = 0) {
    for (Window w : Ours(pid))
      if (x_.Width(w) == width) return w;
    return 0;
  }
  // The mapped client windows of the program (of process `pid`): the root's
  // children without a manager, the manager's clients under one.
  std::vector<Window> Ours(long pid = 0) {
    std::vector<Window> out;
    for (Window w : Clients())
      if (x_.PidOf(w) == (pid ? pid : program_->Pid()) && Viewable(w)) out.push_back(w);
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

  // The child of the root that holds `w`: its frame under a window manager.
  Window TopLevel(Window w) {
    Display* d = x_.get();
    for (int depth = 0; depth < 8; ++depth) {
      Window root = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return w;
      if (kids) XFree(kids);
      if (!parent || parent == root) return w;
      w = parent;
    }
    return w;
  }
  // The process of a window or, for a window manager's frame, of the
  // client in it; 0 when none says.
  long OwnerOf(Window w, int depth = 0) {
    if (const long pid = x_.PidOf(w)) return pid;
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (depth > 3 || !XQueryTree(x_.get(), w, &root, &parent, &kids, &n)) return 0;
    long pid = 0;
    for (unsigned i = 0; i < n && !pid; ++i) pid = OwnerOf(kids[i], depth + 1);
    if (kids) XFree(kids);
    return pid;
  }
  // What the server shows of the program over `front` (over its frame
  // under a window manager): the top-level windows, bottom first.
  std::vector<Window> OursOver(Window front) {
    std::vector<Window> over;
    Display* d = x_.get();
    const Window top = TopLevel(front);
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return over;
    bool above = false;
    for (unsigned i = 0; i < n; ++i) {
      if (kids[i] == top)
        above = true;
      else if (above && Viewable(kids[i]) && OwnerOf(kids[i]) == program_->Pid())
        over.push_back(kids[i]);
    }
    if (kids) XFree(kids);
    return over;
  }
  std::string Described(const std::vector<Window>& windows) {
    std::string out;
    for (Window w : windows) {
      const Box r = Rect(w);
      out += " " + std::to_string(w) + " (" + std::to_string(r.right - r.left) + "x" +
             std::to_string(r.bottom - r.top) + ")";
    }
    return out;
  }

  // Started as the teacher with his link to classroom 501, in the classroom
  // window, the class started.
  void EnterAndStartClass() {
    Start({UserLink(folder_.Dir(), 1001, "wt-teacher1-7d2f", 501, roomPort_)});
    ASSERT_TRUE(Says("in classroom 501 as user 1001", 60)) << Errors();
    ASSERT_TRUE(WaitFor([&] { return (room_ = OfWidth(kRoomWidth)) != 0; }, 30)) << Listing();
    // the planned start has passed: the teacher starts the class
    Window box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = OfWidth(kBoxWidth)) != 0; }, 20)) << Listing();
    Xdotool("windowfocus " + std::to_string(box));
    ASSERT_TRUE(x_.AwaitKeyboard(box)) << x_.KeyboardOwner();
    Xdotool("key Return");
    ASSERT_TRUE(WaitFor([&] { return State().find("\"status\": 2,") != std::string::npos; }, 20)) << State();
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
    ASSERT_TRUE(Says(kHandTip, 40, told + 1)) << Errors();
  }
  // The service tells the teacher that student 2001 raised the hand.
  void HandUp() {
    const int told = Occurrences(Errors(), kHandTip);
    ASSERT_NE(Control(controlPort_, "send 1001 226 {\"classroom_id\": 501, \"from_user_id\": 2001}").find("ok"),
              std::string::npos);
    ASSERT_TRUE(Says(kHandTip, 40, told + 1)) << Errors();
  }
  // The user turns to `w`: a window manager activates it; without one it is
  // raised and given the keyboard (as xdotool or a pager does).
  void TurnTo(Window w, bool managed) {
    if (managed) {
      Xdotool("windowactivate --sync " + std::to_string(w));
      ASSERT_TRUE(WaitFor([&] { return ActiveByManager() == w; }, 10)) << Listing();
    } else {
      Xdotool("windowraise " + std::to_string(w));
      Xdotool("windowfocus --sync " + std::to_string(w));
    }
  }
  // The teacher turns to the classroom and ends the floor on the hand's
  // pop-up ("结束发言"): the pop-up goes.
  void EndTheFloor(Window popup, bool managed) {
    ASSERT_NO_FATAL_FAILURE(TurnTo(room_, managed));
    x_.Settle(popup, 3);
    Xdotool("mousemove --window " + std::to_string(popup) + " 134 156 click 1");
    WaitFor([&] { return !Viewable(popup); }, 15);
    ASSERT_FALSE(Viewable(popup)) << Listing() << Shot("popup-stays");
  }
  std::string ClassOf(Window w) {
    XClassHint hint{};
    if (!XGetClassHint(x_.get(), w, &hint)) return {};
    const std::string name = hint.res_name ? hint.res_name : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
  }
  // Another program (xlogo) over the whole screen: `*other`.
  void ShowAnotherProgram(Window* other) {
    logo_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/xlogo", "-geometry", "1366x768+0+0"},
                                    folder_ / "xlogo.out", folder_ / "xlogo.err", folder_.Dir());
    ASSERT_TRUE(WaitFor(
        [&] {
          for (Window w : Clients())
            if (Viewable(w) && x_.Width(w) == kRoomWidth && ClassOf(w) == "xlogo") *other = w;
          return *other != 0;
        },
        20))
        << Listing();
  }
  // openbox takes the screen's windows, the classroom and `other` too.
  void StartOpenbox(Window other) {
    wm_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, folder_ / "openbox.out",
                                  folder_ / "openbox.err", folder_.Dir());
    ASSERT_TRUE(WaitFor(
        [&] { return Place(room_) >= 0 && Place(other) >= 0 && !RootList("_NET_CLIENT_LIST_STACKING").empty(); }, 30))
        << ReadFile(folder_ / "openbox.err");
  }

  std::unique_ptr<Child> logo_, wm_;
};

TEST_F(ClassroomFront, TheClassroomComesForwardOverItsHandUpPopupAndAnotherProgram) {
  ASSERT_NO_FATAL_FAILURE(EnterAndStartClass());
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
  Xdotool("windowfocus " + std::to_string(box));
  ASSERT_TRUE(x_.AwaitKeyboard(box)) << x_.KeyboardOwner();
  Xdotool("key Escape");
  ASSERT_TRUE(WaitFor([&] { return OfWidth(kBoxWidth) == 0; }, 15)) << Listing();
  EXPECT_TRUE(Says("the link to classroom 503 was declined")) << Errors();
  // answered, the board takes the first stroke
  Stroke();
  WaitFor([&] { return Draws() > before; }, 15);
  EXPECT_GT(Draws(), before) << DocumentOf(State(), 1);

  // Another program in front, over the whole screen: a raised hand's tip
  // waits for the program to be active again, and then shows.
  Window other = 0;
  ASSERT_NO_FATAL_FAILURE(ShowAnotherProgram(&other));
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
  ASSERT_NO_FATAL_FAILURE(StartOpenbox(other));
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

// A raised hand's pop-up comes up beside the class without the activation:
// while another program, or the student's own copy of the program, is in
// front of the teacher's classroom, it shows right above the classroom and
// under that window, and nothing else of the teacher's comes up over it.
// Without a window manager and under openbox.
TEST_F(ClassroomFront, AHandUpPopupStaysUnderTheWindowInFront) {
  ASSERT_NO_FATAL_FAILURE(EnterAndStartClass());
  // the student's own copy, in the classroom by his link
  ProgramFolder studentFolder(true, "student-program");
  fs::copy_file(folder_ / "SoftConfig.xml", studentFolder / "SoftConfig.xml");
  Child studentCopy(
      {(studentFolder / "lumora").string(), UserLink(studentFolder.Dir(), 2001, "wt-student1-91ac", 501, roomPort_)},
      studentFolder / "lumora.out", studentFolder / "lumora.err", studentFolder.Dir(),
      {"XDG_RUNTIME_DIR=" + (studentFolder / "run").string(), "LUMORA_WEB_ENGINE=null"});
  ASSERT_TRUE(WaitFor(
      [&] { return Occurrences(ReadFile(studentFolder / "lumora.err"), "in classroom 501 as user 2001") > 0; }, 60))
      << ReadFile(studentFolder / "lumora.err");
  Window studentRoom = 0;
  ASSERT_TRUE(WaitFor([&] { return (studentRoom = OfWidth(kRoomWidth, studentCopy.Pid())) != 0; }, 30)) << Listing();
  Window other = 0;
  ASSERT_NO_FATAL_FAILURE(ShowAnotherProgram(&other));

  for (const bool managed : {false, true}) {
    if (managed) {
      ASSERT_NO_FATAL_FAILURE(StartOpenbox(other));
    }
    for (const Window front : {other, studentRoom}) {
      const std::string where = std::string(managed ? "openbox-" : "") + (front == other ? "xlogo" : "student");
      ASSERT_NO_FATAL_FAILURE(TurnTo(front, managed));
      ASSERT_TRUE(WaitFor([&] { return OursOver(front).empty(); }, 10))
          << where << ":" << Described(OursOver(front)) << Listing();
      ASSERT_NO_FATAL_FAILURE(HandUp());
      Window popup = 0;
      ASSERT_TRUE(WaitFor([&] { return (popup = OfWidth(kHandPopupWidth)) != 0; }, 20)) << where << Listing();
      EXPECT_FALSE(WaitFor([&] { return !OursOver(front).empty(); }, 2))
          << where << ": over the window in front:" << Described(OursOver(front)) << Listing()
          << Shot("popup-" + where);
      // (as the manager lists them under one)
      EXPECT_LT(Place(popup), Place(front)) << where << Listing();
      EXPECT_GT(Place(popup), Place(room_)) << where << ": the pop-up is under its classroom" << Listing();
      ASSERT_NO_FATAL_FAILURE(EndTheFloor(popup, managed)) << where;
    }
  }
}

// A student in class opened 选项设置 from the main window, which stands in
// front of the classroom; a link to another classroom is handed over under
// openbox. The hand-over brings the options forward, where the user is:
// no window of the program that takes the keyboard is left under another
// of its windows, and the Return the user meant for the options is theirs
// (the class is not left for the link). Once the options are gone, the
// link's question comes in front of the classroom with the keyboard.
TEST_F(ClassroomFront, ALinksQuestionDoesNotTakeTheKeysFromTheMainWindowsOptions) {
  constexpr int kOptionsWidth = 520, kOptionsHeight = 490;
  Start({UserLink(folder_.Dir(), 2001, "wt-student1-91ac", 503, roomPort_)});
  ASSERT_TRUE(Says("in classroom 503 as user 2001", 60)) << Errors();
  ASSERT_TRUE(WaitFor([&] { return (room_ = OfWidth(kRoomWidth)) != 0; }, 30)) << Listing();
  ASSERT_NO_FATAL_FAILURE(StartOpenbox(room_));
  Window main = 0;
  ASSERT_TRUE(WaitFor([&] { return (main = OfWidth(kMainWidth)) != 0 && Place(main) >= 0; }, 20)) << Listing();
  Window options = 0;
  ASSERT_NO_FATAL_FAILURE(TurnTo(main, true));
  x_.Settle(main, 5);
  Xdotool("mousemove --window " + std::to_string(main) + " 292 52 click 1");  // 设置, once
  WaitFor([&] { return (options = OfWidth(kOptionsWidth)) != 0; }, 20);
  ASSERT_NE(options, 0u) << Errors() << Listing() << Shot("options-missing");
  ASSERT_EQ(Rect(options).bottom - Rect(options).top, kOptionsHeight);
  ASSERT_TRUE(WaitFor([&] { return ActiveByManager() == options; }, 10)) << Listing();

  const int asked = Occurrences(Errors(), kQuestion);
  const int waited = Occurrences(Errors(), "the question waits");
  ASSERT_NO_FATAL_FAILURE(HandOver({UserLink(folder_.Dir(), 2001, "wt-student1-91ac", 504, roomPort_)}));
  ASSERT_TRUE(WaitFor(
      [&] { return Occurrences(Errors(), kQuestion) > asked || Occurrences(Errors(), "the question waits") > waited; },
      20))
      << Errors();
  // what the window manager makes of the hand-over, settled
  WaitFor([&] { return false; }, 2);
  // The active window is where the user looks: nothing of the program over it.
  const Window active = ActiveByManager();
  std::vector<Window> over;
  for (Window w : Ours())
    if (Place(w) > Place(active)) over.push_back(w);
  EXPECT_TRUE(over.empty()) << "the active window " << active << " is under" << Described(over) << Listing()
                            << Shot("question-under-options");
  EXPECT_EQ(active, options) << "the keyboard left the options the hand-over brought forward" << Listing();
  // the user types Return into the options, in front of him
  Xdotool("key Return");
  EXPECT_FALSE(WaitFor([&] { return RoomLog().find("user 2001 left 503") != std::string::npos; }, 4))
      << "the Return meant for the options left the class" << RoomLog();
  EXPECT_EQ(Errors().find("in classroom 504"), std::string::npos) << Errors();
  EXPECT_TRUE(Viewable(options)) << Listing();
  // then closes them with 确定, once
  x_.Settle(options, 3);
  Xdotool("mousemove --window " + std::to_string(options) + " 376 463 click 1");
  WaitFor([&] { return !Viewable(options); }, 20);
  ASSERT_FALSE(Viewable(options)) << Listing() << Shot("options-stay");

  // the question now, over the classroom, with the keyboard
  Window box = 0;
  ASSERT_TRUE(WaitFor([&] { return (box = OfWidth(kBoxWidth)) != 0; }, 10)) << Errors() << Listing();
  EXPECT_EQ(TransientFor(box), room_) << "the question belongs to " << TransientFor(box);
  EXPECT_TRUE(
      WaitFor([&] { return ActiveByManager() == box && Place(box) > Place(room_) && Place(box) > Place(main); }, 10))
      << "active: " << ActiveByManager() << Listing() << Shot("question-after-options");
  if (ActiveByManager() == box) {
    Xdotool("key Escape");
  } else {
    Xdotool("windowfocus " + std::to_string(box));
    Xdotool("key Escape");
  }
  EXPECT_TRUE(WaitFor([&] { return OfWidth(kBoxWidth) == 0; }, 10)) << Listing();
  EXPECT_TRUE(Says("the link to classroom 504 was declined")) << Errors();
  EXPECT_EQ(RoomLog().find("user 2001 left 503"), std::string::npos) << RoomLog();
}

}  // namespace
