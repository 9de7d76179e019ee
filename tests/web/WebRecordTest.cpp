/*
 * Tests the web record wire format, its stream reader and the scheme rules for intercepting
 * navigations. EncodeWebRecord appends one record to a byte string. WebRecordReader takes bytes
 * through Feed in pieces of any size, and each Next call yields kRecord, kNeedMore or kBad. Once
 * the reader has answered kBad it keeps answering kBad. Scheme lists are matched without regard to
 * case; an entry marked with "@" intercepts only links the user follows in the main frame.
 */
#include "platform/web/WebRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::WebKind;
using platform::WebRecord;
using platform::WebRecordReader;

namespace {

// Each sample pushes a field to an edge: a full 64-bit window, an all-ones view, negative and
// minimum 32-bit sizes, text with an embedded NUL, non-ASCII text2, and a record left at its
// defaults.
std::vector<WebRecord> Samples() {
  WebRecord create;
  create.kind = WebKind::kCreate;
  create.view = 7;
  create.window = 0x1234567890ABCDEFull;
  create.width = 958;
  create.height = 565;
  create.text = "mireltry\n";
  WebRecord intercepted;
  intercepted.kind = WebKind::kIntercepted;
  intercepted.view = 0xFFFFFFFFu;
  intercepted.flags = platform::kWebLinkClick | platform::kWebUserGesture | platform::kWebMainFrame;
  intercepted.text = "mireltry://Gi+/Jb==/";
  WebRecord failed;
  failed.kind = WebKind::kLoadFailed;
  failed.view = 2;
  failed.width = -1;
  failed.height = -2147483647 - 1;
  // The explicit length of 19 keeps the NUL and the trailing 'x', which a plain C-string
  // constructor would cut off.
  failed.text = std::string("http://127.0.0.1/\0x", 19);
  failed.text2 = "课程 not found";
  WebRecord empty;
  empty.kind = WebKind::kBack;
  return {create, intercepted, failed, empty};
}

TEST(WebRecord, RecordsSurviveTheTripWhateverTheChunksTheyArriveIn) {
  std::string stream;
  for (const WebRecord& r : Samples()) ASSERT_TRUE(platform::EncodeWebRecord(r, stream));
  // Chunks of 1, 3 and 40 bytes split records across Feed calls; the whole-stream size delivers
  // everything at once.
  for (size_t chunk : {stream.size(), size_t{1}, size_t{3}, size_t{40}}) {
    WebRecordReader reader;
    std::vector<WebRecord> got;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      reader.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
      WebRecord r;
      WebRecordReader::Result result;
      while ((result = reader.Next(r)) == WebRecordReader::Result::kRecord) got.push_back(r);
      // After each Feed, draining must stop at kNeedMore. A kBad fails here and prints the
      // reader's message.
      ASSERT_EQ(result, WebRecordReader::Result::kNeedMore) << reader.Error();
    }
    EXPECT_EQ(got, Samples()) << "chunk " << chunk;
  }
}

TEST(WebRecord, BrokenStreamsAreRefusedAndStayRefused) {
  std::string good;
  WebRecord r;
  r.kind = WebKind::kTitle;
  r.text = "abc";
  r.text2 = "de";
  ASSERT_TRUE(platform::EncodeWebRecord(r, good));
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string unknownKind = good;
  // Byte 4 holds the kind, and the value 11 is not one the reader accepts.
  unknownKind[4] = 11;
  std::string longText = good;
  // The text length is four bytes wide at offset 29. Here it says 4 + 2 = 6 bytes, while the
  // record only carries "abc" and "de", which is 5.
  longText[4 + 25] = 4;  // text length 4 + 2 no longer fills the record
  std::string shortText = good;
  // Here 2 + 2 = 4 leaves one byte of the record unclaimed, which is also refused.
  shortText[4 + 25] = 2;
  std::string tiny = good;
  tiny[0] = 10;  // shorter than the fixed part
  std::string huge = good;
  huge[3] = 0x7F;  // far beyond the largest record
  std::string wrapped = good;
  // 0xFFFFFFFF plus the text2 length of 2 wraps to 1 in 32 bits. A reader that added the lengths
  // unchecked would accept it.
  wrapped[4 + 25] = '\xFF';
  wrapped[4 + 26] = '\xFF';
  wrapped[4 + 27] = '\xFF';
  wrapped[4 + 28] = '\xFF';  // lengths that overflow 32 bits when added
  const Case cases[] = {{"unknown kind", unknownKind}, {"text too long", longText},
                        {"text too short", shortText}, {"record shorter than its fixed part", tiny},
                        {"record too large", huge},    {"text length wraps", wrapped}};
  for (const Case& c : cases) {
    WebRecordReader reader;
    reader.Feed(c.bytes.data(), c.bytes.size());
    WebRecord out;
    EXPECT_EQ(reader.Next(out), WebRecordReader::Result::kBad) << c.what;
    EXPECT_FALSE(reader.Error().empty()) << c.what;
    // Feeding a valid record after the failure checks that the refusal sticks.
    reader.Feed(good.data(), good.size());
    EXPECT_EQ(reader.Next(out), WebRecordReader::Result::kBad) << c.what << ": a broken stream mends itself";
  }
}

TEST(WebRecord, TextsTooLargeForOneRecordAreNotSent) {
  WebRecord r;
  r.kind = WebKind::kNavigate;
  // A text of kMaxWebRecord bytes plus the fixed part cannot fit in one record.
  r.text.assign(platform::kMaxWebRecord, 'a');
  std::string out = "x";
  EXPECT_FALSE(platform::EncodeWebRecord(r, out));
  // The "x" prefix shows that a failed encode appends nothing and leaves existing content alone.
  EXPECT_EQ(out, "x");
}

TEST(WebRecord, SchemesAreComparedWithoutRegardToCase) {
  const std::vector<std::string> schemes{"mireltry"};
  struct Case {
    const char* address;
    bool intercepted;
  };
  // Only the part before the first ':' counts. A longer scheme, an empty scheme and a string with
  // no colon all miss.
  const Case cases[] = {
      {"mireltry://abc/", true}, {"MIRELTRY://abc/", true},  {"MirelTry:abc", true},
      {"mirel://abc/", false},   {"mireltryx://abc", false}, {"http://mireltry/", false},
      {"mireltry", false},       {":mireltry", false},       {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IsInterceptedScheme(c.address, schemes), c.intercepted) << c.address;
  // Empty lines between entries are dropped.
  EXPECT_EQ(platform::SplitSchemes("a\n\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
}

// A marked scheme stands for the links the user follows in the main frame:
// the view's own loads, scripts and frames of that scheme go on.
TEST(WebRecord, MarkedSchemesInterceptOnlyFollowedLinksOfTheMainFrame) {
  const std::vector<std::string> schemes{"mireltry", "@http"};
  // Both flags together make a followed link in the main frame. Either one alone does not.
  constexpr std::uint32_t kLink = platform::kWebLinkClick | platform::kWebMainFrame;
  struct Case {
    const char* address;
    std::uint32_t flags;
    bool intercepted;
  };
  const Case cases[] = {
      {"http://example.com/", kLink, true},
      {"HTTP://example.com/", kLink | platform::kWebUserGesture, true},
      {"http://example.com/", platform::kWebMainFrame, false},  // the view's own or a script's
      {"http://example.com/", platform::kWebLinkClick, false},  // a frame's link
      {"https://example.com/", kLink, false},
      {"@http://example.com/", kLink, false},
      {"mireltry://abc/", platform::kWebMainFrame, true},  // plain entries: every navigation
      {"mireltry://abc/", 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::IsInterceptedNavigation(c.address, schemes, c.flags), c.intercepted)
        << c.address << " " << c.flags;
  // The scheme-only check ignores "@" entries, since it has no flags to judge them by.
  EXPECT_FALSE(platform::IsInterceptedScheme("http://example.com/", schemes)) << "marked entries are links only";
}

}  // namespace
