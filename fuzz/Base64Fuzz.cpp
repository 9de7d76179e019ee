// The lenient Base64 decoder against arbitrary text, with an output buffer
// sized from the first byte (too small must be refused, never overrun).
// What decodes must encode to text that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "socketlayer/SL_Crypto_Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  SL_Crypto_Base64 b64;
  const int len = static_cast<int>(size - 1);
  const unsigned char* text = data + 1;
  const int full = b64.get_size(len, 0);
  if (full < 0) abort();
  // Sometimes a deliberately short buffer, so the room checks are exercised.
  const int room = data[0] < 32 ? std::min(full, static_cast<int>(data[0])) : full;
  std::vector<unsigned char> out(static_cast<size_t>(room));
  int out_len = room;
  const int r = b64.decode(text, len, out.data(), &out_len);
  if (r < 0 || out_len < 0) return 0;
  if (out_len > room) abort();

  std::vector<unsigned char> again(static_cast<size_t>(b64.get_size(out_len, 1)));
  int again_len = static_cast<int>(again.size());
  if (b64.encode(out.data(), out_len, again.data(), &again_len) < 0) abort();
  std::vector<unsigned char> back(static_cast<size_t>(b64.get_size(again_len, 0)) + 1);
  int back_len = static_cast<int>(back.size());
  if (b64.decode(again.data(), again_len, back.data(), &back_len) < 0) abort();
  if (back_len != out_len) abort();
  if (out_len > 0 && std::memcmp(back.data(), out.data(), static_cast<size_t>(out_len)) != 0) abort();
  return 0;
}
