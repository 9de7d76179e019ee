#pragma once
// Two media managers through the local relay, the sender's synthetic camera
// running, and what the receiver gets.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "media/CClientMediaManager.h"
#include "media/CVideoShowBase.h"
#include "tests/media/MediaRelayProcess.h"

namespace videotest {

// The pattern's counter from a bottom-up B, G, R picture (luma from green
// and the others is enough for black against white squares).
inline int PatternNumberRgb(const uint8_t* bgr, int w, int h) {
  if (w < 160 || h < 16) return -1;
  int n = 0;
  for (int bit = 0; bit < 10; ++bit) {
    int sum = 0;
    for (int y = 4; y < 12; ++y)
      for (int x = bit * 16 + 4; x < bit * 16 + 12; ++x) {
        const uint8_t* p = bgr + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 3;
        sum += (p[0] + p[1] + p[2]) / 3;
      }
    int mean = sum / 64;
    if (mean > 190)
      n = n * 2 + 1;
    else if (mean < 60)
      n = n * 2;
    else
      return -1;
  }
  return n;
}

struct Received {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> numbers;
  int unreadable = 0;
  int width = 0;
  CVideoShowBase* show = nullptr;
};

inline void OnFrame(uint32_t id, const VideoPicture& p, void* user, void* context) {
  auto* r = static_cast<Received*>(context);
  if (!r || id != 11 || p.width == 0) return;  // the receiver's own preview has no size
  if (r->show) CVideoShowBase::OnManagerFrame(id, p, user, r->show);
  std::lock_guard<std::mutex> l(r->m);
  r->width = p.width;
  int n = PatternNumberRgb(p.data, p.width, p.height);
  if (n < 0)
    ++r->unreadable;
  else
    r->numbers.push_back(n);
  r->cv.notify_all();
}

class Pair {
 public:
  explicit Pair(const MediaRelayProcess& relay, Received* received) {
    for (auto* m : {&sender, &receiver}) {
      m->SetVideoServer("127.0.0.1", relay.VideoPort());
      m->SetAudioServer("127.0.0.1", relay.AudioPort());
    }
    sender.SetOwnId(11);
    receiver.SetOwnId(12);
    EXPECT_EQ(sender.StartSession(u"", 1, 15, &OnFrame, 0, 0, 0), 1);
    EXPECT_EQ(receiver.StartSession(u"", 1, 15, &OnFrame, 0, 0, 0), 1);
    sender.StartThreads();
    receiver.StartThreads();
    receiver.AddRemoteUser(11);
    receiver.AddVideoStream(11, received, 2, 1, 15);
    sender.EnableVideoSend(1);
    sender.StartVideoSend(kOwnViewerKey);
    EXPECT_TRUE(sender.VideoCapturePrepared());
    EXPECT_EQ(sender.RestartVideoCapture(1, 15, kSyntheticCameraName), 1);
  }
  CClientMediaManager sender, receiver;
};

inline bool WaitFrames(Received& r, size_t n, int seconds) {
  std::unique_lock<std::mutex> l(r.m);
  return r.cv.wait_for(l, std::chrono::seconds(seconds), [&] { return r.numbers.size() >= n; });
}

}  // namespace videotest
