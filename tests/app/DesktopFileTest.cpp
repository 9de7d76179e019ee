// The desktop file and its installation: the desktop's own validator accepts
// it, and xdg-open of a "mirel://" link, with a private XDG configuration,
// starts our Exec line, whose process hands the link to the running instance.
#include "DriverProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const std::string kDesktopFile = std::string(LUMORA_SOURCE_DIR) + "/scripts/lumora.desktop";

int run(const std::string& command) { return std::system(command.c_str()); }

TEST(DesktopFile, ValidatesAndRegistersOnlyTheMirelScheme) {
  ASSERT_EQ(run("desktop-file-validate " + kDesktopFile), 0);
  std::string text = TempDir::read(kDesktopFile);
  EXPECT_NE(text.find("\nExec=lumora %u\n"), std::string::npos);
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/mirel;\n"), std::string::npos);
  EXPECT_NE(text.find("\nStartupNotify=true\n"), std::string::npos);
  EXPECT_NE(text.find("\nStartupWMClass=Lumora\n"), std::string::npos);
  EXPECT_EQ(text.find("mireltry"), std::string::npos);
}

TEST(DesktopFile, XdgOpenOfALinkReachesTheRunningInstance) {
  DriverRun driver;
  std::string home = driver.dir().str() + "/home";
  std::string program = driver.dir().str() + "/lumora";
  std::filesystem::create_directories(home);
  std::filesystem::copy_file(LUMORA_INSTANCE_DRIVER, program);
  std::string env = "HOME='" + home + "' XDG_DATA_HOME='" + home + "/share' XDG_CONFIG_HOME='" + home +
                    "/config' XDG_DATA_DIRS='" + home + "/share' ";
  ASSERT_EQ(run(env + LUMORA_SOURCE_DIR + "/scripts/install-desktop --user --program '" + program + "' >/dev/null"), 0);
  EXPECT_EQ(run("desktop-file-validate '" + home + "/share/applications/lumora.desktop'"), 0);

  pid_t instance = driver.start({"instance"});
  ASSERT_TRUE(driver.waitFor("main-window")) << driver.text();
  // xdg-open asks for a display before it looks for a scheme handler; our
  // stand-in never opens it.
  std::string open = env + "DISPLAY=:79 XDG_RUNTIME_DIR='" + driver.runtime() + "' LUMORA_TEST_LOG='" + driver.log() +
                     "' LUMORA_TEST_LINK_INSTANCE=1 ASAN_OPTIONS=detect_leaks=0 xdg-open " + "'mirel://QUJD/'";
  EXPECT_EQ(run(open), 0);
  ASSERT_TRUE(driver.waitFor("delivered mirel://QUJD/|")) << driver.text();
  EXPECT_EQ(driver.count("started mirel://QUJD/"), 1);
  EXPECT_EQ(driver.count("handed-over mirel://QUJD/"), 1);
  EXPECT_EQ(driver.count("instance "), 1);
  kill(instance, SIGTERM);
  DriverRun::waitExit(instance);
}

// The desktop file names the icon "lumora": the installation puts it into the
// hicolor theme in several sizes, and the 48-pixel one is the picture the
// program shows in its title bar and the tray (the first of its icon file).
TEST(DesktopFile, InstallsTheProductIconInTheThemeAsTheProgramShowsIt) {
  TempDir dir;
  std::string home = dir.str() + "/home";
  std::filesystem::create_directories(home);
  std::string program = dir.write("lumora", "#!/bin/sh\n").string();
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::string env = "HOME='" + home + "' XDG_DATA_HOME='" + home + "/share' XDG_CONFIG_HOME='" + home +
                    "/config' XDG_DATA_DIRS='" + home + "/share' ";
  ASSERT_EQ(run(env + LUMORA_SOURCE_DIR + "/scripts/install-desktop --user --program '" + program + "' >/dev/null"), 0);
  EXPECT_NE(TempDir::read(home + "/share/applications/lumora.desktop").find("\nIcon=lumora\n"), std::string::npos);
  const std::string theme = home + "/share/icons/hicolor/";
  for (int n : {16, 32, 48, 64, 128, 256}) {
    const std::string icon = theme + std::to_string(n) + "x" + std::to_string(n) + "/apps/lumora.png";
    ASSERT_TRUE(std::filesystem::exists(icon)) << icon;
    EXPECT_EQ(
        run("test \"$(identify -format '%wx%h' '" + icon + "')\" = " + std::to_string(n) + "x" + std::to_string(n)), 0)
        << icon;
  }
  // no pixel further apart than the icon file's 8-bit palette moves it
  const std::string same = "compare -metric AE -fuzz 6% '" + theme + "48x48/apps/lumora.png' '" + LUMORA_SOURCE_DIR +
                           "/skin/default/icon.ico[0]' null: 2>'" + dir.str() + "/diff'";
  run(same);
  EXPECT_EQ(TempDir::read(dir.str() + "/diff"), "0") << "the theme's icon is not the program's";
}

}  // namespace
