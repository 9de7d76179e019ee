// The classroom on the laptop screens students have (1280x720, 1366x768,
// 1024x768, the screen this program's Xvfb has) under a desktop panel that
// reserves the screen's foot: one real `lumora` entered as a student
// against the local service, without a window manager (the panel's work
// area put on the root window as its desktop does) and under openbox
// (which reads the panel's strut). The chat lines that arrive are read
// from the window's pixels, untouched; the classroom lies within the work
// area maximised and restored, and after the panel grows.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ClassroomProgramTest.h"
// (after the tests' headers: X's names would spoil GoogleTest's)
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

// The panel of a cheap laptop's desktop, and the taller one it becomes.
constexpr int kPanel = 32, kTallerPanel = 72;
// The skin's right column: this wide, this far from the window's right edge.
constexpr int kColumnWidth = 328, kColumnRight = 8;
// The skin's least classroom size.
constexpr int kLeastWidth = 1024, kLeastHeight = 700;
// The chat lines' colour (COLORREF and RGB alike), seen nowhere else.
constexpr unsigned kChatColour = 0xFF00FF;
constexpr int kChatLines = 5;

class ClassroomLowScreen : public ClassroomProgramTest {
 protected:
  void SetUp() override {
    if (!ToolsThere() || Shell("command -v openbox xwd convert").empty())
      GTEST_SKIP() << "needs DISPLAY, xdotool, xwd, convert and openbox";
    screenWidth_ = DisplayWidth(x_.get(), DefaultScreen(x_.get()));
    screenHeight_ = DisplayHeight(x_.get(), DefaultScreen(x_.get()));
    ASSERT_NO_FATAL_FAILURE(StartService());
  }
  void TearDown() override {
    ClassroomProgramTest::TearDown();
    if (panel_) XDestroyWindow(x_.get(), panel_);
    XFlush(x_.get());
  }

  Box Work() const { return Box{0, 0, screenWidth_, screenHeight_ - panelHeight_}; }
  // The program's widest shown window: the classroom.
  Window Classroom() {
    Window widest = 0;
    for (Window w : Shown())
      if (x_.Where(w).width >= 1000 && (!widest || x_.Where(w).width > x_.Where(widest).width)) widest = w;
    return widest;
  }

  // A dock along the screen's foot reserving `height` pixels; without a
  // window manager the work area it leaves is put on the root as its
  // desktop does.
  void PutPanel(int height) {
    Display* d = x_.get();
    panelHeight_ = height;
    if (!panel_) {
      panel_ =
          XCreateSimpleWindow(d, DefaultRootWindow(d), 0, screenHeight_ - height, screenWidth_, height, 0, 0, 0x303030);
      Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
      XChangeProperty(d, panel_, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&dock), 1);
    }
    long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, screenWidth_ - 1};
    XChangeProperty(d, panel_, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 12);
    XChangeProperty(d, panel_, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 4);
    XMoveResizeWindow(d, panel_, 0, screenHeight_ - height, screenWidth_, height);
    XMapRaised(d, panel_);
    if (!manager_) PutWorkArea(Box{0, 0, screenWidth_, screenHeight_ - height});
    XFlush(d);
    if (manager_) {
      // openbox has taken the strut once its work area says so
      const std::string want = std::to_string(screenHeight_ - height);
      ASSERT_TRUE(WaitFor([&] { return Shell("xprop -root _NET_WORKAREA").find(want) != std::string::npos; }, 20))
          << Shell("xprop -root _NET_WORKAREA");
    }
  }
  // Entered as student 2001 by his link; the classroom shown.
  void Enter() {
    ASSERT_NO_FATAL_FAILURE(EnterClassroom(2001, "wt-student1-91ac", [&] { return Classroom(); }));
  }
  // The teacher's chat lines to the class, one write of the service each.
  void Chat(int lines) {
    for (int i = 1; i <= lines; ++i) {
      const std::string chat =
          R"({"classroom_id": 501, "from_user_id": 1001, "to_user_id": 0, "chat_type": 0, "color_value": )" +
          std::to_string(kChatColour) + R"(, "chat_text": "第)" + std::to_string(i) + R"(题 read exercise )" +
          std::to_string(i) + R"(", "font_info": {"name": "宋体", "size": 10}})";
      ASSERT_NE(Control(controlPort_, "flood 2001 217 1 " + chat).find("\"ok\""), std::string::npos);
    }
  }
  // The chat lines whose text is seen whole in the classroom's right
  // column: the bands of rows with the chat's colour, less one cut short by
  // the talk view's edge.
  int ChatLinesSeen() {
    const Box r = x_.Where(room_);
    const std::string raw = (folder_ / "room.rgb").string();
    Shell("xwd -silent -id " + std::to_string(room_) + " | convert xwd:- -depth 8 rgb:" + raw);
    const std::string pixels = ReadFile(raw);
    if (pixels.size() < static_cast<size_t>(r.width) * r.height * 3) return -1;
    std::vector<int> bands;
    int run = 0;
    for (int y = 0; y < r.height; ++y) {
      bool coloured = false;
      for (int x = r.width - kColumnRight - kColumnWidth; x < r.width - kColumnRight && !coloured; ++x) {
        const auto* p =
            reinterpret_cast<const unsigned char*>(pixels.data()) + (static_cast<size_t>(y) * r.width + x) * 3;
        coloured = p[0] > 150 && p[2] > 150 && p[1] + 80 < std::min(p[0], p[2]);
      }
      if (coloured) {
        ++run;
      } else if (run > 0) {
        bands.push_back(run);
        run = 0;
      }
    }
    if (run > 0) bands.push_back(run);
    const int tallest = bands.empty() ? 0 : *std::max_element(bands.begin(), bands.end());
    return static_cast<int>(std::count_if(bands.begin(), bands.end(), [&](int b) { return b * 4 >= tallest * 3; }));
  }
  // Every shown window of the program (or the classroom alone) lies within
  // the work area.
  void ExpectAllWithinWork(const std::string& when, bool classroomOnly = false) {
    const Box work = Work();
    for (Window w : classroomOnly ? std::vector<Window>{room_} : Shown()) {
      const Box b = x_.Where(w);
      EXPECT_TRUE(b.x >= work.x && b.y >= work.y && b.x + b.width <= work.x + work.width &&
                  b.y + b.height <= work.y + work.height)
          << when << ": " << Text(b) << " leaves the work area " << Text(work) << Shot("lowscreen-" + when);
    }
  }
  // The skin's maximise button, which restores a maximised window too.
  void ClickMaximise() {
    const Box now = x_.Where(room_);
    Xdotool("mousemove --sync " + std::to_string(now.x + now.width - 52 + 12) + " " + std::to_string(now.y + 15) +
            " click 1");
  }
  // The window says it is maximised (_NET_WM_STATE, kept by the program
  // without a manager and by openbox under it).
  bool SaysMaximised() {
    Display* d = x_.get();
    const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool maximised = false;
    if (XGetWindowProperty(d, room_, XInternAtom(d, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      maximised = std::find(atoms, atoms + count, vert) != atoms + count;
      XFree(data);
    }
    return maximised;
  }
  // Maximised the window says so and takes the work area; restored it says
  // so and is smaller than the work area, unless the work area is no larger
  // than the skin's least size (1024x768 under a tall panel), where the
  // least size the work area holds is the work area itself.
  void ToggleMaximised(bool toMaximised) {
    const Box work = Work();
    const bool workHoldsLess = work.width > kLeastWidth || work.height > kLeastHeight;
    auto done = [&] {
      const Box b = x_.Where(room_);
      const bool full = b.width == work.width && b.height == work.height;
      if (SaysMaximised() != toMaximised) return false;
      return toMaximised ? full : (!full || !workHoldsLess);
    };
    ClickMaximise();
    WaitFor(done, 8);
    ASSERT_TRUE(done()) << (toMaximised ? "not maximised: " : "not restored: ") << Text(x_.Where(room_))
                        << (SaysMaximised() ? ", says maximised" : ", says restored") << Shot("lowscreen-toggle")
                        << Shell("xprop -id " + std::to_string(room_) + " _NET_WM_STATE WM_NORMAL_HINTS");
    ASSERT_TRUE(x_.Settle(room_, 10));
  }

  // The whole check on this screen.
  void Check(bool underOpenbox) {
    ASSERT_NO_FATAL_FAILURE(PutPanel(kPanel));
    if (underOpenbox) {
      // openbox takes the panel it finds at its start
      ASSERT_NO_FATAL_FAILURE(StartManager());
      ASSERT_NO_FATAL_FAILURE(PutPanel(kPanel));
    }
    ASSERT_NO_FATAL_FAILURE(Enter());
    // it opens maximised, on the work area
    EXPECT_TRUE(WaitFor(
        [&] {
          const Box b = x_.Where(room_);
          return b.width == Work().width && b.height == Work().height;
        },
        10))
        << Text(x_.Where(room_)) << " in " << Text(Work()) << Shot("lowscreen-start");
    ASSERT_NO_FATAL_FAILURE(Chat(kChatLines));
    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(folder_ / "log.log").find("read exercise 5") != std::string::npos; }, 20) ||
        WaitFor([&] { return ChatLinesSeen() > 0; }, 10))
        << ReadFile(folder_ / "log.log");
    // the last three chat lines read untouched, at least: the talk view
    // shows its last lines
    int seen = 0;
    WaitFor([&] { return (seen = ChatLinesSeen()) >= 3; }, 10);
    EXPECT_GE(seen, 3) << "chat lines seen maximised at " << screenWidth_ << "x" << screenHeight_
                       << Shot("lowscreen-talk");
    ExpectAllWithinWork("maximised");
    ASSERT_NO_FATAL_FAILURE(ToggleMaximised(false));
    ExpectAllWithinWork("restored");
    EXPECT_GE(ChatLinesSeen(), 3) << "chat lines seen restored" << Shot("lowscreen-restored-talk");
    // Moved down a little, then the panel grows: maximised it takes the
    // new work area, restored it lies within it, moved as well as shrunk.
    Xdotool("windowmove --sync " + std::to_string(room_) + " 13 10");
    ASSERT_TRUE(x_.Settle(room_, 10));
    ASSERT_NO_FATAL_FAILURE(PutPanel(kTallerPanel));
    ASSERT_NO_FATAL_FAILURE(ToggleMaximised(true));
    ExpectAllWithinWork("maximised-under-a-taller-panel", true);
    ASSERT_NO_FATAL_FAILURE(ToggleMaximised(false));
    ExpectAllWithinWork("restored-under-a-taller-panel", true);
  }

  Window panel_ = 0;
  int panelHeight_ = 0;
  int screenWidth_ = 0, screenHeight_ = 0;
};

TEST_F(ClassroomLowScreen, WithoutAManagerTheTalkShowsAndTheClassroomFits) { Check(false); }

TEST_F(ClassroomLowScreen, UnderOpenboxTheTalkShowsAndTheClassroomFits) { Check(true); }

}  // namespace
