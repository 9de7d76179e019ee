// The classroom window on a 1366x768 laptop: one real `lumora` under a
// private 1366x768 Xvfb against the local service, without a window manager
// (a desktop panel's work area put on the root window as a panel does) and
// under openbox. Restored from its maximised start it fits the work area,
// never below the skin's smallest size, and a drag of its corner sizes it,
// as it sizes the main window.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ClassroomProgramTest.h"
// (after the tests' headers: X's names would spoil GoogleTest's)
#include <X11/Xutil.h>

namespace {

constexpr int kScreenWidth = 1366, kScreenHeight = 768;
// The skin's smallest classroom.
constexpr int kMinWidth = 1024, kMinHeight = 700;
// A panel of 30 pixels along the screen's foot.
constexpr int kPanel = 30;
constexpr int kBoxWidth = 340;
// The main window, and its smallest size.
constexpr int kMainWidth = 960, kMainMinWidth = 720, kMainMinHeight = 480;

class ClassroomSize : public ClassroomProgramTest {
 protected:
  void SetUp() override {
    if (!ToolsThere() || !OpenboxThere()) GTEST_SKIP() << "needs DISPLAY, xdotool, xmllint and openbox";
    ASSERT_NO_FATAL_FAILURE(StartService());
  }

  // The program's shown top-level window at least as wide as the skin's
  // smallest classroom.
  Window Classroom() {
    for (Window w : Shown())
      if (x_.Where(w).width >= kMinWidth) return w;
    return 0;
  }
  // The work area as a desktop panel leaves it: the screen less a band
  // along its foot.
  void PutPanel() { PutWorkArea(Box{0, 0, kScreenWidth, kScreenHeight - kPanel}); }
  // Entered as the teacher by his link; the classroom shown at its start.
  void Enter() {
    ASSERT_NO_FATAL_FAILURE(EnterClassroom(1001, "wt-teacher1-7d2f", [&] { return Classroom(); }));
    // the planned start has passed: the question about starting the class
    // holds the classroom until it is answered: one Return, when the box
    // has the keyboard, ends it (and any box after it the same way)
    Window box = 0;
    for (bool first = true; WaitFor([&] { return (box = ShownOfWidth(kBoxWidth)) != 0; }, first ? 20 : 3);
         first = false) {
      Xdotool("windowfocus --sync " + std::to_string(box));
      ASSERT_TRUE(x_.AwaitKeyboard(box)) << x_.KeyboardOwner();
      Xdotool("key Return");
      ASSERT_TRUE(WaitFor([&] { return ShownOfWidth(kBoxWidth) != box; }, 15)) << "the box stays after its Return";
    }
  }
  // The skin's maximise button, which restores a maximised window.
  void Restore() {
    ASSERT_TRUE(x_.Settle(room_, 10));
    const Box full = x_.Where(room_);
    Xdotool("mousemove --sync " + std::to_string(full.x + full.width - 52 + 12) + " " + std::to_string(full.y + 15) +
            " click 1");
    WaitFor([&] { return x_.Where(room_).width != full.width; }, 15);
    ASSERT_NE(x_.Where(room_).width, full.width) << "not restored" << Shot("size-restore");
    ASSERT_TRUE(x_.Settle(room_, 10));
  }
  // The restored window lies within `work` and is no smaller than the skin
  // allows.
  void ExpectFits(const Box& work) {
    const Box r = x_.Where(room_);
    EXPECT_GE(r.x, work.x) << Text(r) << Shot("size-fit");
    EXPECT_GE(r.y, work.y) << Text(r);
    EXPECT_LE(r.x + r.width, work.x + work.width) << Text(r);
    EXPECT_LE(r.y + r.height, work.y + work.height) << Text(r) << " leaves the foot under the panel";
    EXPECT_GE(r.width, kMinWidth) << Text(r);
    EXPECT_GE(r.height, kMinHeight) << Text(r);
  }
  // The pointer pressed just inside the window's lower right corner and
  // dragged by (dx, dy) in steps: the window's size follows, down to the
  // skin's smallest.
  void DragCorner(int dx, int dy) { DragCorner(room_, dx, dy, kMinWidth, kMinHeight); }
  void DragCorner(Window window, int dx, int dy, int minWidth, int minHeight) {
    const Box before = x_.Where(window);
    const int x = before.x + before.width - 2, y = before.y + before.height - 2;
    Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    Xdotool("mousedown 1");
    for (int step = 1; step <= 4; ++step)
      Xdotool("mousemove --sync " + std::to_string(x + dx * step / 4) + " " + std::to_string(y + dy * step / 4));
    Xdotool("mouseup 1");
    const int wantWidth = std::max(minWidth, before.width + dx), wantHeight = std::max(minHeight, before.height + dy);
    EXPECT_TRUE(WaitFor(
        [&] {
          const Box now = x_.Where(window);
          return now.width == wantWidth && now.height == wantHeight;
        },
        10))
        << "from " << Text(before) << " to " << Text(x_.Where(window)) << ", not " << wantWidth << "x" << wantHeight
        << Shot("size-corner");
    const Box after = x_.Where(window);
    EXPECT_EQ(after.x, before.x) << "the corner's drag moved the window";
    EXPECT_EQ(after.y, before.y) << "the corner's drag moved the window";
  }
};

TEST_F(ClassroomSize, RestoredTheClassroomFitsTheWorkAreaAndItsCornerSizesIt) {
  PutPanel();
  ASSERT_NO_FATAL_FAILURE(Enter());
  ASSERT_NO_FATAL_FAILURE(Restore());
  ExpectFits(Box{0, 0, kScreenWidth, kScreenHeight - kPanel});
  DragCorner(-120, -20);
  // below the smallest size the drag stops there
  DragCorner(-400, -200);
  // the main window, whose lobby page leaves its border free, likewise
  const Window lobby = ShownOfWidth(kMainWidth);
  ASSERT_NE(lobby, 0u);
  Xdotool("windowraise " + std::to_string(lobby));
  ASSERT_TRUE(x_.Settle(lobby, 10));
  DragCorner(lobby, -100, -60, kMainMinWidth, kMainMinHeight);
}

TEST_F(ClassroomSize, UnderOpenboxTheRestoredClassroomFitsAndItsCornerSizesIt) {
  ASSERT_NO_FATAL_FAILURE(StartManager());
  ASSERT_NO_FATAL_FAILURE(Enter());
  ASSERT_NO_FATAL_FAILURE(Restore());
  // openbox's own work area: the screen, with no panel
  ExpectFits(Box{0, 0, kScreenWidth, kScreenHeight});
  DragCorner(-150, -30);
}

}  // namespace
