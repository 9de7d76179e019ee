// The three device lists the options dialog shows.
#include <gtest/gtest.h>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <cstdlib>
#include <map>
#include <string>

#include "media/CSampleGrabberCB.h"
#include "media/MediaDevices.h"
#include "platform/Text.h"
#include "platform/audio/AudioDevice.h"
#include "tests/media/AudioTestSupport.h"

namespace {

using namespace audiotest;

// Nodes that are no capture devices (here: plain files named like them, or
// nothing at all) give no camera: the caller's list stays as it was.
TEST(MediaDevices, NoCameraKeepsTheListAndReturnsOne) {
  const TempDir made("lumora-media");
  std::string dir = made.str();
  std::list<std::u16string> names{u"kept"};
  SetVideoDeviceFolder(dir);
  EXPECT_EQ(EnumVideoCaptureDevices(names), 1);
  WriteFile(dir + "/video0", "x", 1);
  WriteFile(dir + "/video1", "", 0);
  EXPECT_EQ(EnumVideoCaptureDevices(names), 1);
  EXPECT_EQ(names, std::list<std::u16string>{u"kept"});
  SetVideoDeviceFolder("/dev");
  std::string out;
  RunTool("rm -rf " + dir, &out);
}

// The options dialog's list and capture's are one: the synthetic camera is
// listed when switched on, and the count is a count, not a result code.
TEST(MediaDevices, TheCameraListIsCapturesListAndCountsCameras) {
  const TempDir made("lumora-media");
  std::string dir = made.str();
  SetVideoDeviceFolder(dir);
  unsetenv("LUMORA_SYNTHETIC_VIDEO");
  EXPECT_EQ(CountVideoCaptureDevices(), 0);
  setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
  std::list<std::u16string> names{u"kept"};
  EXPECT_EQ(EnumVideoCaptureDevices(names), 0);
  EXPECT_EQ(names, std::list<std::u16string>{u"Lumora Test Camera"});
  EXPECT_EQ(CountVideoCaptureDevices(), 1);
  std::vector<std::string> capture = ListCameraNames();
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_EQ(platform::utf8_to_utf16(capture[0]), names.front());
  unsetenv("LUMORA_SYNTHETIC_VIDEO");
  SetVideoDeviceFolder("/dev");
  std::string out;
  RunTool("rm -rf " + dir, &out);
}

TEST(MediaDevices, SoundListsAppendAfterWhatIsThere) {
  setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  for (bool input : {true, false}) {
    std::list<std::u16string> names{u"before"};
    EXPECT_EQ(input ? EnumAudioInputDevices(names) : EnumAudioOutputDevices(names), 0);
    auto devices = input ? platform::audio::ListCaptureDevices() : platform::audio::ListPlaybackDevices();
    ASSERT_EQ(names.size(), devices.size() + 1);
    EXPECT_EQ(names.front(), u"before");
    // Positions after the caller's own entries follow the device list, so a
    // position is the index the media manager opens; the default is said in
    // the program's words.
    auto name = std::next(names.begin());
    for (const auto& d : devices)
      EXPECT_EQ(*name++,
                d.name == "default" ? std::u16string(kDefaultSoundDeviceText) : platform::utf8_to_utf16(d.description));
    EXPECT_EQ(names.back(), input ? u"Lumora tone microphone" : u"Lumora test speaker");
  }
  unsetenv("LUMORA_SYNTHETIC_AUDIO");
}

// ALSA says the same lines at every listing on a machine without a sound
// card (some thirty a time): the audio logger keeps each the first time.
TEST(MediaDevices, AlsasMessagesAreLoggedOncePerKind) {
  struct Keep : log4cplus::Appender {
    ~Keep() override { destructorImpl(); }
    void close() override {}
    void append(const log4cplus::spi::InternalLoggingEvent& e) override {
      if (e.getMessage().rfind("alsa: ", 0) == 0) ++said[e.getLoggerName() + " " + e.getMessage()];
    }
    std::map<std::string, int> said;
  };
  auto* keep = new Keep;
  const log4cplus::SharedAppenderPtr kept(keep);
  log4cplus::Logger program = log4cplus::Logger::getInstance("logger");
  program.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  program.addAppender(kept);
  for (int i = 0; i < 3; ++i) {
    platform::audio::ListCaptureDevices();
    platform::audio::ListPlaybackDevices();
  }
  program.removeAppender(kept);
  if (keep->said.empty()) GTEST_SKIP() << "ALSA has nothing to say on this machine";
  for (const auto& [line, times] : keep->said) {
    EXPECT_EQ(times, 1) << line;
    EXPECT_EQ(line.rfind("logger.audio ", 0), 0u) << line;
  }
}

}  // namespace
