#include "media/Msvideo1Encoder.h"

#include <algorithm>

// The stream walks the blocks from the bottom row of blocks up, left to
// right; inside a block the pixels go from its bottom row up, left to right,
// one flag bit each from the lowest. A flag of 1 takes the first colour of
// its pair, 0 the second.
//
// The first 16-bit word of a block tells its kind:
// - 0x8400..0x87FF: skip (word - 0x8400) blocks, this one included;
// - below 0x8000: the flags of a two- or eight-colour block (so the last
//   pixel's flag must be 0); the first colour's top bit chooses eight;
// - else one colour for the whole block (its top bit set).

namespace {

inline int R(uint16_t c) { return (c >> 10) & 31; }
inline int G(uint16_t c) { return (c >> 5) & 31; }
inline int B(uint16_t c) { return c & 31; }
inline int Luma(uint16_t c) { return R(c) * 2 + G(c) * 4 + B(c); }

inline int Distance(uint16_t a, uint16_t b) {
  int r = R(a) - R(b), g = G(a) - G(b), bl = B(a) - B(b);
  return r * r + g * g + bl * bl;
}

inline void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(uint8_t(v & 0xFF));
  out->push_back(uint8_t(v >> 8));
}

// Splits `n` pixels (indices into `px`) into a light and a dark group by
// their mean luma; *first gets the light group's average, *second the dark
// one's, `light` marks the light pixels. Returns the squared error.
int SplitTwo(const uint16_t* px, const int* index, int n, uint16_t* first, uint16_t* second, bool* light) {
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += Luma(px[index[i]]);
  int acc[2][4] = {};
  for (int i = 0; i < n; ++i) {
    uint16_t c = px[index[i]];
    int g = Luma(c) * n > sum ? 0 : 1;
    light[i] = g == 0;
    acc[g][0] += R(c);
    acc[g][1] += G(c);
    acc[g][2] += B(c);
    ++acc[g][3];
  }
  uint16_t colour[2] = {0, 0};
  for (int g = 0; g < 2; ++g) {
    const int k = acc[g][3];
    if (k > 0)
      colour[g] =
          uint16_t(((acc[g][0] + k / 2) / k) << 10 | ((acc[g][1] + k / 2) / k) << 5 | ((acc[g][2] + k / 2) / k));
  }
  // One group empty (every pixel of the same luma): both colours alike.
  if (acc[0][3] == 0) colour[0] = colour[1];
  if (acc[1][3] == 0) colour[1] = colour[0];
  *first = colour[0];
  *second = colour[1];
  int error = 0;
  for (int i = 0; i < n; ++i) error += Distance(px[index[i]], light[i] ? colour[0] : colour[1]);
  return error;
}

}  // namespace

CMsvideo1Encoder::CMsvideo1Encoder(int width, int height)
    : width_(width & ~3), height_(height & ~3), shown_(size_t(width_) * size_t(height_)), source_(shown_.size()) {}

void CMsvideo1Encoder::PutSkips(int count, std::vector<uint8_t>* out) {
  while (count > 0) {
    int n = std::min(count, 0x3FF);
    Put16(out, uint16_t(0x8400 + n));
    count -= n;
  }
}

void CMsvideo1Encoder::EncodeRepeat(std::vector<uint8_t>* out) const {
  out->clear();
  PutSkips((width_ / 4) * (height_ / 4), out);
}

// `block`: the 16 source pixels in stream order; `shown` gets what a player
// will show for them, in the same order.
void CMsvideo1Encoder::CodeBlock(const uint16_t* block, uint16_t* shown, std::vector<uint8_t>* out) const {
  bool flat = true;
  for (int i = 1; i < 16 && flat; ++i) flat = block[i] == block[0];
  if (flat) {
    uint16_t word = uint16_t(0x8000 | block[0]);
    if ((word >> 10) == (0x8400 >> 10)) {
      // This colour's word would read as a skip: two equal colours instead.
      Put16(out, 0);
      Put16(out, block[0]);
      Put16(out, block[0]);
    } else {
      Put16(out, word);
    }
    std::fill(shown, shown + 16, block[0]);
    return;
  }

  static const int kAll[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  bool light[16];
  uint16_t c0, c1;
  int error = SplitTwo(block, kAll, 16, &c0, &c1, light);
  if (error <= kTwoColourError) {
    // The last pixel must take the second colour.
    if (light[15]) {
      std::swap(c0, c1);
      for (bool& l : light) l = !l;
    }
    uint16_t flags = 0;
    for (int i = 0; i < 16; ++i)
      if (light[i]) flags |= uint16_t(1u << i);
    Put16(out, flags);
    Put16(out, c0);
    Put16(out, c1);
    for (int i = 0; i < 16; ++i) shown[i] = light[i] ? c0 : c1;
    return;
  }

  // Eight colours: a pair for each 2x2 quarter, bottom left, bottom right,
  // top left, top right.
  static const int kQuarter[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
  uint16_t colours[8];
  uint16_t flags = 0;
  for (int q = 0; q < 4; ++q) {
    bool l[4];
    SplitTwo(block, kQuarter[q], 4, &colours[2 * q], &colours[2 * q + 1], l);
    if (q == 3 && l[3]) {
      std::swap(colours[6], colours[7]);
      for (bool& b : l) b = !b;
    }
    for (int i = 0; i < 4; ++i) {
      int p = kQuarter[q][i];
      if (l[i]) flags |= uint16_t(1u << p);
      shown[p] = colours[2 * q + (l[i] ? 0 : 1)];
    }
  }
  Put16(out, flags);
  Put16(out, uint16_t(colours[0] | 0x8000));
  for (int i = 1; i < 8; ++i) Put16(out, colours[i]);
}

bool CMsvideo1Encoder::Encode(const uint32_t* pixels, int stride, bool key, std::vector<uint8_t>* out) {
  out->clear();
  key = key || !coded_;
  coded_ = true;
  const int blocksWide = width_ / 4, blocksHigh = height_ / 4;
  int skips = 0;
  uint16_t block[16], shown[16];
  for (int by = blocksHigh - 1; by >= 0; --by) {
    for (int bx = 0; bx < blocksWide; ++bx) {
      // Stream order: pixel i is row 3 - i / 4 of the block (from its top),
      // column i % 4.
      for (int i = 0; i < 16; ++i) {
        const int y = by * 4 + 3 - i / 4, x = bx * 4 + i % 4;
        const uint32_t p = pixels[size_t(y) * size_t(stride) + size_t(x)];
        block[i] = uint16_t(((p >> 19) & 31) << 10 | ((p >> 11) & 31) << 5 | ((p >> 3) & 31));
      }
      if (!key) {
        // Skipped when the source is as it was when the block was last
        // coded (coding it again would give the same), or when it is within
        // a shade of what is shown.
        bool same = true;
        int error = 0;
        for (int i = 0; i < 16 && (same || error <= kSkipError); ++i) {
          const size_t at = size_t(by * 4 + 3 - i / 4) * size_t(width_) + size_t(bx * 4 + i % 4);
          same = same && block[i] == source_[at];
          error += Distance(block[i], shown_[at]);
        }
        if (same || error <= kSkipError) {
          ++skips;
          continue;
        }
      }
      PutSkips(skips, out);
      skips = 0;
      CodeBlock(block, shown, out);
      for (int i = 0; i < 16; ++i) {
        const int y = by * 4 + 3 - i / 4, x = bx * 4 + i % 4;
        shown_[size_t(y) * size_t(width_) + size_t(x)] = shown[i];
        source_[size_t(y) * size_t(width_) + size_t(x)] = block[i];
      }
    }
  }
  PutSkips(skips, out);
  return key;
}
