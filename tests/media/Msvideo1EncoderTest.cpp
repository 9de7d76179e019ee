// The recordings' picture coder, checked against libavcodec's msvideo1
// decoder (the one ffmpeg and most players use): what it decodes is what
// the coder meant, block kinds and skips included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/Msvideo1Encoder.h"

namespace {

class Decoder {
 public:
  Decoder(int w, int h) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MSVIDEO1);
    ctx_ = avcodec_alloc_context3(codec);
    ctx_->width = w;
    ctx_->height = h;
    ctx_->bits_per_coded_sample = 16;
    ok_ = avcodec_open2(ctx_, codec, nullptr) == 0;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }
  ~Decoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&ctx_);
  }
  bool Ok() const { return ok_; }
  // The decoded picture as 15-bit colours, top row first.
  bool Decode(const std::vector<uint8_t>& data, std::vector<uint16_t>* out) {
    if (av_new_packet(packet_, int(data.size())) < 0) return false;
    std::copy(data.begin(), data.end(), packet_->data);
    int rc = avcodec_send_packet(ctx_, packet_);
    av_packet_unref(packet_);
    if (rc < 0 || avcodec_receive_frame(ctx_, frame_) < 0) return false;
    out->resize(size_t(ctx_->width) * ctx_->height);
    for (int y = 0; y < ctx_->height; ++y) {
      auto* row = reinterpret_cast<const uint16_t*>(frame_->data[0] + size_t(y) * frame_->linesize[0]);
      for (int x = 0; x < ctx_->width; ++x) (*out)[size_t(y) * ctx_->width + x] = row[x] & 0x7FFF;
    }
    av_frame_unref(frame_);
    return true;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool ok_ = false;
};

uint16_t To555(uint32_t p) { return uint16_t(((p >> 19) & 31) << 10 | ((p >> 11) & 31) << 5 | ((p >> 3) & 31)); }

// Peak signal to noise over the 5-bit components, in dB.
double Psnr(const std::vector<uint32_t>& source, const std::vector<uint16_t>& decoded) {
  double sum = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    uint16_t a = To555(source[i]), b = decoded[i];
    for (int sh = 0; sh < 15; sh += 5) {
      double d = double((a >> sh) & 31) - double((b >> sh) & 31);
      sum += d * d;
    }
  }
  double mse = sum / double(source.size() * 3);
  return mse == 0 ? 99 : 10 * std::log10(31.0 * 31.0 / mse);
}

bool Exact(const std::vector<uint32_t>& source, const std::vector<uint16_t>& decoded) {
  for (size_t i = 0; i < source.size(); ++i)
    if (To555(source[i]) != decoded[i]) return false;
  return true;
}

constexpr int kW = 64, kH = 48;

std::vector<uint32_t> Flat(uint32_t colour) { return std::vector<uint32_t>(size_t(kW) * kH, colour); }

// Text-like: dark strokes on a light field, two colours in every block.
std::vector<uint32_t> Strokes() {
  auto p = Flat(0xF0F0F0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((x * 7 + y * 3) % 11 < 3) p[size_t(y) * kW + x] = 0x102080;
  return p;
}

// A photo-like gradient with noise: many colours per block.
std::vector<uint32_t> Natural(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> p(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int n = int(rng() % 24);
      uint32_t r = uint32_t(std::min(255, x * 4 + n)), g = uint32_t(std::min(255, y * 5 + n)),
               b = uint32_t(std::min(255, 128 + int(64 * std::sin(x * 0.3 + y * 0.2)) + n));
      p[size_t(y) * kW + x] = r << 16 | g << 8 | b;
    }
  return p;
}

TEST(Msvideo1Encoder, PicturesDecodeAsCoded) {
  struct Case {
    const char* what;
    std::vector<uint32_t> picture;
    bool exact;
    double minPsnr;
  } cases[] = {
      {"one colour", Flat(0x336699), true, 99},
      // Red 8 gives the 15-bit word 0x84xx, which would read as a skip.
      {"a colour whose word reads as a skip", Flat(0x080000 | 0xC000), true, 99},
      {"two colours a block", Strokes(), true, 99},
      {"many colours a block", Natural(1), false, 30},
  };
  for (const Case& c : cases) {
    CMsvideo1Encoder enc(kW, kH);
    Decoder dec(kW, kH);
    ASSERT_TRUE(dec.Ok());
    std::vector<uint8_t> packet;
    EXPECT_TRUE(enc.Encode(c.picture.data(), kW, false, &packet)) << c.what << ": the first picture is a key";
    std::vector<uint16_t> out;
    ASSERT_TRUE(dec.Decode(packet, &out)) << c.what;
    if (c.exact) EXPECT_TRUE(Exact(c.picture, out)) << c.what;
    EXPECT_GE(Psnr(c.picture, out), c.minPsnr) << c.what;
  }
}

// After a key picture only the changed blocks travel; a repeat travels as
// skips alone, and the decoder shows the same picture.
TEST(Msvideo1Encoder, UnchangedBlocksAreSkipped) {
  CMsvideo1Encoder enc(kW, kH);
  Decoder dec(kW, kH);
  ASSERT_TRUE(dec.Ok());
  std::vector<uint8_t> packet;
  std::vector<uint16_t> out;
  auto first = Natural(2);
  ASSERT_TRUE(enc.Encode(first.data(), kW, true, &packet));
  const size_t keySize = packet.size();
  ASSERT_TRUE(dec.Decode(packet, &out));

  // A light square moves in: 4 blocks change.
  auto second = first;
  for (int y = 8; y < 16; ++y)
    for (int x = 20; x < 28; ++x) second[size_t(y) * kW + x] = 0xFFFFFF;
  EXPECT_FALSE(enc.Encode(second.data(), kW, false, &packet));
  EXPECT_LT(packet.size(), keySize / 8);
  ASSERT_TRUE(dec.Decode(packet, &out));
  EXPECT_GE(Psnr(second, out), 30);
  for (int y = 8; y < 16; ++y)
    for (int x = 20; x < 28; ++x) EXPECT_EQ(out[size_t(y) * kW + x], 0x7FFF) << x << "," << y;

  std::vector<uint16_t> before = out;
  enc.EncodeRepeat(&packet);
  EXPECT_LE(packet.size(), 4u);
  ASSERT_TRUE(dec.Decode(packet, &out));
  EXPECT_EQ(out, before);

  // A key picture codes every block again, even unchanged ones.
  EXPECT_TRUE(enc.Encode(second.data(), kW, true, &packet));
  EXPECT_GT(packet.size(), keySize / 2);
  ASSERT_TRUE(dec.Decode(packet, &out));
  EXPECT_GE(Psnr(second, out), 30);
}

// A picture of more blocks than one skip code counts (1023).
TEST(Msvideo1Encoder, LongRunsOfSkipsSplit) {
  const int w = 320, h = 240;  // 4800 blocks
  CMsvideo1Encoder enc(w, h);
  Decoder dec(w, h);
  ASSERT_TRUE(dec.Ok());
  std::vector<uint32_t> pic(size_t(w) * h, 0x204060);
  std::vector<uint8_t> packet;
  std::vector<uint16_t> out;
  enc.Encode(pic.data(), w, true, &packet);
  ASSERT_TRUE(dec.Decode(packet, &out));
  pic[size_t(h - 1) * w + w - 1] = 0xFFFFFF;  // the last block of the stream's first row
  pic[0] = 0xFFFFFF;                          // the very last block of the stream
  enc.Encode(pic.data(), w, false, &packet);
  ASSERT_TRUE(dec.Decode(packet, &out));
  EXPECT_EQ(out[0], 0x7FFF);
  EXPECT_EQ(out[size_t(h - 1) * w + w - 1], 0x7FFF);
  EXPECT_EQ(out[size_t(h / 2) * w + w / 2], To555(0x204060));
  enc.EncodeRepeat(&packet);
  EXPECT_EQ(packet.size(), 2u * ((4800 + 1022) / 1023));
  ASSERT_TRUE(dec.Decode(packet, &out));
  EXPECT_EQ(out[0], 0x7FFF);
}

}  // namespace
