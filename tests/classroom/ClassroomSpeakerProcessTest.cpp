// The teacher gives a student the microphone: three real `lumora` processes
// under a private Xvfb against the local service and media relay, with the
// synthetic camera and sound. The student's camera shows in the student's
// video place of the teacher's window and of a classmate's, the classmate
// hears the student's tone, and the pop-up follows its classroom window.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <set>

#include "../program/ProgramProcess.h"
#include "../program/StartLink.h"
#include "ServiceControl.h"

namespace {

constexpr const char* kTeacherTicket = "wtteacher17d2f";
constexpr const char* kStudentTicket = "wtstudent191ac";
constexpr const char* kClassmateTicket = "wtstudent4c0de";

struct Participant {
  ProgramFolder folder;
  std::unique_ptr<Child> child;
  std::string Errors() const { return ReadFile(folder / "lumora.err"); }
  bool Has(const std::string& text, double seconds = 60) {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, seconds);
  }
};

class ClassroomSpeaker : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsThere() || Shell("command -v openssl").empty()) GTEST_SKIP() << "needs DISPLAY, xdotool and openssl";
    ASSERT_NE(x_.get(), nullptr);
    std::string missing;
    ASSERT_TRUE(WriteEditedAccounts(teacher_.folder / "accounts.json",
                                    {{"wt-teacher1-7d2f", kTeacherTicket},
                                     {"wt-student1-91ac", kStudentTicket},
                                     {"\"pass2004\", \"web_ticket\": \"\"",
                                      std::string("\"pass2004\", \"web_ticket\": \"") + kClassmateTicket + "\""}},
                                    &missing))
        << missing;
    service_ = std::make_unique<LocalService>(
        teacher_.folder, std::vector<std::string>{"--data", (teacher_.folder / "accounts.json").string()});
    ASSERT_TRUE(service_->Ready()) << ReadFile(teacher_.folder / "devserver.err");
    const std::string log = ReadFile(teacher_.folder / "devserver.log");
    roomPort_ = PortOf(log, "room");
    controlPort_ = PortOf(log, "control");
    ASSERT_GT(roomPort_, 0);
    for (Participant* p : {&student_, &classmate_})
      fs::copy_file(teacher_.folder / "SoftConfig.xml", p->folder / "SoftConfig.xml");
  }
  void TearDown() override {
    for (Participant* p : {&teacher_, &student_, &classmate_})
      if (p->child) p->child->Stop();
  }
  void Start(Participant& p, int user, const std::string& ticket, const std::vector<std::string>& env = {}) {
    WriteSyntheticDeviceSettings(p.folder.Dir());
    std::vector<std::string> e = {"XDG_RUNTIME_DIR=" + (p.folder / "run").string(), "LUMORA_SYNTHETIC_VIDEO=1",
                                  "LUMORA_SYNTHETIC_AUDIO=1", "LUMORA_WEB_ENGINE=null"};
    e.insert(e.end(), env.begin(), env.end());
    p.child = std::make_unique<Child>(std::vector<std::string>{(p.folder / "lumora").string(),
                                                               UserLink(p.folder.Dir(), user, ticket, 501, roomPort_)},
                                      p.folder / "lumora.out", p.folder / "lumora.err", p.folder.Dir(), e);
    ASSERT_TRUE(p.Has("in classroom 501 as user " + std::to_string(user))) << p.Errors();
  }
  // The viewable top-level windows of a participant's process.
  std::vector<Window> WindowsOf(const Participant& p) {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable && x_.PidOf(kids[i]) == p.child->Pid())
        out.push_back(kids[i]);
    }
    if (kids) XFree(kids);
    return out;
  }
  Window ClassroomOf(const Participant& p) {
    for (Window w : WindowsOf(p))
      if (x_.Width(w) >= 1000) return w;
    return 0;
  }
  // Coarse colours of saturated pixels in a window: the test camera's bars
  // are many, a skin has one or two.
  size_t BarColours(Window w) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(x_.get(), w, &wa)) return 0;
    XImage* img = XGetImage(x_.get(), w, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height),
                            AllPlanes, ZPixmap);
    if (!img) return 0;
    std::set<uint32_t> kinds;
    for (int y = 0; y < wa.height; y += 2)
      for (int x = 0; x < wa.width; x += 2) {
        const uint32_t p = static_cast<uint32_t>(XGetPixel(img, x, y));
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
        if (hi > 150 && hi - lo > 100) kinds.insert(((r >> 6) << 4) | ((g >> 6) << 2) | (b >> 6));
      }
    XDestroyImage(img);
    return kinds.size();
  }
  // Only `p`'s windows on the screen; the video pop-up that shows the
  // moving bars, or 0.
  Window BarsShownBy(const Participant& p) {
    for (Window w : hidden_) Xdotool("windowmap " + std::to_string(w));
    hidden_.clear();
    for (Participant* other : {&teacher_, &student_, &classmate_})
      if (other != &p && other->child)
        for (Window w : WindowsOf(*other)) {
          Xdotool("windowunmap " + std::to_string(w));
          hidden_.push_back(w);
        }
    Window found = 0;
    WaitFor(
        [&] {
          for (Window w : WindowsOf(p)) {
            // not the classroom nor the lobby, whose pixels are the screen's
            // and so show a pop-up lying over them
            if (x_.Width(w) >= 600) continue;
            Xdotool("windowraise " + std::to_string(w));
            if (BarColours(w) >= 4) found = w;
          }
          return found != 0;
        },
        40);
    return found;
  }
  // Moves a top-level window and tells it with the synthetic
  // ConfigureNotify a window manager sends (there is none on this display).
  void MoveAsAWindowManagerDoes(Window w, int x, int y) {
    Display* d = x_.get();
    XWindowAttributes wa;
    if (!XGetWindowAttributes(d, w, &wa)) return;
    XMoveWindow(d, w, x, y);
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.display = d;
    e.xconfigure.event = w;
    e.xconfigure.window = w;
    e.xconfigure.x = x;
    e.xconfigure.y = y;
    e.xconfigure.width = wa.width;
    e.xconfigure.height = wa.height;
    e.xconfigure.border_width = 0;
    e.xconfigure.above = None;
    e.xconfigure.override_redirect = False;
    XSendEvent(d, w, False, StructureNotifyMask, &e);
    XSync(d, False);
  }

  // Every viewable top-level window: id, process, place and size.
  std::string Places() {
    Display* d = x_.get();
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::string out;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (!XGetWindowAttributes(d, kids[i], &wa) || wa.map_state != IsViewable) continue;
      out += "window " + std::to_string(kids[i]) + " pid " + std::to_string(x_.PidOf(kids[i])) + " at " +
             std::to_string(wa.x) + "," + std::to_string(wa.y) + " " + std::to_string(wa.width) + "x" +
             std::to_string(wa.height) + "\n";
    }
    if (kids) XFree(kids);
    return out;
  }

  XConnection x_;
  Participant teacher_, student_, classmate_;
  std::unique_ptr<LocalService> service_;
  std::vector<Window> hidden_;  // the other participants' windows, while one is looked at
  int roomPort_ = 0;
  int controlPort_ = 0;
};

TEST_F(ClassroomSpeaker, TheStudentGivenTheMicrophoneIsSeenAndHeardByAll) {
  Start(teacher_, 1001, kTeacherTicket);
  const fs::path wav = classmate_.folder / "speaker.wav";
  Start(classmate_, 2004, kClassmateTicket, {"LUMORA_SYNTHETIC_SPEAKER_WAV=" + wav.string()});
  Start(student_, 2001, kStudentTicket);
  ASSERT_TRUE(WaitFor(
      [&] {
        return Control(controlPort_, "state 501").find("{\"user_id\": 2001, \"role\": 1, \"media_status\": 2") !=
               std::string::npos;
      },
      30))
      << Control(controlPort_, "state 501");

  // the teacher asks the student to speak ("递麦"), as the participant list does
  Control(controlPort_, "send 2001 341 {\"classroom_id\": 501, \"from_user_id\": 1001, \"to_user_id\": 2001}");
  ASSERT_TRUE(WaitFor(
      [&] {
        return Control(controlPort_, "state 501").find("{\"user_id\": 2001, \"role\": 1, \"media_status\": 3") !=
               std::string::npos;
      },
      30))
      << Control(controlPort_, "state 501") << student_.Errors();

  // the teacher's window: the student's camera in the student's place, and
  // the teacher's own area does not take the student's video
  const Window teacherPopup = BarsShownBy(teacher_);
  EXPECT_NE(teacherPopup, 0u) << Shot("teacher") << x_.Listing() << teacher_.Errors();
  Shot("speaker-in-teachers-window");  // with LUMORA_SHOT_DIR: what the teacher sees
  EXPECT_EQ(teacher_.Errors().find("media of user 2001"), std::string::npos) << teacher_.Errors();
  // the classmate's window too
  const Window classmatePopup = BarsShownBy(classmate_);
  EXPECT_NE(classmatePopup, 0u) << Shot("classmate") << x_.Listing() << classmate_.Errors();
  Shot("speaker-in-classmates-window");
  // the classmate hears the student's tone
  std::string samples;
  ASSERT_TRUE(WaitFor(
      [&] {
        samples = ReadFile(wav);
        return samples.size() > 44 + 48000 * 4 * 2;
      },
      40))
      << samples.size();
  const SpeakerTone tone = LastHalfSecond(samples);
  EXPECT_GT(tone.rms, 1000) << "the classmate hears nothing";
  EXPECT_NEAR(tone.hz, 1000, 60) << "not the student's tone";

  // the classmate moves its classroom window: the pop-up follows it
  if (classmatePopup) {
    const Window room = ClassroomOf(classmate_);
    ASSERT_NE(room, 0u);
    Xdotool("windowmap " + std::to_string(room));
    int rx = 0, ry = 0, px = 0, py = 0;
    x_.Origin(room, &rx, &ry);
    x_.Origin(classmatePopup, &px, &py);
    MoveAsAWindowManagerDoes(room, rx + 40, ry + 30);
    int nx = 0, ny = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
          x_.Origin(classmatePopup, &nx, &ny);
          return nx == px + 40 && ny == py + 30;
        },
        20))
        << "pop-up " << classmatePopup << " at " << nx << "," << ny << ", was " << px << "," << py << "\n"
        << Places() << classmate_.Errors();
    Shot("speaker-after-the-move");
  }
}

}  // namespace
