// Shows the own camera beside the same camera as a remote participant sees
// it: a second media manager in this process receives the first one's
// video through the local relay (tools/devserver/media_relay.py, started
// here) and decodes it.
//
//   lumora-video-demo [--camera NAME] [--list] [--seconds N] [--shot FILE.png]
//
// Without a webcam, LUMORA_SYNTHETIC_VIDEO=1 offers the synthetic camera.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>

#include "media/CClientMediaManager.h"
#include "media/CVideoShowBase.h"
#include "platform/Clock.h"
#include "platform/gui/Window.h"
#include "tests/media/MediaRelayProcess.h"

namespace {

// A pane with no audio level to reset that always shows the user name.
class Pane final : public CVideoShowBase {
 public:
  void ResetAudioLevel() override {}
  bool ShowUserName() override { return true; }
};

// The remote pane also watches kOwnId: the receiver, whose own id is kPeerId, gets the sender's
// video under the sender's id.
constexpr uint32_t kOwnId = 1, kPeerId = 2;
// The frame is 3*16 + 2*320 = 688 wide and 16*2 + 240 + 20 = 292 high. The extra 20 pixels are the
// caption row above the panes.
constexpr int kW = 320, kH = 240, kGap = 16;

LRESULT FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH bg = CreateSolidBrush(RGB(0xE8, 0xF0, 0xFA));
    FillRect(dc, &rc, bg);
    DeleteObject(bg);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0x1F, 0x4E, 0x8C));
    // The counts 10 and 26 are the character lengths of the two captions.
    TextOutW(dc, kGap, 6, u"Own camera", 10);
    TextOutW(dc, 2 * kGap + kW, 6, u"Received through the relay", 26);
    EndPaint(h, &ps);
    return 0;
  }
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

int main(int argc, char** argv) {
  std::string camera, shot;
  int seconds = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--camera") && i + 1 < argc) {
      camera = argv[++i];
    } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      // A value that is not a number gives 0, which means run until the window closes.
      seconds = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) {
      shot = argv[++i];
    } else if (!std::strcmp(argv[i], "--list")) {
      for (auto& n : ListCameraNames()) std::printf("%s\n", n.c_str());
      return 0;
    } else {
      std::fprintf(stderr, "usage: %s [--camera NAME] [--list] [--seconds N] [--shot FILE.png]\n", argv[0]);
      return 2;
    }
  }
  // Without --camera the first listed camera is used.
  if (camera.empty()) {
    auto names = ListCameraNames();
    if (names.empty()) {
      std::fprintf(stderr, "no camera (LUMORA_SYNTHETIC_VIDEO=1 offers a synthetic one)\n");
      return 1;
    }
    camera = names.front();
  }
  if (!platform::InitWindowSystem()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  // The relay has to be running before the managers are pointed at its ports.
  MediaRelayProcess relay;
  if (!relay.Ok()) {
    std::fprintf(stderr, "the local relay did not start\n");
    return 1;
  }
  WNDCLASSEXW wc;
  wc.lpfnWndProc = FrameProc;
  wc.lpszClassName = u"LumoraVideoDemo";
  RegisterClassExW(&wc);
  HWND frame = CreateWindowExW(0, u"LumoraVideoDemo", u"Lumora video", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100,
                               100, 3 * kGap + 2 * kW, 2 * kGap + kH + 20, nullptr, nullptr, nullptr, nullptr);
  Pane own, remote;
  {
    // The managers live in this inner scope, so they are destroyed before the frame window and the
    // window system are torn down.
    CClientMediaManager sender, receiver;
    own.SetMediaManager(&sender);
    remote.SetMediaManager(&receiver);
    // Both managers use the same local relay, which carries the sender's video to the receiver.
    for (auto* m : {&sender, &receiver}) {
      m->SetVideoServer("127.0.0.1", relay.VideoPort());
      m->SetAudioServer("127.0.0.1", relay.AudioPort());
    }
    sender.SetOwnId(kOwnId);
    receiver.SetOwnId(kPeerId);
    sender.StartSession(u"", 1, 15, &CVideoShowBase::OnManagerFrame, 0, 0, 0);
    receiver.StartSession(u"", 1, 15, &CVideoShowBase::OnManagerFrame, 0, 0, 0);
    sender.StartThreads();
    receiver.StartThreads();
    sender.EnableVideoSend(1);
    if (sender.RestartVideoCapture(1, 15, camera) != 1) {
      std::fprintf(stderr, "camera \"%s\" did not start\n", camera.c_str());
      return 1;
    }
    struct Place {
      Pane* pane;
      uint32_t id;
      bool ownUser;
      int left;
    } places[] = {{&own, kOwnId, true, kGap}, {&remote, kOwnId, false, 2 * kGap + kW}};
    for (auto& p : places) {
      p.pane->userId = p.id;
      p.pane->ownUser = p.ownUser;
      p.pane->videoWidth = kW;
      p.pane->videoHeight = kH;
      p.pane->parentWindow = frame;
      p.pane->videoArea = RECT{p.left, kGap + 20, p.left + kW, kGap + 20 + kH};
      p.pane->ShowUserVideo();
      p.pane->ResetDisplay();
    }
    platform::MessageLoop loop;
    // An end of 0 means no time limit. PumpOne then waits for messages, while a timed run polls so
    // the deadline is checked.
    const uint64_t end = seconds > 0 ? platform::monotonic_ms() + uint64_t(seconds) * 1000 : 0;
    while (!end || platform::monotonic_ms() < end) {
      if (!loop.PumpOne(end == 0)) break;
      if (end) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a timed run: keep polling
    }
    // The snapshot is taken before StopShow, while both panes still show video.
    if (!shot.empty() && !platform::SaveSnapshotPng(frame, shot)) std::fprintf(stderr, "no snapshot\n");
    own.StopShow();
    remote.StopShow();
  }
  // The user may already have closed the frame, so it is only destroyed if it still exists.
  if (IsWindow(frame)) DestroyWindow(frame);
  platform::ShutdownWindowSystem();
  return 0;
}
