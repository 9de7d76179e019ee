// The device sections of "UserConfig.xml": the defaults the main window
// writes, and what each getter reads.
#include "app/CDeviceSetting.h"

#include <gtest/gtest.h>

#include "TempDir.h"
#include "app/CUserSettingManage.h"
#include "platform/Text.h"

namespace {

std::string N(std::u16string_view s) { return platform::utf16_to_utf8(s); }

TEST(DeviceSetting, DefaultSectionsAreAppendedOnce) {
  TempDir dir;
  auto file = dir.path() / "UserConfig.xml";
  CUserSettingManage users;
  ASSERT_TRUE(users.Load(file));
  ASSERT_TRUE(CDeviceSetting::AddDefaultSections(file));
  std::string text = TempDir::read(file);
  std::string base = dir.str() + "/";
  EXPECT_NE(text.find("network/\"/>\r\n<devicesetting>"), std::string::npos) << "after the last section";
  EXPECT_NE(text.find("<devicesetting>\r\n<videosize>1</videosize>\r\n<videodevice/>\r\n<videofps>5</videofps>\r\n"
                      "<audioinput/>\r\n<audiooutput/>\r\n<audiocoderate>44100</audiocoderate>\r\n</devicesetting>\r\n"
                      "<recordsetting>\r\n<videoquality>\xE9\xAB\x98</videoquality>\r\n<videopath>" +
                      base + "video/</videopath>\r\n<photoformat>JPG</photoformat>\r\n<photopath>" + base +
                      "shoot/</photopath>\r\n</recordsetting>\r\n<syssetting>\r\n<autostart>1</autostart>\r\n"
                      "<recordpwd>1</recordpwd>\r\n<autologin>1</autologin>\r\n</syssetting>\r\n</config>"),
            std::string::npos)
      << text;
  EXPECT_FALSE(CDeviceSetting::AddDefaultSections(file)) << "nothing is added when devicesetting exists";
  EXPECT_EQ(TempDir::read(file), text);

  CDeviceSetting device(file);
  ASSERT_TRUE(device.IsLoaded());
  int w = 0, h = 0;
  device.GetVideoSize(w, h);
  EXPECT_EQ(w * 1000 + h, 176144);
  EXPECT_EQ(device.GetVideoFps(), 5);
  EXPECT_EQ(device.GetAudioCodeRate(), 44100);
  EXPECT_EQ(device.GetVideoQuality(), 1);
  EXPECT_EQ(N(device.GetVideoPath()), base + "video/");
  EXPECT_EQ(device.GetPhotoFormat(), u"JPG");
  EXPECT_EQ(N(device.GetPhotoPath()), base + "shoot/");
  EXPECT_EQ(device.GetVideoDevice(), u"");
}

TEST(DeviceSetting, GetterTable) {
  struct Case {
    const char* videosize;
    const char* videofps;
    const char* quality;
    int width, height, fps, qualityCode;
  } cases[] = {
      {"2", "15", "\xE4\xB8\xAD", 320, 240, 15, 2}, {"3", "0", "\xE4\xBD\x8E", 176, 144, 10, 3},
      {"x", "text", "best", 176, 144, 10, 2},       {"1", "-5", "", 176, 144, 10, 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto file = dir.write("UserConfig.xml", std::string("<config><devicesetting><videosize>") + c.videosize +
                                                "</videosize><videofps>" + c.videofps +
                                                "</videofps><videodevice>cam &amp; co</videodevice>"
                                                "</devicesetting><recordsetting><videoquality>" +
                                                c.quality + "</videoquality></recordsetting></config>");
    CDeviceSetting device(file);
    int w = 0, h = 0;
    device.GetVideoSize(w, h);
    EXPECT_EQ(w, c.width) << c.videosize;
    EXPECT_EQ(h, c.height) << c.videosize;
    EXPECT_EQ(device.GetVideoFps(), c.fps) << c.videofps;
    EXPECT_EQ(device.GetVideoQuality(), c.qualityCode) << c.quality;
    EXPECT_EQ(device.GetVideoDevice(), u"cam & co");
  }
}

TEST(DeviceSetting, MissingFileOrSectionGivesDefaults) {
  TempDir dir;
  CDeviceSetting missing(dir.path() / "UserConfig.xml");
  EXPECT_FALSE(missing.IsLoaded());
  int w = 0, h = 0;
  missing.GetVideoSize(w, h);
  EXPECT_EQ(w * 1000 + h, 176144);
  EXPECT_EQ(missing.GetVideoFps(), 10);
  EXPECT_EQ(missing.GetAudioCodeRate(), 0);
  EXPECT_EQ(missing.GetAudioInput(), u"");

  // A missing section spoils no later lookup on the same object.
  auto file = dir.write("UserConfig.xml",
                        "<config><devicesetting><audioinput>mic</audioinput></devicesetting></config>");
  CDeviceSetting device(file);
  EXPECT_EQ(device.GetVideoPath(), u"");
  EXPECT_EQ(device.GetAudioInput(), u"mic");
}

}  // namespace
