// A link to another classroom handed to a program that is in class, and
// declined: one real `lumora` under a private Xvfb against the local service
// (its room log says what it refused and why). The class goes on under the
// classroom's own ids: a chat line, a stroke and a raised hand are accepted,
// the classroom window is in front again, a new line enters classroom 501
// again, and "切换" asks and on OK leaves the class for the login window; a
// teacher who declined ends the class. A link handed over while an entry
// waits for its password is asked about once that entry is done.
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "ClassroomProgramTest.h"
#include "ScriptedParticipant.h"

namespace {

constexpr int kMainWidth = 960;
constexpr int kLoginWidth = 380;
constexpr int kBoxWidth = 340;
// the password question (the login's wait is as wide)
constexpr int kPasswordWidth = 320, kPasswordHeight = 160;
constexpr char kQuestion[] = "您当前已经在教室中";
constexpr char kSwitchQuestion[] = "切换用户时将退出当前用户打开的所有窗口";
// what a teacher's kick says
constexpr char kKickedText[] = "被请出教室";
// the student's evaluation at the end of a class, and the box for a
// classroom's address
constexpr int kEvaluationWidth = 400, kEvaluationHeight = 340;
constexpr int kAddressWidth = 420, kAddressHeight = 160;

class DeclinedLink : public ClassroomProgramTest {
 protected:
  void SetUp() override {
    if (!ToolsThere()) GTEST_SKIP() << "needs DISPLAY, xdotool and xmllint";
    ASSERT_NO_FATAL_FAILURE(StartService());
  }
  void TearDown() override {
    ClassroomProgramTest::TearDown();
    proxy_.reset();
  }

  std::vector<std::string> Env() const override {
    // a keep-alive each second: the teacher's clock follows the service's soon
    std::vector<std::string> env = ClassroomProgramTest::Env();
    env.push_back("LUMORA_KEEPALIVE_MS=1000");
    return env;
  }
  bool StateHas(const std::string& text, double seconds = 30) {
    return WaitFor([&] { return State().find(text) != std::string::npos; }, seconds);
  }

  // Started with `user`'s web-ticket link to `classroom`.
  // (`port`: the classroom server's, or the proxy's in front of it.)
  void Start(int user, const std::string& ticket, int classroom, int port = 0,
             const std::vector<std::string>& env = {}) {
    const std::string link = UserLink(folder_.Dir(), user, ticket, classroom, port ? port : roomPort_);
    std::vector<std::string> environment = Env();
    environment.insert(environment.end(), env.begin(), env.end());
    program_ = std::make_unique<Child>(std::vector<std::string>{(folder_ / "lumora").string(), link},
                                       folder_ / "lumora.out", folder_ / "lumora.err", folder_.Dir(), environment);
  }
  // Started with `user`'s web-ticket link to classroom 501: logged in and in
  // the classroom without typing.
  void Enter(int user, const std::string& ticket, int port = 0, const std::vector<std::string>& env = {}) {
    Start(user, ticket, 501, port, env);
    ASSERT_TRUE(Says("in classroom 501 as user " + std::to_string(user), 60)) << Errors();
    ASSERT_TRUE(WaitFor([&] { return (room_ = Widest()) != 0 && x_.Width(room_) >= 1000; }, 30)) << x_.Listing();
  }

  // The program's mapped top-level windows, bottom first.
  std::vector<Window> Windows() { return x_.WindowsOf(program_->Pid()); }
  Window OfWidth(int width, int height = 0) {
    for (Window w : Windows())
      if (x_.Width(w) == width && (!height || x_.Height(w) == height)) return w;
    return 0;
  }
  Window Widest() {
    Window widest = 0;
    for (Window w : Windows())
      if (!widest || x_.Width(w) > x_.Width(widest)) widest = w;
    return widest;
  }
  // Where `w` is in the stacking order, bottom 0; -1 when not mapped.
  int Place(Window w) {
    const std::vector<Window> all = Windows();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == w) return static_cast<int>(i);
    return -1;
  }
  // Raised and focused once it stands still; false when it never had the
  // keyboard.
  bool Focus(Window w) {
    x_.Settle(w, 5);
    Xdotool("windowraise " + std::to_string(w));
    Xdotool("windowfocus " + std::to_string(w));
    return x_.AwaitKeyboard(w);
  }
  void ClickIn(Window w, int x, int y) {
    Xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }

  // The skinned box `text` is shown as `asked` + 1st, and is answered with
  // `key` (Escape as the box's close button, Return as its OK).
  void Answer(const char* text, int asked, const std::string& key) {
    ASSERT_TRUE(WaitFor([&] { return Occurrences(Errors(), text) > asked; }, 30)) << Errors();
    Window box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = OfWidth(kBoxWidth)) != 0; }, 10)) << x_.Listing();
    ASSERT_TRUE(Focus(box)) << x_.KeyboardOwner() << x_.Listing();
    Xdotool("key " + key);
    ASSERT_TRUE(WaitFor([&] { return OfWidth(kBoxWidth) == 0; }, 15)) << "the question stays" << x_.Listing();
  }
  // The question about leaving the class for `classroom`'s link is declined:
  // the class of `staying` goes on, its window in front again.
  void Decline(int classroom, int asked, int staying = 501) {
    ASSERT_NO_FATAL_FAILURE(Answer(kQuestion, asked, "Escape"));
    // the classroom window comes back over the lobby the hand-over raised
    EXPECT_TRUE(WaitFor([&] { return Place(room_) > Place(OfWidth(kMainWidth)); }, 10))
        << "the lobby stays in front of the classroom" << Shot("declined-" + std::to_string(classroom));
    EXPECT_TRUE(Says("the link to classroom " + std::to_string(classroom) + " was declined: staying in classroom " +
                     std::to_string(staying)))
        << Errors();
  }
  // Hands `link` over in class; the question it asks is declined.
  void HandOverAndDecline(const std::string& link, int classroom) {
    const int asked = Occurrences(Errors(), kQuestion);
    ASSERT_NO_FATAL_FAILURE(HandOver({link}));
    ASSERT_NO_FATAL_FAILURE(Decline(classroom, asked));
  }
  // A new line on the lobby's line button until `done`: 联通, else 电信
  // (the line in use may be 联通 already, and choosing it again changes
  // nothing). Each click once.
  void ChangeLine(const std::function<bool()>& done) {
    const Window lobby = OfWidth(kMainWidth);
    ASSERT_NE(lobby, 0u);
    Xdotool("windowmove --sync " + std::to_string(lobby) + " 0 0");
    for (const int radio : {216, 130}) {
      if (done()) break;
      Focus(lobby);
      ClickIn(lobby, kMainWidth - 140 + 30, 15);
      Window choose = 0;
      ASSERT_TRUE(WaitFor([&] { return (choose = OfWidth(300)) != 0; }, 20)) << "the line button opened nothing";
      Focus(choose);
      ClickIn(choose, radio, 59);
      ClickIn(choose, 156, 145);  // 确定
      WaitFor(done, 40);
    }
  }
  // "door" typed once into the password box of 502, which is `entered`.
  // The box stands until the user answers: no question to try again may
  // come up meanwhile, however long the user takes.
  void TypePassword(const std::function<bool()>& entered) {
    Window prompt = 0;
    ASSERT_TRUE(WaitFor([&] { return (prompt = OfWidth(kPasswordWidth, kPasswordHeight)) != 0; }, 40))
        << Errors() << x_.Listing();
    ASSERT_TRUE(Focus(prompt)) << x_.KeyboardOwner() << x_.Listing();
    ClickIn(prompt, 160, 82);
    Xdotool("type --delay 20 door");
    Xdotool("key Return");
    WaitFor([&] { return entered() || OfWidth(kBoxWidth) != 0; }, 40);
    ASSERT_EQ(OfWidth(kBoxWidth), 0u) << "a question came up over the password" << Errors() << Shot("password-box");
    ASSERT_TRUE(entered()) << "the password typed once did not enter" << Errors() << Shot("password-typed");
  }
  // 菜单 → 切换用户 in the classroom, which asks `question` once more than
  // the `asked` times.
  void ChooseSwitchInTheClassroomMenu(const std::string& question, int asked) {
    ASSERT_TRUE(Focus(room_)) << x_.KeyboardOwner();
    const size_t before = Windows().size();
    ClickIn(room_, x_.Width(room_) - 90, 14);  // 菜单
    Window menu = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::vector<Window> now = Windows();
          if (now.size() <= before) return false;
          menu = now.back();
          return true;
        },
        10))
        << "no menu" << x_.Listing();
    ASSERT_TRUE(x_.Settle(menu, 5));
    ClickIn(room_, x_.Width(room_) - 80, 43);  // 切换用户, on the menu over the classroom
    ASSERT_TRUE(WaitFor([&] { return Occurrences(Errors(), question) > asked; }, 15)) << Errors();
  }
  // The links of the test: a guest link to 503 and one of another account.
  void DeclineBothLinks() {
    HandOverAndDecline(GuestLink(503), 503);
    HandOverAndDecline(UserLink(folder_.Dir(), 2004, "wt-student4", 503, roomPort_), 503);
  }
  // Nothing this program sent was refused by the service.
  void ExpectNothingRefused() {
    const std::string log = RoomLog();
    EXPECT_EQ(log.find("refused with 422"), std::string::npos) << log;
    EXPECT_EQ(log.find("refused with 426"), std::string::npos) << log;
    EXPECT_EQ(Errors().find("教室ID无效"), std::string::npos) << Errors();
    EXPECT_EQ(Errors().find("用户ID无效"), std::string::npos) << Errors();
  }

  // Teacher1 in 501 through a proxy that can close the classroom connection
  // (proxy_), with a file chooser that answers with a Word document
  // of some 8 MB of text (RTF), which LibreOffice lays out for minutes; while
  // the file "hold" exists the chooser stays up instead, its process id in
  // chooser.pid.
  void EnterToOpenDocuments() {
    proxy_ = std::make_unique<NetProxy>(folder_, roomPort_, 300);
    ASSERT_TRUE(proxy_->Ready()) << proxy_->Errors();
    const fs::path doc = folder_ / "lesson.doc";
    std::string text = "{\\rtf1\\ansi\\deff0 ";
    for (int i = 0; i < 100000; ++i)
      text += "Line " + std::to_string(i) + " of the lesson, long enough to lay out page after page.\\par\n";
    WriteFile(doc, text + "}\n");
    const fs::path chooser = folder_ / "chooser";
    WriteFile(chooser, "#!/bin/sh\nif [ -e '" + (folder_ / "hold").string() + "' ]; then echo $$ > '" +
                           (folder_ / "chooser.pid").string() + "'; exec sleep 300; fi\necho '" + doc.string() + "'\n");
    chmod(chooser.c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(
        Enter(1001, "wt-teacher1-7d2f", proxy_->listen, {"LUMORA_FILE_CHOOSER=" + chooser.string()}));
    // The class-time notice comes once the classroom shows and holds it: it
    // is read (the class starts) before anything is clicked there, and a
    // classroom entered again in the running class asks nothing.
    ASSERT_NO_FATAL_FAILURE(Answer("上课时间已到，请老师开始上课。", 0, "Return"));
    ASSERT_TRUE(StateHas("\"status\": 2,")) << State() << Errors();
  }
  // 打开文档, on the toolbar's second row at 1024 wide.
  void ClickOpenDocument() {
    ASSERT_TRUE(Focus(room_)) << x_.KeyboardOwner() << x_.Listing();
    ClickIn(room_, 8 + 6 + 14, 38 + 36 + 14);
  }
  // 打开文档 answered with the document: its wait.
  Window OpenDocument() {
    ClickOpenDocument();
    return x_.WaitWindow("等待打开文档", 30);
  }

  std::unique_ptr<NetProxy> proxy_;
};

TEST_F(DeclinedLink, TheClassGoesOnUnderItsOwnIdsAndTheLinkIsForgotten) {
  ASSERT_NO_FATAL_FAILURE(Enter(2001, "wt-student1-91ac"));
  ScriptedParticipant teacher(folder_.Dir(), loginPort_, roomPort_, "teacher1", "secret1", "lines");
  ASSERT_TRUE(teacher.Says("entered")) << teacher.Output();
  ASSERT_NO_FATAL_FAILURE(DeclineBothLinks());
  Xdotool("windowmove " + std::to_string(OfWidth(kMainWidth)) + " 3000 3000");
  Xdotool("windowmove --sync " + std::to_string(room_) + " 0 0");

  // a chat line, as the talk input sends it
  const int width = x_.Width(room_), height = x_.Height(room_);
  auto chatted = [&] { return RoomLog().find("chat line of user 2001 in 1 line(s)") != std::string::npos; };
  ASSERT_TRUE(Focus(room_)) << x_.KeyboardOwner();
  ClickIn(room_, width - 336 + 100, height - 152 + 40);
  Xdotool("type --delay 20 'still here'");
  Xdotool("key Return");
  EXPECT_TRUE(WaitFor(chatted, 20)) << RoomLog();
  EXPECT_TRUE(Says("chat line from user 2001 to 0 shown")) << Errors();

  // a raised hand: the hands button of the talk tools, clicked once (a
  // board holder has no hand to raise: the board comes after)
  Focus(room_);
  ASSERT_TRUE(ClickTalkTool(x_, room_, TalkTool::kHand)) << "no talk tools on the screen" << Shot("no-talk-tools");
  EXPECT_TRUE(StateHas("\"handup_list\": [2001]")) << State() << Errors() << Shot("hand");
  // the teacher hands the student the board
  ASSERT_TRUE(teacher.Send("grant:2001:3"));
  ASSERT_TRUE(teacher.Says("done grant:2001:3")) << teacher.Output();
  ASSERT_TRUE(StateHas("\"holder\": 2001")) << State();

  // a stroke on the board the student holds
  auto drawn = [&] {
    const std::string d = DocumentOf(State(), 1);
    const size_t p1 = d.find("\"1\": ");
    std::smatch m;
    const std::string page = p1 == std::string::npos ? std::string() : d.substr(p1);
    return std::regex_search(page, m, std::regex("\"draws\": ([1-9][0-9]*)"));
  };
  {
    ASSERT_TRUE(Focus(room_)) << x_.KeyboardOwner();
    const std::string w = std::to_string(room_);
    Xdotool("mousemove --window " + w + " 200 500 mousedown 1");
    for (int x = 220; x <= 400; x += 20) Xdotool("mousemove --window " + w + " " + std::to_string(x) + " 500");
    Xdotool("mouseup 1");
  }
  EXPECT_TRUE(WaitFor(drawn, 20)) << DocumentOf(State(), 1) << RoomLog();

  ExpectNothingRefused();

  // a new line on the lobby's line button enters classroom 501 again
  auto again = [&] { return Occurrences(Errors(), "in classroom 501 as user 2001") >= 2; };
  ASSERT_NO_FATAL_FAILURE(ChangeLine(again));
  EXPECT_TRUE(again()) << Errors();
  EXPECT_EQ(Errors().find("in classroom 503"), std::string::npos) << Errors();
  ASSERT_TRUE(WaitFor([&] { return (room_ = Widest()) != 0 && x_.Width(room_) >= 1000; }, 30));

  // "切换" in class asks first: Cancel keeps the class, OK leaves it for
  // the login window, and no declined ticket logs anybody in behind it
  const Window lobby = OfWidth(kMainWidth);
  ASSERT_NE(lobby, 0u);
  const int logins = Occurrences(Errors(), "logged in as user");
  const int left = Occurrences(RoomLog(), "user 2001 left 501");
  for (const char* key : {"Escape", "Return"}) {
    const int asked = Occurrences(Errors(), kSwitchQuestion);
    Xdotool("windowmove --sync " + std::to_string(lobby) + " 0 0");
    ASSERT_TRUE(Focus(lobby)) << x_.KeyboardOwner();
    ClickIn(lobby, kMainWidth - 150 + 22, 62);  // 切换
    ASSERT_NO_FATAL_FAILURE(Answer(kSwitchQuestion, asked, key)) << Shot("switch-asked");
    if (key == std::string("Escape")) {
      EXPECT_FALSE(WaitFor([&] { return Occurrences(RoomLog(), "user 2001 left 501") > left; }, 2)) << RoomLog();
      EXPECT_GE(Place(room_), 0) << "the classroom window went" << x_.Listing();
    }
  }
  EXPECT_TRUE(WaitFor([&] { return Occurrences(RoomLog(), "user 2001 left 501") > left; })) << RoomLog();
  EXPECT_TRUE(WaitFor([&] { return OfWidth(kLoginWidth) != 0; }, 20)) << Errors() << Shot("switched");
  EXPECT_TRUE(WaitFor([&] { return Place(room_) < 0; }, 20)) << "the classroom window stays" << x_.Listing();
  WaitFor([&] { return Occurrences(Errors(), "logged in as user") > logins; }, 3);
  EXPECT_EQ(Occurrences(Errors(), "logged in as user"), logins) << Errors();
  EXPECT_EQ(Errors().find("in classroom 503"), std::string::npos) << Errors();
  ExpectNothingRefused();
}

// A link handed over while locked classroom 502 asks for its password waits
// for that entry: once in 502 it is asked about, once; declined, a new line
// enters 502 again (its password asked again), not the link's classroom.
TEST_F(DeclinedLink, ALinkHandedOverDuringThePasswordBoxIsAskedAboutOnceTheEntryIsDone) {
  Start(2001, "wt-student1-91ac", 502);
  Window prompt = 0;
  ASSERT_TRUE(WaitFor([&] { return (prompt = OfWidth(kPasswordWidth, kPasswordHeight)) != 0; }, 60))
      << Errors() << x_.Listing();
  ASSERT_NO_FATAL_FAILURE(HandOver({GuestLink(501)}));
  ASSERT_TRUE(Says("classroom 501 waits while the entry is waiting for the password")) << Errors();
  EXPECT_EQ(Occurrences(Errors(), kQuestion), 0) << "asked under the password box" << Errors();
  auto entered = [&](int times) { return Occurrences(Errors(), "in classroom 502 as user 2001") >= times; };
  auto typePassword = [&](int times) { TypePassword([&] { return entered(times); }); };
  ASSERT_NO_FATAL_FAILURE(typePassword(1));
  ASSERT_TRUE(entered(1)) << Errors() << Shot("password");
  ASSERT_TRUE(WaitFor([&] { return (room_ = Widest()) != 0 && x_.Width(room_) >= 1000; }, 30)) << x_.Listing();
  ASSERT_NO_FATAL_FAILURE(Decline(501, 0, 502));
  EXPECT_EQ(RoomLog().find("entered 501"), std::string::npos) << RoomLog();

  ASSERT_NO_FATAL_FAILURE(ChangeLine([&] { return OfWidth(kPasswordWidth, kPasswordHeight) != 0 || entered(2); }));
  ASSERT_NO_FATAL_FAILURE(typePassword(2));
  EXPECT_TRUE(entered(2)) << Errors() << Shot("password-again");
  EXPECT_TRUE(WaitFor([&] { return Occurrences(RoomLog(), "room: user 2001 entered 502") >= 2; })) << RoomLog();
  EXPECT_EQ(RoomLog().find("entered 501"), std::string::npos) << RoomLog();
  // asked once: declined once, and never entered
  EXPECT_EQ(Occurrences(Errors(), "the link to classroom 501 was declined"), 1) << Errors();
}

// The service's time-out bounds its own silence, not the user's typing: a
// password typed 35 s after the box came up (the time-out is 30 s) enters
// 502, with no question to try again and nothing sent into no connection.
TEST_F(DeclinedLink, APasswordTypedAfter35SecondsEntersTheLockedClassroom) {
  Start(2001, "wt-student1-91ac", 502);
  ASSERT_TRUE(WaitFor([&] { return OfWidth(kPasswordWidth, kPasswordHeight) != 0; }, 60)) << Errors() << x_.Listing();
  // the user takes his time: that long is the test's own input
  const auto asked = std::chrono::steady_clock::now();
  WaitFor([&] { return std::chrono::steady_clock::now() - asked > std::chrono::seconds(35); }, 40);
  EXPECT_EQ(Errors().find("did not answer within"), std::string::npos) << Errors();
  EXPECT_NE(OfWidth(kPasswordWidth, kPasswordHeight), 0u) << "the password box went" << Shot("password-35s");
  auto entered = [&] { return Errors().find("in classroom 502 as user 2001") != std::string::npos; };
  ASSERT_NO_FATAL_FAILURE(TypePassword(entered));
  EXPECT_TRUE(entered()) << Errors() << Shot("password-35s-typed");
  EXPECT_TRUE(WaitFor([&] { return RoomLog().find("room: user 2001 entered 502") != std::string::npos; })) << RoomLog();
  EXPECT_EQ(Errors().find("not sent, no connection"), std::string::npos) << Errors();
  EXPECT_EQ(Errors().find("30秒内没有应答"), std::string::npos) << Errors();
}

// The teacher puts the student out while the question about a link is up:
// the question goes with the classroom, unanswered; the kick's text is told
// first, and the link is entered as from the lobby once it is read, never
// told over the classroom the link opened.
TEST_F(DeclinedLink, AKickUnderTheLinkQuestionEntersTheLinksClassroomOnceItsTextIsRead) {
  ASSERT_NO_FATAL_FAILURE(Enter(2001, "wt-student1-91ac"));
  ScriptedParticipant teacher(folder_.Dir(), loginPort_, roomPort_, "teacher1", "secret1", "lines");
  ASSERT_TRUE(teacher.Says("entered")) << teacher.Output();
  const int asked = Occurrences(Errors(), kQuestion);
  ASSERT_NO_FATAL_FAILURE(HandOver({GuestLink(503)}));
  ASSERT_TRUE(WaitFor([&] { return Occurrences(Errors(), kQuestion) > asked && OfWidth(kBoxWidth) != 0; }, 30))
      << Errors() << x_.Listing();
  ASSERT_TRUE(teacher.Send("kick:2001"));
  ASSERT_TRUE(teacher.Says("done kick:2001")) << teacher.Output();
  EXPECT_TRUE(Says("went with classroom 501: the link is taken as from the lobby")) << Errors();
  ASSERT_TRUE(Says(kKickedText)) << Errors();
  // the notice is up alone: the link's classroom waits for it
  EXPECT_FALSE(WaitFor([&] { return RoomLog().find("user 2001 entered 503") != std::string::npos; }, 5))
      << "entered under the kick's text" << RoomLog() << Shot("kicked-under-question");
  EXPECT_EQ(Errors().find("in classroom 503"), std::string::npos) << Errors();
  ASSERT_NO_FATAL_FAILURE(Answer(kKickedText, 0, "Return"));
  EXPECT_TRUE(Says("in classroom 503 as user 2001", 60)) << Errors() << Shot("kicked-under-question-read");
  EXPECT_TRUE(WaitFor([&] { return RoomLog().find("room: user 2001 entered 503") != std::string::npos; })) << RoomLog();
  EXPECT_EQ(Errors().find("was declined"), std::string::npos) << Errors();
  EXPECT_EQ(OfWidth(kBoxWidth), 0u) << "a box stands over the classroom" << x_.Listing();
}

// The service puts the user out while the classroom asks for its password
// and a link to another classroom waits: the kick's reason is told, and the
// next entry waits until it is read (its password box would have covered
// the reason, and taken the password typed for the first classroom).
TEST_F(DeclinedLink, AKickDuringThePasswordIsToldBeforeTheNextEntry) {
  Start(2001, "wt-student1-91ac", 502);
  ASSERT_TRUE(WaitFor([&] { return OfWidth(kPasswordWidth, kPasswordHeight) != 0; }, 60)) << Errors() << x_.Listing();
  EXPECT_TRUE(Says("the password of classroom 502 is asked")) << Errors();
  ASSERT_NO_FATAL_FAILURE(HandOver({GuestLink(503)}));
  ASSERT_TRUE(Says("classroom 503 waits while the entry is waiting for the password")) << Errors();
  ASSERT_NE(Control(controlPort_, "kick-waiting 2001 7").find("\"ok\": true"), std::string::npos);
  ASSERT_TRUE(Says(kKickedText)) << Errors();
  EXPECT_FALSE(WaitFor(
      [&] {
        return Errors().find("visit 503") != std::string::npos || RoomLog().find("entered 503") != std::string::npos ||
               OfWidth(kPasswordWidth, kPasswordHeight) != 0;
      },
      5))
      << "the next entry went on under the kick's text" << Errors() << Shot("kicked-at-password");
  ASSERT_NO_FATAL_FAILURE(Answer(kKickedText, 0, "Return"));
  EXPECT_TRUE(Says("in classroom 503 as user 2001", 60)) << Errors() << Shot("kicked-at-password-read");
  EXPECT_EQ(RoomLog().find("entered 502"), std::string::npos) << RoomLog();
}

// A refusal of the service is told as a notice the next step waits for: a
// link handed over while "未知错误，错误码99" is up is entered once it is
// read, and the old box never stands over the classroom the link opened.
TEST_F(DeclinedLink, ARefusalsBoxIsReadBeforeTheNextLinkIsEntered) {
  ASSERT_NE(Control(controlPort_, "refuse 200 99").find("\"ok\": true"), std::string::npos);
  Start(2001, "wt-student1-91ac", 501);
  ASSERT_TRUE(Says("未知错误，错误码99", 60)) << Errors();
  ASSERT_NO_FATAL_FAILURE(HandOver({GuestLink(503)}));
  ASSERT_TRUE(Says("classroom 503 waits while the entry is telling")) << Errors();
  EXPECT_FALSE(WaitFor([&] { return RoomLog().find("entered 503") != std::string::npos; }, 5))
      << "entered under the refusal" << RoomLog();
  ASSERT_NO_FATAL_FAILURE(Answer("未知错误，错误码99", 0, "Return"));
  EXPECT_TRUE(Says("in classroom 503 as user 2001", 60)) << Errors() << Shot("refusal-read");
  ASSERT_TRUE(WaitFor([&] { return (room_ = Widest()) != 0 && x_.Width(room_) >= 1000; }, 30)) << x_.Listing();
  EXPECT_EQ(OfWidth(kBoxWidth), 0u) << "a box stands over the classroom" << x_.Listing() << Shot("refusal-stale");
}

// 菜单 → 切换用户 in the classroom goes through the entry as the main
// window's 切换 does: asked, the class left, the login window opened to
// switch; a link handed over meanwhile waits for that login and is entered
// as the user who logged in, never as the one who left.
TEST_F(DeclinedLink, SwitchInTheClassroomMenuEntersALinkGivenMeanwhileAsTheNewUser) {
  ASSERT_NO_FATAL_FAILURE(Enter(2001, "wt-student1-91ac"));
  const int asked = Occurrences(Errors(), kSwitchQuestion);
  ChooseSwitchInTheClassroomMenu(kSwitchQuestion, asked);
  ASSERT_NO_FATAL_FAILURE(Answer(kSwitchQuestion, asked, "Return")) << Shot("menu-switch-asked");
  Window login = 0;
  ASSERT_TRUE(WaitFor([&] { return (login = OfWidth(kLoginWidth)) != 0; }, 30)) << Errors() << Shot("menu-switch");
  EXPECT_TRUE(Says("the login window opens to switch the user: no automatic login")) << Errors();
  EXPECT_TRUE(WaitFor([&] { return RoomLog().find("user 2001 left 501") != std::string::npos; })) << RoomLog();
  ASSERT_NO_FATAL_FAILURE(HandOver({GuestLink(503)}));
  ASSERT_TRUE(Says("classroom 503 waits for the login window")) << Errors();
  EXPECT_EQ(Errors().find("in classroom 503"), std::string::npos) << "entered under the login window" << Errors();
  auto entered = [&] { return Errors().find("in classroom 503 as user 2003") != std::string::npos; };
  ASSERT_NE(login = OfWidth(kLoginWidth), 0u) << x_.Listing();
  ASSERT_TRUE(Focus(login)) << x_.KeyboardOwner();
  TypeLogin(login, "student3", "pass2003");
  EXPECT_TRUE(WaitFor(entered, 60)) << Errors() << Shot("menu-switch-entered");
  EXPECT_TRUE(WaitFor([&] { return RoomLog().find("room: user 2003 entered 503") != std::string::npos; })) << RoomLog();
  EXPECT_EQ(RoomLog().find("user 2001 entered 503"), std::string::npos) << RoomLog();
}

// The teacher puts the student out while 菜单 → 切换用户's question is up
// in the classroom: the question goes with the class, the kick's text is
// told, and the user is asked again over the main window; yes opens the
// login window to switch (the old user is never left logged in silently).
TEST_F(DeclinedLink, AKickUnderTheClassroomsSwitchQuestionAsksItAgainOverTheMainWindow) {
  ASSERT_NO_FATAL_FAILURE(Enter(2001, "wt-student1-91ac"));
  ScriptedParticipant teacher(folder_.Dir(), loginPort_, roomPort_, "teacher1", "secret1", "lines");
  ASSERT_TRUE(teacher.Says("entered")) << teacher.Output();
  // (each box says its text twice in the log: counted by the box's own line)
  const std::string question = std::string("box: Lumora: ") + kSwitchQuestion;
  const int asked = Occurrences(Errors(), question);
  ChooseSwitchInTheClassroomMenu(question, asked);
  ASSERT_GT(Occurrences(Errors(), question), asked) << Errors() << Shot("menu-switch-kick");
  ASSERT_TRUE(WaitFor([&] { return OfWidth(kBoxWidth) != 0; }, 10)) << x_.Listing();
  ASSERT_TRUE(teacher.Send("kick:2001"));
  ASSERT_TRUE(teacher.Says("done kick:2001")) << teacher.Output();
  // the kick's text first, alone; read, the question comes again, over the main window
  ASSERT_TRUE(Says(kKickedText)) << Errors();
  EXPECT_EQ(Occurrences(Errors(), question), asked + 1) << "asked again under the kick's text" << Errors();
  Window box = 0;
  ASSERT_TRUE(WaitFor([&] { return (box = OfWidth(kBoxWidth)) != 0; }, 10)) << x_.Listing();
  ASSERT_TRUE(Focus(box)) << x_.KeyboardOwner();
  Xdotool("key Return");
  ASSERT_TRUE(Says(question, 30, asked + 2)) << Errors() << Shot("switch-asked-again");
  EXPECT_TRUE(Says("切换 asked in a classroom that went: asked again over the main window")) << Errors();
  ASSERT_TRUE(WaitFor([&] { return (box = OfWidth(kBoxWidth)) != 0; }, 10)) << x_.Listing();
  ASSERT_TRUE(Focus(box)) << x_.KeyboardOwner();
  Xdotool("key Return");
  EXPECT_TRUE(WaitFor([&] { return OfWidth(kLoginWidth) != 0; }, 30)) << Errors() << Shot("switch-after-kick");
  EXPECT_TRUE(Says("the login window opens to switch the user: no automatic login")) << Errors();
}

// A yes given while a document opens enters the classroom it was given
// for. The teacher in 501 opens a .doc that LibreOffice lays out for
// minutes; while "等待打开文档" is up, the classroom connection drops (the
// classroom goes at once, its wait with it) and 重连 is answered, then a
// link to 505 is handed over and accepted over the wait. The document's
// wait goes with its classroom each time and the entry follows: back in
// 501, then in 505. (The one wait window of old refused the entry's
// wait while the document's was up, which read as the user's own cancel:
// "left 501", and the user stood in the lobby, told nothing.)
TEST_F(DeclinedLink, AYesGivenWhileADocumentOpensEntersTheClassroomAskedFor) {
  if (Shell("command -v soffice").empty()) GTEST_SKIP() << "needs LibreOffice";
  ASSERT_NO_FATAL_FAILURE(EnterToOpenDocuments());
  // The question `text` (asked `asked` times before) is answered yes; with
  // `wait`, it comes over the wait, which is still up when it is answered.
  const auto yes = [&](const char* text, int asked, Window wait, const std::string& shot) {
    ASSERT_TRUE(WaitFor([&] { return Occurrences(Errors(), text) > asked && OfWidth(kBoxWidth) != 0; }, 30))
        << Errors() << x_.Listing();
    Shot(shot);
    if (wait) {
      ASSERT_NE(Place(wait), -1) << "the document opened before the question was answered";
      EXPECT_GT(Place(OfWidth(kBoxWidth)), Place(wait)) << "the question is not over the wait" << x_.Listing();
    }
    ASSERT_NO_FATAL_FAILURE(Answer(text, asked, "Return"));
  };

  Window wait = OpenDocument();
  ASSERT_NE(wait, 0u) << Errors() << x_.Listing() << Shot("document-no-wait");
  const int lost = Occurrences(Errors(), "网络异常断开，是否重连？");
  const int entered = Occurrences(Errors(), "in classroom 501 as user 1001");
  ASSERT_NE(Place(wait), -1) << "the document opened before the connection was closed";
  Control(proxy_->control, "close");
  ASSERT_NO_FATAL_FAILURE(yes("网络异常断开，是否重连？", lost, 0, "document-lost"));
  EXPECT_TRUE(WaitFor([&] { return Occurrences(Errors(), "in classroom 501 as user 1001") > entered; }, 60))
      << "not back in 501" << Errors() << Shot("document-lost-not-back");
  EXPECT_TRUE(WaitFor([&] { return (room_ = Widest()) != 0 && x_.Width(room_) >= 1000; }, 30)) << x_.Listing();
  EXPECT_TRUE(WaitFor([&] { return x_.Find("等待打开文档") == 0; }, 10)) << "the document's wait stays";

  wait = OpenDocument();
  ASSERT_NE(wait, 0u) << Errors() << x_.Listing() << Shot("document-no-wait-again");
  const int asked = Occurrences(Errors(), kQuestion);
  ASSERT_NO_FATAL_FAILURE(HandOver({UserLink(folder_.Dir(), 1001, "wt-teacher1-7d2f", 505, roomPort_)}));
  ASSERT_NO_FATAL_FAILURE(yes(kQuestion, asked, wait, "document-link"));
  EXPECT_TRUE(Says("in classroom 505 as user 1001", 60)) << Errors() << Shot("document-link-not-entered");
  EXPECT_TRUE(WaitFor([&] { return RoomLog().find("room: user 1001 entered 505") != std::string::npos; })) << RoomLog();
  EXPECT_TRUE(WaitFor([&] { return x_.Find("等待打开文档") == 0; }, 10)) << "the document's wait stays";
  EXPECT_TRUE(WaitFor([&] { return (room_ = Widest()) != 0 && x_.Width(room_) >= 1000; }, 30)) << x_.Listing();
  Shot("document-link-entered");
  EXPECT_EQ(Errors().find("was asked to show again"), std::string::npos) << Errors();
}

// The file chooser, opened in class, goes when the connection is lost and
// the classroom with it: left up, it would stand over whatever came next,
// and what it chose would have nowhere to go. 重连 then enters the class
// again with no chooser left.
TEST_F(DeclinedLink, TheFileChooserGoesWithTheClassroomWhenTheConnectionIsLost) {
  ASSERT_NO_FATAL_FAILURE(EnterToOpenDocuments());
  WriteFile(folder_ / "hold", "");  // the chooser stays up until it is ended
  const fs::path pidFile = folder_ / "chooser.pid";
  int chooser = 0;
  ASSERT_NO_FATAL_FAILURE(ClickOpenDocument());
  WaitFor([&] { return (chooser = std::atoi(ReadFile(pidFile).c_str())) > 0; }, 30);
  ASSERT_GT(chooser, 0) << Errors() << Shot("chooser-not-up");
  ASSERT_EQ(kill(chooser, 0), 0);
  const int lost = Occurrences(Errors(), "网络异常断开，是否重连？");
  const int entered = Occurrences(Errors(), "in classroom 501 as user 1001");
  Control(proxy_->control, "close");
  // the chooser is one of the classroom's boxes, and goes with it
  EXPECT_TRUE(Says("box(es) of the classroom go with it", 30)) << Errors();
  EXPECT_TRUE(WaitFor([&] { return kill(chooser, 0) != 0; }, 20)) << "the chooser is still up" << Shot("chooser-left");
  ASSERT_NO_FATAL_FAILURE(Answer("网络异常断开，是否重连？", lost, "Return"));
  EXPECT_TRUE(WaitFor([&] { return Occurrences(Errors(), "in classroom 501 as user 1001") > entered; }, 60))
      << "not back in 501" << Errors();
  EXPECT_EQ(Errors().find("the end of a box of the classroom came after"), std::string::npos) << Errors();
  Shot("chooser-gone-back-in-501");
}

// The class ends under a student who looks at the lobby and its evaluation
// opens; before it is given, a link to the locked 502 is handed over and
// entered (yes, then the password). The evaluation was for the class that
// ended, whose classroom the student has left: it went with its classroom,
// and no rating reaches the class of 502, which never started.
TEST_F(DeclinedLink, TheEvaluationGoesWithItsClassroomAndRatesNoLaterClass) {
  ASSERT_NO_FATAL_FAILURE(Enter(2001, "wt-student1-91ac"));
  ScriptedParticipant teacher(folder_.Dir(), loginPort_, roomPort_, "teacher1", "secret1", "lines");
  ASSERT_TRUE(teacher.Says("entered")) << teacher.Output();
  ASSERT_TRUE(teacher.Send("start"));
  ASSERT_TRUE(teacher.Says("done start")) << teacher.Output();
  // past the planned end, less its margin
  Control(controlPort_, "clock +2520");
  Focus(OfWidth(kMainWidth));
  ASSERT_TRUE(teacher.Send("end"));
  ASSERT_TRUE(teacher.Says("done end")) << teacher.Output();
  ASSERT_TRUE(WaitFor([&] { return OfWidth(kEvaluationWidth, kEvaluationHeight) != 0; }, 30))
      << Errors() << x_.Listing();
  Shot("evaluation-up");

  const int asked = Occurrences(Errors(), kQuestion);
  ASSERT_NO_FATAL_FAILURE(HandOver({UserLink(folder_.Dir(), 2001, "wt-student1-91ac", 502, roomPort_)}));
  ASSERT_NO_FATAL_FAILURE(Answer(kQuestion, asked, "Return"));
  auto entered = [&] { return Errors().find("in classroom 502 as user 2001") != std::string::npos; };
  ASSERT_NO_FATAL_FAILURE(TypePassword(entered));
  ASSERT_TRUE(entered()) << Errors() << Shot("evaluation-not-entered");
  EXPECT_TRUE(WaitFor([&] { return RoomLog().find("room: user 2001 entered 502") != std::string::npos; })) << RoomLog();
  EXPECT_EQ(OfWidth(kEvaluationWidth, kEvaluationHeight), 0u)
      << "the evaluation of 501's class is still up over 502" << x_.Listing() << Shot("evaluation-over-502");
  EXPECT_TRUE(Says("go with it")) << Errors();
  EXPECT_EQ(RoomLog().find("rated the class"), std::string::npos) << RoomLog();
}

// 菜单 → 进入教室 in the classroom opens the box for a classroom's address
// over the classroom, as the main window's does over the lobby; the link
// typed there is asked about as a link handed over is, and yes enters it.
TEST_F(DeclinedLink, EnterClassroomInTheClassroomMenuEntersTheTypedLink) {
  ASSERT_NO_FATAL_FAILURE(Enter(2001, "wt-student1-91ac"));
  ASSERT_TRUE(Focus(room_)) << x_.KeyboardOwner();
  ClickIn(room_, x_.Width(room_) - 90, 14);  // 菜单
  ASSERT_TRUE(WaitFor([&] { return OfWidth(130) != 0; }, 10)) << "no menu" << x_.Listing() << Shot("menu-not-up");
  ClickIn(room_, x_.Width(room_) - 80, 127);  // 进入教室, the menu's fourth item
  Window input = 0;
  ASSERT_TRUE(WaitFor([&] { return (input = OfWidth(kAddressWidth, kAddressHeight)) != 0; }, 10))
      << Errors() << x_.Listing() << Shot("menu-enter-no-box");
  EXPECT_GT(Place(input), Place(room_)) << "the address box is not over the classroom" << x_.Listing();
  Shot("menu-enter-box");
  const int asked = Occurrences(Errors(), kQuestion);
  ASSERT_TRUE(Focus(input)) << x_.KeyboardOwner();
  ClickIn(input, kAddressWidth / 2, 80);
  Xdotool("type --delay 5 '" + UserLink(folder_.Dir(), 2001, "wt-student1-91ac", 503, roomPort_) + "'");
  Xdotool("key Return");
  ASSERT_NO_FATAL_FAILURE(Answer(kQuestion, asked, "Return")) << Shot("menu-enter-typed");
  EXPECT_TRUE(Says("in classroom 503 as user 2001", 60)) << Errors() << Shot("menu-enter-not-entered");
  EXPECT_TRUE(WaitFor([&] { return RoomLog().find("room: user 2001 entered 503") != std::string::npos; })) << RoomLog();
  EXPECT_TRUE(WaitFor([&] { return RoomLog().find("user 2001 left 501") != std::string::npos; })) << RoomLog();
  EXPECT_EQ(Errors().find("has no window in this build"), std::string::npos) << Errors();
}

TEST_F(DeclinedLink, ATeacherWhoDeclinedEndsTheClass) {
  ASSERT_NO_FATAL_FAILURE(Enter(1001, "wt-teacher1-7d2f"));
  // the planned start has passed: the teacher is asked, and the class starts
  Window box = 0;
  ASSERT_TRUE(WaitFor([&] { return (box = OfWidth(kBoxWidth)) != 0; }, 20)) << x_.Listing();
  ASSERT_TRUE(Focus(box)) << x_.KeyboardOwner();
  Xdotool("key Return");
  ASSERT_TRUE(StateHas("\"status\": 2,")) << State() << Errors();
  ASSERT_NO_FATAL_FAILURE(DeclineBothLinks());

  // past the planned end, less its margin: "下课" and the end dialog's "确定"
  Control(controlPort_, "clock +2520");
  ASSERT_TRUE(Says("class time: 已经上课：4", 100)) << Errors();
  Xdotool("windowmove " + std::to_string(OfWidth(kMainWidth)) + " 3000 3000");
  Xdotool("windowmove --sync " + std::to_string(room_) + " 0 0");
  auto ended = [&] { return StateHas("\"status\": 3,", 0); };
  Window finish = 0;
  ASSERT_TRUE(Focus(room_)) << x_.KeyboardOwner();
  ClickIn(room_, x_.Width(room_) - 395, 56);
  ASSERT_TRUE(WaitFor([&] { return (finish = OfWidth(360)) != 0; }, 20)) << x_.Listing();
  ASSERT_TRUE(Focus(finish)) << x_.KeyboardOwner();
  ClickIn(finish, 360 - 184 + 40, 230 - 40 + 13);  // 确定
  EXPECT_TRUE(WaitFor(ended, 20)) << State() << RoomLog() << Errors();
  EXPECT_TRUE(Says("class time: 已下课")) << Errors();
  ExpectNothingRefused();
}

}  // namespace
