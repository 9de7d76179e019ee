#pragma once
// A recording as a program killed while recording leaves it, made from a
// whole one: for the tests of finishing such files.
#include <cstdint>
#include <string>

namespace test_support {

inline void Put32(std::string& file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + size_t(i)] = char(v >> (8 * i));
}

// A whole recording as a killed program leaves it: the RIFF and movi lists
// open, the counts and buffer sizes at zero, no index, half a chunk at the
// end. (The muxer writes the counts and the index only at its close.)
inline std::string AsCut(std::string whole) {
  size_t idx1 = 0;
  for (size_t pos = 12; pos + 12 <= whole.size();) {
    const uint32_t n = uint32_t(uint8_t(whole[pos + 4])) | uint32_t(uint8_t(whole[pos + 5])) << 8 |
                       uint32_t(uint8_t(whole[pos + 6])) << 16 | uint32_t(uint8_t(whole[pos + 7])) << 24;
    if (whole.compare(pos, 4, "LIST") == 0 && whole.compare(pos + 8, 4, "movi") == 0) Put32(whole, pos + 4, ~0u);
    if (whole.compare(pos, 4, "idx1") == 0) idx1 = pos;
    pos += 8 + n + (n & 1);
  }
  Put32(whole, 4, ~0u);
  const size_t avih = whole.find("avih") + 8;
  Put32(whole, avih + 16, 0);
  for (size_t strh = whole.find("strh"); strh != std::string::npos; strh = whole.find("strh", strh + 4)) {
    Put32(whole, strh + 8 + 32, 0);
    Put32(whole, strh + 8 + 36, 0);
  }
  whole.resize(idx1);
  whole += std::string("00dc\x88\x13\0\0", 8) + std::string(100, 'x');
  return whole;
}

}  // namespace test_support
