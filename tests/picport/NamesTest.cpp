// Content-digest names: which names may become file names, how a file is
// named, and which files may be named at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "PicportTestFiles.h"
#include "picport/ImageName.h"
#include "picport/ImageProtocol.h"

namespace {

// The cases accept 32 hex digits in either case, alone or with an extension of up to 10 characters
// (43 bytes). They refuse an 11th extension character, a bare dot, separators, dots, newlines or
// non-ASCII bytes in the extension, and wrong lengths or non-hex digits.
TEST(ImageNameTest, OnlyDigestNamesAreAccepted) {
  const std::string hex = "0123456789ABCDEF0123456789abcdef";
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {hex, true},
      {hex + ".png", true},
      {hex + ".JPEG", true},
      {hex + ".abcdefghij", true},    // 43 bytes: the longest
      {hex + ".abcdefghijk", false},  // 44 bytes
      {hex + ".", false},
      {hex + ".p/g", false},
      {hex + "./..", false},
      {hex + ".png\n", false},
      {hex + ".p\xc3\xa9", false},
      {hex + "x", false},
      {hex.substr(0, 31), false},
      {"0123456789ABCDEF0123456789ABCDEG.png", false},
      {"../../../../../../../../etc/passwd", false},
      {"/0123456789ABCDEF0123456789ABCDEF", false},
      {"", false},
  };
  // The quotes make an empty name, or one ending in a newline, visible in the failure message.
  for (const Case& c : cases) {
    EXPECT_EQ(image_name_is_valid(c.name), c.valid) << '"' << c.name << '"';
  }
}

// The cases take the extension after the last dot of the final path component only. Both '/' and
// '\\' end a component, so "/a/b.d/noext" has none, while "x.tar.gz" gives ".gz".
TEST(ImageNameTest, ExtensionComesFromTheFileNameOnly) {
  EXPECT_EQ(image_path_extension("/a/b/page001_1.png"), ".png");
  EXPECT_EQ(image_path_extension("/a/b.d/noext"), "");
  EXPECT_EQ(image_path_extension("C:\\docs.v2\\shot"), "");
  EXPECT_EQ(image_path_extension("x.tar.gz"), ".gz");
}

// Files a and b share seed 3; file c uses seed 4 and so has different content.
TEST(ImageNameTest, DigestAgreesWithMd5sumAndFollowsTheContent) {
  TempFolder dir;
  const std::string content = test_content(100000, 3);
  write_file(dir.path() + "a.png", content);
  write_file(dir.path() + "b.png", content);
  write_file(dir.path() + "c.png", test_content(100000, 4));

  std::string a, b, c;
  ASSERT_EQ(image_file_md5(dir.path() + "a.png", IMAGE_SIZE_MAX, &a), 0);
  ASSERT_EQ(image_file_md5(dir.path() + "b.png", IMAGE_SIZE_MAX, &b), 0);
  ASSERT_EQ(image_file_md5(dir.path() + "c.png", IMAGE_SIZE_MAX, &c), 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_TRUE(image_name_matches_digest(a + ".png", a));

  std::string cmd = "md5sum '" + dir.path() + "a.png'";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  ::pclose(p);
  // md5sum prints 32 lower-case hex digits before the file name. Upper-casing those digits must
  // give the library's digest.
  std::string md5sum(line, 32);
  for (char& ch : md5sum) {
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  EXPECT_EQ(a, md5sum);
}

// The cases put the limit at 4194304 bytes. Anything that is not a regular file, including a
// folder or a fifo, is reported the same as a missing file (-30).
TEST(ImageNameTest, SizeCheckAcceptsOnlyRegularFilesUpToTheLimit) {
  TempFolder dir;
  write_file(dir.path() + "max", std::string(4194304, 'm'));
  write_file(dir.path() + "over", std::string(4194305, 'o'));
  write_file(dir.path() + "empty", "");
  ::mkdir((dir.path() + "folder").c_str(), 0700);
  // A check that opened this fifo for reading would block here, since no writer ever comes.
  ASSERT_EQ(::mkfifo((dir.path() + "fifo").c_str(), 0600), 0);

  struct Case {
    const char* file;
    int expected;
  } cases[] = {
      {"max", 0}, {"over", -50}, {"empty", -60}, {"missing", -30}, {"folder", -30}, {"fifo", -30},
  };
  for (const Case& c : cases) {
    int64_t size = -1;
    EXPECT_EQ(image_file_check(dir.path() + c.file, IMAGE_SIZE_MAX, &size), c.expected) << c.file;
    // Size is compared only for the accepted file, because the others leave it unspecified.
    if (c.expected == 0) {
      EXPECT_EQ(size, 4194304);
    }
  }
}

}  // namespace
