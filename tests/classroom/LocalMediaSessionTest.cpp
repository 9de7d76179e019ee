// The local media session without a media manager: its size tables, the
// device choice, and the pictures its frame callback takes on request.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/CDeviceSetting.h"
#include "classroom/CLocalMediaSession.h"
#include "dialogs/OptionsFile.h"
#include "media/CClientMediaManager.h"
#include "media/CWaveInCapture.h"
#include "media/MediaDevices.h"
#include "platform/audio/AudioDevice.h"
#include "media/CVideoShowBase.h"
#include "media/CVideoStreamManager.h"
#include "platform/Text.h"
#include "platform/gfx/Image.h"
#include "classroom/VideoRecording.h"
#include "tests/support/FolderModes.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(LocalMediaSession, VideoSizesByIndexAndIndexesByWidth) {
  struct Size {
    int index, width, height;
  };
  for (const Size& c : {Size{0, 176, 144}, Size{1, 320, 240}, Size{2, 352, 288}, Size{3, 640, 480}, Size{4, 160, 120},
                        Size{5, 0, 0}, Size{-1, 0, 0}}) {
    int w = -1, h = -1;
    CLocalMediaSession::VideoSizeFromIndex(c.index, w, h);
    EXPECT_EQ(w, c.width) << c.index;
    EXPECT_EQ(h, c.height) << c.index;
  }
  struct Width {
    int width, index;
  };
  for (const Width& c :
       {Width{160, 4}, Width{320, 1}, Width{352, 2}, Width{640, 3}, Width{176, 0}, Width{800, 0}, Width{0, 0}}) {
    int index = -1;
    CLocalMediaSession::VideoSizeIndexFromWidth(index, c.width, 99);
    EXPECT_EQ(index, c.index) << c.width;
  }
}

TEST(LocalMediaSession, ADeviceIsChosenByItsPositionAndAMissingNameGivesTheCount) {
  const std::list<std::u16string> devices = {u"default", u"USB 麦克风", u"lumora-tone-microphone", u"USB 麦克风"};
  struct Case {
    std::u16string name;
    int index;
  };
  for (const Case& c : {Case{u"default", 0}, Case{u"USB 麦克风", 1}, Case{u"lumora-tone-microphone", 2},
                        Case{u"gone", 4}, Case{u"", 0}})
    EXPECT_EQ(CLocalMediaSession::DeviceIndex(devices, c.name), c.index) << platform::utf16_to_utf8(c.name);
  EXPECT_EQ(CLocalMediaSession::DeviceIndex({}, u"x"), 0);
  // nothing chosen in the settings is the default device, not a missing one
}

TEST(LocalMediaSession, ClosingASessionNeverMadeDoesNothing) {
  CLocalMediaSession session;
  session.Close();
  EXPECT_FALSE(session.Created());
  EXPECT_EQ(session.manager, nullptr);
}

// The options say that what is changed in class takes effect at the next
// speech: the microphone named now is the one the next speech opens, and the
// speaker named now plays what the others say at once, when the options are
// saved. (The session once kept the microphone it was made with, and the
// speaker was chosen only when the devices first opened.) A microphone
// that failed at the start of the speech is another matter: the one named
// in its place opens at once.
TEST(LocalMediaSession, TheSoundDevicesChosenInClassAreTheOnesUsed) {
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  TempDir dir("lumora-session-devices");
  const std::string file = dir.str() + "/UserConfig.xml";
  std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config/>\n";
  ASSERT_TRUE(CDeviceSetting::AddDefaultSections(file));
  CDeviceSetting::UseFile(file);
  std::list<std::u16string> inputs, outputs;
  SoundDevicesOfRun(inputs, outputs);
  const int tone = CLocalMediaSession::DeviceIndex(inputs, u"Lumora tone microphone");
  const int speaker = CLocalMediaSession::DeviceIndex(outputs, u"Lumora test speaker");
  ASSERT_LT(tone, int(inputs.size()));
  ASSERT_LT(speaker, int(outputs.size()));

  CLocalMediaSession session;
  session.Create(1001);
  ASSERT_NE(session.manager, nullptr);
  session.Start();
  EXPECT_EQ(session.manager->MicrophoneIndex(), 0) << "nothing chosen: the default microphone (the list's first)";
  EXPECT_EQ(session.manager->SpeakerIndex(), 0);
  session.Stop();
  // devices that are not there, then the ones that are
  ASSERT_TRUE(options::SetSetting(file, options::kDeviceSection, u"audioinput", u"一个拔掉的麦克风"));
  ASSERT_TRUE(options::SetSetting(file, options::kDeviceSection, u"audiooutput", u"一个拔掉的扬声器"));
  session.ApplySpeakerChoice();
  EXPECT_FALSE(session.Start().heard);
  const int gone = int(inputs.size());
  EXPECT_EQ(session.manager->MicrophoneIndex(), gone);
  session.Stop();

  ASSERT_TRUE(options::SetSetting(file, options::kDeviceSection, u"audioinput", u"Lumora tone microphone"));
  ASSERT_TRUE(options::SetSetting(file, options::kDeviceSection, u"audiooutput", u"Lumora test speaker"));
  session.ApplySpeakerChoice();
  EXPECT_EQ(session.manager->SpeakerIndex(), speaker);
  EXPECT_EQ(platform::audio::SelectedPlaybackDevice(), platform::audio::kTestSpeaker);
  EXPECT_EQ(session.manager->MicrophoneIndex(), gone) << "the microphone waits for the next speech";
  EXPECT_TRUE(session.Start().heard) << "the speech is heard";
  EXPECT_EQ(session.manager->MicrophoneIndex(), tone);
  EXPECT_TRUE(session.manager->Microphone()->Running()) << "the tone microphone opens";
  session.Stop();
  // one no longer there: the speech is not heard, and Start says so
  ASSERT_TRUE(options::SetSetting(file, options::kDeviceSection, u"audioinput", u"一个拔掉的麦克风"));
  EXPECT_FALSE(session.Start().heard);
  EXPECT_FALSE(session.manager->Microphone()->Running());
  EXPECT_TRUE(session.MicrophoneFailed());
  EXPECT_FALSE(session.ReopenFailedDevices().microphone) << "the one named still is not there";
  // the one there is named, in the same speech: it opens at once
  ASSERT_TRUE(options::SetSetting(file, options::kDeviceSection, u"audioinput", u"Lumora tone microphone"));
  EXPECT_TRUE(session.ReopenFailedDevices().microphone);
  EXPECT_TRUE(session.manager->Microphone()->Running());
  EXPECT_FALSE(session.MicrophoneFailed());
  session.Stop();
  // one that works is not opened again
  EXPECT_TRUE(session.Start().heard);
  EXPECT_FALSE(session.ReopenFailedDevices().microphone);
  session.Stop();
  session.Close();
  platform::audio::SelectPlaybackDevice("default");
  CDeviceSetting::UseFile({});
  unsetenv("LUMORA_SYNTHETIC_AUDIO");
}

struct Place : CVideoShowBase {
  void ResetAudioLevel() override {}
  bool ShowUserName() override { return true; }
};

class SessionPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.str();
    std::ofstream(folder_ + "/UserConfig.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config/>\n";
    ASSERT_TRUE(CDeviceSetting::AddDefaultSections(folder_ + "/UserConfig.xml"));
    CDeviceSetting::UseFile(folder_ + "/UserConfig.xml");
    session_.uploadSnapshot = [this](const std::string& path, std::string& name) {
      uploads_.push_back(path);
      name = "shot" + std::to_string(uploads_.size()) + ".jpg";
      return true;
    };
    session_.announceSnapshot = [this](const std::string& name) { announced_.push_back(name); };
    // A decoded 8x6 picture: bottom-up B, G, R, all blue.
    for (int i = 0; i < 8 * 6; ++i) pixels_.insert(pixels_.end(), {200, 40, 10});
    picture_.data = pixels_.data();
    picture_.length = static_cast<uint32_t>(pixels_.size());
    picture_.width = 8;
    picture_.height = 6;
    own_.userId = 1001;
    own_.ownUser = true;
    other_.userId = 2001;
  }
  void TearDown() override {
    CDeviceSetting::UseFile({});
    fs::remove_all(folder_);
  }
  std::vector<std::string> Photos() {
    std::vector<std::string> out;
    const fs::path dir = fs::path(folder_) / "shoot";
    if (fs::is_directory(dir))
      for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().string());
    return out;
  }

  TempDir dir_{"lumora-session"};
  std::string folder_;
  CLocalMediaSession session_;
  std::vector<std::string> uploads_, announced_;
  std::vector<uint8_t> pixels_;
  VideoPicture picture_;
  Place own_, other_;
};

// Each snapshot is announced when the next one is taken; only the own
// camera's frames serve the request, and each request is served once.
TEST_F(SessionPictures, SnapshotsUploadAtOnceAndAnnounceTheEarlierOne) {
  session_.HandleFrame(1001, picture_, &own_);
  EXPECT_TRUE(uploads_.empty()) << "no snapshot was asked for";
  session_.RequestSnapshot();
  session_.HandleFrame(2001, picture_, &other_);
  EXPECT_TRUE(uploads_.empty()) << "another participant's frame is not the own camera";
  EXPECT_TRUE(session_.SnapshotRequested());
  session_.HandleFrame(1001, picture_, &own_);
  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_TRUE(announced_.empty());
  EXPECT_EQ(session_.LastSnapshotName(), "shot1.jpg");
  EXPECT_FALSE(session_.SnapshotRequested());
  session_.HandleFrame(1001, picture_, &own_);
  EXPECT_EQ(uploads_.size(), 1u);

  session_.RequestSnapshot();
  session_.HandleFrame(1001, picture_, &own_);
  ASSERT_EQ(uploads_.size(), 2u);
  ASSERT_EQ(announced_, std::vector<std::string>{"shot1.jpg"});
  EXPECT_EQ(session_.LastSnapshotName(), "shot2.jpg");

  // The file waits in the user's own folder, closed to others.
  const fs::path file = uploads_[0];
  EXPECT_EQ(file.filename(), "1.jpg");
  struct stat st {};
  ASSERT_EQ(stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
  EXPECT_EQ(st.st_uid, getuid());
  platform::Image saved;
  ASSERT_EQ(saved.Load(file.string()), 0);
  EXPECT_EQ(saved.Width(), 8);
  EXPECT_EQ(saved.Height(), 6);
}

TEST_F(SessionPictures, APhotoIsTakenOfTheAskedParticipantOnlyAndOnce) {
  session_.RequestPicture(2001);
  session_.HandleFrame(1001, picture_, &own_);
  EXPECT_TRUE(Photos().empty());
  EXPECT_TRUE(session_.PictureRequested());
  session_.HandleFrame(2001, picture_, &other_);
  EXPECT_FALSE(session_.PictureRequested());
  const auto photos = Photos();
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_EQ(photos[0], session_.LastPhotoPath());
  EXPECT_EQ(photos[0].substr(photos[0].size() - 4), ".JPG");
  platform::Image saved;
  ASSERT_EQ(saved.Load(photos[0]), 0);
  // blue, as the frame was
  const uint32_t px = saved.Row(3)[4];
  EXPECT_GT(px & 0xFF, 150u) << std::hex << px;
  EXPECT_LT((px >> 16) & 0xFF, 60u) << std::hex << px;
  // no second photo without a second request, and no upload for a photo
  session_.HandleFrame(2001, picture_, &other_);
  EXPECT_EQ(Photos().size(), 1u);
  EXPECT_TRUE(uploads_.empty());
}

// A photo is told either way: saved, with its file; not saved (a photo
// folder that may not be written), with the folder and the reason. It was
// only logged, so the user could not tell the two apart.
TEST_F(SessionPictures, APhotoSavedOrNotIsToldWithWhereItWentOrWhy) {
  std::vector<CLocalMediaSession::PhotoTaken> told;
  session_.photoTaken = [&](const CLocalMediaSession::PhotoTaken& photo) { told.push_back(photo); };
  session_.RequestPicture(2001);
  session_.HandleFrame(2001, picture_, &other_);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].saved);
  EXPECT_EQ(told[0].path, session_.LastPhotoPath());
  const std::u16string saved = PhotoTakenText(told[0]);
  EXPECT_NE(saved.find(platform::utf8_to_utf16(told[0].path)), std::u16string::npos) << platform::utf16_to_utf8(saved);

  const fs::path locked = fs::path(folder_) / "locked photos";
  fs::create_directories(locked);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  ASSERT_TRUE(options::SetSetting(folder_ + "/UserConfig.xml", options::kRecordSection, u"photopath",
                                  platform::utf8_to_utf16(locked.string())));
  {
    FolderModesHold modes;
    ASSERT_TRUE(modes.Held()) << "the capabilities of this thread cannot be dropped";
    session_.RequestPicture(2001);
    session_.HandleFrame(2001, picture_, &other_);
  }
  chmod(locked.c_str(), 0755);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_FALSE(told[1].saved);
  EXPECT_EQ(told[1].error, EACCES);
  EXPECT_TRUE(fs::is_empty(locked));
  const std::u16string refused = PhotoTakenText(told[1]);
  for (const std::u16string& part :
       {std::u16string(u"照片没有保存"), platform::utf8_to_utf16(locked.string()), std::u16string(u"没有写入的权限")})
    EXPECT_NE(refused.find(part), std::u16string::npos) << platform::utf16_to_utf8(refused);
}

TEST_F(SessionPictures, AShortFrameTakesNoPicture) {
  picture_.length = 10;
  session_.RequestPicture(2001);
  session_.HandleFrame(2001, picture_, &other_);
  EXPECT_TRUE(Photos().empty());
  session_.RequestSnapshot();
  session_.HandleFrame(1001, picture_, &own_);
  EXPECT_TRUE(uploads_.empty());
  // without a display context nothing is looked at
  picture_.length = static_cast<uint32_t>(pixels_.size());
  session_.RequestSnapshot();
  session_.HandleFrame(1001, picture_, nullptr);
  EXPECT_TRUE(session_.SnapshotRequested());
}

}  // namespace
