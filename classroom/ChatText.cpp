/*
 * Writes emoticon tags into outgoing chat text and reads them back out of received text.
 * EncodeChatText replaces each placeholder with its tag and escapes any typed "&img=".
 * ParseChatPictures uses TagAt, which reads numbers through ReadNumber, to recognise strict tags
 * and check them. It also turns each escape back into what was typed.
 */
#include "classroom/ChatText.h"

#include <climits>

namespace chat {

namespace {

constexpr std::u16string_view kTagStart = u"&img=";

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads the digits at text[i...] into `value`; false when there are none.
// `overflow` is set when they do not fit an int.
bool ReadNumber(std::u16string_view text, std::size_t& i, int& value, bool& overflow) {
  const std::size_t start = i;
  long long v = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    // Adding stops once the value passes INT_MAX, so a long run of digits cannot overflow the long
    // long, but every digit is still consumed: "2147483648" sets overflow and gives 0.
    if (v <= INT_MAX) v = v * 10 + (text[i] - u'0');
    if (v > INT_MAX) overflow = true;
  }
  value = overflow ? 0 : static_cast<int>(v);
  return i > start;
}

// The length of the tag starting at text[i] ("&img=" digits "," digits "&"),
// or 0 when none starts there.
std::size_t TagAt(std::u16string_view text, std::size_t i, int& number, int& position, bool& overflow) {
  if (text.substr(i, kTagStart.size()) != kTagStart) return 0;
  std::size_t j = i + kTagStart.size();
  // One flag is shared by both numbers, so either one being too long makes the whole tag invalid.
  overflow = false;
  if (!ReadNumber(text, j, number, overflow)) return 0;
  if (j >= text.size() || text[j] != u',') return 0;
  ++j;
  if (!ReadNumber(text, j, position, overflow)) return 0;
  if (j >= text.size() || text[j] != u'&') return 0;
  // For "&img=3,0&" at i = 0, j stops on the closing '&' at 8, so the length is 9.
  return j + 1 - i;
}

std::u16string Decimal(uint64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

std::u16string EncodeChatText(std::u16string_view text, const std::vector<InputPicture>& pictures) {
  std::map<std::size_t, uint64_t> at;
  for (const InputPicture& p : pictures)
    if (p.position < text.size()) at.emplace(p.position, p.number);
  std::u16string out;
  out.reserve(text.size() + pictures.size() * 12);
  for (std::size_t i = 0; i < text.size();) {
    if (auto it = at.find(i); it != at.end()) {
      out += kTagStart;
      out += Decimal(it->second);
      out += u',';
      // Escapes keep the receiver's output the same length as the input text, so this index is
      // where the receiver's space lands: "a?b" with picture 7 at index 1 is sent as
      // "a&img=7,1&b", and the space lands at 1.
      out += Decimal(i);
      out += u'&';
      ++i;
      continue;
    }
    if (text.substr(i, kTagStart.size()) == kTagStart) {
      // pictures hold a placeholder, never one of these characters
      out += kTagStart;
      // The extra '=' means no digit follows "&img=", so TagAt rejects it and the receiver reads
      // it as an escape: typed "&img=5,0&" goes out as "&img==5,0&".
      out += u'=';
      i += kTagStart.size();
      continue;
    }
    out += text[i++];
  }
  return out;
}

std::u16string ParseChatPictures(std::u16string_view text, std::map<std::size_t, int>& pictures, int pictureCount) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == u'&') {
      int number = 0, position = 0;
      bool overflow = false;
      if (const std::size_t length = TagAt(text, i, number, position, overflow)) {
        // The position must equal the output's current length, so a tag can only fill its own
        // slot.
        if (!overflow && number < pictureCount && static_cast<std::size_t>(position) == out.size()) {
          pictures.emplace(out.size(), number);
          out += u' ';
        } else {
          // An invalid tag is copied whole and skipped, so its characters are not scanned again.
          out += text.substr(i, length);
        }
        i += length;
        continue;
      }
      // "&img==" gives back "&img=" and consumes one '='; the rest is copied, so "&img====" reads
      // back as the typed "&img===".
      if (text.substr(i, kTagStart.size()) == kTagStart && i + kTagStart.size() < text.size() &&
          text[i + kTagStart.size()] == u'=') {
        out += kTagStart;
        i += kTagStart.size() + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace chat
