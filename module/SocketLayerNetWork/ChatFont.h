#pragma once
// A chat line's font travels as a FontInfo (size = whole points + 5) with its
// colour beside it; the classroom window edits it as a rich-edit character
// format. These convert between the two.
#include <cstdint>

#include "platform/CharFormat.h"
#include "protocol/room_server_records.h"

// Effects count only where both the mask and the effect bit are set; face,
// height and colour are taken whatever the mask says. The presence flags of
// `font` are left as they are.
void FontInfoFromCharFormat(lum::room_server::FontInfo& font, int32_t& color, const CHARFORMATW& format);

// The mask of the result holds only the bits of the effects that are on. A
// face name longer than the field is shortened, never cut inside a character.
void CharFormatFromFontInfo(const lum::room_server::FontInfo& font, int32_t color, CHARFORMATW& format);
