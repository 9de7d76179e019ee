// H.264 encoding and decoding, checked against ffprobe and ffmpeg: the
// stream's profile, sampling and key-frame spacing, our decoder against
// ffmpeg's, picture quality, and the pictures the receive side refuses.
#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <cctype>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include "media/CAudioEncoder.h"
#include "media/CVideoEncoder.h"
#include "media/MediaLog.h"
#include "media/CVideoStreamManager.h"
#include "tests/media/AudioTestSupport.h"
#include "tests/media/VideoTestSupport.h"
#include "tests/media/KeepLines.h"
#include "platform/ManualClock.h"

namespace {

using audiotest::ReadFile;
using audiotest::RunTool;
using audiotest::WriteFile;

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<uint8_t> all;
  for (auto& f : frames) all.insert(all.end(), f.begin(), f.end());
  return all;
}

// NAL unit types of one Annex B frame, in order.
std::vector<int> NalTypes(const std::vector<uint8_t>& f) {
  std::vector<int> types;
  for (size_t i = 0; i + 4 < f.size(); ++i)
    if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1) {
      types.push_back(f[i + 3] & 0x1F);
      i += 2;
    }
  return types;
}

TEST(X264Encoder, FirstFrameCarriesParameterSetsAndKeyFramesRecur) {
  auto frames = videotest::EncodePattern(0, 15, kInputYUY2, 100);
  ASSERT_FALSE(frames[0].empty()) << "no delay: each frame comes out at once";
  EXPECT_EQ(frames[0][0], 0);
  EXPECT_EQ(frames[0][3], 1) << "a four-byte start code";
  auto first = NalTypes(frames[0]);
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0], 7);
  EXPECT_EQ(first[1], 8);
  EXPECT_EQ(first.back(), 5);
  int last = 0;
  for (int i = 1; i < 100; ++i) {
    ASSERT_FALSE(frames[size_t(i)].empty()) << i;
    auto t = NalTypes(frames[size_t(i)]);
    if (std::find(t.begin(), t.end(), 5) != t.end()) {
      EXPECT_LE(i - last, 45);
      EXPECT_EQ(t[0], 7) << "parameter sets before every key frame";
      last = i;
    }
  }
  EXPECT_GT(last, 0) << "a second key frame within 100 frames";
}

// What x264 says (its profile at opening, its statistics at closing) goes
// to the program's log, as libavcodec's messages do; nothing to stderr.
TEST(X264Encoder, MessagesGoToTheProgramsLog) {
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  logger.removeAllAppenders();
  logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  auto* keep = new KeepLines;
  logger.addAppender(log4cplus::SharedAppenderPtr(keep));
  // (the codec module says once on stderr that it was loaded: load it first)
  videotest::EncodePattern(0, 15, kInputI420, 1);
  testing::internal::CaptureStderr();
  videotest::EncodePattern(0, 15, kInputI420, 3);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string log = keep->All();
  logger.removeAllAppenders();
  EXPECT_EQ(err, "");
  EXPECT_NE(log.find("x264: profile Constrained Baseline, level 5.1"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n\n"), std::string::npos) << "one line per message";
}

// Opening the encoder and coding with it warn of nothing: x264's remarks on
// the settings (it once warned at every speech that SSIM, which nobody
// read, was measured with adaptive quantisation off) are information.
TEST(X264Encoder, OpeningAndCodingWarnOfNothing) {
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  KeepLines* all = KeepProgramLog();
  auto* warnings = new KeepLines;
  warnings->setThreshold(log4cplus::WARN_LOG_LEVEL);
  logger.addAppender(log4cplus::SharedAppenderPtr(warnings));
  for (int format : {kInputI420, kInputYUY2}) videotest::EncodePattern(3, 15, format, 20);
  const std::string said = all->All(), warned = warnings->All();
  logger.removeAllAppenders();
  ASSERT_NE(said.find("x264: "), std::string::npos) << "x264 said nothing at all";
  EXPECT_EQ(warned, "");
  std::string lower = said;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(lower.find("ssim"), std::string::npos) << "SSIM is measured:\n" << said;
}

// x264's assembly is held to the results of its C code: the stream made
// with the processor's own instructions is the one made without them, byte
// for byte, and the encoder does use them (it once said "using cpu
// capabilities: none!" and paid several times the processor time).
TEST(X264Encoder, ProcessorSpecificCodeMakesTheSameStream) {
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  logger.removeAllAppenders();
  logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  auto* keep = new KeepLines;
  logger.addAppender(log4cplus::SharedAppenderPtr(keep));
  // from the camera's YUY2, past the second key frame (at most 45 apart)
  const auto fast = videotest::EncodePattern(1, 15, kInputYUY2, 50, true);
  const std::string fastLog = keep->All();
  const auto plain = videotest::EncodePattern(1, 15, kInputYUY2, 50, false);
  const std::string plainLog = keep->All().substr(fastLog.size());
  logger.removeAllAppenders();
  const std::regex capabilities("x264: using cpu capabilities: ([^\\n]*)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(fastLog, m, capabilities)) << fastLog;
  EXPECT_EQ(m[1].str().find("none"), std::string::npos) << m[1];
  EXPECT_NE(plainLog.find("using cpu capabilities: none!"), std::string::npos) << plainLog;

  ASSERT_EQ(fast.size(), plain.size());
  for (size_t i = 0; i < fast.size(); ++i) {
    ASSERT_FALSE(fast[i].empty()) << i;
    ASSERT_EQ(fast[i], plain[i]) << "frame " << i << " differs";
  }
}

TEST(X264Encoder, ClosedOrUnopenedEncodesNothingAndShortFramesAreDropped) {
  CVideoEncoderX264 enc;
  std::vector<uint8_t> frame(320 * 240 * 2, 128), out(307200);
  uint32_t n = 99;
  enc.Encode(frame.data(), uint32_t(frame.size()), out.data(), uint32_t(out.size()), &n);
  EXPECT_EQ(n, 0u) << "never opened";
  enc.Open(VideoEncoderSettings{7, 30, 128000, 0, 15}, kInputYUY2);
  EXPECT_FALSE(enc.IsOpen()) << "an unknown size code on a fresh object: 0x0";
  enc.Open(VideoEncoderSettings{1, 30, 128000, 0, 15}, kInputYUY2);
  ASSERT_TRUE(enc.IsOpen());
  n = 99;
  enc.Encode(frame.data(), uint32_t(frame.size() - 1), out.data(), uint32_t(out.size()), &n);
  EXPECT_EQ(n, 0u) << "one byte short of the picture";
  EXPECT_EQ(enc.DroppedFrames(), 1u);
  // A frame longer than the picture: only the picture is read.
  frame.resize(frame.size() + 4096, 0xFF);
  enc.Encode(frame.data(), uint32_t(frame.size()), out.data(), uint32_t(out.size()), &n);
  EXPECT_GT(n, 0u);
  // An encoded frame above the limit is dropped, not cut.
  enc.Encode(frame.data(), uint32_t(frame.size()), out.data(), 4, &n);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(enc.DroppedFrames(), 2u);
  enc.Close();
  enc.Close();
  enc.Encode(frame.data(), uint32_t(frame.size()), out.data(), uint32_t(out.size()), &n);
  EXPECT_EQ(n, 0u) << "after Close";
}

// ffprobe's view of our stream: baseline, 4:2:0, key frames at most 45
// apart; ffmpeg decodes it without a message.
TEST(X264Encoder, FfprobeAndFfmpegAcceptTheStream) {
  const TempDir made("lumora-media");
  std::string dir = made.str();
  std::string path = dir + "/out.h264";
  WriteFile(path, Join(videotest::EncodePattern(1, 15, kInputRGB24, 120)).data(),
            Join(videotest::EncodePattern(1, 15, kInputRGB24, 120)).size());
  std::string out;
  ASSERT_EQ(RunTool("ffprobe -v error -select_streams v -show_entries stream=profile,pix_fmt,width,height "
                    "-of default=nw=1 " +
                        path,
                    &out),
            0)
      << out;
  EXPECT_NE(out.find("profile=Constrained Baseline"), std::string::npos) << out;
  EXPECT_NE(out.find("pix_fmt=yuv420p"), std::string::npos) << out;
  EXPECT_NE(out.find("width=320"), std::string::npos) << out;
  ASSERT_EQ(RunTool("ffprobe -v error -show_frames -show_entries frame=key_frame,pict_type -of csv " + path, &out), 0);
  std::istringstream lines(out);
  int index = 0, lastKey = -1, frames = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("frame,", 0) != 0) continue;
    EXPECT_EQ(line.find(",B"), std::string::npos) << "no B-frames";
    if (line.rfind("frame,1", 0) == 0) {
      if (lastKey >= 0) {
        EXPECT_LE(index - lastKey, 45);
      }
      lastKey = index;
    }
    ++index;
    ++frames;
  }
  EXPECT_EQ(frames, 120);
  EXPECT_GT(lastKey, 0);
  ASSERT_EQ(RunTool("ffmpeg -nostdin -v error -i " + path + " -f null -", &out), 0);
  EXPECT_EQ(out, "") << "ffmpeg decodes it silently";
}

// Our decoder's pictures equal ffmpeg's byte for byte, and the pattern
// survives with a luma PSNR of at least 30 dB, in every input format.
TEST(H264Decoder, MatchesFfmpegAndKeepsThePattern) {
  const TempDir made("lumora-media");
  std::string dir = made.str();
  for (int format : {int(kInputYUY2), int(kInputI420), int(kInputRGB24)}) {
    auto frames = videotest::EncodePattern(0, 15, format, 30);
    std::string path = dir + "/p.h264", yuv = dir + "/p.yuv";
    auto all = Join(frames);
    WriteFile(path, all.data(), all.size());
    std::string out;
    ASSERT_EQ(RunTool("ffmpeg -nostdin -v error -y -i " + path + " -f rawvideo -pix_fmt yuv420p " + yuv, &out), 0)
        << out;
    auto reference = ReadFile(yuv);
    const size_t picture = 176 * 144 * 3 / 2;
    ASSERT_EQ(reference.size(), picture * 30);
    CH264Decoder dec;
    ASSERT_TRUE(dec.IsOpen());
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_TRUE(dec.Decode(frames[i].data(), uint32_t(frames[i].size()))) << "frame " << i;
      ASSERT_EQ(dec.Width(), 176);
      ASSERT_EQ(dec.Height(), 144);
      ASSERT_EQ(dec.Picture().size(), picture);
      EXPECT_TRUE(std::equal(dec.Picture().begin(), dec.Picture().end(), reference.begin() + long(i * picture)))
          << "format " << format << " frame " << i;
      std::vector<uint8_t> source;
      SyntheticPatternI420(uint32_t(i), 176, 144, &source);
      double psnr = videotest::LumaPsnr(dec.Picture().data(), source.data(), 176 * 144);
      EXPECT_GE(psnr, 30.0) << "format " << format << " frame " << i;
      EXPECT_EQ(ReadPatternNumber(dec.Picture().data(), 176, 144), int(i));
    }
  }
}

// Streams made by ffmpeg that the receive side must refuse, and what a
// stream then shows: nothing, never an older picture again.
TEST(H264Decoder, RefusesOtherSamplingAndOversizedPictures) {
  const TempDir made("lumora-media");
  std::string dir = made.str();
  struct Case {
    const char* what;
    const char* args;
  } cases[] = {
      {"4:4:4", "-f lavfi -i testsrc=size=176x144:rate=15 -frames:v 3 -c:v libx264 -pix_fmt yuv444p"},
      {"4:2:2", "-f lavfi -i testsrc=size=176x144:rate=15 -frames:v 3 -c:v libx264 -pix_fmt yuv422p"},
      {"640x480", "-f lavfi -i testsrc=size=640x480:rate=15 -frames:v 3 -c:v libx264 -pix_fmt yuv420p"},
  };
  for (const auto& c : cases) {
    std::string path = dir + "/bad.h264", out;
    ASSERT_EQ(RunTool(std::string("ffmpeg -nostdin -v error -y ") + c.args + " -bsf:v h264_mp4toannexb -f h264 " + path,
                      &out),
              0)
        << out;
    auto bytes = ReadFile(path);
    CH264Decoder dec;
    EXPECT_FALSE(dec.Decode(bytes.data(), uint32_t(bytes.size()))) << c.what;
    EXPECT_TRUE(dec.Picture().empty()) << c.what;
  }
}

// A sender of nothing but damaged key frames, for two minutes: its
// decoder's complaints and the frames that do not decode cost the log a few
// lines a minute, each kind said first as it comes and then with its count
// once a minute and when the stream goes; another stream's first complaint
// is still said at once.
TEST(H264Decoder, DamagedFramesCostTheLogAFewLinesAMinute) {
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  logger.removeAllAppenders();
  logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  auto* keep = new KeepLines;
  logger.addAppender(log4cplus::SharedAppenderPtr(keep));
  platform::ManualClock clock(1000);
  CRepeatedLog::Instance().SetClock(&clock);
  // as in the program, whose media session has its sound encoder open
  CAudioEncoder encoder;
  ASSERT_TRUE(encoder.Open(88200, 44100));
  // 64 KB: a start code, an IDR slice's header byte, then noise
  std::vector<uint8_t> frame(65536);
  uint32_t noise = 12345;
  for (uint8_t& b : frame) b = uint8_t((noise = noise * 1103515245 + 12345) >> 16);
  const uint8_t head[] = {0, 0, 0, 1, 0x65};
  std::copy(std::begin(head), std::end(head), frame.begin());
  const int kSeconds = 130, kPerSecond = 5;
  size_t second = 0;  // lines when the other stream has sent its frame
  {
    CH264Decoder hostile, other;
    for (int t = 0; t < kSeconds; ++t) {
      for (int i = 0; i < kPerSecond; ++i) {
        EXPECT_FALSE(hostile.Decode(frame.data(), uint32_t(frame.size())));
        clock.advance(1000 / kPerSecond);
      }
      if (t == 70) {
        const size_t before = keep->Lines().size();
        other.Decode(frame.data(), uint32_t(frame.size()));
        second = keep->Lines().size() - before;
      }
    }
  }
  CRepeatedLog::Instance().SetClock(nullptr);
  const std::vector<std::string> lines = keep->Lines();
  const std::string all = keep->All();
  logger.removeAllAppenders();
  size_t bytes = 0, counted = 0, notDecodable = 0;
  for (const std::string& l : lines) {
    bytes += l.size();
    if (l.rfind("repeated ", 0) == 0) {
      counted += std::stoul(l.substr(9));
      EXPECT_TRUE(std::regex_search(
          l, std::regex("^repeated [0-9]+ times in [0-9]+\\.[0-9] s, the last [0-9]+\\.[0-9] s ago: ")))
          << l;
    }
    if (l.find("not decodable") != std::string::npos && l.rfind("repeated ", 0) != 0) ++notDecodable;
  }
  ASSERT_FALSE(lines.empty());
  // per kind: a first line and a count in each of the three minutes
  EXPECT_LE(lines.size(), 40u) << all.substr(0, 3000);
  EXPECT_LE(bytes, 8000u) << "bytes in two minutes";
  EXPECT_GE(counted, size_t(kSeconds * kPerSecond) - 3) << "the repeats are counted, not lost";
  EXPECT_EQ(notDecodable, 4u) << "three minutes of the hostile stream, one of the other\n" << all.substr(0, 3000);
  EXPECT_GE(second, 1u) << "the other stream's first complaint waits for nothing";
  if (std::getenv("LUMORA_SHOW_LOG")) std::printf("%s", all.c_str());
}

// A burst of complaints at the start of a speech (a decoder that has not yet
// seen the parameter sets) is counted when its minute ends, though nothing
// is said after it, and dated by itself: the time the repeats took and how
// long ago the last one came. The same complaint half an hour later is said
// at once, carrying no count of the old burst.
TEST(RepeatedLog, ABurstIsCountedWhenItsMinuteEndsAndDatedByItself) {
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  KeepLines* keep = KeepProgramLog();
  platform::ManualClock clock(1000);
  CRepeatedLog& log = CRepeatedLog::Instance();
  log.SetClock(&clock);
  const int stream = 0;
  static const char kind[] = "no PPS";
  // the first line, then 25 repeats 120 ms apart: 2.88 s
  log.Say(&stream, kind, log4cplus::WARN_LOG_LEVEL, "non-existing PPS 0 referenced");
  for (int i = 0; i < 25; ++i) {
    clock.advance(120);
    log.Say(&stream, kind, log4cplus::WARN_LOG_LEVEL, "non-existing PPS 0 referenced");
  }
  EXPECT_EQ(keep->Lines().size(), 1u) << keep->All();
  clock.set(1000 + CRepeatedLog::kPeriodMs);  // the minute ends; nothing more is said
  const bool counted = audiotest::WaitFor([&] { return keep->Lines().size() >= 2; }, 30000);
  clock.advance(30 * 60 * 1000);
  log.Say(&stream, kind, log4cplus::WARN_LOG_LEVEL, "non-existing PPS 0 referenced");
  log.Forget(&stream);
  log.SetClock(nullptr);
  const std::vector<std::string> lines = keep->Lines();
  logger.removeAllAppenders();
  ASSERT_TRUE(counted) << "the count waits for the next line";
  ASSERT_EQ(lines.size(), 3u) << keep->All();
  EXPECT_EQ(lines[1], "repeated 25 times in 2.9 s, the last 57.0 s ago: non-existing PPS 0 referenced");
  EXPECT_EQ(lines[2], "non-existing PPS 0 referenced") << "said anew, with no count of the old burst";
}

// The stream manager's H.264 stream converts at the decoded size and
// shows nothing when no picture came out.
TEST(H264Stream, ConvertsAtTheDecodedSizeAndRepeatsNothing) {
  struct Seen {
    int count = 0, width = 0, height = 0;
    uint32_t length = 0;
  } seen;
  CVideoStreamManager m(true, false);
  m.SetFrameCallback(
      [](uint32_t, const VideoPicture& p, void* user, void*) {
        auto* s = static_cast<Seen*>(user);
        ++s->count;
        s->width = p.width;
        s->height = p.height;
        s->length = p.length;
      },
      &seen);
  m.AddStream(9, 800, 2, 0 /* says 176x144 */, 15);
  auto frames = videotest::EncodePattern(2, 15, kInputI420, 2);
  ASSERT_EQ(m.PushInput(9, uint32_t(frames[0].size()), frames[0].data(), nullptr, 1, 1, kStreamH264), 0);
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(seen.width, 352);
  EXPECT_EQ(seen.height, 288);
  EXPECT_EQ(seen.length, 352u * 288 * 3);
  const uint8_t junk[] = {0, 0, 0, 1, 0x09, 0xF0};  // an access unit delimiter: no picture
  ASSERT_EQ(m.PushInput(9, sizeof junk, junk, nullptr, 2, 2, kStreamH264), 0);
  EXPECT_EQ(seen.count, 1) << "nothing decoded, nothing shown";
  EXPECT_EQ(m.PushInput(10, uint32_t(frames[1].size()), frames[1].data(), nullptr, 3, 3, kStreamH264), -1)
      << "no stream for the sender";
}

}  // namespace
