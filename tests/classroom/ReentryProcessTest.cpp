// What a re-entry into the same classroom keeps and what it leaves behind:
// one real `lumora` under a private 1024x768 Xvfb, in classroom 501 as
// student1 against the local service, its classroom connection passing
// through tools/netproxy.py, which closes or black-holes it. After each
// drop the user answers "重连" and is in the class again: the options dialog
// left open over the main window saves without reaching the visit that
// ended, a chat line typed as the connection went is back in the input, and
// the toolbar of the narrow window has its second row again. The program
// runs with the sanitizers' usual quarantine (a freed visit read is a
// report and an abort) and MALLOC_PERTURB_, as a build without them would
// meet freed memory. The cases share the one program; each leaves it in the
// classroom.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ClassroomProgramTest.h"

namespace {

constexpr int kMainWidth = 960;
constexpr int kOptionsWidth = 520, kOptionsHeight = 490;
constexpr char kLost[] = "网络异常断开，是否重连？";
constexpr char kEntered[] = "in classroom 501 as user 2001";

class Reentry : public SharedClassroomTest<SharedClassroom> {
 protected:
  static void SetUpTestSuite() {
    s_ = new SharedClassroom;
    if (!ToolsAndPictureToolsThere() || !StartServiceAndProxy()) return;
    SharedClassroom& s = *s_;
    // student1's web-ticket link: logged in and in the classroom without typing
    StartProgram(UserLink(s.folder.Dir(), 2001, "wt-student1-91ac", 501, s.proxy->listen), {"MALLOC_PERTURB_=165"});
    if (!Says(kEntered, 60) || !WaitFor([] { return Classroom() != 0; }, 30))
      s.failure = "not in the classroom: " + Errors();
  }
  void SetUp() override {
    SharedClassroomTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(s_->program->Wait(0), -1) << "the program has ended: " << Tail();
  }

  // The program's last lines, for a failure's message.
  static std::string Tail() {
    const std::string all = Errors();
    return all.substr(all.size() > 6000 ? all.size() - 6000 : 0);
  }
  static bool Says(const std::string& text, double seconds = 30) {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, seconds);
  }
  // The program's mapped top-level windows, bottom first.
  static std::vector<Window> Windows() {
    std::vector<Window> out;
    for (Window w : s_->x.Children(DefaultRootWindow(s_->x.get()))) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(s_->x.get(), w, &wa) && wa.map_state == IsViewable &&
          s_->x.PidOf(w) == s_->program->Pid())
        out.push_back(w);
    }
    return out;
  }
  // Whether `upper` is stacked above `lower`, both shown.
  static bool StackedOver(Window upper, Window lower) {
    const std::vector<Window> all = Windows();
    const auto u = std::find(all.begin(), all.end(), upper), l = std::find(all.begin(), all.end(), lower);
    return upper && lower && u != all.end() && l != all.end() && u > l;
  }
  static int Height(Window w) {
    XWindowAttributes wa{};
    return XGetWindowAttributes(s_->x.get(), w, &wa) ? wa.height : 0;
  }
  static Window OfSize(int width, int height = 0) {
    for (Window w : Windows())
      if (s_->x.Width(w) == width && (!height || Height(w) == height)) return w;
    return 0;
  }
  // The classroom: the program's widest window, as wide as the screen.
  static Window Classroom() {
    Window widest = 0;
    for (Window w : Windows())
      if (!widest || s_->x.Width(w) > s_->x.Width(widest)) widest = w;
    return widest && s_->x.Width(widest) >= 1000 ? widest : 0;
  }
  static void ClickIn(Window w, int x, int y) {
    Xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  // Raised and focused once it stands still; false when it never had the
  // keyboard.
  static bool Front(Window w) {
    s_->x.Settle(w, 5);
    Xdotool("windowraise " + std::to_string(w));
    Xdotool("windowfocus " + std::to_string(w));
    return s_->x.AwaitKeyboard(w);
  }

  // 选项设置 opened from the main window's menu: its window, 0 when it did
  // not open.
  static Window OpenOptions() {
    const Window main = OfSize(kMainWidth);
    Window options = 0, menu = 0;
    if (!main || !Front(main)) return 0;
    ClickIn(main, kMainWidth - 188 + 22, 15);  // the main menu's button
    if (!WaitFor([&] { return (menu = OfSize(130)) != 0; }, 15)) return 0;
    s_->x.Settle(menu, 5);
    ClickIn(menu, 60, 46);  // 选项设置
    WaitFor([&] { return (options = OfSize(kOptionsWidth, kOptionsHeight)) != 0; }, 15);
    return options;
  }
  // Waits for "网络异常断开，是否重连？" (asked `asked` times before), lets
  // the proxy pass again and answers 重连 until the user is in the classroom
  // again, its window made anew.
  static bool Reconnect(int asked) {
    if (!WaitFor([&] { return Occurrences(Errors(), kLost) > asked; }, 30)) return false;
    Control(s_->proxy->control, "close");  // what was held for the old connection goes with it
    Control(s_->proxy->control, "pass");
    const int entries = Occurrences(Errors(), kEntered);
    Window box = 0;
    if (!WaitFor(
            [&] {
              for (Window w : Windows())
                if (s_->x.Width(w) < 600 && Height(w) < 300) box = w;
              return box != 0;
            },
            20) ||
        !Front(box))
      return false;
    Xdotool("key Return");
    return WaitFor([&] { return Occurrences(Errors(), kEntered) > entries; }, 40) &&
           WaitFor([] { return Classroom() != 0; }, 20);
  }
  // The classroom connection closed under the program: it asks, and is
  // answered.
  static bool DropAndReconnect() {
    const int asked = Occurrences(Errors(), kLost);
    Control(s_->proxy->control, "close");
    return Reconnect(asked);
  }
  // The toolbar of the classroom window (its place in the skin, two rows
  // high at this width) as a picture file.
  static std::string Toolbar(const std::string& name) {
    const Window w = Classroom();
    if (!w) return {};
    Front(w);
    Xdotool("mousemove --window " + std::to_string(w) + " 1000 700");  // off the toolbar: no tool lit up
    WaitFor([] { return false; }, 0.5);                                // painted
    XSync(s_->x.get(), False);
    int ox = 0, oy = 0;
    s_->x.Origin(w, &ox, &oy);
    const fs::path png = s_->folder / (name + ".png");
    Shell("xwd -silent -root | convert xwd:- -crop 672x70+" + std::to_string(ox + 8) + "+" + std::to_string(oy + 38) +
          " +repage '" + png.string() + "'");
    return png.string();
  }
  // How many pixels of the two pictures differ.
  static long Differing(const std::string& a, const std::string& b) {
    return PixelsDiffering("'" + a + "' '" + b + "'");
  }
  // How many pixels of the picture differ from the toolbar's background
  // (taken at its top left).
  static long NotBackground(const std::string& picture, int x, int y, int width, int height) {
    const std::string crop = picture + ".part.png";
    Shell("convert '" + picture + "' -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" +
          std::to_string(x) + "+" + std::to_string(y) + " +repage '" + crop + "'");
    const std::string background = Shell("convert '" + picture + "' -format '%[pixel:p{2,2}]' info:");
    return PixelsDiffering("'" + crop + "' -size " + std::to_string(width) + "x" + std::to_string(height) +
                           " 'xc:" + background + "'");
  }
};

// 选项设置 opened from the main window in class, the class entered again
// under it (the connection closed, 重连 answered), then 确定: the options
// are saved and the program goes on. They used to read the visit the
// re-entry had freed: a crash with MALLOC_PERTURB_, a sanitizer report here.
TEST_F(Reentry, OptionsSavedAfterTheClassWasEnteredAgainUnderThem) {
  const Window options = OpenOptions();
  ASSERT_NE(options, 0u) << "the options did not open" << s_->x.Listing() << Shot("reentry-no-options");
  Shot("reentry-options-open");
  ASSERT_TRUE(DropAndReconnect()) << Tail() << Shot("reentry-options-no-reconnect");
  ASSERT_EQ(OfSize(kOptionsWidth, kOptionsHeight), options) << "the options went with the visit";
  // the new classroom window came under them: they hold the main window, and
  // hidden behind the classroom they would hold it unseen
  EXPECT_TRUE(WaitFor([&] { return StackedOver(options, Classroom()); }, 10))
      << "the options are covered by the classroom entered again" << Shot("reentry-options-covered");
  Shot("reentry-options-after-reconnect");
  s_->x.Settle(options, 5);
  ClickIn(options, kOptionsWidth - 184 + 40, kOptionsHeight - 40 + 13);  // 确定
  WaitFor([&] { return OfSize(kOptionsWidth, kOptionsHeight) == 0; }, 15);
  EXPECT_EQ(OfSize(kOptionsWidth, kOptionsHeight), 0u)
      << "确定 did not end the options" << Shot("reentry-options-stay");
  // the next case finds no dialog open over the main window
  if (const Window left = OfSize(kOptionsWidth, kOptionsHeight)) {
    s_->x.Close(left);
    WaitFor([&] { return OfSize(kOptionsWidth, kOptionsHeight) == 0; }, 10);
  }
  // the program runs on, in the classroom, and heard nothing wrong
  EXPECT_EQ(s_->program->Wait(2), -1) << Tail();
  EXPECT_EQ(Errors().find("AddressSanitizer"), std::string::npos) << Tail();
  EXPECT_EQ(Errors().find("the options could not all be saved"), std::string::npos) << Tail();
  EXPECT_NE(Classroom(), 0u) << s_->x.Listing();
}

// Return in the classroom's talk input while 选项设置 is open over the
// main window: the classroom's own keys run from the options' loop, so the
// line is sent; the options, which the key was not for, stay open.
TEST_F(Reentry, ReturnInTheTalkInputSendsWhileTheOptionsAreOpen) {
  const Window options = OpenOptions();
  ASSERT_NE(options, 0u) << "the options did not open" << s_->x.Listing() << Shot("talk-no-options");
  const int lines = Occurrences(RoomLog(), "chat line of user 2001");
  const Window room = Classroom();
  ASSERT_NE(room, 0u);
  Front(room);
  ClickIn(room, 1024 - 336 + 100, 768 - 152 + 40);  // the talk input
  Xdotool("type --delay 20 'under the options'");
  Xdotool("key Return");
  EXPECT_TRUE(WaitFor([&] { return Occurrences(RoomLog(), "chat line of user 2001") > lines; }, 20))
      << "the line was not sent" << Tail() << Shot("talk-under-options");
  EXPECT_NE(RoomLog().find("\"under the options\""), std::string::npos) << RoomLog();
  EXPECT_EQ(OfSize(kOptionsWidth, kOptionsHeight), options) << "the Return ended the options";
  Shot("talk-under-options");
  // the next case finds no dialog open over the main window
  s_->x.Close(options);
  EXPECT_TRUE(WaitFor([&] { return OfSize(kOptionsWidth, kOptionsHeight) == 0; }, 10));
}

// A line typed and sent while the classroom connection is black-holed goes
// nowhere, and the service never echoes it. After the connection is taken
// as lost and 重连 answered, the line is back in the input of the classroom
// entered again, the talk view says so, and Enter sends it as typed.
TEST_F(Reentry, ALineTypedIntoADeadConnectionIsBackInTheInputAfterTheReconnect) {
  const Window room = Classroom();
  ASSERT_NE(room, 0u);
  const int asked = Occurrences(Errors(), kLost);
  const int lines = Occurrences(RoomLog(), "chat line of user 2001");
  Control(s_->proxy->control, "blackhole");
  Front(room);
  ClickIn(room, 1024 - 336 + 100, 768 - 152 + 40);  // the talk input
  Xdotool("type --delay 20 'typed in the dark'");
  Xdotool("key Return");
  ASSERT_TRUE(Reconnect(asked)) << Tail() << Shot("reentry-chat-no-reconnect");
  EXPECT_TRUE(Says("chat: 1 line(s) the service had not echoed are back in the input, 17 characters", 20)) << Tail();
  EXPECT_EQ(Occurrences(RoomLog(), "chat line of user 2001"), lines) << "the line reached the service" << RoomLog();
  WaitFor([] { return false; }, 1);  // the window painted
  Shot("reentry-chat-back-in-the-input");
  // Enter sends what the input holds: the line as it was typed
  const Window again = Classroom();
  Front(again);
  ClickIn(again, 1024 - 336 + 100, 768 - 152 + 40);
  Xdotool("key End Return");
  ASSERT_TRUE(WaitFor([&] { return Occurrences(RoomLog(), "chat line of user 2001") > lines; }, 20))
      << Tail() << Shot("reentry-chat-not-sent-again");
  EXPECT_NE(RoomLog().find("chat line of user 2001 in 1 line(s): \"typed in the dark\""), std::string::npos)
      << RoomLog();
}

// At 1024 wide the document and page tools wrap to the toolbar's second
// row. After a reconnection the window is made anew: its toolbar shows as
// it did before, the second row included (it used to be missing from every
// window after the first of a run).
TEST_F(Reentry, TheToolbarsSecondRowIsThereAfterAReconnectAt1024) {
  const std::string before = Toolbar("toolbar-before");
  ASSERT_FALSE(before.empty());
  // the second row (below the first 36 pixels) holds the tools
  EXPECT_GT(NotBackground(before, 4, 38, 300, 28), 200) << "no second row before the reconnect" << Shot("toolbar-one");
  for (int reentry = 1; reentry <= 2; ++reentry) {
    ASSERT_TRUE(DropAndReconnect()) << Tail();
    WaitFor([] { return false; }, 1);  // the window painted
    const std::string after = Toolbar("toolbar-after" + std::to_string(reentry));
    EXPECT_GT(NotBackground(after, 4, 38, 300, 28), 200)
        << "no second row after re-entry " << reentry << Shot("toolbar-after");
    EXPECT_LT(Differing(before, after), 200) << "re-entry " << reentry << Shot("toolbar-after");
  }
}

}  // namespace
