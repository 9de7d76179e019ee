/*
 * Checks MediaCommand's twelve-byte wire form: Encode writes big-endian fields that Decode reads
 * back, and Decode refuses a buffer of the wrong length or marker without touching its output.
 */
#include "media/MediaCommand.h"

#include <gtest/gtest.h>

#include <vector>

TEST(MediaCommand, EncodesBigEndianAndDecodesBack) {
  MediaCommand m;
  m.type = MEDIA_CMD_NACK;
  m.a = 0x01020304;
  m.b = MediaCommand::PackRange(12, 16);
  uint8_t buf[MediaCommand::kSize];
  m.Encode(buf);
  // The last eight bytes trace the fields: a's 0x01020304 as 1, 2, 3, 4, then the packed range as
  // 12 and 16, each in two big-endian bytes.
  const uint8_t want[] = {0, 2, 0, 6, 1, 2, 3, 4, 0, 12, 0, 16};
  EXPECT_EQ(0, memcmp(buf, want, sizeof want));

  MediaCommand back;
  ASSERT_EQ(0, MediaCommand::Decode(buf, sizeof buf, back));
  EXPECT_EQ(MEDIA_CMD_NACK, back.type);
  EXPECT_EQ(0x01020304u, back.a);
  EXPECT_EQ(12, back.RangeFirst());
  EXPECT_EQ(16, back.RangeLast());
}

TEST(MediaCommand, RefusesWhatIsNotAControlMessage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"marker 1", {0, 1, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0}},
      {"marker 0x0200", {2, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0}},
      {"11 bytes", {0, 2, 0, 1, 0, 0, 0, 7, 0, 0, 0}},
      {"13 bytes", {0, 2, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0}},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    MediaCommand m;
    // A sentinel type shows whether a failed Decode wrote into the output.
    m.type = 99;
    EXPECT_EQ(-1, MediaCommand::Decode(c.bytes.data(), c.bytes.size(), m)) << c.what;
    EXPECT_EQ(99, m.type) << c.what << ": output touched on failure";
  }
}
