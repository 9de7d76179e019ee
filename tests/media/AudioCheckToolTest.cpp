// The sound check tool with the synthetic devices: the tone it records
// comes out of the test speaker's WAV file, which sox reads as well.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/media/AudioTestSupport.h"

namespace {

using namespace audiotest;

TEST(AudioCheckTool, RecordsAndPlaysBack) {
  const TempDir made("lumora-media");
  std::string dir = made.str();
  std::string wav = dir + "/speaker.wav";
  std::string out;
  int rc = RunTool("LUMORA_SYNTHETIC_SPEAKER_WAV=" + wav + " " + LUMORA_AUDIO_CHECK +
                       " --mic lumora-tone-microphone --speaker lumora-test-speaker --seconds 2",
                   &out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("recorded"), std::string::npos) << out;

  std::vector<uint8_t> bytes = ReadFile(wav);
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  std::vector<int16_t> pcm((bytes.size() - 44) / 2);
  std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);
  size_t first = FirstSound(pcm);
  ASSERT_LT(first, pcm.size());
  size_t last = pcm.size();
  while (last > first && std::abs(int(pcm[last - 1])) < 2000) --last;
  double heard = double(last - first) / 2 / 48000;
  EXPECT_NEAR(heard, 2.0, 0.2);
  EXPECT_NEAR(DominantHz(pcm, 48000, 2, first / 2 + 4800), 1000, 5);

  // sox takes the header and the data as a well-formed WAV file.
  ASSERT_EQ(RunTool("sox " + wav + " -n stat", &out), 0) << out;
  size_t at = out.find("RMS     amplitude:");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GT(std::stod(out.substr(at + 18)), 0.25) << out;  // the tone's 0.354 over most of the file
  ASSERT_EQ(RunTool("soxi -r " + wav, &out), 0);
  EXPECT_EQ(out, "48000\n");
  ASSERT_EQ(RunTool("soxi -c " + wav, &out), 0);
  EXPECT_EQ(out, "2\n");
  ASSERT_EQ(RunTool("soxi -s " + wav, &out), 0);
  EXPECT_EQ(std::stoul(out), (bytes.size() - 44) / 4);
  RunTool("rm -rf " + dir, &out);
}

}  // namespace
