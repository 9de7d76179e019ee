// The classroom with the keyboard alone: one real `lumora` under a private
// 1280x800 Xvfb against the local service, without a window manager and
// under openbox. From the classroom's opening what a student types goes
// into the talk input; Tab reaches the talk input again from the board; a
// window the student did not ask for (the evaluation the class's end
// brings) coming up while keys are typed leaves them in the input, and
// Return sends the line; in 教室设置 Tab, Shift+Tab and Escape work past
// the password boxes. Every key is typed once and what it did is read once:
// the service's log says which lines were sent, the screen where the
// keyboard's cue stands.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ClassroomProgramTest.h"
// (after the tests' headers: X's names would spoil GoogleTest's)
#include <X11/Xutil.h>

namespace {

constexpr int kClassroomWidth = 1280;
// the evaluation the class's end brings a student, and 教室设置
constexpr int kEvaluationWidth = 400, kOptionsWidth = 340, kOptionsHeight = 230;
// The cue of the control the keyboard is on: a ring in this blue.
constexpr unsigned long kCueColour = 0x2F80D1;

class ClassroomKeyboard : public ClassroomProgramTest {
 protected:
  void SetUp() override {
    if (!ToolsThere() || !OpenboxThere()) GTEST_SKIP() << "needs DISPLAY, xdotool, xmllint and openbox";
    ASSERT_NO_FATAL_FAILURE(StartService());
  }

  // Entered by his link as `user`; the classroom shown and painted.
  void Enter(int user, const std::string& ticket, bool student = true) {
    ASSERT_NO_FATAL_FAILURE(EnterClassroom(user, ticket, [&] { return ShownOfWidth(kClassroomWidth); }));
    // (the teacher is asked about starting the class first)
    if (student) {
      ASSERT_TRUE(WaitFor([&] { return x_.HasFocus(room_); }, 10)) << "the classroom does not have the keyboard";
      // the entry's own windows gone, the classroom in front and drawn
      ASSERT_TRUE(WaitFor([&] { return Shown().size() <= 2; }, 10));
      poll(nullptr, 0, 1000);
    }
  }
  // The lines the service took from `user`.
  bool Sent(int user, const std::string& text, double seconds = 10) {
    return WaitFor(
        [&] {
          const std::string log = RoomLog();
          const std::string head = "chat line of user " + std::to_string(user);
          for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
            const size_t end = log.find('\n', at);
            if (log.substr(at, end - at).find(text) != std::string::npos) return true;
          }
          return false;
        },
        seconds);
  }
  // How many pixels of the cue's blue lie in a rectangle of the screen,
  // once it reads the same twice.
  int CueIn(const Box& r) {
    auto count = [&] {
      XImage* image = XGetImage(x_.get(), DefaultRootWindow(x_.get()), r.x, r.y, static_cast<unsigned>(r.width),
                                static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
      if (!image) return -1;
      int n = 0;
      for (int j = 0; j < r.height; ++j)
        for (int i = 0; i < r.width; ++i) n += (XGetPixel(image, i, j) & 0xFFFFFF) == kCueColour ? 1 : 0;
      XDestroyImage(image);
      return n;
    };
    int last = count(), now = last;
    for (int i = 0; i < 20; ++i) {
      poll(nullptr, 0, 150);
      now = count();
      if (now == last) break;
      last = now;
    }
    return now;
  }
  // The band around the talk input, where its cue is drawn.
  Box AroundInput() {
    const Box g = x_.Where(room_);
    return Box{g.x + g.width - 336 - 4, g.y + g.height - 152 - 4, 328 + 8, 80 + 8};
  }

  // From the opening the keys go into the talk input; from the board Tab
  // reaches it again, shown by its cue, and the keys typed then go into it.
  void FromTheOpeningAndTheBoard() {
    ASSERT_NO_FATAL_FAILURE(Enter(2001, "wt-student1-91ac"));
    Xdotool("type --delay 40 k1");
    // the line sent once the classroom's entry is through at the service
    poll(nullptr, 0, 1500);
    Xdotool("key Return");
    EXPECT_TRUE(Sent(2001, "k1")) << "the keys typed at the opening went nowhere\n"
                                  << RoomLog() << Shot("keyboard-opening");
    const Box g = x_.Where(room_);
    Xdotool("mousemove --sync " + std::to_string(g.x + 300) + " " + std::to_string(g.y + 400) + " click 1");
    const int before = CueIn(AroundInput());
    int presses = 0;
    bool reached = false;
    while (!reached && presses < 60) {
      Xdotool("key Tab");
      ++presses;
      reached = CueIn(AroundInput()) > before + 400;
    }
    ASSERT_TRUE(reached) << presses << " presses of Tab never reached the talk input" << Shot("keyboard-tab");
    Xdotool("type --delay 40 T2");
    Xdotool("key Return");
    EXPECT_TRUE(Sent(2001, "T2")) << "Tab showed the input's cue, yet its keys went elsewhere\n" << RoomLog();
  }

  // The class ends while the student types: its evaluation comes up, the
  // keys typed go on into the input and Return sends the line; the
  // evaluation waits, unanswered.
  void AnUnaskedWindowWhileTyping() {
    ASSERT_NO_FATAL_FAILURE(Enter(2001, "wt-student1-91ac"));
    Xdotool("type --delay 60 ab");
    ASSERT_NE(Control(controlPort_, "send 2001 278 {\"classroom_id\": 501, \"from_user_id\": 1001}").find("ok"),
              std::string::npos);
    Window evaluation = 0;
    ASSERT_TRUE(WaitFor([&] { return (evaluation = ShownOfWidth(kEvaluationWidth)) != 0; }, 20))
        << "no evaluation" << Errors();
    ASSERT_TRUE(x_.Settle(evaluation, 10));
    Xdotool("type --delay 60 cd");
    Xdotool("key Return");
    EXPECT_TRUE(Sent(2001, "abcd")) << "the line was not sent whole\n" << RoomLog() << Shot("keyboard-unasked");
    EXPECT_NE(ShownOfWidth(kEvaluationWidth), 0u) << "a Return meant for the talk input answered the evaluation";
    EXPECT_FALSE(x_.HasFocus(evaluation)) << "the evaluation took the keyboard";
  }

  // 教室设置 with the password asked: Tab goes from the second password box
  // on to 确定 and back by Shift+Tab, and Escape closes the dialog.
  void ClassOptionsByKeyboard() {
    ASSERT_NO_FATAL_FAILURE(Enter(1001, "wt-teacher1-7d2f", false));
    // the planned start has passed: the question about starting the class
    Window box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = ShownOfWidth(kOptionsWidth)) != 0; }, 20)) << Errors();
    ASSERT_TRUE(x_.Settle(box, 10));
    Xdotool("key Escape");
    ASSERT_TRUE(WaitFor([&] { return ShownOfWidth(kOptionsWidth) == 0; }, 10)) << "the question stays";
    const Box g = x_.Where(room_);
    Xdotool("mousemove --sync " + std::to_string(g.x + g.width - 524 + 39) + " " + std::to_string(g.y + 43 + 13) +
            " click 1");
    Window dialog = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
          dialog = ShownOfWidth(kOptionsWidth);
          return dialog != 0 && x_.Where(dialog).height == kOptionsHeight;
        },
        10))
        << "教室设置 did not open" << Errors();
    ASSERT_TRUE(x_.Settle(dialog, 10));
    const Box d = x_.Where(dialog);
    // 进入教室需要密码 ticked: the keyboard goes to the first password box
    Xdotool("mousemove --sync " + std::to_string(d.x + 24 + 8) + " " + std::to_string(d.y + 76 + 9) + " click 1");
    Xdotool("type --delay 40 12");
    Xdotool("key Tab");
    Xdotool("type --delay 40 12");
    // on to 确定, whose cue shows, and back
    const Box okButton{d.x + d.width - 190, d.y + d.height - 50, 190, 50};
    const int before = CueIn(okButton);
    Xdotool("key Tab");
    EXPECT_GT(CueIn(okButton), before + 100) << "Tab did not leave the second password box" << Shot("options-tab");
    Xdotool("key shift+Tab");
    EXPECT_LE(CueIn(okButton), before + 20) << "Shift+Tab did not go back" << Shot("options-shift-tab");
    Xdotool("key Escape");
    EXPECT_TRUE(WaitFor([&] { return ShownOfWidth(kOptionsWidth) == 0; }, 10))
        << "Escape left 教室设置 open" << Shot("options-escape");
    // nothing was sent: Escape cancels
    EXPECT_EQ(State().find("\"password\": \"12\""), std::string::npos) << State();
  }
};

TEST_F(ClassroomKeyboard, FromTheOpeningTypingReachesTheTalkInputAndTabReachesItFromTheBoard) {
  FromTheOpeningAndTheBoard();
}

TEST_F(ClassroomKeyboard, UnderOpenboxTypingReachesTheTalkInputAndTabReachesItFromTheBoard) {
  ASSERT_NO_FATAL_FAILURE(StartManager());
  FromTheOpeningAndTheBoard();
}

TEST_F(ClassroomKeyboard, AWindowNotAskedForLeavesTheTypedKeysInTheInput) { AnUnaskedWindowWhileTyping(); }

TEST_F(ClassroomKeyboard, UnderOpenboxAWindowNotAskedForLeavesTheTypedKeysInTheInput) {
  ASSERT_NO_FATAL_FAILURE(StartManager());
  AnUnaskedWindowWhileTyping();
}

TEST_F(ClassroomKeyboard, TheClassOptionsAnswerTabShiftTabAndEscapePastThePasswordBoxes) { ClassOptionsByKeyboard(); }

}  // namespace
