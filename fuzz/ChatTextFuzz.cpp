// The received chat line's emoticon tags against arbitrary text, and the
// sender's form of arbitrary typed text read back. The first byte chooses:
// even, the rest is a received line (UTF-8, as it comes off the wire); odd,
// the rest is typed text where byte 0x01 stands for an emoticon.
#include "classroom/ChatText.h"
#include "platform/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 8192) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr int kPictures = 107;
  if ((data[0] & 1) == 0) {
    std::map<std::size_t, int> pictures;
    const std::u16string shown = chat::ParseChatPictures(platform::utf8_to_utf16(rest), pictures, kPictures);
    // every picture sits on a space of the shown text and names a picture
    // of the table
    for (const auto& [position, number] : pictures)
      if (position >= shown.size() || shown[position] != u' ' || number < 0 || number >= kPictures) std::abort();
    return 0;
  }
  std::u16string typed;
  std::vector<chat::InputPicture> placed;
  for (unsigned char c : rest) {
    if (c == 0x01) {
      placed.push_back({typed.size(), static_cast<uint64_t>(placed.size() % kPictures)});
      typed += char16_t{0xFFFC};
    } else {
      typed += static_cast<char16_t>(c);
    }
  }
  std::map<std::size_t, int> pictures;
  const std::u16string back = chat::ParseChatPictures(chat::EncodeChatText(typed, placed), pictures, kPictures);
  // the typed text comes back, each emoticon as a space at its place
  if (back.size() != typed.size() || pictures.size() != placed.size()) std::abort();
  for (std::size_t i = 0; i < typed.size(); ++i)
    if (back[i] != (typed[i] == char16_t{0xFFFC} ? u' ' : typed[i])) std::abort();
  for (const chat::InputPicture& p : placed) {
    auto it = pictures.find(p.position);
    if (it == pictures.end() || static_cast<uint64_t>(it->second) != p.number) std::abort();
  }
  return 0;
}
