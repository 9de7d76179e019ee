// The folder rule: the program folder when it may be written, else the XDG
// data folder; the installed data beside an installed program.
#include "platform/appdata.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary root holding a prog folder. Dir builds paths under that root
// with a trailing slash, the form in which the chosen folders are compared.
class AppDataTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_ / "prog"); }
  // The folder a test made read-only can go with the rest.
  void TearDown() override { chmod((root_ / "prog").c_str(), 0755); }
  std::string Dir(const std::string& rel) const { return (root_ / rel).string() + "/"; }
  const TempDir made_{"lumora-appdata"};
  const fs::path root_ = made_.path();
};

TEST_F(AppDataTest, WritableProgramFolderIsUsed) {
  EXPECT_EQ(platform::choose_data_dir(Dir("prog"), Dir("xdg").c_str(), Dir("home").c_str()), Dir("prog"));
  EXPECT_FALSE(fs::exists(root_ / "xdg")) << "nothing is created when not needed";
}

TEST_F(AppDataTest, SystemFoldersGoToTheXdgFolder) {
  // A set XDG folder gets lumora/ appended. With none, or with a relative one, the home folder's
  // .local/share/lumora/ is used. With neither, the program folder comes back unchanged.
  struct Case {
    const char* program;
    std::string xdg;
    std::string home;
    std::string expected;
  } cases[] = {
      {"/usr/bin/", Dir("xdg"), Dir("home"), Dir("xdg") + "lumora/"},
      {"/opt/lumora/", "", Dir("home"), Dir("home") + ".local/share/lumora/"},
      {"/usr/lib/lumora", "relative/xdg", Dir("home2"), Dir("home2") + ".local/share/lumora/"},
      {"/usr/bin/", "", "", "/usr/bin/"},
  };
  for (const Case& c : cases) {
    std::string got = platform::choose_data_dir(c.program, c.xdg.empty() ? nullptr : c.xdg.c_str(),
                                                c.home.empty() ? nullptr : c.home.c_str());
    EXPECT_EQ(got, c.expected) << c.program;
    // Only a folder other than the program's must have been created by the call.
    if (got != c.program) {
      EXPECT_TRUE(fs::is_directory(got)) << got;
    }
  }
}

TEST_F(AppDataTest, ReadOnlyProgramFolderGoesToTheXdgFolder) {
  // Root could still write into the 0555 folder, so the case would prove nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  chmod((root_ / "prog").c_str(), 0555);
  EXPECT_EQ(platform::choose_data_dir(Dir("prog"), Dir("xdg").c_str(), nullptr), Dir("xdg") + "lumora/");
}

TEST_F(AppDataTest, InstalledDataLiesInShare) {
  fs::create_directories(root_ / "usr/bin");
  // Each step adds a folder: first no share folder, then share/lumora/skin, then a skin folder
  // beside the program, which takes precedence over share.
  EXPECT_EQ(platform::choose_resource_dir(Dir("usr/bin")), Dir("usr/bin")) << "no share folder";
  fs::create_directories(root_ / "usr/share/lumora/skin");
  EXPECT_EQ(platform::choose_resource_dir(Dir("usr/bin")), Dir("usr/share/lumora"));
  fs::create_directories(root_ / "usr/bin/skin");
  EXPECT_EQ(platform::choose_resource_dir(Dir("usr/bin")), Dir("usr/bin")) << "a skin beside the program wins";
  EXPECT_EQ(platform::choose_resource_dir(Dir("prog")), Dir("prog"));
}

}  // namespace
