// Two media managers through the local relay: the sender's synthetic camera
// reaches the receiver, decoded, in order, also when the relay loses 10% of
// the packets.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "media/CClientMediaManager.h"
#include "media/CVideoShowBase.h"
#include "platform/gfx/Image.h"
#include "platform/gui/Window.h"
#include "tests/media/VideoEndToEndSupport.h"

namespace {

using namespace videotest;

class VideoEndToEnd : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    setenv("LUMORA_SYNTHETIC_VIDEO", "1", 1);
    setenv("LUMORA_SYNTHETIC_AUDIO", "1", 1);
  }
};

TEST_P(VideoEndToEnd, ReceiverGetsTheSendersPatternInOrder) {
  std::vector<std::string> args;
  if (*GetParam()) args = {"--drop-rate", GetParam()};
  MediaRelayProcess relay(args);
  ASSERT_TRUE(relay.Ok());
  Received r;
  {
    Pair p(relay, &r);
    ASSERT_TRUE(WaitFrames(r, 30, 60)) << "frames received: " << r.numbers.size();
    EXPECT_GT(p.sender.VideoFramesSent(), 0u);
    EXPECT_EQ(p.sender.CaptureFormatCode(), kInputYUY2);
  }
  std::lock_guard<std::mutex> l(r.m);
  EXPECT_EQ(r.width, 320);
  for (size_t i = 1; i < r.numbers.size(); ++i) EXPECT_GT(r.numbers[i], r.numbers[i - 1]) << "in order, at " << i;
  // Thinned from the camera's 30 to 15 fps: mostly every second frame.
  EXPECT_LE(r.unreadable, int(r.numbers.size()) / 5);
}

INSTANTIATE_TEST_SUITE_P(Loss, VideoEndToEnd, ::testing::Values("", "0.1"));

}  // namespace
