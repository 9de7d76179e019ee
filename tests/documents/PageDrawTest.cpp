// The drawing record: exact bytes of each kind, values back from the
// decoders, the clamping of long texts and faces, and decoders that refuse
// every cut record without reading past it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "module/DocumentManager/CPageDraw.h"
#include "platform/Text.h"

using DocumentManager::CPageDraw;

namespace {

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

struct TextCase {
  const char* name;
  std::u16string text;
  std::u16string face;
  uint8_t size;
  int32_t colour;
  int16_t x1, y1, x2, y2;
  const char* hex;  // the whole record
};

class TextRecord : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextRecord, BuildsExactBytesAndDecodesBack) {
  const TextCase& c = GetParam();
  CPageDraw draw;
  const std::string bytes = draw.SetText(c.text, c.face, c.size, c.colour, c.x1, c.y1, c.x2, c.y2);
  EXPECT_EQ(Hex(bytes), c.hex);
  EXPECT_EQ(bytes, draw.Bytes());
  EXPECT_EQ(draw.GetKind(), 1);

  std::u16string text = u"keep", face = u"keep";
  uint8_t size = 0;
  int32_t colour = 0;
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_TRUE(CPageDraw(bytes).GetText(text, face, size, colour, x1, y1, x2, y2));
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(face, c.face);
  EXPECT_EQ(size, c.size);
  EXPECT_EQ(colour, c.colour);
  EXPECT_EQ(x1, c.x1);
  EXPECT_EQ(y1, c.y1);
  EXPECT_EQ(x2, c.x2);
  EXPECT_EQ(y2, c.y2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextRecord,
    ::testing::Values(TextCase{"Empty", u"", u"", 12, 0x00FF0000, 1, 2, 3, 4,
                               "01 00 00 00 0c 00 00 ff 00 01 00 02 00 03 00 04 00"},
                      TextCase{"AsciiNegativePositions", u"Hi", u"Arial", 255, -1, -1, -32768, 32767, -2,
                               "01 02 00 48 69 05 41 72 69 61 6c ff ff ff ff ff ff ff 00 80 ff 7f fe ff"},
                      TextCase{"Chinese", u"中", u"宋体", 9, 0x01020304, 0, 0, 0, 0,
                               "01 03 00 e4 b8 ad 06 e5 ae 8b e4 bd 93 09 04 03 02 01 00 00 00 00 00 00 00 00"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(PageDraw, FortyChineseCharactersAreOneHundredTwentyBytes) {
  std::u16string text(40, u'字');
  CPageDraw draw;
  const std::string bytes = draw.SetText(text, u"Arial", 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]) | (static_cast<uint8_t>(bytes[2]) << 8), 120);
  EXPECT_EQ(bytes.size(), 137u + 5u);
}

// Lengths the record cannot carry are cut at a character boundary, so the
// record still decodes (it used to wrap the length and fail to decode).
struct ClampCase {
  const char* name;
  size_t textChars;
  char16_t textChar;
  size_t faceChars;
  char16_t faceChar;
  size_t textBytes;  // expected after clamping
  size_t faceBytes;
};

class TextClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(TextClamp, CutsAtCharacterBoundaryAndDecodes) {
  const ClampCase& c = GetParam();
  CPageDraw draw;
  const std::string bytes =
      draw.SetText(std::u16string(c.textChars, c.textChar), std::u16string(c.faceChars, c.faceChar), 10, 7, 1, 2, 3, 4);
  EXPECT_EQ(bytes.size(), 17 + c.textBytes + c.faceBytes);
  std::u16string text, face;
  uint8_t size = 0;
  int32_t colour = 0;
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_TRUE(draw.GetText(text, face, size, colour, x1, y1, x2, y2));
  EXPECT_EQ(platform::utf16_to_utf8(text).size(), c.textBytes);
  EXPECT_EQ(platform::utf16_to_utf8(face).size(), c.faceBytes);
  EXPECT_EQ(text.find(u'\xFFFD'), std::u16string::npos);  // no half character
  EXPECT_EQ(size, 10);
  EXPECT_EQ(colour, 7);
  EXPECT_EQ(y2, 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextClamp,
                         ::testing::Values(ClampCase{"FortyThousandAscii", 40000, u'a', 5, u'f', 32767, 5},
                                           // 3-byte characters: 32767 / 3 = 10922 whole characters.
                                           ClampCase{"ChineseText", 20000, u'字', 1, u'f', 32766, 1},
                                           ClampCase{"TwoHundredByteFace", 3, u'a', 200, u'f', 3, 127},
                                           // 127 / 3 = 42 whole characters.
                                           ClampCase{"ChineseFace", 1, u'a', 100, u'体', 1, 126},
                                           ClampCase{"LimitsExactly", 32767, u'a', 127, u'f', 32767, 127}),
                         [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

TEST(PageDraw, FixedKindsBuildExactBytesAndDecode) {
  CPageDraw draw;
  draw.SetText(u"old", u"face", 1, 1, 1, 1, 1, 1);
  // A setter replaces the record.
  EXPECT_EQ(Hex(draw.SetMark(-5, 300)), "04 fb ff 2c 01");
  EXPECT_EQ(draw.GetKind(), 4);
  int16_t x = 0, y = 0;
  ASSERT_TRUE(draw.GetMark(x, y));
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, 300);

  // Any non-zero transparency stores 1; a width of 300 keeps its low byte (44).
  EXPECT_EQ(Hex(draw.SetLine(true, static_cast<uint8_t>(300), 0x00112233, 1, -1, 256, -256)),
            "02 01 2c 33 22 11 00 01 00 ff ff 00 01 00 ff");
  bool transparent = false;
  uint8_t width = 0;
  int32_t colour = 0;
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_TRUE(draw.GetLine(transparent, width, colour, x1, y1, x2, y2));
  EXPECT_TRUE(transparent);
  EXPECT_EQ(width, 44);
  EXPECT_EQ(colour, 0x00112233);
  EXPECT_EQ(x1, 1);
  EXPECT_EQ(y1, -1);
  EXPECT_EQ(x2, 256);
  EXPECT_EQ(y2, -256);

  EXPECT_EQ(Hex(draw.SetEraser(10, 20, -30, -40)), "03 0a 00 14 00 e2 ff d8 ff");
  ASSERT_TRUE(draw.GetEraser(x1, y1, x2, y2));
  EXPECT_EQ(x1, 10);
  EXPECT_EQ(y1, 20);
  EXPECT_EQ(x2, -30);
  EXPECT_EQ(y2, -40);

  EXPECT_EQ(CPageDraw().GetKind(), 0);
}

// Every prefix of every kind's record is refused by its decoder, and the
// outputs stay as the caller set them. The bytes live in a buffer of exactly
// their size, so a read past the end is a sanitizer report.
TEST(PageDraw, EveryTruncatedRecordIsRefusedWithoutOverread) {
  CPageDraw builder;
  const std::string records[] = {
      builder.SetText(u"文字 text", u"宋体", 20, 0x123456, 1, 2, 3, 4),
      builder.SetLine(false, 3, 5, 1, 2, 3, 4),
      builder.SetEraser(1, 2, 3, 4),
      builder.SetMark(1, 2),
  };
  for (const std::string& full : records) {
    for (size_t n = 0; n < full.size(); ++n) {
      // An exactly sized heap copy, then the record made from it.
      std::unique_ptr<char[]> exact(new char[n]);
      std::memcpy(exact.get(), full.data(), n);
      const CPageDraw cut(std::string(exact.get(), n));
      std::u16string text = u"t", face = u"f";
      uint8_t size = 9, width = 9;
      int32_t colour = 9;
      bool transparent = true;
      int16_t a = 9, b = 9, c = 9, d = 9;
      bool decoded = false;
      switch (full[0]) {
        case 1:
          decoded = cut.GetText(text, face, size, colour, a, b, c, d);
          break;
        case 2:
          decoded = cut.GetLine(transparent, width, colour, a, b, c, d);
          break;
        case 3:
          decoded = cut.GetEraser(a, b, c, d);
          break;
        case 4:
          decoded = cut.GetMark(a, b);
          break;
      }
      EXPECT_FALSE(decoded) << "kind " << int(full[0]) << " cut to " << n;
      EXPECT_EQ(text, u"t");
      EXPECT_EQ(colour, 9);
      EXPECT_EQ(a, 9);
    }
  }
}

// Length fields of a text record that come from a sender, not from SetText.
TEST(PageDraw, TextLengthsPointingOutsideAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string tail(13, '\0');
  const Case cases[] = {
      {"NegativeTextLength", std::string("\x01\xff\xff", 3) + std::string(1, '\0') + tail},
      {"TextPastEnd", std::string("\x01\x40\x00", 3) + tail},
      {"NegativeFaceLength", std::string("\x01\x00\x00\x80", 4) + tail},
      {"FacePastEnd", std::string("\x01\x00\x00\x10", 4) + tail},
      {"NoTail", std::string("\x01\x01\x00"
                             "a\x01"
                             "f",
                             6)},
  };
  for (const Case& c : cases) {
    std::u16string text, face;
    uint8_t size = 0;
    int32_t colour = 0;
    int16_t a = 0, b = 0, x = 0, y = 0;
    EXPECT_FALSE(CPageDraw(c.bytes).GetText(text, face, size, colour, a, b, x, y)) << c.name;
  }
}

}  // namespace
