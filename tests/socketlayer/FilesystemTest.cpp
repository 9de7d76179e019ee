/*
 * Tests the sl_ file functions against a fresh temporary folder per test. Each test builds its
 * paths under root_ through path(), and TearDown deletes the whole tree afterwards. Most calls are
 * checked through both the char and the char16_t overloads, so the two path encodings must reach
 * the same files. The tests cover recursive folder creation, file sizes above 32 bits, rename,
 * remove and access, and the running program's own path.
 */
#include "socketlayer/SL_FileSystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace {

class FileSystem : public ::testing::Test {
 protected:
  // What a test leaves behind can be removed.
  void TearDown() override {
    // remove_all takes an error_code, so a cleanup failure fails the test instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(root_.path(), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  // Joins with a forward slash, so the tests below can check for backslash paths by their
  // forward-slash form.
  std::string path(const std::string& rel) const { return root_.str() + "/" + rel; }
  TempDir root_{"lumora-fs"};
};

TEST_F(FileSystem, MkdirRecursive) {
  EXPECT_EQ(sl_mkdir(path("a").c_str()), 0);
  // Only a exists: b and c are made.
  EXPECT_EQ(sl_mkdir_recursive(path("a/b/c").c_str()), 0);
  EXPECT_TRUE(sl_file_exists(path("a/b/c").c_str()));
  // An existing folder is success, with or without a trailing separator.
  EXPECT_EQ(sl_mkdir_recursive(path("a/b/c").c_str()), 0);
  EXPECT_EQ(sl_mkdir_recursive(path("a/b/").c_str()), 0);
  // Backslashes separate folders too, also in wide strings.
  EXPECT_EQ(sl_mkdir_recursive(path("x\\y\\z").c_str()), 0);
  EXPECT_TRUE(sl_file_exists(path("x/y/z").c_str()));
  const std::u16string wide = platform::utf8_to_utf16(path("\xE6\x95\x99\xE5\xAE\xA4\\docs"));
  EXPECT_EQ(sl_mkdir_recursive(wide.c_str()), 0);
  EXPECT_TRUE(sl_file_exists(path("\xE6\x95\x99\xE5\xAE\xA4/docs").c_str()));

  // A file in the way is a failure.
  FILE* f = std::fopen(path("plain").c_str(), "w");
  std::fclose(f);
  // The path exists but is a file, so an existing-path success does not cover it.
  EXPECT_EQ(sl_mkdir_recursive(path("plain").c_str()), -1);
  // Fails when a parent on the way is a file.
  EXPECT_EQ(sl_mkdir_recursive(path("plain/sub").c_str()), -1);
  // An empty path has no folder to make and returns -1.
  EXPECT_EQ(sl_mkdir_recursive(""), -1);
}

TEST_F(FileSystem, FileSizesAreSixtyFourBit) {
  const std::string big = path("big.bin");
  FILE* f = std::fopen(big.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // A sparse file past 4 GB costs no disk space.
  ASSERT_EQ(truncate(big.c_str(), 5000000000LL), 0);
  int64_t size = 0;
  EXPECT_EQ(sl_file_size(big.c_str(), &size), 0);
  EXPECT_EQ(size, 5000000000LL);
  EXPECT_EQ(sl_file_size(platform::utf8_to_utf16(big).c_str(), &size), 0);
  EXPECT_EQ(size, 5000000000LL);
  // A missing file returns -1.
  EXPECT_EQ(sl_file_size(path("missing").c_str(), &size), -1);
}

TEST_F(FileSystem, RenameRemoveAndAccess) {
  const std::string a = path("a.txt"), b = path("b.txt");
  FILE* f = std::fopen(a.c_str(), "w");
  std::fputs("x", f);
  std::fclose(f);
  EXPECT_EQ(sl_access(a.c_str(), R_OK), 0);
  EXPECT_EQ(sl_chmod(a.c_str(), 0600), 0);
  // Renames through the char16_t overload; the narrow checks that follow see the result.
  EXPECT_EQ(sl_rename(platform::utf8_to_utf16(a).c_str(), platform::utf8_to_utf16(b).c_str()), 0);
  EXPECT_FALSE(sl_file_exists(a.c_str()));
  // The root folder counts as existing through the wide overload.
  EXPECT_TRUE(sl_file_exists(u"/"));
  struct stat st {};
  EXPECT_EQ(sl_stat(b.c_str(), &st), 0);
  // One byte, from the "x" written above.
  EXPECT_EQ(st.st_size, 1);
  EXPECT_EQ(sl_unlink(b.c_str()), 0);
  // The file is already gone after sl_unlink, so sl_remove fails.
  EXPECT_EQ(sl_remove(b.c_str()), -1);
  EXPECT_EQ(sl_mkdir(path("d").c_str()), 0);
  EXPECT_EQ(sl_rmdir(path("d").c_str()), 0);
}

TEST(ModulePath, ProgramFileAndFolder) {
  char path[4096];
  // Returns the length written, which must match strlen of the terminated result.
  const int n = sl_module_path(path, sizeof path);
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), std::string(path).size());
  EXPECT_NE(std::string(path).find("test_socketlayer_filesystem"), std::string::npos);

  char dir[4096];
  // Returns the index of the last separator in the program path; dir holds the path up to and
  // including it, so for "/bin/t" sep is 4 and dir is "/bin/".
  const int sep = sl_module_dir(dir, sizeof dir);
  ASSERT_GT(sep, 0);
  EXPECT_EQ(dir[sep], '/');
  EXPECT_EQ(dir[sep + 1], 0);
  EXPECT_EQ(std::string(path).substr(0, sep + 1), dir);

  char16_t wdir[4096];
  // The char16_t overload returns the same index and the same folder once converted back.
  EXPECT_EQ(sl_module_dir(wdir, 4096), sep);
  EXPECT_EQ(platform::utf16_to_utf8(wdir), dir);

  // Too small a buffer is a failure with an empty, terminated buffer.
  char tiny[4] = "xyz";
  // A 4-byte buffer cannot hold the path; tiny was "xyz" beforehand, so a zero first byte shows it
  // was cleared.
  EXPECT_EQ(sl_module_path(tiny, sizeof tiny), -1);
  EXPECT_EQ(tiny[0], 0);
  // A zero-size buffer also returns -1.
  EXPECT_EQ(sl_module_path(tiny, 0), -1);
}

}  // namespace
