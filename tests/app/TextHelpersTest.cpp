/*
 * Table tests for small text helpers: ellipsis truncation, URL encoding, date and time formatting,
 * time stamps, file names from paths, secret masking and code page conversion. The LocalTime
 * fixture sets TZ to UTC around each time test, so the expected strings do not depend on the
 * machine's zone.
 */
#include "app/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(TruncateWithEllipsis, Table) {
  struct Case {
    std::u16string text;
    int limit;
    std::u16string expected;
  } cases[] = {
      {u"abcdefghij", 6, u"abc..."},
      {u"abcdefghij", 10, u"abcdefghij"},
      {u"abcdefghij", 9, u"abcdef..."},
      {u"abcdefghij", 3, u"..."},
      {u"abcdefghij", 0, u"..."},  // below 3 counts as 3
      {u"abcdefghij", -5, u"..."},
      {u"", 4, u""},
      {u"\u6559\u5ba4\u540d\u79f0\u5f88\u957f", 5, u"\u6559\u5ba4..."},
      // a surrogate pair at the cut is dropped whole, never halved
      {u"ab\U0001F600cdef", 6, u"ab..."},
      {u"abc\U0001F600def", 6, u"abc..."},
  };
  // The limit counts UTF-16 units, the 3 of "..." included, so limit 6 keeps 3 units. The emoji
  // takes two units, so in the first surrogate case units 3 and 4 form a pair and the cut drops it
  // whole, keeping "ab".
  for (const Case& c : cases) EXPECT_EQ(TruncateWithEllipsis(c.text, c.limit), c.expected) << c.limit;
}

TEST(UrlEncode, Table) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"abcXYZ019", "abcXYZ019"},
      {"a b", "a+b"},
      {"a&b=c", "a%26b%3Dc"},
      {"a\tb\nc", "a%09b%0Ac"},
      {"\r\v\f", "%0D%0B%0C"},
      {"-_.~/", "%2D%5F%2E%7E%2F"},
      {std::string("\0x", 2), "%00x"},
      {"\xe6\x95\x99", "%E6%95%99"},
      {"\xff", "%FF"},
      {"", ""},
  };
  // Only ASCII letters and digits pass, and a space becomes '+'. Every other byte, including '-',
  // '_', '.', '~' and NUL, becomes '%' and two uppercase hex digits.
  for (const Case& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The old TZ is kept so TearDown can restore it, or unset TZ if there was none.
    if (tz) saved_ = tz, hadTz_ = true;
    setenv("TZ", "UTC", 1);
    // tzset makes the C library reread TZ, so local-time conversion uses UTC from here on.
    tzset();
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool hadTz_ = false;
};

TEST_F(LocalTime, FormatDateTimeTable) {
  // 2024-03-07 09:05:07 UTC
  const int64_t t = 1709802307;
  // With true the time is unpadded H:M:S. With false the date is unpadded and hour and minute have
  // two digits. -1 is one second before the epoch.
  EXPECT_EQ(FormatDateTime(t, true), "9:5:7");
  EXPECT_EQ(FormatDateTime(t, false), "2024-3-7 09:05");
  EXPECT_EQ(FormatDateTime(0, false), "");
  EXPECT_EQ(FormatDateTime(0, true), "");
  EXPECT_EQ(FormatDateTime(-1, true), "23:59:59");
  // a time beyond what the calendar can hold has no local form
  EXPECT_EQ(FormatDateTime(INT64_MAX, false), "");
}

TEST_F(LocalTime, TimeStampHasSixZeroFilledFields) {
  std::u16string stamp = GetTimeStampString();
  ASSERT_EQ(stamp.size(), 19u);
  // Five '-' at these offsets and 14 digits make 19 units.
  for (size_t i : {4u, 7u, 10u, 13u, 16u}) EXPECT_EQ(stamp[i], u'-') << i;
}

TEST(GetFileNameFromPath, Table) {
  struct Case {
    std::u16string path, name;
  } cases[] = {
      {u"c:\\dumps\\report.dmp", u"report"},
      {u"/var/crash/report.dmp", u"report"},
      {u"report.tar.gz", u"report.tar"},
      {u"noext", u"noext"},
      {u"/dir.d/file", u"file"},
      {u"/dir/", u""},
      {u"", u""},
  };
  // Both separators count, and only the last extension of the last path element is dropped.
  for (const Case& c : cases) EXPECT_EQ(GetFileNameFromPath(c.path), c.name);
}

TEST(MaskSecret, NeverShowsTheWholeSecret) {
  EXPECT_EQ(MaskSecret(""), "");
  EXPECT_EQ(MaskSecret("abc"), "***(3)");
  const std::string digest = "0123456789abcdef0123456789abcdef";
  std::string masked = MaskSecret(digest);
  // The first three characters, *** and the length in brackets; "abc" shows none of its
  // characters.
  EXPECT_EQ(masked, "012***(32)");
  EXPECT_EQ(masked.find("3456"), std::string::npos);
}

TEST(AnsiToWide, Utf8IsTheProgramsCodePage) { EXPECT_EQ(AnsiToWide("\xe5\x9c\xb0\xe5\x9d\x80"), u"\u5730\u5740"); }

}  // namespace
