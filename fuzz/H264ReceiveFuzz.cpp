// Feeds arbitrary frames, as a peer might send them, through the H.264
// receive path of the stream manager: libavcodec, the size and sampling
// checks, and the conversion into the output picture.
//
// Input: records {2-byte length, that many bytes}, each one received frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/CVideoStreamManager.h"

namespace {
constexpr int kMaxFrames = 16;
void Check(uint32_t, const VideoPicture& p, void*, void*) {
  if (p.width <= 0 || p.height <= 0 || p.length != uint32_t(p.width) * uint32_t(p.height) * 3 ||
      p.length > kOutputPictureBytes || uint64_t(p.width) * uint64_t(p.height) * 3 / 2 > kDecodedPictureBytes)
    std::abort();
  volatile uint8_t touch = p.data[p.length - 1];
  (void)touch;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CVideoStreamManager* m = [] {
    auto* made = new CVideoStreamManager(true, false);
    made->SetFrameCallback(&Check, nullptr);
    made->AddStream(1, 800, 2, 0, 15);
    return made;
  }();
  m->ResetStream(1);
  size_t at = 0;
  for (int frames = 0; at + 2 <= size && frames < kMaxFrames; ++frames) {
    size_t n = size_t(data[at]) << 8 | data[at + 1];
    at += 2;
    if (n > size - at) n = size - at;
    m->PushInput(1, uint32_t(n), data + at, nullptr, uint16_t(frames), uint32_t(frames), kStreamH264);
    at += n;
  }
  return 0;
}
