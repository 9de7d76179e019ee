// The classroom window's video places on the headless display with the
// product skin: the teacher's main area, moving it out to the first pop-up,
// the latest raised hand in the second, and the main area's recorder down
// to a file that ffprobe reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/CDeviceSetting.h"
#include "app/CIspManage.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/ClassDialogs.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CVideoPanel.h"
#include "classroom/CLocalMediaSession.h"
#include "classroom/VideoRecording.h"
#include "dialogs/CDlgVideoOutput.h"
#include "dialogs/ClassPopups.h"
#include "dialogs/OptionsFile.h"
#include "media/CClientMediaManager.h"
#include "media/CVideoCapture.h"
#include "media/CVideoDisplay.h"
#include "media/MediaDevices.h"
#include "platform/Text.h"
#include "platform/msg/MessageClock.h"
#include "classroom/CStatusPanel.h"
#include "platform/audio/AudioDevice.h"
#include "platform/gfx/Image.h"
#include "platform/gui/Window.h"
#include "program/CMainDlg.h"
#include "app/skin/SkinGlobals.h"
#include "tests/classroom/TestVisit.h"
#include "tests/media/RecorderTestSupport.h"
#include "uiengine/controls/duCheckBox.h"
#include "uiengine/duDefs.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowManager.h"
#include "tests/support/ProgramSkin.h"
#include "tests/support/TempDir.h"

namespace {

std::string U8(const std::u16string& s) { return platform::utf16_to_utf8(s); }

namespace fs = std::filesystem;

class ClassroomVideo : public test_support::ProgramSkinTest {
 protected:
  static void SetUpTestSuite() {
    // The test microphone is listed from the start: the sound devices are
    // listed once per run, and a name missing from that list is taken for
    // the default device.
    setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
    StartWithProgramSkin();
    RegisterClassPopups();
  }
  void SetUp() override {
    folder_ = dir_.str();
    std::ofstream(folder_ + "/UserConfig.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config/>\n";
    ASSERT_TRUE(CDeviceSetting::AddDefaultSections(folder_ + "/UserConfig.xml"));
    CDeviceSetting::UseFile(folder_ + "/UserConfig.xml");
    CIspManage::GetInstance()->SetFilePath(folder_ + "/UserConfig.xml");
    SetMessageBoxHandler([this](const void*, const std::u16string& text, const std::u16string&, unsigned) {
      texts_.push_back(text);
      return kIdOk;
    });
    visit_ = &main_.BindVisit(MakeVisit(501, 1001, kRoleTeacher));
    auto& s = visit_->Room();
    s.classroom_id = 501;
    s.teacher_id = 1001;
    s.teacher_name = "王";
    s.white_board_ower_id = 1001;
    s.white_board_optype = kBoardFullControl;
    s.view_type = 20;
    s.plan_start_time = 2000000000;
    s.participants.push_back(std::make_unique<CUserListItem>(1001, u"王老师", kRoleTeacher, 2, false));
    s.participants.push_back(std::make_unique<CUserListItem>(2001, u"李同学", kRoleStudent, 2, false));
    s.participants.push_back(std::make_unique<CUserListItem>(2002, u"张同学", kRoleStudent, 2, false));
    ASSERT_NE(main_.Create(nullptr), nullptr);
    // the media session finds the test camera
    setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
    Room().Video().recorderMicrophone = platform::audio::kToneMicrophone;
    ASSERT_NE(Room().Create(nullptr), nullptr);
  }
  void TearDown() override {
    if (Room().Exists()) DestroyWindow(Room().m_hWnd);
    if (main_.m_hWnd) DestroyWindow(main_.m_hWnd);
    SetMessageBoxHandler(nullptr);
    CDeviceSetting::UseFile({});
    unsetenv("LUMORA_SYNTHETIC_VIDEO");
    fs::remove_all(folder_);
  }
  CDlgClassRoom& Room() { return main_.Classroom(); }
  CDlgVideoOutput* Popup(int index) { return dynamic_cast<CDlgVideoOutput*>(Room().Video().VideoOutput(index)); }
  duPlugin* Control(const char16_t* name) { return GetSkinPlugin(Room().m_hWnd, name); }
  bool Disabled(const char16_t* name) {
    duPlugin* p = Control(name);
    return p && p->disable();
  }
  std::u16string Text(const char16_t* name) {
    duPlugin* p = Control(name);
    return p && p->text() ? std::u16string(p->text()) : std::u16string();
  }
  // A click as the engine reports it: a check box flips first.
  void Click(const char16_t* name, bool checkBox = false) {
    duPlugin* p = Control(name);
    ASSERT_NE(p, nullptr) << platform::utf16_to_utf8(name);
    if (checkBox) {
      if (auto* box = dynamic_cast<duCheckBox*>(p))
        box->checked(box->checked() ? FALSE : TRUE);
      else
        p->state(p->state() ^ DU_STATE_CHECKED);
    }
    duEventInfo e;
    e.code = 1;
    SendMessageW(Room().m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(p), reinterpret_cast<LPARAM>(&e));
  }
  template <class F>
  bool PumpUntil(F done) {
    platform::MessageLoop loop;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop.PumpOne(false);
    }
    return true;
  }

  // The strong colours of the test camera's bars in the main area, as the
  // window shows it now (coarse buckets of red, green and blue).
  size_t VividColoursInMainArea() {
    UpdateWindow(Room().m_hWnd);
    platform::Image shot;
    if (!platform::SnapshotWindow(Room().m_hWnd, &shot)) return 0;
    RECT area{};
    GetSkinPlugin(Room().m_hWnd, u"dlgclassroom_static_default_popupvideobk")->GetRect(&area);
    std::set<uint32_t> colours;
    for (int y = area.top; y < area.bottom; y += 3)
      for (int x = area.left; x < area.right; x += 3) {
        const uint32_t p = shot.Row(y)[x];
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
        if (hi > 150 && hi - lo > 100) colours.insert(((r >> 6) << 4) | ((g >> 6) << 2) | (b >> 6));
      }
    return colours.size();
  }

  TempDir dir_{"lumora-classvideo"};
  std::string folder_;
  std::vector<std::u16string> texts_;
  CMainDlg main_;
  CRoomSession* visit_ = nullptr;
};

TEST_F(ClassroomVideo, TheTeachersMediaBindsTheMainAreaAndItsLabel) {
  // the teacher waits for nobody: his own area keeps his name
  EXPECT_EQ(Text(u"dlgclassroom_static_teachername"), u"王");
  EXPECT_TRUE(Disabled(u"dlgclassroom_videocontrol_full"));
  ASSERT_NE(Room().Video().VideoOutput(0), nullptr);
  ASSERT_NE(Room().Video().VideoOutput(1), nullptr);
  EXPECT_FALSE(IsWindowVisible(Popup(0)->m_hWnd));
  EXPECT_EQ(Popup(0)->Classroom(), &Room());
  EXPECT_EQ(Popup(1)->Classroom(), nullptr);

  Room().Video().UpdateTeacherMedia(1001, 1, 1, 15, 44100);
  EXPECT_EQ(Room().Video().userId, 1001u);
  EXPECT_TRUE(Room().Video().ownUser);
  EXPECT_EQ(Room().Video().videoWidth, 320);
  EXPECT_EQ(Room().Video().videoHeight, 240);
  EXPECT_TRUE(Room().Video().MainVideoActive());
  EXPECT_EQ(Text(u"dlgclassroom_static_teachername"), u"王");
  EXPECT_EQ(Text(u"dlgclassroom_button_usingmicrophone"), u"取消发言");
  for (const char16_t* name :
       {u"dlgclassroom_videocontrol_full", u"dlgclassroom_videocontrol_camera", u"dlgclassroom_videocontrol_vcr"})
    EXPECT_FALSE(Disabled(name)) << platform::utf16_to_utf8(name);

  // the own stop: the speak button offers the floor again
  Room().Video().UpdateTeacherMedia(1001, 1, 2, 0, 0);
  EXPECT_EQ(Room().Video().userId, 0u);
  EXPECT_FALSE(Room().Video().MainVideoActive());
  EXPECT_EQ(Text(u"dlgclassroom_button_usingmicrophone"), u"发言");
  EXPECT_EQ(Text(u"dlgclassroom_static_teachername"), u"王");
  EXPECT_TRUE(Disabled(u"dlgclassroom_videocontrol_vcr"));
}

// A student waits for the teacher by name, at entry and after his video stops.
TEST_F(ClassroomVideo, AStudentWaitsForTheTeacherByName) {
  DestroyWindow(Room().m_hWnd);  // which empties the classroom's state
  visit_ = &main_.BindVisit(MakeVisit(501, 2001, kRoleStudent));
  auto& s = visit_->Room();
  s.classroom_id = 501;
  s.teacher_id = 1001;
  s.teacher_name = "王";
  s.participants.push_back(std::make_unique<CUserListItem>(1001, u"王老师", kRoleTeacher, 2, false));
  s.participants.push_back(std::make_unique<CUserListItem>(2001, u"李同学", kRoleStudent, 2, false));
  ASSERT_NE(Room().Create(nullptr), nullptr);
  EXPECT_EQ(Text(u"dlgclassroom_static_teachername"), u"等待王老师中...");
  Room().Video().UpdateTeacherMedia(1001, 1, 1, 15, 44100);
  EXPECT_EQ(Text(u"dlgclassroom_static_teachername"), u"王");
  Room().Video().UpdateTeacherMedia(1001, 1, 2, 0, 0);
  EXPECT_EQ(Text(u"dlgclassroom_static_teachername"), u"等待王老师中...");
}

// Nothing shows in a pop-up at entry, so none is made then: each is made
// when something first shows in it, hidden ones are not made to be hidden,
// and a student speaking at entry has the second at once.
TEST_F(ClassroomVideo, ThePopupsAreMadeWhenFirstNeeded) {
  EXPECT_EQ(Room().Video().MadeVideoOutput(0), nullptr);
  EXPECT_EQ(Room().Video().MadeVideoOutput(1), nullptr);
  Room().Video().UpdateTeacherMedia(1001, 1, 2, 0, 0);
  Room().Video().UpdateStudentMedia(2001, 0, 2, 0, 0);
  visit_->Room().FindUser(2001)->media_state = kMediaSpeaking;
  Room().Video().StopUserVideo(2001);
  EXPECT_EQ(Room().Video().MadeVideoOutput(0), nullptr);
  EXPECT_EQ(Room().Video().MadeVideoOutput(1), nullptr);

  visit_->Room().handup_list = {2002};
  Room().Video().ShowLatestHandUp();
  ASSERT_NE(Room().Video().MadeVideoOutput(1), nullptr);
  EXPECT_TRUE(IsWindowVisible(Room().Video().MadeVideoOutput(1)->Window()));
  EXPECT_EQ(Room().Video().MadeVideoOutput(1)->userId, 2002u);
  EXPECT_EQ(Room().Video().MadeVideoOutput(0), nullptr);

  DestroyWindow(Room().m_hWnd);  // which empties the classroom's state
  auto& s = visit_->Room();
  s.classroom_id = 501;
  s.teacher_id = 1001;
  s.participants.push_back(std::make_unique<CUserListItem>(1001, u"王老师", kRoleTeacher, 2, false));
  s.participants.push_back(std::make_unique<CUserListItem>(2001, u"李同学", kRoleStudent, 2, false));
  s.participants.back()->media_state = kMediaSpeaking;
  ASSERT_NE(Room().Create(nullptr), nullptr);
  ASSERT_NE(Room().Video().MadeVideoOutput(1), nullptr) << "2001 speaks as the class is entered";
  EXPECT_EQ(Room().Video().MadeVideoOutput(1)->userId, 2001u);
  EXPECT_TRUE(IsWindowVisible(Room().Video().MadeVideoOutput(1)->Window()));
  EXPECT_EQ(Room().Video().MadeVideoOutput(0), nullptr);
}

// The three ways out of the main area give the pop-up's three modes; the
// main area's label keeps the teacher's name while the video is out.
TEST_F(ClassroomVideo, MovingTheTeachersVideoOutChoosesThePopupsMode) {
  struct Case {
    const char16_t* button;
    int mode;
  };
  for (const Case& c : {Case{u"dlgclassroom_videocontrol_fixed", 0}, Case{u"dlgclassroom_videocontrol_size2", 1},
                        Case{u"dlgclassroom_videocontrol_full", 2}}) {
    Room().Video().UpdateTeacherMedia(1001, 0, 1, 15, 44100);
    Click(c.button);
    CDlgVideoOutput* first = Popup(0);
    EXPECT_EQ(Room().Video().userId, 0u) << c.mode;
    EXPECT_EQ(first->userId, 1001u) << c.mode;
    EXPECT_EQ(first->DisplayMode(), c.mode);
    EXPECT_TRUE(IsWindowVisible(first->m_hWnd)) << c.mode;
    EXPECT_EQ(Text(u"dlgclassroom_static_teachername"), u"王") << c.mode;
    EXPECT_TRUE(Disabled(u"dlgclassroom_videocontrol_vcr")) << c.mode;
    if (c.mode == 2) {
      const std::vector<HWND> z = TopLevelZOrder();
      EXPECT_LT(std::find(z.begin(), z.end(), first->m_hWnd) - z.begin(),
                std::find(z.begin(), z.end(), Room().m_hWnd) - z.begin());
    }
    // closing the pop-up brings the teacher back into the main area
    duPlugin* fixed = GetSkinPlugin(first->m_hWnd, u"dlgclassroom_videocontrol_fixed");
    ASSERT_NE(fixed, nullptr);
    duEventInfo e;
    e.code = 1;
    SendMessageW(first->m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(fixed), reinterpret_cast<LPARAM>(&e));
    EXPECT_FALSE(IsWindowVisible(first->m_hWnd)) << c.mode;
    EXPECT_EQ(first->userId, 0u);
    EXPECT_EQ(Room().Video().userId, 1001u) << c.mode;
    EXPECT_FALSE(Disabled(u"dlgclassroom_videocontrol_vcr")) << c.mode;
  }
}

TEST_F(ClassroomVideo, TheLatestRaisedHandWaitsInTheSecondPopupWithoutVideo) {
  visit_->Room().handup_list = {2001, 2002};
  Room().Video().ShowLatestHandUp();
  CDlgVideoOutput* second = Popup(1);
  EXPECT_TRUE(IsWindowVisible(second->m_hWnd));
  EXPECT_EQ(second->userId, 2002u);
  EXPECT_EQ(second->LabelText(), u"张同学");
  EXPECT_TRUE(second->IsVisible(u"dlgvideo_popupvideobk_mic_up"));
  EXPECT_TRUE(second->IsDisabled(u"dlgvideo_videocontrol_vcr"));
  // a student given the floor replaces it with video and switches
  visit_->Room().FindUser(2001)->media_state = kMediaSpeaking;
  Room().Video().UpdateStudentMedia(2001, 4, 1, 10, 22050);
  EXPECT_EQ(second->userId, 2001u);
  EXPECT_EQ(second->videoWidth, 160);
  EXPECT_FALSE(second->IsVisible(u"dlgvideo_popupvideobk_mic_up"));
  EXPECT_FALSE(second->IsDisabled(u"dlgvideo_videocontrol_vcr"));
  // the student leaves: the pop-up goes
  Room().Video().StopUserVideo(2001);
  EXPECT_FALSE(IsWindowVisible(second->m_hWnd));
  EXPECT_EQ(second->userId, 0u);
}

// The settings button of either pop-up runs the program's options dialog
// over the active window.
TEST_F(ClassroomVideo, ThePopupsSettingsButtonRunsTheOptionsDialog) {
  auto saved = GetClassDialogs().options;
  int runs = 0;
  GetClassDialogs().options = [&](HWND, VisitNow visitNow) {
    ++runs;
    // the options read the visit of the window they were opened from
    ASSERT_TRUE(visitNow);
    EXPECT_EQ(visitNow().get(), visit_);
  };
  for (int i = 0; i < 2; ++i) {
    CDlgVideoOutput* popup = Popup(i);
    ASSERT_NE(popup, nullptr);
    duPlugin* button = GetSkinPlugin(popup->m_hWnd, u"dlgvideo_videocontrol_seting");
    ASSERT_NE(button, nullptr);
    duEventInfo e;
    e.code = 1;
    SendMessageW(popup->m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(button), reinterpret_cast<LPARAM>(&e));
    EXPECT_EQ(runs, i + 1) << "pop-up " << i;
  }
  GetClassDialogs().options = saved;
}

// Recording the main area: no moving out while it runs; stopped with the
// saved message for a written file with pictures and sound.
TEST_F(ClassroomVideo, TheMainAreasRecordingKeepsTheVideoInPlaceAndIsReadByFfprobe) {
  if (rectest::Shell("command -v ffprobe").empty()) GTEST_SKIP() << "needs ffprobe";
  Room().Video().UpdateTeacherMedia(1001, 1, 1, 15, 44100);
  Click(u"dlgclassroom_videocontrol_vcr", true);
  ASSERT_NE(Room().Video().MainRecorder(), nullptr);
  CVideoCapture& rec = *Room().Video().MainRecorder();
  ASSERT_EQ(rec.GetState(), CVideoCapture::kRecording) << rec.LastError();
  EXPECT_TRUE(texts_.empty());
  Click(u"dlgclassroom_videocontrol_fixed");
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0], u"正在录像，不能移动视频窗口。");
  EXPECT_EQ(Room().Video().userId, 1001u);
  EXPECT_FALSE(IsWindowVisible(Popup(0)->m_hWnd));
  ASSERT_TRUE(PumpUntil([&] { return rec.FramesWritten() >= 5; }));
  texts_.clear();
  Click(u"dlgclassroom_videocontrol_vcr", true);
  EXPECT_EQ(rec.GetState(), CVideoCapture::kInitialised);
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0], kRecordSaved);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(fs::path(folder_) / "video")) files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);
  auto probe = rectest::Probe(files[0]);
  EXPECT_EQ(probe["v.codec_name"], "msvideo1");
  EXPECT_EQ(probe["a.codec_name"], "pcm_s16le");
  // the recorded rectangle is the main video area
  RECT area{};
  ASSERT_TRUE(GetSkinPlugin(Room().m_hWnd, u"dlgclassroom_static_default_popupvideobk"));
  GetSkinPlugin(Room().m_hWnd, u"dlgclassroom_static_default_popupvideobk")->GetRect(&area);
  EXPECT_EQ(probe["v.width"], std::to_string((area.right - area.left) & ~3));
}

// The teacher's own floor: the local media session starts the synthetic
// camera and the main area shows its pictures.
TEST_F(ClassroomVideo, TheTeachersOwnCameraShowsInTheMainArea) {
  Room().Video().StartLocalMedia();
  // what the teacher's speak request announces: the size of the settings
  int16_t size = -1, fps = 0;
  int32_t rate = 0;
  Room().Video().MediaSettings(size, fps, rate);
  EXPECT_EQ(size, 0) << "the settings' 176 x 144";
  Room().Video().UpdateTeacherMedia(1001, size, 1, fps, rate);
  ASSERT_NE(Room().Video().Display(), nullptr);
  ASSERT_NE(Room().Video().Display()->Window(), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return Room().Video().Display()->Window()->FramesShown() >= 3; }))
      << Room().Video().Display()->Window()->FramesShown() << " shown, "
      << CLocalMediaSession::GetInstance().FramesHandled() << " handled";
  // the area shows the test camera's colour bars, not the empty field
  if (const char* dir = std::getenv("LUMORA_SHOT_DIR")) {
    UpdateWindow(Room().m_hWnd);
    platform::Image shot;
    if (platform::SnapshotWindow(Room().m_hWnd, &shot)) shot.Save(std::string(dir) + "/ownvideo.png");
  }
  EXPECT_GE(VividColoursInMainArea(), 4u);
  Room().Video().StopLocalMedia();
}

// Taken out to a pop-up, the teacher's video leaves the main area: its last
// picture does not stay there, frozen, while the pop-up goes on.
TEST_F(ClassroomVideo, TheMainAreaShowsNoPictureOnceTheVideoIsOut) {
  Room().Video().StartLocalMedia();
  int16_t size = -1, fps = 0;
  int32_t rate = 0;
  Room().Video().MediaSettings(size, fps, rate);
  Room().Video().UpdateTeacherMedia(1001, size, 1, fps, rate);
  ASSERT_NE(Room().Video().Display(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Room().Video().Display()->Window()->FramesShown() >= 3; }));
  EXPECT_GE(VividColoursInMainArea(), 4u) << "the bars show before";
  for (const char16_t* button : {u"dlgclassroom_videocontrol_fixed", u"dlgclassroom_videocontrol_size2"}) {
    Click(button);
    ASSERT_NE(Popup(0), nullptr);
    EXPECT_TRUE(PumpUntil([&] {
      return Popup(0)->Display() && Popup(0)->Display()->Window() && Popup(0)->Display()->Window()->FramesShown() >= 3;
    }));
    EXPECT_LE(VividColoursInMainArea(), 1u) << platform::utf16_to_utf8(button);
    // back into the main area, where the bars show again
    duPlugin* fixed = GetSkinPlugin(Popup(0)->m_hWnd, u"dlgclassroom_videocontrol_fixed");
    ASSERT_NE(fixed, nullptr);
    duEventInfo e;
    e.code = 1;
    SendMessageW(Popup(0)->m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(fixed), reinterpret_cast<LPARAM>(&e));
    ASSERT_TRUE(PumpUntil([&] {
      return Room().Video().Display() && Room().Video().Display()->Window() &&
             Room().Video().Display()->Window()->FramesShown() >= 3;
    }));
  }
  Room().Video().StopLocalMedia();
}

// The main area's picture follows the area when the window is resized (the
// area hangs from the window's right edge).
TEST_F(ClassroomVideo, TheMainAreasPictureFollowsTheAreaWhenTheWindowIsResized) {
  Room().Video().UpdateTeacherMedia(1001, 0, 1, 15, 44100);
  ASSERT_NE(Room().Video().Display(), nullptr);
  ASSERT_NE(Room().Video().Display()->Window(), nullptr);
  for (const SIZE size : {SIZE{1024, 700}, SIZE{1400, 860}, SIZE{1280, 800}}) {
    SetWindowPos(Room().m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    RECT area{}, picture{}, inside{};
    Control(u"dlgclassroom_static_default_popupvideobk")->GetRect(&area);
    POINT a{area.left, area.top}, b{area.right, area.bottom};
    ClientToScreen(Room().m_hWnd, &a);
    ClientToScreen(Room().m_hWnd, &b);
    area = RECT{a.x, a.y, b.x, b.y};
    GetWindowRect(Room().Video().Display()->Window()->Window(), &picture);
    IntersectRect(&inside, &picture, &area);
    EXPECT_TRUE(EqualRect(&inside, &picture) && !IsRectEmpty(&picture))
        << size.cx << " x " << size.cy << ": the picture at " << picture.left << "," << picture.top
        << " is not in the area at " << area.left << "," << area.top;
  }
}

// The relays' ports travel as signed 16-bit numbers: 65534 arrives as -2
// and must reach the media session as 65534.
TEST_F(ClassroomVideo, TheMediaSessionGetsTheRelaysWithTheirPortsAsSixteenBits) {
  struct Case {
    int32_t wire;
    uint16_t port;
  };
  for (const Case& c : {Case{-2, 65534}, Case{9100, 9100}, Case{-32768, 32768}}) {
    DestroyWindow(Room().m_hWnd);
    auto& s = visit_->Room();
    s.classroom_id = 501;
    s.teacher_id = 1001;
    s.video_service = {"127.0.0.1", c.wire};
    s.audio_service = {"127.0.0.2", c.wire};
    ASSERT_NE(Room().Create(nullptr), nullptr);
    CClientMediaManager* m = CLocalMediaSession::GetInstance().manager;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->VideoChannel()->RelayPort(), c.port) << c.wire;
    EXPECT_EQ(m->AudioChannel()->RelayPort(), c.port) << c.wire;
  }
}

// The local devices start opening once the window has been painted, not
// while it is built: their libraries would hold the window up.
TEST_F(ClassroomVideo, TheDevicesOpenOnceTheWindowIsPainted) {
  CClientMediaManager* m = CLocalMediaSession::GetInstance().manager;
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->DevicesHeld()) << "the devices opened while the window was made";
  ShowWindow(Room().m_hWnd, SW_SHOW);
  EXPECT_TRUE(PumpUntil([&] { return !m->DevicesHeld(); })) << "the painted window left its devices closed";
  m->WaitForDevices();
  EXPECT_TRUE(m->VideoCapturePrepared()) << "the test camera";
}

// The microphone chosen in the options counts at the next recording, not
// the one the recorder first tried: a recording refused for want of a
// microphone starts once a working one is chosen, in the same classroom.
TEST_F(ClassroomVideo, TheRecorderTakesTheMicrophoneChosenSince) {
  Room().Video().UpdateTeacherMedia(1001, 1, 1, 15, 44100);
  Room().Video().recorderMicrophone = "lumora-no-such-microphone";
  Click(u"dlgclassroom_videocontrol_vcr", true);
  ASSERT_NE(Room().Video().MainRecorder(), nullptr);
  CVideoCapture& rec = *Room().Video().MainRecorder();
  EXPECT_NE(rec.GetState(), CVideoCapture::kRecording);
  // the fault, and why
  EXPECT_EQ(texts_, std::vector<std::u16string>{std::u16string(kRecordHardwareFault) + kRecordNoMicrophone});
  texts_.clear();
  // chosen in the options (the settings' name of the device), no restart
  Room().Video().recorderMicrophone.clear();
  ASSERT_TRUE(options::SetSetting(folder_ + "/UserConfig.xml", options::kDeviceSection, u"audioinput",
                                  u"Lumora tone microphone"));
  Click(u"dlgclassroom_videocontrol_vcr", true);
  ASSERT_EQ(rec.GetState(), CVideoCapture::kRecording) << rec.LastError();
  EXPECT_TRUE(texts_.empty());
  ASSERT_TRUE(PumpUntil([&] { return rec.FramesWritten() >= 5; }));
  Click(u"dlgclassroom_videocontrol_vcr", true);
  EXPECT_EQ(texts_, std::vector<std::u16string>{kRecordSaved});
}

// A photo, taken on the render thread, is told beside the talk panel:
// where it was saved, or why it was not.
TEST_F(ClassroomVideo, APhotoSavedOrNotIsToldBesideTheTalkPanel) {
  std::vector<std::u16string> tips;
  GetClassDialogs().statusTip = [&](HWND, const RECT&, const std::u16string& text) { tips.push_back(text); };
  auto& session = CLocalMediaSession::GetInstance();
  ASSERT_TRUE(session.photoTaken) << "the classroom gave the session no way to tell a photo";
  const CLocalMediaSession::PhotoTaken photos[] = {{true, "/home/t/shoot/2024-05-06-10-11-12.JPG", "/home/t/shoot/", 0},
                                                   {false, "/media/cd/2024-05-06-10-11-13.JPG", "/media/cd/", EROFS}};
  for (const auto& photo : photos) {
    tips.clear();
    std::thread render([&] { session.photoTaken(photo); });
    render.join();
    ASSERT_TRUE(PumpUntil([&] { return !tips.empty(); })) << photo.path;
    EXPECT_NE(tips.back().find(photo.saved ? u"照片已保存" : u"照片没有保存"), std::u16string::npos)
        << platform::utf16_to_utf8(tips.back());
    EXPECT_NE(tips.back().find(platform::utf8_to_utf16(photo.saved ? photo.path : photo.folder)), std::u16string::npos)
        << platform::utf16_to_utf8(tips.back());
  }
  EXPECT_NE(tips.back().find(u"只能读不能写"), std::u16string::npos) << platform::utf16_to_utf8(tips.back());
  GetClassDialogs().statusTip = nullptr;
}

// Speaking when no microphone records (the one chosen is unplugged) is
// said on screen, beside the talk panel, not only in the log.
TEST_F(ClassroomVideo, SpeakingWithoutAWorkingMicrophoneIsToldOnScreen) {
  std::vector<std::u16string> tips;
  GetClassDialogs().statusTip = [&](HWND, const RECT&, const std::u16string& text) { tips.push_back(text); };
  ASSERT_TRUE(
      options::SetSetting(folder_ + "/UserConfig.xml", options::kDeviceSection, u"audioinput", u"一个拔掉的麦克风"));
  Room().Video().StartLocalMedia();
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_NE(tips[0].find(u"麦克风"), std::u16string::npos);
  EXPECT_NE(tips[0].find(u"选项设置"), std::u16string::npos);
  Room().Video().StopLocalMedia();
  GetClassDialogs().statusTip = nullptr;
}

// A camera that does not start at a speech is said on screen, as a
// microphone is, and the camera chosen since is opened at the next speech:
// once one had failed, none was opened again for the rest of the class. The
// warning is kept, whole, under the tips that come in the next half minute.
TEST_F(ClassroomVideo, ACameraThatFailsIsToldAndTheOneChosenSinceShowsAtTheNextSpeech) {
  const std::string settings = folder_ + "/UserConfig.xml";
  ASSERT_TRUE(options::SetSetting(settings, options::kDeviceSection, u"audioinput", u"Lumora tone microphone"));
  std::vector<std::u16string> tips;
  GetClassDialogs().statusTip = [&](HWND, const RECT&, const std::u16string& text) { tips.push_back(text); };
  auto has = [](const std::u16string& text, const char16_t* part) { return text.find(part) != std::u16string::npos; };
  platform::MessageClock::UseManual(5000000);
  Room().Video().UpdateTeacherMedia(1001, 1, 1, 15, 44100);
  ASSERT_TRUE(options::SetSetting(settings, options::kDeviceSection, u"videodevice", u"一个拔掉的摄像头"));
  Room().Video().StartLocalMedia();
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_TRUE(has(tips[0], u"摄像头无法使用")) << U8(tips[0]);
  EXPECT_TRUE(has(tips[0], u"选项设置")) << U8(tips[0]);
  EXPECT_FALSE(has(tips[0], u"麦克风")) << "the tone microphone records: " << U8(tips[0]);
  CClientMediaManager* m = CLocalMediaSession::GetInstance().manager;
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->Camera()->Running());
  // a tip that comes soon after is shown above the warning, not in its place
  Room().Status().ShowStatusTip(7, 1001);
  ASSERT_EQ(tips.size(), 2u);
  EXPECT_TRUE(has(tips[1], u"摄像头无法使用")) << U8(tips[1]);
  EXPECT_GT(tips[1].size(), tips[0].size()) << U8(tips[1]);
  platform::MessageClock::Advance(CStatusPanel::kDeviceWarningMs);
  Room().Status().ShowStatusTip(8, 1001);
  ASSERT_EQ(tips.size(), 3u);
  EXPECT_FALSE(has(tips[2], u"摄像头")) << "kept longer than it was meant to be: " << U8(tips[2]);
  platform::MessageClock::UseReal();
  Room().Video().StopLocalMedia();

  // the test camera chosen again: the next speech shows it
  tips.clear();
  ASSERT_TRUE(options::SetSetting(settings, options::kDeviceSection, u"videodevice",
                                  platform::utf8_to_utf16(kSyntheticCameraName)));
  const uint64_t before = CLocalMediaSession::GetInstance().FramesHandled();
  Room().Video().StartLocalMedia();
  EXPECT_TRUE(tips.empty()) << (tips.empty() ? "" : U8(tips.front()));
  EXPECT_TRUE(m->Camera()->Running());
  EXPECT_TRUE(PumpUntil([&] { return CLocalMediaSession::GetInstance().FramesHandled() > before + 3; }))
      << "no picture of the camera chosen again reached the screen";
  Room().Video().StopLocalMedia();
  GetClassDialogs().statusTip = nullptr;
}

// Every device that does not start at a speech is told in the one tip, the
// microphone's warning first: a speaker with neither a camera nor a
// microphone heard only of the microphone (no camera there at all was not
// told, and the camera's warning drawn after the microphone's was cut off
// at the end of the tip's one line).
TEST_F(ClassroomVideo, EveryDeviceThatFailsAtASpeechIsToldInTheTip) {
  const std::string settings = folder_ + "/UserConfig.xml";
  const std::u16string microphoneText = u"麦克风无法使用，其他人听不到您的声音。请在“选项设置”中选择可用的麦克风。";
  const std::u16string cameraText = u"摄像头无法使用，其他人看不到您的图像。请在“选项设置”中选择可用的摄像头。";
  std::vector<std::u16string> tips;
  GetClassDialogs().statusTip = [&](HWND, const RECT&, const std::u16string& text) { tips.push_back(text); };
  const std::string noCameras = folder_ + "/dev";
  fs::create_directories(noCameras);
  struct Case {
    const char* what;
    bool cameraThere;
    const char16_t* camera;      // chosen in the options ("" nothing chosen)
    const char16_t* microphone;  // likewise
    std::u16string told;
  };
  const char16_t* unpluggedMicrophone = u"一个拔掉的麦克风";
  const char16_t* tone = u"Lumora tone microphone";
  const Case cases[] = {
      {"neither there", false, u"", unpluggedMicrophone, microphoneText + u"\r\n" + cameraText},
      {"both chosen and unplugged", true, u"一个拔掉的摄像头", unpluggedMicrophone,
       microphoneText + u"\r\n" + cameraText},
      {"no camera there", false, u"", tone, cameraText},
      {"the microphone unplugged", true, u"", unpluggedMicrophone, microphoneText},
      {"both there", true, u"", tone, u""},
  };
  Room().Video().UpdateTeacherMedia(1001, 1, 1, 15, 44100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.cameraThere) {
      setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
    } else {
      unsetenv("LUMORA_SYNTHETIC_VIDEO");
      SetVideoDeviceFolder(noCameras);
    }
    ASSERT_TRUE(options::SetSetting(settings, options::kDeviceSection, u"videodevice", c.camera));
    ASSERT_TRUE(options::SetSetting(settings, options::kDeviceSection, u"audioinput", c.microphone));
    tips.clear();
    Room().Video().StartLocalMedia();
    if (c.told.empty()) {
      EXPECT_TRUE(tips.empty()) << U8(tips.front());
    } else {
      ASSERT_EQ(tips.size(), 1u);
      EXPECT_EQ(U8(tips[0]), U8(c.told));
    }
    Room().Video().StopLocalMedia();
    SetVideoDeviceFolder("/dev");
  }
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  GetClassDialogs().statusTip = nullptr;
}

TEST_F(ClassroomVideo, AGuestsRecordClickOnlyUnchecksTheSwitch) {
  visit_->SetRole(kRoleGuest);
  Room().Video().UpdateTeacherMedia(1001, 1, 1, 15, 44100);
  Click(u"dlgclassroom_videocontrol_vcr", true);
  EXPECT_EQ(Room().Video().MainRecorder(), nullptr);
  auto* box = dynamic_cast<duCheckBox*>(Control(u"dlgclassroom_videocontrol_vcr"));
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->checked());
}

}  // namespace
