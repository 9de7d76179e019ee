// Feeds arbitrary frames, as a peer might send them, through the AAC
// decoder node the players use (FAAD2 set up from our own configuration).
//
// Input: one byte choosing the stream's rate and channels, then records
// {2-byte length, that many bytes}, each one received frame (at most
// kMaxFrames of them).
//
// One decoder per rate and channel count serves every input, restarted
// before each: an input decodes as a new stream would, while the sender-rate
// probe (a dozen decoders made for each failed frame) runs only for a
// decoder's first failed frames, as it does for a sender in the program.
// The rates are all those of the probe and three without a table entry, so
// the frames are decoded at every rate through the decoder itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "media/CAudioDecoder.h"

namespace {
constexpr int kMaxFrames = 8;
constexpr uint32_t kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                 16000, 12000, 11025, 8000,  7350,  44000, 100,   200000};

struct Sink : CMediaNode {
  int Input(uint32_t, const uint8_t* d, uint32_t n, uint32_t) override {
    if (n > CAudioDecoder::kPcmBufferSize || (n && !d)) std::abort();
    volatile uint8_t touch = n ? d[n - 1] : 0;
    (void)touch;
    return 0;
  }
  int Output(uint32_t, const uint8_t*, uint32_t, uint32_t) override { return 0; }
};

struct Kept {
  std::unique_ptr<CAudioDecoder> decoder;
  bool refused = false;  // the settings do not open
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Sink sink;
  // Kept for the life of the process: destroyed at exit, a decoder would
  // reach for the log of repeated lines, which may already be gone.
  static auto* kept = new Kept[16][2];
  Kept& k = kept[data[0] & 15][(data[0] >> 4) & 1];
  if (k.refused) return 0;
  if (!k.decoder) {
    k.decoder = std::make_unique<CAudioDecoder>();
    if (!k.decoder->Open(kRates[data[0] & 15], (data[0] >> 4) & 1 ? 1 : 2)) {
      k.refused = true;
      return 0;
    }
    k.decoder->AddSink(&sink);
  } else if (!k.decoder->Restart()) {
    std::abort();  // it opened with these settings before
  }
  size_t pos = 1;
  for (int frames = 0; pos + 2 <= size && frames < kMaxFrames; ++frames) {
    size_t len = (size_t(data[pos]) << 8) | data[pos + 1];
    pos += 2;
    if (len > size - pos) len = size - pos;
    k.decoder->Input(9, data + pos, uint32_t(len), 0);
    pos += len;
  }
  return 0;
}
