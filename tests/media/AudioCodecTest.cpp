// The AAC encoder node against libavcodec's own description of its stream
// and against independent decoders (ffprobe, ffmpeg, faad), and our FAAD2
// decoder node on the encoder's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/CAudioDecoder.h"
#include "media/CAudioEncoder.h"
#include "tests/media/AudioTestSupport.h"

namespace {

using namespace audiotest;

struct Frames {
  std::vector<std::vector<uint8_t>> list;
  static void Take(const uint8_t* d, uint32_t n, uint32_t, void* ctx) {
    static_cast<Frames*>(ctx)->list.emplace_back(d, d + n);
  }
};

struct PcmCollector : CMediaNode {
  std::vector<int16_t> pcm;
  int Input(uint32_t, const uint8_t* d, uint32_t n, uint32_t) override {
    size_t old = pcm.size();
    pcm.resize(old + n / 2);
    std::memcpy(pcm.data() + old, d, n / 2 * 2);
    return 0;
  }
  int Output(uint32_t, const uint8_t*, uint32_t, uint32_t) override { return 0; }
};

// Two seconds of a stereo tone through the encoder in microphone-sized
// buffers, as the media manager sets it up (bit rate twice the rate).
std::vector<std::vector<uint8_t>> EncodeTone(int rate, double hz, std::vector<uint8_t>* config) {
  CAudioEncoder enc;
  EXPECT_TRUE(enc.Open(2 * uint32_t(rate), uint32_t(rate)));
  Frames frames;
  enc.SetOutputCallback(&Frames::Take, &frames);
  std::vector<int16_t> pcm = Tone(hz, rate, 2, size_t(rate) * 2);
  const size_t bufferFrames = 1024;
  for (size_t off = 0; off + bufferFrames <= pcm.size() / 2; off += bufferFrames)
    enc.Input(1, reinterpret_cast<const uint8_t*>(pcm.data() + off * 2), uint32_t(bufferFrames * 4), 0);
  if (config) *config = enc.EncoderConfig();
  return frames.list;
}

class EncoderAtRate : public ::testing::TestWithParam<int> {};

TEST_P(EncoderAtRate, RawLcFramesThatOtherDecodersRead) {
  const int rate = GetParam();
  std::vector<uint8_t> config;
  std::vector<std::vector<uint8_t>> frames = EncodeTone(rate, 1000, &config);
  ASSERT_GT(frames.size(), size_t(rate) * 2 / 1024 - 4);

  for (size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    ASSERT_GT(f.size(), 0u);
    ASSERT_LE(f.size(), CAudioEncoder::kOutputBufferSize) << "frame " << i;
    ASSERT_FALSE(f.size() >= 2 && f[0] == 0xFF && (f[1] & 0xF0) == 0xF0) << "ADTS sync in frame " << i;
  }
  // The configuration a receiver computes equals the encoder's own.
  EXPECT_EQ(MakeAudioSpecificConfig(uint32_t(rate), 2), config);

  const TempDir made("lumora-media");
  std::string dir = made.str();
  std::vector<uint8_t> adts;
  for (const auto& f : frames) AppendAdts(adts, f.data(), f.size(), rate, 2);
  std::string file = dir + "/tone.aac";
  WriteFile(file, adts.data(), adts.size());

  std::string out;
  ASSERT_EQ(
      RunTool("ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels -of default=nw=1 " + file,
              &out),
      0)
      << out;
  EXPECT_NE(out.find("codec_name=aac"), std::string::npos) << out;
  EXPECT_NE(out.find("profile=LC"), std::string::npos) << out;
  EXPECT_NE(out.find("sample_rate=" + std::to_string(rate)), std::string::npos) << out;
  EXPECT_NE(out.find("channels=2"), std::string::npos) << out;

  ASSERT_EQ(RunTool("ffmpeg -nostdin -v error -i " + file + " -f null -", &out), 0);
  EXPECT_EQ(out, "") << "ffmpeg complained";

  // faad, an independent decoder, hears the same pitch.
  ASSERT_EQ(RunTool("faad -q -o " + dir + "/faad.wav " + file, &out), 0) << out;
  // faad up-samples what might carry implicit SBR, so its rate is read
  // from its own header.
  std::vector<uint8_t> wav = ReadFile(dir + "/faad.wav");
  auto fmt = std::search(wav.begin(), wav.end(), std::begin("fmt "), std::begin("fmt ") + 4);
  auto data = std::search(wav.begin(), wav.end(), std::begin("data"), std::begin("data") + 4);
  ASSERT_TRUE(fmt != wav.end() && data != wav.end() && fmt + 16 < wav.end());
  uint16_t faadChannels;
  uint32_t faadRate;
  std::memcpy(&faadChannels, &*(fmt + 10), 2);
  std::memcpy(&faadRate, &*(fmt + 12), 4);
  EXPECT_EQ(faadChannels, 2);
  std::vector<int16_t> faadPcm((wav.end() - (data + 8)) / 2);
  std::memcpy(faadPcm.data(), &*(data + 8), faadPcm.size() * 2);
  EXPECT_NEAR(DominantHz(faadPcm, int(faadRate), 2, 4096), 1000, 10);
  RunTool("rm -rf " + dir, &out);
}

TEST_P(EncoderAtRate, OurDecoderHearsTheTone) {
  const int rate = GetParam();
  for (double hz : {1000.0, 440.0}) {
    std::vector<std::vector<uint8_t>> frames = EncodeTone(rate, hz, nullptr);
    CAudioDecoder dec;
    ASSERT_TRUE(dec.Open(uint32_t(rate), 2));
    EXPECT_EQ(dec.FrameLength(), 1024u);
    PcmCollector pcm;
    dec.AddSink(&pcm);
    for (const auto& f : frames) {
      int n = dec.Input(5, f.data(), uint32_t(f.size()), 0);
      ASSERT_GE(n, 0);
      ASSERT_LE(uint32_t(n), CAudioDecoder::kPcmBufferSize);
    }
    EXPECT_EQ(dec.Errors(), 0u);
    EXPECT_EQ(dec.StreamRate(), uint32_t(rate));
    EXPECT_EQ(dec.StreamChannels(), 2u);
    ASSERT_GT(pcm.pcm.size(), size_t(rate));  // most of the two seconds came out
    EXPECT_NEAR(DominantHz(pcm.pcm, rate, 2, 4096), hz, 10) << "tone " << hz;
    EXPECT_GT(Rms(pcm.pcm, 8192), 8000);  // the tone's level survives (0.5 full scale is 11,585 RMS)
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, EncoderAtRate, ::testing::Values(22050, 44100, 48000),
                         [](const auto& info) { return std::to_string(info.param); });

// Microphone buffers of any size are gathered into 1,024-sample blocks; each
// frame goes out with the timestamp of the buffer that completed its block,
// or just after the frame before it when one buffer completed two: a
// receiver tells frames apart by their timestamps.
class EncoderBuffers : public ::testing::TestWithParam<size_t> {};

TEST_P(EncoderBuffers, AnySizeMakesWholeFramesWithTheirBuffersTimestamps) {
  const size_t bufferFrames = GetParam();
  CAudioEncoder enc;
  ASSERT_TRUE(enc.Open(88200, 44100));
  struct Out {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint32_t> stamps;
  } out;
  enc.SetOutputCallback(
      [](const uint8_t* d, uint32_t n, uint32_t ts, void* ctx) {
        auto* o = static_cast<Out*>(ctx);
        o->frames.emplace_back(d, d + n);
        o->stamps.push_back(ts);
      },
      &out);
  std::vector<int16_t> pcm = Tone(1000, 44100, 2, 44100);
  size_t fed = 0;
  std::vector<uint32_t> given;
  for (uint32_t ts = 1000; fed + bufferFrames <= pcm.size() / 2; fed += bufferFrames, ts += 10) {
    enc.Input(1, reinterpret_cast<const uint8_t*>(pcm.data() + fed * 2), uint32_t(bufferFrames * 4), ts);
    given.push_back(ts);
  }
  // The encoder holds back a frame or two of its own.
  size_t blocks = fed / 1024;
  EXPECT_GE(out.frames.size() + 2, blocks);
  EXPECT_LE(out.frames.size(), blocks);
  for (size_t i = 0; i < out.stamps.size(); ++i) {
    // the buffer's own timestamp, or one or two past it
    const auto from = std::upper_bound(given.begin(), given.end(), out.stamps[i]);
    ASSERT_NE(from, given.begin()) << out.stamps[i];
    EXPECT_LE(out.stamps[i] - *(from - 1), 2u) << i;
    if (i) {
      EXPECT_LT(out.stamps[i - 1], out.stamps[i]) << i;
    }
  }
  CAudioDecoder dec;
  ASSERT_TRUE(dec.Open(44100, 2));
  PcmCollector decoded;
  dec.AddSink(&decoded);
  for (const auto& f : out.frames) dec.Input(1, f.data(), uint32_t(f.size()), 0);
  EXPECT_NEAR(DominantHz(decoded.pcm, 44100, 2, 4096), 1000, 10);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EncoderBuffers, ::testing::Values(160, 1000, 1024, 3000),
                         [](const auto& info) { return std::to_string(info.param); });

TEST(AudioSpecificConfig, KnownEncodings) {
  EXPECT_EQ(MakeAudioSpecificConfig(44100, 2), (std::vector<uint8_t>{0x12, 0x10, 0x56, 0xE5, 0x00}));
  EXPECT_EQ(MakeAudioSpecificConfig(22050, 2), (std::vector<uint8_t>{0x13, 0x90, 0x56, 0xE5, 0x00}));
  EXPECT_EQ(MakeAudioSpecificConfig(48000, 1), (std::vector<uint8_t>{0x11, 0x88, 0x56, 0xE5, 0x00}));
  // A rate without an index is written out in 24 bits.
  EXPECT_EQ(MakeAudioSpecificConfig(44000, 2), (std::vector<uint8_t>{0x17, 0x80, 0x55, 0xF0, 0x10, 0x56, 0xE5, 0x00}));
  EXPECT_TRUE(MakeAudioSpecificConfig(44100, 0).empty());
  EXPECT_TRUE(MakeAudioSpecificConfig(44100, 8).empty());
}

// Garbage from a peer is dropped with a count; the decoder keeps working on
// the next good frame.
TEST(Decoder, SurvivesBadFrames) {
  std::vector<std::vector<uint8_t>> frames = EncodeTone(44100, 1000, nullptr);
  CAudioDecoder dec;
  ASSERT_TRUE(dec.Open(44100, 2));
  PcmCollector pcm;
  dec.AddSink(&pcm);
  std::vector<uint8_t> junk(700);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11);
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i % 10 == 5) dec.Input(5, junk.data(), uint32_t(junk.size()), 0);
    dec.Input(5, frames[i].data(), uint32_t(frames[i].size()), 0);
  }
  EXPECT_GT(dec.Errors(), 0u);
  EXPECT_NEAR(DominantHz(pcm.pcm, 44100, 2, pcm.pcm.size() / 4), 1000, 10);
}

// A restarted decoder decodes as a new one: the same frames give the same
// samples as a decoder opened for them, whatever it decoded before (FAAD2's
// own seek reset keeps the last frame's overlap and the channel layout).
TEST(Decoder, ARestartDecodesAsANewDecoder) {
  const std::vector<std::vector<uint8_t>> tone = EncodeTone(44100, 1000, nullptr),
                                          other = EncodeTone(44100, 440, nullptr);
  auto decode = [&](CAudioDecoder& dec) {
    PcmCollector pcm;
    dec.AddSink(&pcm);
    for (size_t i = 0; i < 8; ++i) dec.Input(5, tone[i].data(), uint32_t(tone[i].size()), 0);
    dec.RemoveSink(&pcm);
    return pcm.pcm;
  };
  CAudioDecoder fresh, kept;
  ASSERT_TRUE(fresh.Open(44100, 2));
  ASSERT_TRUE(kept.Open(44100, 2));
  PcmCollector before;
  kept.AddSink(&before);
  for (size_t i = 0; i < 8; ++i) kept.Input(5, other[i].data(), uint32_t(other[i].size()), 0);
  kept.RemoveSink(&before);
  ASSERT_FALSE(before.pcm.empty());
  ASSERT_TRUE(kept.Restart());
  const std::vector<int16_t> expected = decode(fresh);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(decode(kept), expected);
  CAudioDecoder closed;
  EXPECT_FALSE(closed.Restart());
}

TEST(Decoder, NothingWithoutAChildOrWhenClosed) {
  std::vector<std::vector<uint8_t>> frames = EncodeTone(44100, 1000, nullptr);
  CAudioDecoder dec;
  EXPECT_EQ(dec.Input(5, frames[3].data(), uint32_t(frames[3].size()), 0), 0);  // not opened
  ASSERT_TRUE(dec.Open(44100, 2));
  EXPECT_EQ(dec.Input(5, frames[3].data(), uint32_t(frames[3].size()), 0), 0);  // no child
}

}  // namespace
