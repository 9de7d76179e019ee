/*
 * Checks that a media packet header is written in the expected byte layout, and that Parse turns
 * down headers whose fields cannot describe a real fragment. Packets come from MakeMediaPacket, so
 * each case only varies the header fields, the payload length and the trimmed tail.
 */
#include "media/RtpPacketHeader.h"

#include <gtest/gtest.h>

#include "tests/media/UdpTestSocket.h"

TEST(RtpPacketHeader, WritesTheWireLayout) {
  auto d = MakeMediaPacket(0xA1B2C3D4, 0x0102, 0x11223344, 2400, 1200, std::vector<uint8_t>(1200, 7));
  ASSERT_EQ(36u + 1200u, d.size());
  // Of the 36 header bytes, the first 16 stay zero for these values; the compared table starts at
  // byte 16.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0, d[i]) << i;
  const uint8_t rtp[] = {0x90, 0x02, 0x01, 0x02, 0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2,
                         0xC3, 0xD4, 0x01, 0x01, 0x09, 0x60, 0x04, 0xB0, 0x04, 0xB0};
  EXPECT_EQ(0, memcmp(d.data() + 16, rtp, sizeof rtp));

  RtpPacketHeader h;
  ASSERT_EQ(0, RtpPacketHeader::Parse(d.data(), d.size(), h));
  EXPECT_EQ(0xA1B2C3D4u, h.ssrc);
  EXPECT_EQ(0x0102, h.seq);
  // 2400 bytes in units of 1200 make two fragments, and offset 1200 is fragment 1. The first
  // fragment's sequence is then 0x0102 minus 1, which gives 0x0101.
  EXPECT_EQ(2u, h.FragmentCount());
  EXPECT_EQ(1u, h.FragmentIndex());
  EXPECT_EQ(0x0101, h.FirstSeq());
  EXPECT_EQ(2, h.PayloadType());
}

// The fragment limit sits at 68: 680 bytes in units of 10 pass, while 690 bytes need 69 fragments.
// An offset must be a whole number of units and lie inside the frame.
TEST(RtpPacketHeader, RefusesHeadersThatCannotBeTrusted) {
  struct Case {
    const char* what;
    uint16_t frameLength, offset, unit;
    size_t payload;
    size_t cut;  // bytes taken off the datagram's end
    int want;
  } cases[] = {
      {"single fragment", 500, 0, 1200, 500, 0, 0},
      {"last fragment of 1201", 1201, 1200, 1200, 1, 0, 0},
      {"longer datagram than needed", 100, 0, 1200, 200, 0, 0},
      {"largest frame, last fragment", 65535, 64800, 1200, 735, 0, 0},
      {"small unit within 68 fragments", 680, 670, 10, 10, 0, 0},
      {"unit 0", 1200, 0, 0, 1200, 0, RtpPacketHeader::kZeroUnit},
      {"frame length 0", 0, 0, 1200, 0, 0, RtpPacketHeader::kEmptyFrame},
      {"69 fragments needed", 690, 0, 10, 10, 0, RtpPacketHeader::kTooManyFragments},
      {"unit 1 for 65535 bytes", 65535, 0, 1, 1, 0, RtpPacketHeader::kTooManyFragments},
      {"offset past the frame", 1000, 1200, 1200, 0, 0, RtpPacketHeader::kBadOffset},
      {"offset at the frame end", 2400, 2400, 1200, 0, 0, RtpPacketHeader::kBadOffset},
      {"offset between fragments", 2400, 600, 1200, 1200, 0, RtpPacketHeader::kBadOffset},
      {"payload cut short", 2400, 0, 1200, 1200, 1, RtpPacketHeader::kTruncated},
      {"last payload cut short", 1201, 1200, 1200, 1, 1, RtpPacketHeader::kTruncated},
  };
  // Parse returns 0 for an accepted packet and a named code otherwise.
  for (const auto& c : cases) {
    auto d = MakeMediaPacket(7, 1, 1, c.frameLength, c.offset, std::vector<uint8_t>(c.payload, 1), c.unit);
    d.resize(d.size() - c.cut);
    RtpPacketHeader h;
    EXPECT_EQ(c.want, RtpPacketHeader::Parse(d.data(), d.size(), h)) << c.what;
  }
  // Each of these lengths falls below the 36 bytes a header takes.
  for (size_t len : {0u, 16u, 35u}) {
    std::vector<uint8_t> d(len, 0);
    RtpPacketHeader h;
    EXPECT_EQ(RtpPacketHeader::kTooShort, RtpPacketHeader::Parse(d.data(), d.size(), h)) << len;
  }
}
