// The chat line's text on the wire: emoticon tags out of the talk input and
// back into pictures, typed look-alikes, and received tags that must not
// place a picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "classroom/ChatText.h"

namespace {

constexpr char16_t kPic = 0xFFFC;  // the input's placeholder of a picture
// Passed as the table size to ParseChatPictures; the received cases show that 106 becomes a
// picture and 107 stays as text.
constexpr int kTable = 107;

struct RoundTrip {
  const char* name;
  std::u16string typed;  // kPic where an emoticon is
  std::vector<chat::InputPicture> pictures;
  // A picture goes on the wire as "&img=number,position&", and a typed "&img=" gains one more '='
  // so that it can never read as a tag.
  std::u16string wire;
};

class ChatTextRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ChatTextRoundTrip, SentTextAndBack) {
  const RoundTrip& c = GetParam();
  EXPECT_EQ(chat::EncodeChatText(c.typed, c.pictures), c.wire);
  // The parser replaces each accepted tag with one space and records position to number, so the
  // expected shown text is typed with every placeholder turned into a space.
  std::map<std::size_t, int> pictures;
  std::u16string shown = c.typed;
  for (char16_t& ch : shown)
    if (ch == kPic) ch = u' ';
  EXPECT_EQ(chat::ParseChatPictures(c.wire, pictures, kTable), shown);
  std::map<std::size_t, int> expected;
  for (const auto& p : c.pictures) expected[p.position] = static_cast<int>(p.number);
  EXPECT_EQ(pictures, expected);
}

// Each case's name becomes its test name, so names must be unique and usable in a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatTextRoundTrip,
    ::testing::Values(
        RoundTrip{"plain", u"hello", {}, u"hello"}, RoundTrip{"empty", u"", {}, u""},
        RoundTrip{"onePicture", u"ab" + std::u16string(1, kPic) + u"c", {{2, 3}}, u"ab&img=3,2&c"},
        RoundTrip{"twoAtTheStart", std::u16string(2, kPic), {{0, 1}, {1, 2}}, u"&img=1,0&&img=2,1&"},
        RoundTrip{"pictureAfterBreak", u"a\r" + std::u16string(1, kPic), {{2, 106}}, u"a\r&img=106,2&"},
        RoundTrip{"typedTag", u"ab&img=3,2&c", {}, u"ab&img==3,2&c"},
        RoundTrip{"typedEscape", u"&img==", {}, u"&img==="},
        RoundTrip{"typedTagThenPicture", u"&img=" + std::u16string(1, kPic), {{5, 7}}, u"&img==&img=7,5&"},
        RoundTrip{"ampersandThenPicture", u"a&" + std::u16string(1, kPic), {{2, 4}}, u"a&&img=4,2&"},
        RoundTrip{"pictureThenTagTail", std::u16string(1, kPic) + u"img=2,3&", {{0, 1}}, u"&img=1,0&img=2,3&"},
        RoundTrip{"lonelyAmpersands", u"&&img&=&", {}, u"&&img&=&"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Received {
  const char* name;
  std::u16string wire;
  // The text after parsing: a rejected tag stays in it letter for letter, and an accepted one
  // becomes a single space.
  std::u16string shown;
  std::map<std::size_t, int> pictures;
};

class ChatTextReceived : public ::testing::TestWithParam<Received> {};

// A tag's position must be the index where its own space lands. In "badThenGood", 999 is outside
// the table, so the 11 characters of "&img=999,0&" stay, and the next tag, at position 11, is
// accepted.
TEST_P(ChatTextReceived, OnlyValidTagsBecomePictures) {
  const Received& c = GetParam();
  std::map<std::size_t, int> pictures;
  EXPECT_EQ(chat::ParseChatPictures(c.wire, pictures, kTable), c.shown);
  EXPECT_EQ(pictures, c.pictures);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatTextReceived,
    ::testing::Values(Received{"oneInTheMiddle", u"x&img=5,1&y", u"x y", {{1, 5}}},
                      Received{"lastOfTheTable", u"&img=106,0&", u" ", {{0, 106}}},
                      Received{"numberOutsideTheTable", u"&img=107,0&", u"&img=107,0&", {}},
                      Received{"positionBeyondTheText", u"a&img=1,40&", u"a&img=1,40&", {}},
                      Received{"positionOverOtherText", u"abc&img=1,0&", u"abc&img=1,0&", {}},
                      Received{"numberOverflows", u"&img=4294967299,0&", u"&img=4294967299,0&", {}},
                      Received{
                          "positionOverflows", u"&img=1,99999999999999999999&", u"&img=1,99999999999999999999&", {}},
                      Received{"leadingZeros", u"&img=0003,00&", u" ", {{0, 3}}},
                      Received{"noDigits", u"&img=,0&&img=1,&", u"&img=,0&&img=1,&", {}},
                      Received{"signedNumbers", u"&img=-1,0&&img=+1,0&", u"&img=-1,0&&img=+1,0&", {}},
                      Received{"unclosed", u"&img=1,0", u"&img=1,0", {}},
                      Received{"fullWidthDigits", u"&img=１,0&", u"&img=１,0&", {}},
                      Received{"badThenGood", u"&img=999,0&&img=2,11&", u"&img=999,0& ", {{11, 2}}},
                      Received{"escapeAtTheEnd", u"a&img==", u"a&img=", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The fuzz target aborts when a received line puts a picture anywhere but on
// its own space or a typed text does not come back; its seeds and seeded
// mutations of them run here with every test run.
TEST(ChatTextFuzzReplay, CorpusAndMutations) {
  // Each file in the corpus folder is read whole, as bytes, into one seed.
  std::vector<std::string> seeds;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(LUMORA_SOURCE_DIR) / "fuzz/corpus/chat_text")) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    seeds.push_back(ss.str());
  }
  // An empty corpus would make round % seeds.size() divide by zero below.
  ASSERT_FALSE(seeds.empty());
  // The fixed seed replays the same mutations on every run, so a failure can be reproduced.
  std::mt19937 rng(20261213);
  // The tag's own characters plus a control byte and a carriage return; sizeof - 1 leaves out the
  // terminating NUL.
  const char alphabet[] = "&img=,0123456789\x01\r";
  for (int round = 0; round < 4000; ++round) {
    std::string s = seeds[round % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 6);
    // Edits pick positions from 1 to size - 1, so a seed of one byte is run unchanged.
    for (int k = 0; k < edits && s.size() > 1; ++k) {
      const size_t at = 1 + rng() % (s.size() - 1);  // the first byte chooses the form
      switch (rng() % 3) {
        case 0:
          // std::string::erase stops at the end, so removing up to four bytes near the end only
          // shortens the string.
          s.erase(at, 1 + rng() % 4);
          break;
        case 1:
          s.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]);
          break;
        default:
          s[at] = alphabet[rng() % (sizeof alphabet - 1)];
          break;
      }
    }
    // The fuzz target is called directly with each mutated input; any abort in it fails the whole
    // test run.
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
}
