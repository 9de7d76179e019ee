// One whole class as its users hold it: the local service, and a teacher, a
// student and a guest as three real `lumora` processes under a private Xvfb
// with the synthetic camera and sound. Each program is started on its own,
// logged in at its login window, and sent into classroom 501 by a second
// start with the classroom's link, which hands it to the running program.
// The class then runs: chat with an emoticon, a raised hand and the board
// granted, a PDF and a .pptx shared, a stroke, the teacher's video and
// sound, a recording, the classroom locked and unlocked by its
// administrator, the end of the class and the student's rating, and
// everyone leaves. Input is real (xdotool); what happened is read from the
// service's control port and the programs' own lines, and each client's
// screen is kept with xwd at the main steps (LUMORA_E2E_SHOTS).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <set>

#include "../classroom/DocumentFiles.h"
#include "../classroom/ScriptedParticipant.h"
#include "../classroom/ServiceControl.h"
#include "../program/ProgramProcess.h"
// after gtest: the X headers define names gtest uses
#include <X11/Xutil.h>
#include "app/CSoftConfig.h"
#include "app/StartParam.h"
#include "platform/Text.h"
#include "program/Program.h"

namespace {

// One user's program in a folder of its own (its own instance lock).
struct Client {
  std::string name;
  ProgramFolder folder;
  std::unique_ptr<Child> child;
  Window room = 0;
  std::string Errors() const { return ReadFile(folder / "lumora.err"); }
  std::string Log() const { return ReadFile(folder / "log.log"); }
  bool Says(const std::string& text, double seconds = 40) const {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, seconds);
  }
  bool Logs(const std::string& text, double seconds = 40) const {
    return WaitFor([&] { return Log().find(text) != std::string::npos; }, seconds);
  }
  std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + (folder / "run").string(), "LUMORA_SYNTHETIC_VIDEO=1", "LUMORA_SYNTHETIC_AUDIO=1",
            "LUMORA_SYNTHETIC_SPEAKER_WAV=" + (folder / "speaker.wav").string()};
  }
};

class ClassEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsThere()) GTEST_SKIP() << "needs DISPLAY, xdotool and xmllint";
    for (const char* tool : {"xwd", "convert", "pdfinfo", "ffprobe", "soffice"})
      if (Shell(std::string("command -v ") + tool).empty()) GTEST_SKIP() << "needs " << tool;
    ASSERT_NE(x_.get(), nullptr);
    shots_ = std::getenv("LUMORA_E2E_SHOTS") ? fs::path(std::getenv("LUMORA_E2E_SHOTS"))
                                             : fs::temp_directory_path() / "lumora-e2e-shots";
    std::error_code ec;
    fs::remove_all(shots_, ec);
    fs::create_directories(shots_, ec);
    std::printf("screens of the class: %s\n", shots_.c_str());
    start_ = std::chrono::steady_clock::now();
    // Classroom 501 as the demo has it, free (so the guest may stay) and
    // ending in five minutes (so the teacher may end it now).
    const fs::path data = service_.folder / "accounts.json";
    const std::string edit =
        "import json,sys; d=json.load(open(sys.argv[1])); "
        "r=[c for c in d['classrooms'] if c['classroom_id']==501][0]; "
        "r['pay_type']=0; r['plan_end_offset']=300; json.dump(d, open(sys.argv[2],'w'))";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"" + edit + "\" '" + LUMORA_SOURCE_DIR +
                           "/tools/devserver/accounts.json' '" + data.string() + "'")
                              .c_str()),
              0);
    service_.child = nullptr;
    local_ = std::make_unique<LocalService>(
        service_.folder, std::vector<std::string>{"--data", data.string(), "--room-log", RoomLog().string()});
    ASSERT_TRUE(local_->Ready()) << ReadFile(service_.folder / "devserver.err");
    const std::string log = ReadFile(service_.folder / "devserver.log");
    loginPort_ = PortOf(log, "login");
    roomPort_ = PortOf(log, "room");
    controlPort_ = PortOf(log, "control");
    ASSERT_GT(controlPort_, 0) << log;
    teacher_.name = "teacher";
    student_.name = "student";
    guest_.name = "guest";
    for (Client* c : All()) {
      WriteFile(c->folder / "SoftConfig.xml", ReadFile(service_.folder / "SoftConfig.xml"));
      WriteSyntheticDeviceSettings(c->folder.Dir());
    }
    // the teacher's file chooser: a stand-in for zenity answering the path
    // written into `answer`
    fs::create_directory(teacher_.folder / "bin");
    WriteFile(teacher_.folder / "bin" / "zenity", "#!/bin/sh\ncat '" + (teacher_.folder / "answer").string() + "'\n");
    chmod((teacher_.folder / "bin" / "zenity").c_str(), 0755);
  }
  void TearDown() override {
    std::error_code ec;
    for (Client* c : All()) {
      fs::copy_file(c->folder / "log.log", shots_ / (c->name + ".log"), fs::copy_options::overwrite_existing, ec);
      fs::copy_file(c->folder / "lumora.err", shots_ / (c->name + ".err"), fs::copy_options::overwrite_existing, ec);
    }
    fs::copy_file(RoomLog(), shots_ / "room.log", fs::copy_options::overwrite_existing, ec);
    for (Client* c : All())
      if (c->child) c->child->Stop();
  }

  std::vector<Client*> All() { return {&teacher_, &student_, &guest_}; }
  fs::path RoomLog() const { return service_.folder / "room.log"; }
  std::string State() { return Control(controlPort_, "state 501"); }
  bool StateHas(const std::string& text, double seconds = 30) {
    return WaitFor([&] { return State().find(text) != std::string::npos; }, seconds);
  }

  // ---- windows ------------------------------------------------------------

  // The mapped top-level windows of a client, in stacking order.
  std::vector<Window> WindowsOf(const Client& c) {
    return c.child ? x_.WindowsOf(c.child->Pid()) : std::vector<Window>{};
  }
  Window WindowOfWidth(const Client& c, int width) {
    for (Window w : WindowsOf(c))
      if (x_.Width(w) == width) return w;
    return 0;
  }
  // The client's message boxes (the skin's are 340 wide; tips, which
  // need no answer, are other sizes), the newest last.
  std::vector<Window> BoxesOf(const Client& c) {
    std::vector<Window> out;
    for (Window w : WindowsOf(c))
      if (x_.Width(w) == 340) out.push_back(w);
    return out;
  }
  // Focuses a window once it has come to rest; false when it never had
  // the keyboard.
  bool Focus(Window w) {
    x_.Settle(w, 5);
    Xdotool("windowraise " + std::to_string(w));
    Xdotool("windowfocus " + std::to_string(w));
    return x_.AwaitKeyboard(w);
  }
  // Only this client's classroom on the screen, at the top left: the
  // others' windows bring themselves to the front now and then. A box the
  // classroom is waiting on (the class's rating) keeps the keyboard:
  // `keyboard` false leaves it there.
  void Alone(const Client& c, bool keyboard = true) {
    for (const Client* other : {&teacher_, &student_, &guest_})
      if (other != &c && other->room) Xdotool("windowmove " + std::to_string(other->room) + " 3000 3000");
    Xdotool("windowmove --sync " + std::to_string(c.room) + " 0 0");
    if (keyboard) EXPECT_TRUE(Focus(c.room)) << c.name << ": " << x_.KeyboardOwner();
  }
  void ClickIn(Window w, int x, int y, int button = 1) {
    Xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(y) + " click " +
            std::to_string(button));
  }
  int RoomWidth(const Client& c) { return x_.Width(c.room); }
  int RoomHeight(const Client& c) { return x_.Height(c.room); }
  // Lower than the 800 the skin is drawn for, the video gives three fifths
  // of what the window lacks: its bar and the list's tabs go up with it.
  int VideoCut(const Client& c) { return std::max(800 - RoomHeight(c), 0) * 3 / 5; }
  // The screen with each client's classroom in front in turn, kept as
  // STEP-NAME.png.
  void Shots(const std::string& step) {
    Step("screens " + step);
    for (Client* c : All()) {
      if (!c->room) continue;
      Alone(*c);
      // a window just moved back onto the screen is black until it has
      // painted what it exposed
      WaitFor([&] { return BlackShare(c->room) < 0.1; }, 10);
      Shell("xwd -silent -root | convert xwd:- '" + (shots_ / (step + "-" + c->name + ".png")).string() + "'");
    }
  }

  // ---- entering -----------------------------------------------------------

  // Starts the client's program alone; it opens its login window.
  Window StartProgram(Client& c) {
    c.child = std::make_unique<Child>(std::vector<std::string>{(c.folder / "lumora").string()}, c.folder / "lumora.out",
                                      c.folder / "lumora.err", c.folder.Dir(), c.Env());
    Window login = 0;
    WaitFor([&] { return (login = WindowOfWidth(c, 380)) != 0; }, 60);
    return login;
  }
  // Logs in with an account, typed once the login window has the keyboard.
  void LogIn(Client& c, const std::string& account, const std::string& password) {
    const Window login = WindowOfWidth(c, 380);
    ASSERT_NE(login, 0u) << c.Errors();
    ASSERT_TRUE(Focus(login)) << x_.KeyboardOwner();
    TypeLogin(login, account, password);
    ASSERT_TRUE(c.Says("logged in as user")) << c.Errors();
  }
  // "游客登录" under the login button.
  void LogInAsGuest(Client& c) {
    const Window login = WindowOfWidth(c, 380);
    ASSERT_NE(login, 0u) << c.Errors();
    ASSERT_TRUE(Focus(login)) << x_.KeyboardOwner();
    ClickIn(login, 86 + 95, 316 + 12);
    ASSERT_TRUE(c.Says("logged in as user")) << c.Errors();
  }
  // A second start of the program with the classroom's link: it hands the
  // link over to the running program and ends; the running one enters.
  void FollowLink(Client& c, int userId) {
    const std::string link =
        platform::utf16_to_utf8(BuildShareUrl(501, {{"127.0.0.1", roomPort_, 1}}, CSoftConfig::kDefaultStartParamKey));
    // the lobby is up once the login is through: links go to it
    ASSERT_TRUE(WaitFor([&] { return WindowOfWidth(c, 960) != 0; }, 40)) << c.Errors();
    Child second({(c.folder / "lumora").string(), link}, c.folder / "second.out", c.folder / "second.err",
                 c.folder.Dir(), c.Env());
    ASSERT_EQ(second.Wait(30), 0) << ReadFile(c.folder / "second.err");
    ASSERT_TRUE(c.Logs("start link(s) handed over; classroom 501")) << c.Log();
    const std::string entered = userId ? "in classroom 501 as user " + std::to_string(userId) : "in classroom 501";
    ASSERT_TRUE(c.Says(entered, 60)) << c.Errors();
    ASSERT_TRUE(WaitFor(
        [&] {
          for (Window w : WindowsOf(c))
            if (x_.Width(w) >= 1000) c.room = w;
          return c.room != 0;
        },
        30))
        << c.Errors();
    // the lobby stays open beside the classroom, out of the way
    for (Window w : WindowsOf(c))
      if (x_.Width(w) == 960) Xdotool("windowmove " + std::to_string(w) + " 3000 3000");
  }
  // Answers the client's boxes with Return, the newest first, until none is
  // left.
  bool AnswerBoxes(const Client& c, double seconds = 20) {
    std::vector<Window> boxes;
    if (!WaitFor([&] { return !(boxes = BoxesOf(c)).empty(); }, seconds)) return false;
    // one Return on each, which ends it
    while (!boxes.empty()) {
      const Window box = boxes.back();
      if (!Focus(box)) return false;
      Xdotool("key Return");
      if (!WaitFor(
              [&] {
                boxes = BoxesOf(c);
                return std::find(boxes.begin(), boxes.end(), box) == boxes.end();
              },
              10))
        return false;
    }
    return true;
  }

  // ---- class steps --------------------------------------------------------

  // Types a line into the talk input and sends it with Enter.
  void Say(const Client& c, const std::string& text) {
    Alone(c);
    ClickIn(c.room, RoomWidth(c) - 336 + 100, RoomHeight(c) - 152 + 40);
    Xdotool("type --delay 20 '" + text + "'");
    Xdotool("key Return");
  }
  // Emoticon 1 from the picker into the talk input.
  bool PickEmoticon(const Client& c) {
    Alone(c);
    Window picker = 0;
    const bool clicked = ClickTalkTool(x_, c.room, TalkTool::kEmoticons);  // once
    EXPECT_TRUE(clicked) << "no talk tools on the screen" << Shot("no-talk-tools");
    if (!clicked) return false;
    WaitFor([&] { return (picker = WindowOfWidth(c, 432)) != 0; }, 20);
    if (!picker) return false;
    // a click before the picker has come to rest lands outside it
    x_.Settle(picker, 10);
    // wholly on the screen, though its button is near the screen's edge
    int ox = 0, oy = 0;
    x_.Origin(picker, &ox, &oy);
    EXPECT_LE(ox + x_.Width(picker), DisplayWidth(x_.get(), DefaultScreen(x_.get()))) << "the picker leaves the screen";
    // and until it shows its pictures: a click on a picker still being
    // drawn chooses nothing
    WaitFor([&] { return YellowPixels(picker, 34, 6, 28, 28) > 20; }, 10);
    ClickIn(picker, 34 + 14, 6 + 14);
    return WaitFor([&] { return WindowOfWidth(c, 432) == 0; }, 10);
  }
  // The share of a window's pixels (every eighth) that are black.
  double BlackShare(Window w) {
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(x_.get(), w, &wa) || wa.width <= 0) return 1;
    XImage* img = XGetImage(x_.get(), w, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height),
                            AllPlanes, ZPixmap);
    if (!img) return 1;
    long black = 0, all = 0;
    for (int y = 0; y < wa.height; y += 8)
      for (int x = 0; x < wa.width; x += 8, ++all) black += (XGetPixel(img, x, y) & 0xFFFFFF) == 0;
    XDestroyImage(img);
    return all ? double(black) / double(all) : 1;
  }
  // The pixels of a rectangle of a window, as bytes.
  std::string Pixels(Window w, int x, int y, int width, int height) {
    XImage* img =
        XGetImage(x_.get(), w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!img) return {};
    std::string out;
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) out += std::to_string(XGetPixel(img, i, j)) + ",";
    XDestroyImage(img);
    return out;
  }
  // How many pixels of the rectangle are emoticon yellow.
  int YellowPixels(Window w, int x, int y, int width, int height) {
    XImage* img =
        XGetImage(x_.get(), w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!img) return 0;
    int n = 0;
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) {
        const uint32_t p = static_cast<uint32_t>(XGetPixel(img, i, j));
        if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 150 && (p & 0xFF) < 100) ++n;
      }
    XDestroyImage(img);
    return n;
  }
  // The teacher's menu for the one row of his hand-up tab, and its item
  // `downs` key presses down.
  // The hand-up tab's row is there (the teacher has logged its count).
  bool HandsMenuChoice(int downs, const std::function<bool()>& done) {
    Alone(teacher_);
    const int left = RoomWidth(teacher_) - 336;
    const int cut = VideoCut(teacher_);
    ClickIn(teacher_.room, left + 66 + 32, 340 + 13 - cut);
    const std::vector<Window> before = WindowsOf(teacher_);
    ClickIn(teacher_.room, left + 100, 366 + 30 - cut, 3);
    Window menu = 0;
    WaitFor(
        [&] {
          for (Window w : WindowsOf(teacher_))
            if (std::find(before.begin(), before.end(), w) == before.end() && x_.Width(w) < 300) menu = w;
          return menu != 0;
        },
        15);
    if (!menu) {
      Step("no menu on the hand-up tab");
      return false;
    }
    // the row's menu, not the tab's own one of a single item
    if (x_.Height(menu) < 100) {
      Step("the hand-up tab's menu without its row");
      return false;
    }
    x_.Settle(menu, 5);
    std::string keys = "key --delay 60";
    for (int i = 0; i < downs; ++i) keys += " Down";
    Xdotool(keys + " Return");
    return WaitFor(done, 20);
  }
  // The number of drawings on page 1 of document `id`, as the service keeps them.
  int Draws(int id) {
    const std::string d = DocumentState(id);
    const size_t p1 = d.find("\"1\": ");
    return p1 == std::string::npos ? -1 : std::atoi(Field(d.substr(p1), "draws").c_str());
  }
  // A stroke across the board of the client's classroom: the service
  // holds more drawings of document `id` than `before`.
  bool Stroke(const Client& c, int id, int before) {
    Alone(c);
    const std::string w = std::to_string(c.room);
    Xdotool("mousemove --window " + w + " 200 500 mousedown 1");
    for (int x = 220; x <= 400; x += 20) Xdotool("mousemove --window " + w + " " + std::to_string(x) + " 500");
    Xdotool("mouseup 1");
    return WaitFor([&] { return Draws(id) > before; }, 20);
  }

  // The document's entry in the service's state.
  std::string DocumentState(int id) { return DocumentOf(State(), id); }
  static std::string Field(const std::string& text, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\"" + name + "\": (\"[^\"]*\"|-?\\d+|true|false)"))) return {};
    return m[1];
  }
  // The teacher's "打开文档", clicked once no box holds the input, answered
  // with `file`: the service holds document `id`.
  bool OpenDocument(const fs::path& file, int id, double seconds) {
    WriteFile(teacher_.folder / "answer", file.string() + "\n");
    for (Window box : BoxesOf(teacher_)) x_.Close(box);
    if (!WaitFor([&] { return BoxesOf(teacher_).empty(); }, 10)) return false;
    Alone(teacher_);
    // the 1024-wide window has the document and page tools on the
    // toolbar's second row (x from 6, y from 36 in the toolbar at 8, 38)
    ClickIn(teacher_.room, 8 + 6 + 14, 38 + 36 + 14);
    return WaitFor([&] { return !DocumentState(id).empty(); }, seconds);
  }
  // Page 1 of document `id` as the service names it reached the client
  // (`what` "download ok file:"), or was asked for ("download file filename=").
  bool FetchedPageOne(const Client& c, int id, const std::string& what = "download ok file:") {
    const std::string doc = DocumentState(id);
    const size_t p1 = doc.find("\"1\": ");
    if (p1 == std::string::npos) return false;
    const std::string image = Field(doc.substr(p1), "image");
    if (image.size() <= 2) return false;
    const std::string name = image.substr(1, image.size() - 2), page = std::to_string(id) + "_1";
    const std::string key = what == "download ok file:" ? what + name + ",key:" + page : what + name + " key=" + page;
    return c.Logs(key, 60);
  }
  // The pixels of the client's main video area (336 from the right, 38
  // from the top, 328 x 246): how many coarse saturated colours it shows
  // (the test camera's bars are many, the empty area has none).
  size_t VideoBarColours(const Client& c) {
    XImage* img = XGetImage(x_.get(), c.room, RoomWidth(c) - 336, 38, 328, 246, AllPlanes, ZPixmap);
    if (!img) return 0;
    std::set<uint32_t> kinds;
    for (int y = 0; y < 246; y += 2)
      for (int x = 0; x < 328; x += 2) {
        const uint32_t p = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
        if (hi > 150 && hi - lo > 100) kinds.insert(((r >> 6) << 4) | ((g >> 6) << 2) | (b >> 6));
      }
    XDestroyImage(img);
    return kinds.size();
  }
  // The recordings the client's program wrote.
  std::vector<fs::path> Recordings(const Client& c) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(c.folder / "video", ec))
      if (e.is_regular_file()) out.push_back(e.path());
    return out;
  }

  // Says when a step begins, for the time each takes on a slow machine.
  void Step(const std::string& name) {
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::printf("[%6.1f s] %s\n", at, name.c_str());
    std::fflush(stdout);
  }

  XConnection x_;
  std::chrono::steady_clock::time_point start_;
  Client service_;  // its folder holds the service's files
  Client teacher_, student_, guest_;
  std::unique_ptr<LocalService> local_;
  fs::path shots_;
  int loginPort_ = 0, roomPort_ = 0, controlPort_ = 0;
};

TEST_F(ClassEndToEnd, ATeacherAStudentAndAGuestHoldAWholeClass) {
  const fs::path work = teacher_.folder / "files";
  fs::create_directory(work);

  // ---- entering, from links handed to running programs ------------------
  Step("entering, from links handed to running programs");
  // the teacher's file chooser is the stand-in on his program's PATH
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", ((teacher_.folder / "bin").string() + ":" + path).c_str(), 1);
  setenv("LUMORA_FILE_CHOOSER", (teacher_.folder / "bin" / "zenity").c_str(), 1);
  const Window teacherLogin = StartProgram(teacher_);
  setenv("PATH", path.c_str(), 1);
  unsetenv("LUMORA_FILE_CHOOSER");
  ASSERT_NE(teacherLogin, 0u) << teacher_.Errors();
  ASSERT_NO_FATAL_FAILURE(LogIn(teacher_, "teacher1", "secret1"));
  ASSERT_NO_FATAL_FAILURE(FollowLink(teacher_, 1001));
  // the planned start has passed: the teacher's answer starts the class
  ASSERT_TRUE(teacher_.Says("上课时间已到")) << teacher_.Errors();
  ASSERT_TRUE(AnswerBoxes(teacher_)) << teacher_.Errors();
  ASSERT_TRUE(StateHas("\"status\": 2,")) << State();
  EXPECT_TRUE(teacher_.Says("class time: 已经上课：0分钟")) << teacher_.Errors();

  ASSERT_NE(StartProgram(student_), 0u) << student_.Errors();
  ASSERT_NO_FATAL_FAILURE(LogIn(student_, "student1", "pass2001"));
  ASSERT_NO_FATAL_FAILURE(FollowLink(student_, 2001));
  ASSERT_NE(StartProgram(guest_), 0u) << guest_.Errors();
  ASSERT_NO_FATAL_FAILURE(LogInAsGuest(guest_));
  ASSERT_NO_FATAL_FAILURE(FollowLink(guest_, 0));
  // three participants, the guest among them (role 9)
  ASSERT_TRUE(WaitFor([&] {
    const std::string s = State();
    return s.find("{\"user_id\": 1001,") != std::string::npos && s.find("{\"user_id\": 2001,") != std::string::npos &&
           std::regex_search(s, std::regex("\"role\": 9,"));
  })) << State();
  EXPECT_TRUE(teacher_.Logs("participant tab: 用户(3)")) << teacher_.Log();
  for (Client* c : {&student_, &guest_}) EXPECT_TRUE(c->Says("class time: 已经上课")) << c->Errors();
  Shots("1-entered");

  // ---- chat with an emoticon ----------------------------------------------
  Step("chat with an emoticon");
  const std::regex line("chat line from user 1001 to 0 shown: [1-9]\\d* emoticon\\(s\\)[^\\n]*");
  std::smatch m;
  std::string said;
  auto sent = [&] { return std::regex_search(said = teacher_.Errors(), m, line); };
  ASSERT_TRUE(PickEmoticon(teacher_)) << teacher_.Errors();
  Say(teacher_, "hello class");
  ASSERT_TRUE(WaitFor(sent, 20)) << teacher_.Errors();
  for (Client* c : {&student_, &guest_}) EXPECT_TRUE(c->Says(m[0])) << c->name << "\n" << c->Errors();
  Shots("2-chat");

  // ---- a raised hand, and the board granted to it -------------------------
  Step("a raised hand, and the board granted to it");
  Alone(student_);
  ASSERT_TRUE(ClickTalkTool(x_, student_.room, TalkTool::kHand))  // once
      << "no talk tools on the screen" << Shot("no-talk-tools");
  ASSERT_TRUE(StateHas("\"handup_list\": [2001]")) << State();
  EXPECT_TRUE(teacher_.Logs("participant tab: 举手(1)")) << teacher_.Log();
  // the teacher's hand-up tab, its one row's menu, "授权画笔" (third item)
  ASSERT_TRUE(HandsMenuChoice(3, [&] { return Field(State(), "holder") == "2001"; })) << State();
  EXPECT_EQ(Field(State(), "optype"), "2") << State();  // the pen alone
  ASSERT_TRUE(student_.Logs("receive msg:MsgGrantWhiteboardNotify")) << student_.Log();
  // the student draws on the lesson's page, which the others receive
  const int lessonDraws = Draws(1);
  ASSERT_TRUE(Stroke(student_, 1, lessonDraws)) << DocumentState(1) << student_.Errors();
  EXPECT_TRUE(teacher_.Logs("receive msg:MsgAddPageDrawNotify")) << teacher_.Log();
  Shots("3-granted");
  // and the teacher takes the board back ("收回授权", fifth)
  ASSERT_TRUE(HandsMenuChoice(5, [&] { return Field(State(), "holder") == "1001"; })) << State();

  // ---- a PDF on the board ---------------------------------------------------
  Step("a PDF on the board");
  const fs::path pdf = work / "lesson.pdf";
  ASSERT_TRUE(MakePdf(pdf, 3));
  ASSERT_EQ(PdfPages(pdf), 3);
  const int pdfId = std::stoi("0" + Field(State(), "max_document_id")) + 1;
  ASSERT_TRUE(OpenDocument(pdf, pdfId, 60)) << teacher_.Errors() << "\n" << ReadFile(RoomLog());
  EXPECT_EQ(Field(DocumentState(pdfId), "page_count"), "3") << DocumentState(pdfId);
  for (Client* c : {&student_, &guest_}) EXPECT_TRUE(FetchedPageOne(*c, pdfId)) << c->name << "\n" << c->Log();

  // ---- a stroke of the teacher on it --------------------------------------
  Step("a stroke of the teacher on it");
  ASSERT_TRUE(Stroke(teacher_, pdfId, 0)) << DocumentState(pdfId);
  EXPECT_TRUE(student_.Logs("receive msg:MsgAddPageDrawNotify")) << student_.Log();
  Shots("4-pdf");

  // ---- a .pptx, through LibreOffice -----------------------------------------
  Step("a .pptx, through LibreOffice");
  WriteFile(work / "deck.fodp", kDeck);
  Shell("cd '" + work.string() + "' && HOME='" + work.string() + "' soffice -env:UserInstallation=file://" +
        (work / "profile").string() + " --headless --convert-to pptx '" + (work / "deck.fodp").string() +
        "' >/dev/null 2>&1");
  ASSERT_TRUE(fs::exists(work / "deck.pptx"));
  ASSERT_TRUE(OpenDocument(work / "deck.pptx", pdfId + 1, 120)) << teacher_.Errors() << "\n" << ReadFile(RoomLog());
  EXPECT_EQ(Field(DocumentState(pdfId + 1), "page_count"), "2") << DocumentState(pdfId + 1);
  // The others ask for its first page at once; it may come only after
  // their download's time-out of a minute, checked later on: the document
  // is announced before its pages are on the image server, whose loopback
  // stand-in ignores a request for a name it does not hold yet.
  for (Client* c : {&student_, &guest_})
    EXPECT_TRUE(FetchedPageOne(*c, pdfId + 1, "download file filename=")) << c->name << "\n" << c->Log();
  Shots("5-slides");

  // ---- the teacher speaks: his camera and his tone at the others ----------
  Step("the teacher speaks: his camera and his tone at the others");
  for (Window box : BoxesOf(teacher_)) x_.Close(box);
  ASSERT_TRUE(WaitFor([&] { return BoxesOf(teacher_).empty(); }, 10));
  Alone(teacher_);
  ClickIn(teacher_.room, RoomWidth(teacher_) - 300, RoomHeight(teacher_) - 53);
  ASSERT_TRUE(student_.Says("media of user 1001: action 1", 30)) << student_.Errors() << teacher_.Errors();
  EXPECT_TRUE(guest_.Says("media of user 1001: action 1")) << guest_.Errors();
  EXPECT_TRUE(StateHas("{\"user_id\": 1001, \"role\": 2, \"media_status\": 3,")) << State();
  Alone(student_);
  EXPECT_TRUE(WaitFor([&] { return VideoBarColours(student_) >= 4; }, 40)) << "no camera picture at the student";
  std::string samples;
  ASSERT_TRUE(WaitFor(
      [&] {
        samples = ReadFile(student_.folder / "speaker.wav");
        return samples.size() > 44 + 48000 * 4 * 2;
      },
      40))
      << samples.size();
  const SpeakerTone tone = LastHalfSecond(samples);
  EXPECT_GT(tone.rms, 1000) << "the student hears nothing";
  EXPECT_NEAR(tone.hz, 1000, 60) << "not the teacher's tone";
  Shots("6-speaking");

  // ---- a recording of the class ---------------------------------------------
  Step("a recording of the class");
  const int recX = RoomWidth(teacher_) - 336 + 204 + 12, recY = 284 + 24 + 11 - VideoCut(teacher_);
  Alone(teacher_);
  ClickIn(teacher_.room, recX, recY);
  ASSERT_TRUE(teacher_.Logs("recording to ")) << teacher_.Log();
  // some seconds of it on disk, then stopped
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto files = Recordings(teacher_);
        std::error_code ec;
        return !files.empty() && fs::file_size(files.front(), ec) > 20000;
      },
      40));
  Alone(teacher_);
  ClickIn(teacher_.room, recX, recY);
  ASSERT_TRUE(teacher_.Logs("录像成功")) << teacher_.Log();
  ASSERT_EQ(Recordings(teacher_).size(), 1u);
  const std::string streams = Shell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" +
                                    Recordings(teacher_).front().string() + "'");
  EXPECT_NE(streams.find("video"), std::string::npos) << streams;
  EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
  AnswerBoxes(teacher_, 2);  // "录像成功." waits in a box

  // ---- the classroom locked and unlocked by its administrator -----------
  Step("the classroom locked and unlocked by its administrator");
  {
    ScriptedParticipant admin(service_.folder.Dir(), loginPort_, roomPort_, "roomadmin1", "admin3002", "lines");
    ASSERT_TRUE(admin.Says("entered")) << admin.Output();
    ASSERT_TRUE(admin.Send("lock"));
    ASSERT_TRUE(admin.Says("done lock")) << admin.Output();
    EXPECT_TRUE(StateHas("\"locked\": true,")) << State();
    EXPECT_TRUE(teacher_.Says("status tip 7: 教室有违规操作，已经被管理员锁定。")) << teacher_.Errors();
    // the lock ends the teacher's speaking
    EXPECT_TRUE(StateHas("{\"user_id\": 1001, \"role\": 2, \"media_status\": 2,")) << State();
    Shots("7-locked");
    ASSERT_TRUE(admin.Send("unlock"));
    ASSERT_TRUE(admin.Says("done unlock")) << admin.Output();
    EXPECT_TRUE(StateHas("\"locked\": false,")) << State();
    EXPECT_TRUE(teacher_.Says("status tip 8: 教室已经解锁，可以正常授课。")) << teacher_.Errors();
  }

  // the slides' first page has reached the others by now
  for (Client* c : {&student_, &guest_}) EXPECT_TRUE(FetchedPageOne(*c, pdfId + 1)) << c->name << "\n" << c->Log();

  // ---- the end of the class, and the student's rating ---------------------
  Step("the end of the class, and the student's rating");
  Window finish = 0;
  AnswerBoxes(teacher_, 1);
  Alone(teacher_);
  ClickIn(teacher_.room, RoomWidth(teacher_) - 344 - 96 + 45, 38 + 5 + 13);
  WaitFor([&] { return (finish = WindowOfWidth(teacher_, 360)) != 0; }, 20);
  ASSERT_NE(finish, 0u) << teacher_.Errors();
  ASSERT_TRUE(Focus(finish)) << x_.KeyboardOwner();
  ClickIn(finish, 360 - 184 + 40, 230 - 40 + 13);  // "确定"
  EXPECT_TRUE(WaitFor([&] { return WindowOfWidth(teacher_, 360) == 0; }, 15));
  ASSERT_TRUE(StateHas("\"status\": 3,")) << State();
  Window rating = 0;
  ASSERT_TRUE(WaitFor([&] { return (rating = WindowOfWidth(student_, 400)) != 0; }, 30)) << student_.Errors();
  Alone(student_, false);
  ASSERT_TRUE(Focus(rating)) << x_.KeyboardOwner();
  ClickIn(rating, 40 + 20, 74 + 9);     // "好评"
  ClickIn(rating, 236 + 10, 115 + 10);  // five stars for the teaching
  // the comment: typed once the box shows its caret, as keys typed before
  // the box has the focus go elsewhere
  const std::string box = Pixels(rating, 24, 236, 200, 30);
  ClickIn(rating, 24 + 100, 236 + 15);
  EXPECT_TRUE(WaitFor([&] { return Pixels(rating, 24, 236, 200, 30) != box; }, 10)) << "no caret in the comment box";
  Xdotool("type --delay 20 'thanks'");
  Xdotool("mousemove --window " + std::to_string(rating) + " 1 1");
  XSync(x_.get(), False);
  Shell("xwd -silent -root | convert xwd:- '" + (shots_ / "8-rating-student.png").string() + "'");
  ASSERT_TRUE(Focus(rating)) << x_.KeyboardOwner();
  ClickIn(rating, 400 - 184 + 40, 340 - 40 + 13);  // "提交"
  EXPECT_TRUE(WaitFor([&] { return WindowOfWidth(student_, 400) == 0; }, 15));
  ASSERT_TRUE(StateHas("\"evaluations\": [{\"from_user_id\": 2001, \"to_user_id\": 1001,")) << State();
  const std::string evaluation = State().substr(State().find("\"evaluations\""));
  EXPECT_NE(evaluation.find("\"items\": [5, "), std::string::npos) << evaluation;
  EXPECT_NE(evaluation.find("\"content\": \"thanks\""), std::string::npos) << evaluation;
  Shots("9-ended");

  // ---- everyone leaves, through the close button and its question -------
  Step("everyone leaves, through the close button and its question");
  auto present = [&] {
    const std::string state = State();
    size_t n = 0;
    for (size_t at = state.find("{\"user_id\": "); at != std::string::npos; at = state.find("{\"user_id\": ", at + 1))
      ++n;
    return n;
  };
  ASSERT_EQ(present(), 3u) << State();
  for (Client* c : {&guest_, &student_, &teacher_}) {
    const size_t before = present();
    for (Window box : BoxesOf(*c)) x_.Close(box);
    EXPECT_TRUE(WaitFor([&] { return BoxesOf(*c).empty(); }, 10)) << c->name;
    Alone(*c);
    ClickIn(c->room, RoomWidth(*c) - 28 + 12, 5 + 10);
    // the close button's question
    EXPECT_TRUE(AnswerBoxes(*c, 15)) << c->name << ": " << x_.KeyboardOwner();
    WaitFor([&] { return present() < before; }, 20);
    EXPECT_EQ(present(), before - 1) << c->name << "\n" << State() << "\n" << c->Errors();
    EXPECT_TRUE(WaitFor([&] { return x_.Width(c->room) == 0; }, 20)) << c->name << ": the classroom window stays";
  }
  EXPECT_TRUE(WaitFor([&] { return ReadFile(RoomLog()).find("room: user 1001 left 501") != std::string::npos; }))
      << ReadFile(RoomLog());
  // and closes the program at its lobby: it ends on its own with the code
  // of a closed window, cleanly (a sanitizer's report at the end changes it)
  for (Client* c : All()) {
    Window lobby = 0;
    EXPECT_TRUE(WaitFor([&] { return (lobby = WindowOfWidth(*c, 960)) != 0; }, 10)) << c->name;
    int code = -1;
    if (lobby) {
      x_.Close(lobby);
      code = c->child->Wait(40);
    }
    EXPECT_EQ(code, kExitClosed) << c->name << "\n" << c->Errors();
  }
  for (Client* c : All()) EXPECT_EQ(c->Errors().find("AddressSanitizer"), std::string::npos) << c->Errors();
}

}  // namespace
