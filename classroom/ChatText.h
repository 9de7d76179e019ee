#pragma once
// The chat line's text on the wire: emoticons travel inside the text as
// "&img=<number>,<position>&", the position being the emoticon's character
// index in the line with every emoticon counted as one character.
//
// A user may type something that looks like such a tag. So that it stays
// text, the sender writes every typed "&img=" as "&img==" (one '=' more);
// no tag starts like that, and the receiver turns "&img==" back into
// "&img=". A typed "&img===" becomes "&img====" and back, so every typed
// text survives the round trip. Other clients show the extra '=' and no
// picture.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace chat {

// An emoticon of the talk input: its character index in the input's text
// (where the text holds one placeholder character for it) and its number.
struct InputPicture {
  std::size_t position = 0;
  uint64_t number = 0;
};

// The text to send for the input's `text` (line breaks as the input keeps
// them) with `pictures` at their positions: each picture's placeholder
// becomes its tag, typed tag look-alikes are written as described above.
// Pictures whose position is not inside the text are left out.
std::u16string EncodeChatText(std::u16string_view text, const std::vector<InputPicture>& pictures);

// The received `text` with each valid tag replaced by one space, and the
// emoticons by the position of that space. A tag is valid when both numbers
// fit an int, the emoticon number is below `pictureCount`, and the position
// is that of the tag's own space: anything else (a number outside the
// picture table, a position elsewhere or beyond the text, too many digits)
// stays in the text as it came, so no received tag can place a picture over
// other text. Escaped look-alikes are turned back into the typed text.
std::u16string ParseChatPictures(std::u16string_view text, std::map<std::size_t, int>& pictures, int pictureCount);

}  // namespace chat
