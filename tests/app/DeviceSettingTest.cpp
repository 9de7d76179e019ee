// The device sections of "UserConfig.xml": the defaults the main window
// writes, and what each getter reads.
#include "app/CDeviceSetting.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "app/CIspManage.h"
#include "app/CUserSettingManage.h"
#include "platform/Text.h"

namespace {

// Turns the UTF-16 text the settings classes return into UTF-8, so it can be compared with and
// streamed as std::string.
std::string N(std::u16string_view s) { return platform::utf16_to_utf8(s); }

// The "name" sections under "config", each as its keys "key=text;...".
std::vector<std::string> Sections(const std::filesystem::path& file, const char16_t* name) {
  // Stays empty when the file fails to load or has no config element, so a test sees no sections
  // instead of failing here.
  std::vector<std::string> found;
  CXmlDoc doc;
  if (!doc.LoadFile(file)) return found;
  // Moves the cursor back to the top of the document before the search for config.
  doc.SetPosition(0, 0, 0);
  if (!doc.FindElement(u"config") || !doc.EnterElement()) return found;
  // Kept so that each section walk can return to config's level afterwards.
  const int config = doc.GetParentPosition();
  while (doc.FindElement(name)) {
    const int section = doc.GetMainPosition();
    std::string keys;
    // The inner FindElement() takes no name, so it steps through every child of the section in
    // order; two children give, for example, "isp=2;autostart=1;".
    doc.EnterElement();
    while (doc.FindElement())
      keys += N(doc.GetTagName(doc.GetMainPosition())) + "=" + N(doc.GetMainElementText()) + ";";
    // Returns to config's level at this section, so the next FindElement(name) searches the
    // following siblings and not the children just read.
    doc.SetPosition(config, section, 0);
    found.push_back(keys);
  }
  return found;
}

TEST(DeviceSetting, DefaultSectionsAreAppendedOnce) {
  TempDir dir;
  auto file = dir.path() / "UserConfig.xml";
  CUserSettingManage users;
  // Load creates UserConfig.xml, so AddDefaultSections has a file to extend.
  ASSERT_TRUE(users.Load(file));
  ASSERT_TRUE(CDeviceSetting::AddDefaultSections(file));
  std::string text = TempDir::read(file);
  // The default video and photo folders sit under the settings file's folder, each with a trailing
  // slash.
  std::string base = dir.str() + "/";
  // The three sections are appended after the last element Load wrote, just before </config>, with
  // each element on its own CRLF-ended line.
  EXPECT_NE(text.find("network/\"/>\r\n<devicesetting>"), std::string::npos) << "after the last section";
  EXPECT_NE(text.find("<devicesetting>\r\n<videosize>1</videosize>\r\n<videodevice/>\r\n<videofps>5</videofps>\r\n"
                      "<audioinput/>\r\n<audiooutput/>\r\n<audiocoderate>44100</audiocoderate>\r\n</devicesetting>\r\n"
                      "<recordsetting>\r\n<videoquality>\xE9\xAB\x98</videoquality>\r\n<videopath>" +
                      base + "video/</videopath>\r\n<photoformat>JPG</photoformat>\r\n<photopath>" + base +
                      "shoot/</photopath>\r\n</recordsetting>\r\n<syssetting>\r\n<autostart>1</autostart>\r\n"
                      "<recordpwd>1</recordpwd>\r\n<autologin>1</autologin>\r\n</syssetting>\r\n</config>"),
            std::string::npos)
      << text;
  // The second call returns false, and the file stays the same byte for byte.
  EXPECT_FALSE(CDeviceSetting::AddDefaultSections(file)) << "nothing is added when devicesetting exists";
  EXPECT_EQ(TempDir::read(file), text);

  CDeviceSetting device(file);
  ASSERT_TRUE(device.IsLoaded());
  int w = 0, h = 0;
  device.GetVideoSize(w, h);
  // Packs both numbers into one value: 176 * 1000 + 144 = 176144, the size that videosize 1 reads
  // as.
  EXPECT_EQ(w * 1000 + h, 176144);
  EXPECT_EQ(device.GetVideoFps(), 5);
  EXPECT_EQ(device.GetAudioCodeRate(), 44100);
  // The quality text that the defaults write reads back as code 1.
  EXPECT_EQ(device.GetVideoQuality(), 1);
  EXPECT_EQ(N(device.GetVideoPath()), base + "video/");
  EXPECT_EQ(device.GetPhotoFormat(), u"JPG");
  EXPECT_EQ(N(device.GetPhotoPath()), base + "shoot/");
  // An empty element such as <videodevice/> reads as an empty string.
  EXPECT_EQ(device.GetVideoDevice(), u"");
}

// The line detection runs before the main window writes the defaults, so a
// fresh file already holds "syssetting" with the chosen line.
TEST(DeviceSetting, ALineChosenBeforeTheDefaultsLeavesOneSystemSection) {
  TempDir dir;
  auto file = dir.path() / "UserConfig.xml";
  CUserSettingManage users;
  ASSERT_TRUE(users.Load(file));
  CIspManage::GetInstance()->SetFilePath(file);
  CIspManage::GetInstance()->SetCurIsp(2);
  // Dropping the singleton here makes the later GetInstance start from nothing, so its value can
  // only come from the file.
  CIspManage::DestroyInstance();
  ASSERT_TRUE(CDeviceSetting::AddDefaultSections(file));
  // AddDefaultSections fills the existing syssetting and adds no second one: the chosen isp stays
  // first and the default keys follow it.
  EXPECT_EQ(Sections(file, u"syssetting"), std::vector<std::string>{"isp=2;autostart=1;recordpwd=1;autologin=1;"})
      << TempDir::read(file);
  EXPECT_EQ(Sections(file, u"devicesetting").size(), 1u);
  EXPECT_EQ(Sections(file, u"recordsetting").size(), 1u);
  // A fresh instance reads the merged file, and the line must still be 2 after the defaults were
  // written.
  CIspManage::GetInstance()->SetFilePath(file);
  CIspManage::GetInstance()->Load();
  EXPECT_EQ(CIspManage::GetInstance()->GetCurIsp(), 2);
  // Leaves no singleton behind for the next test.
  CIspManage::DestroyInstance();
}

// A file written twice over by that fault reads and saves as one section:
// the first one's values (those the program read and wrote since) win.
TEST(DeviceSetting, ARepeatedSectionIsFoldedIntoTheFirst) {
  TempDir dir;
  auto file = dir.write("UserConfig.xml",
                        "<config><login_info/><syssetting><isp>1</isp><autostart>0</autostart></syssetting>"
                        "<devicesetting><videofps>15</videofps></devicesetting>"
                        "<syssetting><autostart>1</autostart><recordpwd>1</recordpwd></syssetting>"
                        "<syssetting><autologin>1</autologin></syssetting></config>");
  // Returns true here even though devicesetting already exists, because folding the repeated
  // sections rewrote the file.
  ASSERT_TRUE(CDeviceSetting::AddDefaultSections(file));
  // The first section's isp=1 and autostart=0 win over the later autostart=1, while recordpwd and
  // autologin, found only in later sections, are moved into the first.
  EXPECT_EQ(Sections(file, u"syssetting"), std::vector<std::string>{"isp=1;autostart=0;recordpwd=1;autologin=1;"})
      << TempDir::read(file);
  // The existing devicesetting gets none of the default keys: only videofps=15 remains.
  EXPECT_EQ(Sections(file, u"devicesetting"), std::vector<std::string>{"videofps=15;"});
  const std::string once = TempDir::read(file);
  // Once the sections are folded, a second call has nothing to change, so it returns false and
  // leaves the file untouched.
  EXPECT_FALSE(CDeviceSetting::AddDefaultSections(file));
  EXPECT_EQ(TempDir::read(file), once);
}

// Each row gives the stored videosize, videofps and videoquality texts, then the width, height,
// fps and quality code the getters must return for them.
TEST(DeviceSetting, GetterTable) {
  struct Case {
    const char* videosize;
    const char* videofps;
    const char* quality;
    int width, height, fps, qualityCode;
  } cases[] = {
      {"2", "15", "\xE4\xB8\xAD", 320, 240, 15, 2},
      {"3", "0", "\xE4\xBD\x8E", 176, 144, 10, 3},
      {"x", "text", "best", 176, 144, 10, 2},
      {"1", "-5", "", 176, 144, 10, 2},
  };
  // Each case writes its own file in its own folder. Videosize 2 gives 320 x 240, while 3, 1 and
  // the non-numeric "x" all give 176 x 144. An fps of 0, -5 or text falls back to 10, and quality
  // text the getter does not know, including empty text, gives code 2.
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
    // The &amp; entity is decoded, so the device name reads as "cam & co".
    EXPECT_EQ(device.GetVideoDevice(), u"cam & co");
  }
}

TEST(DeviceSetting, MissingFileOrSectionGivesDefaults) {
  TempDir dir;
  CDeviceSetting missing(dir.path() / "UserConfig.xml");
  // With no file at all the object reports that it is not loaded, yet every getter still answers.
  EXPECT_FALSE(missing.IsLoaded());
  int w = 0, h = 0;
  missing.GetVideoSize(w, h);
  // The fallbacks for a missing file are 176 x 144, 10 fps, an audio rate of 0 (not the 44100 the
  // defaults write) and an empty input.
  EXPECT_EQ(w * 1000 + h, 176144);
  EXPECT_EQ(missing.GetVideoFps(), 10);
  EXPECT_EQ(missing.GetAudioCodeRate(), 0);
  EXPECT_EQ(missing.GetAudioInput(), u"");

  // A missing section spoils no later lookup on the same object.
  auto file =
      dir.write("UserConfig.xml", "<config><devicesetting><audioinput>mic</audioinput></devicesetting></config>");
  // This file has no recordsetting, so GetVideoPath returns empty; GetAudioInput, called after it,
  // must still find devicesetting.
  CDeviceSetting device(file);
  EXPECT_EQ(device.GetVideoPath(), u"");
  EXPECT_EQ(device.GetAudioInput(), u"mic");
}

}  // namespace
