// A teacher and a student in one classroom as users see it: two real
// `lumora` processes under a private Xvfb against the local service (room
// server and image server). The teacher opens a PDF and a .pptx through the
// file chooser, draws on the board and turns a page; the service's state
// and the student's own log and screen tell what arrived.
// The teacher's program folder, which holds its data, has a space in its
// name.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>

#include "../program/ProgramProcess.h"
#include "DocumentFiles.h"
#include "ServiceControl.h"
#include "app/CSoftConfig.h"
#include "app/StartParam.h"
#include "platform/Text.h"

namespace {

// One participant: a program folder, its process, its windows.
struct Participant {
  explicit Participant(const std::string& folderName = "lumora-program-") : folder(true, folderName) {}
  ProgramFolder folder;
  std::unique_ptr<Child> child;
  Window login = 0;
  Window room = 0;
  std::string Errors() const { return ReadFile(folder / "lumora.err"); }
  std::string Log() const { return ReadFile(folder / "log.log"); }
};

class ClassDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsThere()) GTEST_SKIP() << "needs DISPLAY, xdotool and xmllint";
    if (Shell("command -v pdfinfo xwd convert").empty()) GTEST_SKIP() << "needs pdfinfo, xwd and convert";
    ASSERT_NE(x_.get(), nullptr);
    service_ = std::make_unique<LocalService>(
        teacher_.folder, std::vector<std::string>{"--room-log", RoomLogPath(), "--max-seconds", "600"});
    ASSERT_TRUE(service_->Ready()) << ReadFile(teacher_.folder / "devserver.err");
    const std::string log = ReadFile(teacher_.folder / "devserver.log");
    roomPort_ = PortOf(log, "room");
    controlPort_ = PortOf(log, "control");
    ASSERT_GT(roomPort_, 0) << log;
    fs::copy_file(teacher_.folder / "SoftConfig.xml", student_.folder / "SoftConfig.xml");
    // the teacher's file chooser: a stand-in for zenity that answers the
    // path written into `answer`
    fs::create_directory(teacher_.folder / "bin");
    WriteFile(teacher_.folder / "bin" / "zenity", "#!/bin/sh\ncat '" + (teacher_.folder / "answer").string() + "'\n");
    chmod((teacher_.folder / "bin" / "zenity").c_str(), 0755);
  }
  void TearDown() override {
    // LUMORA_KEEP_SHOTS=DIR keeps the board shots and both programs' logs
    if (const char* keep = std::getenv("LUMORA_KEEP_SHOTS")) {
      const auto over = fs::copy_options::overwrite_existing;
      for (Participant* p : {&teacher_, &student_})
        if (p->room) {
          Xdotool("windowraise " + std::to_string(p->room));
          XSync(x_.get(), False);
          Shell("xwd -silent -root | convert xwd:- '" +
                (fs::path(keep) / (p == &teacher_ ? "teacher-screen.png" : "student-screen.png")).string() + "'");
        }
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(teacher_.folder.Dir(), ec))
        if (e.path().extension() == ".png") fs::copy_file(e.path(), fs::path(keep) / e.path().filename(), over, ec);
      fs::copy_file(teacher_.folder / "log.log", fs::path(keep) / "teacher.log", over, ec);
      fs::copy_file(student_.folder / "log.log", fs::path(keep) / "student.log", over, ec);
    }
    for (Participant* p : {&student_, &teacher_})
      if (p->child) p->child->Stop();
  }
  // The teacher enters with the chooser of bin/ found on PATH (it answers
  // with the path written into `answer`), then the student.
  void EnterBoth(const std::vector<std::string>& env = {}) {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", ((teacher_.folder / "bin").string() + ":" + path).c_str(), 1);
    setenv("LUMORA_FILE_CHOOSER", (teacher_.folder / "bin" / "zenity").c_str(), 1);
    Enter(teacher_, "teacher1", "secret1", env);
    setenv("PATH", path.c_str(), 1);
    unsetenv("LUMORA_FILE_CHOOSER");
    if (HasFatalFailure()) return;
    Enter(student_, "student1", "pass2001", env);
  }
  std::string RoomLogPath() const { return (teacher_.folder / "room.log").string(); }
  std::string State() { return Control(controlPort_, "state " + std::to_string(classroom_)); }

  void Enter(Participant& p, const std::string& account, const std::string& password,
             const std::vector<std::string>& env = {}) {
    const std::string link = platform::utf16_to_utf8(
        BuildShareUrl(classroom_, {{"127.0.0.1", roomPort_, 1}}, CSoftConfig::kDefaultStartParamKey));
    std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + (p.folder / "run").string()};
    environment.insert(environment.end(), env.begin(), env.end());
    p.child = std::make_unique<Child>(std::vector<std::string>{(p.folder / "lumora").string(), link},
                                      p.folder / "lumora.out", p.folder / "lumora.err", p.folder.Dir(), environment);
    const std::vector<Window> before = x_.FindAll("Lumora");
    ASSERT_TRUE(WaitFor(
        [&] {
          for (Window w : x_.FindAll("Lumora"))
            if (x_.Width(w) == 380 && std::find(before.begin(), before.end(), w) == before.end()) p.login = w;
          return p.login != 0;
        },
        60))
        << p.Errors();
    // typed once, when the login window has the keyboard
    ASSERT_NO_FATAL_FAILURE(Type(p.login, account, password));
    ASSERT_TRUE(WaitFor([&] { return p.Errors().find("logged in as user") != std::string::npos; }, 30)) << p.Errors();
    const std::string entered = "in classroom " + std::to_string(classroom_);
    ASSERT_TRUE(WaitFor([&] { return p.Errors().find(entered) != std::string::npos; }, 60)) << p.Errors();
    // the classroom window: the one wide window that was not there before
    ASSERT_TRUE(WaitFor(
        [&] {
          for (Window w : TopLevels())
            if (x_.Width(w) >= 1000 && std::find(rooms_.begin(), rooms_.end(), w) == rooms_.end()) p.room = w;
          return p.room != 0;
        },
        60))
        << p.Errors();
    rooms_.push_back(p.room);
  }
  void Type(Window w, const std::string& first, const std::string& second) {
    Xdotool("windowraise " + std::to_string(w));
    Xdotool("windowfocus " + std::to_string(w));
    // typed only once the window stands still with the keyboard
    ASSERT_TRUE(x_.AwaitKeyboard(w)) << x_.KeyboardOwner();
    Xdotool("mousemove --window " + std::to_string(w) + " 180 174 click 1");
    Xdotool("type --delay 15 '" + first + "'");
    Xdotool("key Tab");
    Xdotool("type --delay 15 '" + second + "'");
    Xdotool("key Return");
  }
  void ClickIn(Window w, int x, int y) {
    Xdotool("windowraise " + std::to_string(w));
    Xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  // Closes the plain message boxes ("Lumora") the classroom may show, a
  // class-time notice for one: they hold the program's input while open.
  void CloseBoxes() {
    for (Window w : x_.FindAll("Lumora"))
      if (x_.Width(w) < 600) x_.Close(w);
  }
  // Whether a plain message box ("Lumora", narrower than 600) is up.
  bool BoxShown() {
    for (Window w : x_.FindAll("Lumora"))
      if (x_.Width(w) < 600) return true;
    return false;
  }
  // The teacher's "open document" button, clicked once no box holds the
  // input, answered with `file`: the service holds document `id`.
  bool OpenDocument(const fs::path& file, int id, double seconds) {
    WriteFile(teacher_.folder / "answer", file.string() + "\n");
    WaitFor(
        [&] {
          CloseBoxes();
          return !BoxShown();
        },
        10);
    // the 1024-wide window has the document and page tools on the
    // toolbar's second row (x from 6, y from 36 in the toolbar at 8, 38)
    ClickIn(teacher_.room, 8 + 6 + 14, 38 + 36 + 14);
    return WaitFor([&] { return !DocumentState(id).empty(); }, seconds);
  }
  std::vector<Window> TopLevels() {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable) out.push_back(kids[i]);
    }
    if (kids) XFree(kids);
    return out;
  }
  // The board's top-left 560 x 440 of window `w` on the screen, as a PNG
  // (below the two toolbar rows of the 1024-wide window).
  fs::path BoardShot(Window w, const std::string& name) {
    Xdotool("windowraise " + std::to_string(w));
    XSync(x_.get(), False);
    int ox = 0, oy = 0;
    x_.Origin(w, &ox, &oy);
    const fs::path png = teacher_.folder / (name + ".png");
    Shell("xwd -silent -root | convert xwd:- -crop 560x440+" + std::to_string(ox + 10) + "+" +
          std::to_string(oy + 108 + 32) + " +repage '" + png.string() + "'");
    return png;
  }
  // How many pixels of two shots differ (a large number when one is missing).
  static long Differ(const fs::path& a, const fs::path& b) {
    const std::string out = Shell("compare -metric AE -fuzz 4% '" + a.string() + "' '" + b.string() + "' null: 2>&1");
    try {
      return std::stol(out);
    } catch (...) {
      return 1L << 30;
    }
  }
  // Whether the student's board comes to show what the teacher's shows,
  // within a few pixels (the pointer, antialiasing), and unlike the board
  // of step `unlike` by at least `changed` pixels.
  bool SameBoards(const std::string& step, const std::string& unlike = {}, long changed = 0) {
    return WaitFor(
        [&] {
          // a notice (the teacher's "time to start the class") may lie over
          // a board; it is not what is compared
          CloseBoxes();
          const fs::path student = BoardShot(student_.room, "student-" + step);
          if (!unlike.empty() && Differ(student, teacher_.folder / ("student-" + unlike + ".png")) < changed)
            return false;
          return Differ(BoardShot(teacher_.room, "teacher-" + step), student) < 200;
        },
        40);
  }
  // The teacher's pen across the board, from x 200 to 400 at `y` of the
  // classroom window.
  void Stroke(int y) {
    Xdotool("windowraise " + std::to_string(teacher_.room));
    Xdotool("mousemove --window " + std::to_string(teacher_.room) + " 200 " + std::to_string(y) + " mousedown 1");
    for (int x = 220; x <= 400; x += 20)
      Xdotool("mousemove --window " + std::to_string(teacher_.room) + " " + std::to_string(x) + " " +
              std::to_string(y));
    Xdotool("mouseup 1");
  }
  // The document's entry in the service's state.
  std::string DocumentState(int id) { return DocumentOf(State(), id); }
  // Whether the image the service names for page `page` of document `id`
  // reaches `p`'s image folder within `seconds`.
  bool PageArrived(Participant& p, int id, int page, double seconds) {
    const std::string d = DocumentState(id);
    const size_t at = d.find("\"" + std::to_string(page) + "\": ");
    if (at == std::string::npos) return false;
    const std::string image = Field(d.substr(at), "image");
    const std::string key = "download ok file:" + image.substr(1, image.size() - 2) + ",key:" + std::to_string(id) +
                            "_" + std::to_string(page);
    return WaitFor([&] { return p.Log().find(key) != std::string::npos; }, seconds);
  }
  static std::string Field(const std::string& text, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\"" + name + "\": (\"[^\"]*\"|-?\\d+)"))) return {};
    return m[1];
  }

  XConnection x_;
  // The teacher unpacked the program into a folder of his own naming: its
  // data folder (the program's, as it is writable) and the documents have a
  // space in their path.
  Participant teacher_{"Lumora Client "};
  Participant student_;
  std::unique_ptr<LocalService> service_;
  // The classroom both enter: the demo lesson's, unless a case chooses one.
  int classroom_ = 501;
  int roomPort_ = 0;
  int controlPort_ = 0;
  std::vector<Window> rooms_;
};

// A field of a process's /proc status in kB; -1 when it cannot be read.
long StatusKb(pid_t pid, const char* field) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find(std::string(field) + ":");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(field) + 1);
}

// The process's peak memory counts afresh from now.
void ResetPeak(pid_t pid) { WriteFile("/proc/" + std::to_string(pid) + "/clear_refs", "5"); }

// Documents at the edges of real use, opened by the teacher through the
// chooser as teachers have them: a handout deep in folders of Chinese
// names (a path of more than 259 characters), a text whose file name holds
// a line end, and a poster of three 16000 pt pages, turned through by both.
// A poster page costs each program a bounded amount of memory while it is
// shown, and that memory goes when the page is left. (The programs run with
// a small sanitizer quarantine, so that what they free leaves them.)
TEST_F(ClassDocuments, EdgeFilesOpenAndPosterPagesStayWithinTheirMemory) {
  const fs::path work = teacher_.folder / "files";
  fs::create_directory(work);
  fs::path deep = work;
  for (int level = 0; level < 8; ++level) {
    deep /= "第" + std::to_string(level + 1) + "单元课堂练习与课后作业参考资料汇编以及补充阅读材料";
    fs::create_directory(deep);
  }
  const fs::path handout = deep / "讲义.pdf";
  ASSERT_TRUE(MakePdf(handout, 1));
  ASSERT_GT(platform::utf8_to_utf16(handout.string()).size(), 259u);
  const fs::path odd = work / "第一课\n练习.txt";
  WriteFile(odd, "一二三四五六七八九十\n第二行\n");
  const fs::path poster = work / "poster.pdf";
  ASSERT_TRUE(MakePdf(poster, 3, 16000));

  const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  const std::vector<std::string> env{"ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=16"};
  EnterBoth(env);
  if (HasFatalFailure()) return;
  BoardShot(student_.room, "student-before");
  // ---- a path of more than 259 characters -------------------------------
  const int first = std::stoi("0" + Field(State(), "max_document_id")) + 1;
  ASSERT_TRUE(OpenDocument(handout, first, 60)) << teacher_.Errors() << "\n" << teacher_.Log();
  EXPECT_NE(DocumentState(first).find("讲义"), std::string::npos) << DocumentState(first);
  EXPECT_TRUE(PageArrived(student_, first, 1, 120)) << student_.Log();
  EXPECT_TRUE(SameBoards("deep", "before", 2000)) << "the student's board does not show the handout";

  // ---- a file name with a line end --------------------------------------
  ASSERT_TRUE(OpenDocument(odd, first + 1, 60)) << teacher_.Errors() << "\n" << teacher_.Log();
  EXPECT_EQ(Field(DocumentState(first + 1), "page_count"), "1");
  EXPECT_TRUE(PageArrived(student_, first + 1, 1, 120)) << student_.Log();
  EXPECT_TRUE(SameBoards("odd", "deep", 2000)) << "the student's board does not show the text";

  // ---- a poster of 16000 pt pages ---------------------------------------
  const pid_t pids[] = {teacher_.child->Pid(), student_.child->Pid()};
  const char* names[] = {"teacher", "student"};
  long base[2];
  for (int i = 0; i < 2; ++i) base[i] = StatusKb(pids[i], "VmRSS");
  for (pid_t pid : pids) ResetPeak(pid);
  ASSERT_TRUE(OpenDocument(poster, first + 2, 240)) << teacher_.Errors() << "\n" << teacher_.Log();
  const std::string doc = DocumentState(first + 2);
  EXPECT_EQ(Field(doc, "page_count"), "3") << doc;
  ASSERT_TRUE(PageArrived(student_, first + 2, 1, 120)) << student_.Log();
  EXPECT_TRUE(SameBoards("poster1", "odd", 2000)) << "the student's board does not show the poster";
  ClickIn(teacher_.room, 8 + 656 - 412 + 14, 38 + 36 + 14);  // the next page
  ASSERT_TRUE(WaitFor([&] { return Field(DocumentState(first + 2), "current_page") == "2"; }, 60));
  ASSERT_TRUE(PageArrived(student_, first + 2, 2, 120)) << student_.Log();
  EXPECT_TRUE(SameBoards("poster2", "poster1", 500)) << "the student's board does not show the poster's page 2";
  long peak[2], held[2];
  for (int i = 0; i < 2; ++i) {
    peak[i] = StatusKb(pids[i], "VmHWM") - base[i];
    held[i] = StatusKb(pids[i], "VmRSS") - base[i];
  }
  // The poster's pages left for a page of another document: the second
  // document tab shown (tabs of 90 after the whiteboard's 64, 4 apart, from
  // 196), whichever of the smaller documents the strip shows there.
  ClickIn(teacher_.room, 196 + 64 + 4 + 94 + 45, 80 + 32 + 13);
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string current = Field(State(), "current_document_id");
        return current != std::to_string(first + 2) && current != "0";
      },
      60))
      << State();
  EXPECT_TRUE(SameBoards("left", "poster2", 500)) << "the student's board still shows the poster";
  for (int i = 0; i < 2; ++i) {
    const long left = StatusKb(pids[i], "VmRSS") - base[i];
    std::printf("%s: %ld MB at the peak over the poster's two pages, %ld MB while page 2 is shown, %ld MB after\n",
                names[i], peak[i] / 1024, held[i] / 1024, left / 1024);
    // A page of the most pixels: two bitmaps of 64 MB and its decoding on
    // the way (and, for the teacher, its rendering). An 8192 x 8192 page
    // took a gigabyte and kept half of it for the rest of the class.
    EXPECT_LT(peak[i], 400 * 1024) << names[i] << " kB";
    EXPECT_LT(left, 64 * 1024) << names[i] << " kB";
  }
}

// The demo lesson was put up before the class: this run of the teacher's
// program converted none of it, and the service names the image of every
// page. The teacher turns through it with the page buttons (a page not
// fetched ahead is asked of the service first), and the student's board
// shows each page as the teacher's does.
TEST_F(ClassDocuments, TheTeacherTurnsTheLessonPreparedBeforeTheClass) {
  EnterBoth();
  if (HasFatalFailure()) return;
  auto shows = [&](Participant& p, int page) { return PageArrived(p, 1, page, 60); };
  ASSERT_TRUE(shows(teacher_, 1) && shows(student_, 1)) << teacher_.Log();
  ASSERT_TRUE(SameBoards("lesson1")) << "the boards do not show the first slide alike";
  const int nextX = 8 + 656 - 412 + 14, previousX = 8 + 548 - 412 + 14, buttonY = 38 + 36 + 14;
  auto turn = [&](int x, int page) {
    CloseBoxes();
    ClickIn(teacher_.room, x, buttonY);
    return WaitFor([&] { return Field(DocumentState(1), "current_page") == std::to_string(page); }, 30);
  };
  for (int page = 2; page <= 4; ++page) {
    ASSERT_TRUE(turn(nextX, page)) << "the lesson stays at page " << Field(DocumentState(1), "current_page") << "\n"
                                   << teacher_.Log();
    EXPECT_TRUE(shows(teacher_, page) && shows(student_, page)) << student_.Log();
    EXPECT_TRUE(SameBoards("lesson" + std::to_string(page), "lesson" + std::to_string(page - 1), 2000))
        << "the boards do not both show slide " << page;
  }
  ASSERT_TRUE(turn(previousX, 3));
  EXPECT_TRUE(SameBoards("lesson3-again", "lesson4", 2000)) << "the boards do not both show slide 3 again";
  EXPECT_LT(Differ(teacher_.folder / "student-lesson3-again.png", teacher_.folder / "student-lesson3.png"), 200);
}

// A document the class cannot take leaves the next one whole: a text of a
// million lines has more pages than a document may have and is refused at
// once, with the reason; a PDF the service refuses leaves nothing under the
// id it was given; the document opened next, under that id, reaches the
// student with its own page count and page.
TEST_F(ClassDocuments, RefusedDocumentsLeaveTheNextOneWhole) {
  const fs::path work = teacher_.folder / "files";
  fs::create_directory(work);
  const fs::path huge = work / "一百万行.txt", refused = work / "refused.pdf", good = work / "第二份讲义.txt";
  {
    std::ofstream out(huge, std::ios::binary);
    for (int line = 1; line <= 1000000; ++line) out << "第" << line << "行\n";
  }
  ASSERT_GT(fs::file_size(huge), 12800000u);
  ASSERT_TRUE(MakePdf(refused, 3));
  WriteFile(good,
            "一元二次方程的解法\n\n一、配方法\n二、求根公式 x = (-b ± √(b² - 4ac)) / 2a\n三、因式分解法\n\n"
            "判别式 Δ = b² - 4ac 决定根的情况\n课后作业：课本第 42 页 1、3、5 题\n");

  EnterBoth();
  if (HasFatalFailure()) return;
  BoardShot(student_.room, "student-before");
  const int id = std::stoi("0" + Field(State(), "max_document_id")) + 1;
  // The open button, clicked once, answered with `file`: then `done`.
  auto boxShown = [&] { return BoxShown(); };
  auto open = [&](const fs::path& file, const std::function<bool()>& done, double seconds) {
    WriteFile(teacher_.folder / "answer", file.string() + "\n");
    // the box of the document before holds the program's input until it is gone
    WaitFor(
        [&] {
          CloseBoxes();
          return !boxShown();
        },
        10);
    ClickIn(teacher_.room, 8 + 6 + 14, 38 + 36 + 14);
    return WaitFor(done, seconds);
  };
  // the box with `text` is up (its text is logged as it opens)
  auto boxSays = [&](const char* text) {
    return [this, text, &boxShown] {
      return teacher_.Log().find(std::string("message box: ") + text) != std::string::npos && boxShown();
    };
  };

  // ---- more pages than a document may have -------------------------------
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(open(huge, boxSays("文档超过32767页"), 120)) << teacher_.Log();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("the million-line text was refused after %.1f s\n", seconds);
  EXPECT_TRUE(DocumentState(id).empty());
  EXPECT_EQ(teacher_.Log().find("Send MsgAddDocumentReq"), std::string::npos);

  // ---- a PDF cut short, as an interrupted download leaves it, and a picture
  // named as a PDF: each told what it is, neither blamed on office software
  const fs::path cut = work / "下载中断.pdf", picture = work / "照片.pdf";
  {
    const std::string whole = ReadFile(refused);
    WriteFile(cut, whole.substr(0, whole.size() * 2 / 3));
  }
  ASSERT_NE(Shell("convert -size 40x30 xc:orange 'png:" + picture.string() + "' && echo ok").find("ok"),
            std::string::npos);
  ASSERT_TRUE(open(cut, boxSays("无法打开这个 PDF 文档：文件不完整"), 60)) << teacher_.Log();
  ASSERT_TRUE(open(picture, boxSays("这个文件不是 PDF 文档，无法打开：它的内容是 PNG 图片"), 60)) << teacher_.Log();
  EXPECT_EQ(teacher_.Log().find("OFFICE"), std::string::npos);
  EXPECT_TRUE(DocumentState(id).empty());

  // ---- a document the service refuses ------------------------------------
  ASSERT_NE(Control(controlPort_, "refuse 242 490").find("\"ok\": true"), std::string::npos);
  ASSERT_TRUE(open(
      refused,
      [&] { return ReadFile(RoomLogPath()).find("request 242 of user 1001 refused with 490") != std::string::npos; },
      60))
      << teacher_.Log();
  EXPECT_TRUE(WaitFor(boxSays("请求错误"), 30)) << teacher_.Log();
  EXPECT_TRUE(DocumentState(id).empty());

  // ---- the next one -------------------------------------------------------
  ASSERT_TRUE(open(
      good, [&] { return !DocumentState(id).empty(); }, 60))
      << teacher_.Log() << ReadFile(RoomLogPath());
  const std::string doc = DocumentState(id);
  EXPECT_EQ(Field(doc, "page_count"), "1") << doc;
  EXPECT_NE(doc.find("第二份讲义"), std::string::npos) << doc;
  EXPECT_TRUE(PageArrived(student_, id, 1, 60)) << student_.Log();
  EXPECT_TRUE(SameBoards("next-document", "before", 500)) << "the student's board does not show the next document";
}

// Pictures and text as teachers have them, made at test time: a phone
// photo of 12 megapixels and 9.9 MB (over what the image service takes), a
// CMYK JPEG as print programs write it, and a text of dense Chinese taller
// than a page, named in GBK as an archive unpacked here leaves it. Each is
// shown to the student as the teacher sees it.
TEST_F(ClassDocuments, PhotosPrintsAndDenseTextReachTheStudentAsTheTeacherSeesThem) {
  const fs::path work = teacher_.folder / "files";
  fs::create_directory(work);
  const fs::path photo = work / "photo.jpg", print = work / "print.jpg";
  Shell("/usr/bin/convert -size 4000x3000 gradient:'#c0d0e0'-'#304050' -attenuate 0.4 +noise Gaussian -quality 95 '" +
        photo.string() + "'");
  ASSERT_GT(fs::file_size(photo), 9u << 20);
  Shell(
      "/usr/bin/convert -size 560x400 gradient:'#e02020'-'#2040c0' -fill '#10a030' -draw 'rectangle 60,60 300,300' "
      "-colorspace CMYK -quality 92 '" +
      print.string() + "'");
  ASSERT_EQ(Shell("identify -format '%[colorspace]' '" + print.string() + "'"), "CMYK");
  // 作业.txt in GBK: 30 paragraphs of 1,000 characters, over 8,000 pixels
  const fs::path homework = work / std::string("\xD7\xF7\xD2\xB5.txt");
  std::u16string paragraph;
  for (int i = 0; i < 1000; ++i) paragraph += char16_t(u'一' + (i * 37) % 2000);
  std::string text;
  for (int i = 0; i < 30; ++i) text += platform::utf16_to_utf8(paragraph) + "\n";
  WriteFile(homework, text);

  EnterBoth();
  if (HasFatalFailure()) return;
  BoardShot(student_.room, "student-before");
  const int first = std::stoi("0" + Field(State(), "max_document_id")) + 1;
  struct Step {
    fs::path file;
    const char* shot;
    const char* before;
  };
  const Step steps[] = {{photo, "photo", "before"}, {print, "print", "photo"}, {homework, "homework", "print"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(steps[i].shot);
    ASSERT_TRUE(OpenDocument(steps[i].file, first + i, 120)) << teacher_.Errors() << "\n" << teacher_.Log();
    EXPECT_TRUE(PageArrived(student_, first + i, 1, 120)) << student_.Log();
    EXPECT_TRUE(SameBoards(steps[i].shot, steps[i].before, 2000)) << "the student's board does not show it";
  }
  // the text's pages, each within the image service's limit, and its name
  // as it reads
  const std::string homeworkState = DocumentState(first + 2);
  EXPECT_GE(std::stoi("0" + Field(homeworkState, "page_count")), 2) << homeworkState;
  EXPECT_NE(homeworkState.find("作业"), std::string::npos) << homeworkState;
  // the CMYK picture in its colours: the green square, on both boards
  const std::string pixel =
      Shell("convert '" + (teacher_.folder / "student-print.png").string() + "' -format '%[pixel:p{150,150}]' info:");
  int r = -1, g = -1, b = -1;
  const size_t open = pixel.find('(');
  ASSERT_NE(open, std::string::npos) << pixel;
  ASSERT_EQ(std::sscanf(pixel.c_str() + open, "(%d,%d,%d", &r, &g, &b), 3) << pixel;
  EXPECT_NEAR(r, 0x10, 24) << pixel;
  EXPECT_NEAR(g, 0xA0, 24) << pixel;
  EXPECT_NEAR(b, 0x30, 24) << pixel;
}

// A class without documents: the teacher holds the board on the whiteboard
// and draws. A student who enters afterwards finds the drawing there, and
// sees the next one as it is drawn; the service keeps both.
TEST_F(ClassDocuments, DrawingOnTheWhiteboardReachesTheStudent) {
  classroom_ = 503;  // a free classroom with no documents
  Enter(teacher_, "teacher1", "secret1");
  if (HasFatalFailure()) return;
  ASSERT_EQ(Field(State(), "current_document_id"), "0") << State();
  CloseBoxes();
  BoardShot(teacher_.room, "student-blank");  // the empty whiteboard, for the comparisons below
  const int strokeY = 107 + 400;
  auto whiteboardDraws = [&] { return std::stoi("0" + Field(DocumentOf(State(), 0), "draws")); };
  Stroke(strokeY);
  ASSERT_TRUE(WaitFor([&] { return whiteboardDraws() > 0; }, 30)) << State() << "\n" << teacher_.Log();
  const int first = whiteboardDraws();

  // ---- the student enters and finds it ------------------------------------
  Enter(student_, "student1", "pass2001");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(SameBoards("whiteboard-entered", "blank", 50)) << "the student's whiteboard lacks the stroke";

  // ---- the next stroke reaches the student as it is drawn --------------------
  Stroke(strokeY - 120);
  ASSERT_TRUE(WaitFor([&] { return whiteboardDraws() > first; }, 30)) << State();
  EXPECT_TRUE(SameBoards("whiteboard-second", "whiteboard-entered", 50))
      << "the student's whiteboard lacks the second stroke";
  for (Participant* p : {&teacher_, &student_}) EXPECT_EQ(p->Log().find("is not held"), std::string::npos) << p->Log();
}

TEST_F(ClassDocuments, TheStudentFollowsTheTeachersDocumentsDrawingsAndPages) {
  const fs::path work = teacher_.folder / "files";
  fs::create_directory(work);
  const fs::path pdf = work / "lesson.pdf";
  ASSERT_TRUE(MakePdf(pdf, 3));
  const int pdfPages = PdfPages(pdf.string());
  ASSERT_EQ(pdfPages, 3);

  EnterBoth();
  if (HasFatalFailure()) return;

  // ---- a PDF --------------------------------------------------------------
  BoardShot(student_.room, "student-before");
  const int before = std::stoi("0" + Field(State(), "max_document_id"));
  const int pdfId = before + 1;
  ASSERT_TRUE(OpenDocument(pdf, pdfId, 40)) << teacher_.Errors() << "\n" << ReadFile(RoomLogPath());
  const std::string doc = DocumentState(pdfId);
  EXPECT_EQ(Field(doc, "page_count"), std::to_string(pdfPages)) << doc;
  EXPECT_EQ(Field(doc, "owner_id"), "1001");
  const std::string page1 = Field(doc.substr(doc.find("\"1\": ")), "image");
  ASSERT_GT(page1.size(), 2u) << doc;
  // the student fetched page 1 of it from the image server
  const std::string key1 = "file:" + page1.substr(1, page1.size() - 2) + ",key:" + std::to_string(pdfId) + "_1";
  ASSERT_TRUE(WaitFor([&] { return student_.Log().find("download ok " + key1) != std::string::npos; }, 60))
      << student_.Log();
  // and shows it as the teacher does, no longer the page shown before
  ASSERT_TRUE(SameBoards("page1", "before", 2000)) << "the student's board does not show page 1";

  // ---- a stroke of the teacher ------------------------------------------
  const int strokeY = 107 + 400;
  Stroke(strokeY);
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string d = DocumentState(pdfId);
        const size_t p1 = d.find("\"1\": ");
        return p1 != std::string::npos && Field(d.substr(p1), "draws") != "0";
      },
      30))
      << DocumentState(pdfId);
  EXPECT_TRUE(SameBoards("stroke", "page1", 50)) << "the student's board lacks the stroke";

  // ---- the next page ------------------------------------------------------
  ClickIn(teacher_.room, 8 + 656 - 412 + 14, 38 + 36 + 14);  // on the toolbar's second row
  ASSERT_TRUE(WaitFor([&] { return Field(DocumentState(pdfId), "current_page") == "2"; }, 30)) << DocumentState(pdfId);
  const std::string d2 = DocumentState(pdfId);
  const std::string page2 = Field(d2.substr(d2.find("\"2\": ")), "image");
  const std::string key2 = "file:" + page2.substr(1, page2.size() - 2) + ",key:" + std::to_string(pdfId) + "_2";
  EXPECT_TRUE(WaitFor([&] { return student_.Log().find("download ok " + key2) != std::string::npos; }, 60))
      << student_.Log();
  // page 2 without the stroke, which stays on page 1
  EXPECT_TRUE(SameBoards("page2", "stroke", 2000)) << "the student's board does not show page 2";

  // ---- a .pptx ------------------------------------------------------------
  if (Shell("command -v soffice").empty()) {
    std::printf("LibreOffice is not installed: the .pptx part is skipped\n");
    return;
  }
  // the deck is made where the test's own commands need no quoting
  const TempDir made("lumora-deck");
  const fs::path maker = made.path();
  WriteFile(maker / "deck.fodp", kDeck);
  Shell("cd '" + maker.string() + "' && HOME='" + maker.string() + "' soffice -env:UserInstallation=file://" +
        (maker / "profile").string() + " --headless --convert-to pptx '" + (maker / "deck.fodp").string() +
        "' >/dev/null 2>&1");
  ASSERT_TRUE(fs::exists(maker / "deck.pptx"));
  const int deckPages = OfficePages(maker / "deck.pptx", maker);
  fs::copy_file(maker / "deck.pptx", work / "deck.pptx");
  ASSERT_EQ(deckPages, 2);
  ASSERT_TRUE(OpenDocument(work / "deck.pptx", pdfId + 1, 120)) << teacher_.Errors() << "\n" << ReadFile(RoomLogPath());
  const std::string deck = DocumentState(pdfId + 1);
  EXPECT_EQ(Field(deck, "page_count"), std::to_string(deckPages)) << deck;
  const std::string deck1 = Field(deck.substr(deck.find("\"1\": ")), "image");
  const std::string deckKey = "file:" + deck1.substr(1, deck1.size() - 2) + ",key:" + std::to_string(pdfId + 1) + "_1";
  EXPECT_TRUE(WaitFor([&] { return student_.Log().find("download ok " + deckKey) != std::string::npos; }, 60))
      << student_.Log();
  EXPECT_TRUE(SameBoards("deck", "page2", 2000)) << "the student's board does not show the slide";

  // ---- closing the PDF through its tab's menu -----------------------------
  // tabs of 90 after the whiteboard's 64, 4 apart, from 196: the demo
  // lesson's, the PDF's, the slides'; the menu is a new top-level window
  // whose one item is "关闭"; below the two toolbar rows of the 1024-wide
  // window
  const int pdfTabX = 196 + 64 + 4 + 94 + 45, tabY = 80 + 32 + 13;
  Window menu = 0;
  const std::vector<Window> shown = TopLevels();
  Xdotool("windowraise " + std::to_string(teacher_.room));
  Xdotool("mousemove --window " + std::to_string(teacher_.room) + " " + std::to_string(pdfTabX) + " " +
          std::to_string(tabY) + " click 3");
  WaitFor(
      [&] {
        for (Window w : TopLevels())
          if (std::find(shown.begin(), shown.end(), w) == shown.end() && x_.Width(w) < 300) menu = w;
        return menu != 0;
      },
      15);
  ASSERT_NE(menu, 0u) << "no menu on the tab";
  ASSERT_TRUE(x_.Settle(menu, 5));
  Xdotool("mousemove --window " + std::to_string(menu) + " 20 12 click 1");
  ASSERT_TRUE(WaitFor([&] { return DocumentState(pdfId).empty(); }, 20)) << State();
  EXPECT_FALSE(DocumentState(pdfId + 1).empty());
  EXPECT_TRUE(
      WaitFor([&] { return student_.Log().find("receive msg:MsgRemoveDocumentNotify") != std::string::npos; }, 30))
      << student_.Log();
}

}  // namespace
