#pragma once
// The chat line's text on the wire: emoticons travel inside the text as
// "&img=<number>,<position>&", the position being the emoticon's character
// index in the line with every emoticon counted as one character.
//
// Typed text goes out as typed: every client reads the same line, so a
// typed "&img=" reaches the others as "&img=". A typed look-alike of a whole
// tag becomes a picture at the receivers only where it is a valid tag at its
// own position (see ParseChatPictures), as it would in any other client.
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
// becomes its tag, every other character is sent as it is.
// Pictures whose position is not inside the text are left out.
std::u16string EncodeChatText(std::u16string_view text, const std::vector<InputPicture>& pictures);

// The received `text` with each valid tag replaced by one space, and the
// emoticons by the position of that space. A tag is valid when both numbers
// fit an int, the emoticon number is below `pictureCount`, and the position
// is that of the tag's own space: anything else (a number outside the
// picture table, a position elsewhere or beyond the text, too many digits)
// stays in the text as it came, so no received tag can place a picture over
// other text.
std::u16string ParseChatPictures(std::u16string_view text, std::map<std::size_t, int>& pictures, int pictureCount);

}  // namespace chat
