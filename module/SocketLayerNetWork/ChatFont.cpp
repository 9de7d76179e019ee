/*
 * Converts a chat font between the wire's FontInfo and a rich-edit CHARFORMATW: flags map to the
 * four effect bits, and size maps between twips and points plus 5.
 */
#include "module/SocketLayerNetWork/ChatFont.h"

#include "platform/Text.h"

namespace {

bool effect_on(const CHARFORMATW& f, uint32_t bit) { return (f.dwMask & bit) != 0 && (f.dwEffects & bit) != 0; }

}  // namespace

void FontInfoFromCharFormat(lum::room_server::FontInfo& font, int32_t& color, const CHARFORMATW& format) {
  color = static_cast<int32_t>(format.crTextColor);
  font.bold = effect_on(format, CFM_BOLD);
  font.italic = effect_on(format, CFM_ITALIC);
  font.underline = effect_on(format, CFM_UNDERLINE);
  font.strikeout = effect_on(format, CFM_STRIKEOUT);
  const size_t n = platform::utf16_field_length(format.szFaceName, LF_FACESIZE);
  font.name = platform::utf16_to_utf8(std::u16string_view(format.szFaceName, n));
  // Twips to whole points, truncated toward zero, plus the wire's offset of 5.
  font.size = static_cast<int16_t>(format.yHeight / 20 + 5);
}

void CharFormatFromFontInfo(const lum::room_server::FontInfo& font, int32_t color, CHARFORMATW& format) {
  format.crTextColor = static_cast<uint32_t>(color);
  format.dwMask = 0;
  format.dwEffects = 0;
  // This inverts the read side: size 17 gives 17 * 20 - 100 = 240 twips, and reading 240 back
  // gives 240 / 20 + 5 = 17; a height such as 250 twips also reads as 17, so a round trip drops
  // the leftover 10.
  format.yHeight = static_cast<int32_t>(font.size) * 20 - 100;
  platform::utf16_to_field(platform::utf8_to_utf16(font.name), format.szFaceName, LF_FACESIZE);
  const struct {
    bool on;
    uint32_t bit;
  } effects[] = {{font.italic, CFM_ITALIC},
                 {font.bold, CFM_BOLD},
                 {font.underline, CFM_UNDERLINE},
                 {font.strikeout, CFM_STRIKEOUT}};
  for (const auto& e : effects) {
    if (!e.on) continue;
    format.dwMask |= e.bit;
    format.dwEffects |= e.bit;
  }
}
