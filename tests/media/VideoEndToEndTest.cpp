// Two media managers through the local relay: the sender's synthetic camera
// reaches the receiver, decoded, in order, also when the relay loses 10% of
// the packets.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>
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

// A receiver joins a speech seconds after it began (a student entering the
// class late, or back after a reconnection): a key frame follows within
// 400 ms, not at the encoder's interval of 45 frames (3 s at 15 fps, 9 s at
// 5 fps), which once the speech's first seconds were past was all there
// was. Counted in frames, which a busy machine does not stretch.
TEST_F(VideoEndToEnd, AReceiverJoiningMidSpeechSoonSeesPictures) {
  MediaRelayProcess relay(std::vector<std::string>{});
  ASSERT_TRUE(relay.Ok());
  CClientMediaManager sender, receiver;
  struct First {
    std::mutex m;
    std::condition_variable cv;
    CClientMediaManager* receiver = nullptr;
    uint64_t framesBefore = 0;
    bool seen = false;
    static void OnFrame(uint32_t id, const VideoPicture& p, void*, void* context) {
      auto* f = static_cast<First*>(context);
      if (!f || id != 11 || p.width == 0) return;
      std::lock_guard<std::mutex> l(f->m);
      if (f->seen) return;
      f->seen = true;
      f->framesBefore = f->receiver->VideoChannel()->GetStats().framesDelivered.load();
      f->cv.notify_all();
    }
  } first;
  first.receiver = &receiver;
  for (auto* m : {&sender, &receiver}) {
    m->SetVideoServer("127.0.0.1", relay.VideoPort());
    m->SetAudioServer("127.0.0.1", relay.AudioPort());
  }
  sender.SetOwnId(11);
  receiver.SetOwnId(12);
  ASSERT_EQ(sender.StartSession(u"", 1, 15, nullptr, 0, 0, 0), 1);
  ASSERT_EQ(receiver.StartSession(u"", 1, 15, &First::OnFrame, 0, 0, 0), 1);
  sender.StartThreads();
  receiver.StartThreads();
  sender.EnableVideoSend(1);
  sender.StartVideoSend(kOwnViewerKey);
  ASSERT_EQ(sender.RestartVideoCapture(1, 15, kSyntheticCameraName), 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sender.VideoFramesSent() < 75 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(sender.VideoFramesSent(), 75u);
  receiver.AddRemoteUser(11);
  receiver.AddVideoStream(11, &first, 2, 1, 15);
  std::unique_lock<std::mutex> l(first.m);
  ASSERT_TRUE(first.cv.wait_for(l, std::chrono::seconds(30), [&] { return first.seen; }));
  // 400 ms are six frames at 15 fps; one more where the camera's frames
  // came a little apart.
  EXPECT_LE(first.framesBefore, 8u) << "frames received before the first picture";
}

INSTANTIATE_TEST_SUITE_P(Loss, VideoEndToEnd, ::testing::Values("", "0.1"));

}  // namespace
