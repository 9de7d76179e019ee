// Feeds arbitrary frames, as a peer might send them, through the AAC
// decoder node the players use (FAAD2 set up from our own configuration).
//
// Input: one byte choosing the stream's rate and channels, then records
// {2-byte length, that many bytes}, each one received frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/CAudioDecoder.h"

namespace {
struct Sink : CMediaNode {
  int Input(uint32_t, const uint8_t* d, uint32_t n, uint32_t) override {
    if (n > CAudioDecoder::kPcmBufferSize || (n && !d)) std::abort();
    volatile uint8_t touch = n ? d[n - 1] : 0;
    (void)touch;
    return 0;
  }
  int Output(uint32_t, const uint8_t*, uint32_t, uint32_t) override { return 0; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t kRates[] = {22050, 44100, 48000, 16000};
  uint32_t rate = kRates[data[0] & 3];
  uint32_t channels = (data[0] >> 2) & 1 ? 1 : 2;
  CAudioDecoder dec;
  if (!dec.Open(rate, channels)) return 0;
  Sink sink;
  dec.AddSink(&sink);
  size_t pos = 1;
  while (pos + 2 <= size) {
    size_t len = (size_t(data[pos]) << 8) | data[pos + 1];
    pos += 2;
    if (len > size - pos) len = size - pos;
    dec.Input(9, data + pos, uint32_t(len), 0);
    pos += len;
  }
  return 0;
}
