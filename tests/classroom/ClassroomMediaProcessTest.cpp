// A teacher and a student as two real `lumora` processes under a private
// Xvfb against the local service and media relay, with the synthetic camera
// and sound devices: the teacher's "发言" puts his camera into the student's
// main video area and his microphone's tone into the student's speaker.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>

#include "../program/ProgramProcess.h"
#include "../program/StartLink.h"
#include "ServiceControl.h"
#include "app/CSoftConfig.h"

namespace {

constexpr const char* kTeacherTicket = "wtteacher17d2f";
constexpr const char* kStudentTicket = "wtstudent191ac";

struct Participant {
  ProgramFolder folder;
  std::unique_ptr<Child> child;
  std::string Errors() const { return ReadFile(folder / "lumora.err"); }
  // The program log's lines about media, for failure messages.
  std::string MediaLog() const {
    std::string out, line;
    std::istringstream in(ReadFile(folder / "log.log"));
    static const std::regex media("camera|relay|session|media of|picture|did not", std::regex::icase);
    while (std::getline(in, line))
      if (std::regex_search(line, media)) out += line + "\n";
    return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
  }
  bool Has(const std::string& text, double seconds = 60) {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, seconds);
  }
};

class ClassroomMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsThere() || Shell("command -v openssl").empty()) GTEST_SKIP() << "needs DISPLAY, xdotool and openssl";
    ASSERT_NE(x_.get(), nullptr);
    // the accounts with tickets a start link can carry (letters and digits)
    std::string missing;
    ASSERT_TRUE(WriteEditedAccounts(teacher_.folder / "accounts.json",
                                    {{"wt-teacher1-7d2f", kTeacherTicket}, {"wt-student1-91ac", kStudentTicket}},
                                    &missing))
        << missing;
    service_ = std::make_unique<LocalService>(
        teacher_.folder, std::vector<std::string>{"--data", (teacher_.folder / "accounts.json").string(), "--room-log",
                                                  (teacher_.folder / "room.log").string()});
    ASSERT_TRUE(service_->Ready()) << ReadFile(teacher_.folder / "devserver.err");
    roomPort_ = PortOf(ReadFile(teacher_.folder / "devserver.log"), "room");
    ASSERT_GT(roomPort_, 0);
    // the student's program reads the same service settings
    fs::copy_file(teacher_.folder / "SoftConfig.xml", student_.folder / "SoftConfig.xml");
  }
  void Start(Participant& p, int user, const std::string& ticket, const std::vector<std::string>& env = {},
             bool camera = true) {
    WriteSyntheticDeviceSettings(p.folder.Dir());
    std::vector<std::string> e = {"XDG_RUNTIME_DIR=" + (p.folder / "run").string(),
                                  std::string("LUMORA_SYNTHETIC_VIDEO=") + (camera ? "1" : "0"),
                                  "LUMORA_SYNTHETIC_AUDIO=1"};
    e.insert(e.end(), env.begin(), env.end());
    p.child = std::make_unique<Child>(std::vector<std::string>{(p.folder / "lumora").string(),
                                                               UserLink(p.folder.Dir(), user, ticket, 501, roomPort_)},
                                      p.folder / "lumora.out", p.folder / "lumora.err", p.folder.Dir(), e);
  }
  // The classroom windows: mapped top-level windows at least 1000 wide.
  std::vector<Window> Classrooms() {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable && wa.width >= 1000)
        out.push_back(kids[i]);
    }
    if (kids) XFree(kids);
    return out;
  }
  // The pixels of the main video area (the skin's place: 336 from the
  // right, 38 from the top, 328 x 246).
  std::vector<uint32_t> VideoArea(Window w) {
    XWindowAttributes wa;
    std::vector<uint32_t> px;
    if (!XGetWindowAttributes(x_.get(), w, &wa)) return px;
    XImage* img = XGetImage(x_.get(), w, wa.width - 336, 38, 328, 246, AllPlanes, ZPixmap);
    if (!img) return px;
    for (int y = 0; y < 246; y += 2)
      for (int x = 0; x < 328; x += 2) px.push_back(static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF);
    XDestroyImage(img);
    return px;
  }
  // Coarse colours of saturated pixels: the test camera's bars are many,
  // the empty video area has none.
  static size_t BarColours(const std::vector<uint32_t>& px) {
    std::set<uint32_t> kinds;
    for (uint32_t p : px) {
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
      if (hi > 150 && hi - lo > 100) kinds.insert(((r >> 6) << 4) | ((g >> 6) << 2) | (b >> 6));
    }
    return kinds.size();
  }

  XConnection x_;
  Participant teacher_, student_;
  std::unique_ptr<LocalService> service_;
  int roomPort_ = 0;
};

// The entry tells the classroom whether the user has a camera (media
// state 2) or not (1); the machine has no camera of its own, so the
// synthetic one decides.
TEST_F(ClassroomMedia, TheEntrySaysWhetherTheUserHasACamera) {
  if (!Shell("ls /dev/video* 2>/dev/null").empty()) GTEST_SKIP() << "this machine has a camera of its own";
  Start(teacher_, 1001, kTeacherTicket, {}, true);
  Start(student_, 2001, kStudentTicket, {}, false);
  ASSERT_TRUE(teacher_.Has("in classroom 501 as user 1001")) << teacher_.Errors();
  ASSERT_TRUE(student_.Has("in classroom 501 as user 2001")) << student_.Errors();
  const fs::path roomLog = teacher_.folder / "room.log";
  auto entered = [&](int user) {
    std::smatch m;
    const std::string log = ReadFile(roomLog);
    const std::regex line("user " + std::to_string(user) + " entered 501 as role [0-9]+ with media state ([0-9]+)");
    return std::regex_search(log, m, line) ? std::stoi(m[1]) : -1;
  };
  ASSERT_TRUE(WaitFor([&] { return entered(1001) > 0 && entered(2001) > 0; }, 20)) << ReadFile(roomLog);
  EXPECT_EQ(entered(1001), 2) << "the teacher has the synthetic camera";
  EXPECT_EQ(entered(2001), 1) << "the student has no camera";
}

TEST_F(ClassroomMedia, TheTeachersSpeakShowsHisCameraAndToneAtTheStudent) {
  Start(teacher_, 1001, kTeacherTicket);
  ASSERT_TRUE(teacher_.Has("in classroom 501 as user 1001")) << teacher_.Errors();
  Window teacherRoom = 0;
  ASSERT_TRUE(WaitFor([&] { return !Classrooms().empty(); }, 30));
  teacherRoom = Classrooms().front();

  const fs::path wav = student_.folder / "speaker.wav";
  Start(student_, 2001, kStudentTicket, {"LUMORA_SYNTHETIC_SPEAKER_WAV=" + wav.string()});
  ASSERT_TRUE(student_.Has("in classroom 501 as user 2001")) << student_.Errors();
  Window studentRoom = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (Window w : Classrooms())
          if (w != teacherRoom) studentRoom = w;
        return studentRoom != 0;
      },
      30));
  // before the teacher speaks, the student is shown no picture
  EXPECT_EQ(student_.Errors().find("first picture shown"), std::string::npos);

  // the teacher presses "发言" (72 x 26 at 336 from the right, 66 from the bottom)
  // Notices shown at entry (the class time, for one) are modal message
  // boxes; they are closed first, as a user would.
  auto boxes = [&] {
    std::vector<Window> out;
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable && a.width == 340 && a.height == 150)
        out.push_back(kids[i]);
    }
    if (kids) XFree(kids);
    return out;
  };
  WaitFor(
      [&] {
        for (Window b : boxes()) x_.Close(b);
        return boxes().empty();
      },
      20);
  // The student's window lies over the teacher's in the same place (and
  // its tips may raise it): it leaves the screen while the teacher clicks.
  Xdotool("windowunmap " + std::to_string(studentRoom));
  Xdotool("windowraise " + std::to_string(teacherRoom));
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(x_.get(), teacherRoom, &wa));
  const int tries = 3;
  for (int i = 0; i < tries && !student_.Has("media of user 1001: action 1", i == 0 ? 0 : 10); ++i)
    Xdotool("mousemove --window " + std::to_string(teacherRoom) + " " + std::to_string(wa.width - 300) + " " +
            std::to_string(wa.height - 53) + " click 1");
  Xdotool("windowmap " + std::to_string(studentRoom));

  // the student's main area shows the moving bars; the teacher's window,
  // which shows the same bars in the same place, is taken off the screen
  ASSERT_TRUE(student_.Has("media of user 1001: action 1", 30))
      << Shot("noclick") << Shell("xdotool getmouselocation") << " teacher " << teacherRoom << " student "
      << studentRoom << "\n"
      << ReadFile(teacher_.folder / "room.log");
  Xdotool("windowunmap " + std::to_string(teacherRoom));
  Xdotool("windowraise " + std::to_string(studentRoom));
  std::vector<uint32_t> first;
  ASSERT_TRUE(WaitFor(
      [&] {
        Xdotool("windowraise " + std::to_string(studentRoom));
        first = VideoArea(studentRoom);
        return BarColours(first) >= 4;
      },
      40))
      << BarColours(first) << Shot("nobars") <<
      [&] {
        Xdotool("windowraise " + std::to_string(teacherRoom));
        return Shot("teacher");
      }()
      << "\nstudent:\n"
      << student_.MediaLog() << "\nteacher:\n"
      << teacher_.MediaLog();
  // and they move: the next pictures differ
  EXPECT_TRUE(WaitFor([&] { return VideoArea(studentRoom) != first; }, 10));
  if (const char* dir = std::getenv("LUMORA_SHOT_DIR")) {
    // the sampled area as the test saw it
    std::string ppm = "P6\n164 123\n255\n";
    for (uint32_t p : first) ppm += {char(p >> 16), char(p >> 8), char(p)};
    WriteFile(fs::path(dir) / "studentarea.ppm", ppm);
  }

  // the tone reaches the student's speaker: loud, at 1 kHz
  std::string samples;
  ASSERT_TRUE(WaitFor(
      [&] {
        samples = ReadFile(wav);
        return samples.size() > 44 + 48000 * 4 * 2;
      },
      40))
      << samples.size();
  const SpeakerTone tone = LastHalfSecond(samples);
  const double rms = tone.rms;
  EXPECT_GT(rms, 1000) << "the student hears nothing";
  EXPECT_NEAR(tone.hz, 1000, 60) << "not the teacher's tone";
}

}  // namespace
