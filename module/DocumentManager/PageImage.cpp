#include "module/DocumentManager/PageImage.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "platform/Files.h"

namespace DocumentManager {
namespace {

// PPM header fields: white space and comments between decimal numbers.
bool ReadNumber(const uint8_t* data, size_t size, size_t& at, int& value) {
  for (;;) {
    while (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\n' || data[at] == '\r')) ++at;
    if (at < size && data[at] == '#') {
      while (at < size && data[at] != '\n') ++at;
      continue;
    }
    break;
  }
  if (at >= size || data[at] < '0' || data[at] > '9') return false;
  long v = 0;
  while (at < size && data[at] >= '0' && data[at] <= '9') {
    v = v * 10 + (data[at] - '0');
    if (v > 1000000) return false;
    ++at;
  }
  value = static_cast<int>(v);
  return true;
}

// Colours as 24-bit numbers, and in 5 bits a channel: the histogram cells
// of the median cut.
inline uint32_t Rgb(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
inline uint32_t Cell(uint32_t rgb) { return ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x3E0) | ((rgb >> 3) & 0x1F); }

struct Box {
  int lo[3];
  int hi[3];  // inclusive, in 5-bit units
  uint64_t count;
};

struct Histogram {
  std::vector<uint32_t> count;  // 32768 cells, once a page has more than 256 colours
};

// The box narrowed to the cells it holds pixels in, and their pixels. A
// row of cells (one red and green, the blues of the box) is summed whole and
// bounded from its ends: the histogram is mostly empty.
void Shrink(const Histogram& h, Box& b) {
  int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
  uint64_t n = 0;
  for (int r = b.lo[0]; r <= b.hi[0]; ++r)
    for (int g = b.lo[1]; g <= b.hi[1]; ++g) {
      const uint32_t* row = &h.count[static_cast<size_t>((r << 10) | (g << 5))];
      uint64_t sum = 0;
      for (int c = b.lo[2]; c <= b.hi[2]; ++c) sum += row[c];
      if (sum == 0) continue;
      n += sum;
      int first = b.lo[2], last = b.hi[2];
      while (row[first] == 0) ++first;
      while (row[last] == 0) --last;
      lo[0] = std::min(lo[0], r);
      hi[0] = std::max(hi[0], r);
      lo[1] = std::min(lo[1], g);
      hi[1] = std::max(hi[1], g);
      lo[2] = std::min(lo[2], first);
      hi[2] = std::max(hi[2], last);
    }
  b.count = n;
  if (n == 0) return;
  std::memcpy(b.lo, lo, sizeof lo);
  std::memcpy(b.hi, hi, sizeof hi);
}

// Splits `b` at the median of its longest side; false when it is one cell.
bool Split(const Histogram& h, Box& b, Box& other) {
  int axis = 0;
  for (int i = 1; i < 3; ++i)
    if (b.hi[i] - b.lo[i] > b.hi[axis] - b.lo[axis]) axis = i;
  if (b.hi[axis] == b.lo[axis]) return false;
  std::array<uint64_t, 32> plane{};
  for (int r = b.lo[0]; r <= b.hi[0]; ++r)
    for (int g = b.lo[1]; g <= b.hi[1]; ++g)
      for (int c = b.lo[2]; c <= b.hi[2]; ++c) {
        const int v[3] = {r, g, c};
        plane[static_cast<size_t>(v[axis])] += h.count[static_cast<size_t>((r << 10) | (g << 5) | c)];
      }
  uint64_t acc = 0;
  int cut = b.lo[axis];
  for (int v = b.lo[axis]; v < b.hi[axis]; ++v) {
    acc += plane[static_cast<size_t>(v)];
    cut = v;
    if (acc * 2 >= b.count) break;
  }
  other = b;
  b.hi[axis] = cut;
  other.lo[axis] = cut + 1;
  Shrink(h, b);
  Shrink(h, other);
  return b.count > 0 && other.count > 0;
}

// The page's colours while there are at most 256, in the order they first
// appear, with the pixels of each.
class ExactColours {
 public:
  ExactColours() { key_.fill(kEmpty); }
  // The entry of `rgb`, added when new; -1 for a 257th colour.
  int Find(uint32_t rgb) {
    size_t slot = (rgb * 2654435761u) >> 22;
    while (key_[slot] != kEmpty && key_[slot] != rgb) slot = (slot + 1) & (kSlots - 1);
    if (key_[slot] == kEmpty) {
      if (colours_ == 256) return -1;
      key_[slot] = rgb;
      value_[slot] = static_cast<uint8_t>(colours_);
      rgb_[static_cast<size_t>(colours_++)] = rgb;
    }
    return value_[slot];
  }
  int Colours() const { return colours_; }
  uint32_t Colour(int i) const { return rgb_[static_cast<size_t>(i)]; }
  std::array<uint32_t, 256> pixels{};

 private:
  // Open addressing over 24-bit colours; 1024 slots for at most 256 colours.
  static constexpr size_t kSlots = 1024;
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  std::array<uint32_t, kSlots> key_;
  std::array<uint8_t, kSlots> value_{};
  std::array<uint32_t, 256> rgb_{};
  int colours_ = 0;
};

// True when the page has at most 256 colours, all in `exact`; otherwise
// `h` holds the histogram of its pixels. One pass: a page is mostly runs of
// one colour, and the colours counted before the 257th give the histogram
// of the pixels so far.
bool ScanColours(const RgbImage& image, ExactColours& exact, Histogram& h) {
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  const uint8_t* p = image.rgb.data();
  uint32_t last = 0xFFFFFFFF;  // no colour
  uint32_t run = 0;
  int entry = 0;
  size_t i = 0;
  for (; i < pixels; ++i, p += 3) {
    const uint32_t c = Rgb(p);
    if (c == last) {
      ++run;
      continue;
    }
    if (run > 0) exact.pixels[static_cast<size_t>(entry)] += run;
    run = 0;
    entry = exact.Find(c);
    if (entry < 0) break;
    last = c;
    run = 1;
  }
  if (i == pixels) {
    if (run > 0) exact.pixels[static_cast<size_t>(entry)] += run;
    return true;
  }
  h.count.assign(32768, 0);
  std::vector<uint32_t>& count = h.count;
  for (int k = 0; k < exact.Colours(); ++k) count[Cell(exact.Colour(k))] += exact.pixels[static_cast<size_t>(k)];
  last = 0xFFFFFFFF;
  uint32_t lastCell = 0;
  for (; i < pixels; ++i, p += 3) {
    const uint32_t c = Rgb(p);
    if (c == last) {
      ++run;
      continue;
    }
    if (run > 0) count[lastCell] += run;
    last = c;
    lastCell = Cell(c);
    run = 1;
  }
  if (run > 0) count[lastCell] += run;
  return false;
}

// Each pixel's entry of the exact colours, into `index`, which may be the
// picture's own bytes: entry i is written after pixel i is read, below
// every pixel still to be read.
void MapExact(const RgbImage& image, ExactColours& exact, uint8_t* index, IndexedImage& out) {
  out.palette.clear();
  for (int k = 0; k < exact.Colours(); ++k) {
    const uint32_t c = exact.Colour(k);
    out.palette.insert(out.palette.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  }
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  const uint8_t* p = image.rgb.data();
  uint32_t last = 0xFFFFFFFF;
  uint8_t entry = 0;
  for (size_t i = 0; i < pixels; ++i, p += 3) {
    const uint32_t c = Rgb(p);
    if (c != last) {
      last = c;
      entry = static_cast<uint8_t>(exact.Find(c));
    }
    index[i] = entry;
  }
}

// Cuts the histogram into at most 256 boxes; each pixel's box goes into
// `index` (as in MapExact), and each entry of the palette is the mean of
// the pixels of its box.
void MedianCut(const RgbImage& image, Histogram& h, uint8_t* index, IndexedImage& out) {
  std::vector<Box> boxes(1, Box{{0, 0, 0}, {31, 31, 31}, 0});
  Shrink(h, boxes[0]);
  while (boxes.size() < 256) {
    // The box holding most pixels that can still be cut.
    size_t best = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i) {
      const Box& b = boxes[i];
      if (b.hi[0] == b.lo[0] && b.hi[1] == b.lo[1] && b.hi[2] == b.lo[2]) continue;
      if (best == boxes.size() || b.count > boxes[best].count) best = i;
    }
    if (best == boxes.size()) break;
    Box other{};
    if (!Split(h, boxes[best], other)) break;
    boxes.push_back(other);
  }
  // The counts are spent: each cell now names its box. A pixel of a cell in
  // no box gets entry 0 and adds to no mean.
  constexpr uint32_t kNoBox = 0xFFFFFFFF;
  std::vector<uint32_t>& cellBox = h.count;
  std::fill(cellBox.begin(), cellBox.end(), kNoBox);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    for (int r = b.lo[0]; r <= b.hi[0]; ++r)
      for (int g = b.lo[1]; g <= b.hi[1]; ++g)
        for (int c = b.lo[2]; c <= b.hi[2]; ++c) cellBox[static_cast<size_t>((r << 10) | (g << 5) | c)] = uint32_t(i);
  }
  std::array<uint64_t, 256> n{};
  std::array<std::array<uint64_t, 3>, 256> sum{};
  auto add = [&](uint32_t box, uint32_t rgb, uint64_t run) {
    if (box == kNoBox || run == 0) return;
    n[box] += run;
    sum[box][0] += (rgb >> 16) * run;
    sum[box][1] += ((rgb >> 8) & 0xFF) * run;
    sum[box][2] += (rgb & 0xFF) * run;
  };
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  const uint8_t* p = image.rgb.data();
  uint32_t last = 0xFFFFFFFF, lastBox = kNoBox;
  uint64_t run = 0;
  uint8_t entry = 0;
  for (size_t i = 0; i < pixels; ++i, p += 3) {
    const uint32_t c = Rgb(p);
    if (c != last) {
      add(lastBox, last, run);
      last = c;
      lastBox = cellBox[Cell(c)];
      entry = lastBox == kNoBox ? 0 : static_cast<uint8_t>(lastBox);
      run = 0;
    }
    ++run;
    index[i] = entry;
  }
  add(lastBox, last, run);
  out.palette.clear();
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = 0; j < 3; ++j)
      out.palette.push_back(static_cast<uint8_t>(n[i] ? (sum[i][j] + n[i] / 2) / n[i] : 0));
}

// The palette of `image`, each pixel's entry written to `index`.
void Quantize(const RgbImage& image, uint8_t* index, IndexedImage& out) {
  out.width = image.width;
  out.height = image.height;
  ExactColours exact;
  Histogram h;
  if (ScanColours(image, exact, h))
    MapExact(image, exact, index, out);
  else
    MedianCut(image, h, index, out);
}

}  // namespace

namespace {

// The header of a binary PPM: its size, and where its pixels start.
bool ReadPpmHeader(const uint8_t* data, size_t size, int& w, int& h, size_t& at, std::string& error) {
  if (size < 2 || data[0] != 'P' || data[1] != '6') {
    error = "not a binary PPM picture";
    return false;
  }
  at = 2;
  int maxval = 0;
  if (!ReadNumber(data, size, at, w) || !ReadNumber(data, size, at, h) || !ReadNumber(data, size, at, maxval) ||
      at >= size) {
    error = "PPM header is damaged";
    return false;
  }
  ++at;  // the one white-space byte before the pixels
  if (maxval != 255 || !PageSizeAllowed(w, h)) {
    error = "PPM picture of an unsupported size or depth";
    return false;
  }
  return true;
}

}  // namespace

bool PageSizeAllowed(long width, long height) {
  return width >= 1 && height >= 1 && width <= kPageImageMaxSide && height <= kPageImageMaxSide &&
         width * height <= kPageImageMaxPixels;
}

int JpegEighthsFor(int width, int height, PageSize fit) {
  for (int k = 8; k >= 1; --k) {
    const double w = std::ceil(width * k / 8.0), h = std::ceil(height * k / 8.0);
    if (PageSizeAllowed(long(w), long(h))) {
      if (w * 4 >= fit.width * 3.0) return k;
      break;
    }
  }
  for (int k = 1; k < 8; ++k)
    if (std::ceil(width * k / 8.0) >= fit.width && std::ceil(height * k / 8.0) >= fit.height) return k;
  return 8;
}

PageSize FitPageSize(double width, double height) {
  if (!(width > 0) || !(height > 0)) return {};
  const double w = std::ceil(width), h = std::ceil(height);
  if (w <= kPageImageMaxSide && h <= kPageImageMaxSide && w * h <= double(kPageImageMaxPixels))
    return {static_cast<int>(w), static_cast<int>(h)};
  const double scale = std::min({kPageImageMaxSide / width, kPageImageMaxSide / height,
                                 std::sqrt(double(kPageImageMaxPixels) / (width * height))});
  PageSize fit{std::max(1, static_cast<int>(width * scale)), std::max(1, static_cast<int>(height * scale))};
  fit.width = std::min(fit.width, kPageImageMaxSide);
  fit.height = std::min(fit.height, kPageImageMaxSide);
  // Rounding never takes the size past the limit.
  while (long(fit.width) * fit.height > kPageImageMaxPixels) {
    if (fit.width >= fit.height)
      --fit.width;
    else
      --fit.height;
  }
  return fit;
}

bool WritePageJpeg(platform::Image& picture, const std::string& path, std::string& done, std::string& error) {
  done.clear();
  // A JPEG has no transparency: what shows through shows the page's white.
  for (int y = 0; y < picture.Height(); ++y) {
    std::uint32_t* row = picture.Row(y);
    for (int x = 0; x < picture.Width(); ++x) {
      const std::uint32_t p = row[x], a = p >> 24;
      if (a == 255) continue;
      auto on = [a](std::uint32_t c) { return (c * a + 255 * (255 - a) + 127) / 255; };
      row[x] = 0xFF000000u | (on((p >> 16) & 0xFF) << 16) | (on((p >> 8) & 0xFF) << 8) | on(p & 0xFF);
    }
  }
  std::vector<std::uint8_t> bytes;
  auto encode = [&](int quality) {
    if (picture.Encode(platform::ImageFormat::Jpeg, &bytes, quality) != 0) {
      error = "cannot encode " + path + ": " + picture.Error();
      return false;
    }
    return true;
  };
  auto fits = [&] { return static_cast<long>(bytes.size()) <= kPageImageMaxBytes; };
  const int width = picture.Width(), height = picture.Height();
  bool fitted = false;
  size_t atSeventy = 0;
  for (int quality : {90, 80, 70, 60, 50}) {
    if (!encode(quality)) return false;
    if (quality == 70) atSeventy = bytes.size();
    if (fits()) {
      if (quality != 90) done = "JPEG quality " + std::to_string(quality);
      fitted = true;
      break;
    }
  }
  // Smaller, by the share of bytes over, with a margin for what the
  // encoder does not scale away; again while it is still over.
  for (size_t over = atSeventy; !fitted; over = bytes.size()) {
    const double scale = std::sqrt(double(kPageImageMaxBytes) * 0.9 / double(over));
    const int w = std::max(1, int(picture.Width() * scale)), h = std::max(1, int(picture.Height() * scale));
    if (w == picture.Width() && h == picture.Height()) {
      error = path + " does not come within " + std::to_string(kPageImageMaxBytes) + " bytes";
      return false;
    }
    if (picture.Resample(w, h) != 0) {
      error = "cannot scale " + path + ": " + picture.Error();
      return false;
    }
    if (!encode(70)) return false;
    fitted = fits();
    done = "JPEG quality 70 at " + std::to_string(w) + " x " + std::to_string(h) + " of " + std::to_string(width) +
           " x " + std::to_string(height);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool FitPageImageFile(std::string& path, std::string& done, std::string& error) {
  done.clear();
  const int64_t size = platform::file_size(path);
  if (size < 0) {
    error = "cannot read " + path;
    return false;
  }
  if (size <= kPageImageMaxBytes) return true;
  platform::Image picture;
  int w = 0, h = 0;
  {
    platform::MappedFile file;
    if (!file.Open(path) || !platform::Image::ReadSize(file.Data(), file.Size(), &w, &h)) {
      error = "cannot read the page image " + path;
      return false;
    }
    const PageSize fit = FitPageSize(w, h);
    if (picture.DecodeFitted(file.Data(), file.Size(), fit.width, fit.height) != 0) {
      error = "cannot read the page image " + path + ": " + picture.Error();
      return false;
    }
  }
  const size_t slash = path.rfind('/'), dot = path.rfind('.');
  const std::string target =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path) + ".jpg";
  if (!WritePageJpeg(picture, target, done, error)) return false;
  done = std::to_string(size) + " bytes made " + std::to_string(platform::file_size(target)) + " as a JPEG" +
         (done.empty() ? "" : ", " + done);
  if (target != path) ::unlink(path.c_str());
  path = target;
  return true;
}

bool DecodePpm(const uint8_t* data, size_t size, RgbImage& image, std::string& error) {
  int w = 0, h = 0;
  size_t at = 0;
  if (!ReadPpmHeader(data, size, w, h, at, error)) return false;
  const size_t bytes = static_cast<size_t>(w) * h * 3;
  if (size - at < bytes) {
    error = "PPM picture is truncated";
    return false;
  }
  image.width = w;
  image.height = h;
  image.rgb.assign(data + at, data + at + bytes);
  return true;
}

bool ReadPpmFile(const std::string& path, RgbImage& image, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot read the rendered page";
    return false;
  }
  // The header is short; a comment longer than this is no renderer's.
  uint8_t head[4096];
  const size_t got = std::fread(head, 1, sizeof head, f);
  int w = 0, h = 0;
  size_t at = 0;
  if (!ReadPpmHeader(head, got, w, h, at, error)) {
    std::fclose(f);
    return false;
  }
  const size_t bytes = static_cast<size_t>(w) * h * 3;
  image.rgb.resize(bytes);
  const size_t inHead = std::min(bytes, got - at);
  std::memcpy(image.rgb.data(), head + at, inHead);
  const size_t rest = bytes - inHead;
  const bool whole = rest == 0 || std::fread(image.rgb.data() + inHead, 1, rest, f) == rest;
  std::fclose(f);
  if (!whole) {
    image = RgbImage();
    error = "PPM picture is truncated";
    return false;
  }
  image.width = w;
  image.height = h;
  return true;
}

void QuantizePage(const RgbImage& image, IndexedImage& out) {
  out.index.resize(static_cast<size_t>(image.width) * image.height);
  Quantize(image, out.index.data(), out);
}

void QuantizePageInPlace(RgbImage& image, IndexedImage& out) {
  Quantize(image, image.rgb.data(), out);
  image.rgb.resize(static_cast<size_t>(image.width) * image.height);
  out.index = std::move(image.rgb);
  image.rgb = {};
}

bool WriteGif(const IndexedImage& image, const std::string& path, std::string& error) {
  int code = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &code);
  if (gif == nullptr) {
    error = std::string("cannot write ") + path + ": " + GifErrorString(code);
    return false;
  }
  int entries = static_cast<int>(image.palette.size() / 3);
  int bits = 1;
  while ((1 << bits) < entries) ++bits;
  std::vector<GifColorType> colours(static_cast<size_t>(1) << bits, GifColorType{0, 0, 0});
  for (int i = 0; i < entries; ++i)
    colours[static_cast<size_t>(i)] =
        GifColorType{image.palette[static_cast<size_t>(i) * 3], image.palette[static_cast<size_t>(i) * 3 + 1],
                     image.palette[static_cast<size_t>(i) * 3 + 2]};
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  bool ok = map != nullptr && EGifPutScreenDesc(gif, image.width, image.height, bits, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < image.height; ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(image.index.data()) + static_cast<size_t>(y) * image.width,
                     image.width) == GIF_OK;
  if (!ok) error = std::string("cannot write ") + path + ": " + GifErrorString(gif->Error);
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &code) != GIF_OK && ok) {
    ok = false;
    error = std::string("cannot finish ") + path + ": " + GifErrorString(code);
  }
  return ok;
}

}  // namespace DocumentManager
