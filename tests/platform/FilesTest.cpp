#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace {

// A backslash separates folders in the paths the program builds, and is
// part of a name that holds one: "作业\答案.txt", as an archive made on
// Windows unpacks here. Such a file is read by its path, as the chooser
// gives it (in UTF-16, its GBK bytes kept).
TEST(Files, ANameWithABackslashIsTheFileItNames) {
  TempDir dir("lumora-files");
  const std::string named = dir.str() + "/作业\\答案.txt";
  dir.write("作业\\答案.txt", "answers");
  EXPECT_EQ(platform::native_path(named), named);
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(platform::read_file_bytes(named, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "answers");
  EXPECT_EQ(platform::file_size(platform::native_path(platform::path_to_utf16(named))), 7);
  // a path that names nothing as written is the program's: folders
  EXPECT_EQ(platform::native_path(dir.str() + "/skin\\default\\a.xml"), dir.str() + "/skin/default/a.xml");
  const std::string gbk = dir.str() + "/\xD7\xF7\xD2\xB5.txt";
  dir.write("\xD7\xF7\xD2\xB5.txt", "homework");
  EXPECT_EQ(platform::native_path(platform::path_to_utf16(gbk)), gbk);
  EXPECT_EQ(platform::file_size(platform::native_path(platform::path_to_utf16(gbk))), 8);
}

TEST(Files, MappedFilesGiveTheirBytes) {
  TempDir dir("lumora-files");
  dir.write("a.bin", "mapped");
  dir.write("empty", "");
  platform::MappedFile file;
  ASSERT_TRUE(file.Open(dir.str() + "/a.bin"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Data()), file.Size()), "mapped");
  ASSERT_TRUE(file.Open(dir.str() + "/empty"));
  EXPECT_EQ(file.Size(), 0u);
  EXPECT_NE(file.Data(), nullptr);
  EXPECT_FALSE(file.Open(dir.str()));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(file.Open(dir.str() + "/absent"));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
