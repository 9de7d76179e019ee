// The list's small rules: the number editors' key filter, the context
// menu's HLS colour helpers (against Python's colorsys, truncated to bytes)
// and the drop effect chosen from the keys held.
#include <gtest/gtest.h>

#include <string>

#include "listctrl/ColorHls.h"
#include "listctrl/DropEffect.h"
#include "listctrl/InputFilter.h"
#include "listctrl/ListTypes.h"
#include "platform/gui/Window.h"

namespace listctrl {
namespace {

struct FilterCase {
  int flags;
  const char16_t* text;
  int selStart, selEnd;
  char16_t key;
  bool accepted;
  const char16_t* rewritten;  // null: the editor inserts the key itself
};

constexpr int N = ITEM_FLAGS_NUMBER, F = ITEM_FLAGS_FLOAT, NEG = ITEM_FLAGS_NEGATIVE, OPS = ITEM_FLAGS_OPERATORS;

TEST(InputFilter, KeysAgainstFlagsAndText) {
  const FilterCase cases[] = {
      {0, u"abc", 3, 3, u'x', true, nullptr},  // no number flags: anything goes
      {N, u"12", 2, 2, u'3', true, nullptr},
      {N, u"12", 2, 2, u'a', false, nullptr},
      {N, u"12", 2, 2, u'\b', true, nullptr},
      {N, u"12", 2, 2, u'.', false, nullptr},   // a point needs FLOAT
      {F, u"1.5", 3, 3, u'.', false, nullptr},  // one point only
      {F, u"15", 1, 1, u'.', true, nullptr},
      {N, u"12", 0, 2, u'7', true, nullptr},  // replaces the selection
      {N | OPS, u">=", 2, 2, u'5', true, nullptr},
      {N | OPS, u"=>", 2, 2, u'5', false, nullptr},  // '=' before '>'
      {N | OPS, u"5", 1, 1, u'>', false, nullptr},   // digit before the sign
      {N | OPS, u"<", 1, 1, u'<', false, nullptr},   // each sign once
      {N, u"", 0, 0, u'<', false, nullptr},          // signs need OPERATORS
      {N, u"5", 1, 1, u'-', false, nullptr},         // a digit before the minus
      {N, u"", 0, 0, u'-', true, nullptr},           // no digits yet
      {N | NEG, u"12", 2, 2, u'-', true, u"-12"},
      {N | NEG, u"-12", 3, 3, u'-', true, u"12"},
      {F | NEG, u"12", 2, 2, u'-', true, u"-12.000000"},
      {N | NEG | OPS, u"<5", 2, 2, u'-', true, u"<-5"},  // the sign keeps what was typed
      {N | NEG | OPS, u">=-5", 4, 4, u'-', true, u">=5"},
      {N | NEG, u"", 0, 0, u'-', false, nullptr},     // nothing to negate
      {N | NEG, u"1-2", 3, 3, u'-', false, nullptr},  // not a number: left alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) + " + " +
                 static_cast<char>(c.key));
    const FilterResult r = FilterNumberKey(NormaliseFlags(c.flags), c.text, c.selStart, c.selEnd, c.key);
    EXPECT_EQ(r.accepted, c.accepted);
    EXPECT_EQ(r.rewritten, c.rewritten != nullptr);
    if (c.rewritten) {
      EXPECT_EQ(r.text, std::u16string(c.rewritten));
    }
  }
}

TEST(InputFilter, SignToggleMovesTheSelectionWithTheMinus) {
  FilterResult r = FilterNumberKey(N | NEG, u"12", 1, 2, u'-');
  EXPECT_EQ(r.selStart, 2);
  EXPECT_EQ(r.selEnd, 3);
  r = FilterNumberKey(N | NEG, u"-12", 1, 3, u'-');
  EXPECT_EQ(r.selStart, 0);
  EXPECT_EQ(r.selEnd, 2);
}

struct HlsCase {
  COLORREF rgb;
  unsigned h, l, s;  // colorsys.rgb_to_hls, each *255 truncated
  COLORREF back;     // colorsys.hls_to_rgb of those bytes, *255 truncated
};

TEST(ColorHls, ConversionsMatchColorsysWithTruncation) {
  const HlsCase cases[] = {
      {RGB(212, 208, 200), 28, 206, 31, RGB(211, 207, 200)}, {RGB(49, 106, 197), 153, 123, 153, RGB(49, 108, 196)},
      {RGB(255, 0, 0), 0, 127, 255, RGB(254, 0, 0)},         {RGB(0, 128, 0), 85, 64, 255, RGB(0, 128, 0)},
      {RGB(10, 20, 30), 148, 20, 127, RGB(10, 20, 29)},      {RGB(255, 255, 255), 0, 255, 0, RGB(255, 255, 255)},
      {RGB(128, 128, 128), 0, 128, 0, RGB(128, 128, 128)},   {RGB(200, 100, 250), 198, 175, 239, RGB(198, 100, 249)},
  };
  for (const auto& c : cases) {
    const std::uint32_t hls = RGBtoHLS(c.rgb);
    EXPECT_EQ(hls & 0xFF, c.h) << std::hex << c.rgb;
    EXPECT_EQ((hls >> 8) & 0xFF, c.l) << std::hex << c.rgb;
    EXPECT_EQ((hls >> 16) & 0xFF, c.s) << std::hex << c.rgb;
    EXPECT_EQ(HLStoRGB(hls), c.back) << std::hex << c.rgb;
  }
}

TEST(ColorHls, AdjustMovesLightnessAndSaturation) {
  struct {
    COLORREF in;
    int l, s;
    COLORREF out;
  } const cases[] = {
      {RGB(212, 208, 200), 20, 0, RGB(219, 216, 210)},   {RGB(212, 208, 200), 75, 0, RGB(243, 242, 240)},
      {RGB(49, 106, 197), 70, -57, RGB(204, 212, 225)},  {RGB(49, 106, 197), 50, -50, RGB(169, 185, 208)},
      {RGB(212, 208, 200), -18, 0, RGB(178, 171, 157)},  {RGB(212, 208, 200), 73, 0, RGB(242, 241, 239)},
      {RGB(128, 128, 128), 30, 40, RGB(201, 130, 130)},   // a grey given saturation turns red
      {RGB(128, 128, 128), 30, -40, RGB(166, 166, 166)},  // and stays grey without
  };
  for (const auto& c : cases) EXPECT_EQ(AdjustColorHLS(c.in, c.l, c.s), c.out) << c.l << " " << c.s;
}

TEST(DropEffect, KeysChooseAmongOfferedEffects) {
  constexpr std::uint32_t all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  struct {
    bool accepted;
    std::uint32_t keys, offered, effect;
  } const cases[] = {
      {false, 0, all, DROPEFFECT_NONE},
      {true, 0, all, DROPEFFECT_COPY},
      {true, 0, DROPEFFECT_MOVE | DROPEFFECT_LINK, DROPEFFECT_MOVE},
      {true, 0, DROPEFFECT_LINK, DROPEFFECT_LINK},
      {true, 0, DROPEFFECT_NONE, DROPEFFECT_NONE},
      {true, MK_CONTROL, all, DROPEFFECT_COPY},
      {true, MK_SHIFT, all, DROPEFFECT_MOVE},
      {true, MK_CONTROL | MK_SHIFT, all, DROPEFFECT_LINK},
      {true, MK_CONTROL, DROPEFFECT_MOVE, DROPEFFECT_NONE},  // the chosen one must be offered
      {true, MK_SHIFT, DROPEFFECT_COPY, DROPEFFECT_NONE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SettleDropEffect(c.accepted, c.keys, c.offered), c.effect) << c.keys << " " << c.offered;
}

}  // namespace
}  // namespace listctrl
