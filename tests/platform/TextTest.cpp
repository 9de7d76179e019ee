#include "platform/Text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

struct Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Valid text survives every pair of conversions unchanged.
TEST(Text, ValidTextRoundTrips) {
  const Case cases[] = {
      {"empty", "", u""},
      {"ascii", "Lumora 1.0", u"Lumora 1.0"},
      {"two-byte", "caf\xC3\xA9", u"caf\u00e9"},
      {"cjk", "\xE6\x95\x99\xE5\xAE\xA4", u"\u6559\u5ba4"},
      {"surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"every length mixed", "x\xC3\xA9\xE6\x95\x99\xF0\x9F\x98\x80y\xE5\xAE\xA4", u"x\u00e9\u6559\U0001F600y\u5ba4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::utf8_to_utf16(c.utf8), c.utf16);
    EXPECT_EQ(platform::utf16_to_utf8(c.utf16), c.utf8);
    const std::wstring wide = platform::utf8_to_wide(c.utf8);
    EXPECT_EQ(platform::wide_to_utf8(wide), c.utf8);
    EXPECT_EQ(platform::wide_to_utf16(wide), c.utf16);
    EXPECT_EQ(platform::utf16_to_wide(c.utf16), wide);
  }
  EXPECT_EQ(platform::utf8_to_wide("\xF0\x9F\x98\x80"), std::wstring(1, wchar_t(0x1F600)));
}

// Bad input from a server or a file is shown, never refused or cut short.
TEST(Text, MalformedInputBecomesReplacementCharacters) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated at end", "a\xE6\x95", u"a\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead", "\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::utf8_to_utf16(c.utf8), c.utf16);
  }
  EXPECT_EQ(platform::utf16_to_utf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(platform::utf16_to_utf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
  EXPECT_EQ(platform::wide_to_utf8(std::wstring(1, wchar_t(0x110000))), "\xEF\xBF\xBD");
}

std::u16string iconv_to_utf16(const std::string& in) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  EXPECT_NE(iconv(cd, &src, &src_left, &dst, &dst_left), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  std::u16string r(out.size() / 2, u'\0');
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * i]) |
                                 (static_cast<unsigned char>(out[2 * i + 1]) << 8));
  return r;
}

// The C library's converter agrees on every plane.
TEST(Text, AgreesWithIconv) {
  std::string sample;
  for (char32_t cp : {U'A', U'\u00ff', U'\u07ff', U'\u0800', U'\uffee', U'\U00010000', U'\U0010FFFF'}) {
    sample += platform::wide_to_utf8(std::wstring(1, static_cast<wchar_t>(cp)));
  }
  sample += "\xE7\x99\xBB\xE9\x99\x86";  // 登陆
  EXPECT_EQ(platform::utf8_to_utf16(sample), iconv_to_utf16(sample));
}

TEST(Text, FixedFieldsStayTerminatedAndWhole) {
  char16_t field[4];
  EXPECT_EQ(platform::utf16_to_field(u"abcdef", field, 4), 3u);
  EXPECT_EQ(std::u16string(field), u"abc");
  // The pair would straddle the last unit: it is left out, not halved.
  EXPECT_EQ(platform::utf16_to_field(u"ab\U0001F600", field, 4), 2u);
  EXPECT_EQ(std::u16string(field), u"ab");
  EXPECT_EQ(platform::utf16_to_field(u"a\U0001F600", field, 4), 3u);
  EXPECT_EQ(std::u16string(field), u"a\U0001F600");

  const char16_t full[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(platform::utf16_field_length(full, 3), 3u);
  EXPECT_EQ(platform::utf16_field_length(u"xy", 3), 2u);
}

// File names are bytes: a name in GBK (unpacked from an archive made on
// Chinese Windows), a cut-off sequence or stray bytes come back to the same
// bytes after the trip through UTF-16, and read as the name they are.
TEST(Text, PathBytesRoundTripAndReadAsTheirNames) {
  const struct {
    const char* name;
    std::string bytes;
    std::u16string readable;
  } cases[] = {
      {"utf-8", "/home/t/\xE4\xBD\x9C\xE4\xB8\x9A.txt", u"/home/t/作业.txt"},
      // 作业 in GBK: its second character is a valid UTF-8 pair as well
      {"gbk", "/home/t/\xD7\xF7\xD2\xB5.txt", u"/home/t/作业.txt"},
      {"gbk folder", "/home/\xD7\xF7\xD2\xB5/\xB4\xF0\xB0\xB8.txt", u"/home/作业/答案.txt"},
      {"neither",
       "/x/\xFF\xFE"
       "ab",
       u"/x/\uFFFD\uFFFDab"},
      {"cut-off sequence", "/x/\xE4", u"/x/\uFFFD"},
      {"a replacement character itself", "/x/\xEF\xBF\xBD", u"/x/\uFFFD"},
      {"a surrogate written in UTF-8", "/x/\xED\xB3\x80", u"/x/\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = platform::path_to_utf16(c.bytes);
    EXPECT_EQ(platform::utf16_to_path(path), c.bytes);
    EXPECT_EQ(platform::readable_path(path), c.readable);
  }
  // text that is no path converts as ever: a lone surrogate is U+FFFD
  EXPECT_EQ(platform::utf16_to_path(u"a\xD800"
                                    u"b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(platform::path_to_utf16("plain"), u"plain");
}

}  // namespace
