// Our own readers of BMP files and of the DIBs inside ICO and CUR files, and
// the BMP writer. Every size and offset read from a file is checked against
// the data before it is used.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/gfx/ImageRows.h"

namespace platform {
namespace {

// Reads two bytes as a little-endian value, so the bytes 0x34 0x12 give 0x1234; U32 below does the
// same with four bytes.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Reinterprets the unsigned word as two's complement, so a stored height of 0xFFFFFFFF reads as
// -1, which marks a top-down picture.
std::int32_t S32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

// The value of a bit-field mask scaled to 0-255.
std::uint32_t Field(std::uint32_t v, std::uint32_t mask) {
  // A zero mask means the channel is absent and yields 0; it also keeps the shift loop below from
  // running past bit 31.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // Example: mask 0x7C00 gives shift 10 and max 31, so a field of 16 scales to 16 * 255 / 31 = 131
  // and a full field of 31 to 255.
  std::uint32_t max = mask >> shift;
  return ((v & mask) >> shift) * 255 / max;
}

struct DibHeader {
  int width = 0;
  int height = 0;  // positive: bottom-up
  int bpp = 0;
  std::uint32_t compression = 0;
  // Besides picking the layout, headerSize is the offset from the header's start to whatever
  // follows it: bit-field masks or the colour table.
  std::uint32_t headerSize = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  // Set only for the 12-byte header, whose sizes are 16-bit and whose colour table entries are 3
  // bytes instead of 4.
  bool core = false;
};

// Picks the layout from the size word alone: 12 is the short header, 40 or more the long one,
// which must lie wholly inside `n`; anything else fails with a message.
bool ReadDibHeader(const std::uint8_t* d, size_t n, DibHeader* h, std::string* error) {
  if (n < 12) return *error = "BMP: header cut short", false;
  h->headerSize = U32(d);
  if (h->headerSize == 12) {
    h->core = true;
    h->width = U16(d + 4);
    // The short header's height goes through int16 so that a negative, top-down height keeps its
    // sign.
    h->height = static_cast<std::int16_t>(U16(d + 6));
    h->bpp = U16(d + 10);
  } else if (h->headerSize >= 40 && n >= h->headerSize) {
    h->width = S32(d + 4);
    h->height = S32(d + 8);
    h->bpp = U16(d + 14);
    h->compression = U32(d + 16);
    h->colorsUsed = U32(d + 32);
    // Masks are read only when the header is long enough to hold them; with a 40-byte header
    // DecodeDib reads them from just after it.
    if (h->headerSize >= 52) {
      h->masks[0] = U32(d + 40);
      h->masks[1] = U32(d + 44);
      h->masks[2] = U32(d + 48);
    }
    if (h->headerSize >= 56) h->masks[3] = U32(d + 52);
  } else {
    return *error = "BMP: unknown header", false;
  }
  return true;
}

// Decodes the pixels of a DIB (header at `d`, the colour table after it)
// into `sink`, top row first. `bits` to `end` hold the rows.
int DecodeDib(const std::uint8_t* d, size_t n, const std::uint8_t* bits, const std::uint8_t* end, const DibHeader& h,
              int height, RowSink* sink, std::string* error) {
  // `height` is the row count, already made positive by the caller; h.height is used only for its
  // sign, the row order.
  const int w = h.width;
  const bool bottomUp = h.height > 0;
  if (w <= 0 || height <= 0) return *error = "BMP: bad size", -1;
  if (h.compression != 0 && h.compression != 3) return *error = "BMP: compressed bitmaps are not supported", -1;
  if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
    return *error = "BMP: bad bit depth", -1;
  std::uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
  const size_t headerEnd = h.headerSize;
  // A 40-byte header with bit fields is followed by three 12-byte masks, which push the colour
  // table start back by 12 (see `start`). The alpha mask stays as read.
  if (h.compression == 3 && h.headerSize == 40) {
    if (n < 52) return *error = "BMP: bit fields cut short", -1;
    masks[0] = U32(d + 40);
    masks[1] = U32(d + 44);
    masks[2] = U32(d + 48);
  } else if (h.compression != 3) {
    // Without bit fields, 16 bits means 5-5-5 with no alpha and 32 bits means 8-8-8-8 with alpha
    // on top; 24 bits never uses masks.
    if (h.bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
    if (h.bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000;
  }
  std::vector<std::uint32_t> palette;
  if (h.bpp <= 8) {
    // Example: 4 bpp with colorsUsed 0 gives 16 entries, 64 bytes of table with 4-byte entries.
    size_t count = h.colorsUsed ? std::min<std::uint32_t>(h.colorsUsed, 256) : (1u << h.bpp);
    size_t entry = h.core ? 3 : 4;
    size_t start = headerEnd + (h.compression == 3 && h.headerSize == 40 ? 12 : 0);
    if (start + count * entry > n) return *error = "BMP: colour table cut short", -1;
    for (size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = d + start + i * entry;
      // Entries are stored blue, green, red; each becomes an opaque 0xAARRGGBB value.
      palette.push_back(0xFF000000u | (e[2] << 16) | (e[1] << 8) | e[0]);
    }
  }
  // Rows are padded to whole 4-byte words: 3 pixels at 24 bpp is 72 bits, (72 + 31) / 32 = 3
  // words, 12 bytes.
  const size_t stride = ((static_cast<size_t>(w) * h.bpp + 31) / 32) * 4;
  // Dividing the available bytes by the stride, rather than multiplying stride by height, keeps
  // the check free of overflow; bits > end is tested first so the subtraction is never negative.
  if (bits > end || static_cast<size_t>(end - bits) / stride < static_cast<size_t>(height))
    return *error = "BMP: the data ends before the picture", -1;
  if (!sink->Begin(w, height, error)) {
    // The prefix is added only when the sink's message lacks it.
    if (error->rfind("BMP: ", 0) != 0) *error = "BMP: " + *error;
    return -1;
  }
  // A 32-bit file whose alpha bytes are all zero was written without alpha.
  bool alpha = h.bpp == 32 && masks[3] != 0;
  if (alpha) {
    bool any = false;
    for (int y = 0; y < height && !any; ++y) {
      const std::uint8_t* row = bits + stride * static_cast<size_t>(y);
      for (int x = 0; x < w && !any; ++x) any = (U32(row + static_cast<size_t>(x) * 4) & masks[3]) != 0;
    }
    alpha = any;
  }
  for (int y = 0; y < height; ++y) {
    // A bottom-up file stores the lowest picture row first, so output row y comes from stored row
    // height - 1 - y.
    const std::uint8_t* row = bits + stride * static_cast<size_t>(bottomUp ? height - 1 - y : y);
    std::uint32_t* out = sink->Row(y);
    for (int x = 0; x < w; ++x) {
      std::uint32_t p;
      if (h.bpp <= 8) {
        // Packed indices start at the most significant bits: at 4 bpp, x = 3 reads row[1] shifted
        // by (2 - 1 - 1) * 4 = 0, the low nibble.
        int per = 8 / h.bpp;
        int byte = row[x / per];
        int index = (byte >> ((per - 1 - x % per) * h.bpp)) & ((1 << h.bpp) - 1);
        // An index past the colour table becomes opaque black.
        p = index < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(index)] : 0xFF000000u;
      } else if (h.bpp == 24) {
        const std::uint8_t* q = row + static_cast<size_t>(x) * 3;
        p = 0xFF000000u | (q[2] << 16) | (q[1] << 8) | q[0];
      } else {
        std::uint32_t v = h.bpp == 16 ? U16(row + static_cast<size_t>(x) * 2) : U32(row + static_cast<size_t>(x) * 4);
        p = (Field(v, masks[0]) << 16) | (Field(v, masks[1]) << 8) | Field(v, masks[2]);
        p |= (alpha ? Field(v, masks[3]) : 255) << 24;
      }
      out[x] = p;
    }
    sink->Done(y);
  }
  return 0;
}

}  // namespace

// One frame is collected through a FrameSink; on failure nothing is appended to `frames`.
int DecodeBmp(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, std::string* error) {
  ImageFrame f;
  FrameSink sink(&f);
  if (ReadBmpRows(data, size, &sink, error) < 0) return -1;
  frames->push_back(std::move(f));
  return 0;
}

int ReadBmpRows(const std::uint8_t* data, size_t size, RowSink* sink, std::string* error) {
  // 14 bytes of file header plus the smallest, 12-byte DIB header.
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return *error = "BMP: not a bitmap file", -1;
  // The pixel offset is counted from the start of the file, not from the DIB header.
  const std::uint32_t offset = U32(data + 10);
  DibHeader h;
  if (!ReadDibHeader(data + 14, size - 14, &h, error)) return -1;
  if (offset >= size) return *error = "BMP: pixel offset outside the file", -1;
  // INT32_MIN has no positive counterpart, so negating it would overflow.
  if (h.height == INT32_MIN) return *error = "BMP: bad size", -1;
  const int height = h.height < 0 ? -h.height : h.height;
  return DecodeDib(data + 14, size - 14, data + offset, data + size, h, height, sink, error);
}

// A 6-byte header (type 1 icon, 2 cursor) is followed by 16-byte directory entries, each pointing
// at a PNG or a DIB; one frame is appended per entry, in directory order, and a failure returns -1
// leaving earlier frames in place.
int DecodeIco(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, std::string* error) {
  if (size < 6 || U16(data) != 0 || (U16(data + 2) != 1 && U16(data + 2) != 2))
    return *error = "ICO: not an icon or cursor file", -1;
  const bool cursor = U16(data + 2) == 2;
  const int count = U16(data + 4);
  if (count == 0 || 6 + static_cast<size_t>(count) * 16 > size) return *error = "ICO: directory cut short", -1;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* e = data + 6 + i * 16;
    const std::uint32_t length = U32(e + 8), offset = U32(e + 12);
    // Written as length > size - offset so the sum cannot overflow; offset < size makes the
    // subtraction safe.
    if (offset >= size || length > size - offset) return *error = "ICO: image outside the file", -1;
    const std::uint8_t* d = data + offset;
    ImageFrame f;
    if (length >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) {
      std::vector<ImageFrame> png;
      if (DecodePng(d, length, &png, error) < 0) return -1;
      f = std::move(png[0]);
    } else {
      DibHeader h;
      if (!ReadDibHeader(d, length, &h, error)) return -1;
      // The height covers the colour image and the 1-bit mask below it.
      const int height = std::abs(h.height) / 2;
      size_t tableBytes =
          h.bpp <= 8 ? (h.colorsUsed ? std::min<std::uint32_t>(h.colorsUsed, 256) : (1u << h.bpp)) * 4 : 0;
      const std::uint8_t* bits = d + h.headerSize + tableBytes;
      if (h.headerSize + tableBytes > length) return *error = "ICO: colour table cut short", -1;
      DibHeader colour = h;
      colour.height = height;
      FrameSink sink(&f, 0);
      if (DecodeDib(d, length, bits, d + length, colour, height, &sink, error) < 0) return -1;
      bool hasAlpha = false;
      if (h.bpp == 32)
        for (auto p : f.pixels) hasAlpha |= (p >> 24) != 0;
      // The 1-bit mask follows the colour rows; its rows are also padded to 4 bytes, so a width of
      // 16 gives a 4-byte mask row.
      const size_t stride = ((static_cast<size_t>(f.width) * h.bpp + 31) / 32) * 4;
      const size_t maskStride = ((static_cast<size_t>(f.width) + 31) / 32) * 4;
      const std::uint8_t* mask = bits + stride * height;
      if (h.bpp == 32 && hasAlpha) {
        // The alpha channel decides; the mask is ignored.
      } else if (mask + maskStride * height <= d + length) {
        for (int y = 0; y < height; ++y) {
          // Mask rows are stored bottom-up like the colour rows.
          const std::uint8_t* row = mask + maskStride * (height - 1 - y);
          for (int x = 0; x < f.width; ++x) {
            // A set bit, most significant first, makes the pixel fully transparent.
            bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
            std::uint32_t& p = f.Row(y)[x];
            p = transparent ? 0 : (p | 0xFF000000u);
          }
        }
      } else {
        for (auto& p : f.pixels) p |= 0xFF000000u;
      }
    }
    // For cursors the directory bytes 4 to 7 hold the hotspot's x and y.
    if (cursor) f.hotspot = POINT{U16(e + 4), U16(e + 6)};
    frames->push_back(std::move(f));
  }
  return 0;
}

// Always succeeds: the error argument is unused and rows are written bottom-up under a positive
// height.
int EncodeBmp(const ImageFrame& frame, std::vector<std::uint8_t>* out, std::string*) {
  // 24 bits for opaque pictures, 32 with alpha in a V4 header otherwise.
  bool alpha = false;
  // Any pixel that is not fully opaque switches the output to 32 bits.
  for (auto p : frame.pixels) alpha |= (p >> 24) != 0xFF;
  const int bpp = alpha ? 32 : 24;
  const std::uint32_t headerSize = alpha ? 108 : 40;
  const size_t stride = ((static_cast<size_t>(frame.width) * bpp + 31) / 32) * 4;
  const size_t offset = 14 + headerSize;
  // assign zero-fills, so row padding and every header field not written below are zero.
  out->assign(offset + stride * frame.height, 0);
  std::uint8_t* d = out->data();
  auto put16 = [](std::uint8_t* p, unsigned v) { p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF; };
  auto put32 = [](std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  d[0] = 'B';
  d[1] = 'M';
  put32(d + 2, static_cast<std::uint32_t>(out->size()));
  put32(d + 10, static_cast<std::uint32_t>(offset));
  std::uint8_t* h = d + 14;
  put32(h, headerSize);
  put32(h + 4, static_cast<std::uint32_t>(frame.width));
  put32(h + 8, static_cast<std::uint32_t>(frame.height));
  put16(h + 12, 1);
  put16(h + 14, static_cast<unsigned>(bpp));
  // 3 marks bit fields, whose four masks follow at offsets 40 to 52 of the V4 header.
  put32(h + 16, alpha ? 3 : 0);
  put32(h + 20, static_cast<std::uint32_t>(stride * frame.height));
  // 2835 pixels per metre is about 72 dots per inch, for both axes.
  put32(h + 24, 2835);
  put32(h + 28, 2835);
  if (alpha) {
    put32(h + 40, 0x00FF0000);
    put32(h + 44, 0x0000FF00);
    put32(h + 48, 0x000000FF);
    put32(h + 52, 0xFF000000);
    put32(h + 56, 0x73524742);  // "sRGB"
  }
  for (int y = 0; y < frame.height; ++y) {
    std::uint8_t* row = d + offset + stride * (frame.height - 1 - y);
    const std::uint32_t* in = frame.Row(y);
    for (int x = 0; x < frame.width; ++x) {
      if (alpha)
        put32(row + x * 4, in[x]);
      else {
        // 24-bit pixels are stored blue, green, red.
        row[x * 3] = in[x] & 0xFF;
        row[x * 3 + 1] = (in[x] >> 8) & 0xFF;
        row[x * 3 + 2] = (in[x] >> 16) & 0xFF;
      }
    }
  }
  return 0;
}

}  // namespace platform
