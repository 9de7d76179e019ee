// The image-server wire format: packet cutting, little-endian fields and the
// checks that decide whether a received message closes the connection.
#include <gtest/gtest.h>

#include <cstring>

#include "PicportTestFiles.h"
#include "picport/CImageFile.h"
#include "picport/ImageProtocol.h"

namespace {

// A file size and the expected wire size of each packet, in order.
struct CutCase {
  size_t size;
  std::vector<size_t> packet_sizes;
};

class PacketCutTest : public ::testing::TestWithParam<CutCase> {};

// The cases show 52 header bytes per packet and at most 4044 data bytes. So 3*4044+10 bytes become
// three full packets and a last one of 52+10 = 62.
TEST_P(PacketCutTest, FileTravelsInPacketsOfAtMost4096Bytes) {
  const CutCase& c = GetParam();
  TempFolder dir;
  const std::string content = test_content(c.size, 7);
  const std::string name = content_name(content, ".png");
  write_file(dir.path() + name, content);

  CImageFile job(name, "key", 1, "127.0.0.1", 1);
  // Cuts the whole file into finished packets before anything is sent.
  ASSERT_EQ(job.prepare_upload(dir.path() + name), 0);
  EXPECT_EQ(job.state, IMAGE_JOB_PREPARED);
  EXPECT_EQ(job.file_size(), static_cast<int64_t>(c.size));
  ASSERT_EQ(job.packets().size(), c.packet_sizes.size());

  std::string rebuilt;
  for (size_t i = 0; i < job.packets().size(); ++i) {
    const ImageBuffer& p = job.packets()[i];
    ASSERT_EQ(p.size(), c.packet_sizes[i]) << "packet " << i + 1;
    ImageMessage m;
    // Each packet must parse back as a data message with a 1-based index and the total count, and
    // their data joined must rebuild the file.
    ASSERT_EQ(image_parse_message(p.data(), static_cast<int>(p.size()), &m), IMAGE_MSG_OK);
    EXPECT_EQ(m.command, IMAGE_CMD_DATA);
    EXPECT_EQ(m.name, name);
    EXPECT_EQ(m.count, c.packet_sizes.size());
    EXPECT_EQ(m.index, i + 1);
    rebuilt.append(m.data, static_cast<size_t>(m.data_len));
  }
  EXPECT_EQ(rebuilt, content);
}

// 4045 bytes is 4044 plus 1, which gives 4096 and 53.
INSTANTIATE_TEST_SUITE_P(Sizes, PacketCutTest,
                         ::testing::Values(CutCase{1, {53}}, CutCase{4044, {4096}}, CutCase{4045, {4096, 53}},
                                           CutCase{8088, {4096, 4096}},
                                           CutCase{3 * 4044 + 10, {4096, 4096, 4096, 62}}));

// The request is laid out as a 2-byte length, a 2-byte command, a 44-byte name field at 4 padded
// with zeros, a 4-byte size at 48 and one byte at 52.
TEST(ImageProtocolTest, FieldsAreLittleEndianOnEveryHost) {
  const std::string name(32, 'A');
  ImageBuffer req = image_build_upload_req(name, 0x01020304u, 1);
  ASSERT_EQ(req.size(), 53u);
  const unsigned char expected_head[] = {53, 0, 0x12, 0x27};  // 10002 = 0x2712
  EXPECT_EQ(std::memcmp(req.data(), expected_head, 4), 0);
  const unsigned char expected_size[] = {4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(req.data() + 48, expected_size, 4), 0);
  EXPECT_EQ(req[52], 1);
  EXPECT_EQ(std::memcmp(req.data() + 4, name.data(), 32), 0);
  for (int i = 4 + 32; i < 48; ++i) {
    EXPECT_EQ(req[static_cast<size_t>(i)], 0) << "name padding at " << i;
  }

  ImageBuffer down = image_build_download_req(name);
  ASSERT_EQ(down.size(), 48u);
  EXPECT_EQ(image_get_u16(down.data() + 2), IMAGE_CMD_DOWNLOAD_REQ);

  // Two bytes are read low byte first, so {0x34, 0x12} gives 0x1234.
  const char len[] = {0x34, 0x12};
  EXPECT_EQ(image_msglen_get(len, 2), 0x1234);
  const char big[] = {static_cast<char>(0xff), static_cast<char>(0xff)};
  EXPECT_EQ(image_msglen_get(big, 2), 65535);  // unsigned, not -1
}

// A 44-byte name fills the whole field, so the parser must stop at the field end rather than look
// for a zero.
TEST(ImageProtocolTest, FortyFourByteNameFillsTheFieldWithoutZero) {
  const std::string name(44, 'B');
  ImageBuffer answer = image_build_upload_answer(name, -59);
  ImageMessage m;
  ASSERT_EQ(image_parse_message(answer.data(), static_cast<int>(answer.size()), &m), IMAGE_MSG_OK);
  EXPECT_EQ(m.name, name);
  EXPECT_EQ(m.result, -59);
}

struct ParseCase {
  const char* what;
  ImageBuffer bytes;
  int expected;
};

// Changes only the header's length field, so it disagrees with the real size.
ImageBuffer with_length(ImageBuffer b, uint16_t length) {
  image_put_u16(b.data(), length);
  return b;
}

// Cuts the buffer and fixes the length, so only the missing field makes it malformed.
ImageBuffer truncated(ImageBuffer b, size_t size) {
  b.resize(size);
  image_put_u16(b.data(), static_cast<uint16_t>(size));
  return b;
}

TEST(ImageProtocolTest, MalformedMessagesCloseTheConnection) {
  const std::string name(32, 'C');
  const std::string data(10, 'x');
  ImageBuffer packet = image_build_data_packet(name, 1, 1, data.data(), 10);
  ImageBuffer answer = image_build_upload_answer(name, 0);
  ImageBuffer other = image_build_download_req(name);
  // Command 10008 is well formed but unknown, so it is ignored instead of closing the connection.
  image_put_u16(other.data() + 2, 10008);
  // 4045 data bytes plus the 52-byte header make 4097, one over the limit.
  ImageBuffer huge = image_build_data_packet(name, 1, 1, std::string(4045, 'y').data(), 4045);

  // A cut to 48 leaves only the common header. A cut to 50 leaves the count and index incomplete,
  // and a cut to 52 leaves a data packet with no data.
  const ParseCase cases[] = {
      {"valid packet", packet, IMAGE_MSG_OK},
      {"valid answer", answer, IMAGE_MSG_OK},
      {"unknown command", other, IMAGE_MSG_IGNORED},
      {"shorter than the header", ImageBuffer(packet.begin(), packet.begin() + 47), IMAGE_MSG_MALFORMED},
      {"header length disagrees", with_length(packet, 60), IMAGE_MSG_MALFORMED},
      {"answer without result", truncated(answer, 48), IMAGE_MSG_MALFORMED},
      {"answer cut to 51", truncated(answer, 51), IMAGE_MSG_MALFORMED},
      {"packet without count and index", truncated(packet, 50), IMAGE_MSG_MALFORMED},
      {"packet without data", truncated(packet, 52), IMAGE_MSG_MALFORMED},
      {"packet above 4096 bytes", huge, IMAGE_MSG_MALFORMED},
  };
  for (const ParseCase& c : cases) {
    ImageMessage m;
    EXPECT_EQ(image_parse_message(c.bytes.data(), static_cast<int>(c.bytes.size()), &m), c.expected) << c.what;
  }
  // A null buffer of length 0 is reported as malformed.
  EXPECT_EQ(image_parse_message(nullptr, 0, nullptr), IMAGE_MSG_MALFORMED);
}

// 4194304 / 4044 is 1037 full packets with 676 bytes left over, so 1038 packets. An empty file
// needs none.
TEST(ImageProtocolTest, PacketCountOfTheLargestImage) {
  EXPECT_EQ(image_packet_count(0), 0);
  EXPECT_EQ(image_packet_count(IMAGE_SIZE_MAX), IMAGE_PACKET_COUNT_MAX);
  EXPECT_EQ(IMAGE_PACKET_COUNT_MAX, 1038);
}

}  // namespace
