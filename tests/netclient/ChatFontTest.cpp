// The chat font against the rich-edit character format, both ways.
#include <gtest/gtest.h>

#include <string>

#include "module/SocketLayerNetWork/ChatFont.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "platform/Text.h"

using lum::room_server::FontInfo;

namespace {

// Fills the height in twips, mask, effects, colour and face name, the name copied into the
// LF_FACESIZE field by utf16_to_field; every other field is left as it comes.
CHARFORMATW Format(int32_t height, uint32_t mask, uint32_t effects, const std::u16string& face, uint32_t color) {
  CHARFORMATW f;
  f.yHeight = height;
  f.dwMask = mask;
  f.dwEffects = effects;
  f.crTextColor = color;
  platform::utf16_to_field(face, f.szFaceName, LF_FACESIZE);
  return f;
}

}  // namespace

TEST(ChatFont, CharFormatToFontInfo) {
  const uint32_t all = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  // Each expected size is the height divided by 20, truncated toward zero, plus 5: 180 gives 9 and
  // then 14, 190 also gives 14, and -30 gives -1 and then 4. A style comes out true only when both
  // its mask bit and its effect bit are set.
  struct Case {
    const char* name;
    CHARFORMATW in;
    int16_t size;
    bool bold, italic, underline, strikeout;
  } cases[] = {
      {"9 points", Format(180, 0, 0, u"宋体", 0x00FF0000), 14, false, false, false, false},
      {"190 twips truncate", Format(190, 0, 0, u"Arial", 0), 14, false, false, false, false},
      {"zero height", Format(0, 0, 0, u"", 0), 5, false, false, false, false},
      {"negative height", Format(-30, 0, 0, u"", 0), 4, false, false, false, false},
      {"bold effect without mask", Format(200, 0, CFE_BOLD, u"x", 0), 15, false, false, false, false},
      {"mask without effect", Format(200, all, 0, u"x", 0), 15, false, false, false, false},
      {"all on", Format(200, all, all, u"x", 0), 15, true, true, true, true},
      {"italic and strikeout", Format(200, all, CFE_ITALIC | CFE_STRIKEOUT, u"x", 0), 15, false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FontInfo font;
    // The name's set flag is raised beforehand; the checks below expect it to stay set and the
    // size's flag to stay clear.
    font.__isset.name = true;  // left alone
    int32_t color = -1;
    FontInfoFromCharFormat(font, color, c.in);
    EXPECT_EQ(font.size, c.size);
    EXPECT_EQ(font.bold, c.bold);
    EXPECT_EQ(font.italic, c.italic);
    EXPECT_EQ(font.underline, c.underline);
    EXPECT_EQ(font.strikeout, c.strikeout);
    EXPECT_EQ(color, static_cast<int32_t>(c.in.crTextColor));
    EXPECT_EQ(font.name, platform::utf16_to_utf8(c.in.szFaceName));
    EXPECT_TRUE(font.__isset.name);
    EXPECT_FALSE(font.__isset.size);
  }
}

// The reverse mapping is (size - 5) * 20, so size 14 gives 180 and size 0 gives -100. The mask is
// replaced by the styles the font has (here only underline), so CFM_FACE, CFM_SIZE and the old
// bold effect are gone, while yOffset and bCharSet stay as they were.
TEST(ChatFont, FontInfoToCharFormat) {
  FontInfo font;
  font.name = "微软雅黑";
  font.size = 14;
  font.underline = true;
  CHARFORMATW f = Format(1, CFM_FACE | CFM_SIZE, CFE_BOLD, u"old", 0);
  f.yOffset = 7;
  f.bCharSet = 134;
  CharFormatFromFontInfo(font, 0x00123456, f);
  EXPECT_EQ(f.yHeight, 180);
  EXPECT_EQ(f.dwMask, CFM_UNDERLINE);
  EXPECT_EQ(f.dwEffects, CFE_UNDERLINE);
  EXPECT_EQ(f.crTextColor, 0x00123456u);
  EXPECT_EQ(std::u16string(f.szFaceName), u"微软雅黑");
  EXPECT_EQ(f.yOffset, 7);
  EXPECT_EQ(f.bCharSet, 134);

  font.size = 0;
  CharFormatFromFontInfo(font, 0, f);
  EXPECT_EQ(f.yHeight, -100);
}

// Steps of 97 across the whole int16 range, ends included; the lowest, (-32768 - 5) * 20 =
// -655460, still fits the int32 height.
TEST(ChatFont, EverySizeSurvivesTheRoundTrip) {
  for (int size = -32768; size <= 32767; size += 97) {
    FontInfo font;
    font.size = static_cast<int16_t>(size);
    CHARFORMATW f;
    CharFormatFromFontInfo(font, 0, f);
    FontInfo back;
    int32_t color = 0;
    FontInfoFromCharFormat(back, color, f);
    ASSERT_EQ(back.size, font.size) << size;
  }
}

TEST(ChatFont, LongFaceNameIsShortenedInsideTheField) {
  FontInfo font;
  std::string name;
  // The 20 characters are 40 UTF-16 units, more than the 31 that fit before the terminator of the
  // 32-unit field.
  for (int i = 0; i < 20; ++i) name += "𝔸";  // two UTF-16 units each
  font.name = name;
  CHARFORMATW f;
  CharFormatFromFontInfo(font, 0, f);
  const std::u16string face(f.szFaceName);
  EXPECT_LE(face.size(), 31u);
  EXPECT_EQ(face.size() % 2, 0u);  // no half of a pair
  EXPECT_EQ(f.szFaceName[LF_FACESIZE - 1], u'\0');
}

// A chat line cut to a byte count ends at a whole character and a whole
// emoticon tag.
TEST(ChatCut, EndsAtACharacterAndOutsideATag) {
  struct Case {
    const char* text;
    size_t bytes;
    const char* cut;
  };
  // 汉 is three UTF-8 bytes, and the tag "&img=3,12&" is ten. A limit that falls inside either
  // drops it whole: "a汉b" at 3 bytes keeps "a". In the two-tag case, 14 bytes falls inside the
  // second nine-byte tag, so only the first is kept.
  const Case cases[] = {
      {"abc", 10, "abc"},
      {"abc", 2, "ab"},
      {"a汉b", 3, "a"},  // inside 汉: before it
      {"a汉b", 4, "a汉"},
      {"ab&img=3,12&c", 8, "ab"},  // inside the tag: before it
      {"ab&img=3,12&c", 12, "ab&img=3,12&"},
      {"&img=1,2&&img=3,4&", 14, "&img=1,2&"},
      {"汉汉", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CutChatText(c.text, c.bytes), c.cut) << c.text << " " << c.bytes;
}
