// The video pop-up on the headless display with the product skin: its three
// display modes, the size switch, the floor buttons, and its recorder's
// states down to a file that ffprobe reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CDeviceSetting.h"
#include "tests/classroom/TestVisit.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/VideoRecording.h"
#include "dialogs/CDlgVideoOutput.h"
#include "media/CVideoCapture.h"
#include "platform/Text.h"
#include "platform/audio/AudioDevice.h"
#include "platform/gui/Window.h"
#include "app/skin/SkinGlobals.h"
#include "tests/classroom/RecordedRequests.h"
#include "tests/media/RecorderTestSupport.h"
#include "uiengine/controls/duCheckBox.h"
#include "uiengine/duDefs.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowManager.h"
#include "tests/support/FolderModes.h"
#include "tests/support/ProgramSkin.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh video pop-up over its own parent window, with the device settings read
// from a UserConfig.xml in a temporary folder and every message box captured into texts_ and
// captions_ instead of shown.
class VideoOutput : public test_support::ProgramSkinTest {
 protected:
  // The screen size started here is the rectangle the full-screen case expects, so changing one
  // means changing the other.
  static void SetUpTestSuite() { StartWithProgramSkin(1280, 800); }
  void SetUp() override {
    // The session is handed to the pop-up before Create, so the pop-up is created already holding
    // the room that the floor tests fill in.
    popup_.session = visit_;
    folder_ = dir_.str();
    // A bare config is written, then given its default sections; the assert proves the video path
    // resolves inside folder_, so every recording lands where TearDown removes it.
    std::ofstream(folder_ + "/UserConfig.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config/>\n";
    ASSERT_TRUE(CDeviceSetting::AddDefaultSections(folder_ + "/UserConfig.xml"));
    CDeviceSetting::UseFile(folder_ + "/UserConfig.xml");
    ASSERT_EQ(platform::utf16_to_utf8(CDeviceSetting().GetVideoPath()), folder_ + "/video/");
    // Every box is answered with kIdOk at once, so nothing waits on a user and the tests read the
    // words afterwards.
    SetMessageBoxHandler([this](const void*, const std::u16string& text, const std::u16string& caption, unsigned) {
      texts_.push_back(text);
      captions_.push_back(caption);
      return kIdOk;
    });
    // These ids are the first two numbers of the request the floor test expects to be recorded.
    visit_->Room().classroom_id = 501;
    visit_->Room().teacher_id = 1001;
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"VideoOutputTestParent";
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, u"VideoOutputTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent_);
    // Create needs the parent to exist; the fields set after it are the participant and the 176 by
    // 144 picture size that every size the tests expect is derived from.
    ASSERT_NE(popup_.Create(parent_), nullptr);
    popup_.recorderMicrophone = platform::audio::kToneMicrophone;
    popup_.userId = 2001;
    popup_.userName = u"小明";
    popup_.videoWidth = 176;
    popup_.videoHeight = 144;
  }
  // The pop-up goes before its parent, and the handler and settings file are reset so the next
  // test starts from none.
  void TearDown() override {
    if (popup_.m_hWnd) DestroyWindow(popup_.m_hWnd);
    DestroyWindow(parent_);
    SetMessageBoxHandler(nullptr);
    CDeviceSetting::UseFile({});
    fs::remove_all(folder_);
  }
  duPlugin* Control(const char16_t* name) { return GetSkinPlugin(popup_.m_hWnd, name); }
  // A click as the engine reports it: a check box flips first.
  void Click(const char16_t* name, bool checkBox = false) {
    duPlugin* p = Control(name);
    ASSERT_NE(p, nullptr) << platform::utf16_to_utf8(name);
    // The engine flips a check box before it notifies, so the handler must already see the new
    // state.
    if (checkBox) {
      SetSkinPluginChecked(p, !PluginChecked(p));
    }
    duEventInfo e;
    e.code = 1;
    SendMessageW(popup_.m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(p), reinterpret_cast<LPARAM>(&e));
  }
  // A duCheckBox keeps its own checked property; any other plugin carries DU_STATE_CHECKED in its
  // state bits, which are set or cleared without touching the others.
  static void SetSkinPluginChecked(duPlugin* p, bool on) {
    if (auto* box = dynamic_cast<duCheckBox*>(p))
      box->checked(on ? TRUE : FALSE);
    else
      p->state(on ? (p->state() | DU_STATE_CHECKED) : (p->state() & ~DU_STATE_CHECKED));
  }
  static bool PluginChecked(duPlugin* p) {
    if (auto* box = dynamic_cast<duCheckBox*>(p)) return box->checked() != FALSE;
    return (p->state() & DU_STATE_CHECKED) != 0;
  }
  RECT Rect() {
    RECT r{};
    GetWindowRect(popup_.m_hWnd, &r);
    return r;
  }
  // Handles one message at a time until done() holds, giving up with false after ten seconds.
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
  // Lists whatever the video folder holds, or nothing when the folder does not exist yet.
  std::vector<std::string> Recordings() {
    std::vector<std::string> out;
    const fs::path dir = fs::path(folder_) / "video";
    if (fs::is_directory(dir))
      for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().string());
    return out;
  }

  // Declaration order matters: dir_ is built before folder_ copies its path in SetUp, and
  // requests_ must exist before visit_ is made with it.
  TempDir dir_{"lumora-videopopup"};
  std::string folder_;
  HWND parent_ = nullptr;
  // What the floor buttons ask of the classroom server.
  RecordedRequests requests_;
  const std::shared_ptr<CRoomSession> visit_ = MakeVisit(501, 1001, kRoleTeacher, requests_);
  CDlgVideoOutput popup_;
  std::vector<std::u16string> texts_, captions_;
};

// The frame measured when the window opened is added to the video size in every windowed case:
// mode 0 placed at (40, 50) gives right 40 + 176 + 12 = 228 and bottom 50 + 144 + 76 = 270, mode 1
// doubles the picture to 352 by 288, mode 2 covers the whole 1280 by 800 screen, and the last case
// returns to mode 0 to show that leaving full screen restores the normal rectangle.
TEST_F(VideoOutput, DisplayModesSizeTheWindowAndFullScreenCoversTheClassroomFromAbove) {
  // The frame around the video area, measured when the window opened.
  EXPECT_EQ(popup_.MarginX(), 12);
  EXPECT_EQ(popup_.MarginY(), 76);
  struct Case {
    int mode;
    RECT rect;
    bool size2, full;
  };
  const Case cases[] = {
      {0, {40, 50, 40 + 176 + 12, 50 + 144 + 76}, true, false},
      {1, {40, 50, 40 + 352 + 12, 50 + 288 + 76}, false, false},
      {2, {0, 0, 1280, 800}, true, true},
      {0, {40, 50, 40 + 176 + 12, 50 + 144 + 76}, true, false},
  };
  for (const Case& c : cases) {
    popup_.SetDisplayMode(c.mode, 40, 50);
    const RECT r = Rect();
    EXPECT_EQ(r.left, c.rect.left) << c.mode;
    EXPECT_EQ(r.top, c.rect.top) << c.mode;
    EXPECT_EQ(r.right, c.rect.right) << c.mode;
    EXPECT_EQ(r.bottom, c.rect.bottom) << c.mode;
    EXPECT_TRUE(IsWindowVisible(popup_.m_hWnd));
    // The size switch is checked in both skin controls in modes 0 and 2 and clear only in double
    // size.
    EXPECT_EQ(popup_.IsChecked(u"dlgvideo_videocontrol_size2"), c.size2) << c.mode;
    EXPECT_EQ(popup_.IsChecked(u"dlgclassroom_videocontrol_size2"), c.size2) << c.mode;
    EXPECT_EQ(popup_.IsChecked(u"dlgclassroom_videocontrol_full"), c.full) << c.mode;
    // only full screen keeps itself above everything
    EXPECT_EQ((GetWindowLongPtrW(popup_.m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, c.mode == 2) << c.mode;
    if (c.mode == 2) {
      // A lower index in this list is higher on screen, so the pop-up must come before the parent.
      const std::vector<HWND> z = TopLevelZOrder();
      const auto popupAt = std::find(z.begin(), z.end(), popup_.m_hWnd);
      const auto parentAt = std::find(z.begin(), z.end(), parent_);
      ASSERT_NE(popupAt, z.end());
      ASSERT_NE(parentAt, z.end());
      EXPECT_LT(popupAt - z.begin(), parentAt - z.begin()) << "the full-screen video went behind the classroom";
      // and stays above when the classroom window is brought forward
      SetWindowPos(parent_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      const std::vector<HWND> after = TopLevelZOrder();
      EXPECT_LT(std::find(after.begin(), after.end(), popup_.m_hWnd) - after.begin(),
                std::find(after.begin(), after.end(), parent_) - after.begin());
    }
  }
}

TEST_F(VideoOutput, SizeSwitchTogglesBetweenNormalAndDoubleAtTheStoredPlace) {
  popup_.SetDisplayMode(0, 70, 30);
  // The first click turns mode 0 into mode 1 (width 352 + 12 = 364); the second returns to mode 0
  // at the place stored by SetDisplayMode, (70, 30), height 144 + 76 = 220, and the tooltip
  // follows the state.
  Click(u"dlgvideo_videocontrol_size2", true);
  EXPECT_EQ(popup_.DisplayMode(), 1);
  EXPECT_EQ(Rect().right - Rect().left, 352 + 12);
  EXPECT_EQ(popup_.Tooltip(u"dlgvideo_videocontrol_size2"), u"缩小视频窗口");
  Click(u"dlgvideo_videocontrol_size2", true);
  EXPECT_EQ(popup_.DisplayMode(), 0);
  EXPECT_EQ(Rect().left, 70);
  EXPECT_EQ(Rect().top, 30);
  EXPECT_EQ(Rect().bottom - Rect().top, 144 + 76);
  EXPECT_EQ(popup_.Tooltip(u"dlgvideo_videocontrol_size2"), u"扩大视频窗口");
}

TEST_F(VideoOutput, FloorButtonsShowOnlyWhileTheMediaSwitchesAreOff) {
  for (bool flag : {true, false, true}) {
    // True shows both floor buttons, hides the background photo and disables all four media
    // switches; false does the reverse, and the third pass proves it switches back.
    popup_.EnableVideoControls(flag);
    EXPECT_EQ(popup_.IsVisible(u"dlgvideo_popupvideobk_mic_up"), flag);
    EXPECT_EQ(popup_.IsVisible(u"dlgvideo_popupvideobk_mic_false"), flag);
    EXPECT_EQ(popup_.IsVisible(u"dlgvideo_popupvideobk_backgroud_photo"), !flag);
    for (const char16_t* name : {u"dlgvideo_videocontrol_camera", u"dlgvideo_videocontrol_sound",
                                 u"dlgvideo_videocontrol_photo", u"dlgvideo_videocontrol_vcr"})
      EXPECT_EQ(popup_.IsDisabled(name), flag) << platform::utf16_to_utf8(name) << " " << flag;
  }
  // The student's buttons until the teacher's pop-up is made of it.
  EXPECT_TRUE(popup_.IsVisible(u"dlg_layout_sysbutton_student"));
  EXPECT_FALSE(popup_.IsVisible(u"dlg_layout_sysbutton_teachers"));
  // Without this call the student layout shows; after it only the teachers' layout does.
  popup_.ShowTeacherButtons(nullptr);
  EXPECT_FALSE(popup_.IsVisible(u"dlg_layout_sysbutton_student"));
  EXPECT_TRUE(popup_.IsVisible(u"dlg_layout_sysbutton_teachers"));
}

TEST_F(VideoOutput, TheLabelAfterTheNameControlShowsTheParticipant) {
  popup_.ShowUserName();
  EXPECT_EQ(popup_.LabelText(), u"小明");
}

TEST_F(VideoOutput, EndingTheFloorTakesItFromTheStudentAndEmptiesTheHands) {
  auto& s = visit_->Room();
  // Student 2001 has the floor, is the tutoring partner and is one of two raised hands.
  s.handup_list = {2001, 2002};
  s.tutoring_partner_id = 2001;
  s.speaking_student_id = 2001;
  popup_.SetDisplayMode(0, 10, 10);
  // Ending the floor sends a single media request about student 2001, clears both ids, empties
  // every hand and hides the pop-up.
  Click(u"dlgvideo_popupvideobk_mic_false");
  EXPECT_EQ(requests_.calls, std::vector<std::string>{"SendMediaReq 501 1001 2001 2 0 0 0 0 0"}) << "the student stops";
  EXPECT_EQ(s.tutoring_partner_id, 0);
  EXPECT_EQ(s.speaking_student_id, 0);
  EXPECT_TRUE(s.handup_list.empty());
  EXPECT_FALSE(IsWindowVisible(popup_.m_hWnd));
  // with nobody's hand up, the next-student button hides and says so
  popup_.SetDisplayMode(0, 10, 10);
  // With the hand list now empty, the next-student button only hides the pop-up and reports that
  // no hand is up.
  Click(u"dlgvideo_videocontrol_next");
  EXPECT_FALSE(IsWindowVisible(popup_.m_hWnd));
  ASSERT_FALSE(texts_.empty());
  EXPECT_EQ(texts_.back(), u"当前已经无举手学生。");
}

// The record switch through the recorder's states: prepared and started,
// no resizing or closing while it runs, stopped with the saved message
// only for a written file (two streams), started again from state 2.
TEST_F(VideoOutput, RecordSwitchRunsTheRecorderStatesAndReportsOnlyAWrittenFile) {
  if (rectest::Shell("command -v ffprobe").empty()) GTEST_SKIP() << "needs ffprobe";
  popup_.SetDisplayMode(0, 100, 100);
  // Starting the recording creates recorder B only; recorder A stays null and no message is shown
  // on success.
  Click(u"dlgvideo_videocontrol_vcr", true);
  ASSERT_NE(popup_.RecorderB(), nullptr);
  EXPECT_EQ(popup_.RecorderA(), nullptr);
  CVideoCapture& rec = *popup_.RecorderB();
  ASSERT_EQ(rec.GetState(), CVideoCapture::kRecording) << rec.LastError();
  EXPECT_TRUE(popup_.IsChecked(u"dlgvideo_videocontrol_vcr"));
  EXPECT_TRUE(texts_.empty());

  // resizing and closing are refused while it records
  const RECT area = popup_.videoArea;
  // A resize is answered with a message and the video area keeps its size.
  SetWindowPos(popup_.m_hWnd, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_FALSE(texts_.empty());
  EXPECT_EQ(texts_.back(), u"正在录制视频，不允许调整窗口大小");
  EXPECT_EQ(popup_.videoArea.right, area.right);
  EXPECT_EQ(popup_.videoArea.bottom, area.bottom);
  // Closing is refused with its own message and the pop-up keeps its participant.
  Click(u"dlgvideo_videocontrol_close", true);
  EXPECT_EQ(texts_.back(), u"正在录制视频，请勿调整窗口大小。");
  EXPECT_EQ(popup_.userId, 2001u);

  // At least five frames are written before stopping, so the stop below has a file worth reporting
  // as saved.
  ASSERT_TRUE(PumpUntil([&] { return rec.FramesWritten() >= 5; }));
  texts_.clear();
  Click(u"dlgvideo_videocontrol_vcr", true);
  // Stopping returns the recorder to kInitialised, clears the switch and reports success once,
  // under the product title, for one .avi whose video and audio streams ffprobe names.
  EXPECT_EQ(rec.GetState(), CVideoCapture::kInitialised);
  EXPECT_FALSE(popup_.IsChecked(u"dlgvideo_videocontrol_vcr"));
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0], kRecordSaved);
  EXPECT_EQ(captions_.back(), LoadResString(kIdsProductTitle));
  const auto files = Recordings();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].substr(files[0].size() - 4), ".avi");
  auto probe = rectest::Probe(files[0]);
  EXPECT_EQ(probe["v.codec_name"], "msvideo1");
  EXPECT_EQ(probe["a.codec_name"], "pcm_s16le");

  // From state 2 a click starts again; stopped before any picture was
  // composed, the file holds nothing and is not called a success.
  Click(u"dlgvideo_videocontrol_vcr", true);
  ASSERT_EQ(rec.GetState(), CVideoCapture::kRecording);
  texts_.clear();
  Click(u"dlgvideo_videocontrol_vcr", true);
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0], kRecordNotSaved);
}

// A recording that cannot start is the hardware fault the program always
// said, with what the user can mend after it: a microphone that does not
// open, a recording folder that takes no file (a file in its place, or a
// folder that may not be written). Each was once told the same, which sent
// the user to check the devices.
TEST_F(VideoOutput, ARecordingThatCannotStartIsAHardwareFaultWithItsReasonAndLeavesTheSwitchOff) {
  enum Block { kNone, kFile, kReadOnly };
  struct Case {
    const char* microphone;
    Block block;
    std::vector<std::u16string> reason;
  };
  // The folder path as the message prints it, with the trailing slash.
  const std::u16string video = platform::utf8_to_utf16((fs::path(folder_) / "video").string()) + u"/";
  const Case cases[] = {
      {"lumora-no-such-microphone", kNone, {kRecordNoMicrophone}},
      {platform::audio::kToneMicrophone, kFile, {u"录像文件夹“" + video + u"”无法写入", u"不是文件夹", u"选项设置"}},
      {platform::audio::kToneMicrophone, kReadOnly, {u"录像文件夹“" + video + u"”无法写入", u"没有写入的权限"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    CDlgVideoOutput popup;
    ASSERT_NE(popup.Create(parent_), nullptr);
    popup.recorderMicrophone = c.microphone;
    popup.userId = 2002;
    popup.videoWidth = 176;
    popup.videoHeight = 144;
    popup.SetDisplayMode(0, 10, 10);
    // Each case starts without a video folder; kFile puts a file in its place and kReadOnly makes
    // a folder its owner may read and enter but not write.
    fs::remove_all(fs::path(folder_) / "video");
    if (c.block == kFile) std::ofstream(fs::path(folder_) / "video") << "x";  // a file where the folder should be
    if (c.block == kReadOnly) {
      fs::create_directories(fs::path(folder_) / "video");
      fs::permissions(fs::path(folder_) / "video", fs::perms::owner_read | fs::perms::owner_exec);
    }
    texts_.clear();
    {
      // The click is sent only while the hold is in effect, so the permission bits are honoured
      // for this thread; the hold ends before the folder is made writable again.
      FolderModesHold modes;
      ASSERT_TRUE(modes.Held()) << "the capabilities of this thread cannot be dropped";
      duPlugin* p = GetSkinPlugin(popup.m_hWnd, u"dlgvideo_videocontrol_vcr");
      SetSkinPluginChecked(p, true);
      duEventInfo e;
      e.code = 1;
      SendMessageW(popup.m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(p), reinterpret_cast<LPARAM>(&e));
    }
    std::error_code none;
    // Write permission is added back so remove_all can clear the folder; the error_code keeps this
    // from throwing in the cases where no folder is there.
    fs::permissions(fs::path(folder_) / "video", fs::perms::owner_all, fs::perm_options::add, none);
    ASSERT_EQ(texts_.size(), 1u) << c.microphone;
    // the words it always said, first
    EXPECT_EQ(texts_[0].rfind(kRecordHardwareFault, 0), 0u) << platform::utf16_to_utf8(texts_[0]);
    for (const std::u16string& part : c.reason)
      EXPECT_NE(texts_[0].find(part), std::u16string::npos) << platform::utf16_to_utf8(texts_[0]);
    // titled as every other box of the program
    EXPECT_EQ(captions_.back(), LoadResString(kIdsProductTitle));
    EXPECT_FALSE(popup.IsChecked(u"dlgvideo_videocontrol_vcr"));
    ASSERT_NE(popup.RecorderB(), nullptr);
    // The recorder was made but never reached kRecording.
    EXPECT_NE(popup.RecorderB()->GetState(), CVideoCapture::kRecording);
    DestroyWindow(popup.m_hWnd);
  }
  fs::remove_all(fs::path(folder_) / "video");
}

TEST_F(VideoOutput, RendersInTheProductLook) {
  popup_.EnableVideoControls(false);
  popup_.ShowUserName();
  popup_.SetDisplayMode(1, 20, 20);
  UpdateWindow(popup_.m_hWnd);
  // The picture is also saved for a person to look at only when LUMORA_SHOT_DIR is set.
  const char* out = std::getenv("LUMORA_SHOT_DIR");
  if (out) {
    EXPECT_TRUE(platform::SaveSnapshotPng(popup_.m_hWnd, std::string(out) + "/videopopup.png"));
  }
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(popup_.m_hWnd, &shot));
  // the caption band is the product's dark blue, the video area its dark
  // field
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
    return true;
  };
  // One pixel in the caption band at (100, 15) and one in the video area at (20, 60), with the top
  // byte masked off.
  const uint32_t caption = shot.Row(15)[100] & 0xFFFFFF;
  const uint32_t video = shot.Row(60)[20] & 0xFFFFFF;
  EXPECT_TRUE(near(caption, 0x3b5b7a)) << std::hex << caption;
  EXPECT_TRUE(near(video, 0x2a3b4d)) << std::hex << video;
  // the quiet camera picture sits in the middle of the video area
  RECT area = popup_.videoArea;
  const int cx = (area.left + area.right) / 2, cy = (area.top + area.bottom) / 2;
  int outline = 0;
  // An 80 by 48 box around the centre of the video area, 3840 pixels, must hold more than 100
  // pixels of the outline colour.
  for (int x = cx - 40; x < cx + 40; ++x)
    for (int y = cy - 24; y < cy + 24; ++y)
      if (near(shot.Row(y)[x] & 0xFFFFFF, 0x4d6680)) ++outline;
  EXPECT_GT(outline, 100);
}

}  // namespace
