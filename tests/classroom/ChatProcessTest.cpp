// Chat between two real `lumora` processes under a private Xvfb against the
// local service: what the teacher types (an emoticon, a colour, text) shows
// at the student; a student the teacher forbade to chat is told so and
// nothing is sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <regex>
#include <sstream>

#include "../program/ProgramProcess.h"
#include "ServiceControl.h"
// after gtest: the X headers define names gtest uses
#include <X11/Xutil.h>
#include "app/CSoftConfig.h"
#include "app/StartParam.h"
#include "platform/Text.h"
#include "platform/msg/WinTypes.h"

namespace platform {
// The colour dialog's palette, in the order its arrow keys walk.
const std::array<COLORREF, 48>& ColorDialogBasicColors();
}  // namespace platform

namespace {

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// One user's program in its own folder (its own instance lock).
struct Client {
  ProgramFolder folder;
  std::unique_ptr<Child> child;
  std::string Errors() const { return ReadFile(folder / "lumora.err"); }
  bool Has(const std::string& text, double seconds = 40) const {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, seconds);
  }
};

class ChatBetweenClients : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsThere()) GTEST_SKIP() << "needs DISPLAY, xdotool and xmllint";
    ASSERT_NE(x_.get(), nullptr);
    service_ = std::make_unique<LocalService>(
        service_folder_, std::vector<std::string>{"--room-log", (service_folder_ / "room.log").string()});
    ASSERT_TRUE(service_->Ready()) << ReadFile(service_folder_ / "devserver.err");
    const std::string log = ReadFile(service_folder_ / "devserver.log");
    roomPort_ = PortOf(log, "room");
    controlPort_ = PortOf(log, "control");
    ASSERT_GT(roomPort_, 0) << log;
  }
  void TearDown() override {
    for (Client* c : {&teacher_, &student_})
      if (c->child) c->child->Stop();
  }

  // The top-level windows of a process, widest first.
  std::vector<Window> WindowsOf(const Client& c) {
    std::vector<Window> out;
    std::istringstream in(
        Output("xdotool search --onlyvisible --pid " + std::to_string(c.child->Pid()) + " 2>/dev/null"));
    for (unsigned long w; in >> w;) out.push_back(static_cast<Window>(w));
    std::sort(out.begin(), out.end(), [&](Window a, Window b) { return x_.Width(a) > x_.Width(b); });
    return out;
  }
  Window ClassroomWindow(const Client& c) {
    const std::vector<Window> all = WindowsOf(c);
    return all.empty() ? 0 : all.front();
  }
  void Size(Window w, int* width, int* height) {
    XWindowAttributes wa{};
    XGetWindowAttributes(x_.get(), w, &wa);
    *width = wa.width;
    *height = wa.height;
  }
  // Raised and focused; there is no window manager to do it on a click.
  // Whether every pixel of the rectangle of `w` is white.
  bool AllWhite(Window w, int x, int y, int width, int height) {
    XImage* image =
        XGetImage(x_.get(), w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return false;
    bool white = true;
    for (int j = 0; j < height && white; ++j)
      for (int i = 0; i < width && white; ++i) white = (XGetPixel(image, i, j) & 0xFFFFFF) == 0xFFFFFF;
    XDestroyImage(image);
    return white;
  }
  // Raised and focused; false when it never had the keyboard.
  bool Front(Window w) {
    Xdotool("windowraise " + std::to_string(w));
    Xdotool("windowfocus --sync " + std::to_string(w));
    return x_.AwaitKeyboard(w);
  }
  // Only this client's classroom on the screen: the other one's window
  // brings itself back to the front now and then.
  void Alone(const Client& c) {
    for (const Client* other : {&teacher_, &student_})
      if (other != &c && other->child) Xdotool("windowmove " + std::to_string(ClassroomWindow(*other)) + " 3000 3000");
    Xdotool("windowmove --sync " + std::to_string(ClassroomWindow(c)) + " 0 0");
    EXPECT_TRUE(Front(ClassroomWindow(c))) << x_.KeyboardOwner();
  }
  void ClickIn(Window w, int x, int y) {
    Xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  // The client's classroom window, alone on the screen and in front; its
  // size in `width` and `height`.
  Window AloneInClassroom(const Client& c, int* width, int* height) {
    const Window w = ClassroomWindow(c);
    Size(w, width, height);
    Alone(c);
    return w;
  }
  // A click into the talk input of the classroom window `w`, `width` by
  // `height`.
  void ClickIntoInput(Window w, int width, int height) { ClickIn(w, width - 336 + 100, height - 152 + 40); }

  // Starts `account` with the share link of classroom 501; logs in at the
  // login window and waits until the classroom is entered.
  void Enter(Client& c, const std::string& account, const std::string& password, int userId) {
    std::error_code ec;
    fs::copy_file(service_folder_ / "SoftConfig.xml", c.folder / "SoftConfig.xml", ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::string link =
        platform::utf16_to_utf8(BuildShareUrl(501, {{"127.0.0.1", roomPort_, 1}}, CSoftConfig::kDefaultStartParamKey));
    c.child = std::make_unique<Child>(std::vector<std::string>{(c.folder / "lumora").string(), link},
                                      c.folder / "lumora.out", c.folder / "lumora.err", c.folder.Dir(),
                                      std::vector<std::string>{"XDG_RUNTIME_DIR=" + (c.folder / "run").string()});
    Window login = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
          for (Window w : WindowsOf(c))
            if (x_.Width(w) == 380) login = w;
          return login != 0;
        },
        40))
        << c.Errors();
    // typed once, when the login window has the keyboard
    ASSERT_TRUE(x_.Settle(login, 10));
    ASSERT_TRUE(Front(login)) << x_.KeyboardOwner() << c.Errors();
    TypeLogin(login, account, password);
    ASSERT_TRUE(c.Has("logged in as user")) << c.Errors();
    ASSERT_TRUE(c.Has("in classroom 501 as user " + std::to_string(userId), 60)) << c.Errors();
    ASSERT_TRUE(WaitFor([&] { return x_.Width(ClassroomWindow(c)) > 960; }, 30));
    // the classroom's planned start has passed: the teacher is asked to
    // start the class in a box, answered here
    if (userId == 1001) {
      ASSERT_TRUE(c.Has("上课时间已到")) << c.Errors();
      auto boxes = [&] {
        std::vector<Window> out;
        for (Window w : WindowsOf(c))
          if (x_.Width(w) < 700) out.push_back(w);
        return out;
      };
      ASSERT_TRUE(WaitFor([&] { return !boxes().empty(); }, 20));
      ASSERT_TRUE(Front(boxes().front())) << x_.KeyboardOwner();
      Xdotool("key Return");
      ASSERT_TRUE(WaitFor([&] { return boxes().empty(); }, 10));
    }
    // the lobby stays open beside the classroom; out of the way, it cannot
    // take the clicks meant for the other user's classroom
    for (Window w : WindowsOf(c))
      if (w != ClassroomWindow(c)) Xdotool("windowmove " + std::to_string(w) + " 3000 3000");
  }

  // Types `text` into the talk input of the client's classroom window and
  // presses Enter (which sends with the default setting).
  void Say(const Client& c, const std::string& text) {
    int width = 0, height = 0;
    const Window w = AloneInClassroom(c, &width, &height);
    ClickIntoInput(w, width, height);
    Xdotool("type --delay 20 '" + text + "'");
    Xdotool("key Return");
  }

  // The number of lines of each chat line the student sent, as the service
  // logged them.
  std::vector<int> StudentsSentLines() {
    std::vector<int> out;
    const std::string log = ReadFile(service_folder_ / "room.log");
    const std::regex line("chat line of user 2001 in ([0-9]+) line");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
      out.push_back(std::stoi((*it)[1]));
    return out;
  }

  ProgramFolder service_folder_;
  XConnection x_;
  std::unique_ptr<LocalService> service_;
  Client teacher_, student_;
  int roomPort_ = 0;
  int controlPort_ = 0;
};

TEST_F(ChatBetweenClients, AnEmoticonAndAColourTypedByTheTeacherShowAtTheStudent) {
  ASSERT_NO_FATAL_FAILURE(Enter(teacher_, "teacher1", "secret1", 1001));
  ASSERT_NO_FATAL_FAILURE(Enter(student_, "student1", "pass2001", 2001));
  const Window w = ClassroomWindow(teacher_);
  int width = 0, height = 0;
  Size(w, &width, &height);
  const int right = width - 336;  // the chat panel's left edge
  Alone(teacher_);
  // the font bar, then its colour button: the colour dialog, three rows down
  // (the bar's place is plain white talk view until the bar is drawn)
  auto barDrawn = [&] { return !AllWhite(w, right + 2, height - 188 + 3, 110, 24); };
  ClickIn(w, right + 130 + 19, 520 + 2 + 12);
  ASSERT_TRUE(WaitFor(barDrawn, 15));
  ClickIn(w, right + 252 + 20, height - 188 + 3 + 12);
  const Window colours = x_.WaitWindow("颜色", 20);
  ASSERT_NE(colours, 0u) << teacher_.Errors();
  ASSERT_TRUE(Front(colours)) << x_.KeyboardOwner();
  Xdotool("key --delay 50 Down Down Down Return");
  ASSERT_TRUE(x_.Gone("颜色"));
  // the emoticon picker; emoticon 1 is the second cell of its first row
  ClickIn(w, right + 170 + 19, 520 + 2 + 12);
  Window picker = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (Window p : WindowsOf(teacher_))
          if (x_.Width(p) == 432) picker = p;
        return picker != 0;
      },
      20));
  auto pickerOpen = [&] {
    for (Window p : WindowsOf(teacher_))
      if (p == picker) return true;
    return false;
  };
  // the picker is placed after it is mapped; a click before it has come to
  // rest lands outside it and closes it without a choice
  ASSERT_TRUE(x_.Settle(picker, 10));
  ClickIn(picker, 34 + 14, 6 + 14);
  ASSERT_TRUE(WaitFor([&] { return !pickerOpen(); }, 10));
  // the sender sees its own line when the service sends it back: one
  // emoticon, in a colour of the palette other than the input's blue
  const std::regex line("chat line from user 1001 to 0 shown: 1 emoticon\\(s\\), colour (#[0-9a-f]{6}), 180 twips");
  std::smatch m;
  std::string teacherErrors;
  auto sent = [&] { return std::regex_search(teacherErrors = teacher_.Errors(), m, line); };
  Say(teacher_, "hello");
  ASSERT_TRUE(WaitFor(sent, 20)) << teacher_.Errors();
  const std::string colour = m[1];
  EXPECT_NE(colour, "#0000ff");
  bool inPalette = false;
  for (COLORREF c : platform::ColorDialogBasicColors()) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(c & 0xFF),
                  static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>((c >> 16) & 0xFF));
    inPalette = inPalette || colour == text;
  }
  EXPECT_TRUE(inPalette) << colour;
  // and the student the same line
  EXPECT_TRUE(student_.Has(std::string(m[0]))) << student_.Errors();
}

// The send key chosen in the menu beside the send button takes effect at
// once: with Ctrl+Enter chosen, Enter breaks the line and Ctrl+Enter sends;
// with Enter chosen again, Enter sends.
TEST_F(ChatBetweenClients, TheChosenSendKeySendsAndTheOtherBreaksTheLine) {
  ASSERT_NO_FATAL_FAILURE(Enter(student_, "student1", "pass2001", 2001));
  int width = 0, height = 0;
  const Window w = AloneInClassroom(student_, &width, &height);
  // 1 chooses Enter, 2 Ctrl+Enter.
  auto choose = [&](int item) {
    auto menuOpen = [&] {
      for (Window p : WindowsOf(student_))
        if (x_.Width(p) == 190) return p;
      return Window{0};
    };
    ClickIn(w, width - 34 + 13, height - 66 + 13);
    WaitFor([&] { return menuOpen() != 0; }, 10);
    const Window menu = menuOpen();
    ASSERT_NE(menu, 0u) << student_.Errors();
    ASSERT_TRUE(x_.Settle(menu, 10));
    // Near the top of each item (items 28 high from 4): inside it even where
    // the menu reaches past the screen's foot.
    ClickIn(menu, 95, item == 1 ? 10 : 36);
    ASSERT_TRUE(WaitFor([&] { return menuOpen() == 0; }, 10));
  };
  auto typeIntoInput = [&](const std::string& text) {
    EXPECT_TRUE(Front(w)) << x_.KeyboardOwner();
    ClickIntoInput(w, width, height);
    Xdotool("type --delay 20 '" + text + "'");
  };
  ASSERT_NO_FATAL_FAILURE(choose(2));
  typeIntoInput("first");
  Xdotool("key Return");
  Xdotool("type --delay 20 'second'");
  // Nothing goes on Enter; Ctrl+Enter sends both lines as one.
  WaitFor([&] { return !StudentsSentLines().empty(); }, 3);
  EXPECT_TRUE(StudentsSentLines().empty()) << "Enter sent the line";
  Xdotool("key ctrl+Return");
  ASSERT_TRUE(WaitFor([&] { return !StudentsSentLines().empty(); }, 10)) << student_.Errors();
  EXPECT_EQ(StudentsSentLines(), std::vector<int>{2});
  // Back to Enter: it sends, Ctrl+Enter breaks the line.
  ASSERT_NO_FATAL_FAILURE(choose(1));
  typeIntoInput("third");
  Xdotool("key ctrl+Return");
  Xdotool("type --delay 20 'fourth'");
  Xdotool("key Return");
  ASSERT_TRUE(WaitFor([&] { return StudentsSentLines().size() >= 2; }, 10)) << student_.Errors();
  EXPECT_EQ(StudentsSentLines(), (std::vector<int>{2, 2}));
}

// Typed past the talk input's last visible line, a line shows as it is
// typed: the input scrolls with the caret. Its first lines are empty, so a
// box that stayed on them would be all white.
TEST_F(ChatBetweenClients, WhatIsTypedPastTheInputsLastLineShows) {
  ASSERT_NO_FATAL_FAILURE(Enter(student_, "student1", "pass2001", 2001));
  int width = 0, height = 0;
  const Window w = AloneInClassroom(student_, &width, &height);
  // the inside of the input, left of its scroll bar
  auto inputBlank = [&] { return AllWhite(w, width - 330, height - 148, 270, 70); };
  ClickIntoInput(w, width, height);
  ASSERT_TRUE(WaitFor(inputBlank, 10)) << "the input starts empty";
  // Ctrl+Enter breaks the line with the default send key; a user's pace
  std::string breaks = "key --delay 80";
  for (int i = 0; i < 9; ++i) breaks += " ctrl+Return";
  Xdotool(breaks);
  Xdotool("type --delay 80 'seen'");
  EXPECT_TRUE(WaitFor([&] { return !inputBlank(); }, 10)) << "the typed line is out of view";
  // every key reached the input: the line that goes has ten lines
  Xdotool("key Return");
  ASSERT_TRUE(WaitFor([&] { return !StudentsSentLines().empty(); }, 10)) << student_.Errors();
  EXPECT_EQ(StudentsSentLines(), std::vector<int>{10});
}

TEST_F(ChatBetweenClients, AForbiddenStudentIsToldSoAndSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(Enter(teacher_, "teacher1", "secret1", 1001));
  ASSERT_NO_FATAL_FAILURE(Enter(student_, "student1", "pass2001", 2001));
  // the teacher's forbidding, as the service passes it on
  const std::string answer = Control(
      controlPort_,
      R"(send 2001 305 {"classroom_id": 501, "from_user_id": 1001, "to_user_id": 2001, "to_user_name": "student1"})");
  ASSERT_NE(answer.find("\"ok\": true"), std::string::npos) << answer;
  // Taken by the student's window, not only received by its network thread:
  // a loaded machine can leave the notice queued while the typing below is
  // served, and a line typed before the forbidding reaches the window goes.
  ASSERT_TRUE(student_.Has("status tip 5: 您被老师禁言")) << ReadFile(student_.folder / "log.log");
  Say(student_, "hello");
  EXPECT_TRUE(student_.Has("你已经被老师禁言，不能使用文字聊天。")) << student_.Errors();
  for (const Client* c : {&teacher_, &student_})
    EXPECT_EQ(c->Errors().find("chat line from user 2001"), std::string::npos) << c->Errors();
}

}  // namespace
